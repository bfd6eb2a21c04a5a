// The automation side of the document object: IDispatch, class information
// and the event connection point.  The type library and the dispatch
// members arrive with the automation interface; until then these answer
// that they are not implemented.
#include "docobject/OleDocumentObject.h"

HRESULT OleDocumentObject::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT OleDocumentObject::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    if (!info)
        return E_POINTER;
    *info = nullptr;
    return E_NOTIMPL;
}

HRESULT OleDocumentObject::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT OleDocumentObject::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return E_NOTIMPL;
}

HRESULT OleDocumentObject::GetClassInfo(ITypeInfo** info)
{
    if (!info)
        return E_POINTER;
    *info = nullptr;
    return E_NOTIMPL;
}

HRESULT OleDocumentObject::EnumConnectionPoints(IEnumConnectionPoints** points)
{
    if (!points)
        return E_POINTER;
    *points = nullptr;
    return E_NOTIMPL;
}

HRESULT OleDocumentObject::FindConnectionPoint(REFIID, IConnectionPoint** point)
{
    if (!point)
        return E_POINTER;
    *point = nullptr;
    return E_NOTIMPL;
}

HRESULT OleDocumentObject::Next(ULONG, IConnectionPoint**, ULONG*) { return E_NOTIMPL; }
HRESULT OleDocumentObject::Skip(ULONG) { return E_NOTIMPL; }
HRESULT OleDocumentObject::Reset() { return E_NOTIMPL; }
HRESULT OleDocumentObject::Clone(IEnumConnectionPoints**) { return E_NOTIMPL; }
HRESULT OleDocumentObject::GetConnectionInterface(IID*) { return E_NOTIMPL; }
HRESULT OleDocumentObject::GetConnectionPointContainer(IConnectionPointContainer**) { return E_NOTIMPL; }
HRESULT OleDocumentObject::Advise(IUnknown*, DWORD*) { return E_NOTIMPL; }
HRESULT OleDocumentObject::UnadviseSink(DWORD) { return E_NOTIMPL; }
HRESULT OleDocumentObject::EnumConnections(IEnumConnections**) { return E_NOTIMPL; }
