// Loading and saving through COM streams and named files, at the engine
// level: thresholds, temporary files, the busy and dirty flags, failures.
#include "support/ZeloTest.h"

#include <algorithm>

#include "model/FakeStreams.h"
#include "model/TestEngine.h"
#include "model/DocumentTypeTable.h"
#include "support/ComPtr.h"

namespace {

using Kind = TestEngine::StreamKind;

// Copies the characters of a NUL-terminated string without the terminator, so Bytes("abc") has 3
// elements. It serves both as engine content and as the expected result of a load or save.
std::vector<unsigned char> Bytes(const char* text)
{
    return std::vector<unsigned char>(text, text + strlen(text));
}

// Reads back what a save left in an HGLOBAL-backed stream. It takes the stream's memory handle and
// its size from Stat, then copies exactly cbSize bytes from the locked block. The length comes
// from the stream's reported size, not from the block, and the seek position plays no part.
std::vector<unsigned char> HGlobalBytes(IStream* stream)
{
    HGLOBAL memory = nullptr;
    GetHGlobalFromStream(stream, &memory);
    STATSTG stat = {};
    // STATFLAG_NONAME tells Stat not to allocate the name, so nothing has to be freed afterward.
    stream->Stat(&stat, STATFLAG_NONAME);
    auto* p = static_cast<unsigned char*>(GlobalLock(memory));
    std::vector<unsigned char> bytes(p, p + stat.cbSize.QuadPart);
    GlobalUnlock(memory);
    return bytes;
}

class EnginePersistence : public ::testing::Test {
protected:
    // Each test starts with the document type table filled and no leftover files in the temporary
    // folder. The checks that the folder is empty after a save or load, and the expected counter-0
    // name, see only the test's own files.
    void SetUp() override
    {
        FillDocumentTypeTable();
        // Start every test with an empty temporary folder.
        for (const std::u16string& name : TestEngine::TempFolderFiles())
            DeleteFileW((MakeTempPath(kTempFolderName, FALSE, nullptr, nullptr) + u"\\" + name).c_str());
    }
};

// Below 200 pages a stream save buffers in memory; from 200 pages on it goes through a temporary
// file. In every case the host stream ends up holding exactly engine.content, no temporary file
// remains, no path is passed, and the busy flag is back at 0.
TEST_F(EnginePersistence, StreamSaveBuffersByPageCount)
{
    struct Case {
        int pages;
        Kind expected;
        bool tempFileSeen;
    } cases[] = {{1, Kind::Memory, false}, {199, Kind::Memory, false}, {200, Kind::File, true}, {5000, Kind::File, true}};
    for (const Case& c : cases) {
        // A fresh engine per case, so the save counters and flags of one case cannot leak into the
        // next.
        TestEngine engine;
        engine.pages = c.pages;
        engine.content = Bytes("document bytes");
        ComPtr<IStream> stream;
        // With a null HGLOBAL the stream allocates its own memory, and TRUE frees it when the
        // stream is released.
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.Addr()), S_OK);
        ASSERT_EQ(engine.SaveToIStream(stream.Get()), S_OK) << c.pages;
        EXPECT_EQ(engine.lastSaveStream, c.expected) << c.pages;
        EXPECT_TRUE(engine.lastSavePath.empty()) << "stream saves pass no path";
        auto& seen = engine.tempFilesDuringSave;
        // Checked by name: SetUp emptied the folder, so the first temporary name handed out uses
        // counter 0.
        bool sawFirst = std::find(seen.begin(), seen.end(), u"~tmp0.tmp") != seen.end();
        EXPECT_EQ(sawFirst, c.tempFileSeen) << c.pages;
        EXPECT_TRUE(TestEngine::TempFolderFiles().empty()) << "the temporary file is gone afterwards";
        EXPECT_EQ(HGlobalBytes(stream.Get()), engine.content) << c.pages;
        EXPECT_EQ(engine.GetBusy(), 0);
    }
}

// With no pages the save reports success, but the engine is never asked to save and not a byte
// reaches the stream.
TEST_F(EnginePersistence, StreamSaveOfNoPagesWritesNothing)
{
    TestEngine engine;
    engine.pages = 0;
    engine.content = Bytes("never written");
    FakeStream sink;
    EXPECT_EQ(engine.SaveToIStream(&sink), S_OK);
    EXPECT_EQ(engine.saves, 0);
    EXPECT_EQ(sink.written, 0u);
}

