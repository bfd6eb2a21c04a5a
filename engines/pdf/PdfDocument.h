// One open PDF over the PDF library, together with the complete bytes of the
// file.  Everything in the system reaches an open PDF through this object:
// page metrics and rotation, the page transform, rendering into a device
// context, the outline, permissions, text search and selection, and the
// facts the seal writer and reader work with (PdfDocumentSealFacts.cpp).
// Its seals, their verification and the changes they make to the bytes are
// its seal store (Seals(), PdfSealStore.h).
//
// Every call into the library is made under one lock, because pages are
// rendered on the viewer's drawing thread while other requests arrive on the
// window thread.  Operations that change the file bytes end by reopening the
// document from the new bytes, so the open document always equals its bytes.
//
// Threads: opening, reopening, closing and every change of the bytes run on
// the window thread while no page is being rendered (the engine's drawing
// gate, model/DocumentEngine.h).  RenderPage may run on the drawing thread
// beside the window thread's reads.  The seal store's state is guarded by
// the same lock; how its records and verification are shared is told in
// PdfSealStore.h.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/pdf/MuPdf.h"
#include "engines/pdf/PdfOutline.h"
#include "engines/pdf/PdfPageTransform.h"
#include "engines/pdf/PdfSealStamps.h"
#include "engines/pdf/PdfSealStore.h"
#include "engines/pdf/PdfTextIndex.h"
#include "platform/CriticalSection.h"
#include "seals/PdfSealFacts.h"

class ByteStream;
class MemoryStream;

// Last error codes of PdfDocument.
enum PdfError {
    kPdfErrorNone = 0,
    kPdfErrorNoDocument = 1,
    kPdfErrorLoad = 2,       // the PDF, its page tree, a page or its content could not be loaded
    kPdfErrorPageRange = 3,  // page index out of range (rendering, adding a seal)
    kPdfErrorPassword = 4,   // a password is needed and none or a wrong one was given
    kPdfErrorPageLoad = 7,   // page index out of range when loading a page
    kPdfErrorOther = 10,     // seal record missing, AcroForm in an object stream unreadable
    kPdfErrorSaveNoDocument = 160,
};

class PdfDocument : private PageTextSource {
public:
    PdfDocument();

    // --- the operations -------------------------------------------------
    virtual int GetPageCount();
    virtual PdfOutlineItem* GetOutline();
    virtual BOOL IsVectorPage(int page);
    virtual int GetPageWidth(int page);
    virtual int GetPageHeight(int page);
    virtual int GetResolution();
    virtual int GetPageRotation(int page);
    virtual BOOL IsValidPage(int page);
    virtual void MapPoint(POINT* out, int page, int x, int y, int width, int height, int rotation, BOOL invert);
    virtual void MapRect(RECT* out, int page, const RECT& rect, int width, int height, int rotation, BOOL invert);
    virtual TextHits* FindNext(const WCHAR* text, int page, BOOL matchCase);
    virtual TextHits* FindPrevious(const WCHAR* text, int page, BOOL matchCase);
    virtual TextHits* GetHits();
    virtual BOOL IsOverText(int page, int x, int y);
    virtual BOOL BeginSelection(int page, int x, int y);
    virtual TextHits* ExtendSelection(int page, int x, int y);
    virtual void ClearHits();
    virtual bool GetTextInArea(int firstPage, int lastPage, int x0, int y0, int x1, int y1, int pagesPerRow,
                               std::u16string& text);
    virtual BOOL RenderPage(HDC dc, BOOL printUsage, int width, int height, int page, const RECT* margins,
                            COLORREF colour, const RECT* clip, int rotation);
    virtual BOOL Open(ByteStream* stream, const WCHAR* fileName, const char* password);
    virtual BOOL Save(ByteStream* stream);
    virtual BOOL CanCopy();
    virtual BOOL CanPrint();
    virtual int GetLastError();
    virtual ~PdfDocument();

    // --- state ------------------------------------------------------------
    bool IsOpen() const { return doc_ != nullptr; }
    // The seals of the document.
    PdfSealStore& Seals() { return sealStore_; }
    // Lets the next search start its page afresh, as for a new text.
    void ForgetSearchPosition() { textIndex_.ForgetSearchPosition(); }
    // The raw bytes of the information dictionary's "Title"; empty when absent.
    const std::string& GetTitleBytes() const { return title_; }
    bool HasTitle() const { return hasTitle_; }
    const PdfPageBox& GetPageBox(int page) const;
    // The page transform for a displayed box, or its inverse.
    fz_matrix PageTransform(int page, int width, int height, int rotation, bool invert) const;

    // --- what the seal writer and reader work with -------------------------
    const std::vector<unsigned char>& FileBytes() const { return fileBytes_; }
    // A stream over the file bytes for in-place reads and writes (a write
    // past the end fails: the buffer is never reallocated).  Whoever takes it may change the bytes, so the
    // seal verifications done so far are forgotten.
    MemoryStream* GetByteStream();
    // The seals of the file as they stand in the bytes, in page order
    // (PdfDocumentSealFacts.cpp).
    std::vector<PdfSealField> FindSealFields();
    // Locates what adding a seal to `page` needs; false with the last error
    // set (1 no document, 3 bad page, 10 unreadable form object).
    bool LocateForSeal(int page, PdfSealLocation* out);
    // The file offset and length of an object stored directly in the file.
    bool GetObjectSpan(int number, PdfObjectSpan* out);
    // Closes and opens again from new bytes with the kept file name and
    // password.  verifySeals runs the open-time seal verification.
    BOOL Reopen(std::vector<unsigned char> bytes, bool verifySeals);
    // Length from `offset` through the first "endobj" after it (0 if none).
    unsigned ObjectTextLength(unsigned offset) const;

