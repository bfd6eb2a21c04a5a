// ZSoft PCX: 1-bit, 4-bit (one plane of four bits or four planes of one),
// 8-bit with the trailing 256-colour palette and 24-bit (three planes),
// run-length coded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engines/image/PixelImage.h"

bool SniffPcx(const uint8_t* data, size_t size);
bool DecodePcx(const uint8_t* data, size_t size, PixelImage& out, std::string& error);