// The stream already holds 31 bytes and sits at their end. After saving the 5 bytes of "short" it
// must hold just those 5, not 31 or 36, so the save has to rewind and cut the stream to the new
// length.
TEST_F(EnginePersistence, StreamSaveReplacesALongerOldStream)
{
    TestEngine engine;
    engine.content = Bytes("short");
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.Addr()), S_OK);
    ULONG n = 0;
    ASSERT_EQ(stream->Write("a much longer previous document", 31, &n), S_OK);
    ASSERT_EQ(engine.SaveToIStream(stream.Get()), S_OK);
    EXPECT_EQ(HGlobalBytes(stream.Get()), engine.content);
}

TEST_F(EnginePersistence, StreamSaveFailures)
{
    {
        TestEngine engine;
        EXPECT_EQ(engine.SaveToIStream(nullptr), E_INVALIDARG);
    }
    {
        TestEngine engine;
        // A busy flag already set stands for a save in progress. The second save is refused with
        // E_FAIL before the engine is called.
        engine.SetBusy(1);
        FakeStream sink;
        EXPECT_EQ(engine.SaveToIStream(&sink), E_FAIL) << "a save while another runs";
        EXPECT_EQ(engine.saves, 0);
    }
    {
        TestEngine engine;
        engine.content = Bytes("abc");
        FakeStream sink;
        // Every write fails with this code. The save passes it back unchanged and still clears the
        // busy flag.
        sink.writeError = STG_E_MEDIUMFULL;
        EXPECT_EQ(engine.SaveToIStream(&sink), STG_E_MEDIUMFULL);
        EXPECT_EQ(engine.GetBusy(), 0);
    }
    {
        TestEngine engine;
        engine.content = Bytes("abc");
        FakeStream sink;
        // Each write reports one byte fewer than asked, so a 3-byte save writes only 2. The
        // partial write comes back as E_FAIL, not as success.
        sink.shortWrites = true;
        EXPECT_EQ(engine.SaveToIStream(&sink), E_FAIL);
    }
    {
        // The engine fails in memory too: reported as out of memory.
        TestEngine engine;
        engine.content = Bytes("abcd");
        engine.failSaveHalfWay = true;
        FakeStream sink;
        EXPECT_EQ(engine.SaveToIStream(&sink), E_OUTOFMEMORY);
        // Nothing from the failed buffer is copied out to the sink, and the busy flag is cleared
        // on this path too.
        EXPECT_EQ(sink.written, 0u);
        EXPECT_EQ(engine.GetBusy(), 0);
    }
    {
        // A failed save through the temporary file falls back to memory.
        TestEngine engine;
        // 250 pages is past the 200-page threshold, so the first attempt goes through the
        // temporary file. When it fails, a second attempt in memory also fails, giving saves == 2
        // and lastSaveStream Memory. The temporary file is removed and the result is
        // E_OUTOFMEMORY.
        engine.pages = 250;
        engine.content = Bytes("abcd");
        engine.failSaveHalfWay = true;
        FakeStream sink;
        EXPECT_EQ(engine.SaveToIStream(&sink), E_OUTOFMEMORY);
        EXPECT_EQ(engine.saves, 2);
        EXPECT_EQ(engine.lastSaveStream, Kind::Memory);
        EXPECT_TRUE(TestEngine::TempFolderFiles().empty());
    }
}

