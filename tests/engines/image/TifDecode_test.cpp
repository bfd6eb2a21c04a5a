// TIF files made by the libtiff tools and by ImageMagick in the layouts met
// in practice (byte orders, BigTIFF, tiles, strips, compressions, 1 to 24
// bits, alpha, resolution or none) decode to the right depth, pixels and
// resolution; frames are counted and selected.
#include "support/ZeloTest.h"

#include "engines/image/ImageFixtures.h"

using namespace imgtest;

namespace {

// Luma weights of 299, 587 and 114 per thousand, plus 500 so the division rounds to nearest: pure
// red (255,0,0) gives (76245+500)/1000 = 76, a grey of 76 on all three channels.
Rgb Grey(const Rgb& c)
{
    int l = (c.r * 299 + c.g * 587 + c.b * 114 + 500) / 1000;
    return {l, l, l};
}

// Quadrants of black and white: top-left and bottom-right black.
Rgb Checker(int x, int y, int width, int height)
{
    // On a 32 by 24 image the split falls at x 16 and y 12, and the pixel is black when both tests
    // agree: (3,3) and (20,15) are black, (20,3) is white.
    return (x >= width / 2) == (y >= height / 2) ? kBlack : kWhite;
}

// Quadrants of four greys.
Rgb Greys(int x, int y, int width, int height)
{
    static const Rgb levels[4] = {{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}};
    // The index is 1 for the right half plus 2 for the bottom half, so top-left is 0, top-right
    // 85, bottom-left 170 and bottom-right 255.
    return levels[(x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0)];
}

// Each test gets its own scratch folder holding the three 32 by 24 source pictures and base.tif.
// base.tif is quad.ppm converted without a resolution, and later cases copy it or rewrite it with
// tiffcp.
class TifDecode : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(WritePpm(dir.HostFile("quad.ppm"), 32, 24, Quadrant));
        ASSERT_TRUE(WritePpm(dir.HostFile("checker.ppm"), 32, 24, Checker));
        ASSERT_TRUE(WritePpm(dir.HostFile("greys.ppm"), 32, 24, Greys));
        ASSERT_TRUE(imgtest::Run("cd " + dir.HostPath() + " && ppm2tiff quad.ppm base.tif"));
    }
    // Commands go through a shell, so prefixing a cd makes relative names such as quad.ppm and
    // out.tif resolve inside the scratch folder.
    std::string In(const std::string& command) { return "cd " + dir.HostPath() + " && " + command; }

    zelotest::ScratchDir dir{"tif_decode"};
};

enum class Expect { Quadrants, GreyQuadrants, Checker, Greys };

// One file layout: the shell command that makes out.tif, the depth the decoder must report, the
// pattern its pixels follow, the per-channel tolerance, and the expected horizontal DPI, where -1
// skips the resolution check.
struct LayoutCase {
    const char* name;
    const char* command; // run in the scratch folder, writes out.tif
    int bits;
    Expect expect;
    int tolerance;
    int dpi;
};

Rgb Expected(Expect e, double fx, double fy)
{
    // Fractions are scaled back to pixels of the 32 by 24 sources, so a pixel centre (x+0.5)/32
    // lands on x again: x=5 gives 5.5/32*32 = 5.5, truncated to 5.
    int x = static_cast<int>(fx * 32), y = static_cast<int>(fy * 24);
    switch (e) {
    case Expect::Quadrants: return Quadrant(x, y, 32, 24);
    case Expect::GreyQuadrants: return Grey(Quadrant(x, y, 32, 24));
    case Expect::Checker: return Checker(x, y, 32, 24);
    default: return Greys(x, y, 32, 24);
    }
}

