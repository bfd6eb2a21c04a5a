// Text in the page window: selecting by dragging over text or all at once
// from the text menu, the highlights of the selection and of search hits
// drawn over the composed picture, and copying the selected text.
#include "viewer/PageViewer.h"

#include <algorithm>

#include "model/DocumentEngine.h"
#include "model/TextLayer.h"
#include "platform/ModuleState.h"
#include "resources/viewer_ids.h"

namespace {

constexpr COLORREF kHighlightFill = 0xC05000; // red 0, green 80, blue 192
// Source constant alpha for AlphaBlend, out of 255: 95 / 255 is about 37 percent, so the page
// stays visible under both the fill and the border.
constexpr BYTE kHighlightOpacity = 95;

// Normalises two corners so left and top hold the smaller coordinates, since a backward drag or a
// rotated mapping can give the corners in any order; for example (30,50) and (10,70) give
// {10,50,30,70}.
RECT Ordered(POINT a, POINT b)
{
    return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// A filled box with a one-pixel black border, blended onto the picture.
void DrawHighlight(HDC dc, const RECT& clip, const RECT& box)
{
    // The clip is grown by one pixel on every side so that a border lying on the clip edge is
    // still drawn; only the part of the box inside it is composed, which keeps the off-screen
    // bitmap no larger than needed.
    RECT grown = clip;
    InflateRect(&grown, 1, 1);
    RECT r;
    if (!IntersectRect(&r, &box, &grown))
        return;
    // IntersectRect returned nonzero, so the intersection is not empty and both sizes are
    // positive.
    int width = r.right - r.left;
    int height = r.bottom - r.top;
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, width, height) : nullptr;
    // If either GDI object cannot be made, nothing is drawn, and the memory DC is deleted on that
    // path.
    if (!bitmap) {
        if (memory)
            DeleteDC(memory);
        return;
    }
    HGDIOBJ old = SelectObject(memory, bitmap);
    // The whole bitmap is painted black first; the fill then covers all but a one-pixel frame, and
    // that frame stays black as the border.
    PatBlt(memory, 0, 0, width, height, BLACKNESS);
    RECT inner = {1, 1, width - 1, height - 1};
    // A box two pixels wide or high, or less, has no inside and is drawn as border only.
    if (inner.right > inner.left && inner.bottom > inner.top) {
        HBRUSH brush = CreateSolidBrush(kHighlightFill);
        FillRect(memory, &inner, brush);
        DeleteObject(brush);
    }
    // The last field is 0, so there is no per-pixel alpha: the constant opacity applies alike to
    // the border and the fill.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, kHighlightOpacity, 0};
    AlphaBlend(dc, r.left, r.top, width, height, memory, 0, 0, width, height, blend);
    // The original bitmap is selected back before the bitmap is deleted, because GDI does not
    // delete a bitmap that is still selected into a DC.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

} // namespace

// Null when there is no engine or the engine offers no text capability; every caller in this file
// then does nothing.
TextLayer* PageViewer::Text() const
{
    TextCapability* text = engine_ ? engine_->Text() : nullptr;
    return text ? text->GetTextLayer() : nullptr;
}

// Page -1 marks "no selection", and DrawHighlights and SelectedText test for it; mouseMode_ is
// left as it is.
void PageViewer::ResetTextSelection()
{
    selectionStartPage_ = selectionEndPage_ = -1;
    selectionStart_ = selectionEnd_ = POINT{0, 0};
    textDragging_ = false;
}

// Clearing the handle lets ShowTextMenu load the menu again on its next use.
void PageViewer::DestroyTextMenu()
{
    if (textMenu_)
        DestroyMenu(textMenu_);
    textMenu_ = nullptr;
}

// Recomposes the whole client area at once through a window DC instead of invalidating it, so a
// highlight appears while the mouse is moving, without waiting for WM_PAINT.
void PageViewer::ShowOverlayNow()
{
    if (!pageWindow_)
        return;
    RECT client;
    GetClientRect(pageWindow_, &client);
    HDC dc = GetDC(pageWindow_);
    ComposeWithOverlay(dc, client);
    ReleaseDC(pageWindow_, dc);
}

// --- dragging ------------------------------------------------------------------------

// A press on a page's text anchors a selection there; anywhere else the
// press belongs to panning.
bool PageViewer::BeginTextDrag(int x, int y)
{
    TextLayer* text = Text();
    if (!text || !pageWindow_)
        return false;
    // Presses outside every page, or on a page index the engine does not have, are left to
    // panning.
    PageHit hit = WindowToPage(x, y);
    if (!hit.onPage || hit.page < 0 || hit.page >= engine_->GetPageCount())
        return false;
    // By short-circuit, BeginSelectionAt runs only after IsOverText succeeded; either one failing
    // leaves the press to panning.
    if (!text->IsOverText(hit.page, hit.point.x, hit.point.y) ||
        !text->BeginSelectionAt(hit.page, hit.point.x, hit.point.y))
        return false;
    // The reset clears textDragging_, so the flag must be set after it; any earlier Select All
    // rectangle is dropped here.
    ResetTextSelection();
    textDragging_ = true;
    mouseMode_ = MouseMode::DragSelection;
    // With the mouse captured, moves keep arriving after the pointer leaves the window;
    // ContinueTextDrag ends the drag once the capture is lost.
    SetCapture(pageWindow_);
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32513))); // the text beam
    ShowOverlayNow(); // the old hits are gone
    return true;
}

