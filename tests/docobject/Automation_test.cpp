// The automation surface as hosts and scripts reach it after regsvr32: the
// registered type library read back member by member, the shared IDispatch,
// class information and the one-sink connection points, VBScript and
// JScript run by cscript, and sealing by script in an activated view (bad
// input refused with the specified HRESULT, no dialog, the document
// untouched; a good call seals a file that zelo-seal and pdfsig verify).
#include "support/ZeloTest.h"

#include <olectl.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "docobject/ZeloInterfaces.h"
#include "support/ComPtr.h"
#include "support/RegistryTools.h"

namespace {

const CLSID kTif = {0x5C3A7150, 0x2B6D, 0x4e19, {0xA7, 0xC3, 0x48, 0xF1, 0xD2, 0x6B, 0x0E, 0x95}};
const CLSID kZelf = {0x5C3A7151, 0x2B6D, 0x4e19, {0xA7, 0xC3, 0x48, 0xF1, 0xD2, 0x6B, 0x0E, 0x95}};
const CLSID kPdf = {0x5C3A7152, 0x2B6D, 0x4e19, {0xA7, 0xC3, 0x48, 0xF1, 0xD2, 0x6B, 0x0E, 0x95}};

// Formats a GUID as braced registry text so that comparisons and failure messages show readable
// ids. The 40-character buffer holds the 38-character form and its terminator.
std::string GuidText(REFGUID guid)
{
    WCHAR text[40] = {};
    StringFromGUID2(guid, text, 40);
    return zelotest::Narrow(text);
}

// A VARIANT argument list built in positional order and handed to Invoke
// reversed, as script engines do.
class Args {
public:
    // The destructor clears every stored VARIANT, so each value added becomes owned by this list,
    // including one passed to Raw. Its BSTRs are freed here.
    ~Args()
    {
        for (VARIANT& v : values_)
            VariantClear(&v);
    }
    // Copies the text into a new BSTR, so the caller keeps and frees its own buffer.
    Args& Text(const WCHAR* text)
    {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = SysAllocString(text);
        values_.push_back(v);
        return *this;
    }
    // VT_I2 and VT_BOOL go into the 16-bit field and every other type into the 32-bit one. So
    // Int(-1, VT_BOOL) stores -1, which is VARIANT_TRUE.
    Args& Int(LONG value, VARTYPE type = VT_I4)
    {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = type;
        if (type == VT_I2 || type == VT_BOOL)
            V_I2(&v) = static_cast<SHORT>(value);
        else
            V_I4(&v) = value;
        values_.push_back(v);
        return *this;
    }
    Args& Real(double value)
    {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_R8;
        V_R8(&v) = value;
        values_.push_back(v);
        return *this;
    }
    // Stores the VARIANT as it is, without a copy, so the list takes over whatever it holds and
    // clears it on destruction.
    Args& Raw(const VARIANT& v)
    {
        values_.push_back(v);
        return *this;
    }
    // The name is resolved first, and a failure there is returned unchanged before any argument is
    // passed. For example, a member the object lacks gives DISP_E_UNKNOWNNAME.
    HRESULT Invoke(IDispatch* object, const WCHAR* name, VARIANT* result = nullptr, WORD flags = DISPATCH_METHOD)
    {
        DISPID id = 0;
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
        if (FAILED(hr))
            return hr;
        // IDispatch expects rgvarg with the last argument first, so Text(a).Int(b) reaches the
        // object as {b, a}. These are shallow copies, and the originals still own the BSTRs.
        std::vector<VARIANT> reversed(values_.rbegin(), values_.rend());
        DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr,
                             static_cast<UINT>(reversed.size()), 0};
        // With no result wanted, a local VARIANT still receives any return value so it can be
        // cleared here instead of leaking.
        VARIANT ignored;
        VariantInit(&ignored);
        EXCEPINFO exception = {};
        UINT argError = 0;
        hr = object->Invoke(id, IID_NULL, 0, flags, &params, result ? result : &ignored, &exception, &argError);
        VariantClear(&ignored);
        // The exception strings are freed whether or not Invoke filled them. Only the HRESULT goes
        // back, so DISP_E_EXCEPTION is returned as it is, not unwrapped to its scode.
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
        return hr;
    }

private:
    std::vector<VARIANT> values_;
};

