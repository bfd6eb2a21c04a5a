/*
 * Decodes and encodes JPEG through libjpeg's memory source and destination. Library errors are
 * turned into a longjmp back to a setjmp point in each function. That point destroys the codec
 * object and returns the formatted message. Warnings are silenced, except that a premature end of
 * data is recorded in the ErrorManager and turns decoding into a failure. Decoded rows are written
 * straight into the image as grey or blue-green-red, and CMYK rows pass through a line buffer
 * where they are converted.
 */
#include "engines/image/JpegCodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engines/image/NativeHeadersBegin.h"
#include <jpeglib.h>
#include <jerror.h>
#include "engines/image/NativeHeadersEnd.h"

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;
};

// After the library has formatted its message into the manager, this jumps back to the setjmp
// point instead of returning, which the library requires of error_exit.
void OnError(j_common_ptr info)
{
    auto* e = reinterpret_cast<ErrorManager*>(info->err);
    info->err->format_message(info, e->message);
    longjmp(e->jump, 1);
}

void OnMessage(j_common_ptr info, int level)
{
    // Data that ends early is filled with grey by the library; a file cut
    // short is refused instead.
    auto* e = reinterpret_cast<ErrorManager*>(info->err);
    // Negative levels are warnings; only the premature-end warning is kept.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        e->truncated = true;
}

void Silent(j_common_ptr) {}

// Huffman-coded data spends at least one bit on every 8 x 8 block of the
// first scan of a component, and a component is subsampled by at most 4 in
// each direction: a byte of the file covers at most 8 x 64 x 16 pixels.
// Larger images are refused before anything is allocated for them.
constexpr uint64_t kJpegPixelsPerByte = 8 * 64 * 16;

// Unit 1 is dots per inch. Unit 2 is dots per centimetre, rounded to dots per inch: 118 gives
// (29972 + 50) / 100 = 300. Unit 0, other units and non-positive values give kDefaultDpi.
int DensityToDpi(int unit, int value)
{
    if (value <= 0)
        return kDefaultDpi;
    if (unit == 1)
        return value;
    if (unit == 2)
        return (value * 254 + 50) / 100;
    return kDefaultDpi;
}

} // namespace

