// The seal analysis over whole file bytes: finding the signature
// dictionaries that carry /ZELOINFO, binding each to its own bytes and
// reading every update after its signed bytes (objects, cross-reference
// tables and streams, object streams, trailers).  The input is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "seals/PdfSealAnalysis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    PdfSealScan scan(bytes.data(), bytes.size());
    std::vector<SealDefinition> seals = scan.FindSeals();
    if (seals.size() > bytes.size())
        abort();
    for (const SealDefinition& seal : seals) {
        if (seal.offset > bytes.size() || seal.length > bytes.size() - seal.offset)
            abort();
        SealBinding binding;
        SealChange change = scan.Check(seal, &binding);
        if (binding.fault == SealBindingFault::None) {
            // A bound seal's ranges fit the file, start at 0 and hold its
            // dictionary but its own /Contents.
            const SignedByteRange& r = binding.value.range;
            if (binding.value.firstOffset != 0 || !r.FitsIn(bytes.size()) || binding.signedEnd > bytes.size() ||
                seal.offset + binding.value.contentsAt != r.firstLength ||
                seal.offset + seal.length > binding.signedEnd || binding.widgetNumber <= 0)
                abort();
        } else if (!change.changed) {
            abort(); // a seal not bound to its bytes is never unchanged
        }
        if (change.changed && change.offset > bytes.size())
            abort();
    }
    // A definition at a place the input chooses.
    if (size >= 2) {
        size_t at = (data[0] | (data[1] << 8)) % (size + 1);
        SealDefinition definition;
        if (scan.DefinitionAt(at, definition)) {
            if (definition.offset != at || definition.length > bytes.size() - at)
                abort();
            scan.Check(definition);
        }
    }
    return 0;
}
