/*
 * Adapts one PdfDocument and its PdfTextLayer to the document engine interface. It loads with
 * password retries, saves, and forwards page metrics and coordinate mapping to the document. It
 * also draws with the DC's scale applied, builds an outline lazily from the document's bookmarks,
 * and runs a modeless find dialog that searches page by page. Most queries tolerate a null
 * document_ by returning zero, null or a permissive default. ResetDocument tears everything down
 * and recreates the document and text layer inside a DocumentChange, and LoadFromStream resets
 * first whenever a document exists, so each load starts from fresh objects. The seal operations
 * share pending_, placementActive_ and previewPosition_ with this code.
 */
#include "engines/pdf/PdfEngine.h"

#include <cstring>
#include <vector>

#include "engines/pdf/PdfDocument.h"
#include "engines/pdf/PdfFindOwnerWindow.h"
#include "engines/pdf/PdfTextLayer.h"
#include "model/ByteStream.h"
#include "model/HeaderProbe.h"
#include "platform/ModuleState.h"
#include "platform/Platform.h"
#include "resources/pdf_resource.h"
#include "seals/EkeyConnection.h"

namespace {

// Capacity of findText_ and lastFindText_ in WCHARs. It is handed to the dialog as wFindWhatLen
// and used as the copy limit for lastFindText_, so it must match the 256 of the member arrays.
constexpr int kFindTextLength = 256;
// WM_COMMAND wParam that TearDown sends to the parent of the owner's view window, so the host can
// refresh once the document is gone.
constexpr WPARAM kHostRefreshCommand = 0x800;

// Only space and line feed count as blank; tabs and carriage returns are kept.
bool IsBlank(WCHAR c)
{
    return c == u' ' || c == u'\n';
}

// Copies the text (null gives empty) and strips leading and trailing blanks, e.g. u"  abc \n"
// becomes u"abc". An all-blank string becomes empty because last stops at first.
std::u16string TrimmedText(const WCHAR* text)
{
    std::u16string s = text ? std::u16string(text) : std::u16string();
    size_t first = 0;
    while (first < s.size() && IsBlank(s[first]))
        ++first;
    size_t last = s.size();
    while (last > first && IsBlank(s[last - 1]))
        --last;
    return s.substr(first, last - first);
}

} // namespace

// Creates the document and text layer at once, so a new engine does not start with a null
// document_.
PdfEngine::PdfEngine()
{
    CreateDocumentObjects();
}

PdfEngine::~PdfEngine()
{
    // The find dialog is closed before the objects it searches go. The text layer is released
    // before the document it holds a pointer to, and the find owner window is released last
    // because the dialog may have been owned by it.
    CloseFindDialog();
    if (menu_)
        DestroyMenu(menu_);
    DiscardOutline();
    textLayer_.reset();
    document_.reset();
    findOwner_.reset();
}

// Needs at least 8 bytes, e.g. "%PDF-1.7" passes while "%PDF-17" or "%PDF-a.b" fails; bytes after
// the eighth are not examined.
bool PdfEngine::LooksLikePdf(const unsigned char* b, size_t length)
{
    if (length < 8)
        return false;
    auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    return memcmp(b, "%PDF-", 5) == 0 && digit(b[5]) && b[6] == '.' && digit(b[7]);
}

// The text layer gets pointers to this engine and the new document, so it must be recreated
// whenever document_ is. The pending seal and the placement flag are dropped without telling the
// owner.
void PdfEngine::CreateDocumentObjects()
{
    document_.reset(new PdfDocument());
    textLayer_.reset(new PdfTextLayer(this, document_.get()));
    pending_.Clear();
    placementActive_ = false;
}

// --- lifetime -------------------------------------------------------------------