TEST_F(TifDecode, LayoutsFromTheToolsDecodeToTheirPixels)
{
    // The ImageMagick command line that replaces each CONVERT placeholder in the table below.
    const std::string im = Convert();
    // A value of 96 for a file without resolution is the decoder's fallback. The depth is the
    // decoded one, so the 2-bit palette reports 4 and 16-bit samples report 24. Non-zero
    // tolerances cover JPEG loss, the five bits per channel that tiffmedian keeps, and a tiff2bw
    // grey that need not match Grey exactly.
    const LayoutCase cases[] = {
        {"ppm2tiff RGB, no resolution", "cp base.tif out.tif", 24, Expect::Quadrants, 0, 96},
        {"ppm2tiff with resolution", "ppm2tiff -R 150 quad.ppm out.tif", 24, Expect::Quadrants, 0, 150},
        {"big-endian (tiffcp -B)", "tiffcp -B base.tif out.tif", 24, Expect::Quadrants, 0, 96},
        {"big-endian (ImageMagick)",
         "CONVERT quad.ppm -type TrueColor -define tiff:endian=msb -density 200 -units PixelsPerInch out.tif", 24,
         Expect::Quadrants, 0, 200},
        {"BigTIFF (tiffcp -8)", "tiffcp -8 base.tif out.tif", 24, Expect::Quadrants, 0, 96},
        {"BigTIFF (ImageMagick)", "CONVERT quad.ppm -type TrueColor TIFF64:out.tif", 24, Expect::Quadrants, 0, -1},
        {"tiled 16x16 with partial tiles", "tiffcp -t -w 16 -l 16 base.tif out.tif", 24, Expect::Quadrants, 0, 96},
        {"five rows per strip, LZW", "tiffcp -r 5 -c lzw:2 base.tif out.tif", 24, Expect::Quadrants, 0, 96},
        {"planes stored separately", "tiffcp -p separate base.tif out.tif", 24, Expect::Quadrants, 0, 96},
        {"JPEG in TIF", "tiffcp -c jpeg:95 base.tif out.tif", 24, Expect::Quadrants, 40, 96},
        {"16 bits per sample", "CONVERT quad.ppm -type TrueColor -depth 16 out.tif", 24, Expect::Quadrants, 0, -1},
        // tiffmedian keeps five bits of each channel.
        {"8-bit palette (tiffmedian)", "tiffmedian base.tif out.tif", 8, Expect::Quadrants, 8, 96},
        {"2-bit palette (ImageMagick)", "CONVERT quad.ppm -type Palette out.tif", 4, Expect::Quadrants, 0, -1},
        {"8-bit grey (tiff2bw)", "tiff2bw base.tif out.tif", 8, Expect::GreyQuadrants, 2, 96},
        {"8-bit grey tiled", "tiff2bw base.tif g.tif && tiffcp -t -w 16 -l 16 g.tif out.tif", 8,
         Expect::GreyQuadrants, 2, 96},
        {"4-bit grey (ImageMagick)", "CONVERT greys.ppm -colorspace Gray -depth 4 out.tif", 4, Expect::Greys, 0, -1},
        {"1-bit min-is-black, uncompressed", "CONVERT checker.ppm -type Bilevel -depth 1 -compress None out.tif", 1,
         Expect::Checker, 0, -1},
        {"1-bit big-endian PackBits",
         "CONVERT checker.ppm -type Bilevel -depth 1 g.tif && tiffcp -B -c packbits g.tif out.tif", 1,
         Expect::Checker, 0, -1},
        {"1-bit Group 4 (ImageMagick)", "CONVERT checker.ppm -type Bilevel -compress Group4 out.tif", 1,
         Expect::Checker, 0, -1},
        {"1-bit Group 3, two rows per strip",
         "CONVERT checker.ppm -type Bilevel -compress Group4 g4.tif && tiffcp -c g3:2d -r 2 g4.tif out.tif", 1,
         Expect::Checker, 0, -1},
        {"1-bit tiled Group 4",
         "CONVERT checker.ppm -type Bilevel -depth 1 g.tif && tiffcp -c g4 -t -w 16 -l 16 g.tif out.tif", 1, Expect::Checker,
         0, -1},
    };
    for (const LayoutCase& c : cases) {
        std::string command = c.command;
        // After each replacement the search starts again from the beginning, and 7 is the length
        // of the placeholder word.
        for (size_t at = command.find("CONVERT"); at != std::string::npos; at = command.find("CONVERT"))
            command.replace(at, 7, im);
        // Removing the previous output first means that a command which fails to write out.tif
        // cannot let the last case's file be decoded under this case's name.
        zelotest::RunHostCommand("rm -f " + dir.HostFile("out.tif"));
        ASSERT_TRUE(imgtest::Run(In(command))) << c.name;
        RasterImage image;
        // kImageUnknown makes the decoder detect the format from the bytes, and the type check
        // that follows confirms it found TIF.
        ASSERT_TRUE(DecodeHostFile(dir.HostFile("out.tif"), image, kImageUnknown)) << c.name << ": " << image.GetLastError();
        EXPECT_EQ(image.GetType(), kImageTif) << c.name;
        EXPECT_EQ(image.GetFrameCount(), 1) << c.name;
        EXPECT_EQ(image.GetWidth(), 32) << c.name;
        EXPECT_EQ(image.GetHeight(), 24) << c.name;
        EXPECT_EQ(image.GetBitsPerPixel(), c.bits) << c.name;
        EXPECT_FALSE(image.HasAlpha()) << c.name;
        // ImageMagick outputs whose resolution the command does not fix carry -1. For them only
        // the pixels and tags are checked.
        if (c.dpi > 0) {
            EXPECT_EQ(image.GetDpiX(), c.dpi) << c.name;
        }
        // Each probe is a fraction of the image, compared with the pattern at the same pixel
        // within the case's tolerance.
        for (const QuadrantProbe& p : QuadrantProbes()) {
            Rgb want = Expected(c.expect, p.fx, p.fy);
            Rgb got = PixelOf(image, static_cast<int>(p.fx * 32), static_cast<int>(p.fy * 24));
            EXPECT_TRUE(Near(got, want, c.tolerance)) << c.name << " at " << p.fx << "," << p.fy << ": " << got
                                                       << " want " << want;
        }
        // Every pixel of the lossless cases, not only the probes.
        if (c.tolerance == 0) {
            // Mismatches are counted instead of stopping at the first, so one failure reports how
            // many pixels differ.
            int wrong = 0;
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 32; ++x)
                    if (!(PixelOf(image, x, y) == Expected(c.expect, (x + 0.5) / 32, (y + 0.5) / 24)))
                        ++wrong;
            EXPECT_EQ(wrong, 0) << c.name;
        }
    }
}

