// The custom-drawn look: which windows the layer handles, the subclassing
// protocol (properties, refusals, the old procedure back on destruction),
// the dialog frame's close button and caption drag, the painted band,
// border and footer, hot tracking of a control, and the gradient modes.
#include "support/ZeloTest.h"

#include <commctrl.h>

#include <cstdlib>

#include "platform/CustomDraw.h"
#include "platform/DialogTemplates.h"
#include "platform/Platform.h"
#include "support/DialogDriver.h"
#include "support/PngFile.h"
#include "support/TestContainer.h"

namespace {

using zelotest::Pixels;

// Names of the two window properties the layer is expected to set on every window it subclasses:
// the first holds the replaced window procedure, the second the CustomDraw object; the tests read
// them with GetPropW.
const WCHAR kProcProperty[] = u"ZeloCusDraw_Original_Proc";
const WCHAR kObjectProperty[] = u"ZeloCusDraw_Obj";

// Control IDs in the test template, counting up from 100, so kEdit is 101 and kGroup is 107.
enum : int { kButton = 100, kEdit, kLabel, kList, kTab, kCheck, kRadio, kGroup };

// Compares the three low bytes of a captured pixel, one channel at a time, with the colour
// converted by Pixels::Rgb; any channel off by more than tolerance fails: with the default 6,
// 0x102030 against 0x172030 fails because 0x17 - 0x10 = 7.
bool Near(DWORD pixel, COLORREF colour, int tolerance = 6)
{
    DWORD want = Pixels::Rgb(colour);
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) >
            tolerance)
            return false;
    return true;
}

// What the dialog procedure saw when the window went.
struct DestroyReport {
    bool seen = false;
    // Starts at 1 rather than null, so an expectation of null passes only if WM_NCDESTROY really
    // read the property.
    HANDLE procProperty = reinterpret_cast<HANDLE>(1);
    HANDLE objectProperty = reinterpret_cast<HANDLE>(1);
    LONG_PTR procedure = 0;
};

struct DialogState {
    int closes = 0;
    DestroyReport destroy;
};

// Receives the fixture's DialogState as the creation parameter and keeps it in DWLP_USER; it
// counts WM_CLOSE without closing anything and, at WM_NCDESTROY, records which properties and
// which procedure the window still has.
INT_PTR CALLBACK TestDialogProc(HWND dialog, UINT message, WPARAM, LPARAM lParam)
{
    // Until WM_INITDIALOG stores the pointer this slot reads zero, so messages sent earlier during
    // creation see a null state and change nothing.
    auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        return TRUE;
    // Returning TRUE marks the message handled, so a click on the close button only raises the
    // count and the dialog stays up for further checks.
    case WM_CLOSE:
        if (state)
            ++state->closes;
        return TRUE;
    // By now the layer must already have removed its subclassing, so the values read here show
    // what it left behind.
    case WM_NCDESTROY:
        if (state) {
            state->destroy.seen = true;
            state->destroy.procProperty = GetPropW(dialog, kProcProperty);
            state->destroy.objectProperty = GetPropW(dialog, kObjectProperty);
            state->destroy.procedure = GetWindowLongPtrW(dialog, GWLP_WNDPROC);
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// A control's procedure put in before the layer's, so that it is "the old
// procedure": it notes what it finds when the window goes.
WNDPROC g_staticProc = nullptr;
DestroyReport g_controlDestroy;
// Installed on the label before the layer subclasses it, so the layer stores this as the old
// procedure; it forwards every message to the procedure it replaced, kept in g_staticProc.
LRESULT CALLBACK WatchingStaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCDESTROY) {
        g_controlDestroy.seen = true;
        g_controlDestroy.procProperty = GetPropW(window, kProcProperty);
        g_controlDestroy.objectProperty = GetPropW(window, kObjectProperty);
        g_controlDestroy.procedure = GetWindowLongPtrW(window, GWLP_WNDPROC);
    }
    return CallWindowProcW(g_staticProc, window, message, wParam, lParam);
}

