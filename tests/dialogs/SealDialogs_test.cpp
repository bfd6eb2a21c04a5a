// The seal dialogs driven from a second thread with real messages: the
// message box's buttons, icons and answers; the password pages; the key
// selection with its list following keys plugged in and pulled out and the
// key's answers to a PIN; the list of a key's seals; the local package
// chooser with its preview and in-dialog password.  Pictures of each go to
// build/demo/dialog-*.png.
#include "support/ZeloTest.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "dialogs/LongOperation.h"
#include "dialogs/SealDialogs.h"
#include "platform/Platform.h"
#include "platform/TextWrappers.h"
#include "resources/zelocmnres/CommonResourceIds.h"
#include "seals/SealPackage.h"
#include "support/ProgressWatcher.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/seals/EkeyFixtures.h"

using namespace dialogtest;
using namespace ekeytest;
using zelotest::DialogDriver;
using zelotest::ItemText;
using zelotest::PressButton;
using zelotest::WindowText;

namespace {

// Records for one key with a user, a holder, an owner, a unit and one seal made from seal.esp; the
// holder is what SelectEkey reports in holderName.
const std::string kGoodKey =
    "--user '李四' --holder '王五' --owner '某某公司' --unit '财务部' --seal '合同专用章' seal.esp";

// Gives a common string resource as UTF-16, for comparing with the text of dialog controls.
std::u16string Common(UINT number)
{
    PlatformString text = CommonString(number);
    return text.str();
}

// Fills a common format string with one integer. For example, Formatted(71, 4) puts 4 into string
// 71, which is how the seal list names slot 4. The result is capped at 255 characters.
std::u16string Formatted(UINT number, int value)
{
    WCHAR text[256] = {};
    wsprintfW(text, Common(number).c_str(), value);
    return text;
}

class SealDialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The suite shares one platform, one scratch directory and one package, all set up once
        // here and released in TearDownTestSuite.
        InitPlatform(zelotest::ProductDll(), 936, 1, 2052);
        dir_ = new zelotest::ScratchDir("seal-dialogs");
        // Draws a red circle on white, which becomes the picture inside the seal package.
        zelotest::RunHostCommand("convert -size 120x90 xc:white -fill none -stroke red -strokewidth 8 -draw "
                                 "'circle 60,45 60,8' -density 96 -units PixelsPerInch " +
                                 Quote(dir_->HostFile("seal.png")));
        // Builds seal.esp with the package tool under wine, with password secret-1. Failure is not
        // asserted here; SetUp stops each test through packageReady_ instead.
        zelotest::HostRun made = zelotest::RunCaptured(
            "cd " + Quote(dir_->HostPath()) + " && wine " + Quote(zelotest::BuildDir() + "/bin/zelo-sealpack.exe.so") +
                " make seal.esp --image seal.png --name '合同专用章' --owner '某某公司' --serial 'SN-9' --password "
                "secret-1",
            dir_->HostPath());
        package_ = zelotest::ReadHostFile(dir_->HostFile("seal.esp"));
        // Needs both a zero exit code and a non-empty file.
        packageReady_ = made.exitCode == 0 && !package_.empty();
        // A package whose image is not an image: the preview cannot show it.
        std::vector<unsigned char> text = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
        // noimage.esp is built from this text, and its result is not checked; the local chooser
        // test expects OK to stay disabled for it.
        zelotest::WriteHostFile(dir_->HostFile("text.bin"), text);
        zelotest::RunCaptured("cd " + Quote(dir_->HostPath()) + " && wine " +
                                  Quote(zelotest::BuildDir() + "/bin/zelo-sealpack.exe.so") +
                                  " make noimage.esp --image text.bin --name 'x' --owner 'y' --serial 'z' "
                                  "--password secret-1",
                              dir_->HostPath());
    }
    static void TearDownTestSuite()
    {
        // Keys are removed before the scratch directory they were made from is deleted.
        RemoveAllKeys();
        delete dir_;
        dir_ = nullptr;
        ReleasePlatform();
    }
    void SetUp() override
    {
        ASSERT_TRUE(packageReady_) << "the seal package could not be made";
        ASSERT_FALSE(EkeyDir().empty()) << "ZELO_EKEY_DIR is not set";
        // Each test starts with no key plugged in.
        RemoveAllKeys();
    }
    // Clears whatever key behaviour a test set (unplugged, locked, slow reads and the like), so
    // the next test gets a plain key.
    void TearDown() override { SetControl(""); }

    static std::string AddKey(const std::string& records, const std::string& label = "KEY-A")
    {
        // Every key made here has the PIN 1234. The label shows in the key list as "(KEY-A)"
        // unless another is given.
        return ekeytest::AddKey(label, "1234", records, *dir_);
    }

    // These are static inline so the package is built once for the whole suite and read by every
    // test.
    static inline zelotest::ScratchDir* dir_ = nullptr;
    static inline std::vector<unsigned char> package_;
    static inline bool packageReady_ = false;
};

// --- the message box --------------------------------------------------------------------

