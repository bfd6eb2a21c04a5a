#include "engines/tif/TifPageDrawing.h"

#include <gdiplus.h>

#include <algorithm>
#include <climits>
#include <new>
#include <vector>

#include "engines/image/RasterImage.h"
#include "platform/Arithmetic.h"

namespace {

constexpr int kTwipsPerInch = 1440;

int ClampToInt(long long v)
{
    return v > INT_MAX ? INT_MAX : v < 0 ? 0 : static_cast<int>(v);
}

// Screen drawing through GDI+: high-quality interpolation, the rotation as a
// world transform about the anchor.
bool DrawWithGdiplus(HDC dc, int width, int height, std::vector<DWORD>& bits, const PagePlacement& p)
{
    using namespace Gdiplus;
    GpGraphics* graphics = nullptr;
    if (DllExports::GdipCreateFromHDC(dc, &graphics) != Ok || !graphics)
        return false;
    GpBitmap* bitmap = nullptr;
    GpImageAttributes* attributes = nullptr;
    bool ok = DllExports::GdipCreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppRGB,
                                                    reinterpret_cast<BYTE*>(bits.data()), &bitmap) == Ok;
    if (ok) {
        DllExports::GdipSetSmoothingMode(graphics, SmoothingModeHighQuality);
        DllExports::GdipSetCompositingMode(graphics, CompositingModeSourceOver);
        DllExports::GdipSetCompositingQuality(graphics, CompositingQualityHighQuality);
        DllExports::GdipSetInterpolationMode(graphics, InterpolationModeHighQuality);
        DllExports::GdipTranslateWorldTransform(graphics, static_cast<REAL>(p.anchor.x),
                                                static_cast<REAL>(p.anchor.y), MatrixOrderPrepend);
        DllExports::GdipRotateWorldTransform(graphics, static_cast<REAL>(p.angle), MatrixOrderPrepend);
        // Mirrored edges keep the interpolation from fading the border.
        if (DllExports::GdipCreateImageAttributes(&attributes) == Ok)
            DllExports::GdipSetImageAttributesWrapMode(attributes, WrapModeTileFlipXY, 0, FALSE);
        ok = DllExports::GdipDrawImageRectRectI(graphics, bitmap, 0, 0, p.extentWidth, p.extentHeight, 0, 0, width,
                                                height, UnitPixel, attributes, nullptr, nullptr) == Ok;
        DllExports::GdipFlush(graphics, FlushIntentionSync);
    }
    if (attributes)
        DllExports::GdipDisposeImageAttributes(attributes);
    if (bitmap)
        DllExports::GdipDisposeImage(bitmap);
    DllExports::GdipDeleteGraphics(graphics);
    return ok;
}

// Printer drawing through GDI: the pixels are turned first (multiples of 90
// degrees are exact), then stretched into the covered box.
bool DrawWithGdi(HDC dc, int width, int height, const std::vector<DWORD>& bits, const PagePlacement& p)
{
    const std::vector<DWORD>* source = &bits;
    std::vector<DWORD> turned;
    int tw = width, th = height;
    if (p.angle != 0) {
        try {
            turned.resize(bits.size());
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (p.angle == 180) {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    turned[static_cast<size_t>(height - 1 - y) * width + (width - 1 - x)] =
                        bits[static_cast<size_t>(y) * width + x];
        } else {
            tw = height;
            th = width;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // 90: (x, y) -> (h - 1 - y, x); 270: (x, y) -> (y, w - 1 - x).
                    int nx = p.angle == 90 ? height - 1 - y : y;
                    int ny = p.angle == 90 ? x : width - 1 - x;
                    turned[static_cast<size_t>(ny) * tw + nx] = bits[static_cast<size_t>(y) * width + x];
                }
        }
        source = &turned;
    }
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = tw;
    info.bmiHeader.biHeight = -th;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    int saved = SaveDC(dc);
    SetStretchBltMode(dc, COLORONCOLOR);
    int lines = StretchDIBits(dc, p.box.left, p.box.top, p.box.right - p.box.left, p.box.bottom - p.box.top, 0, 0,
                              tw, th, source->data(), &info, DIB_RGB_COLORS, SRCCOPY);
    RestoreDC(dc, saved);
    return lines > 0;
}

} // namespace

int NormaliseRotation(int rotation)
{
    int angle = (rotation - rotation % 90) % 360;
    return angle < 0 ? angle + 360 : angle;
}

PagePlacement PlacePage(int imageWidth, int imageHeight, int dpiX, int dpiY, int targetWidth, int targetHeight,
                        int rotation)
{
    PagePlacement p;
    const int rx = dpiX > 0 ? dpiX : 96;
    const int ry = dpiY > 0 ? dpiY : rx;
    const int gx = Gcd(kTwipsPerInch, rx), gy = Gcd(kTwipsPerInch, ry);
    p.naturalWidth = ClampToInt(static_cast<long long>(imageWidth) * (kTwipsPerInch / gx) / (rx / gx));
    p.naturalHeight = ClampToInt(static_cast<long long>(imageHeight) * (kTwipsPerInch / gy) / (ry / gy));
    p.angle = NormaliseRotation(rotation);
    const bool turned = p.angle == 90 || p.angle == 270;
    const long long tw = std::max(targetWidth, 0), th = std::max(targetHeight, 0);
    // The turned page's sides, shrunk as a whole (never enlarged) until both
    // fit the target: the page keeps its own proportions.
    long long across = turned ? p.naturalHeight : p.naturalWidth;
    long long down = turned ? p.naturalWidth : p.naturalHeight;
    if (across > tw || down > th) {
        if (across * th > down * tw) { // the width limits
            down = across > 0 ? (down * tw + across / 2) / across : 0;
            across = tw;
        } else {
            across = down > 0 ? (across * th + down / 2) / down : 0;
            down = th;
        }
        across = std::min(across, tw);
        down = std::min(down, th);
    }
    const int left = static_cast<int>((tw - across) / 2), top = static_cast<int>((th - down) / 2);
    p.box = {left, top, left + static_cast<int>(across), top + static_cast<int>(down)};
    p.extentWidth = static_cast<int>(turned ? down : across);
    p.extentHeight = static_cast<int>(turned ? across : down);
    switch (p.angle) {
    case 90: p.anchor = {p.box.right, p.box.top}; break;
    case 180: p.anchor = {p.box.right, p.box.bottom}; break;
    case 270: p.anchor = {p.box.left, p.box.bottom}; break;
    default: p.anchor = {p.box.left, p.box.top}; break;
    }
    return p;
}

bool DrawPlacedPage(HDC dc, bool printing, const RasterImage& image, const PagePlacement& placement,
                    COLORREF background)
{
    if (!dc || !image.IsValid() || placement.extentWidth <= 0 || placement.extentHeight <= 0)
        return false;
    std::vector<DWORD> bits;
    if (!image.RenderBgra(printing ? RGB(255, 255, 255) : background, bits))
        return false;
    if (!printing && DrawWithGdiplus(dc, image.GetWidth(), image.GetHeight(), bits, placement))
        return true;
    return DrawWithGdi(dc, image.GetWidth(), image.GetHeight(), bits, placement);
}
