// What a format engine may lack: seals, text search and selection, merging
// other files in, the fax export.  An engine that has one answers it from
// the matching DocumentEngine accessor (Seals(), Text(), Merging(),
// FaxExport()); an engine without it answers null there, and callers treat
// null as "not here" (no seal, nothing to find, E_NOTIMPL).  The object
// answered is owned by the engine and lives as long as it does; it is used on
// the window thread, by the rule of model/DocumentEngine.h.
#pragma once

#include <windows.h>
#include <commdlg.h>

class SealRecord;
class TextLayer;

struct SealListNode {
    SealRecord* seal;
    SealListNode* next;
};

// What the viewer asks an engine to do with one of its stored seals
// (RunSealAction).  The seal's password, for delete and declassify, is the
// one typed into the record.
enum class SealAction { Verify, Delete, Declassify };
// What a caller reports for a seal action when the engine keeps no seals.
constexpr int kSealActionUnsupported = -1;

// Placing, storing and maintaining seals (PDF).
class SealCapability {
public:
    // Whether seals may be added to the document now; a refusal keeps its
    // reason for GetSealRefusalText.
    virtual BOOL CanSeal() = 0;
    // The reason kept by the last refused CanSeal (owned by the engine), or
    // null.
    virtual const WCHAR* GetSealRefusalText() = 0;
    // Whether sealing from a USB key can work now: the document takes seals
    // and the key layer of the menu's key kind is installed.
    virtual BOOL CanSealFromEkey() = 0;

    // --- the pending seal: prepare, place, apply or cancel ---------------
    // The strings may be null; signTime is "%4d-%02d-%02d %02d:%02d:%02d".
    // Each answers nonzero when the pending seal is armed and placement has
    // begun.
    virtual BOOL BeginEkeySeal(const WCHAR* signer, int ekeyType, const WCHAR* password, int sealIndex, BOOL showUI,
                               BOOL useCertificate, BOOL checkDocChange, int printMode, const WCHAR* signTime) = 0;
    virtual BOOL BeginLocalSeal(const WCHAR* signer, const WCHAR* packagePath, BOOL promptSelect,
                                const WCHAR* password, BOOL showUI, BOOL useCertificate, BOOL checkDocChange,
                                int printMode, const WCHAR* signTime) = 0;
    // Enters placement with a cleared, unarmed pending seal.
    virtual BOOL BeginBlankSeal() = 0;
    virtual BOOL IsSealPlacementActive() = 0;
    virtual BOOL IsPendingSealPlaced() = 0;
    // Centres the pending seal on a point of the page window.
    virtual BOOL PlacePendingSealAt(int x, int y) = 0;
    // Puts the pending seal's top-left corner at a page-space point.
    virtual BOOL SetPendingSealPosition(int page, int x, int y) = 0;
    // Draws the pending seal centred at the mouse point during placement.
    virtual void DrawSealPreview(HDC dc, int x, int y) = 0;
    // Signs and stores the placed seal and ends placement: 0 when it was
    // added, else the add's error code.  Without a placed seal it beeps and
    // answers 0.
    virtual int ApplyPendingSeal() = 0;
    virtual void CancelPendingSeal() = 0;

    // --- the stored seals ------------------------------------------------
    virtual SealListNode* GetSealList() = 0;
    // The stored seal under a display point of a page drawn at the given
    // size and rotation, or null.
    virtual SealRecord* HitTestSeal(int page, int displayWidth, int displayHeight, int rotation, int x, int y) = 0;
    // Verifies, deletes or declassifies a stored seal and answers the
    // storage's result code (0 done; verify: the verification result).  A
    // change marks the document modified and has the viewer draw the seal's
    // page again; a deletion also tells the host.  The engine shows nothing:
    // prompts and messages are the caller's.
    virtual int RunSealAction(SealAction action, SealRecord* seal) = 0;
    // Switch the seals into their print appearance (each by its print mode)
    // and back around a print run; printing stops when BeginPrint answers 0.
    virtual BOOL BeginPrint() = 0;
    virtual BOOL EndPrint() = 0;

protected:
    ~SealCapability() = default;
};

// Text search and selection (PDF).
class TextCapability {
public:
    // Whether a search can run now.
    virtual BOOL CanFind() = 0;
    // The search and selection object, owned by the engine.
    virtual TextLayer* GetTextLayer() = 0;
    // The engine's modeless find dialog, or null.
    virtual HWND GetFindWindow() = 0;
    // The find dialog's notifications ("commdlg_FindReplace"), forwarded by
    // the page window.
    virtual void OnFindReplace(HWND pageWindow, WPARAM wParam, const FINDREPLACEW* findReplace) = 0;

protected:
    ~TextCapability() = default;
};

// Adding the pages of another file to the open document (ZELF).  With a
// null or empty path, or prompt nonzero, the user chooses the file first; a
// cancelled choice is S_OK.
class MergeCapability {
public:
    virtual HRESULT AddFile(const WCHAR* path, BOOL prompt) = 0;

protected:
    ~MergeCapability() = default;
};

// Writing the document as a fax-style multi-page TIF (ZELF).  With a null or
// empty path, or prompt nonzero, the user chooses the target first; a
// cancelled choice is S_OK.
class FaxExportCapability {
public:
    virtual HRESULT ExportFaxTif(const WCHAR* path, int dpi, BOOL prompt) = 0;

protected:
    ~FaxExportCapability() = default;
};
