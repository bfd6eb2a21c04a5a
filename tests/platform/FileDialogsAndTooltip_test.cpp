// The common open and save dialogs of the layer, driven from a second
// thread, and the tracking tooltip.
#include "support/ZeloTest.h"

#include <commctrl.h>

#include "platform/FileDialogs.h"
#include "platform/TrackingTooltip.h"
#include "support/DialogDriver.h"

namespace {

using zelotest::DialogDriver;

const int kFileNameCombo = 0x47c; // cmb13 of the explorer-style dialog
const int kFilterCombo = 0x470;   // cmb1

TEST(FileDialogs, OpenTakesTheTypedFileAndReportsCancel)
{
    // OFN_FILEMUSTEXIST is set below, so the typed file has to exist. Three bytes are enough for
    // that.
    zelotest::ScratchDir dir("filedialogs");
    ASSERT_TRUE(zelotest::WriteHostFile(dir.HostFile("seal.esp"), {1, 2, 3}));
    std::u16string path = dir.Path("seal.esp");

    // A filter list given with its length but without the final double NUL.
    const char16_t filter[] = u"印章文件(*.esp)\0*.esp\0所有文件(*.*)\0*.*";
    FileDialogRequest request;
    request.filter = filter;
    // sizeof also counts the literal's implicit NUL. Minus one leaves the last pattern "*.*" with
    // no terminator inside the length, yet two filters are still expected.
    request.filterLength = static_cast<int>(sizeof(filter) / 2 - 1);
    request.title = u"选择印章文件";
    request.initialName = u"start.esp";
    request.flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;

    std::u16string initial;
    LRESULT filters = -1;
    DialogDriver driver;
    // The callback runs on the dialog whose title matches. It records the initial name and filter
    // count before typing over the name and posting OK.
    driver.Expect(request.title, [&](HWND dialog) {
        initial = zelotest::ItemText(dialog, kFileNameCombo);
        filters = SendDlgItemMessageW(dialog, kFilterCombo, CB_GETCOUNT, 0, 0);
        SetDlgItemTextW(dialog, kFileNameCombo, path.c_str());
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    driver.Start();
    // This call blocks in the dialog until the driver's posted IDOK closes it.
    PlatformString chosen = OpenFileDialog(request);
    EXPECT_EQ(driver.Finish(), 1);
    ASSERT_TRUE(chosen);
    // The two paths are compared ignoring case, so a path returned with different letter case
    // still matches.
    EXPECT_EQ(CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, chosen.get(), -1, path.c_str(), -1), CSTR_EQUAL)
        << zelotest::Narrow(chosen.str());
    EXPECT_EQ(initial, u"start.esp");
    EXPECT_EQ(filters, 2);
    EXPECT_TRUE(request.flags & OFN_EXPLORER) << "flags come back";

    DialogDriver cancel;
    // Cancelling must make OpenFileDialog return an empty PlatformString.
    cancel.Expect(request.title, [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0); });
    cancel.Start();
    PlatformString none = OpenFileDialog(request);
    EXPECT_EQ(cancel.Finish(), 1);
    EXPECT_FALSE(none);
}

TEST(FileDialogs, SaveTakesANewName)
{
    zelotest::ScratchDir dir("savedialog");
    std::u16string path = dir.Path("导出.tif");
    FileDialogRequest request;
    // Here the filter ends in an explicit double NUL, and filterLength is left as the request's
    // default.
    const char16_t filter[] = u"TIF(*.tif)\0*.tif\0\0";
    request.filter = filter;
    request.title = u"另存为";
    // The typed name already ends in .tif, so the default extension must not add a second one for
    // the result to equal path.
    request.defaultExtension = u"tif";
    // The scratch folder is new and nothing is written to it, so the chosen name does not exist
    // and no overwrite prompt appears.
    request.flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
    DialogDriver driver;
    driver.Expect(request.title, [&](HWND dialog) {
        SetDlgItemTextW(dialog, kFileNameCombo, path.c_str());
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    driver.Start();
    PlatformString chosen = SaveFileDialog(request);
    EXPECT_EQ(driver.Finish(), 1);
    ASSERT_TRUE(chosen);
    // Both sides are narrowed, so a mismatch prints readable text in the failure message.
    EXPECT_EQ(zelotest::Narrow(chosen.str()), zelotest::Narrow(path));
}

class Tooltip : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner = CreateWindowExW(0, u"Static", u"owner", WS_POPUP, 100, 100, 300, 200, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(owner, nullptr);
    }
    void TearDown() override { DestroyWindow(owner); }

    static std::u16string TipText(HWND tip, HWND owner)
    {
        WCHAR text[256] = {};
        TOOLINFOW info = {};
        // The query looks up the tool by owner window and uId equal to the owner handle. If no
        // tool matches, the zeroed buffer comes back empty.
        info.cbSize = TTTOOLINFOW_V2_SIZE;
        info.hwnd = owner;
        info.uId = reinterpret_cast<UINT_PTR>(owner);
        info.lpszText = text;
        SendMessageW(tip, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&info));
        return text;
    }

    HWND owner = nullptr;
};

TEST_F(Tooltip, ShowsOnceHidesAndTimesOut)
{
    TrackingTooltip tip(owner);
    // The tooltip window does not exist before the first Show. Hide on a tip that was never shown
    // must not create it.
    EXPECT_EQ(tip.Window(), nullptr) << "created on first use";
    tip.Hide();
    EXPECT_EQ(tip.Window(), nullptr);

    tip.Show(true, u"印章信息", u"签章人:张三", POINT{200, 220});
    HWND window = tip.Window();
    ASSERT_NE(window, nullptr);
    zelotest::PumpMessages(50);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(tip.Shown());
    EXPECT_EQ(TipText(window, owner), u"签章人:张三");
    // The tip window's maximum width must be the class constant, which also limits how wide
    // wrapped text can grow.
    EXPECT_EQ(SendMessageW(window, TTM_GETMAXTIPWIDTH, 0, 0), TrackingTooltip::kMaxWidth);
    EXPECT_TRUE(GetWindowLongW(window, GWL_STYLE) & TTS_BALLOON);

    // Asking for the state it already has changes nothing.
    tip.Show(true, u"其他", u"other text", POINT{10, 10});
    EXPECT_EQ(TipText(window, owner), u"签章人:张三");

    tip.Hide();
    zelotest::PumpMessages(50);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_FALSE(tip.Shown());

    // Shown again, now with new text and a time-out that hides it.
    tip.Show(true, u"页码", u"第3页", POINT{300, 300}, 200);
    EXPECT_EQ(tip.Window(), window) << "one tooltip window per owner";
    EXPECT_EQ(TipText(window, owner), u"第3页");
    DWORD start = GetTickCount();
    // The loop pumps for up to 5 seconds, so a time-out that never fires fails instead of hanging.
    while (tip.Shown() && GetTickCount() - start < 5000)
        zelotest::PumpMessages(20);
    EXPECT_FALSE(tip.Shown()) << "timer 1024 did not hide the tip";
    EXPECT_FALSE(IsWindowVisible(window));
}

TEST_F(Tooltip, DestructionTakesTheWindowAlong)
{
    HWND window = nullptr;
    {
        TrackingTooltip tip(owner);
        // A 10-second time-out is still pending when the tip is destroyed at the end of this
        // block.
        tip.Show(true, u"t", u"x", POINT{5, 5}, 10000);
        window = tip.Window();
        ASSERT_TRUE(IsWindow(window));
    }
    EXPECT_FALSE(IsWindow(window));
    zelotest::PumpMessages(50); // a pending timer of the gone tip must not fire into freed memory
}

} // namespace
