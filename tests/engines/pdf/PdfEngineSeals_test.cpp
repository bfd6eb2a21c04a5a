// The PDF engine's seal operations with and without a viewer: preparing a
// local seal from a package file (with the password prompts), placing it,
// applying it with its result messages and the host notification, the seal
// commands of the presenter (verify, delete, declassify) with their
// prompts and messages, the context menu's states, the information
// balloon, and the placement preview.
#include "support/ZeloTest.h"

#include <functional>

#include "dialogs/LongOperation.h"
#include "dialogs/SealDialogs.h"
#include "engines/pdf/PdfEngine.h"
#include "viewer/SealPresenter.h"
#include "resources/StringIds.h"
#include "resources/seal_resource.h"
#include "resources/zelocmnres/CommonResourceIds.h"
#include "seals/PackageFormat.h"
#include "seals/SealPackage.h"
#include "seals/SealTrust.h"
#include "support/DialogDriver.h"
#include "support/ProgressWatcher.h"
#include "tests/engines/pdf/PdfTestFiles.h"
#include "tests/engines/pdf/PdfTestSupport.h"
#include "tests/engines/pdf/SealTestSupport.h"

using namespace sealtest;
using zelotest::DialogDriver;

namespace {

// The password written into the test package in SetUpTestSuite; tests compare the pending seal's
// stored password against it and pass the same text as a UTF-16 literal where the engine takes
// wide strings.
constexpr const char* kPackagePassword = "secret-1";

// The host window: records the commands it receives.
std::vector<std::pair<WPARAM, LPARAM>> g_hostCommands;

// Each WM_COMMAND reaching the host window is appended to g_hostCommands before default handling,
// so a test can count the notifications the engine posts to its host once messages are pumped.
LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND)
        g_hostCommands.push_back({wParam, lParam});
    return DefWindowProcW(window, message, wParam, lParam);
}

