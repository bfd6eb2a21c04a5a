// The pixels of a seal image as the seal code needs them: width and height,
// the resolution, and the colours as red, green, blue bytes in rows from the
// top row down, blended over white where the image is transparent.  The
// seal writer turns them into the PDF image objects; the engine draws the
// placement preview from them.
//
// DecodeSealImage is the one place where seal image bytes are decoded; it
// goes through the image layer's decoder.  No Windows header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SealImage {
    int width = 0;
    int height = 0;
    int dpiX = 96; // dots per inch; never below 1
    int dpiY = 96;
    std::vector<uint8_t> rgb; // width * height * 3 bytes, top row first

    bool IsValid() const
    {
        return width > 0 && height > 0 && rgb.size() == static_cast<size_t>(width) * height * 3;
    }
    void Clear()
    {
        width = height = 0;
        dpiX = dpiY = 96;
        rgb.clear();
    }
    // The size in PDF points: pixels * 72 / resolution, in integers.
    int WidthInPoints() const { return static_cast<int>(static_cast<long long>(width) * 72 / dpiX); }
    int HeightInPoints() const { return static_cast<int>(static_cast<long long>(height) * 72 / dpiY); }
};

// Images larger than this many pixels on a side are refused as seal images.
constexpr int kMaxSealImageSide = 8192;

// Decodes seal image bytes (as a seal package holds them).  False, with
// `image` cleared, when the bytes are not an image the decoder reads.
bool DecodeSealImage(const void* data, size_t size, SealImage& image);
