// Enhanced metafiles and Windows metafiles (with or without the placeable
// header), played through GDI into a 24-bit image on white at the size and
// resolution the metafile's header gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engines/image/PixelImage.h"

// The largest side a metafile is rendered at.
constexpr int kMaxMetafileSide = 16384;

bool SniffMetafile(const uint8_t* data, size_t size);
bool DecodeMetafile(const uint8_t* data, size_t size, PixelImage& out, std::string& error);