// Loads buffer in memory up to 52428799 bytes and through a temporary file from 52428800 on. The
// source starts at position 12345 with the dirty flag set. Each load must hand the engine the
// whole stream from offset 0, clear the dirty flag and leave no temporary file.
TEST_F(EnginePersistence, StreamLoadBuffersBySize)
{
    struct Case {
        ULONGLONG size;
        Kind expected;
    } cases[] = {{1, Kind::Memory}, {52428799, Kind::Memory}, {52428800, Kind::File}};
    for (const Case& c : cases) {
        TestEngine engine;
        engine.SetDirty(1);
        FakeStream source;
        source.size = c.size;
        source.position = 12345; // the load seeks to 0 first
        ASSERT_EQ(engine.LoadFromIStream(&source), S_OK) << c.size;
        EXPECT_EQ(engine.lastLoadStream, c.expected) << c.size;
        ASSERT_EQ(engine.loaded.size(), c.size);
        bool same = true;
        // Samples every 4093rd byte instead of all of them: 12810 comparisons for the
        // 52428800-byte case, only index 0 for size 1. The last byte is checked on its own below,
        // since the stride seldom lands on it.
        for (size_t i = 0; i < engine.loaded.size() && same; i += 4093)
            same = engine.loaded[i] == FakeStream::ByteAt(i);
        EXPECT_TRUE(same) << "the engine sees the stream's bytes from offset 0";
        EXPECT_EQ(engine.loaded.back(), FakeStream::ByteAt(c.size - 1));
        EXPECT_EQ(engine.GetDirty(), 0);
        EXPECT_TRUE(TestEngine::TempFolderFiles().empty());
    }
}

// Nothing is loaded unless every byte the stream announced arrived: the
// engine is not called, and what it held stays as it was.
TEST_F(EnginePersistence, StreamLoadEdgesAndFailures)
{
    // endsAt ~0ULL means the stream never ends early. FakeStream returns readError only from the
    // second read on, so the first read still succeeds. loads is the number of engine calls
    // expected: 1 only when the engine itself refuses. The 2 GiB and over-4 GiB sizes are refused
    // with E_OUTOFMEMORY before any engine call.
    struct Case {
        const char* name;
        ULONGLONG size;
        ULONGLONG endsAt;
        bool failStat;
        HRESULT readError;
        bool acceptLoad;
        HRESULT expected;
        int loads;
    } cases[] = {
        {"empty stream", 0, ~0ULL, false, S_OK, true, S_OK, 0},
        {"failing Stat", 100, ~0ULL, true, S_OK, true, STG_E_ACCESSDENIED, 0},
        {"2 GiB", 0x80000000ULL, ~0ULL, false, S_OK, true, E_OUTOFMEMORY, 0},
        {"4 GiB plus a little", 0x100000010ULL, ~0ULL, false, S_OK, true, E_OUTOFMEMORY, 0},
        {"read error", 300000, ~0ULL, false, STG_E_READFAULT, true, STG_E_READFAULT, 0},
        {"ends before its first byte", 10, 0, false, S_OK, true, STG_E_READFAULT, 0},
        {"ends one byte early", 10, 9, false, S_OK, true, STG_E_READFAULT, 0},
        {"ends after the first chunk", 300000, 131072, false, S_OK, true, STG_E_READFAULT, 0},
        {"ends early through the temporary file", 52428800, 52428000, false, S_OK, true, STG_E_READFAULT, 0},
        {"engine refuses", 10, ~0ULL, false, S_OK, false, E_FAIL, 1},
    };
    // Every case starts with the dirty flag set and an earlier document in loaded. In all of them,
    // the engine refusal included, the dirty flag must stay set and no temporary file may remain.
    for (const Case& c : cases) {
        TestEngine engine;
        engine.acceptLoad = c.acceptLoad;
        engine.SetDirty(1);
        engine.loaded = Bytes("the document before");
        FakeStream source;
        source.size = c.size;
        source.endsAt = c.endsAt;
        source.failStat = c.failStat;
        source.readError = c.readError;
        EXPECT_EQ(engine.LoadFromIStream(&source), c.expected) << c.name;
        EXPECT_EQ(engine.loads, c.loads) << c.name;
        // Once the engine was called, what it holds is its own business, so the old bytes are
        // compared only when no load reached it.
        if (c.loads == 0) {
            EXPECT_EQ(engine.loaded, Bytes("the document before")) << c.name;
        }
        EXPECT_EQ(engine.GetDirty(), 1) << c.name << ": nothing loaded, the dirty flag stays";
        EXPECT_TRUE(TestEngine::TempFolderFiles().empty()) << c.name;
    }
    TestEngine engine;
    // A null stream is rejected as an invalid argument.
    EXPECT_EQ(engine.LoadFromIStream(nullptr), E_INVALIDARG);
}

