/*
 * Builds the decoded form of a page on first use: an enhanced metafile handle with its header for
 * kind-1 pages, and a raster image for every other kind. PageMetafile and PageImage pick the cache
 * slot by page kind and hand the record a loader for that slot. They turn an entry that holds no
 * usable result into null. The loaders return null only when the entry cannot be allocated; data
 * that does not decode yields an empty entry instead.
 */
#include "engines/zelf/ZelfPageCaches.h"

#include <climits>
#include <new>

// The entry owns the handle, so the metafile is deleted together with the entry.
ZelfPageMetafile::~ZelfPageMetafile()
{
    if (handle)
        DeleteEnhMetaFile(handle);
}

// Kind 1 and any unlisted kind map to kImageUnknown, which leaves the format to detection.
int ImageTypeOfPageKind(int32_t kind)
{
    switch (kind) {
    case kZelfPageJpeg: return kImageJpeg;
    case kZelfPageGif: return kImageGif;
    case kZelfPagePng: return kImagePng;
    case kZelfPageBmp: return kImageBmp;
    default: return kImageUnknown;
    }
}

namespace {

std::unique_ptr<ZelfPageCacheEntry> LoadMetafile(const ZelfPageRecord& page)
{
    auto entry = std::unique_ptr<ZelfPageMetafile>(new (std::nothrow) ZelfPageMetafile());
    if (!entry)
        return nullptr;
    const std::vector<uint8_t>& d = page.Data();
    // The header must be whole and the size it gives must lie inside the
    // data, so the platform never reads past the page.
    if (d.size() >= 88 && ReadLe32(d.data()) == EMR_HEADER && ReadLe32(d.data() + 40) == ENHMETA_SIGNATURE) {
        const uint32_t headerSize = ReadLe32(d.data() + 4);
        const uint32_t bytes = ReadLe32(d.data() + 48);
        // Example: a header size of 108, a size field of 5000 and 6000 bytes of data pass, and
        // only the first 5000 bytes are handed over; a size field of 7000 would leave the handle
        // null.
        if (headerSize >= 88 && headerSize <= bytes && bytes <= d.size() && bytes <= static_cast<uint32_t>(INT_MAX)) {
            entry->handle = SetEnhMetaFileBits(bytes, d.data());
            // A handle whose header cannot be read is released, so a non-null handle always comes
            // with a filled header.
            if (entry->handle && !GetEnhMetaFileHeader(entry->handle, sizeof(entry->header), &entry->header)) {
                DeleteEnhMetaFile(entry->handle);
                entry->handle = nullptr;
            }
        }
    }
    return entry;
}

std::unique_ptr<ZelfPageCacheEntry> DecodeImage(const ZelfPageRecord& page)
{
    auto entry = std::unique_ptr<ZelfPageImage>(new (std::nothrow) ZelfPageImage());
    if (!entry)
        return nullptr;
    const std::vector<uint8_t>& d = page.Data();
    // The bound keeps the size within the int the decoder takes; empty or oversized data leaves
    // the image invalid, which PageImage reports as null.
    if (!d.empty() && d.size() <= static_cast<size_t>(INT_MAX))
        entry->image.Decode(d.data(), static_cast<int>(d.size()), ImageTypeOfPageKind(page.Kind()));
    return entry;
}

} // namespace

const ZelfPageMetafile* PageMetafile(const ZelfPageRecord& page)
{
    if (page.Kind() != kZelfPageMetafile)
        return nullptr;
    auto* entry = static_cast<const ZelfPageMetafile*>(page.Cached(ZelfPageRecord::kMetafileCache, LoadMetafile));
    return entry && entry->handle ? entry : nullptr;
}

const RasterImage* PageImage(const ZelfPageRecord& page)
{
    if (page.Kind() == kZelfPageMetafile)
        return nullptr;
    auto* entry = static_cast<const ZelfPageImage*>(page.Cached(ZelfPageRecord::kImageCache, DecodeImage));
    return entry && entry->image.IsValid() ? &entry->image : nullptr;
}
