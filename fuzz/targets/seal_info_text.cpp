// The seal information text parser.  The first byte picks the form of the
// rest: even, the hexadecimal text as stored in the PDF; odd, the UTF-16LE
// bytes of the text, hex-encoded here so that the fuzzer works on the pairs
// and separators directly.  A text that reads is written again from the
// record and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "seals/HexText.h"
#include "seals/SealInfoText.h"
#include "seals/SealRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::string hex;
    if (data[0] & 1)
        hex = HexEncode(data + 1, size - 1);
    else
        hex.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    std::u16string text;
    Utf16LeFromHex(hex, text);
    SealRecord seal;
    if (ReadSealInfo(hex, seal)) {
        std::u16string again = BuildSealInfoText(seal);
        SealRecord copy;
        if (!ReadSealInfo(Utf16LeHex(again), copy))
            abort(); // what we write must read
    }
    return 0;
}
