// The "EKEY盖章" command (36015) as a user runs it in an activated view of
// the registered library: the command from the merged menu's target, the
// key dialog answered with the typed PIN, a seal chosen from the key's list
// and its password typed, then the seal placed with a real click of the
// mouse on the page.  The saved file has the seal, which zelo-seal and
// pdfsig verify.  A wrong PIN through the same path shows the key's message
// in the seal message box and leaves the document byte for byte as it was,
// with nothing left to place.
#include "support/ZeloTest.h"

#include <commctrl.h>

#include <algorithm>

#include "platform/Platform.h"
#include "resources/zelocmnres/CommonResourceIds.h"
#include "support/ComPtr.h"
#include "support/DialogDriver.h"
#include "support/RegistryTools.h"
#include "support/TestContainer.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/engines/pdf/SealTestSupport.h"
#include "tests/seals/EkeyFixtures.h"

namespace {

using sealtest::SealCertificate;
using zelotest::TestContainer;

const CLSID kPdf = {0x5C3A7152, 0x2B6D, 0x4e19, {0xA7, 0xC3, 0x48, 0xF1, 0xD2, 0x6B, 0x0E, 0x95}};
constexpr UINT kEkeySealCommand = 36015;
constexpr WPARAM kDocumentChanged = 0x800;

// The strings the dialogs show, read as the library reads them.
struct Texts {
    std::u16string keyCaption;      // the library's own string 36050
    std::u16string sealListCaption; // string 56
    std::u16string passwordCaption; // string 70
    std::u16string messageCaption;  // string 33
    std::u16string wrongPin;        // string 48
};

Texts ReadTexts()
{
    Texts texts;
    WCHAR caption[64] = {};
    LoadStringW(zelotest::ProductDll(), 36050, caption, 64);
    texts.keyCaption = caption;
    InitPlatform(zelotest::ProductDll(), 936, 1, 2052);
    texts.sealListCaption = CommonString(56).str();
    texts.passwordCaption = CommonString(70).str();
    texts.messageCaption = CommonString(CMNSTR_CAPTION).str();
    texts.wrongPin = CommonString(48).str();
    ReleasePlatform();
    return texts;
}

bool IsWhite(DWORD pixel)
{
    return ((pixel >> 16) & 0xFF) >= 250 && ((pixel >> 8) & 0xFF) >= 250 && (pixel & 0xFF) >= 250;
}

// A point of the page window, near its middle, on blank page: white
// around it, and white where the seal's top-left corner goes (`reach`
// pixels up and to the left), which must lie on the page.
bool BlankPagePoint(HWND pages, int reach, POINT* point)
{
    zelotest::Pixels shown = zelotest::CaptureClient(pages);
    const int side = 40;
    auto white = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < shown.width && y < shown.height && IsWhite(shown.At(x, y));
    };
    auto blank = [&](int cx, int cy) {
        for (int y = cy - side / 2; y < cy + side / 2; ++y)
            for (int x = cx - side / 2; x < cx + side / 2; ++x)
                if (!white(x, y))
                    return false;
        return white(cx - reach, cy - reach);
    };
    POINT middle = {shown.width / 2, shown.height / 2};
    for (int dy = 0; dy < shown.height / 2; dy += 10)
        for (int dx = 0; dx < shown.width / 2; dx += 10)
            for (POINT p : {POINT{middle.x + dx, middle.y + dy}, POINT{middle.x - dx, middle.y + dy},
                            POINT{middle.x + dx, middle.y - dy}, POINT{middle.x - dx, middle.y - dy}})
                if (blank(p.x, p.y)) {
                    *point = p;
                    return true;
                }
    return false;
}

// Real mouse input from another thread, as a hand gives it, while this
// thread keeps taking its messages.
DWORD WINAPI SendSteps(void* param)
{
    for (INPUT& in : *static_cast<std::vector<INPUT>*>(param)) {
        SendInput(1, &in, sizeof(INPUT));
        Sleep(80);
    }
    return 0;
}

INPUT Mouse(POINT screen, DWORD buttons)
{
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dx = screen.x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
    in.mi.dy = screen.y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | buttons;
    return in;
}

