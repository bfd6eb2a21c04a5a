// The PDF seal reader's text work over file bytes: the signature
// dictionary's /ByteRange and /Contents, the delete length, the in-place
// declassification and the searches before the dictionary, and the object,
// reference and dictionary readers of PdfSealText.  The first two bytes
// (little-endian) place the signature dictionary in the rest: its offset is
// that value modulo the rest's size plus one, and it runs to the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "seals/PdfSealReader.h"
#include "seals/PdfSealText.h"

namespace {

void CheckPosition(size_t at, size_t limit)
{
    if (at != kNotFound && at >= limit)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    std::vector<uint8_t> bytes(data + 2, data + size);
    const size_t offset = (data[0] | (data[1] << 8)) % (bytes.size() + 1);
    const size_t length = bytes.size() - offset;
    const std::string_view object = Bytes(bytes.data() + offset, length);
    volatile size_t sink = 0;

    SealSignature signature;
    if (ReadSealSignature(object, signature) == kSealValid) {
        sink += signature.range.firstLength + signature.range.secondOffset + signature.value.size();
        sink += signature.range.FitsIn(bytes.size());
    }
    size_t deleteLength = 0;
    if (ReadSealDeleteLength(object, &deleteLength) == kSealEditDone)
        sink += deleteLength;

    CheckPosition(FindSealImageSwitch(bytes, offset, '0'), offset);
    CheckPosition(FindSealFlagsDigit(bytes, offset), offset);

    std::vector<uint8_t> edited = bytes;
    if (DeclassifySealBytes(edited, offset, length) == kSealEditDone) {
        if (edited.size() != bytes.size())
            abort();
    } else if (edited != bytes) {
        abort(); // a refused edit changes nothing
    }

    int number = 0, generation = 0;
    size_t at = 0, end = 0;
    if (ReadObjectHeader(object, &number, &generation, &at))
        CheckPosition(at, object.size());
    for (size_t from = 0; from < object.size() && from < 64; from += 7)
        if (ReadReference(object, from, &number, &generation, &end))
            CheckPosition(end, object.size() + 1);
    size_t dict = SearchText(object, "<<");
    if (dict != kNotFound) {
        size_t value = 0;
        for (const char* key : {"/Annots", "/Type", "/V", "/Contents"}) {
            size_t found = FindDictKey(object, dict, key, &value);
            CheckPosition(found, object.size());
            if (found != kNotFound)
                CheckPosition(value, object.size() + 1);
        }
        CheckPosition(DictEnd(object, dict), object.size() + 1);
    }
    CheckPosition(SearchLast(object, "endobj"), object.size());
    (void)sink;
    return 0;
}
