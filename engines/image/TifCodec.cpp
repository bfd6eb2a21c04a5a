/*
 * Reads and writes TIFF images on a ByteStream through libtiff, using client procedures that make
 * offsets relative to the TIFF's start in the stream. DecodeTifFrame finds a page's directory
 * offset, keeping the offsets in a reusable TifDirectoryIndex, and hands it to DecodeTifDirectory.
 * That function patches the header's first-directory field so libtiff opens the page directly,
 * refuses sizes the file's data cannot fill, and decodes through a palette/grey, a contiguous RGB
 * or a generic RGBA path. ReadTifFrames walks the directory chain itself and describes each page
 * without decoding it. TifWriter keeps one open TIFF across WritePage calls, and each call writes
 * one directory.
 */
#include "engines/image/TifCodec.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include "engines/image/NativeHeadersBegin.h"
#include <tiffio.h>
#include "engines/image/NativeHeadersEnd.h"

#include "model/ByteStream.h"

// libtiff reaches the byte stream through these procedures; offsets are
// relative to where the TIF starts in the stream.
struct TifStreamHandle {
    ByteStream* stream = nullptr;
    // Stream position where the TIFF begins. SEEK_SET offsets are added to it, and seek results
    // are given back with it subtracted.
    int64_t base = 0;
    // First message from libtiff's error handler. Callers clear it before a step to tell whether
    // that step reported an error.
    std::string error;
    // Bytes shown in place of the file's own at patchAt (relative to base).
    int patchAt = 0;
    // Number of patch bytes in use, at most 8. Zero means reads are passed through unchanged.
    int patchLength = 0;
    uint8_t patch[8] = {};
};

namespace {

using Handle = TifStreamHandle;

int64_t Position(ByteStream* stream);

// Reads from the current position, then overwrites any byte whose TIFF offset falls in the patch
// range. Example: patchAt 4, length 4, a read of 16 bytes at offset 0 gets bytes 4 to 7 replaced.
// A read starting at offset 6 computes k = -2, -1, 0, 1, so only its first two bytes (offsets 6
// and 7) are replaced.
tmsize_t StreamRead(thandle_t h, void* buffer, tmsize_t size)
{
    auto* s = static_cast<Handle*>(h);
    if (size <= 0)
        return 0;
    // ByteStream reads take an int count, so a larger request is cut down and comes back as a
    // short read.
    if (size > INT_MAX)
        size = INT_MAX;
    // Taken before Read, because Read advances the position.
    int64_t at = Position(s->stream) - s->base;
    int n = s->stream->Read(buffer, 1, static_cast<int>(size));
    for (int i = 0; i < s->patchLength; ++i) {
        int64_t k = s->patchAt + i - at;
        if (k >= 0 && k < n)
            static_cast<uint8_t*>(buffer)[k] = s->patch[i];
    }
    return n;
}

tmsize_t StreamWrite(thandle_t h, void* buffer, tmsize_t size)
{
    auto* s = static_cast<Handle*>(h);
    if (size <= 0)
        return 0;
    // A write beyond the int range is refused whole, returning -1 as a failed write, instead of
    // being split.
    if (size > INT_MAX)
        return -1;
    return s->stream->Write(buffer, 1, static_cast<int>(size));
}

// A memory stream that has not been written to yet has no position; it
// stands at 0.
int64_t Position(ByteStream* stream)
{
    int position = stream->Tell();
    return position < 0 ? 0 : position;
}

int64_t Length(ByteStream* stream)
{
    int length = stream->Length();
    return length < 0 ? 0 : length;
}

// SEEK_SET is relative to the TIFF's start. SEEK_CUR and SEEK_END start from the stream's own
// position and length. The result is always returned relative to base.
toff_t StreamSeek(thandle_t h, toff_t offset, int whence)
{
    auto* s = static_cast<Handle*>(h);
    int64_t target;
    if (whence == SEEK_SET)
        target = s->base + static_cast<int64_t>(offset);
    else if (whence == SEEK_CUR)
        target = Position(s->stream) + static_cast<int64_t>(offset);
    else
        target = Length(s->stream) + static_cast<int64_t>(offset);
    // Negative offsets are refused, including SEEK_CUR and SEEK_END ones, and so are targets
    // before the TIFF's start or past the int range that ByteStream seeks take.
    if (static_cast<int64_t>(offset) < 0 || target < s->base || target > INT_MAX)
        return static_cast<toff_t>(-1);
    bool unwritten = s->stream->Tell() < 0;
    // An unwritten memory stream cannot seek. Only a target of 0, where it already stands,
    // succeeds.
    if (unwritten ? target != 0 : !s->stream->Seek(static_cast<int>(target), 0))
        return static_cast<toff_t>(-1);
    return static_cast<toff_t>(target - s->base);
}

// Leaves the stream open.
int StreamClose(thandle_t)
{
    return 0;
}

toff_t StreamSize(thandle_t h)
{
    auto* s = static_cast<Handle*>(h);
    int64_t length = Length(s->stream);
    return length > s->base ? static_cast<toff_t>(length - s->base) : 0;
}

// Returning 0 means no mapping, so libtiff reads everything through StreamRead and the patch is
// applied.
int StreamMap(thandle_t, void**, toff_t*)
{
    return 0;
}

void StreamUnmap(thandle_t, void*, toff_t) {}

// Messages longer than the 511-character buffer are cut. Only the first error since the last clear
// is kept, so it names the original cause rather than its follow-ups.
int KeepError(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    auto* s = static_cast<Handle*>(user);
    char text[512];
    vsnprintf(text, sizeof(text), format, args);
    // No exception may cross the library's frames.
    try {
        if (s->error.empty())
            s->error = std::string(module ? module : "TIFF") + ": " + text;
    } catch (const std::bad_alloc&) {
    }
    return 1;
}

// Warnings are dropped, so only errors can make a decode fail.
int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// Every TIFF is opened with a single-allocation cap of kMaxImageBytes and with the handle as the
// handlers' user data. Errors therefore land in that handle's error string.
TIFF* OpenOnStream(Handle* handle, const char* mode)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxImageBytes));
    TIFFOpenOptionsSetErrorHandlerExtR(options, KeepError, handle);
    TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreWarning, handle);
    TIFF* tif = TIFFClientOpenExt("stream", mode, handle, StreamRead, StreamWrite, StreamSeek, StreamClose,
                                  StreamSize, StreamMap, StreamUnmap, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

// Closes the TIFF on every return path. A null pointer from a failed open is skipped.
struct TifCloser {
    TIFF* tif;
    ~TifCloser()
    {
        if (tif)
            TIFFClose(tif);
    }
};

// Missing, non-finite, non-positive or implausibly large values fall back to kDefaultDpi, and so
// does a unit other than inch or centimetre. Example: 118.11 per centimetre times 2.54 is 299.999,
// which rounds to 300.
int ResolutionToDpi(TIFF* tif, ttag_t tag)
{
    float value = 0;
    uint16_t unit = RESUNIT_INCH;
    if (!TIFFGetField(tif, tag, &value) || !std::isfinite(value) || value <= 0 || value > 1e6f)
        return kDefaultDpi;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit == RESUNIT_CENTIMETER)
        value *= 2.54f;
    else if (unit != RESUNIT_INCH)
        return kDefaultDpi;
    return static_cast<int>(value + 0.5f);
}