TEST_F(SealDialogs, MessageBoxButtonsIconsAndAnswers)
{
    // Each row lists the buttons the box must have, its default, whether it has an icon, what to
    // press and the expected answer. Press 0 closes the window, and the answer then is the one
    // listed in the second row. 10 and 11 are the ids of the Try Again and Continue buttons.
    const struct {
        UINT type;
        std::vector<int> buttons;
        int defaultButton;
        bool icon;
        int press; // 0: close the window
        int answer;
    } cases[] = {
        {MB_OK, {IDOK}, IDOK, false, IDOK, IDOK},
        {MB_OK | MB_ICONASTERISK, {IDOK}, IDOK, true, 0, 8},
        {MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONHAND, {IDOK, IDCANCEL}, IDCANCEL, true, IDCANCEL, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {IDABORT, IDRETRY, IDIGNORE}, IDIGNORE, false, IDRETRY, IDRETRY},
        {MB_YESNOCANCEL | MB_DEFBUTTON3 | MB_ICONQUESTION, {IDYES, IDNO, IDCANCEL}, IDCANCEL, true, IDNO, IDNO},
        {MB_YESNO | MB_DEFBUTTON2 | MB_ICONEXCLAMATION, {IDYES, IDNO}, IDNO, true, IDYES, IDYES},
        {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDRETRY, false, IDRETRY, IDRETRY},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON2, {IDCANCEL, 10, 11}, 10, false, 11, 11},
    };
    // Only one picture is kept: the first case that has an icon.
    bool pictureKept = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        DialogDriver driver;
        std::vector<std::u16string> labels;
        std::u16string text;
        int defaultButton = 0;
        bool iconShown = false;
        bool skinned = false; // the custom-drawn frame and buttons
        Picture picture;
        // Runs on the driver's thread once a window titled 标题 appears. It reads the box, then
        // presses a button or closes it, and that is what lets ShowMessage return on this thread.
        driver.Expect(u"标题", [&](HWND box) {
            for (int id : c.buttons)
                labels.push_back(ItemText(box, id));
            text = ItemText(box, IDC_CMN_TEXT);
            // DM_GETDEFID returns the default id in the low word.
            defaultButton = LOWORD(SendMessageW(box, DM_GETDEFID, 0, 0));
            iconShown = SendDlgItemMessageW(box, IDC_CMN_ICON, STM_GETICON, 0, 0) != 0;
            // "Skinned" means the box and its first button both carry the ZeloCusDraw_Obj property
            // and the box has no system caption.
            skinned = GetPropW(box, u"ZeloCusDraw_Obj") && GetPropW(GetDlgItem(box, c.buttons[0]), u"ZeloCusDraw_Obj") &&
                      !(GetWindowLongW(box, GWL_STYLE) & WS_CAPTION);
            // Captured before the press, because the box is gone once it is answered.
            if (!pictureKept)
                picture = Capture(box);
            if (c.press)
                PressButton(box, c.press);
            else
                PostMessageW(box, WM_CLOSE, 0, 0);
        });
        driver.Start();
        int answer = ShowMessage(nullptr, u"印章验证成功,文档未被修改!", u"标题", c.type);
        // Exactly one expected window was handled, and no other window appeared.
        EXPECT_EQ(driver.Finish(), 1);
        EXPECT_TRUE(driver.Unexpected().empty());
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(text, u"印章验证成功,文档未被修改!");
        ASSERT_EQ(labels.size(), c.buttons.size());
        for (size_t i = 0; i < labels.size(); ++i)
            EXPECT_EQ(labels[i], Common(static_cast<UINT>(c.buttons[i]))) << "button " << c.buttons[i];
        EXPECT_EQ(defaultButton, c.defaultButton);
        EXPECT_EQ(iconShown, c.icon);
        EXPECT_TRUE(skinned);
        if (!pictureKept && c.icon)
            pictureKept = KeepPicture(picture, "dialog-message");
    }
    EXPECT_TRUE(pictureKept);
}

// A flag the templates do not cover sends the message to the system's message box, which
// has no control of the template's text.
TEST_F(SealDialogs, HighFlagsAndUnknownGroupsUseTheSystemMessageBox)
{
    // Both flags send the request to the system's box, which has no IDC_CMN_TEXT control.
    for (UINT type : {UINT(MB_OK | MB_SYSTEMMODAL), UINT(MB_OK | MB_TOPMOST)}) {
        SCOPED_TRACE(type);
        DialogDriver driver;
        bool templateText = true;
        driver.Expect(u"系统", [&](HWND box) {
            templateText = GetDlgItem(box, IDC_CMN_TEXT) != nullptr;
            // An OK click and then WM_CLOSE are both posted, so the system box ends either way;
            // its answer is not checked.
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            PostMessageW(box, WM_CLOSE, 0, 0);
        });
        driver.Start();
        ShowMessage(nullptr, u"text", u"系统", type);
        EXPECT_EQ(driver.Finish(), 1);
        EXPECT_FALSE(templateText);
    }
}

// A visible top-level window of this process with that caption, on any
// thread; null when there is none.
struct TitleSearch {
    const std::u16string* title;
    HWND found;
};

BOOL CALLBACK VisitProcessWindow(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<TitleSearch*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // Skips windows of other processes, hidden ones and those with another caption; returning TRUE
    // keeps EnumWindows going.
    if (process != GetCurrentProcessId() || !IsWindowVisible(window) || WindowText(window) != *search->title)
        return TRUE;
    search->found = window;
    // FALSE stops the enumeration at the first match.
    return FALSE;
}

