// The GIF decoder on the whole input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engines/image/GifCodec.h"
#include "ImageCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PixelImage image;
    std::string error;
    if (DecodeGif(data, size, image, error))
        TouchImage(image);
    return 0;
}
