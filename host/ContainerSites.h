// The OLE sites of a document container, shared by the demo container and
// the tests' container: the client site, document site, in-place site and
// in-place frame through which a document object activates itself in place
// in the container's frame window and merges its menus (the container lends
// its File pop-up), and the service through which a page's scripts reach the
// container's own dispatch object (SID_SContainerDispatch).
//
// A derived container creates the frame window, its menu bar and File
// pop-up, and routes WM_SIZE to the view.  Every site call is announced to
// Note() first, so a test container can record the protocol as a host sees
// it.  Single-threaded: everything runs on the thread that owns the frame.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <docobj.h>
#include <servprov.h>

class ContainerSites : public IOleClientSite,
                       public IOleDocumentSite,
                       public IOleInPlaceSite,
                       public IOleInPlaceFrame,
                       public IServiceProvider {
public:
    ContainerSites() = default;
    virtual ~ContainerSites();
    ContainerSites(const ContainerSites&) = delete;
    ContainerSites& operator=(const ContainerSites&) = delete;

    HWND Frame() const { return frame_; }
    IOleObject* Object() const { return object_; }
    IOleDocumentView* View() const { return view_; }
    // The active object the frame was last given (referenced while set).
    IOleInPlaceActiveObject* ActiveObject() const { return activeObject_; }
    // The page window of the active object, or null.
    HWND PageWindow() const;
    ULONG References() const { return refs_; }

    // IUnknown (the container lives as long as its owner keeps it)
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override { return --refs_; }
    // IOleClientSite
    STDMETHODIMP SaveObject() override { return S_OK; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override;
    STDMETHODIMP GetContainer(IOleContainer** container) override;
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
    // IOleDocumentSite: the host's side of activation
    STDMETHODIMP ActivateMe(IOleDocumentView* view) override;
    // IOleWindow (site and frame)
    STDMETHODIMP GetWindow(HWND* window) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override;
    STDMETHODIMP OnUIActivate() override;
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                  LPRECT clip, LPOLEINPLACEFRAMEINFO info) override;
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override;
    STDMETHODIMP OnInPlaceDeactivate() override;
    STDMETHODIMP DiscardUndoState() override { return S_OK; }
    STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
    STDMETHODIMP OnPosRectChange(LPCRECT rect) override;
    // IOleInPlaceUIWindow, IOleInPlaceFrame
    STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS widths) override;
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR name) override;
    STDMETHODIMP InsertMenus(HMENU shared, LPOLEMENUGROUPWIDTHS widths) override;
    STDMETHODIMP SetMenu(HMENU shared, HOLEMENU descriptor, HWND activeObject) override;
    STDMETHODIMP RemoveMenus(HMENU shared) override;
    STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }
    // IServiceProvider
    STDMETHODIMP QueryService(REFGUID service, REFIID riid, void** ppv) override;

protected:
    // Told the name of every site call before it runs.
    virtual void Note(const char*) {}
    // Lets go of the view, the object and the active object (no Close).
    void ReleaseObject();

    ULONG refs_ = 1;
    HWND frame_ = nullptr;
    HMENU hostMenu_ = nullptr;  // the container's own menu bar, shown while nothing is merged
    HMENU filePopup_ = nullptr; // lent to the shared menu as the File group
    IOleObject* object_ = nullptr;
    IOleDocumentView* view_ = nullptr;
    IOleInPlaceActiveObject* activeObject_ = nullptr;
    // Offered to the object's scripts; not referenced here (the derived
    // container keeps it alive while it is set).
    IDispatch* containerDispatch_ = nullptr;
    bool offerDocumentSite_ = true; // QueryInterface answers IOleDocumentSite
    bool offerServices_ = true;     // QueryInterface answers IServiceProvider
};
