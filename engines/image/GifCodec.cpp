/*
 * Decodes and encodes GIF through giflib, with in-memory callbacks for reading and writing.
 * Decoding paints every image block onto a buffer the size of the logical screen. The buffer keeps
 * colour, index and alpha planes side by side, so at the end it can become either an 8-bit palette
 * image or a 24-bit image, plus an alpha plane when some pixel stayed uncovered. Encoding writes
 * either one block with the image's palette or a grid of small cells, each with its own exact
 * colour table. The RAII handles close the giflib objects and free the colour maps on every early
 * return.
 */
#include "engines/image/GifCodec.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engines/image/NativeHeadersBegin.h"
#include <gif_lib.h>
#include "engines/image/NativeHeadersEnd.h"

namespace {

// Read cursor over the caller's buffer, passed to giflib as UserData. position never exceeds size.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t position;
};

int ReadBytes(GifFileType* gif, GifByteType* buffer, int count)
{
    auto* r = static_cast<Reader*>(gif->UserData);
    if (count <= 0)
        return 0;
    // Returning fewer bytes than asked is how a short file is reported to giflib; at the end of
    // the data n is 0.
    size_t n = std::min(static_cast<size_t>(count), r->size - r->position);
    memcpy(buffer, r->data + r->position, n);
    r->position += n;
    return static_cast<int>(n);
}

int WriteBytes(GifFileType* gif, const GifByteType* buffer, int count)
{
    // No exception may cross the library's frames.
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    try {
        if (count > 0)
            out->insert(out->end(), buffer, buffer + count);
    } catch (const std::bad_alloc&) {
        // A short count makes giflib treat the write as failed, so running out of memory surfaces
        // as an encoder error.
        return 0;
    }
    return count;
}

std::string GifError(int code)
{
    const char* text = GifErrorString(code);
    return std::string("GIF: ") + (text ? text : "error");
}

// Closes a decoder or encoder on every path.
struct DecoderHandle {
    GifFileType* gif = nullptr;
    ~DecoderHandle()
    {
        int code = 0;
        if (gif)
            DGifCloseFile(gif, &code);
    }
};

struct EncoderHandle {
    GifFileType* gif = nullptr;
    // Closing writes the trailer, so its result is the final success of encoding. gif is reset so
    // that the destructor does not close the handle a second time.
    bool Close()
    {
        int code = 0;
        bool ok = !gif || EGifCloseFile(gif, &code) == GIF_OK;
        gif = nullptr;
        return ok;
    }
    ~EncoderHandle() { Close(); }
};

struct MapHandle {
    ColorMapObject* map = nullptr;
    ~MapHandle() { GifFreeMapObject(map); }
};

// LZW codes of a GIF are at most 12 bits wide and each stands for at most
// 4096 pixels, so one byte of image data yields at most this many pixels.
constexpr uint64_t kGifPixelsPerByte = 4096 * 8 / 12;

// giflib colour maps need a power-of-two entry count. The result is never below 2: n = 1 gives 2,
// and n = 5 gives 8.
int PowerOfTwoAtLeast(size_t n)
{
    int size = 2;
    while (static_cast<size_t>(size) < n)
        size *= 2;
    return size;
}

} // namespace

bool SniffGif(const uint8_t* data, size_t size)
{
    return size >= 6 && (!memcmp(data, "GIF87a", 6) || !memcmp(data, "GIF89a", 6));
}

