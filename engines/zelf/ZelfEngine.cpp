/*
 * Connects the document-engine interface to one ZelfDocument, created when first needed, held
 * through an atomic pointer, and deleted with the engine. Loads and merges run their reads through
 * LoadWithPasswordPrompts, and WithCodePagePassword turns each typed password into code-page bytes
 * and maps the result to Loaded, NeedPassword or Failed. Page queries and drawing go through
 * WithPage, so they hold the document's read lock while they look at a page. Loads, resets and
 * merges are made inside a DocumentChange on Gate().
 */
#include "engines/zelf/ZelfEngine.h"

#include <new>
#include <string>

#include "dialogs/LongOperation.h"
#include "engines/zelf/ZelfDocument.h"
#include "engines/zelf/ZelfPageCaches.h"
#include "engines/zelf/ZelfPageDrawing.h"
#include "model/ByteStream.h"
#include "model/HeaderProbe.h"
#include "platform/FileDialogs.h"
#include "platform/ModuleState.h"
#include "platform/PasswordDialog.h"
#include "platform/Platform.h"
#include "platform/TextWrappers.h"
#include "resources/StringIds.h"
#include "resources/ZelfMenu.h"

namespace {

// Falls back to 96 when no screen device context can be had.
int ScreenDpi()
{
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi;
}

} // namespace

// Runs a read with the code-page bytes of the typed password, which is what
// a ZELF password digest is made of.  A password with a character outside
// the code page cannot be the file's: it is refused as a wrong one without
// reading, instead of trying a "?" in the character's place.
template <typename Read>
DocumentEngine::LoadAttempt ZelfEngine::WithCodePagePassword(const char* typed, Read read, ZelfDocument& document)
{
    // The error is reset first, so an invalid-password error left by an earlier attempt cannot ask
    // for a password again.
    document.SetLastError(0);
    std::string password;
    // The refusal sets the invalid-password error, so it prompts again like a wrong password.
    if (!PasswordToCodePage(typed, password)) {
        document.SetLastError(ZelfDocument::kErrorInvalidPassword);
        return LoadAttempt::NeedPassword;
    }
    const bool ok = read(password.c_str());
    // The code-page copy of the password is wiped once the read has used it.
    if (!password.empty())
        SecureZeroMemory(&password[0], password.size());
    if (ok)
        return LoadAttempt::Loaded;
    // Only an invalid-password error leads to another prompt; every other failure ends the load.
    return document.LastError() == ZelfDocument::kErrorInvalidPassword ? LoadAttempt::NeedPassword
                                                                      : LoadAttempt::Failed;
}

ZelfEngine::ZelfEngine() = default;

ZelfEngine::~ZelfEngine()
{
    // The pointer is taken out of the atomic before deletion, so the atomic no longer points to a
    // deleted document.
    delete document_.exchange(nullptr);
    if (menu_)
        DestroyMenu(menu_);
}

// At least 8 bytes are required, because IsZelfMagic reads eight.
bool ZelfEngine::LooksLikeZelf(const unsigned char* b, size_t length)
{
    return b && length >= 8 && ZelfDocument::IsZelfMagic(b);
}

ZelfDocument* ZelfEngine::EnsureDocument()
{
    ZelfDocument* document = document_.load();
    if (!document) {
        // Nothrow allocation: without memory, null is stored and returned, and callers check for
        // it.
        document = new (std::nothrow) ZelfDocument();
        document_.store(document);
    }
    return document;
}

// The result of CreateEmpty is not looked at here.
void ZelfEngine::ResetDocument()
{
    DocumentChange change(Gate());
    ZelfDocument* document = EnsureDocument();
    if (document)
        document->CreateEmpty();
}

int ZelfEngine::GetPageCount()
{
    ZelfDocument* document = document_.load();
    return document ? document->PageCount() : 0;
}

OutlineItem* ZelfEngine::GetOutline()
{
    return nullptr;
}

// Without a document, nothing is written and the call still succeeds.
HRESULT ZelfEngine::SaveToStream(ByteStream* stream, const WCHAR*)
{
    if (!stream)
        return E_INVALIDARG;
    ZelfDocument* document = document_.load();
    if (!document)
        return S_OK;
    return document->Write(stream) ? S_OK : E_FAIL;
}

