// Seal image decoding through the image layer: any format RasterImage reads,
// blended over white, with the image's own resolution.
#include "seals/SealImage.h"

#include "engines/image/RasterImage.h"

bool DecodeSealImage(const void* data, size_t size, SealImage& out)
{
    out.Clear();
    // Decode takes an int size, so larger inputs are refused before decoding.
    if (!data || size == 0 || size > 0x7FFFFFFF)
        return false;
    RasterImage image;
    if (!image.Decode(data, static_cast<int>(size), kImageUnknown) || !image.IsValid())
        return false;
    int width = image.GetWidth(), height = image.GetHeight();
    if (width <= 0 || height <= 0 || width > kMaxSealImageSide || height > kMaxSealImageSide)
        return false;
    std::vector<DWORD> pixels;
    // Transparent pixels come out blended over white; the pixel count must equal width * height
    // before the copy.
    if (!image.RenderBgra(RGB(255, 255, 255), pixels) || pixels.size() != static_cast<size_t>(width) * height)
        return false;
    out.rgb.resize(pixels.size() * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        DWORD p = pixels[i];
        // Each DWORD holds blue in its low byte and red in bits 16-23; they are stored red, green,
        // blue.
        out.rgb[i * 3] = static_cast<uint8_t>((p >> 16) & 0xFF);
        out.rgb[i * 3 + 1] = static_cast<uint8_t>((p >> 8) & 0xFF);
        out.rgb[i * 3 + 2] = static_cast<uint8_t>(p & 0xFF);
    }
    out.width = width;
    out.height = height;
    // An image that reports no resolution is taken as 96 dpi, which also keeps WidthInPoints from
    // dividing by zero.
    out.dpiX = image.GetDpiX() > 0 ? image.GetDpiX() : 96;
    out.dpiY = image.GetDpiY() > 0 ? image.GetDpiY() : 96;
    return true;
}
