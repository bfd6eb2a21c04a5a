#include "engines/tif/TifEngine.h"

#include <new>

#include "engines/image/RasterImage.h"
#include "engines/image/TifCodec.h"
#include "engines/tif/TifPageDrawing.h"
#include "model/ByteStream.h"
#include "model/HeaderProbe.h"
#include "platform/ModuleState.h"
#include "resources/TifMenu.h"

namespace {

uint64_t PixelBytes(const RasterImage& image)
{
    const PixelImage& p = image.Pixels();
    return p.BitsSize() + (p.HasAlpha() ? static_cast<uint64_t>(p.Width()) * p.Height() : 0);
}

} // namespace

TifEngine::TifEngine() = default;

TifEngine::~TifEngine()
{
    ReleasePages();
    if (menu_)
        DestroyMenu(menu_);
}

void TifEngine::ReleasePages()
{
    std::vector<std::shared_ptr<const RasterImage>> old;
    {
        std::lock_guard<std::mutex> lock(pagesLock_);
        old.swap(pages_);
        pageCount_ = 0;
    }
    decoder_.reset();
}

std::shared_ptr<const RasterImage> TifEngine::PageImage(int page) const
{
    std::lock_guard<std::mutex> lock(pagesLock_);
    if (page < 0 || page >= static_cast<int>(pages_.size()))
        return nullptr;
    const std::shared_ptr<const RasterImage>& image = pages_[static_cast<size_t>(page)];
    return image && image->IsValid() ? image : nullptr;
}

void TifEngine::ResetDocument() {}

int TifEngine::GetPageCount()
{
    std::lock_guard<std::mutex> lock(pagesLock_);
    return pageCount_;
}

OutlineItem* TifEngine::GetOutline()
{
    return PageListOutline(2);
}

HRESULT TifEngine::LoadFromStream(ByteStream* stream, const WCHAR*)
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
        return LoadPages(stream);
    } catch (const std::bad_alloc&) {
        ReleasePages();
        lastError_ = "out of memory";
        return E_OUTOFMEMORY;
    }
}

HRESULT TifEngine::LoadPages(ByteStream* stream)
{
    decoder_.reset(new RasterImage(kImageTif));
    const int start = stream->Tell() < 0 ? 0 : stream->Tell();
    decoder_->SelectFrame(0);
    if (!decoder_->Decode(stream, kImageTif)) {
        lastError_ = decoder_->GetLastError();
        return E_FAIL;
    }
    const int frames = decoder_->GetFrameCount();
    std::vector<std::shared_ptr<const RasterImage>> pages(static_cast<size_t>(frames > 0 ? frames : 0));

    bool ok = true;
    uint64_t used = 0;
    for (int i = 0; i < frames; ++i) {
        if (i > 0) {
            decoder_->SelectFrame(i);
            stream->Seek(start, 0);
            if (!decoder_->Decode(stream, kImageTif)) {
                lastError_ = decoder_->GetLastError();
                ok = false;
                break;
            }
        }
        uint64_t bytes = PixelBytes(*decoder_);
        if (used + bytes > pageMemoryBudget_) {
            decoder_->Pixels().Clear();
            lastError_ = "pages exceed the memory budget";
            ok = false;
            break;
        }
        used += bytes;
        // The page takes over the decoder's pixels; the decoder keeps its
        // frame count and directory index for the next frame.
        auto page = std::make_shared<RasterImage>(kImageTif);
        std::swap(page->Pixels(), decoder_->Pixels());
        page->SelectFrame(i);
        pages[static_cast<size_t>(i)] = std::move(page);
    }

    {
        std::lock_guard<std::mutex> lock(pagesLock_);
        pages_.swap(pages);
        pageCount_ = frames;
    }
    loaded_ = ok ? TRUE : FALSE;
    return ok ? S_OK : E_FAIL;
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

HRESULT TifEngine::SavePages(ByteStream* stream)
{
    std::vector<std::shared_ptr<const RasterImage>> pages;
    {
        std::lock_guard<std::mutex> lock(pagesLock_);
        pages = pages_;
    }
    if (pages.empty())
        return S_OK;

    // Colour pages become 8-bit with the standard palette.  The reduced
    // images are made aside and swapped in together as one change of the
    // document, so that pages drawn from the colour images are drawn again.
    std::vector<std::shared_ptr<const RasterImage>> originals = pages;
    bool reducedAny = false;
    for (size_t i = 0; i < pages.size(); ++i) {
        std::shared_ptr<const RasterImage> page = pages[i];
        if (!page || !page->IsValid() || page->IsGreyScale() || page->GetBitsPerPixel() <= 8)
            continue;
        auto reduced = std::make_shared<RasterImage>(*page);
        if (!reduced->ReduceDepth(8, false, nullptr, 0))
            continue;
        pages[i] = reduced;
        reducedAny = true;
    }
    if (reducedAny) {
        DocumentChange change(Gate());
        std::lock_guard<std::mutex> lock(pagesLock_);
        for (size_t i = 0; i < pages.size() && i < pages_.size(); ++i)
            if (pages_[i] == originals[i])
                pages_[i] = pages[i];
    }

    std::vector<const RasterImage*> images;
    for (const auto& page : pages)
        images.push_back(page.get());
    RasterImage encoder(kImageTif);
    if (!encoder.EncodeTifPages(stream, images.data(), static_cast<int>(images.size()))) {
        lastError_ = encoder.GetLastError();
        return E_FAIL;
    }
    lastError_.clear();
    return S_OK;
}

BOOL TifEngine::IsVectorPage(int)
{
    return FALSE;
}

int TifEngine::GetPageWidth(int page)
{
    std::shared_ptr<const RasterImage> image = PageImage(page);
    return image ? image->GetWidth() : 0;
}

int TifEngine::GetPageHeight(int page)
{
    std::shared_ptr<const RasterImage> image = PageImage(page);
    return image ? image->GetHeight() : 0;
}

int TifEngine::GetPageDpi(int page)
{
    std::shared_ptr<const RasterImage> image = PageImage(page);
    return image ? image->GetDpiX() : 0;
}

void TifEngine::DrawPage(HDC dc, BOOL printing, int width, int height, int page, const RECT*, COLORREF background,
                         const RECT*, int rotation)
{
    if (!dc)
        return;
    if (!printing) {
        RECT rect = {0, 0, width, height};
        HBRUSH brush = CreateSolidBrush(background);
        if (brush) {
            FillRect(dc, &rect, brush);
            DeleteObject(brush);
        }
    }
    // The reference keeps this page image alive and unchanged for the whole
    // drawing, whatever the window thread swaps in meanwhile.
    std::shared_ptr<const RasterImage> image = PageImage(page);
    if (!image)
        return;
    PagePlacement placement =
        PlacePage(image->GetWidth(), image->GetHeight(), image->GetDpiX(), image->GetDpiY(), width, height,
                  rotation);
    DrawPlacedPage(dc, printing != FALSE, *image, placement, background);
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

HRESULT TifEngine::AddFile(const WCHAR*, BOOL)
{
    return E_NOTIMPL;
}

HRESULT TifEngine::ExportFaxTif(const WCHAR*, int, BOOL)
{
    return E_NOTIMPL;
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
