// The small application object a document hands out through its
// Application property: the engine's application name and creator code,
// its class information and an (eventless) one-sink connection point.
#pragma once

#include "docobject/DispatchSupport.h"
#include "docobject/ZeloInterfaces.h"

class DocumentEngine;

class ApplicationObject : public _Application,
                          public IProvideClassInfo2,
                          public IConnectionPointContainer,
                          public IEnumConnectionPoints,
                          public IConnectionPoint {
public:
    // A new object with one reference.  `document` (the controlling unknown
    // of the document that owns `engine`) is held for the object's life, so
    // the engine outlives every script that still holds the object.
    static ApplicationObject* Create(DocumentEngine* engine, IUnknown* document);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override;
    // _Application
    STDMETHODIMP get_Name(BSTR* name) override;
    STDMETHODIMP get_Creator(LONG* creator) override;
    // IProvideClassInfo2
    STDMETHODIMP GetClassInfo(ITypeInfo** info) override;
    STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override;
    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
    STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;
    // IEnumConnectionPoints
    STDMETHODIMP Next(ULONG count, IConnectionPoint** points, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumConnectionPoints** copy) override;
    // IConnectionPoint
    STDMETHODIMP GetConnectionInterface(IID* iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** connections) override;

private:
    ApplicationObject(DocumentEngine* engine, IUnknown* document);
    virtual ~ApplicationObject();

    LONG refCount_ = 1;
    DocumentEngine* engine_;
    IUnknown* document_;
    ITypeInfo* typeInfo_ = nullptr;
    OneSinkEvents events_;
};
