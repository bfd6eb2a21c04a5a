// What an engine may ask of the viewer it is shown in.  The viewer
// implements it; the engine holds it through SetOwner without owning it.
#pragma once

#include <windows.h>
#include <oaidl.h>

class EngineOwner {
public:
    virtual HWND GetViewWindow() = 0;    // the outer view window
    virtual HWND GetPageWindow() = 0;    // the page window
    virtual HINSTANCE GetInstance() = 0; // the module the viewer was created with
    // The host's container dispatch object with a reference added, or null.
    virtual IDispatch* GetHostDispatch() = 0;
    // The command-bar collection object with a reference added, or null.
    virtual IDispatch* GetCommandBars() = 0;
    // Updates command states and lays the pages out again.
    virtual void Refresh() = 0;

    // The page box as displayed (PageWidth, PageHeight, in the viewer's
    // units) and the view rotation, with which the engine maps view points
    // to page space.  False when the viewer cannot tell.
    virtual bool GetPageGeometry(int* width, int* height, int* rotation)
    {
        (void)width;
        (void)height;
        (void)rotation;
        return false;
    }
    // Shows a search hit: `firstRect` is the first rectangle of the engine's
    // current hits, in page space of `page`; the viewer scrolls to it and
    // draws the hits.
    virtual void ShowFindHit(int page, const RECT& firstRect)
    {
        (void)page;
        (void)firstRect;
    }

    // Seal placement: while on, the viewer shows pages at actual size and
    // hands pointer moves and clicks over the pages to the engine.
    virtual void SetSealPlacementMode(bool on) { (void)on; }
    // The page under a point of the page window (client coordinates); false
    // when the point lies on no page.
    virtual bool PageAtClientPoint(int x, int y, int* page)
    {
        (void)x;
        (void)y;
        (void)page;
        return false;
    }
    // A point of the page window in the page space of `page` (PDF user
    // space for PDF), also for points beside the page; false when the
    // viewer cannot tell.
    virtual bool ClientToPagePoint(int page, int x, int y, POINT* pagePoint)
    {
        (void)page;
        (void)x;
        (void)y;
        (void)pagePoint;
        return false;
    }
    // Drops the viewer's cached rendering of a page, so that it is drawn
    // again (after a seal was added, deleted or declassified).
    virtual void InvalidatePage(int page) { (void)page; }
    // Rebuilds the side pane when it shows the document's seals.
    virtual void RefreshSealPane() {}

protected:
    virtual ~EngineOwner() = default;
};
