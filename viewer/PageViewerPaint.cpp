// The page window's paint: the back buffer, the placeholders and cached
// pages, the requests handed to the drawing thread, and the pages it posts
// back.  Pages are never rendered here.
#include "viewer/PageViewer.h"

#include <algorithm>

#include "model/DocumentEngine.h"

namespace {

constexpr COLORREF kPlaceholderText = RGB(200, 200, 200);
constexpr COLORREF kShadow = RGB(100, 100, 100);

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

void Fill(HDC dc, const RECT& r, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// A memory context holding one bitmap for the length of a copy.
class Selected {
public:
    Selected(HDC reference, HBITMAP bitmap) : dc_(CreateCompatibleDC(reference))
    {
        if (dc_)
            old_ = SelectObject(dc_, bitmap);
    }
    ~Selected()
    {
        if (dc_) {
            SelectObject(dc_, old_);
            DeleteDC(dc_);
        }
    }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;
    HDC dc() const { return dc_; }

private:
    HDC dc_;
    HGDIOBJ old_ = nullptr;
};

// Frees a memory DC with the bitmap selected into it and clears all three.
void FreeMemoryBitmap(HDC& dc, HBITMAP& bitmap, HGDIOBJ& oldBitmap)
{
    if (dc) {
        SelectObject(dc, oldBitmap);
        DeleteDC(dc);
    }
    if (bitmap)
        DeleteObject(bitmap);
    dc = nullptr;
    bitmap = nullptr;
    oldBitmap = nullptr;
}

} // namespace

void PageViewer::FreeBackBuffer()
{
    FreeMemoryBitmap(backDC_, backBitmap_, backOldBitmap_);
    backSize_ = SIZE{0, 0};
    FreeMemoryBitmap(composeDC_, composeBitmap_, composeOldBitmap_);
    if (placeholderFont_)
        DeleteObject(placeholderFont_);
    placeholderFont_ = nullptr;
    placeholderFontHeight_ = 0;
}

void PageViewer::RebuildBackBuffer()
{
    FreeBackBuffer();
    if (!pageWindow_)
        return;
    SIZE client = ClientSize();
    if (client.cx <= 0 || client.cy <= 0)
        return;
    HDC window = GetDC(pageWindow_);
    backDC_ = CreateCompatibleDC(window);
    backBitmap_ = CreateCompatibleBitmap(window, client.cx, client.cy);
    ReleaseDC(pageWindow_, window);
    if (!backDC_ || !backBitmap_) {
        if (backDC_)
            DeleteDC(backDC_);
        if (backBitmap_)
            DeleteObject(backBitmap_);
        backDC_ = nullptr;
        backBitmap_ = nullptr;
        return;
    }
    backOldBitmap_ = SelectObject(backDC_, backBitmap_);
    backSize_ = client;
    RECT all = {0, 0, client.cx, client.cy};
    Fill(backDC_, all, background_);
    // The picture with the highlights is put together in a second buffer
    // of the same size, made once here rather than for every copy to the
    // screen.  Without it the highlights go straight onto the target.
    window = GetDC(pageWindow_);
    composeDC_ = CreateCompatibleDC(window);
    composeBitmap_ = composeDC_ ? CreateCompatibleBitmap(window, client.cx, client.cy) : nullptr;
    ReleaseDC(pageWindow_, window);
    if (composeDC_ && composeBitmap_) {
        composeOldBitmap_ = SelectObject(composeDC_, composeBitmap_);
    } else {
        if (composeDC_)
            DeleteDC(composeDC_);
        if (composeBitmap_)
            DeleteObject(composeBitmap_);
        composeDC_ = nullptr;
        composeBitmap_ = nullptr;
    }
}

void PageViewer::ComposeWithOverlay(HDC target, const RECT& area)
{
    if (!target)
        return;
    if (!backDC_) {
        Fill(target, area, background_);
        return;
    }
    // The highlights of selections and search hits are drawn over this copy,
    // never into the back buffer itself; so is the seal being placed.  The
    // compose buffer has the back buffer's size and coordinates: only the
    // area is copied in and out, so what lies outside it never shows.
    HDC dc = composeDC_ ? composeDC_ : target;
    BitBlt(dc, area.left, area.top, Width(area), Height(area), backDC_, area.left, area.top, SRCCOPY);
    DrawHighlights(dc, area);
    if (mouseMode_ == MouseMode::EngineTool && previewDC_)
        BitBlt(dc, area.left, area.top, Width(area), Height(area), previewDC_, area.left, area.top, SRCINVERT);
    if (dc != target)
        BitBlt(target, area.left, area.top, Width(area), Height(area), dc, area.left, area.top, SRCCOPY);
}

void PageViewer::OnPaint()
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(pageWindow_, &paint);
    RECT client;
    GetClientRect(pageWindow_, &client);
    if (!backDC_ || backSize_.cx != client.right || backSize_.cy != client.bottom)
        RebuildBackBuffer();
    SyncCacheWithDocument();
    int count = engine_ ? engine_->GetPageCount() : 0;
    if (count == 0 || !backDC_) {
        Fill(dc, client, background_);
        if (backDC_)
            Fill(backDC_, client, background_);
        EndPaint(pageWindow_, &paint);
        return;
    }
    // Whatever the drawing thread is doing for older paints is stale now.
    drawing_.Advance();
    std::vector<DrawRequest> requests = BuildRequests(client, count);
    if (requests.empty())
        requests = drawing_.Requests();
    // The drawing thread starts on the missing pages while the window
    // draws what it has.
    MarkCachedRequests(requests);
    drawing_.Publish(requests);
    DrawBackBuffer(requests, client);
    ComposeWithOverlay(dc, client);
    EndPaint(pageWindow_, &paint);
}

