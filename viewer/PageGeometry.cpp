/*
 * Turns paper size, zoom, screen dpi and view rotation into a grid of equal page cells measured in
 * twips, and converts points between window pixels, document twips and positions inside one page.
 * Init and SetPaper set the units and the unrotated page box, and SetZoomValue refreshes pixels
 * per inch. Layout must run after any of these, because the cell sizes, totals and centring
 * offsets it writes are what the fit, scroll, navigation and hit-test methods read. Layout also
 * keeps the previous cell sizes, so KeptPosition can carry an old scroll position onto the new
 * grid. Until a layout gives nonzero cells, the queries that check for them return zero, false or
 * an empty result.
 */
#include "viewer/PageGeometry.h"

#include <algorithm>

void PageGeometry::Init(int dpi)
{
    // A zero or negative dpi falls back to 96, so pxPerInch is never zero and ToTwips never
    // divides by zero.
    screenDpi = dpi > 0 ? dpi : 96;
    gapPixelsX = gapPixelsY = 10;
    pagesPerRow = 1;
    rows = 0;
    zoom = 100;
    printZoom = 100;
    // Pixels per inch at the current zoom, for example 96 dpi at zoom 150 gives 144.0. ToPixels
    // and ToTwips both use it, so it must follow every change of zoom.
    pxPerInch = screenDpi * zoom * 0.01;
    // The twips of 15 screen pixels at zoom 100, in integer arithmetic: at 96 dpi, 21600 / 96 =
    // 225.
    lineStepX = lineStepY = 1440 * 15 / screenDpi;
}

void PageGeometry::SetPaper(int width, int height, const RECT& margins)
{
    paperWidth = width;
    paperHeight = height;
    // Thousandths of an inch to twips, truncated: a width of 8500 gives 1440 * 8500 / 1000 =
    // 12240.
    pageBoxWidth = 1440 * width / 1000;
    pageBoxHeight = 1440 * height / 1000;
    marginsTwips.left = 1440 * margins.left / 1000;
    marginsTwips.top = 1440 * margins.top / 1000;
    marginsTwips.right = 1440 * margins.right / 1000;
    marginsTwips.bottom = 1440 * margins.bottom / 1000;
}

void PageGeometry::SetZoomValue(int z)
{
    // Only the conversion factor changes here; gaps and cells stay in the old twips until the next
    // Layout.
    zoom = z;
    pxPerInch = screenDpi * zoom * 0.01;
}

RECT PageGeometry::ToPixels(const RECT& r) const
{
    // Each edge is truncated on its own, so the pixel width can differ by one from ToPixels of the
    // twip width.
    RECT out = {ToPixels(r.left), ToPixels(r.top), ToPixels(r.right), ToPixels(r.bottom)};
    return out;
}

int PageGeometry::EffectiveRotation(int pageRotation, int viewRotation)
{
    // The C++ remainder keeps the sign of the sum, so -90 stays -90 and becomes 270 below.
    int r = (pageRotation + viewRotation) % 360;
    if (r < 0)
        r += 360;
    // Rounds down to a quarter turn: 135 gives 90 and 359 gives 270.
    return (r / 90 * 90) % 360;
}

