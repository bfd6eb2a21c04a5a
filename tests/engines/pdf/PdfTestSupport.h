// Helpers of the PDF tests: opening bytes, rendering into a DIB section,
// running mutool, reading PNM files.
#pragma once

#include <windows.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engines/pdf/PdfDocument.h"
#include "model/ByteStream.h"
#include "support/TestSupport.h"

namespace pdftest {

inline BOOL OpenBytes(PdfDocument& doc, const std::vector<unsigned char>& bytes, const char* password = nullptr)
{
    std::vector<unsigned char> copy = bytes;
    MemoryStream stream(copy.empty() ? nullptr : copy.data(), static_cast<int>(copy.size()));
    return doc.Open(&stream, u"test.pdf", password);
}

// A top-down 32-bit DIB section with its memory DC, cleared to a colour.
class Dib {
public:
    Dib(int width, int height, COLORREF fill = RGB(10, 200, 30)) : width_(width), height_(height)
    {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
        HBRUSH brush = CreateSolidBrush(fill);
        RECT all = {0, 0, width, height};
        FillRect(dc_, &all, brush);
        DeleteObject(brush);
        GdiFlush();
    }
    ~Dib()
    {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC Dc() const { return dc_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Red, green, blue of a pixel.
    void Pixel(int x, int y, unsigned char rgb[3]) const
    {
        GdiFlush();
        const unsigned char* p = bits_ + (static_cast<size_t>(y) * width_ + x) * 4;
        rgb[0] = p[2];
        rgb[1] = p[1];
        rgb[2] = p[0];
    }
    COLORREF At(int x, int y) const
    {
        unsigned char rgb[3];
        Pixel(x, y, rgb);
        return RGB(rgb[0], rgb[1], rgb[2]);
    }

private:
    int width_;
    int height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    unsigned char* bits_ = nullptr;
};

// An RGB image read from a binary PPM (P6) file.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

inline bool ReadPpm(const std::string& hostPath, RgbImage* image)
{
    std::vector<unsigned char> bytes = zelotest::ReadHostFile(hostPath);
    size_t i = 0;
    auto token = [&]() {
        std::string t;
        while (i < bytes.size()) {
            if (bytes[i] == '#') {
                while (i < bytes.size() && bytes[i] != '\n')
                    ++i;
            } else if (isspace(bytes[i])) {
                if (!t.empty())
                    break;
            } else {
                t.push_back(static_cast<char>(bytes[i]));
            }
            ++i;
        }
        return t;
    };
    if (token() != "P6")
        return false;
    image->width = atoi(token().c_str());
    image->height = atoi(token().c_str());
    int maxValue = atoi(token().c_str());
    ++i; // the single whitespace after the header
    size_t need = static_cast<size_t>(image->width) * image->height * 3;
    if (maxValue != 255 || bytes.size() < i + need)
        return false;
    image->rgb.assign(bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(i + need));
    return true;
}

// Differences between a DIB and an image of the same size: the largest
// channel difference and how many pixels differ by more than `tolerance`.
struct Difference {
    int maxChannel = 0;
    long long pixelsOver = 0;
};

inline Difference Compare(const Dib& dib, const RgbImage& image, int tolerance)
{
    Difference d;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            unsigned char ours[3];
            dib.Pixel(x, y, ours);
            const unsigned char* theirs = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
            int worst = 0;
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(static_cast<int>(ours[c]) - theirs[c]));
            d.maxChannel = std::max(d.maxChannel, worst);
            if (worst > tolerance)
                ++d.pixelsOver;
        }
    return d;
}

// Counts pixels of the DIB that are not white.
inline long long InkPixels(const Dib& dib)
{
    long long n = 0;
    for (int y = 0; y < dib.Height(); ++y)
        for (int x = 0; x < dib.Width(); ++x)
            if (dib.At(x, y) != RGB(255, 255, 255))
                ++n;
    return n;
}

} // namespace pdftest