// Copies `bits` bits per pixel starting at pixel x0 of a packed source row
// into the image row, widening 2-bit samples to 4.
void PutSamples(PixelImage& out, int y, uint32_t x0, uint32_t count, const uint8_t* src, int bits)
{
    // 2-bit samples sit four to a byte, high bits first. Sample i = 5 is in byte 1 at shift 6 - 2
    // = 4, and each is stored as one 4-bit index.
    if (bits == 2) {
        for (uint32_t i = 0; i < count; ++i) {
            int v = (src[i >> 2] >> (6 - 2 * (i & 3))) & 3;
            out.SetIndex(static_cast<int>(x0 + i), y, v);
        }
        return;
    }
    // Tile and strip starts are byte aligned for 1, 4 and 8 bits.
    size_t offset = static_cast<size_t>(x0) * bits / 8;
    // Rounded up to whole bytes: 10 pixels of 1 bit copy 2 bytes.
    size_t bytes = (static_cast<size_t>(count) * bits + 7) / 8;
    uint8_t* row = out.Row(y);
    size_t limit = out.Stride();
    // A tile past the right edge can be wider than the row, so the copy is cut at the row's
    // stride.
    if (offset + bytes > limit)
        bytes = limit - offset;
    memcpy(row + offset, src, bytes);
}

// Calls row(y, x0, count, samples) for every decoded row piece of the
// directory, strip by strip or tile by tile.
template <typename RowFn>
bool ForEachRow(TIFF* tif, uint32_t width, uint32_t height, Handle& handle, std::string& error, RowFn row)
{
    // Tiles are read whole into one buffer. Only the rows and columns that lie inside the image
    // are passed on.
    if (TIFFIsTiled(tif)) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        uint64_t tileSize = TIFFTileSize64(tif);
        uint64_t rowSize = TIFFTileRowSize64(tif);
        // Any zero size or a tile above kMaxImageBytes stops the read before the buffer is
        // allocated.
        if (!tw || !th || !tileSize || !rowSize || tileSize > kMaxImageBytes) {
            error = handle.error.empty() ? "TIFF tile layout invalid" : handle.error;
            return false;
        }
        std::vector<uint8_t> tile(static_cast<size_t>(tileSize));
        for (uint32_t ty = 0; ty < height; ty += th) {
            for (uint32_t tx = 0; tx < width; tx += tw) {
                if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0) {
                    error = handle.error.empty() ? "TIFF tile unreadable" : handle.error;
                    return false;
                }
                // Edge tiles are clipped. Example: width 1000, tile width 256, tile at x 768 gives
                // 232 columns.
                uint32_t rows = th < height - ty ? th : height - ty;
                uint32_t cols = tw < width - tx ? tw : width - tx;
                for (uint32_t r = 0; r < rows; ++r)
                    row(ty + r, tx, cols, tile.data() + r * rowSize);
            }
        }
        return true;
    }

    // A missing, zero or oversized rows-per-strip value means the whole image is one strip.
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (rowsPerStrip == 0 || rowsPerStrip > height)
        rowsPerStrip = height;
    uint64_t lineSize = TIFFScanlineSize64(tif);
    // The strip buffer is bounded like the tile buffer. lineSize times rowsPerStrip is the most
    // any one strip decodes to.
    if (!lineSize || lineSize * rowsPerStrip > kMaxImageBytes) {
        error = handle.error.empty() ? "TIFF strip layout invalid" : handle.error;
        return false;
    }
    std::vector<uint8_t> strip(static_cast<size_t>(lineSize * rowsPerStrip));
    uint32_t strips = TIFFNumberOfStrips(tif);
    for (uint32_t y = 0, s = 0; y < height; y += rowsPerStrip, ++s) {
        // The last strip may be short. For height 100 and 32 rows per strip, the reads cover 32,
        // 32, 32 and 4 rows.
        uint32_t rows = rowsPerStrip < height - y ? rowsPerStrip : height - y;
        tmsize_t want = static_cast<tmsize_t>(lineSize * rows);
        // A strip index past the file's strip count, or a strip that decodes to fewer bytes than
        // the rows need, ends the read.
        if (s >= strips || TIFFReadEncodedStrip(tif, s, strip.data(), want) < want) {
            error = handle.error.empty() ? "TIFF strip unreadable" : handle.error;
            return false;
        }
        for (uint32_t r = 0; r < rows; ++r)
            row(y + r, 0, width, strip.data() + r * lineSize);
    }
    return true;
}

