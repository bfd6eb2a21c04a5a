// DrawPage: placement and size in twips when printing, scaling to the
// target on the screen, every rotation, background handling, and the
// pixels that land where the rotation says.
#include "support/ZeloTest.h"

#include <algorithm>

#include "docobject/GdiplusUsage.h"
#include "engines/tif/TifEngineFixtures.h"
#include "engines/tif/TifPageDrawing.h"

using namespace tiftest;

namespace {

const COLORREF kSentinel = RGB(255, 0, 255);
const COLORREF kPaper = RGB(10, 20, 30);

// Where a point of the drawn box (as fractions of the box) comes from in
// the page, for a clockwise rotation.
void SourceOf(int angle, double u, double v, double& x, double& y)
{
    switch (angle) {
    case 90: x = v; y = 1 - u; break;
    case 180: x = 1 - u; y = 1 - v; break;
    case 270: x = 1 - v; y = u; break;
    default: x = u; y = v; break;
    }
}

Rgb QuadrantAt(double x, double y)
{
    return Quadrant(static_cast<int>(x * 100), static_cast<int>(y * 100), 100, 100);
}

class TifDrawPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        AcquireGdiplus();
        RasterImage page = QuadrantPage(100, 50, 100);
        ASSERT_EQ(LoadBytes(engine, TifBytes({&page})), S_OK) << engine.GetLastError();
    }
    void TearDown() override { ReleaseGdiplus(); }

    // A canvas whose logical unit is the twip: 1440 twips are 100 pixels.
    static void UseTwips(HDC dc)
    {
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowExtEx(dc, 1440, 1440, nullptr);
        SetViewportExtEx(dc, 100, 100, nullptr);
    }

    // Checks the colours at the quarter points of the drawn box.
    static void ExpectQuadrants(const Canvas& canvas, const RECT& box, int angle, const std::string& what)
    {
        for (double u : {0.25, 0.75})
            for (double v : {0.25, 0.75}) {
                double x, y;
                SourceOf(angle, u, v, x, y);
                int px = box.left + static_cast<int>(u * (box.right - box.left));
                int py = box.top + static_cast<int>(v * (box.bottom - box.top));
                EXPECT_TRUE(Near(canvas.At(px, py), QuadrantAt(x, y), 8))
                    << what << " at " << u << "," << v << ": " << canvas.At(px, py) << " want " << QuadrantAt(x, y);
            }
    }

    TifEngine engine;
};

TEST_F(TifDrawPage, PrintingPlacesTheTurnedPageAtItsSizeInTwips)
{
    const struct {
        int rotation;
        int angle;
        LONG width, height; // pixels of the canvas, 14.4 twips each
    } cases[] = {
        {0, 0, 100, 50},   {90, 90, 50, 100},  {180, 180, 100, 50}, {270, 270, 50, 100}, {-90, 270, 50, 100},
        {-180, 180, 100, 50}, {-270, 90, 50, 100}, {45, 0, 100, 50},  {135, 90, 50, 100},  {450, 90, 50, 100},
    };
    for (const auto& c : cases) {
        Canvas canvas(300, 300, kSentinel);
        UseTwips(canvas.Dc());
        RECT margins = {720, 720, 720, 720};
        engine.DrawPage(canvas.Dc(), TRUE, 4000, 4000, 0, &margins, kPaper, nullptr, c.rotation);
        RECT box = canvas.Changed(kSentinel);
        std::string what = "rotation " + std::to_string(c.rotation);
        // The box is centred in the 4000-twip (277.8-pixel) target; nothing
        // else is painted.
        EXPECT_NEAR(box.right - box.left, c.width, 1) << what;
        EXPECT_NEAR(box.bottom - box.top, c.height, 1) << what;
        EXPECT_NEAR(box.left + box.right, 278, 2) << what;
        EXPECT_NEAR(box.top + box.bottom, 278, 2) << what;
        ExpectQuadrants(canvas, box, c.angle, what);
    }
}