// Moves the pointer to `client` of `window` in a few steps and clicks there.
void ClickAt(HWND window, POINT client)
{
    POINT screen = client;
    ClientToScreen(window, &screen);
    std::vector<INPUT> steps;
    for (int i = 4; i >= 1; --i)
        steps.push_back(Mouse({screen.x - 15 * i, screen.y - 10 * i}, 0));
    steps.push_back(Mouse(screen, 0));
    steps.push_back(Mouse(screen, MOUSEEVENTF_LEFTDOWN));
    steps.push_back(Mouse(screen, MOUSEEVENTF_LEFTUP));
    HANDLE thread = CreateThread(nullptr, 0, &SendSteps, &steps, 0, nullptr);
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, 20000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1)
        TestContainer::Pump(0);
    CloseHandle(thread);
}

class EkeySealCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SealCertificate::SetUp();
        dir_ = new zelotest::ScratchDir("ekey-seal-command");
        registered_ = zelotest::RunRegsvr32(false, dir_->HostPath()).exitCode == 0;
        // Two seals on the key, each with a name of its own: the one chosen
        // in the list is the one stored.
        zelotest::ScratchDir other("ekey-seal-command-2");
        packagesReady_ =
            sealtest::WriteRingSealPackage(other, u"财务专用章", u"测试单位", "SN-22", "secret-1") &&
            zelotest::RunHostCommand("cp '" + other.HostFile("seal.esp") + "' '" + dir_->HostFile("finance.esp") +
                                     "'") == 0 &&
            sealtest::WriteRingSealPackage(*dir_, u"合同专用章", u"测试单位", "SN-21", "secret-1");
        original_ = zelotest::ReadHostFile(zelotest::SourceDir() + "/samples/sample.pdf");
        texts_ = ReadTexts();
    }
    static void TearDownTestSuite()
    {
        ekeytest::RemoveAllKeys();
        delete dir_;
        dir_ = nullptr;
        SealCertificate::TearDown();
    }
    void SetUp() override
    {
        ASSERT_TRUE(registered_);
        ASSERT_TRUE(SealCertificate::Ready());
        ASSERT_TRUE(packagesReady_);
        ASSERT_FALSE(original_.empty());
        ASSERT_FALSE(texts_.keyCaption.empty());
        ASSERT_FALSE(ekeytest::EkeyDir().empty()) << "ZELO_EKEY_DIR is not set";
        ekeytest::RemoveAllKeys();
        ASSERT_FALSE(ekeytest::AddKey("KEY-E", "1234",
                                      "--user '李四' --holder '王五' --seal '合同专用章' seal.esp --seal "
                                      "'财务专用章' finance.esp",
                                      *dir_)
                         .empty());
        ASSERT_TRUE(zelotest::WriteHostFile(dir_->HostFile("in.pdf"), original_));
        ASSERT_EQ(CoCreateInstance(kPdf, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, document_.Out()), S_OK);
        ComPtr<IPersistFile> file;
        ASSERT_EQ(document_->QueryInterface(IID_IPersistFile, file.Out()), S_OK);
        ASSERT_EQ(file->Load(dir_->Path("in.pdf").c_str(), STGM_READ), S_OK);
        ASSERT_EQ(container_.Host(document_.Get()), S_OK);
        SetForegroundWindow(container_.Frame());
        TestContainer::Pump(500);
        ASSERT_NE(container_.installedActiveWindow, nullptr) << "the view merged no menu";
        commandsBefore_ = container_.frameCommands.size();
    }
    void TearDown() override
    {
        ekeytest::SetControl("");
        if (container_.Object())
            container_.Close();
        document_.Reset();
    }

    // The command as the merged menu hands it over: to the window the view
    // named as its active object when it merged its menu.  Whether the item
    // is there and enabled is read from the menu bar first.
    void ChooseEkeySealFromTheMenu()
    {
        HMENU bar = GetMenu(container_.Frame());
        HMENU holder = nullptr;
        for (int i = 0; bar && i < GetMenuItemCount(bar) && !holder; ++i) {
            HMENU popup = GetSubMenu(bar, i);
            SendMessageW(container_.installedActiveWindow, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup),
                         MAKELPARAM(i, FALSE));
            if (popup && GetMenuState(popup, kEkeySealCommand, MF_BYCOMMAND) != static_cast<UINT>(-1))
                holder = popup;
        }
        ASSERT_NE(holder, nullptr) << "no EKEY seal item in the merged menu";
        EXPECT_FALSE(GetMenuState(holder, kEkeySealCommand, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED));
        SendMessageW(container_.installedActiveWindow, WM_COMMAND, MAKEWPARAM(kEkeySealCommand, 0), 0);
    }

    bool DocumentChanged() const
    {
        return std::find(container_.frameCommands.begin() + commandsBefore_, container_.frameCommands.end(),
                         kDocumentChanged) != container_.frameCommands.end();
    }

    // Clicks on blank page and waits (up to `ms`) for the document to say
    // it changed; where the click went, in the page window, to `clicked`.
    void ClickOnPage(DWORD ms, POINT* clicked = nullptr)
    {
        HWND pages = container_.PageWindow();
        ASSERT_NE(pages, nullptr);
        POINT point = {};
        if (!BlankPagePoint(pages, 70, &point)) {
            // What the window shows instead, for whoever reads the failure.
            dialogtest::KeepPicture(dialogtest::Capture(GetAncestor(pages, GA_ROOT)), "ekey-command-no-page");
            FAIL() << "no blank page to be seen (build/demo/ekey-command-no-page.png)";
        }
        POINT screen = point;
        ClientToScreen(pages, &screen);
        ASSERT_EQ(WindowFromPoint(screen), pages) << "another window covers the page";
        if (clicked)
            *clicked = point;
        ClickAt(pages, point);
        for (DWORD start = GetTickCount(); !DocumentChanged() && GetTickCount() - start < ms;)
            TestContainer::Pump(50);
    }

    std::vector<unsigned char> SavedBytes(const std::string& name)
    {
        ComPtr<IPersistFile> file;
        EXPECT_EQ(document_->QueryInterface(IID_IPersistFile, file.Out()), S_OK);
        EXPECT_EQ(file->Save(dir_->Path(name).c_str(), FALSE), S_OK);
        return zelotest::ReadHostFile(dir_->HostFile(name));
    }

    bool Dirty()
    {
        ComPtr<IPersistFile> file;
        return SUCCEEDED(document_->QueryInterface(IID_IPersistFile, file.Out())) && file->IsDirty() == S_OK;
    }

    static zelotest::HostRun SealTool(const std::string& command, const std::string& file)
    {
        return zelotest::RunCaptured("cd '" + zelotest::BuildDir() + "' && wine bin/zelo-seal.exe.so " + command +
                                         " '" + dir_->HostFile(file) + "'",
                                     dir_->HostPath());
    }

    static inline zelotest::ScratchDir* dir_ = nullptr;
    static inline bool registered_ = false;
    static inline bool packagesReady_ = false;
    static inline std::vector<unsigned char> original_;
    static inline Texts texts_;
    ComPtr<IDispatch> document_;
    TestContainer container_{TestContainer::Options{true, false, false, nullptr, 760, 640}};
    size_t commandsBefore_ = 0;
};