bool PageViewer::ContinueTextDrag(WPARAM keys, int x, int y)
{
    if (!textDragging_)
        return false;
    TextLayer* text = Text();
    // A move without the left button down, or after another window took the capture, ends the
    // drag; it is still reported as handled.
    if (!text || !(keys & MK_LBUTTON) || GetCapture() != pageWindow_) {
        EndTextDrag();
        return true;
    }
    // Past the pages the selection follows the nearest page.
    PageHit hit = WindowToPage(x, y);
    int count = engine_->GetPageCount();
    if (count <= 0)
        return true;
    // The page and the point are clamped into the document and the page; for example, with 5 pages
    // a hit on page 7 becomes page 4, and x = -20 becomes 0.
    int page = std::clamp(hit.page, 0, count - 1);
    POINT p = hit.point;
    p.x = std::clamp(static_cast<int>(p.x), 0, PageWidth());
    p.y = std::clamp(static_cast<int>(p.y), 0, PageHeight());
    text->ExtendSelectionTo(page, p.x, p.y);
    ShowOverlayNow();
    return true;
}

// False when no drag is running, so a second call does nothing; the selection itself stays in the
// text layer.
bool PageViewer::EndTextDrag()
{
    if (!textDragging_)
        return false;
    textDragging_ = false;
    if (pageWindow_ && GetCapture() == pageWindow_)
        ReleaseCapture();
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
    return true;
}

// --- the text menu and copying ---------------------------------------------------------

bool PageViewer::SelectedText(std::u16string& text)
{
    // The output is cleared first, so every false return leaves it empty.
    text.clear();
    TextLayer* layer = Text();
    if (!layer)
        return false;
    // In find-hit and drag modes the text comes from the layer's current hits; only the Select All
    // rectangle of TextSelection mode is resolved by area.
    if (mouseMode_ == MouseMode::FindHit || mouseMode_ == MouseMode::DragSelection) {
        TextHits* hits = layer->GetHits();
        if (!hits || !hits->hasText || hits->text.empty())
            return false;
        text = hits->text;
        return true;
    }
    if (mouseMode_ != MouseMode::TextSelection || selectionStartPage_ < 0 || selectionEndPage_ < 0)
        return false;
    // The stored corners are page coordinates; MapPoint, with the page size, the view rotation and
    // TRUE, turns them into the points handed to GetTextInArea together with the pages per row.
    POINT a = engine_->MapPoint(selectionStartPage_, selectionStart_.x, selectionStart_.y, PageWidth(), PageHeight(),
                                ViewRotation(), TRUE);
    POINT b = engine_->MapPoint(selectionEndPage_, selectionEnd_.x, selectionEnd_.y, PageWidth(), PageHeight(),
                                ViewRotation(), TRUE);
    if (!layer->GetTextInArea(selectionStartPage_, selectionEndPage_, a.x, a.y, b.x, b.y, geometry_.pagesPerRow, text))
        return false;
    return !text.empty();
}