// Red, green, blue samples to blue, green, red, `pixels` of them (the two
// never overlap).
void SwapRedBlue(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t pixels)
{
    for (const uint8_t* end = src + pixels * 3; src < end; src += 3, dst += 3) {
        const uint8_t r = src[0], g = src[1], b = src[2];
        dst[0] = b;
        dst[1] = g;
        dst[2] = r;
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The same five pixels at a time through one byte shuffle, on processors
// that have it (a scan page is millions of pixels).  Each step loads and
// stores 16 bytes of which 15 are its five pixels: the sixteenth is
// written again by the next step, and the steps stop while 16 bytes are
// left on both sides.
__attribute__((target("ssse3"))) void SwapRedBlueShuffled(const uint8_t* __restrict src, uint8_t* __restrict dst,
                                                          size_t pixels)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    size_t i = 0;
    // A 16-byte load from 3*i needs 3*i + 16 ≤ 3*pixels, which holds when at least 6 pixels
    // remain. For 11 pixels, steps run at i = 0 and i = 5, and the loop stops at i = 10.
    for (; i + 6 <= pixels; i += 5)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i)), order));
    // The pixels the shuffle steps did not cover, fewer than six, go through the plain loop.
    SwapRedBlue(src + 3 * i, dst + 3 * i, pixels - i);
}
#endif

using SwapFunction = void (*)(const uint8_t*, uint8_t*, size_t);

// The choice is made at run time from the processor's features. Builds for other processors always
// get the plain loop.
SwapFunction RedBlueSwapper()
{
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("ssse3"))
        return &SwapRedBlueShuffled;
#endif
    return &SwapRedBlue;
}

bool ReadPaletteLayout(TIFF* tif, uint32_t width, uint32_t height, int bits, uint16_t photometric,
                       PixelImage& out, Handle& handle, std::string& error)
{
    // The image has no 2-bit depth, so 2-bit samples are held as 4-bit indices.
    int outBits = bits == 2 ? 4 : bits;
    // Every row is copied whole from the decoder's, except that 2-bit
    // samples are set one by one into a cleared row.
    if (!(bits == 2 ? out.Create(width, height, outBits, error) : out.CreateForFilling(width, height, outBits, error)))
        return false;
    std::vector<PaletteEntry>& palette = out.Palette();
    // Only the first 1 << bits palette entries are filled: 2 for 1 bit, 16 for 4 bits, 256 for 8
    // bits.
    int entries = 1 << bits;
    if (photometric == PHOTOMETRIC_PALETTE) {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        // A palette photometric without a colour map cannot be shown, and the half-made image is
        // cleared.
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) {
            out.Clear();
            error = "TIFF palette image without colour map";
            return false;
        }
        // Some writers store 8-bit values in the 16-bit colour map.
        bool eightBit = true;
        // If any entry exceeds 255, the map is taken as 16-bit and its high bytes are used (65535
        // gives 255). Otherwise values are used as they are (200 stays 200).
        for (int i = 0; i < entries; ++i)
            if (r[i] > 255 || g[i] > 255 || b[i] > 255)
                eightBit = false;
        for (int i = 0; i < entries; ++i) {
            auto v = [&](uint16_t c) { return static_cast<uint8_t>(eightBit ? c : c >> 8); };
            // Entries are stored blue, green, red, then a zero fourth byte.
            palette[static_cast<size_t>(i)] = {v(b[i]), v(g[i]), v(r[i]), 0};
        }
    } else {
        for (int i = 0; i < entries; ++i) {
            // An even grey ramp: 16 entries give steps of 17, from 0 to 255. MINISWHITE reverses
            // it, so index 0 is white.
            int level = i * 255 / (entries - 1);
            uint8_t v = static_cast<uint8_t>(photometric == PHOTOMETRIC_MINISWHITE ? 255 - level : level);
            palette[static_cast<size_t>(i)] = {v, v, v, 0};
        }
    }
    bool ok = ForEachRow(tif, width, height, handle, error, [&](uint32_t y, uint32_t x0, uint32_t count, const uint8_t* src) {
        PutSamples(out, static_cast<int>(y), x0, count, src, bits);
    });
    // A failed read leaves no partly filled image behind.
    if (!ok)
        out.Clear();
    return ok;
}

