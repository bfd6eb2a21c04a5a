// One open PDF over the PDF library, together with the complete bytes of the
// file.  Everything in the system reaches an open PDF through this object:
// page metrics and rotation, the page transform, rendering into a device
// context, the outline, permissions, text search and selection, the seal
// list, and the byte-level facts the seal writer and reader work with.
//
// Every call into the library is made under one lock, because pages are
// rendered on the viewer's drawing thread while other requests arrive on the
// window thread.  Operations that change the file bytes end by reopening the
// document from the new bytes, so the open document always equals its bytes.
//
// Threads: opening, reopening, closing and every change of the bytes run on
// the window thread while no page is being rendered (the engine's drawing
// gate, model/DocumentEngine.h).  RenderPage may run on the drawing thread
// beside the window thread's reads.  The seal records of the seal list
// belong to the window thread: a rendering verifies into the document's
// verification (one snapshot per file state, made whole under the lock and
// replaced, never changed), and the window thread copies the snapshot into
// the records when it reads the list (GetSealList, HitTestSeal, VerifySeal,
// TakeSealVerification).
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
#include "seals/ByteRangeDigest.h"
#include "seals/PdfSealFacts.h"
#include "engines/pdf/PdfTextIndex.h"
#include "model/DocumentEngine.h"
#include "platform/CriticalSection.h"
#include "seals/SealRecord.h"
#include "seals/SealSurgery.h"

class ByteStream;
class MemoryStream;
class SealRecord;
class SealSigner;
class RunningSha1;
struct PdfSealUpdate;
class PdfSealScan;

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

// Sealability answers.
enum PdfSealability {
    kSealable = 0,
    kSealabilityNoDocument = 1,
    kSealabilityEncrypted = 8,
    kSealabilityUnknown = 10,
};

class PdfDocument : private PageTextSource {
public:
    PdfDocument();

    // --- the operations, in slot order ----------------------------------
    virtual int Reserved0() { return 1; }
    virtual int Reserved1() { return 1; }
    virtual int Reserved2() { return 1; }
    virtual int AddSeal(HWND owner, SealRecord* seal, int, int);
    virtual int DeleteSeal(SealRecord* seal);
    virtual int DeclassifySeal(SealRecord* seal);
    virtual int GetPageCount();
    virtual PdfOutlineItem* GetOutline();
    virtual BOOL IsVectorPage(int page);
    virtual int GetSealability();
    virtual int GetPageWidth(int page);
    virtual int GetPageHeight(int page);
    virtual SealListNode* GetSealList();
    virtual SealRecord* HitTestSeal(int page, int width, int height, int rotation, int x, int y);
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
    virtual int VerifySeal(SealRecord* seal);
    virtual BOOL Open(ByteStream* stream, const WCHAR* fileName, const char* password);
    virtual BOOL Save(ByteStream* stream);
    virtual BOOL CanCopy();
    virtual BOOL CanPrint();
    virtual int GetLastError();
    virtual BOOL PrepareSealsForPrint();
    virtual BOOL RestoreSealsAfterPrint();
    virtual ~PdfDocument();

    // --- state ------------------------------------------------------------
    bool IsOpen() const { return doc_ != nullptr; }
    // Copies the verification of the current file state, as far as it was
    // made, into the records of the seal list.  Window thread.
    void TakeSealVerification();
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
    // The signature widgets found at open whose value holds "ZELOINFO".
    const std::vector<PdfSealField>& GetSealFields() const { return sealFields_; }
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

    // AddSeal with a signer of the caller's choice (AddSeal signs with the
    // certificate the user selects).  `failure`, when given, receives why a
    // refused add was refused.
    int AddSealWith(SealRecord* seal, SealSigner& signer, std::string* failure = nullptr);
    // Writes the update that adds the seal to these bytes without changing
    // them or the document (for a caller that streams the result to a file
    // itself); the same checks and results as AddSealWith.  `baseDigest`:
    // see WritePdfSealUpdate.
    int WriteSealUpdate(SealRecord* seal, SealSigner& signer, RunningSha1* baseDigest, PdfSealUpdate& update,
                        std::string* failure = nullptr);
    // Counts the byte-range digests computed since the object was made, so
    // that tests can tell a cached verification from a fresh one.
    unsigned long long DigestsComputed() const { return digestsComputed_.load(); }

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
    // Holds the document's lock for one scope.
    using Lock = CriticalSectionLock;
    struct PageInfo {
        PdfPageBox box;
        int rotate = 0;
    };
    struct SealEntry {
        SealRecord* record; // window thread only
        PdfSealField field;
        bool declassified = false;
    };
    // What verifying one seal found.
    struct SealVerdict {
        int result = -1; // -1: not verified
        int trust = 0;   // SealTrust
        bool hasNames = false;
        SealText issuer;
        SealText subject;
        bool changedAfterSealing = false; // not bound to its bytes, or changed after them
        std::string changeReason;
        bool declassifiedIntact = false; // a declassified seal that verifies with it undone
    };
    // The verification of one file state: a verdict per entry of seals_, in
    // list order.  Never changed once published.
    struct SealVerification {
        unsigned long long generation = 0;
        std::vector<SealVerdict> verdicts;
    };
    // A verification result that stays true across a reopen (the seal's
    // signed bytes did not change), keyed by the /V object's offset.
    struct CarriedResult {
        unsigned offset;
        SealVerdict verdict;
    };
    struct KnownDigest {
        SignedByteRange range;
        Sha1Digest digest;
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
    void FindSealFields();
    bool FindSealFieldsOnPage(int page, std::vector<PdfSealField>& found);
    void BuildSealList(bool verifySeals);
    void FreeSealList();
    void DetermineSealability();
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

    // The seal slots' work, with the seal reader and writer.
    SealRecord* ReadSealRecord(const PdfSealField& field);
    void FreeSealRecord(SealRecord* record);
    // The verification of the current file state with a verdict for every
    // seal, made and published first when missing.  Under the lock.
    std::shared_ptr<const SealVerification> VerificationLocked();
    SealVerdict VerifyFieldLocked(const SealEntry& entry, PdfSealScan& scan);
    static void ApplyVerdict(SealRecord* record, const SealVerdict& verdict);
    int FindSealIndex(const SealRecord* record) const;
    const SealEntry* FindSealEntry(const SealRecord* record) const;
    // Opens from new bytes; when they do not open, opens the old bytes again
    // and answers false.
    bool ReplaceBytes(std::vector<unsigned char> bytes, bool verifySeals);
    void KeepDigestsAvoiding(const SealByteEdits& edits);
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
    int sealability_ = kSealabilityNoDocument;
    std::vector<PdfSealField> sealFields_;
    std::vector<SealEntry> seals_;
    std::vector<SealListNode> sealNodes_;
    bool sealListBuilt_ = false;
    // The file state: changes whenever the bytes may have changed.  Written
    // under the lock.
    unsigned long long generation_ = 1;
    std::vector<KnownDigest> knownDigests_;   // for the current bytes; guarded by lock_
    std::vector<CarriedResult> carried_;      // consumed by the next seal list
    std::shared_ptr<const SealVerification> verification_; // guarded by lock_, replaced whole
    std::atomic<unsigned long long> digestsComputed_{0};
    // The bytes the print preparation changed, valid while the document is
    // in the prepared state `printGeneration_`.
    SealByteEdits printEdits_;
    unsigned long long printGeneration_ = 0;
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
