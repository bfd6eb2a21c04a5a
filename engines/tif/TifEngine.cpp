#include "engines/tif/TifEngine.h"

#include <cstring>

#include <tiffio.h>

#include "model/ByteStream.h"
#include "model/HeaderProbe.h"

namespace {

// libtiff reads the document from memory through these procedures.
struct MemoryFile {
    const std::vector<unsigned char>* bytes;
    toff_t position;
};

tsize_t MemRead(thandle_t h, tdata_t buffer, tsize_t size)
{
    auto* f = static_cast<MemoryFile*>(h);
    toff_t length = f->bytes->size();
    if (f->position >= length || size <= 0)
        return 0;
    toff_t n = static_cast<toff_t>(size);
    if (n > length - f->position)
        n = length - f->position;
    memcpy(buffer, f->bytes->data() + f->position, static_cast<size_t>(n));
    f->position += n;
    return static_cast<tsize_t>(n);
}

tsize_t MemWrite(thandle_t, tdata_t, tsize_t)
{
    return 0;
}

toff_t MemSeek(thandle_t h, toff_t offset, int whence)
{
    auto* f = static_cast<MemoryFile*>(h);
    toff_t base = whence == SEEK_CUR ? f->position : whence == SEEK_END ? f->bytes->size() : 0;
    f->position = base + offset;
    return f->position;
}

int MemClose(thandle_t)
{
    return 0;
}

toff_t MemSize(thandle_t h)
{
    return static_cast<MemoryFile*>(h)->bytes->size();
}

int MemMap(thandle_t, tdata_t*, toff_t*)
{
    return 0;
}

void MemUnmap(thandle_t, tdata_t, toff_t) {}

void QuietHandler(const char*, const char*, va_list) {}

// Counts the image directories of a TIF held in memory; -1 when unreadable.
int CountTifPages(const std::vector<unsigned char>& bytes)
{
    TIFFSetErrorHandler(QuietHandler);
    TIFFSetWarningHandler(QuietHandler);
    MemoryFile file = {&bytes, 0};
    TIFF* tif = TIFFClientOpen("memory", "rm", &file, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                               MemUnmap);
    if (!tif)
        return -1;
    int pages = 0;
    do {
        ++pages;
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

} // namespace

TifEngine::TifEngine() = default;
TifEngine::~TifEngine() = default;

bool TifEngine::LooksLikeTif(const unsigned char* b, size_t length)
{
    if (length < 4)
        return false;
    if (b[0] == 'I' && b[1] == 'I')
        return (b[2] | (b[3] << 8)) == 42 || (b[2] | (b[3] << 8)) == 43;
    if (b[0] == 'M' && b[1] == 'M')
        return ((b[2] << 8) | b[3]) == 42 || ((b[2] << 8) | b[3]) == 43;
    return false;
}

void TifEngine::ResetDocument() {}

int TifEngine::GetPageCount()
{
    return loaded_ ? pageCount_ : 0;
}

OutlineItem* TifEngine::GetOutline()
{
    return PageListOutline(2);
}

HRESULT TifEngine::SaveToStream(ByteStream* stream, const WCHAR*)
{
    if (!stream)
        return E_INVALIDARG;
    if (!loaded_)
        return E_FAIL;
    return WriteAllBytes(stream, bytes_) ? S_OK : E_FAIL;
}

HRESULT TifEngine::LoadFromStream(ByteStream* stream, const WCHAR*)
{
    if (!stream)
        return E_INVALIDARG;
    std::vector<unsigned char> bytes;
    if (!ReadRemainingBytes(stream, bytes) || !LooksLikeTif(bytes.data(), bytes.size()))
        return E_FAIL;
    int pages = CountTifPages(bytes);
    if (pages <= 0)
        return E_FAIL;
    DiscardPageListOutline();
    bytes_.swap(bytes);
    pageCount_ = pages;
    loaded_ = TRUE;
    return S_OK;
}

BOOL TifEngine::IsVectorPage(int)
{
    return FALSE;
}

int TifEngine::GetPageWidth(int)
{
    return 0;
}

int TifEngine::GetPageHeight(int)
{
    return 0;
}

int TifEngine::GetPageDpi(int)
{
    return 0;
}

void TifEngine::DrawPage(HDC, BOOL, int, int, int, const RECT*, COLORREF, const RECT*, int) {}

HMENU TifEngine::GetMenu()
{
    return nullptr;
}

void TifEngine::IsMyType(ILockBytes* header, VARIANT_BOOL* result)
{
    unsigned char bytes[20] = {};
    ULONG got = ReadHeaderBytes(header, result, bytes, sizeof(bytes));
    if (got && LooksLikeTif(bytes, got))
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