void PdfEngine::TearDown()
{
    // Releases in dependency order: menu, outline, text layer, then document. An active placement
    // is ended afterwards through EndPlacement, so the owner also leaves placement mode.
    if (menu_) {
        DestroyMenu(menu_);
        menu_ = nullptr;
    }
    DiscardOutline();
    textLayer_.reset();
    document_.reset();
    if (placementActive_)
        EndPlacement();
    pending_.Clear();
    CloseFindDialog();
    refusalText_.clear();
    hasRefusalText_ = false;
    // The dirty flag is cleared before the host is told, so its refresh sees an unmodified
    // document.
    SetDirty(0);
    HWND view = GetOwnerWindow();
    HWND parent = view ? GetParent(view) : nullptr;
    // SendMessageW waits until the host has handled the refresh, whereas NotifyHost only posts the
    // same command.
    if (parent)
        SendMessageW(parent, WM_COMMAND, kHostRefreshCommand, 0);
    loaded_ = FALSE;
    findText_[0] = 0;
}

void PdfEngine::ResetDocument()
{
    // The DocumentChange guard spans both teardown and rebuild; TearDown leaves document_ null
    // until CreateDocumentObjects runs.
    DocumentChange change(Gate());
    TearDown();
    CreateDocumentObjects();
    // Wiping lastFindText_ makes the next search start again from the first or last page, matching
    // searchPage_ 0. A previewPosition_ of -1,-1 means no preview is on screen.
    ZeroMemory(findText_, sizeof(findText_));
    ZeroMemory(lastFindText_, sizeof(lastFindText_));
    ZeroMemory(&findRequest_, sizeof(findRequest_));
    findWindow_ = nullptr;
    searchPage_ = 0;
    previewPosition_ = {-1, -1};
}

// --- loading and saving -----------------------------------------------------------

HRESULT PdfEngine::LoadFromStream(ByteStream* stream, const WCHAR* path)
{
    if (!stream)
        return E_INVALIDARG;
    // From the reset to the last password attempt no drawing runs.
    DocumentChange change(Gate());
    // ResetDocument takes its own DocumentChange while this one is held.
    if (document_)
        ResetDocument();
    if (!document_)
        return E_FAIL;

    // Each attempt opens the stream with the password the helper supplies. A password error is
    // reported as NeedPassword so the helper can ask again, and it discards any partial outline
    // first; any other failure ends the load.
    HRESULT hr = LoadWithPasswordPrompts([&](const char* password) {
        if (document_->Open(stream, path, password))
            return LoadAttempt::Loaded;
        if (document_->GetLastError() == kPdfErrorPassword) {
            DiscardOutline();
            return LoadAttempt::NeedPassword;
        }
        return LoadAttempt::Failed;
    });
    // Whatever the helper's failure code, the caller sees E_FAIL and loaded_ stays FALSE.
    if (FAILED(hr)) {
        loaded_ = FALSE;
        return E_FAIL;
    }
    SetDirty(0);
    // The outline is built eagerly here, so GetOutline finds outlineBuilt_ already set.
    BuildOutline();
    loaded_ = TRUE;
    return S_OK;
}

HRESULT PdfEngine::SaveToStream(ByteStream* stream, const WCHAR*)
{
    if (!stream)
        return E_INVALIDARG;
    // Saving with no open document reports success without writing anything to the stream.
    if (!document_ || !document_->IsOpen())
        return S_OK;
    if (!document_->Save(stream))
        return E_FAIL;
    // Only a successful save clears the dirty flag.
    SetDirty(0);
    return S_OK;
}

// --- outline ----------------------------------------------------------------------

void PdfEngine::DiscardOutline()
{
    delete outline_;
    outline_ = nullptr;
    // Resetting outlineBuilt_ makes the next GetOutline rebuild, and the page-list fallback is
    // discarded as well.
    outlineBuilt_ = false;
    DiscardPageListOutline();
}

