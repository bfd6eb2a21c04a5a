// In-place activation, the document view, the host's command channel and
// menu merging.  Drawing, scrolling and commands happen in the page viewer,
// which the object creates when the host asks for a view and destroys on
// in-place deactivation.
#include "docobject/OleDocumentObject.h"

#include <olectl.h>

#include "model/DocumentEngine.h"
#include "docobject/Factories.h"
#include "platform/ModuleState.h"
#include "viewer/PageViewer.h"

namespace {

// {B722BE00-4E68-101B-A2BC-00AA00404770}
const GUID kContainerDispatchService = {0xb722be00, 0x4e68, 0x101b, {0xa2, 0xbc, 0x00, 0xaa, 0x00, 0x40, 0x47, 0x70}};

// Returned for every verb this object does not carry out, including hide after it has deactivated
// the UI.
constexpr HRESULT kInvalidVerb = OLEOBJ_S_INVALIDVERB;
constexpr DWORD kMiscStatus = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT |
                              OLEMISC_RECOMPOSEONRESIZE;

template <typename T>
void ReleaseAndClear(T*& p)
{
    // The member is cleared before Release, so any call made back into the object while it is
    // being released sees null.
    if (p) {
        T* held = p;
        p = nullptr;
        held->Release();
    }
}

// Falls back to 96 dots per inch when there is no screen DC or it reports a non-positive value.
void ScreenDpi(int* x, int* y)
{
    HDC screen = GetDC(nullptr);
    *x = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    *y = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    if (*x <= 0)
        *x = 96;
    if (*y <= 0)
        *y = 96;
}

} // namespace

// --- IOleObject ---

HRESULT OleDocumentObject::SetClientSite(IOleClientSite* site)
{
    // Drops the previous site and its dispatch before taking the new one. A null site just leaves
    // both cleared.
    ReleaseAndClear(containerDispatch_);
    ReleaseAndClear(clientSite_);
    if (!site)
        return S_OK;
    site->AddRef();
    clientSite_ = site;
    IServiceProvider* services = nullptr;
    if (SUCCEEDED(site->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&services))) && services) {
        IDispatch* dispatch = nullptr;
        if (SUCCEEDED(services->QueryService(kContainerDispatchService, IID_IDispatch,
                                             reinterpret_cast<void**>(&dispatch))))
            containerDispatch_ = dispatch;
        services->Release();
    }
    return S_OK;
}

HRESULT OleDocumentObject::GetClientSite(IOleClientSite** site)
{
    if (!site)
        return E_POINTER;
    *site = clientSite_;
    if (clientSite_)
        clientSite_->AddRef();
    return S_OK;
}

HRESULT OleDocumentObject::SetHostNames(LPCOLESTR, LPCOLESTR)
{
    return S_OK;
}

HRESULT OleDocumentObject::Close(DWORD saveOption)
{
    InPlaceDeactivate();
    // Deactivates first, then asks the site to save only when the engine reports dirty (1) and the
    // option allows saving, then notifies the advise sinks.
    if (engine_ && engine_->GetDirty() == 1 &&
        (saveOption == OLECLOSE_SAVEIFDIRTY || saveOption == OLECLOSE_PROMPTSAVE) && clientSite_)
        clientSite_->SaveObject();
    if (adviseHolder_)
        adviseHolder_->SendOnClose();
    return S_OK;
}

HRESULT OleDocumentObject::SetMoniker(DWORD, IMoniker*)
{
    return E_NOTIMPL;
}

HRESULT OleDocumentObject::GetMoniker(DWORD, DWORD, IMoniker** moniker)
{
    if (moniker)
        *moniker = nullptr;
    return E_NOTIMPL;
}

HRESULT OleDocumentObject::InitFromData(IDataObject*, BOOL, DWORD)
{
    return E_NOTIMPL;
}

HRESULT OleDocumentObject::GetClipboardData(DWORD, IDataObject** data)
{
    if (data)
        *data = nullptr;
    return E_NOTIMPL;
}

