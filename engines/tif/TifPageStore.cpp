#include "engines/tif/TifPageStore.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <new>

#include "engines/image/ImageType.h"
#include "engines/image/RasterImage.h"
#include "model/ByteStream.h"
#include "model/DocumentEngine.h"

namespace {

// Streams up to this long are copied into memory; longer ones without a
// file name go to a temporary file of the engine's own.
constexpr int kMemoryCopyBytes = 64 * 1024 * 1024;
constexpr int kCopyChunk = 128 * 1024;

// A read-only stream over a file handle, read through a buffer: a decode
// asks for its page's strips one by one, mostly one after the other, and
// every call into the file system is a round trip through the platform.
class HandleStream : public ByteStream {
public:
    explicit HandleStream(HANDLE file) : file_(file) {}
    bool Close() override { return true; }
    int Read(void* buffer, int size, int count) override
    {
        if (size <= 0 || count <= 0)
            return 0;
        long long want = static_cast<long long>(size) * count;
        if (want > INT_MAX)
            want = INT_MAX;
        char* out = static_cast<char*>(buffer);
        long long done = 0;
        while (done < want) {
            if (at_ >= bufferAt_ && at_ < bufferAt_ + bufferLength_) {
                const long long n = std::min(want - done, bufferAt_ + bufferLength_ - at_);
                memcpy(out + done, buffer_.data() + (at_ - bufferAt_), static_cast<size_t>(n));
                at_ += n;
                done += n;
                continue;
            }
            const long long left = want - done;
            if (left >= kBufferBytes) {
                // Large reads go straight into the caller's memory.
                DWORD got = 0;
                if (!ReadFileAt(at_, out + done, static_cast<DWORD>(left), got))
                    break;
                at_ += got;
                done += got;
                if (got < left)
                    break;
                continue;
            }
            if (buffer_.empty())
                buffer_.resize(kBufferBytes);
            // Reading on from the buffer's end fills it whole; a jump (the
            // directories of a long document lie far apart) reads a little.
            const bool onward = bufferLength_ > 0 && at_ == bufferAt_ + bufferLength_;
            DWORD got = 0;
            bufferLength_ = 0;
            if (!ReadFileAt(at_, buffer_.data(), onward ? kBufferBytes : kJumpBytes, got) || got == 0)
                break;
            bufferAt_ = at_;
            bufferLength_ = got;
        }
        eof_ = done < want;
        return static_cast<int>(done / size);
    }
    int Write(const void*, int, int) override { return 0; }
    bool Seek(int offset, int origin) override
    {
        long long target = origin == SEEK_SET ? offset : origin == SEEK_CUR ? at_ + offset : Length() + offset;
        if (target < 0 || target > INT_MAX)
            return false;
        at_ = target;
        eof_ = false;
        return true;
    }
    int Tell() override { return static_cast<int>(at_); }
    int Length() override
    {
        LARGE_INTEGER size;
        if (!GetFileSizeEx(file_, &size) || size.QuadPart > INT_MAX)
            return -1;
        return static_cast<int>(size.QuadPart);
    }
    bool Flush() override { return true; }
    bool AtEnd() override { return eof_; }
    int HasError() override { return error_; }
    int GetByte() override
    {
        unsigned char b;
        return Read(&b, 1, 1) == 1 ? b : -1;
    }
    char* ReadLine(char*, int) override { return nullptr; }
    int ScanValue(const char*, void*) override { return 0; }

private:
    static constexpr int kBufferBytes = 64 * 1024;
    static constexpr int kJumpBytes = 4 * 1024;

    bool ReadFileAt(long long at, void* into, DWORD count, DWORD& got)
    {
        if (at != filePointer_) {
            LARGE_INTEGER to;
            to.QuadPart = at;
            if (!SetFilePointerEx(file_, to, nullptr, FILE_BEGIN)) {
                error_ = 1;
                filePointer_ = -1;
                return false;
            }
            filePointer_ = at;
        }
        if (!ReadFile(file_, into, count, &got, nullptr)) {
            error_ = 1;
            filePointer_ = -1;
            return false;
        }
        filePointer_ += got;
        return true;
    }

