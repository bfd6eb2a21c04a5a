// The engine of multi-page TIF documents: every frame is decoded into a
// page image at load time, pages are drawn turned by the viewer's rotation,
// and saving writes all pages back as one multi-page TIF (colour pages
// reduced to 8 bits with the standard palette first).
//
// Threads: DrawPage runs on the viewer's drawing thread, everything else on
// the window thread, by the rule of model/DocumentEngine.h: a load and the
// save's swap of reduced page images are changes of the engine's gate, so
// they wait for the page being drawn.  Inside the gate the page images are
// read through pagesLock_: a drawing takes a reference to the page image and
// draws that, and the reduced images are built aside and swapped in under
// the lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/DocumentEngine.h"

class RasterImage;

class TifEngine : public DocumentEngine {
public:
    // The most pixel memory one document's pages may hold; frames past it
    // are treated like damaged frames.
    static constexpr uint64_t kDefaultPageMemoryBudget = 2048ull * 1024 * 1024;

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

    // The reason of the last failed load or save ("" after a success).
    const char* GetLastError() const { return lastError_.c_str(); }
    void SetPageMemoryBudget(uint64_t bytes) { pageMemoryBudget_ = bytes; }

    // The page image drawn for a page (null for a bad index or an empty
    // entry); it stays valid while the caller holds it.
    std::shared_ptr<const RasterImage> PageImage(int page) const;

private:
    void ReleasePages();
    HRESULT LoadPages(ByteStream* stream);
    HRESULT SavePages(ByteStream* stream);

    std::unique_ptr<RasterImage> decoder_;
    mutable std::mutex pagesLock_; // guards the pointers in pages_
    std::vector<std::shared_ptr<const RasterImage>> pages_;
    int pageCount_ = 0;
    HMENU menu_ = nullptr;
    BOOL loaded_ = FALSE;
    uint64_t pageMemoryBudget_ = kDefaultPageMemoryBudget;
    std::string lastError_;
};
