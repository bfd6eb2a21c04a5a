// The COM object of one embedded document: eighteen interfaces side by side
// over one format engine and, once a view is asked for, one page viewer.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <docobj.h>
#include <objsafe.h>
#include <ocidl.h>

#include "docobject/DispatchSupport.h"
#include "docobject/ZeloInterfaces.h"
#include "viewer/DocumentView.h"

// Only pointers to these are held, so the header needs no full definition.
class DocumentEngine;
class PageViewer;

// IConnectionPoint and IOleObject both have Unadvise(DWORD); these adapters
// give each its own implementation.
struct ConnectionPointBase : public IConnectionPoint {
    // Routes IConnectionPoint::Unadvise, whose signature matches IOleObject::Unadvise, to a name
    // of its own, so the two can behave differently in one class.
    STDMETHODIMP Unadvise(DWORD cookie) override { return UnadviseSink(cookie); }
    // Connection-point cookies arrive here; OleDocumentObject implements this override.
    virtual HRESULT UnadviseSink(DWORD cookie) = 0;
};
struct OleObjectBase : public IOleObject {
    // Routes IOleObject::Unadvise to UnadviseHolder for the same reason.
    STDMETHODIMP Unadvise(DWORD connection) override { return UnadviseHolder(connection); }
    virtual HRESULT UnadviseHolder(DWORD connection) = 0;
};