HRESULT OleDocumentObject::DoVerb(LONG verb, LPMSG, IOleClientSite* activeSite, LONG, HWND, LPCRECT)
{
    // Accepts only 0 down to OLEIVERB_INPLACEACTIVATE. Hide and open are refused, hide after
    // deactivating the UI, so primary, show, UI-activate and in-place-activate remain.
    if (verb > 0 || verb < OLEIVERB_INPLACEACTIVATE)
        return kInvalidVerb;
    if (verb == OLEIVERB_HIDE) {
        UIDeactivate();
        return kInvalidVerb;
    }
    if (verb == OLEIVERB_OPEN)
        return kInvalidVerb;
    // OLEIVERB_PRIMARY, SHOW, UIACTIVATE, INPLACEACTIVATE: only as a
    // document object, through the host's document site.
    if (!activeSite)
        return kInvalidVerb;
    IOleDocumentSite* documentSite = nullptr;
    HRESULT hr = activeSite->QueryInterface(IID_IOleDocumentSite, reinterpret_cast<void**>(&documentSite));
    if (FAILED(hr))
        return hr;
    if (!documentSite)
        return E_NOINTERFACE;
    // The host's document site calls back into CreateView and Show to do the actual activation.
    hr = documentSite->ActivateMe(nullptr);
    documentSite->Release();
    return hr;
}

HRESULT OleDocumentObject::EnumVerbs(IEnumOLEVERB** verbs)
{
    return OleRegEnumVerbs(classId_, verbs);
}

HRESULT OleDocumentObject::Update()
{
    return S_OK;
}

HRESULT OleDocumentObject::IsUpToDate()
{
    return S_OK;
}

HRESULT OleDocumentObject::GetUserClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = classId_;
    return S_OK;
}

HRESULT OleDocumentObject::GetUserType(DWORD form, LPOLESTR* type)
{
    return OleRegGetUserType(classId_, form, type);
}

HRESULT OleDocumentObject::SetExtent(DWORD aspect, SIZEL* size)
{
    if (!size)
        return E_POINTER;
    if (!(aspect & DVASPECT_CONTENT))
        return DV_E_DVASPECT;
    int dpiX;
    int dpiY;
    ScreenDpi(&dpiX, &dpiY);
    // HIMETRIC is 2540 units per inch; for example, 2540 by 5080 at 96 dpi becomes 96 by 192
    // pixels.
    SIZE pixels = {MulDiv(size->cx, dpiX, 2540), MulDiv(size->cy, dpiY, 2540)};
    if (pixels.cx == extent_.cx && pixels.cy == extent_.cy)
        return S_OK;
    extent_ = pixels;
    // The host learns the new size only while the object is in place; the position keeps its left
    // and top.
    if (inPlaceSite_) {
        RECT moved = position_;
        moved.right = moved.left + extent_.cx;
        moved.bottom = moved.top + extent_.cy;
        inPlaceSite_->OnPosRectChange(&moved);
    }
    return S_OK;
}

HRESULT OleDocumentObject::GetExtent(DWORD aspect, SIZEL* size)
{
    if (!size)
        return E_POINTER;
    if (!(aspect & DVASPECT_CONTENT))
        return DV_E_DVASPECT;
    int dpiX;
    int dpiY;
    ScreenDpi(&dpiX, &dpiY);
    LONG width = extent_.cx;
    LONG height = extent_.cy;
    // An object that has never been sized reports 300 by 200 pixels.
    if (width == 0 || height == 0) {
        width = 300;
        height = 200;
    }
    // At 96 dpi, 300 pixels gives 762000 / 96 = 7937 HIMETRIC, truncated.
    size->cx = width * 2540 / dpiX;
    size->cy = height * 2540 / dpiY;
    return S_OK;
}

