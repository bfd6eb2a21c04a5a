// The viewer's windows: classes, creation, child layout, showing, the
// window procedures (the side pane's tree is filled in SidePane.cpp).
#include "viewer/PageViewer.h"

#include <commctrl.h>

#include "model/DocumentEngine.h"
#include "model/OutlineItem.h"
#include "resources/viewer_ids.h"
#include "viewer/DocumentView.h"
#include "viewer/SealPresenter.h"

namespace {

// Each class is registered once per module; RegisterClasses skips a name already registered, so
// all window sets share these classes.
constexpr const WCHAR* kViewClass = u"_ZeloOleViewWin";
constexpr const WCHAR* kPageClass = u"_ZeloOleDocWin";
constexpr const WCHAR* kPaneClass = u"_ZeloOleBookmarkWin";
constexpr const WCHAR* kSplitterClass = u"_ZeloOleSplitterWin";

// Property names under which each class keeps its viewer from WM_CREATE to WM_NCDESTROY, one per
// class.
constexpr const WCHAR* kViewProp = u"_ZELO_VIEWWIN_THIS_PROP";
constexpr const WCHAR* kPageProp = u"_ZELO_DOCWIN_THIS_PROP";
constexpr const WCHAR* kPaneProp = u"_ZELO_BOOKMARKWIN_THIS_PROP";
constexpr const WCHAR* kSplitterProp = u"_ZELO_SPLITTERWIN_THIS_PROP";

constexpr DWORD kViewStyle = 0x46000000;     // WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN
constexpr DWORD kPageStyle = 0x46310000;     // ... | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP
constexpr DWORD kPaneStyle = 0x46000000;
constexpr DWORD kTreeStyle = 0x50018A37;     // visible tree with buttons, lines, tips, no h-scroll
constexpr DWORD kSplitterStyle = 0x46200000; // ... | WS_VSCROLL
constexpr DWORD kStatusStyle = 0x4200101E;   // placed by the layout, not by the control
// The tree's id is how the pane recognises its clicks in WM_NOTIFY.
constexpr int kTreeId = 5000;
constexpr int kStatusId = 1016;

// Limits for the splitter drag, applied together with the view's width less 50 pixels.
constexpr int kMinPaneWidth = 80;
constexpr int kMaxPaneWidth = 400;

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

using Handler = bool (PageViewer::*)(HWND, UINT, WPARAM, LPARAM, LRESULT*);

// Window sets alive in the process.  The classes go with the last of them:
// a library that is unloaded must not leave classes behind whose window
// procedure is gone.
int g_windowSets = 0;

} // namespace