HWND ProcessWindowTitled(const std::u16string& title)
{
    // `found` stays null when no window matches.
    TitleSearch search = {&title, nullptr};
    EnumWindows(VisitProcessWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// What a message box looked like, seen from another thread, which then
// answers No (the skinned box) or closes it (a system box without No).
struct SeenBox {
    std::u16string caption;
    // Atomic because the test thread sets it while Watch reads it on the watcher thread.
    std::atomic<bool> stop{false};
    DWORD thread = 0;
    HWND owner = nullptr;
    bool skinned = false;
    std::u16string text;

    static DWORD WINAPI Watch(void* param)
    {
        auto* seen = static_cast<SeenBox*>(param);
        // Looks every 30 ms for up to 15 s, or until stopped; `continue` still runs the Sleep in
        // the loop's increment.
        for (DWORD start = GetTickCount(); !seen->stop && GetTickCount() - start < 15000; Sleep(30)) {
            HWND found = ProcessWindowTitled(seen->caption);
            if (!found)
                continue;
            // A short pause so the box is fully set up before it is read.
            Sleep(100);
            seen->thread = GetWindowThreadProcessId(found, nullptr);
            seen->owner = GetWindow(found, GW_OWNER);
            seen->skinned =
                GetPropW(found, u"ZeloCusDraw_Obj") != nullptr && !(GetWindowLongW(found, GWL_STYLE) & WS_CAPTION);
            seen->text = ItemText(found, IDC_CMN_TEXT);
            // No answers the skinned box; the WM_CLOSE that follows ends a system box that has no
            // No button.
            PressButton(found, IDNO);
            PostMessageW(found, WM_CLOSE, 0, 0);
            break;
        }
        return 0;
    }
};

// A message asked for inside the work of a long operation (which runs on a
// worker thread) is shown by the operation's calling thread, in the skinned
// box, owned by the caller's window, and its answer goes back to the work:
// asked for directly, and through the platform's message box as the
// signing layer asks for its messages (the presenter the product installs
// at start-up).  The box is looked for on every thread of the process, so
// a box on the worker fails the test instead of hanging it.
TEST_F(SealDialogs, AMessageFromTheWorkOfALongOperationIsShownByTheCaller)
{
    const DWORD self = GetCurrentThreadId();
    // A visible popup owned by this thread acts as the caller's window that the box must be owned
    // by.
    HWND window = CreateWindowExW(0, u"Static", u"owner", WS_POPUP | WS_VISIBLE, 40, 40, 200, 100, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const struct {
        const char* name;
        bool throughPlatform; // CommonMessageBox with the presenter, else ShowMessage
        bool ownerGiven;      // the work names the caller's window as owner
    } cases[] = {
        {"ShowMessage, owner given", false, true},
        {"ShowMessage, no owner", false, false},
        {"the platform's message box", true, true},
    };
    // The current presenter is saved so it can be put back after the cases.
    MessagePresenter before = CurrentMessagePresenter();
    // Installs ShowMessage as the presenter, so CommonMessageBox in the third case goes through
    // it.
    SetMessagePresenter(&ShowMessage);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string caption = Common(CMNSTR_CAPTION);
        SeenBox box;
        box.caption = caption;
        HANDLE watcher = CreateThread(nullptr, 0, &SeenBox::Watch, &box, 0, nullptr);
        ASSERT_NE(watcher, nullptr);
        LongOperation operation(window, u"signing", 0);
        DWORD worker = 0;
        int answer = 0;
        ASSERT_TRUE(operation.Run([&] {
            worker = GetCurrentThreadId();
            HWND owner = c.ownerGiven ? window : nullptr;
            // Both paths run on the worker. The answer arrives only after the watcher thread has
            // pressed No on the box that this thread shows.
            answer = c.throughPlatform ? CommonMessageBox(owner, CMNSTR_CERT_NONE, CMNSTR_CAPTION, MB_YESNO)
                                       : ShowMessage(owner, Common(CMNSTR_CERT_NONE).c_str(), caption.c_str(),
                                                     MB_YESNO);
        }));
        box.stop = true;
        WaitForSingleObject(watcher, 20000);
        CloseHandle(watcher);
        EXPECT_NE(worker, self);
        EXPECT_EQ(box.thread, self) << "the box belongs to the thread that started the operation";
        // This holds in the no-owner case too: the box then takes the window the operation was
        // created with.
        EXPECT_EQ(box.owner, window);
        EXPECT_TRUE(box.skinned);
        EXPECT_EQ(box.text, Common(CMNSTR_CERT_NONE));
        EXPECT_EQ(answer, IDNO);
        // The progress window must not be visible after Run returns.
        EXPECT_FALSE(zelotest::ProgressWindowVisible());
    }
    SetMessagePresenter(before);
    DestroyWindow(window);
}

// --- password pages ---------------------------------------------------------------------

TEST_F(SealDialogs, PasswordPagesTakeWhatIsTypedAndCancelChangesNothing)
{
    SealLoadRequest fresh;
    SealLoadRequest failed;
    // A previous failed attempt changes the hint line: Common(36) for the seal mode and Common(48)
    // for the check mode, as the rows below expect.
    failed.previousAttemptFailed = 1;
    // Each row gives the mode, the hint line expected, the texts typed, whether OK is enabled
    // after the first edit alone, whether OK is pressed, the result, and what the buffer holds
    // afterwards. A cancel or a mismatched confirmation gives result 2 and leaves "before" in the
    // buffer.
    const struct {
        const char* name;
        int mode;
        const SealLoadRequest* request;
        std::u16string hint; // the message line
        std::u16string first, second;
        bool okAfterFirst; // with only the first edit typed
        bool pressOk;
        int result;
        const char* buffer;
    } cases[] = {
        {"seal password", kPasswordModeSeal, &fresh, Formatted(54, 6), u"secret-1", u"", true, true, 1, "secret-1"},
        {"after a wrong one", kPasswordModeSeal, &failed, Common(36), u"secret-2", u"", true, true, 1, "secret-2"},
        {"check picture after a wrong one", kPasswordModeCheck, &failed, Common(48), u"abcdef", u"", true, true, 1,
         "abcdef"},
        {"no request: no hint", kPasswordModeSeal, nullptr, u"", u"abcdef", u"", true, true, 1, "abcdef"},
        {"cancelled", kPasswordModeSeal, &fresh, Formatted(54, 6), u"typed-but", u"", true, false, 2, "before"},
        {"new password typed twice", kPasswordModeNew, &fresh, Formatted(54, 6), u"newpass1", u"newpass1", false, true,
         1, "newpass1"},
        // Only the exact same text confirms.
        {"new password confirmed differently", kPasswordModeNew, &fresh, Formatted(54, 6), u"newpass1", u"NEWPASS1",
         false, false, 2, "before"},
    };
    bool pictureKept = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 33 bytes hold the largest password allowed (32 characters) plus its terminator.
        char buffer[33] = "before";
        DialogDriver driver;
        std::u16string hint;
        bool okAtStart = true, okShort = true, okAfterFirst = false, okEnd = false;
        bool frameSkinned = false;
        Picture picture;
        driver.Expect(u"请输入此印章的口令:", [&](HWND frame) {
            HWND page = Page(frame);
            // The frame is painted as a whole; the page in its tab only has
            // its controls painted and keeps its own look otherwise.
            frameSkinned = GetPropW(frame, u"ZeloCusDraw_Obj") && !GetPropW(page, u"ZeloCusDraw_Obj") &&
                           GetPropW(GetDlgItem(frame, IDOK), u"ZeloCusDraw_Obj");
            hint = ItemText(page, IDC_CMN_MESSAGE);
            okAtStart = Enabled(frame, IDOK);
            // Five characters, one short of the minimum of 6 passed below, so OK must stay
            // disabled.
            Type(page, IDC_CMN_EDIT, u"12345"); // one short
            okShort = Enabled(frame, IDOK);
            Type(page, IDC_CMN_EDIT, c.first);
            okAfterFirst = Enabled(frame, IDOK);
            // Only the new-password mode has a confirmation edit; until it matches, OK stays
            // disabled (okAfterFirst is false).
            if (c.mode == kPasswordModeNew)
                Type(page, IDC_CMN_EDIT2, c.second);
            okEnd = Enabled(frame, IDOK);
            if (!pictureKept)
                picture = Capture(frame);
            // For a cancel, or when OK stayed disabled and the press did nothing, a WM_CLOSE
            // follows so the dialog always ends and AskSealPassword can return.
            PressButton(frame, c.pressOk ? IDOK : IDCANCEL);
            if (!c.pressOk || !okEnd)
                PostMessageW(frame, WM_CLOSE, 0, 0);
        });
        driver.Start();
        // The 6 and 32 are the shortest and longest password lengths allowed, as the
        // five-character check and the 33-byte buffer show.
        int result = AskSealPassword(nullptr, buffer, 6, 32, u"请输入此印章的口令:", c.request, c.mode);
        EXPECT_EQ(driver.Finish(), 1);
        EXPECT_TRUE(driver.Unexpected().empty());
        EXPECT_EQ(result, c.result);
        EXPECT_STREQ(buffer, c.buffer);
        EXPECT_EQ(hint, c.hint);
        EXPECT_TRUE(frameSkinned);
        EXPECT_FALSE(okAtStart);
        EXPECT_FALSE(okShort) << "five characters are too few";
        EXPECT_EQ(okAfterFirst, c.okAfterFirst);
        if (!pictureKept)
            pictureKept = KeepPicture(picture, "dialog-password");
    }
}

// --- choosing a key ---------------------------------------------------------------------

struct KeyDialogLook {
    std::vector<std::u16string> entries;
    std::u16string line;
    bool ok = false;
};

KeyDialogLook LookAtKeyPage(HWND page)
{
    KeyDialogLook look;
    HWND list = GetDlgItem(page, IDC_CMN_EKEY_LIST);
    // The list is a combo box; each entry is read into a 256-character buffer.
    int count = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        WCHAR text[256] = {};
        SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        look.entries.push_back(text);
    }
    look.line = ItemText(page, IDC_CMN_MESSAGE);
    // OK belongs to the frame, which is the page's parent.
    look.ok = Enabled(GetParent(page), IDOK);
    return look;
}

