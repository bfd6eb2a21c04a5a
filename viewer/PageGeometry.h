// The arithmetic of the page grid: units, cells, zoom and fit modes, view
// rotation, scroll positions, the status page range and the conversions
// between window pixels, document twips and page twips.  Plain data and
// integer arithmetic only; the viewer owns one and feeds it the page count
// and the page window's client size.
#pragma once

#include <windows.h>

#include <vector>

// Fit modes are the commands that choose them.
constexpr WORD kFitNone = 0;
constexpr WORD kFitPage = 35011;
constexpr WORD kFitWidth = 35012;
constexpr WORD kFitHeight = 35013;

constexpr int kZoomMin = 5;
constexpr int kZoomMax = 300;

// Scroll actions beyond the scroll-bar codes: a delta in pixels.
constexpr int kScrollPixels = 20;

struct PageHit {
    bool onPage;
    int page;    // not limited to the page count
    POINT point; // twips inside the page box
};

class PageGeometry {
public:
    int screenDpi = 96;
    int zoom = 100;
    double pxPerInch = 96.0;
    WORD fitMode = kFitNone;
    int pagesPerRow = 1;
    int rows = 0;
    int viewRotation = 0;
    int gapPixelsX = 10;
    int gapPixelsY = 10;
    int gapX = 0;
    int gapY = 0;
    int paperWidth = 0;  // thousandths of an inch
    int paperHeight = 0;
    int pageBoxWidth = 0; // twips, unrotated
    int pageBoxHeight = 0;
    RECT marginsTwips = {};
    int cellWidth = 0;
    int cellHeight = 0;
    int previousCellWidth = 0;
    int previousCellHeight = 0;
    int totalWidth = 0;
    int totalHeight = 0;
    int offsetX = 0;
    int offsetY = 0;
    int lineStepX = 0;
    int lineStepY = 0;
    int currentPage = 0;
    int printZoom = 100;

    // Gaps, one page per row, zoom 100 and the line steps for a screen of
    // the given horizontal dpi.
    void Init(int dpi);
    // Paper size and margins in thousandths of an inch; the page box and
    // the margins in twips follow.
    void SetPaper(int width, int height, const RECT& margins);
    // Stores the zoom and recomputes pixels per inch.
    void SetZoomValue(int z);

    int ToPixels(int twips) const { return static_cast<int>(twips * pxPerInch / 1440.0); }
    int ToTwips(int pixels) const { return static_cast<int>(pixels * 1440.0 / pxPerInch); }
    RECT ToPixels(const RECT& r) const;
    int PageWidth() const { return cellWidth - gapX; }
    int PageHeight() const { return cellHeight - gapY; }

    // The grid for pageCount pages whose first page has its own rotation
    // pageRotation, in a client area of the given pixel size.
    void Layout(int pageCount, int pageRotation, int clientWidth, int clientHeight);
    // (page rotation + view rotation) reduced to 0, 90, 180 or 270.
    static int EffectiveRotation(int pageRotation, int viewRotation);

    // The zoom a fit mode asks for in a client area of the given pixel
    // size, from the zoom in force; 0 or less when the window is too small.
    int FitPageZoom(int clientWidth, int clientHeight) const;
    int FitWidthZoom(int clientWidth) const;
    int FitHeightZoom(int clientHeight) const;
    // Zoom in or out by 10, and by the wheel step, limited to 5..300.
    static int SteppedZoom(int zoom, bool in);
    static int WheelZoom(int zoom, int wheelDelta);
    // The view rotation turned by delta degrees, remainder 360.
    static int TurnedRotation(int rotation, int delta) { return (rotation + delta) % 360; }

    // The scroll position after a layout that keeps the same cell and the
    // same offset inside it (twips), limited to 0..total - visible.
    static int KeptPosition(int position, int previousCell, int cell, int total, int visible);
    // The scroll delta for a scroll-bar action; 0 when it moves nothing.
    int ScrollDelta(bool vertical, int action, int count, int pageSize, int position, int trackPosition) const;

    // First and last visible pages (1-based, limited to the page count)
    // for the positions hp and vp and a client area of the given pixel size.
    void VisiblePages(int hp, int vp, int clientWidth, int clientHeight, int pageCount, int* first,
                      int* last) const;
    // Previous and next page availability and targets (vertical positions).
    bool HasPreviousRow(int vp) const;
    bool HasNextRow(int vp, int clientHeight) const;
    int PreviousPagePosition(int vp) const;
    int NextPagePosition(int vp, int clientHeight) const;

    PageHit WindowToPage(int x, int y, int hp, int vp) const;
    POINT PageToWindow(int page, POINT p, int hp, int vp) const;
    // A window pixel in twips of the page box of `page`, also beside the
    // box: the inverse of PageToWindow.
    POINT WindowToPagePoint(int page, int x, int y, int hp, int vp) const;
    RECT PageRectToWindow(int page, const RECT& r, int hp, int vp) const;
    POINT PageToDocument(int page, POINT p) const;
    // The pages whose cells meet the client area at positions hp and vp, in
    // row order and left to right.
    std::vector<int> VisibleCellPages(int hp, int vp, int clientWidth, int clientHeight, int pageCount) const;
    // The page box of page i in window pixels (before clipping).
    RECT PageBoxInWindow(int page, int hp, int vp) const;
};
