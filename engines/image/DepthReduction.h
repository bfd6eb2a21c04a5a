// Lowering an image's depth to a palette depth by nearest-colour mapping.
#pragma once

#include <string>
#include <vector>

#include "engines/image/PixelImage.h"

// Reduces `image` in place to `bits` (1, 4 or 8) bits per pixel with
// `palette` (the standard palette when null; at most 2^bits entries are
// used).  Refuses a target deeper than the image with "DecreaseBpp: target
// BPP greater than source BPP"; leaves an image of the asked depth alone
// when importantColours is 0.  Resolution and alpha plane are kept.
bool ReduceDepth(PixelImage& image, int bits, bool errorDiffusion, const std::vector<PaletteEntry>* palette,
                 int importantColours, std::string& error);
