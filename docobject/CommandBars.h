// The command-bar automation objects: the collection a document hands out
// through its CommandBars property (one per viewer) and one object per bar.
// Both work on the viewer's toolbar strip, which they hold weakly: once the
// viewer is gone, the objects still answer, but no longer reach any window
// nor the document.
#pragma once

#include "docobject/DispatchSupport.h"
#include "docobject/ZeloInterfaces.h"
#include "viewer/Toolbars.h"

#include <memory>
#include <vector>

class DocumentEngine;
class CommandBarsObject;

// What every command-bar object shares: reference count, the IDispatch over
// its interface, class information and an (eventless) one-sink connection
// point.  `Ids` names the interface, the class and the event interface.
template <class Interface, class Ids>
class CommandBarBase : public Interface,
                       public IProvideClassInfo2,
                       public IConnectionPointContainer,
                       public IEnumConnectionPoints,
                       public IConnectionPoint {
public:
    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refCount_); }
    STDMETHODIMP_(ULONG) Release() override;
    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override
    {
        return DispatchGetTypeInfo(typeInfo_, Ids::Interface(), index, info);
    }
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        return DispatchGetIDsOfNames(typeInfo_, Ids::Interface(), riid, names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override
    {
        return DispatchInvoke(typeInfo_, Ids::Interface(), static_cast<Interface*>(this), id, riid, flags, params,
                              result, exception, argError);
    }
    // IProvideClassInfo2
    STDMETHODIMP GetClassInfo(ITypeInfo** info) override;
    STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override;
    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
    STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;
    // IEnumConnectionPoints
    STDMETHODIMP Next(ULONG count, IConnectionPoint** points, ULONG* fetched) override
    {
        return events_.Next(static_cast<IConnectionPoint*>(this), count, points, fetched);
    }
    STDMETHODIMP Skip(ULONG) override { return S_OK; }
    STDMETHODIMP Reset() override { return S_OK; }
    STDMETHODIMP Clone(IEnumConnectionPoints** copy) override { return EnumConnectionPoints(copy); }
    // IConnectionPoint
    STDMETHODIMP GetConnectionInterface(IID* iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override { return events_.Advise(sink, cookie); }
    STDMETHODIMP Unadvise(DWORD) override { return events_.Unadvise(); }
    STDMETHODIMP EnumConnections(IEnumConnections** connections) override
    {
        if (connections)
            *connections = nullptr;
        return E_NOTIMPL;
    }

protected:
    CommandBarBase() = default;
    virtual ~CommandBarBase();

private:
    LONG refCount_ = 1;
    ITypeInfo* typeInfo_ = nullptr;
    OneSinkEvents events_;
};

struct CommandBarIds {
    static const IID& Interface() { return IID__CommandBar; }
    static const CLSID& Class() { return CLSID_CZeloCommandbar; }
    static const IID& Events() { return DIID__CommandBarEvents; }
};
struct CommandBarsIds {
    static const IID& Interface() { return IID__CommandBars; }
    static const CLSID& Class() { return CLSID_CZeloCommandbars; }
    static const IID& Events() { return DIID__CommandBarsEvents; }
};

// One bar (CZeloCommandbar).
class CommandBarObject : public CommandBarBase<_CommandBar, CommandBarIds> {
public:
    static CommandBarObject* Create(CommandBarsObject* collection, std::shared_ptr<ToolbarBar> bar);
    const ToolbarBar* Record() const { return bar_.get(); }
    // The collection is going: the bar no longer belongs to one.
    void LeaveCollection() { collection_ = nullptr; }

    // _IZeloDispBase
    STDMETHODIMP get_Application(_Application** application) override;
    STDMETHODIMP get_Creator(LONG* creator) override;
    STDMETHODIMP get_Name(VARIANT* name) override;
    // _CommandBar
    STDMETHODIMP get_BuiltIn(VARIANT_BOOL* builtIn) override;
    STDMETHODIMP get_Index(LONG* index) override;
    STDMETHODIMP get_Enabled(VARIANT_BOOL* enabled) override;
    STDMETHODIMP put_Enabled(VARIANT_BOOL enabled) override;
    STDMETHODIMP get_Visible(VARIANT_BOOL* visible) override;
    STDMETHODIMP put_Visible(VARIANT_BOOL visible) override;
    STDMETHODIMP Delete() override;
    STDMETHODIMP EnableItem(LONG index, VARIANT_BOOL enable) override;
    STDMETHODIMP ShowItem(LONG index, VARIANT_BOOL show) override;

private:
    CommandBarObject(CommandBarsObject* collection, std::shared_ptr<ToolbarBar> bar);

    CommandBarsObject* collection_; // not owned; cleared when the collection goes
    std::shared_ptr<ToolbarBar> bar_;
};

// The collection (CZeloCommandbars).
class CommandBarsObject : public CommandBarBase<_CommandBars, CommandBarsIds> {
public:
    // A new collection with one reference.  `engine` and `document` (the
    // document's controlling unknown) are not held: they outlive the viewer,
    // and the collection reaches them only while the strip is alive.
    static CommandBarsObject* Create(std::shared_ptr<ToolbarStrip> strip, DocumentEngine* engine,
                                     IUnknown* document);

    // _IZeloDispBase
    STDMETHODIMP get_Application(_Application** application) override;
    STDMETHODIMP get_Creator(LONG* creator) override;
    STDMETHODIMP get_Name(VARIANT* name) override;
    // _CommandBars
    STDMETHODIMP get_Item(VARIANT index, _CommandBar** item) override;
    STDMETHODIMP get_Count(LONG* count) override;
    STDMETHODIMP Add(VARIANT name, VARIANT position, _CommandBar** bar) override;

    // For the bars.
    std::shared_ptr<ToolbarStrip> Strip() const { return strip_.lock(); }
    int IndexOf(const CommandBarObject* bar) const;
    void Remove(CommandBarObject* bar);
    // The engine and document while the viewer lives, else null.
    HRESULT NewApplication(_Application** application);
    HRESULT Creator(LONG* creator);

private:
    CommandBarsObject(std::shared_ptr<ToolbarStrip> strip, DocumentEngine* engine, IUnknown* document);
    ~CommandBarsObject() override;
    // The automation object of a bar of the strip, made on first use and
    // kept with one reference.
    CommandBarObject* ObjectOf(const std::shared_ptr<ToolbarBar>& bar);

    std::weak_ptr<ToolbarStrip> strip_;
    DocumentEngine* engine_;
    IUnknown* document_;
    std::vector<CommandBarObject*> bars_; // referenced
};