    HANDLE file_;
    long long at_ = 0;          // the stream's position
    long long filePointer_ = -1; // the handle's (-1 when not known)
    std::vector<char> buffer_;  // bytes [bufferAt_, bufferAt_ + bufferLength_) of the file
    long long bufferAt_ = 0;
    long long bufferLength_ = 0;
    bool eof_ = false;
    int error_ = 0;
};

// What tells one file under a name from another: its length, its times of
// creation, writing and change (a file put in its place, or written over,
// differs in these) and its attributes.  (The volume and file index that
// GetFileInformationByHandle gives cost a round trip to the volume's
// driver, which outweighs a fax page's decode.)
struct FileIdentity {
    LARGE_INTEGER created = {}, written = {}, changed = {}, length = {};
    DWORD attributes = 0;
    bool operator==(const FileIdentity& o) const
    {
        return created.QuadPart == o.created.QuadPart && written.QuadPart == o.written.QuadPart &&
               changed.QuadPart == o.changed.QuadPart && length.QuadPart == o.length.QuadPart &&
               attributes == o.attributes;
    }
};

bool ReadIdentity(HANDLE file, FileIdentity& identity)
{
    FILE_BASIC_INFO basic = {};
    FILE_STANDARD_INFO standard = {};
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof(basic)) ||
        !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof(standard)))
        return false;
    identity.created = basic.CreationTime;
    identity.written = basic.LastWriteTime;
    identity.changed = basic.ChangeTime;
    identity.attributes = basic.FileAttributes;
    identity.length = standard.EndOfFile;
    return true;
}

// A named file, opened for each decode (and once for the whole load).  Its
// identity is noted at load; a file under the same name with another
// identity is not read until accepted.
class FileSource : public TifSource {
public:
    explicit FileSource(std::u16string path) : path_(std::move(path)) {}
    ~FileSource() override { Close(); }
    // Opens the file and notes its identity.
    bool Start()
    {
        Status status;
        accept_ = true;
        return Open(status) != nullptr;
    }
    ByteStream* Open(Status& status) override
    {
        if (stream_) {
            // Still open (the load reads on): the same file.
            stream_->Seek(0, SEEK_SET);
            status = Status::Ready;
            return stream_.get();
        }
        file_ = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        FileIdentity now;
        if (file_ == INVALID_HANDLE_VALUE || !ReadIdentity(file_, now)) {
            Close();
            status = Status::Missing;
            return nullptr;
        }
        if (accept_) {
            identity_ = now;
            accept_ = false;
        } else if (!(identity_ == now)) {
            Close();
            status = Status::Changed;
            return nullptr;
        }
        stream_.reset(new HandleStream(file_));
        status = Status::Ready;
        return stream_.get();
    }
    void Close() override
    {
        stream_.reset();
        if (file_ != INVALID_HANDLE_VALUE)
            CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }
    void Accept() override { accept_ = true; }
    bool IsNamedFile() const override { return true; }

private:
    std::u16string path_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::unique_ptr<HandleStream> stream_;
    FileIdentity identity_;
    bool accept_ = false;
};

// A temporary file of our own, deleted when its handle closes.
class SpoolSource : public TifSource {
public:
    explicit SpoolSource(HANDLE file) : file_(file), stream_(file) {}
    ~SpoolSource() override { CloseHandle(file_); }
    ByteStream* Open(Status& status) override
    {
        status = Status::Ready;
        stream_.Seek(0, SEEK_SET);
        return &stream_;
    }
    HANDLE File() const { return file_; }

private:
    HANDLE file_;
    HandleStream stream_;
};

class MemorySource : public TifSource {
public:
    explicit MemorySource(std::vector<unsigned char> bytes) : bytes_(std::move(bytes))
    {
        stream_.reset(MemoryStream::OverFixedBlock(bytes_.data(), static_cast<int>(bytes_.size())));
    }
    ByteStream* Open(Status& status) override
    {
        status = stream_ ? Status::Ready : Status::Missing;
        if (stream_)
            stream_->Seek(0, SEEK_SET);
        return stream_.get();
    }

private:
    std::vector<unsigned char> bytes_;
    std::unique_ptr<MemoryStream> stream_;
};