TEST_F(TifDrawPage, TurnedPageBoxInTwipsIsTheImagesSize)
{
    // 100 x 50 pixels at 100 dpi are 1440 x 720 twips; turned by 90 degrees
    // the box is 720 twips wide and 1440 high.
    PagePlacement p = PlacePage(100, 50, 100, 100, 100000, 100000, 90);
    EXPECT_EQ(p.naturalWidth, 1440);
    EXPECT_EQ(p.naturalHeight, 720);
    EXPECT_EQ(p.box.right - p.box.left, 720);
    EXPECT_EQ(p.box.bottom - p.box.top, 1440);
    EXPECT_EQ(p.box.left, (100000 - 720) / 2);
    EXPECT_EQ(p.box.top, (100000 - 1440) / 2);
    EXPECT_EQ(p.anchor.x, p.box.right);
    EXPECT_EQ(p.anchor.y, p.box.top);
    // An odd resolution: 1440 / gcd and r / gcd keep the arithmetic exact.
    PagePlacement odd = PlacePage(7, 7, 7, 7, 100000, 100000, 0);
    EXPECT_EQ(odd.naturalWidth, 1440);
    // Too big for the target: shrunk as a whole, the proportions kept.
    PagePlacement shrunk = PlacePage(100, 50, 100, 100, 300, 200, 270);
    EXPECT_EQ(shrunk.extentWidth, 200);  // the image's width lies along the target's height
    EXPECT_EQ(shrunk.extentHeight, 100);
    EXPECT_EQ(shrunk.box.left, 100);
    EXPECT_EQ(shrunk.box.right, 200);
    EXPECT_EQ(shrunk.anchor.x, 100);
    EXPECT_EQ(shrunk.anchor.y, 200);
    // Without a vertical resolution the horizontal one stands for it.
    PagePlacement noY = PlacePage(100, 50, 100, 0, 100000, 100000, 0);
    EXPECT_EQ(noY.naturalHeight, 720);
}

TEST_F(TifDrawPage, ScreenFitsTheTargetAtThePagesProportionsInEveryRotation)
{
    // The 2:1 page in a 200 x 120 target: 200 x 100 upright, 60 x 120 turned,
    // centred; the rest of the target is background.
    for (int rotation : {0, 90, 180, 270, -90, -270, 45, -45}) {
        Canvas canvas(260, 160, kSentinel);
        engine.DrawPage(canvas.Dc(), FALSE, 200, 120, 0, nullptr, kPaper, nullptr, rotation);
        const int angle = NormaliseRotation(rotation);
        const RECT box = angle == 90 || angle == 270 ? RECT{70, 0, 130, 120} : RECT{0, 10, 200, 110};
        std::string what = "rotation " + std::to_string(rotation);
        EXPECT_EQ(canvas.At(box.left - 2 >= 0 ? box.left - 2 : 100, box.top - 2 >= 0 ? box.top - 2 : 60),
                  (Rgb{10, 20, 30}))
            << what;
        EXPECT_EQ(canvas.At(200, 60), (Rgb{255, 0, 255})) << what;
        EXPECT_EQ(canvas.At(100, 120), (Rgb{255, 0, 255})) << what;
        ExpectQuadrants(canvas, box, angle, what);
    }
}

TEST_F(TifDrawPage, LandscapeFaxPageKeepsItsProportions)
{
    // A landscape fax page: 408 x 98 pixels at 204 x 98 dpi are 2 x 1 inches.
    RasterImage fax = QuadrantPage(408, 98, 204);
    fax.SetDpiY(98);
    TifEngine faxEngine;
    ASSERT_EQ(LoadBytes(faxEngine, TifBytes({&fax})), S_OK);
    ASSERT_EQ(faxEngine.PageImage(0)->GetDpiY(), 98);

    // On the screen, in a portrait cell, the background given as the
    // sentinel: what changes is the page itself.
    Canvas screen(200, 280, kSentinel);
    faxEngine.DrawPage(screen.Dc(), FALSE, 200, 280, 0, nullptr, kSentinel, nullptr, 0);
    RECT box = screen.Changed(kSentinel);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 200);
    EXPECT_NEAR(box.top, 90, 1);
    EXPECT_NEAR(box.bottom, 190, 1);
    ExpectQuadrants(screen, box, 0, "screen");

    // On paper (a twips canvas, 100 pixels per inch), in a 4 x 6 inch cell:
    // 200 x 100 pixels, centred.
    Canvas paper(400, 600, kSentinel);
    UseTwips(paper.Dc());
    faxEngine.DrawPage(paper.Dc(), TRUE, 4 * 1440, 6 * 1440, 0, nullptr, kPaper, nullptr, 0);
    box = paper.Changed(kSentinel);
    EXPECT_NEAR(box.left, 100, 1);
    EXPECT_NEAR(box.right, 300, 1);
    EXPECT_NEAR(box.top, 250, 1);
    EXPECT_NEAR(box.bottom, 350, 1);
    ExpectQuadrants(paper, box, 0, "paper");
}

