// Where and how big a TIF page image lands in DrawPage's target rectangle,
// and the drawing itself: high-quality GDI+ for the screen, plain GDI for
// printers (or when GDI+ is not available).
#pragma once

#include <windows.h>

#include <cstddef>
#include <mutex>
#include <vector>

class RasterImage;

struct PagePlacement {
    int angle = 0;         // 0, 90, 180 or 270, clockwise
    int naturalWidth = 0;  // the image's size in twips
    int naturalHeight = 0;
    int extentWidth = 0;   // the drawn size, in the image's own orientation
    int extentHeight = 0;
    POINT anchor = {0, 0}; // where the image's top-left corner lands
    RECT box = {0, 0, 0, 0}; // what the turned image covers
};

// Rotation values that are not multiples of 90 are truncated toward zero
// to one, then taken modulo 360.
int NormaliseRotation(int rotation);

// The natural size is the image's size in twips at its horizontal and
// vertical resolutions (a fax page's rows are often coarser than its
// columns).  The turned page keeps those proportions: it is shrunk as a
// whole until it fits the target (never enlarged) and centred in it (the
// target is in the context's logical units).
PagePlacement PlacePage(int imageWidth, int imageHeight, int dpiX, int dpiY, int targetWidth, int targetHeight,
                        int rotation);

// The pixel memory of one drawing handed on to the next, so that pages
// drawn one after the other at the same size reuse one block instead of
// each clearing and faulting in a new one.  Blocks larger than kKeptBytes
// (a page printed whole) are not kept.
// Threads: any thread may draw.  A drawing takes the kept block under lock_
// and gives its block back when done; a drawing that finds none kept
// (another drawing holds it) works in memory of its own, and of two blocks
// given back the larger is kept.
class DrawMemory {
public:
    static constexpr size_t kKeptBytes = 16 * 1024 * 1024;
    std::vector<DWORD> Take();
    void Give(std::vector<DWORD> block);

private:
    std::mutex lock_;
    std::vector<DWORD> kept_;
};

// Fills `area` with the colour, all of it or (`around` given) the parts of
// it outside `around`.
void FillArea(HDC dc, const RECT& area, COLORREF colour, const RECT* around = nullptr);

// Draws the image as placed.  `background` shows through transparent
// pixels and, when `area` is given, fills that area around the page first
// (under it too, unless the page's pixels cover it whole, as a page shown
// smaller than its pixels does).  `memory`, when given, lends the pixel
// memory.  Returns false when nothing could be drawn (the area is then
// filled whole).
bool DrawPlacedPage(HDC dc, bool printing, const RasterImage& image, const PagePlacement& placement,
                    COLORREF background, DrawMemory* memory = nullptr, const RECT* area = nullptr);
