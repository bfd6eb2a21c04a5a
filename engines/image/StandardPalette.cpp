/*
 * Builds the standard palette once and maps colours to their nearest palette entry. The palette is
 * a function-local static filled by a lambda on the first call. NearestColourMap keeps a reference
 * to the palette it is given and, when asked, a memo of one answer byte per 24-bit colour plus a
 * bitset marking which answers are filled.
 */
#include "engines/image/StandardPalette.h"

#include <new>

const std::vector<PaletteEntry>& StandardPalette()
{
    static const std::vector<PaletteEntry> palette = [] {
        std::vector<PaletteEntry> p;
        p.reserve(256);
        // Blue varies fastest, so cube levels (r, g, b) sit at index 36r + 6g + b. For example,
        // levels (1, 2, 3) give entry 51, with red 51, green 102 and blue 153.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    p.push_back({static_cast<uint8_t>(b * 51), static_cast<uint8_t>(g * 51),
                                 static_cast<uint8_t>(r * 51), 0});
        for (int k = 1; k <= 40; ++k) {
            // Forty greys spread over 0..255, none on a cube level.
            uint8_t v = static_cast<uint8_t>((k * 255 + 20) / 41);
            p.push_back({v, v, v, 0});
        }
        return p;
    }();
    return palette;
}

// The palette is held by reference and must outlive the map. The memo, 16 MiB of answers plus 2
// MiB of bits, is built only for at most 256 entries so an index fits a byte. If allocation fails,
// every Find searches instead.
NearestColourMap::NearestColourMap(const std::vector<PaletteEntry>& palette, bool remember) : palette_(palette)
{
    if (remember && palette.size() <= 256) {
        try {
            answer_.assign(1u << 24, 0);
            known_.assign((1u << 24) / 64, 0);
        } catch (const std::bad_alloc&) {
            answer_.clear();
            known_.clear();
        }
    }
}

// The strict less-than keeps the first entry on a tie, and an exact match stops the scan. An empty
// palette returns 0.
int NearestColourMap::Search(const std::vector<PaletteEntry>& palette, uint8_t blue, uint8_t green, uint8_t red)
{
    int best = 0;
    int bestDistance = 0x7FFFFFFF;
    for (size_t i = 0; i < palette.size(); ++i) {
        int db = static_cast<int>(palette[i].blue) - blue;
        int dg = static_cast<int>(palette[i].green) - green;
        int dr = static_cast<int>(palette[i].red) - red;
        int d = db * db + dg * dg + dr * dr;
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
            if (d == 0)
                break;
        }
    }
    return best;
}

int NearestColourMap::Find(uint8_t blue, uint8_t green, uint8_t red)
{
    if (answer_.empty())
        return Search(palette_, blue, green, red);
    // For example, red 1, green 2, blue 3 gives key 66051, which is bit 3 of word 1032.
    uint32_t key = (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) | blue;
    uint64_t bit = 1ull << (key & 63);
    if (known_[key >> 6] & bit)
        return answer_[key];
    int index = Search(palette_, blue, green, red);
    answer_[key] = static_cast<uint8_t>(index);
    known_[key >> 6] |= bit;
    return index;
}
