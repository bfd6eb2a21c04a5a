/*
 * Implements the command-bar automation objects. A shared COM base template gives reference
 * counting, IDispatch over cached type information, class information and a one-sink connection
 * point. On top of it sit the collection, which works over a viewer's toolbar strip, and one
 * object per bar. The collection makes each bar object on first use in ObjectOf and keeps one
 * reference to it in bars_. Each bar points back at the collection without holding a reference,
 * and the collection clears that pointer before it releases the bar. Every access to the strip
 * locks the weak pointer first and gives an empty or unchanged answer when the strip is gone.
 */
#include "docobject/CommandBars.h"

#include <algorithm>
#include <new>

#include "docobject/ApplicationObject.h"
#include "docobject/OleDocumentObject.h"
#include "model/DocumentEngine.h"

// --- what every command-bar object shares ---------------------------------------

template <class I, class Ids>
CommandBarBase<I, Ids>::~CommandBarBase()
{
    // Drops any advised sink and resets the enumerator before the cached type information is
    // released.
    events_.Clear();
    if (typeInfo_)
        typeInfo_->Release();
}

template <class I, class Ids>
HRESULT CommandBarBase<I, Ids>::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    IUnknown* p = nullptr;
    // All four identities, including IUnknown, resolve to the same Interface base, so every
    // IUnknown query returns one pointer. Each connection-point interface is implemented by this
    // same object, so no separate objects are made.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID__IZeloDispBase) ||
        IsEqualIID(riid, Ids::Interface()))
        p = static_cast<I*>(this);
    else if (IsEqualIID(riid, IID_IProvideClassInfo) || IsEqualIID(riid, IID_IProvideClassInfo2))
        p = static_cast<IProvideClassInfo2*>(this);
    else if (IsEqualIID(riid, IID_IConnectionPointContainer))
        p = static_cast<IConnectionPointContainer*>(this);
    else if (IsEqualIID(riid, IID_IEnumConnectionPoints))
        p = static_cast<IEnumConnectionPoints*>(this);
    else if (IsEqualIID(riid, IID_IConnectionPoint))
        p = static_cast<IConnectionPoint*>(this);
    else
        return E_NOINTERFACE;
    p->AddRef();
    *ppv = p;
    return S_OK;
}

template <class I, class Ids>
ULONG CommandBarBase<I, Ids>::Release()
{
    // The count after the decrement is returned, and the object deletes itself when it reaches
    // zero; calling again after that is undefined.
    LONG count = --refCount_;
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

template <class I, class Ids>
HRESULT CommandBarBase<I, Ids>::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = 1;
    return S_OK;
}

template <class I, class Ids>
HRESULT CommandBarBase<I, Ids>::GetClassInfo(ITypeInfo** info)
{
    if (!info)
        return E_POINTER;
    return LoadZeloTypeInfo(Ids::Class(), info);
}

template <class I, class Ids>
HRESULT CommandBarBase<I, Ids>::GetGUID(DWORD kind, GUID* guid)
{
    if (!guid)
        return E_POINTER;
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID)
        return E_INVALIDARG;
    *guid = Ids::Events();
    return S_OK;
}

template <class I, class Ids>
HRESULT CommandBarBase<I, Ids>::EnumConnectionPoints(IEnumConnectionPoints** points)
{
    if (!points)
        return E_POINTER;
    // This object is its own connection-point enumerator, so the enumerator's position lives in
    // events_ and is shared by every enumerator handed out; Clone returns the same object too.
    AddRef();
    *points = static_cast<IEnumConnectionPoints*>(this);
    return S_OK;
}

template <class I, class Ids>
HRESULT CommandBarBase<I, Ids>::FindConnectionPoint(REFIID riid, IConnectionPoint** point)
{
    // Only the class's event interface is found. When point is null the call still answers S_OK
    // without taking a reference.
    if (!IsEqualIID(riid, Ids::Events()))
        return CONNECT_E_NOCONNECTION;
    if (point) {
        AddRef();
        *point = static_cast<IConnectionPoint*>(this);
    }
    return S_OK;
}

