// The raster image shared by the TIF and ZELF engines, the seal model and
// the PDF seal writer: a device-independent bitmap of 1, 4, 8 or 24 bits
// per pixel with palette, optional alpha plane, resolution, type code and,
// for TIF, a frame count and a selected frame.  It decodes from a
// ByteStream or a memory buffer, draws into a device context, reduces its
// depth and encodes GIF, TIF (one page or many), PNG, JPEG and BMP.
//
// An image is used by one thread at a time.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "engines/image/ImageType.h"
#include "engines/image/PixelImage.h"
#include "engines/image/TifCodec.h"

class ByteStream;

class RasterImage {
public:
    static constexpr int kDefaultJpegQuality = 90;

    // An empty image with the given type hint.
    explicit RasterImage(int type = kImageUnknown);
    // A full, independent copy: pixels, palette, resolution, frames, alpha.
    RasterImage(const RasterImage& other) = default;
    RasterImage& operator=(const RasterImage& other) = default;
    ~RasterImage();

    // Decodes from the stream's current position.  Type 0 tries BMP, JPEG,
    // icon, GIF, PNG, TIF, TGA, PCX, WBMP and metafile in that order and
    // keeps the first that succeeds, seeking the stream back to where it
    // started after each failed attempt.  A TIF decodes the selected frame.
    bool Decode(ByteStream* stream, int type);
    bool Decode(const void* buffer, int size, int type);

    // TIF frames: known after a decode; the selection applies to the next.
    int GetFrameCount() const { return frameCount_; }
    void SelectFrame(int frame) { selectedFrame_ = frame < 0 ? 0 : frame; }
    int GetSelectedFrame() const { return selectedFrame_; }

    int GetType() const { return type_; }
    bool IsValid() const { return pixels_.IsValid(); }
    int GetWidth() const { return pixels_.Width(); }
    int GetHeight() const { return pixels_.Height(); }
    int GetBitsPerPixel() const { return pixels_.BitsPerPixel(); }
    int GetDpiX() const { return pixels_.DpiX(); }
    int GetDpiY() const { return pixels_.DpiY(); }
    // Values below 1 become 96.
    void SetDpiX(int dpi) { pixels_.SetDpiX(dpi); }
    void SetDpiY(int dpi) { pixels_.SetDpiY(dpi); }
    bool IsGreyScale() const { return pixels_.IsGreyScale(); }
    bool HasAlpha() const { return pixels_.HasAlpha(); }
    int GetJpegQuality() const { return jpegQuality_; }
    void SetJpegQuality(int quality) { jpegQuality_ = quality; }

    // Lowers the depth to `bits` with `palette` (2^bits entries; the
    // standard palette when null) by nearest colour, optionally with error
    // diffusion.  Refuses to raise the depth; an image already at the depth
    // stays unchanged unless importantColours is given.
    bool ReduceDepth(int bits, bool errorDiffusion = false, const RGBQUAD* palette = nullptr,
                     int importantColours = 0);

    // Draws at (x, y); width and height -1 mean natural size, other sizes
    // stretch without smoothing.  With an alpha plane the image is blended
    // pixel by pixel over what the context shows, otherwise copied.
    bool Draw(HDC dc, int x, int y, int width = -1, int height = -1) const;

    // A 24-bit image of the bitmap's pixels, no palette, no transparency.
    bool CreateFromBitmap(HBITMAP bitmap);

    // Blue, green, red and alpha (255 where there is no alpha plane; 0 when
    // withAlpha is false) of a pixel; zeros outside the image.
    RGBQUAD GetPixelColor(int x, int y, bool withAlpha = true) const;
    // A palette entry; zeros for an index outside the palette.
    RGBQUAD GetPaletteColor(int index) const;

    // Encodes as BMP, GIF, JPEG, PNG or TIF into a new buffer allocated with
    // malloc (the caller frees it with free).  `buffer` must be null on entry.
    bool Encode(int type, BYTE*& buffer, int& size);
    // Writes images[0..count-1] as one multi-page TIF into the stream.  All
    // images are checked before anything is written.
    bool EncodeTifPages(ByteStream* stream, const RasterImage* const* images, int count);

    // The text of the last failure ("" after a success).
    const char* GetLastError() const { return lastError_.c_str(); }
    void SetLastError(const std::string& text) { lastError_ = text; }

    // The image as 32-bit top-down pixels (blue, green, red, 0), alpha
    // blended over `background`.
    bool RenderBgra(COLORREF background, std::vector<DWORD>& out) const;

    // The same, one row at a time, for callers that keep less than the
    // whole image.  The image must stay unchanged while it is used.
    class BgraRows {
    public:
        BgraRows(const RasterImage& image, COLORREF background);
        // Writes the image's width of pixels of row y into dst.
        void Render(int y, DWORD* dst) const;

    private:
        const RasterImage& image_;
        DWORD lut_[256] = {};
        COLORREF background_;
    };

    const PixelImage& Pixels() const { return pixels_; }
    PixelImage& Pixels() { return pixels_; }

private:
    bool Reduce(int bits, bool errorDiffusion, const RGBQUAD* palette, int importantColours);
    bool EncodeInto(int type, BYTE*& buffer, int& size);
    bool EncodePages(ByteStream* stream, const RasterImage* const* images, int count);
    bool DecodeFrom(ByteStream* stream, const BYTE* direct, size_t directSize, int type);
    bool DecodeOne(int type, ByteStream* stream, int start, const std::vector<BYTE>& data, std::string& error);

    PixelImage pixels_;
    int type_;
    int frameCount_ = 0;
    int selectedFrame_ = 0;
    int jpegQuality_ = kDefaultJpegQuality;
    std::string lastError_;
    TifDirectoryIndex tifIndex_; // the directories of the TIF decoded last
};
