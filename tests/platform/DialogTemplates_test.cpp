// Dialogs from the shared resource library: every template id creates its
// dialog with the control ids the seal dialogs use, in the UI font of the
// layer; the template rewriting itself; the pictures and the animation; and
// Chinese text drawn as glyphs, not boxes.
#include "support/ZeloTest.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>

#include "platform/DialogTemplates.h"
#include "platform/Platform.h"
#include "resources/zelocmnres/CommonResourceIds.h"
#include "support/DialogDriver.h"

namespace {

class CommonDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The animate and tab classes are registered here because the progress template names
        // SysAnimate32 and the tab frames name SysTabControl32. Without them, creating those
        // dialogs fails.
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES | ICC_ANIMATE_CLASS | ICC_TAB_CLASSES};
        InitCommonControlsEx(&icc);
        // With language 2052 the platform takes code page 936 and GB2312_CHARSET, as the
        // Platform_test state test shows, so the dialogs get the Chinese UI font. ReleasePlatform
        // in TearDown brings the usage count back down.
        InitPlatform(GetModuleHandleW(nullptr), 936, 1, 2052);
        // Every dialog and picture below comes from the resource library, so without it nothing
        // later in the fixture can pass.
        ASSERT_NE(PlatformResourceLibrary(), nullptr);
        parent = CreateWindowExW(0, u"Static", u"parent", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(parent);
        ReleasePlatform();
    }

    // Returns TRUE only for WM_INITDIALOG, which lets the dialog manager set the default focus.
    // Every other message returns FALSE and gets default handling, so a dialog made with it does
    // nothing on its own.
    static INT_PTR CALLBACK Quiet(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

    HWND parent = nullptr;
};

// One expected child: its dialog control id and the window class name GetClassNameW must report
// for it.
struct Control {
    int id;
    const char16_t* className;
};

// page is true for templates whose dialog must carry WS_CHILD, the embeddable pages. Message
// boxes, tab frames and the progress dialog are popups.
struct TemplateCase {
    UINT id;
    bool page;
    std::vector<Control> controls;
};

// The table lists, per template id, the controls the seal dialogs look up. A template may hold
// other controls too; only these are checked.
std::vector<TemplateCase> TemplateCases()
{
    const Control icon = {IDC_CMN_ICON, u"Static"}, text = {IDC_CMN_TEXT, u"Static"};
    const Control ok = {IDOK, u"Button"}, cancel = {IDCANCEL, u"Button"};
    const Control tab = {IDC_CMN_TAB, u"SysTabControl32"}, message = {IDC_CMN_MESSAGE, u"Static"};
    const Control edit = {IDC_CMN_EDIT, u"Edit"}, picture = {IDC_CMN_PICTURE, u"Static"};
    return {
        {IDD_CMN_MSG_OK, false, {icon, text, ok}},
        {IDD_CMN_MSG_OKCANCEL, false, {icon, text, ok, cancel}},
        {IDD_CMN_MSG_YESNOCANCEL, false, {icon, text, {IDYES, u"Button"}, {IDNO, u"Button"}, cancel}},
        {IDD_CMN_MSG_ABORTRETRYIGNORE, false, {icon, text, {IDABORT, u"Button"}, {IDRETRY, u"Button"},
                                               {IDIGNORE, u"Button"}}},
        {IDD_CMN_MSG_YESNO, false, {icon, text, {IDYES, u"Button"}, {IDNO, u"Button"}}},
        {IDD_CMN_MSG_RETRYCANCEL, false, {icon, text, {IDRETRY, u"Button"}, cancel}},
        {IDD_CMN_MSG_CANCELTRYCONTINUE, false, {icon, text, cancel, {IDC_CMN_TRYAGAIN, u"Button"},
                                                {IDC_CMN_CONTINUE, u"Button"}}},
        {IDD_CMN_TABFRAME0, false, {tab, ok}},
        {IDD_CMN_TABFRAME1, false, {tab, ok, cancel}},
        {IDD_CMN_TABFRAME2, false, {tab, ok, cancel}},
        {IDD_CMN_OPENSEAL_EXTRA, true, {{IDC_CMN_PREVIEW, u"Static"}, {IDC_CMN_PASSWORD_LABEL, u"Static"},
                                        {IDC_CMN_PASSWORD_EDIT, u"Edit"}, message}},
        {IDD_CMN_PAGE_PASSWORD, true, {picture, edit, message}},
        {IDD_CMN_PAGE_EKEY, true, {edit, {IDC_CMN_LABEL_PIN, u"Static"}, {IDC_CMN_EKEY_LIST, u"ComboBox"},
                                   message}},
        {IDD_CMN_PROGRESS, false, {text, {IDC_CMN_ANIMATION, u"SysAnimate32"}}},
        {IDD_CMN_PAGE_NEWPASSWORD, true, {picture, edit, {IDC_CMN_EDIT2, u"Edit"},
                                          {IDC_CMN_LABEL_NEWPASSWORD, u"Static"},
                                          {IDC_CMN_LABEL_CONFIRM, u"Static"}, message}},
        {IDD_CMN_PAGE_SEALLIST, true, {{IDC_CMN_SEAL_LIST, u"SysListView32"}, message}},
    };
}

