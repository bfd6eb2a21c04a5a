/*
 * Turns ContainerSites into a runnable container. Create registers the frame class once and builds
 * a window whose menu bar has a File pop-up with Open, Close and Exit. FrameProc routes size,
 * command and close messages back to the instance stored in the window's user data. Open and
 * OpenObject replace any current document with a new object that DoVerb activates in place, and
 * CloseDocument closes and releases it and restores the host menu. Settle pumps messages for a
 * bounded time and Run until quit, while the title bar shows the document name and a star once a
 * change has been counted.
 */
#include "host/DemoContainer.h"

#include <commctrl.h>
#include <commdlg.h>

#include "model/DocumentTypeTable.h"

namespace {

constexpr const WCHAR* kFrameClass = u"ZeloDemoContainer";
constexpr UINT kOpen = 100;
constexpr UINT kClose = 101;
constexpr UINT kExit = 102;
// Command id treated as a document-change notice; it arrives on the same WM_COMMAND path as the
// menu ids.
constexpr UINT kDocumentChanged = 0x800;

std::u16string FileNameOf(const std::u16string& path)
{
    // Both separators are accepted, e.g. C:\docs/a.pdf gives a.pdf; a path without either is
    // returned whole.
    size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

} // namespace

DemoContainer::DemoContainer(ObjectMaker maker) : maker_(maker) {}

DemoContainer::~DemoContainer()
{
    // The document is closed before the window goes. The user data is then cleared, so the
    // WM_DESTROY that DestroyWindow sends reaches no instance and posts no quit message.
    CloseDocument();
    if (frame_) {
        SetWindowLongPtrW(frame_, GWLP_USERDATA, 0);
        DestroyWindow(frame_);
    }
    // Destroying the host bar also destroys filePopup_, which is attached to it as a submenu.
    if (hostMenu_)
        DestroyMenu(hostMenu_);
    if (containerDispatch_)
        containerDispatch_->Release();
}

void DemoContainer::SetContainerObject(IDispatch* object)
{
    // The new object is AddRef'd before the old one is released, so setting the object already
    // held keeps it alive.
    if (object)
        object->AddRef();
    if (containerDispatch_)
        containerDispatch_->Release();
    containerDispatch_ = object;
}

bool DemoContainer::Create(int width, int height)
{
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    // The class is registered only once per process; a second container finds it here and reuses
    // it.
    if (!GetClassInfoExW(GetModuleHandleW(nullptr), kFrameClass, &wc)) {
        wc = WNDCLASSEXW{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = FrameProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
        wc.lpszClassName = kFrameClass;
        if (!RegisterClassExW(&wc))
            return false;
    }
    // filePopup_ belongs to the host bar and is also lent to the object's shared menu by
    // InsertMenus.
    hostMenu_ = CreateMenu();
    filePopup_ = CreatePopupMenu();
    AppendMenuW(filePopup_, MF_STRING, kOpen, u"打开(&O)...");
    AppendMenuW(filePopup_, MF_STRING, kClose, u"关闭(&C)");
    AppendMenuW(filePopup_, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(filePopup_, MF_STRING, kExit, u"退出(&X)");
    AppendMenuW(hostMenu_, MF_POPUP, reinterpret_cast<UINT_PTR>(filePopup_), u"文件(&F)");
    RECT rect = {0, 0, width, height};
    // The outer size grows by the caption, the borders and one menu row (TRUE), so the client area
    // comes out at width x height.
    AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, TRUE, 0);
    frame_ = CreateWindowExW(0, kFrameClass, u"Zelo 文档容器", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                             rect.right - rect.left, rect.bottom - rect.top, nullptr, hostMenu_,
                             GetModuleHandleW(nullptr), nullptr);
    if (!frame_)
        return false;
    // Until this point FrameProc finds no instance, so the messages sent during CreateWindowExW go
    // straight to DefWindowProcW.
    SetWindowLongPtrW(frame_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ShowWindow(frame_, SW_SHOW);
    UpdateWindow(frame_);
    // Without a window manager nothing raises a new window but the program.
    SetForegroundWindow(frame_);
    SetActiveWindow(frame_);
    return true;
}

HRESULT DemoContainer::Open(const std::u16string& path)
{
    IUnknown* object = nullptr;
    std::string description;
    // A null maker yields E_FAIL without creating an object.
    HRESULT hr = maker_ ? maker_(path, &object, &description) : E_FAIL;
    if (FAILED(hr))
        return hr;
    hr = OpenObject(object, FileNameOf(path));
    // OpenObject keeps its own IOleObject reference from QueryInterface, so the maker's reference
    // is dropped whether or not opening succeeded.
    object->Release();
    return hr;
}

HRESULT DemoContainer::OpenObject(IUnknown* object, const std::u16string& title)
{
    // The current document is closed first, so after a failed QueryInterface no document remains
    // open.
    CloseDocument();
    HRESULT hr = object->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object_));
    if (FAILED(hr))
        return hr;
    title_ = title;
    UpdateTitle();
    // The client site is set before DoVerb, which runs with this as the active site and the
    // frame's client area as its rectangle; the object carries out in-place activation through the
    // site methods.
    object_->SetClientSite(this);
    object_->SetHostNames(u"Zelo 文档容器", title.c_str());
    RECT client;
    GetClientRect(frame_, &client);
    hr = object_->DoVerb(OLEIVERB_PRIMARY, nullptr, this, 0, frame_, &client);
    return hr;
}

void DemoContainer::CloseDocument(DWORD saveOption)
{
    // Close lets the object save according to saveOption (by default only if dirty) before the
    // client site is withdrawn; then the view, object and active object references are dropped.
    if (object_) {
        object_->Close(saveOption);
        object_->SetClientSite(nullptr);
    }
    ReleaseObject();
    if (activeObject_)
        activeObject_->Release();
    activeObject_ = nullptr;
    title_.clear();
    // The frame may already be gone, with frame_ nulled by WM_DESTROY. Otherwise the host bar is
    // put back in case a shared menu was still showing, and the client area is repainted.
    if (frame_) {
        ::SetMenu(frame_, hostMenu_);
        UpdateTitle();
        InvalidateRect(frame_, nullptr, TRUE);
    }
}

std::u16string DemoContainer::StatusText(int part) const
{
    // Reads part `part` of the status bar with control id 1016 under the page window's parent;
    // with no page or no such control, the zeroed buffer yields an empty string.
    HWND page = PageWindow();
    HWND status = page ? GetDlgItem(GetParent(page), 1016) : nullptr;
    WCHAR text[256] = {};
    if (status)
        SendMessageW(status, SB_GETTEXTW, part, reinterpret_cast<LPARAM>(text));
    return text;
}

std::vector<std::u16string> DemoContainer::MenuTitles() const
{
    std::vector<std::u16string> titles;
    // Reads whatever bar the frame shows, so while a menu is merged the titles are those of the
    // shared menu.
    HMENU bar = GetMenu(frame_);
    for (int i = 0; bar && i < GetMenuItemCount(bar); ++i) {
        WCHAR text[256] = {};
        GetMenuStringW(bar, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
        titles.push_back(text);
    }
    return titles;
}

void DemoContainer::Settle(DWORD minimum, DWORD quiet, DWORD maximum)
{
    // Unsigned subtraction keeps the elapsed times right across a tick-count wrap. For minimum
    // 200, quiet 50 and maximum 3000, it returns once 200 ms have passed and no message has come
    // for 50 ms, or at 3000 ms regardless.
    DWORD start = GetTickCount();
    DWORD lastActivity = start;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            lastActivity = GetTickCount();
        }
        DWORD now = GetTickCount();
        if (now - start >= maximum || (now - start >= minimum && now - lastActivity >= quiet))
            return;
        // Sleeps at most 10 ms, or until input arrives, so the time checks run at least that
        // often.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

int DemoContainer::Run()
{
    MSG msg;
    // GetMessageW returns 0 on WM_QUIT, which WM_DESTROY posts, and -1 on error; either ends the
    // loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

void DemoContainer::UpdateTitle()
{
    if (!frame_)
        return;
    // The base caption comes first, then " - " and the document title when one is open, then " *"
    // once any change has been counted; CloseDocument does not reset changes_.
    std::u16string text = u"Zelo 文档容器";
    if (!title_.empty())
        text += u" - " + title_;
    if (changes_)
        text += u" *";
    SetWindowTextW(frame_, text.c_str());
}

void DemoContainer::ChooseAndOpen()
{
    WCHAR file[MAX_PATH] = {};
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = frame_;
    // The filter is pairs of display text and patterns, each nul-terminated, with an extra nul at
    // the end.
    dialog.lpstrFilter = u"Documents (*.tif;*.tiff;*.pdf;*.zelf)\0*.tif;*.tiff;*.pdf;*.zelf\0All files\0*.*\0";
    dialog.lpstrFile = file;
    dialog.nMaxFile = MAX_PATH;
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST;
    // Cancelling the dialog does nothing; a failed open shows the path in a warning box.
    if (GetOpenFileNameW(&dialog)) {
        HRESULT hr = Open(file);
        if (FAILED(hr))
            MessageBoxW(frame_, file, u"Zelo 文档容器: 无法打开", MB_OK | MB_ICONWARNING);
    }
}

void DemoContainer::OnCommand(WORD id)
{
    switch (id) {
    case kOpen:
        ChooseAndOpen();
        break;
    case kClose:
        CloseDocument();
        break;
    case kExit:
        // Exit posts WM_CLOSE, so it takes the same path as the window's close button: close the
        // document, then destroy the window.
        PostMessageW(frame_, WM_CLOSE, 0, 0);
        break;
    case kDocumentChanged:
        // The object opened or saved a document.
        ++changes_;
        UpdateTitle();
        break;
    default:
        break;
    }
}

LRESULT CALLBACK DemoContainer::FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The instance is null until Create stores it and again after the destructor clears it; in
    // those periods every message goes to DefWindowProcW.
    auto* self = reinterpret_cast<DemoContainer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self) {
        switch (msg) {
        case WM_SIZE:
            if (self->view_) {
                // WM_SIZE carries the new client width and height in lParam, e.g. 1024x700 becomes
                // the rect {0,0,1024,700}.
                RECT client = {0, 0, LOWORD(lParam), HIWORD(lParam)};
                self->view_->SetRect(&client);
            }
            return 0;
        case WM_COMMAND:
            self->OnCommand(LOWORD(wParam));
            return 0;
        case WM_CLOSE:
            self->CloseDocument();
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            // frame_ is cleared so that later code, including the destructor, does not use or
            // destroy the window that is gone; the quit message ends Run.
            self->frame_ = nullptr;
            PostQuitMessage(0);
            return 0;
        default:
            break;
        }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// --- IOleClientSite ---

HRESULT DemoContainer::SaveObject()
{
    IPersistFile* file = nullptr;
    if (!object_ || FAILED(object_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))))
        return E_FAIL;
    // Save with a null name writes to the file the object was loaded from, and TRUE keeps that
    // file current; with no object, or no IPersistFile, saving fails with E_FAIL.
    HRESULT hr = file->Save(nullptr, TRUE);
    file->Release();
    return hr;
}

// --- IOleInPlaceSite ---

HRESULT DemoContainer::OnPosRectChange(LPCRECT rect)
{
    // The object asks for another size: it keeps the frame's client area.
    if (rect && view_) {
        // The requested rect is ignored, and the view is set back to the whole client area.
        RECT client;
        GetClientRect(frame_, &client);
        view_->SetRect(&client);
    }
    return S_OK;
}
