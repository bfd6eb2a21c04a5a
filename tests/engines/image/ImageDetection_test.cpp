// Format detection and decoding of every format the image layer reads,
// with the files made by ImageMagick (and by GDI for metafiles): type code,
// size, depth, pixels and resolution.
#include "support/ZeloTest.h"

#include "engines/image/ImageFixtures.h"

using namespace imgtest;

namespace {

// Fixture for the format tests: before each test SetUp writes the 32x24 four-colour quad.ppm into
// a scratch directory, and Make converts that picture into each format under test.
class ImageDetection : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ASSERT aborts the test if quad.ppm cannot be written, since every later Make call reads
        // it as the conversion source.
        ASSERT_TRUE(WritePpm(dir.HostFile("quad.ppm"), 32, 24, Quadrant));
    }
    // Converts the test picture; a "CODER:" prefix on the name picks the
    // coder.  Returns the host path of the file.
    std::string Make(const std::string& name, const std::string& options)
    {
        // For "BMP3:q.bmp" the colon is at 4, so convert writes to "BMP3:" plus the host path,
        // while the returned path is just the host path of q.bmp; a name without a colon is used
        // as it stands.
        size_t colon = name.find(':');
        std::string path = dir.HostFile(colon == std::string::npos ? name : name.substr(colon + 1));
        std::string target = colon == std::string::npos ? path : name.substr(0, colon + 1) + path;
        // EXPECT rather than ASSERT, so a failed conversion is reported with its name and the
        // caller's decode of the missing file then fails.
        EXPECT_TRUE(imgtest::Run(Convert() + " " + dir.HostFile("quad.ppm") + " " + options + " " + target)) << name;
        return path;
    }

    zelotest::ScratchDir dir{"image_detection"};
};

struct FormatCase {
    const char* file;     // target of convert, prefix selects the coder
    const char* options;  // convert options
    // type is the expected GetType code and bits the expected GetBitsPerPixel; the decoded depth
    // can differ from the file's, as the alpha BMP case expects 24.
    int type;
    int bits;
    int tolerance;        // per channel; 0 for lossless formats
};

TEST_F(ImageDetection, EachFormatIsDetectedAndDecoded)
{
    const FormatCase cases[] = {
        {"BMP3:q.bmp", "-type TrueColor", kImageBmp, 24, 0},
        {"BMP3:q4.bmp", "-type Palette", kImageBmp, 4, 0},
        {"BMP3:q8rle.bmp", "-type Palette -compress RLE", kImageBmp, 8, 0},
        {"BMP:q32.bmp", "-alpha on -type TrueColorAlpha", kImageBmp, 24, 0},
        {"q.jpg", "-quality 95", kImageJpeg, 24, 40},
        {"qg.jpg", "-colorspace Gray -quality 95", kImageJpeg, 8, 40},
        {"q.ico", "", kImageIcon, 24, 0},
        {"q.gif", "", kImageGif, 8, 0},
        {"PNG24:q.png", "", kImagePng, 24, 0},
        {"PNG8:q8.png", "", kImagePng, 8, 0},
        {"q.tif", "-type TrueColor -compress lzw", kImageTif, 24, 0},
        // ImageMagick stores rows in the order of its orientation setting.
        {"q.tga", "-orient TopLeft", kImageTga, 24, 0},
        {"qb.tga", "-flip -orient BottomLeft", kImageTga, 24, 0},
        {"qr.tga", "-compress RLE -orient TopLeft", kImageTga, 24, 0},
        {"q8.tga", "-type Palette -flip -orient BottomLeft", kImageTga, 8, 0},
        {"q.pcx", "", kImagePcx, 24, 0},
        {"q8.pcx", "-type Palette", kImagePcx, 8, 0},
    };
    for (const FormatCase& c : cases) {
        std::string file = c.file;
        std::string path = Make(file, c.options);
        RasterImage image;
        // ASSERT ends the whole loop at the first file that fails to decode, because the checks
        // below would read pixels of an empty image.
        ASSERT_TRUE(DecodeHostFile(path, image)) << file << ": " << image.GetLastError();
        EXPECT_EQ(image.GetType(), c.type) << file;
        EXPECT_EQ(image.GetWidth(), 32) << file;
        EXPECT_EQ(image.GetHeight(), 24) << file;
        EXPECT_EQ(image.GetBitsPerPixel(), c.bits) << file;
        for (const QuadrantProbe& p : QuadrantProbes()) {
            Rgb want = p.colour;
            // A find result of 0 means the name starts with "qg.jpg"; only the grey JPEG expects
            // grey values instead of the quadrant colours.
            if (std::string(c.file).find("qg.jpg") == 0) {
                // Grey JPEG: the quadrant's luminance.
                int l = (want.r * 299 + want.g * 587 + want.b * 114) / 1000;
                // Integer luminance per quadrant: red 255*299/1000 = 76, green 149, blue 29, white
                // 255.
                want = {l, l, l};
            }
            // Probe fractions map to pixels: 0.25 gives (8,6), 0.75 gives (24,18), each well
            // inside its quadrant.
            Rgb got = PixelOf(image, static_cast<int>(p.fx * 32), static_cast<int>(p.fy * 24));
            // Tolerance is 0 for lossless formats, so those must match exactly; the JPEG cases
            // allow 40 per channel.
            EXPECT_TRUE(Near(got, want, c.tolerance)) << file << " at " << p.fx << "," << p.fy << ": " << got;
        }
    }
}

