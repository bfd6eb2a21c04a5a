#include "engines/tif/TifPageDrawing.h"

#include <gdiplus.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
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

// The image shrunk to outWidth x outHeight in one pass over its rows: each
// target pixel is the mean of the source pixels its area covers.  Only one
// source row and one row of sums are held besides the result.
bool RenderShrunk(const RasterImage& image, COLORREF background, int outWidth, int outHeight,
                  std::vector<DWORD>& out)
{
    const int w = image.GetWidth(), h = image.GetHeight();
    std::vector<DWORD> row;
    std::vector<uint32_t> sums; // blue, green, red per target column
    std::vector<int> column;    // the target column of each source column
    std::vector<int> across;    // source columns per target column
    try {
        out.assign(static_cast<size_t>(outWidth) * outHeight, 0);
        row.resize(static_cast<size_t>(w));
        sums.assign(static_cast<size_t>(outWidth) * 3, 0);
        column.resize(static_cast<size_t>(w));
        across.assign(static_cast<size_t>(outWidth), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int x = 0; x < w; ++x) {
        column[static_cast<size_t>(x)] = static_cast<int>(static_cast<long long>(x) * outWidth / w);
        ++across[static_cast<size_t>(column[static_cast<size_t>(x)])];
    }
    // Bilevel pages count the pixels of palette entry 1 per target column
    // (white runs of whole bytes cost nothing); colour pages without alpha
    // add their bytes as they are; the rest go through 32-bit rows.
    const PixelImage& pixels = image.Pixels();
    const int bpp = image.GetBitsPerPixel();
    const bool bilevel = bpp == 1 && !image.HasAlpha();
    const bool direct = bpp == 24 && !image.HasAlpha();
    DWORD colours[2] = {};
    if (bilevel)
        for (int i = 0; i < 2; ++i) {
            RGBQUAD c = image.GetPaletteColor(i);
            colours[i] = c.rgbBlue | (static_cast<DWORD>(c.rgbGreen) << 8) | (static_cast<DWORD>(c.rgbRed) << 16);
        }
    RasterImage::BgraRows rows(image, background);
    int y = 0;
    for (int oy = 0; oy < outHeight; ++oy) {
        const int end = static_cast<int>(static_cast<long long>(oy + 1) * h / outHeight);
        const int down = end - y;
        std::fill(sums.begin(), sums.end(), 0u);
        for (; y < end; ++y) {
            if (bilevel) {
                const BYTE* src = pixels.Row(y);
                for (int b = 0, bytes = (w + 7) / 8; b < bytes; ++b) {
                    const BYTE v = src[b];
                    if (!v)
                        continue;
                    for (int bit = 0, x = b * 8; bit < 8 && x < w; ++bit, ++x)
                        if (v & (0x80 >> bit))
                            ++sums[static_cast<size_t>(column[static_cast<size_t>(x)]) * 3];
                }
                continue;
            }
            if (direct) {
                const BYTE* src = pixels.Row(y);
                for (int x = 0; x < w; ++x, src += 3) {
                    uint32_t* s = &sums[static_cast<size_t>(column[static_cast<size_t>(x)]) * 3];
                    s[0] += src[0];
                    s[1] += src[1];
                    s[2] += src[2];
                }
                continue;
            }
            rows.Render(y, row.data());
            for (int x = 0; x < w; ++x) {
                const DWORD p = row[static_cast<size_t>(x)];
                uint32_t* s = &sums[static_cast<size_t>(column[static_cast<size_t>(x)]) * 3];
                s[0] += p & 0xFF;
                s[1] += (p >> 8) & 0xFF;
                s[2] += (p >> 16) & 0xFF;
            }
        }
        DWORD* dst = out.data() + static_cast<size_t>(oy) * outWidth;
        for (int ox = 0; ox < outWidth; ++ox) {
            const uint32_t n = static_cast<uint32_t>(across[static_cast<size_t>(ox)] * down);
            const uint32_t* s = &sums[static_cast<size_t>(ox) * 3];
            if (n == 0)
                continue;
            if (bilevel) {
                const uint32_t ones = s[0], zeros = n - ones;
                DWORD mixed = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    const uint32_t c = (((colours[0] >> shift) & 0xFF) * zeros + ((colours[1] >> shift) & 0xFF) * ones +
                                        n / 2) / n;
                    mixed |= c << shift;
                }
                dst[ox] = mixed;
                continue;
            }
            dst[ox] = ((s[0] + n / 2) / n) | (((s[1] + n / 2) / n) << 8) | (((s[2] + n / 2) / n) << 16);
        }
    }
    return true;
}

// The size in device pixels that the placed page covers on the context,
// in the image's own orientation.
SIZE DeviceExtent(HDC dc, const PagePlacement& p)
{
    POINT corners[2] = {{0, 0}, {p.extentWidth, p.extentHeight}};
    if (!LPtoDP(dc, corners, 2))
        return {p.extentWidth, p.extentHeight};
    return {std::abs(corners[1].x - corners[0].x), std::abs(corners[1].y - corners[0].y)};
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
    if (!printing) {
        // A page shown smaller than its pixels is shrunk to the pixels it
        // covers first, straight from the decoded page: the full-size
        // 32-bit copy is never made.  What is left is a copy of one pixel
        // for one, turned by a multiple of 90 degrees, which plain GDI
        // does exactly.
        const SIZE device = DeviceExtent(dc, placement);
        const int w = std::max(1, std::min<int>(device.cx, image.GetWidth()));
        const int h = std::max(1, std::min<int>(device.cy, image.GetHeight()));
        if (w < image.GetWidth() || h < image.GetHeight()) {
            if (!RenderShrunk(image, background, w, h, bits))
                return false;
            return DrawWithGdi(dc, w, h, bits, placement);
        }
    }
    if (!image.RenderBgra(printing ? RGB(255, 255, 255) : background, bits))
        return false;
    if (!printing && DrawWithGdiplus(dc, image.GetWidth(), image.GetHeight(), bits, placement))
        return true;
    return DrawWithGdi(dc, image.GetWidth(), image.GetHeight(), bits, placement);
}