// Reads `count` bytes at `at` of the stream.
bool ReadBytes(ByteStream* stream, int at, unsigned char* out, int count)
{
    return stream->Seek(at, SEEK_SET) && stream->Read(out, 1, count) == count;
}

// The named file, when it holds the same bytes as the stream at its start:
// the length and the first bytes agree.
std::unique_ptr<TifSource> Reopen(ByteStream* stream, int start, int length, const WCHAR* path)
{
    if (!path || start != 0)
        return nullptr;
    std::unique_ptr<FileSource> source(new (std::nothrow) FileSource(path));
    if (!source || !source->Start())
        return nullptr;
    TifSource::Status status;
    ByteStream* own = source->Open(status);
    bool same = own && own->Length() == length;
    if (same) {
        const int n = length < 4096 ? length : 4096;
        std::vector<unsigned char> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
        same = ReadBytes(stream, start, a.data(), n) && ReadBytes(own, 0, b.data(), n) && a == b;
    }
    if (!same)
        return nullptr;
    // Left open: the load reads the directories and the first page on.
    return source;
}

// A temporary file that is deleted when its handle closes.
std::unique_ptr<TifSource> SpoolToFile(ByteStream* stream, int start, int length)
{
    std::u16string path = MakeTempPath(kTempFolderName, TRUE, u"~tif", u".tmp");
    if (path.empty())
        return nullptr;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileW(path.c_str());
        return nullptr;
    }
    std::unique_ptr<SpoolSource> source(new (std::nothrow) SpoolSource(file));
    if (!source) {
        CloseHandle(file);
        return nullptr;
    }
    std::vector<unsigned char> chunk(kCopyChunk);
    if (!stream->Seek(start, SEEK_SET))
        return nullptr;
    for (int done = 0; done < length - start;) {
        int want = length - start - done < kCopyChunk ? length - start - done : kCopyChunk;
        int got = stream->Read(chunk.data(), 1, want);
        DWORD written = 0;
        if (got != want || !WriteFile(file, chunk.data(), static_cast<DWORD>(got), &written, nullptr) ||
            written != static_cast<DWORD>(got))
            return nullptr;
        done += got;
    }
    return source;
}

} // namespace

TifSource::~TifSource() = default;

std::unique_ptr<TifSource> TifSource::Keep(ByteStream* stream, const WCHAR* path, std::string& error)
{
    const int start = stream->Tell() < 0 ? 0 : stream->Tell();
    const int length = stream->Length();
    if (length < start) {
        error = "read error";
        return nullptr;
    }
    std::unique_ptr<TifSource> source = Reopen(stream, start, length, path);
    if (!source && length - start > kMemoryCopyBytes)
        source = SpoolToFile(stream, start, length);
    if (!source) {
        std::vector<unsigned char> bytes;
        if (!stream->Seek(start, SEEK_SET) || !ReadRemainingBytes(stream, bytes)) {
            error = "read error";
            return nullptr;
        }
        source.reset(new MemorySource(std::move(bytes)));
    }
    stream->Seek(start, SEEK_SET);
    return source;
}

// Pixel memory of bilevel pages no longer held, for the next decodes.
class TifPageStore::BlockPool {
public:
    // A block of at least `bytes`, or an empty one.
    PixelImage::Block Take(uint64_t bytes)
    {
        std::lock_guard<std::mutex> lock(lock_);
        for (size_t i = 0; i < free_.size(); ++i)
            if (free_[i].capacity() >= bytes) {
                PixelImage::Block block = std::move(free_[i]);
                free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(i));
                return block;
            }
        return PixelImage::Block();
    }
    void Give(PixelImage::Block block)
    {
        if (block.capacity() == 0 || block.capacity() > kKeptBytes)
            return;
        std::lock_guard<std::mutex> lock(lock_);
        if (free_.size() < kKeptBlocks)
            free_.push_back(std::move(block));
    }