TEST_F(ImageDetection, WirelessBitmapIsOneBitBlackAndWhite)
{
    std::string path = Make("q.wbmp", "");
    RasterImage image;
    ASSERT_TRUE(DecodeHostFile(path, image)) << image.GetLastError();
    EXPECT_EQ(image.GetType(), kImageWbmp);
    EXPECT_EQ(image.GetBitsPerPixel(), 1);
    // The one-bit conversion maps the red quadrant to black and the white quadrant to white.
    EXPECT_EQ(PixelOf(image, 4, 4), kBlack);     // red is dark
    EXPECT_EQ(PixelOf(image, 28, 20), kWhite);   // white stays white
}

// Icons of 256 pixels hold a PNG instead of a bitmap.
TEST_F(ImageDetection, IconWithAnEmbeddedPng)
{
    // The "!" makes the resize ignore the aspect ratio, giving exactly 256x256.
    std::string path = Make("big.ico", "-resize 256x256!");
    std::vector<unsigned char> bytes = zelotest::ReadHostFile(path);
    // The file must be longer than 26 bytes before bytes 22 to 25 can be read.
    ASSERT_GT(bytes.size(), 30u);
    // A 6-byte icon header plus one 16-byte directory entry puts the single image's data at offset
    // 22, which must start with the PNG signature.
    ASSERT_EQ(std::string(bytes.begin() + 22, bytes.begin() + 26), "\x89PNG");
    RasterImage image;
    ASSERT_TRUE(image.Decode(bytes.data(), static_cast<int>(bytes.size()), kImageUnknown)) << image.GetLastError();
    EXPECT_EQ(image.GetType(), kImageIcon);
    EXPECT_EQ(image.GetWidth(), 256);
    EXPECT_EQ(image.GetHeight(), 256);
    EXPECT_EQ(PixelOf(image, 10, 10), kRed);
    EXPECT_EQ(PixelOf(image, 250, 250), kWhite);
}

