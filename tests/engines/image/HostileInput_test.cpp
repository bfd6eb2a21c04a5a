// Hostile and damaged files: absurd sizes, cut files, corrupt strips, looping
// directories and random damage give a clean failure with a reason, in
// bounded time and memory, and never a crash.
#include "support/ZeloTest.h"

#include <random>

#include <zlib.h>

#include "engines/image/ImageFixtures.h"

using namespace imgtest;

namespace {

std::vector<uint8_t> Le16(uint16_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}
std::vector<uint8_t> Le32(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}
std::vector<uint8_t> Be32(uint32_t v)
{
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}
void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

std::vector<uint8_t> HugeTif(bool bigEndian)
{
    TinyTif t(bigEndian);
    t.Long(256, 100000);
    t.Long(257, 100000);
    t.Short(258, 8);
    t.Short(259, 1);
    t.Short(262, 2);
    t.Short(277, 3);
    t.Long(278, 100000);
    t.Strip(std::vector<uint8_t>(64, 0x55), 3000000000u);
    return t.Bytes();
}

std::vector<uint8_t> HugeBmp()
{
    std::vector<uint8_t> b = {'B', 'M'};
    Append(b, Le32(70));
    Append(b, Le32(0));
    Append(b, Le32(54));
    Append(b, Le32(40));
    Append(b, Le32(100000));
    Append(b, Le32(100000));
    Append(b, Le16(1));
    Append(b, Le16(24));
    Append(b, Le32(0));
    b.resize(70, 0x11);
    return b;
}

std::vector<uint8_t> PngChunk(const char* type, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> c = Be32(static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    Append(body, data);
    Append(c, body);
    Append(c, Be32(static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())))));
    return c;
}

std::vector<uint8_t> HugePng()
{
    std::vector<uint8_t> p = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr = Be32(100000);
    Append(ihdr, Be32(100000));
    Append(ihdr, {8, 2, 0, 0, 0});
    Append(p, PngChunk("IHDR", ihdr));
    Append(p, PngChunk("IDAT", {0x78, 0x9C, 0x63, 0, 0, 0, 1, 0, 1}));
    Append(p, PngChunk("IEND", {}));
    return p;
}

std::vector<uint8_t> HugeGif()
{
    std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a'};
    Append(g, Le16(60000));
    Append(g, Le16(60000));
    Append(g, {0x80, 0, 0, 0, 0, 0, 255, 255, 255, ','});
    Append(g, Le16(0));
    Append(g, Le16(0));
    Append(g, Le16(60000));
    Append(g, Le16(60000));
    Append(g, {0, 2, 2, 0x4C, 0x01, 0, ';'});
    return g;
}

std::vector<uint8_t> HugeTga()
{
    std::vector<uint8_t> t = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Append(t, Le16(65535));
    Append(t, Le16(65535));
    Append(t, {24, 0x20, 0xFF, 1, 2, 3});
    return t;
}

std::vector<uint8_t> HugePcx()
{
    std::vector<uint8_t> p(128, 0);
    p[0] = 0x0A;
    p[1] = 5;
    p[2] = 1;
    p[3] = 8;
    p[8] = p[9] = 0xFF;   // xmax 65535
    p[10] = p[11] = 0xFF; // ymax 65535
    p[65] = 3;
    p[66] = 0;
    p[67] = 0xFF;         // bytes per line 65280
    p.resize(200, 0xC1);
    return p;
}

std::vector<uint8_t> HugeIcon()
{
    std::vector<uint8_t> i = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0};
    Append(i, Le32(40 + 16));
    Append(i, Le32(22));
    Append(i, Le32(40));
    Append(i, Le32(100000));
    Append(i, Le32(200000));
    Append(i, Le16(1));
    Append(i, Le16(32));
    i.resize(22 + 40 + 16, 0);
    return i;
}