// The pattern all four own window classes share: the viewer arrives with
// the creation message and is kept in a window property until the last
// non-client destruction message.  The window's own extra slot holds the
// same pointer for as long as the property: every message reads the slot,
// because a property is looked up in the window server each time, and the
// page window takes a message per wheel notch and per rendered page.
namespace {

// Byte offset of the one pointer-sized extra slot that RegisterClasses reserves with cbWndExtra.
constexpr int kViewerSlot = 0;

// The body shared by all four window procedures, so every own class stores and finds its viewer
// the same way; `prop` and `handler` pick the class's property and member handler.
LRESULT DispatchToViewer(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, const WCHAR* prop,
                         PageViewer* (*fromCreate)(LPARAM), Handler handler)
{
    PageViewer* viewer = nullptr;
    if (msg == WM_CREATE) {
        viewer = fromCreate(lParam);
        // Returning -1 from WM_CREATE makes CreateWindowExW fail when no viewer was passed.
        if (!viewer)
            return -1;
        // Property and slot are set before the handler runs, so the handler's own WM_CREATE case
        // already reaches the viewer.
        SetPropW(hwnd, prop, viewer);
        SetWindowLongPtrW(hwnd, kViewerSlot, reinterpret_cast<LONG_PTR>(viewer));
    } else if (msg == WM_NCDESTROY) {
        // The slot is cleared first, so any later read finds no viewer; the handler still sees
        // WM_NCDESTROY to forget its handle, its result is ignored, and DefWindowProcW always
        // runs.
        SetWindowLongPtrW(hwnd, kViewerSlot, 0);
        viewer = static_cast<PageViewer*>(RemovePropW(hwnd, prop));
        if (viewer) {
            LRESULT result = 0;
            (viewer->*handler)(hwnd, msg, wParam, lParam, &result);
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    } else {
        // Every other message finds the viewer through the slot alone.
        viewer = reinterpret_cast<PageViewer*>(GetWindowLongPtrW(hwnd, kViewerSlot));
    }
    if (!viewer)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    LRESULT result = 0;
    // An exception from a handler stops here instead of unwinding through the system's message
    // dispatch; the message then returns 0 and skips DefWindowProcW.
    try {
        if ((viewer->*handler)(hwnd, msg, wParam, lParam, &result))
            return result;
    } catch (...) {
        return 0;
    }
    // A handler returning false leaves the message to default processing.
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

PageViewer* ViewerOfCreate(LPARAM lParam)
{
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    // lpCreateParams carries the viewer passed as the last argument of CreateWindowExW.
    return create ? static_cast<PageViewer*>(create->lpCreateParams) : nullptr;
}

} // namespace

// --- construction and links --------------------------------------------------

PageViewer::PageViewer()
{
    // The screen's horizontal dpi sets the twips conversions; 96 is used when no screen DC is
    // available.
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    geometry_.Init(dpi);
    // A4 paper with the print setup's margins until other paper is set.
    geometry_.SetPaper(PrintSetup::kA4Width, PrintSetup::kA4Height, printSetup_.Margins());
}

PageViewer::~PageViewer()
{
    // Menus and the command bar interface go before the windows, the drawing thread is stopped and
    // the cache cleared, and the engine is detached last.
    DestroyViewerMenu();
    DestroyTextMenu();
    if (commandBars_)
        commandBars_->Release();
    commandBars_ = nullptr;
    DestroyWindows();
    StopDrawingThread();
    cache_.Clear();
    printSetup_.Release();
    DetachEngine();
}

void PageViewer::AttachEngine(DocumentEngine* engine)
{
    // A new engine replaces the old one through a full detach; the drawing thread starts here only
    // when the page window exists, otherwise CreateWindows starts it.
    DetachEngine();
    engine_ = engine;
    if (engine_) {
        engine_->SetOwner(this);
        if (pageWindow_)
            StartDrawingThread();
    }
}

void PageViewer::DetachEngine()
{
    // The drawing thread is the engine's only other caller: it ends first.
    StopDrawingThread();
    // The menu borrows the engine's pop-ups: it goes with the engine, and so
    // does the seal interface that works on its seals.
    DestroyViewerMenu();
    ResetTextSelection();
    sealPresenter_.reset();
    FreePreviewLayer();
    // The engine's owner link is cleared before the pointer is dropped.
    if (engine_)
        engine_->ClearOwner();
    engine_ = nullptr;
}

IDispatch* PageViewer::GetHostDispatch()
{
    // The returned interface carries its own reference, which the caller releases.
    IDispatch* dispatch = owner_ ? owner_->GetContainerDispatch() : nullptr;
    if (dispatch)
        dispatch->AddRef();
    return dispatch;
}

IDispatch* PageViewer::GetCommandBars()
{
    if (commandBars_)
        commandBars_->AddRef();
    return commandBars_;
}

IOleCommandTarget* PageViewer::HostCommandTarget() const
{
    // Unlike the two getters above, this adds no reference.
    return owner_ ? owner_->GetHostCommandTarget() : nullptr;
}

// --- windows -------------------------------------------------------------------

bool PageViewer::RegisterClasses(HINSTANCE module)
{
    struct ClassSpec {
        const WCHAR* name;
        WNDPROC proc;
        UINT style;
        HBRUSH brush;
        const WCHAR* cursor;
    } specs[] = {
        {kViewClass, ViewWindowProc, CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS,
         static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)), nullptr},
        {kPageClass, PageWindowProc, CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, nullptr, MAKEINTRESOURCEW(32513)},
        {kPaneClass, PaneWindowProc, CS_VREDRAW | CS_HREDRAW, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)),
         MAKEINTRESOURCEW(32512)},
        {kSplitterClass, SplitterWindowProc, CS_VREDRAW | CS_HREDRAW, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1),
         MAKEINTRESOURCEW(32644)},
    };
    // A class already registered in the module is reused; a failed registration makes
    // CreateWindows fail.
    for (const ClassSpec& spec : specs) {
        WNDCLASSEXW existing = {};
        existing.cbSize = sizeof(existing);
        if (GetClassInfoExW(module, spec.name, &existing))
            continue;
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.style = spec.style;
        wc.lpfnWndProc = spec.proc;
        wc.cbWndExtra = sizeof(LONG_PTR); // the viewer, beside the window property
        wc.hInstance = module;
        wc.hbrBackground = spec.brush;
        // Only classes with a cursor id get a class cursor; the view class has none.
        wc.hCursor = spec.cursor ? LoadCursorW(nullptr, spec.cursor) : nullptr;
        wc.lpszClassName = spec.name;
        if (!RegisterClassExW(&wc))
            return false;
    }
    return true;
}