// 8-bit RGB, with or without an alpha sample, stored contiguously: read as
// it is, so colours under transparent pixels are kept.
bool ReadRgbLayout(TIFF* tif, uint32_t width, uint32_t height, int samples, bool alpha, bool associated,
                   PixelImage& out, Handle& handle, std::string& error)
{
    // Every pixel of every row is written below.
    if (!out.CreateForFilling(width, height, 24, error))
        return false;
    // The alpha plane is added only when the page has an alpha sample.
    if (alpha && !out.CreateAlpha()) {
        out.Clear();
        error = "out of memory";
        return false;
    }
    if (!alpha) {
        // The plain case, a page of scans: the samples turned to blue,
        // green, red in one tight pass.
        const auto swap = RedBlueSwapper();
        bool ok = ForEachRow(tif, width, height, handle, error,
                             [&](uint32_t y, uint32_t x0, uint32_t count, const uint8_t* src) {
                                 swap(src, out.Row(static_cast<int>(y)) + static_cast<size_t>(x0) * 3, count);
                             });
        if (!ok)
            out.Clear();
        return ok;
    }
    bool ok = ForEachRow(tif, width, height, handle, error, [&](uint32_t y, uint32_t x0, uint32_t count, const uint8_t* src) {
        uint8_t* dst = out.Row(static_cast<int>(y)) + static_cast<size_t>(x0) * 3;
        // Alpha is one byte per pixel, so the piece starts x0 bytes into its alpha row.
        uint8_t* a = out.AlphaRow(static_cast<int>(y)) + x0;
        for (uint32_t i = 0; i < count; ++i, src += samples) {
            uint32_t r = src[0], g = src[1], b = src[2];
            uint32_t av = src[3];
            a[i] = static_cast<uint8_t>(av);
            // Premultiplied colours are divided back out with rounding. Example: r = 100, av = 128
            // gives (25500 + 64) / 128 = 199. Alpha 0 and 255 leave colours as stored, and values
            // above alpha are clamped to 255.
            if (associated && av > 0 && av < 255) {
                r = std::min(255u, (r * 255 + av / 2) / av);
                g = std::min(255u, (g * 255 + av / 2) / av);
                b = std::min(255u, (b * 255 + av / 2) / av);
            }
            dst[3 * i] = static_cast<uint8_t>(b);
            dst[3 * i + 1] = static_cast<uint8_t>(g);
            dst[3 * i + 2] = static_cast<uint8_t>(r);
        }
    });
    if (!ok) {
        out.Clear();
        return false;
    }
    // DropOpaqueAlpha runs only after every row is in, and only on success.
    out.DropOpaqueAlpha();
    return true;
}

// Covers every layout the other two paths do not take. libtiff's RGBA reader converts it to 8-bit
// RGBA oriented top-left, one 32-bit value per pixel.
bool ReadColourLayout(TIFF* tif, uint32_t width, uint32_t height, PixelImage& out, Handle& handle,
                      std::string& error)
{
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message)) {
        error = std::string("unsupported TIFF layout: ") + message;
        return false;
    }
    if (!PixelImage::CheckSize(width, height, 24, error))
        return false;
    // The RGBA raster takes 4 bytes per pixel, more than the 24-bit result, so it gets its own
    // bound before it is allocated.
    if (static_cast<uint64_t>(width) * height * 4 > kMaxImageBytes) {
        error = "image dimensions too large";
        return false;
    }
    std::vector<uint32_t> raster;
    try {
        raster.resize(static_cast<size_t>(width) * height);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    // The final argument asks libtiff to stop at the first error. The output image is created only
    // after a successful read, so a failure leaves it empty.
    if (!TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 1)) {
        error = handle.error.empty() ? "TIFF image unreadable" : handle.error;
        return false;
    }
    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    // Only the first extra sample decides whether there is alpha.
    bool alpha = extraCount > 0 && extraTypes &&
                 (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA);
    // Every pixel of every row is written below.
    if (!out.CreateForFilling(width, height, 24, error))
        return false;
    if (alpha && !out.CreateAlpha()) {
        out.Clear();
        error = "out of memory";
        return false;
    }
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t* src = raster.data() + static_cast<size_t>(y) * width;
        uint8_t* dst = out.Row(static_cast<int>(y));
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t p = src[x];
            uint32_t r = TIFFGetR(p), g = TIFFGetG(p), b = TIFFGetB(p), a = TIFFGetA(p);
            if (alpha) {
                // The library hands colours over multiplied by alpha.
                if (a > 0 && a < 255) {
                    r = (r * 255 + a / 2) / a;
                    g = (g * 255 + a / 2) / a;
                    b = (b * 255 + a / 2) / a;
                    r = r > 255 ? 255 : r;
                    g = g > 255 ? 255 : g;
                    b = b > 255 ? 255 : b;
                }
                out.AlphaRow(static_cast<int>(y))[x] = static_cast<uint8_t>(a);
            }
            dst[3 * x] = static_cast<uint8_t>(b);
            dst[3 * x + 1] = static_cast<uint8_t>(g);
            dst[3 * x + 2] = static_cast<uint8_t>(r);
        }
    }
    if (alpha)
        out.DropOpaqueAlpha();
    return true;
}

// Whether `coded` bytes of the file can expand to the decoded rows of a
// directory, by the most one coded byte yields under its compression:
// stored data one byte, PackBits 64 (two bytes give 128), LZW 2731 (12-bit
// codes of at most 4096 bytes), Deflate 1032, JPEG 8192 pixels (a bit for
// each 8 x 8 block at most subsampled 4 x 4), the fax codes eight rows (a
// bit for each row) and every other scheme (LZMA, ZSTD and the rest, whose
// runs cost next to nothing) 65536 bytes or eight rows, whichever is more.
// Images larger than their file can fill are refused before anything is
// allocated for them.
bool CodedDataCanFill(uint16_t compression, uint64_t width, uint64_t height, int bits, int samples,
                      uint64_t coded)
{
    // Decoded bytes per row, rounded up. Example: width 1000, 1 bit, 1 sample gives 125. At 1000
    // rows, stored data then needs at least 125000 coded bytes.
    const uint64_t rowBytes = (width * static_cast<uint64_t>(bits) * static_cast<uint64_t>(samples) + 7) / 8;
    const uint64_t decoded = rowBytes * height;
    switch (compression) {
    case COMPRESSION_NONE:
        return decoded <= coded;
    case COMPRESSION_PACKBITS:
        return decoded <= 64 * coded;
    case COMPRESSION_LZW:
        return decoded <= 4096 * 8 / 12 * coded;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return decoded <= 1032 * coded;
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG:
        // Compared in pixels, not bytes. 4000 x 3000 = 12,000,000 pixels needs at least 1465
        // bytes, since 1464 * 8192 = 11,993,088 falls short.
        return width * height <= 8 * 64 * 16 * coded;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        // Example: a page of 3300 rows needs at least 413 bytes, since 412 * 8 = 3296.
        return height <= 8 * coded;
    default:
        // Either bound is enough to pass, so tall narrow images and wide short ones are both
        // allowed.
        return height <= 8 * coded || decoded <= 65536 * coded;
    }
}

} // namespace

