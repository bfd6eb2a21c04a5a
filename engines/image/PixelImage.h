// The pixels of one raster image, free of any Windows header so that the
// small decoders built on it also compile natively: 1, 4, 8 or 24 bits per
// pixel, rows stored top to bottom with each row padded to a multiple of
// four bytes (the device-independent bitmap layout), a palette of blue,
// green, red, reserved entries for the smaller depths, an optional alpha
// plane of one byte per pixel and the resolution in dots per inch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/ByteOrder.h"

struct PaletteEntry {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t reserved;
};

inline bool operator==(const PaletteEntry& a, const PaletteEntry& b)
{
    return a.blue == b.blue && a.green == b.green && a.red == b.red;
}

// The largest pixel block any decoder will allocate for one image, and the
// largest side; hostile headers that claim more are refused before any
// allocation.
constexpr uint64_t kMaxImageBytes = 512ull * 1024 * 1024;
constexpr uint32_t kMaxImageSide = 1u << 20;

constexpr int kDefaultDpi = 96;

// An allocator that leaves new bytes as they are: a page decoded into a
// fresh block need not be cleared first.
template <typename T>
struct UnclearedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnclearedAllocator<U>;
    };
    UnclearedAllocator() = default;
    template <typename U>
    UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

class PixelImage {
public:
    PixelImage() = default;

    // Allocates a cleared image (palette of 2^bits grey entries for the
    // palette depths).  False, with the reason in `error`, for an unsupported
    // depth, a zero or oversized side, or too many bytes.
    bool Create(uint32_t width, uint32_t height, int bitsPerPixel, std::string& error);
    // The same without clearing the pixel bytes, for a decoder that writes
    // every row's pixels itself; only the padding at the end of each row is
    // cleared.  Memory lent before (LendBlock) is used when large enough.
    bool CreateForFilling(uint32_t width, uint32_t height, int bitsPerPixel, std::string& error);

    // Pixel memory handed between images: TakeBlock hands this image's out
    // (the image is cleared); LendBlock gives memory for the next
    // CreateForFilling, kept until then (Clear leaves it).
    using Block = std::vector<uint8_t, UnclearedAllocator<uint8_t>>;
    Block TakeBlock();
    void LendBlock(Block block) { lent_ = std::move(block); }
    // Checks the same limits without allocating.
    static bool CheckSize(uint64_t width, uint64_t height, int bitsPerPixel, std::string& error);
    void Clear();

    bool IsValid() const { return width_ > 0 && height_ > 0 && !bits_.empty(); }
    int Width() const { return static_cast<int>(width_); }
    int Height() const { return static_cast<int>(height_); }
    int BitsPerPixel() const { return bpp_; }
    size_t Stride() const { return stride_; }
    static size_t StrideFor(uint32_t width, int bitsPerPixel);

    uint8_t* Row(int y) { return bits_.data() + static_cast<size_t>(y) * stride_; }
    const uint8_t* Row(int y) const { return bits_.data() + static_cast<size_t>(y) * stride_; }
    uint8_t* Bits() { return bits_.data(); }
    const uint8_t* Bits() const { return bits_.data(); }
    size_t BitsSize() const { return bits_.size(); }

    std::vector<PaletteEntry>& Palette() { return palette_; }
    const std::vector<PaletteEntry>& Palette() const { return palette_; }
    // Fills the palette with 2^bits evenly spaced greys (entry 0 black).
    void SetGreyPalette();

    bool HasAlpha() const { return !alpha_.empty(); }
    // Adds an opaque alpha plane (false when it cannot be allocated).
    bool CreateAlpha();
    void DropAlpha() { std::vector<uint8_t>().swap(alpha_); }
    uint8_t* AlphaRow(int y) { return alpha_.data() + static_cast<size_t>(y) * width_; }
    const uint8_t* AlphaRow(int y) const { return alpha_.data() + static_cast<size_t>(y) * width_; }
    // Drops the alpha plane when every pixel is opaque.
    void DropOpaqueAlpha();

    int DpiX() const { return dpiX_; }
    int DpiY() const { return dpiY_; }
    // Values below 1 become 96.
    void SetDpiX(int dpi) { dpiX_ = dpi < 1 ? kDefaultDpi : dpi; }
    void SetDpiY(int dpi) { dpiY_ = dpi < 1 ? kDefaultDpi : dpi; }

    // Palette index of a pixel of a palette image.
    int IndexAt(int x, int y) const;
    void SetIndex(int x, int y, int index);
    // Blue, green, red and alpha of a pixel (alpha 255 without a plane, or
    // when withAlpha is false).  Zero outside the image.
    PaletteEntry ColourAt(int x, int y, bool withAlpha) const;

    // True only when the image has a palette and entry i has blue = green =
    // red = i for every entry.
    bool IsGreyScale() const;

private:
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    int bpp_ = 0;
    size_t stride_ = 0;
    bool Allocate(uint32_t width, uint32_t height, int bitsPerPixel, bool clear, std::string& error);

    Block bits_;
    Block lent_;
    std::vector<PaletteEntry> palette_;
    std::vector<uint8_t> alpha_;
    int dpiX_ = kDefaultDpi;
    int dpiY_ = kDefaultDpi;
};

