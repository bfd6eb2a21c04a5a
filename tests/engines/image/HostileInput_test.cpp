// Hostile and damaged files: absurd sizes, cut files, corrupt strips, looping
// directories and random damage give a clean failure with a reason, in
// bounded time and memory, and never a crash.
#include "support/ZeloTest.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include <sys/resource.h>
#include <zlib.h>

#include "engines/image/ImageFixtures.h"
#include "seals/SealImage.h"

using namespace imgtest;

// The largest single request to operator new while a LargestAllocation is
// alive: the pixel blocks, rows and work buffers of the decoders all come
// from here, so a decoder that sizes a buffer from a header before it knows
// the data can fill it shows up as a large request even when the memory is
// never touched.
namespace {
std::atomic<bool> g_metering{false};
std::atomic<size_t> g_largest{0};

void NoteRequest(size_t size)
{
    if (!g_metering.load(std::memory_order_relaxed))
        return;
    size_t seen = g_largest.load(std::memory_order_relaxed);
    while (size > seen && !g_largest.compare_exchange_weak(seen, size))
        ;
}

class LargestAllocation {
public:
    LargestAllocation()
    {
        g_largest = 0;
        g_metering = true;
    }
    ~LargestAllocation() { g_metering = false; }
    size_t Bytes() const { return g_largest; }
};
} // namespace

// Caps this process's address space at what it uses now plus `headroom`
// while alive, so that a request the libraries make with malloc (which the
// meter above cannot see) fails instead of quietly reserving memory.
class AddressSpaceCap {
public:
    explicit AddressSpaceCap(size_t headroom)
    {
        long kib = -1;
        if (FILE* f = fopen("/proc/self/status", "r")) {
            char line[256];
            while (fgets(line, sizeof(line), f))
                if (sscanf(line, "VmSize: %ld", &kib) == 1)
                    break;
            fclose(f);
        }
        if (kib <= 0 || getrlimit(RLIMIT_AS, &saved_) != 0)
            return;
        rlimit cap = saved_;
        cap.rlim_cur = static_cast<rlim_t>(kib) * 1024 + headroom;
        if (saved_.rlim_cur != RLIM_INFINITY && saved_.rlim_cur < cap.rlim_cur)
            return;
        active_ = setrlimit(RLIMIT_AS, &cap) == 0;
    }
    ~AddressSpaceCap()
    {
        if (active_)
            setrlimit(RLIMIT_AS, &saved_);
    }
    bool Active() const { return active_; }

private:
    rlimit saved_ = {};
    bool active_ = false;
};

void* operator new(size_t size)
{
    NoteRequest(size);
    if (void* p = malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size)
{
    return operator new(size);
}
void operator delete(void* p) noexcept
{
    free(p);
}
void operator delete[](void* p) noexcept
{
    free(p);
}
void operator delete(void* p, size_t) noexcept
{
    free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    free(p);
}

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

// --- headers that promise more pixels than their data can fill -------------
// Each is a few dozen bytes; before the decoders bounded their buffers by
// what the data can expand to, each asked for hundreds of megabytes.

// A 10000 x 10000 screen around a 1 x 1 image block.
std::vector<uint8_t> GifWideScreen()
{
    std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a'};
    Append(g, Le16(10000));
    Append(g, Le16(10000));
    Append(g, {0x80, 0, 0, 0, 0, 0, 255, 255, 255, ','});
    Append(g, Le16(0));
    Append(g, Le16(0));
    Append(g, Le16(1));
    Append(g, Le16(1));
    Append(g, {0, 2, 2, 0x4C, 0x01, 0, ';'});
    return g;
}

// 16000 x 10000 run-length true colour of 32 bits with one packet.
std::vector<uint8_t> TgaRunLengthHeader()
{
    std::vector<uint8_t> t = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Append(t, Le16(16000));
    Append(t, Le16(10000));
    Append(t, {32, 0x28, 0xFF, 1, 2, 3, 4});
    return t;
}

// A BITMAPINFOHEADER (with the file header unless `dibOnly`) of the given
// size and depth, a grey palette for the palette depths and `data`.
std::vector<uint8_t> BmpOf(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                           const std::vector<uint8_t>& data, bool dibOnly = false)
{
    const uint32_t colours = bits <= 8 ? 1u << bits : 0;
    std::vector<uint8_t> dib = Le32(40);
    Append(dib, Le32(static_cast<uint32_t>(width)));
    Append(dib, Le32(static_cast<uint32_t>(height)));
    Append(dib, Le16(1));
    Append(dib, Le16(bits));
    Append(dib, Le32(compression));
    Append(dib, Le32(static_cast<uint32_t>(data.size())));
    Append(dib, Le32(3780));
    Append(dib, Le32(3780));
    Append(dib, Le32(colours));
    Append(dib, Le32(0));
    for (uint32_t i = 0; i < colours; ++i) {
        uint8_t v = static_cast<uint8_t>(i * 255 / (colours - 1));
        Append(dib, {v, v, v, 0});
    }
    Append(dib, data);
    if (dibOnly)
        return dib;
    std::vector<uint8_t> b = {'B', 'M'};
    Append(b, Le32(static_cast<uint32_t>(14 + dib.size())));
    Append(b, Le32(0));
    Append(b, Le32(14 + 40 + colours * 4));
    Append(b, dib);
    return b;
}

// An icon whose one entry is a 12000 x 12000 DIB of 24 bits.
std::vector<uint8_t> IconWideDib()
{
    std::vector<uint8_t> dib = BmpOf(12000, 24000, 24, 0, std::vector<uint8_t>(16, 0x22), true);
    std::vector<uint8_t> i = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 24, 0};
    Append(i, Le32(static_cast<uint32_t>(dib.size())));
    Append(i, Le32(22));
    Append(i, dib);
    return i;
}