// Only the first four bytes are looked at. "II" is little-endian and "MM" big-endian, followed by
// 42 for classic TIFF or 43 for BigTIFF in that byte order.
bool SniffTif(const uint8_t* b, size_t size)
{
    if (size < 4)
        return false;
    if (b[0] == 'I' && b[1] == 'I')
        return (b[2] | (b[3] << 8)) == 42 || (b[2] | (b[3] << 8)) == 43;
    if (b[0] == 'M' && b[1] == 'M')
        return ((b[2] << 8) | b[3]) == 42 || ((b[2] << 8) | b[3]) == 43;
    return false;
}

// Binds `handle` to the stream at its current position and reads the
// first 16 bytes there (zeros past a short file) into `header`; false with
// the error for a missing stream or one that is not a TIFF file.
static bool OpenTifHandle(ByteStream* stream, Handle& handle, uint8_t (&header)[16], std::string& error)
{
    if (!stream) {
        error = "invalid file pointer";
        return false;
    }
    handle.stream = stream;
    // A negative position means an unwritten memory stream, which holds no TIFF to read.
    handle.base = stream->Tell();
    if (handle.base < 0) {
        error = "invalid file pointer";
        return false;
    }
    int headerBytes = stream->Read(header, 1, 16);
    // Read leaves the stream past the header bytes, so callers seek back to base before opening.
    if (headerBytes < 4 || !SniffTif(header, 4)) {
        error = "not a TIFF file";
        return false;
    }
    return true;
}

bool DecodeTifFrame(ByteStream* stream, int frame, PixelImage& out, int& frameCount, std::string& error,
                    TifDirectoryIndex* index, const void* source)
{
    out.Clear();
    frameCount = 0;
    Handle handle;
    uint8_t header[16] = {};
    if (!OpenTifHandle(stream, handle, header, error))
        return false;
    if (!stream->Seek(static_cast<int>(handle.base), 0)) {
        error = "not a TIFF file";
        return false;
    }
    const int64_t length = stream->Length();
    TifDirectoryIndex local;
    // Without a caller's index, the offsets are found again on every call.
    TifDirectoryIndex& known = index ? *index : local;
    if (!source)
        source = stream;
    // The cached offsets are reused only if the source, start, length and first 16 bytes all
    // match. Otherwise the directory chain is walked again.
    bool same = known.source == source && known.base == handle.base && known.length == length &&
                !known.offsets.empty() && !memcmp(known.head, header, sizeof(header));
    if (!same) {
        // Count the directories, then walk them once to note their places.
        known.Clear();
        // Mode "rm" opens for reading without memory mapping.
        TifCloser counter{OpenOnStream(&handle, "rm")};
        if (!counter.tif) {
            error = handle.error.empty() ? "TIFF header unreadable" : handle.error;
            return false;
        }
        tdir_t directories = TIFFNumberOfDirectories(counter.tif);
        // Clamped so that the page count fits the int frameCount.
        size_t count = directories > INT_MAX ? INT_MAX : directories;
        try {
            known.offsets.assign(count, 0);
        } catch (const std::bad_alloc&) {
            error = "out of memory";
            return false;
        }
        // Offsets after the first unreadable directory stay 0, and such frames are later reported
        // as not present.
        if (count > 0 && TIFFSetDirectory(counter.tif, 0)) {
            known.offsets[0] = TIFFCurrentDirOffset(counter.tif);
            for (size_t i = 1; i < count && TIFFReadDirectory(counter.tif); ++i)
                known.offsets[i] = TIFFCurrentDirOffset(counter.tif);
        }
        known.source = source;
        known.base = handle.base;
        known.length = length;
        memcpy(known.head, header, sizeof(header));
    }
    frameCount = static_cast<int>(known.offsets.size());
    // 43 in either byte covers both byte orders.
    const bool bigTiff = header[2] == 43 || header[3] == 43;
    uint64_t offset = frame >= 0 && frame < frameCount ? known.offsets[static_cast<size_t>(frame)] : 0;
    // A classic TIFF's offsets are 32 bits, so a larger value cannot be one of its directories.
    if (offset == 0 || (!bigTiff && offset > 0xFFFFFFFFull)) {
        error = "Error: page not present in TIFF file";
        return false;
    }
    // DecodeTifDirectory takes its base from the stream's position, so the stream must stand at
    // the TIFF's start again.
    if (!stream->Seek(static_cast<int>(handle.base), 0)) {
        error = "read error";
        return false;
    }
    return DecodeTifDirectory(stream, offset, out, error);
}

uint64_t TifFrameInfo::DecodedBytes() const
{
    // Rows are padded to a multiple of 4 bytes. Width 1001 at 1 bit gives (1001 + 31) / 32 * 4 =
    // 128 bytes per row, or 1280 for 10 rows, plus one alpha byte per pixel when there is alpha.
    const uint64_t stride = ((static_cast<uint64_t>(width) * static_cast<uint64_t>(bitsPerPixel) + 31) / 32) * 4;
    return stride * height + (alpha ? static_cast<uint64_t>(width) * height : 0);
}

namespace {

// Example: bytes 00 2A read big-endian as 2 bytes give 42. Byte i of the value comes from p[bytes
// - 1 - i].
uint64_t ReadNumber(const uint8_t* p, int bytes, bool bigEndian)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<uint64_t>(p[bigEndian ? bytes - 1 - i : i]) << (8 * i);
    return v;
}

