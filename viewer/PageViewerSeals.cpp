// What the engine asks of the viewer (page geometry, the page under the
// pointer, page-space points, redrawing a page, showing a search hit) and
// the seals under the mouse: placement with the preview that follows the
// pointer, the seal menu on a right click and the balloon while the pointer
// rests on a seal.
#include "viewer/PageViewer.h"

#include <algorithm>

#include "model/DocumentEngine.h"
#include "resources/viewer_ids.h"
#include "viewer/SealPresenter.h"

// --- the engine's questions --------------------------------------------------------

bool PageViewer::GetPageGeometry(int* width, int* height, int* rotation)
{
    if (!width || !height || !rotation || PageWidth() <= 0 || PageHeight() <= 0)
        return false;
    *width = PageWidth();
    *height = PageHeight();
    *rotation = ViewRotation();
    return true;
}

bool PageViewer::PageAtClientPoint(int x, int y, int* page)
{
    if (!engine_ || !page || !pageWindow_)
        return false;
    PageHit hit = WindowToPage(x, y);
    if (!hit.onPage || hit.page < 0 || hit.page >= engine_->GetPageCount())
        return false;
    *page = hit.page;
    return true;
}

bool PageViewer::ClientToPagePoint(int page, int x, int y, POINT* pagePoint)
{
    if (!engine_ || !pagePoint || page < 0 || page >= engine_->GetPageCount() || PageWidth() <= 0)
        return false;
    POINT box = geometry_.WindowToPagePoint(page, x, y, ScrollPosition(SB_HORZ), ScrollPosition(SB_VERT));
    *pagePoint = engine_->MapPoint(page, box.x, box.y, PageWidth(), PageHeight(), ViewRotation(), TRUE);
    return true;
}

void PageViewer::InvalidatePage(int page)
{
    cache_.Remove(page);
    if (!pageWindow_)
        return;
    RECT box = geometry_.PageBoxInWindow(page, ScrollPosition(SB_HORZ), ScrollPosition(SB_VERT));
    InvalidateRect(pageWindow_, &box, FALSE);
}

void PageViewer::RefreshSealPane()
{
    // The engine rebuilt its seal list: the tree's items must not keep the
    // old records, shown or not.
    FillPane();
}

// Scrolls so that the hit's first rectangle starts at the top of the window
// and, when it lies off to either side (a page wider than the window), so
// that it shows across too, a gap's width from the window's left edge.
// The rectangle is mapped whole: which of its edges is the upper one on
// screen depends on the page space and the rotation, not on its field names.
void PageViewer::ShowFindHit(int page, const RECT& firstRect)
{
    if (!engine_ || !pageWindow_ || page < 0 || page >= engine_->GetPageCount())
        return;
    RECT shown = engine_->MapRect(page, firstRect.left, firstRect.top, firstRect.right, firstRect.bottom, PageWidth(),
                                  PageHeight(), ViewRotation(), FALSE);
    POINT document = PageToDocument(page, POINT{shown.left, shown.top});
    POINT corner = PageToDocument(page, POINT{shown.right, shown.bottom});
    const int left = std::min(document.x, corner.x), right = std::max(document.x, corner.x);
    const int hp = ScrollPosition(SB_HORZ);
    const int across = geometry_.ToTwips(ClientSize().cx);
    mouseMode_ = MouseMode::FindHit;
    if (left < hp || right > hp + across)
        SetScrollPosition(SB_HORZ, std::max(left - geometry_.gapX, 0), true);
    SetScrollPosition(SB_VERT, std::min(document.y, corner.y), true);
    InvalidateRect(pageWindow_, nullptr, FALSE);
    UpdateWindow(pageWindow_);
    UpdateStatusPages();
}

void PageViewer::SetSealPlacementMode(bool on)
{
    if (sealPresenter_)
        sealPresenter_->ShowSealInfo(0, nullptr);
    // The engine starts every placement with no preview drawn.
    ClearPreviewLayer();
    SetEngineToolMode(on);
    if (!on)
        FreePreviewLayer();
}

