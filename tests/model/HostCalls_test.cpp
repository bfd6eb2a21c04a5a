// What an engine asks of its host page through the viewer, the page-list
// outline, and the password prompt.
#include "support/ZeloTest.h"

#include <map>
#include <memory>

#include "model/TestEngine.h"
#include "platform/Platform.h"

namespace {

// A host dispatch object with "IsNoCopy", "ShowUIMessage" and
// "CloseUIMessage" members, recording the calls it receives.
class FakeHost : public IDispatch {
public:
    // When false, GetIDsOfNames denies IsNoCopy, standing for a host without that member.
    bool hasIsNoCopy = true;
    // VariantCopy copies this out on every IsNoCopy call. The destructor clears it, except for
    // by-reference values, which the test empties first.
    VARIANT isNoCopy;          // returned by IsNoCopy
    HRESULT isNoCopyResult = S_OK;
    std::vector<std::u16string> calls;
    std::vector<std::u16string> messages;
    // Flags of the most recent Invoke, used to check how IsNoCopy was called.
    WORD lastFlags = 0;

    FakeHost() { VariantInit(&isNoCopy); }
    ~FakeHost() { VariantClear(&isNoCopy); }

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
    // Counts without deleting, since the object lives on the stack. refs back at 1 shows that
    // every AddRef was matched by a Release.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTypeInfoCount(UINT* n) override
    {
        *n = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Only the first name is looked up, and the three members map to IDs 1 to 3.
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* id) override
    {
        std::u16string name(names[0]);
        if (name == u"IsNoCopy" && hasIsNoCopy)
            *id = 1;
        else if (name == u"ShowUIMessage")
            *id = 2;
        else if (name == u"CloseUIMessage")
            *id = 3;
        else
            return DISP_E_UNKNOWNNAME;
        return S_OK;
    }
    // Any ID other than 1 and 2 is taken as CloseUIMessage, which accepts no arguments.
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override
    {
        lastFlags = flags;
        if (id == 1) {
            calls.push_back(u"IsNoCopy");
            if (FAILED(isNoCopyResult))
                return isNoCopyResult;
            return VariantCopy(result, &isNoCopy);
        }
        if (id == 2) {
            calls.push_back(u"ShowUIMessage");
            // Only a single string argument is recorded as a message.
            if (params->cArgs == 1 && V_VT(&params->rgvarg[0]) == VT_BSTR)
                messages.push_back(V_BSTR(&params->rgvarg[0]));
            return S_OK;
        }
        calls.push_back(u"CloseUIMessage");
        return params->cArgs == 0 ? S_OK : DISP_E_BADPARAMCOUNT;
    }
    ULONG refs = 1;
};

// Gives the engine a host dispatch object, with an AddRef on each request that the engine must
// balance, and counts Refresh calls. The windows and the instance are all null.
class FakeOwner : public EngineOwner {
public:
    IDispatch* host = nullptr;
    HWND GetViewWindow() override { return nullptr; }
    HWND GetPageWindow() override { return nullptr; }
    HINSTANCE GetInstance() override { return nullptr; }
    IDispatch* GetHostDispatch() override
    {
        if (host)
            host->AddRef();
        return host;
    }
    IDispatch* GetCommandBars() override { return nullptr; }
    void Refresh() override { ++refreshes; }
    int refreshes = 0;
};

// CanCopy is FALSE only when IsNoCopy answers a nonzero value: a true VT_BOOL, I4 1, a
// by-reference I2 of 5, or a by-reference VARIANT holding true. A missing or failing member, a
// string, or 0x10000, whose low 16 bits are 0, leave copying allowed.
TEST(HostCalls, CanCopyFollowsTheHostsIsNoCopy)
{
    // Declared outside the loop so that by-reference variants point at storage that outlasts each
    // case.
    short byRefValue = 0;
    VARIANT inner;
    VariantInit(&inner);
    struct Case {
        const char* name;
        VARTYPE type;
        int value;
        bool hasMember;
        HRESULT invokeResult;
        BOOL expected;
    } cases[] = {
        {"VARIANT_TRUE", VT_BOOL, VARIANT_TRUE, true, S_OK, FALSE},
        {"VARIANT_FALSE", VT_BOOL, VARIANT_FALSE, true, S_OK, TRUE},
        {"I4 1", VT_I4, 1, true, S_OK, FALSE},
        {"I2 0", VT_I2, 0, true, S_OK, TRUE},
        {"I4 0x10000 reads its low 16 bits", VT_I4, 0x10000, true, S_OK, TRUE},
        {"a string counts as 0", VT_BSTR, 0, true, S_OK, TRUE},
        {"no such member", VT_BOOL, VARIANT_TRUE, false, S_OK, TRUE},
        {"failing member", VT_BOOL, VARIANT_TRUE, true, E_FAIL, TRUE},
        {"I2 by reference", VT_I2 | VT_BYREF, 5, true, S_OK, FALSE},
        {"VARIANT by reference holding TRUE", VT_VARIANT | VT_BYREF, VARIANT_TRUE, true, S_OK, FALSE},
    };
    for (const Case& c : cases) {
        FakeHost host;
        host.hasIsNoCopy = c.hasMember;
        host.isNoCopyResult = c.invokeResult;
        if (c.type == VT_BSTR) {
            V_VT(&host.isNoCopy) = VT_BSTR;
            // Although the text is "1", the case table expects a string to count as 0.
            V_BSTR(&host.isNoCopy) = SysAllocString(u"1");
        } else if (c.type == (VT_I2 | VT_BYREF)) {
            byRefValue = static_cast<short>(c.value);
            V_VT(&host.isNoCopy) = VT_I2 | VT_BYREF;
            V_I2REF(&host.isNoCopy) = &byRefValue;
        } else if (c.type == (VT_VARIANT | VT_BYREF)) {
            V_VT(&inner) = VT_BOOL;
            V_BOOL(&inner) = static_cast<VARIANT_BOOL>(c.value);
            V_VT(&host.isNoCopy) = VT_VARIANT | VT_BYREF;
            V_VARIANTREF(&host.isNoCopy) = &inner;
        } else {
            V_VT(&host.isNoCopy) = c.type;
            // V_I4 writes all four bytes, so VT_BOOL and VT_I2 read their low 16 bits from the
            // same value.
            V_I4(&host.isNoCopy) = c.value;
        }
        FakeOwner owner;
        owner.host = &host;
        TestEngine engine;
        engine.SetOwner(&owner);
        EXPECT_EQ(engine.CanCopy(), c.expected) << c.name;
        if (c.hasMember) {
            EXPECT_EQ(host.lastFlags, DISPATCH_METHOD | DISPATCH_PROPERTYGET) << c.name;
        }
        EXPECT_EQ(host.refs, 1u) << c.name << ": the host reference was released";
        // Emptying the type keeps VariantClear in the destructor away from the pointed-at storage.
        if (V_VT(&host.isNoCopy) & VT_BYREF)
            V_VT(&host.isNoCopy) = VT_EMPTY; // points at our locals
    }
    // With no owner, or an owner that gives no host dispatch, copying is allowed.
    TestEngine alone;
    EXPECT_TRUE(alone.CanCopy()) << "without an owner";
    FakeOwner noHost;
    alone.SetOwner(&noHost);
    EXPECT_TRUE(alone.CanCopy()) << "an owner without a host dispatch";
}

TEST(HostCalls, UIMessagesGoToTheHost)
{
    FakeHost host;
    FakeOwner owner;
    owner.host = &host;
    TestEngine engine;
    engine.ShowUIMessage(u"without owner"); // nothing to call, nothing happens
    engine.SetOwner(&owner);
    engine.ShowUIMessage(u"正在导出...");
    engine.CloseUIMessage();
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[0], u"ShowUIMessage");
    EXPECT_EQ(host.calls[1], u"CloseUIMessage");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], u"正在导出...");
    EXPECT_EQ(host.refs, 1u);
    // An unknown name returns GetIDsOfNames' DISP_E_UNKNOWNNAME unchanged.
    EXPECT_EQ(engine.InvokeHostMethod(u"NoSuchMethod", {}), DISP_E_UNKNOWNNAME);
    engine.RefreshView();
    EXPECT_EQ(owner.refreshes, 1);
    // After ClearOwner a host call gives E_POINTER, and RefreshView no longer reaches the owner,
    // so refreshes stays at 1.
    engine.ClearOwner();
    EXPECT_EQ(engine.InvokeHostMethod(u"CloseUIMessage", {}), E_POINTER);
    engine.RefreshView();
    EXPECT_EQ(owner.refreshes, 1);
}