TEST_F(SealDialogs, OneKeyAndThePinPassedLogInWithoutAWindow)
{
    std::string serial = AddKey(kGoodKey);
    ASSERT_FALSE(serial.empty());
    EkeyConnection session(4);
    SealLoadRequest request;
    request.ekeyKind = 4;
    request.flags = SealLoadRequest::kWantSerial | SealLoadRequest::kWantHolder | SealLoadRequest::kWantUserName;
    request.sharedDevice = &session;
    char pin[33] = "1234";
    // A driver that expects nothing: any window that appears lands in Unexpected, which shows that
    // one key and a PIN passed in skip the dialog.
    DialogDriver none;
    none.Start();
    EXPECT_EQ(SelectEkey(nullptr, pin, 4, 32, u"请选择EKEY：", request), 1);
    none.Finish();
    EXPECT_TRUE(none.Unexpected().empty()) << "a window was shown";
    EXPECT_EQ(request.deviceIndex, 0);
    EXPECT_EQ(request.holderName, u"王五");
    EXPECT_EQ(zelotest::Narrow(request.keySerial), serial);
    EXPECT_EQ(request.accessMethod, kEkeyInterfacePkcs11);
    // LoginLog records each login the key received: here exactly one, with the PIN that was
    // passed.
    EXPECT_EQ(LoginLog(), "C_Login user 1234\n");
}