HRESULT ZelfEngine::LoadFromStream(ByteStream* stream, const WCHAR*)
{
    if (!stream)
        return E_INVALIDARG;
    DocumentChange change(Gate());
    ZelfDocument* document = EnsureDocument();
    if (!document)
        return E_OUTOFMEMORY;
    // The document starts over: every attempt reads into it afresh, and a
    // failed one leaves it empty.
    document->Clear();
    // Each prompt's attempt reads the same stream into the same document; Read seeks to 0 and
    // clears itself.
    HRESULT hr = LoadWithPasswordPrompts([&](const char* typed) {
        return WithCodePagePassword(typed, [&](const char* password) { return document->Read(stream, password); },
                                    *document);
    });
    // loaded_ is set only by a full success; a cancelled or failed load leaves it FALSE.
    loaded_ = hr == S_OK ? TRUE : FALSE;
    return hr;
}

BOOL ZelfEngine::IsVectorPage(int page)
{
    ZelfDocument* document = document_.load();
    BOOL vector = FALSE;
    // A page index outside the document leaves the answer FALSE, because WithPage does not call
    // the lambda.
    if (document)
        document->WithPage(page, [&](const ZelfPageRecord& p) { vector = p.Kind() == kZelfPageMetafile; });
    return vector;
}

int ZelfEngine::GetPageWidth(int page)
{
    ZelfDocument* document = document_.load();
    int width = 0;
    if (document)
        document->WithPage(page, [&](const ZelfPageRecord& p) {
            // A page without a metafile, or an index outside the document, leaves the width at 0.
            if (const ZelfPageMetafile* metafile = PageMetafile(p))
                width = metafile->header.szlDevice.cx;
        });
    return width;
}

int ZelfEngine::GetPageHeight(int page)
{
    ZelfDocument* document = document_.load();
    int height = 0;
    if (document)
        document->WithPage(page, [&](const ZelfPageRecord& p) {
            if (const ZelfPageMetafile* metafile = PageMetafile(p))
                height = metafile->header.szlDevice.cy;
        });
    return height;
}

int ZelfEngine::GetPageDpi(int page)
{
    ZelfDocument* document = document_.load();
    if (!document)
        return ScreenDpi();
    // An index outside the document leaves 0, because the lambda does not run.
    int dpi = 0;
    document->WithPage(page, [&](const ZelfPageRecord& p) {
        const ZelfPageMetafile* metafile = PageMetafile(p);
        // Width in pixels over width in inches; a header without a physical
        // width tells nothing, and the page takes the screen's resolution.
        if (metafile && metafile->header.szlMillimeters.cx > 0)
            dpi = static_cast<int>(static_cast<long long>(metafile->header.szlDevice.cx) * 254 /
                                   (static_cast<long long>(metafile->header.szlMillimeters.cx) * 10));
        else
            dpi = ScreenDpi();
    });
    return dpi;
}

void ZelfEngine::DrawPage(HDC dc, BOOL printing, int width, int height, int page, const RECT* margins,
                          COLORREF background, const RECT*, int)
{
    ZelfDocument* document = document_.load();
    if (!dc || !document)
        return;
    // The read lock is held for the whole drawing, so no change can free the page while it is
    // drawn.
    document->WithPage(page, [&](const ZelfPageRecord& p) {
        DrawZelfPage(dc, printing != FALSE, width, height, p, margins, background, true);
    });
}

HMENU ZelfEngine::GetMenu()
{
    // Loaded once on first request and destroyed with the engine.
    if (!menu_)
        menu_ = LoadMenuW(ResourceModule(), MAKEINTRESOURCEW(IDR_ZELF_MENU));
    return menu_;
}

void ZelfEngine::IsMyType(ILockBytes* header, VARIANT_BOOL* result)
{
    unsigned char bytes[8] = {};
    ULONG got = ReadHeaderBytes(header, result, bytes, sizeof(bytes));
    // The result is set only for a match; otherwise it keeps what ReadHeaderBytes left in it.
    if (got && LooksLikeZelf(bytes, got))
        *result = VARIANT_TRUE;
}

