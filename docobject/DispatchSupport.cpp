/*
 * Shared support for the automation objects. It loads the type library, from the registry first
 * and otherwise from this module's own file, and pulls type information out of it. The IDispatch
 * members work over an ITypeInfo pointer that each caller owns and that is filled on first use.
 * Readers turn optional VARIANT arguments into a flag, a number or a string, and anything they do
 * not take gives the caller's default. OneSinkEvents keeps at most one advised IDispatch sink and
 * the one-item enumerator state that the base's connection point shares.
 */
#include "docobject/DispatchSupport.h"

#include <cmath>
#include <climits>

#include "docobject/ZeloInterfaces.h"
#include "platform/ModuleState.h"

HRESULT LoadZeloTypeLib(ITypeLib** library)
{
    *library = nullptr;
    HRESULT hr = LoadRegTypeLib(LIBID_ZeloOleDocumentLib, kTypeLibMajor, kTypeLibMinor, 0, library);
    if (SUCCEEDED(hr) && *library)
        return hr;
    WCHAR path[MAX_PATH + 1] = {};
    // A return of MAX_PATH means the path was truncated, so it is rejected rather than loaded from
    // a wrong file.
    DWORD n = GetModuleFileNameW(ModuleHandle(), path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return E_FAIL;
    // REGKIND_REGISTER also registers the library, so the next registry load can succeed.
    hr = LoadTypeLibEx(path, REGKIND_REGISTER, library);
    if (FAILED(hr))
        *library = nullptr;
    return hr;
}

HRESULT LoadZeloTypeInfo(REFGUID guid, ITypeInfo** info)
{
    *info = nullptr;
    ITypeLib* library = nullptr;
    HRESULT hr = LoadZeloTypeLib(&library);
    if (FAILED(hr))
        return hr;
    // The library reference is dropped once the type information has been fetched; the caller owns
    // *info.
    hr = library->GetTypeInfoOfGuid(guid, info);
    library->Release();
    if (FAILED(hr))
        *info = nullptr;
    return hr;
}

namespace {

HRESULT CachedTypeInfo(ITypeInfo*& cache, REFIID iid)
{
    // The cache is filled once and reused after that. A failed load leaves it null, so the next
    // call tries again.
    if (cache)
        return S_OK;
    return LoadZeloTypeInfo(iid, &cache);
}

} // namespace

HRESULT DispatchGetTypeInfo(ITypeInfo*& cache, REFIID iid, UINT index, ITypeInfo** info)
{
    if (!info)
        return E_POINTER;
    *info = nullptr;
    if (index != 0)
        return DISP_E_BADINDEX;
    HRESULT hr = CachedTypeInfo(cache, iid);
    if (FAILED(hr))
        return hr;
    // The cache keeps its own reference, so the one handed out is added here.
    cache->AddRef();
    *info = cache;
    return S_OK;
}

HRESULT DispatchGetIDsOfNames(ITypeInfo*& cache, REFIID iid, REFIID riid, LPOLESTR* names, UINT count, DISPID* ids)
{
    // IDispatch requires IID_NULL here; any other riid is refused before any loading.
    if (!IsEqualIID(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids)
        return E_POINTER;
    HRESULT hr = CachedTypeInfo(cache, iid);
    if (FAILED(hr))
        return hr;
    return cache->GetIDsOfNames(names, count, ids);
}

HRESULT DispatchInvoke(ITypeInfo*& cache, REFIID iid, void* self, DISPID id, REFIID riid, WORD flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argError)
{
    if (!IsEqualIID(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    // A property get of DISPID_ENABLED is answered as true without loading type information, so it
    // works even when the library cannot be loaded.
    if (id == DISPID_ENABLED && (flags & DISPATCH_PROPERTYGET)) {
        if (result) {
            VariantInit(result);
            V_VT(result) = VT_BOOL;
            V_BOOL(result) = VARIANT_TRUE;
        }
        return S_OK;
    }
    HRESULT hr = CachedTypeInfo(cache, iid);
    if (FAILED(hr))
        return hr;
    // ITypeInfo::Invoke takes no null argument block.
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    return cache->Invoke(self, id, flags, params ? params : &none, result, exception, argError);
}

// --- optional arguments ---------------------------------------------------------

namespace {

// The VARIANT a by-reference VARIANT points to, else the VARIANT itself;
// null when the reference is null.
const VARIANT* Unwrap(const VARIANT* value)
{
    if (value && V_VT(value) == (VT_VARIANT | VT_BYREF))
        return V_VARIANTREF(value);
    return value;
}

// An array is no scalar, whatever its element type.
bool IsScalar(VARTYPE type)
{
    return (type & (VT_ARRAY | VT_VECTOR | VT_RESERVED)) == 0;
}

} // namespace

bool VariantFlag(const VARIANT* value, bool fallback)
{
    value = Unwrap(value);
    if (!value || !IsScalar(V_VT(value)))
        return fallback;
    // Masking the low byte drops VT_BYREF. For example, VT_BOOL|VT_BYREF and VT_I2 are both read
    // as one SHORT, and a VT_I4 holding 65536 reads as 0, which gives false.
    VARTYPE low = V_VT(value) & 0xFF;
    if (low != VT_I2 && low != VT_I4 && low != VT_BOOL)
        return fallback;
    // The 16-bit integer held: the low half of a VT_I4 (little-endian).
    SHORT held = 0;
    if (V_VT(value) & VT_BYREF) {
        if (!V_BYREF(value))
            return fallback;
        held = *static_cast<const SHORT*>(V_BYREF(value));
    } else {
        held = V_I2(value);
    }
    return held != 0;
}

int VariantNumber(const VARIANT* value, int fallback)
{
    value = Unwrap(value);
    if (!value || !IsScalar(V_VT(value)))
        return fallback;
    VARTYPE low = V_VT(value) & 0xFF;
    // Points at the VARIANT's value storage, so the switch below reads by-value and by-reference
    // values the same way.
    const void* data = &value->n1.n2.n3;
    if (V_VT(value) & VT_BYREF) {
        data = V_BYREF(value);
        if (!data)
            return fallback;
    }
    switch (low) {
    case VT_I2:
        return *static_cast<const SHORT*>(data);
    case VT_I4:
    case VT_INT:
        return *static_cast<const LONG*>(data);
    case VT_R4: {
        // Rounded to the nearest integer; what no integer can hold is no number.
        double d = *static_cast<const float*>(data);
        // A NaN fails both comparisons and gives the fallback. lround rounds halves away from
        // zero: 2.5f gives 3 and -2.5f gives -3.
        if (!(d >= INT_MIN && d <= INT_MAX))
            return fallback;
        return static_cast<int>(std::lround(d));
    }
    default:
        return fallback;
    }
}

const WCHAR* VariantText(const VARIANT* value)
{
    value = Unwrap(value);
    if (!value)
        return nullptr;
    // The BSTR is returned without a copy, so it is valid only while the VARIANT it came from is.
    if (V_VT(value) == VT_BSTR)
        return V_BSTR(value);
    if (V_VT(value) == (VT_BSTR | VT_BYREF))
        return V_BSTRREF(value) ? *V_BSTRREF(value) : nullptr;
    return nullptr;
}

// --- the one-sink connection point -------------------------------------------

HRESULT OneSinkEvents::Advise(IUnknown* newSink, DWORD* cookie)
{
    if (!newSink)
        return E_POINTER;
    IDispatch* dispatch = nullptr;
    // The sink must answer IDispatch. A refused sink leaves any current sink in place, because the
    // old one is released only after the query has succeeded.
    HRESULT hr = newSink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    if (FAILED(hr) || !dispatch)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    // A second Advise replaces the first sink rather than adding to it, and every advise gets the
    // same cookie.
    if (sink)
        sink->Release();
    sink = dispatch;
    if (cookie)
        *cookie = kCookie;
    return S_OK;
}

HRESULT OneSinkEvents::Unadvise()
{
    if (sink) {
        sink->Release();
        sink = nullptr;
    }
    return S_OK;
}

HRESULT OneSinkEvents::Next(IConnectionPoint* point, ULONG, IConnectionPoint** points, ULONG* fetched)
{
    if (!points || !fetched)
        return E_POINTER;
    *points = nullptr;
    *fetched = 0;
    // Calls alternate: the first hands out the point, the next answers S_FALSE and clears the bit,
    // so the following enumeration starts over. The requested count is not used.
    if (enumeratorState & 1u) {
        enumeratorState &= ~1u;
        return S_FALSE;
    }
    enumeratorState |= 1u;
    point->AddRef();
    *points = point;
    *fetched = 1;
    return S_OK;
}

void OneSinkEvents::Clear()
{
    Unadvise();
    enumeratorState = 0;
}