bool PageViewer::CopyTextToClipboard(const std::u16string& text)
{
    // Each LF becomes CR LF; the reserve allows one extra unit per eight characters plus one.
    std::u16string windows;
    windows.reserve(text.size() + text.size() / 8 + 1);
    for (char16_t c : text) {
        if (c == u'\n')
            windows.push_back(u'\r');
        windows.push_back(c);
    }
    // After opening, EmptyClipboard clears the old contents so that this window becomes the
    // clipboard owner before the data is set.
    if (!OpenClipboard(pageWindow_))
        return false;
    EmptyClipboard();
    // The byte count includes the terminator that c_str() supplies; for example "a\nb" becomes
    // four units plus the terminator, ten bytes.
    SIZE_T bytes = (windows.size() + 1) * sizeof(char16_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    bool done = false;
    if (block) {
        if (void* data = GlobalLock(block)) {
            memcpy(data, windows.c_str(), bytes);
            GlobalUnlock(block);
            // On success the clipboard owns the block; it is freed here only when locking it or
            // SetClipboardData failed.
            done = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
        }
        if (!done)
            GlobalFree(block);
    }
    CloseClipboard();
    return done;
}

bool PageViewer::RunTextMenuCommand(WORD id)
{
    // Select All stores a rectangle from the first page's top-left corner to the last page's
    // bottom-right corner; it is painted at once, and its text is extracted only when it is
    // copied.
    if (id == ID_TEXT_SELECTALL) {
        if (!engine_ || engine_->GetPageCount() <= 0)
            return true;
        selectionStartPage_ = 0;
        selectionEndPage_ = engine_->GetPageCount() - 1;
        selectionStart_ = POINT{0, 0};
        selectionEnd_ = POINT{PageWidth(), PageHeight()};
        textDragging_ = false;
        mouseMode_ = MouseMode::TextSelection;
        ShowOverlayNow();
        return true;
    }
    if (id == ID_TEXT_COPY) {
        std::u16string text;
        // An engine that forbids copying blocks the copy; without an engine, only the selection
        // decides. Both commands report true as handled, whatever the result.
        if ((!engine_ || engine_->CanCopy()) && SelectedText(text))
            CopyTextToClipboard(text);
        return true;
    }
    return false;
}

void PageViewer::ShowTextMenu(POINT screen)
{
    if (!pageWindow_)
        return;
    // The menu is loaded once and kept until DestroyTextMenu; the viewer's module is tried first,
    // then ModuleHandle().
    if (!textMenu_ && module_)
        textMenu_ = LoadMenuW(module_, MAKEINTRESOURCEW(IDM_TEXT_MENU));
    if (!textMenu_)
        textMenu_ = LoadMenuW(ModuleHandle(), MAKEINTRESOURCEW(IDM_TEXT_MENU));
    HMENU popup = textMenu_ ? GetSubMenu(textMenu_, 0) : nullptr;
    if (!popup)
        return;
    std::u16string text;
    // The copy item is enabled only when copying is allowed and there is selected text; the text
    // fetched here is dropped and fetched again when the command runs.
    bool canCopy = (!engine_ || engine_->CanCopy()) && SelectedText(text);
    EnableMenuItem(popup, ID_TEXT_COPY, MF_BYCOMMAND | (canCopy ? MF_ENABLED : MF_GRAYED));
    // With TPM_RETURNCMD the chosen id is returned rather than posted as WM_COMMAND, so the
    // command runs here; a dismissed menu returns 0, which RunTextMenuCommand does not handle.
    UINT chosen = TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RETURNCMD | TPM_NONOTIFY, screen.x, screen.y, 0,
                                 pageWindow_, nullptr);
    if (chosen == ID_TEXT_COPY && !canCopy)
        return;
    RunTextMenuCommand(static_cast<WORD>(chosen));
}

// --- highlights ---------------------------------------------------------------------------

void PageViewer::DrawHighlights(HDC dc, const RECT& clip)
{
    // Without an engine or a known page size, no highlight is drawn.
    if (!engine_ || PageWidth() <= 0 || PageHeight() <= 0)
        return;
    // Outside the Select All mode, the highlights are the text layer's hits, each a rectangle
    // paired with its page index.
    if (mouseMode_ != MouseMode::TextSelection) {
        TextLayer* layer = Text();
        TextHits* hits = layer ? layer->GetHits() : nullptr;
        if (!hits)
            return;
        int count = engine_->GetPageCount();
        // The loop stops at the shorter of the hit count and the pages list; hits on pages the
        // document does not have are skipped.
        for (int i = 0; i < hits->Count() && i < static_cast<int>(hits->pages.size()); ++i) {
            int page = hits->pages[i];
            if (page < 0 || page >= count)
                continue;
            const RECT& r = hits->rects[i];
            // A hit goes from page coordinates through MapRect (page size, rotation, FALSE) and
            // PageRectToWindow into window coordinates; Ordered then restores left < right and top
            // < bottom when a rotation swapped the corners.
            RECT shown = engine_->MapRect(page, r.left, r.top, r.right, r.bottom, PageWidth(), PageHeight(),
                                          ViewRotation(), FALSE);
            RECT window = PageRectToWindow(page, shown);
            DrawHighlight(dc, clip, Ordered(POINT{window.left, window.top}, POINT{window.right, window.bottom}));
        }
        return;
    }
    // A reversed page range, or two corners both at (0,0) as ResetTextSelection leaves them, means
    // there is no selection to draw.
    if (selectionStartPage_ < 0 || selectionEndPage_ < selectionStartPage_)
        return;
    if (!selectionStart_.x && !selectionStart_.y && !selectionEnd_.x && !selectionEnd_.y)
        return;
    // Each page in the range gets its own box at the start and end x: the first page runs from the
    // start corner down, the last page up to the end corner, and any page between them from top to
    // bottom; for example, pages 0 to 2 with corners (0,0) and (W,H) are covered whole.
    for (int p = selectionStartPage_; p <= selectionEndPage_; ++p) {
        POINT a = selectionStart_;
        POINT b = selectionEnd_;
        if (p != selectionStartPage_)
            a = POINT{selectionStart_.x, 0};
        if (p != selectionEndPage_)
            b = POINT{selectionEnd_.x, PageHeight()};
        DrawHighlight(dc, clip, Ordered(PageToWindow(p, a), PageToWindow(p, b)));
    }
}