// The viewer as the engine sees it: one page shown at actual size at the
// window's origin (page space y upwards from the page's bottom at 792).
class SealViewer : public EngineOwner {
public:
    // With withWindows false no windows exist and both window getters return null; with true a
    // hidden top-level host and a 612 x 792 STATIC child are made, the child matching a letter
    // page shown at one pixel per point.
    explicit SealViewer(bool withWindows)
    {
        if (!withWindows)
            return;
        WNDCLASSW wc = {};
        wc.lpfnWndProc = HostProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = u"ZeloSealTestHost";
        // A later SealViewer registers the same class again; that call returns zero unchecked, and
        // CreateWindowExW still uses the class registered first.
        RegisterClassW(&wc);
        host_ = CreateWindowExW(0, u"ZeloSealTestHost", u"host", WS_OVERLAPPEDWINDOW, 0, 0, 700, 900, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
        view_ = CreateWindowExW(0, u"STATIC", u"view", WS_CHILD, 0, 0, 612, 792, host_, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    }
    // Destroying the host also destroys its child view, so only host_ is destroyed; without
    // windows host_ is null and nothing happens.
    ~SealViewer() override
    {
        if (host_)
            DestroyWindow(host_);
    }
    HWND GetViewWindow() override { return view_; }
    HWND GetPageWindow() override { return view_; }
    HINSTANCE GetInstance() override { return zelotest::ProductDll(); }
    IDispatch* GetHostDispatch() override { return nullptr; }
    IDispatch* GetCommandBars() override { return nullptr; }
    void Refresh() override {}
    // Each switch is recorded in order, so one prepare followed by one successful apply leaves
    // {true, false}.
    void SetSealPlacementMode(bool on) override { modes.push_back(on); }
    // Any client point with x in 0..611 and y in 0..791 is on page 0; anything else, such as x
    // 700, lies beside every page and fails.
    bool PageAtClientPoint(int x, int y, int* page) override
    {
        if (x < 0 || y < 0 || x >= 612 || y >= 792)
            return false;
        *page = 0;
        return true;
    }
    // Page space has y growing upwards from the page's bottom at client y 792, so client (300,
    // 400) becomes page (300, 392); the page argument is ignored.
    bool ClientToPagePoint(int, int x, int y, POINT* point) override
    {
        *point = POINT{x, 792 - y};
        return true;
    }
    void InvalidatePage(int page) override { invalidated.push_back(page); }
    void RefreshSealPane() override { ++paneRefreshes; }

    // Side effects the tests assert on: placement mode switches in order, pages asked to repaint,
    // and how often the seal pane was refreshed.
    std::vector<bool> modes;
    std::vector<int> invalidated;
    int paneRefreshes = 0;

private:
    HWND host_ = nullptr;
    HWND view_ = nullptr;
};

class PdfEngineSeals : public ::testing::Test {
protected:
    // Runs once for the whole suite: sets up the platform against the product DLL, then the
    // signing certificate, then writes a valid package and a damaged copy into a scratch
    // directory.
    static void SetUpTestSuite()
    {
        InitPlatform(zelotest::ProductDll(), 936, 1, 2052);
        SealCertificate::SetUp();
        dir_ = new zelotest::ScratchDir("engine-seals");
        // A 120 x 120 seal image at 96 dpi, packed with our package writer.
        std::string png = dir_->HostFile("seal.png");
        // Draws a red ring of stroke 10 and radius 52 around (60, 60) on a white 120 x 120 image
        // tagged 96 dpi; the stroke spans x 3 to 13 at row 60, which is why the preview test looks
        // for red at pixel (5, 60).
        zelotest::RunHostCommand("convert -size 120x120 xc:white -fill none -stroke red -strokewidth 10 -draw "
                                 "'circle 60,60 60,8' -density 96 -units PixelsPerInch '" +
                                 png + "'");
        PackageContents contents;
        contents.version = 2;
        contents.sealName = u"财务专用章";
        contents.ownerName = u"测试单位";
        contents.serial = "SN-77";
        contents.password = kPackagePassword;
        contents.codePage = 936;
        contents.image = zelotest::ReadHostFile(png);
        std::vector<uint8_t> package;
        std::string error;
        // True only if the image was read, the package written and the file stored; SetUp asserts
        // it, so each test stops with a clear message instead of failing later on a missing
        // package.
        packageReady_ = !contents.image.empty() && WritePackage(contents, SystemPackageTextRules(), package, error) &&
                        zelotest::WriteHostFile(dir_->HostFile("seal.esp"), package);
        // Flipping bit 0x40 of the middle byte gives a package the reader rejects as damaged, with
        // its message and no password prompt; if writing failed the copy is empty and an empty
        // file is written.
        std::vector<uint8_t> damaged = package;
        if (!damaged.empty())
            damaged[damaged.size() / 2] ^= 0x40;
        zelotest::WriteHostFile(dir_->HostFile("damaged.esp"), damaged);
    }
    // Tears down in the reverse order of SetUpTestSuite: scratch files, certificate, then the
    // platform.
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
        SealCertificate::TearDown();
        ReleasePlatform();
    }
    // g_hostCommands is global and outlives each test, so it is emptied before every test starts.
    void SetUp() override
    {
        ASSERT_TRUE(SealCertificate::Ready());
        ASSERT_TRUE(packageReady_) << "the seal package could not be made";
        g_hostCommands.clear();
    }

    // Full path of a file in the scratch directory; by default the valid package.
    static std::u16string Package(const char* name = "seal.esp") { return dir_->Path(name); }

    // With no spec, builds two pages, the first carrying one line of Latin text; a build error is
    // reported but the empty result is still returned, so the caller's Load assertion fails too.
    static std::vector<unsigned char> Document(const pdftest::DocSpec* custom = nullptr)
    {
        pdftest::DocSpec spec;
        if (custom) {
            spec = *custom;
        } else {
            spec.pages.resize(2);
            spec.pages[0].content = pdftest::LatinText(14, 72, 720, "Engine seal test");
        }
        pdftest::PdfBuilder builder;
        std::vector<unsigned char> bytes = builder.Build(spec);
        EXPECT_FALSE(bytes.empty()) << builder.Error();
        return bytes;
    }

    // Loads from a local copy so the caller's bytes stay untouched for later comparison with
    // FileBytes.
    static HRESULT Load(PdfEngine& engine, const std::vector<unsigned char>& bytes)
    {
        std::vector<unsigned char> copy = bytes;
        MemoryStream stream(copy.data(), static_cast<int>(copy.size()));
        return engine.LoadFromStream(&stream, nullptr);
    }

    // Prepares the test package's seal (no prompts) and places it.
    static bool Seal(PdfEngine& engine, int x, int y, int printMode = kSealPrintAsIs)
    {
        // Passes the correct password so no prompt appears, places the seal's top-left corner at
        // page-space (x, y) on page 0, and reports success only when apply returns 0.
        return engine.BeginLocalSeal(u"签章人", Package().c_str(), FALSE, u"secret-1", TRUE, TRUE, TRUE, printMode,
                                     u"2026-01-02 03:04:05") &&
               engine.SetPendingSealPosition(0, x, y) && engine.ApplyPendingSeal() == 0;
    }

    // Text of a product string resource, used to compare message box text; anything longer than
    // 511 characters is cut off.
    static std::u16string Own(UINT id)
    {
        WCHAR text[512] = {};
        LoadStringW(zelotest::ProductDll(), id, text, 512);
        return text;
    }

    static inline zelotest::ScratchDir* dir_ = nullptr;
    static inline bool packageReady_ = false;
};

// The password prompt's title, by which the dialog driver recognises each prompt.
std::u16string PromptTitle()
{
    WCHAR text[128] = {};
    LoadStringW(zelotest::ProductDll(), IDS_SEAL_PASSWORD, text, 128);
    return text;
}

// Answers one seal password prompt with a text, or cancels it (null).
void AnswerPrompt(DialogDriver& driver, const char16_t* answer, int* prompts)
{
    // Each call queues one expected prompt; its handler counts it, then cancels when answer is
    // null, or types the answer and presses OK.
    driver.Expect(PromptTitle(), [answer, prompts](HWND dialog) {
        ++*prompts;
        if (!answer) {
            zelotest::PressButton(dialog, IDCANCEL);
            return;
        }
        // The edit lives in a nested child dialog of class #32770 inside the prompt, not directly
        // in the prompt.
        SetDlgItemTextW(FindWindowExW(dialog, nullptr, u"#32770", nullptr), IDC_CMN_EDIT, answer);
        zelotest::PressButton(dialog, IDOK);
    });
}

// Expects one seal message box and keeps its text.
void ExpectMessage(DialogDriver& driver, std::u16string* text)
{
    // Seal message boxes are recognised by the IDS_SEAL_CAPTION caption; the handler keeps the
    // text and dismisses the box with OK.
    WCHAR caption[128] = {};
    LoadStringW(zelotest::ProductDll(), IDS_SEAL_CAPTION, caption, 128);
    driver.Expect(caption, [text](HWND box) {
        *text = zelotest::ItemText(box, IDC_CMN_TEXT);
        zelotest::PressButton(box, IDOK);
    });
}

// With a viewer: prepare with no signer and gray printing, refuse a click before placement, place
// centred on the pointer, then apply, which stores one verified seal, marks the document dirty,
// repaints page 0, refreshes the pane once and posts one command to the host.
TEST_F(PdfEngineSeals, ALocalSealIsPreparedPlacedStoredAndTheHostTold)
{
    SealViewer viewer(true);
    PdfEngine engine;
    engine.SetOwner(&viewer);
    ASSERT_EQ(Load(engine, Document()), S_OK);
    ASSERT_TRUE(engine.CanSeal());
    // Loading posts a notification of its own; pumping delivers it so that clearing leaves only
    // the seal's notification to check later.
    zelotest::PumpMessages(50);
    g_hostCommands.clear(); // the load's own notification

    ASSERT_TRUE(engine.BeginLocalSeal(nullptr, Package().c_str(), FALSE, u"secret-1", TRUE, TRUE, TRUE, kSealPrintGray,
                                      u"2026-01-02 03:04:05"));
    EXPECT_TRUE(engine.IsSealPlacementActive());
    EXPECT_EQ(viewer.modes, std::vector<bool>{true});
    const SealRecord& pending = engine.PendingSeal();
    EXPECT_EQ(pending.armed, 1);
    EXPECT_EQ(pending.source, kSealSourceLocalFile);
    EXPECT_EQ(*pending.sealName, u"财务专用章");
    EXPECT_EQ(*pending.owner, u"测试单位");
    EXPECT_EQ(*pending.signer, u"测试单位") << "no signer given: the package's owner";
    EXPECT_EQ(*pending.sealSerial, u"SN-77");
    EXPECT_EQ(pending.printMode, kSealPrintGray);
    EXPECT_EQ(pending.image.width, 120);
    EXPECT_EQ(pending.image.dpiX, 96);
    EXPECT_STREQ(pending.password, kPackagePassword);

    // A click before the pointer was over a page beeps and stores nothing.
    EXPECT_FALSE(engine.IsPendingSealPlaced());
    // Apply before any placement returns 0 yet stores nothing and keeps placement active, as the
    // list check further down confirms with exactly one seal.
    EXPECT_EQ(engine.ApplyPendingSeal(), 0);
    EXPECT_TRUE(engine.IsSealPlacementActive());
    EXPECT_FALSE(engine.PlacePendingSealAt(700, 100)) << "beside every page";

    // Centred on the point: the image is 120 screen pixels at 96 dpi.
    HDC screen = GetDC(nullptr);
    // The seal's on-screen size follows the screen dpi: 120 image pixels at 96 dpi become 120 *
    // dpi / 96 screen pixels, for example 150 at 120 dpi.
    int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    ASSERT_TRUE(engine.PlacePendingSealAt(300, 400));
    // At 96 dpi half is 60, so the pointer at (300, 400) gives left 240 and top 792 - 340 = 452,
    // measured up from the page's bottom.
    int half = 120 * dpi / 96 / 2;
    EXPECT_EQ(pending.page, 0);
    EXPECT_EQ(pending.left, 300 - half);
    EXPECT_EQ(pending.top, 792 - (400 - half));
    ASSERT_TRUE(engine.IsPendingSealPlaced());
    // Kept because the pending record is cleared by the apply below.
    int left = pending.left, top = pending.top;

    ASSERT_EQ(engine.ApplyPendingSeal(), 0);
    EXPECT_FALSE(engine.IsSealPlacementActive());
    EXPECT_EQ(engine.PendingSeal().armed, 0);
    EXPECT_EQ(engine.PendingSeal().password[0], 0) << "the password does not stay behind";
    EXPECT_EQ(viewer.modes, (std::vector<bool>{true, false}));
    EXPECT_EQ(viewer.invalidated, std::vector<int>{0});
    EXPECT_EQ(viewer.paneRefreshes, 1);
    EXPECT_EQ(engine.GetDirty(), 1);
    // The notification is posted, so messages must be pumped before it is counted; exactly one
    // command with wParam 0x800 and lParam 0 is expected.
    zelotest::PumpMessages(200);
    ASSERT_EQ(g_hostCommands.size(), 1u);
    EXPECT_EQ(g_hostCommands[0].first, 0x800u);
    EXPECT_EQ(g_hostCommands[0].second, 0);

    SealListNode* list = engine.GetSealList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->next, nullptr);
    EXPECT_EQ(list->seal->left, left);
    // The pending top reappears as the stored seal's bottom field.
    EXPECT_EQ(list->seal->bottom, top);
    EXPECT_EQ(list->seal->printMode, kSealPrintGray);
    EXPECT_EQ(list->seal->verified, 1);
    // Detaches the viewer before the test's objects are destroyed.
    engine.ClearOwner();
}

