// Documents for the TIF engine tests, written with the image layer's own
// encoder, and small helpers to load and save an engine through memory.
#pragma once

#include "engines/image/ImageFixtures.h"
#include "engines/tif/TifEngine.h"

namespace tiftest {

using namespace imgtest;

// Builds one 256-entry palette on the first call and hands every caller the same vector
// afterwards. Four leading colours are followed by zero entries, so any 8-bit index, including 4
// as the numbered pages use it, is in range.
inline const std::vector<PaletteEntry>& FourColours()
{
    static const std::vector<PaletteEntry> p = [] {
        std::vector<PaletteEntry> v = {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}, {255, 255, 255, 0}};
        v.resize(256, {0, 0, 0, 0});
        return v;
    }();
    return p;
}

// The test picture as an 8-bit palette image (lossless through LZW).
inline RasterImage QuadrantPage(int width, int height, int dpi)
{
    RasterImage image;
    std::string error;
    image.Pixels().Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 8, error);
    image.Pixels().Palette() = FourColours();
    // Index 0 is the top-left quarter, 1 top-right, 2 bottom-left and 3 bottom-right. For a 40 x
    // 30 page, pixel (25, 10) gets 1 + 0 = 1 and pixel (5, 20) gets 0 + 2 = 2.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.Pixels().SetIndex(x, y, (x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0));
    image.SetDpiX(dpi);
    image.SetDpiY(dpi);
    return image;
}

// A 1-bit page with a two-entry palette, drawn as a checker of 8 x 8 cells.
inline RasterImage BilevelPage(int width, int height, int dpi)
{
    RasterImage image;
    std::string error;
    image.Pixels().Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1, error);
    image.Pixels().Palette() = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    // (x / 8 + y / 8) & 1 alternates per cell. Pixel (9, 3) gives 1 + 0 = 1, the second entry, and
    // pixel (9, 9) gives 2 & 1 = 0, the first entry.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.Pixels().SetIndex(x, y, (x / 8 + y / 8) & 1);
    image.SetDpiX(dpi);
    image.SetDpiY(dpi);
    return image;
}

// A 24-bit page with no palette: a gradient across x in the first byte, one across y in the
// second, and a constant third byte.
inline RasterImage ColourPage(int width, int height, int dpi)
{
    RasterImage image;
    std::string error;
    image.Pixels().Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 24, error);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.Pixels().Row(y) + 3 * x;
            // x is below width, so the value stays within 0..254. For width 50, x = 25 gives 25 *
            // 255 / 50 = 127.
            p[0] = static_cast<uint8_t>(x * 255 / width);
            p[1] = static_cast<uint8_t>(y * 255 / height);
            p[2] = 200;
        }
    image.SetDpiX(dpi);
    image.SetDpiY(dpi);
    return image;
}

// Encodes the pages, in order, as one multi-page stream. On failure it returns an empty vector,
// which callers test with empty().
inline std::vector<unsigned char> TifBytes(const std::vector<const RasterImage*>& pages)
{
    MemoryStream stream;
    RasterImage encoder;
    if (!encoder.EncodeTifPages(&stream, pages.data(), static_cast<int>(pages.size())))
        return {};
    return std::vector<unsigned char>(stream.Data(), stream.Data() + stream.Length());
}

inline HRESULT LoadBytes(DocumentEngine& engine, const std::vector<unsigned char>& bytes)
{
    // The engine reads from a private copy, so the caller's vector is never touched. The copy is
    // freed when this returns.
    std::vector<unsigned char> copy = bytes;
    MemoryStream stream(copy.data(), static_cast<int>(copy.size()));
    return engine.LoadFromStream(&stream, nullptr);
}

// out is cleared whatever the result and filled only when the stream holds bytes. The engine's
// HRESULT is returned unchanged, so a failed save can leave out empty or partly filled.
inline HRESULT SaveBytes(DocumentEngine& engine, std::vector<unsigned char>& out)
{
    MemoryStream stream;
    HRESULT hr = engine.SaveToStream(&stream, nullptr);
    out.clear();
    if (stream.Length() > 0)
        out.assign(stream.Data(), stream.Data() + stream.Length());
    return hr;
}