// Copies the document's outline into engine outline items (their points are
// in PDF user space), or falls back to one item per page.
void PdfEngine::BuildOutline()
{
    DiscardOutline();
    // outlineBuilt_ is set even when the document has no bookmarks, so GetOutline does not retry
    // and falls back to the page list instead.
    outlineBuilt_ = true;
    PdfOutlineItem* source = document_ ? document_->GetOutline() : nullptr;
    if (!source)
        return;
    // An explicit stack replaces recursion, so long or deep bookmark chains do not grow the call
    // stack. Each entry names the copied item to link to and whether the new item becomes its
    // first child or its next sibling.
    struct Pending {
        PdfOutlineItem* from;
        SimpleOutlineItem* parent;
        bool asChild;
    };
    std::vector<Pending> stack = {{source, nullptr, false}};
    while (!stack.empty()) {
        Pending p = stack.back();
        stack.pop_back();
        auto* item = new SimpleOutlineItem(p.from->Title(), p.from->Page());
        item->SetTargetPoint(p.from->Point());
        if (!p.parent)
            outline_ = item;
        else if (p.asChild)
            p.parent->SetFirstChild(item);
        else
            p.parent->SetNextSibling(item);
        // Next is pushed before Child, so a child is copied before its siblings. Either order
        // links correctly because each entry carries its own parent item.
        if (p.from->Next())
            stack.push_back({p.from->Next(), item, false});
        if (p.from->Child())
            stack.push_back({p.from->Child(), item, true});
    }
}

OutlineItem* PdfEngine::GetOutline()
{
    if (!document_ || !document_->IsOpen())
        return nullptr;
    // Built here on first request when no load has built it.
    if (!outlineBuilt_)
        BuildOutline();
    if (outline_)
        return outline_;
    // Documents without bookmarks get the inherited page-list outline.
    return PageListOutline(2);
}

// --- metrics and drawing ------------------------------------------------------------

int PdfEngine::GetPageCount()
{
    return document_ ? document_->GetPageCount() : 0;
}

BOOL PdfEngine::IsVectorPage(int)
{
    // Every page is reported as vector content, and GetPageDpi fixes 72 per inch, so the
    // document's page sizes are taken as points.
    return TRUE;
}

int PdfEngine::GetPageWidth(int page)
{
    return document_ ? document_->GetPageWidth(page) : 0;
}

int PdfEngine::GetPageHeight(int page)
{
    return document_ ? document_->GetPageHeight(page) : 0;
}

int PdfEngine::GetPageDpi(int)
{
    return 72;
}

int PdfEngine::GetPageRotation(int page)
{
    return document_ ? document_->GetPageRotation(page) : 0;
}

POINT PdfEngine::MapPoint(int page, int x, int y, int displayWidth, int displayHeight, int rotation, BOOL toPage)
{
    // Without a document the mapping yields 0,0 rather than the input point.
    POINT p = {0, 0};
    if (document_)
        document_->MapPoint(&p, page, x, y, displayWidth, displayHeight, rotation, toPage);
    return p;
}

RECT PdfEngine::MapRect(int page, int left, int top, int right, int bottom, int displayWidth, int displayHeight,
                        int rotation, BOOL toPage)
{
    RECT r = {0, 0, 0, 0};
    if (document_) {
        RECT in = {left, top, right, bottom};
        document_->MapRect(&r, page, in, displayWidth, displayHeight, rotation, toPage);
    }
    return r;
}

void PdfEngine::DrawPage(HDC dc, BOOL, int width, int height, int page, const RECT*, COLORREF background,
                         const RECT* clip, int rotation)
{
    // The viewer's margins and printing flag are ignored: the renderer always gets zero margins
    // and FALSE.
    if (!document_ || !document_->IsOpen() || !GetOwner() || !dc)
        return;
    // Pixels per logical unit, from the vertical extents only.
    SIZE window = {0, 0};
    SIZE viewport = {0, 0};
    // A zero window height would divide by zero, so drawing is skipped.
    if (!GetWindowExtEx(dc, &window) || !GetViewportExtEx(dc, &viewport) || window.cy == 0)
        return;
    // Uses absolute values of the vertical extents only. E.g. viewport cy 300 over window cy -100
    // gives a scale of 3, so a width of 200 becomes 600 and a clip of 10..50 becomes 30..150. The
    // product is taken in 64 bits before dividing.
    long long num = viewport.cy < 0 ? -static_cast<long long>(viewport.cy) : viewport.cy;
    long long den = window.cy < 0 ? -static_cast<long long>(window.cy) : window.cy;
    auto scale = [&](int v) { return static_cast<int>(static_cast<long long>(v) * num / den); };
    RECT scaledClip = {0, 0, 0, 0};
    if (clip)
        scaledClip = {scale(clip->left), scale(clip->top), scale(clip->right), scale(clip->bottom)};
    const RECT noMargins = {0, 0, 0, 0};
    document_->RenderPage(dc, FALSE, scale(width), scale(height), page, &noMargins, background,
                          clip ? &scaledClip : nullptr, rotation);
}

