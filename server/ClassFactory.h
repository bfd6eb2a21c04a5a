// The class object COM obtains through DllGetClassObject: one per call,
// made for one document class.
#pragma once

#include <windows.h>
#include <ole2.h>

class ClassFactory : public IClassFactory {
public:
    explicit ClassFactory(REFCLSID clsid);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    STDMETHODIMP LockServer(BOOL lock) override;

private:
    virtual ~ClassFactory() = default;

    LONG refCount_ = 0;
    CLSID clsid_;
};

// The body of the exported DllGetClassObject and DllCanUnloadNow.
HRESULT ServerGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
HRESULT ServerCanUnloadNow();