// A stream longer than Stat said loads exactly the announced bytes.
TEST_F(EnginePersistence, StreamLoadTakesTheAnnouncedLength)
{
    // Stat reports 1000 bytes while Read would go on to 5000. The load must stop at the announced
    // 1000, so its last byte is ByteAt(999).
    struct Grown : FakeStream {
        STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override
        {
            HRESULT hr = FakeStream::Stat(stat, flags);
            stat->cbSize.QuadPart = 1000;
            return hr;
        }
    } source;
    source.size = 5000;
    TestEngine engine;
    ASSERT_EQ(engine.LoadFromIStream(&source), S_OK);
    ASSERT_EQ(engine.loaded.size(), 1000u);
    EXPECT_EQ(engine.loaded.back(), FakeStream::ByteAt(999));
}

// The copy into the host's stream fails when the document's bytes end
// before their length, instead of reporting a cut document as saved.
TEST_F(EnginePersistence, CopyIntoTheHostStreamFailsOnAShortRead)
{
    // readable is where ShortReadStream's reads stop, while its length stays at length. Only a
    // full read copies successfully; a source cut at 999, 131072 or 0 bytes gives STG_E_READFAULT.
    struct Case {
        int length, readable;
        HRESULT expected;
    } cases[] = {{1000, 1000, S_OK}, {1000, 999, STG_E_READFAULT}, {300000, 131072, STG_E_READFAULT},
                 {1000, 0, STG_E_READFAULT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readable);
        ShortReadStream from;
        std::vector<unsigned char> bytes(static_cast<size_t>(c.length));
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = FakeStream::ByteAt(i);
        // The pattern is written before readable is set. Only Read is cut short, so the write
        // stores all length bytes.
        ASSERT_EQ(from.Write(bytes.data(), 1, c.length), c.length);
        from.readable = c.readable;
        ComPtr<IStream> stream;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.Addr()), S_OK);
        EXPECT_EQ(CopyByteStreamToIStream(&from, stream.Get()), c.expected);
        // Bytes are compared only after a full copy, where the host stream must match the source
        // exactly.
        if (c.expected == S_OK) {
            EXPECT_EQ(HGlobalBytes(stream.Get()), bytes);
        }
    }
}

