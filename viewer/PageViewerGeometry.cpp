// Page layout, zoom, scroll bars, keyboard, wheel and dragging, the
// previous and next page moves and the two status texts of the viewer.
#include "viewer/PageViewer.h"

#include <commctrl.h>
#include <commdlg.h>

#include "model/DocumentEngine.h"
#include "resources/viewer_ids.h"

namespace {

// Sets one bar for a document extent `total` of which `visible` shows.
void SetBarRange(HWND window, int bar, int total, int visible)
{
    // The range and page are in twips, as the callers convert the window with ToTwips. For
    // example, total 20000 and visible 8000 give the range 0..19999 with a page of 8000, so the
    // last reachable position is nMax − nPage + 1 = 12000.
    SCROLLINFO info = {};
    info.cbSize = sizeof(info);
    if (visible < total) {
        info.fMask = SIF_RANGE | SIF_PAGE;
        info.nMin = 0;
        info.nMax = total - 1;
        info.nPage = static_cast<UINT>(visible);
        SetScrollInfo(window, bar, &info, TRUE);
        // The fits-everything case below may have disabled the bar earlier, so it is enabled again
        // whenever it scrolls.
        EnableScrollBar(window, bar, ESB_ENABLE_BOTH);
        // The horizontal bar may have been hidden by the case below, so it is shown again here.
        if (bar == SB_HORZ)
            ShowScrollBar(window, SB_HORZ, TRUE);
        return;
    }
    // Everything fits: position 0; the horizontal bar goes away, the
    // vertical one stays, disabled.
    info.fMask = SIF_ALL | (bar == SB_VERT ? SIF_DISABLENOSCROLL : 0);
    // The zeroed info sets position 0 and an empty range. SIF_DISABLENOSCROLL keeps the vertical
    // bar visible but disabled instead of hiding it. Only the vertical bar is redrawn, since the
    // horizontal one is hidden next.
    SetScrollInfo(window, bar, &info, bar == SB_VERT);
    if (bar == SB_VERT)
        EnableScrollBar(window, SB_VERT, ESB_DISABLE_BOTH);
    else
        ShowScrollBar(window, SB_HORZ, FALSE);
}

// Formats a resource string with up to three numbers into at most 256
// characters.
std::u16string FormatResource(HINSTANCE module, UINT id, int a, int b = 0, int c = 0)
{
    WCHAR format[256] = {};
    // A missing string resource yields an empty text, so the status part is cleared rather than
    // left stale.
    if (LoadStringW(module, id, format, 256) <= 0)
        return std::u16string();
    WCHAR text[1100] = {};
    // All three numbers are passed; the format consumes only those it names.
    wsprintfW(text, format, a, b, c);
    // Terminating at index 255 caps the result at 255 characters, whatever the formatted length.
    text[255] = 0;
    return text;
}

} // namespace

// Left and top of a client rect are 0, so right and bottom are the size. Without a page window the
// size is 0 by 0.
SIZE PageViewer::ClientSize() const
{
    RECT client = {};
    if (pageWindow_)
        GetClientRect(pageWindow_, &client);
    return SIZE{client.right, client.bottom};
}

// The scroll position is in twips. It is 0 when there is no page window or the bar's info can't be
// read.
int PageViewer::ScrollPosition(int bar) const
{
    if (!pageWindow_)
        return 0;
    SCROLLINFO info = {};
    info.cbSize = sizeof(info);
    info.fMask = SIF_POS;
    if (!GetScrollInfo(pageWindow_, bar, &info))
        return 0;
    return info.nPos;
}

void PageViewer::InitGeometry(HWND pageWindow)
{
    // The window is stored first because RecomputePageBox, through Layout, reads its client size
    // and sets its scroll bars.
    pageWindow_ = pageWindow;
    printSetup_.Init(pageWindow, 1, engine_ ? engine_->GetPageCount() : 0);
    HDC screen = GetDC(nullptr);
    // If the screen DC can't be had, 96 dots per inch is assumed.
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    geometry_.Init(dpi);
    RecomputePageBox();
    // The registered find-dialog message lets the page window recognise notifications from a find
    // dialog.
    findMessage_ = RegisterWindowMessageW(FINDMSGSTRINGW);
}

