// Drawing into a device context (copy, stretch, alpha blend), creation from
// a bitmap, pixel and palette queries and independent copies.
#include "support/ZeloTest.h"

#include "engines/image/ImageFixtures.h"

using namespace imgtest;

namespace {

// A 32-bit DIB section in a memory context, filled with one colour.
class Canvas {
public:
    // A 32-bit top-down DIB section selected into a memory context, with every pixel filled with
    // one colour.
    Canvas(int width, int height, COLORREF fill) : width_(width), height_(height)
    {
        dc_ = CreateCompatibleDC(nullptr);
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        // A negative height makes row 0 the top row, so At can index the pixels as y * width + x.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        // The previous object is kept so the bitmap can be selected out before it is deleted.
        old_ = SelectObject(dc_, bitmap_);
        RECT all = {0, 0, width, height};
        HBRUSH brush = CreateSolidBrush(fill);
        FillRect(dc_, &all, brush);
        DeleteObject(brush);
    }
    ~Canvas()
    {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC Dc() const { return dc_; }
    // Deselects the bitmap and gives it to the caller. The stock font stands in as old_ for the
    // destructor, and bits_ must not be read after this.
    HBITMAP Detach()
    {
        SelectObject(dc_, old_);
        HBITMAP b = bitmap_;
        bitmap_ = nullptr;
        old_ = SelectObject(dc_, GetStockObject(DEFAULT_GUI_FONT));
        return b;
    }
    // GdiFlush lets pending GDI drawing reach the memory first. Each 32-bit pixel holds red in
    // bits 16 to 23, so 0x00C86432 reads as (200, 100, 50).
    Rgb At(int x, int y) const
    {
        GdiFlush();
        DWORD p = bits_[static_cast<size_t>(y) * width_ + x];
        return {static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255), static_cast<int>(p & 255)};
    }

private:
    // 32-bit rows need no padding, so width_ is also the row stride in pixels.
    int width_, height_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
    DWORD* bits_ = nullptr;
};

// Entries are blue, green, red, reserved: index 0 is red, 1 green, 2 blue and 3 white, matching
// the Quadrant colours.
const std::vector<PaletteEntry> kFour = {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}, {255, 255, 255, 0}};

// Splits 32 x 24 at x 16 and y 12; for example (20, 2) gives index 1, green.
int QuadrantIndex(int x, int y)
{
    return (x >= 16 ? 1 : 0) + (y >= 12 ? 2 : 0);
}

TEST(DrawImageTest, NaturalSizeCopiesEveryDepth)
{
    const std::vector<PaletteEntry> bw = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    std::vector<PaletteEntry> four16 = kFour;
    // Resizing pads the palette with zero entries to the full size for the depth.
    four16.resize(16);
    std::vector<PaletteEntry> four256 = kFour;
    four256.resize(256);
    struct Case {
        const char* name;
        RasterImage image;
    } cases[] = {
        {"24-bit", MakeImage(32, 24, 24, {}, nullptr, Quadrant)},
        {"8-bit", MakeImage(32, 24, 8, four256, QuadrantIndex, nullptr)},
        {"4-bit", MakeImage(32, 24, 4, four16, QuadrantIndex, nullptr)},
        {"1-bit", MakeImage(32, 24, 1, bw, [](int x, int y) { return (x >= 16) != (y >= 12) ? 1 : 0; }, nullptr)},
    };
    for (Case& c : cases) {
        // The dark fill matches no image colour, so any pixel drawn outside the target shows up.
        Canvas canvas(60, 50, RGB(9, 9, 9));
        ASSERT_TRUE(c.image.Draw(canvas.Dc(), 10, 5)) << c.name;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_EQ(canvas.At(10 + x, 5 + y), PixelOf(c.image, x, y)) << c.name << " " << x << "," << y;
        // These points lie just left of the image and just past its bottom-right corner (10 + 32,
        // 5 + 24), and must stay untouched.
        EXPECT_EQ(canvas.At(9, 5), (Rgb{9, 9, 9})) << c.name;
        EXPECT_EQ(canvas.At(42, 29), (Rgb{9, 9, 9})) << c.name;
    }
}

TEST(DrawImageTest, OtherSizesStretchWithoutSmoothing)
{
    RasterImage image = MakeImage(32, 24, 24, {}, nullptr, Quadrant);
    Canvas canvas(80, 80, RGB(9, 9, 9));
    // Twice the width and three times the height put the colour edges at x 32 and y 36, and sharp
    // edges there show that no smoothing was applied.
    ASSERT_TRUE(image.Draw(canvas.Dc(), 0, 0, 64, 72));
    EXPECT_EQ(canvas.At(31, 35), kRed);
    EXPECT_EQ(canvas.At(32, 35), kGreen); // a hard edge at twice the width
    EXPECT_EQ(canvas.At(31, 36), kBlue);
    EXPECT_EQ(canvas.At(63, 71), kWhite);
    EXPECT_EQ(canvas.At(64, 10), (Rgb{9, 9, 9}));
}

TEST(DrawImageTest, AlphaIsBlendedOverWhatIsThere)
{
    RasterImage image = MakeImage(32, 24, 24, {}, nullptr, Quadrant);
    ASSERT_TRUE(image.Pixels().CreateAlpha());
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            image.Pixels().AlphaRow(y)[x] = x < 8 ? 0 : x < 16 ? 128 : 255;
    Canvas canvas(32, 24, RGB(0, 0, 200));
    ASSERT_TRUE(image.Draw(canvas.Dc(), 0, 0));
    EXPECT_EQ(canvas.At(2, 2), (Rgb{0, 0, 200}));                   // transparent: background
    // About 128 of 255 red, with the blue 200 scaled by the remaining 127/255 to about 100.
    EXPECT_TRUE(Near(canvas.At(12, 2), Rgb{128, 0, 100}, 3)) << canvas.At(12, 2); // half red over blue
    EXPECT_EQ(canvas.At(20, 2), kGreen);                            // opaque
}