bool SniffJpeg(const uint8_t* data, size_t size)
{
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool DecodeJpeg(const uint8_t* data, size_t size, PixelImage& out, std::string& error)
{
    out.Clear();
    if (!SniffJpeg(data, size)) {
        error = "not a JPEG file";
        return false;
    }
    jpeg_decompress_struct info;
    ErrorManager err;
    memset(&err, 0, sizeof(err));
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = OnError;
    err.base.emit_message = OnMessage;
    err.base.output_message = Silent;
    // Everything the jump may skip over lives outside this frame's locals
    // that change after setjmp.
    std::vector<uint8_t> line;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        out.Clear();
        error = std::string("JPEG: ") + err.message;
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
    bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // JCS_EXT_BGR makes the library emit rows in the image's blue-green-red byte order, so colour
    // rows decode straight into the image.
    info.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
    // Both the depth-based size check and the raw byte count of all components must pass. The
    // error is filled only when CheckSize left it empty.
    if (!PixelImage::CheckSize(info.image_width, info.image_height, grey ? 8 : 24, error) ||
        static_cast<uint64_t>(info.image_width) * info.image_height * info.num_components > kMaxImageBytes) {
        if (error.empty())
            error = "image dimensions too large";
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Example: a 2000-byte file may describe at most 16384000 pixels, so a declared 5000 x 5000
    // image is refused.
    if (static_cast<uint64_t>(info.image_width) * info.image_height > kJpegPixelsPerByte * size) {
        error = "JPEG image larger than its data can fill";
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    // output_width and output_height are used because jpeg_start_decompress computes the final
    // output size.
    if (!out.Create(info.output_width, info.output_height, grey ? 8 : 24, error)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    out.SetDpiX(DensityToDpi(info.density_unit, info.X_density));
    out.SetDpiY(DensityToDpi(info.density_unit, info.Y_density));
    line.resize(static_cast<size_t>(info.output_width) * info.output_components);
    while (info.output_scanline < info.output_height) {
        int y = static_cast<int>(info.output_scanline);
        // CMYK rows have four components and are decoded into the line buffer; other colour spaces
        // decode in place.
        JSAMPROW row = cmyk ? line.data() : out.Row(y);
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            break;
        if (cmyk) {
            // Adobe writes CMYK inverted; colour = inverted ink x black.
            uint8_t* dst = out.Row(y);
            for (JDIMENSION x = 0; x < info.output_width; ++x) {
                const uint8_t* p = line.data() + 4 * x;
                int k = p[3];
                // With inverted inks, 255 means no ink. C 200, M 100, Y 50 and K 128 give blue 50
                // * 128 / 255 = 25, green 50 and red 100.
                dst[3 * x] = static_cast<uint8_t>(p[2] * k / 255);
                dst[3 * x + 1] = static_cast<uint8_t>(p[1] * k / 255);
                dst[3 * x + 2] = static_cast<uint8_t>(p[0] * k / 255);
            }
        }
        // The loop stops at the first row that hit the end of the data, since later rows would
        // only be library fill.
        if (err.truncated)
            break;
    }
    // Any row left unread also counts as truncation; the partly filled image is cleared.
    if (err.truncated || info.output_scanline < info.output_height) {
        jpeg_destroy_decompress(&info);
        out.Clear();
        error = "JPEG data truncated";
        return false;
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (err.truncated) {
        out.Clear();
        error = "JPEG data truncated";
        return false;
    }
    return true;
}

bool EncodeJpeg(const PixelImage& image, int quality, std::vector<uint8_t>& out, std::string& error)
{
    if (!image.IsValid()) {
        error = "Empty image";
        return false;
    }
    // Only images of at most 8 bits can be written as one-component greyscale.
    bool grey = image.BitsPerPixel() <= 8 && image.IsGreyScale();
    jpeg_compress_struct info;
    ErrorManager err;
    memset(&err, 0, sizeof(err));
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = OnError;
    err.base.output_message = Silent;
    unsigned char* buffer = nullptr;
    unsigned long bufferSize = 0;
    std::vector<uint8_t> line(static_cast<size_t>(image.Width()) * 3);
    // jpeg_mem_dest allocates its buffer with malloc, so both this path and the normal path
    // release it with free.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        free(buffer);
        error = std::string("JPEG: ") + err.message;
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &bufferSize);
    info.image_width = static_cast<JDIMENSION>(image.Width());
    info.image_height = static_cast<JDIMENSION>(image.Height());
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    // Quality is clamped to 1..100. Density is written in dots per inch and clamped to the 16-bit
    // field.
    jpeg_set_quality(&info, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
    info.density_unit = 1;
    info.X_density = static_cast<UINT16>(image.DpiX() > 65535 ? 65535 : image.DpiX());
    info.Y_density = static_cast<UINT16>(image.DpiY() > 65535 ? 65535 : image.DpiY());
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        int y = static_cast<int>(info.next_scanline);
        if (image.BitsPerPixel() == 24) {
            memcpy(line.data(), image.Row(y), line.size());
        } else {
            for (int x = 0; x < image.Width(); ++x) {
                PaletteEntry c = image.ColourAt(x, y, false);
                if (grey) {
                    // In a greyscale image the blue component is taken as the grey level, and the
                    // row uses only width bytes of the buffer.
                    line[static_cast<size_t>(x)] = c.blue;
                } else {
                    line[3 * static_cast<size_t>(x)] = c.blue;
                    line[3 * static_cast<size_t>(x) + 1] = c.green;
                    line[3 * static_cast<size_t>(x) + 2] = c.red;
                }
            }
        }
        JSAMPROW row = line.data();
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The encoded bytes exist only after jpeg_finish_compress, which sets bufferSize.
    out.assign(buffer, buffer + bufferSize);
    free(buffer);
    return true;
}
