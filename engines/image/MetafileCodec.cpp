/*
 * Recognises enhanced metafiles, placeable Windows metafiles and plain Windows metafiles by their
 * headers. It loads each one into a GDI enhanced-metafile handle and draws it into a 24-bit
 * PixelImage. DecodeMetafile checks the declared sizes against the data and turns either Windows
 * form into an enhanced metafile with SetWinMetaFileBits. It then picks the pixel size: the
 * placeable header's extents at 96 dpi, or, for the other two forms, the enhanced header's frame
 * scaled by the device resolution that header records. Render plays the handle onto a white
 * top-down DIB section and copies its bytes, whose row padding matches PixelImage's, into the
 * image.
 */
#include "engines/image/MetafileCodec.h"

#include <windows.h>

#include <cstring>

namespace {

constexpr uint32_t kEmfSignature = 0x464D4520; // " EMF"
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableHeaderSize = 22;

// An enhanced metafile starts with an EMR_HEADER record whose signature field sits at byte 40; 88
// bytes is the smallest header read here, which includes the byte count at offset 48.
bool IsEmf(const uint8_t* d, size_t size)
{
    return size >= 88 && ReadLe32(d) == EMR_HEADER && ReadLe32(d + 40) == kEmfSignature;
}

// The placeable form is a 22-byte header in front of a standard WMF, so at least 22 + 18 bytes are
// needed to hold both headers.
bool IsPlaceableWmf(const uint8_t* d, size_t size)
{
    return size >= kPlaceableHeaderSize + 18 && ReadLe32(d) == kPlaceableKey;
}

// Accepts only a header of nine 16-bit words with type 1 or 2 and version 0x100 or 0x300.
bool IsStandardWmf(const uint8_t* d, size_t size)
{
    if (size < 18)
        return false;
    uint16_t type = ReadLe16(d), headerWords = ReadLe16(d + 2), version = ReadLe16(d + 4);
    return (type == 1 || type == 2) && headerWords == 9 && (version == 0x100 || version == 0x300);
}

// The WMF records must fit the data the header says they fill.
bool WmfSizeFits(const uint8_t* d, size_t size)
{
    // The 32-bit size at byte 6 counts 16-bit words; widening it to 64 bits keeps words * 2 from
    // wrapping, and fewer than 9 words could not hold the header itself.
    uint64_t words = ReadLe32(d + 6);
    return words >= 9 && words * 2 <= size;
}

// Owns the handle and deletes it on every return path of DecodeMetafile, including after a failed
// render.
struct EmfHolder {
    HENHMETAFILE emf = nullptr;
    ~EmfHolder()
    {
        if (emf)
            DeleteEnhMetaFile(emf);
    }
};

bool Render(HENHMETAFILE emf, int width, int height, int dpiX, int dpiY, PixelImage& out, std::string& error)
{
    // Checked here as well because the placeable path computes its size without RenderEmf's check.
    if (width < 1 || height < 1 || width > kMaxMetafileSide || height > kMaxMetafileSide) {
        error = "metafile size out of range";
        return false;
    }
    if (!out.Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 24, error))
        return false;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so its rows, padded to four bytes like
    // PixelImage's, can be copied in one block.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // The screen DC is needed only as the template for the memory DC and is released at once.
    ReleaseDC(nullptr, screen);
    HBITMAP bitmap = dc ? CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    bool ok = false;
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(dc, bitmap);
        RECT rect = {0, 0, width, height};
        // The metafile draws only what it records, so the background is painted white first.
        FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        PlayEnhMetaFile(dc, emf, &rect);
        // Makes sure GDI has finished drawing into the section before its bytes are read.
        GdiFlush();
        memcpy(out.Bits(), bits, out.BitsSize());
        // The earlier bitmap is put back so the section is no longer selected when it is deleted.
        SelectObject(dc, old);
        ok = true;
    }
    if (bitmap)
        DeleteObject(bitmap);
    if (dc)
        DeleteDC(dc);
    if (!ok) {
        out.Clear();
        error = "metafile could not be drawn";
        return false;
    }
    out.SetDpiX(dpiX);
    out.SetDpiY(dpiY);
    return true;
}

