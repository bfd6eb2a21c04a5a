// The demo container.  It opens a document in the document class its file
// type belongs to, through zeloole.dll's class objects, and activates it in
// place in its own frame window, where the document's viewer and menus
// appear.  It can save a picture of its window and exit, and it keeps the
// storage round trip of the first demo.
//
//   zelodemo [OPTIONS] FILE
//   zelodemo [OPTIONS] --pattern PAGES
//   zelodemo --roundtrip OUTPUT-FOLDER FILE...
//
// OPTIONS: --screenshot FILE.png  save a picture of the window once the pages
//                                 are drawn; --exit  then close and exit;
//          --wait MS              wait at least this long before the picture;
//          --size WxH             client size of the window (800x600);
//          --command ID           send a viewer command (repeatable; 35015
//                                 two pages per row, 35011 fit page ...).
//
// --pattern shows a document of the built-in pattern engine (every page a
// colour of its own with a corner marker) instead of a file, drawn by the
// same document object and viewer linked into this program.
#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "docobject/OleDocumentObject.h"
#include "host/DemoContainer.h"
#include "host/DemoSupport.h"
#include "host/PatternEngine.h"
#include "host/StorageRoundTrip.h"
#include "host/WindowShot.h"
#include "platform/ModuleState.h"
#include "server/DocumentTypeTable.h"

namespace {

GetClassObjectFn g_getClassObject = nullptr;

// Creates the document object for a file through the DLL and loads it.
HRESULT MakeDocument(const std::u16string& path, IUnknown** object, std::string* description)
{
    *object = nullptr;
    const DocumentTypeEntry* type = TypeForFile(path);
    if (!type) {
        *description = "no document class for this file type";
        return E_INVALIDARG;
    }
    *description = type->progId;
    Com<IClassFactory> factory;
    HRESULT hr = g_getClassObject(type->clsid, IID_IClassFactory, factory.Out());
    if (FAILED(hr))
        return hr;
    Com<IUnknown> created;
    hr = factory->CreateInstance(nullptr, IID_IUnknown, created.Out());
    if (FAILED(hr))
        return hr;
    Com<IPersistFile> file;
    hr = created->QueryInterface(IID_IPersistFile, file.Out());
    if (SUCCEEDED(hr))
        hr = file->Load(path.c_str(), STGM_READ);
    if (FAILED(hr))
        return hr;
    *object = created.p;
    created.p = nullptr;
    return S_OK;
}

struct Options {
    std::string screenshot;
    int wait = 2000;
    int width = 800;
    int height = 600;
    bool exit = false;
    int patternPages = 0;
    std::vector<int> commands;
    std::vector<std::string> files;
};

int Usage()
{
    fprintf(stderr,
            "usage: zelodemo [OPTIONS] FILE\n"
            "       zelodemo [OPTIONS] --pattern PAGES\n"
            "       zelodemo --roundtrip OUTPUT-FOLDER FILE...\n"
            "options: --screenshot FILE.png  --exit  --wait MS  --size WxH  --command ID\n");
    return 2;
}

bool ParseOptions(int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--screenshot" && hasValue)
            o->screenshot = argv[++i];
        else if (arg == "--wait" && hasValue)
            o->wait = atoi(argv[++i]);
        else if (arg == "--size" && hasValue) {
            if (sscanf(argv[++i], "%dx%d", &o->width, &o->height) != 2 || o->width < 100 || o->height < 100)
                return false;
        } else if (arg == "--exit")
            o->exit = true;
        else if (arg == "--pattern" && hasValue)
            o->patternPages = atoi(argv[++i]);
        else if (arg == "--command" && hasValue)
            o->commands.push_back(atoi(argv[++i]));
        else if (arg.rfind("--", 0) == 0)
            return false;
        else
            o->files.push_back(arg);
    }
    return o->patternPages > 0 ? o->files.empty() : o->files.size() == 1;
}

std::string Joined(const std::vector<std::u16string>& items)
{
    std::string out;
    for (const std::u16string& item : items)
        out += (out.empty() ? "" : " ") + Utf8(item);
    return out;
}

int RunContainer(const Options& o)
{
    DemoContainer container(MakeDocument);
    if (!container.Create(o.width, o.height)) {
        fprintf(stderr, "the container window could not be created\n");
        return 1;
    }
    HRESULT hr;
    std::string name;
    if (o.patternPages > 0) {
        // The pattern engine is not one of the DLL's document types: its
        // object comes from the same core, linked into this program.
        OleDocumentObject* object = nullptr;
        hr = OleDocumentObject::CreateWithEngine(nullptr, CLSID_ZeloPDFDoc, new PatternEngine(o.patternPages),
                                                 &object);
        name = "pattern document (" + std::to_string(o.patternPages) + " pages)";
        if (SUCCEEDED(hr)) {
            IUnknown* unknown = nullptr;
            object->GetInnerUnknown()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
            hr = container.OpenObject(unknown, u"pattern");
            unknown->Release();
        }
    } else {
        name = o.files[0];
        std::u16string path = WindowsPathOf(o.files[0].c_str());
        const DocumentTypeEntry* type = TypeForFile(path);
        if (type)
            name += std::string(" (") + type->progId + ")";
        hr = container.Open(path);
    }
    // Viewer commands go where its menu items go: to the view window.
    HWND page = container.PageWindow();
    for (int command : o.commands)
        if (page)
            SendMessageW(GetParent(page), WM_COMMAND, MAKEWPARAM(command, 0), 0);
    DemoContainer::Settle(static_cast<DWORD>(o.wait), 500, static_cast<DWORD>(o.wait) + 20000);
    printf("%s\n  activate  %s\n  menu      %s\n  status    %s | %s\n", name.c_str(), HresultText(hr).c_str(),
           Joined(container.MenuTitles()).c_str(), Utf8(container.StatusText(2)).c_str(),
           Utf8(container.StatusText(3)).c_str());
    bool shot = true;
    if (!o.screenshot.empty()) {
        SIZE size = {};
        shot = SaveWindowPng(container.Frame(), WindowsPathOf(o.screenshot.c_str()), &size);
        if (shot)
            printf("  picture   %s (%ldx%ld)\n", o.screenshot.c_str(), static_cast<long>(size.cx),
                   static_cast<long>(size.cy));
        else
            printf("  picture   %s could not be written\n", o.screenshot.c_str());
    }
    if (!o.exit)
        DemoContainer::Run();
    container.CloseDocument();
    return SUCCEEDED(hr) && shot ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    FillDocumentTypeTable();
    // The pattern document's object and viewer take their menus and strings
    // from this program.
    ModuleProcessAttach(GetModuleHandleW(nullptr));
    OleInitialize(nullptr);
    HMODULE dll = LoadLibraryW(u"zeloole.dll");
    if (!dll) {
        fprintf(stderr, "zeloole.dll did not load (error %lu)\n", static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    g_getClassObject =
        reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
    int rc;
    if (strcmp(argv[1], "--roundtrip") == 0) {
        if (argc < 4)
            return Usage();
        std::vector<std::u16string> files;
        for (int i = 3; i < argc; ++i)
            files.push_back(WindowsPathOf(argv[i]));
        rc = RunStorageRoundTrip(g_getClassObject, WindowsPathOf(argv[2]), files);
    } else {
        Options options;
        if (!ParseOptions(argc, argv, &options))
            return Usage();
        rc = RunContainer(options);
    }
    OleUninitialize();
    return rc;
}
