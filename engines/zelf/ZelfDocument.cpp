/*
 * Keeps a document's records in memory, one growable list per record type, and moves them between
 * a byte stream and those lists. ReadRecords checks the 12-byte header, then reads records one by
 * one (each an 8-byte type-and-size header and its payload) until the End record, and appends each
 * to its type's list. Write emits the header and then every list in the order of kListTypes. All
 * list changes take ZelfDocumentLock exclusively, and page reads take it shared. Merging goes in
 * two steps: records are first staged outside the document, and AppendAll then adds all of them or
 * none.
 */
#include "engines/zelf/ZelfDocument.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>

#include "model/ByteStream.h"

namespace {

// The position of a type in this table is its index in lists_, so it also fixes the order in which
// Write groups the records; kZelfEnd is last, so the End record is written last.
const uint32_t kListTypes[8] = {kZelfHead,       kZelfPassword,   kZelfPage,      kZelfIntBlockA,
                                kZelfTextBlockA, kZelfTextBlockB, kZelfIntBlockB, kZelfEnd};

// Payloads are read in steps of this size, so a size field that promises
// more than the stream holds costs at most one step of memory.
constexpr size_t kReadStep = 1u << 20;

// Short means the stream holds fewer bytes than asked; OutOfMemory means the buffer could not
// grow.
enum class PayloadRead { Ok, OutOfMemory, Short };

// Fills `out` with exactly `length` bytes, or leaves it empty. The buffer grows by doubling,
// capped at `length`. For 3 MiB: the first step reserves 1 MiB, the second 2 MiB, and the third
// would be 4 MiB but is capped to 3 MiB.
PayloadRead ReadPayload(ByteStream* stream, size_t length, std::vector<uint8_t>& out)
{
    // `out` is reused from record to record, so clear keeps its capacity for the next payload.
    out.clear();
    // A stream that knows its length refuses an impossible size at once.
    const int position = stream->Tell();
    const int end = stream->Length();
    // A negative Tell or Length means the stream cannot tell, and the size is then found out only
    // by reading.
    if (position >= 0 && end >= 0 && static_cast<uint64_t>(end - position) < length)
        return PayloadRead::Short;
    try {
        while (out.size() < length) {
            const size_t have = out.size();
            const size_t step = length - have < kReadStep ? length - have : kReadStep;
            // Reserving ahead of resize keeps growth geometric and bounded by `length`, instead of
            // leaving it to resize.
            if (have + step > out.capacity()) {
                size_t want = out.capacity() * 2;
                if (want < have + step)
                    want = have + step;
                if (want > length)
                    want = length;
                out.reserve(want);
            }
            // Each step reads straight into the bytes just added, so a partial read is detected
            // per step.
            out.resize(have + step);
            int got = stream->Read(out.data() + have, 1, static_cast<int>(step));
            if (got < 0 || static_cast<size_t>(got) < step) {
                out.clear();
                return PayloadRead::Short;
            }
        }
    } catch (const std::bad_alloc&) {
        // Swapping with an empty vector gives the memory back, which clear would not do.
        std::vector<uint8_t>().swap(out);
        return PayloadRead::OutOfMemory;
    }
    return PayloadRead::Ok;
}

} // namespace

// --- ZelfDocumentLock ------------------------------------------------------------

void ZelfDocumentLock::lock()
{
    // Writer preference: the writer counts itself as waiting before it waits, so lock_shared lets
    // no new reader in. It then waits until no writer holds the lock and no reader is inside.
    std::unique_lock<std::mutex> guard(mutex_);
    ++waitingWriters_;
    changed_.wait(guard, [this] { return !writer_ && readers_ == 0; });
    --waitingWriters_;
    writer_ = true;
}

void ZelfDocumentLock::unlock()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        writer_ = false;
    }
    // notify_all wakes both kinds of waiter: the readers held back, and other writers.
    changed_.notify_all();
}