int PageViewer::CreateWindows(HINSTANCE module, HWND parent, const RECT* rect)
{
    // A live view window means the windows already exist; the call reports success without
    // creating anything.
    if (viewWindow_ && IsWindow(viewWindow_))
        return 1;
    if (!module || !parent || !rect)
        return 0;
    module_ = module;
    parentWindow_ = parent;
    if (!RegisterClasses(module))
        return 0;
    // The placeholder text is replaced only when the string loads.
    WCHAR text[256] = {};
    if (LoadStringW(module_, IDS_PAGE_PLACEHOLDER, text, 256) > 0)
        placeholderText_ = text;

    // The viewer goes in as the creation parameter so DispatchToViewer can store it.
    viewWindow_ = CreateWindowExW(0, kViewClass, nullptr, kViewStyle, rect->left, rect->top, Width(*rect),
                                  Height(*rect), parent, nullptr, module, this);
    if (!viewWindow_)
        return 0;
    // A viewer counts toward the window sets once; DestroyWindows takes it back and unregisters
    // the classes at zero.
    if (!countsWindowSet_) {
        countsWindowSet_ = true;
        ++g_windowSets;
    }
    // Rects are computed before the page window exists so it is created in place; rebarHeight_ is
    // the earlier value until the toolbar strip is made.
    ComputeRects();

    // The page window comes first: its creation lays the pages out, and
    // the drawing thread can start on the first pages while the bars and
    // panes are made and the windows are shown.  The bar's real height
    // moves it into place below.
    pageWindow_ = CreateWindowExW(WS_EX_STATICEDGE, kPageClass, nullptr, kPageStyle, pageRect_.left, pageRect_.top,
                                  Width(pageRect_), Height(pageRect_), viewWindow_, nullptr, module, this);
    if (!pageWindow_)
        return 0;
    StartDrawingThread();
    int pages = engine_ ? engine_->GetPageCount() : 0;
    // The first pages are handed to the thread at the current scroll positions, only when it
    // started and there are pages.
    if (pages > 0 && drawing_.IsStarted())
        PublishPagesAt(ScrollPosition(SB_HORZ), ScrollPosition(SB_VERT));

    // The tree view class needs the common controls initialised before the tree is created.
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_TREEVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    if (!CreateToolbarStrip(module))
        return 0;

    paneWindow_ = CreateWindowExW(0, kPaneClass, nullptr, kPaneStyle, paneRect_.left, paneRect_.top,
                                  Width(paneRect_), Height(paneRect_), viewWindow_, nullptr, module, this);
    if (!paneWindow_)
        return 0;
    RECT paneClient;
    GetClientRect(paneWindow_, &paneClient);
    // The tree fills the pane's client area and gets no creation parameter, so its messages bypass
    // DispatchToViewer; the pane's WM_SIZE keeps it sized.
    treeWindow_ = CreateWindowExW(WS_EX_STATICEDGE, WC_TREEVIEWW, nullptr, kTreeStyle, 0, 0, paneClient.right,
                                  paneClient.bottom, paneWindow_, reinterpret_cast<HMENU>(kTreeId), module, nullptr);
    if (!treeWindow_)
        return 0;

    splitterWindow_ = CreateWindowExW(WS_EX_CLIENTEDGE, kSplitterClass, nullptr, kSplitterStyle, splitterRect_.left,
                                      splitterRect_.top, Width(splitterRect_), Height(splitterRect_), viewWindow_,
                                      nullptr, module, this);
    if (!splitterWindow_)
        return 0;
    statusWindow_ = CreateWindowExW(0, STATUSCLASSNAMEW, nullptr, kStatusStyle, statusRect_.left, statusRect_.top,
                                    Width(statusRect_), Height(statusRect_), viewWindow_,
                                    reinterpret_cast<HMENU>(kStatusId), module, nullptr);
    if (!statusWindow_)
        return 0;
    // Both status parts start empty.
    statusParts_[0] = statusParts_[1] = StatusPart{};

    // Rects are computed again now that the toolbar strip exists, then a full reposition shows the
    // bars and sets the status parts.
    ComputeRects();
    Reposition(true);
    UpdateStatusZoom();
    UpdateStatusPages();
    FillPane();
    // Nothing happens if the thread is already running; StartDrawingThread checks IsStarted.
    StartDrawingThread();
    return 1;
}