std::vector<uint8_t> HugeEmf()
{
    std::vector<uint8_t> e = Le32(1);  // EMR_HEADER
    Append(e, Le32(108));              // record size
    for (int i = 0; i < 4; ++i)
        Append(e, Le32(0));            // bounds
    Append(e, Le32(0));
    Append(e, Le32(0));
    Append(e, Le32(0x7FFFFFF0));       // frame right, 0.01 mm
    Append(e, Le32(0x7FFFFFF0));       // frame bottom
    Append(e, Le32(0x464D4520));
    Append(e, Le32(0x10000));
    Append(e, Le32(108 + 20));         // total bytes
    Append(e, Le32(2));                // records
    Append(e, Le16(0));
    Append(e, Le16(0));
    Append(e, Le32(0));
    Append(e, Le32(0));
    Append(e, Le32(0));
    Append(e, Le32(1000));             // device pixels
    Append(e, Le32(1000));
    Append(e, Le32(250));              // device millimetres
    Append(e, Le32(250));
    e.resize(108, 0);
    Append(e, Le32(14));               // EMR_EOF
    Append(e, Le32(20));
    Append(e, Le32(0));
    Append(e, Le32(16));
    Append(e, Le32(20));
    return e;
}

// A small JPEG with its frame header patched to claim 65500 x 65500.
std::vector<uint8_t> HugeJpeg(const std::vector<uint8_t>& jpeg)
{
    std::vector<uint8_t> j = jpeg;
    for (size_t i = 2; i + 8 < j.size(); ++i)
        if (j[i] == 0xFF && (j[i + 1] == 0xC0 || j[i + 1] == 0xC2)) {
            j[i + 5] = j[i + 7] = 0xFF;
            j[i + 6] = j[i + 8] = 0xDC;
            break;
        }
    return j;
}

class HostileInput : public ::testing::Test {
protected:
    std::vector<uint8_t> Made(const std::string& name, const std::string& options)
    {
        std::string path = dir.HostFile(name.substr(name.find(':') + 1));
        std::string target = name.find(':') == std::string::npos ? path : name.substr(0, name.find(':') + 1) + path;
        EXPECT_TRUE(imgtest::Run(Convert() + " -seed 3 -size 120x90 plasma:fractal " + options + " " + target)) << name;
        return zelotest::ReadHostFile(path);
    }

    zelotest::ScratchDir dir{"hostile_input"};
};

void ExpectCleanFailure(const std::vector<uint8_t>& bytes, const std::string& name, int type = kImageUnknown)
{
    RasterImage image;
    EXPECT_FALSE(image.Decode(bytes.data(), static_cast<int>(bytes.size()), type)) << name;
    EXPECT_FALSE(image.IsValid()) << name;
    EXPECT_STRNE(image.GetLastError(), "") << name;
}

TEST_F(HostileInput, AbsurdDimensionsAreRefusedBeforeAllocating)
{
    std::vector<uint8_t> jpeg = Made("small.jpg", "");
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int type;
    } cases[] = {
        {"TIF 100000 x 100000 x 24 bits", HugeTif(false), kImageTif},
        {"big-endian TIF 100000 x 100000 x 24 bits", HugeTif(true), kImageUnknown},
        {"BMP 100000 x 100000", HugeBmp(), kImageUnknown},
        {"PNG 100000 x 100000", HugePng(), kImageUnknown},
        {"GIF 60000 x 60000", HugeGif(), kImageUnknown},
        {"JPEG 65500 x 65500", HugeJpeg(jpeg), kImageUnknown},
        {"TGA 65535 x 65535", HugeTga(), kImageTga},
        {"PCX 65536 x 65536", HugePcx(), kImageUnknown},
        {"icon 100000 x 100000", HugeIcon(), kImageUnknown},
        {"metafile frame of 21 km", HugeEmf(), kImageUnknown},
    };
    long before = PeakMemoryKiB();
    DWORD start = GetTickCount();
    for (const auto& c : cases)
        ExpectCleanFailure(c.bytes, c.name, c.type);
    EXPECT_LT(GetTickCount() - start, 5000u);
    long after = PeakMemoryKiB();
    ASSERT_GT(before, 0);
    EXPECT_LT(after - before, 64 * 1024) << "peak memory grew by " << (after - before) << " KiB";

    RasterImage image;
    ASSERT_FALSE(image.Decode(cases[0].bytes.data(), static_cast<int>(cases[0].bytes.size()), kImageTif));
    EXPECT_STREQ(image.GetLastError(), "image dimensions too large");
}

