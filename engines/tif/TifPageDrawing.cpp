#include "engines/tif/TifPageDrawing.h"

#include <gdiplus.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engines/image/RasterImage.h"
#include "platform/Arithmetic.h"
#include "platform/DibMemory.h"

namespace {

constexpr int kTwipsPerInch = 1440;

int ClampToInt(long long v)
{
    return v > INT_MAX ? INT_MAX : v < 0 ? 0 : static_cast<int>(v);
}

// Screen drawing through GDI+: high-quality interpolation, the rotation as a
// world transform about the anchor.
bool DrawWithGdiplus(HDC dc, int width, int height, std::vector<DWORD>& bits, const PagePlacement& p)
{
    using namespace Gdiplus;
    GpGraphics* graphics = nullptr;
    if (DllExports::GdipCreateFromHDC(dc, &graphics) != Ok || !graphics)
        return false;
    GpBitmap* bitmap = nullptr;
    GpImageAttributes* attributes = nullptr;
    bool ok = DllExports::GdipCreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppRGB,
                                                    reinterpret_cast<BYTE*>(bits.data()), &bitmap) == Ok;
    if (ok) {
        DllExports::GdipSetSmoothingMode(graphics, SmoothingModeHighQuality);
        DllExports::GdipSetCompositingMode(graphics, CompositingModeSourceOver);
        DllExports::GdipSetCompositingQuality(graphics, CompositingQualityHighQuality);
        DllExports::GdipSetInterpolationMode(graphics, InterpolationModeHighQuality);
        DllExports::GdipTranslateWorldTransform(graphics, static_cast<REAL>(p.anchor.x),
                                                static_cast<REAL>(p.anchor.y), MatrixOrderPrepend);
        DllExports::GdipRotateWorldTransform(graphics, static_cast<REAL>(p.angle), MatrixOrderPrepend);
        // Mirrored edges keep the interpolation from fading the border.
        if (DllExports::GdipCreateImageAttributes(&attributes) == Ok)
            DllExports::GdipSetImageAttributesWrapMode(attributes, WrapModeTileFlipXY, 0, FALSE);
        ok = DllExports::GdipDrawImageRectRectI(graphics, bitmap, 0, 0, p.extentWidth, p.extentHeight, 0, 0, width,
                                                height, UnitPixel, attributes, nullptr, nullptr) == Ok;
        DllExports::GdipFlush(graphics, FlushIntentionSync);
    }
    if (attributes)
        DllExports::GdipDisposeImageAttributes(attributes);
    if (bitmap)
        DllExports::GdipDisposeImage(bitmap);
    DllExports::GdipDeleteGraphics(graphics);
    return ok;
}

// Printer drawing through GDI: the pixels are turned first (multiples of 90
// degrees are exact), then stretched into the covered box.
bool DrawWithGdi(HDC dc, int width, int height, const std::vector<DWORD>& bits, const PagePlacement& p)
{
    const std::vector<DWORD>* source = &bits;
    std::vector<DWORD> turned;
    int tw = width, th = height;
    if (p.angle != 0) {
        try {
            turned.resize(bits.size());
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (p.angle == 180) {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    turned[static_cast<size_t>(height - 1 - y) * width + (width - 1 - x)] =
                        bits[static_cast<size_t>(y) * width + x];
        } else {
            tw = height;
            th = width;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // 90: (x, y) -> (h - 1 - y, x); 270: (x, y) -> (y, w - 1 - x).
                    int nx = p.angle == 90 ? height - 1 - y : y;
                    int ny = p.angle == 90 ? x : width - 1 - x;
                    turned[static_cast<size_t>(ny) * tw + nx] = bits[static_cast<size_t>(y) * width + x];
                }
        }
        source = &turned;
    }
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = tw;
    info.bmiHeader.biHeight = -th;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    int saved = SaveDC(dc);
    SetStretchBltMode(dc, COLORONCOLOR);
    int lines = StretchDIBits(dc, p.box.left, p.box.top, p.box.right - p.box.left, p.box.bottom - p.box.top, 0, 0,
                              tw, th, source->data(), &info, DIB_RGB_COLORS, SRCCOPY);
    RestoreDC(dc, saved);
    return lines > 0;
}

