// The image layer's standard 256-colour palette and the nearest-colour
// search used by depth reduction.
#pragma once

#include <vector>

#include "engines/image/PixelImage.h"

// Entries 0-215 are the 6 x 6 x 6 colour cube (levels 0, 51, ..., 255, blue
// varying fastest), entries 216-255 forty further greys between the cube's
// six.
const std::vector<PaletteEntry>& StandardPalette();

// Maps colours to the palette entry with the smallest sum of squared
// differences of red, green and blue (the first entry on a tie).  Answers
// are remembered per colour, so large images with few colours map quickly.
class NearestColourMap {
public:
    explicit NearestColourMap(const std::vector<PaletteEntry>& palette, bool remember);
    int Find(uint8_t blue, uint8_t green, uint8_t red);
    // The search itself, without memory.
    static int Search(const std::vector<PaletteEntry>& palette, uint8_t blue, uint8_t green, uint8_t red);

private:
    const std::vector<PaletteEntry>& palette_;
    std::vector<uint8_t> answer_; // one entry per 24-bit colour once used
    std::vector<uint64_t> known_; // bit set: the colour's answer is there
};