TEST_F(TifDecode, FileBytesAreTheLayoutsTheCasesClaim)
{
    // These are the same commands the big-endian and BigTIFF cases use, so the files show those
    // cases really test their layouts.
    ASSERT_TRUE(imgtest::Run(In("tiffcp -B base.tif be.tif && tiffcp -8 base.tif big.tif")));
    std::vector<unsigned char> be = zelotest::ReadHostFile(dir.HostFile("be.tif"));
    std::vector<unsigned char> big = zelotest::ReadHostFile(dir.HostFile("big.tif"));
    ASSERT_GE(be.size(), 4u);
    ASSERT_GE(big.size(), 4u);
    // By the TIFF header rules: "MM" followed by 42 in big-endian order, and "II" followed by 43
    // in little-endian order for BigTIFF.
    EXPECT_EQ(std::string(be.begin(), be.begin() + 4), std::string("MM\0*", 4));
    EXPECT_EQ(std::string(big.begin(), big.begin() + 4), std::string("II+\0", 4));
}

TEST_F(TifDecode, AlphaChannelBecomesTheAlphaPlane)
{
    // Half-transparent everywhere, except fully transparent on the right.
    ASSERT_TRUE(imgtest::Run(In(Convert() + " quad.ppm \\( +clone -fill 'gray(50%)' -colorize 100 -fill black -draw "
                                            "'rectangle 16,0 31,23' \\) -alpha off -compose CopyOpacity -composite "
                                            "-define tiff:alpha=unassociated out.tif")));
    RasterImage image;
    ASSERT_TRUE(DecodeHostFile(dir.HostFile("out.tif"), image)) << image.GetLastError();
    // Alpha is kept as a separate plane, so the reported depth stays 24 rather than 32.
    EXPECT_EQ(image.GetBitsPerPixel(), 24);
    ASSERT_TRUE(image.HasAlpha());
    // Passing true puts alpha in rgbReserved. The call with false below shows it reads 0 even
    // where alpha exists.
    RGBQUAD left = image.GetPixelColor(4, 4, true);
    EXPECT_NEAR(left.rgbReserved, 128, 1);
    EXPECT_NEAR(left.rgbRed, 255, 2);  // colours come back unmultiplied
    EXPECT_NEAR(left.rgbGreen, 0, 2);
    EXPECT_EQ(image.GetPixelColor(20, 4, true).rgbReserved, 0);
    EXPECT_EQ(image.GetPixelColor(4, 4, false).rgbReserved, 0);
}