void PageViewer::RecomputePageBox()
{
    geometry_.SetPaper(printSetup_.PaperWidth(), printSetup_.PaperHeight(), printSetup_.Margins());
    // Reapplying the same zoom recomputes the zoom-dependent values for the new paper size and
    // margins.
    geometry_.SetZoomValue(geometry_.zoom);
    Layout();
    UpdateStatusZoom();
}

BOOL PageViewer::SetZoom(int zoom)
{
    // An unchanged zoom does nothing and returns FALSE; ApplyFit then runs Layout itself.
    if (zoom == geometry_.zoom)
        return FALSE;
    geometry_.SetZoomValue(zoom);
    Layout();
    UpdateStatusZoom();
    return TRUE;
}

void PageViewer::Layout()
{
    // Showing or hiding a scroll bar resizes the page window, whose size
    // handler lays out again: such nested requests are run here, after the
    // current pass, a bounded number of times.
    if (layoutDepth_ > 0) {
        layoutAgain_ = true;
        return;
    }
    ++layoutDepth_;
    // For example, a new horizontal bar shortens the client height, which may call for a vertical
    // bar, which narrows the width again. Each of these changes asks for one more pass, up to four
    // in total.
    for (int pass = 0; pass < 4; ++pass) {
        layoutAgain_ = false;
        int count = engine_ ? engine_->GetPageCount() : 0;
        // The first page's rotation is used for the whole layout.
        int rotation = engine_ && count > 0 ? engine_->GetPageRotation(0) : 0;
        SIZE client = ClientSize();
        geometry_.Layout(count, rotation, client.cx, client.cy);
        UpdateScrollBars();
        if (!layoutAgain_)
            break;
    }
    --layoutDepth_;
    if (pageWindow_) {
        // Erasing and painting at once happens after the loop, so the window is drawn only after
        // all nested passes have run.
        InvalidateRect(pageWindow_, nullptr, TRUE);
        UpdateWindow(pageWindow_);
    }
}

void PageViewer::UpdateScrollBars()
{
    if (!pageWindow_)
        return;
    SIZE client = ClientSize();
    int w = geometry_.ToTwips(client.cx);
    int h = geometry_.ToTwips(client.cy);
    // The positions are read before the ranges change, so KeptPosition can carry them from the
    // previous cell size to the new one.
    int hp = ScrollPosition(SB_HORZ);
    int vp = ScrollPosition(SB_VERT);
    SetBarRange(pageWindow_, SB_HORZ, geometry_.totalWidth, w);
    SetBarRange(pageWindow_, SB_VERT, geometry_.totalHeight, h);
    // A change of the bars may have resized the window.
    client = ClientSize();
    w = geometry_.ToTwips(client.cx);
    h = geometry_.ToTwips(client.cy);
    int newH = PageGeometry::KeptPosition(hp, geometry_.previousCellWidth, geometry_.cellWidth, geometry_.totalWidth,
                                          w);
    int newV = PageGeometry::KeptPosition(vp, geometry_.previousCellHeight, geometry_.cellHeight,
                                          geometry_.totalHeight, h);
    // There is no redraw here; Layout repaints the whole window after this returns.
    SetScrollPosition(SB_HORZ, newH, false);
    SetScrollPosition(SB_VERT, newV, false);
    UpdateStatusPages();
}

void PageViewer::SetScrollPosition(int bar, int position, bool redraw)
{
    if (!pageWindow_)
        return;
    SCROLLINFO info = {};
    info.cbSize = sizeof(info);
    info.fMask = SIF_POS;
    info.nPos = position;
    // SetScrollInfo clamps the position to the bar's range.
    SetScrollInfo(pageWindow_, bar, &info, redraw ? TRUE : FALSE);
    // The previous and next page buttons depend only on the vertical position.
    if (bar == SB_VERT)
        UpdatePageButtons();
}