bool ReadAt(ByteStream* stream, int64_t base, uint64_t at, void* buffer, int size)
{
    // ByteStream seeks take an int, so both the offset and the absolute position must fit in one.
    if (at > static_cast<uint64_t>(INT_MAX) || base + static_cast<int64_t>(at) > INT_MAX)
        return false;
    return stream->Seek(static_cast<int>(base + static_cast<int64_t>(at)), 0) &&
           stream->Read(buffer, 1, size) == size;
}

// The depth the decoder gives the page, by the same choice of layout.
int DecodedDepth(TIFF* tif, bool& alpha)
{
    // The depth is 1, 4 or 8 for single-sample grey or palette pages oriented top-left, with 2
    // bits reported as 4. Every other layout is 24, with alpha taken from the first extra sample's
    // type.
    uint16_t bits = 1, samples = 1, photometric = 0xFFFF, orientation = ORIENTATION_TOPLEFT;
    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    alpha = false;
    if (samples == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8) &&
        (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK ||
         photometric == PHOTOMETRIC_PALETTE) &&
        orientation == ORIENTATION_TOPLEFT)
        return bits == 2 ? 4 : bits;
    alpha = extraCount > 0 && extraTypes &&
            (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA);
    return 24;
}

// Checks the current directory of `tif` and fills `info` from it.
void CheckDirectory(TIFF* tif, uint64_t fileBytes, TifFrameInfo& info)
{
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, compression = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    info.width = width;
    info.height = height;
    info.bitsPerPixel = DecodedDepth(tif, info.alpha);
    info.dpiX = ResolutionToDpi(tif, TIFFTAG_XRESOLUTION);
    info.dpiY = ResolutionToDpi(tif, TIFFTAG_YRESOLUTION);
    std::string error;
    if (!PixelImage::CheckSize(width, height, info.bitsPerPixel, error)) {
        info.error = error;
        return;
    }
    if (!TIFFIsCODECConfigured(compression)) {
        info.error = "unsupported TIFF compression";
        return;
    }
    if (!CodedDataCanFill(compression, width, height, bits, samples, fileBytes)) {
        info.error = "TIFF image larger than its data can fill";
        return;
    }
    const bool tiled = TIFFIsTiled(tif) != 0;
    const uint32_t pieces = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    if (!pieces || !TIFFGetField(tif, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) ||
        !TIFFGetField(tif, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) || !offsets ||
        !counts) {
        info.error = "TIFF image without data";
        return;
    }
    // Written as a subtraction so that an offset plus a byte count cannot overflow. Every strip or
    // tile must end within the file.
    for (uint32_t i = 0; i < pieces; ++i) {
        if (offsets[i] > fileBytes || counts[i] > fileBytes - offsets[i]) {
            info.error = tiled ? "TIFF tile lies outside the file" : "TIFF strip lies outside the file";
            return;
        }
    }
    info.readable = true;
}

} // namespace

// Walks the directory chain from the raw bytes, so a broken chain still yields the pages before
// the break. libtiff is then used only to read each directory's tags.
bool ReadTifFrames(ByteStream* stream, std::vector<TifFrameInfo>& frames, std::string& error)
{
    frames.clear();
    if (!stream || stream->Tell() < 0) {
        error = "invalid file pointer";
        return false;
    }
    Handle handle;
    handle.stream = stream;
    handle.base = stream->Tell();
    const int64_t length = stream->Length();
    const uint64_t fileBytes = length > handle.base ? static_cast<uint64_t>(length - handle.base) : 0;
    uint8_t header[16] = {};
    if (!ReadAt(stream, handle.base, 0, header, 8) || !SniffTif(header, 4)) {
        error = "not a TIFF file";
        return false;
    }
    const bool bigEndian = header[0] == 'M';
    const bool bigTiff = header[2] == 43 || header[3] == 43;
    // Classic TIFF directories use a 2-byte entry count, 12-byte entries and a 4-byte link.
    // BigTIFF uses 8, 20 and 8.
    const int word = bigTiff ? 8 : 4;            // offsets
    const int countBytes = bigTiff ? 8 : 2;      // entry counts
    const int entryBytes = bigTiff ? 20 : 12;
    uint64_t next;
    if (bigTiff) {
        // In a BigTIFF header, bytes 4 and 5 must hold 8, the offset size, and the first
        // directory's offset follows at byte 8.
        if (!ReadAt(stream, handle.base, 0, header, 16) || ReadNumber(header + 4, 2, bigEndian) != 8) {
            error = "not a TIFF file";
            return false;
        }
        next = ReadNumber(header + 8, 8, bigEndian);
    } else {
        next = ReadNumber(header + 4, 4, bigEndian);
    }

    // The chain, with every directory's place and size checked.
    std::vector<uint64_t> offsets;
    std::string chainError;
    std::vector<uint64_t> seen;
    while (next != 0) {
        uint8_t count[8] = {};
        if (next >= fileBytes || !ReadAt(stream, handle.base, next, count, countBytes)) {
            chainError = "TIFF directory lies outside the file";
            break;
        }
        const uint64_t entries = ReadNumber(count, countBytes, bigEndian);
        // Example: a classic directory with 10 entries needs 2 + 120 + 4 = 126 bytes from its
        // start.
        const uint64_t size = countBytes + entries * entryBytes + word;
        // The 0xFFFF limit also keeps entries * entryBytes from overflowing.
        if (entries == 0 || entries > 0xFFFF || size > fileBytes - next) {
            chainError = "TIFF directory lies outside the file";
            break;
        }
        // Directories never overlap: one seen before means a loop.
        auto at = std::lower_bound(seen.begin(), seen.end(), next);
        if (at != seen.end() && *at == next) {
            chainError = "TIFF directories form a loop";
            break;
        }
        seen.insert(at, next);
        offsets.push_back(next);
        uint8_t link[8] = {};
        // The link to the next directory follows right after the last entry.
        if (!ReadAt(stream, handle.base, next + countBytes + entries * entryBytes, link, word)) {
            chainError = "TIFF directory lies outside the file";
            break;
        }
        next = ReadNumber(link, word, bigEndian);
    }
    // A chain broken at its first directory has no pages to report.
    if (offsets.empty()) {
        error = chainError.empty() ? "TIFF file without pages" : chainError;
        return false;
    }

    if (!stream->Seek(static_cast<int>(handle.base), 0)) {
        error = "read error";
        return false;
    }
    // Mode "h" reads only the header, leaving each directory to TIFFSetSubDirectory below.
    TifCloser closer{OpenOnStream(&handle, "rmh")};
    if (!closer.tif) {
        error = handle.error.empty() ? "TIFF header unreadable" : handle.error;
        return false;
    }
    // A broken chain adds one extra frame after the good ones, which carries the chain's error.
    frames.resize(offsets.size() + (chainError.empty() ? 0 : 1));
    for (size_t i = 0; i < offsets.size(); ++i) {
        TifFrameInfo& info = frames[i];
        info.offset = offsets[i];
        // Cleared for each frame, so every message belongs to its own page.
        handle.error.clear();
        if (!TIFFSetSubDirectory(closer.tif, offsets[i])) {
            info.error = handle.error.empty() ? "TIFF directory unreadable" : handle.error;
            continue;
        }
        CheckDirectory(closer.tif, fileBytes, info);
    }
    if (!chainError.empty())
        frames.back().error = chainError;
    return true;
}

