// The decoders of our own: the first byte picks BMP, ICO, TGA, PCX or WBMP
// (its value modulo 5), the rest is the file.  Each decoder is called
// directly, without its sniffer, so that every header reaches it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engines/image/BmpCodec.h"
#include "engines/image/IconCodec.h"
#include "engines/image/PcxCodec.h"
#include "engines/image/TgaCodec.h"
#include "engines/image/WbmpCodec.h"
#include "ImageCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    using Decoder = bool (*)(const uint8_t*, size_t, PixelImage&, std::string&);
    static const Decoder decoders[] = {DecodeBmp, DecodeIcon, DecodeTga, DecodePcx, DecodeWbmp};
    const Decoder decode = decoders[data[0] % 5];
    PixelImage image;
    std::string error;
    if (decode(data + 1, size - 1, image, error))
        TouchImage(image);
    return 0;
}
