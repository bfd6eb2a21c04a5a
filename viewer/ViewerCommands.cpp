// Command routing and command states: every command the viewer receives,
// from its menus, its toolbar strip, the host's command target or an engine,
// ends up here.
#include "viewer/PageViewer.h"

#include <commctrl.h>

#include "model/DocumentEngine.h"
#include "platform/ModuleState.h"
#include "resources/viewer_ids.h"
#include "viewer/DocumentView.h"

namespace {

// Pairs one of the host's standard commands with the viewer command that carries it out.
struct OleMapping {
    DWORD ole;
    WORD viewer;
    bool needsPages; // enabled only when the document has pages
};

// The host's standard commands the viewer knows.
constexpr OleMapping kOleCommands[] = {
    {OLECMDID_OPEN, ID_FILE_OPEN, false},
    {OLECMDID_NEW, ID_FILE_NEW, false},
    {OLECMDID_SAVE, ID_FILE_SAVE, true},
    {OLECMDID_SAVEAS, ID_FILE_SAVEAS, true},
    {OLECMDID_SAVECOPYAS, ID_FILE_SAVECOPYAS, true},
    {OLECMDID_PRINT, ID_FILE_PRINT, true},
    {OLECMDID_PRINTPREVIEW, ID_FILE_PRINTPREVIEW, true},
    {OLECMDID_PAGESETUP, ID_FILE_PAGESETUP, false},
    {OLECMDID_PROPERTIES, ID_FILE_PROPERTIES, true},
    {OLECMDID_HIDETOOLBARS, ID_VIEW_TOOLBAR, false},
};

// The viewer's own commands that belong to the host when it handles them.
bool BelongsToHost(WORD id)
{
    // For these commands, RunCommand defers to the host only when they came from the viewer's own
    // menus or toolbar.
    return id == ID_FILE_NEW || id == ID_FILE_OPEN || id == ID_FILE_SAVE || id == ID_FILE_PRINT ||
           id == ID_FILE_PRINTPREVIEW;
}

// The text is cut at 1023 characters; a missing string leaves the zeroed buffer, so the result is
// empty.
std::u16string ResourceText(HINSTANCE module, UINT id)
{
    WCHAR text[1024] = {};
    LoadStringW(module, id, text, 1024);
    return text;
}

} // namespace

WORD PageViewer::ViewerCommandForOle(DWORD oleCommand)
{
    // The first match in kOleCommands; 0 for an unknown host command, which ExecCommand answers
    // with E_NOTIMPL.
    for (const OleMapping& m : kOleCommands)
        if (m.ole == oleCommand)
            return m.viewer;
    return 0;
}

DWORD PageViewer::OleCommandForViewer(WORD viewerCommand)
{
    // Save As and Save Copy As have no case here and map to 0, like any other id.
    switch (viewerCommand) {
    case ID_FILE_NEW:
        return OLECMDID_NEW;
    case ID_FILE_OPEN:
        return OLECMDID_OPEN;
    case ID_FILE_SAVE:
        return OLECMDID_SAVE;
    case ID_FILE_PRINT:
        return OLECMDID_PRINT;
    case ID_FILE_PRINTPREVIEW:
        return OLECMDID_PRINTPREVIEW;
    case ID_FILE_PAGESETUP:
        return OLECMDID_PAGESETUP;
    case ID_FILE_PROPERTIES:
        return OLECMDID_PROPERTIES;
    case ID_VIEW_TOOLBAR:
        return OLECMDID_HIDETOOLBARS;
    default:
        return 0;
    }
}

DWORD PageViewer::QueryCommandStatus(DWORD oleCommand)
{
    // The update request is always supported and enabled; a known command is supported and enabled
    // unless it needs pages and the document has none; unknown commands give 0.
    if (oleCommand == OLECMDID_UPDATECOMMANDS)
        return OLECMDF_SUPPORTED | OLECMDF_ENABLED;
    for (const OleMapping& m : kOleCommands) {
        if (m.ole != oleCommand)
            continue;
        bool hasPages = engine_ && engine_->GetPageCount() > 0;
        return OLECMDF_SUPPORTED | (!m.needsPages || hasPages ? OLECMDF_ENABLED : 0);
    }
    return 0;
}

