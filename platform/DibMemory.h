// The pixel memory behind a device context, for drawing code that writes
// its pixels itself instead of handing them to GDI.
#pragma once

#include <windows.h>

#include <cstddef>

// The memory of the 32-bit DIB section selected into a device context, when
// the context is a plain memory context over one with device units as
// logical units and no clipping: then writing pixels into that memory is
// what SetDIBitsToDevice would do.  Otherwise (a printer, a screen, a
// device-dependent bitmap, a mapping, a clipping region) `bits` is null.
// Pending GDI drawing on the context is flushed first; the caller writes
// before any further GDI call on it, from the thread that owns the context.
struct DibMemory {
    unsigned char* bits = nullptr;
    int width = 0;
    int height = 0;
    size_t rowBytes = 0;
    bool bottomUp = false;

    // Row y (0 at the top, as the context counts) of the section.
    unsigned char* Row(int y) const
    {
        return bits + static_cast<size_t>(bottomUp ? height - 1 - y : y) * rowBytes;
    }
};

DibMemory FindDibMemory(HDC dc);

// Copies w x h pixels of 32-bit blue-green-red-alpha rows to (x, y) of the
// DIB section's memory, clipped to the section.
void CopyIntoDib(const DibMemory& dib, int x, int y, const unsigned char* samples, int w, int h, size_t stride);
