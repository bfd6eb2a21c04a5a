/*
 * Decodes TGA files of colour-mapped, true-colour and grey type, raw or run-length encoded.
 * ParseHeader validates the 18-byte header and is the whole sniff test. DecodeTga unpacks the
 * pixel data into one buffer of stored pixels, then places them into a PixelImage following the
 * descriptor's origin bits. True colour becomes 24-bit, with an alpha plane from 32-bit data,
 * while mapped and grey images stay 8-bit.
 */
#include "engines/image/TgaCodec.h"

#include <vector>

namespace {

// The fields in file order. Bytes 8 to 11 are not read.
struct TgaHeader {
    uint8_t idLength;
    uint8_t mapType;
    uint8_t imageType;
    uint16_t mapFirst;
    uint16_t mapLength;
    uint8_t mapEntryBits;
    uint16_t width;
    uint16_t height;
    uint8_t bits;
    uint8_t descriptor;
};

bool ParseHeader(const uint8_t* d, size_t size, TgaHeader& h)
{
    if (size < 18)
        return false;
    h.idLength = d[0];
    h.mapType = d[1];
    h.imageType = d[2];
    h.mapFirst = ReadLe16(d + 3);
    h.mapLength = ReadLe16(d + 5);
    h.mapEntryBits = d[7];
    h.width = ReadLe16(d + 12);
    h.height = ReadLe16(d + 14);
    h.bits = d[16];
    h.descriptor = d[17];
    // The descriptor's top two bits must be zero.
    if (h.mapType > 1 || h.width == 0 || h.height == 0 || (h.descriptor & 0xC0))
        return false;
    int kind = h.imageType & 7;
    bool rle = (h.imageType & 8) != 0;
    // Only types 1, 2 and 3 and their run-length forms 9, 10 and 11 pass. The mask leaves only
    // bits 0, 1 and 3, and kind 0 is refused.
    if ((h.imageType & ~0x0B) != 0 || kind == 0 || (rle && kind > 3))
        return false;
    if (kind == 1) { // colour-mapped
        if (h.mapType != 1 || h.bits != 8 || h.mapLength == 0 ||
            (h.mapEntryBits != 15 && h.mapEntryBits != 16 && h.mapEntryBits != 24 && h.mapEntryBits != 32))
            return false;
    } else if (kind == 2) { // true colour
        if (h.bits != 15 && h.bits != 16 && h.bits != 24 && h.bits != 32)
            return false;
    } else if (kind == 3) { // grey
        if (h.bits != 8)
            return false;
    }
    // A map in a true-colour or grey file still needs a known entry size, because its bytes are
    // skipped using that size.
    if (h.mapType == 1 && h.mapEntryBits != 15 && h.mapEntryBits != 16 && h.mapEntryBits != 24 &&
        h.mapEntryBits != 32)
        return false;
    return true;
}

// Blue, green, red, alpha of one stored colour.
PaletteEntry ReadColour(const uint8_t* p, int bits)
{
    switch (bits) {
    // Five-bit channels are widened by repeating their top bits, so 31 becomes 255 and 16 becomes
    // 132. The 16-bit attribute bit is ignored and alpha is 255.
    case 15:
    case 16: {
        uint16_t v = ReadLe16(p);
        auto scale = [](int c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
        return {scale(v & 31), scale((v >> 5) & 31), scale((v >> 10) & 31), 255};
    }
    case 24:
        return {p[0], p[1], p[2], 255};
    case 32:
        return {p[0], p[1], p[2], p[3]};
    // An 8-bit value is read as one grey byte.
    default:
        return {p[0], p[0], p[0], 255};
    }
}

} // namespace

// There is no magic number, so a header that parses is taken as TGA.
bool SniffTga(const uint8_t* data, size_t size)
{
    TgaHeader h;
    return ParseHeader(data, size, h);
}

bool DecodeTga(const uint8_t* data, size_t size, PixelImage& out, std::string& error)
{
    out.Clear();
    TgaHeader h;
    if (!ParseHeader(data, size, h)) {
        error = "not a TGA file";
        return false;
    }
    int kind = h.imageType & 7;
    bool rle = (h.imageType & 8) != 0;
    // Pixel data follows the header, the identification field and, when present, the colour map.
    size_t pos = 18 + static_cast<size_t>(h.idLength);
    // For example, 15-bit map entries take 2 bytes each.
    size_t entryBytes = (h.mapEntryBits + 7) / 8;
    std::vector<PaletteEntry> map;
    if (h.mapType == 1) {
        size_t mapBytes = static_cast<size_t>(h.mapLength) * entryBytes;
        if (pos + mapBytes > size) {
            error = "TGA colour map truncated";
            return false;
        }
        for (size_t i = 0; i < h.mapLength; ++i)
            map.push_back(ReadColour(data + pos + i * entryBytes, h.mapEntryBits));
        pos += mapBytes;
    }
    int outBits = kind == 2 ? 24 : 8;
    if (!PixelImage::CheckSize(h.width, h.height, outBits, error))
        return false;
    const size_t pixelBytes = (h.bits + 7) / 8;
    const size_t count = static_cast<size_t>(h.width) * h.height;
    if (!rle && pos + count * pixelBytes > size) {
        error = "TGA pixel data truncated";
        return false;
    }
    // A run-length packet of one count byte and one pixel yields at most 128
    // pixels: data that cannot cover the image is refused before anything
    // is allocated for it.
    if (rle && (pos >= size || count > (size - pos) / (1 + pixelBytes) * 128 + 128)) {
        error = "TGA run-length data truncated";
        return false;
    }
    // Unpack (and expand runs) into one stored pixel after the other.
    std::vector<uint8_t> raw;
    if (rle) {
        raw.reserve(count * pixelBytes);
        while (raw.size() < count * pixelBytes) {
            if (pos >= size) {
                error = "TGA run-length data truncated";
                return false;
            }
            uint8_t packet = data[pos++];
            // A run that would pass the image's last pixel is cut to the pixels still needed.
            size_t n = (packet & 0x7F) + 1u;
            size_t left = count - raw.size() / pixelBytes;
            if (n > left)
                n = left;
            if (packet & 0x80) {
                if (pos + pixelBytes > size) {
                    error = "TGA run-length data truncated";
                    return false;
                }
                for (size_t i = 0; i < n; ++i)
                    raw.insert(raw.end(), data + pos, data + pos + pixelBytes);
                pos += pixelBytes;
            } else {
                if (pos + n * pixelBytes > size) {
                    error = "TGA run-length data truncated";
                    return false;
                }
                raw.insert(raw.end(), data + pos, data + pos + n * pixelBytes);
                pos += n * pixelBytes;
            }
        }
    } else {
        raw.assign(data + pos, data + pos + count * pixelBytes);
    }

    if (!out.Create(h.width, h.height, outBits, error))
        return false;
    bool hasAlpha = kind == 2 && h.bits == 32;
    if (kind == 1) {
        // Indices are bytes: only map entries that land below 256 count.
        std::vector<PaletteEntry>& palette = out.Palette();
        // Map entries shift by mapFirst, and their alpha is dropped. Indices with no entry stay
        // black.
        palette.assign(256, {0, 0, 0, 0});
        for (size_t i = 0; i < map.size() && i + h.mapFirst < 256; ++i)
            palette[i + h.mapFirst] = {map[i].blue, map[i].green, map[i].red, 0};
    }
    if (hasAlpha && !out.CreateAlpha()) {
        out.Clear();
        error = "out of memory";
        return false;
    }
    // Without bit 5 the rows are stored bottom-up, so stored row 0 becomes the last image row. Bit
    // 4 mirrors each row.
    bool topDown = (h.descriptor & 0x20) != 0;
    bool rightToLeft = (h.descriptor & 0x10) != 0;
    for (int r = 0; r < h.height; ++r) {
        int y = topDown ? r : h.height - 1 - r;
        uint8_t* dst = out.Row(y);
        for (int c = 0; c < h.width; ++c) {
            int x = rightToLeft ? h.width - 1 - c : c;
            // p walks the buffer in stored order, while x and y do the flipping.
            const uint8_t* p = raw.data() + (static_cast<size_t>(r) * h.width + c) * pixelBytes;
            if (kind != 2) {
                dst[x] = p[0];
                continue;
            }
            PaletteEntry colour = ReadColour(p, h.bits);
            dst[3 * x] = colour.blue;
            dst[3 * x + 1] = colour.green;
            dst[3 * x + 2] = colour.red;
            if (hasAlpha)
                out.AlphaRow(y)[x] = colour.reserved;
        }
    }
    if (hasAlpha) {
        // Many writers leave the alpha bytes at zero: then they mean nothing.
        bool anyVisible = false;
        for (int y = 0; y < h.height && !anyVisible; ++y)
            for (int x = 0; x < h.width; ++x)
                if (out.AlphaRow(y)[x]) {
                    anyVisible = true;
                    break;
                }
        // The descriptor's low nibble gives the alpha bit count, and zero means the alpha bytes
        // are not to be used.
        if (!anyVisible || (h.descriptor & 0x0F) == 0)
            out.DropAlpha();
        else
            out.DropOpaqueAlpha();
    }
    return true;
}