template <class I, class Ids>
HRESULT CommandBarBase<I, Ids>::GetConnectionInterface(IID* iid)
{
    if (!iid)
        return E_POINTER;
    *iid = Ids::Events();
    return S_OK;
}

template <class I, class Ids>
HRESULT CommandBarBase<I, Ids>::GetConnectionPointContainer(IConnectionPointContainer** container)
{
    if (!container)
        return E_POINTER;
    AddRef();
    *container = static_cast<IConnectionPointContainer*>(this);
    return S_OK;
}

// The member definitions live in this file, so only these two instantiations exist for other files
// to link against.
template class CommandBarBase<_CommandBar, CommandBarIds>;
template class CommandBarBase<_CommandBars, CommandBarsIds>;

// --- the document's side ------------------------------------------------------------

IDispatch* OleDocumentObject::CreateCommandBars(const std::shared_ptr<ToolbarStrip>& strip)
{
    // The collection returned carries Create's single reference, which passes to the caller.
    // engine_ and controllingUnknown_ are handed over without being held; null means allocation
    // failed.
    CommandBarsObject* bars = CommandBarsObject::Create(strip, engine_, controllingUnknown_);
    return bars ? static_cast<_CommandBars*>(bars) : nullptr;
}

// --- the collection ------------------------------------------------------------------

CommandBarsObject::CommandBarsObject(std::shared_ptr<ToolbarStrip> strip, DocumentEngine* engine,
                                     IUnknown* document)
    : strip_(strip), engine_(engine), document_(document)
{
}

CommandBarsObject::~CommandBarsObject()
{
    // LeaveCollection comes before Release, so a bar that a client still holds answers later calls
    // without touching this freed collection.
    for (CommandBarObject* bar : bars_) {
        bar->LeaveCollection();
        bar->Release();
    }
}

CommandBarsObject* CommandBarsObject::Create(std::shared_ptr<ToolbarStrip> strip, DocumentEngine* engine,
                                             IUnknown* document)
{
    // nothrow new, so allocation failure gives null rather than an exception; the object starts
    // with the base's count of one.
    return new (std::nothrow) CommandBarsObject(std::move(strip), engine, document);
}

HRESULT CommandBarsObject::NewApplication(_Application** application)
{
    if (!application)
        return E_POINTER;
    *application = nullptr;
    // The engine and the document are there exactly while the viewer is.
    if (!strip_.lock() || !engine_)
        return S_OK;
    *application = ApplicationObject::Create(engine_, document_);
    return S_OK;
}

HRESULT CommandBarsObject::Creator(LONG* creator)
{
    if (!creator)
        return E_POINTER;
    // When the strip is gone, *creator is left as the caller passed it.
    if (strip_.lock() && engine_)
        *creator = engine_->GetCreatorCode();
    return S_OK;
}

HRESULT CommandBarsObject::get_Application(_Application** application)
{
    return NewApplication(application);
}

HRESULT CommandBarsObject::get_Creator(LONG* creator)
{
    return Creator(creator);
}

HRESULT CommandBarsObject::get_Name(VARIANT* name)
{
    if (!name)
        return E_POINTER;
    // The collection has no name; it answers VT_EMPTY.
    VariantInit(name);
    return S_OK;
}

CommandBarObject* CommandBarsObject::ObjectOf(const std::shared_ptr<ToolbarBar>& bar)
{
    // Linear search by the bar record's address, so the same strip bar always maps to the same
    // automation object and repeated lookups never duplicate it.
    for (CommandBarObject* object : bars_)
        if (object->Record() == bar.get())
            return object;
    CommandBarObject* object = CommandBarObject::Create(this, bar);
    if (!object)
        return nullptr;
    // If the vector cannot grow, the new object is detached and its only reference dropped, so the
    // caller sees null exactly as on a failed allocation.
    try {
        bars_.push_back(object);
    } catch (...) {
        object->LeaveCollection();
        object->Release();
        return nullptr;
    }
    return object;
}

