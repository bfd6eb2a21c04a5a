// The automation side of the document object: IDispatch over the type
// library, the IZeloOleDocument members, class information and the event
// connection point.
#include "docobject/OleDocumentObject.h"

#include <string>

#include "docobject/ApplicationObject.h"
#include "model/DocumentEngine.h"
#include "viewer/PageViewer.h"

// --- IDispatch -------------------------------------------------------------------

HRESULT OleDocumentObject::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT OleDocumentObject::GetTypeInfo(UINT index, LCID, ITypeInfo** info)
{
    return DispatchGetTypeInfo(typeInfo_, IID_IZeloOleDocument, index, info);
}

HRESULT OleDocumentObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    return DispatchGetIDsOfNames(typeInfo_, IID_IZeloOleDocument, riid, names, count, ids);
}

HRESULT OleDocumentObject::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                  EXCEPINFO* exception, UINT* argError)
{
    // Calls are dispatched against the IZeloOleDocument view of this object, so DISPIDs resolve
    // through that interface's type info.
    return DispatchInvoke(typeInfo_, IID_IZeloOleDocument, static_cast<IZeloOleDocument*>(this), id, riid, flags,
                          params, result, exception, argError);
}

// --- IZeloOleDocument --------------------------------------------------------------

HRESULT OleDocumentObject::get_Application(_Application** application)
{
    if (!application)
        return S_OK;
    // A failed allocation gives no object, and still S_OK.
    *application = ApplicationObject::Create(engine_, controllingUnknown_);
    // Each read creates a new application object; its one reference from Create goes to the caller
    // and nothing is cached here.
    return S_OK;
}

HRESULT OleDocumentObject::IsMyType(IUnknown* header, VARIANT_BOOL* result)
{
    if (!result)
        return S_OK;
    *result = VARIANT_FALSE;
    // The engine reads the header as lock bytes; anything else is no header
    // of ours.
    ILockBytes* bytes = nullptr;
    // The result stays VARIANT_FALSE when the engine or header is missing or the header offers no
    // ILockBytes; the extra test on bytes guards a success that returns null.
    if (engine_ && header && SUCCEEDED(header->QueryInterface(IID_ILockBytes, reinterpret_cast<void**>(&bytes))) &&
        bytes) {
        // The engine writes the answer; its return value is not checked, so this method returns
        // S_OK on every path.
        engine_->IsMyType(bytes, result);
        // Drops the reference QueryInterface added once the engine has read the header.
        bytes->Release();
    }
    return S_OK;
}

HRESULT OleDocumentObject::get_CommandBars(_CommandBars** bars)
{
    // A null out pointer gives E_INVALIDARG here, where the neighbouring getters return E_POINTER.
    if (!bars)
        return E_INVALIDARG;
    *bars = nullptr;
    if (!engine_ || !viewer_)
        return S_OK;
    // The collection is released below, so this call is treated as handing over a reference.
    IDispatch* collection = viewer_->GetCommandBars();
    if (collection) {
        // The out pointer is reset on failure so the caller sees null together with S_OK.
        if (FAILED(collection->QueryInterface(IID__CommandBars, reinterpret_cast<void**>(bars))))
            *bars = nullptr;
        collection->Release();
    }
    return S_OK;
}

HRESULT OleDocumentObject::AddFile(BSTR fileName, VARIANT_BOOL promptSelect)
{
    if (!engine_)
        return S_OK;
    // A missing engine returns S_OK, but an engine without a merging capability returns E_NOTIMPL.
    MergeCapability* merging = engine_->Merging();
    if (!merging)
        return E_NOTIMPL;
    // VARIANT_TRUE is -1, so any nonzero value, for example 1, is mapped to TRUE by testing
    // against zero.
    return merging->AddFile(fileName, promptSelect != 0 ? TRUE : FALSE);
}

HRESULT OleDocumentObject::get_Container(IDispatch** container)
{
    if (!container)
        return E_POINTER;
    *container = containerDispatch_;
    // The out pointer is written before the test, so the caller gets null along with E_FAIL; on
    // success it gets its own reference.
    if (!containerDispatch_)
        return E_FAIL;
    containerDispatch_->AddRef();
    return S_OK;
}

