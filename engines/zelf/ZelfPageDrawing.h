// Drawing one ZELF page into a device context: metafile pages are played
// into a bitmap and transferred, raster pages are placed by their
// resolution.  The target rectangle (0, 0)-(width, height) and the margins
// are in the context's logical units, which the arithmetic takes as twips.
#pragma once

#include <windows.h>

class ZelfPageRecord;

// Metafile pages are played into a bitmap of 192 pixels per inch of the box
// (taken as twips).  On the screen (no printing, a context whose logical
// unit is the device pixel) the box is in pixels already, and the metafile
// is played at the box's own size instead.
constexpr int kZelfMetafileDpi = 192;
constexpr int kZelfTwipsPerInch = 1440;

// Draws the page.  Without printing the box is first filled with the
// background (raster pages) or the metafile is played over it.  False when
// the page's content could not be drawn: no data, data that does not
// decode, or no bitmap to draw it through (what could be drawn, the
// background, is drawn all the same).
// `centred`: a raster page smaller than its rectangle sits in its middle
// (the viewer's cells and printed pages), else in its top-left corner.
bool DrawZelfPage(HDC dc, bool printing, int width, int height, const ZelfPageRecord& page, const RECT* margins,
                  COLORREF background, bool centred = false);

// Where a raster page's image lands: the image-to-twip ratios (twips per
// pixels, across and down: the rows of a fax page are coarser than its
// columns) and the rectangle it starts in (when centred, the rectangle the
// image covers).
struct ZelfRasterPlacement {
    long long twips = 1;
    long long pixels = 1;
    long long twipsY = 1;
    long long pixelsY = 1;
    RECT rect = {0, 0, 0, 0};
    int extentWidth = 0; // the drawn size in logical units, clipped to rect
    int extentHeight = 0;
};
ZelfRasterPlacement PlaceRasterPage(int imageWidth, int imageHeight, int imageDpi, int imageDpiY, int width,
                                    int height, const RECT* margins, bool centred = false);
