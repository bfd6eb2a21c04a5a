#include "engines/zelf/ZelfEngine.h"

#include "model/ByteStream.h"
#include "model/HeaderProbe.h"

ZelfEngine::ZelfEngine() = default;
ZelfEngine::~ZelfEngine() = default;

bool ZelfEngine::LooksLikeZelf(const unsigned char* b, size_t length)
{
    if (length < 8)
        return false;
    static const char kMagic[] = "ZELF";
    for (int i = 0; i < 4; ++i) {
        unsigned char c = b[2 * i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<unsigned char>(c - 'a' + 'A');
        if (c != kMagic[i] || b[2 * i + 1] != 0)
            return false;
    }
    return true;
}

void ZelfEngine::ResetDocument() {}

int ZelfEngine::GetPageCount()
{
    return 0;
}

OutlineItem* ZelfEngine::GetOutline()
{
    return nullptr;
}

HRESULT ZelfEngine::SaveToStream(ByteStream* stream, const WCHAR*)
{
    return stream ? E_FAIL : E_INVALIDARG;
}

// The ZELF reader is not part of this build yet: nothing loads.
HRESULT ZelfEngine::LoadFromStream(ByteStream* stream, const WCHAR*)
{
    return stream ? E_FAIL : E_INVALIDARG;
}

BOOL ZelfEngine::IsVectorPage(int)
{
    return FALSE;
}

int ZelfEngine::GetPageWidth(int)
{
    return 0;
}

int ZelfEngine::GetPageHeight(int)
{
    return 0;
}

int ZelfEngine::GetPageDpi(int)
{
    return 0;
}

void ZelfEngine::DrawPage(HDC, BOOL, int, int, int, const RECT*, COLORREF, const RECT*, int) {}

HMENU ZelfEngine::GetMenu()
{
    return nullptr;
}

void ZelfEngine::IsMyType(ILockBytes* header, VARIANT_BOOL* result)
{
    unsigned char bytes[8] = {};
    ULONG got = ReadHeaderBytes(header, result, bytes, sizeof(bytes));
    if (got && LooksLikeZelf(bytes, got))
        *result = VARIANT_TRUE;
}

void ZelfEngine::OnCommand(int, int, void*) {}

HRESULT ZelfEngine::ShowProperties()
{
    return S_OK;
}

BSTR ZelfEngine::GetApplicationName()
{
    return SysAllocString(u"ZeloZelfApp");
}

int ZelfEngine::GetCreatorCode()
{
    return MakeCreatorCode('Z', 'E', 'L', 'F');
}

HRESULT ZelfEngine::AddFile(const WCHAR*, BOOL)
{
    return E_NOTIMPL;
}

HRESULT ZelfEngine::ExportFaxTif(const WCHAR*, int, BOOL)
{
    return E_NOTIMPL;
}

int ZelfEngine::GetDocumentKind()
{
    return kDocumentKindZelf;
}

int ZelfEngine::GetPageRotation(int)
{
    return 0;
}

BOOL ZelfEngine::IsLoaded()
{
    return loaded_;
}
