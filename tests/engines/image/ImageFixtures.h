// Fixtures of the image and TIF tests, made at test time: a four-colour
// test picture written as PPM and converted by ImageMagick or the libtiff
// tools, small hand-built TIF files for damaged and hostile cases, and
// helpers to decode files and read the tools' output.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "engines/image/RasterImage.h"
#include "model/ByteStream.h"
#include "support/TestSupport.h"

namespace imgtest {

struct Rgb {
    int r, g, b;
};

inline bool operator==(const Rgb& a, const Rgb& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

inline std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    return os << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

constexpr Rgb kRed = {255, 0, 0};
constexpr Rgb kGreen = {0, 255, 0};
constexpr Rgb kBlue = {0, 0, 255};
constexpr Rgb kWhite = {255, 255, 255};
constexpr Rgb kBlack = {0, 0, 0};

// The test picture: top-left red, top-right green, bottom-left blue,
// bottom-right white.
inline Rgb Quadrant(int x, int y, int width, int height)
{
    bool right = x >= width / 2, bottom = y >= height / 2;
    return bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
}

// The colour each quadrant's centre should show.
struct QuadrantProbe {
    double fx, fy; // position as a fraction of the picture
    Rgb colour;
};
inline const std::vector<QuadrantProbe>& QuadrantProbes()
{
    static const std::vector<QuadrantProbe> probes = {
        {0.25, 0.25, kRed}, {0.75, 0.25, kGreen}, {0.25, 0.75, kBlue}, {0.75, 0.75, kWhite}};
    return probes;
}

inline bool WritePpm(const std::string& path, int width, int height, Rgb (*colour)(int, int, int, int))
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    fprintf(f, "P6\n%d %d\n255\n", width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Rgb c = colour(x, y, width, height);
            unsigned char p[3] = {static_cast<unsigned char>(c.r), static_cast<unsigned char>(c.g),
                                  static_cast<unsigned char>(c.b)};
            fwrite(p, 1, 3, f);
        }
    return fclose(f) == 0;
}

// ImageMagick's convert from Debian's package.
inline std::string Convert()
{
    return access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";
}

// Runs a host command with its output kept out of the test log; true on
// exit status 0.
inline bool Run(const std::string& command)
{
    return zelotest::RunHostCommand(command + " >/dev/null 2>&1") == 0;
}

// A host command's standard output.
inline std::string Capture(const std::string& command)
{
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0)
        out.append(buffer, n);
    pclose(p);
    return out;
}

inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

inline int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

inline bool DecodeHostFile(const std::string& path, RasterImage& image, int type = kImageUnknown)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        image.SetLastError("cannot open " + path);
        return false;
    }
    FileStream stream(f);
    bool ok = image.Decode(&stream, type);
    fclose(f);
    return ok;
}

inline Rgb PixelOf(const RasterImage& image, int x, int y)
{
    RGBQUAD q = image.GetPixelColor(x, y, false);
    return {q.rgbRed, q.rgbGreen, q.rgbBlue};
}

inline bool Near(const Rgb& a, const Rgb& b, int tolerance)
{
    return abs(a.r - b.r) <= tolerance && abs(a.g - b.g) <= tolerance && abs(a.b - b.b) <= tolerance;
}

// A classic TIF built byte by byte, for files that no tool writes: absurd
// sizes, damaged strips, cut directories.
class TinyTif {
public:
    explicit TinyTif(bool bigEndian = false) : big_(bigEndian) {}

    void Short(uint16_t tag, uint16_t value) { entries_.push_back({tag, 3, 1, value, {}}); }
    void Long(uint16_t tag, uint32_t value) { entries_.push_back({tag, 4, 1, value, {}}); }
    void Rational(uint16_t tag, uint32_t num, uint32_t den)
    {
        std::vector<uint8_t> v;
        Put32(v, num);
        Put32(v, den);
        entries_.push_back({tag, 5, 1, 0, v});
    }
    // The pixel data, referenced by one StripOffsets/StripByteCounts pair.
    void Strip(const std::vector<uint8_t>& data, uint32_t declaredBytes = 0xFFFFFFFF)
    {
        strip_ = data;
        declared_ = declaredBytes == 0xFFFFFFFF ? static_cast<uint32_t>(data.size()) : declaredBytes;
    }

    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> out;
        if (big_) {
            out = {'M', 'M', 0, 42};
        } else {
            out = {'I', 'I', 42, 0};
        }
        Put32(out, 8);
        std::vector<Entry> entries = entries_;
        entries.push_back({273, 4, 1, 0, {}}); // strip offset, patched below
        entries.push_back({279, 4, 1, declared_, {}});
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        size_t ifdSize = 2 + entries.size() * 12 + 4;
        size_t dataAt = 8 + ifdSize;
        std::vector<uint8_t> extra;
        Put16(out, static_cast<uint16_t>(entries.size()));
        size_t stripOffsetField = 0;
        for (const Entry& e : entries) {
            Put16(out, e.tag);
            Put16(out, e.type);
            Put32(out, e.count);
            if (!e.data.empty()) {
                Put32(out, static_cast<uint32_t>(dataAt + extra.size()));
                extra.insert(extra.end(), e.data.begin(), e.data.end());
            } else if (e.type == 3) {
                Put16(out, static_cast<uint16_t>(e.value));
                Put16(out, 0);
            } else {
                if (e.tag == 273)
                    stripOffsetField = out.size();
                Put32(out, e.value);
            }
        }
        Put32(out, 0);
        out.insert(out.end(), extra.begin(), extra.end());
        uint32_t stripAt = static_cast<uint32_t>(out.size());
        std::vector<uint8_t> patch;
        Put32(patch, stripAt);
        std::copy(patch.begin(), patch.end(), out.begin() + static_cast<long>(stripOffsetField));
        out.insert(out.end(), strip_.begin(), strip_.end());
        return out;
    }

