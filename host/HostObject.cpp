/*
 * Implements the container's object that scripts reach, as a late-bound IDispatch with no type
 * library. The members are listed once in kMembers, and both GetIDsOfNames and Invoke search that
 * list. Invoke checks the flags and argument count, turns the single argument into a string and
 * switches on the dispatch id. Failures a script should see leave through Fail.
 */
#include "host/HostObject.h"

#include <cstdio>

#include "host/DemoSupport.h"

namespace {

// One dispatchable member: the name scripts use, its dispatch id, and the exact number of
// positional arguments Invoke demands.
struct Member {
    const WCHAR* name;
    DISPID id;
    UINT arguments;
};
constexpr Member kMembers[] = {
    {u"Value", HostObject::kValue, 1},
    {u"SaveCopy", HostObject::kSaveCopy, 1},
    {u"Echo", HostObject::kEcho, 1},
};

} // namespace

// Folds only ASCII A to Z, so SetValue and Value lookups agree on keys such as "Title" and
// "title"; other characters keep their case.
std::u16string HostObject::Lower(std::u16string text)
{
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

HRESULT HostObject::Fail(EXCEPINFO* exception, HRESULT code, const std::u16string& description)
{
    // With no EXCEPINFO the caller gets the bare code. Otherwise the code travels in scode and
    // DISP_E_EXCEPTION is returned, so the engine raises a script error carrying the description.
    if (!exception)
        return code;
    *exception = EXCEPINFO{};
    exception->bstrSource = SysAllocString(u"zelodemo");
    exception->bstrDescription = SysAllocString(description.c_str());
    exception->scode = code;
    return DISP_E_EXCEPTION;
}

HRESULT HostObject::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch))
        return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

HRESULT HostObject::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT HostObject::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    if (info)
        *info = nullptr;
    return DISP_E_BADINDEX;
}

HRESULT HostObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    if (!IsEqualIID(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids || count == 0)
        return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    // Members only; argument names are not known.
    for (const Member& member : kMembers)
        if (names[0] && lstrcmpiW(names[0], member.name) == 0) {
            ids[0] = member.id;
            // Only the first name is resolved. When argument names follow, the member's id is
            // still written, but the call reports DISP_E_UNKNOWNNAME.
            return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
        }
    return DISP_E_UNKNOWNNAME;
}

HRESULT HostObject::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT* argError)
{
    if (!IsEqualIID(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    const Member* member = nullptr;
    for (const Member& m : kMembers)
        if (m.id == id)
            member = &m;
    if (!member)
        return DISP_E_MEMBERNOTFOUND;
    if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
        return DISP_E_MEMBERNOTFOUND;
    if (!params || params->cNamedArgs != 0)
        return DISP_E_NONAMEDARGS;
    if (params->cArgs != member->arguments)
        return DISP_E_BADPARAMCOUNT;
    VARIANT text;
    VariantInit(&text);
    UINT bad = 0;
    // Argument 0 is coerced to a BSTR, so a number passed to Echo arrives as its text; on failure,
    // argError names the argument that could not be converted.
    HRESULT hr = DispGetParam(params, 0, VT_BSTR, &text, &bad);
    if (FAILED(hr)) {
        if (argError)
            *argError = bad;
        return hr;
    }
    // A null BSTR is read as an empty string, which SaveCopy rejects with E_INVALIDARG.
    std::u16string argument = V_BSTR(&text) ? V_BSTR(&text) : u"";
    VariantClear(&text);
    if (result)
        VariantInit(result);

    switch (id) {
    case kValue: {
        auto found = values_.find(Lower(argument));
        if (found == values_.end())
            return Fail(exception, E_INVALIDARG, u"the container has no value named \"" + argument + u"\"");
        if (result) {
            V_VT(result) = VT_BSTR;
            V_BSTR(result) = SysAllocString(found->second.c_str());
        }
        return S_OK;
    }
    case kSaveCopy: {
        IPersistFile* file = nullptr;
        hr = document_ ? document_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)) : E_FAIL;
        if (SUCCEEDED(hr)) {
            hr = argument.empty() ? E_INVALIDARG : file->Save(argument.c_str(), FALSE);
            file->Release();
        }
        if (FAILED(hr))
            return Fail(exception, hr, u"the document could not be saved as \"" + argument + u"\"");
        return S_OK;
    }
    case kEcho:
        printf("  script    %s\n", Utf8(argument).c_str());
        fflush(stdout);
        return S_OK;
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}
