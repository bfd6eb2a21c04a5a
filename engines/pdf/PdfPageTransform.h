// The transform from PDF user space (the page's MediaBox, y upwards) to the
// pixels of a displayed box (y downwards), with the page's own rotation and
// the view rotation, and its integer fitting rules.
#pragma once

#include "engines/pdf/MuPdf.h"

// A MediaBox with each coordinate truncated to an integer.  x0 == x1 marks
// an empty box (no page).
struct PdfPageBox {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;

    int Width() const { return x1 - x0; }
    int Height() const { return y1 - y0; }
    bool IsEmpty() const { return x0 == x1; }
};

// A PDF number as an integer, without undefined behaviour for huge values:
// truncated toward zero, bounded to +-1e9, NaN as 0.
int TruncatePdfNumber(float v);

// The rotation (page "Rotate" plus view rotation) as 0, 90, 180 or 270.
int NormalizePageRotation(int pageRotate, int viewRotation);

// The page-to-device transform for a box of width x height pixels as
// displayed (after rotation), or its inverse.  The identity when the page
// box is empty or the transform degenerates.
fz_matrix ComputePageTransform(const PdfPageBox& box, int pageRotate, int width, int height, int viewRotation,
                               bool invert);
