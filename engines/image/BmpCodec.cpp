/*
 * Decodes BMP files and bare device-independent bitmaps into a PixelImage and encodes a PixelImage
 * back into an uncompressed BMP file. DecodeBmp checks the signature, skips the 14-byte file
 * header, turns the file-relative pixel offset into one relative to the info header, and hands the
 * rest to DecodeDib. DecodeDib also serves icon images through its iconMask flag. It parses the
 * header, checks depth and compression, and makes sure the data can cover the image before
 * allocating it. It then copies indexed and 24-bit rows, widens 16- and 32-bit pixels to 24-bit
 * through Channel, or expands run-length data with DecodeRle. EncodeBmp writes a 40-byte info
 * header, a full palette for depths up to 8, and bottom-up rows.
 */
#include "engines/image/BmpCodec.h"

#include <cstring>

namespace {

// Compression codes as the info header stores them at byte 16.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

// A two-byte run of run-length data yields at most 255 pixels; rows ended
// early and skips leave pixels uncoded, so twice that is allowed before a
// bitmap is refused as larger than its data.
constexpr uint64_t kRlePixelsPerByte = 255;

// One colour channel of a bit-field pixel.
struct Channel {
    // Zero means the channel is absent, and Extract then yields 0.
    uint32_t mask = 0;
    // Bit position of the lowest set bit of the mask.
    int shift = 0;
    // Count of contiguous set bits starting at shift; set bits above a gap are not counted.
    int width = 0;

    // Example: mask 0x03E0 gives shift 5 and width 5. A zero mask returns early, because the first
    // loop would never find a set bit.
    explicit Channel(uint32_t m = 0) : mask(m)
    {
        if (!m)
            return;
        while (!((m >> shift) & 1))
            ++shift;
        // The bound of 32 stops the scan for a mask whose run reaches bit 31, such as 0xFF000000.
        while (shift + width < 32 && ((m >> (shift + width)) & 1))
            ++width;
    }
    // Scales the masked value to 0..255 with rounding. For a 5-bit channel max is 31: the value 31
    // gives (7905+15)/31 = 255, and 16 gives 4095/31 = 132.
    uint8_t Extract(uint32_t pixel) const
    {
        if (!mask || !width)
            return 0;
        uint32_t v = (pixel & mask) >> shift;
        // Width 32 is handled apart because shifting 1u by 32 is undefined.
        uint32_t max = width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1);
        return static_cast<uint8_t>((static_cast<uint64_t>(v) * 255 + max / 2) / max);
    }
};

// Rounds pixels per metre to dots per inch: 3780 gives (960120+5000)/10000 = 96. Zero or negative
// values fall back to kDefaultDpi.
int DpiFromPelsPerMetre(int32_t ppm)
{
    if (ppm <= 0)
        return kDefaultDpi;
    return static_cast<int>((static_cast<int64_t>(ppm) * 254 + 5000) / 10000);
}

// Run-length data into an index buffer of width x height (bottom-up rows).
bool DecodeRle(const uint8_t* p, size_t size, int bits, uint32_t width, uint32_t height,
               std::vector<uint8_t>& indices)
{
    // Every pixel starts as index 0, so pixels passed over by skips or rows ended early keep
    // palette entry 0.
    indices.assign(static_cast<size_t>(width) * height, 0);
    size_t pos = 0;
    uint32_t x = 0, y = 0;
    // Pixels outside the image are dropped, but x still advances, so an over-long run can never
    // write out of bounds.
    auto put = [&](int v) {
        if (x < width && y < height)
            indices[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(v);
        ++x;
    };
    // Each code takes two bytes; a single byte left at the end is ignored.
    while (pos + 1 < size) {
        uint8_t count = p[pos++];
        uint8_t value = p[pos++];
        if (count) {
            for (int i = 0; i < count; ++i)
                put(bits == 8 ? value : ((i & 1) ? (value & 0x0F) : (value >> 4)));
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of bitmap
            return true;
        } else if (value == 2) { // delta
            // A delta needs two more bytes, dx and dy.
            if (pos + 1 >= size)
                return false;
            x += p[pos++];
            y += p[pos++];
        } else { // absolute run
            // In 4-bit data two pixels share a byte: 5 pixels take 3 bytes, padded to 4.
            size_t bytes = bits == 8 ? value : (value + 1u) / 2;
            if (pos + bytes > size)
                return false;
            for (int i = 0; i < value; ++i)
                put(bits == 8 ? p[pos + i] : ((i & 1) ? (p[pos + i / 2] & 0x0F) : (p[pos + i / 2] >> 4)));
            pos += bytes;
            // Absolute runs are padded to a 16-bit boundary.
            if (bytes & 1)
                ++pos;
        }
        // Once every row has been ended, any remaining data is ignored.
        if (y >= height)
            return true;
    }
    // Data that ends before the end-of-bitmap mark is cut short, unless
    // every row has been ended already.
    return y >= height;
}

} // namespace