TEST(DrawImageTest, CreateFromBitmapTakesItsPixels)
{
    Canvas canvas(30, 20, RGB(10, 20, 30));
    RECT r = {15, 10, 30, 20};
    HBRUSH brush = CreateSolidBrush(RGB(200, 100, 50));
    // Fills the bottom-right part of the canvas, from (15, 10) to the far corner.
    FillRect(canvas.Dc(), &r, brush);
    DeleteObject(brush);
    // The DIB is taken out of the context before CreateFromBitmap reads it.
    HBITMAP dib = canvas.Detach();

    RasterImage image;
    ASSERT_TRUE(image.CreateFromBitmap(dib)) << image.GetLastError();
    // The bitmap is deleted before the checks, so the image must hold its own pixels.
    DeleteObject(dib);
    EXPECT_EQ(image.GetWidth(), 30);
    EXPECT_EQ(image.GetHeight(), 20);
    EXPECT_EQ(image.GetBitsPerPixel(), 24);
    EXPECT_FALSE(image.HasAlpha());
    // A 24-bit image has no palette, so the entry reads as zero.
    EXPECT_EQ(image.GetPaletteColor(0).rgbRed, 0);
    EXPECT_EQ(PixelOf(image, 0, 0), (Rgb{10, 20, 30}));
    EXPECT_EQ(PixelOf(image, 29, 19), (Rgb{200, 100, 50}));

    // A device-dependent bitmap as well.
    HDC screen = GetDC(nullptr);
    // A screen-compatible bitmap is device-dependent, unlike the DIB above.
    HBITMAP ddb = CreateCompatibleBitmap(screen, 7, 5);
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(dc, ddb);
    RECT all = {0, 0, 7, 5};
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(dc, &all, green);
    DeleteObject(green);
    // The bitmap is selected out of its context before CreateFromBitmap reads it.
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    RasterImage fromDdb;
    ASSERT_TRUE(fromDdb.CreateFromBitmap(ddb)) << fromDdb.GetLastError();
    DeleteObject(ddb);
    EXPECT_EQ(fromDdb.GetWidth(), 7);
    EXPECT_EQ(PixelOf(fromDdb, 6, 4), kGreen);

    RasterImage none;
    EXPECT_FALSE(none.CreateFromBitmap(nullptr));
}

TEST(DrawImageTest, QueriesCopiesAndResolution)
{
    RasterImage image = MakeImage(32, 24, 8, std::vector<PaletteEntry>(kFour.begin(), kFour.end()), QuadrantIndex,
                                  nullptr, 120);
    // Pads the four-entry palette to the 256 an 8-bit image indexes.
    image.Pixels().Palette().resize(256);
    image.Pixels().CreateAlpha();
    image.Pixels().AlphaRow(1)[1] = 33;
    // The selected frame is checked below to carry over to the copy.
    image.SelectFrame(2);

    RGBQUAD p = image.GetPixelColor(20, 2, true);
    EXPECT_EQ(p.rgbGreen, 255);
    EXPECT_EQ(p.rgbReserved, 255);
    EXPECT_EQ(image.GetPixelColor(1, 1, true).rgbReserved, 33);
    // The alpha value is reported only when asked for; otherwise the reserved byte is 0.
    EXPECT_EQ(image.GetPixelColor(1, 1, false).rgbReserved, 0);
    EXPECT_EQ(image.GetPixelColor(99, 1, true).rgbReserved, 0); // outside
    RGBQUAD entry = image.GetPaletteColor(2);
    EXPECT_EQ(entry.rgbBlue, 255);
    EXPECT_EQ(entry.rgbRed, 0);
    // An index past the palette gives an all-zero colour.
    EXPECT_EQ(image.GetPaletteColor(300).rgbBlue, 0);

    // The copy must be independent: its pixel, alpha and palette changes must leave the original
    // as it was.
    RasterImage copy(image);
    copy.Pixels().SetIndex(0, 0, 3);
    copy.Pixels().AlphaRow(1)[1] = 1;
    copy.Pixels().Palette()[0] = {1, 2, 3, 0};
    EXPECT_EQ(image.Pixels().IndexAt(0, 0), 0);
    EXPECT_EQ(image.GetPixelColor(1, 1, true).rgbReserved, 33);
    EXPECT_EQ(image.GetPaletteColor(0).rgbRed, 255);
    EXPECT_EQ(copy.GetDpiX(), 120);
    EXPECT_EQ(copy.GetSelectedFrame(), 2);

    // Zero and negative resolutions fall back to 96, while 1 is kept as given.
    image.SetDpiX(0);
    image.SetDpiY(-5);
    EXPECT_EQ(image.GetDpiX(), 96);
    EXPECT_EQ(image.GetDpiY(), 96);
    image.SetDpiX(1);
    EXPECT_EQ(image.GetDpiX(), 1);

    // A type alone makes no pixels, so the image is invalid and Draw refuses.
    RasterImage fresh(kImagePng);
    EXPECT_FALSE(fresh.IsValid());
    EXPECT_EQ(fresh.GetType(), kImagePng);
    EXPECT_EQ(fresh.GetDpiX(), 96);
    EXPECT_FALSE(fresh.Draw(GetDC(nullptr), 0, 0));
}

} // namespace
