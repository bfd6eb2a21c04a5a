// Activation of document objects made by the DLL's class objects, driven
// by a test container through the real OLE protocol: DoVerb, the order of
// the host calls, the merged menu bar and menu commands, the host's command
// channel, the extent, and closing with and without saving.
#include "support/ZeloTest.h"

#include <commctrl.h>
#include <olectl.h>

#include <memory>

#include "model/DocumentEngine.h"
#include "docobject/Factories.h"
#include "model/DocumentTypeTable.h"
#include "support/ComPtr.h"
#include "support/Fixtures.h"
#include "support/TestContainer.h"
#include "viewer/PageGeometry.h"
#include "viewer/PrintSetup.h"

using zelotest::CaptureClient;
using zelotest::TestContainer;

namespace {

using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

// Drives document objects from the product DLL through the OLE in-place protocol, using a
// TestContainer as host, and checks the results through the host's call log, its windows and
// menus, and pixels captured from the screen. The Activation fixture finds DllGetClassObject once
// per test and writes a three-page TIF into a scratch folder. Document() then builds an object
// from a class factory and optionally loads that file. Each test hosts the object, acts on it
// through one interface, and compares container.calls, usually taken after a mark, with the
// sequence it expects. It then closes the object so the container can be destroyed.
const CLSID kTif = {0x5C3A7150, 0x2B6D, 0x4e19, {0xA7, 0xC3, 0x48, 0xF1, 0xD2, 0x6B, 0x0E, 0x95}};
// Class of the PDF document object, used only by the on-screen rendering test together with its
// own engine.
const CLSID kPdf = {0x5C3A7152, 0x2B6D, 0x4e19, {0xA7, 0xC3, 0x48, 0xF1, 0xD2, 0x6B, 0x0E, 0x95}};
// Expected DoVerb result for every verb or site setup that must not activate the object.
constexpr HRESULT kInvalidVerb = 0x00040180;

// Reads the label of a menu item by position; an item with no text, or a bad position, gives an
// empty string because the buffer starts zeroed.
std::u16string MenuText(HMENU menu, int position)
{
    WCHAR text[256] = {};
    GetMenuStringW(menu, static_cast<UINT>(position), text, 256, MF_BYPOSITION);
    return text;
}

// Lists the labels of the frame's current top-level menu bar; a frame with no menu gives an empty
// list, because the loop tests menu before counting items.
std::vector<std::u16string> MenuBar(HWND frame)
{
    std::vector<std::u16string> items;
    HMENU menu = GetMenu(frame);
    for (int i = 0; menu && i < GetMenuItemCount(menu); ++i)
        items.push_back(MenuText(menu, i));
    return items;
}

// Returns the calls logged after a mark; from is clamped to the size, so a mark past the end
// yields an empty list instead of an invalid iterator.
std::vector<std::string> After(const std::vector<std::string>& calls, size_t from)
{
    return std::vector<std::string>(calls.begin() + static_cast<long>(std::min(from, calls.size())), calls.end());
}

// Finds the status bar as a sibling of the page window, through the page's parent (the view), by
// control ID; a null page gives null without touching the window tree.
HWND StatusBar(HWND page)
{
    return page ? GetDlgItem(GetParent(page), 1016) : nullptr;
}

// Reads the text of one status bar part into a zeroed buffer, so an empty part comes back as an
// empty string.
std::u16string StatusText(HWND status, int part)
{
    WCHAR text[256] = {};
    SendMessageW(status, SB_GETTEXTW, part, reinterpret_cast<LPARAM>(text));
    return text;
}

// Presses Alt+popupKey on the frame, then itemKey in the open pop-up, the
// way a user picks a menu item.
struct Typist {
    BYTE key;
    static DWORD WINAPI Run(void* param)
    {
        // The key is copied out at once, so the Typist only has to stay alive until the thread has
        // started reading it.
        BYTE key = static_cast<Typist*>(param)->key;
        // Waits so that the menu loop started by the posted SC_KEYMENU has opened the pop-up
        // before the item key arrives.
        Sleep(400);
        keybd_event(key, 0, 0, 0);
        keybd_event(key, 0, KEYEVENTF_KEYUP, 0);
        return 0;
    }
};

void ChooseFromMenu(HWND frame, char popupKey, BYTE itemKey)
{
    // The frame must be foreground and active so that the synthesized keystrokes reach its menu
    // loop.
    SetForegroundWindow(frame);
    SetActiveWindow(frame);
    Typist typist = {itemKey};
    HANDLE thread = CreateThread(nullptr, 0, Typist::Run, &typist, 0, nullptr);
    // SC_KEYMENU with a character in lParam opens the top-level pop-up whose mnemonic matches that
    // character.
    PostMessageW(frame, WM_SYSCOMMAND, SC_KEYMENU, popupKey);
    // Runs the frame's messages, including the modal menu loop, while the typist thread presses
    // the item key.
    TestContainer::Pump(1200);
    // Waiting for the thread keeps the stack Typist alive until the thread has finished, or until
    // 5 seconds have passed.
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);
    // A short extra pump lets the chosen command's WM_COMMAND and its repaint be processed before
    // the caller checks the result.
    TestContainer::Pump(50);
}