void PageGeometry::Layout(int pageCount, int pageRotation, int clientWidth, int clientHeight)
{
    if (pagesPerRow <= 0)
        pagesPerRow = 1;
    // Rounds up so a partial last row counts: 7 pages at 3 per row give (7 + 2) / 3 = 3 rows; no
    // pages give 0 rows.
    rows = (pageCount + pagesPerRow - 1) / pagesPerRow;
    // The old cell sizes are kept before they are replaced, so KeptPosition can map a scroll
    // position from the old grid to the new one.
    previousCellWidth = cellWidth;
    previousCellHeight = cellHeight;
    // Gaps are fixed in pixels, so their twips shrink as zoom grows: 10 pixels at 96 dpi are 150
    // twips at zoom 100 and 75 at zoom 200.
    gapX = ToTwips(gapPixelsX);
    gapY = ToTwips(gapPixelsY);
    // Only the first page's rotation is used, so all cells share one size; at 90 or 270 degrees
    // the page box's sides swap.
    int r = EffectiveRotation(pageRotation, viewRotation);
    if (r == 90 || r == 270) {
        cellWidth = gapX + pageBoxHeight;
        cellHeight = gapY + pageBoxWidth;
    } else {
        cellWidth = gapX + pageBoxWidth;
        cellHeight = gapY + pageBoxHeight;
    }
    // On the first layout there is no earlier grid, so the new sizes stand in and KeptPosition
    // keeps positions unchanged.
    if (previousCellWidth == 0)
        previousCellWidth = cellWidth;
    if (previousCellHeight == 0)
        previousCellHeight = cellHeight;
    // One trailing gap closes the grid: 2 pages per row, cells of 12390 and a gap of 150 give 150
    // + 24780 = 24930.
    totalWidth = gapX + cellWidth * pagesPerRow;
    totalHeight = gapY + rows * cellHeight;
    int w = ToTwips(clientWidth);
    int h = ToTwips(clientHeight);
    // A grid smaller than the client area is centred: a client width of 30000 twips and a total of
    // 24930 give an offset of 2535.
    offsetX = totalWidth < w ? (w - totalWidth) / 2 : 0;
    offsetY = totalHeight < h ? (h - totalHeight) / 2 : 0;
}

int PageGeometry::FitPageZoom(int clientWidth, int clientHeight) const
{
    // PageWidth and PageHeight are the cell less its gap, so they are zero before the first
    // layout.
    if (PageWidth() <= 0 || PageHeight() <= 0)
        return 0;
    long long w = ToTwips(clientWidth);
    long long h = ToTwips(clientHeight);
    // Scales the zoom in force by the height left after a gap above and below: zoom 100, height
    // 15000, gap 150 and page height 16837 give 1470000 / 16837 = 87. Products are taken in 64
    // bits.
    long long zh = zoom * (h - 2LL * gapY) / PageHeight();
    long long zw = (w - 2LL * gapX) * zoom / PageWidth();
    // The smaller zoom, so the whole page fits in both directions.
    return static_cast<int>(zh <= zw ? zh : zw);
}

int PageGeometry::FitWidthZoom(int clientWidth) const
{
    // The row's page widths plus one gap; zero before the first layout.
    long long divisor = static_cast<long long>(pagesPerRow) * PageWidth() + gapX;
    if (divisor <= 0)
        return 0;
    long long w = ToTwips(clientWidth);
    // Scales the zoom by the client width, less a gap on each side of every page in the row, over
    // that divisor.
    return static_cast<int>((w - (pagesPerRow + 1LL) * gapX) * zoom / divisor);
}

int PageGeometry::FitHeightZoom(int clientHeight) const
{
    if (PageHeight() <= 0)
        return 0;
    long long h = ToTwips(clientHeight);
    // Only one gap is taken from the height here.
    return static_cast<int>(zoom * (h - gapY) / PageHeight());
}

int PageGeometry::SteppedZoom(int z, bool in)
{
    // Steps by 10 and clamps: 295 zoomed in gives 305, returned as 300.
    z += in ? 10 : -10;
    if (z >= kZoomMax)
        return kZoomMax;
    if (z <= kZoomMin)
        return kZoomMin;
    return z;
}

int PageGeometry::WheelZoom(int z, int wheelDelta)
{
    // The step is a quarter of the zoom, at most 50: zoom 40 steps by 10, zoom 300 by 50. Only the
    // sign of wheelDelta counts, and zero zooms out.
    int step = std::min(z / 4, 50);
    z += wheelDelta > 0 ? step : -step;
    if (z >= kZoomMax)
        return kZoomMax;
    if (z <= kZoomMin)
        return kZoomMin;
    return z;
}

int PageGeometry::KeptPosition(int position, int previousCell, int cell, int total, int visible)
{
    int kept = position;
    // Keeps the row index and the offset inside the cell: position 25000 with an old cell of 12000
    // and a new one of 6000 gives 1000 + 2 * 6000 = 13000.
    if (previousCell > 0)
        kept = position % previousCell + position / previousCell * cell;
    if (kept < 0)
        kept = 0;
    // Clamps to the last scrollable position; when the view is larger than the total this limit is
    // negative, so the second check below brings it back to 0.
    if (kept > total - visible)
        kept = total - visible;
    if (kept < 0)
        kept = 0;
    return kept;
}

