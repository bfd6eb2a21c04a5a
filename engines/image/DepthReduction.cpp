/*
 * Converts an image to 1, 4 or 8 bits per pixel against a palette. Each pixel is either mapped to
 * its nearest palette colour or passed through Floyd-Steinberg diffusion, which carries the
 * mapping error to later pixels. The result is built in a separate image and moved into the
 * caller's image only after every pixel is set, so an early return leaves the input as it was.
 * Palette lookups go through NearestColourMap, and any source alpha plane is copied across row by
 * row.
 */
#include "engines/image/DepthReduction.h"

#include <algorithm>

#include "engines/image/StandardPalette.h"

namespace {

int Clamp255(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

} // namespace

bool ReduceDepth(PixelImage& image, int bits, bool errorDiffusion, const std::vector<PaletteEntry>* palette,
                 int importantColours, std::string& error)
{
    if (!image.IsValid()) {
        error = "Empty image";
        return false;
    }
    if (bits != 1 && bits != 4 && bits != 8) {
        error = "DecreaseBpp: unsupported target BPP";
        return false;
    }
    if (image.BitsPerPixel() < bits) {
        error = "DecreaseBpp: target BPP greater than source BPP";
        return false;
    }
    // An image already at the target depth is still remapped when importantColours is set, so that
    // it uses only the trimmed palette.
    if (image.BitsPerPixel() == bits && importantColours == 0)
        return true;

    // The palette is cut first to 2^bits entries and then to importantColours when that is
    // smaller. For example, bits 4 with importantColours 6 keeps the first 6 entries.
    std::vector<PaletteEntry> target = palette && !palette->empty() ? *palette : StandardPalette();
    size_t maxEntries = static_cast<size_t>(1) << bits;
    if (target.size() > maxEntries)
        target.resize(maxEntries);
    if (importantColours > 0 && static_cast<size_t>(importantColours) < target.size())
        target.resize(static_cast<size_t>(importantColours));

    PixelImage out;
    if (!out.Create(static_cast<uint32_t>(image.Width()), static_cast<uint32_t>(image.Height()), bits, error))
        return false;
    out.Palette() = target;
    out.SetDpiX(image.DpiX());
    out.SetDpiY(image.DpiY());

    const int width = image.Width();
    const int height = image.Height();
    // The second argument is true only when there is no diffusion and the image has more than
    // 65536 pixels (300 x 300 = 90000 qualifies).
    NearestColourMap map(target, !errorDiffusion && static_cast<uint64_t>(width) * height > 65536);

    if (!errorDiffusion) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                PaletteEntry c = image.ColourAt(x, y, false);
                out.SetIndex(x, y, map.Find(c.blue, c.green, c.red));
            }
        }
    } else {
        // Floyd-Steinberg: the error of each pixel goes 7/16 right, 3/16
        // down-left, 5/16 down and 1/16 down-right.
        std::vector<int> current(static_cast<size_t>(width + 2) * 3, 0);
        std::vector<int> next(current.size(), 0);
        for (int y = 0; y < height; ++y) {
            std::fill(next.begin(), next.end(), 0);
            for (int x = 0; x < width; ++x) {
                PaletteEntry c = image.ColourAt(x, y, false);
                int* e = &current[static_cast<size_t>(x + 1) * 3];
                // Integer division truncates toward zero. An accumulated blue error of 112 adds 7
                // before clamping, and -20 adds -1.
                int b = Clamp255(c.blue + e[0] / 16);
                int g = Clamp255(c.green + e[1] / 16);
                int r = Clamp255(c.red + e[2] / 16);
                int index = map.Find(static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r));
                out.SetIndex(x, y, index);
                const PaletteEntry& p = target[static_cast<size_t>(index)];
                // The error is measured against the clamped value, not the source value, so
                // clamping never feeds back into later pixels.
                int err[3] = {b - p.blue, g - p.green, r - p.red};
                for (int k = 0; k < 3; ++k) {
                    current[static_cast<size_t>(x + 2) * 3 + k] += err[k] * 7;
                    next[static_cast<size_t>(x) * 3 + k] += err[k] * 3;
                    next[static_cast<size_t>(x + 1) * 3 + k] += err[k] * 5;
                    next[static_cast<size_t>(x + 2) * 3 + k] += err[k];
                }
            }
            // The next row's errors become current. The buffer that was current is zeroed by the
            // fill at the start of the following row.
            current.swap(next);
        }
    }

    // Indices never carry transparency, so the alpha plane is copied as it stands whenever one can
    // be created for the output.
    if (image.HasAlpha() && out.CreateAlpha())
        for (int y = 0; y < height; ++y)
            std::copy(image.AlphaRow(y), image.AlphaRow(y) + width, out.AlphaRow(y));
    image = std::move(out);
    return true;
}