// Class names of the shown controls are short, so 64 characters is enough and the buffer starts
// zeroed.
std::u16string ClassOf(HWND window)
{
    WCHAR name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

TEST_F(CommonDialogs, EveryTemplateCreatesItsControlsInTheUiFont)
{
    std::vector<TemplateCase> cases = TemplateCases();
    // The count guards the table itself. A template added to the library without a row here makes
    // this fail instead of going untested.
    ASSERT_EQ(cases.size(), 16u) << "templates 20481 to 20496";
    std::u16string face = PlatformUiFontName();
    ASSERT_EQ(face, CommonString(CMNSTR_UI_FONT).str());
    HDC screen = GetDC(nullptr);
    // This is the height a 9-point font gets on this screen, negative for a character height. At
    // 96 DPI, -MulDiv(9, 96, 72) = -12.
    int expectedHeight = -MulDiv(9, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);

    for (const TemplateCase& c : cases) {
        SCOPED_TRACE("template " + std::to_string(c.id));
        // A null module and an id are enough. The last test shows that an id with no template
        // gives null instead.
        HWND dialog = CreateDialogFromTemplate(nullptr, c.id, parent, Quiet, 0);
        ASSERT_NE(dialog, nullptr);
        // Checks both ways: pages must be children and all other dialogs must not be.
        EXPECT_EQ((GetWindowLongW(dialog, GWL_STYLE) & WS_CHILD) != 0, c.page);
        for (const Control& control : c.controls) {
            HWND item = GetDlgItem(dialog, control.id);
            ASSERT_NE(item, nullptr) << "control " << control.id;
            EXPECT_EQ(ClassOf(item), control.className) << "control " << control.id;
        }
        // WM_GETFONT returns the font the dialog manager built from the template's font block, so
        // its face and height reflect the template.
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
        ASSERT_NE(font, nullptr);
        LOGFONTW logFont = {};
        ASSERT_GT(GetObjectW(font, sizeof(logFont), &logFont), 0);
        EXPECT_EQ(std::u16string(logFont.lfFaceName), face);
        EXPECT_EQ(logFont.lfHeight, expectedHeight);
        DestroyWindow(dialog);

        // Wine's dialog manager creates the font with the default character
        // set, so the template itself must say GB2312: 9 points, the stored
        // weight, and the character set right before the face name.
        std::vector<BYTE> bytes;
        ASSERT_TRUE(LoadDialogTemplate(nullptr, c.id, bytes));
        // This is the DLGTEMPLATEEX font block: point size 9 as a WORD, weight 0x0190 (400)
        // little-endian, italic byte 0, then the charset byte. The face follows as UTF-16LE with
        // its two-byte terminator.
        std::vector<BYTE> block = {9, 0, 0x90, 0x01, 0, GB2312_CHARSET};
        for (char16_t ch : face) {
            block.push_back(static_cast<BYTE>(ch & 0xFF));
            block.push_back(static_cast<BYTE>(ch >> 8));
        }
        block.push_back(0);
        block.push_back(0);
        // The search finds the block anywhere in the raw template, so it checks the stored bytes
        // and not just what the created dialog reports.
        EXPECT_NE(std::search(bytes.begin(), bytes.end(), block.begin(), block.end()), bytes.end())
            << "the template does not carry the UI font";
    }
}

TEST_F(CommonDialogs, ModalDialogsRunAndMissingTemplatesYieldNone)
{
    // Id 12345 has no template. The modal call reports -1, the same value DialogBoxParam uses for
    // failure, and the modeless call gives null.
    EXPECT_EQ(DialogBoxFromTemplate(nullptr, 12345, parent, Quiet, 0), -1);
    EXPECT_EQ(CreateDialogFromTemplate(nullptr, 12345, parent, Quiet, 0), nullptr);

    // A modal message-box template ends with the button that closes it.
    struct Closer {
        static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
        {
            if (message == WM_INITDIALOG) {
                // Posted rather than handled at once, so the click arrives only after the modal
                // loop runs. The test thus proves the loop pumps messages and returns.
                PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
                return TRUE;
            }
            if (message == WM_COMMAND) {
                // LOWORD(wParam) is the command id, here IDNO, and it becomes the value
                // DialogBoxFromTemplate returns.
                EndDialog(dialog, LOWORD(wParam));
                return TRUE;
            }
            return FALSE;
        }
    };
    EXPECT_EQ(DialogBoxFromTemplate(nullptr, IDD_CMN_MSG_YESNO, parent, Closer::Proc, 0), IDNO);
}

// A small extended template made by hand: a caption, Arial 12 (weight 400,
// not italic) and two controls.
std::vector<BYTE> HandTemplate()
{
    // The template carries both a caption and a font, so the font block does not start right after
    // the fixed header.
    DialogTemplateBuilder builder(WS_POPUP | WS_CAPTION, 0, 0, 0, 100, 50, u"Odd caption");
    // Class 0x0081 is the predefined ordinal for Edit, while the next control names its class as a
    // string. The rewriting therefore has to carry both forms of class field.
    builder.AddControl(0x0081, WS_CHILD | WS_VISIBLE, 0, 5, 5, 60, 12, 301, u"e");
    builder.AddControl(u"Button", WS_CHILD | WS_VISIBLE, 0, 5, 25, 40, 14, 302, u"OK button");
    // The builder stores weight 400 and italic 0. The second test finds the block by searching for
    // exactly those bytes after point size 12.
    return builder.Build(u"Arial", 12, ANSI_CHARSET);
}

TEST_F(CommonDialogs, RewritingKeepsItemsAlignedForAnyFaceLength)
{
    std::vector<BYTE> source;
    ASSERT_TRUE(LoadDialogTemplate(nullptr, IDD_CMN_PAGE_NEWPASSWORD, source));
    // With their terminators the faces take 6, 14, 28, 4 and 38 bytes, which is 2 or 0 modulo 4.
    // Both cases of padding before the DWORD-aligned items are exercised.
    const char16_t* faces[] = {u"宋体", u"Tahoma", u"MS Sans Serif", u"A", u"Microsoft YaHei UI"};
    for (const char16_t* face : faces) {
        SCOPED_TRACE(zelotest::Narrow(face));
        std::vector<BYTE> out;
        // Only the face, the 11-point size and the charset change. The items that follow must
        // still parse from the new offsets.
        ASSERT_TRUE(RewriteDialogTemplate(source.data(), source.size(), face, 11, GB2312_CHARSET, out));
        HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                                 reinterpret_cast<const DLGTEMPLATE*>(out.data()), parent, Quiet, 0);
        ASSERT_NE(dialog, nullptr);
        for (int id : {IDC_CMN_PICTURE, IDC_CMN_EDIT, IDC_CMN_EDIT2, IDC_CMN_LABEL_NEWPASSWORD, IDC_CMN_LABEL_CONFIRM,
                       IDC_CMN_MESSAGE})
            EXPECT_NE(GetDlgItem(dialog, id), nullptr) << id;
        // A label's text is read back from the item data that follows the rewritten font block.
        // Misaligned items would show up here as wrong text or missing controls.
        EXPECT_EQ(zelotest::ItemText(dialog, IDC_CMN_LABEL_CONFIRM), u"确认口令:");
        LOGFONTW logFont = {};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)), sizeof(logFont), &logFont);
        EXPECT_EQ(std::u16string(logFont.lfFaceName), face);
        DestroyWindow(dialog);
    }
}

