// The viewer's side of the toolbar strip: creating it with its command-bar
// collection, and the button states that follow every command update.
#include "viewer/PageViewer.h"

#include "model/DocumentEngine.h"
#include "resources/viewer_ids.h"
#include "viewer/DocumentView.h"

// The strip object is made once and kept across calls, but its window is created again each time
// in rebarRect_; if that fails, false is returned before any command bars are made.
bool PageViewer::CreateToolbarStrip(HINSTANCE module)
{
    if (!toolbars_)
        toolbars_ = std::make_shared<ToolbarStrip>();
    rebarWindow_ = toolbars_->Create(module, viewWindow_, rebarRect_);
    if (!rebarWindow_)
        return false;
    // The automation objects scripts reach the bars through belong to the
    // document side; the viewer keeps the collection while it lives.
    if (!commandBars_ && owner_)
        commandBars_ = owner_->CreateCommandBars(toolbars_);
    return true;
}

void PageViewer::UpdateToolbarStates(bool usable)
{
    // Nothing is done once the strip's window is gone.
    if (!toolbars_ || !toolbars_->IsAlive())
        return;
    ToolbarStrip& strip = *toolbars_;
    const WORD viewing[] = {ID_VIEW_ACTUALSIZE, ID_VIEW_FITPAGE,     ID_VIEW_FITWIDTH,   ID_VIEW_FITHEIGHT,
                            ID_VIEW_BOOKMARKS,  ID_VIEW_SEALS,       ID_VIEW_ROTATERIGHT, ID_VIEW_ROTATELEFT,
                            ID_VIEW_ZOOMIN,     ID_VIEW_ZOOMOUT,     ID_VIEW_DOUBLEPAGE, ID_VIEW_SINGLEPAGE};
    // Every view button is first set to usable and unchecked; the checks below rely on this order
    // to mark only the current choices.
    for (WORD id : viewing)
        strip.SetButtonState(ToolbarStrip::kViewZoomBar, id, usable, false);

    SealCapability* seals = EngineSeals();
    // The short-circuit keeps seals from being used when null, and the eKey button further needs
    // CanSealFromEkey.
    bool canSeal = usable && seals && seals->CanSeal();
    for (WORD id : {ID_SEAL_HANDWRITE, ID_SEAL_LOCAL})
        strip.SetButtonState(ToolbarStrip::kSecuritySignBar, static_cast<WORD>(id), canSeal, false);
    strip.SetButtonState(ToolbarStrip::kSecuritySignBar, ID_SEAL_EKEY, canSeal && seals->CanSealFromEkey(), false);
    // Without a seal capability the caption is given null.
    strip.SetBandCaption(ToolbarStrip::kSecuritySignBar, seals ? seals->GetSealRefusalText() : nullptr);

    WORD active = 0;
    if (geometry_.fitMode != kFitNone)
        active = static_cast<WORD>(geometry_.fitMode);
    else if (geometry_.zoom == 100)
        active = ID_VIEW_ACTUALSIZE;
    if (active)
        strip.SetButtonState(ToolbarStrip::kViewZoomBar, active, usable, true);
    strip.SetButtonState(ToolbarStrip::kViewZoomBar,
                         geometry_.pagesPerRow == 1 ? ID_VIEW_SINGLEPAGE : ID_VIEW_DOUBLEPAGE, usable, true);
    // paneContent_ is used as the id of the pane's view button.
    if (paneShown_ && paneContent_)
        strip.SetButtonState(ToolbarStrip::kViewZoomBar, paneContent_, usable, true);

    // Snapshot and Find are always left disabled and unchecked here.
    strip.SetButtonState(ToolbarStrip::kToolCmdBar, ID_TOOL_SNAPSHOT, false, false);
    strip.SetButtonState(ToolbarStrip::kToolCmdBar, ID_TOOL_FIND, false, false);

    // The file buttons follow the host when it has a command target.
    IOleCommandTarget* host = HostCommandTarget();
    // Without a host every file command is allowed; with one, QueryStatus must succeed and report
    // the command as both supported and enabled.
    auto hostAllows = [host](WORD id) {
        if (!host)
            return true;
        OLECMD command = {OleCommandForViewer(id), 0};
        const DWORD wanted = OLECMDF_SUPPORTED | OLECMDF_ENABLED;
        return SUCCEEDED(host->QueryStatus(nullptr, 1, &command, nullptr)) && (command.cmdf & wanted) == wanted;
    };
    bool hasPages = engine_ && engine_->GetPageCount() > 0;
    // Without an engine hasPages is false, so Print is disabled.
    bool canPrint = engine_ ? engine_->CanPrint() != FALSE : hasPages;
    strip.SetButtonState(ToolbarStrip::kNormalBar, ID_FILE_NEW, hostAllows(ID_FILE_NEW), false);
    strip.SetButtonState(ToolbarStrip::kNormalBar, ID_FILE_OPEN, hostAllows(ID_FILE_OPEN), false);
    strip.SetButtonState(ToolbarStrip::kNormalBar, ID_FILE_SAVE, hasPages && hostAllows(ID_FILE_SAVE), false);
    strip.SetButtonState(ToolbarStrip::kNormalBar, ID_FILE_PRINT, canPrint && hostAllows(ID_FILE_PRINT), false);
    // The band is fitted only after all the states are set.
    strip.FitBandToButtons(ToolbarStrip::kNormalBar);
}