bool SniffBmp(const uint8_t* data, size_t size)
{
    // 26 bytes are the 14-byte file header plus the smallest (12-byte) info header.
    return size >= 26 && data[0] == 'B' && data[1] == 'M';
}

bool DecodeBmp(const uint8_t* data, size_t size, PixelImage& out, std::string& error)
{
    out.Clear();
    if (!SniffBmp(data, size)) {
        error = "not a BMP file";
        return false;
    }
    // The pixel offset at byte 10 counts from the start of the file.
    uint32_t offBits = ReadLe32(data + 10);
    // An offset below 14 becomes 0, which DecodeDib takes to mean that pixels directly follow the
    // palette.
    size_t pixelOffset = offBits >= 14 ? offBits - 14 : 0;
    return DecodeDib(data + 14, size - 14, pixelOffset, false, out, error);
}

bool DecodeDib(const uint8_t* data, size_t size, size_t pixelOffset, bool iconMask, PixelImage& out,
               std::string& error)
{
    out.Clear();
    // 12 bytes are the size of the smallest header form.
    if (size < 12) {
        error = "BMP header truncated";
        return false;
    }
    uint32_t headerSize = ReadLe32(data);
    int64_t width, height;
    int bpp;
    uint32_t compression = kBiRgb;
    uint32_t colours = 0;
    int32_t ppmX = 0, ppmY = 0;
    size_t entrySize = 4;
    uint32_t masks[4] = {0, 0, 0, 0};
    size_t paletteStart = headerSize;
    // The 12-byte core header has 16-bit dimensions, 3-byte palette entries and no compression or
    // colour-count fields.
    if (headerSize == 12) {
        width = ReadLe16(data + 4);
        height = static_cast<int16_t>(ReadLe16(data + 6));
        bpp = ReadLe16(data + 10);
        entrySize = 3;
    } else if (headerSize >= 40 && headerSize <= 1024 && size >= headerSize) {
        width = static_cast<int32_t>(ReadLe32(data + 4));
        height = static_cast<int32_t>(ReadLe32(data + 8));
        bpp = ReadLe16(data + 14);
        compression = ReadLe32(data + 16);
        ppmX = static_cast<int32_t>(ReadLe32(data + 24));
        ppmY = static_cast<int32_t>(ReadLe32(data + 28));
        colours = ReadLe32(data + 32);
        if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
            size_t maskCount = compression == kBiAlphaBitfields ? 4 : 3;
            // Headers of 52 bytes or more hold the masks inside themselves at byte 40, so the
            // palette start stays at headerSize; the alpha mask is present only from 56 bytes on.
            if (headerSize >= 52) {
                for (size_t i = 0; i < 3; ++i)
                    masks[i] = ReadLe32(data + 40 + 4 * i);
                if (headerSize >= 56)
                    masks[3] = ReadLe32(data + 52);
            } else {
                // With a 40-byte header the masks follow it: 12 bytes for three masks, or 16 bytes
                // when alpha is included, and the palette moves past them.
                if (size < 40 + 4 * maskCount) {
                    error = "BMP header truncated";
                    return false;
                }
                for (size_t i = 0; i < maskCount; ++i)
                    masks[i] = ReadLe32(data + 40 + 4 * i);
                paletteStart = 40 + 4 * maskCount;
            }
        }
    } else {
        error = "unsupported BMP header";
        return false;
    }

    // A negative height marks rows stored top to bottom.
    bool topDown = height < 0;
    if (topDown)
        height = -height;
    // An icon's header height counts the colour image and the AND mask together, so 64 describes a
    // 32-pixel-high icon.
    if (iconMask)
        height /= 2;
    if (width <= 0 || height <= 0) {
        error = "BMP has no pixels";
        return false;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        error = "unsupported BMP depth";
        return false;
    }
    bool rle = compression == kBiRle8 || compression == kBiRle4;
    // Accepted pairs: RLE8 with 8 bits, RLE4 with 4 bits, bit fields with 16 or 32 bits, and
    // uncompressed data at any listed depth.
    if ((compression == kBiRle8 && bpp != 8) || (compression == kBiRle4 && bpp != 4) ||
        ((compression == kBiBitfields || compression == kBiAlphaBitfields) && bpp != 16 && bpp != 32) ||
        (compression != kBiRgb && !rle && compression != kBiBitfields && compression != kBiAlphaBitfields)) {
        error = "unsupported BMP compression";
        return false;
    }
    if (rle && topDown) {
        error = "top-down BMP cannot be run-length coded";
        return false;
    }
    // Depths of 16 and 32 are decoded into 24-bit output.
    int outBpp = bpp <= 8 ? bpp : 24;
    if (!PixelImage::CheckSize(static_cast<uint64_t>(width), static_cast<uint64_t>(height), outBpp, error))
        return false;
    uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);

    std::vector<PaletteEntry> palette;
    if (bpp <= 8) {
        uint32_t maxColours = 1u << bpp;
        // A colour count of 0, or any core header, means the full 2 to the power of bpp.
        if (colours == 0 || headerSize == 12)
            colours = maxColours;
        if (colours > 256) {
            error = "BMP palette too large";
            return false;
        }
        if (paletteStart + static_cast<size_t>(colours) * entrySize > size) {
            error = "BMP palette truncated";
            return false;
        }
        // A count above 2 to the power of bpp still sets where the palette ends, but only the
        // first maxColours entries are kept; short palettes are padded with black so that every
        // index is valid.
        for (uint32_t i = 0; i < colours && i < maxColours; ++i) {
            const uint8_t* e = data + paletteStart + i * entrySize;
            palette.push_back({e[0], e[1], e[2], 0});
        }
        while (palette.size() < maxColours)
            palette.push_back({0, 0, 0, 0});
    }
    size_t afterPalette = paletteStart + (bpp <= 8 ? static_cast<size_t>(colours) * entrySize : 0);
    // A zero pixelOffset places the pixels directly after the palette.
    size_t start = pixelOffset ? pixelOffset : afterPalette;
    if (start >= size) {
        error = "BMP pixel data missing";
        return false;
    }
    const uint8_t* pixels = data + start;
    size_t available = size - start;
    size_t srcStride = PixelImage::StrideFor(w, bpp);
    // The pixel data must be able to cover the image before the image is
    // allocated: rows of stored pixels one for one, run-length data at most
    // kRlePixelsPerByte pixels for each byte.
    if (!rle && srcStride * h > available) {
        error = "BMP pixel data truncated";
        return false;
    }
    // Example: a 1000 by 1000 image needs at least 3922 bytes, because 255 times 3921 is 999855.
    if (rle && static_cast<uint64_t>(w) * h > kRlePixelsPerByte * available) {
        error = "BMP run-length data truncated";
        return false;
    }

    if (!out.Create(w, h, outBpp, error))
        return false;
    if (bpp <= 8)
        out.Palette() = palette;
    out.SetDpiX(DpiFromPelsPerMetre(ppmX));
    out.SetDpiY(DpiFromPelsPerMetre(ppmY));

    if (rle) {
        std::vector<uint8_t> indices;
        if (!DecodeRle(pixels, available, bpp, w, h, indices)) {
            out.Clear();
            error = "BMP run-length data truncated";
            return false;
        }
        // Decoded row r counts from the bottom, so it lands at image row h-1-r.
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t x = 0; x < w; ++x)
                out.SetIndex(static_cast<int>(x), static_cast<int>(h - 1 - r),
                             indices[static_cast<size_t>(r) * w + x]);
        return true;
    }

    Channel red, green, blue, alpha;
    if (bpp == 16 || bpp == 32) {
        // Uncompressed 16-bit pixels are 5-5-5 and 32-bit pixels 8-8-8, with the top byte not read
        // as alpha.
        if (compression == kBiRgb) {
            masks[0] = bpp == 16 ? 0x7C00 : 0x00FF0000;
            masks[1] = bpp == 16 ? 0x03E0 : 0x0000FF00;
            masks[2] = bpp == 16 ? 0x001F : 0x000000FF;
            masks[3] = 0;
        }
        red = Channel(masks[0]);
        green = Channel(masks[1]);
        blue = Channel(masks[2]);
        alpha = Channel(masks[3]);
    }
    // An alpha plane is made only for 32-bit pixels with an alpha mask, or for any 32-bit icon.
    bool useAlpha = (bpp == 32 && (masks[3] != 0 || iconMask));
    if (useAlpha && !out.CreateAlpha()) {
        out.Clear();
        error = "out of memory";
        return false;
    }
    for (uint32_t r = 0; r < h; ++r) {
        int y = topDown ? static_cast<int>(r) : static_cast<int>(h - 1 - r);
        const uint8_t* src = pixels + static_cast<size_t>(r) * srcStride;
        uint8_t* dst = out.Row(y);
        if (bpp <= 8) {
            memcpy(dst, src, PixelImage::StrideFor(w, bpp));
        } else if (bpp == 24) {
            memcpy(dst, src, static_cast<size_t>(w) * 3);
        } else {
            for (uint32_t x = 0; x < w; ++x) {
                uint32_t v = bpp == 16 ? ReadLe16(src + 2 * x) : ReadLe32(src + 4 * x);
                dst[3 * x] = blue.Extract(v);
                dst[3 * x + 1] = green.Extract(v);
                dst[3 * x + 2] = red.Extract(v);
                if (useAlpha)
                    out.AlphaRow(y)[x] = iconMask && !masks[3] ? static_cast<uint8_t>(v >> 24) : alpha.Extract(v);
            }
        }
    }

    if (iconMask) {
        // A 32-bit icon whose alpha bytes are all zero uses the AND mask.
        bool alphaUsable = false;
        if (useAlpha)
            for (uint32_t y = 0; y < h && !alphaUsable; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    if (out.AlphaRow(static_cast<int>(y))[x]) {
                        alphaUsable = true;
                        break;
                    }
        size_t maskStride = PixelImage::StrideFor(w, 1);
        // The AND mask follows the colour rows, one bit per pixel, in bottom-up rows. A set bit
        // makes the pixel transparent (alpha 0) and a clear bit makes it opaque (255).
        size_t maskStart = srcStride * h;
        if (!alphaUsable) {
            // If the mask data is too short or no alpha plane can be made, the image is left
            // without alpha.
            if (maskStart + maskStride * h <= available && (out.HasAlpha() || out.CreateAlpha())) {
                for (uint32_t r = 0; r < h; ++r) {
                    const uint8_t* m = pixels + maskStart + r * maskStride;
                    uint8_t* a = out.AlphaRow(static_cast<int>(h - 1 - r));
                    for (uint32_t x = 0; x < w; ++x)
                        a[x] = ((m[x >> 3] >> (7 - (x & 7))) & 1) ? 0 : 255;
                }
            } else {
                out.DropAlpha();
            }
        }
    }
    // Every decoded image that still has an alpha plane passes through DropOpaqueAlpha last.
    if (out.HasAlpha())
        out.DropOpaqueAlpha();
    return true;
}