void PageViewer::DestroyWindows()
{
    // No thread may post to, nor any record wait for, a window being torn down.
    StopDrawingThread();
    // Messages the thread already posted are taken while the page window still exists.
    if (pageWindow_)
        DrainRenderedMessages();
    FreeBackBuffer();
    // The balloon and menus belong to the page window.
    sealPresenter_.reset();
    FreePreviewLayer();
    // Children go first, the view last; the loop skips the view and clears every handle but the
    // view's.
    HWND* windows[] = {&pageWindow_, &paneWindow_, &viewWindow_, &splitterWindow_, &statusWindow_, &rebarWindow_};
    HWND view = viewWindow_;
    for (HWND* w : windows) {
        if (*w && *w != view && IsWindow(*w))
            DestroyWindow(*w);
        if (w != &viewWindow_)
            *w = nullptr;
    }
    if (view && IsWindow(view))
        DestroyWindow(view);
    // The toolbars drop their window handles, which are gone with the view.
    if (toolbars_)
        toolbars_->ForgetWindows();
    viewWindow_ = nullptr;
    treeWindow_ = nullptr;
    // The last window set in the process unregisters all four classes.
    if (countsWindowSet_) {
        countsWindowSet_ = false;
        if (--g_windowSets == 0)
            for (const WCHAR* cls : {kViewClass, kPageClass, kPaneClass, kSplitterClass})
                UnregisterClassW(cls, module_);
    }
}

void PageViewer::StartDrawingThread()
{
    // Without an engine or page window, or with the thread running, nothing starts.
    if (!engine_ || !pageWindow_ || drawing_.IsStarted())
        return;
    // Without the thread the pages keep their placeholders; the windows work.
    drawing_.Start(engine_, pageWindow_, paper_);
}

void PageViewer::StopDrawingThread()
{
    drawing_.Stop();
}

void PageViewer::ComputeRects()
{
    if (!viewWindow_)
        return;
    RECT client;
    GetClientRect(viewWindow_, &client);
    int w = client.right;
    int h = client.bottom;
    // The bar height is read only while the toolbars are alive; otherwise the last known height
    // stays.
    if (toolbars_ && toolbars_->IsAlive())
        rebarHeight_ = toolbars_->BarHeight();
    rebarRect_ = RECT{0, 0, w, rebarHeight_};
    paneRect_ = RECT{0, 0, paneWidth_, h};
    splitterRect_ = RECT{paneWidth_, 0, paneWidth_ + splitterWidth_, h};
    statusRect_ = RECT{0, h - statusHeight_, w, h};
    // With the pane hidden the page window takes the full width.
    pageRect_ = paneShown_ ? RECT{splitterRect_.right, 0, w, h} : RECT{0, 0, w, h};
    // The rebar's own rect is not shifted, only what lies below it.
    if (toolbarShown_) {
        paneRect_.top += rebarHeight_;
        splitterRect_.top += rebarHeight_;
        pageRect_.top += rebarHeight_;
    }
    if (statusShown_) {
        paneRect_.bottom -= statusHeight_;
        splitterRect_.bottom -= statusHeight_;
        pageRect_.bottom -= statusHeight_;
    }
}