void PageViewer::PublishPagesAt(int hp, int vp)
{
    int count = engine_ ? engine_->GetPageCount() : 0;
    if (count == 0 || !pageWindow_ || !drawing_.IsStarted())
        return;
    RECT client;
    GetClientRect(pageWindow_, &client);
    std::vector<DrawRequest> requests = BuildRequests(client, count, hp, vp);
    if (requests.empty())
        return;
    MarkCachedRequests(requests);
    drawing_.Publish(std::move(requests));
}

bool PageViewer::CachedExactly(const DrawRequest& r, HBITMAP* bitmap, SIZE* size) const
{
    SIZE cached = {};
    int cachedRotation = 0;
    HBITMAP found = cache_.Find(r.pageIndex, &cached, &cachedRotation);
    if (bitmap)
        *bitmap = found;
    if (size)
        *size = cached;
    return found && cached.cx == r.width && cached.cy == r.height && cachedRotation == r.rotation;
}

void PageViewer::MarkCachedRequests(std::vector<DrawRequest>& requests) const
{
    for (DrawRequest& r : requests)
        if (CachedExactly(r, nullptr, nullptr))
            r.needsRender = 0;
}

std::vector<DrawRequest> PageViewer::BuildRequests(const RECT& client, int pageCount)
{
    return BuildRequests(client, pageCount, ScrollPosition(SB_HORZ), ScrollPosition(SB_VERT));
}

std::vector<DrawRequest> PageViewer::BuildRequests(const RECT& client, int pageCount, int hp, int vp)
{
    std::vector<DrawRequest> requests;
    std::vector<int> pages = geometry_.VisibleCellPages(hp, vp, client.right, client.bottom, pageCount);
    int width = geometry_.ToPixels(geometry_.PageWidth());
    int height = geometry_.ToPixels(geometry_.PageHeight());
    for (int page : pages) {
        DrawRequest r = {};
        RECT box = geometry_.PageBoxInWindow(page, hp, vp);
        r.pageIndex = page;
        r.width = width;
        r.height = height;
        IntersectRect(&r.destination, &box, &client);
        r.sourceX = box.left < 0 ? -box.left : 0;
        r.sourceY = box.top < 0 ? -box.top : 0;
        r.rotation = geometry_.viewRotation;
        r.needsRender = 1;
        requests.push_back(r);
    }
    return requests;
}

