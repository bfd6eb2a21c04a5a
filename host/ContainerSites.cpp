/*
 * Implements the container's side of in-place activation for a single document object.
 * QueryInterface hands out each site interface from this one object, and every site callback is
 * first passed to Note(). ActivateMe obtains the view and shows it over the frame window's client
 * area. The view, object and active object are owned references, released by ReleaseObject and the
 * destructor, while the reference count itself never frees the container. Menu merging lends the
 * File pop-up to the shared menu and takes it back by handle, and QueryService forwards one
 * service to the container's dispatch object.
 */
#include "host/ContainerSites.h"

namespace {

// SID_SContainerDispatch: the container's automation object.
constexpr GUID kContainerDispatchService = {0xb722be00, 0x4e68, 0x101b, {0xa2, 0xbc, 0x00, 0xaa, 0x00, 0x40, 0x47, 0x70}};

// Title of the File pop-up inserted into the shared menu; it is the same text as the File entry of
// DemoContainer's own menu bar.
constexpr const WCHAR* kFileTitle = u"文件(&F)";

} // namespace

ContainerSites::~ContainerSites()
{
    // ReleaseObject does not touch activeObject_, so that reference is released here separately.
    ReleaseObject();
    if (activeObject_) {
        activeObject_->Release();
        activeObject_ = nullptr;
    }
}

void ContainerSites::ReleaseObject()
{
    // Each pointer is nulled after release, so a second call, as from the destructor after
    // CloseDocument, releases nothing twice.
    if (view_) {
        view_->Release();
        view_ = nullptr;
    }
    if (object_) {
        object_->Release();
        object_ = nullptr;
    }
}

HWND ContainerSites::PageWindow() const
{
    HWND window = nullptr;
    IOleInPlaceObject* inPlace = nullptr;
    // The in-place object is asked for on each call rather than kept; the window stays null when
    // there is no object, the interface is missing or GetWindow leaves it unset.
    if (object_ && SUCCEEDED(object_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
        inPlace->GetWindow(&window);
        inPlace->Release();
    }
    return window;
}

// --- IUnknown ---

HRESULT ContainerSites::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // Each interface is the matching base subobject of this, and IUnknown resolves to the
    // IOleClientSite one so that every IUnknown request yields the same pointer; clearing
    // offerDocumentSite_ or offerServices_ makes those two interfaces answer E_NOINTERFACE.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite))
        *ppv = static_cast<IOleClientSite*>(this);
    else if (IsEqualIID(riid, IID_IOleDocumentSite) && offerDocumentSite_)
        *ppv = static_cast<IOleDocumentSite*>(this);
    else if (IsEqualIID(riid, IID_IOleInPlaceSite) || IsEqualIID(riid, IID_IOleWindow))
        *ppv = static_cast<IOleInPlaceSite*>(this);
    else if (IsEqualIID(riid, IID_IOleInPlaceFrame) || IsEqualIID(riid, IID_IOleInPlaceUIWindow))
        *ppv = static_cast<IOleInPlaceFrame*>(this);
    else if (IsEqualIID(riid, IID_IServiceProvider) && offerServices_)
        *ppv = static_cast<IServiceProvider*>(this);
    else
        return E_NOINTERFACE;
    // The reference taken here is only counted: Release never deletes this object, whose lifetime
    // its owner controls, and References() reports the count.
    AddRef();
    return S_OK;
}

// --- IOleClientSite ---

HRESULT ContainerSites::GetMoniker(DWORD, DWORD, IMoniker** moniker)
{
    if (moniker)
        *moniker = nullptr;
    return E_NOTIMPL;
}

HRESULT ContainerSites::GetContainer(IOleContainer** container)
{
    if (container)
        *container = nullptr;
    // No IOleContainer is offered; the out-pointer is nulled first so it is defined on failure.
    return E_NOINTERFACE;
}

// --- IOleDocumentSite ---

HRESULT ContainerSites::ActivateMe(IOleDocumentView* view)
{
    // Any previous view is dropped first. A view supplied by the object is adopted and given this
    // as its in-place site; with none, a view is created from the object's IOleDocument with this
    // as the site. The view is then UI-activated, sized to the frame's client area and shown, and
    // the UIActivate result is returned although SetRect and Show still run.
    Note("ActivateMe");
    if (view_) {
        view_->Release();
        view_ = nullptr;
    }
    HRESULT hr;
    if (view) {
        view->AddRef();
        view_ = view;
        hr = view_->SetInPlaceSite(this);
    } else {
        IOleDocument* document = nullptr;
        hr = object_ ? object_->QueryInterface(IID_IOleDocument, reinterpret_cast<void**>(&document)) : E_FAIL;
        if (FAILED(hr))
            return hr;
        hr = document->CreateView(this, nullptr, 0, &view_);
        document->Release();
    }
    // CreateView can succeed without producing a view, which is reported as E_FAIL.
    if (FAILED(hr) || !view_)
        return FAILED(hr) ? hr : E_FAIL;
    hr = view_->UIActivate(TRUE);
    RECT client;
    GetClientRect(frame_, &client);
    view_->SetRect(&client);
    view_->Show(TRUE);
    return hr;
}