// Without SetOwner there are no windows: sealing, hit testing and refusals still work, and the
// host hears nothing.
TEST_F(PdfEngineSeals, WorksWithoutAViewer)
{
    PdfEngine engine;
    ASSERT_EQ(Load(engine, Document()), S_OK);
    ASSERT_TRUE(Seal(engine, 100, 400));
    EXPECT_EQ(engine.GetDirty(), 1);
    ASSERT_NE(engine.GetSealList(), nullptr);
    // The seal covers x 100 to 190 and y 310 to 400 (120 pixels at 96 dpi are 90
    // points); a 612 x 792 display box shows the page at 1:1.
    EXPECT_EQ(engine.HitTestSeal(0, 612, 792, 0, 150, 792 - 350), engine.GetSealList()->seal);
    EXPECT_EQ(engine.HitTestSeal(0, 612, 792, 0, 50, 792 - 350), nullptr);
    EXPECT_EQ(engine.HitTestSeal(1, 612, 792, 0, 150, 792 - 350), nullptr);
    // The seal was applied, so nothing is pending and both placement calls are refused.
    EXPECT_FALSE(engine.PlacePendingSealAt(10, 10)) << "no seal pending";
    EXPECT_FALSE(engine.SetPendingSealPosition(0, 1, 1));
    zelotest::PumpMessages(50);
    EXPECT_TRUE(g_hostCommands.empty());

    // Blank and EKEY preparations.
    EXPECT_TRUE(engine.BeginBlankSeal());
    EXPECT_TRUE(engine.IsSealPlacementActive());
    EXPECT_FALSE(engine.IsPendingSealPlaced()) << "a blank seal is not armed";
    EXPECT_FALSE(engine.SetPendingSealPosition(0, 10, 10));
    engine.CancelPendingSeal();
    EXPECT_FALSE(engine.IsSealPlacementActive());
    // Kinds 0 and 8 are refused without any dialog; only kind 1 reaches the key dialog checked
    // below.
    for (int kind : {0, 8})
        EXPECT_FALSE(engine.BeginEkeySeal(u"x", kind, u"secret-1", -1, TRUE, FALSE, TRUE, 0, nullptr));
    // Kind 1 has no key layer installed here: the key dialog says so.
    std::u16string shown;
    DialogDriver driver;
    driver.Expect(CommonString(CMNSTR_CAPTION).str(), [&](HWND box) {
        shown = zelotest::ItemText(box, IDC_CMN_TEXT);
        zelotest::PressButton(box, IDOK);
    });
    driver.Start();
    EXPECT_FALSE(engine.BeginEkeySeal(u"x", 1, u"secret-1", -1, TRUE, FALSE, TRUE, 0, nullptr));
    EXPECT_EQ(driver.Finish(), 1);
    // The message shown must be the common string with id 49.
    EXPECT_EQ(shown, CommonString(49).str());
    EXPECT_FALSE(engine.IsSealPlacementActive());
}