// With no key at first the page says so; the list follows a key plugged in
// and pulled out while it is open; then the user types the PIN and the key
// is logged in to with exactly that PIN.
TEST_F(SealDialogs, TheKeyListFollowsKeysAndTheTypedPinLogsIn)
{
    std::string serial = AddKey(kGoodKey);
    // Starts with the key absent, so the page first shows the no-key line.
    SetControl("unplugged");
    EkeyConnection session(4);
    SealLoadRequest request;
    request.ekeyKind = 4;
    request.flags = SealLoadRequest::kWantHolder;
    request.sharedDevice = &session;
    char pin[33] = {};
    DialogDriver driver;
    KeyDialogLook empty, plugged, pulled, again;
    bool pluggedSeen = false, pulledSeen = false, againSeen = false;
    Picture picture;
    driver.Expect(u"请选择EKEY：", [&](HWND frame) {
        HWND page = Page(frame);
        empty = LookAtKeyPage(page);
        SetControl("");
        // Each WaitFor polls the list for up to 4 s until it has caught up with the key being
        // plugged in or pulled out.
        pluggedSeen = WaitFor([&] { return !LookAtKeyPage(page).entries.empty(); }, 4000);
        plugged = LookAtKeyPage(page);
        SetControl("unplugged");
        pulledSeen = WaitFor([&] { return LookAtKeyPage(page).entries.empty(); }, 4000);
        pulled = LookAtKeyPage(page);
        SetControl("");
        againSeen = WaitFor([&] { return !LookAtKeyPage(page).entries.empty(); }, 4000);
        // Three characters: too short, so OK must be disabled in `again`.
        Type(page, IDC_CMN_EDIT, u"123");
        again = LookAtKeyPage(page);
        Type(page, IDC_CMN_EDIT, u"1234");
        picture = Capture(frame);
        // OK is pressed only if it became enabled; otherwise the dialog is left open, and the
        // result and PIN checks below fail.
        if (Enabled(frame, IDOK))
            PressButton(frame, IDOK);
    }, 15000);
    driver.Start();
    int result = SelectEkey(nullptr, pin, 4, 32, u"请选择EKEY：", request);
    EXPECT_EQ(driver.Finish(), 1);
    EXPECT_TRUE(driver.Unexpected().empty());
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_EQ(empty.line, Common(44));
    EXPECT_FALSE(empty.ok);
    EXPECT_TRUE(pluggedSeen);
    ASSERT_EQ(plugged.entries.size(), 1u);
    // An entry starts with "1. " and carries the key's label in parentheses.
    EXPECT_EQ(plugged.entries[0].rfind(u"1. ", 0), 0u);
    EXPECT_NE(plugged.entries[0].find(u"(KEY-A)"), std::u16string::npos);
    EXPECT_EQ(plugged.line, Common(45));
    EXPECT_TRUE(pulledSeen);
    EXPECT_EQ(pulled.line, Common(44));
    EXPECT_TRUE(againSeen);
    EXPECT_FALSE(again.ok) << "a three-character PIN is too short";
    EXPECT_EQ(result, 1);
    EXPECT_STREQ(pin, "1234");
    EXPECT_EQ(request.deviceIndex, 0);
    EXPECT_EQ(request.holderName, u"王五");
    EXPECT_EQ(LoginLog(), "C_Login user 1234\n");
    EXPECT_TRUE(KeepPicture(picture, "dialog-ekey"));
}

// The key's refusals of a typed PIN: the message the token's answer calls
// for, shown once, the dialog ended, and no second try.
TEST_F(SealDialogs, ARefusedPinShowsItsMessageAndIsNotRetried)
{
    const struct {
        const char* name;
        const char* control;
        const char16_t* typed;
        UINT message;
        const char* logins;
    } cases[] = {
        {"wrong PIN", "", u"9999", 48, "C_Login user 9999\n"},
        {"wrong PIN, last try", "final-try", u"9999", 47, "C_Login user 9999\n"},
        {"locked PIN", "locked", u"1234", 46, "C_Login user 1234\n"},
    };
    // Two keys, so the dialog is shown.
    AddKey(kGoodKey, "KEY-A");
    AddKey(kGoodKey, "KEY-B");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is removed so each case sees only its own login.
        zelotest::RunHostCommand("rm -f " + Quote(EkeyDir() + "/login.log"));
        SetControl(c.control);
        EkeyConnection session(4);
        SealLoadRequest request;
        request.ekeyKind = 4;
        request.flags = SealLoadRequest::kWantHolder;
        request.sharedDevice = &session;
        char pin[33] = {};
        DialogDriver driver;
        std::u16string shown;
        driver.Expect(u"请选择EKEY：", [&](HWND frame) {
            HWND page = Page(frame);
            Type(page, IDC_CMN_EDIT, c.typed);
            // Click posts OK rather than waiting for it, so the driver thread is free to handle
            // the message box that the refusal opens.
            Click(frame, IDOK);
        });
        driver.Expect(Common(33), [&](HWND box) {
            shown = ItemText(box, IDC_CMN_TEXT);
            PressButton(box, IDOK);
        });
        driver.Start();
        // A refused PIN gives 2, the same as a cancel.
        EXPECT_EQ(SelectEkey(nullptr, pin, 4, 32, u"请选择EKEY：", request), 2);
        EXPECT_EQ(driver.Finish(), 2);
        EXPECT_TRUE(driver.Unexpected().empty());
        EXPECT_EQ(shown, Common(c.message));
        EXPECT_STREQ(pin, "") << "a refused PIN is not kept";
        EXPECT_TRUE(request.holderName.empty());
        EXPECT_EQ(LoginLog(), c.logins);
    }
}

