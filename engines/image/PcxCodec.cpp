/*
 * Decodes PCX files into a PixelImage. SniffPcx checks the 128-byte header for a known depth and
 * plane layout. DecodePcx bounds the pixel data by what the file can hold and picks the palette.
 * It then expands each line's run-length bytes into one buffer holding all planes of that line and
 * regroups them into the image's pixel format.
 */
#include "engines/image/PcxCodec.h"

#include <vector>

namespace {

constexpr size_t kHeaderSize = 128;

} // namespace

bool SniffPcx(const uint8_t* d, size_t size)
{
    // Byte 0 must be 0x0A, the version at byte 1 at most 5 and not 1, and the encoding at byte 2
    // either 0 (raw) or 1 (run-length).
    if (size < kHeaderSize || d[0] != 0x0A || d[1] > 5 || d[1] == 1 || d[2] > 1)
        return false;
    int bits = d[3];
    int planes = d[65];
    bool known = (bits == 1 && (planes == 1 || planes == 4)) || (bits == 4 && planes == 1) ||
                 (bits == 8 && (planes == 1 || planes == 3 || planes == 4));
    // The window's maximum corner (bytes 8 and 10) must not lie below its minimum (bytes 4 and 6),
    // and the line length at byte 66 must be non-zero.
    return known && ReadLe16(d + 8) >= ReadLe16(d + 4) && ReadLe16(d + 10) >= ReadLe16(d + 6) &&
           ReadLe16(d + 66) > 0;
}

bool DecodePcx(const uint8_t* d, size_t size, PixelImage& out, std::string& error)
{
    out.Clear();
    if (!SniffPcx(d, size)) {
        error = "not a PCX file";
        return false;
    }
    const int bits = d[3];
    const int planes = d[65];
    const bool compressed = d[2] == 1;
    // The window is inclusive: xmin 0 and xmax 639 give 640 pixels.
    const uint32_t width = static_cast<uint32_t>(ReadLe16(d + 8) - ReadLe16(d + 4)) + 1;
    const uint32_t height = static_cast<uint32_t>(ReadLe16(d + 10) - ReadLe16(d + 6)) + 1;
    const size_t bytesPerLine = ReadLe16(d + 66);
    // Each plane's line must hold a full row of pixels; for example, 640 one-bit pixels need at
    // least 80 bytes.
    if (bytesPerLine * 8 < static_cast<size_t>(width) * bits) {
        error = "PCX line length too short";
        return false;
    }
    // Three or four planes of 8 bits are colour (a fourth plane is ignored);
    // four planes of 1 bit are 16-colour indices.
    int outBits = bits == 8 && planes >= 3 ? 24 : bits * planes;
    if (!PixelImage::CheckSize(width, height, outBits, error))
        return false;
    // A run-length byte pair yields at most 63 bytes and uncompressed data
    // one byte per byte, so the data must be large enough to cover every
    // line; this bounds the memory and work for headers that promise more
    // than the file holds.
    const size_t lineBytes = bytesPerLine * planes;
    // For example, three 640-byte planes over 480 lines need 921600 bytes, so run-length data must
    // hold at least ceil(921600 / 63) x 2 = 29258 bytes.
    const size_t needed = compressed ? (lineBytes * height + 62) / 63 * 2 : lineBytes * height;
    // SniffPcx has already ensured that size is at least the header size, so the subtraction
    // cannot wrap.
    if (needed > size - kHeaderSize) {
        error = "PCX pixel data truncated";
        return false;
    }
    if (!out.Create(width, height, outBits, error))
        return false;
    int dpiX = ReadLe16(d + 12), dpiY = ReadLe16(d + 14);
    out.SetDpiX(dpiX > 0 && dpiX <= 10000 ? dpiX : kDefaultDpi);
    out.SetDpiY(dpiY > 0 && dpiY <= 10000 ? dpiY : kDefaultDpi);

    // Palettes: 16 entries in the header, 256 after the pixels behind 0x0C.
    if (outBits == 1) {
        // One-bit images are black and white; the 4-bit header palette is stored red, green, blue
        // and is reversed into blue, green, red.
        out.Palette() = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    } else if (outBits == 4) {
        for (int i = 0; i < 16; ++i)
            out.Palette()[static_cast<size_t>(i)] = {d[16 + 3 * i + 2], d[16 + 3 * i + 1], d[16 + 3 * i], 0};
    } else if (outBits == 8 && d[1] >= 5 && size >= kHeaderSize + 769 && d[size - 769] == 0x0C) {
        // Without version 5 and the 0x0C marker 769 bytes from the end, an 8-bit image keeps the
        // grey palette that Create set.
        const uint8_t* p = d + size - 768;
        for (int i = 0; i < 256; ++i)
            out.Palette()[static_cast<size_t>(i)] = {p[3 * i + 2], p[3 * i + 1], p[3 * i], 0};
    }

    std::vector<uint8_t> line(lineBytes);
    size_t pos = kHeaderSize;
    for (uint32_t y = 0; y < height; ++y) {
        size_t n = 0;
        while (n < lineBytes) {
            if (pos >= size) {
                out.Clear();
                error = "PCX pixel data truncated";
                return false;
            }
            uint8_t b = d[pos++];
            // A byte with both top bits set is a count in its low six bits, followed by the value
            // to repeat; a count of zero writes nothing.
            if (compressed && (b & 0xC0) == 0xC0) {
                size_t run = b & 0x3F;
                if (pos >= size) {
                    out.Clear();
                    error = "PCX pixel data truncated";
                    return false;
                }
                uint8_t v = d[pos++];
                // A run may not cross into the next line's bytes beyond this one.
                for (size_t i = 0; i < run && n < lineBytes; ++i)
                    line[n++] = v;
            } else {
                line[n++] = b;
            }
        }
        uint8_t* dst = out.Row(static_cast<int>(y));
        for (uint32_t x = 0; x < width; ++x) {
            if (outBits == 24) {
                // Planes come red, green, blue, so the third plane fills the first (blue) byte of
                // each pixel; a fourth plane is not read.
                dst[3 * x] = line[2 * bytesPerLine + x];
                dst[3 * x + 1] = line[bytesPerLine + x];
                dst[3 * x + 2] = line[x];
            } else if (planes == 4 && bits == 1) {
                // Bit p of the index comes from plane p, so with planes 0 and 2 set at a pixel the
                // index is 5.
                int v = 0;
                for (int p = 0; p < 4; ++p)
                    v |= ((line[p * bytesPerLine + (x >> 3)] >> (7 - (x & 7))) & 1) << p;
                out.SetIndex(static_cast<int>(x), static_cast<int>(y), v);
            } else if (bits == 1) {
                out.SetIndex(static_cast<int>(x), static_cast<int>(y), (line[x >> 3] >> (7 - (x & 7))) & 1);
            } else if (bits == 4) {
                out.SetIndex(static_cast<int>(x), static_cast<int>(y),
                             (x & 1) ? (line[x >> 1] & 0x0F) : (line[x >> 1] >> 4));
            } else {
                // Lines with one 8-bit plane are copied index by index.
                dst[x] = line[x];
            }
        }
    }
    return true;
}
