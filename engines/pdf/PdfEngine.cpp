#include "engines/pdf/PdfEngine.h"

#include <cstring>

extern "C" {
#include <mupdf/fitz.h>
}

#include "model/ByteStream.h"
#include "model/HeaderProbe.h"

namespace {

// Opens the PDF held in memory with the PDF library and counts its pages;
// -1 when the library cannot open it.
int CountPdfPages(const std::vector<unsigned char>& bytes)
{
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx)
        return -1;
    int pages = -1;
    fz_stream* stream = nullptr;
    fz_document* doc = nullptr;
    fz_var(stream);
    fz_var(doc);
    fz_try(ctx)
    {
        fz_register_document_handlers(ctx);
        stream = fz_open_memory(ctx, bytes.data(), bytes.size());
        doc = fz_open_document_with_stream(ctx, "application/pdf", stream);
        pages = fz_needs_password(ctx, doc) ? 0 : fz_count_pages(ctx, doc);
    }
    fz_always(ctx)
    {
        fz_drop_document(ctx, doc);
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx)
    {
        pages = -1;
    }
    fz_drop_context(ctx);
    return pages;
}

} // namespace

PdfEngine::PdfEngine() = default;
PdfEngine::~PdfEngine() = default;

bool PdfEngine::LooksLikePdf(const unsigned char* b, size_t length)
{
    if (length < 8)
        return false;
    auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    return memcmp(b, "%PDF-", 5) == 0 && digit(b[5]) && b[6] == '.' && digit(b[7]);
}

void PdfEngine::ResetDocument()
{
    bytes_.clear();
    pageCount_ = 0;
    loaded_ = FALSE;
    DiscardPageListOutline();
    SetDirty(0);
}

int PdfEngine::GetPageCount()
{
    return loaded_ ? pageCount_ : 0;
}

OutlineItem* PdfEngine::GetOutline()
{
    return PageListOutline(2);
}

HRESULT PdfEngine::SaveToStream(ByteStream* stream, const WCHAR*)
{
    if (!stream)
        return E_INVALIDARG;
    if (!loaded_)
        return E_FAIL;
    if (!WriteAllBytes(stream, bytes_))
        return E_FAIL;
    SetDirty(0);
    return S_OK;
}

HRESULT PdfEngine::LoadFromStream(ByteStream* stream, const WCHAR*)
{
    if (!stream)
        return E_INVALIDARG;
    std::vector<unsigned char> bytes;
    if (!ReadRemainingBytes(stream, bytes))
        return E_FAIL;
    int pages = CountPdfPages(bytes);
    if (pages < 0)
        return E_FAIL;
    DiscardPageListOutline();
    bytes_.swap(bytes);
    pageCount_ = pages;
    loaded_ = TRUE;
    return S_OK;
}

BOOL PdfEngine::IsVectorPage(int)
{
    return TRUE;
}

int PdfEngine::GetPageWidth(int)
{
    return 0;
}

int PdfEngine::GetPageHeight(int)
{
    return 0;
}

int PdfEngine::GetPageDpi(int)
{
    return 72;
}

void PdfEngine::DrawPage(HDC, BOOL, int, int, int, const RECT*, COLORREF, const RECT*, int) {}

HMENU PdfEngine::GetMenu()
{
    return nullptr;
}

void PdfEngine::IsMyType(ILockBytes* header, VARIANT_BOOL* result)
{
    unsigned char bytes[8] = {};
    ULONG got = ReadHeaderBytes(header, result, bytes, sizeof(bytes));
    if (got && LooksLikePdf(bytes, got))
        *result = VARIANT_TRUE;
}

void PdfEngine::OnCommand(int, int, void*) {}

HRESULT PdfEngine::ShowProperties()
{
    return S_OK;
}

BSTR PdfEngine::GetApplicationName()
{
    return SysAllocString(u"zpdf");
}

int PdfEngine::GetCreatorCode()
{
    return MakeCreatorCode('Z', 'P', 'D', 'F');
}

HRESULT PdfEngine::AddFile(const WCHAR*, BOOL)
{
    return E_NOTIMPL;
}

HRESULT PdfEngine::ExportFaxTif(const WCHAR*, int, BOOL)
{
    return E_NOTIMPL;
}

int PdfEngine::GetDocumentKind()
{
    return kDocumentKindPdf;
}

int PdfEngine::GetPageRotation(int)
{
    return 0;
}

BOOL PdfEngine::IsLoaded()
{
    return loaded_;
}