TEST_F(CommonDialogs, RewritingKeepsWeightAndItalicAndAddsAMissingFont)
{
    // Weight and italic as stored: take a template, set weight 700 and italic.
    std::vector<BYTE> bold = HandTemplate();
    // The font block follows the caption: find the point size 12 written by the builder.
    size_t fontAt = 0;
    // The search starts at offset 18, after the 16-byte header and the item count, and stops seven
    // bytes before the end. A match needs point size 12 followed by weight 0x0190.
    for (size_t i = 18; i + 6 < bold.size(); ++i)
        if (bold[i] == 12 && bold[i + 1] == 0 && bold[i + 2] == 0x90 && bold[i + 3] == 0x01) {
            fontAt = i;
            break;
        }
    // A fontAt of 0 means no match, since the loop never tries offsets below 18.
    ASSERT_NE(fontAt, 0u);
    bold[fontAt + 2] = 0xBC; // 700
    bold[fontAt + 3] = 0x02;
    bold[fontAt + 4] = 1; // italic
    std::vector<BYTE> out;
    // The new face is given, but weight and italic are not. The rewrite must take them from the
    // edited source block.
    ASSERT_TRUE(RewriteDialogTemplate(bold.data(), bold.size(), u"Tahoma", 9, GB2312_CHARSET, out));
    HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(out.data()),
                                             parent, Quiet, 0);
    ASSERT_NE(dialog, nullptr);
    LOGFONTW logFont = {};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)), sizeof(logFont), &logFont);
    EXPECT_EQ(logFont.lfWeight, 700);
    EXPECT_TRUE(logFont.lfItalic);
    EXPECT_EQ(std::u16string(logFont.lfFaceName), u"Tahoma");
    // Control 302 comes after the font block, so its intact caption shows that the items were
    // realigned.
    EXPECT_EQ(zelotest::ItemText(dialog, 302), u"OK button");
    DestroyWindow(dialog);

    // Without DS_SETFONT the template has no font block; the copy gets one.
    std::vector<BYTE> plain = HandTemplate();
    // Cut the font block out: it sits between the caption and the aligned items.
    std::vector<BYTE> noFont(plain.begin(), plain.begin() + static_cast<long>(fontAt));
    // The old block's end is fontAt + 6 + (5 + 1) * 2 = fontAt + 18 for the face "Arial". It is
    // then rounded up to the next multiple of 4, where the first item starts.
    size_t itemsAt = fontAt + 6 + (std::char_traits<char16_t>::length(u"Arial") + 1) * 2;
    itemsAt = (itemsAt + 3) & ~static_cast<size_t>(3);
    // Items in an extended template start on a DWORD boundary, so padding brings the new end up to
    // one before the items are copied in.
    while (noFont.size() % 4)
        noFont.push_back(0);
    noFont.insert(noFont.end(), plain.begin() + static_cast<long>(itemsAt), plain.end());
    DWORD style;
    // The style DWORD sits at offset 12 of DLGTEMPLATEEX, after the version, signature, help id
    // and extended style. Clearing DS_SETFONT makes the header agree that no font block follows
    // the caption.
    memcpy(&style, &noFont[12], 4);
    style &= ~static_cast<DWORD>(DS_SETFONT);
    memcpy(&noFont[12], &style, 4);
    // The rewrite has to insert a font block here instead of replacing one.
    ASSERT_TRUE(RewriteDialogTemplate(noFont.data(), noFont.size(), u"Tahoma", 9, GB2312_CHARSET, out));
    dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(out.data()),
                                        parent, Quiet, 0);
    ASSERT_NE(dialog, nullptr);
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)), sizeof(logFont), &logFont);
    EXPECT_EQ(std::u16string(logFont.lfFaceName), u"Tahoma");
    // Finding control 301 shows the items were found after the inserted block.
    EXPECT_NE(GetDlgItem(dialog, 301), nullptr);
    DestroyWindow(dialog);
}