// MakeTempPath with FALSE and no prefix or suffix gives the folder itself, ending in
// \ZeloOleDocTmp. The folder already exists as a directory.
TEST_F(EnginePersistence, TemporaryNamesTakeTheNextFreeCounter)
{
    std::u16string folder = MakeTempPath(kTempFolderName, FALSE, nullptr, nullptr);
    ASSERT_FALSE(folder.empty());
    // 14 is the length of "\ZeloOleDocTmp", including its backslash.
    EXPECT_EQ(folder.substr(folder.size() - 14), u"\\ZeloOleDocTmp");
    EXPECT_NE(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);

    // Pre-creating counters 0 and 1 leaves them taken. The save must pick 2, and afterwards only
    // these two files remain, so the save's own file was removed.
    for (const char16_t* name : {u"~tmp0.tmp", u"~tmp1.tmp"}) {
        HANDLE h = CreateFileW((folder + u"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
    }
    // A stream save now goes through counter 2 and leaves 0 and 1 alone.
    TestEngine engine;
    // 200 is the lowest page count that goes through a temporary file.
    engine.pages = 200;
    engine.content = Bytes("x");
    FakeStream sink;
    ASSERT_EQ(engine.SaveToIStream(&sink), S_OK);
    auto& seen = engine.tempFilesDuringSave;
    EXPECT_NE(std::find(seen.begin(), seen.end(), u"~tmp2.tmp"), seen.end());
    EXPECT_EQ(TestEngine::TempFolderFiles().size(), 2u);
}

// Every name handed out is a file created for its caller alone: asking
// twice without opening gives two files, never one name twice.
TEST_F(EnginePersistence, TemporaryFilesAreCreatedExclusively)
{
    std::u16string folder = MakeTempPath(kTempFolderName, FALSE, nullptr, nullptr);
    // With TRUE the call both picks the name and creates the file. The second call finds ~tmp0.tmp
    // present and moves on to counter 1.
    std::u16string first = MakeTempPath(kTempFolderName, TRUE, u"~tmp", u".tmp");
    std::u16string second = MakeTempPath(kTempFolderName, TRUE, u"~tmp", u".tmp");
    EXPECT_EQ(first, folder + u"\\~tmp0.tmp");
    EXPECT_EQ(second, folder + u"\\~tmp1.tmp");
    for (const std::u16string& name : {first, second}) {
        DWORD attributes = GetFileAttributesW(name.c_str());
        EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "the file exists as soon as its name is given";
        EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
        DeleteFileW(name.c_str());
    }
}

// Two engines saving large documents at the same moment: each save passes
// through its own temporary file and each host stream gets its own bytes.
struct ConcurrentSave {
    TestEngine engine;
    ComPtr<IStream> stream;
    // Stays E_PENDING until the thread stores the real result, so a thread that never ran shows up
    // as a failed save.
    HRESULT result = E_PENDING;
    // Thread entry for CreateThread. p is the ConcurrentSave, whose result the main thread reads
    // after both threads end.
    static DWORD WINAPI Run(void* p)
    {
        auto* s = static_cast<ConcurrentSave*>(p);
        s->result = s->engine.SaveToIStream(s->stream.Get());
        return 0;
    }
};

// 500 pages puts both saves through temporary files. Each beforeSave hook counts itself in and
// waits until both have arrived, so both files are open at once. A shared name would then show as
// content of the wrong length or letter.
TEST_F(EnginePersistence, TwoSavesAtOnceNeverShareATemporaryFile)
{
    ConcurrentSave savers[2];
    // Different lengths, so that two writers of one file leave a mixture.
    savers[0].engine.content = std::vector<unsigned char>(300000, 'A');
    savers[1].engine.content = std::vector<unsigned char>(100000, 'B');
    // Manual reset and unsignaled: once the second save sets it, it stays set, so both waiters
    // pass.
    HANDLE bothInside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    LONG inside = 0;
    for (ConcurrentSave& s : savers) {
        s.engine.pages = 500;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.stream.Addr()), S_OK);
        // Both saves hold their temporary file open before either writes.
        s.engine.beforeSave = [&] {
            // The second save to arrive sets the event. The 5000 ms wait keeps a save whose
            // partner never arrives from hanging.
            if (InterlockedIncrement(&inside) == 2)
                SetEvent(bothInside);
            WaitForSingleObject(bothInside, 5000);
        };
    }
    HANDLE threads[2];
    for (int i = 0; i < 2; ++i)
        threads[i] = CreateThread(nullptr, 0, ConcurrentSave::Run, &savers[i], 0, nullptr);
    // TRUE waits for both threads. WAIT_OBJECT_0 means both ended within 20 seconds.
    EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, 20000), WAIT_OBJECT_0);
    for (HANDLE t : threads)
        CloseHandle(t);
    CloseHandle(bothInside);
    for (ConcurrentSave& s : savers) {
        EXPECT_EQ(s.result, S_OK);
        EXPECT_EQ(s.engine.lastSaveStream, Kind::File);
        const std::vector<unsigned char> got = HGlobalBytes(s.stream.Get());
        EXPECT_TRUE(got == s.engine.content) << "a save's bytes were mixed with the other's: " << got.size()
                                             << " bytes";
    }
    EXPECT_TRUE(TestEngine::TempFolderFiles().empty());
}

// Adds a scratch directory per test. dir.HostFile names a file for the host-side helpers, and
// dir.Path names the same file as the engine opens it.
class FilePersistence : public EnginePersistence {
protected:
    zelotest::ScratchDir dir{"file-persistence"};
};

// A successful file load clears the dirty flag and keeps the path as the current file. GetCurFile
// hands out a CoTaskMem copy that the caller frees.
TEST_F(FilePersistence, LoadRemembersTheFileAndClearsDirty)
{
    ASSERT_TRUE(zelotest::WriteHostFile(dir.HostFile("doc.bin"), Bytes("file content")));
    std::u16string path = dir.Path("doc.bin");
    TestEngine engine;
    engine.SetDirty(1);
    ASSERT_EQ(engine.LoadFromFile(path.c_str(), STGM_READ), S_OK);
    EXPECT_EQ(engine.loaded, Bytes("file content"));
    EXPECT_EQ(engine.lastLoadStream, Kind::File);
    EXPECT_EQ(engine.GetDirty(), 0);
    ASSERT_NE(engine.GetCurrentFile(), nullptr);
    EXPECT_EQ(std::u16string(engine.GetCurrentFile()), path);

    WCHAR* current = nullptr;
    ASSERT_EQ(engine.GetCurFile(&current), S_OK);
    EXPECT_EQ(std::u16string(current), path);
    CoTaskMemFree(current);

    // Loading the current file again through its own string is safe.
    ASSERT_EQ(engine.LoadFromFile(engine.GetCurrentFile(), STGM_READWRITE), S_OK);
    EXPECT_EQ(std::u16string(engine.GetCurrentFile()), path);
}

