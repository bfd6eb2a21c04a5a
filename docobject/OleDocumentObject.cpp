/*
 * The OLE document object, which can be aggregated. inner_ is the non-delegating IUnknown that
 * owns the reference count and the lifetime, and the public IUnknown methods forward to the
 * controlling unknown. Create and CreateWithEngine build the object and then call Initialize,
 * which picks or creates the format engine and starts the platform layer and GDI+. Initialize
 * records flags so the destructor undoes only what was done. The persistence interfaces forward to
 * the engine and keep its dirty flag in step. The destructor leaves in-place activation, releases
 * the host's interfaces, then detaches and deletes the engine before the viewer.
 */
#include "docobject/OleDocumentObject.h"

#include <new>

#include "docobject/GdiplusUsage.h"
#include "model/DocumentEngine.h"
#include "docobject/Factories.h"
#include "platform/ModuleState.h"
#include "platform/Platform.h"
#include "viewer/PageViewer.h"

namespace {

constexpr LANGID kUiLanguage = 2052; // simplified Chinese

template <typename T>
void ReleaseAndClear(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

bool IsPersistenceIid(REFIID riid)
{
    return IsEqualIID(riid, IID_IPersistPropertyBag) || IsEqualIID(riid, IID_IPersistStreamInit) ||
           IsEqualIID(riid, IID_IPersistStorage) || IsEqualIID(riid, IID_IPersistMemory);
}

} // namespace

// --- construction, initialisation, destruction -----------------------------

OleDocumentObject::OleDocumentObject(IUnknown* outer, REFCLSID clsid) : classId_(clsid)
{
    inner_.self = this;
    // When aggregated, every IUnknown call goes to the outer object; otherwise it goes to inner_.
    controllingUnknown_ = outer ? outer : static_cast<IUnknown*>(&inner_);
}

HRESULT OleDocumentObject::Create(IUnknown* outer, REFCLSID clsid, OleDocumentObject** out)
{
    *out = nullptr;
    auto* object = new (std::nothrow) OleDocumentObject(outer, clsid);
    if (!object)
        return E_OUTOFMEMORY;
    HRESULT hr = object->Initialize();
    if (FAILED(hr)) {
        delete object;
        return hr;
    }
    *out = object;
    return S_OK;
}

HRESULT OleDocumentObject::CreateWithEngine(IUnknown* outer, REFCLSID clsid, DocumentEngine* engine,
                                            OleDocumentObject** out)
{
    *out = nullptr;
    if (!engine)
        return E_INVALIDARG;
    auto* object = new (std::nothrow) OleDocumentObject(outer, clsid);
    if (!object) {
        // The engine's ownership passes in on every path: here it is deleted outright, and after
        // Initialize it is deleted with the object.
        delete engine;
        return E_OUTOFMEMORY;
    }
    // An engine without a class id takes the requested one.
    if (IsEqualGUID(engine->GetClassId(), GUID_NULL))
        engine->SetClassId(clsid);
    HRESULT hr = object->Initialize(engine);
    if (FAILED(hr)) {
        delete object;
        return hr;
    }
    // Released objects unlock the module, as those of the class factory do.
    LockModule();
    *out = object;
    return S_OK;
}

HRESULT OleDocumentObject::Initialize(DocumentEngine* engine)
{
    contained_ = FALSE;
    events_.enumeratorState &= ~1u;
    // Any earlier engine is dropped, so calling Initialize again replaces it rather than leaking
    // it.
    delete engine_;
    engine_ = engine ? engine : CreateEngine(classId_);
    // Failing here leaves platformReady_ and gdiplusCounted_ unset, so the destructor releases
    // neither.
    if (!engine_)
        return E_FAIL;
    InitPlatform(ModuleHandle(), TextCodePage(), 1, kUiLanguage);
    platformReady_ = true;
    AcquireGdiplus();
    gdiplusCounted_ = true;
    return S_OK;
}

OleDocumentObject::~OleDocumentObject()
{
    // A host that lets go without closing: leave the host's menu and windows
    // as they were before the viewer and its menus go.
    InPlaceDeactivate();
    ReleaseAndClear(typeInfo_);
    events_.Clear();
    ReleaseAndClear(containerDispatch_);
    ReleaseAndClear(clientSite_);
    ReleaseAndClear(inPlaceSite_);
    ReleaseAndClear(inPlaceFrame_);
    ReleaseAndClear(inPlaceUIWindow_);
    ReleaseAndClear(adviseHolder_);
    ReleaseAndClear(hostCommandTarget_);

    if (engine_) {
        // The viewer drops its engine pointer before the engine is deleted, and the viewer itself
        // is deleted only after that.
        if (viewer_)
            viewer_->DetachEngine();
        engine_->ClearOwner();
        delete engine_;
        engine_ = nullptr;
    }
    delete viewer_;
    viewer_ = nullptr;

    if (sharedMenu_)
        DestroyMenu(sharedMenu_);
    if (menuDescriptor_)
        OleDestroyMenuDescriptor(menuDescriptor_);

    // These flags make each release match an acquire that really happened in Initialize.
    if (gdiplusCounted_)
        ReleaseGdiplus();
    if (platformReady_)
        ReleasePlatform();
}

// --- IUnknown ----------------------------------------------------------------

HRESULT OleDocumentObject::InnerQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    IUnknown* p = nullptr;
    // IUnknown always answers inner_, so the object's identity stays the non-delegating unknown
    // even when it is aggregated.
    if (IsEqualIID(riid, IID_IUnknown))
        p = &inner_;
    else if (IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IZeloOleDocument))
        p = static_cast<IZeloOleDocument*>(this);
    else if (IsEqualIID(riid, IID_IPersistStorage))
        p = static_cast<IPersistStorage*>(this);
    else if (IsEqualIID(riid, IID_IPersistStreamInit) || IsEqualIID(riid, IID_IPersist) ||
             IsEqualIID(riid, IID_IPersistStream))
        p = static_cast<IPersistStreamInit*>(this);
    else if (IsEqualIID(riid, IID_IPersistFile))
        p = static_cast<IPersistFile*>(this);
    else if (IsEqualIID(riid, IID_ISupportErrorInfo))
        p = static_cast<ISupportErrorInfo*>(this);
    else if (IsEqualIID(riid, IID_IProvideClassInfo) || IsEqualIID(riid, IID_IProvideClassInfo2))
        p = static_cast<IProvideClassInfo2*>(this);
    else if (IsEqualIID(riid, IID_IConnectionPointContainer))
        p = static_cast<IConnectionPointContainer*>(this);
    else if (IsEqualIID(riid, IID_IConnectionPoint))
        p = static_cast<IConnectionPoint*>(this);
    else if (IsEqualIID(riid, IID_IEnumConnectionPoints))
        p = static_cast<IEnumConnectionPoints*>(this);
    else if (IsEqualIID(riid, IID_IObjectSafety))
        p = static_cast<IObjectSafety*>(this);
    else if (IsEqualIID(riid, IID_IOleObject))
        p = static_cast<IOleObject*>(this);
    else if (IsEqualIID(riid, IID_IOleInPlaceObject) || IsEqualIID(riid, IID_IOleWindow))
        p = static_cast<IOleInPlaceObject*>(this);
    else if (IsEqualIID(riid, IID_IOleInPlaceActiveObject))
        p = static_cast<IOleInPlaceActiveObject*>(this);
    else if (IsEqualIID(riid, IID_IOleCommandTarget))
        p = static_cast<IOleCommandTarget*>(this);
    else if (IsEqualIID(riid, IID_IOleDocument))
        p = static_cast<IOleDocument*>(this);
    else if (IsEqualIID(riid, IID_IOleDocumentView))
        p = static_cast<IOleDocumentView*>(this);
    else if (IsEqualIID(riid, IID_IRunnableObject))
        p = static_cast<IRunnableObject*>(this);
    else
        return E_NOINTERFACE;
    p->AddRef();
    *ppv = p;
    return S_OK;
}

