/*
 * Implements one COM object that answers for _Application dispatch, class information and the
 * whole _ApplicationEvents connection-point protocol: it is its own container, its own point
 * enumerator and its own connection point. Every interface pointer handed out is this same object
 * and shares refCount_, so each returned pointer carries one AddRef that the caller must balance.
 * Named calls resolve through the shared Dispatch helpers against typeInfo_ and IID__Application,
 * and sinks are kept by events_. The last Release deletes the object, which drops the type info
 * and the held document.
 */
#include "docobject/ApplicationObject.h"

#include <new>

#include "model/DocumentEngine.h"

ApplicationObject::ApplicationObject(DocumentEngine* engine, IUnknown* document)
    : engine_(engine), document_(document)
{
    // A null document is accepted here; the destructor checks again before releasing it.
    if (document_)
        document_->AddRef();
}

ApplicationObject::~ApplicationObject()
{
    // Sinks held by events_ are cleared before the type info and the document reference are
    // released.
    events_.Clear();
    if (typeInfo_)
        typeInfo_->Release();
    if (document_)
        document_->Release();
}

ApplicationObject* ApplicationObject::Create(DocumentEngine* engine, IUnknown* document)
{
    // With nothrow, a failed allocation yields null instead of throwing, so callers must test the
    // result.
    return new (std::nothrow) ApplicationObject(engine, document);
}

HRESULT ApplicationObject::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    IUnknown* p = nullptr;
    // IUnknown maps to the _Application base, so every query for IUnknown returns the same
    // pointer, as COM identity requires.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID__Application))
        p = static_cast<_Application*>(this);
    else if (IsEqualIID(riid, IID_IProvideClassInfo) || IsEqualIID(riid, IID_IProvideClassInfo2))
        p = static_cast<IProvideClassInfo2*>(this);
    else if (IsEqualIID(riid, IID_IConnectionPointContainer))
        p = static_cast<IConnectionPointContainer*>(this);
    else if (IsEqualIID(riid, IID_IEnumConnectionPoints))
        p = static_cast<IEnumConnectionPoints*>(this);
    else if (IsEqualIID(riid, IID_IConnectionPoint))
        p = static_cast<IConnectionPoint*>(this);
    else
        return E_NOINTERFACE;
    // Whatever interface matched, p is this object, so this raises the one shared count for the
    // caller's reference.
    p->AddRef();
    *ppv = p;
    return S_OK;
}

ULONG ApplicationObject::AddRef()
{
    return static_cast<ULONG>(++refCount_);
}

ULONG ApplicationObject::Release()
{
    // The new count is copied into a local so the return value never reads a member of a deleted
    // object.
    LONG count = --refCount_;
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

HRESULT ApplicationObject::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT ApplicationObject::GetTypeInfo(UINT index, LCID, ITypeInfo** info)
{
    return DispatchGetTypeInfo(typeInfo_, IID__Application, index, info);
}

HRESULT ApplicationObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    return DispatchGetIDsOfNames(typeInfo_, IID__Application, riid, names, count, ids);
}

HRESULT ApplicationObject::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                  EXCEPINFO* exception, UINT* argError)
{
    return DispatchInvoke(typeInfo_, IID__Application, static_cast<_Application*>(this), id, riid, flags, params,
                          result, exception, argError);
}

HRESULT ApplicationObject::get_Name(BSTR* name)
{
    // A null out pointer or a missing engine leaves the name unwritten and still returns S_OK.
    if (name && engine_)
        *name = engine_->GetApplicationName();
    return S_OK;
}

HRESULT ApplicationObject::get_Creator(LONG* creator)
{
    if (creator && engine_)
        *creator = engine_->GetCreatorCode();
    return S_OK;
}

HRESULT ApplicationObject::GetClassInfo(ITypeInfo** info)
{
    if (!info)
        return E_POINTER;
    // Class information comes from the application class id, not from this instance.
    return LoadZeloTypeInfo(CLSID_CZeloApplication, info);
}

HRESULT ApplicationObject::GetGUID(DWORD kind, GUID* guid)
{
    if (!guid)
        return E_POINTER;
    // Only the default source dispatch kind is answered; any other kind gives E_INVALIDARG.
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID)
        return E_INVALIDARG;
    *guid = DIID__ApplicationEvents;
    return S_OK;
}

HRESULT ApplicationObject::EnumConnectionPoints(IEnumConnectionPoints** points)
{
    if (!points)
        return E_POINTER;
    // The container enumerates itself, so the enumerator is this object plus a reference for the
    // caller.
    AddRef();
    *points = static_cast<IEnumConnectionPoints*>(this);
    return S_OK;
}

HRESULT ApplicationObject::FindConnectionPoint(REFIID riid, IConnectionPoint** point)
{
    if (!IsEqualIID(riid, DIID__ApplicationEvents))
        return CONNECT_E_NOCONNECTION;
    // A null out pointer still succeeds, with no reference taken.
    if (point) {
        AddRef();
        *point = static_cast<IConnectionPoint*>(this);
    }
    return S_OK;
}

HRESULT ApplicationObject::Next(ULONG count, IConnectionPoint** points, ULONG* fetched)
{
    // This object is the only connection point events_ can hand out.
    return events_.Next(static_cast<IConnectionPoint*>(this), count, points, fetched);
}

HRESULT ApplicationObject::Skip(ULONG)
{
    return S_OK;
}

HRESULT ApplicationObject::Reset()
{
    return S_OK;
}

HRESULT ApplicationObject::Clone(IEnumConnectionPoints** copy)
{
    if (!copy)
        return E_POINTER;
    // The copy is this same object; no enumeration position is kept here.
    AddRef();
    *copy = static_cast<IEnumConnectionPoints*>(this);
    return S_OK;
}

HRESULT ApplicationObject::GetConnectionInterface(IID* iid)
{
    if (!iid)
        return E_POINTER;
    *iid = DIID__ApplicationEvents;
    return S_OK;
}

HRESULT ApplicationObject::GetConnectionPointContainer(IConnectionPointContainer** container)
{
    if (!container)
        return E_POINTER;
    AddRef();
    *container = static_cast<IConnectionPointContainer*>(this);
    return S_OK;
}

HRESULT ApplicationObject::Advise(IUnknown* sink, DWORD* cookie)
{
    return events_.Advise(sink, cookie);
}

HRESULT ApplicationObject::Unadvise(DWORD)
{
    return events_.Unadvise();
}

HRESULT ApplicationObject::EnumConnections(IEnumConnections** connections)
{
    // The out pointer is nulled so a caller that ignores E_NOTIMPL reads no stale value.
    if (connections)
        *connections = nullptr;
    return E_NOTIMPL;
}