bool EncodeBmp(const PixelImage& image, std::vector<uint8_t>& out, std::string& error)
{
    if (!image.IsValid()) {
        error = "Empty image";
        return false;
    }
    int bpp = image.BitsPerPixel();
    // Depths up to 8 always write a full palette of 2 to the power of bpp entries; wider depths
    // write none.
    uint32_t colours = bpp <= 8 ? (1u << bpp) : 0;
    size_t stride = image.Stride();
    // Pixels start after both headers and the palette: 54 bytes at 24 bits, 54 + 1024 = 1078 at 8
    // bits.
    size_t offBits = 14 + 40 + colours * 4;
    size_t total = offBits + stride * static_cast<size_t>(image.Height());
    // The file size is written into a signed 32-bit header field, so larger images are refused.
    if (total > 0x7FFFFFFF) {
        error = "image too large for BMP";
        return false;
    }
    // Zero filling leaves the compression field as uncompressed and the reserved and
    // important-colour fields at 0.
    out.assign(total, 0);
    auto put16 = [&](size_t at, uint32_t v) {
        out[at] = static_cast<uint8_t>(v);
        out[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, static_cast<uint32_t>(total));
    put32(10, static_cast<uint32_t>(offBits));
    put32(14, 40);
    put32(18, static_cast<uint32_t>(image.Width()));
    // A positive height declares bottom-up rows, matching the row order written below.
    put32(22, static_cast<uint32_t>(image.Height()));
    put16(26, 1);
    put16(28, static_cast<uint32_t>(bpp));
    put32(34, static_cast<uint32_t>(stride * static_cast<size_t>(image.Height())));
    // Converts dots per inch to pixels per metre with rounding: 96 gives (960000+127)/254 = 3780.
    put32(38, static_cast<uint32_t>((image.DpiX() * 10000 + 127) / 254));
    put32(42, static_cast<uint32_t>((image.DpiY() * 10000 + 127) / 254));
    put32(46, colours);
    for (uint32_t i = 0; i < colours; ++i) {
        // A palette shorter than the written count is padded with black; the fourth byte of each
        // entry stays 0.
        PaletteEntry e = i < image.Palette().size() ? image.Palette()[i] : PaletteEntry{0, 0, 0, 0};
        out[54 + 4 * i] = e.blue;
        out[54 + 4 * i + 1] = e.green;
        out[54 + 4 * i + 2] = e.red;
    }
    // Image row y is written at file row Height-1-y, and each row is copied as Stride bytes.
    for (int y = 0; y < image.Height(); ++y)
        memcpy(out.data() + offBits + static_cast<size_t>(image.Height() - 1 - y) * stride, image.Row(y), stride);
    return true;
}
