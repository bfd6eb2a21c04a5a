/*
 * Recognises and decodes type-0 wireless bitmaps held in a memory block. ParseHeader reads the
 * type, the fixed header byte and the two multi-byte sizes, then checks that the packed rows fit
 * in what follows. Sniffing is that parse alone. Decoding repeats it and copies each row into a
 * 1-bit image whose palette maps 0 to black and 1 to white.
 */
#include "engines/image/WbmpCodec.h"

#include <cstring>

namespace {

// A multi-byte integer: seven bits per byte, high bit set on all but the
// last; at most four bytes.
bool ReadMultiByte(const uint8_t* d, size_t size, size_t& pos, uint32_t& value)
{
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= size)
            return false;
        uint8_t b = d[pos++];
        // Seven bits per byte, most significant first: the bytes 0x81 0x00 give (1 << 7) | 0 =
        // 128.
        value = (value << 7) | (b & 0x7F);
        if (!(b & 0x80))
            return true;
    }
    // A fourth byte that still has its high bit set fails the read, so no value read exceeds 28
    // bits and every value fits the 32-bit result.
    return false;
}

struct WbmpHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    size_t dataStart = 0;
};

bool ParseHeader(const uint8_t* d, size_t size, WbmpHeader& h)
{
    size_t pos = 0;
    uint32_t type = 0;
    if (!ReadMultiByte(d, size, pos, type) || type != 0)
        return false;
    // The fixed header byte; extension headers are not used by type 0.
    if (pos >= size || d[pos++] != 0)
        return false;
    if (!ReadMultiByte(d, size, pos, h.width) || !ReadMultiByte(d, size, pos, h.height))
        return false;
    if (h.width == 0 || h.height == 0)
        return false;
    h.dataStart = pos;
    // Rows are padded to whole bytes: a width of 10 takes 2 bytes per row, so a 10 by 3 image
    // needs 6 data bytes.
    uint64_t need = static_cast<uint64_t>((h.width + 7) / 8) * h.height;
    return need <= size - pos;
}

} // namespace

bool SniffWbmp(const uint8_t* data, size_t size)
{
    WbmpHeader h;
    return ParseHeader(data, size, h);
}

bool DecodeWbmp(const uint8_t* data, size_t size, PixelImage& out, std::string& error)
{
    out.Clear();
    WbmpHeader h;
    if (!ParseHeader(data, size, h)) {
        error = "not a WBMP file";
        return false;
    }
    if (!out.Create(h.width, h.height, 1, error))
        return false;
    out.Palette() = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    size_t rowBytes = (h.width + 7) / 8;
    for (uint32_t y = 0; y < h.height; ++y)
        memcpy(out.Row(static_cast<int>(y)), data + h.dataStart + y * rowBytes, rowBytes);
    return true;
}