TEST_F(TifDrawPage, ScreenFillsTheBackgroundAroundASmallPage)
{
    // 20 x 10 pixels at 1440 dpi are 20 x 10 twips: drawn 20 x 10 pixels.
    RasterImage tiny = QuadrantPage(20, 10, 1440);
    TifEngine smallEngine;
    ASSERT_EQ(LoadBytes(smallEngine, TifBytes({&tiny})), S_OK);
    Canvas canvas(100, 100, kSentinel);
    smallEngine.DrawPage(canvas.Dc(), FALSE, 80, 80, 0, nullptr, kPaper, nullptr, 0);
    // Centred: the page covers (30, 35)-(50, 45).
    EXPECT_EQ(canvas.At(35, 37), kRed);
    EXPECT_EQ(canvas.At(45, 42), kWhite);
    EXPECT_EQ(canvas.At(5, 2), (Rgb{10, 20, 30}));
    EXPECT_EQ(canvas.At(40, 60), (Rgb{10, 20, 30}));
    EXPECT_EQ(canvas.At(79, 79), (Rgb{10, 20, 30}));
    EXPECT_EQ(canvas.At(85, 40), (Rgb{255, 0, 255}));

    // Turned by 90 degrees it is 10 wide and 20 high.
    canvas.Fill(kSentinel);
    smallEngine.DrawPage(canvas.Dc(), FALSE, 80, 80, 0, nullptr, kPaper, nullptr, 90);
    // Turned: (35, 30)-(45, 50).
    EXPECT_EQ(canvas.At(42, 35), kRed);
    EXPECT_EQ(canvas.At(37, 45), kWhite);
    EXPECT_EQ(canvas.At(47, 35), (Rgb{10, 20, 30}));
}

TEST_F(TifDrawPage, RotationBetweenQuartersDrawsAsTheQuarterBelow)
{
    for (BOOL printing : {FALSE, TRUE}) {
        const std::pair<int, int> same[] = {{45, 0}, {-45, 0}, {100, 90}, {-100, -90}, {359, 270}};
        for (const auto& pair : same) {
            Canvas a(150, 150, kSentinel), b(150, 150, kSentinel);
            engine.DrawPage(a.Dc(), printing, 120, 120, 0, nullptr, kPaper, nullptr, pair.first);
            engine.DrawPage(b.Dc(), printing, 120, 120, 0, nullptr, kPaper, nullptr, pair.second);
            EXPECT_EQ(a.Pixels(), b.Pixels()) << pair.first << " printing " << printing;
        }
    }
}

TEST_F(TifDrawPage, A4ScanFillsAScreenTarget)
{
    RasterImage scan = BilevelPage(2480, 3508, 300);
    TifEngine a4;
    ASSERT_EQ(LoadBytes(a4, TifBytes({&scan})), S_OK);
    Canvas canvas(794, 1123, RGB(1, 2, 3));
    a4.DrawPage(canvas.Dc(), FALSE, 794, 1123, 0, nullptr, RGB(1, 2, 3), nullptr, 0);
    RECT untouched = canvas.Changed(RGB(1, 2, 3));
    EXPECT_EQ(untouched.left, 0);
    EXPECT_EQ(untouched.top, 0);
    EXPECT_EQ(untouched.right, 794);
    EXPECT_EQ(untouched.bottom, 1123);
    int background = 0, grey = 0;
    for (DWORD p : canvas.Pixels()) {
        background += p == 0x010203;
        grey += p != 0 && p != 0xFFFFFF;
    }
    EXPECT_EQ(background, 0);
    // The screen is drawn with high-quality interpolation: the 8-pixel
    // checks shrunk to a third blend into greys.
    EXPECT_GT(grey, 794 * 1123 / 10);

    // The printer gets no smoothing: only black and white.
    Canvas paper(794, 1123, RGB(1, 2, 3));
    a4.DrawPage(paper.Dc(), TRUE, 794, 1123, 0, nullptr, RGB(1, 2, 3), nullptr, 0);
    int mixed = 0;
    for (DWORD p : paper.Pixels())
        mixed += p != 0 && p != 0xFFFFFF;
    EXPECT_EQ(mixed, 0);
}