void ZelfEngine::OnCommand(int command, int, void*)
{
    // Only the low word carries the command id.
    switch (command & 0xFFFF) {
    case IDM_ZELF_MERGE:
        AddFile(nullptr, TRUE);
        break;
    case IDM_ZELF_EXPORT_FAX:
        ExportFaxTif(nullptr, 96, TRUE);
        break;
    default:
        break;
    }
}

HRESULT ZelfEngine::ShowProperties()
{
    return S_OK;
}

BSTR ZelfEngine::GetApplicationName()
{
    return SysAllocString(u"ZeloZelfApp");
}

int ZelfEngine::GetCreatorCode()
{
    return MakeCreatorCode('Z', 'E', 'L', 'F');
}

HRESULT ZelfEngine::AddFile(const WCHAR* path, BOOL prompt)
{
    ZelfDocument* document = document_.load();
    // Merging into an engine with no document first makes a new empty one.
    if (!document) {
        ResetDocument();
        document = document_.load();
        if (!document)
            return E_OUTOFMEMORY;
    }
    std::u16string file = path ? std::u16string(path) : std::u16string();
    // The dialog appears when no path was given or when a prompt is asked for. Cancelling it
    // returns S_OK with nothing changed.
    if (file.empty() || prompt) {
        int length = 0;
        PlatformString filter = LoadModuleFilterString(ResourceModule(), IDS_FILTER_ALL_ZELF, &length);
        FileDialogRequest request;
        request.owner = GetOwnerWindow();
        request.filter = filter.get();
        request.filterLength = length;
        request.initialName = path;
        request.flags = OFN_EXPLORER | OFN_FILEMUSTEXIST;
        PlatformString chosen = OpenFileDialog(request);
        if (!chosen)
            return S_OK;
        file = chosen.str();
    }
    // The change starts only after the dialog, so choosing a file does not hold the document.
    DocumentChange change(Gate());
    // A merge that fails leaves the document as it was.
    HRESULT hr = LoadWithPasswordPrompts([&](const char* typed) {
        return WithCodePagePassword(
            typed,
            [&](const char* password) {
                bool appended = false;
                LongOperation operation(GetOwnerWindow(), WaitText());
                // The append runs inside a LongOperation owned by the window.
                operation.Run([&] { appended = document->AppendFile(file.c_str(), password); });
                return appended;
            },
            *document);
    });
    // A failed or cancelled merge neither marks the document dirty nor refreshes the view.
    if (hr == S_OK) {
        // The merged pages exist only in memory until the document is saved.
        SetDirty(1);
        RefreshView();
    }
    return hr;
}

HRESULT ZelfEngine::ExportFaxTif(const WCHAR* path, int dpi, BOOL prompt)
{
    ZelfDocument* document = document_.load();
    if (!document)
        return E_FAIL;
    std::u16string file = path ? std::u16string(path) : std::u16string();
    // The dialog is shown under the same condition as in AddFile; cancelling it is not an error.
    if (file.empty() || prompt) {
        int length = 0;
        PlatformString filter = LoadModuleFilterString(ResourceModule(), IDS_FILTER_TIF, &length);
        FileDialogRequest request;
        request.owner = GetOwnerWindow();
        request.filter = filter.get();
        request.filterLength = length;
        request.initialName = path;
        // The dialog adds its own full stop before the default extension.
        request.defaultExtension = u"tif";
        request.flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
        PlatformString chosen = SaveFileDialog(request);
        if (!chosen)
            return S_OK;
        file = chosen.str();
    }
    // The message shown is also the operation's text; without it, the generic wait text is used.
    PlatformString message = LoadModuleString(ResourceModule(), IDS_EXPORTING_FAX);
    ShowUIMessage(message ? message.get() : u"");
    bool ok = false;
    LongOperation operation(GetOwnerWindow(), message ? message.str() : WaitText());
    operation.Run([&] { ok = ExportZelfFaxTif(*document, file.c_str(), dpi, exportOptions_, &exportReport_); });
    // The message is closed whether or not the export succeeded.
    CloseUIMessage();
    return ok ? S_OK : E_FAIL;
}

int ZelfEngine::GetDocumentKind()
{
    return kDocumentKindZelf;
}

int ZelfEngine::GetPageRotation(int)
{
    return 0;
}

BOOL ZelfEngine::IsLoaded()
{
    return loaded_;
}
