/*
 * Draws one ZELF page into a GDI device context, taking the metafile path or the raster path by
 * the page's kind. Both paths render into an off-screen DIB surface capped by kMaxBitmapSide and
 * kMaxBitmapPixels, then copy it to the target. On screen the copy goes through GDI+ with
 * high-quality interpolation. When printing, or when GDI+ cannot draw, it is a GDI block transfer
 * whose source mapping turns twips into surface pixels. PlaceRasterPage reduces the twip-to-pixel
 * ratio on each axis and picks the rectangle and extent the image covers; DrawRasterPage sizes
 * both the box and the part of the image read from it.
 */
#include "engines/zelf/ZelfPageDrawing.h"

#include <gdiplus.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "engines/zelf/ZelfPageCaches.h"
#include "platform/Arithmetic.h"
#include "platform/DibSurface.h"

namespace {

// The largest bitmap side and area a page is drawn through.
constexpr long long kMaxBitmapSide = 16384;
// 16384 × 4096 is exactly 67,108,864 pixels and passes; a side within 16384 can still fail on
// area, as 16384 × 4097 does.
constexpr long long kMaxBitmapPixels = 64ll * 1024 * 1024;

// Saturates a long long into int range, so sums and products done in 64 bits cannot wrap when
// narrowed back for GDI calls.
int ClampInt(long long v)
{
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// Makes and deletes a brush on each call; when CreateSolidBrush fails, nothing is filled and the
// caller is not told.
void FillBackground(HDC dc, const RECT& rect, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    if (brush) {
        FillRect(dc, &rect, brush);
        DeleteObject(brush);
    }
}

// The surface a page is drawn on, refused (not Ok) past the largest bitmap
// side and area.
class BitmapSurface : public DibSurface {
public:
    // A size that fails Fits reaches DibSurface as 0 × 0, so the base refuses it and Ok() is
    // false. width_ and height_ still keep the requested size, so Width and Height only mean
    // something once Ok() has been checked.
    BitmapSurface(HDC target, int width, int height)
        : DibSurface(target, Fits(width, height) ? width : 0, Fits(width, height) ? height : 0), width_(width),
          height_(height)
    {
    }
    BYTE* Bits() const { return Bytes(); }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    // Non-positive sides are rejected before the area product, which is taken in long long so two
    // sides up to 16384 cannot overflow int.
    static bool Fits(int width, int height)
    {
        return width > 0 && height > 0 && width <= kMaxBitmapSide && height <= kMaxBitmapSide &&
               static_cast<long long>(width) * height <= kMaxBitmapPixels;
    }
    int width_, height_;
};

// The device rectangle of a logical rectangle of the target.
RECT DeviceRect(HDC dc, int left, int top, int width, int height)
{
    // The far corner is summed in long long and clamped, so a box near INT_MAX does not wrap
    // before LPtoDP.
    POINT corners[2] = {{left, top}, {ClampInt(static_cast<long long>(left) + width),
                                      ClampInt(static_cast<long long>(top) + height)}};
    LPtoDP(dc, corners, 2);
    // A mapping with y growing upward, or a mirroring transform, can swap the corners, so the
    // rectangle is rebuilt from min and max to stay well ordered.
    RECT r = {std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y),
              std::max(corners[0].x, corners[1].x), std::max(corners[0].y, corners[1].y)};
    return r;
}

// Puts the target into device units for the span of a GDI+ drawing (GDI+
// draws in device pixels whatever the context's mapping), and back.
class DeviceUnits {
public:
    // SaveDC returns 0 on failure; the mapping is still reset below, but the destructor then has
    // nothing to restore.
    explicit DeviceUnits(HDC dc) : dc_(dc), saved_(SaveDC(dc))
    {
        // A world transform exists only in advanced graphics mode, so it is reset only there.
        if (GetGraphicsMode(dc) == GM_ADVANCED)
            ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
        SetMapMode(dc, MM_TEXT);
        SetWindowOrgEx(dc, 0, 0, nullptr);
        SetViewportOrgEx(dc, 0, 0, nullptr);
    }
    // Restoring the saved state undoes the identity transform, MM_TEXT and the zero origins
    // together.
    ~DeviceUnits()
    {
        if (saved_)
            RestoreDC(dc_, saved_);
    }

private:
    HDC dc_;
    int saved_;
};

// Draws the part (0, 0, sourceWidth, sourceHeight) of the surface stretched
// into the device rectangle with high-quality settings.  False when no
// graphics context could be made on the target.
bool DrawWithGdiplus(HDC dc, const RECT& device, const BitmapSurface& surface, int sourceWidth, int sourceHeight)
{
    using namespace Gdiplus;
    // Pending GDI drawing into the surface's DC must reach its bits before GDI+ reads them through
    // the bitmap below.
    GdiFlush();
    // The caller computes the device rectangle before this point, while the target's own mapping
    // still applies; from here on every GDI+ coordinate is a device pixel.
    DeviceUnits units(dc);
    GpGraphics* graphics = nullptr;
    // False makes the caller fall back to BlockTransfer; DeviceUnits still restores the context on
    // return.
    if (DllExports::GdipCreateFromHDC(dc, &graphics) != Ok || !graphics)
        return false;
    GpBitmap* bitmap = nullptr;
    // The bitmap is made over the surface's own bits with a stride of four bytes per pixel;
    // 32bppRGB ignores the fourth byte, so any alpha there has no effect.
    bool ok = DllExports::GdipCreateBitmapFromScan0(surface.Width(), surface.Height(), surface.Width() * 4,
                                                    PixelFormat32bppRGB, surface.Bits(), &bitmap) == Ok;
    if (ok) {
        DllExports::GdipSetSmoothingMode(graphics, SmoothingModeHighQuality);
        DllExports::GdipSetCompositingMode(graphics, CompositingModeSourceOver);
        DllExports::GdipSetCompositingQuality(graphics, CompositingQualityHighQuality);
        DllExports::GdipSetInterpolationMode(graphics, InterpolationModeHighQuality);
        DllExports::GdipSetPixelOffsetMode(graphics, PixelOffsetModeHalf);
        // When the attributes cannot be made, the image is still drawn, with null attributes and
        // so with the default edge handling.
        GpImageAttributes* attributes = nullptr;
        // Mirrored edges keep the interpolation from fading the border.
        if (DllExports::GdipCreateImageAttributes(&attributes) == Ok)
            DllExports::GdipSetImageAttributesWrapMode(attributes, WrapModeTileFlipXY, 0, FALSE);
        // Scales the source part (0, 0, sourceWidth, sourceHeight) into the device rectangle; a
        // source smaller than the surface is how a clipped raster image shows only its visible
        // part.
        ok = DllExports::GdipDrawImageRectRectI(graphics, bitmap, device.left, device.top, device.right - device.left,
                                                device.bottom - device.top, 0, 0, sourceWidth, sourceHeight,
                                                UnitPixel, attributes, nullptr, nullptr) == Ok;
        // The synchronous flush makes GDI+ finish reading the surface bits before the bitmap over
        // them is disposed and the DC is restored.
        DllExports::GdipFlush(graphics, FlushIntentionSync);
        if (attributes)
            DllExports::GdipDisposeImageAttributes(attributes);
        DllExports::GdipDisposeImage(bitmap);
    }
    DllExports::GdipDeleteGraphics(graphics);
    return ok;
}

// A plain block transfer from the surface mapped so that `twips` logical
// units are `pixels` of its pixels.
void BlockTransfer(HDC dc, int left, int top, int width, int height, const BitmapSurface& surface, long long twips,
                   long long pixels, long long twipsY, long long pixelsY)
{
    // Flushed for the same reason as before the GDI+ draw: the surface's pending drawing must land
    // first.
    GdiFlush();
    HDC source = surface.Dc();
    // Window extent twips over viewport extent pixels makes `twips` logical units read `pixels`
    // surface pixels: with 1440 and 192, a 1440-unit box reads 192 pixels. Because the two
    // contexts' transformations then differ, BitBlt stretches, using the destination's stretch
    // mode.
    SetMapMode(source, MM_ANISOTROPIC);
    SetWindowExtEx(source, ClampInt(twips), ClampInt(twipsY), nullptr);
    SetViewportExtEx(source, ClampInt(pixels), ClampInt(pixelsY), nullptr);
    // COLORONCOLOR drops rows and columns instead of blending them. SetStretchBltMode returns 0 on
    // failure, so the old mode is put back only when one was returned.
    int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
    BitBlt(dc, left, top, width, height, source, 0, 0, SRCCOPY);
    if (oldMode)
        SetStretchBltMode(dc, oldMode);
    // The surface DC is left in pixel units again for whatever uses it next.
    SetMapMode(source, MM_TEXT);
}

// Only a screen context left in MM_TEXT has logical units equal to device pixels; a printer
// context is always treated as twips, whatever its mode.
bool InDeviceUnits(HDC dc, bool printing)
{
    return !printing && GetMapMode(dc) == MM_TEXT;
}

bool DrawMetafilePage(HDC dc, bool printing, int width, int height, const ZelfPageRecord& page, COLORREF background)
{
    // An empty or inverted box draws nothing and counts as success, before the metafile is even
    // looked up.
    if (width <= 0 || height <= 0)
        return true;
    const bool device = InDeviceUnits(dc, printing);
    // Twips to surface pixels at 192 per inch: a 12240-twip (8.5-inch) box becomes 12240 × 192 /
    // 1440 = 1632 pixels. In device units the box is used as it is.
    const long long bw = device ? width : static_cast<long long>(width) * kZelfMetafileDpi / kZelfTwipsPerInch;
    const long long bh = device ? height : static_cast<long long>(height) * kZelfMetafileDpi / kZelfTwipsPerInch;
    const ZelfPageMetafile* metafile = PageMetafile(page);
    // A side above kMaxBitmapSide is passed as 0, so narrowing to int cannot wrap and the surface
    // is refused outright.
    BitmapSurface surface(dc, bw > kMaxBitmapSide ? 0 : static_cast<int>(bw),
                          bh > kMaxBitmapSide ? 0 : static_cast<int>(bh));
    if (!surface.Ok()) {
        // Too large a box for a bitmap (a page zoomed far in): the metafile
        // is played straight into the target.
        RECT box = {0, 0, width, height};
        if (!printing)
            FillBackground(dc, box, background);
        if (metafile)
            PlayEnhMetaFile(dc, metafile->handle, &box);
        // The result follows the metafile alone: a page whose data does not decode still gets its
        // background on screen and reports false.
        return metafile != nullptr;
    }
    // The whole surface is filled and the metafile stretched over it, also when printing, so the
    // transferred pixels cover the box opaquely.
    RECT whole = {0, 0, surface.Width(), surface.Height()};
    FillBackground(surface.Dc(), whole, background);
    if (metafile)
        PlayEnhMetaFile(surface.Dc(), metafile->handle, &whole);

    // On screen GDI+ draws the full surface into the box's device rectangle; when it fails, and
    // always when printing, the block transfer below takes over.
    if (!printing && DrawWithGdiplus(dc, DeviceRect(dc, 0, 0, width, height), surface, surface.Width(),
                                     surface.Height()))
        return metafile != nullptr;
    // In device units the surface has the box's own size, so the ratio is 1:1. Otherwise 1440
    // logical units read 192 pixels, matching how bw and bh were derived, and the copy is one
    // logical unit larger each way, clamped at INT_MAX.
    if (device)
        BlockTransfer(dc, 0, 0, width, height, surface, 1, 1, 1, 1);
    else
        BlockTransfer(dc, 0, 0, ClampInt(static_cast<long long>(width) + 1), ClampInt(static_cast<long long>(height) + 1),
                      surface, kZelfTwipsPerInch, kZelfMetafileDpi, kZelfTwipsPerInch,
                      kZelfMetafileDpi);
    return metafile != nullptr;
}

bool DrawRasterPage(HDC dc, bool printing, int width, int height, const ZelfPageRecord& page, const RECT* margins,
                    COLORREF background, bool centred)
{
    // The background goes down before the image is fetched, so on screen it is drawn even when the
    // image fails to decode and the result is false.
    if (!printing)
        FillBackground(dc, RECT{0, 0, width, height}, background);
    const RasterImage* image = PageImage(page);
    if (!image)
        return false;
    // The image check comes first, so a page that does not decode reports false even for an empty
    // box.
    if (width <= 0 || height <= 0)
        return true;
    ZelfRasterPlacement place =
        PlaceRasterPage(image->GetWidth(), image->GetHeight(), image->GetDpiX(), image->GetDpiY(), width, height,
                        margins, centred);
    // A zero or negative extent comes from PlaceRasterPage's defaults or from margins leaving no
    // room; nothing is drawn and it still counts as success.
    if (place.extentWidth <= 0 || place.extentHeight <= 0)
        return true;

    // The surface holds the image at its own pixel size; the scaling to the box happens only in
    // the transfer.
    BitmapSurface surface(dc, image->GetWidth(), image->GetHeight());
    std::vector<DWORD> bits;
    if (!surface.Ok() || !image->RenderBgra(background, bits))
        return false;
    // bits.size() DWORDs are copied, so the rendered buffer must be no larger than the surface's
    // width × height pixels.
    memcpy(surface.Bits(), bits.data(), bits.size() * sizeof(DWORD));

    // The part of the image the extent shows (all of it unless clipped).
    const int sourceWidth = ClampInt(std::min<long long>(image->GetWidth(),
                                                         (place.extentWidth * place.pixels + place.twips - 1) / place.twips));
    // Each side reads the ceiling of extent × pixels / twips, capped at the image size. At 300 dpi
    // (24:5) a 1440-twip extent reads (7200 + 23) / 24 = 300 pixels; a clipped extent of 720 reads
    // 150.
    const int sourceHeight = ClampInt(std::min<long long>(
        image->GetHeight(), (place.extentHeight * place.pixelsY + place.twipsY - 1) / place.twipsY));
    // At least one source pixel each way is passed, so GDI+ never gets an empty source rectangle.
    if (!printing &&
        DrawWithGdiplus(dc, DeviceRect(dc, place.rect.left, place.rect.top, place.extentWidth, place.extentHeight),
                        surface, std::max(sourceWidth, 1), std::max(sourceHeight, 1)))
        return true;
    // The fallback passes the full ratio and uses the extent as the copy size, so BitBlt reads
    // only the visible part of the surface.
    BlockTransfer(dc, place.rect.left, place.rect.top, place.extentWidth, place.extentHeight, surface, place.twips,
                  place.pixels, place.twipsY, place.pixelsY);
    return true;
}

} // namespace