// --- shrinking a page for the screen --------------------------------------
//
// Every target pixel is the mean of the page pixels its area covers, each
// channel rounded to nearest: target column ox covers the page columns x
// with x * outWidth / w == ox, target row oy the page rows from
// oy * h / outHeight up to (oy + 1) * h / outHeight.  The rows of one target
// row are first added up per page column (in runs the compiler turns into
// vector code), then the page columns of each target pixel.  Only sums a
// few rows wide are held besides the result.

// (s + n / 2) / n for n >= 1, by a multiplication where that is exact: the
// sums of a mean are at most 255 n, so x = s + n / 2 < 256 n, and with
// m = 2^40 / n + 1 the error of x m / 2^40 against x / n is below
// x / 2^40 < 1 / n when n < 65536, too small to reach the next integer.
class Mean {
public:
    explicit Mean(uint32_t n) : n_(n), m_(n < 65536 ? (1ull << 40) / n + 1 : 0) {}
    uint32_t operator()(uint32_t s) const
    {
        const uint64_t x = static_cast<uint64_t>(s) + n_ / 2;
        return static_cast<uint32_t>(m_ ? (x * m_) >> 40 : x / n_);
    }

private:
    uint32_t n_;
    uint64_t m_;
};

// The means of small pixel counts looked up instead of worked out: for n up
// to kTabled pixels, table[s] = (s + n / 2) / n for every sum s <= 255 n
// (at most 8 KB a table, made when first needed).  Null for larger n.
class MeanTables {
public:
    const uint8_t* For(uint32_t n)
    {
        if (n == 0 || n > kTabled)
            return nullptr;
        std::vector<uint8_t>& table = tables_[n];
        if (table.empty()) {
            table.resize(255 * n + 1);
            for (uint32_t sum = 0; sum <= 255 * n; ++sum)
                table[sum] = static_cast<uint8_t>((sum + n / 2) / n);
        }
        return table.data();
    }

private:
    static constexpr uint32_t kTabled = 32;
    std::vector<uint8_t> tables_[kTabled + 1];
};

// The page columns of each target column: target column ox covers
// [first[ox], first[ox + 1]).  A column covers w / outWidth page columns or
// one more.
std::vector<int> TargetColumns(int w, int outWidth)
{
    std::vector<int> first(static_cast<size_t>(outWidth) + 1);
    for (int ox = 0; ox <= outWidth; ++ox)
        first[static_cast<size_t>(ox)] =
            static_cast<int>((static_cast<long long>(ox) * w + outWidth - 1) / outWidth);
    return first;
}

// 1 for each target column that covers one page column more than `narrow`
// (the fewest any covers), 0 for the others.
std::vector<uint8_t> WiderColumns(const std::vector<int>& first, int narrow)
{
    std::vector<uint8_t> wider(first.size() - 1);
    for (size_t ox = 0; ox < wider.size(); ++ox)
        wider[ox] = first[ox + 1] - first[ox] != narrow;
    return wider;
}

// The end of the page rows of target row oy.
int RowsEnd(int oy, int h, int outHeight)
{
    return static_cast<int>(static_cast<long long>(oy + 1) * h / outHeight);
}

// acc[i] += src[i]: in blocks of 16, which the compiler vectorises (the
// two never overlap).
void AddBytes(uint16_t* __restrict acc, const uint8_t* __restrict src, size_t n)
{
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
        for (int k = 0; k < 16; ++k)
            acc[i + k] = static_cast<uint16_t>(acc[i + k] + src[i + k]);
    for (; i < n; ++i)
        acc[i] = static_cast<uint16_t>(acc[i] + src[i]);
}

// n pixels of one colour, four to a store where the processor has them.
void FillPixels(DWORD* to, int n, DWORD colour)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i four = _mm_set1_epi32(static_cast<int>(colour));
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), four);
#endif
    for (; i < n; ++i)
        to[i] = colour;
}