void PageViewer::ScrollBy(int bar, int action, int count)
{
    if (!pageWindow_)
        return;
    SCROLLINFO info = {};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    if (!GetScrollInfo(pageWindow_, bar, &info))
        return;
    // ScrollDelta turns the bar action into a twip distance, using the page size, the current
    // position and the thumb's track position.
    int delta = geometry_.ScrollDelta(bar == SB_VERT, action, count, static_cast<int>(info.nPage), info.nPos,
                                      info.nTrackPos);
    if (delta == 0)
        return;
    int position = info.nPos + delta;
    // The result is clamped to 0..nMax−nPage. For example, nMax 19999, nPage 8000, nPos 11000 and
    // delta +2000 give 13000, which is cut to 11999.
    if (position > info.nMax - static_cast<int>(info.nPage))
        position = info.nMax - static_cast<int>(info.nPage);
    if (position < 0)
        position = 0;
    // A move of less than one pixel leaves both the position and the picture unchanged.
    if (geometry_.ToPixels(position - info.nPos) != 0) {
        // The pages scrolled into view go to the drawing thread first:
        // redrawing the scroll bar and the window takes longer than a page
        // takes to start.
        PublishPagesAt(bar == SB_HORZ ? position : ScrollPosition(SB_HORZ),
                       bar == SB_VERT ? position : ScrollPosition(SB_VERT));
        SetScrollPosition(bar, position, true);
        // The page is invalidated without erasing the background.
        InvalidateRect(pageWindow_, nullptr, FALSE);
        UpdateWindow(pageWindow_);
    }
    // The status is refreshed even when nothing moved; SetStatusText skips texts that are
    // unchanged.
    UpdateStatusPages();
}

void PageViewer::OnPageSize(WPARAM wParam, LPARAM lParam)
{
    // The back buffer is rebuilt to the new size before any layout paints into it.
    RebuildBackBuffer();
    // The engine forgets its preview on a size change (below).
    FreePreviewLayer();
    // In a fit mode the zoom is recomputed for the new size; otherwise the page is only laid out
    // again. The engine hears of the size change last.
    if (geometry_.fitMode != kFitNone)
        ApplyFit(geometry_.fitMode);
    else
        Layout();
    if (engine_)
        engine_->OnSize(pageWindow_, wParam, lParam);
}

void PageViewer::OnKeyDown(WPARAM key)
{
    switch (key) {
    case VK_PRIOR:
        ScrollBy(SB_VERT, SB_PAGEUP, 1);
        break;
    case VK_NEXT:
        ScrollBy(SB_VERT, SB_PAGEDOWN, 1);
        break;
    case VK_LEFT:
        ScrollBy(SB_HORZ, SB_LINELEFT, 1);
        break;
    case VK_RIGHT:
        ScrollBy(SB_HORZ, SB_LINERIGHT, 1);
        break;
    case VK_UP:
        ScrollBy(SB_VERT, SB_LINEUP, 1);
        break;
    case VK_DOWN:
        ScrollBy(SB_VERT, SB_LINEDOWN, 1);
        break;
    case 'C':
        // Ctrl+C copies the selected text, as the text menu's copy says.
        if (GetKeyState(VK_CONTROL) < 0)
            RunTextMenuCommand(ID_TEXT_COPY);
        break;
    case VK_ESCAPE:
        // Esc ends a seal placement as a right click does.
        if (mouseMode_ == MouseMode::EngineTool && EngineSeals())
            EngineSeals()->CancelPendingSeal();
        break;
    default:
        break;
    }
}

void PageViewer::OnMouseWheel(WPARAM wParam)
{
    int delta = GET_WHEEL_DELTA_WPARAM(wParam);
    if (!(GET_KEYSTATE_WPARAM(wParam) & MK_CONTROL)) {
        // Only the wheel's sign is used: each message scrolls three lines, whatever the delta's
        // size.
        ScrollBy(SB_VERT, delta < 0 ? SB_LINEDOWN : SB_LINEUP, 3);
        return;
    }
    // Leaving fit mode keeps OnPageSize from replacing the wheel zoom on the next resize.
    geometry_.fitMode = kFitNone;
    SetZoom(PageGeometry::WheelZoom(geometry_.zoom, delta));
    UpdateCommandUI();
}

