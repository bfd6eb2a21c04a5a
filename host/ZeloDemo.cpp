// The demo container.  It creates the document object of a file's type as
// a host does, by its ProgID through the registry (zeloole.dll must have
// been registered with regsvr32), loads the file and activates the object in
// place in its own frame window, where the document's viewer and menus
// appear.  It can run a script against the activated document, save a
// picture of its window and exit, and it keeps the storage round trip of
// the first demo.
//
//   zelodemo [OPTIONS] FILE
//   zelodemo [OPTIONS] --pattern PAGES
//   zelodemo --roundtrip OUTPUT-FOLDER FILE...
//
// OPTIONS: --screenshot FILE.png  save a picture of the window once the pages
//                                 are drawn (after the script, if any);
//          --exit                 then close and exit;
//          --wait MS              wait at least this long before the picture;
//          --size WxH             client size of the window (800x600);
//          --command ID           send a viewer command (repeatable; 35015
//                                 two pages per row, 35011 fit page ...),
//                                 after the script when there is one;
//          --script FILE.vbs      run this VBScript once the document is
//                                 shown: it sees the document object as
//                                 `Document`, and `Document.Container` is the
//                                 container's object (Value, SaveCopy, Echo,
//                                 and ClickPage DX, DY: a click of the mouse
//                                 that many pixels into the first page seen
//                                 in the page window);
//          --set NAME=VALUE       a value the script reads with Value(NAME);
//          --set-path NAME=PATH   the same for a host path, handed over as
//                                 the Windows path Wine maps it to.
// A script that raises an error ends the run with status 1 and the error's
// line and message.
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
#include "host/HostObject.h"
#include "host/PageClick.h"
#include "host/PatternEngine.h"
#include "host/ScriptHost.h"
#include "host/StorageRoundTrip.h"
#include "host/WindowShot.h"
#include "platform/ModuleState.h"
#include "model/DocumentTypeTable.h"