bool DecodeTifDirectory(ByteStream* stream, uint64_t offset, PixelImage& out, std::string& error)
{
    out.Clear();
    Handle handle;
    uint8_t header[16] = {};
    if (!OpenTifHandle(stream, handle, header, error))
        return false;
    const int64_t length = stream->Length();
    const bool bigTiff = header[2] == 43 || header[3] == 43;
    if (offset == 0 || (!bigTiff && offset > 0xFFFFFFFFull)) {
        error = "Error: page not present in TIFF file";
        return false;
    }
    // Open the file as if the frame's directory were its first: libtiff then
    // reads that directory directly instead of walking the chain to it.
    const bool bigEndian = header[0] == 'M';
    // The first-directory field is 4 bytes at offset 4 in classic TIFF and 8 bytes at offset 8 in
    // BigTIFF.
    handle.patchAt = bigTiff ? 8 : 4;
    handle.patchLength = bigTiff ? 8 : 4;
    for (int i = 0; i < handle.patchLength; ++i) {
        // The patch is written in the file's byte order. Offset 0x1234 in a little-endian classic
        // file becomes 34 12 00 00.
        int shift = 8 * (bigEndian ? handle.patchLength - 1 - i : i);
        handle.patch[i] = static_cast<uint8_t>(offset >> shift);
    }
    handle.error.clear();
    if (!stream->Seek(static_cast<int>(handle.base), 0)) {
        error = "read error";
        return false;
    }
    TifCloser closer{OpenOnStream(&handle, "rm")};
    TIFF* tif = closer.tif;
    if (!tif) {
        error = handle.error.empty() ? "Error: page not present in TIFF file" : handle.error;
        return false;
    }
    // Errors from opening are dropped, so that later only decoding errors count.
    handle.error.clear();

    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, photometric = 0xFFFF, orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    // An early size check at 1, 4 or 8 bits, before the layout is chosen. Each layout path checks
    // again at its own depth.
    if (!PixelImage::CheckSize(width, height, bits == 1 ? 1 : bits <= 4 ? 4 : 8, error))
        return false;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    // (A stream that cannot tell its length is not bounded here.)
    const uint64_t fileBytes = length < 0 ? UINT64_MAX / 65536 : length > handle.base ? length - handle.base : 0;
    if (!CodedDataCanFill(compression, width, height, bits, samples, fileBytes)) {
        error = "TIFF image larger than its data can fill";
        return false;
    }

    bool paletteLayout = samples == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8) &&
                         (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK ||
                          photometric == PHOTOMETRIC_PALETTE) &&
                         orientation == ORIENTATION_TOPLEFT;
    uint16_t planar = PLANARCONFIG_CONTIG, extraCount = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    // Alpha needs exactly four samples, the fourth being the only extra sample.
    bool alpha = samples == 4 && extraCount == 1 && extraTypes &&
                 (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA);
    // Old-style JPEG and any other photometric, depth, orientation or planar layout go to
    // libtiff's RGBA reader instead.
    bool rgbLayout = bits == 8 && photometric == PHOTOMETRIC_RGB && planar == PLANARCONFIG_CONTIG &&
                     orientation == ORIENTATION_TOPLEFT && compression != COMPRESSION_OJPEG &&
                     (samples == 3 || alpha);
    bool ok;
    if (paletteLayout)
        ok = ReadPaletteLayout(tif, width, height, bits, photometric, out, handle, error);
    else if (rgbLayout)
        ok = ReadRgbLayout(tif, width, height, samples, alpha, alpha && extraTypes[0] == EXTRASAMPLE_ASSOCALPHA, out,
                           handle, error);
    else
        ok = ReadColourLayout(tif, width, height, out, handle, error);
    // Some codecs report damaged data as an error yet hand back filled
    // rows; such data is refused as well.
    if (ok && !handle.error.empty()) {
        error = handle.error;
        ok = false;
    }
    if (!ok) {
        out.Clear();
        return false;
    }
    out.SetDpiX(ResolutionToDpi(tif, TIFFTAG_XRESOLUTION));
    out.SetDpiY(ResolutionToDpi(tif, TIFFTAG_YRESOLUTION));
    return true;
}

