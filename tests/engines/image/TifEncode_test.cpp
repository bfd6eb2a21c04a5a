// TIF encoding, read back by the libtiff tools: the tags and compressions
// per depth, page numbers and names, the subfile type of multi-page files,
// both encoder forms, their error texts, and the pixels after a round trip.
#include "support/ZeloTest.h"

#include "engines/image/ImageFixtures.h"
#include "engines/image/TifAppendEncoder.h"

using namespace imgtest;

namespace {

// Two-colour palettes in both orders. The tag check later expects Photometric 0 for both, so the
// 1-bit encoder must handle black at index 0 and at index 1.
const std::vector<PaletteEntry> kBlackFirst = {{0, 0, 0, 0}, {255, 255, 255, 0}};
const std::vector<PaletteEntry> kWhiteFirst = {{255, 255, 255, 0}, {0, 0, 0, 0}};

int CheckerIndex(int x, int y)
{
    // 4 by 4 blocks alternate: (5,2) gives (1+0)&1 = 1 and (9,2) gives (2+0)&1 = 0.
    return ((x / 4) + (y / 4)) & 1;
}
int Ramp16(int x, int y)
{
    // Reaches all 16 indices of a 4-bit palette: (10,9) gives 19&15 = 3.
    return (x + y) & 15;
}
int Ramp256(int x, int y)
{
    // Varies along both axes over all 256 indices: (39,29) gives 273+87 = 360, and 360&255 = 104.
    return (x * 7 + y * 3) & 255;
}
Rgb Smooth(int x, int y, int width, int height)
{
    // Red follows x and green follows y over 0..255. On 40 columns, x=20 gives 5100/39 = 130.
    // Width and height must both exceed 1.
    return {x * 255 / (width - 1), y * 255 / (height - 1), 128};
}

std::vector<PaletteEntry> GreyPalette()
{
    std::vector<PaletteEntry> p;
    // Index i maps to grey i. The 8-bit grey case expects this palette to be written as
    // Photometric 1 rather than as a colour map.
    for (int i = 0; i < 256; ++i)
        p.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0});
    return p;
}

std::vector<PaletteEntry> ColourPalette(int n)
{
    std::vector<PaletteEntry> p;
    // The channels wrap in uint8_t: for i=255, red 255*37 = 9435 is stored as 9435-9216 = 219.
    for (int i = 0; i < n; ++i)
        p.push_back({static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i * 11), static_cast<uint8_t>(i * 5), 0});
    return p;
}

// Every pixel of two images has the same colour (within tolerance).
int DifferentPixels(const RasterImage& a, const RasterImage& b, int tolerance = 0)
{
    // Returns -1 when the sizes differ, so a caller expecting 0 also fails on a size mismatch.
    // Otherwise it counts the pixels outside the tolerance.
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return -1;
    int n = 0;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            if (!Near(PixelOf(a, x, y), PixelOf(b, x, y), tolerance))
                ++n;
    return n;
}

std::vector<unsigned char> StreamBytes(MemoryStream& stream)
{
    int n = stream.Length();
    // When nothing was written the length can be 0 or less, and an empty vector is returned
    // without reading Data().
    return n > 0 ? std::vector<unsigned char>(stream.Data(), stream.Data() + n) : std::vector<unsigned char>();
}

// A stream that refuses writes beyond `limit` bytes.
class ShortStream : public MemoryStream {
public:
    // The limit counts all bytes in the stream, including earlier writes.
    explicit ShortStream(int limit) : limit_(limit) {}
    int Write(const void* buffer, int size, int count) override
    {
        // A write that would cross the limit is refused whole and reports 0 items, so the encoder
        // sees a failed write, never a short one. With limit 64 and 60 bytes written, a 10-byte
        // write gives 70 > 64.
        if (Tell() + size * count > limit_)
            return 0;
        return MemoryStream::Write(buffer, size, count);
    }

private:
    int limit_;
};

// Expected tag values as the dump prints them. In TIFF, compression 4, 5 and 7 are CCITT Group 4,
// LZW and JPEG, and photometric 0 to 3 are WhiteIsZero, BlackIsZero, RGB and palette.
struct DepthCase {
    const char* name;
    RasterImage image;
    const char* compression;
    const char* photometric;
    const char* bitsPerSample;
    const char* samples;
    const char* predictor; // "" when the tag must be absent
    int tolerance;
};

