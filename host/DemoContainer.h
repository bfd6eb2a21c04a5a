// The demo's OLE document-site container: a frame window with a menu bar
// whose File group it lends to the active object, and the sites of
// host/ContainerSites.h through which a document object activates itself in
// place and merges its menus.  Scripts in the document reach the container's
// own object (SetContainerObject) through SID_SContainerDispatch.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <docobj.h>
#include <servprov.h>

#include <string>
#include <vector>

#include "host/ContainerSites.h"

class DemoContainer : public ContainerSites {
public:
    using ObjectMaker = HRESULT (*)(const std::u16string& path, IUnknown** object, std::string* description);

    // `maker` creates and loads the document object for a file.
    explicit DemoContainer(ObjectMaker maker);
    ~DemoContainer();
    DemoContainer(const DemoContainer&) = delete;
    DemoContainer& operator=(const DemoContainer&) = delete;

    // The frame window with its client area of width x height.
    bool Create(int width, int height);

    // The object the document hands its scripts as its container (given
    // before the document is opened; referenced until destruction).
    void SetContainerObject(IDispatch* object);

    // Loads the file through `maker` (or takes the given object) and
    // activates it in place; the result of DoVerb.
    HRESULT Open(const std::u16string& path);
    HRESULT OpenObject(IUnknown* object, const std::u16string& title);
    // Closes the active document; by default it is saved back to its file
    // when it changed.
    void CloseDocument(DWORD saveOption = OLECLOSE_SAVEIFDIRTY);

    // Status texts and the menu bar's titles.
    std::u16string StatusText(int part) const;
    std::vector<std::u16string> MenuTitles() const;
    // Messages until nothing happened for `quiet` ms after at least
    // `minimum` ms, or `maximum` ms in all.
    static void Settle(DWORD minimum, DWORD quiet, DWORD maximum);
    // Runs the message loop until the frame window is closed.
    static int Run();
    int DocumentChanges() const { return changes_; }

    // IOleClientSite: saving goes back to the document's own file.
    STDMETHODIMP SaveObject() override;
    // IOleInPlaceSite: the object keeps the frame's client area.
    STDMETHODIMP OnPosRectChange(LPCRECT rect) override;

private:
    static LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void OnCommand(WORD id);
    void ChooseAndOpen();
    void UpdateTitle();

    ObjectMaker maker_;
    std::u16string title_;
    int changes_ = 0;
};