TEST_F(SealDialogs, CancellingTheKeyDialogChangesNothing)
{
    AddKey(kGoodKey, "KEY-A");
    AddKey(kGoodKey, "KEY-B");
    EkeyConnection session(4);
    SealLoadRequest request;
    request.ekeyKind = 4;
    request.flags = SealLoadRequest::kWantHolder;
    request.sharedDevice = &session;
    // The PIN passed in is two characters long; the edit starts with it.
    char pin[33] = "12";
    DialogDriver driver;
    KeyDialogLook look;
    std::u16string shownPin;
    driver.Expect(u"请选择EKEY：", [&](HWND frame) {
        HWND page = Page(frame);
        look = LookAtKeyPage(page);
        shownPin = ItemText(page, IDC_CMN_EDIT);
        Type(page, IDC_CMN_EDIT, u"1234");
        PressButton(frame, IDCANCEL);
    });
    driver.Start();
    EXPECT_EQ(SelectEkey(nullptr, pin, 4, 32, u"请选择EKEY：", request), 2);
    EXPECT_EQ(driver.Finish(), 1);
    EXPECT_EQ(look.entries.size(), 2u);
    EXPECT_EQ(shownPin.size(), 2u) << "the edit starts with what was passed";
    EXPECT_STREQ(pin, "12");
    // A cancelled dialog leaves deviceIndex at -1.
    EXPECT_EQ(request.deviceIndex, -1);
    EXPECT_EQ(LoginLog(), "") << "a cancelled dialog sends no PIN";
}

// --- the seals on a key -----------------------------------------------------------------

// Opens the key as SelectEkey leaves it for ChooseEkeySeal.
bool OpenKey(EkeyConnection& session, SealLoadRequest& request)
{
    // With one key and the right PIN, SelectEkey logs in without a window and leaves the session
    // open for ChooseEkeySeal.
    request.ekeyKind = 4;
    request.flags = SealLoadRequest::kWantHolder;
    request.sharedDevice = &session;
    char pin[33] = "1234";
    return SelectEkey(nullptr, pin, 4, 32, u"请选择EKEY：", request) == 1;
}

TEST_F(SealDialogs, AKeyWithSealsInSlotsFourAndEightListsBoth)
{
    // Each gap is three seals with empty names. So the key holds three empty slots, then 合同专用章 in
    // slot 4, three more empty slots, then 财务专用章 in slot 8; only the named slots are listed.
    std::string gaps = " --seal '' seal.esp --seal '' seal.esp --seal '' seal.esp";
    AddKey("--user '李四' --holder '王五'" + gaps + " --seal '合同专用章' seal.esp" + gaps +
           " --seal '财务专用章' seal.esp");
    EkeyConnection session(4);
    SealLoadRequest request;
    ASSERT_TRUE(OpenKey(session, request));
    char password[33] = "secret-1";
    DialogDriver driver;
    std::vector<std::pair<std::u16string, std::u16string>> rows;
    bool okBefore = true, okAfter = false;
    Picture picture;
    driver.Expect(Common(56), [&](HWND frame) {
        HWND list = GetDlgItem(Page(frame), IDC_CMN_SEAL_LIST);
        int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            // On the first call the LVITEMW is zeroed, so iSubItem is 0 (the slot column); the
            // second call reads column 1, the seal name.
            WCHAR first[64] = {}, second[128] = {};
            LVITEMW item = {};
            item.pszText = first;
            item.cchTextMax = 64;
            SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            item.iSubItem = 1;
            item.pszText = second;
            item.cchTextMax = 128;
            SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            rows.push_back({first, second});
        }
        okBefore = Enabled(frame, IDOK);
        LVITEMW state = {};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        // Selecting row 1 (slot 8) should enable OK through the list's change notification, so OK
        // is polled below.
        SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
        okAfter = WaitFor([&] { return Enabled(frame, IDOK); }, 2000);
        picture = Capture(frame);
        Click(frame, IDOK);
    });
    driver.Start();
    // A slot of -1 lets the user choose from the list; the failure test passes 4 and 10 instead to
    // name a slot directly.
    EXPECT_EQ(ChooseEkeySeal(nullptr, "1234", password, 6, 32, false, -1, request), 1);
    EXPECT_EQ(driver.Finish(), 1);
    EXPECT_TRUE(driver.Unexpected().empty());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].first, Formatted(71, 4));
    EXPECT_EQ(rows[0].second, u"合同专用章");
    EXPECT_EQ(rows[1].first, Formatted(71, 8));
    EXPECT_EQ(rows[1].second, u"财务专用章");
    EXPECT_FALSE(okBefore);
    EXPECT_TRUE(okAfter);
    // Choosing row 1, shown as slot 8, gives sealSlot 7: the slot counted from zero.
    EXPECT_EQ(request.sealSlot, 7);
    EXPECT_FALSE(request.sealData.empty());
    // The name shown in the list comes from the key's record, while the package itself was made
    // with 合同专用章.
    EXPECT_EQ(PackageSealName(request.packageEntry), u"合同专用章") << "the package's own name";
    EXPECT_TRUE(KeepPicture(picture, "dialog-seal-list"));
}

