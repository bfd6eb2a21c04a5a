// A small container program: for each document given on the command line it
// asks zeloole.dll for the class object of the document's type, loads the
// file through IPersistFile, stores the object into a compound file through
// IPersistStorage, loads a fresh object back from that storage, and prints
// what it saw.
//
//   zelodemo OUTPUT-FOLDER FILE...
#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <memory>
#include <string>

#include "model/DocumentEngine.h"
#include "model/Factories.h"
#include "server/DocumentTypeTable.h"

namespace {

using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

template <typename T>
struct Com {
    T* p = nullptr;
    ~Com()
    {
        if (p)
            p->Release();
    }
    void** Out() { return reinterpret_cast<void**>(&p); }
    T* operator->() const { return p; }
};

std::string Utf8(const std::u16string& text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    return out;
}

// The document class for a file name, by the patterns of the type table.
const DocumentTypeEntry* TypeForFile(const std::u16string& path)
{
    size_t dot = path.find_last_of(u'.');
    if (dot == std::u16string::npos)
        return nullptr;
    std::u16string ext = path.substr(dot);
    for (auto& c : ext)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    const DocumentTypeTable& table = GetDocumentTypeTable();
    for (int i = 0; i < table.count; ++i) {
        std::u16string filter(table.entries[i].fileFilter);
        size_t bar = filter.find(u'|');
        std::u16string patterns = filter.substr(bar + 1);
        size_t start = 0;
        while (start < patterns.size() && patterns[start] != u'|') {
            size_t end = patterns.find_first_of(u";|", start);
            std::u16string pattern = patterns.substr(start, end - start);
            if (pattern.size() > 1 && pattern.substr(1) == ext)
                return &table.entries[i];
            if (end == std::u16string::npos || patterns[end] == u'|')
                break;
            start = end + 1;
        }
    }
    return nullptr;
}

const char* Hex(HRESULT hr)
{
    static char text[16];
    snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(hr));
    return text;
}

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
        printf("%s: DllGetClassObject failed %s\n", name.c_str(), Hex(hr));
        return 1;
    }
    Com<IPersistFile> file;
    hr = factory->CreateInstance(nullptr, IID_IPersistFile, file.Out());
    if (FAILED(hr)) {
        printf("%s: CreateInstance failed %s\n", name.c_str(), Hex(hr));
        return 1;
    }
    hr = file->Load(path.c_str(), STGM_READ);
    CLSID clsid = GUID_NULL;
    file->GetClassID(&clsid);
    WCHAR clsidText[64] = {};
    StringFromGUID2(clsid, clsidText, 64);
    printf("%s\n  class     %s (%s)\n  load      %s\n", name.c_str(), Utf8(clsidText).c_str(), type->displayName,
           hr == S_OK ? "S_OK" : Hex(hr));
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
            printf("  storage   save failed %s\n", Hex(hr));
            return 1;
        }
    }
    printf("  storage   %s\n", Utf8(docfile).c_str());

    // Back from the storage: the stream inside is named by the ProgID.
    Com<IStorage> stg;
    hr = StgOpenStorage(docfile.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, &stg.p);
    if (FAILED(hr)) {
        printf("  storage   open failed %s\n", Hex(hr));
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
    printf("  reload    %s, dirty %s\n", hr == S_OK ? "S_OK" : Hex(hr), reloaded->IsDirty() == S_OK ? "yes" : "no");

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

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: zelodemo OUTPUT-FOLDER FILE...\n");
        return 2;
    }
    FillDocumentTypeTable();
    OleInitialize(nullptr);
    HMODULE dll = LoadLibraryW(u"zeloole.dll");
    if (!dll) {
        fprintf(stderr, "zeloole.dll did not load (error %lu)\n", static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    auto getClassObject =
        reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
    auto toWindows = [](const char* arg) {
        WCHAR* w = wine_get_dos_file_name(arg);
        std::u16string path = w ? std::u16string(w) : std::u16string();
        HeapFree(GetProcessHeap(), 0, w);
        return path;
    };
    std::u16string folder = toWindows(argv[1]);
    CreateDirectoryW(folder.c_str(), nullptr);
    int failures = 0;
    for (int i = 2; i < argc; ++i)
        failures += ShowDocument(getClassObject, folder, toWindows(argv[i]));
    OleUninitialize();
    printf("%d document(s), %d failure(s)\n", argc - 2, failures);
    return failures ? 1 : 0;
}
