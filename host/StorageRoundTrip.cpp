// The storage round trip: for each document it asks COM for the class
// object of the document's type by its ProgID (the registered zeloole.dll
// serves it), loads the file through
// IPersistFile, stores the object into a compound file through
// IPersistStorage, loads a fresh object back from that storage, and prints
// what it saw.  The stored document must have the file's pages, and a PDF
// stream must be the file's bytes; anything else is a failure, printed.
#include "host/StorageRoundTrip.h"

#include <cstdio>
#include <memory>

#include "host/RoundTripCheck.h"
#include "model/DocumentEngine.h"
#include "docobject/Factories.h"

namespace {

// Reads the file in a single ReadFile call, so the size must be below 0x7FFFFFFF to fit its DWORD
// count. An empty file returns true without reading, and a short read returns false.
bool ReadWholeFile(const std::u16string& path, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size = {};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart < 0x7FFFFFFF;
    if (ok) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        ok = bytes.empty() || (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) &&
                               got == bytes.size());
    }
    CloseHandle(file);
    return ok;
}

// Everything a stream holds from its start.
bool ReadWholeStream(IStream* stream, std::vector<uint8_t>& bytes)
{
    // Starts from offset 0 whatever the stream's position and reads 64 KiB chunks. A success code
    // such as S_FALSE with fewer bytes does not end the loop; only a read of zero bytes does, and
    // any failure code returns false.
    bytes.clear();
    LARGE_INTEGER start = {};
    if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)))
        return false;
    uint8_t chunk[65536];
    for (;;) {
        ULONG got = 0;
        HRESULT hr = stream->Read(chunk, sizeof(chunk), &got);
        if (FAILED(hr))
            return false;
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (got == 0)
            return true;
    }
}

// The page count the document engine of `clsid` gives the stream, -1 when
// it does not load.
int PagesOf(REFCLSID clsid, IStream* stream)
{
    // Rewinds first because ShowDocument calls this right after ReadWholeStream has left the
    // stream at its end.
    LARGE_INTEGER start = {};
    if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)))
        return -1;
    // The engine is deleted when this returns. A null engine, or any load result other than S_OK
    // (S_FALSE included), gives -1.
    std::unique_ptr<DocumentEngine> engine(CreateEngine(clsid));
    if (!engine || engine->LoadFromIStream(stream) != S_OK)
        return -1;
    return engine->GetPageCount();
}

int PagesOfFile(REFCLSID clsid, const std::u16string& path)
{
    std::unique_ptr<DocumentEngine> engine(CreateEngine(clsid));
    if (!engine || engine->LoadFromFile(path.c_str(), STGM_READ) != S_OK)
        return -1;
    return engine->GetPageCount();
}