// Where a shrink puts its rows: a band of `rows` rows, `stride` pixels from
// one row to the next (negative for memory that runs bottom-up), handed to
// `flush` (with the target row it starts at and its row count) each time it
// is full and at the end.  A band of all the rows holds the whole shrunk
// image.
struct ShrinkOutput {
    DWORD* band;
    std::ptrdiff_t stride;
    int rows;
    std::function<bool(int first, int count)> flush;

    DWORD* Row(int oy) const { return band + static_cast<std::ptrdiff_t>(oy % rows) * stride; }
    // After target row oy is written.
    bool Done(int oy, int height) const
    {
        return ((oy + 1) % rows != 0 && oy + 1 != height) || flush(oy - oy % rows, oy % rows + 1);
    }
};

// Any page: every row rendered to 32 bits over the background (or, for
// 24-bit pages without alpha, its bytes taken as they are), the blue, green
// and red of each page column added up in 16 bits (folded into the target
// sums at the latest every 257 rows, before they could overflow).
bool ShrinkAnyPage(const RasterImage& image, COLORREF background, int outWidth, int outHeight,
                   const ShrinkOutput& out)
{
    constexpr int kRowsPerFold = 257; // 257 x 255 fits 16 bits
    const int w = image.GetWidth(), h = image.GetHeight();
    const PixelImage& pixels = image.Pixels();
    const bool direct = image.GetBitsPerPixel() == 24 && !image.HasAlpha();
    const std::vector<int> first = TargetColumns(w, outWidth);
    std::vector<uint16_t> columns(static_cast<size_t>(w) * 3, 0);
    std::vector<uint32_t> sums(static_cast<size_t>(outWidth) * 3);
    std::vector<DWORD> row(direct ? 0 : static_cast<size_t>(w));
    std::vector<uint8_t> bytes(direct ? 0 : static_cast<size_t>(w) * 3);
    RasterImage::BgraRows rows(image, background);

    auto fold = [&] {
        const uint16_t* c = columns.data();
        for (int ox = 0; ox < outWidth; ++ox) {
            uint32_t b = 0, g = 0, r = 0;
            for (const uint16_t* end = columns.data() + 3 * static_cast<size_t>(first[static_cast<size_t>(ox) + 1]);
                 c < end; c += 3) {
                b += c[0];
                g += c[1];
                r += c[2];
            }
            uint32_t* s = &sums[static_cast<size_t>(ox) * 3];
            s[0] += b;
            s[1] += g;
            s[2] += r;
        }
        std::fill(columns.begin(), columns.end(), 0);
    };

    const int narrow = w / outWidth;
    const std::vector<uint8_t> wider = WiderColumns(first, narrow);
    MeanTables means;
    int y = 0;
    for (int oy = 0; oy < outHeight; ++oy) {
        const int end = RowsEnd(oy, h, outHeight);
        const uint32_t down = static_cast<uint32_t>(end - y);
        std::fill(sums.begin(), sums.end(), 0u);
        for (int pending = 0; y < end; ++y) {
            if (direct) {
                AddBytes(columns.data(), pixels.Row(y), columns.size());
            } else {
                rows.Render(y, row.data());
                for (int x = 0; x < w; ++x) {
                    const DWORD p = row[static_cast<size_t>(x)];
                    bytes[3 * static_cast<size_t>(x)] = static_cast<uint8_t>(p);
                    bytes[3 * static_cast<size_t>(x) + 1] = static_cast<uint8_t>(p >> 8);
                    bytes[3 * static_cast<size_t>(x) + 2] = static_cast<uint8_t>(p >> 16);
                }
                AddBytes(columns.data(), bytes.data(), bytes.size());
            }
            if (++pending == kRowsPerFold || y + 1 == end) {
                fold();
                pending = 0;
            }
        }
        const uint32_t nNarrow = static_cast<uint32_t>(narrow) * down, nWide = static_cast<uint32_t>(narrow + 1) * down;
        DWORD* dst = out.Row(oy);
        const uint8_t* looked[2] = {means.For(nNarrow), means.For(nWide)};
        if (looked[0] && looked[1]) {
            for (int ox = 0; ox < outWidth; ++ox) {
                const uint8_t* mean = looked[wider[static_cast<size_t>(ox)]];
                const uint32_t* s = &sums[static_cast<size_t>(ox) * 3];
                dst[ox] = mean[s[0]] | (static_cast<DWORD>(mean[s[1]]) << 8) | (static_cast<DWORD>(mean[s[2]]) << 16);
            }
        } else {
            const Mean meanNarrow(nNarrow), meanWide(nWide);
            for (int ox = 0; ox < outWidth; ++ox) {
                const Mean& mean = wider[static_cast<size_t>(ox)] ? meanWide : meanNarrow;
                const uint32_t* s = &sums[static_cast<size_t>(ox) * 3];
                dst[ox] = mean(s[0]) | (mean(s[1]) << 8) | (mean(s[2]) << 16);
            }
        }
        if (!out.Done(oy, outHeight))
            return false;
    }
    return true;
}