HRESULT OleDocumentObject::InnerUnknown::QueryInterface(REFIID riid, void** ppv)
{
    return self->InnerQueryInterface(riid, ppv);
}

ULONG OleDocumentObject::InnerUnknown::AddRef()
{
    return static_cast<ULONG>(++self->refCount_);
}

ULONG OleDocumentObject::InnerUnknown::Release()
{
    LONG count = --self->refCount_;
    if (count == 0) {
        // Guard against re-entry while the members release their references.
        self->refCount_ = 1;
        // Pairs with the module lock taken for each live object, by the class factory or by
        // CreateWithEngine.
        UnlockModule();
        delete self;
    }
    return static_cast<ULONG>(count);
}

HRESULT OleDocumentObject::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // Queries go through the controlling unknown, so an aggregated object answers with the outer
    // object's interfaces.
    return controllingUnknown_->QueryInterface(riid, ppv);
}

ULONG OleDocumentObject::AddRef()
{
    return controllingUnknown_->AddRef();
}

ULONG OleDocumentObject::Release()
{
    return controllingUnknown_->Release();
}

// --- persistence ---------------------------------------------------------------

HRESULT OleDocumentObject::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return S_OK;
    *clsid = engine_ ? engine_->GetClassId() : GUID_NULL;
    return S_OK;
}

