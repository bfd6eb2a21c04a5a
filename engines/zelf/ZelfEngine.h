// The engine of ZELF documents.
#pragma once

#include <vector>

#include "model/DocumentEngine.h"

class ZelfEngine : public DocumentEngine {
public:
    ZelfEngine();
    ~ZelfEngine() override;

    void ResetDocument() override;
    int GetPageCount() override;
    OutlineItem* GetOutline() override;
    HRESULT SaveToStream(ByteStream* stream, const WCHAR* path) override;
    HRESULT LoadFromStream(ByteStream* stream, const WCHAR* path) override;
    BOOL IsVectorPage(int page) override;
    int GetPageWidth(int page) override;
    int GetPageHeight(int page) override;
    int GetPageDpi(int page) override;
    void DrawPage(HDC dc, BOOL printing, int width, int height, int page, const RECT* margins,
                  COLORREF background, const RECT* clip, int rotation) override;
    HMENU GetMenu() override;
    void IsMyType(ILockBytes* header, VARIANT_BOOL* result) override;
    void OnCommand(int command, int notifyCode, void* extra) override;
    HRESULT ShowProperties() override;
    BSTR GetApplicationName() override;
    int GetCreatorCode() override;
    HRESULT AddFile(const WCHAR* path, BOOL prompt) override;
    HRESULT ExportFaxTif(const WCHAR* path, int dpi, BOOL prompt) override;
    int GetDocumentKind() override;
    int GetPageRotation(int page) override;
    BOOL IsLoaded() override;

    // True when the first eight bytes are "ZELF" in UTF-16LE, in any letter case.
    static bool LooksLikeZelf(const unsigned char* bytes, size_t length);

private:
    BOOL loaded_ = FALSE;
};