TEST_F(HostileInput, CutFilesFailCleanly)
{
    const struct {
        const char* file;
        const char* options;
    } formats[] = {
        {"c.bmp", "-type TrueColor"}, {"c8.bmp", "-colors 200 -compress RLE"}, {"c.jpg", ""},
        {"c.ico", "-resize 64x48"}, {"c.gif", ""}, {"PNG24:c.png", ""}, {"c.tif", "-compress lzw"},
        {"g4.tif", "-type Bilevel -compress Group4"}, {"cj.tif", "-compress jpeg"}, {"c.tga", "-compress RLE"},
        {"c.pcx", ""},
    };
    for (const auto& f : formats) {
        std::vector<uint8_t> bytes = Made(f.file, f.options);
        ASSERT_GT(bytes.size(), 200u) << f.file;
        RasterImage whole;
        ASSERT_TRUE(whole.Decode(bytes.data(), static_cast<int>(bytes.size()), kImageUnknown))
            << f.file << ": " << whole.GetLastError();
        for (double keep : {0.1, 0.5, 0.8}) {
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() * keep));
            ExpectCleanFailure(cut, std::string(f.file) + " cut to " + std::to_string(keep));
        }
    }
}

TEST_F(HostileInput, CorruptStripsAndDirectories)
{
    std::vector<uint8_t> garbage(400);
    std::mt19937 random(11);
    for (uint8_t& b : garbage)
        b = static_cast<uint8_t>(random());
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"LZW strip of noise", GreyTif(40, 40, garbage, 5)},
        {"JPEG strip of noise", GreyTif(40, 40, garbage, 7)},
        {"Deflate strip of noise", GreyTif(40, 40, garbage, 8)},
        {"strip shorter than the image", GreyTif(40, 40, std::vector<uint8_t>(100, 1), 1)},
    };
    {
        TinyTif t;
        t.Long(256, 40);
        t.Long(257, 40);
        t.Short(258, 1);
        t.Short(259, 4);
        t.Short(262, 0);
        t.Long(278, 40);
        t.Strip(garbage);
        cases.push_back({"Group 4 strip of noise", t.Bytes()});
    }
    {
        std::vector<uint8_t> b = GreyTif(4, 4, std::vector<uint8_t>(16, 1));
        b[4] = 0xF0; // first directory far beyond the end
        b[5] = 0xFF;
        cases.push_back({"directory outside the file", b});
    }
    for (const Case& c : cases)
        ExpectCleanFailure(c.bytes, c.name, kImageTif);

    // A directory whose next pointer points back to itself is counted once.
    std::vector<uint8_t> loop = GreyTif(4, 4, std::vector<uint8_t>(16, 7));
    size_t entries = loop[8] | (loop[9] << 8);
    size_t next = 8 + 2 + entries * 12;
    loop[next] = 8;
    RasterImage image;
    ASSERT_TRUE(image.Decode(loop.data(), static_cast<int>(loop.size()), kImageTif)) << image.GetLastError();
    EXPECT_EQ(image.GetFrameCount(), 1);
}

// Random damage to small valid files of every format: decoding either
// fails with a reason or gives a valid image; it never crashes.
TEST_F(HostileInput, RandomDamageNeverCrashes)
{
    const struct {
        const char* file;
        const char* options;
    } formats[] = {
        {"f.bmp", "-resize 24x18 -type TrueColor"}, {"f8.bmp", "-resize 24x18 -colors 30 -compress RLE"},
        {"f.jpg", "-resize 24x18"}, {"f.ico", "-resize 24x18"}, {"f.gif", "-resize 24x18"},
        {"f.png", "-resize 24x18"}, {"f.tif", "-resize 24x18 -compress lzw"},
        {"f4.tif", "-resize 24x18 -type Bilevel -compress Group4"}, {"f.tga", "-resize 24x18 -compress RLE"},
        {"f.pcx", "-resize 24x18"}, {"f.wbmp", "-resize 24x18"},
    };
    std::mt19937 random(1234);
    int decoded = 0, refused = 0;
    for (const auto& f : formats) {
        std::vector<uint8_t> bytes = Made(f.file, f.options);
        ASSERT_FALSE(bytes.empty()) << f.file;
        for (int round = 0; round < 150; ++round) {
            std::vector<uint8_t> damaged = bytes;
            int changes = 1 + static_cast<int>(random() % 6);
            for (int i = 0; i < changes; ++i)
                damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
            RasterImage image;
            if (image.Decode(damaged.data(), static_cast<int>(damaged.size()), kImageUnknown)) {
                ++decoded;
                ASSERT_TRUE(image.IsValid()) << f.file;
                ASSERT_GT(image.GetWidth(), 0) << f.file;
            } else {
                ++refused;
                ASSERT_STRNE(image.GetLastError(), "") << f.file;
            }
        }
    }
    // Both outcomes occur: the damage reaches the decoders' checks.
    EXPECT_GT(decoded, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