HRESULT PageViewer::ExecCommand(DWORD oleCommand, DWORD option)
{
    if (oleCommand == OLECMDID_UPDATECOMMANDS) {
        UpdateCommandUI();
        return S_OK;
    }
    WORD id = ViewerCommandForOle(oleCommand);
    if (!id)
        return E_NOTIMPL;
    // Passing false keeps RunCommand from handing the command back to the host that sent it.
    HRESULT hr = RunCommand(id, false, option, 0, 0);
    // Only opening reports its own outcome to the host.
    return id == ID_FILE_OPEN ? hr : S_OK;
}

void PageViewer::OnCommandMessage(WPARAM wParam, LPARAM lParam)
{
    WORD id = LOWORD(wParam);
    WORD code = HIWORD(wParam);
    // Ids 35000 through 35999 go to RunCommand as interface commands, the snapshot id outside that
    // range goes to Snapshot, and ids 36000 through 37999 go to the engine, if there is one, with
    // the notification code and lParam as a pointer; all other ids are dropped.
    if (id >= 35000 && id <= 35999)
        RunCommand(id, true, 0, code, lParam);
    else if (id == ID_TOOL_SNAPSHOT)
        Snapshot();
    else if (id >= 36000 && id <= 37999 && engine_)
        engine_->OnCommand(id, code, reinterpret_cast<void*>(lParam));
}

HRESULT PageViewer::RunCommand(WORD id, bool fromUserInterface, DWORD option, WORD, LPARAM)
{
    IOleCommandTarget* host = HostCommandTarget();
    // When the host has a command target and owns the command, the host is asked whether it
    // supports and enables the matching command; the viewer runs nothing itself, even when the
    // host declines.
    if (fromUserInterface && host && BelongsToHost(id)) {
        OLECMD command = {OleCommandForViewer(id), 0};
        HRESULT hr = host->QueryStatus(nullptr, 1, &command, nullptr);
        const DWORD wanted = OLECMDF_SUPPORTED | OLECMDF_ENABLED;
        // Both flags must be set; the host's Exec result is returned as it is.
        if (SUCCEEDED(hr) && (command.cmdf & wanted) == wanted)
            return host->Exec(nullptr, command.cmdID, 0, nullptr, nullptr);
        return S_OK;
    }
    return RunViewerCommand(id, option);
}