// --- menu, commands and identity ------------------------------------------------------

HMENU PdfEngine::GetMenu()
{
    // Loaded once and cached in menu_, which the destructor and TearDown destroy; the adjustments
    // below run only on that first load.
    if (menu_)
        return menu_;
    menu_ = LoadMenuW(ResourceModule(), MAKEINTRESOURCEW(IDR_PDF_MENU));
    if (!menu_)
        return nullptr;
    // Submenu 0 has two tool items greyed; submenu 1 has three seal items removed, leaving its
    // others.
    HMENU tools = GetSubMenu(menu_, 0);
    if (tools) {
        EnableMenuItem(tools, ID_PDF_SNAPSHOT, MF_BYCOMMAND | MF_GRAYED);
        EnableMenuItem(tools, ID_PDF_FIND, MF_BYCOMMAND | MF_GRAYED);
    }
    HMENU seals = GetSubMenu(menu_, 1);
    if (seals) {
        DeleteMenu(seals, ID_PDF_HANDWRITING, MF_BYCOMMAND);
        DeleteMenu(seals, ID_PDF_LOCAL_SEAL, MF_BYCOMMAND);
        DeleteMenu(seals, ID_PDF_KEYBOARD_COMMENT, MF_BYCOMMAND);
    }
    return menu_;
}

void PdfEngine::IsMyType(ILockBytes* header, VARIANT_BOOL* result)
{
    unsigned char bytes[8] = {};
    // ReadHeaderBytes also receives result. This method itself only ever sets VARIANT_TRUE, never
    // clears it, and fewer than 8 bytes read fails LooksLikePdf.
    ULONG got = ReadHeaderBytes(header, result, bytes, sizeof(bytes));
    if (got && LooksLikePdf(bytes, got))
        *result = VARIANT_TRUE;
}

void PdfEngine::OnCommand(int command, int, void*)
{
    // Only the low word selects the command; the find item does nothing until a document is
    // loaded.
    switch (LOWORD(command)) {
    case ID_PDF_FIND:
        if (loaded_)
            OpenFindDialog();
        break;
    case ID_PDF_LOCAL_SEAL: {
        // The user chooses the package and types its password.
        std::u16string now = CurrentSealTime();
        // showUI is FALSE here, so the prepared seal is later applied quietly, while promptSelect
        // TRUE still opens the selection dialog. Certificate and document-change checks are on.
        BeginLocalSeal(nullptr, nullptr, TRUE, nullptr, FALSE, TRUE, TRUE, kSealPrintAsIs, now.c_str());
        break;
    }
    case ID_PDF_EKEY_SEAL: {
        std::u16string now = CurrentSealTime();
        // The user is there: the key, its PIN and the seal are chosen in
        // the dialogs.
        BeginEkeySeal(nullptr, kMenuEkeyKind, nullptr, -1, TRUE, FALSE, TRUE, kSealPrintAsIs, now.c_str());
        break;
    }
    default:
        break;
    }
}

HRESULT PdfEngine::ShowProperties()
{
    // Returns 0, which equals S_OK, without showing anything.
    return 0;
}

BSTR PdfEngine::GetApplicationName()
{
    return SysAllocString(u"zpdf");
}

int PdfEngine::GetCreatorCode()
{
    return MakeCreatorCode('Z', 'P', 'D', 'F');
}


int PdfEngine::GetDocumentKind()
{
    return kDocumentKindPdf;
}

BOOL PdfEngine::IsLoaded()
{
    return loaded_;
}

