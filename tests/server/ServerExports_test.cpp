// The class objects, the lock count and the identities of the document
// object, through the exported functions of the built DLL.
#include "support/ZeloTest.h"

#include <docobj.h>
#include <objsafe.h>
#include <ocidl.h>

#include "support/ComPtr.h"

namespace {

using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
using CanUnloadNowFn = HRESULT(WINAPI*)();

// These are the binary forms of the three class ids in the document type table. They differ only
// in the last digit of the first field.
const CLSID kTif = {0x5C3A7150, 0x2B6D, 0x4e19, {0xA7, 0xC3, 0x48, 0xF1, 0xD2, 0x6B, 0x0E, 0x95}};
const CLSID kZelf = {0x5C3A7151, 0x2B6D, 0x4e19, {0xA7, 0xC3, 0x48, 0xF1, 0xD2, 0x6B, 0x0E, 0x95}};
const CLSID kPdf = {0x5C3A7152, 0x2B6D, 0x4e19, {0xA7, 0xC3, 0x48, 0xF1, 0xD2, 0x6B, 0x0E, 0x95}};
// The type library id and the two interface ids share the same suffix as the class ids. That is
// why they serve as look-alike ids that must not be accepted as classes.
const GUID kLibId = {0x5C3A7140, 0x2B6D, 0x4e19, {0xA7, 0xC3, 0x48, 0xF1, 0xD2, 0x6B, 0x0E, 0x95}};
const IID kIZeloOleDocument = {0x5C3A7141, 0x2B6D, 0x4E19, {0xA7, 0xC3, 0x48, 0xF1, 0xD2, 0x6B, 0x0E, 0x95}};
const IID kEvents = {0x5C3A7142, 0x2B6D, 0x4E19, {0xA7, 0xC3, 0x48, 0xF1, 0xD2, 0x6B, 0x0E, 0x95}};

// SetUp requires the server to be unlocked and TearDown checks it again. So every test must
// release every factory, object and lock it takes, or the next test fails.
class ServerExports : public ::testing::Test {
protected:
    void SetUp() override
    {
        HMODULE dll = zelotest::ProductDll();
        ASSERT_NE(dll, nullptr) << "zeloole.dll did not load";
        // The cast goes through void* to turn the FARPROC into the exact function type without a
        // function-to-function pointer cast warning.
        getClassObject = reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
        canUnloadNow = reinterpret_cast<CanUnloadNowFn>(reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
        ASSERT_NE(getClassObject, nullptr);
        ASSERT_NE(canUnloadNow, nullptr);
        ASSERT_EQ(canUnloadNow(), S_OK) << "a previous test left the server locked";
    }
    void TearDown() override
    {
        // canUnloadNow stays null when SetUp failed before resolving it, and then TearDown skips
        // the check.
        if (canUnloadNow) {
            EXPECT_EQ(canUnloadNow(), S_OK) << "the test leaked a lock";
        }
    }

    // This helper uses EXPECT rather than ASSERT because gtest's ASSERT cannot return a value. On
    // failure it returns an empty pointer.
    ComPtr<IClassFactory> Factory(REFCLSID clsid)
    {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(getClassObject(clsid, IID_IClassFactory, factory.Out()), S_OK);
        return factory;
    }

    GetClassObjectFn getClassObject = nullptr;
    CanUnloadNowFn canUnloadNow = nullptr;
};

TEST_F(ServerExports, FactoryHoldsTheServerUntilReleased)
{
    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClassObject(kZelf, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    ASSERT_NE(factory, nullptr);
    // A factory handed out by DllGetClassObject holds one server lock for as long as it lives.
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    // A result of 0 shows the test held the only reference, and the next line shows that releasing
    // it drops the lock.
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(canUnloadNow(), S_OK);
}

TEST_F(ServerExports, UnknownClassesAndBadArguments)
{
    const GUID kEventsAsClass = kEvents;
    struct Case {
        const char* name;
        const GUID* clsid;
        const IID* iid;
        HRESULT expected;
    } cases[] = {
        {"type library id", &kLibId, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"interface id", &kIZeloOleDocument, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"event interface id", &kEventsAsClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"GUID_NULL", &GUID_NULL, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"factory asked for IDispatch", &kPdf, &IID_IDispatch, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        void* out = reinterpret_cast<void*>(0x1);
        // Ids that are not document classes give CLASS_E_CLASSNOTAVAILABLE. A real class asked for
        // an interface other than IClassFactory gives E_NOINTERFACE. In both cases the output is
        // cleared and no lock is left.
        EXPECT_EQ(getClassObject(*c.clsid, *c.iid, &out), c.expected) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
        EXPECT_EQ(canUnloadNow(), S_OK) << c.name << " changed the lock count";
    }
    // A null output pointer is rejected before any factory is made.
    EXPECT_EQ(getClassObject(kTif, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(ServerExports, LockServerCountsEachCall)
{
    ComPtr<IClassFactory> factory = Factory(kTif);
    ASSERT_TRUE(factory);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    // Two TRUE calls and one FALSE call leave a net count of one lock, which stays after the
    // factory itself is gone.
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory.Reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    ComPtr<IClassFactory> again = Factory(kTif);
    // A different factory drops that last lock, so the count is server-wide rather than per
    // factory. TearDown then finds the server unloadable.
    EXPECT_EQ(again->LockServer(FALSE), S_OK);
}

TEST_F(ServerExports, FactoryAnswersOnlyIUnknownAndIClassFactory)
{
    ComPtr<IClassFactory> factory = Factory(kPdf);
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(factory->QueryInterface(IID_IUnknown, unknown.Out()), S_OK);
    // IUnknown is answered with the factory's own pointer.
    EXPECT_EQ(unknown.Get(), static_cast<IUnknown*>(factory.Get()));
    ComPtr<IUnknown> other;
    EXPECT_EQ(factory->QueryInterface(IID_IDispatch, other.Out()), E_NOINTERFACE);
    EXPECT_FALSE(other);
    // A null output pointer gives E_POINTER.
    EXPECT_EQ(factory->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(ServerExports, DocumentObjectHoldsTheServer)
{
    ComPtr<IUnknown> object;
    {
        ComPtr<IClassFactory> factory = Factory(kPdf);
        // The factory is released at the end of this block, so only the object is left to hold the
        // lock afterwards.
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.Out()), S_OK);
    }
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    object.Reset();
    EXPECT_EQ(canUnloadNow(), S_OK);
}

TEST_F(ServerExports, CreateInstanceArguments)
{
    ComPtr<IClassFactory> factory = Factory(kTif);
    // A null output pointer is rejected before an object is made.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
    ComPtr<IUnknown> outer;
    // Any IUnknown will do as the outer object. A memory stream is used only to have one.
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, reinterpret_cast<IStream**>(outer.Out())), S_OK);
    ComPtr<IDispatch> refused;
    // When an outer unknown is given, only IUnknown may be asked for. Any other id gives
    // E_INVALIDARG and a cleared output.
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IDispatch, refused.Out()), E_INVALIDARG);
    EXPECT_FALSE(refused);
    ComPtr<IUnknown> noSuch;
    // The document object does not implement IClassFactory.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, noSuch.Out()), E_NOINTERFACE);
    EXPECT_FALSE(noSuch);
}

// Every interface id of the object's table and the one it shares a pointer with.
TEST_F(ServerExports, QueryInterfaceIdentities)
{
    ComPtr<IClassFactory> factory = Factory(kTif);
    ComPtr<IUnknown> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.Out()), S_OK);

