// The ZELF reader: the input as a whole file read through a memory stream
// (with the password "secret1", so that a stored digest is checked), then
// every page looked at and the document written back out.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engines/zelf/ZelfDocument.h"
#include "model/ByteStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x7FFFFFFF)
        return 0;
    std::vector<uint8_t> copy(data, data + size);
    MemoryStream* in = MemoryStream::OverFixedBlock(copy.empty() ? nullptr : copy.data(), static_cast<int>(size));
    ZelfDocument document;
    if (document.Read(in, "secret1")) {
        volatile size_t sink = 0;
        for (int i = 0; i < document.PageCount(); ++i)
            document.WithPage(i, [&](const ZelfPageRecord& page) {
                sink += page.Data().size() + static_cast<size_t>(page.Kind());
                return true;
            });
        MemoryStream out;
        document.Write(&out);
        (void)sink;
    }
    delete in;
    return 0;
}