int PageGeometry::ScrollDelta(bool vertical, int action, int count, int pageSize, int position,
                              int trackPosition) const
{
    switch (action) {
    case SB_LINEUP:
        // A vertical line step is multiplied by count, a horizontal one moves one step.
        return vertical ? -count * lineStepY : -lineStepX;
    case SB_LINEDOWN:
        return vertical ? count * lineStepY : lineStepX;
    case SB_PAGEUP:
        return -pageSize;
    case SB_PAGEDOWN:
        return pageSize;
    case SB_THUMBTRACK:
        // The distance from the current position to the thumb, so adding the delta lands on it.
        return trackPosition - position;
    case kScrollPixels:
        // This action carries a pixel count in count, converted to twips at the current zoom.
        return ToTwips(count);
    default:
        return 0;
    }
}

void PageGeometry::VisiblePages(int hp, int vp, int clientWidth, int clientHeight, int pageCount, int* first,
                                int* last) const
{
    int f = 0;
    int l = 0;
    if (cellWidth > 0 && cellHeight > 0) {
        int w = ToTwips(clientWidth);
        int h = ToTwips(clientHeight);
        // The 1-based page under the view's top left corner, without the centring offsets; the
        // column is clamped to the row. With vp 13000, gap 150, cells of 12000 and 2 per row, the
        // row is 1, the column 0 and the first page 3.
        f = pagesPerRow * ((vp - gapY) / cellHeight) + std::min((hp - gapX) / cellWidth, pagesPerRow - 1) + 1;
        // The same for the bottom right corner; both results are capped at the page count, so a
        // partial last row still ends on the last page.
        l = pagesPerRow * ((h + vp - gapY) / cellHeight) + std::min((w + hp - gapX) / cellWidth, pagesPerRow - 1) +
            1;
    }
    *first = std::min(f, pageCount);
    *last = std::min(l, pageCount);
}

bool PageGeometry::HasPreviousRow(int vp) const
{
    if (cellHeight <= 0)
        return false;
    // True once the view's top is within half a page of row 1's top, or below it: with cells of
    // 12000, gap 150 and pages of 11850, vp 6226 gives 12000 / 12000 = 1 but vp 6225 gives 0.
    int topRow = (PageHeight() / 2 + vp - gapY - 1) / cellHeight;
    return topRow > 0;
}

bool PageGeometry::HasNextRow(int vp, int clientHeight) const
{
    if (cellHeight <= 0)
        return false;
    // The mirror of HasPreviousRow at the view's bottom edge, against the last row index.
    int bottomRow = (vp + ToTwips(clientHeight) - PageHeight() / 2 - gapY + 1) / cellHeight;
    return bottomRow < rows - 1;
}

int PageGeometry::PreviousPagePosition(int vp) const
{
    if (cellHeight <= 0)
        return vp;
    // The row whose top lies half a page or more above the view; an index below zero lands on the
    // first row at gapY.
    int k = (vp - PageHeight() / 2 - gapY + 1) / cellHeight;
    return k < 0 ? gapY : gapY + k * cellHeight;
}

int PageGeometry::NextPagePosition(int vp, int clientHeight) const
{
    if (cellHeight <= 0)
        return vp;
    // Jumps to the row reaching half a page past the view's bottom when that lies below the top
    // row, else one row down.
    int top = (vp - gapY) / cellHeight;
    int k = (ToTwips(clientHeight) + vp - PageHeight() / 2 - gapY + 1) / cellHeight;
    return gapY + cellHeight * (top < k ? k : top + 1);
}

PageHit PageGeometry::WindowToPage(int x, int y, int hp, int vp) const
{
    // Starts off the page on page 0; without cells nothing more is computed.
    PageHit hit = {false, 0, {0, 0}};
    if (cellWidth <= 0 || cellHeight <= 0)
        return hit;
    // Window pixels to document twips: add the scroll position and remove the centring offset.
    int a = hp + ToTwips(x) - offsetX;
    int b = vp + ToTwips(y) - offsetY;
    // Outside the grid, including its trailing gap, means off any page.
    hit.onPage = !(a > totalWidth - gapX || b > totalHeight - gapY || a < 0 || b < 0);
    // Clamping keeps points right of the last column in that column; the page index can still
    // exceed the page count.
    int column = std::min((a - gapX) / cellWidth, pagesPerRow - 1);
    hit.page = column + pagesPerRow * ((b - gapY) / cellHeight);
    // The point relative to its page box; points in the gap before the box come out negative, and
    // past the right or bottom edge are off the page.
    hit.point.x = a - gapX - cellWidth * (hit.page % pagesPerRow);
    hit.point.y = b - gapY - cellHeight * (hit.page / pagesPerRow);
    if (hit.point.x > PageWidth() || hit.point.y > PageHeight())
        hit.onPage = false;
    return hit;
}