HRESULT PageViewer::RunViewerCommand(WORD id, DWORD option)
{
    switch (id) {
    case ID_FILE_NEW:
        return S_OK;
    case ID_FILE_OPEN: {
        if (!engine_)
            return E_FAIL;
        // A pending seal is cancelled before a new document can replace the current one.
        if (SealCapability* seals = EngineSeals())
            seals->CancelPendingSeal();
        // The engine's load waits for the page being drawn; the pages drawn
        // before it, cached or still on their way, are dropped by the
        // document version.
        HRESULT hr = engine_->OpenWithDialog();
        // The pane is refilled whatever the outcome; the host is told only on exactly S_OK, not on
        // other success codes.
        FillPane();
        if (hr == S_OK)
            NotifyHostOfChange(parentWindow_);
        return hr;
    }
    case ID_FILE_CLOSE:
        return CloseDocument();
    case ID_FILE_SAVE:
        return SaveDocument();
    case ID_FILE_SAVEAS:
    case ID_FILE_SAVECOPYAS:
        return engine_ ? engine_->SaveWithDialog() : E_FAIL;
    case ID_FILE_PRINT:
        // The print dialog is shown unless the host asked not to prompt the user.
        return Print(option != OLECMDEXECOPT_DONTPROMPTUSER);
    case ID_FILE_PAGESETUP:
        return PageSetup();
    case ID_FILE_PRINTPREVIEW:
        return S_OK;
    case ID_FILE_PROPERTIES:
        return engine_ ? engine_->ShowProperties() : E_FAIL;
    case ID_VIEW_ACTUALSIZE:
        // Actual Size leaves any fit mode and sets 100 percent.
        geometry_.fitMode = kFitNone;
        SetZoom(100);
        UpdateCommandUI();
        return S_OK;
    case ID_VIEW_FITPAGE:
    case ID_VIEW_FITWIDTH:
    case ID_VIEW_FITHEIGHT:
        ApplyFit(id);
        return S_OK;
    case ID_VIEW_SINGLEPAGE:
    case ID_VIEW_DOUBLEPAGE:
        // While busy, layout commands are ignored but still report success.
        if (IsBusy())
            return S_OK;
        // The mouse mode is reset, so a Select All rectangle stops being what SelectedText and
        // DrawHighlights use.
        mouseMode_ = MouseMode::None;
        geometry_.pagesPerRow = id == ID_VIEW_SINGLEPAGE ? 1 : 2;
        // Fit Width is recomputed for the new row; Fit Page does not survive a switch to two pages
        // per row and becomes no fit.
        if (geometry_.fitMode == kFitWidth) {
            ApplyFit(kFitWidth);
        } else {
            if (geometry_.pagesPerRow == 2 && geometry_.fitMode == kFitPage)
                geometry_.fitMode = kFitNone;
            Layout();
            UpdateCommandUI();
        }
        return S_OK;
    case ID_VIEW_ZOOMIN:
    case ID_VIEW_ZOOMOUT:
        if (IsBusy())
            return S_OK;
        geometry_.fitMode = kFitNone;
        mouseMode_ = MouseMode::None;
        // SteppedZoom picks the next zoom step up or down from the current zoom.
        SetZoom(PageGeometry::SteppedZoom(geometry_.zoom, id == ID_VIEW_ZOOMIN));
        UpdateCommandUI();
        return S_OK;
    case ID_VIEW_ROTATELEFT:
    case ID_VIEW_ROTATERIGHT:
        if (IsBusy())
            return S_OK;
        mouseMode_ = MouseMode::None;
        // TurnedRotation turns the view by 90 degrees either way; unlike the other layout
        // commands, this case does not call UpdateCommandUI.
        geometry_.viewRotation =
            PageGeometry::TurnedRotation(geometry_.viewRotation, id == ID_VIEW_ROTATELEFT ? -90 : 90);
        Layout();
        return S_OK;
    case ID_VIEW_PREVPAGE:
        GoToPreviousPage();
        return S_OK;
    case ID_VIEW_NEXTPAGE:
        GoToNextPage();
        return S_OK;
    case ID_VIEW_TOOLBAR:
        // Rectangles are recomputed before Reposition moves the child windows into them.
        toolbarShown_ = !toolbarShown_;
        ComputeRects();
        Reposition(true);
        return S_OK;
    case ID_VIEW_BOOKMARKS:
    case ID_VIEW_SEALS:
        TogglePane(id);
        return S_OK;
    default:
        return S_OK;
    }
}

HRESULT PageViewer::SaveDocument()
{
    if (!engine_)
        return E_FAIL;
    WCHAR* file = nullptr;
    HRESULT hr;
    // The document is saved in place only when the engine reports a non-empty current file name
    // and GetCurrentFile is set; otherwise the save dialog runs. The name is freed either way, and
    // CoTaskMemFree accepts null.
    if (engine_->GetCurFile(&file) == S_OK && file && file[0] && engine_->GetCurrentFile())
        hr = engine_->SaveToFile(file, FALSE);
    else
        hr = engine_->SaveWithDialog();
    CoTaskMemFree(file);
    // The host is notified through the view window's parent, or through the stored parent window
    // when there is no view window.
    if (SUCCEEDED(hr))
        NotifyHostOfChange(viewWindow_ ? GetParent(viewWindow_) : parentWindow_);
    return hr;
}