// A seal on a large file digests and rewrites many megabytes: the progress
// window comes up while the user's thread keeps answering, goes when the
// seal is stored, and the seal is there, with and without user interface.
TEST_F(PdfEngineSeals, SealingALargeFileShowsTheProgressWindowWhileTheThreadAnswers)
{
    // 240 pages of 18000 lines exceed 160 MiB; the line's y cycles through 120 positions six
    // points apart, from 20 to 734, so every line stays on the page.
    pdftest::DocSpec spec;
    spec.pages.resize(240);
    for (size_t i = 0; i < spec.pages.size(); ++i)
        for (int line = 0; line < 18000; ++line)
            spec.pages[i].content += pdftest::LatinText(6, 36, 20 + static_cast<float>(line % 120) * 6,
                                                        "filler " + std::to_string(i) + "." + std::to_string(line));
    const std::vector<unsigned char> bytes = Document(&spec);
    // 160u << 20 is 160 MiB; the size is printed if the document came out smaller.
    ASSERT_GT(bytes.size(), 160u << 20) << bytes.size();
    // The seal of even this file may take less than the usual half second on
    // a fast machine: the window is asked for as soon as the work starts.
    struct ShowAtOnce {
        ShowAtOnce() { LongOperation::SetStandardDelay(0); }
        ~ShowAtOnce() { LongOperation::SetStandardDelay(LongOperation::kDefaultDelayMs); }
    } showAtOnce;
    // Runs the same seal once with user interface and once without; both must show the progress
    // window.
    for (BOOL showUI : {TRUE, FALSE}) {
        SCOPED_TRACE(showUI);
        SealViewer viewer(true);
        PdfEngine engine;
        engine.SetOwner(&viewer);
        ASSERT_EQ(Load(engine, bytes), S_OK);
        ASSERT_TRUE(engine.BeginLocalSeal(u"签章人", Package().c_str(), FALSE, u"secret-1", showUI, TRUE, TRUE,
                                          kSealPrintAsIs, u"2026-01-02 03:04:05"));
        ASSERT_TRUE(engine.SetPendingSealPosition(0, 300, 400));
        // The watcher is given this thread's id and a probe window; it counts sightings of the
        // progress window and probe messages answered or left unanswered while the apply runs.
        zelotest::AnsweringWindow probe;
        zelotest::ProgressWatcher watcher(GetCurrentThreadId(), probe.window);
        DWORD start = GetTickCount();
        ASSERT_EQ(engine.ApplyPendingSeal(), 0);
        DWORD spent = GetTickCount() - start;
        // A short wait so the watcher can see the window hidden after the apply returns.
        Sleep(100);
        watcher.Stop();
        EXPECT_GT(watcher.sightings, 0) << "sealing " << bytes.size() << " bytes took " << spent << " ms";
        EXPECT_GT(watcher.answered, 0);
        EXPECT_EQ(watcher.unanswered, 0);
        EXPECT_FALSE(zelotest::ProgressWindowVisible()) << "hidden at the end";
        ASSERT_NE(engine.GetSealList(), nullptr);
        EXPECT_EQ(engine.GetSealList()->next, nullptr);
    }
}

