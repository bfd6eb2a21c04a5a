// The container's own object as a script in the document reaches it
// (`Document.Container`): named values the container was started with,
// saving a copy of the document, and lines printed in the container's
// output, and a click of the mouse on the page shown.  A late-bound IDispatch without a type library, as a page's
// container object is to its scripts.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <functional>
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
    // What ClickPage(DX, DY) does: a click DX, DY pixels right of and below
    // the top-left corner of the first page on screen.  On failure it
    // returns an error and says why in `why`.
    using Clicker = std::function<HRESULT(int dx, int dy, std::u16string* why)>;
    void SetClicker(Clicker clicker) { clicker_ = std::move(clicker); }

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
    enum : DISPID { kValue = 1, kSaveCopy = 2, kEcho = 3, kClickPage = 4 };

private:
    static std::u16string Lower(std::u16string text);
    HRESULT ClickPage(DISPPARAMS* params, EXCEPINFO* exception, UINT* argError);
    static HRESULT Fail(EXCEPINFO* exception, HRESULT code, const std::u16string& description);

    ULONG refs_ = 1;
    IUnknown* document_ = nullptr;
    Clicker clicker_;
    std::map<std::u16string, std::u16string> values_;
};