private:
    // The page drawn, the page read ahead and one more.
    static constexpr size_t kKeptBlocks = 3;
    static constexpr size_t kKeptBytes = 16 * 1024 * 1024;
    std::mutex lock_;
    std::vector<PixelImage::Block> free_;
};

struct TifPageStore::ReadAheadState {
    std::mutex lock;
    std::condition_variable wake;
    int wanted = -1;      // the page to decode next (-1: none)
    uint64_t asOf = 0;    // the store's decode count when it was asked for
    bool running = false; // a thread is alive to take `wanted`
    bool stop = false;    // the store is gone
};

namespace {

// How long the read-ahead thread waits for another request before it ends.
constexpr auto kReadAheadIdle = std::chrono::seconds(5);

struct ReadAheadStart {
    std::shared_ptr<void> state;
    std::weak_ptr<TifPageStore> store;
    HMODULE module;
};

} // namespace

TifPageStore::TifPageStore(std::unique_ptr<TifSource> source, std::vector<TifFrameInfo> frames,
                           uint64_t cacheBytes, uint64_t pageLimit)
    : source_(std::move(source)), frames_(std::move(frames)), pageLimit_(pageLimit), cacheBytes_(cacheBytes),
      blocks_(std::make_shared<BlockPool>()), readAhead_(std::make_shared<ReadAheadState>())
{
    where_.assign(frames_.size(), cache_.end());
    for (const TifFrameInfo& frame : frames_)
        offsets_.push_back(frame.offset);
    damaged_.resize(frames_.size());
    reduced_.assign(frames_.size(), false);
    for (size_t i = 0; i < frames_.size(); ++i) {
        if (!frames_[i].readable)
            damaged_[i] = frames_[i].error.empty() ? "TIFF directory unreadable" : frames_[i].error;
        else if (frames_[i].DecodedBytes() > pageLimit_)
            damaged_[i] = "pages exceed the memory budget";
    }
}

TifPageStore::~TifPageStore()
{
    {
        std::lock_guard<std::mutex> lock(readAhead_->lock);
        readAhead_->stop = true;
        readAhead_->wanted = -1;
    }
    readAhead_->wake.notify_all();
}

void TifPageStore::ReadAhead(int page)
{
    if (page < 0 || page >= Count())
        return;
    uint64_t asOf;
    {
        std::lock_guard<std::mutex> lock(lock_);
        const size_t i = static_cast<size_t>(page);
        if (!damaged_[i].empty() || where_[i] != cache_.end() || transientPage_ == page ||
            frames_[i].DecodedBytes() > cacheBytes_ / 2)
            return;
        asOf = decodes_;
    }
    std::weak_ptr<TifPageStore> self = weak_from_this();
    if (self.expired())
        return;
    ReadAheadState& state = *readAhead_;
    {
        std::lock_guard<std::mutex> lock(state.lock);
        state.wanted = page;
        state.asOf = asOf;
        if (state.running) {
            state.wake.notify_all();
            return;
        }
        state.running = true;
    }
    // The thread keeps the module that holds its code loaded until it exits.
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&TifPageStore::ReadAheadMain), &module);
    auto* start = new (std::nothrow) ReadAheadStart{readAhead_, self, module};
    HANDLE thread = start ? CreateThread(nullptr, 0, &TifPageStore::ReadAheadMain, start, 0, nullptr) : nullptr;
    if (thread) {
        CloseHandle(thread);
        return;
    }
    delete start;
    if (module)
        FreeLibrary(module);
    std::lock_guard<std::mutex> lock(state.lock);
    state.running = false;
    state.wanted = -1;
}

DWORD WINAPI TifPageStore::ReadAheadMain(void* parameter)
{
    std::unique_ptr<ReadAheadStart> start(static_cast<ReadAheadStart*>(parameter));
    const HMODULE module = start->module;
    {
        std::shared_ptr<ReadAheadState> state = std::static_pointer_cast<ReadAheadState>(start->state);
        for (;;) {
            int page;
            uint64_t asOf;
            {
                std::unique_lock<std::mutex> lock(state->lock);
                state->wake.wait_for(lock, kReadAheadIdle, [&] { return state->stop || state->wanted >= 0; });
                if (state->stop || state->wanted < 0) {
                    state->running = false;
                    break;
                }
                page = state->wanted;
                asOf = state->asOf;
                state->wanted = -1;
            }
            if (std::shared_ptr<TifPageStore> store = start->store.lock())
                store->Fetch(page, &asOf);
        }
    }
    start.reset();
    if (module)
        FreeLibraryAndExitThread(module, 0);
    return 0;
}