HRESULT PageViewer::CloseDocument()
{
    if (!engine_)
        return S_OK;
    // With unsaved changes, Cancel, or Yes followed by a failed save, keeps the document open and
    // still returns S_OK; No closes without saving.
    if (engine_->GetDirty()) {
        std::u16string prompt = ResourceText(module_, IDS_CLOSE_PROMPT);
        std::u16string caption = ResourceText(module_, IDS_CLOSE_CAPTION);
        int answer = MessageBoxW(viewWindow_, prompt.c_str(), caption.c_str(), MB_YESNOCANCEL);
        if (answer == IDCANCEL)
            return S_OK;
        if (answer == IDYES && FAILED(SaveDocument()))
            return S_OK;
    }
    // Cached pages are dropped before the engine resets, then the pane and the layout are rebuilt
    // for the empty document.
    ClearPageCache();
    engine_->ResetDocument();
    FillPane();
    Relayout();
    return S_OK;
}

void PageViewer::NotifyHostOfChange(HWND target)
{
    // Posted rather than sent, so the host handles it after the current command returns.
    if (target)
        PostMessageW(target, WM_COMMAND, ID_HOST_DOCUMENT_CHANGED, 0);
}

void PageViewer::TogglePane(WORD content)
{
    // Choosing the content already shown hides the pane; other content while the pane is shown
    // replaces it; while hidden, the pane is refilled only for new content and then shown. Every
    // case then recomputes rectangles, repositions and lays out again.
    if (paneShown_ && paneContent_ == content) {
        paneShown_ = false;
    } else if (paneShown_) {
        paneContent_ = content;
        FillPane();
    } else {
        if (paneContent_ != content) {
            paneContent_ = content;
            FillPane();
        }
        paneShown_ = true;
    }
    ComputeRects();
    Reposition(true);
    Relayout();
}

void PageViewer::Snapshot()
{
    if (!pageWindow_)
        return;
    RECT client;
    GetClientRect(pageWindow_, &client);
    HDC window = GetDC(pageWindow_);
    HDC memory = CreateCompatibleDC(window);
    // The client area is copied into a bitmap compatible with the window's DC.
    HBITMAP bitmap = CreateCompatibleBitmap(window, client.right, client.bottom);
    if (memory && bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, client.right, client.bottom, window, 0, 0, SRCCOPY);
        SelectObject(memory, old);
    }
    if (memory)
        DeleteDC(memory);
    ReleaseDC(pageWindow_, window);
    if (!bitmap)
        return;
    if (!OpenClipboard(pageWindow_)) {
        DeleteObject(bitmap);
        return;
    }
    EmptyClipboard();
    // On success the clipboard owns the bitmap; it is deleted here only when opening the clipboard
    // or SetClipboardData failed.
    if (!SetClipboardData(CF_BITMAP, bitmap))
        DeleteObject(bitmap);
    CloseClipboard();
}

HMENU PageViewer::GetViewerMenu()
{
    // The menu is built once: the viewer's resource menu, with each of the engine's top-level
    // pop-ups appended under its own title; borrowedPopups_ counts those appended so that
    // DestroyViewerMenu can detach them.
    if (menu_)
        return menu_;
    HINSTANCE module = module_ ? module_ : ModuleHandle();
    menu_ = LoadMenuW(module, MAKEINTRESOURCEW(IDM_VIEWER));
    if (!menu_)
        return nullptr;
    borrowedPopups_ = 0;
    HMENU engineMenu = engine_ ? engine_->GetMenu() : nullptr;
    int count = engineMenu ? GetMenuItemCount(engineMenu) : 0;
    for (int i = 0; i < count; ++i) {
        HMENU popup = GetSubMenu(engineMenu, i);
        if (!popup)
            continue;
        WCHAR title[1024] = {};
        GetMenuStringW(engineMenu, static_cast<UINT>(i), title, 1024, MF_BYPOSITION);
        if (InsertMenuW(menu_, static_cast<UINT>(GetMenuItemCount(menu_)), MF_BYPOSITION | MF_POPUP | MF_STRING,
                        reinterpret_cast<UINT_PTR>(popup), title))
            ++borrowedPopups_;
    }
    // Check and enable states are set as soon as the menu is built.
    UpdateCommandUI();
    return menu_;
}

void PageViewer::DestroyViewerMenu()
{
    if (!menu_)
        return;
    // The engine's pop-ups stay the engine's: take them out first.
    for (int i = 0; i < borrowedPopups_; ++i)
        RemoveMenu(menu_, static_cast<UINT>(GetMenuItemCount(menu_) - 1), MF_BYPOSITION);
    borrowedPopups_ = 0;
    // The engine's pop-ups were appended last and have just been removed without being destroyed,
    // so DestroyMenu frees only the viewer's own items.
    DestroyMenu(menu_);
    menu_ = nullptr;
}