POINT PageGeometry::PageToWindow(int page, POINT p, int hp, int vp) const
{
    POINT out;
    // The box origin is the centring offset, plus the cell origin, plus the leading gap, minus the
    // scroll position, then converted to pixels.
    out.x = ToPixels(offsetX + (page % pagesPerRow) * cellWidth + gapX + p.x - hp);
    out.y = ToPixels(offsetY + (page / pagesPerRow) * cellHeight + gapY + p.y - vp);
    return out;
}

POINT PageGeometry::WindowToPagePoint(int page, int x, int y, int hp, int vp) const
{
    POINT out;
    // The inverse of PageToWindow kept in twips and unclamped, so points beside the box give
    // negative or oversized coordinates.
    out.x = ToTwips(x) + hp - offsetX - (page % pagesPerRow) * cellWidth - gapX;
    out.y = ToTwips(y) + vp - offsetY - (page / pagesPerRow) * cellHeight - gapY;
    return out;
}

RECT PageGeometry::PageRectToWindow(int page, const RECT& r, int hp, int vp) const
{
    // The shift is computed once in twips; each edge is then converted on its own.
    int dx = offsetX + (page % pagesPerRow) * cellWidth + gapX - hp;
    int dy = offsetY + (page / pagesPerRow) * cellHeight + gapY - vp;
    RECT out = {ToPixels(r.left + dx), ToPixels(r.top + dy), ToPixels(r.right + dx), ToPixels(r.bottom + dy)};
    return out;
}

POINT PageGeometry::PageToDocument(int page, POINT p) const
{
    POINT out;
    // Document coordinates ignore the centring offset and scroll position and are capped at the
    // grid totals.
    out.x = std::min(gapX + (page % pagesPerRow) * cellWidth + static_cast<int>(p.x), totalWidth);
    out.y = std::min(gapY + (page / pagesPerRow) * cellHeight + static_cast<int>(p.y), totalHeight);
    return out;
}

RECT PageGeometry::PageBoxInWindow(int page, int hp, int vp) const
{
    int column = page % pagesPerRow;
    int row = page / pagesPerRow;
    RECT box;
    // Right and bottom add the converted page size to the converted origin, so the box keeps the
    // same pixel size at any scroll position.
    box.left = ToPixels(offsetX + column * cellWidth + gapX - hp);
    box.top = ToPixels(offsetY + row * cellHeight + gapY - vp);
    box.right = box.left + ToPixels(PageWidth());
    box.bottom = box.top + ToPixels(PageHeight());
    return box;
}

std::vector<int> PageGeometry::VisibleCellPages(int hp, int vp, int clientWidth, int clientHeight,
                                                int pageCount) const
{
    std::vector<int> pages;
    if (cellWidth <= 0 || cellHeight <= 0)
        return pages;
    int left = hp;
    int top = vp;
    int right = ToTwips(clientWidth) + hp;
    int bottom = ToTwips(clientHeight) + vp;
    // Unlike VisiblePages this removes the centring offset; columns are clamped to 0 ..
    // pagesPerRow - 1.
    auto column = [&](int x) { return std::max(0, std::min((x - gapX - offsetX) / cellWidth, pagesPerRow - 1)); };
    int firstColumn = column(left);
    int lastColumn = column(right);
    int firstRow = std::max(0, (top - gapY - offsetY) / cellHeight);
    int lastRow = std::max(0, (bottom - gapY - offsetY) / cellHeight);
    // Rows stop at the grid's last row, and cells past the last page in a partial row are skipped.
    for (int row = firstRow; row <= lastRow && row < rows; ++row)
        for (int c = firstColumn; c <= lastColumn; ++c)
            if (row * pagesPerRow + c < pageCount)
                pages.push_back(row * pagesPerRow + c);
    return pages;
}