// --- IOleWindow, IOleInPlaceSite ---

HRESULT ContainerSites::GetWindow(HWND* window)
{
    if (!window)
        return E_POINTER;
    *window = frame_;
    // Site and frame share one window, the frame; with no frame the null handle is still written
    // before E_FAIL is returned.
    return frame_ ? S_OK : E_FAIL;
}

HRESULT ContainerSites::OnInPlaceActivate()
{
    Note("OnInPlaceActivate");
    return S_OK;
}

HRESULT ContainerSites::OnUIActivate()
{
    Note("OnUIActivate");
    return S_OK;
}

HRESULT ContainerSites::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                         LPRECT clip, LPOLEINPLACEFRAMEINFO info)
{
    Note("GetWindowContext");
    if (!frame || !document || !position || !clip || !info)
        return E_POINTER;
    // The frame pointer handed out counts as a reference for the caller to release; no separate UI
    // window is given, so *document is null.
    AddRef();
    *frame = static_cast<IOleInPlaceFrame*>(this);
    *document = nullptr;
    // Position and clip are both the whole client area, e.g. an 800x600 client area gives
    // {0,0,800,600} for both.
    GetClientRect(frame_, position);
    *clip = *position;
    info->fMDIApp = FALSE;
    info->hwndFrame = frame_;
    // No accelerator table is given, matching TranslateAccelerator, which answers S_FALSE for
    // every message.
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
}

HRESULT ContainerSites::OnUIDeactivate(BOOL)
{
    Note("OnUIDeactivate");
    return S_OK;
}

HRESULT ContainerSites::OnInPlaceDeactivate()
{
    Note("OnInPlaceDeactivate");
    return S_OK;
}

HRESULT ContainerSites::OnPosRectChange(LPCRECT)
{
    Note("OnPosRectChange");
    return S_OK;
}

// --- IOleInPlaceUIWindow, IOleInPlaceFrame ---

HRESULT ContainerSites::SetBorderSpace(LPCBORDERWIDTHS)
{
    Note("SetBorderSpace");
    return S_OK;
}

HRESULT ContainerSites::SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR)
{
    Note(object ? "SetActiveObject" : "SetActiveObject(null)");
    // The new object is AddRef'd before the old one is released, so passing the object already set
    // never drops it to zero in between.
    if (object)
        object->AddRef();
    IOleInPlaceActiveObject* old = activeObject_;
    activeObject_ = object;
    if (old)
        old->Release();
    return S_OK;
}

HRESULT ContainerSites::InsertMenus(HMENU shared, LPOLEMENUGROUPWIDTHS widths)
{
    Note("InsertMenus");
    if (!shared || !widths)
        return E_INVALIDARG;
    // The File pop-up goes in at position 0, and the group widths give one menu in the File group
    // and none in the Container and Window groups (entries 0, 2, 4); the odd entries are left to
    // the object.
    InsertMenuW(shared, 0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(filePopup_), kFileTitle);
    widths->width[0] = 1;
    widths->width[2] = 0;
    widths->width[4] = 0;
    return S_OK;
}

HRESULT ContainerSites::SetMenu(HMENU shared, HOLEMENU descriptor, HWND activeObject)
{
    Note(shared ? "SetMenu" : "SetMenu(null)");
    if (!frame_)
        return E_FAIL;
    // A shared menu is put on the frame with its OLE descriptor, so its commands reach the
    // object's window; null restores the host's own bar and removes the descriptor, and
    // DrawMenuBar repaints either way.
    if (shared) {
        ::SetMenu(frame_, shared);
        OleSetMenuDescriptor(descriptor, frame_, activeObject, nullptr, nullptr);
    } else {
        ::SetMenu(frame_, hostMenu_);
        OleSetMenuDescriptor(nullptr, frame_, nullptr, nullptr, nullptr);
    }
    DrawMenuBar(frame_);
    return S_OK;
}

HRESULT ContainerSites::RemoveMenus(HMENU shared)
{
    // Walking from the last position down keeps the positions still to visit valid after each
    // removal, and RemoveMenu leaves the pop-up itself alive for the host's own bar.
    Note("RemoveMenus");
    // The host takes back its own pop-ups, found by handle.
    for (int i = GetMenuItemCount(shared) - 1; i >= 0; --i)
        if (GetSubMenu(shared, i) == filePopup_)
            RemoveMenu(shared, static_cast<UINT>(i), MF_BYPOSITION);
    return S_OK;
}

// --- IServiceProvider ---

HRESULT ContainerSites::QueryService(REFGUID service, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // Only the container dispatch service is answered, and only while containerDispatch_ is set;
    // the interface comes from that object's QueryInterface, so the reference returned belongs to
    // the caller.
    if (!IsEqualGUID(service, kContainerDispatchService) || !containerDispatch_)
        return E_NOINTERFACE;
    return containerDispatch_->QueryInterface(riid, ppv);
}