HRESULT OleDocumentObject::GetMiscStatus(DWORD aspect, DWORD* status)
{
    if (!status)
        return E_POINTER;
    if (aspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    *status = kMiscStatus;
    return S_OK;
}

HRESULT OleDocumentObject::SetColorScheme(LOGPALETTE*)
{
    return S_OK;
}

HRESULT OleDocumentObject::Advise(IAdviseSink* sink, DWORD* connection)
{
    if (!adviseHolder_ && FAILED(CreateOleAdviseHolder(&adviseHolder_)))
        return E_FAIL;
    return adviseHolder_->Advise(sink, connection);
}

HRESULT OleDocumentObject::UnadviseHolder(DWORD connection)
{
    if (!adviseHolder_)
        return CONNECT_E_NOCONNECTION;
    return adviseHolder_->Unadvise(connection);
}

HRESULT OleDocumentObject::EnumAdvise(IEnumSTATDATA** advise)
{
    if (!advise)
        return E_POINTER;
    *advise = nullptr;
    if (!adviseHolder_)
        return E_FAIL;
    return adviseHolder_->EnumAdvise(advise);
}

// --- IOleWindow, IOleInPlaceObject, IOleInPlaceActiveObject ---

// One implementation serves both IOleWindow bases: the page window while
// in-place active (the only time the frame knows the active object).
HRESULT OleDocumentObject::GetWindow(HWND* window)
{
    if (!window)
        return E_POINTER;
    *window = nullptr;
    if (!inPlaceActive_)
        return E_FAIL;
    *window = viewer_ ? viewer_->PageWindow() : nullptr;
    return S_OK;
}

HRESULT OleDocumentObject::ContextSensitiveHelp(BOOL)
{
    return E_NOTIMPL;
}

HRESULT OleDocumentObject::InPlaceDeactivate()
{
    if (!inPlaceActive_)
        return S_OK;
    // The UI goes first, so the menus and active-object registrations are removed before the site
    // is told.
    if (uiActive_)
        UIDeactivate();
    if (inPlaceSite_)
        inPlaceSite_->OnInPlaceDeactivate();
    inPlaceActive_ = 0;
    // The engine stays attached to the object; CreateView makes a new viewer and attaches engine_
    // to it again.
    if (viewer_) {
        // The engine keeps the document; the viewer, its windows and its
        // drawing thread go.
        viewer_->DetachEngine();
        delete viewer_;
        viewer_ = nullptr;
    }
    ReleaseAndClear(inPlaceFrame_);
    ReleaseAndClear(inPlaceUIWindow_);
    ReleaseAndClear(inPlaceSite_);
    ReleaseAndClear(hostCommandTarget_);
    return S_OK;
}

HRESULT OleDocumentObject::UIDeactivate()
{
    if (!uiActive_)
        return S_OK;
    uiActive_ = 0;
    // The merged menu is removed and destroyed, so a later UI activation builds it again.
    RemoveMergedMenu();
    if (viewer_)
        viewer_->ShowWindows(FALSE);
    if (inPlaceUIWindow_)
        inPlaceUIWindow_->SetActiveObject(nullptr, nullptr);
    if (inPlaceFrame_)
        inPlaceFrame_->SetActiveObject(nullptr, nullptr);
    if (inPlaceSite_)
        inPlaceSite_->OnUIDeactivate(FALSE);
    return S_OK;
}

HRESULT OleDocumentObject::SetObjectRects(LPCRECT position, LPCRECT)
{
    if (!position)
        return E_INVALIDARG;
    // A copy goes to SetRect, which takes a non-const rectangle; the clip rectangle is ignored.
    RECT rect = *position;
    SetRect(&rect);
    return S_OK;
}

HRESULT OleDocumentObject::ReactivateAndUndo()
{
    return E_NOTIMPL;
}

HRESULT OleDocumentObject::TranslateAccelerator(LPMSG)
{
    return E_NOTIMPL;
}

HRESULT OleDocumentObject::OnFrameWindowActivate(BOOL)
{
    return S_OK;
}

HRESULT OleDocumentObject::OnDocWindowActivate(BOOL activate)
{
    // Deactivation needs no handling here; the merged menu is removed when the UI deactivates.
    if (activate)
        InstallMergedMenu();
    return S_OK;
}

HRESULT OleDocumentObject::ResizeBorder(LPCRECT, IOleInPlaceUIWindow* window, BOOL frameWindow)
{
    // Asks the frame for no border space, since the object has no toolbars.
    if (window && frameWindow)
        window->SetBorderSpace(nullptr);
    return S_OK;
}

HRESULT OleDocumentObject::EnableModeless(BOOL)
{
    return S_OK;
}

// --- IOleCommandTarget ---

HRESULT OleDocumentObject::QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text)
{
    // Only the standard command group (a null group) is served.
    if (group)
        return OLECMDERR_E_UNKNOWNGROUP;
    if (!commands)
        return E_INVALIDARG;
    for (ULONG i = 0; i < count; ++i)
        commands[i].cmdf = viewer_ ? viewer_->QueryCommandStatus(commands[i].cmdID) : 0;
    if (text) {
        text->cmdtextf = 0;
        text->cwActual = 0;
    }
    return S_OK;
}

