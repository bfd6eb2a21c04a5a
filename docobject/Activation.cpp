// In-place activation, the document view and menus.  The OLE document
// protocol arrives with the page viewer; until then the object answers that
// these operations are not implemented, except for the advise connections,
// which persistence already uses.
#include "docobject/OleDocumentObject.h"

// --- IOleObject ---

HRESULT OleDocumentObject::SetClientSite(IOleClientSite*) { return E_NOTIMPL; }
HRESULT OleDocumentObject::GetClientSite(IOleClientSite** site)
{
    if (!site)
        return E_POINTER;
    *site = nullptr;
    return E_NOTIMPL;
}
HRESULT OleDocumentObject::SetHostNames(LPCOLESTR, LPCOLESTR) { return E_NOTIMPL; }
HRESULT OleDocumentObject::Close(DWORD) { return E_NOTIMPL; }
HRESULT OleDocumentObject::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }
HRESULT OleDocumentObject::GetMoniker(DWORD, DWORD, IMoniker**) { return E_NOTIMPL; }
HRESULT OleDocumentObject::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }
HRESULT OleDocumentObject::GetClipboardData(DWORD, IDataObject**) { return E_NOTIMPL; }
HRESULT OleDocumentObject::DoVerb(LONG, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) { return E_NOTIMPL; }
HRESULT OleDocumentObject::EnumVerbs(IEnumOLEVERB**) { return E_NOTIMPL; }
HRESULT OleDocumentObject::Update() { return E_NOTIMPL; }
HRESULT OleDocumentObject::IsUpToDate() { return E_NOTIMPL; }
HRESULT OleDocumentObject::GetUserClassID(CLSID*) { return E_NOTIMPL; }
HRESULT OleDocumentObject::GetUserType(DWORD, LPOLESTR*) { return E_NOTIMPL; }
HRESULT OleDocumentObject::SetExtent(DWORD, SIZEL*) { return E_NOTIMPL; }
HRESULT OleDocumentObject::GetExtent(DWORD, SIZEL*) { return E_NOTIMPL; }
HRESULT OleDocumentObject::GetMiscStatus(DWORD, DWORD*) { return E_NOTIMPL; }
HRESULT OleDocumentObject::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

HRESULT OleDocumentObject::Advise(IAdviseSink* sink, DWORD* connection)
{
    if (!adviseHolder_) {
        HRESULT hr = CreateOleAdviseHolder(&adviseHolder_);
        if (FAILED(hr))
            return hr;
    }
    return adviseHolder_->Advise(sink, connection);
}

HRESULT OleDocumentObject::UnadviseHolder(DWORD connection)
{
    if (!adviseHolder_)
        return E_FAIL;
    return adviseHolder_->Unadvise(connection);
}

HRESULT OleDocumentObject::EnumAdvise(IEnumSTATDATA** advise)
{
    if (!adviseHolder_)
        return E_FAIL;
    return adviseHolder_->EnumAdvise(advise);
}

// --- IOleWindow, IOleInPlaceObject, IOleInPlaceActiveObject ---

HRESULT OleDocumentObject::GetWindow(HWND* window)
{
    if (!window)
        return E_POINTER;
    *window = nullptr;
    return E_NOTIMPL;
}
HRESULT OleDocumentObject::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }
HRESULT OleDocumentObject::InPlaceDeactivate() { return E_NOTIMPL; }
HRESULT OleDocumentObject::UIDeactivate() { return E_NOTIMPL; }
HRESULT OleDocumentObject::SetObjectRects(LPCRECT, LPCRECT) { return E_NOTIMPL; }
HRESULT OleDocumentObject::ReactivateAndUndo() { return E_NOTIMPL; }
HRESULT OleDocumentObject::TranslateAccelerator(LPMSG) { return E_NOTIMPL; }
HRESULT OleDocumentObject::OnFrameWindowActivate(BOOL) { return E_NOTIMPL; }
HRESULT OleDocumentObject::OnDocWindowActivate(BOOL) { return E_NOTIMPL; }
HRESULT OleDocumentObject::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return E_NOTIMPL; }
HRESULT OleDocumentObject::EnableModeless(BOOL) { return E_NOTIMPL; }

// --- IOleCommandTarget ---

HRESULT OleDocumentObject::QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) { return E_NOTIMPL; }
HRESULT OleDocumentObject::Exec(const GUID*, DWORD, DWORD, VARIANT*, VARIANT*) { return E_NOTIMPL; }

// --- IOleDocument, IOleDocumentView ---

HRESULT OleDocumentObject::CreateView(IOleInPlaceSite*, IStream*, DWORD, IOleDocumentView** view)
{
    if (!view)
        return E_POINTER;
    *view = nullptr;
    return E_NOTIMPL;
}
HRESULT OleDocumentObject::GetDocMiscStatus(DWORD*) { return E_NOTIMPL; }
HRESULT OleDocumentObject::EnumViews(IEnumOleDocumentViews**, IOleDocumentView**) { return E_NOTIMPL; }
HRESULT OleDocumentObject::SetInPlaceSite(IOleInPlaceSite*) { return E_NOTIMPL; }
HRESULT OleDocumentObject::GetInPlaceSite(IOleInPlaceSite**) { return E_NOTIMPL; }
HRESULT OleDocumentObject::GetDocument(IUnknown**) { return E_NOTIMPL; }
HRESULT OleDocumentObject::SetRect(LPRECT) { return E_NOTIMPL; }
HRESULT OleDocumentObject::GetRect(LPRECT) { return E_NOTIMPL; }
HRESULT OleDocumentObject::SetRectComplex(LPRECT, LPRECT, LPRECT, LPRECT) { return E_NOTIMPL; }
HRESULT OleDocumentObject::Show(BOOL) { return E_NOTIMPL; }
HRESULT OleDocumentObject::UIActivate(BOOL) { return E_NOTIMPL; }
HRESULT OleDocumentObject::Open() { return E_NOTIMPL; }
HRESULT OleDocumentObject::CloseView(DWORD) { return E_NOTIMPL; }
HRESULT OleDocumentObject::SaveViewState(LPSTREAM) { return E_NOTIMPL; }
HRESULT OleDocumentObject::ApplyViewState(LPSTREAM) { return E_NOTIMPL; }
HRESULT OleDocumentObject::Clone(IOleInPlaceSite*, IOleDocumentView**) { return E_NOTIMPL; }