// Returns 0 for a document that passed every step and 1 otherwise, which RunStorageRoundTrip adds
// up as its failure count.
int ShowDocument(const std::u16string& folder, const std::u16string& path)
{
    std::string name = Utf8(path);
    const DocumentTypeEntry* type = TypeForFile(path);
    if (!type) {
        printf("%s: no document class for this file type\n", name.c_str());
        return 1;
    }
    Com<IClassFactory> factory;
    HRESULT hr = ClassObjectByProgId(type->progId, IID_IClassFactory, factory.Out());
    if (FAILED(hr)) {
        printf("%s: no class object for %s from the registry (%s)\n", name.c_str(), type->progId,
               HresultText(hr).c_str());
        return 1;
    }
    Com<IPersistFile> file;
    hr = factory->CreateInstance(nullptr, IID_IPersistFile, file.Out());
    if (FAILED(hr)) {
        printf("%s: CreateInstance failed %s\n", name.c_str(), HresultText(hr).c_str());
        return 1;
    }
    hr = file->Load(path.c_str(), STGM_READ);
    CLSID clsid = GUID_NULL;
    // The class ID is asked for even when Load failed, so that it can be printed; it stays
    // GUID_NULL if the object does not give one.
    file->GetClassID(&clsid);
    WCHAR clsidText[64] = {};
    StringFromGUID2(clsid, clsidText, 64);
    printf("%s\n  class     %s (%s)\n  load      %s\n", name.c_str(), Utf8(clsidText).c_str(), type->displayName,
           HresultText(hr).c_str());
    if (FAILED(hr))
        return 1;
    printf("  dirty     %s after load\n", file->IsDirty() == S_OK ? "yes" : "no");

    // Into a real compound file through IPersistStorage.
    std::u16string docfile = folder + u"\\" + path.substr(path.find_last_of(u'\\') + 1) + u".stg";
    Com<IPersistStorage> storage;
    file->QueryInterface(IID_IPersistStorage, storage.Out());
    {
        // The storage is written inside this block so that its exclusive handle is released before
        // StgOpenStorage reopens the same file exclusively.
        Com<IStorage> stg;
        // STGM_CREATE replaces any file of this name, which is the folder plus the file's last
        // path component plus .stg, so C:\docs\a.pdf gives folder\a.pdf.stg. With no backslash in
        // the path, npos + 1 wraps to 0 and the whole path is kept.
        hr = StgCreateDocfile(docfile.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &stg.p);
        // Each step runs only while the earlier ones succeeded, and the first failure is printed.
        // SaveCompleted with no storage ends the object's save before Commit.
        if (SUCCEEDED(hr))
            hr = storage->Save(stg.p, FALSE);
        if (SUCCEEDED(hr))
            hr = storage->SaveCompleted(nullptr);
        if (SUCCEEDED(hr))
            hr = stg->Commit(STGC_DEFAULT);
        if (FAILED(hr)) {
            printf("  storage   save failed %s\n", HresultText(hr).c_str());
            return 1;
        }
    }
    printf("  storage   %s\n", Utf8(docfile).c_str());

    // Back from the storage: the stream inside is named by the ProgID.
    Com<IStorage> stg;
    hr = StgOpenStorage(docfile.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, &stg.p);
    if (FAILED(hr)) {
        printf("  storage   open failed %s\n", HresultText(hr).c_str());
        return 1;
    }
    Com<IEnumSTATSTG> elements;
    std::u16string progId;
    ULONGLONG streamSize = 0;
    // Keeps the name and size of the last stream whose name does not begin with the control
    // character 1 or 3. If no stream qualifies, progId stays empty and opening the stream below
    // fails. Next returns S_FALSE at the end, and each enumerated name is freed.
    if (SUCCEEDED(stg->EnumElements(0, nullptr, 0, &elements.p))) {
        STATSTG stat;
        while (elements->Next(1, &stat, nullptr) == S_OK) {
            if (stat.type == STGTY_STREAM && stat.pwcsName[0] != 1 && stat.pwcsName[0] != 3) {
                progId = stat.pwcsName;
                streamSize = stat.cbSize.QuadPart;
            }
            CoTaskMemFree(stat.pwcsName);
        }
    }
    printf("  ProgID    %s (stream of %llu bytes)\n", Utf8(progId).c_str(),
           static_cast<unsigned long long>(streamSize));

    Com<IPersistStorage> reloaded;
    factory->CreateInstance(nullptr, IID_IPersistStorage, reloaded.Out());
    // This reload result is what the final return checks, so it must be exactly S_OK; a failed
    // CreateInstance counts as E_NOINTERFACE.
    hr = reloaded ? reloaded->Load(stg.p) : E_NOINTERFACE;
    printf("  reload    %s, dirty %s\n", HresultText(hr).c_str(),
           reloaded && reloaded->IsDirty() == S_OK ? "yes" : "no");

    // What the storage holds against what the file holds, with the
    // document engine.
    RoundTripSide original, stored;
    original.pages = PagesOfFile(clsid, path);
    // A file that cannot be read also marks the original side with -1 pages.
    if (!ReadWholeFile(path, original.bytes))
        original.pages = -1;
    Com<IStream> stream;
    // A stream inside a storage opened exclusively must itself be opened exclusively. Its pages
    // are counted only when it opens and is read to its end.
    if (SUCCEEDED(stg->OpenStream(progId.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream.p)) &&
        ReadWholeStream(stream.p, stored.bytes))
        stored.pages = PagesOf(clsid, stream.p);
    // Only the PDF class must match byte for byte; other types are compared by page count.
    const bool exactBytes = IsEqualCLSID(clsid, CLSID_ZeloPDFDoc) != FALSE;
    printf("  pages     %d stored, %d in the file\n", stored.pages, original.pages);
    if (exactBytes)
        printf("  bytes     %llu stored, %llu in the file\n", static_cast<unsigned long long>(stored.bytes.size()),
               static_cast<unsigned long long>(original.bytes.size()));
    std::vector<std::string> differences = RoundTripDifferences(original, stored, exactBytes);
    for (const std::string& difference : differences)
        printf("  DIFFERS   %s\n", difference.c_str());
    if (differences.empty())
        printf("  same      %s\n", exactBytes ? "pages and bytes as the file" : "pages as the file");
    return hr == S_OK && differences.empty() ? 0 : 1;
}


} // namespace

// CreateDirectoryW's result is not checked, so an existing folder is reused. Each document adds 0
// or 1 to the failures, and the return is 1 when any failed.
int RunStorageRoundTrip(const std::u16string& folder, const std::vector<std::u16string>& files)
{
    CreateDirectoryW(folder.c_str(), nullptr);
    int failures = 0;
    for (const std::u16string& file : files)
        failures += ShowDocument(folder, file);
    printf("%d document(s), %d failure(s)\n", static_cast<int>(files.size()), failures);
    return failures ? 1 : 0;
}