// Three wrong answers to the seal password end the read without a message;
// a cancelled prompt empties the password.
TEST_F(SealDialogs, ThreeWrongSealPasswordsEndTheReadQuietly)
{
    AddKey(kGoodKey);
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "three wrong");
        EkeyConnection session(4);
        SealLoadRequest request;
        ASSERT_TRUE(OpenKey(session, request));
        // The password passed in is wrong, so even the first prompt must say that the last
        // password was wrong.
        char password[33] = "wrong-0"; // passed by the caller, wrong
        DialogDriver driver;
        std::vector<std::u16string> hints;
        auto answer = [&](const char16_t* typed) {
            // `typed` is captured by value, since each handler runs later on the driver thread.
            return [&, typed](HWND frame) {
                hints.push_back(ItemText(Page(frame), IDC_CMN_MESSAGE));
                Type(Page(frame), IDC_CMN_EDIT, typed);
                Click(frame, cancel ? IDCANCEL : IDOK);
            };
        };
        driver.Expect(Common(70), answer(u"wrong-1"));
        // Three wrong answers mean three prompts; a cancel ends the read after the first.
        if (!cancel) {
            driver.Expect(Common(70), answer(u"wrong-2"));
            driver.Expect(Common(70), answer(u"wrong-3"));
        }
        driver.Start();
        // Both endings give 0, not the 2 of a cancelled key dialog, and a wrong password is
        // emptied.
        EXPECT_EQ(ChooseEkeySeal(nullptr, "1234", password, 6, 32, false, -1, request), 0);
        EXPECT_EQ(driver.Finish(), cancel ? 1 : 3);
        EXPECT_TRUE(driver.Unexpected().empty()) << "no message box after wrong passwords";
        ASSERT_FALSE(hints.empty());
        EXPECT_EQ(hints[0], Common(36)) << "each prompt says the last password was wrong";
        EXPECT_STREQ(password, "");
        EXPECT_TRUE(request.sealData.empty());
    }
}