    // A function that RenderPage calls when the page is drawn and its seals
    // are verified, before the failed seals are marked, with the lock
    // released.  Tests hold a rendering there to meet a change of the
    // document; null (the default) calls nothing.
    using RenderPause = void (*)(PdfDocument* document, int page);
    static void SetRenderPause(RenderPause pause);

    // Draws the mark of a seal that failed verification: the rectangle (user
    // space) through the page transform, its two diagonals in red over a
    // black shadow.  Public so that it can be drawn on its own.
    static void DrawFailedSealMark(HDC dc, const fz_matrix& transform, const RECT& sealRect, int dx, int dy);

private:
    // The seal store shares the lock, the library handle and the bytes, and
    // replaces the bytes through ReplaceBytes.
    friend class PdfSealStore;
    // Holds the document's lock for one scope.
    using Lock = CriticalSectionLock;
    struct PageInfo {
        PdfPageBox box;
        int rotate = 0;
    };
    // PageTextSource
    int TextPageCount() override { return pageCount_; }
    bool ExtractPageText(int page, PageText& text) override;
    bool GetPageTextBox(int page, RECT& box) override;

    BOOL OpenBytes(bool verifySeals);
    void Close();
    void ReadPageInfo();
    PageInfo ReadOnePageInfo(int page);
    void ConvertOutline();
    // Opens from new bytes; when they do not open, opens the old bytes again
    // and answers false.
    bool ReplaceBytes(std::vector<unsigned char> bytes, bool verifySeals);
    bool FindSealFieldsOnPage(int page, std::vector<PdfSealField>& found);
    bool ReadObjectStreamDictionary(int number, std::string* text);

    // A page recorded for drawing in user space: its display list and the
    // seal stamps drawn over it (engines/pdf/PdfSealStamps.h).
    struct PageDrawing {
        fz_display_list* list = nullptr;
        std::vector<SealStamp> stamps;
    };
    // The drawing of a page, from the cache or recorded and cached, with
    // references of the caller's own (false on failure, last error set).
    // Under the lock; the caller drops it with DropDrawingLocked.
    bool PageDrawingLocked(int page, bool print, PageDrawing& out);
    void DropDrawingLocked(PageDrawing& drawing);
    // Replays the drawing into `target` through `transform`.  Under the lock.
    void RunDrawingLocked(const PageDrawing& drawing, const fz_matrix& transform, fz_pixmap* target);
    // What a drawn page is kept under: the page, the usage, and where its
    // pixels go (the transform and the pixel area it covers).
    struct RenderKey {
        int page;
        bool print;
        fz_matrix transform;
        fz_irect area;
        bool operator==(const RenderKey& other) const;
    };
    // The kept drawing of `key`, a reference of the caller's own, or null.
    // Under the lock.
    fz_pixmap* KeptPixelsLocked(const RenderKey& key);
    // Whether `key` was drawn lately (and notes that it is now).  Under the lock.
    bool DrawnBeforeLocked(const RenderKey& key);
    // Replays the drawing into a white 32-bit pixmap over the key's area,
    // kept for drawing again unless printing or too large; a reference of
    // the caller's own, or null.  Under the lock.
    fz_pixmap* DrawPixelsLocked(const RenderKey& key, const PageDrawing& drawing);
    // Drops what the render caches hold.  Under the lock.
    void DropRenderCachesLocked();

    std::string ObjectText(pdf_obj* obj);
    std::string ArrayElementsText(pdf_obj* array);

    fz_context* ctx_ = nullptr;
    pdf_document* doc_ = nullptr;
    fz_stream* file_ = nullptr;
    bool pageTreeLoaded_ = false;
    CRITICAL_SECTION lock_;
    std::atomic<int> lastError_{kPdfErrorNone};
    std::string title_;
    bool hasTitle_ = false;
    int pageCount_ = 0;
    std::vector<PageInfo> pages_;
    std::string password_;
    bool hasPassword_ = false;
    std::u16string fileName_;
    bool hasFileName_ = false;
    std::vector<unsigned char> fileBytes_;
    std::unique_ptr<MemoryStream> byteStream_;
    PdfSealStore sealStore_;
    PdfOutlineItem* outline_ = nullptr;
    PdfTextIndex textIndex_;

    // Render caches, so that drawing a page again does not interpret it
    // again (any size, any rotation) nor draw it again (the same size and
    // rotation; a drawing made straight into a DIB section is kept from the
    // second time it is asked for).  They belong to the open document: Close empties them,
    // so a reopened document (a seal added, deleted or declassified, the
    // print preparation) never shows what the old bytes drew.  Threads:
    // looked up, filled and emptied only under lock_; whoever uses an
    // entry takes a reference of its own under the lock first (the library
    // counts them), so emptying a cache never frees what a drawing in
    // progress holds.  Most recently used last.
    struct CachedList {
        int page;
        bool print;
        PageDrawing drawing;
    };
    struct CachedPixels {
        RenderKey key;
        fz_pixmap* pixmap;
    };
    std::vector<CachedList> lists_;     // guarded by lock_
    std::vector<CachedPixels> pixels_;  // guarded by lock_
    // The drawings made straight into a DIB section lately, without pixels
    // of their own: a drawing asked for again is drawn into a kept pixmap.
    std::vector<RenderKey> drawnLately_; // guarded by lock_
    // The seal images resampled for the stamps at the sizes drawn lately,
    // shared by every page of the document.  Used, filled and emptied only
    // under lock_ (nothing of it leaves the lock); emptied with the other
    // render caches, so a reopened document resamples afresh.
    StampPixels stampPixels_;
};