TEST(PageListOutline, OneItemPerPageTitledWithTheNumber)
{
    // A single page gives no outline. Three pages give three siblings without children, each
    // titled with its 1-based number and pointing at its 0-based page index.
    TestEngine single;
    single.pages = 1;
    EXPECT_EQ(single.GetOutline(), nullptr) << "one page has no outline";

    TestEngine engine;
    engine.pages = 3;
    OutlineItem* item = engine.GetOutline();
    const char16_t* titles[] = {u"第1页", u"第2页", u"第3页"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(std::u16string(item->GetTitle()), titles[i]);
        EXPECT_EQ(item->GetPageIndex(), i);
        EXPECT_FALSE(item->HasTargetPoint());
        EXPECT_EQ(item->GetFirstChild(), nullptr);
        item = item->GetNextSibling();
    }
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(engine.GetOutline(), engine.GetOutline()) << "built once and cached";

    // A long list is freed without recursion.
    TestEngine many;
    many.pages = 200000;
    ASSERT_NE(many.GetOutline(), nullptr);
}

// Drives dialog 117 from a second thread, as a user would: type, then OK or
// Cancel.
struct DialogScript {
    std::vector<std::u16string> answers; // empty string: press Cancel
    int shown = 0;
    // Cleared if OK is ever enabled when a dialog first appears, before any text has been typed.
    bool okDisabledWhenEmpty = true;
    // The edit box's text limit, read each time the dialog is shown.
    int limit = 0;
};

