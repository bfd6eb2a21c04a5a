/*
 * Implements RasterImage by routing its work to per-format codecs and to Windows GDI. Decoding
 * peeks at up to 128 header bytes and sniffs each candidate format in detection order, or only the
 * requested one. TIF goes to a frame decoder that reads the stream itself. Every other format gets
 * the whole data as one memory block, which is either the caller's buffer or read from the stream
 * when first needed and reused for later candidates. Results land in pixels_, which is cleared
 * after each failed attempt. The public Decode, Encode, ReduceDepth and EncodeTifPages wrap
 * private workers so that an allocation failure becomes a false return with "out of memory" in
 * lastError_.
 */
#include "engines/image/RasterImage.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engines/image/BmpCodec.h"
#include "engines/image/DepthReduction.h"
#include "engines/image/GifCodec.h"
#include "engines/image/IconCodec.h"
#include "engines/image/JpegCodec.h"
#include "engines/image/MetafileCodec.h"
#include "engines/image/PcxCodec.h"
#include "engines/image/PngCodec.h"
#include "engines/image/TgaCodec.h"
#include "engines/image/TifCodec.h"
#include "engines/image/WbmpCodec.h"
#include "model/ByteStream.h"
#include "platform/DibSurface.h"

namespace {

// The order used when no type is given. The first format whose sniff and decode both succeed wins,
// so when two formats would accept the same data, the one listed earlier takes it.
const int kDetectionOrder[] = {kImageBmp, kImageJpeg, kImageIcon, kImageGif, kImagePng,
                               kImageTif, kImageTga,  kImagePcx,  kImageWbmp, kImageMetafile};

// The number of bytes peeked for sniffing. Shorter data gives a smaller count, and the rest of the
// header buffer stays zero.
constexpr int kHeaderBytes = 128;

// The signature test of each format on the first bytes.  WBMP has almost
// none; its decoder checks the whole data.
bool QuickSniff(int type, const BYTE* header, size_t n)
{
    switch (type) {
    case kImageBmp: return SniffBmp(header, n);
    case kImageJpeg: return SniffJpeg(header, n);
    case kImageIcon: return SniffIcon(header, n);
    case kImageGif: return SniffGif(header, n);
    case kImagePng: return SniffPng(header, n);
    case kImageTif: return SniffTif(header, n);
    case kImageTga: return SniffTga(header, n);
    case kImagePcx: return SniffPcx(header, n);
    // This only requires four bytes with the first two zero, so many blocks that are not WBMP pass
    // here and are left to DecodeWbmp to refuse.
    case kImageWbmp: return n >= 4 && header[0] == 0 && header[1] == 0;
    case kImageMetafile: return SniffMetafile(header, n);
    default: return false;
    }
}

const char* FormatName(int type)
{
    switch (type) {
    case kImageBmp: return "BMP";
    case kImageJpeg: return "JPEG";
    case kImageIcon: return "icon";
    case kImageGif: return "GIF";
    case kImagePng: return "PNG";
    case kImageTif: return "TIFF";
    case kImageTga: return "TGA";
    case kImagePcx: return "PCX";
    case kImageWbmp: return "WBMP";
    case kImageMetafile: return "metafile";
    default: return "unknown";
    }
}

// Decodes a complete in-memory block. TIF has no case here because DecodeFrom sends it to the
// frame decoder instead.
bool DecodeMemory(int type, const BYTE* data, size_t size, PixelImage& out, std::string& error)
{
    switch (type) {
    case kImageBmp: return DecodeBmp(data, size, out, error);
    case kImageJpeg: return DecodeJpeg(data, size, out, error);
    case kImageIcon: return DecodeIcon(data, size, out, error);
    case kImageGif: return DecodeGif(data, size, out, error);
    case kImagePng: return DecodePng(data, size, out, error);
    case kImageTga: return DecodeTga(data, size, out, error);
    case kImagePcx: return DecodePcx(data, size, out, error);
    case kImageWbmp: return DecodeWbmp(data, size, out, error);
    case kImageMetafile: return DecodeMetafile(data, size, out, error);
    default:
        error = "unsupported image type";
        return false;
    }
}

// A BITMAPINFO with room for a full 256-entry colour table, so its address can be passed where GDI
// expects a BITMAPINFO.
struct DibHeader {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

void FillDibHeader(const PixelImage& image, DibHeader& info)
{
    memset(&info, 0, sizeof(info));
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = image.Width();
    // A negative height marks the rows as top-down, so Row(0) is drawn as the top line.
    info.header.biHeight = -image.Height();
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(image.BitsPerPixel());
    info.header.biCompression = BI_RGB;
    // At 8 bits or fewer the header declares 2^bpp colours, and entries beyond a shorter palette
    // stay black from the memset. For example, a 4-bit image with 10 entries declares 16 colours,
    // 6 of them zero. A 24-bit image gets no colour table.
    if (image.BitsPerPixel() <= 8) {
        int count = 1 << image.BitsPerPixel();
        info.header.biClrUsed = static_cast<DWORD>(count);
        for (int i = 0; i < count && i < static_cast<int>(image.Palette().size()); ++i) {
            const PaletteEntry& e = image.Palette()[static_cast<size_t>(i)];
            info.colours[i] = {e.blue, e.green, e.red, 0};
        }
    }
}


} // namespace

RasterImage::RasterImage(int type) : type_(type) {}

RasterImage::~RasterImage() = default;

// Decoding starts at the stream's current offset, and a negative Tell counts as an unusable
// stream. pixels_ is cleared first so that a refused call leaves no stale image.
bool RasterImage::Decode(ByteStream* stream, int type)
{
    pixels_.Clear();
    if (!stream || stream->Tell() < 0) {
        lastError_ = "invalid file pointer";
        return false;
    }
    try {
        return DecodeFrom(stream, nullptr, 0, type);
    } catch (const std::bad_alloc&) {
        pixels_.Clear();
        lastError_ = "out of memory";
        return false;
    }
}

bool RasterImage::Decode(const void* buffer, int size, int type)
{
    pixels_.Clear();
    if (!buffer || size <= 0) {
        lastError_ = "invalid buffer";
        return false;
    }
    // The stream only reads the caller's block; it never writes or frees it.
    MemoryStream stream(const_cast<void*>(buffer), size);
    try {
        // Passing the buffer also as direct data lets the non-TIF decoders work on it without
        // reading it back out of the stream.
        return DecodeFrom(&stream, static_cast<const BYTE*>(buffer), static_cast<size_t>(size), type);
    } catch (const std::bad_alloc&) {
        pixels_.Clear();
        lastError_ = "out of memory";
        return false;
    }
}

bool RasterImage::DecodeFrom(ByteStream* stream, const BYTE* direct, size_t directSize, int type)
{
    lastError_.clear();
    const int start = stream->Tell();
    BYTE header[kHeaderBytes] = {};
    // The header is peeked and the stream sought back, so each decoder starts at the image's first
    // byte.
    int got = stream->Read(header, 1, kHeaderBytes);
    size_t headerSize = got > 0 ? static_cast<size_t>(got) : 0;
    stream->Seek(start, 0);

    std::vector<BYTE> owned;
    const BYTE* data = direct;
    size_t size = directSize;
    bool haveData = direct != nullptr;

    const int* order = kDetectionOrder;
    size_t count = sizeof(kDetectionOrder) / sizeof(kDetectionOrder[0]);
    // An explicit type narrows the loop to that one format. A failed sniff then reports "not a
    // <format> file" instead of trying other formats.
    if (type != kImageUnknown) {
        order = &type;
        count = 1;
    }
    std::string firstError;
    for (size_t i = 0; i < count; ++i) {
        const int t = order[i];
        std::string error;
        bool ok = false;
        if (!QuickSniff(t, header, headerSize)) {
            if (type != kImageUnknown)
                firstError = std::string("not a ") + FormatName(t) + " file";
            continue;
        }
        if (t == kImageTif) {
            int frames = 0;
            // The TIF decoder reads the selected frame itself, using the direct buffer when there
            // is one, and fills tifIndex_. frameCount_ changes only when frames are reported, so a
            // failed TIF attempt keeps the previous count.
            ok = DecodeTifFrame(stream, selectedFrame_, pixels_, frames, error, &tifIndex_, direct);
            if (frames > 0)
                frameCount_ = frames;
        } else {
            if (!haveData) {
                // The rest of the stream is read on first need and kept in owned for the following
                // candidates. A read failure leaves haveData false, so the next candidate tries
                // the read again.
                if (!ReadRemainingBytes(stream, owned)) {
                    error = "read error";
                } else {
                    data = owned.data();
                    size = owned.size();
                    haveData = true;
                }
            }
            if (haveData)
                ok = DecodeMemory(t, data, size, pixels_, error);
        }
        if (ok) {
            type_ = t;
            // A non-TIF success takes its frame count as 1 and leaves the stream at start plus the
            // data size, just past what was decoded. A TIF success leaves the position where its
            // decoder left it.
            if (t != kImageTif)
                frameCount_ = 1;
            if (t != kImageTif)
                stream->Seek(start + static_cast<int>(size), 0);
            return true;
        }
        // Each failure clears partial pixels and rewinds, so the next candidate sees the image
        // from its first byte. Only the first non-empty error text is kept for the report.
        pixels_.Clear();
        stream->Seek(start, 0);
        if (firstError.empty())
            firstError = error;
    }
    // Under automatic detection, if every candidate failed its sniff, no text was collected and
    // the generic message is used.
    lastError_ = firstError.empty() ? "Unknown image format" : firstError;
    return false;
}

bool RasterImage::ReduceDepth(int bits, bool errorDiffusion, const RGBQUAD* palette, int importantColours)
{
    try {
        return Reduce(bits, errorDiffusion, palette, importantColours);
    } catch (const std::bad_alloc&) {
        lastError_ = "out of memory";
        return false;
    }
}

bool RasterImage::Reduce(int bits, bool errorDiffusion, const RGBQUAD* palette, int importantColours)
{
    std::vector<PaletteEntry> given;
    // A caller palette is copied as exactly 2^bits entries, so it must hold that many. The copy
    // reorders RGBQUAD fields into PaletteEntry with reserved set to 0.
    if (palette && bits >= 1 && bits <= 8) {
        for (int i = 0; i < (1 << bits); ++i)
            given.push_back({palette[i].rgbBlue, palette[i].rgbGreen, palette[i].rgbRed, 0});
    }
    std::string error;
    // The leading :: calls the free depth-reduction function, not this class's ReduceDepth of the
    // same name.
    if (!::ReduceDepth(pixels_, bits, errorDiffusion, palette ? &given : nullptr, importantColours, error)) {
        lastError_ = error;
        return false;
    }
    lastError_.clear();
    return true;
}

bool RasterImage::RenderBgra(COLORREF background, std::vector<DWORD>& out) const
{
    if (!IsValid())
        return false;
    const int w = GetWidth(), h = GetHeight();
    try {
        // The output holds w*h pixels, with row y starting at y*w. An allocation failure returns
        // false instead of throwing.
        out.resize(static_cast<size_t>(w) * h);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int bpp = GetBitsPerPixel();
    // Palette indices with no entry map to black.
    DWORD lut[256] = {};
    for (size_t i = 0; i < pixels_.Palette().size() && i < 256; ++i) {
        const PaletteEntry& e = pixels_.Palette()[i];
        lut[i] = e.blue | (static_cast<DWORD>(e.green) << 8) | (static_cast<DWORD>(e.red) << 16);
    }
    const DWORD bgR = GetRValue(background), bgG = GetGValue(background), bgB = GetBValue(background);
    for (int y = 0; y < h; ++y) {
        const BYTE* src = pixels_.Row(y);
        DWORD* dst = out.data() + static_cast<size_t>(y) * w;
        switch (bpp) {
        // At 1 bit the leftmost pixel is the high bit. For example, x = 10 reads byte 1, bit 5.
        case 1:
            for (int x = 0; x < w; ++x)
                dst[x] = lut[(src[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        // At 4 bits the high nibble comes first. For example, x = 3 reads the low nibble of byte
        // 1.
        case 4:
            for (int x = 0; x < w; ++x)
                dst[x] = lut[(x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4)];
            break;
        case 8:
            for (int x = 0; x < w; ++x)
                dst[x] = lut[src[x]];
            break;
        // Any other depth is read as 24-bit blue, green, red triples.
        default:
            for (int x = 0; x < w; ++x)
                dst[x] = src[3 * x] | (static_cast<DWORD>(src[3 * x + 1]) << 8) |
                         (static_cast<DWORD>(src[3 * x + 2]) << 16);
            break;
        }
        // Each channel is blended with rounding. Blue 200 at alpha 128 over background blue 0
        // gives (25600 + 127) / 255 = 100. Alpha 0 yields the background exactly, and opaque
        // pixels are skipped.
        if (HasAlpha()) {
            const BYTE* a = pixels_.AlphaRow(y);
            for (int x = 0; x < w; ++x) {
                DWORD alpha = a[x];
                if (alpha == 255)
                    continue;
                DWORD p = dst[x];
                DWORD b = ((p & 0xFF) * alpha + bgB * (255 - alpha) + 127) / 255;
                DWORD g = (((p >> 8) & 0xFF) * alpha + bgG * (255 - alpha) + 127) / 255;
                DWORD r = (((p >> 16) & 0xFF) * alpha + bgR * (255 - alpha) + 127) / 255;
                dst[x] = b | (g << 8) | (r << 16);
            }
        }
    }
    return true;
}

bool RasterImage::Draw(HDC dc, int x, int y, int width, int height) const
{
    if (!dc || !IsValid())
        return false;
    const int w = GetWidth(), h = GetHeight();
    if (width == -1)
        width = w;
    if (height == -1)
        height = h;
    if (!HasAlpha()) {
        DibHeader info;
        FillDibHeader(pixels_, info);
        // COLORONCOLOR drops rows and columns instead of averaging them. The old mode is restored
        // only when the call returned it, since 0 means the set failed.
        int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
        int lines = StretchDIBits(dc, x, y, width, height, 0, 0, w, h, pixels_.Bits(),
                                  reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);
        if (oldMode)
            SetStretchBltMode(dc, oldMode);
        // Success means at least one scan line was copied.
        return lines > 0;
    }
    // Premultiplied colours for a per-pixel blend.
    DibSurface surface(dc, w, h);
    if (!surface.Ok())
        return false;
    for (int row = 0; row < h; ++row) {
        DWORD* dst = surface.Pixels() + static_cast<size_t>(row) * w;
        const BYTE* a = pixels_.AlphaRow(row);
        for (int col = 0; col < w; ++col) {
            // ColourAt gives the colour at any depth. Each channel is scaled by alpha with
            // rounding, so red 200 at alpha 128 becomes 100, and alpha goes in the top byte as
            // AC_SRC_ALPHA expects.
            PaletteEntry c = pixels_.ColourAt(col, row, false);
            DWORD alpha = a[col];
            dst[col] = ((c.blue * alpha + 127) / 255) | (((c.green * alpha + 127) / 255) << 8) |
                       (((c.red * alpha + 127) / 255) << 16) | (alpha << 24);
        }
    }
    // Flushes GDI's batched calls before the surface serves as the blend source.
    GdiFlush();
    // A constant alpha of 255 leaves only the per-pixel alpha to weigh the blend.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    return AlphaBlend(dc, x, y, width, height, surface.Dc(), 0, 0, w, h, blend) != FALSE;
}

bool RasterImage::CreateFromBitmap(HBITMAP bitmap)
{
    pixels_.Clear();
    BITMAP info = {};
    if (!bitmap || !GetObjectW(bitmap, sizeof(info), &info)) {
        lastError_ = "invalid bitmap";
        return false;
    }
    std::string error;
    // A negative bmHeight, meaning a top-down bitmap, is taken by its absolute value. The image is
    // always built as 24-bit.
    if (!pixels_.Create(static_cast<uint32_t>(info.bmWidth), static_cast<uint32_t>(info.bmHeight < 0 ? -info.bmHeight : info.bmHeight), 24, error)) {
        lastError_ = error;
        return false;
    }
    BITMAPINFO request = {};
    request.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    request.bmiHeader.biWidth = pixels_.Width();
    request.bmiHeader.biHeight = -pixels_.Height();
    request.bmiHeader.biPlanes = 1;
    request.bmiHeader.biBitCount = 24;
    request.bmiHeader.biCompression = BI_RGB;
    // The screen context serves as the reference device for GetDIBits. The request's negative
    // height asks for top-down rows to match pixels_.
    HDC screen = GetDC(nullptr);
    int lines = GetDIBits(screen, bitmap, 0, static_cast<UINT>(pixels_.Height()), pixels_.Bits(), &request,
                          DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    // Success requires every row to be copied. Anything less clears the image.
    if (lines != pixels_.Height()) {
        pixels_.Clear();
        lastError_ = "bitmap bits unreadable";
        return false;
    }
    lastError_.clear();
    return true;
}

RGBQUAD RasterImage::GetPixelColor(int x, int y, bool withAlpha) const
{
    PaletteEntry c = pixels_.ColourAt(x, y, withAlpha);
    RGBQUAD q = {c.blue, c.green, c.red, withAlpha ? c.reserved : static_cast<BYTE>(0)};
    return q;
}

RGBQUAD RasterImage::GetPaletteColor(int index) const
{
    RGBQUAD q = {0, 0, 0, 0};
    // The entry's reserved byte is not passed on, so alpha here is always 0.
    if (index >= 0 && index < static_cast<int>(pixels_.Palette().size())) {
        const PaletteEntry& e = pixels_.Palette()[static_cast<size_t>(index)];
        q = {e.blue, e.green, e.red, 0};
    }
    return q;
}

bool RasterImage::Encode(int type, BYTE*& buffer, int& size)
{
    try {
        return EncodeInto(type, buffer, size);
    } catch (const std::bad_alloc&) {
        lastError_ = "out of memory";
        return false;
    }
}

bool RasterImage::EncodeInto(int type, BYTE*& buffer, int& size)
{
    // The null check comes before size is reset, so a refused call leaves both buffer and size
    // untouched.
    if (buffer) {
        lastError_ = "output buffer must be empty";
        return false;
    }
    size = 0;
    if (!IsValid()) {
        lastError_ = "Empty image";
        return false;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    bool ok = false;
    switch (type) {
    case kImageBmp: ok = EncodeBmp(pixels_, bytes, error); break;
    case kImageGif: ok = EncodeGif(pixels_, bytes, error); break;
    case kImageJpeg: ok = EncodeJpeg(pixels_, jpegQuality_, bytes, error); break;
    case kImagePng: ok = EncodePng(pixels_, bytes, error); break;
    // TIF is written to a memory stream as page 1 of a single-page file. Close runs even when Open
    // or WritePage failed, and its failure only overrides a success, so an earlier error text is
    // kept.
    case kImageTif: {
        MemoryStream stream;
        TifWriter writer;
        ok = writer.Open(&stream, error) && writer.WritePage(pixels_, 1, false, jpegQuality_, error);
        if (!writer.Close() && ok) {
            error = "Error saving TIFF file";
            ok = false;
        }
        if (ok) {
            int length = stream.Length();
            const BYTE* data = stream.Data();
            bytes.assign(data, data + (length > 0 ? length : 0));
        }
        break;
    }
    default: error = "unsupported encode format"; break;
    }
    if (!ok) {
        lastError_ = error;
        return false;
    }
    // The byte count must fit the int size parameter.
    if (bytes.size() > 0x7FFFFFFF) {
        lastError_ = "encoded image too large";
        return false;
    }
    // An empty result still gets a one-byte block, so a success always hands back a non-null
    // buffer, here with size 0.
    buffer = static_cast<BYTE*>(malloc(bytes.empty() ? 1 : bytes.size()));
    if (!buffer) {
        lastError_ = "out of memory";
        return false;
    }
    if (!bytes.empty())
        memcpy(buffer, bytes.data(), bytes.size());
    size = static_cast<int>(bytes.size());
    lastError_.clear();
    return true;
}

bool RasterImage::EncodeTifPages(ByteStream* stream, const RasterImage* const* images, int count)
{
    try {
        return EncodePages(stream, images, count);
    } catch (const std::bad_alloc&) {
        lastError_ = "out of memory";
        return false;
    }
}

bool RasterImage::EncodePages(ByteStream* stream, const RasterImage* const* images, int count)
{
    if (!stream) {
        lastError_ = "invalid file pointer";
        return false;
    }
    if (!images || count <= 0) {
        lastError_ = "multipage TIFF, no images!";
        return false;
    }
    // Every pointer and image is checked before the writer opens, so a bad entry means nothing is
    // written.
    for (int i = 0; i < count; ++i) {
        if (!images[i]) {
            lastError_ = "Bad image pointer";
            return false;
        }
        if (!images[i]->IsValid()) {
            lastError_ = "Empty image";
            return false;
        }
    }
    std::string error;
    TifWriter writer;
    if (!writer.Open(stream, error)) {
        lastError_ = error;
        return false;
    }
    for (int i = 0; i < count; ++i) {
        // Pages are numbered from 1, the multi-page flag is set only when count is above 1, and
        // each page uses its own image's JPEG quality. The first failing page ends the call with
        // its error.
        if (!writer.WritePage(images[i]->pixels_, i + 1, count > 1, images[i]->jpegQuality_, error)) {
            lastError_ = error;
            return false;
        }
    }
    if (!writer.Close()) {
        lastError_ = "Error saving TIFF file";
        return false;
    }
    lastError_.clear();
    return true;
}
