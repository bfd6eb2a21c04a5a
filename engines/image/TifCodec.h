// TIF through libtiff, read and written through a ByteStream from the
// stream's position at the start of the call (offsets inside the TIF count
// from there).  Reading keeps 1, 4 and 8-bit grey and palette pages at their
// depth (2-bit pages widen to 4) and turns every other layout (RGB, YCbCr,
// CMYK, 16-bit samples, alpha) into 24 bits with an alpha plane where the
// file has one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engines/image/PixelImage.h"

class ByteStream;
struct TifStreamHandle;

bool SniffTif(const uint8_t* data, size_t size);

// Decodes frame `frame` (0-based).  frameCount receives the number of frames
// whenever the file's header and first directory could be read (else 0).
bool DecodeTifFrame(ByteStream* stream, int frame, PixelImage& out, int& frameCount, std::string& error);

// Writes pages one after the other into one TIF; every page's directory is
// written as soon as the page is.  Closing (or destroying) the writer ends
// the file.
class TifWriter {
public:
    TifWriter();
    ~TifWriter();
    TifWriter(const TifWriter&) = delete;
    TifWriter& operator=(const TifWriter&) = delete;

    bool Open(ByteStream* stream, std::string& error);
    bool IsOpen() const { return tif_ != nullptr; }
    // pageNumber is 1-based; multiPage marks the page as one of several.
    // Compression by depth: 1 bit Group 4, 4 bits LZW, 8 bits LZW with the
    // horizontal predictor, 24 bits JPEG at jpegQuality.
    bool WritePage(const PixelImage& image, int pageNumber, bool multiPage, int jpegQuality, std::string& error);
    bool Close();

private:
    TifStreamHandle* handle_;
    struct tiff* tif_;
};
