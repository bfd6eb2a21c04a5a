#include "support/TestContainer.h"

namespace zelotest {

namespace {

constexpr const WCHAR* kFrameClass = u"ZeloTestContainerFrame";
// {B722BE00-4E68-101B-A2BC-00AA00404770}
const GUID kContainerDispatchService = {0xb722be00, 0x4e68, 0x101b, {0xa2, 0xbc, 0x00, 0xaa, 0x00, 0x40, 0x47, 0x70}};

void RegisterFrameClass(WNDPROC proc)
{
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof(existing);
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
    RegisterFrameClass(FrameProc);
    hostMenu_ = CreateMenu();
    filePopup_ = CreatePopupMenu();
    AppendMenuW(filePopup_, MF_STRING, kFileOpen, u"打开(&O)...");
    AppendMenuW(filePopup_, MF_STRING, kFileExit, u"退出(&X)");
    AppendMenuW(hostMenu_, MF_POPUP, reinterpret_cast<UINT_PTR>(filePopup_), u"文件(&F)");
    RECT rect = {0, 0, options.width, options.height};
    AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, TRUE, 0);
    frame_ = CreateWindowExW(0, kFrameClass, u"Zelo test container", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 20, 20,
                             rect.right - rect.left, rect.bottom - rect.top, nullptr, hostMenu_,
                             GetModuleHandleW(nullptr), this);
    SetWindowLongPtrW(frame_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ShowWindow(frame_, SW_SHOW);
    UpdateWindow(frame_);
    // Without a window manager nothing raises new windows: do it here.
    SetForegroundWindow(frame_);
    SetActiveWindow(frame_);
    Pump(0);
}

TestContainer::~TestContainer()
{
    LetGo();
    if (activeObject) {
        activeObject->Release();
        activeObject = nullptr;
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
    HRESULT hr = object->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object_));
    if (FAILED(hr))
        return hr;
    object_->SetClientSite(this);
    RECT client;
    GetClientRect(frame_, &client);
    hr = object_->DoVerb(verb, nullptr, this, 0, frame_, &client);
    Pump(0);
    return hr;
}

HRESULT TestContainer::Close(DWORD saveOption)
{
    if (!object_)
        return E_FAIL;
    HRESULT hr = object_->Close(saveOption);
    object_->SetClientSite(nullptr);
    LetGo();
    return hr;
}

void TestContainer::LetGo()
{
    if (view_) {
        view_->Release();
        view_ = nullptr;
    }
    if (object_) {
        object_->Release();
        object_ = nullptr;
    }
}

HWND TestContainer::PageWindow() const
{
    if (!object_)
        return nullptr;
    IOleInPlaceObject* inPlace = nullptr;
    HWND window = nullptr;
    if (SUCCEEDED(object_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
        inPlace->GetWindow(&window);
        inPlace->Release();
    }
    return window;
}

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
        if (msg == WM_COMMAND)
            self->frameCommands.push_back(wParam);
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
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite))
        *ppv = static_cast<IOleClientSite*>(this);
    else if (IsEqualIID(riid, IID_IOleDocumentSite) && options_.documentSite)
        *ppv = static_cast<IOleDocumentSite*>(this);
    else if (IsEqualIID(riid, IID_IOleInPlaceSite) || IsEqualIID(riid, IID_IOleWindow))
        *ppv = static_cast<IOleInPlaceSite*>(this);
    else if (IsEqualIID(riid, IID_IOleInPlaceFrame) || IsEqualIID(riid, IID_IOleInPlaceUIWindow))
        *ppv = static_cast<IOleInPlaceFrame*>(this);
    else if (IsEqualIID(riid, IID_IOleCommandTarget) && options_.commandTarget)
        *ppv = static_cast<IOleCommandTarget*>(this);
    else if (IsEqualIID(riid, IID_IServiceProvider) && options_.containerDispatch)
        *ppv = static_cast<IServiceProvider*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// --- IOleClientSite ---

HRESULT TestContainer::SaveObject()
{
    calls.push_back("SaveObject");
    ++saveObjectCalls;
    return S_OK;
}

HRESULT TestContainer::GetMoniker(DWORD, DWORD, IMoniker** moniker)
{
    if (moniker)
        *moniker = nullptr;
    return E_NOTIMPL;
}

HRESULT TestContainer::GetContainer(IOleContainer** container)
{
    if (container)
        *container = nullptr;
    return E_NOINTERFACE;
}

// --- IOleDocumentSite: the host's side of activation ---