HRESULT OleDocumentObject::Exec(const GUID* group, DWORD id, DWORD option, VARIANT*, VARIANT*)
{
    if (group)
        return OLECMDERR_E_UNKNOWNGROUP;
    // Help requests are refused before the viewer is consulted.
    if (option == OLECMDEXECOPT_SHOWHELP)
        return OLECMDERR_E_NOHELP;
    if (!viewer_)
        return E_FAIL;
    return viewer_->ExecCommand(id, option);
}

// --- IOleDocument ---

HRESULT OleDocumentObject::CreateView(IOleInPlaceSite* site, IStream* stream, DWORD, IOleDocumentView** view)
{
    if (!view)
        return E_INVALIDARG;
    *view = nullptr;
    // Only one view exists: the viewer is created on the first request and reused afterwards, and
    // the object itself is returned as the view.
    if (!viewer_) {
        viewer_ = CreateViewer(classId_);
        if (!viewer_)
            return E_FAIL;
        viewer_->AttachEngine(engine_);
        viewer_->SetDocumentView(this);
    }
    IOleDocumentView* own = static_cast<IOleDocumentView*>(this);
    own->AddRef();
    // Setting the site fetches the window context here, before the host calls Show or UIActivate.
    if (site)
        SetInPlaceSite(site);
    if (stream)
        ApplyViewState(stream);
    *view = own;
    return S_OK;
}

HRESULT OleDocumentObject::GetDocMiscStatus(DWORD* status)
{
    if (!status)
        return E_INVALIDARG;
    *status = 0;
    return S_OK;
}

HRESULT OleDocumentObject::EnumViews(IEnumOleDocumentViews** views, IOleDocumentView** view)
{
    if (views)
        *views = nullptr;
    if (view)
        *view = nullptr;
    return E_NOTIMPL;
}

// --- IOleDocumentView ---

HRESULT OleDocumentObject::SetInPlaceSite(IOleInPlaceSite* site)
{
    // Changing the site deactivates fully and releases everything obtained from the old site
    // before the new one is used.
    if (inPlaceSite_) {
        UIDeactivate();
        InPlaceDeactivate();
        ReleaseAndClear(inPlaceFrame_);
        ReleaseAndClear(inPlaceUIWindow_);
        ReleaseAndClear(inPlaceSite_);
        ReleaseAndClear(hostCommandTarget_);
    }
    if (!site)
        return S_OK;
    site->AddRef();
    inPlaceSite_ = site;
    RECT position = position_;
    RECT clip = {};
    OLEINPLACEFRAMEINFO frameInfo = {};
    frameInfo.cb = sizeof(frameInfo);
    // GetWindowContext returns the frame and UI window with references that the object owns. The
    // position is taken only on success, but the extent is recomputed from position_ either way.
    HRESULT hr = site->GetWindowContext(&inPlaceFrame_, &inPlaceUIWindow_, &position, &clip, &frameInfo);
    if (SUCCEEDED(hr))
        position_ = position;
    extent_ = SIZE{position_.right - position_.left, position_.bottom - position_.top};
    IOleCommandTarget* target = nullptr;
    // The host's command target is kept whenever the site offers one.
    if (SUCCEEDED(site->QueryInterface(IID_IOleCommandTarget, reinterpret_cast<void**>(&target))))
        hostCommandTarget_ = target;
    return hr;
}

