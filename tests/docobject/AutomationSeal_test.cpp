// Sealing by script in an activated view, through IDispatch as a page
// script calls it: bad input refused with the specified HRESULT, no dialog
// with IsShowUI 0 and the document untouched; explicit page and position
// with IsShowUI 0 seal the file, which zelo-seal and pdfsig then verify.
// With IsShowUI 1 the signing layer's message is the seal message box.
#include "support/ZeloTest.h"

#include <algorithm>

#include "docobject/ZeloInterfaces.h"
#include "support/ComPtr.h"
#include "support/DialogDriver.h"
#include "support/RegistryTools.h"
#include "support/TestContainer.h"
#include "tests/engines/pdf/SealTestSupport.h"
#include "tests/seals/EkeyFixtures.h"
#include "platform/Platform.h"
#include "resources/zelocmnres/CommonResourceIds.h"
#include "tests/dialogs/DialogTestSupport.h"

namespace {

using sealtest::SealCertificate;
using zelotest::TestContainer;

const CLSID kPdf = {0x5C3A7152, 0x2B6D, 0x4e19, {0xA7, 0xC3, 0x48, 0xF1, 0xD2, 0x6B, 0x0E, 0x95}};
constexpr const char* kPassword = "secret-1";

// Builds a BSTR VARIANT that owns a freshly allocated string. CallMethod clears top-level BSTRs
// after the call, so callers do not free it themselves.
VARIANT Text(const WCHAR* text)
{
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocString(text);
    return v;
}
// VT_I2 and VT_BOOL go into the 16-bit slot and every other type into the 32-bit one. So Int(-1,
// VT_BOOL) stores VARIANT_TRUE, and a value like 0x7FFFFFFF only survives as VT_I4.
VARIANT Int(LONG value, VARTYPE type = VT_I4)
{
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = type;
    if (type == VT_I2 || type == VT_BOOL)
        V_I2(&v) = static_cast<SHORT>(value);
    else
        V_I4(&v) = value;
    return v;
}
// This is the standard Automation form of an omitted optional argument, VT_ERROR carrying
// DISP_E_PARAMNOTFOUND; the "position missing" case puts two of them where x and y belong.
VARIANT Missing()
{
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_ERROR;
    V_ERROR(&v) = DISP_E_PARAMNOTFOUND;
    return v;
}
// Builds a VT_VARIANT|VT_BYREF argument, the way a script variable passed by reference arrives.
// The target must outlive the call, and RefTo(nullptr) builds the null reference that one
// bad-input case sends.
VARIANT RefTo(VARIANT* target)
{
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&v) = target;
    return v;
}

// A method through Invoke, arguments in positional order.
HRESULT CallMethod(IDispatch* document, const WCHAR* name, std::vector<VARIANT> args)
{
    // GetIDsOfNames takes a non-const name array, hence the cast; the name is only read.
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 0;
    // An unknown member name fails here, and that HRESULT is returned without any Invoke.
    HRESULT hr = document->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(hr))
        return hr;
    // IDispatch expects rgvarg last argument first. With the ten arguments of Request, IsShowUI
    // lands at index 0 and the signer at index 9.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    // There are no named arguments, so every argument is positional and the named-DISPID array
    // stays null.
    DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    VARIANT result;
    VariantInit(&result);
    // It is zeroed so the three SysFreeString calls below only see null, which SysFreeString
    // ignores, when Invoke fills nothing.
    EXCEPINFO exception = {};
    UINT argError = 0;
    hr = document->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &exception, &argError);
    // A failing member reaches the caller as an exception holding its HRESULT.
    if (hr == DISP_E_EXCEPTION)
        hr = exception.scode;
    // Invoke may fill these strings when it reports DISP_E_EXCEPTION; they are freed whatever the
    // outcome.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    // Only top-level BSTRs made by Text are cleared. By-reference VARIANTs point at caller storage
    // and are left alone.
    for (VARIANT& v : args)
        if (V_VT(&v) == VT_BSTR)
            VariantClear(&v);
    return hr;
}

// The arguments follow the ten-field order that Request builds.
HRESULT AddFromLocal(IDispatch* document, std::vector<VARIANT> args)
{
    return CallMethod(document, u"AddSecSignFromLocal", std::move(args));
}