// 10000 x 10000 RGBA whose IDAT holds nine bytes.
std::vector<uint8_t> PngWideHeader()
{
    std::vector<uint8_t> p = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr = Be32(10000);
    Append(ihdr, Be32(10000));
    Append(ihdr, {8, 6, 0, 0, 0});
    Append(p, PngChunk("IHDR", ihdr));
    Append(p, PngChunk("IDAT", {0x78, 0x9C, 0x63, 0, 0, 0, 1, 0, 1}));
    Append(p, PngChunk("IEND", {}));
    return p;
}

// A small JPEG whose frame header is patched to claim `width` x `height`.
std::vector<uint8_t> JpegClaiming(const std::vector<uint8_t>& jpeg, uint16_t width, uint16_t height)
{
    std::vector<uint8_t> j = jpeg;
    for (size_t i = 2; i + 8 < j.size(); ++i)
        if (j[i] == 0xFF && (j[i + 1] == 0xC0 || j[i + 1] == 0xC1 || j[i + 1] == 0xC2)) {
            j[i + 5] = static_cast<uint8_t>(height >> 8);
            j[i + 6] = static_cast<uint8_t>(height);
            j[i + 7] = static_cast<uint8_t>(width >> 8);
            j[i + 8] = static_cast<uint8_t>(width);
            break;
        }
    return j;
}

// A one-strip TIF of `bits` per pixel and the given compression whose strip
// holds 64 bytes.
std::vector<uint8_t> TifWithSmallStrip(uint32_t width, uint32_t height, uint16_t bits, uint16_t compression)
{
    TinyTif t;
    t.Long(256, width);
    t.Long(257, height);
    t.Short(258, bits);
    t.Short(259, compression);
    t.Short(262, 1);
    t.Short(277, 1);
    t.Long(278, height);
    t.Strip(std::vector<uint8_t>(64, 0x80));
    return t.Bytes();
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

// Every decoder bounds what it allocates by what its data can expand to:
// a header that promises far more pixels than the few bytes after it can
// fill is refused with a reason before any large buffer is requested.
TEST_F(HostileInput, HeadersPromisingMoreThanTheirDataAreRefusedBeforeAllocating)
{
    const std::vector<uint8_t> jpeg = Made("claim.jpg", "");
    const std::vector<uint8_t> rleEnd = {0, 1}; // end of bitmap at once
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"GIF screen 10000 x 10000 around a 1 x 1 block", GifWideScreen()},
        {"TGA run-length 16000 x 10000 x 32 bits", TgaRunLengthHeader()},
        {"BMP 12000 x 12000 x 24 bits", BmpOf(12000, 12000, 24, 0, std::vector<uint8_t>(16, 0x11))},
        {"BMP run-length 20000 x 20000 that ends at once", BmpOf(20000, 20000, 8, 1, rleEnd)},
        {"icon of a 12000 x 12000 DIB", IconWideDib()},
        {"PNG 10000 x 10000 RGBA", PngWideHeader()},
        {"JPEG claiming 10000 x 10000", JpegClaiming(jpeg, 10000, 10000)},
        {"TIF 10000 x 10000 x 8 bits stored", TifWithSmallStrip(10000, 10000, 8, 1)},
        {"TIF 20000 x 20000 x 8 bits LZW", TifWithSmallStrip(20000, 20000, 8, 5)},
        {"TIF 60000 x 60000 Group 4", TifWithSmallStrip(60000, 60000, 1, 4)},
    };
    constexpr size_t kLimit = 16u << 20;
    for (const auto& c : cases) {
        LargestAllocation largest;
        ExpectCleanFailure(c.bytes, c.name);
        EXPECT_LT(largest.Bytes(), kLimit) << c.name;
    }
    // The seal image decoder goes through the same decoders.
    {
        const std::vector<uint8_t> gif = GifWideScreen();
        LargestAllocation largest;
        SealImage image;
        EXPECT_FALSE(DecodeSealImage(gif.data(), gif.size(), image));
        EXPECT_LT(largest.Bytes(), kLimit) << "seal image";
    }
    // The bounds leave real files alone: the JPEG itself and a run-length
    // bitmap whose runs cover it still decode.
    RasterImage image;
    EXPECT_TRUE(image.Decode(jpeg.data(), static_cast<int>(jpeg.size()), kImageUnknown)) << image.GetLastError();
    std::vector<uint8_t> runs;
    for (int y = 0; y < 300; ++y) {
        for (int i = 0; i < 4; ++i)
            Append(runs, {250, static_cast<uint8_t>(y)});
        Append(runs, {0, 0});
    }
    Append(runs, {0, 1});
    std::vector<uint8_t> rle = BmpOf(1000, 300, 8, 1, runs);
    ASSERT_TRUE(image.Decode(rle.data(), static_cast<int>(rle.size()), kImageUnknown)) << image.GetLastError();
    EXPECT_EQ(image.GetWidth(), 1000);
    // Rows are stored bottom up: the top row is run 299, index 299 & 255.
    EXPECT_EQ(PixelOf(image, 999, 0), (Rgb{43, 43, 43}));
    EXPECT_EQ(PixelOf(image, 999, 299), (Rgb{0, 0, 0}));
}