HRESULT TestContainer::ActivateMe(IOleDocumentView* view)
{
    calls.push_back("ActivateMe");
    if (view_) {
        view_->Release();
        view_ = nullptr;
    }
    HRESULT hr;
    if (view) {
        view->AddRef();
        view_ = view;
        hr = view_->SetInPlaceSite(this);
    } else {
        IOleDocument* document = nullptr;
        hr = object_ ? object_->QueryInterface(IID_IOleDocument, reinterpret_cast<void**>(&document)) : E_FAIL;
        if (FAILED(hr))
            return hr;
        hr = document->CreateView(this, nullptr, 0, &view_);
        document->Release();
        if (FAILED(hr))
            return hr;
    }
    hr = view_->UIActivate(TRUE);
    RECT client;
    GetClientRect(frame_, &client);
    view_->SetRect(&client);
    view_->Show(TRUE);
    return hr;
}

// --- IOleWindow, IOleInPlaceSite ---

HRESULT TestContainer::GetWindow(HWND* window)
{
    if (!window)
        return E_POINTER;
    *window = frame_;
    return S_OK;
}

HRESULT TestContainer::OnInPlaceActivate()
{
    calls.push_back("OnInPlaceActivate");
    return S_OK;
}

HRESULT TestContainer::OnUIActivate()
{
    calls.push_back("OnUIActivate");
    return S_OK;
}

HRESULT TestContainer::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                        LPRECT clip, LPOLEINPLACEFRAMEINFO info)
{
    calls.push_back("GetWindowContext");
    if (!frame || !document || !position || !clip || !info)
        return E_POINTER;
    AddRef();
    *frame = static_cast<IOleInPlaceFrame*>(this);
    *document = nullptr;
    GetClientRect(frame_, position);
    *clip = *position;
    info->fMDIApp = FALSE;
    info->hwndFrame = frame_;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
}

HRESULT TestContainer::OnUIDeactivate(BOOL)
{
    calls.push_back("OnUIDeactivate");
    return S_OK;
}

HRESULT TestContainer::OnInPlaceDeactivate()
{
    calls.push_back("OnInPlaceDeactivate");
    return S_OK;
}

HRESULT TestContainer::OnPosRectChange(LPCRECT rect)
{
    calls.push_back("OnPosRectChange");
    ++posRectChanges;
    if (rect)
        lastPosRect = *rect;
    return S_OK;
}

// --- IOleInPlaceUIWindow, IOleInPlaceFrame ---

HRESULT TestContainer::SetBorderSpace(LPCBORDERWIDTHS)
{
    calls.push_back("SetBorderSpace");
    return S_OK;
}

HRESULT TestContainer::SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR)
{
    calls.push_back(object ? "SetActiveObject" : "SetActiveObject(null)");
    if (object)
        object->AddRef();
    IOleInPlaceActiveObject* old = activeObject;
    activeObject = object;
    if (old)
        old->Release();
    return S_OK;
}

HRESULT TestContainer::InsertMenus(HMENU shared, LPOLEMENUGROUPWIDTHS widths)
{
    calls.push_back("InsertMenus");
    if (options_.failInsertMenus)
        return E_FAIL;
    InsertMenuW(shared, 0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(filePopup_), u"文件(&F)");
    widths->width[0] = 1;
    widths->width[2] = 0;
    widths->width[4] = 0;
    return S_OK;
}

HRESULT TestContainer::SetMenu(HMENU shared, HOLEMENU descriptor, HWND activeObjectWindow)
{
    calls.push_back(shared ? "SetMenu" : "SetMenu(null)");
    installedMenu = shared;
    installedDescriptor = descriptor;
    installedActiveWindow = activeObjectWindow;
    if (shared) {
        ::SetMenu(frame_, shared);
        OleSetMenuDescriptor(descriptor, frame_, activeObjectWindow, nullptr, nullptr);
    } else {
        ::SetMenu(frame_, hostMenu_);
        OleSetMenuDescriptor(nullptr, frame_, nullptr, nullptr, nullptr);
    }
    DrawMenuBar(frame_);
    return S_OK;
}

HRESULT TestContainer::RemoveMenus(HMENU shared)
{
    calls.push_back("RemoveMenus");
    // The host takes back its own pop-ups, found by handle.
    for (int i = GetMenuItemCount(shared) - 1; i >= 0; --i)
        if (GetSubMenu(shared, i) == filePopup_)
            RemoveMenu(shared, static_cast<UINT>(i), MF_BYPOSITION);
    return S_OK;
}

// --- IOleCommandTarget ---

HRESULT TestContainer::QueryStatus(const GUID*, ULONG count, OLECMD* commands, OLECMDTEXT*)
{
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
    hostExecs.push_back(id);
    return hostExecResult;
}

// --- IServiceProvider ---

HRESULT TestContainer::QueryService(REFGUID service, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (IsEqualGUID(service, kContainerDispatchService) && options_.containerDispatch)
        return options_.containerDispatch->QueryInterface(riid, ppv);
    return E_NOINTERFACE;
}

// --- captures ---

Pixels CaptureClient(HWND window, bool print)
{
    RECT client;
    GetClientRect(window, &client);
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
