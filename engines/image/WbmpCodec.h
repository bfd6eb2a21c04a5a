// Wireless bitmap (type 0): a 1-bit image, 1 meaning white.  The format has
// only a weak signature, so the data length must match the header exactly
// enough to hold every row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engines/image/PixelImage.h"

bool SniffWbmp(const uint8_t* data, size_t size);
bool DecodeWbmp(const uint8_t* data, size_t size, PixelImage& out, std::string& error);
