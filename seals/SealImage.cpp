// Seal image decoding.  Until the image layer's RasterImage is in the build
// this is a thin adapter over libpng's simplified reader: PNG only, blended
// over white, with the resolution taken from the pHYs chunk.
#include "seals/SealImage.h"

// Wine's compiler driver defines _WIN32 and makes __cdecl the Windows
// calling convention; libpng's header would then declare its functions with
// it.  The native declarations need the macros hidden.
#pragma push_macro("_WIN32")
#pragma push_macro("_WIN64")
#pragma push_macro("WIN32")
#pragma push_macro("WIN64")
#pragma push_macro("__WIN32__")
#pragma push_macro("__WIN64__")
#pragma push_macro("__stdcall")
#pragma push_macro("__cdecl")
#undef _WIN32
#undef _WIN64
#undef WIN32
#undef WIN64
#undef __WIN32__
#undef __WIN64__
#undef __stdcall
#undef __cdecl
#include <png.h>
#pragma pop_macro("__cdecl")
#pragma pop_macro("__stdcall")
#pragma pop_macro("__WIN64__")
#pragma pop_macro("__WIN32__")
#pragma pop_macro("WIN64")
#pragma pop_macro("WIN32")
#pragma pop_macro("_WIN64")
#pragma pop_macro("_WIN32")

#include <cstring>

namespace {

uint32_t BigEndian32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// The resolution of a PNG's pHYs chunk in dots per inch, when it gives one
// in metres.
void ReadPngResolution(const uint8_t* data, size_t size, int& dpiX, int& dpiY)
{
    size_t at = 8;
    while (at + 12 <= size) {
        uint32_t length = BigEndian32(data + at);
        const uint8_t* type = data + at + 4;
        if (length > size - at - 12)
            return;
        if (memcmp(type, "pHYs", 4) == 0 && length == 9) {
            const uint8_t* p = data + at + 8;
            if (p[8] == 1) {
                long long x = (static_cast<long long>(BigEndian32(p)) * 254 + 5000) / 10000;
                long long y = (static_cast<long long>(BigEndian32(p + 4)) * 254 + 5000) / 10000;
                if (x >= 1 && x <= 100000 && y >= 1 && y <= 100000) {
                    dpiX = static_cast<int>(x);
                    dpiY = static_cast<int>(y);
                }
            }
            return;
        }
        if (memcmp(type, "IDAT", 4) == 0 || memcmp(type, "IEND", 4) == 0)
            return;
        at += 12 + length;
    }
}

} // namespace

bool DecodeSealImage(const void* data, size_t size, SealImage& out)
{
    out.Clear();
    if (!data || size < 8 || png_sig_cmp(static_cast<png_const_bytep>(data), 0, 8) != 0)
        return false;
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
        return false;
    if (image.width == 0 || image.height == 0 || image.width > kMaxSealImageSide ||
        image.height > kMaxSealImageSide) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    png_color white = {255, 255, 255};
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, &white, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgb.swap(pixels);
    ReadPngResolution(static_cast<const uint8_t*>(data), size, out.dpiX, out.dpiY);
    return true;
}