TEST_F(ImageDetection, ResolutionComesFromTheFileOrIs96)
{
    // At 40 pixels per centimetre the resolution is 101.6 per inch, which is expected to round to
    // 102; files written without a density are expected to report 96.
    struct Case {
        const char* file;
        const char* options;
        int dpi;
    } cases[] = {
        {"r.bmp", "-density 150 -units PixelsPerInch", 150},
        {"r.jpg", "-density 150 -units PixelsPerInch", 150},
        {"r.png", "-density 150 -units PixelsPerInch", 150},
        {"r.tif", "-density 150 -units PixelsPerInch", 150},
        {"rc.tif", "-density 40 -units PixelsPerCentimeter", 102},
        {"r.pcx", "-density 150 -units PixelsPerInch", 150},
        {"n.png", "", 96},
        {"n.gif", "", 96},
    };
    for (const Case& c : cases) {
        RasterImage image;
        ASSERT_TRUE(DecodeHostFile(Make(c.file, c.options), image)) << c.file << ": " << image.GetLastError();
        EXPECT_EQ(image.GetDpiX(), c.dpi) << c.file;
        EXPECT_EQ(image.GetDpiY(), c.dpi) << c.file;
    }
    // A TIF without resolution tags.
    TinyTif t;
    // The tags set width 4, height 2, 8 bits, no compression, one sample and 2 rows per strip,
    // with no resolution tags.
    t.Long(256, 4);
    t.Long(257, 2);
    t.Short(258, 8);
    t.Short(259, 1);
    t.Short(262, 1);
    t.Short(277, 1);
    t.Long(278, 2);
    // Eight bytes fill exactly 4x2 one-byte pixels.
    t.Strip(std::vector<uint8_t>(8, 0x80));
    std::vector<uint8_t> bytes = t.Bytes();
    RasterImage image;
    ASSERT_TRUE(image.Decode(bytes.data(), static_cast<int>(bytes.size()), kImageUnknown)) << image.GetLastError();
    EXPECT_EQ(image.GetType(), kImageTif);
    EXPECT_EQ(image.GetDpiX(), 96);
    EXPECT_EQ(image.GetDpiY(), 96);
}