// The class is its own IEnumConnectionPoints and IConnectionPoint, so the connection-point methods
// can hand out this same object, with events_ holding the state they share. Methods with the same
// signature in several bases, such as GetClassID, IsDirty, GetWindow and the IUnknown trio, are
// each overridden once for all of them. Different signatures, such as the Load, Save, InitNew,
// Advise and Clone variants, live side by side as overloads.
class OleDocumentObject : public IZeloOleDocument,
                          public IPersistStorage,
                          public IPersistStreamInit,
                          public IPersistFile,
                          public IProvideClassInfo2,
                          public IConnectionPointContainer,
                          public IEnumConnectionPoints,
                          public ConnectionPointBase,
                          public ISupportErrorInfo,
                          public IObjectSafety,
                          public OleObjectBase,
                          public IOleInPlaceObject,
                          public IOleInPlaceActiveObject,
                          public IOleCommandTarget,
                          public IOleDocument,
                          public IOleDocumentView,
                          public IRunnableObject,
                          public DocumentView {
public:
    // Construction and initialisation as the class factory runs them; on
    // failure the object is deleted and the error returned.
    static HRESULT Create(IUnknown* outer, REFCLSID clsid, OleDocumentObject** out);

    // The same with an engine made by the caller (the object takes it over),
    // for engines outside the document-type table: test and demo engines.
    static HRESULT CreateWithEngine(IUnknown* outer, REFCLSID clsid, DocumentEngine* engine,
                                    OleDocumentObject** out);

    // The non-delegating IUnknown, which an aggregating outer object keeps in order to query this
    // object and control its lifetime.
    IUnknown* GetInnerUnknown() { return &inner_; }
    DocumentEngine* GetEngine() const { return engine_; }
    // Null until a viewer has been set; callers must check.
    PageViewer* GetViewer() const { return viewer_; }

    // --- DocumentView: what the viewer asks of the document view ---
    IOleCommandTarget* GetHostCommandTarget() override { return hostCommandTarget_; }
    // May return null, since the field starts as null.
    IDispatch* GetContainerDispatch() override { return containerDispatch_; }
    IDispatch* CreateCommandBars(const std::shared_ptr<ToolbarStrip>& strip) override; // CommandBars.cpp

    // --- IUnknown (delegating) ---
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    // These override the IUnknown methods of every base at once, so each interface pointer shares
    // one identity and count.
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // --- IDispatch ---
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override;

    // --- IZeloOleDocument ---
    STDMETHODIMP get_Application(_Application** application) override;
    STDMETHODIMP IsMyType(IUnknown* header, VARIANT_BOOL* result) override;
    STDMETHODIMP get_CommandBars(_CommandBars** bars) override;
    STDMETHODIMP AddFile(BSTR fileName, VARIANT_BOOL promptSelect) override;
    STDMETHODIMP get_Container(IDispatch** container) override;
    STDMETHODIMP AddSecSignFromLocal(BSTR signerName, BSTR fileName, VARIANT signTime, VARIANT password,
                                     VARIANT isUserSetPosition, VARIANT pageNumber, VARIANT posX, VARIANT posY,
                                     VARIANT isPromptSelectSign, VARIANT isShowUI, VARIANT isUseCertificate,
                                     VARIANT isCheckDocChange, VARIANT isAddComment, VARIANT printMode) override;
    STDMETHODIMP AddSecSignFromEkey(BSTR signerName, LONG ekeyType, VARIANT signTime, VARIANT password,
                                    VARIANT isUserSetPosition, VARIANT pageNumber, VARIANT posX, VARIANT posY,
                                    VARIANT isPromptSelectSign, VARIANT selSignIndex, VARIANT isShowUI,
                                    VARIANT isUseCertificate, VARIANT isCheckDocChange, VARIANT isAddComment,
                                    VARIANT printMode) override;
    STDMETHODIMP AddSecSignFromURL(BSTR signerName, BSTR url, VARIANT signTime, VARIANT password,
                                   VARIANT isUserSetPosition, VARIANT pageNumber, VARIANT posX, VARIANT posY,
                                   VARIANT isPromptSelectSign, VARIANT selSignIndex, VARIANT isShowUI,
                                   VARIANT isUseCertificate, VARIANT isCheckDocChange, VARIANT isAddComment,
                                   VARIANT printMode) override;
    STDMETHODIMP get_IsSupportSecuritySign(VARIANT_BOOL* supported) override;

    // --- IPersist, IPersistStorage, IPersistStreamInit, IPersistFile ---
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP InitNew(IStorage* storage) override;
    STDMETHODIMP Load(IStorage* storage) override;
    STDMETHODIMP Save(IStorage* storage, BOOL sameAsLoad) override;
    STDMETHODIMP SaveCompleted(IStorage* storage) override;
    STDMETHODIMP HandsOffStorage() override;
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
    STDMETHODIMP InitNew() override;
    STDMETHODIMP Load(LPCOLESTR path, DWORD mode) override;
    STDMETHODIMP Save(LPCOLESTR path, BOOL remember) override;
    STDMETHODIMP SaveCompleted(LPCOLESTR path) override;
    STDMETHODIMP GetCurFile(LPOLESTR* path) override;

    // --- IProvideClassInfo2 ---
    STDMETHODIMP GetClassInfo(ITypeInfo** info) override;
    STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override;

    // --- IConnectionPointContainer, IEnumConnectionPoints, IConnectionPoint ---
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
    STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;
    STDMETHODIMP Next(ULONG count, IConnectionPoint** points, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumConnectionPoints** copy) override;
    STDMETHODIMP GetConnectionInterface(IID* iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    // Declared as plain HRESULT to keep the calling convention of the pure virtual in
    // ConnectionPointBase; STDMETHODIMP would not match it.
    HRESULT UnadviseSink(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** connections) override;

    // --- ISupportErrorInfo, IObjectSafety ---
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override;
    STDMETHODIMP GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) override;
    STDMETHODIMP SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) override;

    // --- IOleObject ---
    STDMETHODIMP SetClientSite(IOleClientSite* site) override;
    STDMETHODIMP GetClientSite(IOleClientSite** site) override;
    STDMETHODIMP SetHostNames(LPCOLESTR app, LPCOLESTR object) override;
    STDMETHODIMP Close(DWORD saveOption) override;
    STDMETHODIMP SetMoniker(DWORD which, IMoniker* moniker) override;
    STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
    STDMETHODIMP InitFromData(IDataObject* data, BOOL creation, DWORD reserved) override;
    STDMETHODIMP GetClipboardData(DWORD reserved, IDataObject** data) override;
    STDMETHODIMP DoVerb(LONG verb, LPMSG msg, IOleClientSite* site, LONG index, HWND parent,
                        LPCRECT rect) override;
    STDMETHODIMP EnumVerbs(IEnumOLEVERB** verbs) override;
    STDMETHODIMP Update() override;
    STDMETHODIMP IsUpToDate() override;
    STDMETHODIMP GetUserClassID(CLSID* clsid) override;
    STDMETHODIMP GetUserType(DWORD form, LPOLESTR* type) override;
    STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP Advise(IAdviseSink* sink, DWORD* connection) override;
    // Receives the cookies that IOleObject::Advise handed out, through OleObjectBase.
    HRESULT UnadviseHolder(DWORD connection) override;
    STDMETHODIMP EnumAdvise(IEnumSTATDATA** advise) override;
    STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override;
    STDMETHODIMP SetColorScheme(LOGPALETTE* palette) override;

    // --- IOleWindow, IOleInPlaceObject, IOleInPlaceActiveObject ---
    STDMETHODIMP GetWindow(HWND* window) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enter) override;
    STDMETHODIMP InPlaceDeactivate() override;
    STDMETHODIMP UIDeactivate() override;
    STDMETHODIMP SetObjectRects(LPCRECT position, LPCRECT clip) override;
    STDMETHODIMP ReactivateAndUndo() override;
    STDMETHODIMP TranslateAccelerator(LPMSG msg) override;
    STDMETHODIMP OnFrameWindowActivate(BOOL activate) override;
    STDMETHODIMP OnDocWindowActivate(BOOL activate) override;
    STDMETHODIMP ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frameWindow) override;
    STDMETHODIMP EnableModeless(BOOL enable) override;

    // --- IOleCommandTarget ---
    STDMETHODIMP QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) override;
    STDMETHODIMP Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out) override;

    // --- IOleDocument ---
    STDMETHODIMP CreateView(IOleInPlaceSite* site, IStream* stream, DWORD reserved, IOleDocumentView** view) override;
    STDMETHODIMP GetDocMiscStatus(DWORD* status) override;
    STDMETHODIMP EnumViews(IEnumOleDocumentViews** views, IOleDocumentView** view) override;

    // --- IOleDocumentView ---
    STDMETHODIMP SetInPlaceSite(IOleInPlaceSite* site) override;
    STDMETHODIMP GetInPlaceSite(IOleInPlaceSite** site) override;
    STDMETHODIMP GetDocument(IUnknown** document) override;
    STDMETHODIMP SetRect(LPRECT view) override;
    STDMETHODIMP GetRect(LPRECT view) override;
    STDMETHODIMP SetRectComplex(LPRECT view, LPRECT hScroll, LPRECT vScroll, LPRECT sizeBox) override;
    STDMETHODIMP Show(BOOL show) override;
    STDMETHODIMP UIActivate(BOOL activate) override;
    STDMETHODIMP Open() override;
    STDMETHODIMP CloseView(DWORD reserved) override;
    STDMETHODIMP SaveViewState(LPSTREAM stream) override;
    STDMETHODIMP ApplyViewState(LPSTREAM stream) override;
    STDMETHODIMP Clone(IOleInPlaceSite* site, IOleDocumentView** view) override;

    // --- IRunnableObject ---
    STDMETHODIMP GetRunningClass(LPCLSID clsid) override;
    STDMETHODIMP Run(LPBINDCTX context) override;
    // Returns BOOL, not HRESULT, as IRunnableObject declares it.
    BOOL STDMETHODCALLTYPE IsRunning() override;
    STDMETHODIMP LockRunning(BOOL lock, BOOL lastUnlockCloses) override;
    STDMETHODIMP SetContainedObject(BOOL contained) override;