// A bilevel page without alpha, in few passes over its bits.  The ones of
// each target column are counted in one byte per target column: each page
// byte adds, in one 64-bit addition from its first target column on, the
// counts its 8 pixels give to that column and the next ones (a table per
// way the 8 pixels fall into columns).  A target column of at most `widest` page
// columns gains at most `widest` a row, so the bytes are folded into wider
// counts every 255 / widest rows.  A target pixel's colour is a mix of the
// two palette colours by its count of ones, from a table per pixel count.
// False with `drawn` still false when the page is shrunk too far across
// for the byte counts (more than 32 page columns to a target column):
// ShrinkAnyPage does those.  (False once rows were drawn: a band could not
// be handed on.)
bool ShrinkBilevelPage(const RasterImage& image, int outWidth, int outHeight, const ShrinkOutput& out,
                       bool& drawn)
{
    const int w = image.GetWidth(), h = image.GetHeight();
    const int narrow = w / outWidth;
    const int widest = w % outWidth ? narrow + 1 : narrow;
    if (widest > 32)
        return false;
    const int rowsPerFold = 255 / widest;
    const PixelImage& pixels = image.Pixels();
    const std::vector<int> first = TargetColumns(w, outWidth);
    std::vector<int> column(static_cast<size_t>(w));
    const std::vector<uint8_t> wider = WiderColumns(first, narrow);
    for (int ox = 0; ox < outWidth; ++ox)
        for (int x = first[static_cast<size_t>(ox)]; x < first[static_cast<size_t>(ox) + 1]; ++x)
            column[static_cast<size_t>(x)] = ox;

    // Per page byte: its first target column and its table.  The 8 pixels of
    // a byte step to the next target column or stay (a shrink never skips
    // one), so 7 bits say how they fall: 128 tables at most.
    const int bytes = (w + 7) / 8;
    std::vector<int> base(static_cast<size_t>(bytes));
    std::vector<uint32_t> tableOf(static_cast<size_t>(bytes));
    std::vector<uint64_t> tables;
    int tableFor[128];
    std::fill(std::begin(tableFor), std::end(tableFor), -1);
    for (int b = 0; b < bytes; ++b) {
        const int x0 = 8 * b;
        int steps = 0;
        for (int k = 1; k < 8 && x0 + k < w; ++k)
            if (column[static_cast<size_t>(x0 + k)] != column[static_cast<size_t>(x0 + k - 1)])
                steps |= 1 << (k - 1);
        if (tableFor[steps] < 0) {
            tableFor[steps] = static_cast<int>(tables.size());
            uint64_t lane[8];
            for (int k = 0, at = 0; k < 8; ++k) {
                if (k > 0 && (steps & (1 << (k - 1))))
                    ++at;
                lane[k] = 1ull << (8 * at);
            }
            tables.resize(tables.size() + 256);
            uint64_t* table = &tables[static_cast<size_t>(tableFor[steps])];
            for (int v = 1; v < 256; ++v) {
                int k = 0;
                while (!(v & (0x80 >> k)))
                    ++k;
                table[v] = table[v & ~(0x80 >> k)] + lane[k];
            }
        }
        base[static_cast<size_t>(b)] = column[static_cast<size_t>(x0)];
        tableOf[static_cast<size_t>(b)] = static_cast<uint32_t>(tableFor[steps]);
    }
    // Bits past the last pixel of a row are not pixels.
    const uint8_t lastMask = static_cast<uint8_t>(0xFF << (8 * bytes - w));

    DWORD colours[2];
    for (int i = 0; i < 2; ++i) {
        RGBQUAD c = image.GetPaletteColor(i);
        colours[i] = c.rgbBlue | (static_cast<DWORD>(c.rgbGreen) << 8) | (static_cast<DWORD>(c.rgbRed) << 16);
    }
    auto mix = [&](uint32_t ones, uint32_t n, const Mean& mean) {
        DWORD mixed = 0;
        for (int shift = 0; shift < 24; shift += 8)
            mixed |= mean(((colours[0] >> shift) & 0xFF) * (n - ones) + ((colours[1] >> shift) & 0xFF) * ones)
                     << shift;
        return mixed;
    };
    // The colours of n pixels with 0 to n ones, kept for the few n a shrink
    // has (up to 4096 pixels; larger means are mixed as they come).
    constexpr uint32_t kTabledPixels = 4096;
    std::vector<std::vector<DWORD>> mixes;
    auto mixesFor = [&](uint32_t n) -> const DWORD* {
        if (n > kTabledPixels)
            return nullptr;
        if (mixes.size() <= n)
            mixes.resize(n + 1);
        std::vector<DWORD>& m = mixes[n];
        if (m.empty()) {
            const Mean mean(n);
            m.resize(n + 1);
            for (uint32_t ones = 0; ones <= n; ++ones)
                m[ones] = mix(ones, n, mean);
        }
        return m.data();
    };

    // The counts, 8 target columns to a 64-bit word (target column c is
    // byte c % 8 of word c / 8), one spare word for the last additions.
    const size_t words = static_cast<size_t>(outWidth) / 8 + 2;
    std::vector<uint64_t> countWords(words, 0);
    const uint8_t* counts = reinterpret_cast<const uint8_t*>(countWords.data());
    std::vector<uint32_t> folded(static_cast<size_t>(outWidth), 0);
    int y = 0;
    for (int oy = 0; oy < outHeight; ++oy) {
        const int end = RowsEnd(oy, h, outHeight);
        const uint32_t down = static_cast<uint32_t>(end - y);
        bool ink = false, wide = false;
        for (int pending = 0; y < end; ++y) {
            const uint8_t* src = pixels.Row(y);
            // The counts of the word in hand and of the next are gathered in
            // registers and added to memory when the bytes move on (adding
            // each byte's unaligned word to memory makes every addition wait
            // for the previous one's store).
            uint64_t low = 0, high = 0;
            size_t word = 0;
            for (int b = 0; b < bytes; ++b) {
                // Runs of white are passed 8 bytes at a time.
                if (b + 8 < bytes) {
                    uint64_t eight;
                    memcpy(&eight, src + b, 8);
                    if (!eight) {
                        b += 7;
                        continue;
                    }
                }
                const uint8_t v = b + 1 < bytes ? src[b] : static_cast<uint8_t>(src[b] & lastMask);
                if (!v)
                    continue;
                const unsigned first = static_cast<unsigned>(base[static_cast<size_t>(b)]);
                const size_t at = first / 8;
                if (at != word) {
                    countWords[word] += low;
                    countWords[word + 1] += high;
                    low = high = 0;
                    word = at;
                }
                const uint64_t add = tables[tableOf[static_cast<size_t>(b)] + v];
                const unsigned shift = 8 * (first % 8);
                low += add << shift;
                high += (add >> 1) >> (63 - shift); // add >> (64 - shift), 0 for shift 0
                ink = true;
            }
            countWords[word] += low;
            countWords[word + 1] += high;
            if (++pending == rowsPerFold && y + 1 < end) {
                for (int ox = 0; ox < outWidth; ++ox)
                    folded[static_cast<size_t>(ox)] += counts[static_cast<size_t>(ox)];
                std::fill(countWords.begin(), countWords.end(), 0);
                wide = true;
                pending = 0;
            }
        }
        DWORD* dst = out.Row(oy);
        if (!ink) {
            FillPixels(dst, outWidth, colours[0]);
        } else {
            const uint32_t nNarrow = static_cast<uint32_t>(narrow) * down;
            const uint32_t nWide = static_cast<uint32_t>(narrow + 1) * down;
            const DWORD* mixes[2] = {mixesFor(nNarrow), mixesFor(nWide)};
            if (wide || !mixes[0] || !mixes[1]) {
                const Mean meanNarrow(nNarrow), meanWide(nWide);
                for (int ox = 0; ox < outWidth; ++ox) {
                    const bool isWide = wider[static_cast<size_t>(ox)] != 0;
                    uint32_t ones = counts[static_cast<size_t>(ox)];
                    if (wide) {
                        ones += folded[static_cast<size_t>(ox)];
                        folded[static_cast<size_t>(ox)] = 0;
                    }
                    const DWORD* table = mixes[isWide];
                    dst[ox] = table ? table[ones] : mix(ones, isWide ? nWide : nNarrow, isWide ? meanWide : meanNarrow);
                }
            } else {
                // The common case: counts of one byte, colours from the
                // tables; eight target columns without a one at a time.
                DWORD* __restrict to = dst;
                const uint8_t* __restrict from = counts;
                const uint8_t* __restrict isWide = wider.data();
                const int whole = outWidth & ~7;
                for (int ox = 0; ox < whole; ox += 8) {
                    if (!countWords[static_cast<size_t>(ox) / 8]) {
                        FillPixels(to + ox, 8, colours[0]);
                        continue;
                    }
                    for (int k = ox; k < ox + 8; ++k)
                        to[k] = mixes[isWide[k]][from[k]];
                }
                for (int ox = whole; ox < outWidth; ++ox)
                    to[ox] = mixes[isWide[ox]][from[ox]];
            }
            std::fill(countWords.begin(), countWords.end(), 0);
        }
        drawn = true;
        if (!out.Done(oy, outHeight))
            return false;
    }
    return true;
}