bool DecodeGif(const uint8_t* data, size_t size, PixelImage& out, std::string& error)
{
    out.Clear();
    if (!SniffGif(data, size)) {
        error = "not a GIF file";
        return false;
    }
    Reader reader = {data, size, 0};
    int code = 0;
    DecoderHandle handle;
    // After a successful open, reader.position has passed the screen descriptor and any global
    // colour table. Only the rest of the data can hold image blocks.
    handle.gif = DGifOpen(&reader, ReadBytes, &code);
    if (!handle.gif) {
        error = GifError(code);
        return false;
    }
    GifFileType* gif = handle.gif;
    const uint32_t width = static_cast<uint32_t>(gif->SWidth);
    const uint32_t height = static_cast<uint32_t>(gif->SHeight);
    if (!PixelImage::CheckSize(width, height, 24, error))
        return false;
    const size_t pixels = static_cast<size_t>(width) * height;
    // The screen is made of its image blocks; the data after the header
    // cannot fill more pixels than its codes expand to, so a screen larger
    // than that is refused before its buffers are allocated.
    if (pixels > kGifPixelsPerByte * (size - std::min(size, reader.position))) {
        error = "GIF screen larger than its data can fill";
        return false;
    }
    std::vector<uint8_t> colour, index, alpha;
    try {
        colour.assign(pixels * 3, 0);
        index.assign(pixels, 0);
        alpha.assign(pixels, 0);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    // Pixels that no block covers keep the background colour, or black when there is no usable
    // global table. Their alpha stays 0, so they end up transparent.
    const ColorMapObject* global = gif->SColorMap;
    if (global && gif->SBackGroundColor < global->ColorCount) {
        const GifColorType& c = global->Colors[gif->SBackGroundColor];
        for (size_t i = 0; i < pixels; ++i) {
            colour[3 * i] = c.Blue;
            colour[3 * i + 1] = c.Green;
            colour[3 * i + 2] = c.Red;
            index[i] = static_cast<uint8_t>(gif->SBackGroundColor);
        }
    }

    int transparent = -1;
    int blocks = 0;
    const ColorMapObject* onlyMap = nullptr;
    bool oneMap = true;
    std::vector<GifPixelType> line;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            if (blocks > 0)
                break; // a missing trailer after whole images is tolerated
            error = GifError(gif->Error);
            return false;
        }
        if (type == TERMINATE_RECORD_TYPE)
            break;
        if (type == EXTENSION_RECORD_TYPE) {
            int extCode = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &extCode, &ext) == GIF_ERROR) {
                error = GifError(gif->Error);
                return false;
            }
            // In a graphics control extension, ext[0] is the block length, bit 0 of ext[1] is the
            // transparency flag and ext[4] is the transparent index. The setting applies to the
            // next image block only and is reset after it.
            if (extCode == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4)
                transparent = (ext[1] & 1) ? ext[4] : -1;
            // Every sub-block of the extension is consumed, including unknown ones, so that the
            // next record type is read at the right place.
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
                    error = GifError(gif->Error);
                    return false;
                }
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) {
            error = GifError(gif->Error);
            return false;
        }
        const GifImageDesc& desc = gif->Image;
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : global;
        if (!map) {
            error = "GIF image without colour table";
            return false;
        }
        // giflib may place each block's local table at the same address, so
        // tables are told apart by whether they are local.
        if (blocks == 0)
            onlyMap = map;
        else if (desc.ColorMap || onlyMap != global)
            oneMap = false;
        // Blocks may hang partly off the screen. Rows and columns outside it are decoded and then
        // dropped below, so the line buffer is sized to the block width.
        if (desc.Width <= 0 || desc.Height <= 0 || desc.Width > 65535 || desc.Height > 65535) {
            error = "GIF image block has no pixels";
            return false;
        }
        line.resize(static_cast<size_t>(desc.Width));
        // Interlaced blocks deliver rows in four passes.
        static const int kStart[4] = {0, 4, 2, 1};
        static const int kStep[4] = {8, 8, 4, 2};
        // For a 10-row block, the passes deliver rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5,
        // 7 and 9.
        int passes = desc.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            int start = desc.Interlace ? kStart[pass] : 0;
            int step = desc.Interlace ? kStep[pass] : 1;
            for (int row = start; row < desc.Height; row += step) {
                if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
                    error = GifError(gif->Error);
                    return false;
                }
                int64_t y = static_cast<int64_t>(desc.Top) + row;
                if (y < 0 || y >= height)
                    continue;
                for (int x = 0; x < desc.Width; ++x) {
                    int v = line[static_cast<size_t>(x)];
                    int64_t px = static_cast<int64_t>(desc.Left) + x;
                    // Transparent pixels and indices beyond the table leave the pixel as earlier
                    // blocks or the background left it.
                    if (v == transparent || px < 0 || px >= width || v >= map->ColorCount)
                        continue;
                    size_t at = static_cast<size_t>(y) * width + static_cast<size_t>(px);
                    const GifColorType& c = map->Colors[v];
                    colour[3 * at] = c.Blue;
                    colour[3 * at + 1] = c.Green;
                    colour[3 * at + 2] = c.Red;
                    index[at] = static_cast<uint8_t>(v);
                    alpha[at] = 255;
                }
            }
        }
        ++blocks;
        transparent = -1;
    }
    if (blocks == 0) {
        error = "GIF has no image";
        return false;
    }

    // An 8-bit result comes from a single block with any table, or from several blocks that all
    // use the global table. Any other mix is returned as 24-bit colour.
    bool palette = oneMap && onlyMap;
    if (!out.Create(width, height, palette ? 8 : 24, error))
        return false;
    if (palette) {
        // The palette always has 256 entries, with unused entries black, so every stored byte
        // index has an entry.
        out.Palette().assign(256, {0, 0, 0, 0});
        for (int i = 0; i < onlyMap->ColorCount && i < 256; ++i) {
            const GifColorType& c = onlyMap->Colors[i];
            out.Palette()[static_cast<size_t>(i)] = {c.Blue, c.Green, c.Red, 0};
        }
    }
    for (uint32_t y = 0; y < height; ++y) {
        const size_t at = static_cast<size_t>(y) * width;
        if (palette)
            memcpy(out.Row(static_cast<int>(y)), index.data() + at, width);
        else
            memcpy(out.Row(static_cast<int>(y)), colour.data() + 3 * at, static_cast<size_t>(width) * 3);
    }
    // The alpha plane is added only when at least one pixel is uncovered or transparent. A file
    // whose blocks cover the whole screen decodes without alpha.
    if (std::any_of(alpha.begin(), alpha.end(), [](uint8_t a) { return a != 255; })) {
        if (!out.CreateAlpha()) {
            out.Clear();
            error = "out of memory";
            return false;
        }
        for (uint32_t y = 0; y < height; ++y)
            memcpy(out.AlphaRow(static_cast<int>(y)), alpha.data() + static_cast<size_t>(y) * width, width);
    }
    return true;
}

