// What the page viewer asks of the document view that created it: the
// host's command target and the host's container dispatch object.  The
// document object implements it; the viewer holds it without owning it.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <docobj.h>

#include <memory>

class ToolbarStrip;

class DocumentView {
public:
    // The in-place site's command target, not referenced; null when the host
    // offers none or the view is not in place.
    virtual IOleCommandTarget* GetHostCommandTarget() = 0;
    // The host's container dispatch object, not referenced, or null.
    virtual IDispatch* GetContainerDispatch() = 0;
    // The command-bar collection scripts reach the toolbar strip's bars
    // through, with one reference for the viewer; null when there is none.
    virtual IDispatch* CreateCommandBars(const std::shared_ptr<ToolbarStrip>& strip)
    {
        (void)strip;
        return nullptr;
    }

protected:
    virtual ~DocumentView() = default;
};