// Everything here runs against the registered DLL: the suite registers it
// once with regsvr32, as a user does.
class AutomationSuite : public ::testing::Test {
protected:
    // Registration runs once per suite. Its outcome and description are kept so each test's SetUp
    // can fail with regsvr32's report, rather than each CoCreateInstance failing on its own.
    static void SetUpTestSuite()
    {
        dir_ = new zelotest::ScratchDir("automation");
        zelotest::HostRun run = zelotest::RunRegsvr32(false, dir_->HostPath());
        registered_ = run.exitCode == 0;
        registration_ = run.Describe();
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(registered_) << registration_; }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT cannot be used in a function returning
    // a value. On failure the pointer comes back empty, and callers check it.
    static ComPtr<IDispatch> Create(REFCLSID clsid)
    {
        ComPtr<IDispatch> object;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.Out()), S_OK);
        return object;
    }

    // Shared by every test in the suite: dir_ is created in SetUpTestSuite and deleted in
    // TearDownTestSuite.
    static inline zelotest::ScratchDir* dir_ = nullptr;
    static inline bool registered_ = false;
    static inline std::string registration_;
};

// --- the type library ------------------------------------------------------------

struct Member {
    // Only the expected tables fill name. DispatchMembers leaves it null because its map is keyed
    // by name.
    const char* name;
    DISPID id;
    INVOKEKIND kind;
    int params;         // as the dispatch view lists them (no retval)
    int optionalParams; // [optional] VARIANTs
};

// Reads every function description of a type and keys it by name, adding "=" for a property put. A
// getter and setter sharing a DISPID, like "Enabled" and "Enabled=", therefore stay separate. A
// failed GetTypeAttr yields an empty map, and an unreadable description is skipped.
std::map<std::string, Member> DispatchMembers(ITypeInfo* info)
{
    std::map<std::string, Member> members;
    TYPEATTR* attr = nullptr;
    if (FAILED(info->GetTypeAttr(&attr)))
        return members;
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        if (FAILED(info->GetFuncDesc(i, &f)))
            continue;
        BSTR name = nullptr;
        UINT count = 0;
        // Only the first name, the member's own, is asked for; parameter names are not needed.
        info->GetNames(f->memid, &name, 1, &count);
        // Two descriptions producing the same key leave the later one in the map.
        std::string key = zelotest::Narrow(name ? name : u"") + (f->invkind == INVOKE_PROPERTYPUT ? "=" : "");
        members[key] = Member{nullptr, f->memid, f->invkind, f->cParams, f->cParamsOpt};
        SysFreeString(name);
        info->ReleaseFuncDesc(f);
    }
    info->ReleaseTypeAttr(attr);
    return members;
}