// What goes wrong between choosing the key and reading its seal, each with
// its message.
TEST_F(SealDialogs, KeyFailuresWhileReadingGiveTheirMessages)
{
    const struct {
        const char* name;
        std::string records;
        // Set after the key is opened, so opening succeeds and the failure comes only while the
        // seal is read.
        const char* control; // set after the key was opened
        int slot;
        UINT message;
    } cases[] = {
        {"pulled out", kGoodKey, "unplugged", -1, 65},
        {"pulled out while the seal is read", kGoodKey, "unplug-after-reads 1", -1, 69},
        {"no seals", "--user '李四' --holder '王五'", "", -1, 66},
        {"empty slot", kGoodKey, "", 4, 67},
        {"slot out of range", kGoodKey, "", 10, 67},
        {"damaged directory", "--user '李四' --holder '王五' --raw 21 b1967", "", -1, 65},
    };
    // 1967 zero bytes, loaded as raw key content by the damaged-directory case.
    zelotest::WriteHostFile(dir_->HostFile("b1967"), std::vector<unsigned char>(1967, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh key built from its own records.
        RemoveAllKeys();
        ASSERT_FALSE(AddKey(c.records).empty());
        EkeyConnection session(4);
        SealLoadRequest request;
        ASSERT_TRUE(OpenKey(session, request));
        SetControl(c.control);
        char password[33] = "secret-1";
        DialogDriver driver;
        std::u16string shown;
        driver.Expect(Common(33), [&](HWND box) {
            shown = ItemText(box, IDC_CMN_TEXT);
            PressButton(box, IDOK);
        });
        driver.Start();
        EXPECT_EQ(ChooseEkeySeal(nullptr, "1234", password, 6, 32, false, c.slot, request), 0);
        EXPECT_EQ(driver.Finish(), 1);
        EXPECT_EQ(shown, Common(c.message));
        EXPECT_TRUE(request.sealData.empty());
        SetControl("");
    }
}

// A slow key: the progress window says the key is being opened, then that
// the seal is being read, and is gone when the choice returns.
TEST_F(SealDialogs, ASlowKeyShowsTheProgressWindowWhileOpenedAndRead)
{
    RemoveAllKeys();
    ASSERT_FALSE(AddKey(kGoodKey).empty());
    EkeyConnection session(4);
    SealLoadRequest request;
    ASSERT_TRUE(OpenKey(session, request));
    // Slows the key's reads so the progress window has time to appear while the seal is being
    // read.
    SetControl("slow-read 150");

    struct Seen {
        std::mutex lock;
        std::vector<std::u16string> texts; // each text once, in the order first seen
        std::atomic<bool> stop{false};
        // The progress window's caption, as checked in the progress window tests.
        std::u16string caption = CommonString(53).str();
        static BOOL CALLBACK Each(HWND window, LPARAM param)
        {
            auto* seen = reinterpret_cast<Seen*>(param);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            WCHAR text[128] = {};
            // InternalGetWindowText reads the text without sending a message to the window's
            // thread, so the watcher never waits on a busy thread.
            InternalGetWindowText(window, text, 128);
            if (process != GetCurrentProcessId() || !IsWindowVisible(window) || seen->caption != text)
                return TRUE;
            WCHAR line[256] = {};
            InternalGetWindowText(GetDlgItem(window, 20993), line, 256);
            std::lock_guard<std::mutex> hold(seen->lock);
            // Empty lines are skipped and repeats dropped, so `texts` ends up holding each
            // progress message once.
            if (line[0] && std::find(seen->texts.begin(), seen->texts.end(), line) == seen->texts.end())
                seen->texts.push_back(line);
            return TRUE;
        }
        static DWORD WINAPI Watch(void* param)
        {
            auto* seen = static_cast<Seen*>(param);
            while (!seen->stop) {
                EnumWindows(&Seen::Each, reinterpret_cast<LPARAM>(seen));
                Sleep(10);
            }
            return 0;
        }
    } seen;
    HANDLE watcher = CreateThread(nullptr, 0, &Seen::Watch, &seen, 0, nullptr);
    ASSERT_NE(watcher, nullptr);
    char password[33] = "secret-1";
    // No driver is set up: with a single seal and the right password, no dialog is needed.
    int chosen = ChooseEkeySeal(nullptr, "1234", password, 6, 32, false, -1, request);
    // Lets the watcher make one last pass before it is stopped.
    Sleep(50);
    seen.stop = true;
    WaitForSingleObject(watcher, 5000);
    CloseHandle(watcher);
    SetControl("");

    EXPECT_EQ(chosen, 1);
    EXPECT_FALSE(request.sealData.empty());
    // The key-opening message must appear first, then the reading message, and nothing else.
    std::vector<std::u16string> expected = {Common(63), Common(68)};
    EXPECT_EQ(seen.texts, expected);
    EXPECT_FALSE(zelotest::ProgressWindowVisible()) << "hidden when the choice returns";
}

// --- the local seal chooser -------------------------------------------------------------

// The open dialog's file name edit (a plain edit, or the edit of its combo
// box), where typing a name is seen as the user typing it.
HWND FileNameBox(HWND dialog)
{
    HWND edit = GetDlgItem(dialog, 1152);
    // Uses the plain edit when it is shown; otherwise the Edit inside the combo, or the combo
    // itself when it has none.
    if (edit && IsWindowVisible(edit))
        return edit;
    HWND combo = GetDlgItem(dialog, 1148);
    HWND inner = FindWindowExW(combo, nullptr, u"Edit", nullptr);
    return inner ? inner : combo;
}

TEST_F(SealDialogs, TheLocalChooserPreviewsTheSealAndChecksThePassword)
{
    WCHAR previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    // Names typed into the file box are resolved in the scratch directory; the previous directory
    // is restored once the dialog ends.
    ASSERT_TRUE(SetCurrentDirectoryW(dir_->Path("").c_str()));
    struct Look {
        bool okShortPassword = true;
        bool okGoodPassword = false;
        bool okUndecodable = true;
        std::u16string wrongLine;
        std::u16string emptiedEdit;
        std::u16string okLabel;
        std::u16string passwordLabel;
    } look;
    char password[33] = {};
    SealLoadRequest request;
    DialogDriver driver;
    Picture picture;
    driver.Expect(Common(31), [&](HWND dialog) {
        look.okLabel = ItemText(dialog, IDOK);
        look.passwordLabel = ItemText(dialog, IDC_CMN_PASSWORD_LABEL);
        HWND name = FileNameBox(dialog);
        // A package whose image cannot be decoded keeps OK disabled.
        SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"noimage.esp"));
        Type(dialog, IDC_CMN_PASSWORD_EDIT, u"secret-1");
        look.okUndecodable = Enabled(dialog, IDOK);
        SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"seal.esp"));
        Type(dialog, IDC_CMN_PASSWORD_EDIT, u"secre");
        look.okShortPassword = Enabled(dialog, IDOK);
        Type(dialog, IDC_CMN_PASSWORD_EDIT, u"wrong-pw");
        look.okGoodPassword = Enabled(dialog, IDOK);
        // With a wrong password the dialog stays open and fills in its message line, which is
        // polled for up to 3 s.
        PressButton(dialog, IDOK);
        WaitFor([&] { return !ItemText(dialog, IDC_CMN_MESSAGE).empty(); }, 3000);
        look.wrongLine = ItemText(dialog, IDC_CMN_MESSAGE);
        look.emptiedEdit = ItemText(dialog, IDC_CMN_PASSWORD_EDIT);
        // The right password, typed after the edit was emptied, lets the second OK end the dialog.
        Type(dialog, IDC_CMN_PASSWORD_EDIT, u"secret-1");
        picture = Capture(dialog);
        PressButton(dialog, IDOK);
    });
    driver.Start();
    int result = ChooseLocalSeal(nullptr, password, 6, 32, request);
    EXPECT_EQ(driver.Finish(), 1);
    SetCurrentDirectoryW(previous);
    EXPECT_TRUE(driver.Unexpected().empty());
    EXPECT_EQ(look.okLabel, Common(12));
    EXPECT_EQ(look.passwordLabel, Common(39));
    EXPECT_FALSE(look.okUndecodable) << "no preview, no OK";
    EXPECT_FALSE(look.okShortPassword) << "five characters";
    EXPECT_TRUE(look.okGoodPassword);
    EXPECT_EQ(look.wrongLine, Common(36));
    EXPECT_EQ(look.emptiedEdit, u"") << "a wrong password is emptied, the dialog stays";
    EXPECT_EQ(result, 1);
    EXPECT_STREQ(password, "secret-1");
    EXPECT_FALSE(request.sealData.empty());
    EXPECT_EQ(PackageOwnerName(request.packageEntry), u"某某公司");
    EXPECT_TRUE(KeepPicture(picture, "dialog-local-seal"));
}

TEST_F(SealDialogs, CancellingTheLocalChooserChangesNothing)
{
    char password[33] = "kept-pw";
    SealLoadRequest request;
    DialogDriver driver;
    driver.Expect(Common(31), [&](HWND dialog) { PressButton(dialog, IDCANCEL); });
    driver.Start();
    // A cancelled chooser gives 2 and leaves the password and the request as they were.
    EXPECT_EQ(ChooseLocalSeal(nullptr, password, 6, 32, request), 2);
    EXPECT_EQ(driver.Finish(), 1);
    EXPECT_STREQ(password, "kept-pw");
    EXPECT_TRUE(request.sealData.empty());
}

} // namespace
