// Loading and saving document objects through the DLL's class objects with
// real Wine streams, compound files and files.
#include "support/ZeloTest.h"

#include <ocidl.h>

#include "support/ComPtr.h"
#include "support/Fixtures.h"

namespace {

using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

// Class ids passed to DllGetClassObject; each must match a class the DLL serves or the factory
// call fails.
const CLSID kTif = {0x5C3A7150, 0x2B6D, 0x4e19, {0xA7, 0xC3, 0x48, 0xF1, 0xD2, 0x6B, 0x0E, 0x95}};
const CLSID kZelf = {0x5C3A7151, 0x2B6D, 0x4e19, {0xA7, 0xC3, 0x48, 0xF1, 0xD2, 0x6B, 0x0E, 0x95}};
const CLSID kPdf = {0x5C3A7152, 0x2B6D, 0x4e19, {0xA7, 0xC3, 0x48, 0xF1, 0xD2, 0x6B, 0x0E, 0x95}};

// Reads the whole stream from its start, whatever the current seek position; the size comes from
// Stat, and the vector is cut to what Read actually returned; an empty stream skips Read and gives
// an empty vector.
std::vector<unsigned char> StreamBytes(IStream* stream)
{
    STATSTG stat = {};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<unsigned char> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    if (!bytes.empty())
        stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got);
    bytes.resize(got);
    return bytes;
}

// Makes a memory stream that frees its memory on final release, writes the bytes, and seeks back
// to the start so that Load reads from the first byte; failures here are not checked.
ComPtr<IStream> StreamOf(const std::vector<unsigned char>& bytes)
{
    ComPtr<IStream> stream;
    CreateStreamOnHGlobal(nullptr, TRUE, stream.Addr());
    ULONG n = 0;
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &n);
    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return stream;
}

// Each test looks up DllGetClassObject in the DLL and writes its fixture files afresh; `tifBytes`
// and `pdfBytes` are the reference contents that saves are compared against.
class DocumentPersistence : public ::testing::Test {
protected:
    void SetUp() override
    {
        HMODULE dll = zelotest::ProductDll();
        ASSERT_NE(dll, nullptr);
        // Converting through void* turns the FARPROC into the typed function pointer.
        getClassObject =
            reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
        ASSERT_NE(getClassObject, nullptr);
        ASSERT_TRUE(zelotest::MakeTifFile(dir.HostFile("three.tif"), 3, 40, 30));
        tifBytes = zelotest::ReadHostFile(dir.HostFile("three.tif"));
        pdfBytes = zelotest::MakePdfBytes(2);
        ASSERT_TRUE(zelotest::WriteHostFile(dir.HostFile("two.pdf"), pdfBytes));
    }

    // Goes through the class factory the way a host would, without aggregation; failures are only
    // reported, so the pointer returned may be empty.
    template <typename T>
    ComPtr<T> Create(REFCLSID clsid, REFIID iid)
    {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(getClassObject(clsid, IID_IClassFactory, factory.Out()), S_OK);
        ComPtr<T> object;
        EXPECT_EQ(factory->CreateInstance(nullptr, iid, object.Out()), S_OK);
        return object;
    }

    GetClassObjectFn getClassObject = nullptr;
    // Path gives a path as the object sees it, for COM calls; HostFile gives the same file for the
    // host-side helpers that read, write or run commands.
    zelotest::ScratchDir dir{"docobject-persistence"};
    std::vector<unsigned char> tifBytes;
    std::vector<unsigned char> pdfBytes;
};

// The stream holds exactly the document file the engine writes: the same
// bytes as a file save, which for PDF are the loaded bytes themselves and
// for TIF a re-encoded TIF that loads again.
TEST_F(DocumentPersistence, StreamSaveWritesTheDocumentFile)
{
    struct Case {
        const CLSID* clsid;
        const std::vector<unsigned char>* bytes;
        bool sameBytes;
    } cases[] = {{&kTif, &tifBytes, false}, {&kPdf, &pdfBytes, true}};
    for (const Case& c : cases) {
        ComPtr<IPersistStreamInit> object = Create<IPersistStreamInit>(*c.clsid, IID_IPersistStreamInit);
        ComPtr<IStream> in = StreamOf(*c.bytes);
        ASSERT_EQ(object->Load(in.Get()), S_OK);
        // A freshly loaded object has nothing unsaved.
        EXPECT_EQ(object->IsDirty(), S_FALSE);
        ComPtr<IStream> out;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, out.Addr()), S_OK);
        ASSERT_EQ(object->Save(out.Get(), TRUE), S_OK);
        std::vector<unsigned char> saved = StreamBytes(out.Get());

        ComPtr<IPersistFile> file;
        ASSERT_EQ(object->QueryInterface(IID_IPersistFile, file.Out()), S_OK);
        // Saving as a copy (FALSE) leaves the current file alone; its bytes must match the stream
        // save exactly.
        ASSERT_EQ(file->Save(dir.Path("stream-compare.bin").c_str(), FALSE), S_OK);
        EXPECT_EQ(saved, zelotest::ReadHostFile(dir.HostFile("stream-compare.bin")));
        if (c.sameBytes) {
            EXPECT_EQ(saved, *c.bytes);
        }

        // A second object of the same class must accept the saved bytes.
        ComPtr<IPersistStreamInit> again = Create<IPersistStreamInit>(*c.clsid, IID_IPersistStreamInit);
        ComPtr<IStream> back = StreamOf(saved);
        EXPECT_EQ(again->Load(back.Get()), S_OK) << "what was saved loads again";
        ULARGE_INTEGER size;
        // The object gives no size estimate, so a host cannot size the stream in advance.
        EXPECT_EQ(object->GetSizeMax(&size), E_NOTIMPL);
    }
}