void ZelfDocumentLock::lock_shared()
{
    std::unique_lock<std::mutex> guard(mutex_);
    // A reader waits while a writer holds the lock and also while one only waits. A thread that
    // already holds the read lock and takes it again behind a waiting writer blocks forever.
    changed_.wait(guard, [this] { return !writer_ && waitingWriters_ == 0; });
    ++readers_;
}

// Only the last reader's departure can let a writer in, so only that departure notifies.
void ZelfDocumentLock::unlock_shared()
{
    bool last;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        last = --readers_ == 0;
    }
    if (last)
        changed_.notify_all();
}

bool ZelfDocumentLock::WriterWaiting()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return waitingWriters_ > 0;
}

// --- ZelfRecordList ------------------------------------------------------------

ZelfRecordList::ZelfRecordList()
{
    // This capacity is reserved in the constructor, so the first 16 appends do not reallocate.
    records_.reserve(kInitialCapacity);
}

bool ZelfRecordList::Append(std::unique_ptr<ZelfRecord> record)
{
    if (!record)
        return false;
    try {
        // Growth is done here by kGrowthFactor (16, 64, 256, ...) rather than by the vector's own
        // rule. Once room exists, push_back cannot throw, which AppendAll relies on.
        if (records_.size() == records_.capacity())
            records_.reserve(records_.capacity() ? records_.capacity() * kGrowthFactor : kInitialCapacity);
        // The position is the record's index in this list, taken before the push.
        record->SetPosition(static_cast<int>(records_.size()));
        records_.push_back(std::move(record));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The overflow check catches a sum that wrapped past SIZE_MAX. Growth multiplies by four until it
// covers the need. For example, size 10 with capacity 16 and extra 100 gives a need of 110, and
// capacity goes 16, then 64, then 256.
bool ZelfRecordList::ReserveMore(size_t extra)
{
    const size_t need = records_.size() + extra;
    if (need <= records_.capacity())
        return true;
    if (need < extra)
        return false;
    size_t capacity = records_.capacity() ? records_.capacity() : kInitialCapacity;
    while (capacity < need)
        capacity = capacity > SIZE_MAX / kGrowthFactor ? need : capacity * kGrowthFactor;
    try {
        records_.reserve(capacity);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

std::vector<std::unique_ptr<ZelfRecord>> ZelfRecordList::TakeAll()
{
    std::vector<std::unique_ptr<ZelfRecord>> taken;
    // The swap leaves this list with zero capacity, so the next Append reserves kInitialCapacity
    // again.
    taken.swap(records_);
    return taken;
}

// --- ZelfDocument --------------------------------------------------------------

ZelfDocument::ZelfDocument() = default;

ZelfDocument::~ZelfDocument() = default;

// Linear search over the eight known types; -1 for any other type.
int ZelfDocument::ListIndex(uint32_t type)
{
    for (int i = 0; i < 8; ++i)
        if (kListTypes[i] == type)
            return i;
    return -1;
}

// Expects eight readable bytes. Even bytes are compared after upper-casing ASCII letters, and
// every odd byte must be zero, so "zElF" in UTF-16LE also passes.
bool ZelfDocument::IsZelfMagic(const uint8_t* b)
{
    static const char kMagic[] = "ZELF";
    for (int i = 0; i < 4; ++i) {
        uint8_t c = b[2 * i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<uint8_t>(c - 'a' + 'A');
        if (c != static_cast<uint8_t>(kMagic[i]) || b[2 * i + 1] != 0)
            return false;
    }
    return true;
}

void ZelfDocument::Clear()
{
    // The lists are moved out under the exclusive lock but destroyed when `old` leaves scope,
    // after the lock is released, so readers do not wait through the destruction.
    std::unique_ptr<ZelfRecordList> old[8];
    {
        std::unique_lock<ZelfDocumentLock> lock(mutex_);
        for (int i = 0; i < 8; ++i)
            old[i] = std::move(lists_[i]);
    }
    // The header is not guarded by the lock and is reset outside it.
    memset(magic_, 0, sizeof(magic_));
    version_ = 0;
    // The records (and their page caches) go here, outside the lock.
}

const ZelfRecordList* ZelfDocument::List(uint32_t type) const
{
    int i = ListIndex(type);
    return i < 0 ? nullptr : lists_[i].get();
}

// The caller must hold the lock exclusively. A missing list is created on the first record of its
// type.
bool ZelfDocument::AppendLocked(std::unique_ptr<ZelfRecord> record)
{
    if (!record)
        return false;
    int i = ListIndex(record->Type());
    if (i < 0)
        return false;
    if (!lists_[i]) {
        lists_[i].reset(new (std::nothrow) ZelfRecordList());
        if (!lists_[i])
            return false;
    }
    return lists_[i]->Append(std::move(record));
}

bool ZelfDocument::AppendRecord(std::unique_ptr<ZelfRecord> record)
{
    std::unique_lock<ZelfDocumentLock> lock(mutex_);
    try {
        return AppendLocked(std::move(record));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The caller must hold the lock. A missing page list, a negative index or an index past the end
// gives null.
const ZelfPageRecord* ZelfDocument::PageLocked(int index) const
{
    const ZelfRecordList* pages = lists_[ListIndex(kZelfPage)].get();
    if (!pages || index < 0 || static_cast<size_t>(index) >= pages->Count())
        return nullptr;
    return static_cast<const ZelfPageRecord*>(pages->At(static_cast<size_t>(index)));
}

int ZelfDocument::PageCount() const
{
    std::shared_lock<ZelfDocumentLock> lock(mutex_);
    const ZelfRecordList* pages = lists_[ListIndex(kZelfPage)].get();
    return pages ? static_cast<int>(pages->Count()) : 0;
}

// The lock is released on return, so the pointer given out is no longer protected.
ZelfPageRecord* ZelfDocument::GetPage(int index) const
{
    std::shared_lock<ZelfDocumentLock> lock(mutex_);
    return const_cast<ZelfPageRecord*>(PageLocked(index));
}

// Takes no lock itself.
const ZelfPasswordRecord* ZelfDocument::PasswordRecord() const
{
    const ZelfRecordList* list = List(kZelfPassword);
    return list && list->Count() ? static_cast<const ZelfPasswordRecord*>(list->At(0)) : nullptr;
}

void ZelfDocument::SetNewHeader()
{
    static const uint8_t kMagic[8] = {'Z', 0, 'E', 0, 'L', 0, 'F', 0};
    memcpy(magic_, kMagic, sizeof(magic_));
    version_ = 1;
}

// Clear comes first, so a failed append leaves only the records added before it.
bool ZelfDocument::CreateEmpty()
{
    Clear();
    SetNewHeader();
    bool ok = AppendRecord(ZelfRecord::Create(kZelfHead)) && AppendRecord(ZelfRecord::Create(kZelfPassword)) &&
              AppendRecord(ZelfRecord::Create(kZelfEnd));
    if (!ok)
        lastError_ = kErrorOutOfMemory;
    return ok;
}

// Clear runs before the read and again after a failure. Partial reads, including a refused
// password, therefore leave an empty document.
bool ZelfDocument::Read(ByteStream* stream, const char* password)
{
    Clear();
    if (ReadRecords(stream, password))
        return true;
    // Nothing of a document that failed stays: not the pages before a
    // password record that refused, nor those before a damaged record.
    Clear();
    return false;
}

bool ZelfDocument::ReadRecords(ByteStream* stream, const char* password)
{
    if (!stream) {
        lastError_ = kErrorBadArguments;
        return false;
    }
    if (!password)
        password = "";
    // Reading always restarts at offset 0, whatever the stream's position.
    stream->Seek(0, 0);
    uint8_t header[kHeaderSize];
    if (stream->Read(header, 1, static_cast<int>(kHeaderSize)) != static_cast<int>(kHeaderSize))
        return false;
    // Header layout: 8 bytes of magic, then the version as a little-endian 32-bit number.
    memcpy(magic_, header, sizeof(magic_));
    version_ = static_cast<int32_t>(ReadLe32(header + 8));
    if (!IsZelfMagic(magic_) || version_ != 1) {
        lastError_ = kErrorBadArguments;
        return false;
    }

    std::vector<uint8_t> payload;
    for (;;) {
        uint8_t head[kZelfRecordHeaderSize];
        if (stream->Read(head, 1, static_cast<int>(sizeof(head))) != static_cast<int>(sizeof(head)))
            return false;
        const uint32_t type = ReadLe32(head);
        // The size counts the 8-byte record header itself: a size of 20 leaves a 12-byte payload.
        const uint32_t size = ReadLe32(head + 4);
        // A size below the header's own eight bytes leaves no payload that
        // could be allocated.
        if (size < kZelfRecordHeaderSize) {
            lastError_ = kErrorOutOfMemory;
            return false;
        }
        // The subtraction cannot wrap, because sizes below the header were refused above.
        switch (ReadPayload(stream, size - kZelfRecordHeaderSize, payload)) {
        case PayloadRead::OutOfMemory:
            lastError_ = kErrorOutOfMemory;
            return false;
        case PayloadRead::Short:
            lastError_ = kErrorBadArguments;
            return false;
        case PayloadRead::Ok:
            break;
        }
        std::unique_ptr<ZelfRecord> record;
        try {
            record = ZelfRecord::Create(type);
            // A payload that fails to parse refuses the whole document.
            if (record && !record->ParsePayload(payload.data(), payload.size())) {
                lastError_ = kErrorBadArguments;
                return false;
            }
        } catch (const std::bad_alloc&) {
            record.reset();
        }
        // Both a null from Create and an allocation failure end here as out of memory.
        if (!record) {
            lastError_ = kErrorOutOfMemory;
            return false;
        }
        // The size as read is kept on the record; Write replaces it with the size it writes.
        record->SetSize(size);
        // The password is checked before the record is appended, so a refused password ends the
        // read at once.
        if (type == kZelfPassword) {
            auto* pw = static_cast<ZelfPasswordRecord*>(record.get());
            if (pw->HasPassword() && !pw->Accepts(password)) {
                lastError_ = kErrorInvalidPassword;
                return false;
            }
        }
        if (!AppendRecord(std::move(record))) {
            lastError_ = kErrorOutOfMemory;
            return false;
        }
        // The End record ends the read; any bytes after it are never looked at. A stream that ends
        // before End fails at the header read above.
        if (type == kZelfEnd)
            return true;
    }
}

bool ZelfDocument::Write(ByteStream* stream)
{
    std::shared_lock<ZelfDocumentLock> lock(mutex_);
    // A document without Head or End lists is refused before anything is written.
    if (!lists_[ListIndex(kZelfHead)] || !lists_[ListIndex(kZelfEnd)] || !stream) {
        lastError_ = kErrorBadArguments;
        return false;
    }
    uint8_t header[kHeaderSize];
    memcpy(header, magic_, sizeof(magic_));
    WriteLe32(header + 8, static_cast<uint32_t>(version_));
    if (stream->Write(header, 1, static_cast<int>(kHeaderSize)) != static_cast<int>(kHeaderSize))
        return false;

    // One buffer is reused for every record and holds header and payload together.
    std::vector<uint8_t> buffer;
    for (const auto& list : lists_) {
        if (!list)
            continue;
        for (size_t i = 0; i < list->Count(); ++i) {
            ZelfRecord* record = list->At(i);
            const size_t payload = record->PayloadLength();
            // One write call per record: the whole record must fit an int.
            if (payload > static_cast<size_t>(INT_MAX) - kZelfRecordHeaderSize)
                return false;
            // By the check above this is at most INT_MAX, so the int casts below hold.
            const size_t size = payload + kZelfRecordHeaderSize;
            try {
                buffer.resize(size);
            } catch (const std::bad_alloc&) {
                lastError_ = kErrorOutOfMemory;
                return false;
            }
            WriteLe32(buffer.data(), record->Type());
            WriteLe32(buffer.data() + 4, static_cast<uint32_t>(size));
            if (!record->WritePayload(buffer.data() + kZelfRecordHeaderSize))
                return false;
            // The record's size now matches what this call writes.
            record->SetSize(static_cast<uint32_t>(size));
            if (stream->Write(buffer.data(), 1, static_cast<int>(size)) != static_cast<int>(size))
                return false;
        }
    }
    return true;
}

bool ZelfDocument::StageImportedPage(int32_t kind, std::vector<uint8_t> data,
                                     std::vector<std::unique_ptr<ZelfRecord>>& staged)
{
    try {
        auto page = std::make_unique<ZelfPageRecord>(kind, std::move(data));
        // For example, 1000 bytes of data give a size of 1012.
        const size_t size = 12 + page->Data().size();
        // Clamped so that data beyond 32 bits saturates instead of wrapping.
        page->SetSize(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size));
        staged.push_back(std::move(page));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Other's Head, Password and End records are not taken and stay with it.
bool ZelfDocument::StageContentOf(ZelfDocument& other, std::vector<std::unique_ptr<ZelfRecord>>& staged)
{
    static const uint32_t kMerged[] = {kZelfPage, kZelfIntBlockA, kZelfTextBlockA, kZelfTextBlockB, kZelfIntBlockB};
    // Other is locked exclusively, because its lists are emptied below.
    std::unique_lock<ZelfDocumentLock> theirs(other.mutex_);
    size_t count = 0;
    for (uint32_t type : kMerged)
        if (const auto& list = other.lists_[ListIndex(type)])
            count += list->Count();
    // All room is reserved before anything moves. On failure, other is untouched; after success,
    // no push_back can throw.
    try {
        staged.reserve(staged.size() + count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (uint32_t type : kMerged) {
        std::unique_ptr<ZelfRecordList>& list = other.lists_[ListIndex(type)];
        if (!list)
            continue;
        // TakeAll empties other's list, so each record has one owner all the way through.
        for (auto& record : list->TakeAll())
            staged.push_back(std::move(record)); // within the reserved room
    }
    return true;
}

// Records are checked before locking: a null or unknown record returns false with nothing changed.
bool ZelfDocument::AppendAll(std::vector<std::unique_ptr<ZelfRecord>>& staged)
{
    size_t counts[8] = {};
    for (const auto& record : staged) {
        const int i = record ? ListIndex(record->Type()) : -1;
        if (i < 0)
            return false;
        ++counts[i];
    }
    // Lists this document lacks are created here and kept aside until every reservation has
    // succeeded.
    std::unique_lock<ZelfDocumentLock> lock(mutex_);
    // Lists this document lacks are made aside and joined only at the end.
    std::unique_ptr<ZelfRecordList> made[8];
    for (int i = 0; i < 8; ++i) {
        if (!counts[i])
            continue;
        ZelfRecordList* list = lists_[i].get();
        if (!list) {
            made[i].reset(new (std::nothrow) ZelfRecordList());
            list = made[i].get();
        }
        // A failure here returns with lists_ unchanged, apart from capacity already added to
        // existing lists.
        if (!list || !list->ReserveMore(counts[i]))
            return false;
    }
    // From here on no append can fail: every list has its room.
    for (int i = 0; i < 8; ++i)
        if (made[i])
            lists_[i] = std::move(made[i]);
    // Each Append fits within the reserved capacity, so none reallocates or fails, and all records
    // go in order.
    for (auto& record : staged)
        lists_[ListIndex(record->Type())]->Append(std::move(record));
    // The moved-from null pointers are dropped, which leaves `staged` empty.
    staged.clear();
    return true;
}
