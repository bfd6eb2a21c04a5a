// The TIF decoder over a memory stream: the first frame, then (with the
// directory index the viewer keeps) up to three more frames and the first
// again, as a viewer paging through the file does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engines/image/TifCodec.h"
#include "ImageCheck.h"
#include "model/ByteStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x7FFFFFFF)
        return 0;
    std::vector<uint8_t> copy(data, data + size);
    MemoryStream* stream = MemoryStream::OverFixedBlock(copy.data(), static_cast<int>(copy.size()));
    if (!stream)
        return 0;
    TifDirectoryIndex index;
    int frames = 0;
    for (int frame : {0, 1, 2, 3, 0}) {
        PixelImage image;
        std::string error;
        if (DecodeTifFrame(stream, frame, image, frames, error, &index, copy.data()))
            TouchImage(image);
        if (frames <= frame + 1 && frame > 0)
            break;
    }
    delete stream;
    return 0;
}