class Activation : public ::testing::Test {
protected:
    void SetUp() override
    {
        HMODULE dll = zelotest::ProductDll();
        ASSERT_NE(dll, nullptr);
        // The export is looked up by name and cast to the DllGetClassObject signature; every test
        // creates its objects through this pointer, not through the registry.
        getClassObject =
            reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
        ASSERT_NE(getClassObject, nullptr);
        // Every test depends on this three-page TIF; the Document helper loads it through
        // dir.Path.
        ASSERT_TRUE(zelotest::MakeTifFile(dir.HostFile("three.tif"), 3, 60, 80));
    }

    // A TIF document object loaded with three pages, or an empty one.
    ComPtr<IUnknown> Document(bool loaded = true, const CLSID& clsid = kTif)
    {
        ComPtr<IClassFactory> factory;
        // EXPECT rather than ASSERT is used here because gtest's ASSERT macros work only in
        // functions that return void.
        EXPECT_EQ(getClassObject(clsid, IID_IClassFactory, factory.Out()), S_OK);
        ComPtr<IUnknown> object;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.Out()), S_OK);
        // An unloaded object is returned straight from CreateInstance; tests use it as the empty
        // document.
        if (loaded && object) {
            ComPtr<IPersistFile> file;
            object->QueryInterface(IID_IPersistFile, file.Out());
            EXPECT_EQ(file->Load(dir.Path("three.tif").c_str(), STGM_READ), S_OK);
        }
        return object;
    }

    // Queries one interface and records a failure when it is missing; the result is then empty, so
    // callers that go on would dereference null.
    template <typename T>
    static ComPtr<T> As(IUnknown* object, REFIID iid)
    {
        ComPtr<T> p;
        EXPECT_EQ(object->QueryInterface(iid, p.Out()), S_OK);
        return p;
    }

    // Set in SetUp; stays null if the export is missing, and SetUp then stops the test.
    GetClassObjectFn getClassObject = nullptr;
    zelotest::ScratchDir dir{"docobject-activation"};
};