void PageViewer::OnLeftButtonDown(int x, int y)
{
    if (pageWindow_)
        SetFocus(pageWindow_);
    // The order of precedence is seal placement, then text dragging, then panning.
    if (mouseMode_ == MouseMode::EngineTool) {
        SealCapability* seals = EngineSeals();
        // The pending seal is applied only when placing it at the point succeeded and the seal
        // reports itself placed.
        if (seals && seals->PlacePendingSealAt(x, y) && seals->IsPendingSealPlaced())
            seals->ApplyPendingSeal();
        return;
    }
    if (BeginTextDrag(x, y))
        return;
    // The Panning mode is set even when there is nothing to pan; OnMouseMove clears it once a move
    // arrives with the button up.
    mouseMode_ = MouseMode::Panning;
    SIZE client = ClientSize();
    panDirections_ = 0;
    // Bit 1 marks horizontal panning and bit 2 vertical panning, each set only when the document
    // is larger than the window on that axis.
    if (geometry_.totalWidth > geometry_.ToTwips(client.cx))
        panDirections_ |= 1;
    if (geometry_.totalHeight > geometry_.ToTwips(client.cy))
        panDirections_ |= 2;
    if (!panDirections_)
        return;
    // Capturing the mouse keeps moves outside the window panning.
    SetCapture(pageWindow_);
    panPoint_ = POINT{x, y};
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32649)));
}

void PageViewer::OnLeftButtonUp()
{
    if (EndTextDrag())
        return;
    // Holding the capture marks a pan in progress. mouseMode_ stays Panning until the next move
    // without the button.
    if (pageWindow_ && GetCapture() == pageWindow_) {
        panDirections_ = 0;
        ReleaseCapture();
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
    }
}

void PageViewer::OnMouseMove(WPARAM keys, int x, int y)
{
    if (mouseMode_ == MouseMode::EngineTool) {
        OnSealToolMove(x, y);
        return;
    }
    if (ContinueTextDrag(keys, x, y))
        return;
    if (mouseMode_ != MouseMode::Panning) {
        OnSealHover(x, y);
        return;
    }
    if (!(keys & MK_LBUTTON)) {
        mouseMode_ = MouseMode::None;
        return;
    }
    if (GetCapture() != pageWindow_ || !panDirections_)
        return;
    // The scroll goes against the mouse so the page follows the hand. A drag 30 pixels down gives
    // a count of −30, which scrolls up by 30 pixels.
    if (panDirections_ & 1)
        ScrollBy(SB_HORZ, kScrollPixels, panPoint_.x - x);
    if (panDirections_ & 2)
        ScrollBy(SB_VERT, kScrollPixels, panPoint_.y - y);
    // The anchor moves with each step, so each count covers only the movement since the last
    // message.
    panPoint_ = POINT{x, y};
}

void PageViewer::OnRightButtonDown(int x, int y)
{
    // The mode is cleared even when the engine has no seals.
    if (mouseMode_ == MouseMode::EngineTool) {
        if (SealCapability* seals = EngineSeals())
            seals->CancelPendingSeal();
        mouseMode_ = MouseMode::None;
        return;
    }
    if (OnSealRightClick(x, y))
        return;
    PageHit hit = WindowToPage(x, y);
    // The text menu opens only over a page index that lies inside the document.
    if (!hit.onPage || !engine_ || hit.page < 0 || hit.page >= engine_->GetPageCount())
        return;
    POINT screen = {x, y};
    ClientToScreen(pageWindow_, &screen);
    ShowTextMenu(screen);
}

bool PageViewer::IsBusy()
{
    SealCapability* seals = EngineSeals();
    return seals && seals->IsSealPlacementActive();
}

bool PageViewer::ApplyFit(WORD mode)
{
    // Fitting is refused while a seal placement is active.
    if (IsBusy())
        return false;
    SIZE client = ClientSize();
    int zoom = 0;
    if (mode == kFitPage) {
        // Fit page forces one page per row before computing the zoom. A mode that matches none of
        // the three leaves the zoom at 0, so only Layout runs.
        geometry_.pagesPerRow = 1;
        zoom = geometry_.FitPageZoom(client.cx, client.cy);
    } else if (mode == kFitWidth) {
        zoom = geometry_.FitWidthZoom(client.cx);
    } else if (mode == kFitHeight) {
        zoom = geometry_.FitHeightZoom(client.cy);
    }
    // The mode is stored even when the zoom is unchanged, so later resizes fit again.
    geometry_.fitMode = mode;
    // A window smaller than the gaps asks for no zoom at all: keep the old.
    if (!(zoom > 0 && SetZoom(zoom)))
        Layout();
    UpdateCommandUI();
    return true;
}