TEST_F(AutomationSuite, TypeLibraryHoldsEveryInterfaceMemberAndDispatchId)
{
    ComPtr<ITypeLib> library;
    // The library is looked up by its registered id at version 4.0 and locale 0, which is why its
    // attributes must read back 4, 0 and lcid 0.
    ASSERT_EQ(LoadRegTypeLib(LIBID_ZeloOleDocumentLib, 4, 0, 0, library.Addr()), S_OK);
    TLIBATTR* libAttr = nullptr;
    ASSERT_EQ(library->GetLibAttr(&libAttr), S_OK);
    EXPECT_EQ(libAttr->wMajorVerNum, 4);
    EXPECT_EQ(libAttr->wMinorVerNum, 0);
    EXPECT_EQ(libAttr->lcid, 0u);
    library->ReleaseTLibAttr(libAttr);

    struct Type {
        const char* name;
        const char* guid;
        TYPEKIND kind;
    };
    // Each entry pairs a type name with its GUID text. CLSIDFromString parses the text below, so
    // the table reads like the registry.
    const Type types[] = {
        {"IZeloOleDocument", "{5C3A7141-2B6D-4E19-A7C3-48F1D26B0E95}", TKIND_DISPATCH},
        {"IDZeloOleDocumentEvents", "{5C3A7142-2B6D-4E19-A7C3-48F1D26B0E95}", TKIND_DISPATCH},
        {"ZeloTifDoc", "{5C3A7150-2B6D-4E19-A7C3-48F1D26B0E95}", TKIND_COCLASS},
        {"ZeloZelfDoc", "{5C3A7151-2B6D-4E19-A7C3-48F1D26B0E95}", TKIND_COCLASS},
        {"ZeloPDFDoc", "{5C3A7152-2B6D-4E19-A7C3-48F1D26B0E95}", TKIND_COCLASS},
        {"_Application", "{5C3A7140-2B6D-4E19-0000-48F1D26B0E95}", TKIND_DISPATCH},
        {"_ApplicationEvents", "{5C3A7140-2B6D-0000-A7C3-48F1D26B0E95}", TKIND_DISPATCH},
        {"CZeloApplication", "{5C3A7140-0000-4E19-A7C3-48F1D26B0E95}", TKIND_COCLASS},
        {"_IZeloDispBase", "{5C3A7140-2B6D-4E19-0001-48F1D26B0E95}", TKIND_DISPATCH},
        {"_CommandBars", "{5C3A7140-2B6D-4E19-0003-48F1D26B0E95}", TKIND_DISPATCH},
        {"_CommandBar", "{5C3A7140-2B6D-4E19-0002-48F1D26B0E95}", TKIND_DISPATCH},
        {"_CommandBarsEvents", "{5C3A7140-2B6D-0003-A7C3-48F1D26B0E95}", TKIND_DISPATCH},
        {"_CommandBarEvents", "{5C3A7140-2B6D-0002-A7C3-48F1D26B0E95}", TKIND_DISPATCH},
        {"CZeloCommandbars", "{5C3A7140-0003-4E19-A7C3-48F1D26B0E95}", TKIND_COCLASS},
        {"CZeloCommandbar", "{5C3A7140-0002-4E19-A7C3-48F1D26B0E95}", TKIND_COCLASS},
    };
    for (const Type& t : types) {
        SCOPED_TRACE(t.name);
        ComPtr<ITypeInfo> info;
        GUID guid;
        std::u16string guidText = zelotest::Widen(t.guid);
        ASSERT_EQ(CLSIDFromString(guidText.c_str(), &guid), S_OK);
        ASSERT_EQ(library->GetTypeInfoOfGuid(guid, info.Addr()), S_OK);
        BSTR name = nullptr;
        // MEMBERID_NIL asks for the documentation of the type itself rather than of a member.
        ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(zelotest::Narrow(name), t.name);
        SysFreeString(name);
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
        EXPECT_EQ(attr->typekind, t.kind);
        // Event interfaces are plain dispinterfaces. Every other dispatch type must be dual, so
        // both vtable and IDispatch callers reach it.
        if (t.kind == TKIND_DISPATCH && std::string(t.name).find("Events") == std::string::npos) {
            EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL) << "dual";
        }
        info->ReleaseTypeAttr(attr);
    }
    // The C++ ids the DLL answers with are the library's.
    for (const GUID* id : {&IID_IZeloOleDocument, &DIID_IDZeloOleDocumentEvents, &IID__Application,
                           &DIID__ApplicationEvents, &CLSID_CZeloApplication, &IID__CommandBars, &IID__CommandBar,
                           &IID__IZeloDispBase, &CLSID_CZeloCommandbars, &CLSID_CZeloCommandbar}) {
        // Each id compiled into this test from the DLL's headers must resolve in the registered
        // library.
        ComPtr<ITypeInfo> info;
        EXPECT_EQ(library->GetTypeInfoOfGuid(*id, info.Addr()), S_OK) << GuidText(*id);
    }

    // Each row gives name, DISPID, invoke kind, parameter count and how many of those are
    // optional. AddSecSignFromLocal lists 14 parameters, 11 of them optional VARIANTs.
    const Member document[] = {
        {"Application", 0x10001, INVOKE_PROPERTYGET, 0, 0},
        {"IsMyType", 0x10002, INVOKE_FUNC, 1, 0},
        {"CommandBars", 0x10003, INVOKE_PROPERTYGET, 0, 0},
        {"AddFile", 0x10004, INVOKE_FUNC, 2, 0},
        {"Container", 0x10005, INVOKE_PROPERTYGET, 0, 0},
        {"AddSecSignFromLocal", 0x10007, INVOKE_FUNC, 14, 11},
        {"AddSecSignFromEkey", 0x10008, INVOKE_FUNC, 15, 12},
        {"AddSecSignFromURL", 0x10009, INVOKE_FUNC, 15, 12},
        {"IsSupportSecuritySign", 0x10010, INVOKE_PROPERTYGET, 0, 0},
    };
    const Member application[] = {
        {"Name", 0x20001, INVOKE_PROPERTYGET, 0, 0},
        {"Creator", 0x20002, INVOKE_PROPERTYGET, 0, 0},
    };
    // The document event interface has one method, DocumentBeforeSave, at DISPID 1.
    const Member events[] = {{"DocumentBeforeSave", 1, INVOKE_FUNC, 0, 0}};
    const Member bar[] = {
        {"Application", 0x30001, INVOKE_PROPERTYGET, 0, 0}, {"Creator", 0x30002, INVOKE_PROPERTYGET, 0, 0},
        {"Name", 0x30003, INVOKE_PROPERTYGET, 0, 0},        {"BuiltIn", 0x40001, INVOKE_PROPERTYGET, 0, 0},
        {"Index", 0x40002, INVOKE_PROPERTYGET, 0, 0},       {"Enabled", 0x40003, INVOKE_PROPERTYGET, 0, 0},
        {"Enabled=", 0x40003, INVOKE_PROPERTYPUT, 1, 0},    {"Visible", 0x40004, INVOKE_PROPERTYGET, 0, 0},
        {"Visible=", 0x40004, INVOKE_PROPERTYPUT, 1, 0},    {"Delete", 0x40005, INVOKE_FUNC, 0, 0},
        {"EnableItem", 0x40006, INVOKE_FUNC, 2, 0},         {"ShowItem", 0x40007, INVOKE_FUNC, 2, 0},
    };
    // Item has DISPID 0, the default member, so a script can write bars(1) for bars.Item(1). Both
    // of Add's parameters are optional.
    const Member bars[] = {
        {"Application", 0x30001, INVOKE_PROPERTYGET, 0, 0}, {"Creator", 0x30002, INVOKE_PROPERTYGET, 0, 0},
        {"Name", 0x30003, INVOKE_PROPERTYGET, 0, 0},        {"Item", 0, INVOKE_PROPERTYGET, 1, 0},
        {"Count", 0x50001, INVOKE_PROPERTYGET, 0, 0},       {"Add", 0x50002, INVOKE_FUNC, 2, 2},
    };
    struct Table {
        const GUID* iid;
        const Member* members;
        size_t count;
    };
    const Table tables[] = {
        {&IID_IZeloOleDocument, document, std::size(document)},
        {&IID__Application, application, std::size(application)},
        {&DIID_IDZeloOleDocumentEvents, events, std::size(events)},
        {&IID__CommandBar, bar, std::size(bar)},
        {&IID__CommandBars, bars, std::size(bars)},
    };
    // A dual interface's type info also lists the IUnknown and IDispatch methods. They are removed
    // before counting, so only the specified members remain.
    const std::set<std::string> inherited = {"QueryInterface", "AddRef", "Release", "GetTypeInfoCount",
                                             "GetTypeInfo", "GetIDsOfNames", "Invoke"};
    for (const Table& table : tables) {
        SCOPED_TRACE(GuidText(*table.iid));
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(library->GetTypeInfoOfGuid(*table.iid, info.Addr()), S_OK);
        std::map<std::string, Member> found = DispatchMembers(info.Get());
        for (const std::string& name : inherited)
            found.erase(name);
        // The size check catches extra members that the per-name loop below would never look for.
        EXPECT_EQ(found.size(), table.count) << "members beyond the specified ones";
        for (size_t i = 0; i < table.count; ++i) {
            const Member& want = table.members[i];
            SCOPED_TRACE(want.name);
            auto it = found.find(want.name);
            ASSERT_NE(it, found.end()) << "missing";
            EXPECT_EQ(it->second.id, want.id);
            EXPECT_EQ(it->second.kind, want.kind);
            EXPECT_EQ(it->second.params, want.params);
            EXPECT_EQ(it->second.optionalParams, want.optionalParams);
        }
    }
    // Help strings of the document classes and of IsMyType.
    const std::pair<const CLSID*, const char*> helps[] = {
        {&kTif, "ZeloTIFDoc"}, {&kZelf, "ZeloZelfDoc"}, {&kPdf, "ZeloPDFDoc"}};
    // Each coclass's help string is read with MEMBERID_NIL from its own type info.
    for (const auto& help : helps) {
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(library->GetTypeInfoOfGuid(*help.first, info.Addr()), S_OK);
        BSTR text = nullptr;
        ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, nullptr, &text, nullptr, nullptr), S_OK);
        EXPECT_EQ(zelotest::Narrow(text ? text : u""), help.second);
        SysFreeString(text);
    }
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(library->GetTypeInfoOfGuid(IID_IZeloOleDocument, info.Addr()), S_OK);
    BSTR text = nullptr;
    // 0x10002 is IsMyType's DISPID in the document table above.
    ASSERT_EQ(info->GetDocumentation(0x10002, nullptr, &text, nullptr, nullptr), S_OK);
    EXPECT_EQ(zelotest::Narrow(text ? text : u""), "Judge if is my lockbytes");
    SysFreeString(text);
}