TEST_F(EkeySealCommand, TheUserSealsFromTheKeyAndPlacesTheSealWithTheMouse)
{
    std::u16string rowChosen;
    bool okBeforeChoice = true;
    zelotest::DialogDriver driver;
    driver.Expect(texts_.keyCaption, [](HWND frame) {
        HWND page = dialogtest::Page(frame);
        dialogtest::Type(page, IDC_CMN_EDIT, u"1234");
        dialogtest::Click(frame, IDOK);
    });
    driver.Expect(texts_.sealListCaption, [&](HWND frame) {
        HWND list = GetDlgItem(dialogtest::Page(frame), IDC_CMN_SEAL_LIST);
        okBeforeChoice = dialogtest::Enabled(frame, IDOK);
        LVITEMW state = {};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
        WCHAR name[64] = {};
        LVITEMW item = {};
        item.iSubItem = 1;
        item.pszText = name;
        item.cchTextMax = 64;
        SendMessageW(list, LVM_GETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&item));
        rowChosen = name;
        dialogtest::WaitFor([&] { return dialogtest::Enabled(frame, IDOK); }, 2000);
        dialogtest::Click(frame, IDOK);
    });
    driver.Expect(texts_.passwordCaption, [](HWND frame) {
        dialogtest::Type(dialogtest::Page(frame), IDC_CMN_EDIT, u"secret-1");
        dialogtest::Click(frame, IDOK);
    });
    driver.Start();
    ChooseEkeySealFromTheMenu();
    EXPECT_EQ(driver.Finish(), 3);
    EXPECT_TRUE(driver.Unexpected().empty());
    EXPECT_FALSE(okBeforeChoice);
    EXPECT_EQ(rowChosen, u"财务专用章");
    EXPECT_EQ(ekeytest::LoginLog(), "C_Login user 1234\n") << "the typed PIN, once";
    EXPECT_FALSE(DocumentChanged()) << "nothing is stored before the seal is placed";

    // The seal follows the pointer until the click places it.
    TestContainer::Pump(300);
    zelotest::DialogDriver none; // signing with the one certificate asks nothing
    none.Start();
    POINT clicked = {};
    ClickOnPage(20000, &clicked);
    none.Finish();
    EXPECT_TRUE(none.Unexpected().empty());
    ASSERT_TRUE(DocumentChanged()) << "the click stored no seal";
    EXPECT_TRUE(Dirty());
    // The page drawn again shows the red ring around the point clicked (the
    // page has nothing red of its own).
    TestContainer::Pump(1000);
    zelotest::Pixels shown = zelotest::CaptureClient(container_.PageWindow());
    int red = 0;
    for (int y = clicked.y - 70; y < clicked.y + 70; ++y)
        for (int x = clicked.x - 70; x < clicked.x + 70; ++x)
            if (x >= 0 && y >= 0 && x < shown.width && y < shown.height) {
                DWORD p = shown.At(x, y);
                red += ((p >> 16) & 0xFF) > 180 && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100;
            }
    EXPECT_GT(red, 500) << "no seal drawn where the click was";
    dialogtest::KeepPicture(dialogtest::Capture(container_.Frame()), "ekey-command-sealed");

    std::vector<unsigned char> sealed = SavedBytes("sealed.pdf");
    ASSERT_GT(sealed.size(), original_.size());
    EXPECT_TRUE(std::equal(original_.begin(), original_.end(), sealed.begin())) << "an incremental update";
    zelotest::HostRun before = SealTool("list", "in.pdf");
    zelotest::HostRun list = SealTool("list", "sealed.pdf");
    ASSERT_EQ(before.exitCode, 0) << before.Describe();
    ASSERT_EQ(list.exitCode, 0) << list.Describe();
    auto count = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    EXPECT_EQ(count(list.out), count(before.out) + 1) << list.out;
    EXPECT_NE(list.out.find("page=0\t"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("signer=王五\tseal=财务专用章"), std::string::npos) << list.out;
    zelotest::HostRun verify = SealTool("verify", "sealed.pdf");
    EXPECT_EQ(verify.exitCode, 0) << verify.Describe();
    zelotest::HostRun pdfsig = zelotest::RunCaptured("pdfsig '" + dir_->HostFile("sealed.pdf") + "'",
                                                     dir_->HostPath());
    EXPECT_NE(pdfsig.out.find("Signature Validation: Signature is Valid."), std::string::npos) << pdfsig.Describe();
}