void PageViewer::GoToPreviousPage()
{
    // With one row or none there is no other row to move to.
    if (!engine_ || geometry_.rows <= 1)
        return;
    SetScrollPosition(SB_VERT, geometry_.PreviousPagePosition(ScrollPosition(SB_VERT)), true);
    InvalidateRect(pageWindow_, nullptr, TRUE);
    UpdateWindow(pageWindow_);
    UpdateStatusPages();
}

void PageViewer::GoToNextPage()
{
    if (!engine_ || geometry_.rows <= 1)
        return;
    SetScrollPosition(SB_VERT, geometry_.NextPagePosition(ScrollPosition(SB_VERT), ClientSize().cy), true);
    InvalidateRect(pageWindow_, nullptr, TRUE);
    UpdateWindow(pageWindow_);
    UpdateStatusPages();
}

void PageViewer::UpdatePageButtons()
{
    bool previous = false;
    bool next = false;
    // Both buttons are disabled unless the engine has a loaded document. The menu and the toolbar
    // are updated together.
    if (engine_ && engine_->IsLoaded()) {
        int vp = ScrollPosition(SB_VERT);
        previous = geometry_.HasPreviousRow(vp);
        next = geometry_.HasNextRow(vp, ClientSize().cy);
    }
    if (menu_) {
        EnableMenuItem(menu_, ID_VIEW_PREVPAGE, MF_BYCOMMAND | (previous ? MF_ENABLED : MF_GRAYED));
        EnableMenuItem(menu_, ID_VIEW_NEXTPAGE, MF_BYCOMMAND | (next ? MF_ENABLED : MF_GRAYED));
    }
    if (toolbars_) {
        toolbars_->SetButtonState(ToolbarStrip::kViewZoomBar, ID_VIEW_PREVPAGE, previous, false);
        toolbars_->SetButtonState(ToolbarStrip::kViewZoomBar, ID_VIEW_NEXTPAGE, next, false);
    }
}

void PageViewer::UpdateStatusPages()
{
    if (!pageWindow_)
        return;
    int count = engine_ ? engine_->GetPageCount() : 0;
    SIZE client = ClientSize();
    int first = 0;
    int last = 0;
    geometry_.VisiblePages(ScrollPosition(SB_HORZ), ScrollPosition(SB_VERT), client.cx, client.cy, count, &first,
                           &last);
    // As a side effect, the first visible page becomes the current page.
    geometry_.currentPage = first;
    if (statusWindow_)
        SetStatusText(2, FormatResource(module_, IDS_STATUS_PAGES, first, last, count));
}

void PageViewer::UpdateStatusZoom()
{
    if (!statusWindow_)
        return;
    SetStatusText(3, FormatResource(module_, IDS_STATUS_ZOOM, geometry_.zoom));
}

void PageViewer::SetStatusText(int part, const std::u16string& text)
{
    // Every scroll step asks for the page range; the bar is told only when
    // its text changes (only the viewer writes these parts).
    StatusPart& shown = statusParts_[part == 2 ? 0 : 1];
    if (shown.window == statusWindow_ && shown.text == text)
        return;
    SendMessageW(statusWindow_, SB_SETTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(text.c_str()));
    shown.window = statusWindow_;
    shown.text = text;
}

PageHit PageViewer::WindowToPage(int x, int y) const
{
    // Each conversion reads the scroll positions from the bars at the time of the call;
    // PageToDocument needs no scroll position.
    return geometry_.WindowToPage(x, y, ScrollPosition(SB_HORZ), ScrollPosition(SB_VERT));
}

POINT PageViewer::PageToWindow(int page, POINT p) const
{
    return geometry_.PageToWindow(page, p, ScrollPosition(SB_HORZ), ScrollPosition(SB_VERT));
}

RECT PageViewer::PageRectToWindow(int page, const RECT& r) const
{
    return geometry_.PageRectToWindow(page, r, ScrollPosition(SB_HORZ), ScrollPosition(SB_VERT));
}

POINT PageViewer::PageToDocument(int page, POINT p) const
{
    return geometry_.PageToDocument(page, p);
}