    struct Pair {
        const char* name;
        const IID* a;
        // Each pair must come back as one pointer. An interface and the one it derives from share
        // a single table.
        const IID* b;
    } same[] = {
        {"IPersistStream / IPersistStreamInit", &IID_IPersistStream, &IID_IPersistStreamInit},
        {"IPersist / IPersistStreamInit", &IID_IPersist, &IID_IPersistStreamInit},
        {"IOleWindow / IOleInPlaceObject", &IID_IOleWindow, &IID_IOleInPlaceObject},
        {"IDispatch / IZeloOleDocument", &IID_IDispatch, &kIZeloOleDocument},
        {"IProvideClassInfo / IProvideClassInfo2", &IID_IProvideClassInfo, &IID_IProvideClassInfo2},
    };
    for (const Pair& p : same) {
        ComPtr<IUnknown> a, b;
        ASSERT_EQ(object->QueryInterface(*p.a, a.Out()), S_OK) << p.name;
        ASSERT_EQ(object->QueryInterface(*p.b, b.Out()), S_OK) << p.name;
        EXPECT_EQ(a.Get(), b.Get()) << p.name;
    }

    // These 17 ids must each give a different pointer, and each must lead back to the object's own
    // IUnknown.
    const IID* distinct[] = {&kIZeloOleDocument,         &IID_IPersistStorage,      &IID_IPersistStreamInit,
                             &IID_IPersistFile,          &IID_IProvideClassInfo2,   &IID_IConnectionPointContainer,
                             &IID_IEnumConnectionPoints, &IID_IConnectionPoint,     &IID_ISupportErrorInfo,
                             &IID_IObjectSafety,         &IID_IOleObject,           &IID_IOleInPlaceObject,
                             &IID_IOleInPlaceActiveObject, &IID_IOleCommandTarget,  &IID_IOleDocument,
                             &IID_IOleDocumentView,      &IID_IRunnableObject};
    std::vector<void*> seen;
    for (const IID* iid : distinct) {
        ComPtr<IUnknown> p;
        ASSERT_EQ(object->QueryInterface(*iid, p.Out()), S_OK);
        // Each interface leads back to the same identity.
        ComPtr<IUnknown> identity;
        ASSERT_EQ(p->QueryInterface(IID_IUnknown, identity.Out()), S_OK);
        EXPECT_EQ(identity.Get(), object.Get());
        // The pointer is compared with every earlier one, so any two ids sharing a pointer fail.
        for (void* s : seen)
            EXPECT_NE(s, static_cast<void*>(p.Get()));
        seen.push_back(p.Get());
    }
    // The size confirms the loop reached all 17 ids rather than stopping early.
    EXPECT_EQ(seen.size(), 17u);

