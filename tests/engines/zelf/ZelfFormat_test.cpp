// The ZELF byte format: the new document, byte-exact round trips (opaque
// contents, lower-case magic, regrouping by type, the 41-byte password, the
// text blocks), every read failure with its last error, passwords, hostile
// input with bounded memory, the record lists and the page caches.
#include "support/ZeloTest.h"

#include <algorithm>
#include <atomic>

#include "engines/image/ImageFixtures.h"
#include "engines/zelf/ZelfFixtures.h"

using namespace zelftest;

namespace {

// A new document is 76 bytes: the 12-byte header, an empty Head record of 8, a password record of
// 8 + 40, and an empty End record of 8.
TEST(ZelfFormat, NewDocumentIs76BytesAndReadsBack)
{
    ZelfDocument document;
    ASSERT_TRUE(document.CreateEmpty());
    EXPECT_EQ(document.PageCount(), 0);
    Bytes written = WriteBytes(document);
    const Bytes expected = Cat({Header(), Head(), NoPassword(), End()});
    ASSERT_EQ(written.size(), 76u);
    EXPECT_EQ(written, expected);

    ZelfDocument back;
    ASSERT_TRUE(ReadBytes(back, written));
    EXPECT_EQ(back.PageCount(), 0);
    // Reading creates a list only for the record types it meets, so a document without pages has
    // no page list, not an empty one.
    EXPECT_EQ(back.List(kZelfPage), nullptr) << "no page list until a page is added";
    ASSERT_NE(back.List(kZelfHead), nullptr);
    ASSERT_NE(back.List(kZelfEnd), nullptr);
    ASSERT_NE(back.PasswordRecord(), nullptr);
    EXPECT_EQ(back.List(kZelfHead)->Count(), 1u);
    EXPECT_TRUE(static_cast<ZelfByteRecord*>(back.List(kZelfHead)->At(0))->Bytes().empty());
    EXPECT_FALSE(back.PasswordRecord()->HasPassword());
    EXPECT_EQ(back.List(kZelfEnd)->Count(), 1u);
    // With no pages, index 0 is out of range and GetPage gives null.
    EXPECT_EQ(back.GetPage(0), nullptr);
    EXPECT_EQ(back.LastError(), 0);
}

TEST(ZelfFormat, RoundTrips)
{
    // Six 32-bit values, 24 bytes, kept as they are, including 0xFFFFFFFF and 0x80000000; the
    // integer-block cases add bytes after them as a tail.
    const Bytes ints = Cat({Le32(1), Le32(0xFFFFFFFF), Le32(3), Le32(0x80000000), Le32(5), Le32(6)});
    // A text payload as these cases build it: a 32-bit length of 4, then "OK" as two UTF-16LE
    // units, 4 bytes.
    const Bytes twoChars = Cat({Le32(4), {'O', 0, 'K', 0}});
    struct Case {
        const char* name;
        Bytes in;
        Bytes out;
    } cases[] = {
        {"opaque contents of every type survive",
         Cat({Header(), Head({'h', 0, 0xFF, 7}), NoPassword(), PageRecord(77, {1, 2, 3}), PageRecord(2, {}),
              Record(kZelfIntBlockA, Cat({ints, {9, 9}})), Record(kZelfTextBlockA, Cat({twoChars, {0xAA}})),
              Record(kZelfTextBlockB, Cat({Le32(2), {0x34, 0x12}})), Record(kZelfIntBlockB, ints),
              End({0xE, 0xD})}),
         {}},
        {"lower-case magic is kept", Cat({Header("zelf"), Head(), End()}), {}},
        {"mixed-case magic is kept", Cat({Header("ZeLf"), Head(), End()}), {}},
        {"records are regrouped by type, each type in its own order",
         Cat({Header(), PageRecord(2, {1}), Head({1}), PageRecord(3, {2}), Record(kZelfIntBlockB, ints), Head({2}),
              Record(kZelfTextBlockA, twoChars), Record(kZelfIntBlockA, ints), NoPassword(), End({7})}),
         Cat({Header(), Head({1}), Head({2}), NoPassword(), PageRecord(2, {1}), PageRecord(3, {2}),
              Record(kZelfIntBlockA, ints), Record(kZelfTextBlockA, twoChars), Record(kZelfIntBlockB, ints),
              End({7})})},
        {"page, Head, page, End come back as Head, page, page, End",
         Cat({Header(), PageRecord(2, {1}), Head(), PageRecord(4, {2}), End()}),
         Cat({Header(), Head(), PageRecord(2, {1}), PageRecord(4, {2}), End()})},
        {"a 41-byte password record is written back with 40",
         Cat({Header(), Head(), Record(kZelfPassword, Bytes(41, 0)), End()}),
         Cat({Header(), Head(), NoPassword(), End()})},
        {"a two-character text with a 3-byte tail: n = 4, payload 11, size 19",
         Cat({Header(), Head(), Record(kZelfTextBlockA, Cat({twoChars, {1, 2, 3}})), End()}), {}},
        {"a text holding a zero unit and an odd length survives byte for byte",
         Cat({Header(), Head(), Record(kZelfTextBlockB, Cat({Le32(7), {'a', 0, 0, 0, 'b', 0, 'c'}, {0xEE}})), End()}),
         {}},
        {"empty text and integer blocks are written in their full form",
         Cat({Header(), Head(), Record(kZelfTextBlockA, {}), Record(kZelfIntBlockB, {}), End()}),
         Cat({Header(), Head(), Record(kZelfTextBlockA, Le32(0)), Record(kZelfIntBlockB, Bytes(24, 0)), End()})},
        {"an integer block of exactly 24 bytes has an empty tail",
         Cat({Header(), Head(), Record(kZelfIntBlockA, ints), End()}), {}},
        {"nothing after End is read or written", Cat({Header(), Head(), End({5}), PageRecord(2, {1}), {1, 2, 3}}),
         Cat({Header(), Head(), End({5})})},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty `out` means the bytes must come back exactly as they went in.
        const Bytes& expected = c.out.empty() ? c.in : c.out;
        ZelfDocument document;
        ASSERT_TRUE(ReadBytes(document, c.in)) << document.LastError();
        bool ok = false;
        EXPECT_EQ(WriteBytes(document, &ok), expected);
        EXPECT_TRUE(ok);
        // Written once more, nothing changes.
        ZelfDocument again;
        ASSERT_TRUE(ReadBytes(again, expected));
        EXPECT_EQ(WriteBytes(again), expected);
    }

    // The text block as read, and the size each record reports after a write.
    ZelfDocument document;
    // The 41-byte password record shows the size as read; the text block has a 4-byte length, 4
    // bytes of text and a 3-byte tail, 11 bytes in all.
    ASSERT_TRUE(ReadBytes(document, Cat({Header(), Head(), Record(kZelfTextBlockA, Cat({twoChars, {1, 2, 3}})),
                                         Record(kZelfPassword, Bytes(41, 0)), End()})));
    auto* text = static_cast<ZelfTextBlock*>(document.List(kZelfTextBlockA)->At(0));
    EXPECT_EQ(text->Text(), u"OK");
    EXPECT_EQ(text->Tail(), Bytes({1, 2, 3}));
    EXPECT_EQ(text->PayloadLength(), 11u);
    // As read, the size is 8 + 41 = 49.
    EXPECT_EQ(document.PasswordRecord()->Size(), 49u) << "the size as read";
    WriteBytes(document);
    // After a write the sizes are recomputed: the text block is 8 + 4 + 4 + 3 = 19, and the
    // password is cut to 8 + 40 = 48.
    EXPECT_EQ(text->Size(), 19u);
    EXPECT_EQ(document.PasswordRecord()->Size(), 48u) << "the size as written";
}

// A read succeeds without a Head record, but a write needs both Head and End and fails with error
// 160, writing nothing.
TEST(ZelfFormat, WriteNeedsHeadAndEnd)
{
    ZelfDocument noHead;
    ASSERT_TRUE(ReadBytes(noHead, Cat({Header(), PageRecord(2, {1}), End()})));
    ZelfDocument noEnd;
    // This document is built with AppendRecord rather than read, so it never gets an End record.
    ASSERT_TRUE(noEnd.AppendRecord(ZelfRecord::Create(kZelfHead)));
    ASSERT_TRUE(noEnd.AppendRecord(ZelfRecord::Create(kZelfPage)));
    for (ZelfDocument* document : {&noHead, &noEnd}) {
        bool ok = true;
        EXPECT_TRUE(WriteBytes(*document, &ok).empty()) << "nothing is written";
        EXPECT_FALSE(ok);
        EXPECT_EQ(document->LastError(), 160);
    }
}

// A stream that accepts only the first `room` bytes.
class ShortWriteStream : public MemoryStream {
public:
    // `room` is how many more bytes the stream will take; once it reaches zero, every write stores
    // nothing.
    explicit ShortWriteStream(int room) : room_(room) {}
    int Write(const void* buffer, int size, int count) override
    {
        int n = size * count;
        int take = n < room_ ? n : room_;
        room_ -= take;
        // The accepted bytes are written in units of 1, so a write can stop partway through an
        // item.
        int written = take > 0 ? MemoryStream::Write(buffer, 1, take) : 0;
        // Like fwrite, it reports only whole items of `size` bytes, so a partial write returns
        // fewer items than asked for.
        return size > 0 ? written / size : 0;
    }

private:
    int room_;
};

TEST(ZelfFormat, ShortWritesFailWithTheLastErrorUnchanged)
{
    ZelfDocument document;
    ASSERT_TRUE(document.CreateEmpty());
    // The cuts fall at byte 0, inside the 12-byte header (11), right after it (12), inside the
    // Head record that ends at 20 (19), and one byte short of the whole 76 (75).
    for (int room : {0, 11, 12, 19, 75}) {
        ShortWriteStream stream(room);
        document.SetLastError(1234);
        EXPECT_FALSE(document.Write(&stream)) << room;
        // A short write fails but leaves the last error alone, unlike the missing Head or End
        // case.
        EXPECT_EQ(document.LastError(), 1234) << room;
    }
    ShortWriteStream enough(76);
    EXPECT_TRUE(document.Write(&enough));
}

TEST(ZelfFormat, ReadFailuresAndTheirLastErrors)
{
    // A case expecting 1234 means the read fails without setting the last error; this happens when
    // the stream ends inside the file header or a record header.
    const int kUnchanged = 1234;
    const Bytes good = Cat({Header(), Head()});
    const Bytes header = Header();
    struct Case {
        const char* name;
        Bytes bytes;
        int error;
        // Counts pages read before the failing record, to show that they are thrown away too.
        int pagesBefore; // pages ahead of the failing record: none of them stays
    } cases[] = {
        {"empty stream", {}, kUnchanged, 0},
        {"header of 11 bytes", Bytes(header.begin(), header.end() - 1), kUnchanged, 0},
        {"magic ZELX", Cat({Header("ZELX"), Head(), End()}), 160, 0},
        {"magic as ASCII", Cat({Text("ZELFZELF"), Le32(1), Head(), End()}), 160, 0},
        {"version 2", Cat({Header("ZELF", 2), Head(), End()}), 160, 0},
        {"version 0", Cat({Header("ZELF", 0), Head(), End()}), 160, 0},
        {"no End record", Cat({good, PageRecord(2, {1})}), kUnchanged, 1},
        {"record header of 5 bytes", Cat({good, PageRecord(2, {1}), {3, 0, 0, 0, 9}}), kUnchanged, 1},
        {"size field 7", Cat({good, PageRecord(2, {1}), Record(kZelfHead, {}, 7), End()}), 14, 1},
        {"size field 0", Cat({good, Record(kZelfPage, Bytes(8, 0), 0), End()}), 14, 0},
        {"payload shorter than its size", Cat({good, Record(kZelfHead, {1, 2, 3}, 20)}), 160, 0},
        {"size far beyond the file", Cat({good, Record(kZelfPage, Bytes(8, 0), 0xFFFFFFF0)}), 160, 0},
        {"password of 39 bytes", Cat({good, Record(kZelfPassword, Bytes(39, 0)), End()}), 160, 0},
        {"page of 3 bytes", Cat({good, Record(kZelfPage, {1, 0, 0}), End()}), 160, 0},
        {"IntBlockA of 23 bytes", Cat({good, Record(kZelfIntBlockA, Bytes(23, 0)), End()}), 160, 0},
        {"IntBlockB of 1 byte", Cat({good, Record(kZelfIntBlockB, {1}), End()}), 160, 0},
        {"TextBlockA of 3 bytes", Cat({good, Record(kZelfTextBlockA, {0, 0, 0}), End()}), 160, 0},
        {"TextBlockA length beyond its payload",
         Cat({good, Record(kZelfTextBlockA, Cat({Le32(5), {'a', 0, 'b', 0}})), End()}), 160, 0},
        {"TextBlockB length 0xFFFFFFFF", Cat({good, Record(kZelfTextBlockB, Cat({Le32(0xFFFFFFFF), {1, 2}})), End()}),
         160, 0},
        {"type 8 before End", Cat({good, PageRecord(2, {1}), Record(8, {}), End()}), 14, 1},
        {"type 0", Cat({good, Record(0, {1}), End()}), 14, 0},
        {"type 257", Cat({good, Record(257, {}), End()}), 14, 0},
        {"a digest the empty password does not match",
         Cat({good, PageRecord(2, {1}), PasswordRecord(ZelfPasswordDigest("pw")), End()}), 86, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZelfDocument document;
        document.SetLastError(kUnchanged);
        EXPECT_FALSE(ReadBytes(document, c.bytes));
        EXPECT_EQ(document.LastError(), c.error);
        // A failed read keeps no pages, even ones that were read whole before the failure.
        EXPECT_EQ(document.PageCount(), 0) << c.pagesBefore << " page(s) ahead of the failure";
        // None of the four main record lists may be left behind, so a failed read holds nothing at
        // all.
        for (uint32_t type : {kZelfHead, kZelfPassword, kZelfPage, kZelfEnd})
            EXPECT_EQ(document.List(type), nullptr) << "a failed read leaves no record of type " << type;
    }

    // A document that held pages and then fails a read holds nothing.
    ZelfDocument reused;
    // A failing read into a document that already holds two pages clears it; with no Head or End
    // left, a write then gives no bytes.
    ASSERT_TRUE(ReadBytes(reused, DocumentOf({PageRecord(2, {1}), PageRecord(2, {2})})));
    EXPECT_FALSE(ReadBytes(reused, Cat({good, PageRecord(2, {1}), PasswordRecord(ZelfPasswordDigest("pw")), End()})));
    EXPECT_EQ(reused.PageCount(), 0);
    EXPECT_TRUE(WriteBytes(reused).empty());

    ZelfDocument none;
    // A null stream fails with 160.
    EXPECT_FALSE(none.Read(nullptr, ""));
    EXPECT_EQ(none.LastError(), 160);

    // The same unknown record after End is never looked at.
    ZelfDocument after;
    // Once End is read the reader stops, so the unknown type 8 and the size field of 3 after it
    // cause no error.
    EXPECT_TRUE(ReadBytes(after, Cat({good, End(), Record(8, {}), Record(0, {}, 3)})));
    EXPECT_EQ(after.LastError(), 0);
}

TEST(ZelfFormat, ReadingReplacesTheContentAndStartsAtOffsetZero)
{
    Bytes bytes = DocumentOf({PageRecord(2, {1}), PageRecord(3, {2})});
    MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()));
    // The stream is left at offset 20, yet both pages read, so Read first seeks to offset 0.
    stream.Seek(20, 0);
    ZelfDocument document;
    ASSERT_TRUE(document.Read(&stream, nullptr));
    EXPECT_EQ(document.PageCount(), 2);
    // A second read replaces the content: one page with kind 4, not three pages.
    ASSERT_TRUE(ReadBytes(document, DocumentOf({PageRecord(4, {9})})));
    ASSERT_EQ(document.PageCount(), 1);
    EXPECT_EQ(document.GetPage(0)->Kind(), 4);
    EXPECT_EQ(document.GetPage(0)->Data(), Bytes({9}));
    // Position is the record's index in its own list, here 0 for the only page.
    EXPECT_EQ(document.GetPage(0)->Position(), 0);
    EXPECT_EQ(document.List(kZelfHead)->Count(), 1u);
}