// Watches the test thread for top-level windows that were not there when
// it started (dialogs, message boxes) and closes each one it finds.
class NewWindowWatch {
public:
    // Visible windows of the calling thread are snapshotted before the watcher starts, so windows
    // already open, like the container's, are never reported. The watcher then polls until Stop.
    NewWindowWatch() : thread_(GetCurrentThreadId())
    {
        EnumThreadWindows(thread_, Collect, reinterpret_cast<LPARAM>(&before_));
        // This is a manual-reset event, initially unsignalled; Run tests it every 20 ms and Stop
        // sets it.
        stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        watcher_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    // The destructor calls Stop, so a watch abandoned by a failing ASSERT still ends its thread
    // before the members it reads are destroyed.
    ~NewWindowWatch() { Stop(); }
    // The titles of the windows that appeared.
    std::string Stop()
    {
        // watcher_ is nulled after the first stop, so a later call, such as the destructor after
        // an explicit Stop, only returns seen_.
        if (watcher_) {
            SetEvent(stop_);
            // The watcher writes seen_ and before_ without a lock, so seen_ is returned only after
            // this wait, which is capped at ten seconds.
            WaitForSingleObject(watcher_, 10000);
            CloseHandle(watcher_);
            CloseHandle(stop_);
            watcher_ = nullptr;
        }
        return seen_;
    }

private:
    // This is the EnumThreadWindows callback. It keeps visible windows only, so hidden helper
    // windows never count as new, and it returns TRUE so enumeration continues.
    static BOOL CALLBACK Collect(HWND window, LPARAM list)
    {
        if (IsWindowVisible(window))
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        return TRUE;
    }
    // Each 20 ms timeout of the wait is one enumeration pass; the loop ends once the stop event is
    // signalled.
    static DWORD WINAPI Run(void* self)
    {
        auto* watch = static_cast<NewWindowWatch*>(self);
        while (WaitForSingleObject(watch->stop_, 20) != WAIT_OBJECT_0) {
            std::vector<HWND> now;
            EnumThreadWindows(watch->thread_, Collect, reinterpret_cast<LPARAM>(&now));
            for (HWND window : now) {
                // Windows from the first snapshot, or already reported on an earlier pass, are
                // skipped.
                if (std::find(watch->before_.begin(), watch->before_.end(), window) != watch->before_.end())
                    continue;
                // Each new window adds its quoted title and a space; an untitled one still adds an
                // empty pair of quotes. So any appearance at all makes Stop return a non-empty
                // string.
                watch->seen_ += "\"" + zelotest::Narrow(zelotest::WindowText(window)) + "\" ";
                // The window is remembered so that, if it outlives the close messages, it is
                // reported once only.
                watch->before_.push_back(window);
                // Both a Cancel click and WM_CLOSE are posted rather than sent. The watcher never
                // blocks on the test thread, which may be inside a modal loop and handles them
                // when it pumps.
                PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                PostMessageW(window, WM_CLOSE, 0, 0);
            }
        }
        return 0;
    }

    // This is the thread whose windows are enumerated, taken from the constructing thread, which
    // is the test thread.
    DWORD thread_;
    std::vector<HWND> before_;
    std::string seen_;
    HANDLE stop_ = nullptr;
    HANDLE watcher_ = nullptr;
};

class AutomationSeal : public ::testing::Test {
protected:
    // The suite-wide state is built once. Each failure is only recorded in a flag or an empty
    // original_, and every SetUp asserts on those, so each test fails on its own line instead of
    // the suite aborting.
    static void SetUpTestSuite()
    {
        SealCertificate::SetUp();
        dir_ = new zelotest::ScratchDir("automation-seal");
        // registered_ is true only when the registration tool exits with 0.
        registered_ = zelotest::RunRegsvr32(false, dir_->HostPath()).exitCode == 0;
        // The seal package is protected by kPassword, which the passing requests send literally as
        // "secret-1".
        packageReady_ = sealtest::WriteRingSealPackage(*dir_, u"合同专用章", u"测试单位", "SN-13", kPassword);
        // original_ is the reference that every save expected to be unchanged is compared with,
        // byte by byte.
        original_ = zelotest::ReadHostFile(zelotest::SourceDir() + "/samples/sample.pdf");
    }
    // Teardown runs in the reverse order of setup: the scratch directory goes first, then the
    // certificates.
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
        SealCertificate::TearDown();
    }
    // Every test starts from a fresh copy of the sample written as in.pdf, so a seal from an
    // earlier test never carries over.
    void SetUp() override
    {
        ASSERT_TRUE(registered_);
        ASSERT_TRUE(SealCertificate::Ready());
        ASSERT_TRUE(packageReady_);
        ASSERT_FALSE(original_.empty());
        ASSERT_TRUE(zelotest::WriteHostFile(dir_->HostFile("in.pdf"), original_));
        // Created through the registry, as a page creates it, then loaded and
        // activated in the container.
        ASSERT_EQ(CoCreateInstance(kPdf, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, document_.Out()), S_OK);
        ComPtr<IPersistFile> file;
        ASSERT_EQ(document_->QueryInterface(IID_IPersistFile, file.Out()), S_OK);
        // The file is loaded read-only; SavedBytes later writes copies under other names.
        ASSERT_EQ(file->Load(dir_->Path("in.pdf").c_str(), STGM_READ), S_OK);
        ASSERT_EQ(container_.Host(document_.Get()), S_OK);
        // Pumping lets the activation messages settle before any counting starts.
        TestContainer::Pump(100);
        // The host commands seen so far are counted, so later checks look only at commands that
        // arrive after the load.
        commandsBefore_ = container_.frameCommands.size();
    }
    void TearDown() override
    {
        // The container is closed only if it still holds an object, then the dispatch pointer is
        // released.
        if (container_.Object())
            container_.Close();
        document_.Reset();
    }