void PageViewer::Reposition(bool full)
{
    if (!viewWindow_)
        return;
    // Room for the five windows placed below; if DeferWindowPos fails the batch becomes null and
    // the remaining placements and EndDeferWindowPos are skipped.
    HDWP batch = BeginDeferWindowPos(5);
    auto place = [&](HWND w, const RECT& r, bool shown) {
        if (!w || !batch)
            return;
        if (shown)
            batch = DeferWindowPos(batch, w, nullptr, r.left, r.top, Width(r), Height(r),
                                   SWP_NOZORDER | SWP_SHOWWINDOW);
        else
            batch = DeferWindowPos(batch, w, nullptr, 0, 0, 0, 0,
                                   SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW);
    };
    // A partial reposition, as during a splitter drag, hides a bar that is off but leaves a shown
    // bar where it is.
    if (!toolbarShown_)
        place(rebarWindow_, rebarRect_, false);
    else if (full)
        place(rebarWindow_, rebarRect_, true);
    place(pageWindow_, pageRect_, true);
    place(paneWindow_, paneRect_, paneShown_);
    place(splitterWindow_, splitterRect_, paneShown_);
    if (!statusShown_)
        place(statusWindow_, statusRect_, false);
    else if (full)
        place(statusWindow_, statusRect_, true);
    if (batch)
        EndDeferWindowPos(batch);
    if (full && statusWindow_) {
        // Right edges of the four status parts: a width of 800 gives 550, 620, 720, and -1 runs
        // the last part to the end.
        int edges[4] = {statusRect_.right - 250, statusRect_.right - 180, statusRect_.right - 80, -1};
        SendMessageW(statusWindow_, SB_SETPARTS, 4, reinterpret_cast<LPARAM>(edges));
    }
}

void PageViewer::ShowWindows(BOOL show)
{
    if (!viewWindow_)
        return;
    if (!show) {
        ShowWindow(viewWindow_, SW_HIDE);
        return;
    }
    // Brought to the top and shown without moving or resizing.
    SetWindowPos(viewWindow_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    if (rebarWindow_)
        ShowWindow(rebarWindow_, toolbarShown_ ? SW_SHOW : SW_HIDE);
    if (paneWindow_)
        ShowWindow(paneWindow_, paneShown_ ? SW_SHOW : SW_HIDE);
    if (splitterWindow_)
        ShowWindow(splitterWindow_, paneShown_ ? SW_SHOW : SW_HIDE);
    if (statusWindow_)
        ShowWindow(statusWindow_, statusShown_ ? SW_SHOW : SW_HIDE);
    // Everything is repainted; the page window at once, since its paint
    // shows the pages (or their placeholders) and sets the drawing thread
    // to work.  The bars and panes paint when the host's thread next takes
    // its messages, once for all that activation still changes (the host
    // merging its menus into its frame invalidates them again); a page
    // drawn by then, a posted message, reaches the screen before them.
    RedrawWindow(viewWindow_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    if (pageWindow_) {
        ShowWindow(pageWindow_, SW_SHOW);
        UpdateWindow(pageWindow_);
    }
}

void PageViewer::SetViewRect(const RECT* rect)
{
    if (!rect || !viewWindow_)
        return;
    // The view's WM_SIZE then lays out the children.
    SetWindowPos(viewWindow_, nullptr, rect->left, rect->top, Width(*rect), Height(*rect),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// --- window procedures ------------------------------------------------------------

LRESULT CALLBACK PageViewer::ViewWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // All four procedures differ only in property name and member handler.
    return DispatchToViewer(hwnd, msg, wParam, lParam, kViewProp, ViewerOfCreate, &PageViewer::OnViewMessage);
}

LRESULT CALLBACK PageViewer::PageWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DispatchToViewer(hwnd, msg, wParam, lParam, kPageProp, ViewerOfCreate, &PageViewer::OnPageMessage);
}

LRESULT CALLBACK PageViewer::PaneWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DispatchToViewer(hwnd, msg, wParam, lParam, kPaneProp, ViewerOfCreate, &PageViewer::OnPaneMessage);
}

LRESULT CALLBACK PageViewer::SplitterWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DispatchToViewer(hwnd, msg, wParam, lParam, kSplitterProp, ViewerOfCreate,
                            &PageViewer::OnSplitterMessage);
}

