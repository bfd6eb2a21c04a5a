// The engine of multi-page TIF documents.  The load reads every page's
// directory (size, resolution, where its data lies) and decodes page 0;
// other pages are decoded when first drawn or asked for and kept in a
// bounded cache (TifPageStore), except that a small document is decoded
// whole at load so that its damaged pages are reported by the load.  Pages
// are drawn turned by the viewer's rotation, and saving writes the pages
// back one by one as a multi-page TIF (colour pages reduced to 8 bits with
// the standard palette first).
//
// Threads: DrawPage runs on the viewer's drawing thread, everything else on
// the window thread, by the rule of model/DocumentEngine.h: a load and the
// save's marking of reduced pages are changes of the engine's gate, so they
// wait for the page being drawn.  store_ is swapped whole under storeLock_;
// a drawing takes a reference to the store and then to the page image and
// draws that, so a reload never frees what a drawing in progress uses.  A
// drawing that pages on asks the store to read the next page ahead, which
// it does on a thread of its own (see TifPageStore.h); lastDrawn_ is
// shared by the drawing threads and atomic.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engines/tif/TifPageDrawing.h"
#include "engines/tif/TifPageStore.h"
#include "model/DocumentEngine.h"

class RasterImage;

class TifEngine : public DocumentEngine {
public:
    // The most pixel memory one page may take; larger pages are treated
    // like damaged pages.
    static constexpr uint64_t kDefaultPageMemoryBudget = 2048ull * 1024 * 1024;
    // Documents whose pages together decode to no more than this are
    // decoded whole at load.
    static constexpr uint64_t kDecodeAtLoadBytes = 16ull * 1024 * 1024;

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
    int GetDocumentKind() override;
    int GetPageRotation(int page) override;
    BOOL IsLoaded() override;

    // The reason of the last failed load or save ("" after a success).
    const char* GetLastError() const { return lastError_.c_str(); }
    // Applies from the next load.
    void SetPageMemoryBudget(uint64_t bytes) { pageMemoryBudget_ = bytes; }
    // The bound of the decoded-page cache; applies at once.
    void SetPageCacheBytes(uint64_t bytes);

    // The page image drawn for a page (null for a bad index or a damaged
    // page), decoded now when the cache does not hold it; it stays valid
    // while the caller holds it.
    std::shared_ptr<const RasterImage> PageImage(int page) const;
    // The pages of the current document (null before a load).
    std::shared_ptr<TifPageStore> Store() const;

private:
    // PageImage of the given store.
    std::shared_ptr<const RasterImage> PageImageOf(const std::shared_ptr<TifPageStore>& store, int page) const;
    void ReleasePages();
    HRESULT LoadPages(ByteStream* stream, const WCHAR* path);
    HRESULT SavePages(ByteStream* stream);

    mutable std::mutex storeLock_; // guards the pointer store_ (not the store: see TifPageStore.h)
    std::shared_ptr<TifPageStore> store_;
    HMENU menu_ = nullptr;
    mutable std::atomic<BOOL> loaded_{FALSE}; // also cleared by a drawing that finds a damaged page
    // Window thread only; handed to each new store at load.
    uint64_t pageMemoryBudget_ = kDefaultPageMemoryBudget;
    uint64_t cacheBytes_ = TifPageStore::kDefaultCacheBytes;
    std::string lastError_; // window thread only
    DrawMemory drawMemory_; // lent to each drawing (its own lock: see TifPageDrawing.h)
    std::atomic<int> lastDrawn_{INT_MIN / 2}; // the page drawn last (none yet)
};