TEST_F(TifDrawPage, BadPagesDrawOnlyTheScreenBackground)
{
    for (int page : {-1, 1, 99}) {
        Canvas screen(50, 50, kSentinel);
        engine.DrawPage(screen.Dc(), FALSE, 40, 40, page, nullptr, kPaper, nullptr, 0);
        EXPECT_EQ(screen.At(20, 20), (Rgb{10, 20, 30}));
        EXPECT_EQ(screen.At(45, 20), (Rgb{255, 0, 255}));
        Canvas paper(50, 50, kSentinel);
        engine.DrawPage(paper.Dc(), TRUE, 40, 40, page, nullptr, kPaper, nullptr, 0);
        EXPECT_EQ(paper.Changed(kSentinel).right, -1);
    }
}

TEST_F(TifDrawPage, TransparentPartsShowTheBackground)
{
    RasterImage page = QuadrantPage(40, 40, 1440);
    page.Pixels().CreateAlpha();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 20; ++x)
            page.Pixels().AlphaRow(y)[x] = 0;
    TifEngine alpha;
    ASSERT_EQ(LoadBytes(alpha, TifBytes({&page})), S_OK);
    ASSERT_EQ(alpha.PageImage(0)->GetBitsPerPixel(), 8);
    // The 8-bit page has no alpha in the file; draw a 24-bit one instead.
    RasterImage colour = ColourPage(40, 40, 1440);
    colour.Pixels().CreateAlpha();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 20; ++x)
            colour.Pixels().AlphaRow(y)[x] = 0;
    ASSERT_EQ(LoadBytes(alpha, TifBytes({&colour})), S_OK);
    ASSERT_TRUE(alpha.PageImage(0)->HasAlpha());
    Canvas canvas(60, 60, kSentinel);
    alpha.DrawPage(canvas.Dc(), FALSE, 50, 50, 0, nullptr, RGB(0, 128, 0), nullptr, 0);
    EXPECT_TRUE(Near(canvas.At(8, 20), Rgb{0, 128, 0}, 6)) << canvas.At(8, 20);
    // The page is centred at (5, 5): (32, 20) is its pixel (27, 15).
    EXPECT_TRUE(Near(canvas.At(32, 20), Rgb{200, 95, 172}, 20)) << canvas.At(32, 20);
}

