// The engine of ZELF documents: reading and writing ZELF files with the
// password prompt, page metrics, drawing metafile and raster pages, merging
// further ZELF files and images into the open document (command 36000) and
// exporting every page as a fax-style multi-page TIF (command 36001).
//
// Threads: DrawPage runs on the viewer's drawing thread, everything else on
// the window thread, by the rule of model/DocumentEngine.h: a load, a reset
// and a merge are changes of the engine's gate and wait for the page being
// drawn.  The document object is made once and lives as long as the engine
// (a reload refills it); inside the gate pages are reached through
// ZelfDocument::WithPage, and each page's metafile and image are decoded
// once by whichever thread asks first.
#pragma once

#include <atomic>
#include <vector>

#include "engines/zelf/ZelfFaxExport.h"
#include "model/DocumentEngine.h"

class ZelfDocument;

class ZelfEngine : public DocumentEngine, public MergeCapability, public FaxExportCapability {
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
    MergeCapability* Merging() override { return this; }
    FaxExportCapability* FaxExport() override { return this; }

    // Commands 36000 and 36001 run these with prompt set.
    HRESULT AddFile(const WCHAR* path, BOOL prompt) override;
    HRESULT ExportFaxTif(const WCHAR* path, int dpi, BOOL prompt) override;
    int GetDocumentKind() override;
    int GetPageRotation(int page) override;
    BOOL IsLoaded() override;

    // True when the first eight bytes are "ZELF" in UTF-16LE, in any letter case.
    static bool LooksLikeZelf(const unsigned char* bytes, size_t length);

    // The document, or null before the first ResetDocument, LoadFromStream
    // or AddFile.
    ZelfDocument* Document() const { return document_.load(); }
    // How the export chooses its path, and what the last export did.
    void SetFaxExportOptions(const ZelfFaxExportOptions& options) { exportOptions_ = options; }
    const ZelfFaxExportReport& LastFaxExport() const { return exportReport_; }

private:
    // The document, made empty first when there is none (null when it cannot be made).
    ZelfDocument* EnsureDocument();
    template <typename Read>
    LoadAttempt WithCodePagePassword(const char* typed, Read read, ZelfDocument& document);

    std::atomic<ZelfDocument*> document_{nullptr};
    HMENU menu_ = nullptr;
    BOOL loaded_ = FALSE;
    ZelfFaxExportOptions exportOptions_;
    ZelfFaxExportReport exportReport_;
};
