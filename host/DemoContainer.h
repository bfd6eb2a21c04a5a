// The demo's OLE document-site container: a frame window with a menu bar
// whose File group it lends to the active object, and the client site,
// document site, in-place site and in-place frame through which a document
// object activates itself in place and merges its menus.  Scripts in the
// document reach the container's own object through the service a page's
// container offers (SID_SContainerDispatch).
#pragma once

#include <windows.h>
#include <ole2.h>
#include <docobj.h>
#include <servprov.h>

#include <string>
#include <vector>

class DemoContainer : public IOleClientSite,
                      public IOleDocumentSite,
                      public IOleInPlaceSite,
                      public IOleInPlaceFrame,
                      public IServiceProvider {
public:
    using ObjectMaker = HRESULT (*)(const std::u16string& path, IUnknown** object, std::string* description);

    // `maker` creates and loads the document object for a file.
    explicit DemoContainer(ObjectMaker maker);
    ~DemoContainer();
    DemoContainer(const DemoContainer&) = delete;
    DemoContainer& operator=(const DemoContainer&) = delete;

    // The frame window with its client area of width x height.
    bool Create(int width, int height);
    HWND Frame() const { return frame_; }

    // The object the document hands its scripts as its container (given
    // before the document is opened; referenced until destruction).
    void SetContainerObject(IDispatch* object);
    IOleObject* Object() const { return object_; }

    // Loads the file through `maker` (or takes the given object) and
    // activates it in place; the result of DoVerb.
    HRESULT Open(const std::u16string& path);
    HRESULT OpenObject(IUnknown* object, const std::u16string& title);
    // Closes the active document; by default it is saved back to its file
    // when it changed.
    void CloseDocument(DWORD saveOption = OLECLOSE_SAVEIFDIRTY);

    // The object's page window, status texts and the menu bar's titles.
    HWND PageWindow() const;
    std::u16string StatusText(int part) const;
    std::vector<std::u16string> MenuTitles() const;
    // Messages until nothing happened for `quiet` ms after at least
    // `minimum` ms, or `maximum` ms in all.
    static void Settle(DWORD minimum, DWORD quiet, DWORD maximum);
    // Runs the message loop until the frame window is closed.
    static int Run();
    int DocumentChanges() const { return changes_; }

    // IUnknown (the container lives as long as its owner keeps it)
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override { return --refs_; }
    // IOleClientSite
    STDMETHODIMP SaveObject() override;
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override;
    STDMETHODIMP GetContainer(IOleContainer** container) override;
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
    // IOleDocumentSite
    STDMETHODIMP ActivateMe(IOleDocumentView* view) override;
    // IOleWindow
    STDMETHODIMP GetWindow(HWND* window) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                  LPRECT clip, LPOLEINPLACEFRAMEINFO info) override;
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
    STDMETHODIMP DiscardUndoState() override { return S_OK; }
    STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
    STDMETHODIMP OnPosRectChange(LPCRECT rect) override;
    // IOleInPlaceUIWindow, IOleInPlaceFrame
    STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR) override;
    STDMETHODIMP InsertMenus(HMENU shared, LPOLEMENUGROUPWIDTHS widths) override;
    STDMETHODIMP SetMenu(HMENU shared, HOLEMENU descriptor, HWND activeObject) override;
    STDMETHODIMP RemoveMenus(HMENU shared) override;
    STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }
    // IServiceProvider
    STDMETHODIMP QueryService(REFGUID service, REFIID riid, void** ppv) override;

private:
    static LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void OnCommand(WORD id);
    void ChooseAndOpen();
    void UpdateTitle();

    ObjectMaker maker_;
    ULONG refs_ = 1;
    HWND frame_ = nullptr;
    HMENU menuBar_ = nullptr;
    HMENU filePopup_ = nullptr;
    IOleObject* object_ = nullptr;
    IOleDocumentView* view_ = nullptr;
    IOleInPlaceActiveObject* activeObject_ = nullptr;
    IDispatch* containerObject_ = nullptr;
    std::u16string title_;
    int changes_ = 0;
};