const TifFrameInfo* TifPageStore::Frame(int page) const
{
    return page >= 0 && page < Count() ? &frames_[static_cast<size_t>(page)] : nullptr;
}

bool TifPageStore::IsDamaged(int page) const
{
    if (page < 0 || page >= Count())
        return true;
    std::lock_guard<std::mutex> lock(lock_);
    return !damaged_[static_cast<size_t>(page)].empty();
}

std::string TifPageStore::FirstError() const
{
    std::lock_guard<std::mutex> lock(lock_);
    for (const std::string& e : damaged_)
        if (!e.empty())
            return e;
    return std::string();
}

bool TifPageStore::NeedsReduction(const RasterImage& image)
{
    return image.IsValid() && !image.IsGreyScale() && image.GetBitsPerPixel() > 8;
}

std::shared_ptr<const RasterImage> TifPageStore::Page(int page)
{
    return Fetch(page, nullptr);
}

std::shared_ptr<const RasterImage> TifPageStore::Fetch(int page, const uint64_t* aheadAsOf)
{
    if (page < 0 || page >= Count())
        return nullptr;
    const size_t i = static_cast<size_t>(page);
    auto lookup = [&]() -> std::shared_ptr<const RasterImage> {
        if (transientPage_ == page)
            return transient_;
        if (where_[i] == cache_.end())
            return nullptr;
        cache_.splice(cache_.begin(), cache_, where_[i]);
        return where_[i]->image;
    };
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!damaged_[i].empty())
            return nullptr;
        if (std::shared_ptr<const RasterImage> hit = lookup())
            return hit;
    }

    std::lock_guard<std::mutex> decoding(decodeLock_);
    bool reduce;
    uint64_t generation;
    {
        // Another thread may have decoded it while this one waited.
        std::lock_guard<std::mutex> lock(lock_);
        if (!damaged_[i].empty())
            return nullptr;
        if (std::shared_ptr<const RasterImage> hit = lookup())
            return hit;
        // A read-ahead goes stale with any decode since it was asked for:
        // a drawing got there first (or went elsewhere).
        if (aheadAsOf && *aheadAsOf != decodes_)
            return nullptr;
        reduce = reduced_[i];
        generation = generation_;
        ++decodes_;
    }
    std::string error;
    std::shared_ptr<RasterImage> image;
    if (Kept(i)) {
        image = std::make_shared<RasterImage>(kImageTif);
    } else {
        // Decoded into memory given back by pages before, and giving its
        // own back when its last holder drops it.
        auto* made = new RasterImage(kImageTif);
        made->Pixels().LendBlock(blocks_->Take(frames_[i].DecodedBytes()));
        image.reset(made, [pool = blocks_](RasterImage* dropped) {
            pool->Give(dropped->Pixels().TakeBlock());
            delete dropped;
        });
    }
    ByteStream* stream = OpenSourceLocked(error);
    bool ok = stream && DecodeTifDirectory(stream, offsets_[i], image->Pixels(), error);
    if (source_)
        source_->Close();
    if (ok && reduce && NeedsReduction(*image) && !image->ReduceDepth(8, false, nullptr, 0)) {
        error = image->GetLastError();
        ok = false;
    }
    uint64_t bytes = 0;
    if (ok) {
        const PixelImage& p = image->Pixels();
        bytes = p.BitsSize() + (p.HasAlpha() ? static_cast<uint64_t>(p.Width()) * p.Height() : 0);
        if (bytes > pageLimit_) {
            error = "pages exceed the memory budget";
            ok = false;
        }
    }
    image->SelectFrame(page);

    std::lock_guard<std::mutex> lock(lock_);
    if (!ok) {
        damaged_[i] = error.empty() ? "TIFF image unreadable" : error;
        return nullptr;
    }
    // A save marked pages reduced meanwhile: this image is shown once but
    // not kept.
    if (generation != generation_)
        return image;
    if (!Kept(i)) {
        // The image it replaces may be dropped here: its memory goes back
        // under the pool's own lock, taken after this one.
        transientPage_ = page;
        transient_ = image;
        return image;
    }
    cache_.push_front(Entry{page, image, bytes});
    where_[i] = cache_.begin();
    held_ += bytes;
    EvictLocked(page);
    return image;
}

