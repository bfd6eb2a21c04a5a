/*
 * Decodes icon and cursor files by choosing one entry of the icon directory and passing its data
 * to the PNG decoder or to the bitmap decoder. The bitmap decoder is called in AND-mask mode, so
 * the mask becomes the alpha plane.
 */
#include "engines/image/IconCodec.h"

#include "engines/image/BmpCodec.h"
#include "engines/image/PngCodec.h"

namespace {

constexpr size_t kMaxIconEntries = 1024;

} // namespace

bool SniffIcon(const uint8_t* data, size_t size)
{
    // The reserved word must be 0 and the type must be 1 (icon) or 2 (cursor). 22 bytes covers the
    // 6-byte header and one 16-byte entry.
    if (size < 22 || ReadLe16(data) != 0)
        return false;
    uint16_t type = ReadLe16(data + 2);
    uint16_t count = ReadLe16(data + 4);
    return (type == 1 || type == 2) && count > 0 && count <= kMaxIconEntries;
}

bool DecodeIcon(const uint8_t* data, size_t size, PixelImage& out, std::string& error)
{
    out.Clear();
    if (!SniffIcon(data, size)) {
        error = "not an icon file";
        return false;
    }
    size_t count = ReadLe16(data + 4);
    // count is at most 1024, so the directory size is at most 16390 and cannot overflow.
    if (6 + count * 16 > size) {
        error = "icon directory truncated";
        return false;
    }
    // Take the entry with the most pixels, then the deepest; entries whose
    // data lies outside the file are skipped.
    int best = -1;
    uint64_t bestArea = 0;
    int bestBits = -1;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = data + 6 + i * 16;
        uint32_t bytes = ReadLe32(e + 8);
        uint32_t offset = ReadLe32(e + 12);
        if (bytes == 0 || offset >= size || bytes > size - offset)
            continue;
        // A stored width or height byte of 0 means 256.
        uint64_t w = e[0] ? e[0] : 256;
        uint64_t h = e[1] ? e[1] : 256;
        int bits = ReadLe16(e + 6);
        // Example: among 32 x 32 at 32 bits and 48 x 48 at 8 bits, the 48 x 48 entry wins because
        // it has more pixels. Depth only breaks ties of equal area, and the first entry wins a
        // full tie.
        if (best < 0 || w * h > bestArea || (w * h == bestArea && bits > bestBits)) {
            best = static_cast<int>(i);
            bestArea = w * h;
            bestBits = bits;
        }
    }
    if (best < 0) {
        error = "icon has no readable image";
        return false;
    }
    const uint8_t* e = data + 6 + static_cast<size_t>(best) * 16;
    const uint8_t* image = data + ReadLe32(e + 12);
    size_t bytes = ReadLe32(e + 8);
    // Data that starts with the PNG signature is decoded as PNG; anything else is read as a bitmap
    // with its mask and with pixels right after the palette.
    if (SniffPng(image, bytes))
        return DecodePng(image, bytes, out, error);
    return DecodeDib(image, bytes, 0, true, out, error);
}
