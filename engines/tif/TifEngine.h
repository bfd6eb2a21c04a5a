// The engine of multi-page TIF documents.
#pragma once

#include <vector>

#include "model/DocumentEngine.h"

class TifEngine : public DocumentEngine {
public:
    TifEngine();
    ~TifEngine() override;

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

    // True when the bytes start like a TIF file (classic or BigTIFF, either byte order).
    static bool LooksLikeTif(const unsigned char* bytes, size_t length);

private:
    std::vector<unsigned char> bytes_;
    int pageCount_ = 0;
    BOOL loaded_ = FALSE;
};
