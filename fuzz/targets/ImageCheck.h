// What every image target checks of a decoded image: the pixel block, the
// palette and the alpha plane have the sizes the image claims (reading
// every byte, so that the sanitizers see an overrun), and a palette image
// indexes no entry past its palette.
#pragma once

#include <cstdlib>

#include "engines/image/PixelImage.h"

inline void TouchImage(const PixelImage& image)
{
    if (!image.IsValid())
        abort();
    const int bpp = image.BitsPerPixel();
    if (image.Stride() != PixelImage::StrideFor(static_cast<uint32_t>(image.Width()), bpp) ||
        image.BitsSize() != image.Stride() * static_cast<size_t>(image.Height()))
        abort();
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < image.BitsSize(); ++i)
        sink ^= image.Bits()[i];
    if (image.HasAlpha())
        for (int y = 0; y < image.Height(); ++y)
            for (int x = 0; x < image.Width(); ++x)
                sink ^= image.AlphaRow(y)[x];
    if (bpp <= 8) {
        if (image.Palette().empty() || image.Palette().size() > (1u << bpp))
            abort();
        for (int y = 0; y < image.Height(); ++y)
            for (int x = 0; x < image.Width(); ++x)
                sink ^= static_cast<uint8_t>(image.ColourAt(x, y, true).red);
    }
    (void)sink;
}
