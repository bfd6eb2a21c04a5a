/*
 * A top-level frame window with a File menu that hosts one OLE object and records what the object
 * asks of its container. The constructor registers the frame class, builds the menu and frame, and
 * stores this in GWLP_USERDATA for FrameProc. Host gets IOleObject, sets this as client site and
 * runs a verb in the frame's client area. Close closes the object and drops the site. Overridden
 * interface methods log into public counters and fields, then delegate to ContainerSites.
 * CaptureClient copies a window's client area into Pixels.
 */
#include "support/TestContainer.h"

namespace zelotest {

namespace {

constexpr const WCHAR* kFrameClass = u"ZeloTestContainerFrame";

void RegisterFrameClass(WNDPROC proc)
{
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof(existing);
    // Class registration is per process, so a later container reuses the class already registered.
    if (GetClassInfoExW(GetModuleHandleW(nullptr), kFrameClass, &existing))
        return;
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.lpszClassName = kFrameClass;
    RegisterClassExW(&wc);
}

} // namespace

TestContainer::TestContainer(const Options& options) : options_(options)
{
    offerDocumentSite_ = options.documentSite;
    offerServices_ = options.containerDispatch != nullptr;
    containerDispatch_ = options.containerDispatch;
    RegisterFrameClass(FrameProc);
    hostMenu_ = CreateMenu();
    filePopup_ = CreatePopupMenu();
    AppendMenuW(filePopup_, MF_STRING, kFileOpen, u"打开(&O)...");
    AppendMenuW(filePopup_, MF_STRING, kFileExit, u"退出(&X)");
    AppendMenuW(hostMenu_, MF_POPUP, reinterpret_cast<UINT_PTR>(filePopup_), u"文件(&F)");
    RECT rect = {0, 0, options.width, options.height};
    // Growing the rect for the caption, borders and menu bar makes the client area exactly
    // options.width by options.height.
    AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, TRUE, 0);
    frame_ = CreateWindowExW(0, kFrameClass, u"Zelo test container", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 20, 20,
                             rect.right - rect.left, rect.bottom - rect.top, nullptr, hostMenu_,
                             GetModuleHandleW(nullptr), this);
    // FrameProc reads this slot, so messages sent during CreateWindowExW find no container and
    // only reach DefWindowProcW.
    SetWindowLongPtrW(frame_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ShowWindow(frame_, SW_SHOW);
    UpdateWindow(frame_);
    // Without a window manager nothing raises new windows: do it here.
    SetForegroundWindow(frame_);
    SetActiveWindow(frame_);
    // With 0 the pump makes one dispatch pass and does not wait.
    Pump(0);
}

TestContainer::~TestContainer()
{
    // The object is released first. The userdata is then cleared so FrameProc ignores messages
    // during destruction. The menu is detached so DestroyWindow leaves it alone, and DestroyMenu
    // then frees it together with its popup.
    LetGo();
    if (activeObject_) {
        activeObject_->Release();
        activeObject_ = nullptr;
    }
    if (frame_) {
        SetWindowLongPtrW(frame_, GWLP_USERDATA, 0);
        ::SetMenu(frame_, nullptr);
        DestroyWindow(frame_);
    }
    DestroyMenu(hostMenu_);
}

HRESULT TestContainer::Host(IUnknown* object, LONG verb)
{
    LetGo();
    // LetGo drops any previously hosted object. On failure nothing is hosted and the error is
    // returned.
    HRESULT hr = object->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object_));
    if (FAILED(hr))
        return hr;
    object_->SetClientSite(this);
    RECT client;
    GetClientRect(frame_, &client);
    // The verb gets this as the client site, the frame as parent window, and its client rect as
    // position.
    hr = object_->DoVerb(verb, nullptr, this, 0, frame_, &client);
    Pump(0);
    return hr;
}

HRESULT TestContainer::Close(DWORD saveOption)
{
    if (!object_)
        return E_FAIL;
    HRESULT hr = object_->Close(saveOption);
    // The site is cleared whatever Close returned.
    object_->SetClientSite(nullptr);
    LetGo();
    return hr;
}

