// Depth reduction to 8 bits with the standard palette: nearest colours, the
// refusals and the no-change cases the engines rely on.
#include "support/ZeloTest.h"

#include <random>

#include "engines/image/ImageFixtures.h"
#include "engines/image/StandardPalette.h"

using namespace imgtest;

namespace {

// Each channel mixes x and y so the 61 x 47 image holds many different colours, and the & 255
// keeps every channel in 0..255; for example (3, 2) gives red 3*37 + 2*11 = 133, green 15 + 58 =
// 73 and blue 6.
Rgb Gradient(int x, int y, int, int)
{
    return {(x * 37 + y * 11) & 255, (x * 5 + y * 29) & 255, (x * y) & 255};
}

// XOR of the coordinates masked to four bits, so every 4-bit index turns up in a 9 x 9 image; for
// example (5, 3) gives 6.
int Index4(int x, int y)
{
    return (x ^ y) & 15;
}

TEST(StandardPaletteTest, HasAllCornersOfTheColourCubeAndIsNotGrey)
{
    const std::vector<PaletteEntry>& palette = StandardPalette();
    // One entry per 8-bit index, so every index the reduction writes has a colour.
    ASSERT_EQ(palette.size(), 256u);
    // Each listed corner must be present exactly, so a pure primary, black or white can map at
    // distance zero.
    for (const PaletteEntry& corner : std::vector<PaletteEntry>{
             {0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}, {255, 255, 0, 0}}) {
        EXPECT_NE(std::find(palette.begin(), palette.end(), corner), palette.end());
    }
    RasterImage image;
    std::string error;
    // A 2 x 2 8-bit image carrying the standard palette must not count as grey, or it would be
    // treated as a grey image.
    ASSERT_TRUE(image.Pixels().Create(2, 2, 8, error));
    image.Pixels().Palette() = palette;
    EXPECT_FALSE(image.IsGreyScale());
}

TEST(DepthReductionTest, ColourImageMapsEveryPixelToItsNearestEntry)
{
    // Odd sizes make the 24-bit rows need padding (61 * 3 = 183 bytes), and the 150 dpi is checked
    // below to survive the reduction.
    RasterImage image = MakeImage(61, 47, 24, {}, nullptr, Gradient, 150);
    image.Pixels().CreateAlpha();
    // One alpha value, at x 4 of row 3, shows the alpha plane is kept through the reduction.
    image.Pixels().AlphaRow(3)[4] = 77;
    // The copy keeps the source colours for the brute-force check, since the reduction replaces
    // the pixels.
    RasterImage original(image);
    // No error diffusion and no given palette, so the standard palette is used.
    ASSERT_TRUE(image.ReduceDepth(8, false, nullptr, 0)) << image.GetLastError();
    EXPECT_STREQ(image.GetLastError(), "");
    EXPECT_EQ(image.GetBitsPerPixel(), 8);
    EXPECT_EQ(image.GetWidth(), 61);
    EXPECT_EQ(image.GetHeight(), 47);
    EXPECT_EQ(image.GetDpiX(), 150);
    ASSERT_TRUE(image.HasAlpha());
    EXPECT_EQ(image.GetPixelColor(4, 3, true).rgbReserved, 77);
    const std::vector<PaletteEntry>& palette = StandardPalette();
    for (int i = 0; i < 256; ++i) {
        RGBQUAD q = image.GetPaletteColor(i);
        // Red and blue are compared for every entry, so the image's palette must be the standard
        // one in order.
        ASSERT_EQ(q.rgbRed, palette[static_cast<size_t>(i)].red) << i;
        ASSERT_EQ(q.rgbBlue, palette[static_cast<size_t>(i)].blue) << i;
    }
    int wrong = 0;
    for (int y = 0; y < 47; ++y)
        for (int x = 0; x < 61; ++x) {
            RGBQUAD c = original.GetPixelColor(x, y, false);
            // Brute force: the smallest squared distance, the first on a tie.
            int best = 0, bestD = 1 << 30;
            for (int i = 0; i < 256; ++i) {
                const PaletteEntry& e = palette[static_cast<size_t>(i)];
                int d = (e.red - c.rgbRed) * (e.red - c.rgbRed) + (e.green - c.rgbGreen) * (e.green - c.rgbGreen) +
                        (e.blue - c.rgbBlue) * (e.blue - c.rgbBlue);
                // The strict less-than keeps the first index on a tie, which the reduction must
                // match.
                if (d < bestD) {
                    bestD = d;
                    best = i;
                }
            }
            if (image.Pixels().IndexAt(x, y) != best)
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

TEST(DepthReductionTest, PureRedMapsToTheRedEntry)
{
    auto red = [](int, int, int, int) { return kRed; };
    RasterImage image = MakeImage(4, 4, 24, {}, nullptr, red);
    // Pure red is one of the corners checked above, so it maps with distance zero and comes back
    // unchanged.
    ASSERT_TRUE(image.ReduceDepth(8));
    RGBQUAD q = image.GetPixelColor(1, 1, false);
    EXPECT_EQ(q.rgbRed, 255);
    EXPECT_EQ(q.rgbGreen, 0);
    EXPECT_EQ(q.rgbBlue, 0);
}

// Large images use a remembered answer per colour; the answers must be the
// same as the search.
TEST(DepthReductionTest, RememberedAnswersMatchTheSearch)
{
    // A fixed seed makes any failing colour reproducible.
    std::mt19937 random(7);
    const std::vector<PaletteEntry>& palette = StandardPalette();
    NearestColourMap map(palette, true);
    for (int i = 0; i < 20000; ++i) {
        uint8_t b = static_cast<uint8_t>(random()), g = static_cast<uint8_t>(random()), r = static_cast<uint8_t>(random());
        int expected = NearestColourMap::Search(palette, b, g, r);
        // The second Find of the same colour must agree with the search as well, after the first
        // call has stored its answer.
        ASSERT_EQ(map.Find(b, g, r), expected);
        ASSERT_EQ(map.Find(b, g, r), expected);
    }
}

TEST(DepthReductionTest, RefusalsAndUnchangedImages)
{
    const std::vector<PaletteEntry> bw = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    RasterImage oneBit = MakeImage(9, 9, 1, bw, [](int x, int) { return x & 1; }, nullptr);
    RasterImage before(oneBit);
    // Going from 1 bit up to 8 is refused with a message, and the depth and pixel bytes stay as
    // they were.
    EXPECT_FALSE(oneBit.ReduceDepth(8));
    EXPECT_STREQ(oneBit.GetLastError(), "DecreaseBpp: target BPP greater than source BPP");
    EXPECT_EQ(oneBit.GetBitsPerPixel(), 1);
    EXPECT_EQ(memcmp(oneBit.Pixels().Bits(), before.Pixels().Bits(), before.Pixels().BitsSize()), 0);

    std::vector<PaletteEntry> colours;
    for (int i = 0; i < 16; ++i)
        colours.push_back({static_cast<uint8_t>(i * 16), 0, static_cast<uint8_t>(255 - i * 16), 0});
    RasterImage fourBit = MakeImage(9, 9, 4, colours, Index4, nullptr);
    // 4 bits is also below the target, so this is refused too.
    EXPECT_FALSE(fourBit.ReduceDepth(8));
    EXPECT_EQ(fourBit.GetBitsPerPixel(), 4);

    // All 256 entries share one colour, and the indices x * 9 + y run from 0 to 80.
    std::vector<PaletteEntry> odd(256, {10, 20, 30, 0});
    RasterImage eightBit = MakeImage(9, 9, 8, odd, [](int x, int y) { return x * 9 + y; }, nullptr);
    RasterImage eightBefore(eightBit);
    // An 8-bit source succeeds without change: the bytes match and entry 5 still has red 30, not a
    // standard colour.
    EXPECT_TRUE(eightBit.ReduceDepth(8));
    EXPECT_EQ(memcmp(eightBit.Pixels().Bits(), eightBefore.Pixels().Bits(), eightBefore.Pixels().BitsSize()), 0);
    EXPECT_EQ(eightBit.GetPaletteColor(5).rgbRed, 30); // its own palette stays

    RasterImage empty;
    // An image with no pixels has nothing to reduce and is refused.
    EXPECT_FALSE(empty.ReduceDepth(8));
}

TEST(DepthReductionTest, GivenPaletteAndErrorDiffusion)
{
    // A flat grey between black and white: without diffusion every pixel
    // takes one entry, with diffusion the two mix to about the same grey.
    RGBQUAD palette[256] = {};
    // Entry 0 stays black from the zero initialiser, and only the first two entries are passed as
    // the count.
    palette[1] = {255, 255, 255, 0};
    for (int i = 2; i < 256; ++i)
        palette[i] = {255, 255, 255, 0};
    auto grey = [](int, int, int, int) { return Rgb{100, 100, 100}; };
    RasterImage plain = MakeImage(40, 40, 24, {}, nullptr, grey);
    // Grey 100 is nearer black (3 * 100 * 100) than white (3 * 155 * 155), so without diffusion no
    // pixel is white.
    ASSERT_TRUE(plain.ReduceDepth(8, false, palette, 2));
    int whitePlain = 0, whiteDiffused = 0;
    RasterImage diffused = MakeImage(40, 40, 24, {}, nullptr, grey);
    ASSERT_TRUE(diffused.ReduceDepth(8, true, palette, 2));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            whitePlain += plain.GetPixelColor(x, y, false).rgbRed == 255;
            whiteDiffused += diffused.GetPixelColor(x, y, false).rgbRed == 255;
        }
    EXPECT_EQ(whitePlain, 0);
    // With diffusion the white share is about 100/255 of the 1600 pixels, about 627, within 40.
    EXPECT_NEAR(whiteDiffused, 1600 * 100 / 255, 40);
}

} // namespace
