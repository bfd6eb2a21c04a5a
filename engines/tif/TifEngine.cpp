#include "engines/tif/TifEngine.h"

#include <new>

#include "engines/image/RasterImage.h"
#include "engines/image/TifCodec.h"
#include "engines/tif/TifPageDrawing.h"
#include "model/ByteStream.h"
#include "model/HeaderProbe.h"
#include "platform/ModuleState.h"
#include "resources/TifMenu.h"

TifEngine::TifEngine() = default;

TifEngine::~TifEngine()
{
    ReleasePages();
    if (menu_)
        DestroyMenu(menu_);
}

void TifEngine::ReleasePages()
{
    std::shared_ptr<TifPageStore> old;
    {
        std::lock_guard<std::mutex> lock(storeLock_);
        old.swap(store_);
    }
}

std::shared_ptr<TifPageStore> TifEngine::Store() const
{
    std::lock_guard<std::mutex> lock(storeLock_);
    return store_;
}

void TifEngine::SetPageCacheBytes(uint64_t bytes)
{
    cacheBytes_ = bytes;
    if (std::shared_ptr<TifPageStore> store = Store())
        store->SetCacheBytes(bytes);
}

std::shared_ptr<const RasterImage> TifEngine::PageImage(int page) const
{
    return PageImageOf(Store(), page);
}

std::shared_ptr<const RasterImage> TifEngine::PageImageOf(const std::shared_ptr<TifPageStore>& store, int page) const
{
    if (!store || page < 0 || page >= store->Count())
        return nullptr;
    std::shared_ptr<const RasterImage> image = store->Page(page);
    if (!image)
        loaded_ = FALSE;
    return image && image->IsValid() ? image : nullptr;
}

void TifEngine::ResetDocument() {}

int TifEngine::GetPageCount()
{
    std::shared_ptr<TifPageStore> store = Store();
    return store ? store->Count() : 0;
}

OutlineItem* TifEngine::GetOutline()
{
    return PageListOutline(2);
}

HRESULT TifEngine::LoadFromStream(ByteStream* stream, const WCHAR* path)
{
    if (!stream)
        return E_INVALIDARG;
    // No drawing runs from the release of the old pages to the new ones.
    DocumentChange change(Gate());
    ReleasePages();
    DiscardPageListOutline();
    loaded_ = FALSE;
    lastError_.clear();
    try {
        return LoadPages(stream, path);
    } catch (const std::bad_alloc&) {
        ReleasePages();
        lastError_ = "out of memory";
        return E_OUTOFMEMORY;
    }
}

HRESULT TifEngine::LoadPages(ByteStream* stream, const WCHAR* path)
{
    std::string error;
    std::unique_ptr<TifSource> source = TifSource::Keep(stream, path, error);
    if (!source) {
        lastError_ = error;
        return E_FAIL;
    }
    std::vector<TifFrameInfo> frames;
    TifSource::Status status;
    ByteStream* own = source->Open(status);
    // The source stays open for the first page's decode below, which closes it.
    bool read = own && ReadTifFrames(own, frames, error);
    if (!read) {
        lastError_ = own ? error : "read error";
        return E_FAIL;
    }
    uint64_t total = 0;
    for (const TifFrameInfo& frame : frames)
        if (frame.readable)
            total += frame.DecodedBytes();
    auto store = std::make_shared<TifPageStore>(std::move(source), std::move(frames), cacheBytes_,
                                                pageMemoryBudget_);
    // A document whose first page cannot be shown has no pages.
    if (!store->Page(0)) {
        lastError_ = store->FirstError();
        return E_FAIL;
    }
    if (total <= kDecodeAtLoadBytes && total <= cacheBytes_)
        for (int i = 1; i < store->Count(); ++i)
            store->Page(i);
    {
        std::lock_guard<std::mutex> lock(storeLock_);
        store_ = store;
    }
    lastError_ = store->FirstError();
    loaded_ = lastError_.empty() ? TRUE : FALSE;
    return lastError_.empty() ? S_OK : E_FAIL;
}

HRESULT TifEngine::SaveToStream(ByteStream* stream, const WCHAR*)
{
    if (!stream)
        return E_INVALIDARG;
    try {
        return SavePages(stream);
    } catch (const std::bad_alloc&) {
        lastError_ = "out of memory";
        return E_OUTOFMEMORY;
    }
}

