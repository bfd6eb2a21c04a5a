/*
 * Decodes PNG files into a PixelImage and encodes PixelImages as PNG through libpng's simplified
 * API. Before libpng reads anything, DecodePng checks that every chunk lies inside the data. After
 * libpng reads the header, DecodePng checks the image size against PixelImage's limits and against
 * what the compressed data could expand to. It then has libpng convert to BGR, BGRA, 8-bit grey or
 * an 8-bit index with a BGR colour map, copies that into the image's padded rows and takes the
 * resolution from pHYs. EncodePng builds the matching flat buffer from the image and calls libpng
 * twice, once to learn the size and once to write.
 */
#include "engines/image/PngCodec.h"

#include <cstring>

#include "engines/image/NativeHeadersBegin.h"
#include <png.h>
#include "engines/image/NativeHeadersEnd.h"

namespace {

// The eight bytes that every PNG file starts with.
const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Deflate turns one byte into at most 1032 (258-byte matches of a 1-bit
// code and more).
constexpr uint64_t kDeflateBytesPerByte = 1032;

// Whether the file's compressed data can expand to the rows its header
// (the IHDR chunk, which libpng has checked comes first) promises:
// at least ceil(width x bits per pixel / 8) bytes for each row.
bool DataCanFill(const uint8_t* data, size_t size)
{
    if (size < 33)
        return false;
    // IHDR follows the 8-byte signature, its length and its type, so width and height sit at bytes
    // 16 and 20, bit depth at 24 and colour type at 25.
    const uint64_t width = ReadBe32(data + 16);
    const uint64_t height = ReadBe32(data + 20);
    const int depth = data[24];
    int channels = 1;
    // Colour type 2 has three samples per pixel, 4 has two and 6 has four; the others (grey and
    // palette) have one.
    switch (data[25]) {
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: break;
    }
    const uint64_t rowBytes = (width * static_cast<uint64_t>(depth * channels) + 7) / 8;
    // For example, 1000 x 1000 pixels at 8 bits with four channels need 4000000 bytes, so a file
    // under 3876 bytes is refused.
    return rowBytes * height <= kDeflateBytesPerByte * size;
}

// Whether every chunk lies inside the file.  libpng sizes a chunk's buffer
// from its length field before it reads the data, so a length that runs
// past the end of a small file would have it ask for up to 2 GB.
bool ChunksInsideFile(const uint8_t* data, size_t size)
{
    size_t pos = 8;
    // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC; only the data must
    // fit here, and a tail too short for a length and a type ends the walk.
    while (pos + 8 <= size) {
        const uint32_t length = ReadBe32(data + pos);
        if (length > size - pos - 8)
            return false;
        // Anything after IEND is not examined.
        if (!memcmp(data + pos + 4, "IEND", 4))
            break;
        pos += 12 + static_cast<size_t>(length);
    }
    return true;
}

// The resolution from the pHYs chunk, when it is given per metre.
void ReadPhysicalSize(const uint8_t* data, size_t size, PixelImage& out)
{
    size_t pos = 8;
    while (pos + 12 <= size) {
        uint32_t length = ReadBe32(data + pos);
        const uint8_t* type = data + pos + 4;
        // Unlike the walk in ChunksInsideFile, this one also requires the CRC to fit before the
        // data is read.
        if (length > size - pos - 12)
            return;
        if (!memcmp(type, "pHYs", 4) && length == 9) {
            const uint8_t* p = data + pos + 8;
            // Unit 1 is the metre; dots per inch are pixels per metre x 0.0254, rounded, so 3780
            // gives (960120 + 5000) / 10000 = 96.
            if (p[8] == 1) {
                out.SetDpiX(static_cast<int>((static_cast<uint64_t>(ReadBe32(p)) * 254 + 5000) / 10000));
                out.SetDpiY(static_cast<int>((static_cast<uint64_t>(ReadBe32(p + 4)) * 254 + 5000) / 10000));
            }
            return;
        }
        // pHYs comes before the image data, so the search stops at IDAT or IEND, and a file
        // without pHYs leaves the resolution unchanged.
        if (!memcmp(type, "IDAT", 4) || !memcmp(type, "IEND", 4))
            return;
        pos += 12 + length;
    }
}

} // namespace

bool SniffPng(const uint8_t* data, size_t size)
{
    return size >= 8 && !memcmp(data, kSignature, 8);
}

bool DecodePng(const uint8_t* data, size_t size, PixelImage& out, std::string& error)
{
    out.Clear();
    if (!SniffPng(data, size)) {
        error = "not a PNG file";
        return false;
    }
    // Runs before libpng sees the data, since libpng sizes chunk buffers from the length fields.
    if (!ChunksInsideFile(data, size)) {
        error = "PNG chunk longer than the file";
        return false;
    }
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        error = image.message[0] ? image.message : "PNG header unreadable";
        png_image_free(&image);
        return false;
    }
    bool hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    bool colourMapped = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    bool colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    // Any alpha or true colour becomes 24-bit, with an alpha plane for alpha (grey plus alpha
    // included); palette and grey images without alpha stay 8-bit.
    int bpp = hasAlpha || (colour && !colourMapped) ? 24 : 8;
    // The 24-bit check applies even to 8-bit results, so the same dimensions are accepted or
    // refused whatever the colour type.
    if (!PixelImage::CheckSize(image.width, image.height, bpp, error) ||
        !PixelImage::CheckSize(image.width, image.height, 24, error)) {
        png_image_free(&image);
        return false;
    }
    // Checked only after libpng has read the header, which confirms the IHDR fields that
    // DataCanFill reads.
    if (!DataCanFill(data, size)) {
        error = "PNG image larger than its data can fill";
        png_image_free(&image);
        return false;
    }
    std::vector<uint8_t> buffer;
    std::vector<uint8_t> colourMap;
    bool ok = false;
    if (bpp == 24) {
        image.format = hasAlpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
        buffer.resize(PNG_IMAGE_SIZE(image));
        // A row stride of 0 makes libpng pack rows without padding, which is what srcStride below
        // assumes.
        ok = png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr) != 0;
    } else if (colourMapped) {
        image.format = PNG_FORMAT_BGR_COLORMAP;
        buffer.resize(PNG_IMAGE_SIZE(image));
        colourMap.resize(PNG_IMAGE_COLORMAP_SIZE(image));
        ok = png_image_finish_read(&image, nullptr, buffer.data(), 0, colourMap.data()) != 0;
    } else {
        image.format = PNG_FORMAT_GRAY;
        buffer.resize(PNG_IMAGE_SIZE(image));
        ok = png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr) != 0;
    }
    if (!ok) {
        error = image.message[0] ? image.message : "PNG data corrupt";
        png_image_free(&image);
        return false;
    }
    // libpng's state is released before the pixel image is allocated, so only the decoded buffer
    // is held during the copy.
    png_image_free(&image);

    if (!out.Create(image.width, image.height, bpp, error))
        return false;
    const int w = static_cast<int>(image.width);
    if (bpp == 24) {
        size_t srcStride = static_cast<size_t>(w) * (hasAlpha ? 4 : 3);
        if (hasAlpha && !out.CreateAlpha()) {
            out.Clear();
            error = "out of memory";
            return false;
        }
        for (int y = 0; y < out.Height(); ++y) {
            const uint8_t* src = buffer.data() + static_cast<size_t>(y) * srcStride;
            uint8_t* dst = out.Row(y);
            if (!hasAlpha) {
                // Padded image rows are longer than w x 3 bytes; the padding stays zero from
                // Create.
                memcpy(dst, src, srcStride);
                continue;
            }
            uint8_t* a = out.AlphaRow(y);
            for (int x = 0; x < w; ++x) {
                dst[3 * x] = src[4 * x];
                dst[3 * x + 1] = src[4 * x + 1];
                dst[3 * x + 2] = src[4 * x + 2];
                a[x] = src[4 * x + 3];
            }
        }
        // A fully opaque PNG ends up with no alpha plane.
        out.DropOpaqueAlpha();
    } else {
        // Grey results keep the 256-entry grey palette that Create set up, which maps each byte to
        // its own grey level.
        for (int y = 0; y < out.Height(); ++y)
            memcpy(out.Row(y), buffer.data() + static_cast<size_t>(y) * w, static_cast<size_t>(w));
        if (colourMapped) {
            std::vector<PaletteEntry>& palette = out.Palette();
            // Colour-map entries are BGR triples; palette entries beyond the map stay black.
            palette.assign(256, {0, 0, 0, 0});
            for (size_t i = 0; i < image.colormap_entries && i < 256; ++i)
                palette[i] = {colourMap[3 * i], colourMap[3 * i + 1], colourMap[3 * i + 2], 0};
        }
    }
    ReadPhysicalSize(data, size, out);
    return true;
}

