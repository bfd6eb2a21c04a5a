// The JPEG decoder on the whole input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engines/image/JpegCodec.h"
#include "ImageCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PixelImage image;
    std::string error;
    if (DecodeJpeg(data, size, image, error))
        TouchImage(image);
    return 0;
}