// The image shrunk to outWidth x outHeight (no larger than the image).
bool RenderShrunk(const RasterImage& image, COLORREF background, int outWidth, int outHeight,
                  const ShrinkOutput& out)
{
    bool drawn = false;
    if (image.GetBitsPerPixel() == 1 && !image.HasAlpha()) {
        const bool ok = ShrinkBilevelPage(image, outWidth, outHeight, out, drawn);
        if (ok || drawn)
            return ok;
    }
    return ShrinkAnyPage(image, background, outWidth, outHeight, out);
}

// The size in device pixels that the placed page covers on the context,
// in the image's own orientation.
SIZE DeviceExtent(HDC dc, const PagePlacement& p)
{
    POINT corners[2] = {{0, 0}, {p.extentWidth, p.extentHeight}};
    if (!LPtoDP(dc, corners, 2))
        return {p.extentWidth, p.extentHeight};
    return {std::abs(corners[1].x - corners[0].x), std::abs(corners[1].y - corners[0].y)};
}

// Target rows copied to the screen at a time (a band of a screen's width
// stays in the processor's cache).
constexpr int kBandRows = 64;

// True when the placed box is w x h device pixels, as a plain context maps
// it: a copy of the shrunk pixels is then one for one.
bool OneForOne(HDC dc, const PagePlacement& p, int w, int h)
{
    if (GetGraphicsMode(dc) != GM_COMPATIBLE || p.box.right - p.box.left != w || p.box.bottom - p.box.top != h)
        return false;
    POINT corners[2] = {{p.box.left, p.box.top}, {p.box.right, p.box.bottom}};
    return LPtoDP(dc, corners, 2) && corners[1].x - corners[0].x == w && corners[1].y - corners[0].y == h;
}

} // namespace

