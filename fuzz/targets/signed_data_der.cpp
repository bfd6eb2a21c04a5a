// The DER rewriter of signed messages.  A refused message must be left as
// it was; a rewritten one must rewrite again to itself (nothing is left to
// change) and never grow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "seals/SignedDataDer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> original(data, data + size);
    std::vector<uint8_t> message = original;
    if (!OmitSha1Parameters(message)) {
        if (message != original)
            abort();
        return 0;
    }
    if (message.size() > original.size())
        abort();
    std::vector<uint8_t> again = message;
    if (OmitSha1Parameters(again) && again != message)
        abort();
    return 0;
}