bool EncodePng(const PixelImage& src, std::vector<uint8_t>& out, std::string& error)
{
    if (!src.IsValid()) {
        error = "Empty image";
        return false;
    }
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(src.Width());
    image.height = static_cast<png_uint_32>(src.Height());
    const int w = src.Width();
    std::vector<uint8_t> buffer;
    std::vector<uint8_t> colourMap;
    // Any image with an alpha plane is written as BGRA, palette images included, because the
    // colour-map path carries no alpha.
    if (src.BitsPerPixel() == 24 || src.HasAlpha()) {
        bool alpha = src.HasAlpha();
        image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
        int n = alpha ? 4 : 3;
        buffer.resize(static_cast<size_t>(w) * n * src.Height());
        for (int y = 0; y < src.Height(); ++y)
            for (int x = 0; x < w; ++x) {
                PaletteEntry c = src.ColourAt(x, y, true);
                uint8_t* p = buffer.data() + (static_cast<size_t>(y) * w + x) * n;
                p[0] = c.blue;
                p[1] = c.green;
                p[2] = c.red;
                if (alpha)
                    p[3] = c.reserved;
            }
    } else {
        // Palette depths are written as one index per pixel, with the palette as a BGR colour map
        // of as many entries as the palette holds.
        image.format = PNG_FORMAT_BGR_COLORMAP;
        image.colormap_entries = static_cast<png_uint_32>(src.Palette().size());
        for (const PaletteEntry& e : src.Palette()) {
            colourMap.push_back(e.blue);
            colourMap.push_back(e.green);
            colourMap.push_back(e.red);
        }
        buffer.resize(static_cast<size_t>(w) * src.Height());
        for (int y = 0; y < src.Height(); ++y)
            for (int x = 0; x < w; ++x)
                buffer[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(src.IndexAt(x, y));
    }
    png_alloc_size_t size = 0;
    const void* map = colourMap.empty() ? nullptr : colourMap.data();
    // With a null buffer libpng only reports the encoded size in size; the second call writes into
    // a buffer of that size and updates size to the bytes written.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, buffer.data(), 0, map)) {
        error = image.message[0] ? image.message : "PNG encoding failed";
        return false;
    }
    out.resize(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, buffer.data(), 0, map)) {
        error = image.message[0] ? image.message : "PNG encoding failed";
        return false;
    }
    out.resize(size);
    return true;
}
