// GIF encoding: deep images as 17 x 15 cells with exact local colour
// tables (checked against ImageMagick's reading of the file), palette
// images as one block with their palette.
#include "support/ZeloTest.h"

#include "engines/image/GifCodec.h"
#include "engines/image/ImageFixtures.h"

using namespace imgtest;

namespace {

// Every pixel a different colour.
Rgb Distinct(int x, int y, int, int)
{
    // For x below 40 and y below 33 the red and green channels stay under 256, and together they
    // fix x and y, so every pixel differs.
    return {x * 6, y * 7, (x * 13 + y * 17) & 255};
}

class GifCodecTest : public ::testing::Test {
protected:
    zelotest::ScratchDir dir{"gif_codec"};
};

TEST_F(GifCodecTest, DeepImageIsWrittenAsCellsWithoutLosingAColour)
{
    // 40 = 17 + 17 + 6 and 33 = 15 + 15 + 3, which gives nine cells.
    const int width = 40, height = 33; // cells of 17 x 15: 3 x 3, the last narrower and lower
    RasterImage image = MakeImage(width, height, 24, {}, nullptr, Distinct);
    BYTE* buffer = nullptr;
    int size = 0;
    ASSERT_TRUE(image.Encode(kImageGif, buffer, size)) << image.GetLastError();
    std::vector<unsigned char> bytes(buffer, buffer + size);
    // The encoder's buffer is released with free once it has been copied.
    free(buffer);
    std::string path = dir.HostFile("cells.gif");
    ASSERT_TRUE(zelotest::WriteHostFile(path, bytes));

    // ImageMagick sees one frame per cell, at the cell's place and size.
    std::string frames = Capture("identify -format '%W %H %w %h %X %Y\\n' " + path);
    EXPECT_EQ(Count(frames, "\n"), 9) << frames;
    EXPECT_TRUE(Contains(frames, "40 33 17 15 +0 +0")) << frames;
    // The top-right cell starts at x 34 and is only 6 wide.
    EXPECT_TRUE(Contains(frames, "40 33 6 15 +34 +0")) << frames;
    EXPECT_TRUE(Contains(frames, "40 33 6 3 +34 +30")) << frames;

    // Flattened by ImageMagick, every pixel is the original colour.
    std::string flat = dir.HostFile("flat.ppm");
    // Flattening composes the cells, and -depth 8 gives one byte per channel.
    ASSERT_TRUE(imgtest::Run(Convert() + " " + path + " -layers flatten -depth 8 " + flat));
    std::vector<unsigned char> ppm = zelotest::ReadHostFile(flat);
    std::string header = "P6\n40 33\n255\n";
    ASSERT_GT(ppm.size(), header.size() + width * height * 3 - 1);
    // The pixels are read from the end of the file, so the header text does not need to be parsed;
    // the check above ensures enough bytes.
    size_t at = ppm.size() - static_cast<size_t>(width * height * 3);
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, at += 3) {
            Rgb c = Distinct(x, y, width, height);
            if (ppm[at] != c.r || ppm[at + 1] != c.g || ppm[at + 2] != c.b)
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);

    // Our decoder composes the cells into a 24-bit image.
    RasterImage back;
    // Passing the unknown type makes the decoder detect GIF from the bytes.
    ASSERT_TRUE(back.Decode(bytes.data(), static_cast<int>(bytes.size()), kImageUnknown)) << back.GetLastError();
    EXPECT_EQ(back.GetType(), kImageGif);
    EXPECT_EQ(back.GetBitsPerPixel(), 24);
    EXPECT_FALSE(back.HasAlpha());
    wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (!(PixelOf(back, x, y) == Distinct(x, y, width, height)))
                ++wrong;
    EXPECT_EQ(wrong, 0);
}

TEST_F(GifCodecTest, PaletteImageIsOneBlockWithItsPalette)
{
    std::vector<PaletteEntry> palette;
    for (int i = 0; i < 16; ++i)
        palette.push_back({static_cast<uint8_t>(i * 15), static_cast<uint8_t>(i * 3), static_cast<uint8_t>(200 - i), 0});
    // Indices (x + 2y) & 15 use all 16 entries.
    RasterImage image = MakeImage(50, 20, 4, palette, [](int x, int y) { return (x + 2 * y) & 15; }, nullptr);
    BYTE* buffer = nullptr;
    int size = 0;
    ASSERT_TRUE(image.Encode(kImageGif, buffer, size)) << image.GetLastError();
    std::vector<unsigned char> bytes(buffer, buffer + size);
    free(buffer);
    std::string path = dir.HostFile("palette.gif");
    ASSERT_TRUE(zelotest::WriteHostFile(path, bytes));
    // One line from identify means a single frame.
    EXPECT_EQ(Count(Capture("identify " + path), "\n"), 1);

    RasterImage back;
    ASSERT_TRUE(back.Decode(bytes.data(), static_cast<int>(bytes.size()), kImageGif)) << back.GetLastError();
    // The 4-bit source comes back as 8 bits, with both the indices and the colours kept.
    EXPECT_EQ(back.GetBitsPerPixel(), 8);
    int wrong = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 50; ++x)
            if (back.Pixels().IndexAt(x, y) != ((x + 2 * y) & 15) || !(PixelOf(back, x, y) == PixelOf(image, x, y)))
                ++wrong;
    EXPECT_EQ(wrong, 0);
}

TEST_F(GifCodecTest, TransparentColourAndInterlacedFilesFromImageMagick)
{
    ASSERT_TRUE(WritePpm(dir.HostFile("quad.ppm"), 32, 24, Quadrant));
    // The red quadrant becomes the transparent colour, and the file is interlaced.
    ASSERT_TRUE(imgtest::Run(Convert() + " " + dir.HostFile("quad.ppm") + " -transparent red -interlace GIF " +
                             dir.HostFile("t.gif")));
    RasterImage image;
    ASSERT_TRUE(DecodeHostFile(dir.HostFile("t.gif"), image)) << image.GetLastError();
    ASSERT_TRUE(image.HasAlpha());
    // Only the red quadrant is transparent, and the other quadrants keep their colours.
    EXPECT_EQ(image.GetPixelColor(2, 2, true).rgbReserved, 0);
    EXPECT_EQ(image.GetPixelColor(30, 2, true).rgbReserved, 255);
    EXPECT_EQ(PixelOf(image, 30, 2), kGreen);
    EXPECT_EQ(PixelOf(image, 2, 22), kBlue);
    EXPECT_EQ(PixelOf(image, 30, 22), kWhite);
}

} // namespace
