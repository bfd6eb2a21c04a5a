// The engine of PDF documents: it adapts one PdfDocument to the engine
// interface (loading with password prompts, saving, page metrics in points,
// drawing through the PDF renderer, the outline, the find dialog, the text
// layer for selection and copy, and the document's sealability).
#pragma once

#include <memory>
#include <string>

#include "model/DocumentEngine.h"
#include "seals/SealRecord.h"

class PdfDocument;
class PdfTextLayer;
class PdfFindOwnerWindow;

class PdfEngine : public DocumentEngine, public SealCapability, public TextCapability {
public:
    PdfEngine();
    ~PdfEngine() override;

    void ResetDocument() override;
    HRESULT SaveToStream(ByteStream* stream, const WCHAR* path) override;
    HRESULT LoadFromStream(ByteStream* stream, const WCHAR* path) override;
    BOOL IsLoaded() override;
    void IsMyType(ILockBytes* header, VARIANT_BOOL* result) override;
    int GetDocumentKind() override;
    BSTR GetApplicationName() override;
    int GetCreatorCode() override;
    OutlineItem* GetOutline() override;
    int GetPageCount() override;
    BOOL IsVectorPage(int page) override;
    int GetPageWidth(int page) override;
    int GetPageHeight(int page) override;
    int GetPageDpi(int page) override;
    int GetPageRotation(int page) override;
    POINT MapPoint(int page, int x, int y, int displayWidth, int displayHeight, int rotation, BOOL toPage) override;
    RECT MapRect(int page, int left, int top, int right, int bottom, int displayWidth, int displayHeight,
                 int rotation, BOOL toPage) override;
    void DrawPage(HDC dc, BOOL printing, int width, int height, int page, const RECT* margins,
                  COLORREF background, const RECT* clip, int rotation) override;
    HMENU GetMenu() override;
    void OnCommand(int command, int notifyCode, void* extra) override;
    HRESULT ShowProperties() override;
    void OnHScroll(HWND pageWindow, WPARAM wParam, LPARAM lParam) override;
    void OnVScroll(HWND pageWindow, WPARAM wParam, LPARAM lParam) override;
    void OnSize(HWND pageWindow, WPARAM wParam, LPARAM lParam) override;
    BOOL CanPrint() override;
    BOOL CanCopy() override;
    SealCapability* Seals() override { return this; }
    TextCapability* Text() override { return this; }

    // --- text -----------------------------------------------------------------
    BOOL CanFind() override;
    TextLayer* GetTextLayer() override;
    HWND GetFindWindow() override;
    void OnFindReplace(HWND pageWindow, WPARAM wParam, const FINDREPLACEW* findReplace) override;

    // --- seals ----------------------------------------------------------------
    BOOL CanSeal() override;
    const WCHAR* GetSealRefusalText() override;
    BOOL CanSealFromEkey() override;
    BOOL BeginEkeySeal(const WCHAR* signer, int ekeyType, const WCHAR* password, int sealIndex, BOOL showUI,
                       BOOL useCertificate, BOOL checkDocChange, int printMode, const WCHAR* signTime) override;
    // The USB key's PIN for the next BeginEkeySeal, as its caller passes it
    // (null or empty: none); used by that preparation only.
    void SetEkeyPin(const WCHAR* pin);
    BOOL BeginLocalSeal(const WCHAR* signer, const WCHAR* packagePath, BOOL promptSelect, const WCHAR* password,
                        BOOL showUI, BOOL useCertificate, BOOL checkDocChange, int printMode,
                        const WCHAR* signTime) override;
    BOOL BeginBlankSeal() override;
    BOOL IsSealPlacementActive() override;
    BOOL IsPendingSealPlaced() override;
    BOOL PlacePendingSealAt(int x, int y) override;
    BOOL SetPendingSealPosition(int page, int x, int y) override;
    void DrawSealPreview(HDC dc, int x, int y) override;
    int ApplyPendingSeal() override;
    void CancelPendingSeal() override;
    SealListNode* GetSealList() override;
    SealRecord* HitTestSeal(int page, int displayWidth, int displayHeight, int rotation, int x, int y) override;
    int RunSealAction(SealAction action, SealRecord* seal) override;
    BOOL BeginPrint() override;
    BOOL EndPrint() override;

    // The seal being placed (for the seal operations and tests).
    SealRecord& PendingSeal() { return pending_; }
    // After a seal of `page` was added, deleted or declassified: the viewer
    // draws the page again.
    void SealPageChanged(int page);
    // Tells the host that the document changed: WM_COMMAND 0x800 posted to
    // the parent of the owner's view window, when there is one.
    void NotifyHost();

    // True when the bytes start with "%PDF-" and a version "d.d".
    static bool LooksLikePdf(const unsigned char* bytes, size_t length);

    // The document, for the seal operations and tests; null only if it could
    // not be created.
    PdfDocument* GetDocument() const { return document_.get(); }
    // Where the next search of the find dialog continues.
    int GetSearchPage() const { return searchPage_; }

private:
    void TearDown();
    void CreateDocumentObjects();
    void BuildOutline();
    void DiscardOutline();
    void OpenFindDialog();
    void CloseFindDialog();
    void EndPlacement();

    std::unique_ptr<PdfDocument> document_;
    std::unique_ptr<PdfTextLayer> textLayer_;
    std::unique_ptr<PdfFindOwnerWindow> findOwner_;
    HMENU menu_ = nullptr;
    SimpleOutlineItem* outline_ = nullptr;
    bool outlineBuilt_ = false;
    std::u16string refusalText_;
    bool hasRefusalText_ = false;
    POINT previewPosition_ = {-1, -1};
    BOOL loaded_ = FALSE;
    FINDREPLACEW findRequest_ = {};
    WCHAR findText_[256] = {};
    WCHAR lastFindText_[256] = {};
    HWND findWindow_ = nullptr;
    int searchPage_ = 0;
    SealRecord pending_;
    // The pending seal was prepared for a caller that wants no user
    // interface: applying it shows no dialog or message either.
    bool pendingQuiet_ = false;
    bool placementActive_ = false;
    std::string ekeyCallerPin_; // ANSI; wiped once used
};