TEST_F(PdfEngineSeals, PackagePasswordPromptsAndFailures)
{
    // Each case gives the password passed in, the answers to the successive prompts and whether
    // arming must succeed.
    struct Case {
        const char* what;
        const char16_t* given;
        std::vector<const char16_t*> answers; // null: cancel
        bool armed;
    } cases[] = {
        {"right password given", u"secret-1", {}, true},
        {"corrected at the first prompt", u"wrong-pw", {u"secret-1"}, true},
        {"no password, typed at the prompt", nullptr, {u"secret-1"}, true},
        {"two wrong answers", u"wrong-pw", {u"wrong-2", u"wrong-3"}, false},
        {"cancelled", u"wrong-pw", {nullptr}, false},
    };
    // A wrong or missing password leads to prompts; after two wrong answers arming fails without a
    // third prompt, and a cancel fails at once.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PdfEngine engine;
        ASSERT_EQ(Load(engine, Document()), S_OK);
        int prompts = 0;
        DialogDriver driver;
        for (const char16_t* answer : c.answers)
            AnswerPrompt(driver, answer, &prompts);
        driver.Start();
        BOOL armed = engine.BeginLocalSeal(u"x", Package().c_str(), FALSE, c.given, TRUE, TRUE, TRUE, 0, nullptr);
        // The driver answers prompts while BeginLocalSeal waits on them, so Finish comes after the
        // call.
        driver.Finish();
        EXPECT_EQ(armed != FALSE, c.armed);
        // The prompt count must equal the number of answers, e.g. two for two wrong answers,
        // proving no extra prompt appeared.
        EXPECT_EQ(prompts, static_cast<int>(c.answers.size()));
        EXPECT_TRUE(driver.Unexpected().empty());
        EXPECT_EQ(engine.IsSealPlacementActive() != FALSE, c.armed);
        // A failed preparation leaves no password or signer behind in the pending record.
        if (!c.armed) {
            EXPECT_EQ(engine.PendingSeal().password[0], 0);
            EXPECT_FALSE(engine.PendingSeal().signer.has_value());
        }
    }

    // A damaged package: the reader's message, no prompt.
    PdfEngine engine;
    ASSERT_EQ(Load(engine, Document()), S_OK);
    std::u16string shown;
    DialogDriver driver;
    driver.Expect(CommonString(CMNSTR_CAPTION).str(), [&](HWND box) {
        shown = zelotest::ItemText(box, IDC_CMN_TEXT);
        zelotest::PressButton(box, IDOK);
    });
    driver.Start();
    EXPECT_FALSE(engine.BeginLocalSeal(u"x", Package("damaged.esp").c_str(), FALSE, u"secret-1", TRUE, TRUE, TRUE, 0,
                                       nullptr));
    EXPECT_EQ(driver.Finish(), 1);
    EXPECT_EQ(shown, CommonString(kPackageMsgDamaged).str());
    // Print mode 3 is refused with no dialog expected, although the package and password are
    // right.
    EXPECT_FALSE(engine.BeginLocalSeal(u"x", Package().c_str(), FALSE, u"secret-1", TRUE, TRUE, TRUE, 3, nullptr))
        << "no print mode 3";
}

// Command 36014 lets the user choose the package file and type its password.
TEST_F(PdfEngineSeals, LocalSealCommandChoosesThePackage)
{
    const int kFileNameCombo = 0x47c; // cmb13 of the explorer-style dialog
    const int kFileNameEdit = 0x480;  // edt1, where this platform's dialog takes the name
    const std::u16string title = CommonString(CMNSTR_OPENSEAL_TITLE).str();
    PdfEngine engine;
    ASSERT_EQ(Load(engine, Document()), S_OK);

    // Cancelling the file dialog must leave no placement active.
    DialogDriver cancel;
    cancel.Expect(title, [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0); });
    cancel.Start();
    engine.OnCommand(36014, 0, nullptr);
    EXPECT_EQ(cancel.Finish(), 1);
    EXPECT_FALSE(engine.IsSealPlacementActive());

    // The package and its password in the one dialog: a wrong password
    // keeps it open with its message, the right one closes it.
    std::u16string wrongLine;
    DialogDriver choose;
    // The first OK is sent, so its check runs before SendMessageW returns and the message line can
    // be read; the second OK is posted so the dialog closes after this handler returns.
    choose.Expect(title, [&](HWND dialog) {
        // The name typed in the dialog's folder (the current one).
        HWND name = GetDlgItem(dialog, kFileNameEdit);
        if (!name || !IsWindowVisible(name))
            name = FindWindowExW(GetDlgItem(dialog, kFileNameCombo), nullptr, u"Edit", nullptr);
        SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"seal.esp"));
        SetDlgItemTextW(dialog, IDC_CMN_PASSWORD_EDIT, u"wrong-pw");
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        wrongLine = zelotest::ItemText(dialog, IDC_CMN_MESSAGE);
        SetDlgItemTextW(dialog, IDC_CMN_PASSWORD_EDIT, u"secret-1");
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    // The typed name is relative, so the current directory is switched to the scratch directory
    // and restored after the dialog.
    WCHAR previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(dir_->Path("").c_str()));
    choose.Start();
    engine.OnCommand(36014, 0, nullptr);
    EXPECT_EQ(choose.Finish(), 1);
    SetCurrentDirectoryW(previous);
    EXPECT_TRUE(choose.Unexpected().empty());
    EXPECT_EQ(wrongLine, CommonString(kPackageMsgBadPassword).str());
    ASSERT_TRUE(engine.IsSealPlacementActive());
    EXPECT_EQ(*engine.PendingSeal().sealName, u"财务专用章");
    EXPECT_EQ(*engine.PendingSeal().signer, u"测试单位");
    // No sign time was passed through the command, so the pending record carries the current time.
    EXPECT_TRUE(IsSealTimeText(*engine.PendingSeal().signTime)) << "the current time";
    EXPECT_EQ(engine.PendingSeal().useCertificate, 1);
    engine.CancelPendingSeal();
}