TEST_F(Activation, DoVerbCases)
{
    // Each row gives the verb, whether the container hosts the object through Host() or only as
    // client site, and the result, activation and view it expects.
    struct Case {
        const char* name;
        LONG verb;
        bool site;         // pass the container as the active site
        bool documentSite; // the container offers IOleDocumentSite
        HRESULT expected;
        bool activated;
    } cases[] = {
        {"primary", OLEIVERB_PRIMARY, true, true, S_OK, true},
        {"show", OLEIVERB_SHOW, true, true, S_OK, true},
        {"UI activate", OLEIVERB_UIACTIVATE, true, true, S_OK, true},
        {"in-place activate", OLEIVERB_INPLACEACTIVATE, true, true, S_OK, true},
        {"open", OLEIVERB_OPEN, true, true, kInvalidVerb, false},
        {"hide", OLEIVERB_HIDE, true, true, kInvalidVerb, false},
        {"verb 1", 1, true, true, kInvalidVerb, false},
        {"verb -6", -6, true, true, kInvalidVerb, false},
        {"no active site", OLEIVERB_PRIMARY, false, true, kInvalidVerb, false},
        {"site without a document site", OLEIVERB_PRIMARY, true, false, E_NOINTERFACE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestContainer::Options options;
        options.documentSite = c.documentSite;
        TestContainer container(options);
        ComPtr<IUnknown> document = Document();
        ComPtr<IOleObject> object = As<IOleObject>(document.Get(), IID_IOleObject);
        HRESULT hr;
        // Host() passes the container as active site; the other path sets the client site and
        // calls DoVerb with no active site, which must fail with kInvalidVerb.
        if (c.site) {
            hr = container.Host(document.Get(), c.verb);
        } else {
            ASSERT_EQ(object->SetClientSite(&container), S_OK);
            RECT rect = {0, 0, 100, 100};
            hr = object->DoVerb(c.verb, nullptr, nullptr, 0, container.Frame(), &rect);
        }
        EXPECT_EQ(hr, c.expected);
        // Activation is judged by the first host call: an object that activates asks the document
        // site to ActivateMe before anything else.
        bool activated = !container.calls.empty() && container.calls[0] == "ActivateMe";
        EXPECT_EQ(activated, c.activated);
        EXPECT_EQ(container.View() != nullptr, c.activated);
        // Closing and dropping the client site before LetGo releases the object's hold on the
        // container, which is destroyed at the end of the iteration.
        object->Close(OLECLOSE_NOSAVE);
        object->SetClientSite(nullptr);
        container.LetGo();
    }
}

TEST_F(Activation, HostSeesActivationAndDeactivationInOrder)
{
    TestContainer container;
    ComPtr<IUnknown> document = Document();
    ASSERT_EQ(container.Host(document.Get()), S_OK);
    // Full in-place and UI activation order as logged by the container, ending with the menu merge
    // and SetMenu.
    std::vector<std::string> activation = {"ActivateMe",        "GetWindowContext", "SetActiveObject",
                                           "SetBorderSpace",    "OnInPlaceActivate", "OnUIActivate",
                                           "InsertMenus",       "SetMenu"};
    EXPECT_EQ(container.calls, activation);

    HWND page = container.PageWindow();
    ASSERT_TRUE(IsWindow(page));
    // The page window sits inside a view window, which is a direct child of the frame and fills
    // its client area, as checked below.
    HWND view = GetParent(page);
    WCHAR cls[64] = {};
    GetClassNameW(page, cls, 64);
    EXPECT_EQ(std::u16string(cls), u"_ZeloOleDocWin");
    EXPECT_EQ(GetParent(view), container.Frame());
    EXPECT_TRUE(IsWindowVisible(view));
    // UI activation gives keyboard focus to the page window itself, not to the view.
    EXPECT_EQ(GetFocus(), page);
    RECT frameClient;
    GetClientRect(container.Frame(), &frameClient);
    RECT viewRect;
    GetWindowRect(view, &viewRect);
    EXPECT_EQ(viewRect.right - viewRect.left, frameClient.right);
    EXPECT_EQ(viewRect.bottom - viewRect.top, frameClient.bottom);
    ASSERT_NE(container.ActiveObject(), nullptr);
    HWND activeWindow = nullptr;
    // The object registered through SetActiveObject reports the page window as its window.
    EXPECT_EQ(container.ActiveObject()->GetWindow(&activeWindow), S_OK);
    EXPECT_EQ(activeWindow, page);

    // UI deactivation: menus out, windows hidden, active object cleared.
    ComPtr<IOleInPlaceObject> inPlace = As<IOleInPlaceObject>(document.Get(), IID_IOleInPlaceObject);
    size_t mark = container.calls.size();
    ASSERT_EQ(inPlace->UIDeactivate(), S_OK);
    EXPECT_EQ(After(container.calls, mark),
              (std::vector<std::string>{"SetMenu(null)", "RemoveMenus", "SetActiveObject(null)", "OnUIDeactivate"}));
    EXPECT_FALSE(IsWindowVisible(view));
    // After SetMenu(null) the frame shows the host's own menu again.
    EXPECT_EQ(GetMenu(container.Frame()), container.HostMenu());
    EXPECT_EQ(container.ActiveObject(), nullptr);

    // In-place deactivation: the viewer and its windows go.
    mark = container.calls.size();
    ASSERT_EQ(inPlace->InPlaceDeactivate(), S_OK);
    EXPECT_EQ(After(container.calls, mark), (std::vector<std::string>{"OnInPlaceDeactivate"}));
    EXPECT_FALSE(IsWindow(page));
    HWND none = page;
    // With no windows left, GetWindow fails but still writes null to the out parameter; it was
    // first set to the old page handle so that this write can be seen.
    EXPECT_EQ(inPlace->GetWindow(&none), E_FAIL);
    EXPECT_EQ(none, nullptr);

    // Without a site nothing activates; a site alone brings no viewer back;
    // a new view does.
    ComPtr<IOleDocumentView> oldView = As<IOleDocumentView>(document.Get(), IID_IOleDocumentView);
    // The view has lost its in-place site through deactivation, so UIActivate fails before the
    // host is called.
    EXPECT_EQ(oldView->UIActivate(TRUE), E_FAIL);
    EXPECT_EQ(oldView->SetInPlaceSite(&container), S_OK);
    mark = container.calls.size();
    // With a site set again, the host still gets the activation calls, but UIActivate fails and
    // InsertMenus and SetMenu are missing because no viewer exists.
    EXPECT_EQ(oldView->UIActivate(TRUE), E_FAIL);
    EXPECT_EQ(After(container.calls, mark),
              (std::vector<std::string>{"SetActiveObject", "SetBorderSpace", "OnInPlaceActivate", "OnUIActivate"}))
        << "the host is told, but no menu is merged without a viewer";
    // Undoes that half activation, so the new view starts from an inactive object.
    EXPECT_EQ(inPlace->InPlaceDeactivate(), S_OK);
    ComPtr<IOleDocument> doc = As<IOleDocument>(document.Get(), IID_IOleDocument);
    ComPtr<IOleDocumentView> newView;
    ASSERT_EQ(doc->CreateView(&container, nullptr, 0, newView.Addr()), S_OK);
    // A view made by CreateView with the container as site builds a viewer again, so UIActivate
    // succeeds and a page window exists.
    EXPECT_EQ(newView->UIActivate(TRUE), S_OK);
    EXPECT_TRUE(IsWindow(container.PageWindow()));
    EXPECT_EQ(container.Close(), S_OK);
    // Closing through the container restores the host menu on the frame.
    EXPECT_EQ(GetMenu(container.Frame()), container.HostMenu());
}

TEST_F(Activation, MergedMenuBarAndAMenuCommandThroughIt)
{
    TestContainer container;
    ComPtr<IUnknown> document = Document();
    ASSERT_EQ(container.Host(document.Get()), S_OK);
    // The host's File group, the viewer's View menu, then the TIF engine's Tools pop-up.
    EXPECT_EQ(MenuBar(container.Frame()), (std::vector<std::u16string>{u"文件(&F)", u"视图(&V)", u"工具(&T)"}));
    // Position 1 of the merged bar is the viewer's View pop-up.
    HMENU view = GetSubMenu(GetMenu(container.Frame()), 1);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(MenuText(view, 0), u"缩放(&Z)");
    EXPECT_EQ(GetMenuItemCount(view), 14);
    // The IDs at these positions pin the command numbers the viewer uses; position 6's ID is the
    // one the host must never see below.
    EXPECT_EQ(GetMenuItemID(view, 3), 35045u);
    EXPECT_EQ(GetMenuItemID(view, 6), 35017u);
    EXPECT_EQ(MenuText(view, 13), u"书签栏(&B)");

    // Alt+V, then A ("放大(&A)"): the frame's menu loop picks the object's
    // item and the menu descriptor takes the command to the viewer.
    HWND status = StatusBar(container.PageWindow());
    ASSERT_NE(status, nullptr);
    // Status bar part 3 shows the zoom; the menu command below must change it.
    EXPECT_EQ(StatusText(status, 3), u"缩放100%");
    ChooseFromMenu(container.Frame(), 'v', 'A');
    EXPECT_EQ(StatusText(status, 3), u"缩放110%");
    // frameCommands holds the WM_COMMAND wParams that reached the frame; LOWORD is the command ID.
    for (WPARAM command : container.frameCommands)
        EXPECT_NE(LOWORD(command), 35017) << "the host never sees the object's command";

    EXPECT_EQ(container.Close(), S_OK);
    // After closing, only the host's File group is left on the bar.
    EXPECT_EQ(MenuBar(container.Frame()), (std::vector<std::u16string>{u"文件(&F)"}));
}

TEST_F(Activation, FailedInsertMenusShowsNoObjectMenus)
{
    TestContainer::Options options;
    // The container is told to make InsertMenus fail; activation must still succeed and the viewer
    // must still be built.
    options.failInsertMenus = true;
    TestContainer container(options);
    ComPtr<IUnknown> document = Document();
    ASSERT_EQ(container.Host(document.Get()), S_OK);
    EXPECT_EQ(container.calls.back(), "SetMenu(null)") << "SetMenu still comes, with no shared menu";
    EXPECT_EQ(MenuBar(container.Frame()), (std::vector<std::u16string>{u"文件(&F)"}));
    EXPECT_TRUE(IsWindow(container.PageWindow()));
    EXPECT_EQ(container.Close(), S_OK);
}

TEST_F(Activation, CommandTargetStatusAndExec)
{
    TestContainer container;
    ComPtr<IUnknown> document = Document();
    ComPtr<IOleCommandTarget> target = As<IOleCommandTarget>(document.Get(), IID_IOleCommandTarget);
    // cmdf starts as 0xFFFF so that a 0 result proves QueryStatus wrote it.
    OLECMD save = {OLECMDID_SAVE, 0xFFFF};
    ASSERT_EQ(target->QueryStatus(nullptr, 1, &save, nullptr), S_OK);
    EXPECT_EQ(save.cmdf, 0u) << "no viewer yet";
    // Exec needs a viewer; before hosting it fails even for a command that works once hosted.
    EXPECT_EQ(target->Exec(nullptr, OLECMDID_HIDETOOLBARS, 0, nullptr, nullptr), E_FAIL);

    ASSERT_EQ(container.Host(document.Get()), S_OK);
    struct Case {
        DWORD command;
        DWORD flags;
    } cases[] = {
        {OLECMDID_OPEN, 3},      {OLECMDID_NEW, 3},       {OLECMDID_SAVE, 3},   {OLECMDID_SAVEAS, 3},
        {OLECMDID_PRINT, 3},     {OLECMDID_PAGESETUP, 3}, {OLECMDID_PROPERTIES, 3},
        {OLECMDID_UPDATECOMMANDS, 3}, {OLECMDID_HIDETOOLBARS, 3}, {OLECMDID_CUT, 0}, {OLECMDID_COPY, 0},
    };
    std::vector<OLECMD> commands;
    for (const Case& c : cases)
        commands.push_back(OLECMD{c.command, 0xFFFF});
    OLECMDTEXT text = {};
    text.cmdtextf = OLECMDTEXTF_NAME;
    // Text fields are preset so that the reset to no name and zero characters can be checked.
    text.cwActual = 99;
    ASSERT_EQ(target->QueryStatus(nullptr, static_cast<ULONG>(commands.size()), commands.data(), &text), S_OK);
    for (size_t i = 0; i < commands.size(); ++i)
        EXPECT_EQ(commands[i].cmdf, cases[i].flags) << "command " << cases[i].command;
    EXPECT_EQ(text.cmdtextf, 0u);
    EXPECT_EQ(text.cwActual, 0u);

    // An arbitrary group GUID, used only to check that a non-null group is rejected.
    const GUID group = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(target->QueryStatus(&group, 1, &save, nullptr), OLECMDERR_E_UNKNOWNGROUP);
    // A null command array is rejected even when the count is 1.
    EXPECT_EQ(target->QueryStatus(nullptr, 1, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(target->Exec(&group, OLECMDID_SAVE, 0, nullptr, nullptr), OLECMDERR_E_UNKNOWNGROUP);
    // Asking for help on a supported command gives OLECMDERR_E_NOHELP instead of executing it.
    EXPECT_EQ(target->Exec(nullptr, OLECMDID_PRINT, OLECMDEXECOPT_SHOWHELP, nullptr, nullptr), OLECMDERR_E_NOHELP);
    EXPECT_EQ(target->Exec(nullptr, OLECMDID_CUT, 0, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(target->Exec(nullptr, OLECMDID_UPDATECOMMANDS, 0, nullptr, nullptr), S_OK);
    // The toolbar is a ReBar child of the view; HIDETOOLBARS must hide it.
    HWND rebar = FindWindowExW(GetParent(container.PageWindow()), nullptr, u"ReBarWindow32", nullptr);
    ASSERT_NE(rebar, nullptr);
    EXPECT_TRUE(IsWindowVisible(rebar));
    EXPECT_EQ(target->Exec(nullptr, OLECMDID_HIDETOOLBARS, 0, nullptr, nullptr), S_OK);
    EXPECT_FALSE(IsWindowVisible(rebar));
    EXPECT_EQ(container.Close(), S_OK);

    // An empty document: saving is supported but not enabled.
    TestContainer other;
    // Document(false) skips Load, so the object has no pages.
    ComPtr<IUnknown> empty = Document(false);
    ASSERT_EQ(other.Host(empty.Get()), S_OK);
    ComPtr<IOleCommandTarget> emptyTarget = As<IOleCommandTarget>(empty.Get(), IID_IOleCommandTarget);
    OLECMD emptyCommands[] = {{OLECMDID_SAVE, 0}, {OLECMDID_OPEN, 0}, {OLECMDID_CUT, 0}};
    ASSERT_EQ(emptyTarget->QueryStatus(nullptr, 3, emptyCommands, nullptr), S_OK);
    // With nothing loaded, save is only supported, open is supported and enabled, and cut stays 0.
    EXPECT_EQ(emptyCommands[0].cmdf, static_cast<DWORD>(OLECMDF_SUPPORTED));
    EXPECT_EQ(emptyCommands[1].cmdf, static_cast<DWORD>(OLECMDF_SUPPORTED | OLECMDF_ENABLED));
    EXPECT_EQ(emptyCommands[2].cmdf, 0u);
    EXPECT_EQ(other.Close(), S_OK);
}

TEST_F(Activation, ViewerHandsFileCommandsToTheHostsCommandTarget)
{
    TestContainer::Options options;
    // The container offers its own IOleCommandTarget, and hostStatus sets what its QueryStatus
    // reports for each command.
    options.commandTarget = true;
    TestContainer container(options);
    container.hostStatus[OLECMDID_SAVE] = OLECMDF_SUPPORTED | OLECMDF_ENABLED;
    container.hostStatus[OLECMDID_PRINT] = OLECMDF_SUPPORTED;
    ComPtr<IUnknown> document = Document();
    ASSERT_EQ(container.Host(document.Get()), S_OK);
    HWND view = GetParent(container.PageWindow());
    // The two commands are sent straight to the view as WM_COMMAND, with no menu involved; the
    // viewer decides whether to hand each one to the host.
    SendMessageW(view, WM_COMMAND, MAKEWPARAM(35003, 0), 0);
    SendMessageW(view, WM_COMMAND, MAKEWPARAM(35006, 0), 0);
    EXPECT_EQ(container.hostExecs, (std::vector<DWORD>{OLECMDID_SAVE})) << "print is not enabled by the host";
    // The host's own Exec is never handed back to it.
    ComPtr<IOleCommandTarget> target = As<IOleCommandTarget>(document.Get(), IID_IOleCommandTarget);
    container.hostExecs.clear();
    // Exec from the host must be handled by the object itself; passing it back would let host and
    // object call each other in a loop.
    EXPECT_EQ(target->Exec(nullptr, OLECMDID_PRINTPREVIEW, 0, nullptr, nullptr), S_OK);
    EXPECT_TRUE(container.hostExecs.empty());
    EXPECT_EQ(container.Close(), S_OK);
}

TEST_F(Activation, Extent)
{
    // Extents are in HIMETRIC, 2540 units per inch, so expected values are worked out from the
    // screen's DPI.
    HDC screen = GetDC(nullptr);
    int dpiX = GetDeviceCaps(screen, LOGPIXELSX);
    int dpiY = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    TestContainer container;
    ComPtr<IUnknown> document = Document();
    ComPtr<IOleObject> object = As<IOleObject>(document.Get(), IID_IOleObject);
    SIZEL size = {};
    ASSERT_EQ(object->GetExtent(DVASPECT_CONTENT, &size), S_OK);
    // Before hosting, a 400 x 400 pixel size is reported, converted with integer division.
    EXPECT_EQ(size.cx, 400 * 2540 / dpiX) << "400 x 400 pixels before anything (10583 at 96 dpi)";
    EXPECT_EQ(size.cy, 400 * 2540 / dpiY);
    EXPECT_EQ(object->GetExtent(DVASPECT_ICON, &size), DV_E_DVASPECT);
    EXPECT_EQ(object->GetExtent(DVASPECT_CONTENT, nullptr), E_POINTER);
    EXPECT_EQ(object->SetExtent(DVASPECT_CONTENT, nullptr), E_POINTER);
    EXPECT_EQ(object->SetExtent(DVASPECT_THUMBNAIL, &size), DV_E_DVASPECT);

    SIZEL zero = {0, 0};
    ASSERT_EQ(object->SetExtent(DVASPECT_CONTENT, &zero), S_OK);
    ASSERT_EQ(object->GetExtent(DVASPECT_CONTENT, &size), S_OK);
    // A zero extent is not stored as zero: at 96 dpi it reads back as 300 * 2540 / 96 = 7937 and
    // 200 * 2540 / 96 = 5291.
    EXPECT_EQ(size.cx, 300 * 2540 / dpiX) << "an empty extent reads as 300 x 200";
    EXPECT_EQ(size.cy, 200 * 2540 / dpiY);

    ASSERT_EQ(container.Host(document.Get()), S_OK);
    RECT client;
    GetClientRect(container.Frame(), &client);
    ASSERT_EQ(object->GetExtent(DVASPECT_CONTENT, &size), S_OK);
    // Once hosted, the extent follows the view's rectangle, which fills the frame's client area.
    EXPECT_EQ(size.cx, client.right * 2540 / dpiX) << "the view's rectangle";
    // The same size again tells the site nothing; another size moves the
    // position rectangle's right and bottom only.
    SIZEL same = {MulDiv(client.right, 2540, dpiX), MulDiv(client.bottom, 2540, dpiY)};
    ASSERT_EQ(object->SetExtent(DVASPECT_CONTENT, &same), S_OK);
    EXPECT_EQ(container.posRectChanges, 0);
    // At 96 dpi, MulDiv(500, 2540, 96) = 13229 HIMETRIC, which converts back to 500 pixels in the
    // position rectangle sent to the site.
    SIZEL bigger = {MulDiv(500, 2540, dpiX), MulDiv(300, 2540, dpiY)};
    ASSERT_EQ(object->SetExtent(DVASPECT_CONTENT, &bigger), S_OK);
    EXPECT_EQ(container.posRectChanges, 1);
    EXPECT_EQ(container.lastPosRect.left, 0);
    EXPECT_EQ(container.lastPosRect.top, 0);
    EXPECT_EQ(container.lastPosRect.right, 500);
    EXPECT_EQ(container.lastPosRect.bottom, 300);
    EXPECT_EQ(container.Close(), S_OK);
}

// An advise sink that only counts OnClose. AddRef and Release return fixed counts and never
// delete, because the sink lives on the test's stack; it must be unadvised before it goes out of
// scope.
class CloseSink : public IAdviseSink {
public:
    int closes = 0;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IAdviseSink)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP_(void) OnDataChange(FORMATETC*, STGMEDIUM*) override {}
    STDMETHODIMP_(void) OnViewChange(DWORD, LONG) override {}
    STDMETHODIMP_(void) OnRename(IMoniker*) override {}
    STDMETHODIMP_(void) OnSave() override {}
    STDMETHODIMP_(void) OnClose() override { ++closes; }
};

TEST_F(Activation, CloseSavesOnlyWhatIsDirtyAndAskedFor)
{
    struct Case {
        bool dirty;
        DWORD option;
        int saves;
    } cases[] = {
        {true, OLECLOSE_SAVEIFDIRTY, 1}, {true, OLECLOSE_PROMPTSAVE, 1}, {true, OLECLOSE_NOSAVE, 0},
        {false, OLECLOSE_SAVEIFDIRTY, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        TestContainer container;
        ComPtr<IUnknown> document = Document();
        if (c.dirty)
            As<IPersistStreamInit>(document.Get(), IID_IPersistStreamInit)->InitNew();
        ComPtr<IOleObject> object = As<IOleObject>(document.Get(), IID_IOleObject);
        CloseSink sink;
        DWORD cookie = 0;
        // Advise is set up before hosting, so that Close can be checked to notify the sink exactly
        // once in every case.
        ASSERT_EQ(object->Advise(&sink, &cookie), S_OK);
        ASSERT_EQ(container.Host(document.Get()), S_OK);
        HWND page = container.PageWindow();
        size_t mark = container.calls.size();
        EXPECT_EQ(object->Close(c.option), S_OK);
        EXPECT_EQ(container.saveObjectCalls, c.saves);
        EXPECT_EQ(sink.closes, 1);
        std::vector<std::string> closing = {"SetMenu(null)", "RemoveMenus", "SetActiveObject(null)",
                                            "OnUIDeactivate", "OnInPlaceDeactivate"};
        // When a save happens, SaveObject comes last, after in-place deactivation has been
        // reported.
        if (c.saves)
            closing.push_back("SaveObject");
        EXPECT_EQ(After(container.calls, mark), closing);
        EXPECT_FALSE(IsWindow(page));
        // Unadvise runs before the stack sink is destroyed at the end of the iteration.
        object->Unadvise(cookie);
        object->SetClientSite(nullptr);
        container.LetGo();
    }
}

TEST_F(Activation, TheFirstPageOnScreenIsWhatTheFormatEngineDraws)
{
    // The DLL's own TIF and PDF engines: the page on screen must become,
    // pixel for pixel, what the same engine draws for that page and size.
    FillDocumentTypeTable();
    std::vector<unsigned char> pdf = zelotest::MakePdfBytes(2);
    ASSERT_TRUE(zelotest::WriteHostFile(dir.HostFile("two.pdf"), pdf));
    struct Case {
        const CLSID* clsid;
        const char* file;
    } cases[] = {{&kTif, "three.tif"}, {&kPdf, "two.pdf"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(getClassObject(*c.clsid, IID_IClassFactory, factory.Out()), S_OK);
        ComPtr<IPersistFile> file;
        // The object is created straight as IPersistFile and hosted through that pointer, without
        // the Document helper.
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPersistFile, file.Out()), S_OK);
        ASSERT_EQ(file->Load(dir.Path(c.file).c_str(), STGM_READ), S_OK);
        TestContainer container;
        ASSERT_EQ(container.Host(file.Get()), S_OK);
        HWND page = container.PageWindow();
        ASSERT_TRUE(IsWindow(page));

        // Where the first page lies: the same layout, computed here.
        std::unique_ptr<DocumentEngine> engine(CreateEngine(*c.clsid));
        ASSERT_EQ(engine->LoadFromFile(dir.Path(c.file).c_str(), 0), S_OK);
        PrintSetup paper;
        // Paper setup and page geometry are rebuilt the same way the viewer builds them, from the
        // page window, the screen DPI and the page window's client size.
        paper.Init(page, 1, engine->GetPageCount());
        HDC screen = GetDC(nullptr);
        PageGeometry layout;
        layout.Init(GetDeviceCaps(screen, LOGPIXELSX));
        ReleaseDC(nullptr, screen);
        layout.SetPaper(paper.PaperWidth(), paper.PaperHeight(), paper.Margins());
        RECT client;
        GetClientRect(page, &client);
        layout.Layout(engine->GetPageCount(), engine->GetPageRotation(0), client.right, client.bottom);
        // The first page's box in page window coordinates; it may stick out past the client area.
        RECT box = layout.PageBoxInWindow(0, 0, 0);
        int width = box.right - box.left;
        int height = box.bottom - box.top;
        RECT clip = {0, 0, width, height};
        // The reference page is drawn at the box's size with its origin at 0,0, so a shown pixel
        // at (x, y) matches the reference at (x - box.left, y - box.top).
        zelotest::Pixels own = zelotest::RenderInto(width, height, RGB(255, 255, 255), [&](HDC dc) {
            engine->DrawPage(dc, FALSE, width, height, 0, nullptr, RGB(255, 255, 255), &clip, 0);
        });
        RECT visible;
        // Only the part of the box inside the client area can be compared.
        IntersectRect(&visible, &box, &client);
        // Starting at -1 makes the loop capture at least once; it retries up to 100 times, 50 ms
        // apart, until the screen matches exactly.
        int different = -1;
        for (int attempt = 0; attempt < 100 && different != 0; ++attempt) {
            TestContainer::Pump(50);
            zelotest::Pixels shown = CaptureClient(page);
            different = 0;
            for (int y = visible.top; y < visible.bottom; ++y)
                for (int x = visible.left; x < visible.right; ++x)
                    different += shown.At(x, y) != own.At(x - box.left, y - box.top);
        }
        EXPECT_EQ(different, 0);
        // Requires more than 100000 compared pixels, so a tiny or empty visible area cannot pass
        // by matching nothing.
        EXPECT_GT((visible.right - visible.left) * (visible.bottom - visible.top), 100000);
        EXPECT_EQ(container.Close(), S_OK);
    }
}

TEST_F(Activation, SmallContracts)
{
    TestContainer container;
    ComPtr<IUnknown> document = Document();
    ComPtr<IOleObject> object = As<IOleObject>(document.Get(), IID_IOleObject);
    DWORD status = 0;
    EXPECT_EQ(object->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
    // The exact misc status bits the object reports for content; other aspects are rejected.
    EXPECT_EQ(status, 0x20181u);
    EXPECT_EQ(object->GetMiscStatus(DVASPECT_ICON, &status), DV_E_DVASPECT);
    CLSID clsid = {};
    EXPECT_EQ(object->GetUserClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, kTif));
    EXPECT_EQ(object->SetHostNames(u"host", u"doc"), S_OK);
    EXPECT_EQ(object->Unadvise(7), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(object->EnumAdvise(nullptr), E_POINTER);
    // Out pointers are preset to a non-null value so that the test can see the failing calls reset
    // them to null.
    IMoniker* moniker = reinterpret_cast<IMoniker*>(1);
    EXPECT_EQ(object->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_OBJFULL, &moniker), E_NOTIMPL);
    EXPECT_EQ(moniker, nullptr);
    EXPECT_EQ(object->SetClientSite(&container), S_OK);
    ComPtr<IOleClientSite> site;
    EXPECT_EQ(object->GetClientSite(site.Addr()), S_OK);
    EXPECT_EQ(site.Get(), static_cast<IOleClientSite*>(&container));
    site.Reset();
    EXPECT_EQ(object->SetClientSite(nullptr), S_OK);
    EXPECT_EQ(object->GetClientSite(site.Addr()), S_OK);
    EXPECT_EQ(site.Get(), nullptr);

    ComPtr<IOleDocument> doc = As<IOleDocument>(document.Get(), IID_IOleDocument);
    // Preset to a non-zero value so that the zero result proves the call wrote it.
    DWORD docStatus = 9;
    EXPECT_EQ(doc->GetDocMiscStatus(&docStatus), S_OK);
    EXPECT_EQ(docStatus, 0u);
    EXPECT_EQ(doc->CreateView(nullptr, nullptr, 0, nullptr), E_INVALIDARG);
    IEnumOleDocumentViews* views = reinterpret_cast<IEnumOleDocumentViews*>(1);
    IOleDocumentView* view = reinterpret_cast<IOleDocumentView*>(1);
    EXPECT_EQ(doc->EnumViews(&views, &view), E_NOTIMPL);
    EXPECT_EQ(views, nullptr);
    EXPECT_EQ(view, nullptr);

    ComPtr<IOleDocumentView> docView = As<IOleDocumentView>(document.Get(), IID_IOleDocumentView);
    ComPtr<IOleInPlaceSite> noSite;
    // No in-place site has been set, so GetInPlaceSite fails.
    EXPECT_EQ(docView->GetInPlaceSite(noSite.Addr()), E_FAIL);
    ComPtr<IUnknown> owner;
    EXPECT_EQ(docView->GetDocument(owner.Addr()), S_OK);
    EXPECT_TRUE(owner);
    RECT rect = {1, 2, 3, 4};
    // Without a viewer, SetRect only stores the rectangle, and GetRect returns it unchanged.
    EXPECT_EQ(docView->SetRect(&rect), S_OK);
    RECT back = {};
    EXPECT_EQ(docView->GetRect(&back), S_OK);
    EXPECT_TRUE(EqualRect(&rect, &back));
    EXPECT_EQ(docView->GetRect(nullptr), E_INVALIDARG);
    EXPECT_EQ(docView->SaveViewState(nullptr), E_NOTIMPL);
    ComPtr<IOleInPlaceObject> inPlace = As<IOleInPlaceObject>(document.Get(), IID_IOleInPlaceObject);
    EXPECT_EQ(inPlace->SetObjectRects(nullptr, nullptr), E_INVALIDARG);
    ComPtr<IOleInPlaceActiveObject> active = As<IOleInPlaceActiveObject>(document.Get(), IID_IOleInPlaceActiveObject);
    EXPECT_EQ(active->TranslateAccelerator(nullptr), E_NOTIMPL);
    // These two calls succeed without a viewer or a site, while TranslateAccelerator is not
    // implemented.
    EXPECT_EQ(active->OnFrameWindowActivate(TRUE), S_OK);
    EXPECT_EQ(active->EnableModeless(FALSE), S_OK);
}

} // namespace
