/*
 * Implements PixelImage's storage: size checks and stride arithmetic, allocation with or without
 * clearing (reusing a lent block), release, palette setup, the alpha plane, and per-pixel access
 * by palette index or by colour. Allocate clears the image before anything else, so a failed
 * Create leaves it empty, and the dimension fields are set only after the bytes exist.
 */
#include "engines/image/PixelImage.h"

#include <algorithm>
#include <new>

size_t PixelImage::StrideFor(uint32_t width, int bitsPerPixel)
{
    // Rows are rounded up to whole 32-bit words: 3 pixels at 24 bits give 72 bits, hence 12 bytes,
    // and 10 pixels at 1 bit give 4 bytes.
    return static_cast<size_t>(((static_cast<uint64_t>(width) * static_cast<uint64_t>(bitsPerPixel) + 31) / 32) * 4);
}

bool PixelImage::CheckSize(uint64_t width, uint64_t height, int bitsPerPixel, std::string& error)
{
    if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 24) {
        error = "unsupported bits per pixel";
        return false;
    }
    if (width == 0 || height == 0) {
        error = "image has no pixels";
        return false;
    }
    if (width > kMaxImageSide || height > kMaxImageSide) {
        error = "image dimensions too large";
        return false;
    }
    // Computed in 64 bits so that a side up to kMaxImageSide at 24 bits cannot overflow before it
    // is compared with the byte limit.
    uint64_t stride = ((width * static_cast<uint64_t>(bitsPerPixel) + 31) / 32) * 4;
    if (stride * height > kMaxImageBytes) {
        error = "image dimensions too large";
        return false;
    }
    return true;
}

bool PixelImage::Create(uint32_t width, uint32_t height, int bitsPerPixel, std::string& error)
{
    return Allocate(width, height, bitsPerPixel, true, error);
}

bool PixelImage::CreateForFilling(uint32_t width, uint32_t height, int bitsPerPixel, std::string& error)
{
    return Allocate(width, height, bitsPerPixel, false, error);
}

bool PixelImage::Allocate(uint32_t width, uint32_t height, int bitsPerPixel, bool clear, std::string& error)
{
    Clear();
    if (!CheckSize(width, height, bitsPerPixel, error))
        return false;
    size_t stride = StrideFor(width, bitsPerPixel);
    // The lent block is taken out in both modes, so it serves at most one allocation; in clearing
    // mode it is simply released.
    Block lent = std::move(lent_);
    lent_ = Block();
    try {
        if (clear) {
            bits_.assign(stride * height, 0);
        } else {
            // The block is used only when its capacity already covers the image, and the resize
            // then adds bytes that the allocator leaves as they were.
            if (lent.capacity() >= stride * height)
                bits_ = std::move(lent);
            bits_.resize(stride * height);
        }
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    if (!clear) {
        // Counts the bytes that hold pixels in a row: 3 pixels at 24 bits use 9 of the 12 stride
        // bytes, so 3 bytes per row are zeroed here.
        const size_t used = (static_cast<size_t>(width) * bitsPerPixel + 7) / 8;
        if (used < stride)
            for (uint32_t y = 0; y < height; ++y)
                std::fill(bits_.data() + y * stride + used, bits_.data() + (y + 1) * stride, uint8_t(0));
    }
    width_ = width;
    height_ = height;
    bpp_ = bitsPerPixel;
    stride_ = stride;
    if (bpp_ <= 8)
        SetGreyPalette();
    return true;
}

PixelImage::Block PixelImage::TakeBlock()
{
    Block block = std::move(bits_);
    Clear();
    // Empties the block but keeps its capacity, which is what makes it worth lending to a later
    // CreateForFilling.
    block.clear();
    return block;
}

void PixelImage::Clear()
{
    // Swapping with an empty vector frees the memory, which clear would keep; the resolution and
    // the lent block stay as they are.
    decltype(bits_)().swap(bits_);
    palette_.clear();
    DropAlpha();
    width_ = height_ = 0;
    bpp_ = 0;
    stride_ = 0;
}

void PixelImage::SetGreyPalette()
{
    palette_.clear();
    if (bpp_ > 8 || bpp_ <= 0)
        return;
    int count = 1 << bpp_;
    for (int i = 0; i < count; ++i) {
        // Spaces the greys evenly: 4 bits give 16 entries of i x 17 (0, 17, ..., 255), and 1 bit
        // gives 0 and 255.
        uint8_t v = static_cast<uint8_t>(i * 255 / (count - 1));
        palette_.push_back({v, v, v, 0});
    }
}

bool PixelImage::CreateAlpha()
{
    try {
        alpha_.assign(static_cast<size_t>(width_) * height_, 255);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void PixelImage::DropOpaqueAlpha()
{
    for (uint8_t a : alpha_)
        if (a != 255)
            return;
    DropAlpha();
}

int PixelImage::IndexAt(int x, int y) const
{
    const uint8_t* row = Row(y);
    switch (bpp_) {
    case 1:
        // Pixels are packed from the most significant bit: pixel 10 at 1 bit is bit 5 of byte 1,
        // and at 4 bits even pixels use the high nibble.
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
        return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    case 8:
        return row[x];
    default:
        return 0;
    }
}

void PixelImage::SetIndex(int x, int y, int index)
{
    uint8_t* row = Row(y);
    switch (bpp_) {
    case 1: {
        uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
        // Only the bits of the target pixel change, and the index is masked to the width of the
        // depth.
        row[x >> 3] = static_cast<uint8_t>((index & 1) ? (row[x >> 3] | mask) : (row[x >> 3] & ~mask));
        break;
    }
    case 4:
        if (x & 1)
            row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0) | (index & 0x0F));
        else
            row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0x0F) | ((index & 0x0F) << 4));
        break;
    case 8:
        row[x] = static_cast<uint8_t>(index);
        break;
    default:
        break;
    }
}

PaletteEntry PixelImage::ColourAt(int x, int y, bool withAlpha) const
{
    PaletteEntry c = {0, 0, 0, 0};
    if (!IsValid() || x < 0 || y < 0 || x >= Width() || y >= Height())
        return c;
    if (bpp_ == 24) {
        const uint8_t* p = Row(y) + static_cast<size_t>(x) * 3;
        c = {p[0], p[1], p[2], 255};
    } else {
        int index = IndexAt(x, y);
        // An index beyond the palette leaves the colour black; palette pixels are opaque unless
        // the alpha plane supplies a value.
        if (index < static_cast<int>(palette_.size()))
            c = palette_[static_cast<size_t>(index)];
        c.reserved = 255;
    }
    if (withAlpha && HasAlpha())
        c.reserved = AlphaRow(y)[x];
    return c;
}

bool PixelImage::IsGreyScale() const
{
    if (bpp_ > 8 || palette_.empty())
        return false;
    for (size_t i = 0; i < palette_.size(); ++i) {
        const PaletteEntry& e = palette_[i];
        // Each entry must equal its own index, so only a palette counting up one step at a time
        // passes; the 1-bit grey palette (0 and 255) does not.
        if (e.blue != i || e.green != i || e.red != i)
            return false;
    }
    return true;
}
