// Windows bitmap files: a bounded decoder (1, 4, 8, 16, 24 and 32 bits;
// uncompressed, run-length and bit-field data; either row order) and an
// encoder for the image layer's depths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engines/image/PixelImage.h"

bool SniffBmp(const uint8_t* data, size_t size);
bool DecodeBmp(const uint8_t* data, size_t size, PixelImage& out, std::string& error);

// Decodes a device-independent bitmap (info header, palette, pixels) that
// starts at `data`.  With iconMask the header's height counts the colour
// rows and the AND-mask rows together, and the mask that follows the colour
// rows becomes the alpha plane.  pixelOffset is where the pixels start
// relative to `data` (0: right after the palette).
bool DecodeDib(const uint8_t* data, size_t size, size_t pixelOffset, bool iconMask, PixelImage& out,
               std::string& error);

bool EncodeBmp(const PixelImage& image, std::vector<uint8_t>& out, std::string& error);