TEST(ZelfFormat, Passwords)
{
    // Judging by these checks, the digest is 40 upper-case hexadecimal characters, and the
    // password's letter case changes it.
    const std::string digest = ZelfPasswordDigest("Secret-7");
    ASSERT_EQ(digest.size(), 40u);
    EXPECT_EQ(digest.find_first_not_of("0123456789ABCDEF"), std::string::npos) << digest;
    EXPECT_NE(digest, ZelfPasswordDigest("secret-7"));

    // `lower` is the digest in lower case; `mixed` takes lower-case letters at odd indices and the
    // original ones at even indices.
    std::string lower = digest, mixed = digest;
    for (size_t i = 0; i < lower.size(); ++i) {
        lower[i] = static_cast<char>(tolower(lower[i]));
        mixed[i] = i % 2 ? lower[i] : digest[i];
    }
    struct Case {
        const char* name;
        std::string stored;
        const char* password;
        bool reads;
    } cases[] = {
        {"upper-case digest, right password", digest, "Secret-7", true},
        {"lower-case digest, right password", lower, "Secret-7", true},
        {"mixed-case digest, right password", mixed, "Secret-7", true},
        {"empty password", digest, "", false},
        {"password in other letter case", digest, "SECRET-7", false},
        {"password with one more character", digest, "Secret-77", false},
        {"no password set: anything reads", std::string(40, '\0'), "whatever", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZelfDocument document;
        Bytes bytes = Cat({Header(), Head(), PasswordRecord(c.stored), PageRecord(2, {1}), End()});
        EXPECT_EQ(ReadBytes(document, bytes, c.password), c.reads);
        // A wrong password fails the read with error 86; a right one leaves the last error at 0.
        EXPECT_EQ(document.LastError(), c.reads ? 0 : 86);
        if (c.reads) {
            EXPECT_EQ(document.PageCount(), 1);
            // The stored digest is written back as read, so a lower-case or mixed-case digest
            // keeps its case.
            EXPECT_EQ(WriteBytes(document), bytes) << "the record is kept as read";
        }
    }
}

// A stream that does not know its length and holds `available` bytes after
// a header and a record header that claims a payload of `claimed` bytes.
class UnsizedStream : public ByteStream {
public:
    // The prefix is the 12-byte header, the 8-byte Head record and an 8-byte page record header
    // claiming `claimed` bytes; `available` bytes follow, 28 + available in all.
    UnsizedStream(uint32_t claimed, size_t available)
    {
        prefix_ = Cat({Header(), Head(), Le32(kZelfPage), Le32(claimed)});
        total_ = prefix_.size() + available;
    }
    bool Close() override { return true; }
    int Read(void* buffer, int size, int count) override
    {
        // Records the largest single read asked for, so the test can bound how much the reader
        // asks for at once.
        size_t want = static_cast<size_t>(size) * count;
        largestRequest = std::max(largestRequest, want);
        size_t n = std::min(want, total_ - position_);
        for (size_t i = 0; i < n; ++i, ++position_)
            static_cast<uint8_t*>(buffer)[i] = position_ < prefix_.size() ? prefix_[position_] : 0x5A;
        return size ? static_cast<int>(n / size) : 0;
    }
    int Write(const void*, int, int) override { return 0; }
    bool Seek(int offset, int origin) override
    {
        if (origin != 0 || offset < 0)
            return false;
        position_ = static_cast<size_t>(offset);
        return true;
    }
    // Tell and Length report -1, so the reader cannot compare the claimed size with the stream's
    // length up front.
    int Tell() override { return -1; }
    int Length() override { return -1; }
    bool Flush() override { return true; }
    // The stream ends once the position reaches the prefix plus the available bytes.
    bool AtEnd() override { return position_ >= total_; }
    int HasError() override { return 0; }
    int GetByte() override { return -1; }
    char* ReadLine(char*, int) override { return nullptr; }
    int ScanValue(const char*, void*) override { return 0; }

    size_t largestRequest = 0;

private:
    Bytes prefix_;
    size_t total_;
    size_t position_ = 0;
};

TEST(ZelfFormat, HostileInputFailsCleanlyInBoundedMemory)
{
    // A size field of almost 4 GiB over a stream that cannot tell its
    // length and ends after 6 MiB: the reader reads in steps and stops.
    const long before = imgtest::PeakMemoryKiB();
    // A claimed size of 0xFFFFFF00, almost 4 GiB, against 6 MiB of real data.
    UnsizedStream stream(0xFFFFFF00u, 6u << 20);
    ZelfDocument document;
    EXPECT_FALSE(document.Read(&stream, ""));
    EXPECT_EQ(document.LastError(), 160);
    // No single read asks for more than 1 MiB, so the payload is read in steps rather than in one
    // block of the claimed size.
    EXPECT_LE(stream.largestRequest, 1u << 20);
    const long after = imgtest::PeakMemoryKiB();
    // The memory check runs only when both readings are positive; the peak may grow by at most 128
    // MiB.
    if (before > 0 && after > 0) {
        EXPECT_LT(after - before, 128 * 1024) << "peak memory grew by " << (after - before) << " KiB";
    }

    // Every prefix of a valid file fails, with 160 inside a payload and the
    // last error unchanged inside a header; none crashes.
    const Bytes whole = Cat({Header(), Head({1, 2}), NoPassword(), PageRecord(2, Bytes(30, 7)),
                             Record(kZelfTextBlockA, Cat({Le32(4), {'h', 0, 'i', 0}, {1}})),
                             Record(kZelfIntBlockA, Bytes(26, 1)), End({3})});
    std::vector<size_t> starts; // where each record header begins
    // Walks the records by their size fields from offset 12, the end of the file header, to find
    // where each record header starts.
    for (size_t at = 12; at < whole.size(); at += ReadLe32(whole.data() + at + 4))
        starts.push_back(at);
    // Each prefix is shorter than the file, so it lacks End or ends inside a record, and every
    // read must fail.
    for (size_t n = 0; n < whole.size(); ++n) {
        ZelfDocument prefix;
        // -1 marks a last error that the read leaves unchanged.
        prefix.SetLastError(-1);
        ASSERT_FALSE(ReadBytes(prefix, Bytes(whole.begin(), whole.begin() + static_cast<long>(n)))) << n;
        // A cut is inside a header when n < 12, or when it falls within the 8 bytes from a record
        // start; n exactly at a record start also counts, e.g. n = 12 leaves the last error at -1.
        bool inHeader = n < 12;
        for (size_t s : starts)
            inHeader = inHeader || (n >= s && n < s + 8);
        EXPECT_EQ(prefix.LastError(), inHeader ? -1 : 160) << "prefix of " << n << " bytes";
    }
    ZelfDocument full;
    EXPECT_TRUE(ReadBytes(full, whole));
}

TEST(ZelfFormat, HugeRecordCountsGrowTheListsByFour)
{
    const size_t count = 200000;
    Bytes bytes = Header();
    // 12 header bytes plus 8 bytes for each empty Head record, with room for End.
    bytes.reserve(12 + 8 * (count + 2));
    const Bytes head = Head();
    for (size_t i = 0; i < count; ++i)
        bytes.insert(bytes.end(), head.begin(), head.end());
    bytes = Cat({bytes, End()});
    ZelfDocument document;
    ASSERT_TRUE(ReadBytes(document, bytes));
    const ZelfRecordList* heads = document.List(kZelfHead);
    ASSERT_EQ(heads->Count(), count);
    // 262144 is the first step of the growth, 16 times a power of four, that holds 200000: the
    // step before it, 65536, is too small.
    EXPECT_EQ(heads->Capacity(), 262144u) << "16 grown by four, six times";
    // The last record's Position is its index, count - 1.
    EXPECT_EQ(heads->At(count - 1)->Position(), static_cast<int>(count - 1));

    ZelfRecordList list;
    std::vector<size_t> capacities;
    for (int i = 0; i < 65; ++i) {
        list.Append(ZelfRecord::Create(kZelfHead));
        capacities.push_back(list.Capacity());
    }
    // Capacity stays 16 up to the 16th record, becomes 64 at the 17th (index 16) and 256 at the
    // 65th (index 64), growing four times each time.
    EXPECT_EQ(capacities[15], 16u);
    EXPECT_EQ(capacities[16], 64u);
    EXPECT_EQ(capacities[63], 64u);
    EXPECT_EQ(capacities[64], 256u);
    // A null record is refused.
    EXPECT_FALSE(list.Append(nullptr));
}

// Counts how often the cache entries of the cache test are made and freed.
std::atomic<int> g_made{0};
// The counters are atomic because eight threads make entries and the destructor counts frees.
std::atomic<int> g_freed{0};

struct CountedEntry : ZelfPageCacheEntry {
    // Counts every entry destroyed, so the test can see when the page record frees its cache
    // entries.
    ~CountedEntry() override { ++g_freed; }
};

struct CacheRace {
    const ZelfPageRecord* page;
    HANDLE start;
    // The entry each slot returned to this thread, compared across threads afterwards.
    const ZelfPageCacheEntry* seen[2] = {nullptr, nullptr};
};

DWORD WINAPI AskBothCaches(void* parameter)
{
    auto* race = static_cast<CacheRace*>(parameter);
    // Every thread waits on the same event, so all of them ask the caches at about the same time.
    WaitForSingleObject(race->start, INFINITE);
    for (int slot = 0; slot < 2; ++slot)
        race->seen[slot] = race->page->Cached(static_cast<ZelfPageRecord::CacheSlot>(slot), [](const ZelfPageRecord&) {
            ++g_made;
            Sleep(30); // long enough for every other thread to ask meanwhile
            return std::unique_ptr<ZelfPageCacheEntry>(new CountedEntry());
        });
    return 0;
}

TEST(ZelfFormat, EachPageCacheIsMadeOnceAndFreedOnce)
{
    g_made = 0;
    g_freed = 0;
    {
        auto page = std::make_unique<ZelfPageRecord>(2, Bytes{1, 2, 3});
        // A manual-reset event, so one SetEvent releases all eight waiting threads.
        HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::vector<CacheRace> races(8, CacheRace{page.get(), start});
        std::vector<HANDLE> threads;
        for (CacheRace& race : races)
            threads.push_back(CreateThread(nullptr, 0, AskBothCaches, &race, 0, nullptr));
        SetEvent(start);
        WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, 30000);
        for (HANDLE t : threads)
            CloseHandle(t);
        CloseHandle(start);
        // Eight threads each asked both slots, sixteen requests in all, yet only one entry was
        // made for each slot.
        EXPECT_EQ(g_made.load(), 2) << "one entry per slot";
        for (const CacheRace& race : races) {
            EXPECT_EQ(race.seen[0], races[0].seen[0]);
            EXPECT_EQ(race.seen[1], races[0].seen[1]);
        }
        // The two slots hold separate entries.
        EXPECT_NE(races[0].seen[0], races[0].seen[1]);
        // While the page record lives, no entry has been freed.
        EXPECT_EQ(g_freed.load(), 0);
    }
    // Leaving the scope destroys the page record, which frees both entries.
    EXPECT_EQ(g_freed.load(), 2) << "released with the record";
}

} // namespace

