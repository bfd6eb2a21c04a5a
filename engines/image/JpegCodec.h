// JPEG through libjpeg: grey images become 8-bit grey, colour (and CMYK)
// images 24-bit; the JFIF density gives the resolution.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engines/image/PixelImage.h"

bool SniffJpeg(const uint8_t* data, size_t size);
bool DecodeJpeg(const uint8_t* data, size_t size, PixelImage& out, std::string& error);
// quality 1..100.
bool EncodeJpeg(const PixelImage& image, int quality, std::vector<uint8_t>& out, std::string& error);