// The pages are written one by one, each decoded (or taken from the cache)
// in turn, so that no more than one page beyond the cache is held.
HRESULT TifEngine::SavePages(ByteStream* stream)
{
    std::shared_ptr<TifPageStore> store = Store();
    if (!store || store->Count() == 0)
        return S_OK;
    const int count = store->Count();
    // Pages known to be damaged cannot be written: nothing is.
    for (int i = 0; i < count; ++i)
        if (store->IsDamaged(i)) {
            lastError_ = "Bad image pointer";
            return E_FAIL;
        }

    // Colour pages become 8-bit with the standard palette; once saved, the
    // document shows them so (marked as one change of the document below,
    // so that pages drawn from the colour images are drawn again).
    std::vector<int> reduced;
    std::string error;
    TifWriter writer;
    bool ok = writer.Open(stream, error);
    for (int i = 0; ok && i < count; ++i) {
        std::shared_ptr<const RasterImage> page = store->Page(i);
        if (!page) {
            error = store->FirstError();
            ok = false;
            break;
        }
        if (!store->IsReduced(i) && TifPageStore::NeedsReduction(*page)) {
            auto copy = std::make_shared<RasterImage>(*page);
            if (copy->ReduceDepth(8, false, nullptr, 0)) {
                page = copy;
                reduced.push_back(i);
            }
        }
        ok = writer.WritePage(page->Pixels(), i + 1, count > 1, page->GetJpegQuality(), error);
    }
    if (ok && !writer.Close()) {
        error = "Error saving TIFF file";
        ok = false;
    }
    if (!reduced.empty()) {
        DocumentChange change(Gate());
        store->MarkReduced(reduced);
    }
    if (!ok) {
        lastError_ = error;
        return E_FAIL;
    }
    lastError_.clear();
    return S_OK;
}

BOOL TifEngine::IsVectorPage(int)
{
    return FALSE;
}

namespace {

// The directory's page, or null for a bad index or a damaged page.
const TifFrameInfo* ShownFrame(const std::shared_ptr<TifPageStore>& store, int page)
{
    return store && !store->IsDamaged(page) ? store->Frame(page) : nullptr;
}

} // namespace

int TifEngine::GetPageWidth(int page)
{
    std::shared_ptr<TifPageStore> store = Store();
    const TifFrameInfo* frame = ShownFrame(store, page);
    return frame ? static_cast<int>(frame->width) : 0;
}

int TifEngine::GetPageHeight(int page)
{
    std::shared_ptr<TifPageStore> store = Store();
    const TifFrameInfo* frame = ShownFrame(store, page);
    return frame ? static_cast<int>(frame->height) : 0;
}

int TifEngine::GetPageDpi(int page)
{
    std::shared_ptr<TifPageStore> store = Store();
    const TifFrameInfo* frame = ShownFrame(store, page);
    return frame ? frame->dpiX : 0;
}

void TifEngine::DrawPage(HDC dc, BOOL printing, int width, int height, int page, const RECT*, COLORREF background,
                         const RECT*, int rotation)
{
    if (!dc)
        return;
    // The reference keeps this page image alive and unchanged for the whole
    // drawing, whatever the window thread swaps in meanwhile.
    const std::shared_ptr<TifPageStore> store = Store();
    std::shared_ptr<const RasterImage> image = PageImageOf(store, page);
    // The screen's background is filled around the page as it is drawn.
    const RECT area = {0, 0, width, height};
    // Paging on through the document, one way or the other: the page after
    // this one is decoded on the side while this one is drawn.
    const int previous = lastDrawn_.exchange(page);
    if (store && (page == previous + 1 || page == previous - 1))
        store->ReadAhead(2 * page - previous);
    if (!image) {
        if (!printing)
            FillArea(dc, area, background);
        return;
    }
    PagePlacement placement =
        PlacePage(image->GetWidth(), image->GetHeight(), image->GetDpiX(), image->GetDpiY(), width, height,
                  rotation);
    DrawPlacedPage(dc, printing != FALSE, *image, placement, background, &drawMemory_, printing ? nullptr : &area);
}

HMENU TifEngine::GetMenu()
{
    if (!menu_) {
        HINSTANCE module = GetOwnerInstance();
        if (!module)
            module = ModuleHandle();
        if (module)
            menu_ = LoadMenuW(module, MAKEINTRESOURCEW(IDR_TIF_MENU));
    }
    return menu_;
}

void TifEngine::IsMyType(ILockBytes* header, VARIANT_BOOL* result)
{
    unsigned char bytes[20] = {};
    ULONG got = ReadHeaderBytes(header, result, bytes, sizeof(bytes));
    if (got && SniffTif(bytes, got))
        *result = VARIANT_TRUE;
}

void TifEngine::OnCommand(int, int, void*) {}

HRESULT TifEngine::ShowProperties()
{
    return S_OK;
}

BSTR TifEngine::GetApplicationName()
{
    return SysAllocString(u"ZeloTIFApp");
}

int TifEngine::GetCreatorCode()
{
    return MakeCreatorCode('Z', 'T', 'I', 'F');
}

int TifEngine::GetDocumentKind()
{
    return kDocumentKindTif;
}

int TifEngine::GetPageRotation(int)
{
    return 0;
}

BOOL TifEngine::IsLoaded()
{
    return loaded_;
}