    // The document as its own save writes it now.
    std::vector<unsigned char> SavedBytes(const std::string& name)
    {
        ComPtr<IPersistFile> file;
        EXPECT_EQ(document_->QueryInterface(IID_IPersistFile, file.Out()), S_OK);
        // Saving with fRemember FALSE writes a copy under the given name without making it the
        // document's current file. The bytes of that copy are then read back from the host side.
        EXPECT_EQ(file->Save(dir_->Path(name).c_str(), FALSE), S_OK);
        return zelotest::ReadHostFile(dir_->HostFile(name));
    }

    // password, page, x and y are VARIANTs so cases can send wrong types, missing values or
    // references. time is always empty text, IsUserSetPosition 1, IsPromptSelectSign 0, and the
    // last element, IsShowUI, is 0.
    static std::vector<VARIANT> Request(const WCHAR* signer, const WCHAR* package, VARIANT password, VARIANT page,
                                        VARIANT x, VARIANT y)
    {
        // signer, file, time, password, IsUserSetPosition, page, x, y,
        // IsPromptSelectSign, IsShowUI
        return {Text(signer), Text(package), Text(u""), password, Int(1), page, x, y, Int(0), Int(0)};
    }

    static inline zelotest::ScratchDir* dir_ = nullptr;
    static inline bool registered_ = false;
    static inline bool packageReady_ = false;
    static inline std::vector<unsigned char> original_;
    ComPtr<IDispatch> document_;
    TestContainer container_;
    size_t commandsBefore_ = 0; // what the host heard of the load
};