class CustomDrawTest : public ::testing::Test {
protected:
    // Registers the common control classes, the tab control among them, and sets up the platform
    // layer; if the resource library fails to load, the test stops here.
    void SetUp() override
    {
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES | ICC_TAB_CLASSES};
        InitCommonControlsEx(&icc);
        InitPlatform(GetModuleHandleW(nullptr), 936, 1, 2052);
        ASSERT_NE(PlatformResourceLibrary(), nullptr);
    }
    // The window is destroyed before ReleasePlatform is called; tests that destroy the dialog
    // themselves set it to null, and IsWindow covers a window that went some other way.
    void TearDown() override
    {
        if (dialog && IsWindow(dialog))
            DestroyWindow(dialog);
        ReleasePlatform();
    }

    // A modeless dialog with one control of every kind and a list box.
    HWND MakeDialog(DWORD extraStyle = 0)
    {
        // The template asks for a caption and a modal frame so the attach tests can check that the
        // layer strips those styles; extraStyle adds more, such as WS_THICKFRAME for
        // HadSizingFrame.
        DialogTemplateBuilder builder(DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | extraStyle,
                                      WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE, 40, 40, 220, 130, u"盖章测试");
        builder.AddControl(0x0080, BS_DEFPUSHBUTTON | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 150, 100, 50, 14,
                           kButton, u"确定");
        builder.AddControl(0x0081, ES_AUTOHSCROLL | WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, 0, 10, 30, 120,
                           13, kEdit, u"");
        builder.AddControl(0x0082, SS_LEFT | WS_CHILD | WS_VISIBLE, 0, 10, 10, 120, 10, kLabel, u"印章口令:");
        builder.AddControl(0x0083, LBS_NOTIFY | WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 140, 10, 70, 40, kList, u"");
        builder.AddControl(WC_TABCONTROLW, WS_CHILD | WS_VISIBLE, 0, 10, 70, 120, 24, kTab, u"");
        builder.AddControl(0x0080, BS_AUTOCHECKBOX | WS_CHILD | WS_VISIBLE, 0, 10, 48, 60, 10, kCheck, u"记住");
        builder.AddControl(0x0080, BS_AUTORADIOBUTTON | WS_CHILD | WS_VISIBLE, 0, 80, 48, 50, 10, kRadio, u"一");
        builder.AddControl(0x0080, BS_GROUPBOX | WS_CHILD | WS_VISIBLE, 0, 140, 55, 70, 40, kGroup, u"组");
        // Built with the platform's UI font at 9 points and its charset, so the template text is
        // measured in the same font the layer uses.
        std::vector<BYTE> bytes = builder.Build(PlatformUiFontName().c_str(), 9, PlatformCharset());
        // Modeless, so the call returns as soon as the window exists; &state reaches the procedure
        // as the WM_INITDIALOG lParam and lives in the fixture, which outlives the window.
        dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                            reinterpret_cast<DLGTEMPLATE*>(bytes.data()), nullptr, TestDialogProc,
                                            reinterpret_cast<LPARAM>(&state));
        return dialog;
    }

    void Show()
    {
        // Moves without resizing and brings the dialog to the foreground, so the synthesised mouse
        // input lands on it, then paints it and lets pending messages run.
        SetWindowPos(dialog, HWND_TOP, 100, 100, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        SetForegroundWindow(dialog);
        UpdateWindow(dialog);
        zelotest::PumpMessages(150);
    }

    DialogState state;
    HWND dialog = nullptr;
};

struct KindCase {
    const WCHAR* className;
    DWORD style;
    CustomDrawKind kind;
};