private:
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
        std::vector<uint8_t> data;
    };
    void Put16(std::vector<uint8_t>& v, uint16_t x) const
    {
        if (big_) {
            v.push_back(static_cast<uint8_t>(x >> 8));
            v.push_back(static_cast<uint8_t>(x));
        } else {
            v.push_back(static_cast<uint8_t>(x));
            v.push_back(static_cast<uint8_t>(x >> 8));
        }
    }
    void Put32(std::vector<uint8_t>& v, uint32_t x) const
    {
        if (big_) {
            for (int i = 3; i >= 0; --i)
                v.push_back(static_cast<uint8_t>(x >> (8 * i)));
        } else {
            for (int i = 0; i < 4; ++i)
                v.push_back(static_cast<uint8_t>(x >> (8 * i)));
        }
    }

    bool big_;
    std::vector<Entry> entries_;
    std::vector<uint8_t> strip_;
    uint32_t declared_ = 0;
};

// An uncompressed 8-bit grey TIF of the given size whose strip holds
// `stripBytes` (the header always claims width x height bytes).
inline std::vector<uint8_t> GreyTif(uint32_t width, uint32_t height, const std::vector<uint8_t>& strip,
                                    uint16_t compression = 1)
{
    TinyTif t;
    t.Long(256, width);
    t.Long(257, height);
    t.Short(258, 8);
    t.Short(259, compression);
    t.Short(262, 1);
    t.Short(277, 1);
    t.Long(278, height);
    t.Strip(strip, static_cast<uint32_t>(strip.size()));
    return t.Bytes();
}

// The peak resident memory of this process, in KiB.
inline long PeakMemoryKiB()
{
    FILE* f = fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    while (fgets(line, sizeof(line), f))
        if (sscanf(line, "VmHWM: %ld", &value) == 1)
            break;
    fclose(f);
    return value;
}

} // namespace imgtest

namespace imgtest {

// The directories of a TIF as tiffdump prints them, one text per directory.
inline std::vector<std::string> DumpDirectories(const std::string& path)
{
    std::string text = Capture("tiffdump " + path);
    std::vector<std::string> dirs;
    size_t at = text.find("Directory ");
    while (at != std::string::npos) {
        size_t next = text.find("Directory ", at + 1);
        dirs.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return dirs;
}

// The value list of a tag in one tiffdump directory ("" when absent), e.g.
// Tag(dir, "Compression") gives "4".
inline std::string Tag(const std::string& dir, const std::string& name)
{
    size_t at = dir.find("\n" + name + " (");
    if (at == std::string::npos)
        return std::string();
    size_t open = dir.find('<', at);
    size_t end = dir.find('\n', at + 1);
    if (open == std::string::npos || open > end)
        return std::string();
    size_t close = dir.rfind('>', end);
    return dir.substr(open + 1, close - open - 1);
}

// An image made in memory: every pixel from `colour` (24 bits) or from
// `index` (palette depths, with the given palette).
inline RasterImage MakeImage(int width, int height, int bits, const std::vector<PaletteEntry>& palette,
                             int (*index)(int, int), Rgb (*colour)(int, int, int, int), int dpi = 96)
{
    RasterImage image;
    std::string error;
    image.Pixels().Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), bits, error);
    if (bits <= 8 && !palette.empty())
        image.Pixels().Palette() = palette;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (bits <= 8) {
                image.Pixels().SetIndex(x, y, index(x, y));
            } else {
                Rgb c = colour(x, y, width, height);
                uint8_t* p = image.Pixels().Row(y) + 3 * x;
                p[0] = static_cast<uint8_t>(c.b);
                p[1] = static_cast<uint8_t>(c.g);
                p[2] = static_cast<uint8_t>(c.r);
            }
        }
    image.SetDpiX(dpi);
    image.SetDpiY(dpi);
    return image;
}

} // namespace imgtest