TEST_F(AutomationSeal, BadInputIsRefusedWithoutDialogAndLeavesTheDocumentAlone)
{
    std::u16string package = dir_->Path("seal.esp");
    std::u16string missing = dir_->Path("no-such.esp");
    VARIANT page0 = Int(0);
    // Each case is a full request that differs from a passing one in a single argument; for
    // example, "huge page" only changes page to 0x7FFFFFFF. E_INVALIDARG marks argument errors,
    // and E_FAIL marks failures opening the package or checking the password.
    struct Case {
        const char* name;
        std::vector<VARIANT> args;
        HRESULT expected;
    };
    std::vector<Case> cases;
    cases.push_back({"empty signer", Request(u"", package.c_str(), Text(u"secret-1"), Int(0), Int(100), Int(400)),
                     E_INVALIDARG});
    cases.push_back({"missing package", Request(u"s", missing.c_str(), Text(u"secret-1"), Int(0), Int(100), Int(400)),
                     E_FAIL});
    cases.push_back({"empty package name", Request(u"s", u"", Text(u"secret-1"), Int(0), Int(100), Int(400)),
                     E_FAIL});
    cases.push_back({"wrong password", Request(u"s", package.c_str(), Text(u"wrong-pw"), Int(0), Int(100), Int(400)),
                     E_FAIL});
    cases.push_back({"password of the wrong type",
                     Request(u"s", package.c_str(), Int(12345678), Int(0), Int(100), Int(400)), E_FAIL});
    cases.push_back({"negative page", Request(u"s", package.c_str(), Text(u"secret-1"), Int(-1), Int(100), Int(400)),
                     E_INVALIDARG});
    cases.push_back({"huge page", Request(u"s", package.c_str(), Text(u"secret-1"), Int(0x7FFFFFFF), Int(100),
                                          Int(400)),
                     E_INVALIDARG});
    cases.push_back({"page as text", Request(u"s", package.c_str(), Text(u"secret-1"), Text(u"0"), Int(100), Int(400)),
                     E_INVALIDARG});
    cases.push_back({"position off the page", Request(u"s", package.c_str(), Text(u"secret-1"), Int(0), Int(5000),
                                                      Int(400)),
                     E_INVALIDARG});
    cases.push_back({"position below the page", Request(u"s", package.c_str(), Text(u"secret-1"), Int(0), Int(100),
                                                        Int(-20)),
                     E_INVALIDARG});
    cases.push_back({"position missing", Request(u"s", package.c_str(), Text(u"secret-1"), Int(0), Missing(),
                                                 Missing()),
                     E_INVALIDARG});
    cases.push_back({"null by-reference page", Request(u"s", package.c_str(), Text(u"secret-1"), RefTo(nullptr),
                                                       Int(100), Int(400)),
                     E_INVALIDARG});
    (void)page0;
    // Every case gets a fresh watch, the call and a short pump so a queued dialog could appear. It
    // then checks that nothing showed, the document is not dirty and the host heard no new
    // command.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewWindowWatch watch;
        EXPECT_EQ(AddFromLocal(document_.Get(), c.args), c.expected);
        TestContainer::Pump(50);
        EXPECT_EQ(watch.Stop(), "") << "a dialog appeared with IsShowUI 0";
        ComPtr<IPersistFile> file;
        ASSERT_EQ(document_->QueryInterface(IID_IPersistFile, file.Out()), S_OK);
        EXPECT_EQ(file->IsDirty(), S_FALSE);
        EXPECT_EQ(container_.frameCommands.size(), commandsBefore_) << "no seal-added notice";
    }
    // After all twelve cases, a save still yields exactly the original bytes.
    EXPECT_EQ(SavedBytes("after-bad-input.pdf"), original_);
}