TEST_F(CommonDialogs, RewritingRejectsOtherFormsAndEveryTruncation)
{
    std::vector<BYTE> source;
    ASSERT_TRUE(LoadDialogTemplate(nullptr, IDD_CMN_MSG_YESNOCANCEL, source));
    std::vector<BYTE> out;
    // Every prefix from 0 to size - 1 bytes must be refused, including one that ends inside an
    // item. Only the full length is accepted.
    for (size_t n = 0; n < source.size(); ++n)
        EXPECT_FALSE(RewriteDialogTemplate(source.data(), n, u"Tahoma", 9, 0, out)) << "cut at " << n;
    EXPECT_TRUE(RewriteDialogTemplate(source.data(), source.size(), u"Tahoma", 9, 0, out));

    // An old-style template (no 0xFFFF signature).
    DLGTEMPLATE old = {};
    old.style = WS_POPUP;
    // A zeroed DLGTEMPLATE starts with its style DWORD, so the second WORD is the high half of
    // WS_POPUP and not the 0xFFFF an extended template carries.
    std::vector<BYTE> oldBytes(sizeof(old) + 8, 0);
    memcpy(oldBytes.data(), &old, sizeof(old));
    EXPECT_FALSE(RewriteDialogTemplate(oldBytes.data(), oldBytes.size(), u"Tahoma", 9, 0, out));
    // A null source is refused even with a nonzero length.
    EXPECT_FALSE(RewriteDialogTemplate(nullptr, 100, u"Tahoma", 9, 0, out));
    // An item count far beyond the data.
    std::vector<BYTE> lying = source;
    // Offset 16 holds the WORD item count, here set to 0x7FFF (32767). The rewrite has to run out
    // of data and fail instead of reading past the end.
    lying[16] = 0xFF;
    lying[17] = 0x7F;
    EXPECT_FALSE(RewriteDialogTemplate(lying.data(), lying.size(), u"Tahoma", 9, 0, out));
}