void PageViewer::DrawBackBuffer(std::vector<DrawRequest>& requests, const RECT& client)
{
    Fill(backDC_, client, background_);
    int fontHeight = 14 * geometry_.zoom / 100;
    if (fontHeight > 13)
        fontHeight = 14;
    if (fontHeight <= 0)
        fontHeight = 1;
    // Made again only when the zoom gives another height.
    if (!placeholderFont_ || placeholderFontHeight_ != fontHeight) {
        if (placeholderFont_)
            DeleteObject(placeholderFont_);
        placeholderFont_ = CreateFontW(fontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH, u"Tahoma");
        placeholderFontHeight_ = fontHeight;
    }
    HGDIOBJ oldFont = SelectObject(backDC_, placeholderFont_);
    int oldMode = SetBkMode(backDC_, TRANSPARENT);
    COLORREF oldColour = SetTextColor(backDC_, kPlaceholderText);
    HBRUSH shadow = CreateSolidBrush(kShadow);

    for (DrawRequest& r : requests) {
        RECT d = r.destination;
        d.right += 1;
        d.bottom += 1;
        Fill(backDC_, d, RGB(255, 255, 255));
        if (!placeholderText_.empty())
            DrawTextW(backDC_, placeholderText_.c_str(), -1, &d, DT_CENTER | DT_VCENTER | DT_SINGLELINE);

        SIZE cached = {};
        HBITMAP bitmap = nullptr;
        bool exact = CachedExactly(r, &bitmap, &cached);
        if (bitmap && cached.cx > 0 && cached.cy > 0) {
            Selected source(backDC_, bitmap);
            if (exact) {
                BitBlt(backDC_, d.left, d.top, Width(d), Height(d), source.dc(), r.sourceX, r.sourceY, SRCCOPY);
                r.needsRender = 0;
            } else if (r.width > 0 && r.height > 0) {
                // Rendered at another zoom or rotation: a scaled stand-in
                // until the sharp page arrives.
                int oldStretch = SetStretchBltMode(backDC_, HALFTONE);
                StretchBlt(backDC_, d.left, d.top, Width(d), Height(d), source.dc(), r.sourceX * cached.cx / r.width,
                           r.sourceY * cached.cy / r.height, Width(d) * cached.cx / r.width,
                           Height(d) * cached.cy / r.height, SRCCOPY);
                SetStretchBltMode(backDC_, oldStretch);
            }
        }
        RECT right = {d.right, d.top - r.sourceY + 2, d.right + 2, d.bottom + 2};
        RECT bottom = {d.left - r.sourceX + 2, d.bottom, d.right + 2, d.bottom + 2};
        FillRect(backDC_, &right, shadow);
        FillRect(backDC_, &bottom, shadow);
    }

    DeleteObject(shadow);
    SetTextColor(backDC_, oldColour);
    SetBkMode(backDC_, oldMode);
    SelectObject(backDC_, oldFont);
}

void PageViewer::SyncCacheWithDocument()
{
    unsigned long version = engine_ ? engine_->Gate().Version() : 0;
    if (version != cacheVersion_) {
        cache_.Clear();
        cacheVersion_ = version;
    }
}

void PageViewer::OnPageRendered(DrawRequest* record)
{
    if (!record)
        return;
    // A page drawn before the document last changed shows what is gone: it
    // serves no request and is not kept.
    if (!engine_ || record->documentVersion != engine_->Gate().Version()) {
        drawing_.Discard(*record);
        DrawingThread::FreeRecord(record);
        return;
    }
    SyncCacheWithDocument();
    DrawRequest current = {};
    bool wanted = drawing_.Claim(*record, &current);
    if (wanted && backDC_ && pageWindow_) {
        // Drawn where the page is now, which is where the latest paint
        // asked for it, whatever paint the record was made for.
        const RECT& d = current.destination;
        BitBlt(backDC_, d.left, d.top, Width(d), Height(d), record->memoryDC, current.sourceX, current.sourceY,
               SRCCOPY);
        // Only the new page's part of the window changes.
        HDC dc = GetDC(pageWindow_);
        ComposeWithOverlay(dc, d);
        ReleaseDC(pageWindow_, dc);
    }
    // Keep the whole page when it is still the size and turn the view
    // shows; a record made for an older zoom or rotation is dropped.
    bool currentSize = record->width == geometry_.ToPixels(geometry_.PageWidth()) &&
                       record->height == geometry_.ToPixels(geometry_.PageHeight()) &&
                       record->rotation == geometry_.viewRotation;
    if (wanted || currentSize) {
        HBITMAP bitmap = record->bitmap;
        DeleteDC(record->memoryDC);
        record->memoryDC = nullptr;
        record->bitmap = nullptr;
        cache_.Store(record->pageIndex, bitmap, record->rotation);
    }
    DrawingThread::FreeRecord(record);
}

void PageViewer::DrainRenderedMessages()
{
    if (!pageWindow_)
        return;
    MSG msg;
    while (PeekMessageW(&msg, pageWindow_, kPageRenderedMessage, kPageRenderedMessage, PM_REMOVE))
        DrawingThread::FreeRecord(reinterpret_cast<DrawRequest*>(msg.lParam));
}