// The handle lives as long as the writer, because the open TIFF keeps a pointer to it as its
// client data.
TifWriter::TifWriter() : handle_(new TifStreamHandle), tif_(nullptr) {}

TifWriter::~TifWriter()
{
    // Closed before the handle is freed, because closing may still write through it.
    Close();
    delete handle_;
}

bool TifWriter::Open(ByteStream* stream, std::string& error)
{
    if (tif_) {
        error = "initialization fail";
        return false;
    }
    if (!stream) {
        error = "null file handler";
        return false;
    }
    handle_->stream = stream;
    // Offsets are measured from where the stream stands at opening.
    handle_->base = Position(stream);
    handle_->error.clear();
    tif_ = OpenOnStream(handle_, "w");
    if (!tif_) {
        error = "initialization fail";
        return false;
    }
    return true;
}

// Can be called again, and returns true when nothing is open. Otherwise it returns true unless
// libtiff kept an error since the last page began, and it flushes the stream after the final bytes
// are written.
bool TifWriter::Close()
{
    if (!tif_)
        return true;
    TIFFClose(tif_);
    tif_ = nullptr;
    bool ok = handle_->error.empty();
    if (handle_->stream)
        handle_->stream->Flush();
    return ok;
}

bool TifWriter::WritePage(const PixelImage& image, int pageNumber, bool multiPage, int jpegQuality,
                          std::string& error)
{
    if (!tif_) {
        error = "initialization fail";
        return false;
    }
    if (!image.IsValid()) {
        error = "null image!!!";
        return false;
    }
    TIFF* tif = tif_;
    handle_->error.clear();
    const int bpp = image.BitsPerPixel();
    const uint32_t width = static_cast<uint32_t>(image.Width());
    const uint32_t height = static_cast<uint32_t>(image.Height());
    const std::vector<PaletteEntry>& palette = image.Palette();
    const bool alpha = bpp == 24 && image.HasAlpha();
    bool invert = false;

    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    // 24-bit images are written as 3 samples of 8 bits, or 4 with alpha. Other depths are written
    // as one sample of that depth.
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, bpp == 24 ? (alpha ? 4 : 3) : 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bpp == 24 ? 8 : bpp);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    if (bpp == 1) {
        // Zero is white: when entry 0 is the darker colour the bits flip.
        auto luminance = [](const PaletteEntry& e) { return e.red * 299 + e.green * 587 + e.blue * 114; };
        // Luminance is weighted 299, 587 and 114. Black as entry 0 (0) below white as entry 1
        // (255000) sets invert, so black pixels are written as 1 bits.
        invert = palette.size() >= 2 && luminance(palette[0]) < luminance(palette[1]);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    } else if (bpp == 4 || bpp == 8) {
        if (image.IsGreyScale()) {
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        } else {
            size_t entries = static_cast<size_t>(1) << bpp;
            std::vector<uint16_t> r(entries, 0), g(entries, 0), b(entries, 0);
            for (size_t i = 0; i < entries && i < palette.size(); ++i) {
                // Multiplying by 257 stretches 8 bits to 16: 255 becomes 65535. Entries the
                // palette lacks stay black.
                r[i] = static_cast<uint16_t>(palette[i].red * 257);
                g[i] = static_cast<uint16_t>(palette[i].green * 257);
                b[i] = static_cast<uint16_t>(palette[i].blue * 257);
            }
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
            TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
        }
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        if (bpp == 8)
            TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    } else {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        // Quality is kept within 1 to 100: 0 becomes 1 and 150 becomes 100.
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, jpegQuality < 1 ? 1 : jpegQuality > 100 ? 100 : jpegQuality);
        if (alpha) {
            uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            // Alpha is declared unassociated, since colours are written as stored, without
            // multiplying.
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
    }
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(image.DpiX()));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(image.DpiY()));
    if (multiPage)
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    // Both values are the page number, cut to 16 bits.
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(pageNumber), static_cast<uint16_t>(pageNumber));
    char name[32];
    snprintf(name, sizeof(name), "Page %d", pageNumber);
    TIFFSetField(tif, TIFFTAG_PAGENAME, name);

    // 24-bit rows are built in RGB or RGBA order. Other depths copy the image's whole stride,
    // padding included.
    std::vector<uint8_t> line(bpp == 24 ? static_cast<size_t>(width) * (alpha ? 4 : 3) : image.Stride());
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* src = image.Row(static_cast<int>(y));
        if (bpp == 24) {
            const uint8_t* a = alpha ? image.AlphaRow(static_cast<int>(y)) : nullptr;
            size_t n = alpha ? 4 : 3;
            for (uint32_t x = 0; x < width; ++x) {
                line[n * x] = src[3 * x + 2];
                line[n * x + 1] = src[3 * x + 1];
                line[n * x + 2] = src[3 * x];
                if (a)
                    line[n * x + 3] = a[x];
            }
        } else if (invert) {
            // Every byte is flipped, including the padding past the last pixel.
            for (size_t i = 0; i < line.size(); ++i)
                line[i] = static_cast<uint8_t>(~src[i]);
        } else {
            memcpy(line.data(), src, line.size());
        }
        // Rows go out in order, top to bottom, one call each.
        if (TIFFWriteScanline(tif, line.data(), y, 0) < 0) {
            error = "Error saving TIFF file";
            return false;
        }
    }
    // Writing the directory ends the page. The next WritePage sets the tags of a new one.
    if (!TIFFWriteDirectory(tif)) {
        error = "Error saving TIFF directory";
        return false;
    }
    return true;
}