// The cases expect the class name to match without regard to case, and for buttons only the button
// type in the style to count: extra bits such as WS_VISIBLE or BS_MULTILINE leave a push button a
// push button, while user-drawn and owner-drawn buttons, types 10 and 15, list and combo boxes,
// and near misses such as "Buttons" all give None.
TEST(CustomDrawKinds, ClassAndButtonStyleDecideTheKind)
{
    const KindCase cases[] = {
        {u"#32770", 0, CustomDrawKind::Dialog},
        {u"STATIC", SS_LEFT, CustomDrawKind::Static},
        {u"static", SS_ICON, CustomDrawKind::Static},
        {u"Button", BS_RADIOBUTTON, CustomDrawKind::RadioBox},
        {u"Button", BS_AUTORADIOBUTTON, CustomDrawKind::RadioBox},
        {u"button", BS_CHECKBOX, CustomDrawKind::CheckBox},
        {u"Button", BS_AUTOCHECKBOX, CustomDrawKind::CheckBox},
        {u"Button", BS_3STATE, CustomDrawKind::CheckBox},
        {u"Button", BS_AUTO3STATE, CustomDrawKind::CheckBox},
        {u"Button", BS_PUSHBUTTON, CustomDrawKind::PushButton},
        {u"BUTTON", BS_DEFPUSHBUTTON | WS_VISIBLE | WS_TABSTOP | BS_MULTILINE, CustomDrawKind::PushButton},
        {u"Button", BS_GROUPBOX, CustomDrawKind::GroupBox},
        {u"Button", BS_USERBUTTON, CustomDrawKind::None},
        {u"Button", BS_OWNERDRAW, CustomDrawKind::None},
        {u"Button", 10, CustomDrawKind::None},
        {u"Button", 15, CustomDrawKind::None},
        {u"edit", ES_PASSWORD, CustomDrawKind::Edit},
        {u"SysTabControl32", 0, CustomDrawKind::TabControl},
        {u"systabcontrol32", 0, CustomDrawKind::TabControl},
        {u"ListBox", 0, CustomDrawKind::None},
        {u"ComboBox", 0, CustomDrawKind::None},
        {u"Buttons", BS_PUSHBUTTON, CustomDrawKind::None},
    };
    for (const KindCase& c : cases)
        EXPECT_EQ(CustomDrawKindOf(c.className, c.style), c.kind)
            << zelotest::Narrow(c.className) << " style " << std::hex << c.style;
    // Both overloads must accept null: a null class name and a null window handle each give None.
    EXPECT_EQ(CustomDrawKindOf(nullptr, 0), CustomDrawKind::None);
    EXPECT_EQ(CustomDrawKindOf(static_cast<HWND>(nullptr)), CustomDrawKind::None);
}

TEST_F(CustomDrawTest, AttachingSetsTheTwoPropertiesOnceAndRefusesOtherKinds)
{
    ASSERT_NE(MakeDialog(WS_THICKFRAME), nullptr);
    EXPECT_EQ(CustomDrawKindOf(dialog), CustomDrawKind::Dialog);
    EXPECT_EQ(CustomDrawKindOf(GetDlgItem(dialog, kCheck)), CustomDrawKind::CheckBox);
    EXPECT_EQ(AttachDialog(nullptr), nullptr);
    EXPECT_EQ(AttachControl(nullptr), nullptr);
    EXPECT_EQ(AttachDialogItem(nullptr, kButton), nullptr);

    // Read before attaching; after AttachDialog the proc property must hold exactly this value and
    // the live procedure must differ from it.
    LONG_PTR before = GetWindowLongPtrW(dialog, GWLP_WNDPROC);
    // Each refusal must leave the window untouched, which the property check on the list box
    // confirms.
    EXPECT_EQ(AttachControl(dialog), nullptr) << "a dialog is not a control";
    EXPECT_EQ(AttachDialog(GetDlgItem(dialog, kButton)), nullptr) << "a button is not a dialog";
    EXPECT_EQ(AttachDialogItem(dialog, kList), nullptr) << "list boxes are not handled";
    EXPECT_EQ(AttachDialogItem(dialog, 9999), nullptr);
    EXPECT_EQ(GetPropW(GetDlgItem(dialog, kList), kProcProperty), nullptr);

    CustomDraw* object = AttachDialog(dialog);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->Kind(), CustomDrawKind::Dialog);
    EXPECT_EQ(object->Window(), dialog);
    // MakeDialog added WS_THICKFRAME, and the object still reports it after the layer has cleared
    // it from the style.
    EXPECT_TRUE(object->HadSizingFrame());
    EXPECT_EQ(GetPropW(dialog, kObjectProperty), static_cast<HANDLE>(object));
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(GetPropW(dialog, kProcProperty)), before);
    EXPECT_NE(GetWindowLongPtrW(dialog, GWLP_WNDPROC), before);
    EXPECT_EQ(CustomDrawOf(dialog), object);
    EXPECT_EQ(AttachDialog(dialog), nullptr) << "attached twice";

    // Both the plain and the extended frame styles must be gone, not just hidden.
    LONG style = GetWindowLongW(dialog, GWL_STYLE), exStyle = GetWindowLongW(dialog, GWL_EXSTYLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | DS_MODALFRAME), 0) << std::hex << style;
    EXPECT_EQ(exStyle & (WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE), 0) << std::hex << exStyle;
    RECT window = {}, client = {};
    GetWindowRect(dialog, &window);
    GetClientRect(dialog, &client);
    // The client rectangle starts at 0, so its width equals the window width only if no non-client
    // frame remains, which shows the frame change was applied.
    EXPECT_EQ(client.right, window.right - window.left) << "the frame change took effect: no frame left";

    const std::pair<int, CustomDrawKind> items[] = {
        {kButton, CustomDrawKind::PushButton}, {kEdit, CustomDrawKind::Edit},     {kLabel, CustomDrawKind::Static},
        {kTab, CustomDrawKind::TabControl},    {kCheck, CustomDrawKind::CheckBox}, {kRadio, CustomDrawKind::RadioBox},
        {kGroup, CustomDrawKind::GroupBox}};
    // Each handled control gets its own object with both properties, the proc property matching
    // the procedure read just before, and a second attach through AttachControl is refused.
    for (const auto& [id, kind] : items) {
        HWND item = GetDlgItem(dialog, id);
        LONG_PTR itemBefore = GetWindowLongPtrW(item, GWLP_WNDPROC);
        CustomDraw* control = AttachDialogItem(dialog, id);
        ASSERT_NE(control, nullptr) << id;
        EXPECT_EQ(control->Kind(), kind) << id;
        EXPECT_EQ(GetPropW(item, kObjectProperty), static_cast<HANDLE>(control)) << id;
        EXPECT_EQ(reinterpret_cast<LONG_PTR>(GetPropW(item, kProcProperty)), itemBefore) << id;
        EXPECT_EQ(AttachControl(item), nullptr) << "attached twice: " << id;
    }
}