TEST_F(PdfEngineSeals, RefusedAddsShowTheirMessagesAndChangeNothing)
{
    // Encrypted with an owner password only: it opens, but takes no seal.
    pdftest::DocSpec encrypted;
    encrypted.pages.resize(1);
    encrypted.ownerPassword = "owner-pw";
    // A file whose startxref points nowhere: read by repair, not sealable.
    std::vector<unsigned char> broken = Document();
    std::string text(broken.begin(), broken.end());
    size_t at = text.rfind("startxref\n");
    ASSERT_NE(at, std::string::npos);
    // Offset 10 skips "startxref\n", so the first digit of the offset becomes '1' and points into
    // the header; loading succeeds by repair but the apply refuses with result 10.
    broken[at + 10] = '1';
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        int result;
        UINT message;
    } cases[] = {
        {"encrypted", Document(&encrypted), 8, IDS_SEAL_ADD_ENCRYPTED},
        {"damaged cross-reference", broken, 10, IDS_SEAL_ADD_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PdfEngine engine;
        ASSERT_EQ(Load(engine, c.bytes), S_OK);
        ASSERT_TRUE(engine.BeginLocalSeal(u"x", Package().c_str(), FALSE, u"secret-1", TRUE, TRUE, TRUE, 0, nullptr));
        ASSERT_TRUE(engine.SetPendingSealPosition(0, 100, 400));
        std::u16string shown;
        DialogDriver driver;
        ExpectMessage(driver, &shown);
        driver.Start();
        EXPECT_EQ(engine.ApplyPendingSeal(), c.result);
        EXPECT_EQ(driver.Finish(), 1);
        EXPECT_EQ(shown, Own(c.message));
        EXPECT_FALSE(engine.IsSealPlacementActive());
        // A refused apply leaves the document clean and its bytes identical to what was loaded.
        EXPECT_EQ(engine.GetDirty(), 0);
        EXPECT_EQ(engine.GetDocument()->FileBytes(), c.bytes);
    }
}

TEST_F(PdfEngineSeals, VerifyDeleteAndDeclassifyCommands)
{
    SealViewer viewer(true);
    PdfEngine engine;
    engine.SetOwner(&viewer);
    ASSERT_EQ(Load(engine, Document()), S_OK);
    ASSERT_TRUE(Seal(engine, 100, 400));
    // Bytes after the first seal; deleting the second seal must restore exactly these.
    const std::vector<unsigned char> first = engine.GetDocument()->FileBytes();
    ASSERT_TRUE(Seal(engine, 300, 400));
    const std::vector<unsigned char> second = engine.GetDocument()->FileBytes();
    SealPresenter sealInterface(&engine);
    SealPresenter* presenter = &sealInterface;
    // The newest seal is the one with the highest orderIndex, whatever the list's order.
    auto newest = [&]() {
        SealRecord* found = nullptr;
        for (SealListNode* n = engine.GetSealList(); n; n = n->next)
            if (!found || n->seal->orderIndex > found->orderIndex)
                found = n->seal;
        return found;
    };

    // Verify.
    std::u16string shown;
    {
        DialogDriver driver;
        ExpectMessage(driver, &shown);
        driver.Start();
        EXPECT_EQ(presenter->Verify(newest()), 1);
        driver.Finish();
        // The verify text is the resource's result line plus a trust line; the test certificate
        // does not chain to a trusted root.
        EXPECT_EQ(shown, Own(IDS_SEAL_VERIFY_OK) + u"\r\n证书信任：不受信任(证书不能链接到受信任的根证书)") << "intact, its certificate untrusted";
    }

    // Delete: four wrong passwords, then the message; the file stays.
    {
        int prompts = 0;
        DialogDriver driver;
        // Four wrong answers, then the delete gives up with its message, returns 0, and the file
        // keeps both seals.
        for (int i = 0; i < 4; ++i)
            AnswerPrompt(driver, u"wrong-pw", &prompts);
        ExpectMessage(driver, &shown);
        driver.Start();
        EXPECT_EQ(presenter->Delete(newest()), 0);
        driver.Finish();
        EXPECT_EQ(prompts, 4);
        EXPECT_EQ(shown, Own(IDS_SEAL_DELETE_PASSWORD));
        EXPECT_EQ(engine.GetDocument()->FileBytes(), second);
    }
    // Cancelled: nothing, no message.
    {
        int prompts = 0;
        DialogDriver driver;
        AnswerPrompt(driver, nullptr, &prompts);
        driver.Start();
        EXPECT_EQ(presenter->Delete(newest()), 0);
        driver.Finish();
        EXPECT_TRUE(driver.Unexpected().empty());
    }
    // The right password: the file is cut back and the host told.
    g_hostCommands.clear();
    viewer.invalidated.clear();
    {
        int prompts = 0;
        DialogDriver driver;
        AnswerPrompt(driver, u"wrong-pw", &prompts);
        AnswerPrompt(driver, u"secret-1", &prompts);
        driver.Start();
        EXPECT_EQ(presenter->Delete(newest()), 1);
        driver.Finish();
        EXPECT_TRUE(driver.Unexpected().empty());
        // The file is cut back to exactly its bytes after the first seal, page 0 repaints and one
        // notification reaches the host.
        EXPECT_EQ(engine.GetDocument()->FileBytes(), first);
        EXPECT_EQ(viewer.invalidated, std::vector<int>{0});
        zelotest::PumpMessages(200);
        EXPECT_EQ(g_hostCommands.size(), 1u);
    }

    // Declassify the remaining seal; then its menu grays the item.
    {
        int prompts = 0;
        DialogDriver driver;
        AnswerPrompt(driver, u"secret-1", &prompts);
        driver.Start();
        // One correct answer declassifies the remaining seal, and its context menu then grays the
        // declassify item.
        EXPECT_EQ(presenter->Declassify(newest()), 1);
        driver.Finish();
        EXPECT_EQ(newest()->declassified, 1);
        HMENU menu = presenter->PrepareContextMenu(newest());
        EXPECT_TRUE(GetMenuState(menu, ID_SEAL_DECLASSIFY, MF_BYCOMMAND) & MF_GRAYED);
    }
    // Verify now reports the declassification, and nothing else changed.
    {
        DialogDriver driver;
        ExpectMessage(driver, &shown);
        driver.Start();
        EXPECT_EQ(presenter->OnCommand(ID_SEAL_VERIFY, newest()), 1) << "OnCommand always answers 1";
        driver.Finish();
        EXPECT_EQ(shown, Own(IDS_SEAL_VERIFY_DECLASSIFIED) + u"\r\n证书信任：不受信任(证书不能链接到受信任的根证书)");
    }
    engine.ClearOwner();
}