TEST_F(EkeySealCommand, AWrongPinShowsTheKeysMessageAndLeavesTheDocumentAlone)
{
    std::u16string shown;
    bool skinned = false;
    zelotest::DialogDriver driver;
    driver.Expect(texts_.keyCaption, [](HWND frame) {
        dialogtest::Type(dialogtest::Page(frame), IDC_CMN_EDIT, u"9999");
        dialogtest::Click(frame, IDOK);
    });
    driver.Expect(texts_.messageCaption, [&](HWND box) {
        shown = zelotest::ItemText(box, IDC_CMN_TEXT);
        skinned = GetPropW(box, u"ZeloCusDraw_Obj") && !(GetWindowLongW(box, GWL_STYLE) & WS_CAPTION);
        zelotest::PressButton(box, IDOK);
    });
    driver.Start();
    ChooseEkeySealFromTheMenu();
    EXPECT_EQ(driver.Finish(), 2);
    EXPECT_TRUE(driver.Unexpected().empty());
    EXPECT_EQ(shown, texts_.wrongPin);
    EXPECT_TRUE(skinned);
    EXPECT_EQ(ekeytest::LoginLog(), "C_Login user 9999\n") << "no second try";

    // Nothing waits to be placed: a click on the page stores nothing.
    ClickOnPage(1500);
    EXPECT_FALSE(DocumentChanged());
    EXPECT_FALSE(Dirty());
    EXPECT_EQ(SavedBytes("after-wrong-pin.pdf"), original_);
}

} // namespace