private:
    // The non-delegating IUnknown: the object's identity and its reference count.
    struct InnerUnknown : public IUnknown {
        // InnerUnknown is a member, not a base, so it reaches the owning object through this
        // pointer.
        OleDocumentObject* self;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
    };

    // Private, so objects come only from Create and CreateWithEngine.
    OleDocumentObject(IUnknown* outer, REFCLSID clsid);
    // Private and virtual, so only members can delete the object, and deletion runs the full
    // destructor.
    virtual ~OleDocumentObject();
    HRESULT Initialize(DocumentEngine* engine = nullptr);
    // Activation steps (Activation.cpp).
    HRESULT ActivateUserInterface();
    void InstallMergedMenu();
    void RemoveMergedMenu();
    // The interface lookup behind the inner QueryInterface; riid and ppv follow the usual
    // QueryInterface rules.
    HRESULT InnerQueryInterface(REFIID riid, void** ppv);
    // The algorithm behind AddSecSignFromLocal and AddSecSignFromEkey.
    struct SealRequest;
    // SealRequest is only declared here, so callers outside the class cannot build one.
    HRESULT AddSecSign(const SealRequest& request);

    InnerUnknown inner_;
    DocumentEngine* engine_ = nullptr;
    PageViewer* viewer_ = nullptr;
    // classId_ and controllingUnknown_ have no default initialiser, so the constructor must set
    // both.
    CLSID classId_;
    LONG refCount_ = 0;
    // The IUnknown that the delegating QueryInterface, AddRef and Release work through.
    IUnknown* controllingUnknown_;
    ITypeInfo* typeInfo_ = nullptr;
    OneSinkEvents events_; // the event sink and the enumerator's state
    BOOL contained_ = FALSE;
    IDispatch* containerDispatch_ = nullptr;
    // The host's interface pointers all start as null, so code using them must allow for their
    // absence.
    IOleClientSite* clientSite_ = nullptr;
    IOleInPlaceSite* inPlaceSite_ = nullptr;
    IOleInPlaceFrame* inPlaceFrame_ = nullptr;
    IOleInPlaceUIWindow* inPlaceUIWindow_ = nullptr;
    IOleAdviseHolder* adviseHolder_ = nullptr;
    IOleCommandTarget* hostCommandTarget_ = nullptr;
    // ints rather than bools; they start at 0.
    int inPlaceActive_ = 0;
    int uiActive_ = 0;
    // Extent and position both start as the same 400 by 400 square.
    SIZE extent_ = {400, 400};
    RECT position_ = {0, 0, 400, 400};
    // OLE menu-merging state: the group widths start zeroed, and the shared menu and its
    // descriptor start null.
    OLEMENUGROUPWIDTHS menuGroupWidths_ = {};
    HMENU sharedMenu_ = nullptr;
    HOLEMENU menuDescriptor_ = nullptr;
    bool platformReady_ = false;
    bool gdiplusCounted_ = false;
};