namespace {

// A drawing that holds a page until told to let go.
struct HeldPage {
    // The document whose page 0 is drawn; `entered` is signalled once the drawing holds the page,
    // and `release` lets it finish.
    ZelfDocument* document;
    HANDLE entered;
    HANDLE release;
    // `sawPage` is what WithPage returned; `bytes` is the size of the page data seen while it was
    // held.
    bool sawPage = false;
    size_t bytes = 0;
};

DWORD WINAPI HoldPageZero(void* parameter)
{
    auto* held = static_cast<HeldPage*>(parameter);
    // Holds page 0 inside WithPage until `release` is signalled, then reads its size, which must
    // still be that of the page it began with.
    held->sawPage = held->document->WithPage(0, [&](const ZelfPageRecord& page) {
        SetEvent(held->entered);
        WaitForSingleObject(held->release, 10000);
        held->bytes = page.Data().size(); // still the page it started with
    });
    return 0;
}

DWORD WINAPI ClearDocument(void* parameter)
{
    // Clear is the change that must wait for any drawing in progress.
    static_cast<ZelfDocument*>(parameter)->Clear();
    return 0;
}

TEST(ZelfFormat, APageIsNotDestroyedWhileItIsDrawnAndAWaitingChangeGoesFirst)
{
    ZelfDocument document;
    ASSERT_TRUE(ReadBytes(document, DocumentOf({PageRecord(2, Bytes(1000, 7))})));
    HeldPage drawing = {&document, CreateEventW(nullptr, TRUE, FALSE, nullptr),
                        CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    HANDLE drawer = CreateThread(nullptr, 0, HoldPageZero, &drawing, 0, nullptr);
    // Page 0 is now held by the first drawing.
    ASSERT_EQ(WaitForSingleObject(drawing.entered, 10000), WAIT_OBJECT_0);

    // The change waits for the drawing in progress...
    HANDLE changer = CreateThread(nullptr, 0, ClearDocument, &document, 0, nullptr);
    // Polls up to about 10 seconds until the document reports that a change is waiting.
    for (int i = 0; i < 1000 && !document.ChangeWaiting(); ++i)
        Sleep(10);
    ASSERT_TRUE(document.ChangeWaiting());
    // Clear stays blocked while the first drawing holds the page.
    EXPECT_EQ(WaitForSingleObject(changer, 200), static_cast<DWORD>(WAIT_TIMEOUT));
    // ...and a drawing that starts meanwhile waits for the change, so it
    // finds the document already cleared.
    HeldPage late = {&document, CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, TRUE, nullptr)};
    HANDLE lateDrawer = CreateThread(nullptr, 0, HoldPageZero, &late, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(lateDrawer, 200), static_cast<DWORD>(WAIT_TIMEOUT));

    // Letting the first drawing finish allows Clear to run and then the late drawing.
    SetEvent(drawing.release);
    HANDLE all[] = {drawer, changer, lateDrawer};
    ASSERT_EQ(WaitForMultipleObjects(3, all, TRUE, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(drawing.sawPage);
    // The first drawing saw all 1000 bytes of its page, even though Clear was waiting the whole
    // time.
    EXPECT_EQ(drawing.bytes, 1000u);
    // The late drawing ran after Clear, so page 0 was gone and WithPage reported no page.
    EXPECT_FALSE(late.sawPage);
    EXPECT_EQ(document.PageCount(), 0);
    for (HANDLE h : {drawer, changer, lateDrawer, drawing.entered, drawing.release, late.entered, late.release})
        CloseHandle(h);
}

} // namespace