bool EncodeGif(const PixelImage& image, std::vector<uint8_t>& out, std::string& error)
{
    out.clear();
    if (!image.IsValid()) {
        error = "Empty image";
        return false;
    }
    if (image.Width() > 65535 || image.Height() > 65535) {
        error = "image too large for GIF";
        return false;
    }
    int code = 0;
    EncoderHandle handle;
    handle.gif = EGifOpen(&out, WriteBytes, &code);
    if (!handle.gif) {
        error = GifError(code);
        return false;
    }
    GifFileType* gif = handle.gif;
    const int width = image.Width();
    const int height = image.Height();
    std::vector<GifPixelType> line(static_cast<size_t>(width));

    if (image.BitsPerPixel() <= 8) {
        const std::vector<PaletteEntry>& palette = image.Palette();
        // The global table gets 2, 16 or 256 entries for depths 1, 4 and 8. Palette entries beyond
        // that count are dropped, and missing ones are black.
        int count = 1 << image.BitsPerPixel();
        std::vector<GifColorType> colours(static_cast<size_t>(count), GifColorType{0, 0, 0});
        for (size_t i = 0; i < palette.size() && i < colours.size(); ++i)
            colours[i] = {palette[i].red, palette[i].green, palette[i].blue};
        MapHandle map;
        map.map = GifMakeMapObject(count, colours.data());
        if (!map.map || EGifPutScreenDesc(gif, width, height, 8, 0, map.map) == GIF_ERROR ||
            EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_ERROR) {
            error = GifError(gif->Error);
            return false;
        }
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                line[static_cast<size_t>(x)] = static_cast<GifPixelType>(image.IndexAt(x, y));
            if (EGifPutLine(gif, line.data(), width) == GIF_ERROR) {
                error = GifError(gif->Error);
                return false;
            }
        }
    } else {
        if (EGifPutScreenDesc(gif, width, height, 8, 0, nullptr) == GIF_ERROR) {
            error = GifError(gif->Error);
            return false;
        }
        std::vector<uint32_t> cellColours;
        std::vector<GifPixelType> cellIndices;
        // A 17 x 15 cell has at most 255 pixels and so at most 255 distinct colours. Its indices
        // therefore fit a byte and its table fits 256 entries. Edge cells are cut to what remains
        // of the image.
        for (int top = 0; top < height; top += kGifCellHeight) {
            int ch = std::min(kGifCellHeight, height - top);
            for (int left = 0; left < width; left += kGifCellWidth) {
                int cw = std::min(kGifCellWidth, width - left);
                cellColours.clear();
                cellIndices.resize(static_cast<size_t>(cw) * ch);
                for (int y = 0; y < ch; ++y) {
                    const uint8_t* row = image.Row(top + y) + static_cast<size_t>(left) * 3;
                    for (int x = 0; x < cw; ++x) {
                        // Each pixel is read as three bytes, blue first, and packed as red, green,
                        // blue into one key for the linear search of the cell's colours.
                        uint32_t c = (static_cast<uint32_t>(row[3 * x + 2]) << 16) |
                                     (static_cast<uint32_t>(row[3 * x + 1]) << 8) | row[3 * x];
                        auto it = std::find(cellColours.begin(), cellColours.end(), c);
                        size_t k = static_cast<size_t>(it - cellColours.begin());
                        if (it == cellColours.end())
                            cellColours.push_back(c);
                        cellIndices[static_cast<size_t>(y) * cw + x] = static_cast<GifPixelType>(k);
                    }
                }
                int count = PowerOfTwoAtLeast(cellColours.size());
                std::vector<GifColorType> colours(static_cast<size_t>(count), GifColorType{0, 0, 0});
                for (size_t i = 0; i < cellColours.size(); ++i)
                    colours[i] = {static_cast<GifByteType>(cellColours[i] >> 16),
                                  static_cast<GifByteType>(cellColours[i] >> 8),
                                  static_cast<GifByteType>(cellColours[i])};
                // Each cell is written as its own image block at its offset on the screen, with a
                // local table. The screen was opened without a global table.
                MapHandle map;
                map.map = GifMakeMapObject(count, colours.data());
                if (!map.map || EGifPutImageDesc(gif, left, top, cw, ch, false, map.map) == GIF_ERROR) {
                    error = GifError(gif->Error);
                    return false;
                }
                for (int y = 0; y < ch; ++y)
                    if (EGifPutLine(gif, cellIndices.data() + static_cast<size_t>(y) * cw, cw) == GIF_ERROR) {
                        error = GifError(gif->Error);
                        return false;
                    }
            }
        }
    }
    // Close is checked here because the trailer is flushed while closing. A failure after all
    // lines were written still fails the call.
    if (!handle.Close()) {
        error = "GIF: closing failed";
        return false;
    }
    return true;
}
