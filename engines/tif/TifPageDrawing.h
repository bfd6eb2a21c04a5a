// Where and how big a TIF page image lands in DrawPage's target rectangle,
// and the drawing itself: high-quality GDI+ for the screen, plain GDI for
// printers (or when GDI+ is not available).
#pragma once

#include <windows.h>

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

// The natural size is the image's size in twips at its horizontal
// resolution; each extent is the natural size clamped to the target side it
// lands on (the target is in the context's logical units).
PagePlacement PlacePage(int imageWidth, int imageHeight, int dpi, int targetWidth, int targetHeight,
                        int rotation);

// Draws the image as placed.  `background` shows through transparent
// pixels.  Returns false when nothing could be drawn.
bool DrawPlacedPage(HDC dc, bool printing, const RasterImage& image, const PagePlacement& placement,
                    COLORREF background);