TEST_F(CustomDrawTest, DestructionRemovesThePropertiesAndPutsTheOldProcedureBack)
{
    ASSERT_NE(MakeDialog(), nullptr);
    LONG_PTR dialogProc = GetWindowLongPtrW(dialog, GWLP_WNDPROC);
    HWND label = GetDlgItem(dialog, kLabel);
    // Cleared because the global outlives any one test.
    g_controlDestroy = {};
    // Subclassing the label first makes WatchingStaticProc the procedure the layer saves; at
    // destruction the label must have it back with both properties gone.
    g_staticProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchingStaticProc)));
    ASSERT_NE(SkinDialog(dialog), nullptr);
    ASSERT_NE(CustomDrawOf(label), nullptr);
    ASSERT_NE(CustomDrawOf(GetDlgItem(dialog, kButton)), nullptr) << "the skin attaches the controls too";
    EXPECT_EQ(CustomDrawOf(GetDlgItem(dialog, kList)), nullptr);
    Show();

    DestroyWindow(dialog);
    // Null so TearDown does not touch the destroyed window.
    dialog = nullptr;
    ASSERT_TRUE(state.destroy.seen);
    EXPECT_EQ(state.destroy.procProperty, nullptr);
    EXPECT_EQ(state.destroy.objectProperty, nullptr);
    // dialogProc was read before SkinDialog, so equality means the layer put back the exact
    // procedure it replaced.
    EXPECT_EQ(state.destroy.procedure, dialogProc);
    ASSERT_TRUE(g_controlDestroy.seen);
    EXPECT_EQ(g_controlDestroy.procProperty, nullptr);
    EXPECT_EQ(g_controlDestroy.objectProperty, nullptr);
    EXPECT_EQ(g_controlDestroy.procedure, reinterpret_cast<LONG_PTR>(&WatchingStaticProc));
}

// Mouse input as the user gives it, from another thread while this one
// keeps taking its messages (a drag runs a modal loop here).
DWORD WINAPI SendSteps(void* p)
{
    // One SendInput call per step with a pause after each, so the UI thread handles each event
    // before the next one arrives.
    for (INPUT& in : *static_cast<std::vector<INPUT>*>(p)) {
        SendInput(1, &in, sizeof(INPUT));
        Sleep(60);
    }
    return 0;
}

// The caller's thread pumps its own messages while the worker sends input, since a drag runs a
// modal loop on this thread; the loop goes on while messages arrive and ends on any other result,
// that is, the worker finishing or the 10 000 ms wait running out.
void Input(std::vector<INPUT> steps)
{
    HANDLE thread = CreateThread(nullptr, 0, &SendSteps, &steps, 0, nullptr);
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, 10000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    CloseHandle(thread);
    // A final pump lets the messages caused by the last step be handled before the test checks
    // state.
    zelotest::PumpMessages(200);
}

