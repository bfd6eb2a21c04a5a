// What every automation object of the library shares: the type library
// (from the registry, else from the library file, registering it on the
// way), the IDispatch members over a cached ITypeInfo, the readers of
// optional VARIANT arguments and the one-sink event connection point.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oaidl.h>
#include <ocidl.h>
#include <olectl.h>

// The type library ZeloOleDocumentLib 4.0: loaded from the registry; when
// that fails, from the library file itself, registered on the way.
HRESULT LoadZeloTypeLib(ITypeLib** library);
// The type information of one interface or class of that library.
HRESULT LoadZeloTypeInfo(REFGUID guid, ITypeInfo** info);

// The IDispatch members over the type information of interface `iid`,
// cached in `cache` (loaded on first use, released by the owner).
// `self` is the interface pointer ITypeInfo::Invoke calls.
HRESULT DispatchGetTypeInfo(ITypeInfo*& cache, REFIID iid, UINT index, ITypeInfo** info);
HRESULT DispatchGetIDsOfNames(ITypeInfo*& cache, REFIID iid, REFIID riid, LPOLESTR* names, UINT count, DISPID* ids);
HRESULT DispatchInvoke(ITypeInfo*& cache, REFIID iid, void* self, DISPID id, REFIID riid, WORD flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argError);

// Optional VARIANT arguments.  A missing argument (VT_ERROR) and every type
// a reader does not take give the default.
bool VariantFlag(const VARIANT* value, bool fallback);
int VariantNumber(const VARIANT* value, int fallback);
// The string of a VT_BSTR or a by-reference VT_BSTR; null for anything else.
const WCHAR* VariantText(const VARIANT* value);

// One event sink at a time, the enumerator that hands out the one
// connection point once, and the fixed cookie.
struct OneSinkEvents {
    static constexpr DWORD kCookie = 123;
    IDispatch* sink = nullptr;
    DWORD enumeratorState = 0; // bit 0: the enumerator has returned its item

    HRESULT Advise(IUnknown* newSink, DWORD* cookie);
    HRESULT Unadvise();
    // IEnumConnectionPoints::Next over the one point.
    HRESULT Next(IConnectionPoint* point, ULONG count, IConnectionPoint** points, ULONG* fetched);
    void Clear();
};