    ComPtr<IUnknown> none;
    EXPECT_EQ(object->QueryInterface(IID_IClassFactory, none.Out()), E_NOINTERFACE);
    EXPECT_FALSE(none);
    // A null output pointer gives E_POINTER.
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

// A minimal controlling unknown that counts its references and forwards
// nothing: enough to see where the inner object delegates.
class OuterUnknown : public IUnknown {
public:
    // This answers IUnknown with itself. Once inner is set, every other id is forwarded there, and
    // before that it returns E_NOINTERFACE.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        ++queries;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (inner)
            return inner->QueryInterface(riid, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    // Release never deletes, because the object lives on the stack. refs starts at 1 for that
    // stack reference.
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }
    IUnknown* inner = nullptr;
    int refs = 1;
    int queries = 0;
};

TEST_F(ServerExports, AggregationDelegatesToTheOuterUnknown)
{
    ComPtr<IClassFactory> factory = Factory(kZelf);
    OuterUnknown outer;
    IUnknown* inner = nullptr;
    // With an outer unknown present, CreateInstance must return the inner, non-delegating unknown.
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    ASSERT_NE(inner, nullptr);
    EXPECT_NE(inner, static_cast<IUnknown*>(&outer)) << "the inner unknown must be returned";
    // From here on, the outer's QueryInterface forwards other ids to the inner object, as a real
    // aggregator would.
    outer.inner = inner;

    IDispatch* dispatch = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    int refsBefore = outer.refs;
    dispatch->AddRef();
    // References taken through an inner interface are counted on the outer unknown.
    EXPECT_EQ(outer.refs, refsBefore + 1) << "AddRef on an inner interface goes to the outer unknown";
    dispatch->Release();

    IUnknown* identity = nullptr;
    ASSERT_EQ(dispatch->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    // Asking an inner interface for IUnknown must reach the outer unknown, so identity stays with
    // the aggregate.
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    identity->Release();
    dispatch->Release();

    // Only the inner unknown keeps the inner object's own count, so this release destroys it. The
    // expected final 1 means every reference taken through the dispatch pointer went to, and came
    // back from, the outer.
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(outer.refs, 1);
}

TEST_F(ServerExports, IdentityInterfaces)
{
    ComPtr<IClassFactory> factory = Factory(kPdf);
    ComPtr<IUnknown> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.Out()), S_OK);

