// The PNG decoder on the whole input.  The checksum of every chunk that
// lies inside the input is made right first: libpng refuses a bad checksum
// at once, and mutations should reach the chunk data behind it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "engines/image/PngCodec.h"
#include "ImageCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> file(data, data + size);
    for (size_t pos = 8; pos + 12 <= file.size();) {
        const size_t length = ReadBe32(file.data() + pos);
        if (length > file.size() - pos - 12)
            break;
        const uint32_t crc = static_cast<uint32_t>(crc32(0, file.data() + pos + 4, static_cast<uInt>(length + 4)));
        for (int i = 0; i < 4; ++i)
            file[pos + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        pos += 12 + length;
    }
    PixelImage image;
    std::string error;
    if (DecodePng(file.data(), file.size(), image, error))
        TouchImage(image);
    return 0;
}