ByteStream* TifPageStore::OpenSourceLocked(std::string& error)
{
    if (!source_) {
        error = "read error";
        return nullptr;
    }
    TifSource::Status status;
    ByteStream* stream = source_->Open(status);
    if (status == TifSource::Status::Changed) {
        // Another file under the name: taken when its pages are the ones
        // loaded, one for one in number, size and resolution.
        source_->Accept();
        std::vector<TifFrameInfo> now;
        stream = source_->Open(status);
        bool same = stream && ReadTifFrames(stream, now, error) && now.size() == frames_.size();
        for (size_t i = 0; same && i < now.size(); ++i)
            same = now[i].readable && now[i].width == frames_[i].width && now[i].height == frames_[i].height &&
                   now[i].dpiX == frames_[i].dpiX && now[i].dpiY == frames_[i].dpiY;
        if (!same) {
            source_->Close();
            error = "the file changed since it was loaded";
            return nullptr;
        }
        for (size_t i = 0; i < now.size(); ++i)
            offsets_[i] = now[i].offset;
        stream->Seek(0, SEEK_SET);
    }
    if (!stream && error.empty())
        error = "the file can no longer be read";
    // A small named file is read whole into memory when a second page is
    // needed: paging through it then costs no open of the file per page
    // (each a round trip through the platform), and its pages are from
    // then on the file as it was read.
    if (stream && source_->IsNamedFile() && ++namedFileOpens_ >= 2 && stream->Length() >= 0 &&
        stream->Length() <= kCopiedFileBytes) {
        std::vector<unsigned char> bytes;
        if (stream->Seek(0, SEEK_SET) && ReadRemainingBytes(stream, bytes) &&
            bytes.size() == static_cast<size_t>(stream->Length())) {
            source_->Close();
            source_.reset(new MemorySource(std::move(bytes)));
            TifSource::Status ready;
            stream = source_->Open(ready);
        } else {
            stream->Seek(0, SEEK_SET);
        }
    }
    return stream;
}

void TifPageStore::EvictLocked(int keep)
{
    while (held_ > cacheBytes_ && !cache_.empty() && cache_.back().page != keep) {
        held_ -= cache_.back().bytes;
        where_[static_cast<size_t>(cache_.back().page)] = cache_.end();
        cache_.pop_back();
    }
}

void TifPageStore::MarkReduced(const std::vector<int>& pages)
{
    std::lock_guard<std::mutex> lock(lock_);
    ++generation_;
    for (int page : pages) {
        if (page < 0 || page >= Count())
            continue;
        const size_t i = static_cast<size_t>(page);
        reduced_[i] = true;
        if (transientPage_ == page) {
            transientPage_ = -1;
            transient_.reset();
        }
        if (where_[i] != cache_.end()) {
            held_ -= where_[i]->bytes;
            cache_.erase(where_[i]);
            where_[i] = cache_.end();
        }
    }
}

bool TifPageStore::IsReduced(int page) const
{
    std::lock_guard<std::mutex> lock(lock_);
    return page >= 0 && page < Count() && reduced_[static_cast<size_t>(page)];
}

uint64_t TifPageStore::CacheBytes() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return cacheBytes_;
}

void TifPageStore::SetCacheBytes(uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(lock_);
    cacheBytes_ = bytes;
    EvictLocked(-1);
}

uint64_t TifPageStore::BytesHeld() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return held_;
}

int TifPageStore::PagesHeld() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return static_cast<int>(cache_.size());
}

uint64_t TifPageStore::Decodes() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return decodes_;
}