    ComPtr<IProvideClassInfo2> info;
    ASSERT_EQ(object->QueryInterface(IID_IProvideClassInfo2, info.Out()), S_OK);
    GUID guid = GUID_NULL;
    // The default source dispatch interface is the events interface.
    EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), S_OK);
    EXPECT_TRUE(IsEqualGUID(guid, kEvents));
    // Only the default-source kind is accepted, so kind 2 gives E_INVALIDARG.
    EXPECT_EQ(info->GetGUID(2, &guid), E_INVALIDARG);
    EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, nullptr), E_POINTER);

    ComPtr<ISupportErrorInfo> errors;
    ASSERT_EQ(object->QueryInterface(IID_ISupportErrorInfo, errors.Out()), S_OK);
    // Rich error information is claimed only for the object's own dispatch interface, not for
    // plain IDispatch.
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(kIZeloOleDocument), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IDispatch), E_FAIL);

    ComPtr<IObjectSafety> safety;
    ASSERT_EQ(object->QueryInterface(IID_IObjectSafety, safety.Out()), S_OK);
    struct Get {
        const IID* iid;
        HRESULT hr;
        DWORD enabled;
    } gets[] = {{&IID_IDispatch, S_OK, 1},         {&IID_IPersistPropertyBag, S_OK, 2},
                {&IID_IPersistStreamInit, S_OK, 2}, {&IID_IPersistStorage, S_OK, 2},
                {&IID_IPersistMemory, S_OK, 2},     {&IID_IPersistFile, E_NOINTERFACE, 0}};
    for (const Get& g : gets) {
        DWORD supported = 0, enabled = 0;
        EXPECT_EQ(safety->GetInterfaceSafetyOptions(*g.iid, &supported, &enabled), g.hr);
        // Supported is reported as bits 1 and 2 for every id, including IPersistFile, which
        // returns E_NOINTERFACE.
        EXPECT_EQ(supported, 3u);
        if (g.hr == S_OK) {
            // IDispatch reports bit 1 enabled, and the persistence interfaces report bit 2.
            EXPECT_EQ(enabled, g.enabled);
        }
    }
    DWORD d = 0;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &d), E_POINTER);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &d, nullptr), E_POINTER);

    struct Set {
        const IID* iid;
        DWORD mask, enabled;
        HRESULT hr;
    } sets[] = {{&IID_IDispatch, 1, 1, S_OK},           {&IID_IDispatch, 3, 3, E_FAIL},
                {&IID_IDispatch, 2, 2, E_FAIL},         {&IID_IPersistStorage, 2, 2, S_OK},
                {&IID_IPersistMemory, 2, 2, S_OK},      {&IID_IPersistStorage, 1, 1, E_FAIL},
                {&IID_IPersistFile, 0, 0, S_OK},        {&IID_IPersistFile, 2, 2, E_FAIL}};
    // A set succeeds only when the mask asks for exactly the bit that interface reports as
    // enabled. For example, IDispatch accepts 1 but not 2 or 3. IPersistFile accepts only an empty
    // mask.
    for (const Set& s : sets)
        EXPECT_EQ(safety->SetInterfaceSafetyOptions(*s.iid, s.mask, s.enabled), s.hr);

    ComPtr<IRunnableObject> runnable;
    ASSERT_EQ(object->QueryInterface(IID_IRunnableObject, runnable.Out()), S_OK);
    CLSID running = GUID_NULL;
    EXPECT_EQ(runnable->GetRunningClass(&running), S_OK);
    EXPECT_TRUE(IsEqualCLSID(running, kPdf));
    // A null output is accepted here with S_OK rather than rejected.
    EXPECT_EQ(runnable->GetRunningClass(nullptr), S_OK);
    // The object always reports that it is running, and Run and SetContainedObject succeed without
    // needing a bind context.
    EXPECT_TRUE(runnable->IsRunning());
    EXPECT_EQ(runnable->Run(nullptr), S_OK);
    EXPECT_EQ(runnable->SetContainedObject(TRUE), S_OK);
}

TEST_F(ServerExports, LockRunningHoldsTheServerBeyondTheObject)
{
    {
        ComPtr<IClassFactory> factory = Factory(kPdf);
        ComPtr<IRunnableObject> runnable;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IRunnableObject, runnable.Out()), S_OK);
        // The running lock is taken on the server, so it outlives both the object and the factory
        // leaving this block.
        EXPECT_EQ(runnable->LockRunning(TRUE, FALSE), S_OK);
    }
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    ComPtr<IClassFactory> factory = Factory(kPdf);
    ComPtr<IRunnableObject> runnable;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IRunnableObject, runnable.Out()), S_OK);
    // A different object releases that lock, which shows the count is kept for the module and not
    // per object. Without this call, TearDown would report a leak.
    EXPECT_EQ(runnable->LockRunning(FALSE, FALSE), S_OK);
}

TEST_F(ServerExports, ClassIdOfEachDocumentClass)
{
    for (const CLSID* clsid : {&kTif, &kZelf, &kPdf}) {
        ComPtr<IClassFactory> factory = Factory(*clsid);
        ComPtr<IPersistFile> file;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPersistFile, file.Out()), S_OK);
        CLSID got = GUID_NULL;
        // Each class's object reports its own class id through IPersistFile.
        EXPECT_EQ(file->GetClassID(&got), S_OK);
        EXPECT_TRUE(IsEqualCLSID(got, *clsid));
        // A null output is tolerated with S_OK.
        EXPECT_EQ(file->GetClassID(nullptr), S_OK);
    }
}

} // namespace