int NormaliseRotation(int rotation)
{
    int angle = (rotation - rotation % 90) % 360;
    return angle < 0 ? angle + 360 : angle;
}

PagePlacement PlacePage(int imageWidth, int imageHeight, int dpiX, int dpiY, int targetWidth, int targetHeight,
                        int rotation)
{
    PagePlacement p;
    const int rx = dpiX > 0 ? dpiX : 96;
    const int ry = dpiY > 0 ? dpiY : rx;
    const int gx = Gcd(kTwipsPerInch, rx), gy = Gcd(kTwipsPerInch, ry);
    p.naturalWidth = ClampToInt(static_cast<long long>(imageWidth) * (kTwipsPerInch / gx) / (rx / gx));
    p.naturalHeight = ClampToInt(static_cast<long long>(imageHeight) * (kTwipsPerInch / gy) / (ry / gy));
    p.angle = NormaliseRotation(rotation);
    const bool turned = p.angle == 90 || p.angle == 270;
    const long long tw = std::max(targetWidth, 0), th = std::max(targetHeight, 0);
    // The turned page's sides, shrunk as a whole (never enlarged) until both
    // fit the target: the page keeps its own proportions.
    long long across = turned ? p.naturalHeight : p.naturalWidth;
    long long down = turned ? p.naturalWidth : p.naturalHeight;
    if (across > tw || down > th) {
        if (across * th > down * tw) { // the width limits
            down = across > 0 ? (down * tw + across / 2) / across : 0;
            across = tw;
        } else {
            across = down > 0 ? (across * th + down / 2) / down : 0;
            down = th;
        }
        across = std::min(across, tw);
        down = std::min(down, th);
    }
    const int left = static_cast<int>((tw - across) / 2), top = static_cast<int>((th - down) / 2);
    p.box = {left, top, left + static_cast<int>(across), top + static_cast<int>(down)};
    p.extentWidth = static_cast<int>(turned ? down : across);
    p.extentHeight = static_cast<int>(turned ? across : down);
    switch (p.angle) {
    case 90: p.anchor = {p.box.right, p.box.top}; break;
    case 180: p.anchor = {p.box.right, p.box.bottom}; break;
    case 270: p.anchor = {p.box.left, p.box.bottom}; break;
    default: p.anchor = {p.box.left, p.box.top}; break;
    }
    return p;
}