// A page shown at a quarter of its pixels: every screen pixel is the mean of
// the 4 x 4 page pixels under it, whatever the depth.  A one-pixel
// checkerboard becomes an even grey, the halves keep their colours exactly.
TEST(TifDrawShrunk, EveryScreenPixelIsTheMeanOfItsPagePixels)
{
    AcquireGdiplus();
    constexpr int kW = 400, kH = 200;
    auto fill = [](RasterImage& page, int bits) {
        std::string error;
        page.Pixels().Create(kW, kH, bits, error);
        page.Pixels().Palette() = {{0, 0, 0, 0}, {255, 255, 255, 0}};
        page.Pixels().Palette().resize(bits == 1 ? 2 : bits == 8 ? 256 : 0, {0, 0, 0, 0});
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // Left half a one-pixel checkerboard, right half white.
                const int v = x >= kW / 2 ? 1 : (x + y) & 1;
                if (bits == 24)
                    memset(page.Pixels().Row(y) + 3 * x, v ? 255 : 0, 3);
                else
                    page.Pixels().SetIndex(x, y, v);
            }
    };
    for (int bits : {1, 8, 24}) {
        RasterImage page;
        fill(page, bits);
        TifEngine engine;
        ASSERT_EQ(LoadBytes(engine, TifBytes({&page})), S_OK) << bits;
        ASSERT_EQ(engine.PageImage(0)->GetBitsPerPixel(), bits);
        Canvas canvas(kW / 4, kH / 4, kSentinel);
        engine.DrawPage(canvas.Dc(), FALSE, kW / 4, kH / 4, 0, nullptr, kPaper, nullptr, 0);
        for (int y = 0; y < kH / 4; ++y)
            for (int x = 0; x < kW / 4; ++x) {
                const Rgb expected = x < kW / 8 ? Rgb{128, 128, 128} : Rgb{255, 255, 255};
                // (Colour pages are stored as JPEG, which blurs the checkerboard a little.)
                ASSERT_TRUE(Near(canvas.At(x, y), expected, bits == 24 ? 8 : 0))
                    << bits << " bits at " << x << ", " << y << ": " << canvas.At(x, y);
            }
    }
    ReleaseGdiplus();
}