bool RenderEmf(HENHMETAFILE emf, PixelImage& out, std::string& error)
{
    ENHMETAHEADER header = {};
    if (!GetEnhMetaFileHeader(emf, sizeof(header), &header)) {
        error = "metafile header unreadable";
        return false;
    }
    int dpiX = kDefaultDpi, dpiY = kDefaultDpi;
    // Pixels per inch come from the reference device's size in pixels and in millimetres: pixels x
    // 25.4 / mm, kept in integers as x 254 / (mm x 10); for example, 1920 pixels across 508 mm
    // gives 96.
    if (header.szlDevice.cx > 0 && header.szlMillimeters.cx > 0)
        dpiX = static_cast<int>(static_cast<int64_t>(header.szlDevice.cx) * 254 / (header.szlMillimeters.cx * 10LL));
    if (header.szlDevice.cy > 0 && header.szlMillimeters.cy > 0)
        dpiY = static_cast<int>(static_cast<int64_t>(header.szlDevice.cy) * 254 / (header.szlMillimeters.cy * 10LL));
    if (dpiX < 1)
        dpiX = kDefaultDpi;
    if (dpiY < 1)
        dpiY = kDefaultDpi;
    // The picture frame is in hundredths of a millimetre.
    int64_t frameW = static_cast<int64_t>(header.rclFrame.right) - header.rclFrame.left;
    int64_t frameH = static_cast<int64_t>(header.rclFrame.bottom) - header.rclFrame.top;
    int64_t width, height;
    if (frameW > 0 && frameH > 0) {
        // Hundredths of a millimetre become pixels, rounded: a frame 2540 wide (one inch) at 96
        // dpi gives (243840 + 1270) / 2540 = 96.
        width = (frameW * dpiX + 1270) / 2540;
        height = (frameH * dpiY + 1270) / 2540;
    } else {
        // Without a usable frame, the inclusive device bounds give the size, hence the + 1.
        width = static_cast<int64_t>(header.rclBounds.right) - header.rclBounds.left + 1;
        height = static_cast<int64_t>(header.rclBounds.bottom) - header.rclBounds.top + 1;
    }
    if (width < 1 || height < 1 || width > kMaxMetafileSide || height > kMaxMetafileSide) {
        error = "metafile size out of range";
        return false;
    }
    return Render(emf, static_cast<int>(width), static_cast<int>(height), dpiX, dpiY, out, error);
}

} // namespace

bool SniffMetafile(const uint8_t* data, size_t size)
{
    return IsEmf(data, size) || IsPlaceableWmf(data, size) || IsStandardWmf(data, size);
}

bool DecodeMetafile(const uint8_t* data, size_t size, PixelImage& out, std::string& error)
{
    out.Clear();
    EmfHolder holder;
    if (IsEmf(data, size)) {
        // The record's total byte count at offset 48 and its header size at offset 4 must lie
        // within the data, and only that byte count is passed to GDI.
        uint32_t bytes = ReadLe32(data + 48);
        uint32_t headerSize = ReadLe32(data + 4);
        if (bytes > size || headerSize < 88 || headerSize > bytes) {
            error = "metafile truncated";
            return false;
        }
        holder.emf = SetEnhMetaFileBits(bytes, data);
        if (!holder.emf) {
            error = "metafile unreadable";
            return false;
        }
        return RenderEmf(holder.emf, out, error);
    }
    if (IsPlaceableWmf(data, size)) {
        // The placeable extents are signed 16-bit values in the units set by the 16-bit
        // units-per-inch field at byte 14.
        int left = static_cast<int16_t>(ReadLe16(data + 6));
        int top = static_cast<int16_t>(ReadLe16(data + 8));
        int right = static_cast<int16_t>(ReadLe16(data + 10));
        int bottom = static_cast<int16_t>(ReadLe16(data + 12));
        int inch = ReadLe16(data + 14);
        const uint8_t* records = data + kPlaceableHeaderSize;
        size_t recordBytes = size - kPlaceableHeaderSize;
        if (inch <= 0 || right == left || bottom == top || !IsStandardWmf(records, recordBytes) ||
            !WmfSizeFits(records, recordBytes)) {
            error = "metafile header invalid";
            return false;
        }
        // The extents may be given in either order, so the absolute difference is used.
        int w = right > left ? right - left : left - right;
        int h = bottom > top ? bottom - top : top - bottom;
        // The picture size is in hundredths of a millimetre, w x 2540 / inch; with w = 1440 and
        // inch = 1440 that is 2540, one inch, and the pixel width below becomes 1440 x 96 / 1440 =
        // 96.
        METAFILEPICT picture = {MM_ANISOTROPIC, static_cast<LONG>(static_cast<int64_t>(w) * 2540 / inch),
                                static_cast<LONG>(static_cast<int64_t>(h) * 2540 / inch), nullptr};
        holder.emf = SetWinMetaFileBits(static_cast<UINT>(recordBytes), records, nullptr, &picture);
        if (!holder.emf) {
            error = "metafile unreadable";
            return false;
        }
        int width = static_cast<int>(static_cast<int64_t>(w) * kDefaultDpi / inch);
        int height = static_cast<int>(static_cast<int64_t>(h) * kDefaultDpi / inch);
        return Render(holder.emf, width, height, kDefaultDpi, kDefaultDpi, out, error);
    }
    if (IsStandardWmf(data, size)) {
        if (!WmfSizeFits(data, size)) {
            error = "metafile truncated";
            return false;
        }
        // Without a placeable header GDI gets no picture size, so the enhanced header of the
        // converted metafile decides the size in RenderEmf.
        holder.emf = SetWinMetaFileBits(static_cast<UINT>(size), data, nullptr, nullptr);
        if (!holder.emf) {
            error = "metafile unreadable";
            return false;
        }
        return RenderEmf(holder.emf, out, error);
    }
    error = "not a metafile";
    return false;
}