TEST_F(TifDecode, FramesAreCountedAndSelected)
{
    // three.tif holds base.tif (24-bit RGB), its tiff2bw grey (8-bit) and a dithered 1-bit version
    // of the checker, as frames 0, 1 and 2 in that order.
    ASSERT_TRUE(imgtest::Run(In("ppm2tiff checker.ppm c.tif && tiff2bw c.tif g.tif && tiffdither g.tif d.tif && "
                                "tiff2bw base.tif grey.tif && tiffcp base.tif grey.tif d.tif three.tif")));
    std::vector<unsigned char> bytes = zelotest::ReadHostFile(dir.HostFile("three.tif"));
    RasterImage image;
    // With no frame selected the first one decodes, hence 24 bits.
    ASSERT_TRUE(image.Decode(bytes.data(), static_cast<int>(bytes.size()), kImageTif)) << image.GetLastError();
    EXPECT_EQ(image.GetFrameCount(), 3);
    EXPECT_EQ(image.GetBitsPerPixel(), 24);

    const struct {
        int frame;
        int bits;
        Rgb topLeft;
    } frames[] = {{2, 1, kBlack}, {1, 8, Grey(kRed)}, {0, 24, kRed}};
    for (const auto& f : frames) {
        // SelectFrame records the choice, and the Decode that follows reads that frame.
        image.SelectFrame(f.frame);
        ASSERT_TRUE(image.Decode(bytes.data(), static_cast<int>(bytes.size()), kImageTif)) << f.frame;
        EXPECT_EQ(image.GetSelectedFrame(), f.frame);
        EXPECT_EQ(image.GetBitsPerPixel(), f.bits) << f.frame;
        EXPECT_TRUE(Near(PixelOf(image, 2, 2), f.topLeft, 2)) << f.frame << ": " << PixelOf(image, 2, 2);
    }

    // Frame 3 is one past the last. The failure leaves the image invalid, but the frame count
    // found while parsing stays 3.
    image.SelectFrame(3);
    EXPECT_FALSE(image.Decode(bytes.data(), static_cast<int>(bytes.size()), kImageTif));
    EXPECT_STREQ(image.GetLastError(), "Error: page not present in TIFF file");
    EXPECT_FALSE(image.IsValid());
    EXPECT_EQ(image.GetFrameCount(), 3);

    // ImageMagick's multi-page files count the same way.
    ASSERT_TRUE(imgtest::Run(In(Convert() + " quad.ppm checker.ppm greys.ppm quad.ppm -adjoin four.tif")));
    RasterImage four;
    ASSERT_TRUE(DecodeHostFile(dir.HostFile("four.tif"), four)) << four.GetLastError();
    EXPECT_EQ(four.GetFrameCount(), 4);
}

} // namespace