// A non-positive image or box size returns the defaults: ratios of 1, an empty rect and zero
// extents, which DrawRasterPage treats as nothing to draw.
ZelfRasterPlacement PlaceRasterPage(int imageWidth, int imageHeight, int imageDpi, int imageDpiY, int width,
                                    int height, const RECT* margins, bool centred)
{
    ZelfRasterPlacement p;
    if (imageWidth <= 0 || imageHeight <= 0 || width <= 0 || height <= 0)
        return p;
    // Missing horizontal resolution is taken as 96 dpi. The ratio is reduced by the gcd: 1440 and
    // 96 give 15 twips per pixel, 1440 and 300 give 24:5.
    const long long d = imageDpi > 0 ? imageDpi : 96;
    const long long g = Gcd(kZelfTwipsPerInch, d);
    p.twips = kZelfTwipsPerInch / g;
    p.pixels = d / g;
    p.rect = {0, 0, width, height};
    // The page width in image pixels, plus 5, is compared with the image width. At 300 dpi on an
    // 11906-twip page, 11906 × 5 / 24 = 2480. A 2480-pixel image keeps its resolution; a
    // 3000-pixel image is fitted, with gcd(3000, 11906) = 2 giving 5953 twips per 1500 pixels.
    if (static_cast<long long>(width) * p.pixels / p.twips + 5 < imageWidth) {
        // Wider than the page by more than 5 pixels: the whole width maps to
        // the page width.
        const long long h = Gcd(imageWidth, width);
        p.pixels = imageWidth / h;
        p.twips = width / h;
    } else if (margins) {
        const long long natural = static_cast<long long>(imageWidth) * p.twips / p.pixels;
        if (natural < static_cast<long long>(width) - margins->left - margins->right)
            p.rect = {margins->left, margins->top, width - margins->right, height - margins->bottom};
    }
    // Down the page the ratio is the one across, times the horizontal over
    // the vertical resolution.
    const long long dy = imageDpiY > 0 ? imageDpiY : d;
    // Scaling by the horizontal over the vertical dpi keeps the pixels' shape, also after
    // fit-to-width. For a 204 × 98 dpi fax, 1440:204 reduces to 120:17. Then 120 × 204 : 17 × 98 =
    // 24480 : 1666, reduced by 34 to 720:49, which is about 14.7 twips per row, or 1440 / 98.
    p.twipsY = p.twips * d;
    p.pixelsY = p.pixels * dy;
    const long long gy = Gcd(p.twipsY, p.pixelsY);
    p.twipsY /= gy;
    p.pixelsY /= gy;
    // Natural sizes are in logical units and the extents are clipped to the rectangle. When
    // margins exceed the box, the rectangle's size is negative and so is the extent.
    const long long naturalWidth = static_cast<long long>(imageWidth) * p.twips / p.pixels;
    const long long naturalHeight = static_cast<long long>(imageHeight) * p.twipsY / p.pixelsY;
    p.extentWidth = ClampInt(std::min<long long>(naturalWidth, static_cast<long long>(p.rect.right) - p.rect.left));
    p.extentHeight = ClampInt(std::min<long long>(naturalHeight, static_cast<long long>(p.rect.bottom) - p.rect.top));
    // Integer halving leaves an odd leftover unit on the right or at the bottom. Centred, the
    // rectangle becomes exactly the area the image covers; uncentred, it stays the whole box or
    // the area inside the margins.
    if (centred) {
        // What is left of the rectangle is shared equally on both sides.
        p.rect.left += (p.rect.right - p.rect.left - p.extentWidth) / 2;
        p.rect.top += (p.rect.bottom - p.rect.top - p.extentHeight) / 2;
        p.rect.right = p.rect.left + p.extentWidth;
        p.rect.bottom = p.rect.top + p.extentHeight;
    }
    return p;
}

// A null context or a page with no data fails with nothing drawn, not even the background. Kind 1
// is a metafile; every other kind, listed or not, takes the raster path.
bool DrawZelfPage(HDC dc, bool printing, int width, int height, const ZelfPageRecord& page, const RECT* margins,
                  COLORREF background, bool centred)
{
    if (!dc || page.Data().empty())
        return false;
    if (page.Kind() == kZelfPageMetafile)
        return DrawMetafilePage(dc, printing, width, height, page, background);
    return DrawRasterPage(dc, printing, width, height, page, margins, background, centred);
}