// Polls every 25 ms, up to 200 times (about 5 seconds), for a visible window of the standard
// dialog class with this caption. Returns null if none appears.
HWND WaitForPasswordDialog()
{
    for (int i = 0; i < 200; ++i) {
        HWND dialog = FindWindowW(u"#32770", u"该文件需要口令:");
        if (dialog && IsWindowVisible(dialog))
            return dialog;
        Sleep(25);
    }
    return nullptr;
}

// For each answer, waits for a new dialog and records its state. It then either clicks Cancel, or
// types the answer, sends EN_CHANGE for control 1000 and clicks OK. It returns 1 if a dialog never
// appears.
DWORD WINAPI RunDialogScript(void* param)
{
    auto* script = static_cast<DialogScript*>(param);
    for (const std::u16string& answer : script->answers) {
        HWND dialog = WaitForPasswordDialog();
        if (!dialog)
            return 1;
        ++script->shown;
        HWND edit = GetDlgItem(dialog, 1000);
        HWND ok = GetDlgItem(dialog, IDOK);
        if (IsWindowEnabled(ok))
            script->okDisabledWhenEmpty = false;
        script->limit = static_cast<int>(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0));
        if (answer.empty()) {
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        } else {
            SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(answer.c_str()));
            // Sent in the edit box's name so the dialog sees that text is now present before OK is
            // clicked.
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1000, EN_CHANGE), reinterpret_cast<LPARAM>(edit));
            SendMessageW(ok, BM_CLICK, 0, 0);
        }
        // Waiting until the window is destroyed keeps the next search from finding the closing
        // dialog again.
        while (IsWindow(dialog))
            Sleep(10);
    }
    return 0;
}

class PasswordPrompt : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(zelotest::ProductDll(), nullptr);
        // The dialog template lives in the product DLL.
        InitPlatform(zelotest::ProductDll(), 936, 1, 2052);
    }
    void TearDown() override { ReleasePlatform(); }

    // Runs a load whose attempts accept only `secret`.
    HRESULT Load(DialogScript& script, const std::string& secret, std::vector<std::string>& attempts)
    {
        // The script thread starts before the load, because the load blocks while its dialog is
        // up.
        HANDLE thread = CreateThread(nullptr, 0, RunDialogScript, &script, 0, nullptr);
        TestEngine engine;
        // The attempt accepts only secret; any other password asks for a password again.
        HRESULT hr = engine.LoadWithPasswordPrompts([&](const char* password) {
            attempts.push_back(password);
            return secret == password ? TestEngine::LoadAttempt::Loaded : TestEngine::LoadAttempt::NeedPassword;
        });
        WaitForSingleObject(thread, 10000);
        CloseHandle(thread);
        return hr;
    }
};