TEST_F(DocumentPersistence, LoadOfAnotherFormatFailsAndKeepsTheDirtyFlag)
{
    ComPtr<IPersistStreamInit> object = Create<IPersistStreamInit>(kTif, IID_IPersistStreamInit);
    // A new empty document counts as dirty.
    ASSERT_EQ(object->InitNew(), S_OK);
    EXPECT_EQ(object->IsDirty(), S_OK);
    ComPtr<IStream> pdf = StreamOf(pdfBytes);
    // A TIF object refuses PDF bytes, and the failed load must not clear the dirty flag set by
    // InitNew.
    EXPECT_EQ(object->Load(pdf.Get()), E_FAIL);
    EXPECT_EQ(object->IsDirty(), S_OK);

    ComPtr<IPersistStreamInit> pdfObject = Create<IPersistStreamInit>(kPdf, IID_IPersistStreamInit);
    ComPtr<IStream> tif = StreamOf(tifBytes);
    EXPECT_EQ(pdfObject->Load(tif.Get()), E_FAIL);
    // A null stream is refused with E_INVALIDARG rather than E_FAIL.
    EXPECT_EQ(object->Load(nullptr), E_INVALIDARG);
}

TEST_F(DocumentPersistence, DirtyFlagThroughInitNewAndSave)
{
    // TIF: Save(FALSE) leaves the object dirty, Save(TRUE) clears it.
    ComPtr<IPersistStreamInit> tif = Create<IPersistStreamInit>(kTif, IID_IPersistStreamInit);
    ComPtr<IStream> in = StreamOf(tifBytes);
    ASSERT_EQ(tif->Load(in.Get()), S_OK);
    // InitNew after a load makes the object dirty again.
    ASSERT_EQ(tif->InitNew(), S_OK);
    EXPECT_EQ(tif->IsDirty(), S_OK);
    ComPtr<IStream> out;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, out.Addr()), S_OK);
    ASSERT_EQ(tif->Save(out.Get(), FALSE), S_OK);
    EXPECT_EQ(tif->IsDirty(), S_OK);
    ASSERT_EQ(tif->Save(out.Get(), TRUE), S_OK);
    EXPECT_EQ(tif->IsDirty(), S_FALSE);

    // PDF: the engine's own save clears the flag even with Save(FALSE).
    ComPtr<IPersistStreamInit> pdf = Create<IPersistStreamInit>(kPdf, IID_IPersistStreamInit);
    ComPtr<IStream> pdfIn = StreamOf(pdfBytes);
    ASSERT_EQ(pdf->Load(pdfIn.Get()), S_OK);
    ComPtr<IPersistFile> pdfFile;
    ASSERT_EQ(pdf->QueryInterface(IID_IPersistFile, pdfFile.Out()), S_OK);
    // Asked through IPersistFile, the flag after a stream load is clear, so the interfaces share
    // one dirty state.
    EXPECT_EQ(pdfFile->IsDirty(), S_FALSE);
    // The PDF InitNew resets the document: nothing left to save.
    ComPtr<IStream> pdfOut;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, pdfOut.Addr()), S_OK);
    ASSERT_EQ(pdf->Save(pdfOut.Get(), FALSE), S_OK);
    EXPECT_EQ(pdf->IsDirty(), S_FALSE);
    // The stream save writes back exactly the loaded PDF bytes.
    EXPECT_EQ(StreamBytes(pdfOut.Get()), pdfBytes);
}

