// Icon and cursor files: the largest image of the directory, stored as a
// device-independent bitmap with its AND mask (which becomes the alpha
// plane) or as an embedded PNG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engines/image/PixelImage.h"

bool SniffIcon(const uint8_t* data, size_t size);
bool DecodeIcon(const uint8_t* data, size_t size, PixelImage& out, std::string& error);