HRESULT CommandBarsObject::get_Item(VARIANT index, _CommandBar** item)
{
    if (!item)
        return E_POINTER;
    *item = nullptr;
    const VARIANT* value = &index;
    // A VARIANT passed by reference to a VARIANT is followed one level; a null reference is
    // rejected.
    if (V_VT(value) == (VT_VARIANT | VT_BYREF)) {
        value = V_VARIANTREF(value);
        if (!value)
            return E_INVALIDARG;
    }
    std::shared_ptr<ToolbarStrip> strip = strip_.lock();
    std::shared_ptr<ToolbarBar> found;
    VARTYPE type = V_VT(value);
    VARTYPE base = type & ~VT_BYREF;
    // VT_INT is read through the VT_I4 accessor, which has the same size. For example,
    // VT_I2|VT_BYREF pointing at 3 gives position 3, which goes to strip->Bar unchanged, while -1
    // gives E_INVALIDARG.
    if (base == VT_I2 || base == VT_I4 || base == VT_INT) {
        if ((type & VT_BYREF) && !V_BYREF(value))
            return E_INVALIDARG;
        LONG position = 0;
        if (base == VT_I2)
            position = (type & VT_BYREF) ? *V_I2REF(value) : V_I2(value);
        else
            position = (type & VT_BYREF) ? *V_I4REF(value) : V_I4(value);
        if (position < 0)
            return E_INVALIDARG;
        if (strip)
            found = strip->Bar(static_cast<size_t>(position));
    } else if (base == VT_BSTR) {
        if (strip)
            found = strip->FindBar(VariantText(value));
    } else {
        // Any other index type, such as VT_R8 or VT_EMPTY, is rejected rather than converted.
        return E_INVALIDARG;
    }
    // An index with no bar, or a strip that is gone, is not an error: the caller gets S_OK and a
    // null item.
    if (!found)
        return S_OK;
    CommandBarObject* object = ObjectOf(found);
    if (!object)
        return E_OUTOFMEMORY;
    // This reference is the caller's; the collection keeps its own one from ObjectOf.
    object->AddRef();
    *item = object;
    return S_OK;
}

HRESULT CommandBarsObject::get_Count(LONG* count)
{
    if (!count)
        return E_POINTER;
    std::shared_ptr<ToolbarStrip> strip = strip_.lock();
    *count = strip ? static_cast<LONG>(strip->Count()) : 0;
    return S_OK;
}

// `bar` may be null when the caller does not want the new object.
HRESULT CommandBarsObject::Add(VARIANT name, VARIANT, _CommandBar** bar)
{
    // The position is taken and not used: a new bar always goes at the end.
    if (bar)
        *bar = nullptr;
    std::shared_ptr<ToolbarStrip> strip = strip_.lock();
    std::shared_ptr<ToolbarBar> added = strip ? strip->AddBar(VariantText(&name)) : nullptr;
    CommandBarObject* object = added ? ObjectOf(added) : nullptr;
    if (!object) {
        // If no automation object could be made for the new bar, the bar is taken off the strip
        // again, so the strip and bars_ stay in step.
        if (added)
            strip->DeleteBar(added.get());
        return E_FAIL;
    }
    if (bar) {
        object->AddRef();
        *bar = object;
    }
    return S_OK;
}

int CommandBarsObject::IndexOf(const CommandBarObject* bar) const
{
    std::shared_ptr<ToolbarStrip> strip = strip_.lock();
    // Returns -1 when the strip is gone; otherwise the value comes from the strip's own numbering.
    return strip ? strip->IndexOf(bar->Record()) : -1;
}

void CommandBarsObject::Remove(CommandBarObject* bar)
{
    std::shared_ptr<ToolbarStrip> strip = strip_.lock();
    // The cache is touched only after the strip really deleted the bar, so a failed delete leaves
    // the bar object usable and still cached.
    if (!strip || !strip->DeleteBar(bar->Record()))
        return;
    auto it = std::find(bars_.begin(), bars_.end(), bar);
    if (it == bars_.end())
        return;
    bars_.erase(it);
    // The bar is detached before its cached reference is dropped, so that if this was its last
    // reference it dies with collection_ already cleared.
    bar->LeaveCollection();
    bar->Release();
}