void FillArea(HDC dc, const RECT& area, COLORREF colour, const RECT* around)
{
    HBRUSH brush = CreateSolidBrush(colour);
    if (!brush)
        return;
    if (!around) {
        FillRect(dc, &area, brush);
    } else {
        const RECT box = *around;
        const RECT parts[4] = {
            {area.left, area.top, area.right, std::min(area.bottom, box.top)},
            {area.left, std::max(area.top, box.bottom), area.right, area.bottom},
            {area.left, std::max(area.top, box.top), std::min(area.right, box.left), std::min(area.bottom, box.bottom)},
            {std::max(area.left, box.right), std::max(area.top, box.top), area.right, std::min(area.bottom, box.bottom)},
        };
        for (const RECT& part : parts)
            if (part.left < part.right && part.top < part.bottom)
                FillRect(dc, &part, brush);
    }
    DeleteObject(brush);
}

std::vector<DWORD> DrawMemory::Take()
{
    std::lock_guard<std::mutex> lock(lock_);
    return std::move(kept_);
}

void DrawMemory::Give(std::vector<DWORD> block)
{
    if (block.capacity() * sizeof(DWORD) > kKeptBytes)
        return;
    std::lock_guard<std::mutex> lock(lock_);
    if (block.capacity() > kept_.capacity())
        kept_.swap(block);
}