// --- the shared IDispatch, class information, connection points --------------------

class CountingSink : public IDispatch {
public:
    // refs starts at 1 for the test's own stack object, and Release never deletes. The test can
    // therefore read refs to see whether the connection point holds the sink: 2 while advised, 1
    // after.
    ULONG refs = 1;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
};

// The checks every dispatch object of the library shares, on one object:
// its interface id, its events' id and its class.
void CheckDispatchObject(IDispatch* object, REFIID events, REFCLSID coclass)
{
    UINT count = 0;
    EXPECT_EQ(object->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    // The out pointer starts non-null so the check below proves a failed GetTypeInfo clears it.
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(object->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(object->GetTypeInfo(0, 0, nullptr), E_POINTER);
    ComPtr<ITypeInfo> own;
    ASSERT_EQ(object->GetTypeInfo(0, 0, own.Addr()), S_OK);

    LPOLESTR names[] = {const_cast<LPOLESTR>(u"Name")};
    DISPID id = 0;
    // Only IID_NULL is accepted as the riid of GetIDsOfNames and Invoke; any other interface id
    // gives DISP_E_UNKNOWNINTERFACE.
    EXPECT_EQ(object->GetIDsOfNames(IID_IDispatch, names, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    EXPECT_EQ(object->Invoke(DISPID_ENABLED, IID_IDispatch, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                             nullptr),
              DISP_E_UNKNOWNINTERFACE);
    // Every object answers DISPID_ENABLED as a true boolean, although none of the member tables
    // lists it.
    EXPECT_EQ(object->Invoke(DISPID_ENABLED, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(V_VT(&result), VT_BOOL);
    EXPECT_EQ(V_BOOL(&result), VARIANT_TRUE);
    // A property get must succeed with null DISPPARAMS and a null result pointer too.
    EXPECT_EQ(object->Invoke(DISPID_ENABLED, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, nullptr, nullptr, nullptr),
              S_OK)
        << "no result wanted";
    // An id no member has is refused with DISP_E_MEMBERNOTFOUND.
    EXPECT_EQ(object->Invoke(0x7777, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);

    ComPtr<IProvideClassInfo2> classInfo;
    ASSERT_EQ(object->QueryInterface(IID_IProvideClassInfo2, classInfo.Out()), S_OK);
    ComPtr<ITypeInfo> cls;
    ASSERT_EQ(classInfo->GetClassInfo(cls.Addr()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(cls->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(GuidText(attr->guid), GuidText(coclass));
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    cls->ReleaseTypeAttr(attr);
    GUID guid = {};
    // The default source interface must be the events id passed in. Any other GUIDKIND, here 2, is
    // refused with E_INVALIDARG.
    EXPECT_EQ(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), S_OK);
    EXPECT_EQ(GuidText(guid), GuidText(events));
    EXPECT_EQ(classInfo->GetGUID(2, &guid), E_INVALIDARG);

    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(object->QueryInterface(IID_IConnectionPointContainer, container.Out()), S_OK);
    ComPtr<IConnectionPoint> point;
    // Only the events interface has a connection point; IPropertyNotifySink is not offered.
    EXPECT_EQ(container->FindConnectionPoint(IID_IPropertyNotifySink, point.Addr()), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(container->FindConnectionPoint(events, point.Addr()), S_OK);
    IID iid = {};
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(GuidText(iid), GuidText(events));
    CountingSink first, second;
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
    EXPECT_EQ(point->Advise(&first, &cookie), S_OK);
    // Every Advise returns cookie 123, and the point holds one sink at a time.
    EXPECT_EQ(cookie, 123u);
    EXPECT_EQ(first.refs, 2u) << "the sink is held";
    cookie = 0;
    EXPECT_EQ(point->Advise(&second, &cookie), S_OK);
    EXPECT_EQ(cookie, 123u);
    EXPECT_EQ(first.refs, 1u) << "a second Advise replaces the first sink";
    EXPECT_EQ(second.refs, 2u);
    // Cookie 5 was never handed out, yet Unadvise succeeds and releases the current sink.
    EXPECT_EQ(point->Unadvise(5), S_OK);
    EXPECT_EQ(second.refs, 1u) << "Unadvise lets go whatever the cookie";
    IEnumConnections* connections = reinterpret_cast<IEnumConnections*>(1);
    // The out pointer was set non-null above, so this checks that the refused call nulls it.
    EXPECT_EQ(point->EnumConnections(&connections), E_NOTIMPL);
    EXPECT_EQ(connections, nullptr);

    // The enumerator hands out its one point, then none, then again.
    ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(points.Addr()), S_OK);
    ULONG fetched = 9;
    IConnectionPoint* got = nullptr;
    EXPECT_EQ(points->Next(1, nullptr, &fetched), E_POINTER);
    EXPECT_EQ(points->Next(1, &got, nullptr), E_POINTER);
    // Three calls trace the cycle: the point, then S_FALSE with nothing fetched, then the point
    // again. The enumerator thus wraps after its end without a Reset.
    for (HRESULT expected : {S_OK, S_FALSE, S_OK}) {
        EXPECT_EQ(points->Next(1, &got, &fetched), expected);
        EXPECT_EQ(fetched, expected == S_OK ? 1u : 0u);
        EXPECT_EQ(got != nullptr, expected == S_OK);
        if (got)
            got->Release();
        got = nullptr;
    }
    points->Next(1, &got, &fetched); // back to its first state
}

TEST_F(AutomationSuite, EveryDispatchObjectSharesTheSameRules)
{
    // Each document class is checked, then the application object it returns through its
    // Application property.
    for (const CLSID* clsid : {&kTif, &kZelf, &kPdf}) {
        SCOPED_TRACE(GuidText(*clsid));
        ComPtr<IDispatch> document = Create(*clsid);
        ASSERT_TRUE(document);
        CheckDispatchObject(document.Get(), DIID_IDZeloOleDocumentEvents, *clsid);

        VARIANT application;
        VariantInit(&application);
        ASSERT_EQ(Args().Invoke(document.Get(), u"Application", &application, DISPATCH_PROPERTYGET), S_OK);
        ASSERT_EQ(V_VT(&application), VT_DISPATCH);
        ASSERT_NE(V_DISPATCH(&application), nullptr);
        CheckDispatchObject(V_DISPATCH(&application), DIID__ApplicationEvents, CLSID_CZeloApplication);
        // The application outlives the script's hold on the document.
        document.Reset();
        VARIANT name;
        VariantInit(&name);
        EXPECT_EQ(Args().Invoke(V_DISPATCH(&application), u"Name", &name, DISPATCH_PROPERTYGET), S_OK);
        EXPECT_EQ(V_VT(&name), VT_BSTR);
        // Only a non-empty Name is required here, since the name differs per class as kFacts
        // shows.
        EXPECT_GT(SysStringLen(V_BSTR(&name)), 0u);
        VariantClear(&name);
        VariantClear(&application);
    }
}

// --- scripts run by cscript ----------------------------------------------------------

struct ClassFacts {
    const char* progId;
    const char* appName;
    const char* creator;
    const char* addFileVbs; // AddFile of a missing file
};
// The expected script output is built by walking this table, so its rows follow the order in which
// the scripts create the classes.
const ClassFacts kFacts[] = {
    {"TIF.ZeloDocument", "ZeloTIFApp", "1515473222", "error 1BD"}, // E_NOTIMPL
    {"ZELF.ZeloDocument", "ZeloZelfApp", "1514490950", "error 80004005"},
    {"PDF.ZeloDocument", "zpdf", "1515209798", "error 1BD"},
};

TEST_F(AutomationSuite, VBScriptDrivesEveryClassByProgId)
{
    // The script runs under wine's cscript through a Z: path, wine's drive for the host root, with
    // the scratch directory as the working directory.
    zelotest::HostRun run = zelotest::RunCaptured(
        "wine cscript //nologo 'Z:" + zelotest::SourceDir() + "/tests/docobject/scripts/automation.vbs'",
        dir_->HostPath());
    // The same block repeats per class. Only the ProgID, application name, creator and AddFile
    // error change.
    std::string expected;
    for (const ClassFacts& c : kFacts) {
        expected += std::string(c.progId) + " created: ok\n";
        expected += "type IZeloOleDocument\n";
        expected += "support False\n";
        expected += std::string("application _Application ") + c.appName + " " + c.creator + "\n";
        expected += "commandbars nothing True\n";
        expected += "container: error 80004005\n";
        expected += "ismytype of no header False\n";
        expected += std::string("addfile: ") + c.addFileVbs + "\n";
        // VBScript reports E_INVALIDARG as its own error 5.
        expected += "local empty signer: error 5\n";
        expected += "local without a view: error 80004005\n";
        expected += "local by reference: error 80004005\n";
        expected += "local wrong types: error 80004005\n";
        expected += "ekey empty signer: error 5\n";
        expected += "url: error 5\n";
        expected += "unknown member: error 1B6\n";
    }
    expected += "END\n";
    std::string out = run.out;
    // cscript ends its lines with CR LF; removing the CRs lets the expected text use plain
    // newlines.
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    EXPECT_EQ(out, expected) << run.Describe();
}

TEST_F(AutomationSuite, JScriptSeesTheHresults)
{
    zelotest::HostRun run = zelotest::RunCaptured(
        "wine cscript //nologo 'Z:" + zelotest::SourceDir() + "/tests/docobject/scripts/automation.js'",
        dir_->HostPath());
    std::string expected;
    // JScript prints the raw HRESULT of each failed call, so E_INVALIDARG reads 80070057 here
    // where VBScript printed error 5.
    for (const ClassFacts& c : kFacts) {
        expected += std::string(c.progId) + "\n";
        expected += "support: ok false\n";
        expected += std::string("application: ok ") + c.appName + " " + c.creator + "\n";
        expected += "commandbars: ok true\n";
        expected += "container: error 80004005\n";
        expected += "local empty signer: error 80070057\n";
        expected += "local missing required: error 8002000E\n"; // DISP_E_BADPARAMCOUNT
        expected += "local without a view: error 80004005\n";
        expected += "ekey empty signer: error 80070057\n";
        expected += "ekey type as text: error 80020005\n"; // DISP_E_TYPEMISMATCH
        expected += "url: error 80070057\n";
    }
    expected += "END\n";
    std::string out = run.out;
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    EXPECT_EQ(out, expected) << run.Describe();
}

} // namespace