class TifEncode : public ::testing::Test {
protected:
    // The cases are rebuilt on every call, so a test can change its copies freely. The alpha case
    // starts from the 24-bit picture with alpha rising by 6 per column: 120 at column 20 and 234
    // at column 39, still within a byte.
    std::vector<DepthCase> Cases()
    {
        RasterImage alpha = MakeImage(40, 30, 24, {}, nullptr, Smooth, 300);
        alpha.Pixels().CreateAlpha();
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                alpha.Pixels().AlphaRow(y)[x] = static_cast<uint8_t>(x * 6);
        return {
            {"1-bit, black first", MakeImage(40, 30, 1, kBlackFirst, CheckerIndex, nullptr, 200), "4", "0", "1", "1",
             "", 0},
            {"1-bit, white first", MakeImage(40, 30, 1, kWhiteFirst, CheckerIndex, nullptr, 200), "4", "0", "1", "1",
             "", 0},
            {"4-bit colour palette", MakeImage(40, 30, 4, ColourPalette(16), Ramp16, nullptr), "5", "3", "4", "1", "",
             0},
            {"8-bit grey", MakeImage(40, 30, 8, GreyPalette(), Ramp256, nullptr), "5", "1", "8", "1", "2", 0},
            {"8-bit colour palette", MakeImage(40, 30, 8, ColourPalette(256), Ramp256, nullptr), "5", "3", "8", "1",
             "2", 0},
            {"24-bit", MakeImage(40, 30, 24, {}, nullptr, Smooth, 300), "7", "2", "8 8 8", "3", "", 12},
            {"24-bit with alpha", alpha, "7", "2", "8 8 8 8", "4", "", 12},
        };
    }

    zelotest::ScratchDir dir{"tif_encode"};
};

TEST_F(TifEncode, EachDepthGetsItsTagsAndComesBack)
{
    for (DepthCase& c : Cases()) {
        BYTE* buffer = nullptr;
        int size = 0;
        // Encode allocates the buffer, and it is released with free once copied.
        ASSERT_TRUE(c.image.Encode(kImageTif, buffer, size)) << c.name << ": " << c.image.GetLastError();
        std::vector<unsigned char> bytes(buffer, buffer + size);
        free(buffer);
        std::string path = dir.HostFile("depth.tif");
        ASSERT_TRUE(zelotest::WriteHostFile(path, bytes));

        // An encode yields one directory. A single page still carries page number 1 of 1 and the
        // name Page 1 with its terminating NUL, which the dump shows as \0.
        std::vector<std::string> dirs = DumpDirectories(path);
        ASSERT_EQ(dirs.size(), 1u) << c.name;
        const std::string& d = dirs[0];
        EXPECT_EQ(Tag(d, "Compression"), c.compression) << c.name << "\n" << d;
        EXPECT_EQ(Tag(d, "Photometric"), c.photometric) << c.name;
        EXPECT_EQ(Tag(d, "BitsPerSample"), c.bitsPerSample) << c.name;
        EXPECT_EQ(Tag(d, "SamplesPerPixel"), c.samples) << c.name;
        EXPECT_EQ(Tag(d, "Predictor"), c.predictor) << c.name;
        EXPECT_EQ(Tag(d, "PlanarConfig"), "1") << c.name;
        EXPECT_EQ(Tag(d, "Orientation"), "1") << c.name;
        // ResolutionUnit 2 means inches in TIFF, so both resolutions equal the image DPI.
        EXPECT_EQ(Tag(d, "ResolutionUnit"), "2") << c.name;
        EXPECT_EQ(Tag(d, "XResolution"), std::to_string(c.image.GetDpiX())) << c.name;
        EXPECT_EQ(Tag(d, "YResolution"), std::to_string(c.image.GetDpiY())) << c.name;
        EXPECT_EQ(Tag(d, "PageNumber"), "1 1") << c.name;
        EXPECT_EQ(Tag(d, "PageName"), "Page 1\\0") << c.name;
        EXPECT_EQ(Tag(d, "SubFileType"), "") << c.name; // a single page is not marked
        // Palette images must carry a colour map. Four samples must carry ExtraSamples 2, which is
        // unassociated alpha.
        if (std::string(c.photometric) == "3") {
            EXPECT_NE(Tag(d, "Colormap"), "") << c.name;
        }
        if (std::string(c.samples) == "4") {
            EXPECT_EQ(Tag(d, "ExtraSamples"), "2") << c.name;
        }

        RasterImage back;
        ASSERT_TRUE(DecodeHostFile(path, back)) << c.name << ": " << back.GetLastError();
        EXPECT_EQ(back.GetBitsPerPixel(), c.image.GetBitsPerPixel()) << c.name;
        EXPECT_EQ(back.GetDpiX(), c.image.GetDpiX()) << c.name;
        EXPECT_EQ(DifferentPixels(c.image, back, c.tolerance), 0) << c.name;
        if (c.image.HasAlpha()) {
            ASSERT_TRUE(back.HasAlpha()) << c.name;
            // Column 20 was given alpha 20*6 = 120.
            EXPECT_EQ(back.GetPixelColor(20, 10, true).rgbReserved, 120) << c.name;
        }
        // tiffinfo reads every strip without complaint.
        std::string info = Capture("tiffinfo -D " + path);
        // Searching for "rror" catches both Error and error.
        EXPECT_FALSE(Contains(info, "rror")) << c.name << "\n" << info;
    }
}