// A stream whose document starts after other bytes: detection must seek
// back to the start after every failed decoder, and TIF offsets count from
// the start.
TEST_F(ImageDetection, DecodesFromTheStreamsCurrentPosition)
{
    for (const char* file : {"PNG24:p.png", "p.tif", "p.pcx", "p.tga"}) {
        // TopLeft orientation keeps the TGA rows top-down, so the pixel checks below hold for all
        // four files.
        std::string path = Make(file, "-type TrueColor -orient TopLeft");
        std::vector<unsigned char> bytes = zelotest::ReadHostFile(path);
        MemoryStream stream;
        const char prefix[] = "junk!";
        // Write returns the number of items written; the prefix is 5 bytes, without the
        // terminator.
        ASSERT_EQ(stream.Write(prefix, 1, 5), 5);
        ASSERT_EQ(stream.Write(bytes.data(), 1, static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
        // The stream is placed at offset 5, the file's first byte, so the decoder must treat that
        // position and not zero as the start.
        ASSERT_TRUE(stream.Seek(5, 0));
        RasterImage image;
        ASSERT_TRUE(image.Decode(&stream, kImageUnknown)) << file << ": " << image.GetLastError();
        // White at bottom-right and red at top-left show the rows were read from the right offsets
        // and in the right order.
        EXPECT_EQ(PixelOf(image, 28, 20), kWhite) << file;
        EXPECT_EQ(PixelOf(image, 2, 2), kRed) << file;
    }
}

TEST_F(ImageDetection, GivenTypeDecodesOnlyThatFormat)
{
    Make("PNG24:g.png", "");
    RasterImage image;
    // A PNG decoded as a JPEG must fail, leave the image invalid and set an error.
    EXPECT_FALSE(DecodeHostFile(dir.HostFile("g.png"), image, kImageJpeg));
    EXPECT_FALSE(image.IsValid());
    EXPECT_STRNE(image.GetLastError(), "");
    // The same image is reused; a successful decode must clear the earlier error to an empty
    // string.
    EXPECT_TRUE(DecodeHostFile(dir.HostFile("g.png"), image, kImagePng)) << image.GetLastError();
    EXPECT_EQ(image.GetType(), kImagePng);
    EXPECT_STREQ(image.GetLastError(), "");

    const unsigned char text[] = "this is no picture at all, just some words in a file";
    // sizeof includes the terminating NUL, so the whole text is offered to detection.
    EXPECT_FALSE(image.Decode(text, sizeof(text), kImageUnknown));
    EXPECT_FALSE(image.IsValid());
    EXPECT_STREQ(image.GetLastError(), "Unknown image format");
    // A null buffer with a nonzero size must be refused.
    EXPECT_FALSE(image.Decode(nullptr, 10, kImageUnknown));
}

// Metafiles recorded through GDI: an enhanced metafile and a Windows
// metafile, each a red rectangle on the left half.
TEST_F(ImageDetection, MetafilesAreDrawnIntoAnImage)
{
    HDC screen = GetDC(nullptr);
    // The frame of an enhanced metafile is in hundredths of a millimetre, so 2540 by 1270 is one
    // inch by half an inch.
    RECT frame = {0, 0, 2540, 1270}; // 25.4 x 12.7 mm
    HDC record = CreateEnhMetaFileW(screen, nullptr, &frame, nullptr);
    ReleaseDC(nullptr, screen);
    ASSERT_NE(record, nullptr);
    // At 96 dpi the filled square is 48x48 device units: the left half of a 96-unit width and the
    // full 48-unit height.
    int dpi = GetDeviceCaps(record, LOGPIXELSX);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT left = {0, 0, dpi / 2, dpi / 2};
    FillRect(record, &left, red);
    HENHMETAFILE emf = CloseEnhMetaFile(record);
    ASSERT_NE(emf, nullptr);
    // The first call with a null buffer returns the size; the second copies the bytes.
    UINT size = GetEnhMetaFileBits(emf, 0, nullptr);
    std::vector<BYTE> bytes(size);
    GetEnhMetaFileBits(emf, size, bytes.data());
    DeleteEnhMetaFile(emf);

    RasterImage image;
    ASSERT_TRUE(image.Decode(bytes.data(), static_cast<int>(bytes.size()), kImageUnknown)) << image.GetLastError();
    EXPECT_EQ(image.GetType(), kImageMetafile);
    // A tolerance of 2 allows for rounding of the frame to whole pixels.
    EXPECT_NEAR(image.GetWidth(), image.GetDpiX(), 2);       // one inch wide
    EXPECT_NEAR(image.GetHeight(), image.GetDpiY() / 2, 2);  // half an inch high
    EXPECT_EQ(PixelOf(image, image.GetWidth() / 4, image.GetHeight() / 2), kRed);
    EXPECT_EQ(PixelOf(image, image.GetWidth() * 3 / 4, image.GetHeight() / 2), kWhite);

    // A Windows metafile is recorded with the red brush and a null pen, so the rectangle is filled
    // without an outline.
    HDC wmfDc = CreateMetaFileW(nullptr);
    ASSERT_NE(wmfDc, nullptr);
    SelectObject(wmfDc, red);
    SelectObject(wmfDc, GetStockObject(NULL_PEN));
    Rectangle(wmfDc, 0, 0, 50, 100);
    HMETAFILE wmf = CloseMetaFile(wmfDc);
    UINT wmfSize = GetMetaFileBitsEx(wmf, 0, nullptr);
    std::vector<BYTE> wmfBytes(wmfSize);
    GetMetaFileBitsEx(wmf, wmfSize, wmfBytes.data());
    DeleteMetaFile(wmf);
    DeleteObject(red);

    RasterImage wmfImage;
    ASSERT_TRUE(wmfImage.Decode(wmfBytes.data(), static_cast<int>(wmfBytes.size()), kImageUnknown))
        << wmfImage.GetLastError();
    EXPECT_EQ(wmfImage.GetType(), kImageMetafile);
    // Only the origin is checked, which lies inside the red rectangle.
    EXPECT_EQ(PixelOf(wmfImage, 0, 0), kRed);
}

} // namespace
