/*
 * Finds where a device context's pixels live in memory and copies pixel rows into them.
 * FindDibMemory rejects any context whose logical and device coordinates could differ or that
 * clips, reads the selected DIB section and probes which way its rows run; CopyIntoDib then writes
 * rows through DibMemory::Row.
 */
#include "platform/DibMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

DibMemory FindDibMemory(HDC dc)
{
    DibMemory none;
    if (GetObjectType(dc) != OBJ_MEMDC || GetGraphicsMode(dc) != GM_COMPATIBLE || GetLayout(dc) != 0 ||
        GetMapMode(dc) != MM_TEXT)
        return none;
    // Both origins start at 1 so that a failed query still rejects the context.
    POINT viewport = {1, 1}, window = {1, 1};
    if (!GetViewportOrgEx(dc, &viewport) || !GetWindowOrgEx(dc, &window) || viewport.x || viewport.y ||
        window.x || window.y)
        return none;
    HRGN clip = CreateRectRgn(0, 0, 0, 0);
    // GetClipRgn gives 0 only when no clipping region is set; 1 (a region) and -1 (an error or no
    // region object) both reject.
    int clipped = clip ? GetClipRgn(dc, clip) : -1;
    if (clip)
        DeleteObject(clip);
    if (clipped != 0)
        return none;
    HGDIOBJ bitmap = GetCurrentObject(dc, OBJ_BITMAP);
    DIBSECTION section = {};
    if (!bitmap || GetObjectW(bitmap, sizeof(section), &section) != sizeof(section) || !section.dsBm.bmBits)
        return none;
    const BITMAPINFOHEADER& header = section.dsBmih;
    // 32-bit BI_RGB is blue-green-red in memory, and BI_BITFIELDS is accepted only with those same
    // masks.
    bool bgra = header.biCompression == BI_RGB ||
                (header.biCompression == BI_BITFIELDS && section.dsBitfields[0] == 0xff0000 &&
                 section.dsBitfields[1] == 0xff00 && section.dsBitfields[2] == 0xff);
    if (header.biBitCount != 32 || !bgra || section.dsBm.bmWidthBytes <= 0 || section.dsBm.bmWidth <= 0 ||
        section.dsBm.bmHeight <= 0)
        return none;
    DibMemory dib;
    dib.bits = static_cast<unsigned char*>(section.dsBm.bmBits);
    dib.width = section.dsBm.bmWidth;
    dib.height = section.dsBm.bmHeight;
    dib.rowBytes = static_cast<size_t>(section.dsBm.bmWidthBytes);
    // The section's header does not tell top-down rows from bottom-up ones:
    // set the pixel (0, 0) to a colour that the first row in memory does not
    // hold and see whether that row took it, then put both rows back.
    GdiFlush();
    uint32_t* first = reinterpret_cast<uint32_t*>(dib.bits);
    uint32_t* last = reinterpret_cast<uint32_t*>(dib.bits + static_cast<size_t>(dib.height - 1) * dib.rowBytes);
    const uint32_t savedFirst = *first, savedLast = *last;
    // Flipping the low bit of the blue byte gives a colour unlike the first memory row's pixel;
    // RGB takes red from bits 16 to 23, so the pixel written matches probe as it sits in memory.
    const uint32_t probe = (savedFirst & 0xffffff) ^ 1;
    SetPixelV(dc, 0, 0, RGB((probe >> 16) & 0xff, (probe >> 8) & 0xff, probe & 0xff));
    GdiFlush();
    dib.bottomUp = (*first & 0xffffff) != probe;
    *first = savedFirst;
    *last = savedLast;
    return dib;
}

void CopyIntoDib(const DibMemory& dib, int x, int y, const unsigned char* samples, int w, int h, size_t stride)
{
    // Clips the destination to the section: for x = -3, w = 10 and width 5, columns 0 to 4 are
    // written from source column 3 onward.
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, dib.width), y1 = std::min(y + h, dib.height);
    for (int row = y0; row < y1 && x0 < x1; ++row) {
        unsigned char* to = dib.Row(row) + static_cast<size_t>(x0) * 4;
        const unsigned char* from = samples + static_cast<size_t>(row - y) * stride + static_cast<size_t>(x0 - x) * 4;
        memcpy(to, from, static_cast<size_t>(x1 - x0) * 4);
    }
}