TEST_F(PdfEngineSeals, ContextMenuOffersDeleteOnlyForTheNewestSeal)
{
    PdfEngine engine;
    ASSERT_EQ(Load(engine, Document()), S_OK);
    ASSERT_TRUE(Seal(engine, 100, 400));
    ASSERT_TRUE(Seal(engine, 300, 400));
    std::vector<SealRecord*> seals;
    for (SealListNode* n = engine.GetSealList(); n; n = n->next)
        seals.push_back(n->seal);
    ASSERT_EQ(seals.size(), 2u);
    SealPresenter sealInterface(&engine);
    SealPresenter* presenter = &sealInterface;
    // Each menu has three items; with two seals the newest has order index 1 and is the only one
    // whose delete item is enabled.
    for (SealRecord* seal : seals) {
        HMENU menu = presenter->PrepareContextMenu(seal);
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(GetMenuItemCount(menu), 3);
        bool newest = seal->orderIndex == 1;
        EXPECT_EQ((GetMenuState(menu, ID_SEAL_DELETE, MF_BYCOMMAND) & MF_GRAYED) != 0, !newest);
        EXPECT_FALSE(GetMenuState(menu, ID_SEAL_DECLASSIFY, MF_BYCOMMAND) & MF_GRAYED);
        EXPECT_FALSE(GetMenuState(menu, ID_SEAL_VERIFY, MF_BYCOMMAND) & MF_GRAYED);
        WCHAR text[64] = {};
        GetMenuStringW(menu, ID_SEAL_DELETE, text, 64, MF_BYCOMMAND);
        EXPECT_EQ(std::u16string(text), u"删除印章(&D)");
    }
    // Commands the PDF path does not run are ignored.
    EXPECT_EQ(presenter->OnCommand(36012, nullptr), 1);
    EXPECT_EQ(presenter->OnCommand(36013, nullptr), 1);
    EXPECT_EQ(presenter->Reserved(), 1);
    EXPECT_FALSE(engine.IsSealPlacementActive());
}