// The first attempt is silent, with an empty password, and then comes one attempt per typed
// answer: three attempts for two prompts. OK starts disabled, and the box takes at most 32
// characters.
TEST_F(PasswordPrompt, RightPasswordOnTheSecondPrompt)
{
    DialogScript script;
    script.answers = {u"wrong", u"s3cret"};
    std::vector<std::string> attempts;
    EXPECT_EQ(Load(script, "s3cret", attempts), S_OK);
    EXPECT_EQ(script.shown, 2);
    ASSERT_EQ(attempts.size(), 3u);
    EXPECT_EQ(attempts[0], "") << "the first attempt is silent, with an empty password";
    EXPECT_EQ(attempts[1], "wrong");
    EXPECT_EQ(attempts[2], "s3cret");
    EXPECT_TRUE(script.okDisabledWhenEmpty);
    EXPECT_EQ(script.limit, 32);
}

// With three wrong answers the load stops after the third prompt: four attempts counting the
// silent one, then E_FAIL. Cancel ends at once, after only the silent attempt.
TEST_F(PasswordPrompt, ThreePromptsAtMostAndCancelStops)
{
    DialogScript wrong;
    wrong.answers = {u"a", u"b", u"c"};
    std::vector<std::string> attempts;
    EXPECT_EQ(Load(wrong, "never", attempts), E_FAIL);
    EXPECT_EQ(wrong.shown, 3);
    EXPECT_EQ(attempts.size(), 4u);

    DialogScript cancel;
    cancel.answers = {u""};
    attempts.clear();
    EXPECT_EQ(Load(cancel, "never", attempts), E_FAIL);
    EXPECT_EQ(cancel.shown, 1);
    EXPECT_EQ(attempts.size(), 1u);
}

// What the user typed reaches the attempt whole, as UTF-8: all 32
// characters the box takes, double-byte characters uncut, characters
// outside the code page as themselves rather than "?".
TEST_F(PasswordPrompt, TheTypedTextReachesTheAttemptWhole)
{
    // Each of these 32 characters is one UTF-16 unit.
    const std::u16string cjk32 = u"一二三四五六七八九十甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉戌亥";
    ASSERT_EQ(cjk32.size(), 32u);
    struct Case {
        const char* name;
        std::u16string typed;
        std::string reaches;
    } cases[] = {
        {"32 letters", std::u16string(32, u'z'), std::string(32, 'z')},
        {"32 Chinese characters", cjk32,
         u8"一二三四五六七八九十甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉戌亥"},
        {"characters outside code page 936", u"密码ก한€", u8"密码ก한€"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogScript script;
        script.answers = {c.typed};
        HANDLE thread = CreateThread(nullptr, 0, RunDialogScript, &script, 0, nullptr);
        // The silent first attempt asks for the password; the typed one
        // ends the load either way, so no second prompt waits for an answer.
        std::vector<std::string> attempts;
        TestEngine engine;
        HRESULT hr = engine.LoadWithPasswordPrompts([&](const char* password) {
            attempts.push_back(password);
            if (attempts.size() == 1)
                return TestEngine::LoadAttempt::NeedPassword;
            return c.reaches == password ? TestEngine::LoadAttempt::Loaded : TestEngine::LoadAttempt::Failed;
        });
        WaitForSingleObject(thread, 10000);
        CloseHandle(thread);
        // S_OK only if the converted text equalled reaches; a mismatch returns Failed and the load
        // ends without success.
        EXPECT_EQ(hr, S_OK);
        ASSERT_EQ(attempts.size(), 2u);
        EXPECT_EQ(attempts[1], c.reaches);
    }
}

// A Failed attempt ends the load at once with E_FAIL: one call and no prompt.
TEST(PasswordAttempts, OtherFailuresEndAtOnce)
{
    TestEngine engine;
    int calls = 0;
    EXPECT_EQ(engine.LoadWithPasswordPrompts([&](const char*) {
        ++calls;
        return TestEngine::LoadAttempt::Failed;
    }),
              E_FAIL);
    EXPECT_EQ(calls, 1);
}

} // namespace