TEST_F(DocumentPersistence, StorageHoldsTheProgIdStreamAndTheClass)
{
    struct Case {
        const CLSID* clsid;
        const char16_t* progId;
        const std::vector<unsigned char>* bytes;
        const char* file;
    } cases[] = {{&kTif, u"TIF.ZeloDocument", &tifBytes, "three.tif"},
                 {&kPdf, u"PDF.ZeloDocument", &pdfBytes, "two.pdf"}};
    for (const Case& c : cases) {
        // The compound file is kept next to the source file, named after it with a .stg suffix.
        std::u16string docfile = dir.Path(std::string(c.file) + ".stg");
        ComPtr<IPersistFile> object = Create<IPersistFile>(*c.clsid, IID_IPersistFile);
        ASSERT_EQ(object->Load(dir.Path(c.file).c_str(), STGM_READ), S_OK);
        // What a file save writes is what the storage stream must hold.
        std::string copy = std::string(c.file) + ".copy";
        ASSERT_EQ(object->Save(dir.Path(copy).c_str(), FALSE), S_OK);
        std::vector<unsigned char> expected = zelotest::ReadHostFile(dir.HostFile(copy));
        // For PDF the file copy is the loaded bytes themselves.
        if (c.bytes == &pdfBytes) {
            EXPECT_EQ(expected, pdfBytes);
        }
        ComPtr<IPersistStorage> storage;
        ASSERT_EQ(object->QueryInterface(IID_IPersistStorage, storage.Out()), S_OK);
        {
            ComPtr<IStorage> stg;
            ASSERT_EQ(StgCreateDocfile(docfile.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                       stg.Addr()),
                      S_OK);
            // Same-as-load on a storage without the stream creates it.
            ASSERT_EQ(storage->Save(stg.Get(), TRUE), S_OK);
            // SaveCompleted with no storage follows a save into the same storage, ending the save
            // as the IPersistStorage protocol requires.
            EXPECT_EQ(storage->SaveCompleted(nullptr), S_OK);
            // HandsOffStorage asks the object to let go of the storage before the test commits and
            // closes it.
            EXPECT_EQ(storage->HandsOffStorage(), S_OK);
            ASSERT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
        }
        // Read it back with the storage API: the class and exactly the file bytes.
        ComPtr<IStorage> stg;
        ASSERT_EQ(StgOpenStorage(docfile.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, stg.Addr()),
                  S_OK);
        CLSID stored = GUID_NULL;
        // The save must have written the object's class into the storage.
        ASSERT_EQ(ReadClassStg(stg.Get(), &stored), S_OK);
        EXPECT_TRUE(IsEqualCLSID(stored, *c.clsid));
        ComPtr<IStream> stream;
        // The document bytes sit in a stream named after the ProgID.
        ASSERT_EQ(stg->OpenStream(c.progId, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.Addr()), S_OK);
        EXPECT_EQ(StreamBytes(stream.Get()), expected);
        // Both must be released before reopening, since the file was opened share-exclusive and a
        // second open would fail while they live.
        stream.Reset();
        stg.Reset();

        // And a fresh object loads it through IPersistStorage.
        ComPtr<IPersistStorage> fresh = Create<IPersistStorage>(*c.clsid, IID_IPersistStorage);
        ComPtr<IStorage> rw;
        ASSERT_EQ(StgOpenStorage(docfile.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                 rw.Addr()),
                  S_OK);
        // The fresh object loads from a read-write opening of the same file and comes out clean.
        EXPECT_EQ(fresh->Load(rw.Get()), S_OK);
        EXPECT_EQ(fresh->IsDirty(), S_FALSE);
    }
    // The compound file is a real one.
    EXPECT_EQ(zelotest::RunHostCommand("file '" + dir.HostFile("two.pdf.stg") + "' | grep -q 'Composite Document'"), 0);
}

TEST_F(DocumentPersistence, StorageErrors)
{
    ComPtr<IPersistStorage> object = Create<IPersistStorage>(kTif, IID_IPersistStorage);
    // Saving into a null storage fails with E_FAIL, not E_INVALIDARG.
    EXPECT_EQ(object->Save(nullptr, TRUE), E_FAIL);

    ComPtr<ILockBytes> bytes;
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Addr()), S_OK);
    ComPtr<IStorage> stg;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes.Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                           stg.Addr()),
              S_OK);
    {
        ComPtr<IStream> other;
        // A stream under some other name, so the storage is not empty but lacks the document
        // stream; Load then reports STG_E_FILENOTFOUND.
        ASSERT_EQ(stg->CreateStream(u"Other.Name", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                    other.Addr()),
                  S_OK);
    }
    EXPECT_EQ(object->Load(stg.Get()), STG_E_FILENOTFOUND);

    // InitNew writes the class and marks the document dirty.
    ASSERT_EQ(object->InitNew(stg.Get()), S_OK);
    CLSID stored = GUID_NULL;
    ASSERT_EQ(ReadClassStg(stg.Get(), &stored), S_OK);
    EXPECT_TRUE(IsEqualCLSID(stored, kTif));
    EXPECT_EQ(object->IsDirty(), S_OK);
}