TEST_F(CommonDialogs, PicturesAndTheAnimationLoad)
{
    HMODULE library = PlatformResourceLibrary();
    // Each bitmap must load from the library at its own size and be larger than 16 pixels both
    // ways.
    for (UINT id : {IDB_CMN_PASSWORD, IDB_CMN_PASSWORD_ALT}) {
        HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(library, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0));
        ASSERT_NE(bitmap, nullptr) << id;
        BITMAP info = {};
        GetObjectW(bitmap, sizeof(info), &info);
        EXPECT_GT(info.bmWidth, 16);
        EXPECT_GT(info.bmHeight, 16);
        DeleteObject(bitmap);
    }
    for (UINT id : {IDI_CMN_SEAL, IDI_CMN_CLOSE}) {
        // Icons are asked for at 16x16. Each one that loads is destroyed again.
        HICON icon = static_cast<HICON>(LoadImageW(library, MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0));
        EXPECT_NE(icon, nullptr) << id;
        if (icon)
            DestroyIcon(icon);
    }

    HWND progress = CreateDialogFromTemplate(nullptr, IDD_CMN_PROGRESS, parent, Quiet, 0);
    ASSERT_NE(progress, nullptr);
    HWND animation = GetDlgItem(progress, IDC_CMN_ANIMATION);
    ASSERT_NE(animation, nullptr);
    // For ACM_OPENW, wParam is the module holding the resource and lParam its id. A clip the
    // control cannot parse makes the call return FALSE.
    EXPECT_TRUE(SendMessageW(animation, ACM_OPENW, reinterpret_cast<WPARAM>(library),
                             reinterpret_cast<LPARAM>(MAKEINTRESOURCEW(IDA_CMN_PROGRESS))))
        << "the animation control cannot read animation 21252";
    // -1 repeats without end, and 0 to 0xFFFF plays from the first frame to the last.
    EXPECT_TRUE(SendMessageW(animation, ACM_PLAY, static_cast<WPARAM>(-1), MAKELPARAM(0, 0xFFFF)));
    // Pumping lets the control advance frames for a while before it is stopped and destroyed.
    zelotest::PumpMessages(150);
    SendMessageW(animation, ACM_STOP, 0, 0);
    DestroyWindow(progress);
}

// Draws one character with the dialog font into a small bitmap.
std::vector<DWORD> Glyph(HFONT font, char16_t character)
{
    const int size = 32;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = size;
    // A negative height makes a top-down DIB, so the pixel buffer starts at the top row.
    info.bmiHeader.biHeight = -size;
    info.bmiHeader.biPlanes = 1;
    // At 32 bits per pixel each pixel is one DWORD, giving size * size = 1024 values to compare.
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, font);
    RECT all = {0, 0, size, size};
    // A white background with transparent text means any non-white pixel is ink from the glyph.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    TextOutW(dc, 2, 2, reinterpret_cast<const WCHAR*>(&character), 1);
    // GDI may batch drawing. Flushing makes sure the glyph is in the section's bits before they
    // are copied.
    GdiFlush();
    std::vector<DWORD> pixels(static_cast<const DWORD*>(bits), static_cast<const DWORD*>(bits) + size * size);
    // The original font and bitmap are selected back before the bitmap and DC are deleted, so
    // neither is deleted while selected.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return pixels;
}

TEST_F(CommonDialogs, ChineseTextDrawsAsGlyphsInTheUiFont)
{
    HWND dialog = CreateDialogFromTemplate(nullptr, IDD_CMN_MSG_OK, parent, Quiet, 0);
    ASSERT_NE(dialog, nullptr);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    std::vector<DWORD> seal = Glyph(font, u'印'), chapter = Glyph(font, u'章'), blank = Glyph(font, u' ');
    size_t inked = 0;
    for (DWORD p : seal)
        inked += (p & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_GT(inked, 10u) << "nothing drawn";
    // A font without these characters draws the same box for both. Different bitmaps show that
    // real glyphs were drawn.
    EXPECT_NE(seal, chapter) << "two different characters look the same: the font shows boxes";
    EXPECT_NE(seal, blank);
    DestroyWindow(dialog);
}

} // namespace
