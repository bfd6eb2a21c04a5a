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

protected:
    virtual ~EngineOwner() = default;
};