// Overwrites the first strip of directory `index` with noise.
inline bool DamageStrip(std::vector<unsigned char>& bytes, const std::string& scratchFile, int index)
{
    // The bytes go through a scratch file because DumpDirectories reads a path. The tag values
    // come back as decimal text.
    if (!zelotest::WriteHostFile(scratchFile, bytes))
        return false;
    std::vector<std::string> dirs = DumpDirectories(scratchFile);
    // Fails when the directory, either tag or the byte range is missing. A range running past the
    // buffer also fails, so the writes below stay inside it.
    if (static_cast<int>(dirs.size()) <= index)
        return false;
    std::string offsets = Tag(dirs[static_cast<size_t>(index)], "StripOffsets");
    std::string counts = Tag(dirs[static_cast<size_t>(index)], "StripByteCounts");
    if (offsets.empty() || counts.empty())
        return false;
    size_t at = std::stoul(offsets), n = std::stoul(counts);
    if (at + n > bytes.size())
        return false;
    for (size_t i = 0; i < n; ++i)
        bytes[at + i] = static_cast<unsigned char>((i * 97 + 13) ^ 0xA5);
    return true;
}

// A 32-bit DIB section in a memory context, pre-filled with one colour.
class Canvas {
public:
    Canvas(int width, int height, COLORREF fill) : width_(width), height_(height)
    {
        dc_ = CreateCompatibleDC(nullptr);
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        // A negative height makes the DIB top-down, so row y starts at bits_ + y * width.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        // While the bitmap is selected into the memory DC, GDI drawing on Dc() lands in bits_. The
        // destructor puts old_ back before deleting the bitmap.
        old_ = SelectObject(dc_, bitmap_);
        Fill(fill);
    }
    ~Canvas()
    {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    void Fill(COLORREF fill)
    {
        // Finishes pending GDI drawing before the CPU writes the pixels directly.
        GdiFlush();
        // Reorders a COLORREF (0x00BBGGRR) into the DIB's 0x00RRGGBB. RGB(1, 2, 3) becomes
        // 0x010203.
        DWORD v = (GetRValue(fill) << 16) | (GetGValue(fill) << 8) | GetBValue(fill);
        for (int i = 0; i < width_ * height_; ++i)
            bits_[i] = v;
    }
    HDC Dc() const { return dc_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    Rgb At(int x, int y) const
    {
        GdiFlush();
        // Only the low 24 bits are read, so whatever the top byte holds never affects a
        // comparison.
        DWORD p = bits_[static_cast<size_t>(y) * width_ + x] & 0xFFFFFF;
        return {static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255), static_cast<int>(p & 255)};
    }
    std::vector<DWORD> Pixels() const
    {
        GdiFlush();
        std::vector<DWORD> v(bits_, bits_ + static_cast<size_t>(width_) * height_);
        for (DWORD& p : v)
            p &= 0xFFFFFF;
        return v;
    }
    // The smallest rectangle holding every pixel that differs from `fill`.
    RECT Changed(COLORREF fill) const
    {
        GdiFlush();
        DWORD v = (GetRValue(fill) << 16) | (GetGValue(fill) << 8) | GetBValue(fill);
        // Starts inverted, so a canvas with no changed pixel returns {width, height, -1, -1}.
        // right and bottom are exclusive: if only pixel (3, 5) differs, the result is {3, 5, 4,
        // 6}.
        RECT r = {width_, height_, -1, -1};
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if ((bits_[static_cast<size_t>(y) * width_ + x] & 0xFFFFFF) != v) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        return r;
    }

private:
    int width_, height_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
    // Points into memory owned by bitmap_ and is valid only until the destructor's DeleteObject.
    DWORD* bits_ = nullptr;
};

} // namespace tiftest