namespace {

// Creates the document object for a file by its type's ProgID, through the
// registry, and loads it.
HRESULT MakeDocument(const std::u16string& path, IUnknown** object, std::string* description)
{
    *object = nullptr;
    const DocumentTypeEntry* type = TypeForFile(path);
    if (!type) {
        *description = "no document class for this file type";
        return E_INVALIDARG;
    }
    *description = type->progId;
    Com<IUnknown> created;
    HRESULT hr = CreateByProgId(type->progId, IID_IUnknown, created.Out());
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
    std::string script;
    std::vector<std::pair<std::u16string, std::u16string>> values;
};

// NAME=VALUE of --set (or --set-path, the value a host path).
bool ParseValue(const char* text, bool path, Options* o)
{
    const char* equals = strchr(text, '=');
    if (!equals || equals == text)
        return false;
    std::u16string name = Utf16(std::string(text, equals));
    std::u16string value = path ? WindowsPathOf(equals + 1) : Utf16(equals + 1);
    if (path && value.empty())
        return false;
    o->values.emplace_back(name, value);
    return true;
}

int Usage()
{
    fprintf(stderr,
            "usage: zelodemo [OPTIONS] FILE\n"
            "       zelodemo [OPTIONS] --pattern PAGES\n"
            "       zelodemo --roundtrip OUTPUT-FOLDER FILE...\n"
            "options: --screenshot FILE.png  --exit  --wait MS  --size WxH  --command ID\n"
            "         --script FILE.vbs  --set NAME=VALUE  --set-path NAME=PATH\n");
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
        else if (arg == "--script" && hasValue)
            o->script = argv[++i];
        else if ((arg == "--set" || arg == "--set-path") && hasValue) {
            if (!ParseValue(argv[++i], arg == "--set-path", o))
                return false;
        }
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

// Runs the script of --script against the activated document; false when
// it does not run to its end, with the error the engine reported.
bool RunScript(const Options& o, DemoContainer& container, HostObject* host)
{
    std::u16string text;
    if (!ReadScriptFile(WindowsPathOf(o.script.c_str()), &text)) {
        printf("  script    FAILED: %s cannot be read\n", o.script.c_str());
        return false;
    }
    Com<IDispatch> document;
    HRESULT hr = container.Object() ? container.Object()->QueryInterface(IID_IDispatch, document.Out()) : E_FAIL;
    if (FAILED(hr)) {
        printf("  script    FAILED: the document has no dispatch interface (%s)\n", HresultText(hr).c_str());
        return false;
    }
    host->SetDocument(container.Object());
    ScriptHost script(container.Frame());
    script.AddObject(u"Document", document.p);
    printf("  script    %s\n", o.script.c_str());
    fflush(stdout);
    hr = script.Run(u"VBScript", text);
    if (script.Error().raised)
        printf("  script    FAILED at %s\n", script.Describe().c_str());
    else if (FAILED(hr))
        printf("  script    FAILED: the script engine did not run it (%s)\n", HresultText(hr).c_str());
    else
        printf("  script    ran to its end\n");
    host->SetDocument(nullptr);
    return SUCCEEDED(hr);
}

void SendCommands(const DemoContainer& container, const std::vector<int>& commands)
{
    HWND page = container.PageWindow();
    for (int command : commands)
        if (page)
            SendMessageW(GetParent(page), WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

int RunContainer(const Options& o)
{
    DemoContainer container(MakeDocument);
    if (!container.Create(o.width, o.height)) {
        fprintf(stderr, "the container window could not be created\n");
        return 1;
    }
    HostObject host;
    for (const auto& value : o.values)
        host.SetValue(value.first, value.second);
    host.SetClicker([&container](int dx, int dy, std::u16string* why) { return ClickOnPage(container, dx, dy, why); });
    container.SetContainerObject(&host);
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
    // Viewer commands go where its menu items go: to the view window; with
    // a script, once it has run, so that they shape the picture of what it
    // did.
    if (o.script.empty())
        SendCommands(container, o.commands);
    DemoContainer::Settle(static_cast<DWORD>(o.wait), 500, static_cast<DWORD>(o.wait) + 20000);
    std::string activated = HresultText(hr);
    if (hr == CO_E_CLASSSTRING || hr == REGDB_E_CLASSNOTREG)
        activated += " (the document class is not registered: run regsvr32 on zeloole.dll)";
    printf("%s\n  activate  %s\n  menu      %s\n  status    %s | %s\n", name.c_str(), activated.c_str(),
           Joined(container.MenuTitles()).c_str(), Utf8(container.StatusText(2)).c_str(),
           Utf8(container.StatusText(3)).c_str());
    fflush(stdout);
    bool scriptRan = true;
    if (!o.script.empty() && SUCCEEDED(hr)) {
        scriptRan = RunScript(o, container, &host);
        SendCommands(container, o.commands);
        // The viewer draws what the script changed.
        DemoContainer::Settle(500, 500, 20000);
    }
    bool shot = true;
    if (!o.screenshot.empty()) {
        // Where the picture shows the first page, in the page window.
        std::vector<DWORD> rgb;
        int width = 0, height = 0;
        PageOnScreen page;
        if (CaptureClient(container.PageWindow(), &rgb, &width, &height) &&
            FindPageOnScreen(rgb, width, height, &page))
            printf("  page      shown from (%d, %d), %d x %d pixels%s\n", page.left, page.top, page.width, page.height,
                   page.whole ? "" : " (its bottom below the window)");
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
    // A run that exits by itself leaves the file as it was: what a script
    // changed was saved where the script said, or not at all.
    container.CloseDocument(o.exit ? OLECLOSE_NOSAVE : OLECLOSE_SAVEIFDIRTY);
    return SUCCEEDED(hr) && shot && scriptRan ? 0 : 1;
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
    int rc;
    if (strcmp(argv[1], "--roundtrip") == 0) {
        if (argc < 4)
            return Usage();
        std::vector<std::u16string> files;
        for (int i = 3; i < argc; ++i)
            files.push_back(WindowsPathOf(argv[i]));
        rc = RunStorageRoundTrip(WindowsPathOf(argv[2]), files);
    } else {
        Options options;
        if (!ParseOptions(argc, argv, &options))
            return Usage();
        rc = RunContainer(options);
    }
    OleUninitialize();
    return rc;
}