// --- one bar -----------------------------------------------------------------------------

CommandBarObject::CommandBarObject(CommandBarsObject* collection, std::shared_ptr<ToolbarBar> bar)
    : collection_(collection), bar_(std::move(bar))
{
}

CommandBarObject* CommandBarObject::Create(CommandBarsObject* collection, std::shared_ptr<ToolbarBar> bar)
{
    return new (std::nothrow) CommandBarObject(collection, std::move(bar));
}

HRESULT CommandBarObject::get_Application(_Application** application)
{
    if (!application)
        return E_POINTER;
    *application = nullptr;
    // A bar whose collection has gone answers S_OK with a null application.
    return collection_ ? collection_->NewApplication(application) : S_OK;
}

HRESULT CommandBarObject::get_Creator(LONG* creator)
{
    if (!creator)
        return E_POINTER;
    return collection_ ? collection_->Creator(creator) : S_OK;
}

HRESULT CommandBarObject::get_Name(VARIANT* name)
{
    if (!name)
        return E_POINTER;
    VariantInit(name);
    if (bar_->hasName) {
        // The length is passed explicitly, so a name with embedded nulls is copied whole. A bar
        // without a name answers VT_EMPTY.
        V_BSTR(name) = SysAllocStringLen(bar_->name.data(), static_cast<UINT>(bar_->name.size()));
        if (!V_BSTR(name))
            return E_OUTOFMEMORY;
        V_VT(name) = VT_BSTR;
    }
    return S_OK;
}

HRESULT CommandBarObject::get_BuiltIn(VARIANT_BOOL* builtIn)
{
    if (!builtIn)
        return E_POINTER;
    *builtIn = bar_->builtIn ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CommandBarObject::get_Index(LONG* index)
{
    if (!index)
        return E_POINTER;
    *index = collection_ ? collection_->IndexOf(this) : -1;
    return S_OK;
}

HRESULT CommandBarObject::get_Enabled(VARIANT_BOOL* enabled)
{
    if (!enabled)
        return E_POINTER;
    *enabled = bar_->enabled ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CommandBarObject::put_Enabled(VARIANT_BOOL enabled)
{
    // Any nonzero VARIANT_BOOL counts as true, not only VARIANT_TRUE.
    bar_->enabled = enabled != VARIANT_FALSE;
    return S_OK;
}

HRESULT CommandBarObject::get_Visible(VARIANT_BOOL* visible)
{
    if (!visible)
        return E_POINTER;
    *visible = bar_->visible ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CommandBarObject::put_Visible(VARIANT_BOOL visible)
{
    // While the strip lives, visibility goes through it so the strip can act on the change;
    // otherwise only the record's flag changes.
    std::shared_ptr<ToolbarStrip> strip = collection_ ? collection_->Strip() : nullptr;
    if (strip)
        strip->SetBarVisible(*bar_, visible != VARIANT_FALSE);
    else
        bar_->visible = visible != VARIANT_FALSE;
    return S_OK;
}

HRESULT CommandBarObject::Delete()
{
    if (!collection_)
        return S_OK;
    // The collection's reference may be the last but the caller's.
    AddRef();
    collection_->Remove(this);
    Release();
    return S_OK;
}

HRESULT CommandBarObject::EnableItem(LONG index, VARIANT_BOOL enable)
{
    // These act on the bar record directly through static strip functions, so they work even after
    // the viewer is gone. The LONG index is narrowed to int.
    ToolbarStrip::EnableItem(*bar_, static_cast<int>(index), enable != VARIANT_FALSE);
    return S_OK;
}

HRESULT CommandBarObject::ShowItem(LONG index, VARIANT_BOOL show)
{
    ToolbarStrip::ShowItem(*bar_, static_cast<int>(index), show != VARIANT_FALSE);
    return S_OK;
}