namespace {

bool DrawInto(HDC dc, bool printing, const RasterImage& image, const PagePlacement& placement, COLORREF background,
              std::vector<DWORD>& bits, const RECT* area)
{
    if (!printing) {
        // A page shown smaller than its pixels is shrunk to the pixels it
        // covers first, straight from the decoded page: the full-size
        // 32-bit copy is never made.  What is left is a copy of one pixel
        // for one, turned by a multiple of 90 degrees, which plain GDI
        // does exactly.
        const SIZE device = DeviceExtent(dc, placement);
        const int w = std::max(1, std::min<int>(device.cx, image.GetWidth()));
        const int h = std::max(1, std::min<int>(device.cy, image.GetHeight()));
        if (w < image.GetWidth() || h < image.GetHeight()) {
            // Every pixel of the box is written: the memory needs no
            // clearing, and the background is needed around it only.
            if (area)
                FillArea(dc, *area, background, &placement.box);
            if (placement.angle != 0 || !OneForOne(dc, placement, w, h)) {
                bits.resize(static_cast<size_t>(w) * h);
                if (!RenderShrunk(image, background, w, h, {bits.data(), w, h, [](int, int) { return true; }}))
                    return false;
                return DrawWithGdi(dc, w, h, bits, placement);
            }
            // Upright and one for one onto a DIB section's memory: the
            // shrink writes its rows there itself (the background was
            // filled through GDI before; the memory lookup flushed it).
            const DibMemory dib = FindDibMemory(dc);
            const RECT& box = placement.box;
            if (dib.bits && box.left >= 0 && box.top >= 0 && box.right <= dib.width && box.bottom <= dib.height) {
                const std::ptrdiff_t pixelsPerRow = static_cast<std::ptrdiff_t>(dib.rowBytes / 4);
                return RenderShrunk(image, background, w, h,
                                    {reinterpret_cast<DWORD*>(dib.Row(box.top)) + box.left,
                                     dib.bottomUp ? -pixelsPerRow : pixelsPerRow, h, [](int, int) { return true; }});
            }
            // Upright and one for one elsewhere: copied to the context in
            // bands as they are shrunk, which keeps the pixels in the
            // processor's cache between the two.
            const int rows = std::min(h, kBandRows);
            bits.resize(static_cast<size_t>(w) * rows);
            BITMAPINFO info = {};
            info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            info.bmiHeader.biWidth = w;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = BI_RGB;
            const int saved = SaveDC(dc);
            SetStretchBltMode(dc, COLORONCOLOR);
            const bool ok = RenderShrunk(image, background, w, h, {bits.data(), w, rows, [&](int first, int count) {
                                             info.bmiHeader.biHeight = -count;
                                             return StretchDIBits(dc, placement.box.left, placement.box.top + first,
                                                                  w, count, 0, 0, w, count, bits.data(), &info,
                                                                  DIB_RGB_COLORS, SRCCOPY) > 0;
                                         }});
            RestoreDC(dc, saved);
            return ok;
        }
    }
    if (area)
        FillArea(dc, *area, background);
    if (!image.RenderBgra(printing ? RGB(255, 255, 255) : background, bits))
        return false;
    if (!printing && DrawWithGdiplus(dc, image.GetWidth(), image.GetHeight(), bits, placement))
        return true;
    return DrawWithGdi(dc, image.GetWidth(), image.GetHeight(), bits, placement);
}

} // namespace

bool DrawPlacedPage(HDC dc, bool printing, const RasterImage& image, const PagePlacement& placement,
                    COLORREF background, DrawMemory* memory, const RECT* area)
{
    if (!dc)
        return false;
    if (!image.IsValid() || placement.extentWidth <= 0 || placement.extentHeight <= 0) {
        if (area)
            FillArea(dc, *area, background);
        return false;
    }
    std::vector<DWORD> bits = memory ? memory->Take() : std::vector<DWORD>();
    bool ok;
    try {
        ok = DrawInto(dc, printing, image, placement, background, bits, area);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok && area)
        FillArea(dc, *area, background);
    if (memory)
        memory->Give(std::move(bits));
    return ok;
}