bool PageViewer::OnViewMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (msg) {
    case WM_CREATE:
        // The handle is stored during creation, before CreateWindowExW returns, so work done while
        // creating already sees it.
        viewWindow_ = hwnd;
        *result = 0;
        return true;
    case WM_SIZE:
        // The last band is stretched before the rects are computed from the bar's height.
        if (toolbars_)
            toolbars_->StretchLastBand();
        ComputeRects();
        Reposition(true);
        *result = 0;
        return true;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (!header)
            return false;
        // A rebar layout or child size change can alter the bar height, so the rects follow.
        if (header->hwndFrom == rebarWindow_ &&
            (header->code == RBN_LAYOUTCHANGED || header->code == RBN_CHILDSIZE)) {
            ComputeRects();
            Reposition(true);
            *result = 0;
            return true;
        }
        // The tooltip is the string resource with the button's command id; clearing the first
        // character leaves it empty if none loads.
        if (header->code == TBN_GETINFOTIPW) {
            auto* tip = reinterpret_cast<NMTBGETINFOTIPW*>(lParam);
            if (tip->pszText && tip->cchTextMax > 0) {
                tip->pszText[0] = 0;
                LoadStringW(module_, static_cast<UINT>(tip->iItem), tip->pszText, tip->cchTextMax);
            }
            *result = 0;
            return true;
        }
        return false;
    }
    case WM_COMMAND:
        // Every command is reported handled.
        OnCommandMessage(wParam, lParam);
        *result = 0;
        return true;
    case WM_NCDESTROY:
        // Children are gone before their parent's last message.
        if (toolbars_)
            toolbars_->ForgetWindows();
        // Children are destroyed before this message, so all child handles are cleared here.
        viewWindow_ = pageWindow_ = paneWindow_ = treeWindow_ = nullptr;
        splitterWindow_ = statusWindow_ = rebarWindow_ = nullptr;
        return false;
    default:
        return false;
    }
}