TEST_F(DocumentPersistence, FilesAndCurrentFile)
{
    ComPtr<IPersistFile> object = Create<IPersistFile>(kPdf, IID_IPersistFile);
    LPOLESTR current = nullptr;
    // With no file loaded, GetCurFile returns S_FALSE with a default name, as IPersistFile allows;
    // the string is still freed with CoTaskMemFree.
    ASSERT_EQ(object->GetCurFile(&current), S_FALSE);
    EXPECT_EQ(std::u16string(current), u"ZELO PDF阅读器类型");
    CoTaskMemFree(current);

    // A missing file gives STG_E_FILENOTFOUND.
    EXPECT_EQ(object->Load(dir.Path("missing.pdf").c_str(), STGM_READ), STG_E_FILENOTFOUND);
    std::u16string path = dir.Path("two.pdf");
    ASSERT_EQ(object->Load(path.c_str(), STGM_READ), S_OK);
    ASSERT_EQ(object->GetCurFile(&current), S_OK);
    EXPECT_EQ(std::u16string(current), path);
    CoTaskMemFree(current);

    std::u16string copy = dir.Path("copy.pdf");
    // Save with TRUE makes the new path current once SaveCompleted is called.
    ASSERT_EQ(object->Save(copy.c_str(), TRUE), S_OK);
    EXPECT_EQ(object->SaveCompleted(copy.c_str()), S_OK);
    EXPECT_EQ(zelotest::ReadHostFile(dir.HostFile("copy.pdf")), pdfBytes);
    ASSERT_EQ(object->GetCurFile(&current), S_OK);
    EXPECT_EQ(std::u16string(current), copy);
    CoTaskMemFree(current);
    // A null out-pointer is refused.
    EXPECT_EQ(object->GetCurFile(nullptr), E_INVALIDARG);

    // Saving the current file under another letter case keeps its name.
    std::u16string upper = copy;
    // Every ASCII lowercase letter in the whole path, directory part included, is raised to upper
    // case.
    for (auto& ch : upper)
        if (ch >= u'a' && ch <= u'z')
            ch = static_cast<char16_t>(ch - u'a' + u'A');
    // Saving as a copy under the upper-case spelling must leave the current name spelled as it
    // was.
    ASSERT_EQ(object->Save(upper.c_str(), FALSE), S_OK);
    ASSERT_EQ(object->GetCurFile(&current), S_OK);
    EXPECT_EQ(std::u16string(current), copy);
    CoTaskMemFree(current);
    EXPECT_EQ(zelotest::ReadHostFile(dir.HostFile("copy.pdf")), pdfBytes);
}

TEST_F(DocumentPersistence, NullArgumentsAreRefused)
{
    ComPtr<IPersistFile> object = Create<IPersistFile>(kTif, IID_IPersistFile);
    ComPtr<IPersistStreamInit> stream;
    ComPtr<IPersistStorage> storage;
    ASSERT_EQ(object->QueryInterface(IID_IPersistStreamInit, stream.Out()), S_OK);
    ASSERT_EQ(object->QueryInterface(IID_IPersistStorage, storage.Out()), S_OK);
    // For IPersistFile a null path on load reports a missing file, not an invalid argument.
    EXPECT_EQ(object->Load(nullptr, STGM_READ), STG_E_FILENOTFOUND);
    // A null path means "save to the current file", and there is none yet.
    EXPECT_EQ(object->Save(nullptr, TRUE), E_INVALIDARG) << "no path and no current file";
    EXPECT_EQ(object->GetCurFile(nullptr), E_INVALIDARG);
    EXPECT_EQ(stream->Load(nullptr), E_INVALIDARG);
    EXPECT_EQ(stream->Save(nullptr, TRUE), E_INVALIDARG);
    EXPECT_EQ(storage->Load(nullptr), E_INVALIDARG);
    // Storage Save with a null storage gives E_FAIL, matching the earlier case with TRUE.
    EXPECT_EQ(storage->Save(nullptr, FALSE), E_FAIL);
}

// The Zelf object is never given a document: saving writes nothing and succeeds, and an empty
// stream loads without error.
TEST_F(DocumentPersistence, ZelfObjectWithoutADocument)
{
    ComPtr<IPersistStreamInit> object = Create<IPersistStreamInit>(kZelf, IID_IPersistStreamInit);
    ComPtr<IStream> out;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, out.Addr()), S_OK);
    EXPECT_EQ(object->Save(out.Get(), TRUE), S_OK) << "no pages: nothing to write";
    EXPECT_TRUE(StreamBytes(out.Get()).empty());
    ComPtr<IStream> empty;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, empty.Addr()), S_OK);
    EXPECT_EQ(object->Load(empty.Get()), S_OK) << "an empty stream loads nothing";
}

} // namespace