TEST_F(TifEncode, PagesOfBothFormsAreNumberedNamedAndMarked)
{
    std::vector<DepthCase> cases = Cases();
    // Three depths, 1-bit, 8-bit grey and 24-bit, which the loop below expects as Group 4, LZW and
    // JPEG.
    const RasterImage* pages[] = {&cases[0].image, &cases[3].image, &cases[5].image};

    MemoryStream many;
    RasterImage encoder(kImageTif);
    // The multi-page form and the append form write the same three pages to memory streams, and
    // both must yield the same tags.
    ASSERT_TRUE(encoder.EncodeTifPages(&many, pages, 3)) << encoder.GetLastError();

    MemoryStream appended;
    {
        // The block ends the encoder's lifetime before the stream is read below.
        TifAppendEncoder append(&appended);
        for (const RasterImage* page : pages) {
            // Append takes a writable image and can set its error text on it, so each page goes in
            // as a copy.
            RasterImage copy(*page);
            ASSERT_TRUE(append.Append(&copy)) << append.GetLastError();
            // The page's directory is in the stream before the next page.
            EXPECT_GT(appended.Length(), 0);
        }
        EXPECT_EQ(append.PageCount(), 3);
    }

    for (MemoryStream* stream : {&many, &appended}) {
        std::string path = dir.HostFile("pages.tif");
        ASSERT_TRUE(zelotest::WriteHostFile(path, StreamBytes(*stream)));
        std::vector<std::string> dirs = DumpDirectories(path);
        ASSERT_EQ(dirs.size(), 3u);
        const char* compressions[] = {"4", "5", "7"};
        for (int i = 0; i < 3; ++i) {
            std::string n = std::to_string(i + 1);
            // SubFileType 2 marks a page of a multi-page file. A single page leaves the tag
            // absent, as the depth test checks.
            EXPECT_EQ(Tag(dirs[static_cast<size_t>(i)], "SubFileType"), "2") << i;
            EXPECT_EQ(Tag(dirs[static_cast<size_t>(i)], "PageNumber"), n + " " + n) << i;
            EXPECT_EQ(Tag(dirs[static_cast<size_t>(i)], "PageName"), "Page " + n + "\\0") << i;
            EXPECT_EQ(Tag(dirs[static_cast<size_t>(i)], "Compression"), compressions[i]) << i;
        }
        RasterImage back;
        // Frame 2 is the 24-bit JPEG page, hence the tolerance of 12.
        back.SelectFrame(2);
        ASSERT_TRUE(DecodeHostFile(path, back)) << back.GetLastError();
        EXPECT_EQ(back.GetFrameCount(), 3);
        EXPECT_EQ(DifferentPixels(*pages[2], back, 12), 0);
    }
}

TEST_F(TifEncode, MultiPageFormChecksEveryImageBeforeWriting)
{
    RasterImage good = MakeImage(8, 8, 8, GreyPalette(), Ramp256, nullptr);
    RasterImage empty;
    const RasterImage* withNull[] = {&good, nullptr};
    const RasterImage* withEmpty[] = {&good, &empty};
    const RasterImage* one[] = {&good};
    // The checks run in order: stream first, then the list and count, then each image. The
    // null-stream case therefore has valid images, and a bad entry is caught only after a good
    // one.
    struct Case {
        const char* name;
        bool stream;
        const RasterImage* const* images;
        int count;
        const char* error;
    } cases[] = {
        {"null stream", false, one, 1, "invalid file pointer"},
        {"no images", true, one, 0, "multipage TIFF, no images!"},
        {"null image list", true, nullptr, 2, "multipage TIFF, no images!"},
        {"missing image", true, withNull, 2, "Bad image pointer"},
        {"empty image", true, withEmpty, 2, "Empty image"},
    };
    for (const Case& c : cases) {
        MemoryStream stream;
        RasterImage encoder;
        EXPECT_FALSE(encoder.EncodeTifPages(c.stream ? &stream : nullptr, c.images, c.count)) << c.name;
        EXPECT_STREQ(encoder.GetLastError(), c.error) << c.name;
        // Accepting 0 or less covers an untouched stream, whatever length it reports.
        EXPECT_LE(stream.Length(), 0) << c.name << ": nothing may be written";
    }
}

