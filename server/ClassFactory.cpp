/*
 * Implements the COM class object for the document classes. ServerGetClassObject looks the CLSID
 * up in the document type table and makes a new factory per request; a live factory holds one
 * module lock, released when its count drops to zero. CreateInstance creates an OleDocumentObject,
 * takes a module lock for it and hands out the interface asked for through the object's inner
 * IUnknown. ServerCanUnloadNow reports unloading possible only when no lock remains.
 */
#include "server/ClassFactory.h"

#include <new>

#include "docobject/OleDocumentObject.h"
#include "platform/ModuleState.h"
#include "model/DocumentTypeTable.h"

ClassFactory::ClassFactory(REFCLSID clsid) : clsid_(clsid) {}

HRESULT ClassFactory::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG ClassFactory::AddRef()
{
    return static_cast<ULONG>(++refCount_);
}

ULONG ClassFactory::Release()
{
    LONG count = --refCount_;
    // Reaching zero gives back the module lock taken when the factory was handed out.
    if (count == 0) {
        UnlockModule();
        delete this;
    }
    return static_cast<ULONG>(count);
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // Aggregation is allowed only when the caller asks for the inner IUnknown.
    if (outer && !IsEqualIID(riid, IID_IUnknown))
        return E_INVALIDARG;
    if (IsEqualCLSID(clsid_, GUID_NULL))
        return E_NOINTERFACE;

    OleDocumentObject* object = nullptr;
    HRESULT hr = OleDocumentObject::Create(outer, clsid_, &object);
    if (FAILED(hr))
        return hr;
    // The object lowers the lock count again when its last reference goes.
    LockModule();
    IUnknown* inner = object->GetInnerUnknown();
    // The extra reference keeps the object alive through QueryInterface; the Release after it
    // leaves only the reference that QueryInterface added.
    inner->AddRef();
    hr = inner->QueryInterface(riid, ppv);
    inner->Release(); // destroys the object when the interface was refused
    if (FAILED(hr))
        *ppv = nullptr;
    return hr;
}

HRESULT ClassFactory::LockServer(BOOL lock)
{
    if (lock)
        LockModule();
    else
        UnlockModule();
    return S_OK;
}

HRESULT ServerGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    const DocumentTypeEntry* entry = FindDocumentType(clsid);
    if (!entry)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) ClassFactory(entry->clsid);
    if (!factory)
        return E_OUTOFMEMORY;
    HRESULT hr = factory->QueryInterface(riid, ppv);
    if (FAILED(hr)) {
        *ppv = nullptr;
        // A factory nobody holds: count it so its destruction balances.
        LockModule();
        // Raising the count to one and dropping it again runs Release's zero path, which unlocks
        // and deletes the factory.
        factory->AddRef();
        factory->Release();
        return hr;
    }
    // The lock the handed-out factory holds until its last Release.
    LockModule();
    return hr;
}

HRESULT ServerCanUnloadNow()
{
    // S_FALSE while any factory, object or LockServer(TRUE) still holds a module lock.
    return ModuleLockCount() == 0 ? S_OK : S_FALSE;
}