// --- seals under the mouse ---------------------------------------------------------

SealPresenter* PageViewer::Seals()
{
    if (!engine_)
        return nullptr;
    if (!sealPresenter_)
        sealPresenter_.reset(new SealPresenter(engine_));
    return sealPresenter_.get();
}

SealCapability* PageViewer::EngineSeals() const
{
    return engine_ ? engine_->Seals() : nullptr;
}

SealRecord* PageViewer::SealAtClientPoint(int x, int y)
{
    SealCapability* seals = EngineSeals();
    if (!seals)
        return nullptr;
    PageHit hit = WindowToPage(x, y);
    if (!hit.onPage || hit.page < 0 || hit.page >= engine_->GetPageCount())
        return nullptr;
    return seals->HitTestSeal(hit.page, PageWidth(), PageHeight(), ViewRotation(), hit.point.x, hit.point.y);
}

void PageViewer::OnSealToolMove(int x, int y)
{
    if (!engine_ || !pageWindow_ || !PreparePreviewLayer())
        return;
    if (SealCapability* seals = EngineSeals())
        seals->DrawSealPreview(previewDC_, x, y);
    RECT client;
    GetClientRect(pageWindow_, &client);
    HDC dc = GetDC(pageWindow_);
    ComposeWithOverlay(dc, client);
    ReleaseDC(pageWindow_, dc);
}

void PageViewer::OnSealHover(int x, int y)
{
    SealRecord* seal = SealAtClientPoint(x, y);
    if (seal) {
        if (SealPresenter* seals = Seals())
            seals->ShowSealInfo(MAKELPARAM(x, y), seal);
        return;
    }
    if (sealPresenter_)
        sealPresenter_->ShowSealInfo(0, nullptr);
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
}

bool PageViewer::OnSealRightClick(int x, int y)
{
    if (sealPresenter_)
        sealPresenter_->ShowSealInfo(0, nullptr);
    SealRecord* seal = SealAtClientPoint(x, y);
    SealPresenter* seals = seal ? Seals() : nullptr;
    if (!seals)
        return false;
    seals->ShowContextMenu(MAKELPARAM(x, y), seal);
    return true;
}

// --- the preview layer -------------------------------------------------------------

bool PageViewer::PreparePreviewLayer()
{
    if (!pageWindow_)
        return false;
    SIZE size = ClientSize();
    if (size.cx <= 0 || size.cy <= 0)
        return false;
    if (previewDC_ && previewSize_.cx == size.cx && previewSize_.cy == size.cy)
        return true;
    FreePreviewLayer();
    HDC window = GetDC(pageWindow_);
    previewDC_ = CreateCompatibleDC(window);
    previewBitmap_ = CreateCompatibleBitmap(window, size.cx, size.cy);
    ReleaseDC(pageWindow_, window);
    if (!previewDC_ || !previewBitmap_) {
        FreePreviewLayer();
        return false;
    }
    previewOldBitmap_ = SelectObject(previewDC_, previewBitmap_);
    previewSize_ = size;
    ClearPreviewLayer();
    return true;
}

void PageViewer::ClearPreviewLayer()
{
    if (previewDC_)
        PatBlt(previewDC_, 0, 0, previewSize_.cx, previewSize_.cy, BLACKNESS);
}

void PageViewer::FreePreviewLayer()
{
    if (previewDC_) {
        if (previewOldBitmap_)
            SelectObject(previewDC_, previewOldBitmap_);
        DeleteDC(previewDC_);
    }
    if (previewBitmap_)
        DeleteObject(previewBitmap_);
    previewDC_ = nullptr;
    previewBitmap_ = nullptr;
    previewOldBitmap_ = nullptr;
    previewSize_ = SIZE{0, 0};
}