// Inputs the fuzzers found (kept in their corpus under fuzz/corpus), fed to
// the real decoders: each fails cleanly within the allocation bound.  The
// image_own target's first byte picks the decoder and is not part of the
// file.
TEST_F(HostileInput, FuzzerFindingsFailCleanly)
{
    const struct {
        const char* file;
        bool selectorByte;
    } findings[] = {
        {"image_gif/timeout-screen-fill", false}, // a 3328 x 53713 screen: 900 MB of buffers, then a slow fill
        {"image_png/oom-chunk-length", false},    // an sPLT chunk of 779 MB in a 120-byte file
    };
    for (const auto& f : findings) {
        std::vector<uint8_t> bytes = zelotest::ReadHostFile(zelotest::SourceDir() + "/fuzz/corpus/" + f.file);
        ASSERT_FALSE(bytes.empty()) << f.file;
        if (f.selectorByte)
            bytes.erase(bytes.begin());
        LargestAllocation largest;
        RasterImage image;
        bool decoded;
        {
            AddressSpaceCap cap(256u << 20);
            ASSERT_TRUE(cap.Active());
            decoded = image.Decode(bytes.data(), static_cast<int>(bytes.size()), kImageUnknown);
        }
        EXPECT_FALSE(decoded) << f.file;
        EXPECT_LT(largest.Bytes(), 16u << 20) << f.file;
        // Refused by the decoder's own checks, not for want of memory.
        const std::string reason = image.GetLastError();
        EXPECT_FALSE(reason.empty()) << f.file;
        EXPECT_EQ(reason.find("memory"), std::string::npos) << f.file << ": " << reason;
    }
}

// Four planes of one bit are sixteen colours: the decoder once took them
// for 24-bit colour and read the colour planes past the end of its line.
TEST_F(HostileInput, PcxOfFourOneBitPlanesIsSixteenColours)
{
    const int width = 16, height = 2;
    std::vector<uint8_t> p(128, 0);
    p[0] = 0x0A;
    p[1] = 5;
    p[2] = 0; // stored, no run-length coding
    p[3] = 1; // bits per plane
    p[8] = width - 1;
    p[10] = height - 1;
    for (int i = 0; i < 16; ++i) {
        p[16 + 3 * i] = static_cast<uint8_t>(i * 16);       // red
        p[16 + 3 * i + 1] = static_cast<uint8_t>(255 - i);  // green
        p[16 + 3 * i + 2] = static_cast<uint8_t>(i * 8);    // blue
    }
    p[65] = 4; // planes
    p[66] = 2; // bytes per plane line
    const uint8_t planes[height][4][2] = {
        {{0xFF, 0x00}, {0xF0, 0xF0}, {0x00, 0xFF}, {0xAA, 0x55}},
        {{0x0F, 0x33}, {0x00, 0xFF}, {0xFF, 0x00}, {0x81, 0x18}},
    };
    for (int y = 0; y < height; ++y)
        for (int plane = 0; plane < 4; ++plane)
            Append(p, {planes[y][plane][0], planes[y][plane][1]});

    RasterImage image;
    ASSERT_TRUE(image.Decode(p.data(), static_cast<int>(p.size()), kImageUnknown)) << image.GetLastError();
    ASSERT_EQ(image.GetWidth(), width);
    ASSERT_EQ(image.GetHeight(), height);
    ASSERT_EQ(image.GetBitsPerPixel(), 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int index = 0;
            for (int plane = 0; plane < 4; ++plane)
                index |= ((planes[y][plane][x >> 3] >> (7 - (x & 7))) & 1) << plane;
            EXPECT_EQ(PixelOf(image, x, y), (Rgb{index * 16, 255 - index, index * 8})) << x << "," << y;
        }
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
