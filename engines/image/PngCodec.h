// PNG through libpng: palette and grey images stay 8-bit (1, 2 and 4-bit
// palettes are widened), colour images become 24-bit, transparency becomes
// the alpha plane; the pHYs chunk gives the resolution.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engines/image/PixelImage.h"

bool SniffPng(const uint8_t* data, size_t size);
bool DecodePng(const uint8_t* data, size_t size, PixelImage& out, std::string& error);
bool EncodePng(const PixelImage& image, std::vector<uint8_t>& out, std::string& error);
