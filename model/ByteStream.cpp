/*
 * Helpers over ByteStream: a one-byte Write as PutByte, and loops that read or write whole
 * buffers.
 */
#include "model/ByteStream.h"

ByteStream::~ByteStream() = default;

bool ByteStream::PutByte(unsigned char byte)
{
    return Write(&byte, 1, 1) == 1;
}

bool ReadRemainingBytes(ByteStream* stream, std::vector<unsigned char>& out)
{
    out.clear();
    if (!stream)
        return false;
    unsigned char chunk[65536];
    for (;;) {
        // A Read returning zero or less ends the loop, and the function still returns true.
        int got = stream->Read(chunk, 1, static_cast<int>(sizeof(chunk)));
        if (got <= 0)
            break;
        out.insert(out.end(), chunk, chunk + got);
    }
    return true;
}

bool WriteAllBytes(ByteStream* stream, const std::vector<unsigned char>& bytes)
{
    if (!stream)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        size_t part = bytes.size() - done;
        // Parts are capped at 0x40000000 bytes so each count fits an int.
        if (part > 0x40000000)
            part = 0x40000000;
        int wrote = stream->Write(bytes.data() + done, 1, static_cast<int>(part));
        if (wrote != static_cast<int>(part))
            return false;
        done += part;
    }
    return true;
}