// --- scrolling, sizing and the find dialog ---------------------------------------------

void PdfEngine::OnHScroll(HWND, WPARAM, LPARAM)
{
    // Any scroll invalidates the remembered preview corner, so the next DrawSealPreview does not
    // XOR at a stale spot.
    previewPosition_ = {-1, -1};
}

void PdfEngine::OnVScroll(HWND, WPARAM, LPARAM)
{
    previewPosition_ = {-1, -1};
}

void PdfEngine::OnSize(HWND, WPARAM, LPARAM)
{
    previewPosition_ = {-1, -1};
    // An open find dialog is raised again after a resize; OpenFindDialog creates no second one
    // while the window exists.
    if (findWindow_)
        OpenFindDialog();
}

void PdfEngine::OpenFindDialog()
{
    // A live dialog is only raised and shown, keeping its text and flags.
    if (findWindow_ && IsWindow(findWindow_)) {
        SetWindowPos(findWindow_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        return;
    }
    findWindow_ = nullptr;
    // The viewer's page window owns the dialog when there is one; otherwise a PdfFindOwnerWindow
    // is created once and kept in findOwner_.
    HWND owner = GetOwnerPageWindow();
    if (!owner) {
        if (!findOwner_)
            findOwner_.reset(new PdfFindOwnerWindow(this));
        owner = findOwner_->Get();
    }
    if (!owner)
        return;
    // findRequest_ and findText_ are members because the modeless dialog keeps using them while it
    // is open. The search starts downward with the whole-word option hidden.
    ZeroMemory(&findRequest_, sizeof(findRequest_));
    findRequest_.lStructSize = sizeof(FINDREPLACEW);
    findRequest_.hwndOwner = owner;
    findRequest_.Flags = FR_DOWN | FR_NOWHOLEWORD;
    findRequest_.lpstrFindWhat = findText_;
    findRequest_.wFindWhatLen = kFindTextLength;
    findWindow_ = FindTextW(&findRequest_);
}

void PdfEngine::CloseFindDialog()
{
    if (findWindow_ && IsWindow(findWindow_)) {
        // Cancel lets the dialog tell its owner that it ends.
        SendMessageW(findWindow_, WM_COMMAND, IDCANCEL, 0);
        // The cancel may already have destroyed the window, so it is checked again before
        // DestroyWindow.
        if (findWindow_ && IsWindow(findWindow_))
            DestroyWindow(findWindow_);
    }
    findWindow_ = nullptr;
}

HWND PdfEngine::GetFindWindow()
{
    return findWindow_;
}

BOOL PdfEngine::CanFind()
{
    // Precedence makes this (loaded_ && textLayer_) ? TRUE : FALSE.
    return loaded_ && textLayer_ ? TRUE : FALSE;
}

TextLayer* PdfEngine::GetTextLayer()
{
    return textLayer_.get();
}

// The find dialog's notifications: page by page from the current page, with
// the text layer's forward or backward search, wrapping at the ends.
void PdfEngine::OnFindReplace(HWND, WPARAM, const FINDREPLACEW* request)
{
    if (!request)
        return;
    // FR_DIALOGTERM only forgets the window handle; the dialog ends itself.
    if (request->Flags & FR_DIALOGTERM) {
        findWindow_ = nullptr;
        return;
    }
    if (!(request->Flags & FR_FINDNEXT) || !document_ || !document_->IsOpen())
        return;
    int pages = document_->GetPageCount();
    if (pages <= 0)
        return;
    bool down = (request->Flags & FR_DOWN) != 0;
    BOOL matchCase = (request->Flags & FR_MATCHCASE) ? TRUE : FALSE;
    // Blanks around the query are dropped, and a blank-only query searches nothing.
    std::u16string text = TrimmedText(request->lpstrFindWhat);
    if (text.empty())
        return;
    // A new query restarts at the first page for a downward search or the last for an upward one;
    // repeating the same query continues from searchPage_. E.g. in a 5-page document a new upward
    // search starts at page 4.
    if (text != std::u16string(lastFindText_)) {
        searchPage_ = down ? 0 : pages - 1;
        lstrcpynW(lastFindText_, text.c_str(), kFindTextLength);
    }
    // searchPage_ can be out of range after loading a shorter document, so it is clamped the same
    // way.
    if (searchPage_ < 0 || searchPage_ >= pages)
        searchPage_ = down ? 0 : pages - 1;

    TextHits* hits = nullptr;
    int page = searchPage_;
    // At most one pass over all pages, with searchPage_ left on the page that matched. E.g. down
    // from page 3 of 4 visits 3, 0, 1, 2; up from page 0 visits 0, 3, 2, 1.
    for (int i = 0; i < pages; ++i) {
        searchPage_ = page;
        hits = down ? document_->FindNext(text.c_str(), page, matchCase)
                    : document_->FindPrevious(text.c_str(), page, matchCase);
        // A hit list with no rectangles counts as no match.
        if (hits && hits->Count() > 0)
            break;
        hits = nullptr;
        page = down ? (page + 1) % pages : (page + pages - 1) % pages;
    }
    if (!hits) {
        // Nothing anywhere: the next search starts its page afresh, so that a
        // one-page document finds its first occurrence again.
        document_->ForgetSearchPosition();
        return;
    }
    if (EngineOwner* owner = GetOwner())
        owner->ShowFindHit(searchPage_, hits->rects[0]);
}

// --- permissions and seals -----------------------------------------------------------

BOOL PdfEngine::CanPrint()
{
    // Without a document printing is allowed. Copying needs the base engine's permission and, with
    // a document, the document's own too.
    return document_ ? document_->CanPrint() : TRUE;
}

BOOL PdfEngine::CanCopy()
{
    return DocumentEngine::CanCopy() && (!document_ || document_->CanCopy()) ? TRUE : FALSE;
}

BOOL PdfEngine::CanSealFromEkey()
{
    // CanSeal also refreshes refusalText_, so after this call the refusal text reflects the
    // document, not the key module.
    return CanSeal() && EkeyModuleInstalled(kMenuEkeyKind) ? TRUE : FALSE;
}

BOOL PdfEngine::CanSeal()
{
    // Each call clears the previous refusal. A missing document refuses without text; an encrypted
    // one and every other unsealable state load their own string.
    int state = document_ ? document_->Seals().GetSealability() : kSealabilityNoDocument;
    refusalText_.clear();
    hasRefusalText_ = false;
    if (state == kSealable)
        return TRUE;
    if (state != kSealabilityNoDocument) {
        UINT id = state == kSealabilityEncrypted ? IDS_PDF_SEAL_ENCRYPTED : IDS_PDF_SEAL_UNSUPPORTED;
        WCHAR buffer[128] = {};
        // LoadStringW truncates to the 127 characters that fit the buffer. A missing string gives
        // an empty refusal text that is still reported as present.
        int n = LoadStringW(ResourceModule(), id, buffer, 128);
        refusalText_.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
        hasRefusalText_ = true;
    }
    return FALSE;
}

const WCHAR* PdfEngine::GetSealRefusalText()
{
    return hasRefusalText_ ? refusalText_.c_str() : nullptr;
}

SealRecord* PdfEngine::HitTestSeal(int page, int displayWidth, int displayHeight, int rotation, int x, int y)
{
    return document_ ? document_->Seals().HitTestSeal(page, displayWidth, displayHeight, rotation, x, y) : nullptr;
}

SealListNode* PdfEngine::GetSealList()
{
    return document_ ? document_->Seals().GetSealList() : nullptr;
}

// The seal toggles around a print run rewrite and reopen the file bytes.
BOOL PdfEngine::BeginPrint()
{
    DocumentChange change(Gate());
    // Both print toggles run under a DocumentChange because they rewrite and reopen the document;
    // without a document they report success.
    return document_ ? document_->Seals().PrepareSealsForPrint() : TRUE;
}

BOOL PdfEngine::EndPrint()
{
    DocumentChange change(Gate());
    return document_ ? document_->Seals().RestoreSealsAfterPrint() : TRUE;
}
