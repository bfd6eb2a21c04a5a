// GIF through giflib.  Decoding composes every image block of the file on
// the logical screen: a file with one colour table gives an 8-bit image
// with that palette, blocks with their own tables give a 24-bit image, and
// a transparent colour gives the alpha plane.  Encoding writes images of up
// to 8 bits as one block with their palette; deeper images as a grid of
// 17 x 15 pixel blocks, each with a local table of its own exact colours, so
// that no colour is lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engines/image/PixelImage.h"

constexpr int kGifCellWidth = 17;
constexpr int kGifCellHeight = 15;

bool SniffGif(const uint8_t* data, size_t size);
bool DecodeGif(const uint8_t* data, size_t size, PixelImage& out, std::string& error);
bool EncodeGif(const PixelImage& image, std::vector<uint8_t>& out, std::string& error);
