// The per-format engine behind each document object: it holds the open
// document and knows how to load, save, measure and draw its pages, what
// menu it adds and which engine commands it runs.  What only some formats
// have (seals, text search, merging, the fax export) it offers through the
// capabilities of model/EngineCapabilities.h.  The document object and the
// viewer drive it through this interface only.
//
// Threads, the same rule for every engine:
// - The engine and its document are owned by the document object and used
//   on the host's user-interface thread (the window thread).  One other
//   thread reaches them: the viewer's drawing thread (viewer/
//   DrawingThread.h), which calls DrawPage only, one page at a time, while
//   holding a DrawingPass of the engine's gate (Gate(), model/
//   DrawingGate.h).
// - Every change of what a drawing reads (a load or reload, ResetDocument
//   and so InitNew, a merge through AddFile, adding, deleting or
//   declassifying a seal, the seal toggles around a print run, a save that
//   replaces page images) runs inside a DocumentChange of the same gate,
//   taken by the engine itself around the change.  The change waits for the
//   page being drawn and holds the next one back, so nothing a drawing uses
//   is freed or rewritten under it.  Nothing else frees document data.
// - The gate's version tells which document a drawn page shows: the viewer
//   drops pages drawn under an older version and clears its page cache when
//   the version moves on.
// - DrawPage never waits for the window thread (no SendMessage, no dialog):
//   a change on the window thread may be waiting for it.  Results that a
//   drawing computes for later readers (the PDF seal verification) are
//   published whole under the document's own lock; records the window
//   thread reads are written on the window thread only.
// - Each engine's document lock (PdfDocument's critical section, the TIF
//   page lock, the ZELF document lock) is taken inside the gate, never
//   around it.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string>
#include <vector>

#include "model/DrawingGate.h"
#include "model/EngineCapabilities.h"
#include "model/EngineOwner.h"
#include "model/OutlineItem.h"
#include "platform/PasswordDialog.h"

class ByteStream;

// Document kinds reported by GetDocumentKind.
enum DocumentKind { kDocumentKindPdf = 1, kDocumentKindTif = 2, kDocumentKindZelf = 3 };

// Four ASCII letters as a 32-bit value, the first letter most significant.
constexpr int MakeCreatorCode(char a, char b, char c, char d)
{
    return static_cast<int>((static_cast<unsigned>(static_cast<unsigned char>(a)) << 24) |
                            (static_cast<unsigned>(static_cast<unsigned char>(b)) << 16) |
                            (static_cast<unsigned>(static_cast<unsigned char>(c)) << 8) |
                            static_cast<unsigned>(static_cast<unsigned char>(d)));
}

class DocumentEngine {
public:
    DocumentEngine();
    virtual ~DocumentEngine();

    // --- the document -----------------------------------------------------
    virtual void ResetDocument() = 0;
    virtual HRESULT SaveToStream(ByteStream* stream, const WCHAR* path) = 0;
    virtual HRESULT LoadFromStream(ByteStream* stream, const WCHAR* path) = 0;
    virtual BOOL IsLoaded() = 0;
    virtual void IsMyType(ILockBytes* header, VARIANT_BOOL* result) = 0;
    virtual int GetDocumentKind() = 0;
    virtual BSTR GetApplicationName() = 0;
    virtual int GetCreatorCode() = 0;
    virtual OutlineItem* GetOutline() = 0;

    // --- pages ------------------------------------------------------------
    virtual int GetPageCount() = 0;
    virtual BOOL IsVectorPage(int page) = 0;
    virtual int GetPageWidth(int page) = 0;
    virtual int GetPageHeight(int page) = 0;
    virtual int GetPageDpi(int page) = 0;
    virtual int GetPageRotation(int page) = 0;
    virtual POINT MapPoint(int page, int x, int y, int displayWidth, int displayHeight, int rotation, BOOL toPage);
    virtual RECT MapRect(int page, int left, int top, int right, int bottom, int displayWidth, int displayHeight,
                         int rotation, BOOL toPage);
    // The one operation the viewer's drawing thread calls.
    virtual void DrawPage(HDC dc, BOOL printing, int width, int height, int page, const RECT* margins,
                          COLORREF background, const RECT* clip, int rotation) = 0;

    // --- menus, commands and the viewer's notifications --------------------
    virtual HMENU GetMenu() = 0;
    virtual void OnCommand(int command, int notifyCode, void* extra) = 0;
    virtual HRESULT ShowProperties() = 0;
    virtual void OnHScroll(HWND pageWindow, WPARAM wParam, LPARAM lParam);
    virtual void OnVScroll(HWND pageWindow, WPARAM wParam, LPARAM lParam);
    virtual void OnSize(HWND pageWindow, WPARAM wParam, LPARAM lParam);

    // --- permissions ------------------------------------------------------
    virtual BOOL CanPrint();
    // Copying text and snapshots: allowed unless the host's "IsNoCopy"
    // answers a nonzero number.
    virtual BOOL CanCopy();