// Signing itself asks nothing of a caller that wants no user interface:
// with several certificates there is no one to choose, with none nothing
// to sign with.  Both fail the call, with no dialog and the document as it
// was.
TEST_F(AutomationSeal, SigningWithoutUserInterfaceNeverAsks)
{
    std::u16string package = dir_->Path("seal.esp");
    struct Case {
        const char* name;
        bool secondCertificate;
    } cases[] = {{"several certificates", true}, {"no certificate", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case adds a second certificate to the store; the second empties the store, and
        // the clear tool must exit with 0.
        if (c.secondCertificate)
            ASSERT_TRUE(sealtest::MakeCertificate(SealCertificate::Dir(), "other", "Other Signer"));
        else
            ASSERT_EQ(sealtest::CertTool("clear"), 0);
        NewWindowWatch watch;
        EXPECT_EQ(AddFromLocal(document_.Get(), Request(u"s", package.c_str(), Text(u"secret-1"), Int(0), Int(100),
                                                        Int(400))),
                  E_FAIL);
        TestContainer::Pump(50);
        EXPECT_EQ(watch.Stop(), "") << "a dialog appeared with IsShowUI 0";
        ComPtr<IPersistFile> file;
        ASSERT_EQ(document_->QueryInterface(IID_IPersistFile, file.Out()), S_OK);
        EXPECT_EQ(file->IsDirty(), S_FALSE);
        EXPECT_EQ(container_.frameCommands.size(), commandsBefore_) << "no seal-added notice";
        // The certificate store is restored after each case, so the next case and later tests
        // start from the store the suite set up.
        ASSERT_TRUE(SealCertificate::Restore());
    }
    EXPECT_EQ(SavedBytes("after-refused-signing.pdf"), original_);
}

// With the user there, a seal that finds no certificate to sign with says
// so in the seal dialogs' own message box (the custom-drawn frame, the
// template's text control), not in the system's, on this thread; nothing
// else is shown and the document stays as it was.
TEST_F(AutomationSeal, TheSigningLayersMessageIsTheSealMessageBox)
{
    // The platform is initialised only long enough to read the expected caption and text, and is
    // released before the document is called.
    InitPlatform(zelotest::ProductDll(), 936, 1, 2052);
    const std::u16string caption = CommonString(CMNSTR_CAPTION).str();
    const std::u16string expected = CommonString(CMNSTR_CERT_NONE).str();
    ReleasePlatform();
    // With the store empty there is no certificate to sign with.
    ASSERT_EQ(sealtest::CertTool("clear"), 0);
    std::u16string package = dir_->Path("seal.esp");
    std::vector<VARIANT> request =
        Request(u"s", package.c_str(), Text(u"secret-1"), Int(0), Int(100), Int(400));
    // The last element of Request is IsShowUI; setting it to 1 lets the signing layer show its
    // message.
    request.back() = Int(1); // IsShowUI
    // The defaults are the failing values, so if the box never appears every later check fails.
    struct {
        bool frameSkinned = false;
        bool buttonSkinned = false;
        bool systemTextControl = true;
        std::u16string text;
        dialogtest::Picture picture;
    } seen;
    zelotest::DialogDriver driver;
    driver.Expect(caption, [&](HWND box) {
        // The frame counts as skinned when the custom-draw property is set and the window has no
        // system caption bar.
        seen.frameSkinned = GetPropW(box, u"ZeloCusDraw_Obj") && !(GetWindowLongW(box, GWL_STYLE) & WS_CAPTION);
        seen.buttonSkinned = GetPropW(GetDlgItem(box, IDOK), u"ZeloCusDraw_Obj") != nullptr;
        // systemTextControl is true whenever the box has a child with ID 0xFFFF.
        seen.systemTextControl = GetDlgItem(box, 0xFFFF) != nullptr;
        seen.text = zelotest::ItemText(box, IDC_CMN_TEXT);
        seen.picture = dialogtest::Capture(box);
        // Pressing OK ends the modal box, which lets AddFromLocal return.
        zelotest::PressButton(box, IDOK);
    });
    // The driver must start before the call, since the call returns only after the handler closes
    // the box.
    driver.Start();
    EXPECT_EQ(AddFromLocal(document_.Get(), std::move(request)), E_FAIL);
    // Exactly one expected dialog was handled, and no other window appeared.
    EXPECT_EQ(driver.Finish(), 1);
    EXPECT_TRUE(driver.Unexpected().empty());
    ASSERT_TRUE(SealCertificate::Restore());
    EXPECT_TRUE(seen.frameSkinned) << "the seal message box's painted frame";
    EXPECT_TRUE(seen.buttonSkinned);
    EXPECT_FALSE(seen.systemTextControl) << "the system's message box";
    EXPECT_EQ(seen.text, expected);
    // KeepPicture stores the capture under that name, and its result is checked.
    EXPECT_TRUE(dialogtest::KeepPicture(seen.picture, "seal-message-certificate"));
    ComPtr<IPersistFile> file;
    ASSERT_EQ(document_->QueryInterface(IID_IPersistFile, file.Out()), S_OK);
    EXPECT_EQ(file->IsDirty(), S_FALSE);
    EXPECT_EQ(SavedBytes("after-no-certificate.pdf"), original_);
}

TEST_F(AutomationSeal, ExplicitPositionWithoutUserInterfaceSeals)
{
    // page and x are the targets of the by-reference arguments, so they live on the stack for the
    // whole call.
    VARIANT page = Int(0);
    VARIANT x = Int(100, VT_I2);
    NewWindowWatch watch;
    // By-reference page (as a VBScript variable arrives), VT_I2 x, VT_I4 y,
    // print mode and the remaining flags left out.
    std::u16string package = dir_->Path("seal.esp");
    EXPECT_EQ(AddFromLocal(document_.Get(), Request(u"脚本签章人", package.c_str(), Text(u"secret-1"), RefTo(&page),
                                                    RefTo(&x), Int(400))),
              S_OK);
    // The pump lets the host's notices arrive before frameCommands is inspected.
    TestContainer::Pump(100);
    EXPECT_EQ(watch.Stop(), "") << "a dialog appeared with IsShowUI 0";
    ComPtr<IPersistFile> file;
    ASSERT_EQ(document_->QueryInterface(IID_IPersistFile, file.Out()), S_OK);
    // IsDirty returns S_OK, meaning the seal left unsaved changes.
    EXPECT_EQ(file->IsDirty(), S_OK);
    // Only commands after the load count, and at least one of them must equal 0x800.
    EXPECT_NE(std::find(container_.frameCommands.begin() + commandsBefore_, container_.frameCommands.end(),
                        WPARAM(0x800)),
              container_.frameCommands.end())
        << "the host hears of the new seal";

    std::vector<unsigned char> sealed = SavedBytes("sealed.pdf");
    // The sealed file must be longer and begin with every original byte; for a 10,000-byte
    // original, its first 10,000 bytes must match.
    ASSERT_GT(sealed.size(), original_.size());
    EXPECT_TRUE(std::equal(original_.begin(), original_.end(), sealed.begin())) << "an incremental update";

    // The command-line tool runs under wine from the build directory, and exit code 0 means the
    // signature verified.
    zelotest::HostRun verify = zelotest::RunCaptured(
        "cd '" + zelotest::BuildDir() + "' && wine bin/zelo-seal.exe.so verify '" + dir_->HostFile("sealed.pdf") + "'",
        dir_->HostPath());
    EXPECT_EQ(verify.exitCode, 0) << verify.Describe();
    zelotest::HostRun list = zelotest::RunCaptured(
        "cd '" + zelotest::BuildDir() + "' && wine bin/zelo-seal.exe.so list '" + dir_->HostFile("sealed.pdf") + "'",
        dir_->HostPath());
    // The list output must name the signer passed by the script.
    EXPECT_NE(list.out.find("脚本签章人"), std::string::npos) << list.Describe();
    // pdfsig is an independent verifier; its output must contain "Signature is Valid".
    zelotest::HostRun pdfsig = zelotest::RunCaptured("pdfsig '" + dir_->HostFile("sealed.pdf") + "'",
                                                     dir_->HostPath());
    EXPECT_NE(pdfsig.out.find("Signature is Valid"), std::string::npos) << pdfsig.Describe();
}

// A script seals with a seal read from a USB key: the key dialog asks for
// the PIN (no script can pass one, and none is made up), the script passed
// the seal password and the position.  A cancelled key dialog fails the
// call and sends the key nothing; an empty signer never reaches the key.
TEST_F(AutomationSeal, AScriptSealsFromAKeyWithThePinTypedInTheKeyDialog)
{
    // Without the key directory none of the key fixtures can run, and the message names the
    // variable to set.
    ASSERT_FALSE(ekeytest::EkeyDir().empty()) << "ZELO_EKEY_DIR is not set";
    // The key dialog's caption is the product's own string.
    WCHAR caption[64] = {};
    // The caption is loaded by resource ID from the already loaded module. An empty result stops
    // the test, since the driver could match no dialog.
    LoadStringW(GetModuleHandleW(u"zeloole.dll"), 36050, caption, 64);
    const std::u16string keyCaption = caption;
    ASSERT_FALSE(keyCaption.empty());
    // All keys are removed so that only the key added next is present; the test removes them again
    // at the end.
    ekeytest::RemoveAllKeys();
    // This adds the key with PIN 4321; an empty serial means the fixture failed.
    std::string serial = ekeytest::AddKey("KEY-S", "4321", "--user '李四' --holder '王五' --seal '合同专用章' seal.esp",
                                          *dir_);
    ASSERT_FALSE(serial.empty());
    // signer, EKEY kind, time, password, IsUserSetPosition, page, x, y; the
    // user interface as by default.
    auto request = [](const WCHAR* signer) {
        // A fresh vector is built for each call, because CallMethod frees the BSTRs of the vector
        // it receives.
        return std::vector<VARIANT>{Text(signer), Int(4), Text(u""), Text(u"secret-1"), Int(1), Int(0), Int(100),
                                    Int(400)};
    };
    {
        NewWindowWatch watch;
        // The empty signer is refused before any key dialog, so not even that window appears.
        EXPECT_EQ(CallMethod(document_.Get(), u"AddSecSignFromEkey", request(u"")), E_INVALIDARG);
        TestContainer::Pump(50);
        EXPECT_EQ(watch.Stop(), "");
    }
    {
        zelotest::DialogDriver driver;
        // Cancelling the key dialog must make the call fail with E_FAIL.
        driver.Expect(keyCaption, [](HWND frame) { zelotest::PressButton(frame, IDCANCEL); });
        driver.Start();
        EXPECT_EQ(CallMethod(document_.Get(), u"AddSecSignFromEkey", request(u"脚本签章人")), E_FAIL);
        EXPECT_EQ(driver.Finish(), 1);
        EXPECT_TRUE(driver.Unexpected().empty());
    }
    // Neither the refused call nor the cancelled one may log in to the key.
    EXPECT_EQ(ekeytest::LoginLog(), "") << "no PIN without the user";
    EXPECT_EQ(SavedBytes("after-cancel.pdf"), original_);

    zelotest::DialogDriver driver;
    driver.Expect(keyCaption, [](HWND frame) {
        // The PIN edit lives in a child dialog of class #32770 inside the frame, so it is found
        // there. OK is posted so the handler returns before the frame acts on it.
        HWND page = FindWindowExW(frame, nullptr, u"#32770", nullptr);
        SendDlgItemMessageW(page, IDC_CMN_EDIT, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"4321"));
        PostMessageW(frame, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    driver.Start();
    EXPECT_EQ(CallMethod(document_.Get(), u"AddSecSignFromEkey", request(u"脚本签章人")), S_OK);
    EXPECT_EQ(driver.Finish(), 1);
    EXPECT_TRUE(driver.Unexpected().empty());
    TestContainer::Pump(100);
    // Exactly one login is logged, with the PIN typed into the dialog.
    EXPECT_EQ(ekeytest::LoginLog(), "C_Login user 4321\n");
    EXPECT_NE(std::find(container_.frameCommands.begin() + commandsBefore_, container_.frameCommands.end(),
                        WPARAM(0x800)),
              container_.frameCommands.end());

    std::vector<unsigned char> sealed = SavedBytes("ekey-sealed.pdf");
    ASSERT_GT(sealed.size(), original_.size());
    EXPECT_TRUE(std::equal(original_.begin(), original_.end(), sealed.begin())) << "an incremental update";
    zelotest::HostRun verify = zelotest::RunCaptured("cd '" + zelotest::BuildDir() +
                                                         "' && wine bin/zelo-seal.exe.so verify '" +
                                                         dir_->HostFile("ekey-sealed.pdf") + "'",
                                                     dir_->HostPath());
    EXPECT_EQ(verify.exitCode, 0) << verify.Describe();
    zelotest::HostRun list = zelotest::RunCaptured("cd '" + zelotest::BuildDir() +
                                                       "' && wine bin/zelo-seal.exe.so list '" +
                                                       dir_->HostFile("ekey-sealed.pdf") + "'",
                                                   dir_->HostPath());
    // The list output carries the script's signer and the key's seal in tab-separated fields.
    EXPECT_NE(list.out.find("signer=脚本签章人\tseal=合同专用章"), std::string::npos) << list.Describe();
    zelotest::HostRun pdfsig = zelotest::RunCaptured("pdfsig '" + dir_->HostFile("ekey-sealed.pdf") + "'",
                                                     dir_->HostPath());
    EXPECT_NE(pdfsig.out.find("Signature is Valid"), std::string::npos) << pdfsig.Describe();
    // The key added by this test is removed, so later tests see no keys.
    ekeytest::RemoveAllKeys();
}

} // namespace