// A missing path and a null path both give STG_E_FILENOTFOUND, and a folder gives
// STG_E_ACCESSDENIED. If the engine refuses the bytes, the result is E_FAIL after one engine call,
// with no current file and the dirty flag still set.
TEST_F(FilePersistence, LoadFailures)
{
    TestEngine engine;
    EXPECT_EQ(engine.LoadFromFile(dir.Path("missing.bin").c_str(), 0), STG_E_FILENOTFOUND);
    EXPECT_EQ(engine.LoadFromFile(nullptr, 0), STG_E_FILENOTFOUND);
    // A folder exists but cannot be opened as a file.
    EXPECT_EQ(engine.LoadFromFile(dir.Path().c_str(), 0), STG_E_ACCESSDENIED);
    ASSERT_TRUE(zelotest::WriteHostFile(dir.HostFile("bad.bin"), Bytes("x")));
    engine.acceptLoad = false;
    engine.SetDirty(1);
    EXPECT_EQ(engine.LoadFromFile(dir.Path("bad.bin").c_str(), 0), E_FAIL);
    EXPECT_EQ(engine.GetCurrentFile(), nullptr) << "a failed load remembers nothing";
    EXPECT_EQ(engine.GetDirty(), 1);
    EXPECT_EQ(engine.loads, 1);
}

// Every case starts from a loaded current.bin with the dirty flag set. A null path, or the current
// path in other letter case, saves to the current file and clears dirty. Another path becomes
// current and clears dirty only with remember TRUE; without it, both stay as they were.
TEST_F(FilePersistence, SaveRulesForCurrentFileAndDirtyFlag)
{
    ASSERT_TRUE(zelotest::WriteHostFile(dir.HostFile("current.bin"), Bytes("old")));
    std::u16string current = dir.Path("current.bin");
    std::u16string upper = current;
    // Only ASCII letters are changed, which is enough for the path to differ from current in case
    // alone.
    for (auto& c : upper)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');

    struct Case {
        const char* name;
        std::u16string path;     // empty: null path
        BOOL remember;
        std::u16string currentAfter;
        int dirtyAfter;
    } cases[] = {
        {"null path saves to the current file", u"", FALSE, current, 0},
        {"current file in other letter case", upper, FALSE, current, 0},
        {"other file, remember", dir.Path("copy1.bin"), TRUE, dir.Path("copy1.bin"), 0},
        {"other file, no remember", dir.Path("copy2.bin"), FALSE, current, 1},
    };
    for (const Case& c : cases) {
        TestEngine engine;
        ASSERT_EQ(engine.LoadFromFile(current.c_str(), 0), S_OK);
        engine.SetDirty(1);
        engine.content = Bytes("new content");
        ASSERT_EQ(engine.SaveToFile(c.path.empty() ? nullptr : c.path.c_str(), c.remember), S_OK) << c.name;
        EXPECT_EQ(std::u16string(engine.GetCurrentFile()), c.currentAfter) << c.name;
        EXPECT_EQ(engine.GetDirty(), c.dirtyAfter) << c.name;
        EXPECT_EQ(engine.lastSaveStream, Kind::File);
        EXPECT_FALSE(engine.lastSavePath.empty()) << "file saves pass the target path";
        EXPECT_EQ(engine.GetBusy(), 0);
    }
    // Each target was written, copy2.bin included, even though it was saved without remember.
    EXPECT_EQ(zelotest::ReadHostFile(dir.HostFile("current.bin")), Bytes("new content"));
    EXPECT_EQ(zelotest::ReadHostFile(dir.HostFile("copy1.bin")), Bytes("new content"));
    EXPECT_EQ(zelotest::ReadHostFile(dir.HostFile("copy2.bin")), Bytes("new content"));
}

