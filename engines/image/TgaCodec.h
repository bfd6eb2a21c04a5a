// Truevision TGA: colour-mapped, true-colour and grey images, uncompressed
// or run-length coded, 8, 15, 16, 24 and 32 bits, either row order.  The
// format has no signature, so the header is checked strictly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engines/image/PixelImage.h"

bool SniffTga(const uint8_t* data, size_t size);
bool DecodeTga(const uint8_t* data, size_t size, PixelImage& out, std::string& error);