TEST_F(PdfEngineSeals, InformationBalloon)
{
    SealViewer viewer(true);
    PdfEngine engine;
    engine.SetOwner(&viewer);
    SealPresenter sealInterface(&engine);
    SealPresenter* presenter = &sealInterface;
    // Every field the balloon shows is filled, so each line of the expected text can be checked.
    SealRecord seal;
    seal.source = kSealSourceUrl;
    seal.printMode = kSealPrintNone;
    seal.ekeyAuthorizedUser = u"授权者";
    seal.ekeySerial = u"EK-1";
    seal.sealSerial = u"SN-2";
    seal.signer = u"张三";
    seal.sealName = u"合同章";
    seal.owner = u"单位";
    seal.signTime = u"2026-01-02 03:04:05";
    seal.certificateSubject = u"Seal Test Signer";
    seal.certificateIssuer = u"Zelo Test CA";
    seal.trust = kSealTrustNoTrustedRoot;
    // The expected local time from the zone's bias.
    TIME_ZONE_INFORMATION zone = {};
    DWORD kind = GetTimeZoneInformation(&zone);
    LONG bias = zone.Bias + (kind == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : zone.StandardBias);
    SYSTEMTIME utc = {2026, 1, 5, 2, 3, 4, 5, 0};
    FILETIME file;
    SystemTimeToFileTime(&utc, &file);
    ULARGE_INTEGER t = {{file.dwLowDateTime, file.dwHighDateTime}};
    t.QuadPart -= static_cast<ULONGLONG>(static_cast<LONGLONG>(bias) * 60 * 10000000LL);
    file = {t.LowPart, t.HighPart};
    SYSTEMTIME local;
    FileTimeToSystemTime(&file, &local);
    char when[64];
    snprintf(when, sizeof(when), "%4d-%02d-%02d %02d:%02d:%02d", local.wYear, local.wMonth, local.wDay, local.wHour,
             local.wMinute, local.wSecond);
    // Lines appear in this fixed order, each ending in CRLF, with the print mode and trust given
    // as labels.
    std::u16string expected = u"授权用户：授权者\r\n签章来源：URL盖章\r\nEkey序号：EK-1\r\n签章序号：SN-2\r\n"
                              u"签章用户：张三\r\n印章名称：合同章\r\n使 用 者：单位\r\n打印模式：禁止打印章\r\n"
                              u"签章时间：" +
                              zelotest::Widen(when) +
                              u"\r\n证书使用者：Seal Test Signer\r\n证书颁发者：Zelo Test CA\r\n"
                              u"证书信任：不受信任(证书不能链接到受信任的根证书)\r\n";
    EXPECT_EQ(presenter->InfoText(seal), expected);

    // Labels of an unknown source and of each print mode.
    seal.Clear();
    std::u16string text = presenter->InfoText(seal);
    EXPECT_NE(text.find(u"签章来源：不明确来源\r\n"), std::u16string::npos);
    EXPECT_NE(text.find(u"打印模式：打印原始章\r\n"), std::u16string::npos);
    seal.printMode = kSealPrintGray;
    EXPECT_NE(presenter->InfoText(seal).find(u"打印模式：打灰白始章"), std::u16string::npos);

    // Shown once, not again while shown, hidden when off every seal.
    EXPECT_EQ(presenter->ShowSealInfo(MAKELPARAM(50, 60), &seal), 1);
    EXPECT_TRUE(presenter->InfoShown());
    EXPECT_EQ(presenter->ShowSealInfo(MAKELPARAM(55, 60), &seal), 1);
    EXPECT_TRUE(presenter->InfoShown());
    EXPECT_EQ(presenter->ShowSealInfo(MAKELPARAM(500, 60), nullptr), 1);
    EXPECT_FALSE(presenter->InfoShown());
    engine.ClearOwner();
}

TEST_F(PdfEngineSeals, PreviewFollowsThePointerWithoutLeavingTraces)
{
    PdfEngine engine;
    ASSERT_EQ(Load(engine, Document()), S_OK);
    ASSERT_TRUE(engine.BeginLocalSeal(u"x", Package().c_str(), FALSE, u"secret-1", TRUE, TRUE, TRUE, 0, nullptr));
    // A white 600 x 400 bitmap on which the preview draws directly.
    pdftest::Dib dib(600, 400, RGB(255, 255, 255));
    int dpi = GetDeviceCaps(dib.Dc(), LOGPIXELSX);
    int size = 120 * dpi / 96;
    // The ring's leftmost point: image pixel (5, 60).
    auto ringAt = [&](int cx, int cy) { return POINT{cx - size / 2 + 5 * dpi / 96, cy - size / 2 + 60 * dpi / 96}; };

    engine.DrawSealPreview(dib.Dc(), 150, 150);
    POINT ring = ringAt(150, 150);
    COLORREF drawn = dib.At(ring.x, ring.y);
    EXPECT_TRUE(GetRValue(drawn) > 200 && GetGValue(drawn) < 60) << "over white the preview shows the image";
    // The image's white centre leaves the white background unchanged.
    EXPECT_EQ(dib.At(150, 150), RGB(255, 255, 255)) << "the image's white stays white";
    engine.DrawSealPreview(dib.Dc(), 150, 150);
    EXPECT_EQ(dib.At(ring.x, ring.y), drawn) << "an unchanged position draws nothing";

    // Moving the pointer erases the old preview before drawing the new one.
    engine.DrawSealPreview(dib.Dc(), 400, 250);
    EXPECT_EQ(dib.At(ring.x, ring.y), RGB(255, 255, 255)) << "the old preview is erased";
    POINT moved = ringAt(400, 250);
    EXPECT_TRUE(GetRValue(dib.At(moved.x, moved.y)) > 200);
    // After a scroll the old place is not erased: the window contents moved.
    engine.OnVScroll(nullptr, 0, 0);
    engine.DrawSealPreview(dib.Dc(), 150, 150);
    // The old preview at (400, 250) is kept, since after a scroll it is not erased, and the new
    // one is drawn at (150, 150).
    EXPECT_TRUE(GetRValue(dib.At(moved.x, moved.y)) > 200 && GetGValue(dib.At(moved.x, moved.y)) < 60);
    EXPECT_EQ(dib.At(ring.x, ring.y), drawn);
    // Ends placement so the engine holds no pending seal when destroyed.
    engine.CancelPendingSeal();
}

} // namespace