HRESULT OleDocumentObject::GetInPlaceSite(IOleInPlaceSite** site)
{
    if (!site)
        return E_INVALIDARG;
    *site = nullptr;
    if (!inPlaceSite_)
        return E_FAIL;
    inPlaceSite_->AddRef();
    *site = inPlaceSite_;
    return S_OK;
}

HRESULT OleDocumentObject::GetDocument(IUnknown** document)
{
    if (!document)
        return E_INVALIDARG;
    IOleDocument* own = static_cast<IOleDocument*>(this);
    own->AddRef();
    *document = own;
    return S_OK;
}

HRESULT OleDocumentObject::SetRect(LPRECT view)
{
    if (!view)
        return E_INVALIDARG;
    // The extent follows the rectangle in pixels, so GetExtent reports this size afterwards.
    position_ = *view;
    extent_ = SIZE{view->right - view->left, view->bottom - view->top};
    if (viewer_)
        viewer_->SetViewRect(view);
    return S_OK;
}

HRESULT OleDocumentObject::GetRect(LPRECT view)
{
    if (!view)
        return E_INVALIDARG;
    *view = position_;
    return S_OK;
}

HRESULT OleDocumentObject::SetRectComplex(LPRECT, LPRECT, LPRECT, LPRECT)
{
    return E_NOTIMPL;
}

HRESULT OleDocumentObject::Show(BOOL show)
{
    if (show) {
        // Showing activates the UI only when the object is not already in place. Hiding removes
        // only the UI, and the windows stay until in-place deactivation.
        if (!inPlaceActive_)
            ActivateUserInterface();
    } else if (uiActive_) {
        UIDeactivate();
    }
    return S_OK;
}

HRESULT OleDocumentObject::UIActivate(BOOL activate)
{
    return activate ? ActivateUserInterface() : UIDeactivate();
}

HRESULT OleDocumentObject::Open()
{
    return S_OK;
}

HRESULT OleDocumentObject::CloseView(DWORD)
{
    // Closing the view releases the site and everything taken from it, through the deactivation
    // steps in SetInPlaceSite.
    SetInPlaceSite(nullptr);
    return S_OK;
}

HRESULT OleDocumentObject::SaveViewState(LPSTREAM)
{
    return E_NOTIMPL;
}

HRESULT OleDocumentObject::ApplyViewState(LPSTREAM)
{
    return E_NOTIMPL;
}

HRESULT OleDocumentObject::Clone(IOleInPlaceSite*, IOleDocumentView** view)
{
    if (view)
        *view = nullptr;
    return E_NOTIMPL;
}

// --- activation steps ---

HRESULT OleDocumentObject::ActivateUserInterface()
{
    IOleInPlaceActiveObject* active = static_cast<IOleInPlaceActiveObject*>(this);
    // The frame and UI window learn the active object first, so accelerators and menu commands can
    // reach it once the UI is up.
    if (inPlaceFrame_) {
        inPlaceFrame_->SetActiveObject(active, nullptr);
        inPlaceFrame_->SetBorderSpace(nullptr);
    }
    if (inPlaceUIWindow_) {
        inPlaceUIWindow_->SetActiveObject(active, nullptr);
        inPlaceUIWindow_->SetBorderSpace(nullptr);
    }
    // Without a site nothing is activated, and the flags stay as they were.
    if (!inPlaceSite_)
        return E_FAIL;
    uiActive_ = 1;
    inPlaceActive_ = 1;
    inPlaceSite_->OnInPlaceActivate();

    HRESULT hr = E_FAIL;
    HWND parent = nullptr;
    // S_OK only when the viewer's windows were created under the site's window. The remaining
    // steps run either way, so the host's activation notifications still pair with the later
    // deactivation calls.
    if (inPlaceSite_ && SUCCEEDED(inPlaceSite_->GetWindow(&parent)) && parent && IsWindow(parent) && viewer_ &&
        viewer_->CreateWindows(ModuleHandle(), parent, &position_)) {
        viewer_->ShowWindows(TRUE);
        hr = S_OK;
    }
    if (inPlaceSite_)
        inPlaceSite_->OnUIActivate();
    InstallMergedMenu();
    if (viewer_ && viewer_->PageWindow())
        SetFocus(viewer_->PageWindow());
    return hr;
}

