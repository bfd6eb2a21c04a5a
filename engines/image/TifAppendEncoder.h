// Writes a multi-page TIF one page per call: the file is opened on the
// stream at the first page, each page's directory is written at once, and
// the file is closed when the encoder is destroyed.  Pages carry the same
// tags and compressions as the multi-page encoder of RasterImage; since the
// page count is not known in advance every page is marked as one page of a
// multi-page file.
#pragma once

#include <string>

#include "engines/image/TifCodec.h"

class ByteStream;
class RasterImage;

class TifAppendEncoder {
public:
    explicit TifAppendEncoder(ByteStream* stream);
    ~TifAppendEncoder();
    TifAppendEncoder(const TifAppendEncoder&) = delete;
    TifAppendEncoder& operator=(const TifAppendEncoder&) = delete;

    // Adds the image as the next page.  On failure the reason is the
    // encoder's last error and also the image's.
    bool Append(RasterImage* image);
    int PageCount() const { return pages_; }
    // Ends the file now (the destructor does it otherwise).
    bool Close();
    const char* GetLastError() const { return lastError_.c_str(); }

private:
    bool Fail(RasterImage* image, const char* text);

    ByteStream* stream_;
    TifWriter writer_;
    int pages_ = 0;
    bool failedOpen_ = false;
    std::string lastError_;
};
