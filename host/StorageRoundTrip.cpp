// The storage round trip: for each document it asks zeloole.dll for the
// class object of the document's type, loads the file through
// IPersistFile, stores the object into a compound file through
// IPersistStorage, loads a fresh object back from that storage, and prints
// what it saw.
#include "host/StorageRoundTrip.h"

#include <cstdio>
#include <memory>

#include "model/DocumentEngine.h"
#include "model/Factories.h"

namespace {

int ShowDocument(GetClassObjectFn getClassObject, const std::u16string& folder, const std::u16string& path)
{
    std::string name = Utf8(path);
    const DocumentTypeEntry* type = TypeForFile(path);
    if (!type) {
        printf("%s: no document class for this file type\n", name.c_str());
        return 1;
    }
    Com<IClassFactory> factory;
    HRESULT hr = getClassObject(type->clsid, IID_IClassFactory, factory.Out());
    if (FAILED(hr)) {
        printf("%s: DllGetClassObject failed %s\n", name.c_str(), HresultText(hr).c_str());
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
        Com<IStorage> stg;
        hr = StgCreateDocfile(docfile.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &stg.p);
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
    hr = reloaded->Load(stg.p);
    printf("  reload    %s, dirty %s\n", HresultText(hr).c_str(), reloaded->IsDirty() == S_OK ? "yes" : "no");

    // Count the pages of what the storage holds with the document engine.
    Com<IStream> stream;
    int pages = -1;
    if (SUCCEEDED(stg->OpenStream(progId.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream.p))) {
        std::unique_ptr<DocumentEngine> engine(CreateEngine(clsid));
        if (engine && SUCCEEDED(engine->LoadFromIStream(stream.p)))
            pages = engine->GetPageCount();
    }
    printf("  pages     %d\n", pages);
    return hr == S_OK && pages >= 0 ? 0 : 1;
}


} // namespace

int RunStorageRoundTrip(GetClassObjectFn getClassObject, const std::u16string& folder,
                        const std::vector<std::u16string>& files)
{
    CreateDirectoryW(folder.c_str(), nullptr);
    int failures = 0;
    for (const std::u16string& file : files)
        failures += ShowDocument(getClassObject, folder, file);
    printf("%d document(s), %d failure(s)\n", static_cast<int>(files.size()), failures);
    return failures ? 1 : 0;
}