// At least one pass always runs. When ms is nonzero, each pass waits up to 5 ms for input, and the
// unsigned subtraction stays correct when the tick count wraps.
void TestContainer::Pump(DWORD ms)
{
    DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (ms)
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    } while (GetTickCount() - start < ms);
}

LRESULT CALLBACK TestContainer::FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<TestContainer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self) {
        // The whole wParam is kept, so both the command id and the notification code can be
        // checked.
        if (msg == WM_COMMAND)
            self->frameCommands.push_back(wParam);
        // Resizing the frame stretches the view over its new client area.
        if (msg == WM_SIZE && self->view_) {
            RECT client = {0, 0, LOWORD(lParam), HIWORD(lParam)};
            self->view_->SetRect(&client);
        }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// --- IUnknown ---

HRESULT TestContainer::QueryInterface(REFIID riid, void** ppv)
{
    // IOleCommandTarget is offered only when the options ask for it; every other interface comes
    // from ContainerSites.
    if (ppv && IsEqualIID(riid, IID_IOleCommandTarget) && options_.commandTarget) {
        *ppv = static_cast<IOleCommandTarget*>(this);
        AddRef();
        return S_OK;
    }
    return ContainerSites::QueryInterface(riid, ppv);
}

// --- IOleClientSite ---

HRESULT TestContainer::SaveObject()
{
    Note("SaveObject");
    ++saveObjectCalls;
    return S_OK;
}

// --- IOleInPlaceSite ---

HRESULT TestContainer::OnPosRectChange(LPCRECT rect)
{
    Note("OnPosRectChange");
    ++posRectChanges;
    if (rect)
        lastPosRect = *rect;
    return S_OK;
}

// --- IOleInPlaceFrame ---

HRESULT TestContainer::InsertMenus(HMENU shared, LPOLEMENUGROUPWIDTHS widths)
{
    // With failInsertMenus the call is logged and fails without building the shared menu.
    if (options_.failInsertMenus) {
        Note("InsertMenus");
        return E_FAIL;
    }
    return ContainerSites::InsertMenus(shared, widths);
}

HRESULT TestContainer::SetMenu(HMENU shared, HOLEMENU descriptor, HWND activeObjectWindow)
{
    // The last arguments are kept for tests before the base installs the menu.
    installedMenu = shared;
    installedDescriptor = descriptor;
    installedActiveWindow = activeObjectWindow;
    return ContainerSites::SetMenu(shared, descriptor, activeObjectWindow);
}

// --- IOleCommandTarget ---

HRESULT TestContainer::QueryStatus(const GUID*, ULONG count, OLECMD* commands, OLECMDTEXT*)
{
    // A failing hostStatusResult fails the whole query and leaves commands untouched. Any command
    // missing from hostStatus gets cmdf 0.
    if (FAILED(hostStatusResult))
        return hostStatusResult;
    for (ULONG i = 0; i < count; ++i) {
        auto it = hostStatus.find(commands[i].cmdID);
        commands[i].cmdf = it == hostStatus.end() ? 0 : it->second;
    }
    return S_OK;
}

HRESULT TestContainer::Exec(const GUID*, DWORD id, DWORD, VARIANT*, VARIANT*)
{
    // Every id is recorded; group, options and arguments are ignored.
    hostExecs.push_back(id);
    return hostExecResult;
}

// --- captures ---

Pixels CaptureClient(HWND window, bool print)
{
    RECT client;
    GetClientRect(window, &client);
    // PrintWindow makes the window paint itself into the bitmap. The BitBlt path copies from the
    // window's DC instead, so it gets what is on screen. GetClientRect's origin is 0, so right and
    // bottom are the width and height.
    if (print) {
        return RenderInto(client.right, client.bottom, RGB(0, 0, 0),
                          [&](HDC dc) { PrintWindow(window, dc, PW_CLIENTONLY); });
    }
    HDC source = GetDC(window);
    Pixels pixels = RenderInto(client.right, client.bottom, RGB(0, 0, 0), [&](HDC dc) {
        BitBlt(dc, 0, 0, client.right, client.bottom, source, 0, 0, SRCCOPY);
    });
    ReleaseDC(window, source);
    return pixels;
}

} // namespace zelotest
