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
#include <vector>

#include "engines/image/PixelImage.h"

class ByteStream;
struct TifStreamHandle;

bool SniffTif(const uint8_t* data, size_t size);

// Where each directory of a TIF lies, remembered between decodes of the
// frames of one file so that decoding every frame costs linear rather than
// quadratic time in the number of frames.  It belongs to the file it was
// built for: the same stream object at the same start, of the same length,
// with the same first bytes.
struct TifDirectoryIndex {
    const void* source = nullptr;
    int64_t base = -1;
    int64_t length = -1;
    uint8_t head[16] = {};
    std::vector<uint64_t> offsets; // 0 where a directory could not be reached
    void Clear() { *this = TifDirectoryIndex(); }
};

// Decodes frame `frame` (0-based).  frameCount receives the number of frames
// whenever the file's header and first directory could be read (else 0).
// With an index, it is used when it belongs to this file and rebuilt
// otherwise; `source` names the file's bytes for the index (the stream when
// null; a memory block's address when the stream is a view of one).
bool DecodeTifFrame(ByteStream* stream, int frame, PixelImage& out, int& frameCount, std::string& error,
                    TifDirectoryIndex* index = nullptr, const void* source = nullptr);

// What one directory of a TIF tells about its page, read without decoding
// it.  A directory that cannot be read, whose strips or tiles do not lie
// inside the file, or whose image its data cannot fill is not readable;
// `error` says why.
struct TifFrameInfo {
    uint64_t offset = 0; // of the directory, from the start of the TIF
    uint32_t width = 0;
    uint32_t height = 0;
    int bitsPerPixel = 0; // as decoded: 1, 4, 8 or 24
    bool alpha = false;
    int dpiX = 0;
    int dpiY = 0;
    bool readable = false;
    std::string error;
    // The bytes of the decoded page's pixels (and alpha plane).
    uint64_t DecodedBytes() const;
};

// One pass over the chain of directories of the TIF that starts at the
// stream's position.  A chain that leaves the file, or comes back to a
// directory already seen, ends with one unreadable frame.  False, with
// `error`, when the header cannot be read or there is no directory at all.
bool ReadTifFrames(ByteStream* stream, std::vector<TifFrameInfo>& frames, std::string& error);

// Decodes the directory at `offset` (as ReadTifFrames gave it) of the TIF
// that starts at the stream's position.
bool DecodeTifDirectory(ByteStream* stream, uint64_t offset, PixelImage& out, std::string& error);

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