HRESULT OleDocumentObject::IsDirty()
{
    // Only a dirty value of exactly 1 counts as dirty; every other value reads as clean.
    return engine_ && engine_->GetDirty() == 1 ? S_OK : S_FALSE;
}

HRESULT OleDocumentObject::Load(IStream* stream)
{
    if (!engine_)
        return E_FAIL;
    HRESULT hr = engine_->LoadFromIStream(stream);
    if (SUCCEEDED(hr))
        engine_->SetDirty(0);
    return hr;
}

HRESULT OleDocumentObject::Save(IStream* stream, BOOL clearDirty)
{
    if (!engine_)
        return STG_E_CANTSAVE;
    HRESULT hr = engine_->SaveToIStream(stream);
    if (FAILED(hr))
        return hr;
    if (clearDirty)
        engine_->SetDirty(0);
    // Advise sinks hear of the save only after the engine has written successfully.
    if (adviseHolder_)
        adviseHolder_->SendOnSave();
    return S_OK;
}

HRESULT OleDocumentObject::GetSizeMax(ULARGE_INTEGER*)
{
    return E_NOTIMPL;
}

HRESULT OleDocumentObject::InitNew()
{
    if (engine_) {
        engine_->ResetDocument();
        // A fresh document starts out dirty.
        engine_->SetDirty(1);
    }
    return S_OK;
}

HRESULT OleDocumentObject::InitNew(IStorage* storage)
{
    WriteClassStg(storage, classId_);
    return InitNew();
}

