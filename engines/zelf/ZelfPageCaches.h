// What a page's data is decoded into at first use and kept in the page
// record: the enhanced metafile of a kind-1 page and the image of any other
// page.  Each is made once (by the window thread or the page-drawing thread,
// whichever asks first) and released with the record.
#pragma once

#include <windows.h>

#include "engines/image/RasterImage.h"
#include "engines/zelf/ZelfRecords.h"

struct ZelfPageMetafile : ZelfPageCacheEntry {
    HENHMETAFILE handle = nullptr;
    ENHMETAHEADER header = {};
    ~ZelfPageMetafile() override;
};

struct ZelfPageImage : ZelfPageCacheEntry {
    RasterImage image;
};

// The metafile of a kind-1 page; null for other pages and for data that is
// not a complete enhanced metafile.
const ZelfPageMetafile* PageMetafile(const ZelfPageRecord& page);

// The decoded image of a page other than kind 1 (JPEG, GIF, PNG, BMP by
// kind, any other kind by detection); null when the data does not decode.
const RasterImage* PageImage(const ZelfPageRecord& page);

// The image layer's type code for a page kind (0: detect).
int ImageTypeOfPageKind(int32_t kind);