void OleDocumentObject::InstallMergedMenu()
{
    if (!viewer_ || !inPlaceFrame_)
        return;
    // The shared menu is built once per UI activation and reused on each OnDocWindowActivate;
    // RemoveMergedMenu destroys it.
    if (!sharedMenu_) {
        sharedMenu_ = CreateMenu();
        ZeroMemory(&menuGroupWidths_, sizeof(menuGroupWidths_));
        if (sharedMenu_ && FAILED(inPlaceFrame_->InsertMenus(sharedMenu_, &menuGroupWidths_))) {
            DestroyMenu(sharedMenu_);
            sharedMenu_ = nullptr;
        }
        if (sharedMenu_) {
            // The viewer's pop-ups go after the host's File group, as the
            // object's Edit group; they stay the viewer's.
            HMENU viewerMenu = viewer_->GetViewerMenu();
            int count = viewerMenu ? GetMenuItemCount(viewerMenu) : 0;
            // width[0] is the host's File group, so the viewer's pop-ups start right after it. For
            // example, with one File menu and three viewer pop-ups, they take positions 1 to 3 and
            // width[1] becomes 3.
            LONG position = menuGroupWidths_.width[0];
            LONG inserted = 0;
            for (int i = 0; i < count; ++i) {
                HMENU popup = GetSubMenu(viewerMenu, i);
                // Plain items of the viewer menu are skipped; only pop-ups are merged.
                if (!popup)
                    continue;
                WCHAR title[1024] = {};
                GetMenuStringW(viewerMenu, static_cast<UINT>(i), title, 1024, MF_BYPOSITION);
                if (InsertMenuW(sharedMenu_, static_cast<UINT>(position + inserted), MF_BYPOSITION | MF_POPUP,
                                reinterpret_cast<UINT_PTR>(popup), title))
                    ++inserted;
            }
            menuGroupWidths_.width[1] += inserted;
        }
    }
    if (!menuDescriptor_ && sharedMenu_)
        menuDescriptor_ = OleCreateMenuDescriptor(sharedMenu_, &menuGroupWidths_);
    // Called every time, so the frame shows the merged menu again when the document window comes
    // back.
    inPlaceFrame_->SetMenu(sharedMenu_, menuDescriptor_, viewer_->ViewWindow());
}

void OleDocumentObject::RemoveMergedMenu()
{
    if (!inPlaceFrame_)
        return;
    if (sharedMenu_) {
        inPlaceFrame_->SetMenu(nullptr, nullptr, nullptr);
        // The viewer's pop-ups are detached before DestroyMenu, which would otherwise destroy
        // those submenus with the shared menu.
        for (LONG i = 0; i < menuGroupWidths_.width[1]; ++i)
            RemoveMenu(sharedMenu_, static_cast<UINT>(menuGroupWidths_.width[0]), MF_BYPOSITION);
        // The host then removes its own groups from the shared menu before it is destroyed.
        inPlaceFrame_->RemoveMenus(sharedMenu_);
        DestroyMenu(sharedMenu_);
        sharedMenu_ = nullptr;
    }
    if (menuDescriptor_) {
        OleDestroyMenuDescriptor(menuDescriptor_);
        menuDescriptor_ = nullptr;
    }
}