void PageViewer::UpdateCommandUI()
{
    // Viewing commands are usable only with a loaded document and outside the engine's tool mode.
    bool usable = mouseMode_ != MouseMode::EngineTool && engine_ && engine_->IsLoaded();
    if (menu_) {
        auto check = [&](UINT id, bool on) { CheckMenuItem(menu_, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED)); };
        auto enable = [&](UINT id, bool on) { EnableMenuItem(menu_, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); };
        check(ID_VIEW_SINGLEPAGE, geometry_.pagesPerRow == 1);
        check(ID_VIEW_DOUBLEPAGE, geometry_.pagesPerRow != 1);
        // All these items are unchecked first; then the shown pane's command and the fit mode,
        // used as a menu id, are checked, or Actual Size when there is no fit and the zoom is 100.
        const UINT exclusive[] = {ID_VIEW_ACTUALSIZE, ID_VIEW_FITPAGE, ID_VIEW_FITWIDTH, ID_VIEW_FITHEIGHT,
                                  ID_VIEW_SEALS, ID_VIEW_BOOKMARKS};
        for (UINT id : exclusive)
            check(id, false);
        if (paneShown_ && paneContent_)
            check(paneContent_, true);
        if (geometry_.fitMode != kFitNone)
            check(geometry_.fitMode, true);
        else if (geometry_.zoom == 100)
            check(ID_VIEW_ACTUALSIZE, true);
        const UINT viewing[] = {ID_VIEW_ACTUALSIZE, ID_VIEW_FITPAGE,    ID_VIEW_FITWIDTH,   ID_VIEW_FITHEIGHT,
                                ID_VIEW_SEALS,      ID_VIEW_BOOKMARKS,  ID_VIEW_ZOOMIN,     ID_VIEW_ZOOMOUT,
                                ID_VIEW_ROTATELEFT, ID_VIEW_ROTATERIGHT, ID_VIEW_SINGLEPAGE, ID_VIEW_DOUBLEPAGE};
        for (UINT id : viewing)
            enable(id, usable);
        SealCapability* seals = EngineSeals();
        bool canSeal = seals && seals->CanSeal();
        enable(ID_SEAL_HANDWRITE, canSeal);
        enable(ID_SEAL_LOCAL, canSeal);
        enable(ID_SEAL_EKEY, usable && seals && seals->CanSealFromEkey());
        // Find and Snapshot are always grayed in this menu.
        enable(ID_TOOL_FIND, false);
        enable(ID_TOOL_SNAPSHOT, false);
    }
    // Toolbars and page buttons are updated whether or not the menu exists.
    UpdateToolbarStates(usable);
    UpdatePageButtons();
}

void PageViewer::Relayout()
{
    // An engine asks for this after it changed the document: pages cached
    // from before the change no longer show it.
    ClearPageCache();
    UpdateCommandUI();
    Layout();
}

void PageViewer::SetEngineToolMode(bool on)
{
    bool inTool = mouseMode_ == MouseMode::EngineTool;
    // Nothing happens when the requested mode is already in force. Entering tool mode fixes one
    // page per row at 100 percent with no fit; leaving it repaints the page window at once.
    if (on == inTool)
        return;
    mouseMode_ = on ? MouseMode::EngineTool : MouseMode::None;
    if (on) {
        geometry_.pagesPerRow = 1;
        geometry_.fitMode = kFitNone;
        // The view rotation cancels the first page's own rotation; for example, a page rotated 90
        // gives -90.
        geometry_.viewRotation = engine_ ? -engine_->GetPageRotation(0) : 0;
        geometry_.SetZoomValue(100);
        Layout();
        UpdateStatusZoom();
    } else if (pageWindow_) {
        InvalidateRect(pageWindow_, nullptr, TRUE);
        UpdateWindow(pageWindow_);
    }
    UpdateCommandUI();
}