HRESULT OleDocumentObject::get_IsSupportSecuritySign(VARIANT_BOOL* supported)
{
    if (!supported)
        return E_POINTER;
    // The engine is taken through the viewer rather than engine_, so without a viewer sealing is
    // reported as unsupported.
    DocumentEngine* engine = viewer_ ? viewer_->GetEngine() : nullptr;
    SealCapability* seals = engine ? engine->Seals() : nullptr;
    *supported = seals && seals->CanSeal() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// --- sealing by script ---------------------------------------------------------------

struct OleDocumentObject::SealRequest {
    // Selects BeginEkeySeal when true and BeginLocalSeal when false; the VARIANT pointers below
    // borrow the script's arguments and are valid only during the AddSecSign call.
    bool ekey;
    const WCHAR* signer;
    const WCHAR* packageFile; // local seals
    LONG ekeyType;            // EKEY seals
    const VARIANT* signTime;
    const VARIANT* password;
    const VARIANT* isUserSetPosition;
    const VARIANT* pageNumber;
    const VARIANT* posX;
    const VARIANT* posY;
    const VARIANT* isPromptSelectSign;
    // Null for local requests; AddSecSign reads it only on the EKEY path when prompt selection is
    // on.
    const VARIANT* selSignIndex; // EKEY seals
    const VARIANT* isShowUI;
    const VARIANT* isUseCertificate;
    const VARIANT* isCheckDocChange;
    const VARIANT* isAddComment;
    const VARIANT* printMode;
};

namespace {

// The current UTC time as seals store it.
std::u16string CurrentUtcText()
{
    SYSTEMTIME now = {};
    // GetSystemTime gives UTC, not local time.
    GetSystemTime(&now);
    char text[32] = {};
    // A four-digit year yields 4+1+2+1+2+1+2+1+2+1+2 = 19 characters, well inside the 32-byte
    // buffer.
    wsprintfA(text, "%4d-%02d-%02d %02d:%02d:%02d", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
              now.wSecond);
    std::u16string out;
    // The text is plain ASCII, so each char widens directly; the cap of 19 keeps exactly the date
    // and time even if the year prints wider.
    for (const char* p = text; *p && out.size() < 19; ++p)
        out.push_back(static_cast<char16_t>(*p));
    return out;
}

} // namespace

HRESULT OleDocumentObject::AddSecSign(const SealRequest& request)
{
    // Each flag gets the default shown here: UI, prompt selection and the document-change check
    // on, user position and certificate off.
    bool userSetPosition = VariantFlag(request.isUserSetPosition, false);
    bool showUI = VariantFlag(request.isShowUI, true);
    bool promptSelect = VariantFlag(request.isPromptSelectSign, true);
    bool useCertificate = VariantFlag(request.isUseCertificate, false);
    bool checkDocChange = VariantFlag(request.isCheckDocChange, true);
    (void)VariantFlag(request.isAddComment, false);
    int printMode = VariantNumber(request.printMode, 0);

    // A null or empty signer is refused before any capability is looked up.
    if (!request.signer || !*request.signer)
        return E_INVALIDARG;
    // Seals are placed in a view: without one the engine has no owner.  A
    // document that takes no seal is refused here, before any message.
    SealCapability* seals = engine_ ? engine_->Seals() : nullptr;
    if (!seals || !viewer_ || !engine_->GetOwner() || !seals->CanSeal())
        return E_FAIL;

    const WCHAR* password = VariantText(request.password);
    const WCHAR* givenTime = VariantText(request.signTime);
    // An empty sign time is treated like a missing one and replaced by the current UTC time.
    std::u16string signTime = givenTime && *givenTime ? std::u16string(givenTime) : CurrentUtcText();

    BOOL prepared = FALSE;
    if (request.ekey) {
        // Without prompt selection the index is forced to -1, whatever selSignIndex holds.
        int sealIndex = promptSelect ? VariantNumber(request.selSignIndex, -1) : -1;
        prepared = seals->BeginEkeySeal(request.signer, request.ekeyType, password, sealIndex, showUI,
                                          useCertificate, checkDocChange, printMode, signTime.c_str());
    } else {
        prepared = seals->BeginLocalSeal(request.signer, request.packageFile, promptSelect, password, showUI,
                                           useCertificate, checkDocChange, printMode, signTime.c_str());
    }
    if (!prepared)
        return E_FAIL;
    // Tool mode is switched on as soon as a seal is prepared; on the mouse path it stays on so the
    // user can place the seal.
    viewer_->SetEngineToolMode(true);
    if (!userSetPosition)
        return S_OK; // the user places the seal with the mouse

    // Absent coordinates become -1, and SetPendingSealPosition decides whether the place is
    // acceptable.
    int page = VariantNumber(request.pageNumber, -1);
    int x = VariantNumber(request.posX, -1);
    int y = VariantNumber(request.posY, -1);
    HRESULT hr = S_OK;
    if (!seals->SetPendingSealPosition(page, x, y)) {
        // The script named the place itself: a refused one ends the
        // placement rather than leaving it to the mouse.
        seals->CancelPendingSeal();
        hr = E_INVALIDARG;
    } else {
        // ApplyPendingSeal reports success as 0; any other value becomes E_FAIL.
        hr = seals->ApplyPendingSeal() == 0 ? S_OK : E_FAIL;
    }
    // Tool mode is switched off only when no placement is still active, so a pending seal keeps
    // the viewer in tool mode.
    if (!seals->IsSealPlacementActive())
        viewer_->SetEngineToolMode(false);
    return hr;
}

HRESULT OleDocumentObject::AddSecSignFromLocal(BSTR signerName, BSTR fileName, VARIANT signTime, VARIANT password,
                                               VARIANT isUserSetPosition, VARIANT pageNumber, VARIANT posX,
                                               VARIANT posY, VARIANT isPromptSelectSign, VARIANT isShowUI,
                                               VARIANT isUseCertificate, VARIANT isCheckDocChange,
                                               VARIANT isAddComment, VARIANT printMode)
{
    // Values are listed in SealRequest field order; a local seal carries the package file, EKEY
    // type 0 and no selection index, and the pointers refer to this call's by-value parameters.
    SealRequest request = {false,          signerName,        fileName,       0,           &signTime,
                           &password,      &isUserSetPosition, &pageNumber,   &posX,       &posY,
                           &isPromptSelectSign, nullptr,       &isShowUI,     &isUseCertificate,
                           &isCheckDocChange, &isAddComment,   &printMode};
    return AddSecSign(request);
}

HRESULT OleDocumentObject::AddSecSignFromEkey(BSTR signerName, LONG ekeyType, VARIANT signTime, VARIANT password,
                                              VARIANT isUserSetPosition, VARIANT pageNumber, VARIANT posX,
                                              VARIANT posY, VARIANT isPromptSelectSign, VARIANT selSignIndex,
                                              VARIANT isShowUI, VARIANT isUseCertificate, VARIANT isCheckDocChange,
                                              VARIANT isAddComment, VARIANT printMode)
{
    // An EKEY seal carries no package file but does pass the selection index.
    SealRequest request = {true,           signerName,        nullptr,        ekeyType,    &signTime,
                           &password,      &isUserSetPosition, &pageNumber,   &posX,       &posY,
                           &isPromptSelectSign, &selSignIndex, &isShowUI,     &isUseCertificate,
                           &isCheckDocChange, &isAddComment,   &printMode};
    return AddSecSign(request);
}

HRESULT OleDocumentObject::AddSecSignFromURL(BSTR, BSTR, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT,
                                             VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT)
{
    return E_INVALIDARG;
}

// --- class information ---------------------------------------------------------------

HRESULT OleDocumentObject::GetClassInfo(ITypeInfo** info)
{
    if (!info)
        return E_POINTER;
    // Class information comes from classId_ held by this object rather than a fixed class id.
    return LoadZeloTypeInfo(classId_, info);
}

// --- the event connection point ------------------------------------------------------

HRESULT OleDocumentObject::EnumConnectionPoints(IEnumConnectionPoints** points)
{
    if (!points)
        return E_POINTER;
    *points = static_cast<IEnumConnectionPoints*>(this);
    AddRef();
    return S_OK;
}

HRESULT OleDocumentObject::FindConnectionPoint(REFIID riid, IConnectionPoint** point)
{
    if (!IsEqualIID(riid, DIID_IDZeloOleDocumentEvents))
        return CONNECT_E_NOCONNECTION;
    // A null out pointer still succeeds, with no reference taken.
    if (point) {
        *point = static_cast<IConnectionPoint*>(this);
        AddRef();
    }
    return S_OK;
}

HRESULT OleDocumentObject::Next(ULONG count, IConnectionPoint** points, ULONG* fetched)
{
    // This object is the only connection point events_ can hand out.
    return events_.Next(static_cast<IConnectionPoint*>(this), count, points, fetched);
}

HRESULT OleDocumentObject::Skip(ULONG)
{
    return S_OK;
}

HRESULT OleDocumentObject::Reset()
{
    return S_OK;
}

HRESULT OleDocumentObject::Clone(IEnumConnectionPoints** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = static_cast<IEnumConnectionPoints*>(this);
    // The clone is this same object, so no separate position exists to copy.
    AddRef();
    return S_OK;
}

HRESULT OleDocumentObject::GetConnectionInterface(IID* iid)
{
    if (!iid)
        return E_POINTER;
    *iid = DIID_IDZeloOleDocumentEvents;
    return S_OK;
}

HRESULT OleDocumentObject::GetConnectionPointContainer(IConnectionPointContainer** container)
{
    if (!container)
        return E_POINTER;
    *container = static_cast<IConnectionPointContainer*>(this);
    AddRef();
    return S_OK;
}

HRESULT OleDocumentObject::Advise(IUnknown* sink, DWORD* cookie)
{
    // events_ keeps the sink and fills the cookie.
    return events_.Advise(sink, cookie);
}

HRESULT OleDocumentObject::UnadviseSink(DWORD)
{
    return events_.Unadvise();
}

HRESULT OleDocumentObject::EnumConnections(IEnumConnections** connections)
{
    // The out pointer is nulled so a caller that ignores E_NOTIMPL reads no stale value.
    if (connections)
        *connections = nullptr;
    return E_NOTIMPL;
}
