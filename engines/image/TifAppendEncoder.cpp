/*
 * Adds images to one TIF on a stream, one page per Append call. The TifWriter is opened on the
 * first call, and each page is numbered by the count written so far. Close, or the destructor,
 * ends the file.
 */
#include "engines/image/TifAppendEncoder.h"

#include "engines/image/RasterImage.h"

TifAppendEncoder::TifAppendEncoder(ByteStream* stream) : stream_(stream) {}

TifAppendEncoder::~TifAppendEncoder()
{
    Close();
}

bool TifAppendEncoder::Fail(RasterImage* image, const char* text)
{
    lastError_ = text;
    if (image)
        image->SetLastError(lastError_);
    return false;
}

bool TifAppendEncoder::Append(RasterImage* image)
{
    if (!stream_)
        return Fail(image, "null file handler");
    if (!image || !image->IsValid())
        return Fail(image, "null image!!!");
    if (!writer_.IsOpen()) {
        std::string error;
        // The writer is not reopened after an open has failed, or after pages were written and the
        // file closed. Every later append then fails.
        if (failedOpen_ || pages_ > 0 || !writer_.Open(stream_, error)) {
            failedOpen_ = true;
            return Fail(image, "initialization fail");
        }
    }
    std::string error;
    if (!writer_.WritePage(image->Pixels(), pages_ + 1, true, image->GetJpegQuality(), error))
        return Fail(image, error.c_str());
    ++pages_;
    lastError_.clear();
    image->SetLastError("");
    return true;
}

bool TifAppendEncoder::Close()
{
    return writer_.Close();
}