bool PageViewer::OnPageMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // The find/replace message id is registered at run time, so it is tested before the switch; it
    // is handled even without an engine.
    if (findMessage_ && msg == findMessage_) {
        if (TextCapability* text = engine_ ? engine_->Text() : nullptr)
            text->OnFindReplace(hwnd, wParam, reinterpret_cast<const FINDREPLACEW*>(lParam));
        *result = 0;
        return true;
    }
    switch (msg) {
    case WM_CREATE:
        InitGeometry(hwnd);
        *result = 0;
        return true;
    case WM_SIZE:
        OnPageSize(wParam, lParam);
        *result = 0;
        return true;
    case WM_PAINT:
        OnPaint();
        *result = 0;
        return true;
    case WM_PRINTCLIENT: {
        RECT client;
        GetClientRect(hwnd, &client);
        // WM_PRINTCLIENT draws the page view and overlay into the supplied DC.
        ComposeWithOverlay(reinterpret_cast<HDC>(wParam), client);
        *result = 0;
        return true;
    }
    case WM_SETCURSOR:
        // The cursor is set on every WM_SETCURSOR; TRUE ends further processing.
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
        *result = TRUE;
        return true;
    case WM_KEYDOWN:
        OnKeyDown(wParam);
        *result = 0;
        return true;
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (engine_) {
            if (msg == WM_HSCROLL)
                engine_->OnHScroll(hwnd, wParam, lParam);
            else
                engine_->OnVScroll(hwnd, wParam, lParam);
        }
        // The engine forgets where its preview was: the layer starts over.
        ClearPreviewLayer();
        // The engine sees the scroll first, the preview layer is cleared, then the view scrolls by
        // the action with a count of 1.
        ScrollBy(msg == WM_HSCROLL ? SB_HORZ : SB_VERT, LOWORD(wParam), 1);
        *result = 0;
        return true;
    case WM_LBUTTONDOWN:
        // The short casts keep negative coordinates when the pointer is left of or above the
        // window.
        OnLeftButtonDown(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        *result = 0;
        return true;
    case WM_LBUTTONUP:
        OnLeftButtonUp();
        *result = 0;
        return true;
    case WM_RBUTTONDOWN:
        OnRightButtonDown(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        *result = 0;
        return true;
    case WM_MOUSEMOVE:
        OnMouseMove(wParam, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        *result = 0;
        return true;
    case WM_MOUSEWHEEL:
        OnMouseWheel(wParam);
        *result = 0;
        return true;
    case kPageRenderedMessage:
        // lParam carries the request the drawing thread posted.
        OnPageRendered(reinterpret_cast<DrawRequest*>(lParam));
        *result = 0;
        return true;
    case WM_DESTROY:
        // Destroyed with its parent or on its own: the drawing thread ends
        // before the window it posts to.
        StopDrawingThread();
        DrainRenderedMessages();
        FreeBackBuffer();
        return false;
    case WM_NCDESTROY:
        // From here on the viewer has no page window.
        pageWindow_ = nullptr;
        return false;
    default:
        return false;
    }
}

bool PageViewer::OnPaneMessage(HWND, UINT msg, WPARAM, LPARAM lParam, LRESULT* result)
{
    switch (msg) {
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->idFrom == kTreeId && header->code == static_cast<UINT>(NM_CLICK))
            NavigateToItem();
        return false;
    }
    case kRefillPaneMessage:
        FillPane();
        *result = 0;
        return true;
    case WM_SIZE:
        if (treeWindow_) {
            // The tree always fills the pane's new client size.
            SetWindowPos(treeWindow_, nullptr, 0, 0, LOWORD(lParam), HIWORD(lParam), SWP_NOZORDER | SWP_SHOWWINDOW);
        }
        *result = 0;
        return true;
    case WM_NCDESTROY:
        paneWindow_ = nullptr;
        treeWindow_ = nullptr;
        return false;
    default:
        return false;
    }
}

bool PageViewer::OnSplitterMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (msg) {
    case WM_LBUTTONDOWN:
        // Capture keeps the drag going when the pointer leaves the narrow splitter.
        SetCapture(hwnd);
        *result = 0;
        return true;
    case WM_LBUTTONUP:
        if (GetCapture() == hwnd)
            ReleaseCapture();
        *result = 0;
        return true;
    case WM_MOUSEMOVE:
        if ((wParam & MK_LBUTTON) && GetCapture() == hwnd) {
            // The x offset of the pointer inside the splitter is added to the pane width: pane 200
            // and a pointer 3 pixels right of the splitter's left edge give 203.
            paneWidth_ += static_cast<short>(LOWORD(lParam));
            RECT client = {};
            if (viewWindow_)
                GetClientRect(viewWindow_, &client);
            // The checks run in order and the last one wins: in a view 100 pixels wide the width
            // becomes 80, then 50.
            if (paneWidth_ < kMinPaneWidth)
                paneWidth_ = kMinPaneWidth;
            if (paneWidth_ > client.right - 50)
                paneWidth_ = client.right - 50;
            if (paneWidth_ > kMaxPaneWidth)
                paneWidth_ = kMaxPaneWidth;
            ComputeRects();
            // A partial reposition moves pane, splitter and page window without moving the bars.
            Reposition(false);
        }
        *result = 0;
        return true;
    case WM_NCDESTROY:
        splitterWindow_ = nullptr;
        return false;
    default:
        return false;
    }
}
