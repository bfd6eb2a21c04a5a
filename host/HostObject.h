// The container's own object as a script in the document reaches it
// (`Document.Container`): named values the container was started with,
// saving a copy of the document, and lines printed in the container's
// output.  A late-bound IDispatch without a type library, as a page's
// container object is to its scripts.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <map>
#include <string>

class HostObject : public IDispatch {
public:
    HostObject() = default;
    HostObject(const HostObject&) = delete;
    HostObject& operator=(const HostObject&) = delete;

    void SetValue(const std::u16string& name, const std::u16string& value) { values_[Lower(name)] = value; }
    // The document SaveCopy saves (through its IPersistFile); not
    // referenced: the container keeps it alive while a script runs.
    void SetDocument(IUnknown* document) { document_ = document; }

    // IUnknown (the object lives as long as its owner keeps it)
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override { return --refs_; }
    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override;

    // The members' dispatch ids.
    enum : DISPID { kValue = 1, kSaveCopy = 2, kEcho = 3 };

private:
    static std::u16string Lower(std::u16string text);
    static HRESULT Fail(EXCEPINFO* exception, HRESULT code, const std::u16string& description);

    ULONG refs_ = 1;
    IUnknown* document_ = nullptr;
    std::map<std::u16string, std::u16string> values_;
};