// The mean of the page pixels under every screen pixel, worked out plainly
// from the page, against what DrawPage shows, at uneven factors and for
// every kind of page: bilevel pages whose rows end inside a byte (with the
// bits past the row's end set, which are not pixels), shrunk by the fax
// page's factor, by exactly 32 columns to one and by more, far more down
// than across (sums folded before they overflow), and with coarse rows; a bilevel page with alpha; grey,
// palette and colour pages, and a colour page with alpha over the
// background.
TEST(TifDrawShrunk, EveryScreenPixelIsTheMeanAtUnevenFactors)
{
    AcquireGdiplus();
    const COLORREF paper = RGB(40, 90, 160);
    uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    struct Case {
        const char* name;
        int bits;
        int width, height, dpiX, dpiY;
        int targetWidth, targetHeight;
        bool alpha;
    };
    const Case cases[] = {
        {"bilevel, fax factor", 1, 827, 1170, 1440, 1440, 397, 561, false},
        {"bilevel, 13 to 1, odd rows", 1, 1001, 203, 1440, 1440, 77, 200, false},
        {"bilevel, 32 to 1, counts folded", 1, 1024, 1024, 1440, 1440, 32, 32, false},
        {"bilevel, 20 to 1 both ways", 1, 1003, 1000, 1440, 1440, 50, 50, false},
        {"bilevel, 75 to 1 across", 1, 3000, 40, 1440, 1440, 40, 40, false},
        {"bilevel, coarse rows", 1, 1000, 100, 1440, 144, 50, 50, false},
        {"bilevel, 100 rows to a screen row, counts folded", 1, 120, 3000, 1440, 48000, 40, 900, false},
        {"bilevel with alpha", 1, 333, 250, 1440, 1440, 100, 100, true},
        {"grey", 8, 500, 301, 1440, 1440, 123, 123, false},
        {"4-bit palette", 4, 257, 300, 1440, 1440, 60, 100, false},
        {"colour", 24, 640, 480, 1440, 1440, 213, 213, false},
        {"colour with alpha", 24, 301, 299, 1440, 1440, 97, 97, true},
        {"colour, 300 rows to a screen row", 24, 60, 3000, 1440, 144000, 20, 900, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RasterImage page;
        std::string error;
        ASSERT_TRUE(page.Pixels().Create(c.width, c.height, c.bits, error)) << error;
        PixelImage& pixels = page.Pixels();
        if (c.bits == 1)
            pixels.Palette() = {{255, 255, 255, 0}, {20, 10, 0, 0}};
        else if (c.bits == 4)
            for (int i = 0; i < 16; ++i)
                pixels.Palette()[static_cast<size_t>(i)] = {static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 9),
                                                            static_cast<uint8_t>(i * i), 0};
        // Blocks of white, of ink and of noise, so that runs of white,
        // full counts and mixed ones all occur.
        for (int y = 0; y < c.height; ++y) {
            uint8_t* row = pixels.Row(y);
            const int band = (y / 7) % 3;
            for (size_t i = 0; i < pixels.Stride(); ++i)
                row[i] = band == 0 ? 0 : band == 1 ? 0xFF : static_cast<uint8_t>(next());
        }
        if (c.alpha) {
            ASSERT_TRUE(pixels.CreateAlpha());
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x)
                    pixels.AlphaRow(y)[x] = static_cast<uint8_t>(x % 5 == 0 ? 0 : x % 5 == 1 ? 255 : next());
        }
        page.SetDpiX(c.dpiX);
        page.SetDpiY(c.dpiY);

        const PagePlacement placement =
            PlacePage(c.width, c.height, c.dpiX, c.dpiY, c.targetWidth, c.targetHeight, 0);
        const int outW = placement.extentWidth, outH = placement.extentHeight;
        ASSERT_TRUE(outW < c.width || outH < c.height);
        Canvas canvas(c.targetWidth, c.targetHeight, kSentinel);
        ASSERT_TRUE(DrawPlacedPage(canvas.Dc(), false, page, placement, paper));

        // The plain means, from the page's rows as rendered over the
        // background.
        RasterImage::BgraRows rows(page, paper);
        std::vector<DWORD> rendered(static_cast<size_t>(c.width));
        std::vector<uint32_t> sums(static_cast<size_t>(outW) * 3);
        std::vector<uint32_t> counts(static_cast<size_t>(outW));
        int y = 0, mismatches = 0;
        for (int oy = 0; oy < outH; ++oy) {
            std::fill(sums.begin(), sums.end(), 0u);
            std::fill(counts.begin(), counts.end(), 0u);
            for (const int end = static_cast<int>(static_cast<long long>(oy + 1) * c.height / outH); y < end; ++y) {
                rows.Render(y, rendered.data());
                for (int x = 0; x < c.width; ++x) {
                    const int ox = static_cast<int>(static_cast<long long>(x) * outW / c.width);
                    const DWORD p = rendered[static_cast<size_t>(x)];
                    for (int k = 0; k < 3; ++k)
                        sums[static_cast<size_t>(ox) * 3 + k] += (p >> (8 * k)) & 0xFF;
                    ++counts[static_cast<size_t>(ox)];
                }
            }
            for (int ox = 0; ox < outW; ++ox) {
                const uint32_t n = counts[static_cast<size_t>(ox)];
                int mean[3];
                for (int k = 0; k < 3; ++k)
                    mean[k] = static_cast<int>((sums[static_cast<size_t>(ox) * 3 + k] + n / 2) / n);
                const Rgb want{mean[2], mean[1], mean[0]};
                const Rgb got = canvas.At(placement.box.left + ox, placement.box.top + oy);
                if (!(got == want) && ++mismatches <= 3)
                    ADD_FAILURE() << "at " << ox << ", " << oy << ": " << got << " want " << want;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
    ReleaseGdiplus();
}

// A page shown smaller than its pixels is drawn alike whatever the context:
// straight into a top-down or bottom-up DIB section's memory, through GDI
// when the context clips, and onto a bitmap of the device's own kind; the
// background fills the target around the page, the page covers its box.
TEST(TifDrawShrunk, EveryKindOfContextShowsTheSamePixels)
{
    AcquireGdiplus();
    constexpr int kTargetW = 260, kTargetH = 200;
    RasterImage fax, colour;
    std::string error;
    ASSERT_TRUE(fax.Pixels().Create(1654, 1170, 1, error));
    fax.Pixels().Palette() = {{255, 255, 255, 0}, {0, 0, 0, 0}};
    ASSERT_TRUE(colour.Pixels().Create(900, 700, 24, error));
    for (int y = 0; y < 1170; ++y)
        for (size_t i = 0; i < fax.Pixels().Stride(); ++i)
            fax.Pixels().Row(y)[i] = static_cast<uint8_t>((y / 9) % 3 == 0 ? 0 : (i * 37 + y * 11) & 0xFF);
    for (int y = 0; y < 700; ++y)
        for (int x = 0; x < 900 * 3; ++x)
            colour.Pixels().Row(y)[x] = static_cast<uint8_t>(x * 3 + y * 5);
    fax.SetDpiX(200);
    fax.SetDpiY(100);
    colour.SetDpiX(300);
    colour.SetDpiY(300);

    // The context's pixels, top row first, through GDI.
    auto pixelsOf = [](HDC dc, HBITMAP bitmap) {
        std::vector<DWORD> out(static_cast<size_t>(kTargetW) * kTargetH);
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = kTargetW;
        info.bmiHeader.biHeight = -kTargetH;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        GdiFlush();
        GetDIBits(dc, bitmap, 0, kTargetH, out.data(), &info, DIB_RGB_COLORS);
        for (DWORD& p : out)
            p &= 0xFFFFFF;
        return out;
    };
    enum Kind { kTopDown, kBottomUp, kClipped, kDeviceBitmap };
    for (RasterImage* page : {&fax, &colour}) {
        SCOPED_TRACE(page == &fax ? "bilevel page" : "colour page");
        TifEngine engine;
        ASSERT_EQ(LoadBytes(engine, TifBytes({page})), S_OK);
        std::vector<DWORD> first;
        for (Kind kind : {kTopDown, kBottomUp, kClipped, kDeviceBitmap}) {
            SCOPED_TRACE(kind);
            HDC screen = GetDC(nullptr);
            HDC dc = CreateCompatibleDC(screen);
            HBITMAP bitmap;
            if (kind == kDeviceBitmap) {
                bitmap = CreateCompatibleBitmap(screen, kTargetW, kTargetH);
            } else {
                BITMAPINFO info = {};
                info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
                info.bmiHeader.biWidth = kTargetW;
                info.bmiHeader.biHeight = kind == kBottomUp ? kTargetH : -kTargetH;
                info.bmiHeader.biPlanes = 1;
                info.bmiHeader.biBitCount = 32;
                void* bits = nullptr;
                bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
            }
            ReleaseDC(nullptr, screen);
            HGDIOBJ old = SelectObject(dc, bitmap);
            RECT all = {0, 0, kTargetW, kTargetH};
            HBRUSH sentinel = CreateSolidBrush(kSentinel);
            FillRect(dc, &all, sentinel);
            DeleteObject(sentinel);
            if (kind == kClipped) {
                HRGN clip = CreateRectRgn(0, 0, kTargetW, kTargetH);
                SelectClipRgn(dc, clip);
                DeleteObject(clip);
            }
            engine.DrawPage(dc, FALSE, kTargetW, kTargetH, 0, nullptr, kPaper, nullptr, 0);
            std::vector<DWORD> drawn = pixelsOf(dc, bitmap);
            SelectObject(dc, old);
            DeleteObject(bitmap);
            DeleteDC(dc);

            const DWORD sentinelPixel = (GetRValue(kSentinel) << 16) | (GetGValue(kSentinel) << 8) | GetBValue(kSentinel);
            EXPECT_EQ(std::count(drawn.begin(), drawn.end(), sentinelPixel), 0) << "pixels left undrawn";
            if (kind == kTopDown) {
                first = drawn;
                const DWORD paperPixel = (GetRValue(kPaper) << 16) | (GetGValue(kPaper) << 8) | GetBValue(kPaper);
                const PagePlacement placement = PlacePage(page->GetWidth(), page->GetHeight(), page->GetDpiX(),
                                                          page->GetDpiY(), kTargetW, kTargetH, 0);
                ASSERT_LT(placement.extentWidth, page->GetWidth());
                ASSERT_TRUE(placement.box.left > 0 || placement.box.top > 0) << "the page leaves no margin";
                for (int y = 0; y < kTargetH; ++y)
                    for (int x = 0; x < kTargetW; ++x) {
                        const POINT at = {x, y};
                        if (!PtInRect(&placement.box, at)) {
                            ASSERT_EQ(drawn[static_cast<size_t>(y) * kTargetW + x], paperPixel) << x << ", " << y;
                        }
                    }
            } else {
                size_t differing = 0;
                for (size_t i = 0; i < drawn.size(); ++i)
                    differing += drawn[i] != first[i];
                EXPECT_EQ(differing, 0u);
            }
        }
    }
    ReleaseGdiplus();
}

} // namespace