INPUT MouseTo(POINT screen)
{
    INPUT in = {};
    in.type = INPUT_MOUSE;
    // Absolute moves are scaled to 0..65535 across the primary screen: on a 1920-pixel-wide
    // screen, x = 959 gives 959 * 65535 / 1919 = 32750 after integer division.
    in.mi.dx = static_cast<LONG>(screen.x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1));
    in.mi.dy = static_cast<LONG>(screen.y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1));
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    return in;
}

// Carries no position, so the button event acts wherever the pointer already is.
INPUT Button(DWORD flag)
{
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flag;
    return in;
}

POINT ScreenPoint(HWND window, int x, int y)
{
    POINT p = {x, y};
    ClientToScreen(window, &p);
    return p;
}

TEST_F(CustomDrawTest, AClickOnTheCloseButtonClosesAndAPressReleasedElsewhereDoesNot)
{
    ASSERT_NE(MakeDialog(), nullptr);
    CustomDraw* object = SkinDialog(dialog);
    ASSERT_NE(object, nullptr);
    Show();
    // CloseRect is in the dialog's client coordinates, which ScreenPoint then maps to the screen.
    RECT close = object->CloseRect();
    POINT centre = ScreenPoint(dialog, (close.left + close.right) / 2, (close.top + close.bottom) / 2);
    POINT away = ScreenPoint(dialog, 60, 60);

    Input({MouseTo(centre)});
    EXPECT_TRUE(object->CloseHot());
    Input({Button(MOUSEEVENTF_LEFTDOWN)});
    EXPECT_TRUE(object->ClosePressed());
    // The press captures the mouse, so the release away from the button still reaches the dialog,
    // clears the pressed state and counts no close.
    EXPECT_EQ(GetCapture(), dialog);
    Input({MouseTo(away), Button(MOUSEEVENTF_LEFTUP)});
    EXPECT_EQ(state.closes, 0) << "released away from the button";
    EXPECT_FALSE(object->ClosePressed());
    EXPECT_NE(GetCapture(), dialog);

    // A full press and release over the button counts one WM_CLOSE, which the test procedure
    // absorbs, so the dialog stays open.
    Input({MouseTo(centre), Button(MOUSEEVENTF_LEFTDOWN), Button(MOUSEEVENTF_LEFTUP)});
    EXPECT_EQ(state.closes, 1);
    EXPECT_FALSE(object->ClosePressed());
    Input({MouseTo(away)});
    EXPECT_FALSE(object->CloseHot());
}