TEST_F(TifEncode, AppendFormReportsItsFailures)
{
    RasterImage page = MakeImage(8, 8, 8, GreyPalette(), Ramp256, nullptr);
    RasterImage empty;
    {
        // Without a stream Append fails, and the same text is set on the page that was passed in.
        TifAppendEncoder noStream(nullptr);
        EXPECT_FALSE(noStream.Append(&page));
        EXPECT_STREQ(noStream.GetLastError(), "null file handler");
        EXPECT_STREQ(page.GetLastError(), "null file handler");
    }
    MemoryStream stream;
    TifAppendEncoder encoder(&stream);
    // An empty image and a null pointer produce the same error text.
    EXPECT_FALSE(encoder.Append(&empty));
    EXPECT_STREQ(encoder.GetLastError(), "null image!!!");
    EXPECT_FALSE(encoder.Append(nullptr));
    EXPECT_STREQ(encoder.GetLastError(), "null image!!!");
    ASSERT_TRUE(encoder.Append(&page)) << encoder.GetLastError();
    // Close finishes the file, and any later Append is refused.
    EXPECT_TRUE(encoder.Close());
    EXPECT_FALSE(encoder.Append(&page)); // the file is finished
    EXPECT_STREQ(encoder.GetLastError(), "initialization fail");

    // A stream that fills up: the page or its directory cannot be written.
    RasterImage big = MakeImage(300, 300, 24, {}, nullptr, Smooth);
    for (int limit : {64, 2000}) {
        ShortStream shortStream(limit);
        TifAppendEncoder failing(&shortStream);
        bool ok = failing.Append(&big);
        std::string error = failing.GetLastError();
        if (ok)
            ok = failing.Close();
        EXPECT_FALSE(ok) << limit;
        // The text is read straight after Append. It is checked only when Append left one, since a
        // failure that surfaces only at Close comes after it was read.
        if (!error.empty()) {
            EXPECT_TRUE(error == "Error saving TIFF file" || error == "Error saving TIFF directory") << error;
        }
    }
}

TEST_F(TifEncode, OtherFormatsRoundTripThroughTheirEncoders)
{
    // Each format is encoded to a fresh buffer and decoded with type detection, then the detected
    // type and every pixel are checked. GIF gets only the palette image, and JPEG is allowed 12
    // for its loss.
    RasterImage colour = MakeImage(40, 30, 24, {}, nullptr, Smooth);
    RasterImage palette = MakeImage(40, 30, 8, ColourPalette(256), Ramp256, nullptr);
    struct Case {
        int type;
        RasterImage* image;
        int tolerance;
    } cases[] = {
        {kImageBmp, &colour, 0}, {kImageBmp, &palette, 0}, {kImagePng, &colour, 0}, {kImagePng, &palette, 0},
        {kImageGif, &palette, 0}, {kImageJpeg, &colour, 12},
    };
    for (const Case& c : cases) {
        BYTE* buffer = nullptr;
        int size = 0;
        ASSERT_TRUE(c.image->Encode(c.type, buffer, size)) << c.type << ": " << c.image->GetLastError();
        RasterImage back;
        EXPECT_TRUE(back.Decode(buffer, size, kImageUnknown)) << c.type << ": " << back.GetLastError();
        EXPECT_EQ(back.GetType(), c.type);
        EXPECT_EQ(DifferentPixels(*c.image, back, c.tolerance), 0) << c.type;
        // The buffer given must be empty.
        int again = 0;
        // Here buffer still holds the first result.
        EXPECT_FALSE(c.image->Encode(c.type, buffer, again));
        free(buffer);
    }
    RasterImage empty;
    BYTE* buffer = nullptr;
    int size = 0;
    // A failed encode leaves the buffer null, and TGA is refused as a target.
    EXPECT_FALSE(empty.Encode(kImagePng, buffer, size));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_FALSE(colour.Encode(kImageTga, buffer, size));
}

} // namespace