// After a stream load there is no current file, so a null path has no target. A set busy flag
// refuses a file save before the engine runs.
TEST_F(FilePersistence, SaveWithoutAnyPathOrWhileBusy)
{
    TestEngine engine;
    FakeStream source;
    source.size = 10;
    ASSERT_EQ(engine.LoadFromIStream(&source), S_OK);
    EXPECT_EQ(engine.SaveToFile(nullptr, TRUE), E_INVALIDARG) << "a stream load leaves no current file";
    engine.SetBusy(1);
    EXPECT_EQ(engine.SaveToFile(dir.Path("x.bin").c_str(), TRUE), E_FAIL);
    EXPECT_EQ(engine.saves, 0);
}

// A save that fails half-way must leave the user's file as it was.
TEST_F(FilePersistence, FailedSaveKeepsTheOldFileIntact)
{
    // 100000 bytes of a repeating pattern, twice the length of the 50000-byte content, so a
    // half-finished overwrite would differ in both length and bytes.
    std::vector<unsigned char> original;
    for (int i = 0; i < 100000; ++i)
        original.push_back(static_cast<unsigned char>(i * 13));
    ASSERT_TRUE(zelotest::WriteHostFile(dir.HostFile("precious.bin"), original));
    std::u16string path = dir.Path("precious.bin");

    TestEngine engine;
    ASSERT_EQ(engine.LoadFromFile(path.c_str(), 0), S_OK);
    engine.SetDirty(1);
    engine.content = std::vector<unsigned char>(50000, 0xEE);
    engine.failSaveHalfWay = true;
    // The failed save reports E_FAIL, and the file, the dirty flag and the busy flag are all as
    // before.
    EXPECT_EQ(engine.SaveToFile(nullptr, TRUE), E_FAIL);
    EXPECT_EQ(zelotest::ReadHostFile(dir.HostFile("precious.bin")), original);
    EXPECT_EQ(engine.GetDirty(), 1);
    EXPECT_EQ(engine.GetBusy(), 0);
    // A shell command on the host counts the directory's entries, hidden ones included through ls
    // -A. Exactly one entry means only precious.bin is there.
    EXPECT_EQ(zelotest::RunHostCommand("test $(ls -A '" + dir.HostPath() + "' | wc -l) -eq 1"), 0)
        << "no temporary file is left beside the target";
}

TEST_F(FilePersistence, ReadOnlyTargetIsRefusedAndKept)
{
    ASSERT_TRUE(zelotest::WriteHostFile(dir.HostFile("locked.bin"), Bytes("keep me")));
    std::u16string path = dir.Path("locked.bin");
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    TestEngine engine;
    engine.content = Bytes("overwrite");
    // The read-only file is refused with STG_E_ACCESSDENIED, keeps its bytes, and does not become
    // the current file.
    EXPECT_EQ(engine.SaveToFile(path.c_str(), TRUE), STG_E_ACCESSDENIED);
    EXPECT_EQ(zelotest::ReadHostFile(dir.HostFile("locked.bin")), Bytes("keep me"));
    EXPECT_EQ(engine.GetCurrentFile(), nullptr);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    // A target in a folder that does not exist.
    EXPECT_EQ(engine.SaveToFile(dir.Path("none/x.bin").c_str(), TRUE), STG_E_ACCESSDENIED);
}

// Without a current file, GetCurFile returns S_FALSE and a filter list: description, NUL, pattern,
// NUL, NUL. The description has 13 characters, so its NUL is at 13, the 5-character pattern runs
// from 14 to 18, and the NULs follow at 19 and 20.
TEST_F(EnginePersistence, GetCurFileWithoutAFileGivesTheFilter)
{
    TestEngine engine;
    engine.SetClassId(CLSID_ZeloPDFDoc);
    WCHAR* out = nullptr;
    ASSERT_EQ(engine.GetCurFile(&out), S_FALSE);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::u16string(out), u"ZELO PDF阅读器类型");
    EXPECT_EQ(std::u16string(out + 14), u"*.PDF");
    EXPECT_EQ(out[19], u'\0');
    EXPECT_EQ(out[20], u'\0') << "the list ends with two NULs";
    CoTaskMemFree(out);

    TestEngine unknown; // GUID_NULL class
    // Without a class entry there is no filter, giving E_FAIL. A null out pointer gives
    // E_INVALIDARG.
    EXPECT_EQ(unknown.GetCurFile(&out), E_FAIL);
    EXPECT_EQ(unknown.GetCurFile(nullptr), E_INVALIDARG);
}

} // namespace