TEST_F(CustomDrawTest, ADragInTheBandMovesTheDialog)
{
    ASSERT_NE(MakeDialog(), nullptr);
    ASSERT_NE(SkinDialog(dialog), nullptr);
    Show();
    RECT before = {};
    GetWindowRect(dialog, &before);
    // (60, 12) in client coordinates, a point chosen to lie inside the band.
    POINT grab = ScreenPoint(dialog, 60, 12);
    std::vector<INPUT> drag = {MouseTo(grab), Button(MOUSEEVENTF_LEFTDOWN)};
    // Four moves of 15 by 10 pixels add up to 60 right and 40 down, the offsets checked below
    // within one pixel.
    for (int i = 1; i <= 4; ++i)
        drag.push_back(MouseTo({grab.x + 15 * i, grab.y + 10 * i}));
    drag.push_back(Button(MOUSEEVENTF_LEFTUP));
    Input(drag);
    RECT after = {};
    GetWindowRect(dialog, &after);
    EXPECT_NEAR(after.left - before.left, 60, 1);
    EXPECT_NEAR(after.top - before.top, 40, 1);
    EXPECT_EQ(state.closes, 0);

    // Below the band the same drag moves nothing.
    GetWindowRect(dialog, &before);
    // Well below the band, so a press there must not start a move.
    POINT inside = ScreenPoint(dialog, 200, CustomDraw::kBandHeight + 150);
    Input({MouseTo(inside), Button(MOUSEEVENTF_LEFTDOWN), MouseTo({inside.x + 40, inside.y + 30}),
           Button(MOUSEEVENTF_LEFTUP)});
    GetWindowRect(dialog, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
}

TEST_F(CustomDrawTest, TheBandTheBorderAndTheFooterArePainted)
{
    ASSERT_NE(MakeDialog(), nullptr);
    CustomDraw* object = SkinDialog(dialog);
    ASSERT_NE(object, nullptr);
    Show();
    Pixels shown = zelotest::CaptureClient(dialog);
    ASSERT_GT(shown.width, 100);
    // The test expects the skinned dialog to use the colours of theme 0.
    const CustomDraw::Theme& theme = CustomDraw::ThemeColours(0);
    int w = shown.width, h = shown.height;

    // The band runs from its top colour to its bottom colour, under the
    // border; the caption is written in it in the caption colour.
    EXPECT_TRUE(Near(shown.At(w / 2, 2), theme.bandFrom, 12)) << std::hex << shown.At(w / 2, 2);
    // Sampled a few pixels inside the band's ends, hence the looser tolerance of 12 rather than an
    // exact match.
    EXPECT_TRUE(Near(shown.At(w / 2, CustomDraw::kBandHeight - 3), theme.bandTo, 12))
        << std::hex << shown.At(w / 2, CustomDraw::kBandHeight - 3);
    int captionPixels = 0;
    // Counts pixels close to the caption colour in the left half of the band, avoiding its top and
    // bottom two rows; more than 20 shows that text was drawn there.
    for (int y = 2; y < CustomDraw::kBandHeight - 2; ++y)
        for (int x = 4; x < w / 2; ++x)
            captionPixels += Near(shown.At(x, y), theme.captionText, 20);
    EXPECT_GT(captionPixels, 20) << "the caption is written in the band";

    // A double border all round.
    for (int i : {0, 1}) {
        EXPECT_EQ(shown.At(i, h / 2), Pixels::Rgb(theme.border)) << "left " << i;
        EXPECT_EQ(shown.At(w - 1 - i, h / 2), Pixels::Rgb(theme.border)) << "right " << i;
        EXPECT_EQ(shown.At(w / 2, h - 1 - i), Pixels::Rgb(theme.border)) << "bottom " << i;
        EXPECT_EQ(shown.At(w / 3, i), Pixels::Rgb(theme.border)) << "top " << i;
    }

    // The footer text in its grey, inside the bottom 30 pixels.
    int footerPixels = 0, greyAbove = 0;
    // Counts exact footer-colour pixels in two places: inside the footer box (from kFooterHeight
    // above the bottom to 10 above it, from x = 10), and anywhere above the footer; pixels in the
    // footer strip outside that box count in neither, and the area above may hold less than a
    // quarter as many as the box.
    for (int y = 2; y < h - 2; ++y)
        for (int x = 2; x < w - 2; ++x) {
            bool grey = shown.At(x, y) == Pixels::Rgb(CustomDraw::kFooterColour);
            if (y >= h - CustomDraw::kFooterHeight && y < h - 10 && x >= 10)
                footerPixels += grey;
            else if (y < h - CustomDraw::kFooterHeight)
                greyAbove += grey;
        }
    EXPECT_GT(footerPixels, 20);
    EXPECT_LT(greyAbove, footerPixels / 4) << "the footer colour belongs to the footer";

    // The controls the template laid out sit below the band.
    RECT label = {};
    GetWindowRect(GetDlgItem(dialog, kLabel), &label);
    // Turns the label's screen rectangle into dialog client coordinates; the count 2 maps both
    // corners.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&label), 2);
    EXPECT_GE(label.top, CustomDraw::kBandHeight);
    // Keeps the capture as a PNG in the build folder, and the test fails if the file cannot be
    // written.
    EXPECT_TRUE(zelotest::SavePng(shown, zelotest::BuildDir() + "/demo/skinned-dialog.png"));
}

TEST_F(CustomDrawTest, AControlUnderTheMouseIsPaintedHotUntilTheMouseLeaves)
{
    ASSERT_NE(MakeDialog(), nullptr);
    ASSERT_NE(SkinDialog(dialog), nullptr);
    Show();
    HWND button = GetDlgItem(dialog, kButton);
    CustomDraw* object = CustomDrawOf(button);
    ASSERT_NE(object, nullptr);
    RECT r = {};
    GetClientRect(button, &r);
    const CustomDraw::Theme& theme = CustomDraw::ThemeColours(0);
    // The button's rectangle in dialog client coordinates, so the face can be sampled from a
    // capture of the whole dialog.
    RECT at = r;
    MapWindowPoints(button, dialog, reinterpret_cast<POINT*>(&at), 2);
    auto face = [&] {
        zelotest::PumpMessages(100);
        // Below the border and the focus ring, in the top stop of the face.
        return zelotest::CaptureClient(dialog).At((at.left + at.right) / 2, at.top + 4);
    };

    EXPECT_FALSE(object->Hot());
    // At rest the face must be close to faceFrom; when hot it must be close to hotFrom and
    // different from the resting pixel.
    const DWORD rest = face();
    EXPECT_TRUE(Near(rest, theme.faceFrom, 16)) << std::hex << rest;
    Input({MouseTo(ScreenPoint(button, r.right / 2, r.bottom / 2))});
    EXPECT_TRUE(object->Hot());
    const DWORD hot = face();
    EXPECT_TRUE(Near(hot, theme.hotFrom, 24)) << std::hex << hot;
    EXPECT_NE(hot, rest);
    // A point near the dialog's left edge, away from the button.
    Input({MouseTo(ScreenPoint(dialog, 5, 60))});
    // The leave notice comes from a check of the pointer that runs at the
    // hover interval.
    for (int i = 0; i < 20 && object->Hot(); ++i)
        zelotest::PumpMessages(100);
    // After at most 20 rounds of pumping the hot state must be gone, and the face must match the
    // resting pixel exactly, so hot painting leaves no trace.
    EXPECT_FALSE(object->Hot());
    EXPECT_EQ(face(), rest);
}

struct GradientCase {
    int mode;
    // Coordinates inside the square; a middle of (-1, -1) means the case has no middle colour to
    // check.
    POINT from, to, middle; // where each colour shows, in a 60 x 60 square
};

TEST(CustomDrawGradient, ModesRunTheirWay)
{
    const COLORREF from = RGB(250, 20, 20), to = RGB(20, 20, 250), middle = RGB(20, 250, 20);
    // The cases expect modes 1 and 2 to run left to right and right to left, modes 3 and 4 top to
    // bottom and bottom to top, and mode 5 top to bottom with the middle colour a third of the way
    // down, at y = 20.
    const GradientCase cases[] = {
        {1, {0, 30}, {59, 30}, {-1, -1}},  {2, {59, 30}, {0, 30}, {-1, -1}}, {3, {30, 0}, {30, 59}, {-1, -1}},
        {4, {30, 59}, {30, 0}, {-1, -1}},  {5, {30, 0}, {30, 59}, {30, 20}},
    };
    for (const GradientCase& c : cases) {
        Pixels p = zelotest::RenderInto(60, 60, RGB(0, 0, 0), [&](HDC dc) {
            FillGradient(dc, RECT{0, 0, 60, 60}, c.mode, from, to, middle);
        });
        EXPECT_TRUE(Near(p.At(c.from.x, c.from.y), from, 12)) << "mode " << c.mode << std::hex << " " << p.At(c.from.x, c.from.y);
        EXPECT_TRUE(Near(p.At(c.to.x, c.to.y), to, 12)) << "mode " << c.mode << std::hex << " " << p.At(c.to.x, c.to.y);
        if (c.middle.x >= 0) {
            EXPECT_TRUE(Near(p.At(c.middle.x, c.middle.y), middle, 12)) << std::hex << p.At(c.middle.x, c.middle.y);
        }
        // Across the gradient the colour stays the same.
        bool horizontal = c.mode <= 2;
        // For modes 1 and 2 the column x = 20 is sampled at y = 5 and y = 55; for the others the
        // roles swap, so equal pixels show the colour changes only along the gradient.
        EXPECT_EQ(horizontal ? p.At(20, 5) : p.At(5, 20), horizontal ? p.At(20, 55) : p.At(55, 20)) << c.mode;
    }
    // Modes outside 1..5, including 0 and negative values, must give a solid fill: both opposite
    // corners exactly the from colour.
    for (int mode : {0, 6, -1}) {
        Pixels p = zelotest::RenderInto(20, 20, RGB(0, 0, 0),
                                        [&](HDC dc) { FillGradient(dc, RECT{0, 0, 20, 20}, mode, from, to, middle); });
        EXPECT_EQ(p.At(0, 0), Pixels::Rgb(from)) << mode;
        EXPECT_EQ(p.At(19, 19), Pixels::Rgb(from)) << mode;
    }
}

} // namespace