HRESULT OleDocumentObject::Load(IStorage* storage)
{
    if (!storage)
        return E_INVALIDARG;
    if (!engine_ || !engine_->GetProgId())
        return E_FAIL;
    CLSID stored;
    ReadClassStg(storage, &stored);
    IStream* stream = nullptr;
    // The stream is named by the engine's program id and opened read-write and exclusive.
    HRESULT hr = storage->OpenStream(engine_->GetProgId(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                     &stream);
    if (FAILED(hr))
        return hr;
    if (!stream)
        return E_FAIL;
    hr = Load(stream);
    stream->Release();
    return hr;
}

HRESULT OleDocumentObject::Save(IStorage* storage, BOOL sameAsLoad)
{
    if (!storage)
        return E_FAIL;
    if (!engine_ || !engine_->GetProgId())
        return STG_E_CANTSAVE;
    IStream* stream = nullptr;
    HRESULT hr = E_FAIL;
    if (sameAsLoad)
        hr = storage->OpenStream(engine_->GetProgId(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                 &stream);
    // A stream that could not be opened, or was not asked for, is created instead; STGM_CREATE
    // replaces any stream of that name.
    if (FAILED(hr) || !stream)
        hr = storage->CreateStream(engine_->GetProgId(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, 0,
                                   &stream);
    WriteClassStg(storage, classId_);
    if (FAILED(hr))
        return hr;
    if (!stream)
        return E_FAIL;
    LARGE_INTEGER zero = {};
    // Writing starts at the beginning of the stream; TRUE below also clears the dirty flag and
    // notifies advise sinks.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    hr = Save(stream, TRUE);
    stream->Release();
    return hr;
}

HRESULT OleDocumentObject::SaveCompleted(IStorage*)
{
    // Both SaveCompleted forms clear the engine's busy state and ignore their argument.
    if (engine_)
        engine_->SetBusy(0);
    return S_OK;
}

HRESULT OleDocumentObject::HandsOffStorage()
{
    return S_OK;
}

HRESULT OleDocumentObject::Load(LPCOLESTR path, DWORD mode)
{
    if (!engine_)
        return E_FAIL;
    return engine_->LoadFromFile(path, mode);
}

HRESULT OleDocumentObject::Save(LPCOLESTR path, BOOL remember)
{
    if (!engine_)
        return E_FAIL;
    return engine_->SaveToFile(path, remember);
}

HRESULT OleDocumentObject::SaveCompleted(LPCOLESTR)
{
    if (engine_)
        engine_->SetBusy(0);
    return S_OK;
}

HRESULT OleDocumentObject::GetCurFile(LPOLESTR* path)
{
    if (!engine_)
        return E_FAIL;
    return engine_->GetCurFile(path);
}

// --- identity interfaces ---------------------------------------------------------

HRESULT OleDocumentObject::GetGUID(DWORD kind, GUID* guid)
{
    if (!guid)
        return E_POINTER;
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID)
        return E_INVALIDARG;
    *guid = DIID_IDZeloOleDocumentEvents;
    return S_OK;
}

HRESULT OleDocumentObject::InterfaceSupportsErrorInfo(REFIID riid)
{
    // Rich error information is offered only for IZeloOleDocument.
    return IsEqualIID(riid, IID_IZeloOleDocument) ? S_OK : E_FAIL;
}

HRESULT OleDocumentObject::GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled)
{
    if (!supported || !enabled)
        return E_POINTER;
    *supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
    if (IsEqualIID(riid, IID_IDispatch)) {
        *enabled = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
        return S_OK;
    }
    if (IsPersistenceIid(riid)) {
        *enabled = INTERFACESAFE_FOR_UNTRUSTED_DATA;
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT OleDocumentObject::SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled)
{
    // Apart from an empty request, only the exact combination that GetInterfaceSafetyOptions
    // reports is accepted. For example, asking for untrusted-caller safety on IPersistStorage
    // gives E_FAIL.
    if (mask == 0 && enabled == 0)
        return S_OK;
    if (IsEqualIID(riid, IID_IDispatch) && mask == INTERFACESAFE_FOR_UNTRUSTED_CALLER &&
        enabled == INTERFACESAFE_FOR_UNTRUSTED_CALLER)
        return S_OK;
    if (IsPersistenceIid(riid) && mask == INTERFACESAFE_FOR_UNTRUSTED_DATA &&
        enabled == INTERFACESAFE_FOR_UNTRUSTED_DATA)
        return S_OK;
    return E_FAIL;
}

HRESULT OleDocumentObject::GetRunningClass(LPCLSID clsid)
{
    if (clsid)
        *clsid = classId_;
    return S_OK;
}

HRESULT OleDocumentObject::Run(LPBINDCTX)
{
    return S_OK;
}

BOOL OleDocumentObject::IsRunning()
{
    // The object always counts as running; Run does nothing.
    return TRUE;
}

HRESULT OleDocumentObject::LockRunning(BOOL lock, BOOL)
{
    // Locking running maps onto the module lock count.
    if (lock)
        LockModule();
    else
        UnlockModule();
    return S_OK;
}

HRESULT OleDocumentObject::SetContainedObject(BOOL contained)
{
    // Initialize resets this flag to FALSE.
    contained_ = contained;
    return S_OK;
}