    // --- what a format may lack (model/EngineCapabilities.h) ---------------
    // Each answers null for an engine without the capability.
    virtual SealCapability* Seals();
    virtual TextCapability* Text();
    virtual MergeCapability* Merging();
    virtual FaxExportCapability* FaxExport();

    // --- shared data access -----------------------------------------------
    const GUID& GetClassId() const { return classId_; }
    void SetClassId(const GUID& clsid) { classId_ = clsid; }
    int GetDirty() const { return dirty_; }
    void SetDirty(int dirty) { dirty_ = dirty; }
    const WCHAR* GetProgId() const { return progId_.empty() ? nullptr : progId_.c_str(); }
    void SetProgId(const WCHAR* name);
    int GetBusy() const { return busy_; }
    // The gate between document changes and drawings on other threads.
    DrawingGate& Gate() { return gate_; }
    void SetBusy(int busy) { busy_ = busy; }
    // Full path of the current file, or null.
    const WCHAR* GetCurrentFile() const { return hasCurrentFile_ ? currentFile_.c_str() : nullptr; }

    // --- owner link and host calls -----------------------------------------
    void SetOwner(EngineOwner* owner) { owner_ = owner; }
    void ClearOwner() { owner_ = nullptr; }
    EngineOwner* GetOwner() const { return owner_; }
    HWND GetOwnerWindow();
    HWND GetOwnerPageWindow();
    HINSTANCE GetOwnerInstance();
    IDispatch* GetHostDispatch();
    IDispatch* GetCommandBars();
    void RefreshView();
    // Calls a method by name on the host dispatch object; args are given in
    // positional order.
    HRESULT InvokeHostMethod(const WCHAR* name, const std::vector<VARIANT>& args);
    void ShowUIMessage(const WCHAR* text);
    void CloseUIMessage();

    // --- persistence ------------------------------------------------------
    HRESULT SaveToIStream(IStream* stm);
    HRESULT LoadFromIStream(IStream* stm);
    HRESULT LoadFromFile(const WCHAR* path, DWORD mode);
    HRESULT SaveToFile(const WCHAR* path, BOOL remember);
    HRESULT GetCurFile(WCHAR** out);
    HRESULT OpenWithDialog();
    HRESULT SaveWithDialog();

protected:
    // The page-list outline of the fallback: one item per page, built once
    // and cached; null when the document has fewer than minPages pages.
    OutlineItem* PageListOutline(int minPages);
    void DiscardPageListOutline();

    // Runs `attempt` with the password buffer, prompting for a password with
    // dialog 117 (at most three times) while the attempt answers that a
    // password is needed or was wrong.  The attempt receives the password
    // as typed, in UTF-8 ("" at first); each reader makes of it the form
    // its format checks.  The buffer is wiped after every attempt.  S_OK
    // when an attempt succeeded, else E_FAIL.
    enum class LoadAttempt { Loaded, NeedPassword, Failed };
    template <typename Attempt>
    HRESULT LoadWithPasswordPrompts(Attempt attempt);
    bool PromptForPassword(PasswordBuffer& buffer);
    // The module of the engine's resources (menus, strings, dialogs): the
    // viewer's, else the platform layer's, else this module.
    HINSTANCE ResourceModule();

private:
    void SetCurrentFile(const WCHAR* path);

    GUID classId_;
    int dirty_;
    std::u16string progId_;
    int busy_;
    std::u16string currentFile_;
    bool hasCurrentFile_;
    EngineOwner* owner_;
    SimpleOutlineItem* pageOutline_;
    DrawingGate gate_;
};

template <typename Attempt>
HRESULT DocumentEngine::LoadWithPasswordPrompts(Attempt attempt)
{
    PasswordBuffer password = {};
    int prompts = 0;
    for (;;) {
        LoadAttempt result = attempt(static_cast<const char*>(password));
        SecureZeroMemory(password, sizeof(password));
        if (result == LoadAttempt::Loaded)
            return S_OK;
        if (result != LoadAttempt::NeedPassword || prompts >= 3)
            return E_FAIL;
        ++prompts;
        if (!PromptForPassword(password))
            return E_FAIL;
    }
}

// Temporary files of the stream load and save paths.
constexpr const WCHAR* kTempFolderName = u"ZeloOleDocTmp";

// Makes the temporary folder (wantFile false), or (wantFile true) creates a
// new empty file "<folder>\<prefix><n><suffix>" with the first counter whose
// name is free and returns its name: the file is created exclusively, so two
// callers never get the same one, and the caller owns it and deletes it.
// Empty on failure.
std::u16string MakeTempPath(const WCHAR* folder, BOOL wantFile, const WCHAR* prefix, const WCHAR* suffix);

// Copies the whole byte stream into stm from stm's start and cuts stm to
// that length.  A byte stream that ends before its length is
// STG_E_READFAULT; a failing write is its error, a short one E_FAIL.
HRESULT CopyByteStreamToIStream(ByteStream* from, IStream* stm);
