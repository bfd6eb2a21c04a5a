// The ZELF engine: identity and menu 106, loading and saving, page metrics,
// the password prompt driven through the real dialog 117 (typed into and
// clicked from a second thread), merging with and without the open dialog,
// the host's message calls around the export, and pages drawn while the
// window thread changes the document.
#include "support/ZeloTest.h"

#include <atomic>

#include "docobject/GdiplusUsage.h"
#include "engines/tif/TifEngineFixtures.h"
#include "engines/zelf/ZelfFixtures.h"
#include "model/FakeStreams.h"
#include "platform/Platform.h"
#include "support/DialogDriver.h"

using namespace zelftest;
using zelotest::DialogDriver;

namespace {

// The driver finds each password prompt by this title, so every expected prompt in the tests below
// is keyed on it; a prompt with any other title would count as unexpected.
const char16_t kPasswordTitle[] = u"该文件需要口令:";
const int kFileNameCombo = 0x47c; // cmb13 of the explorer-style file dialogs
// The first entry of this combo is read back to learn which filter list the open or save dialog
// was given.
const int kFilterCombo = 0x470;   // cmb1

// A host dispatch object with "ShowUIMessage" and "CloseUIMessage",
// recording the calls it receives.
class FakeHost : public IDispatch {
public:
    // Entries are kept in the order Invoke received them and compared whole, so an extra, missing
    // or reordered call fails the export test.
    std::vector<std::u16string> calls; // "ShowUIMessage:<text>" or "CloseUIMessage"

    // Only IUnknown and IDispatch hand out this object, with a reference added so the caller's
    // Release balances it; any other interface gets null and E_NOINTERFACE.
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
    // Release only counts down and never deletes, because the object lives on the test's stack;
    // refs returning to 1 is the check that each reference handed out was given back.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    // No type information is offered, so a caller must resolve the two methods by name through
    // GetIDsOfNames.
    STDMETHODIMP GetTypeInfoCount(UINT* n) override
    {
        *n = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Only the first name is looked at, compared case-sensitively; the two known names map to
    // DISPIDs 1 and 2, which Invoke switches on.
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* id) override
    {
        std::u16string name(names[0]);
        if (name == u"ShowUIMessage")
            *id = 1;
        else if (name == u"CloseUIMessage")
            *id = 2;
        else
            return DISP_E_UNKNOWNNAME;
        return S_OK;
    }
    // A call is recorded only in its expected shape: ShowUIMessage with exactly one BSTR argument,
    // CloseUIMessage with none. Any other shape returns DISP_E_BADPARAMCOUNT and records nothing,
    // so it shows up as a missing entry in calls.
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        if (id == 1 && params->cArgs == 1 && V_VT(&params->rgvarg[0]) == VT_BSTR)
            calls.push_back(u"ShowUIMessage:" + std::u16string(V_BSTR(&params->rgvarg[0])));
        else if (id == 2 && params->cArgs == 0)
            calls.push_back(u"CloseUIMessage");
        else
            return DISP_E_BADPARAMCOUNT;
        return S_OK;
    }
    // Starts at 1 for the test's own reference to the stack object.
    ULONG refs = 1;
};

// The owner handed to the engine through SetOwner. It has no windows, takes its resources from the
// product DLL, and counts Refresh calls so a test can tell whether a merge asked for a redraw.
class FakeViewer : public EngineOwner {
public:
    IDispatch* host = nullptr;
    HWND GetViewWindow() override { return nullptr; }
    HWND GetPageWindow() override { return nullptr; }
    HINSTANCE GetInstance() override { return zelotest::ProductDll(); }
    // The caller receives its own reference and must release it; with no host set it returns null
    // and counts nothing.
    IDispatch* GetHostDispatch() override
    {
        if (host)
            host->AddRef();
        return host;
    }
    IDispatch* GetCommandBars() override { return nullptr; }
    // Counted rather than acted on; AMergeIsAllOrNothing expects 0 after failed merges and 1 after
    // a good one.
    void Refresh() override { ++refreshes; }
    int refreshes = 0;
};

// SetUp needs the product DLL before InitPlatform, and TearDown releases GDI+ and then the
// platform, the reverse of the order SetUp acquired them.
class ZelfEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no test runs without the DLL that holds
        // the menu, the strings and dialog 117.
        ASSERT_NE(zelotest::ProductDll(), nullptr);
        // Menu, strings and the password dialog come from the product DLL.
        InitPlatform(zelotest::ProductDll(), 936, 1, 2052);
        AcquireGdiplus();
    }
    void TearDown() override
    {
        ReleaseGdiplus();
        ReleasePlatform();
    }

    // Writes the bytes under their host name and returns the same file's path in the form the
    // engine is given. A failed write is only an expectation, so the test carries on with a path
    // that may name no file.
    std::u16string Put(const std::string& name, const Bytes& bytes)
    {
        EXPECT_TRUE(zelotest::WriteHostFile(dir.HostFile(name), bytes)) << name;
        return dir.Path(name);
    }

    // Gtest builds a new fixture for each test, so each test gets its own instance of this
    // directory member.
    zelotest::ScratchDir dir{"zelf_engine"};
};

// Covers an engine with no document first, then the same engine after ResetDocument.
TEST_F(ZelfEngineTest, IdentityAndEmptyEngine)
{
    ZelfEngine engine;
    BSTR name = engine.GetApplicationName();
    EXPECT_EQ(std::u16string(name), u"ZeloZelfApp");
    SysFreeString(name);
    EXPECT_EQ(engine.GetCreatorCode(), 0x5A454C46);
    EXPECT_EQ(engine.GetDocumentKind(), 3);
    EXPECT_EQ(engine.ShowProperties(), 0);
    EXPECT_EQ(engine.GetOutline(), nullptr);
    EXPECT_EQ(engine.Document(), nullptr);
    EXPECT_EQ(engine.GetPageCount(), 0);
    EXPECT_FALSE(engine.IsLoaded());
    EXPECT_FALSE(engine.IsVectorPage(0));
    HDC screen = GetDC(nullptr);
    const int screenDpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    // Without a document every index, even -1, answers with the screen's LOGPIXELSX; with a
    // document loaded, an index out of range gives 0 instead (see LoadSaveAndPageMetrics).
    EXPECT_EQ(engine.GetPageDpi(0), screenDpi) << "no document: the screen's resolution";
    EXPECT_EQ(engine.GetPageDpi(-1), screenDpi);
    // Export fails with no document.
    EXPECT_EQ(engine.ExportFaxTif(dir.Path("x.tif").c_str(), 96, FALSE), E_FAIL);
    EXPECT_EQ(engine.LoadFromStream(nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(engine.SaveToStream(nullptr, nullptr), E_INVALIDARG);
    MemoryStream out;
    // Saving no document succeeds but writes nothing: the stream reports -1, where the empty
    // document below gives 76, so the two cases are told apart.
    EXPECT_EQ(engine.SaveToStream(&out, nullptr), S_OK) << "no document: nothing written";
    EXPECT_EQ(out.Length(), -1);

    // Creates an empty document, which saves to 76 bytes but does not count as loaded.
    engine.ResetDocument();
    ASSERT_NE(engine.Document(), nullptr);
    MemoryStream fresh;
    ASSERT_EQ(engine.SaveToStream(&fresh, nullptr), S_OK);
    EXPECT_EQ(fresh.Length(), 76);
    EXPECT_FALSE(engine.IsLoaded()) << "only a load sets the loaded flag";
}

// The menu is loaded from the product DLL. The test pins the layout and the command IDs 36000,
// 36001 and 36010 that OnCommand receives later.
TEST_F(ZelfEngineTest, Menu106)
{
    ZelfEngine engine;
    HMENU menu = engine.GetMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(engine.GetMenu(), menu) << "loaded once";
    ASSERT_EQ(GetMenuItemCount(menu), 2);
    WCHAR text[64];
    // Top-level popups carry no command ID, so their labels are read by position; the edit items
    // below are read by command.
    GetMenuStringW(menu, 0, text, 64, MF_BYPOSITION);
    EXPECT_EQ(std::u16string(text), u"编辑(&E)");
    GetMenuStringW(menu, 1, text, 64, MF_BYPOSITION);
    EXPECT_EQ(std::u16string(text), u"工具(&T)");

    HMENU edit = GetSubMenu(menu, 0);
    ASSERT_EQ(GetMenuItemCount(edit), 3);
    EXPECT_EQ(GetMenuItemID(edit, 0), 36000u);
    EXPECT_TRUE(GetMenuState(edit, 1, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_EQ(GetMenuItemID(edit, 2), 36001u);
    // MF_BYCOMMAND looks the item up in the edit submenu by ID, which also checks the ID belongs
    // to that label.
    GetMenuStringW(edit, 36000, text, 64, MF_BYCOMMAND);
    EXPECT_EQ(std::u16string(text), u"合并文档(&I)");
    GetMenuStringW(edit, 36001, text, 64, MF_BYCOMMAND);
    EXPECT_EQ(std::u16string(text), u"导出为TIF传真格式(&T)...");
    HMENU tools = GetSubMenu(menu, 1);
    // The single tools item, 36010, exists in the menu, yet MenuCommandsGoThroughTheFileDialogs
    // shows OnCommand opening nothing for it.
    ASSERT_EQ(GetMenuItemCount(tools), 1);
    EXPECT_EQ(GetMenuItemID(tools, 0), 36010u);
    GetMenuStringW(tools, 0, text, 64, MF_BYPOSITION);
    EXPECT_EQ(std::u16string(text), u"快照(&P)");
}

TEST_F(ZelfEngineTest, LoadSaveAndPageMetrics)
{
    const Bytes jpeg = Encoded(QuadrantColour(60, 40, 150), kImageJpeg);
    // Three pages (a metafile, a JPEG and a metafile whose data does not load) plus a text block
    // record, which is not a page, so the count is 3. The save below must still give back every
    // record byte for byte.
    const Bytes bytes = Cat({Header("zelf"), Head({1, 2}), NoPassword(), PageRecord(kZelfPageMetafile, QuarterEmf()),
                             PageRecord(kZelfPageJpeg, jpeg), PageRecord(kZelfPageMetafile, {1, 2, 3, 4}),
                             Record(kZelfTextBlockA, Cat({Le32(2), {'x', 0}})), End()});
    ZelfEngine engine;
    engine.SetDirty(1);
    ASSERT_EQ(LoadZelf(engine, bytes), S_OK);
    EXPECT_TRUE(engine.IsLoaded());
    ASSERT_EQ(engine.GetPageCount(), 3);

    HDC screen = GetDC(nullptr);
    const int screenDpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    // For each page index: whether it is a vector page, its width and height, and its resolution.
    struct Case {
        int page;
        BOOL vector;
        int width, height, dpi;
    } cases[] = {
        {0, TRUE, 1000, 1500, 101},          // 1000 px x 254 / (250 mm x 10)
        {1, FALSE, 0, 0, screenDpi},         // raster pages have no size of their own
        {2, TRUE, 0, 0, screenDpi},          // a metafile page whose data does not load
        {3, FALSE, 0, 0, 0},                 // beyond the end
        {-1, FALSE, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(engine.IsVectorPage(c.page), c.vector);
        EXPECT_EQ(engine.GetPageWidth(c.page), c.width);
        EXPECT_EQ(engine.GetPageHeight(c.page), c.height);
        EXPECT_EQ(engine.GetPageDpi(c.page), c.dpi);
        // Rotation is 0 for every index, including those out of range.
        EXPECT_EQ(engine.GetPageRotation(c.page), 0);
    }

    // The length is compared first so a size mismatch is reported before the contents.
    MemoryStream saved;
    ASSERT_EQ(engine.SaveToStream(&saved, nullptr), S_OK);
    ASSERT_EQ(saved.Length(), static_cast<int>(bytes.size()));
    EXPECT_EQ(Bytes(saved.Data(), saved.Data() + saved.Length()), bytes);

    // A damaged file loads nothing: not the page ahead of the damage.
    Bytes damaged = Cat({Header(), Head(), PageRecord(kZelfPageJpeg, jpeg), Record(9, {})});
    // Unlike a stream cut short (AStreamLoadCutShortKeepsTheOpenDocument), a file that loads with
    // damage replaces the open document: nothing is loaded and no pages remain.
    EXPECT_EQ(LoadZelf(engine, damaged), E_FAIL);
    EXPECT_FALSE(engine.IsLoaded());
    EXPECT_EQ(engine.GetPageCount(), 0);
    // Document() is still non-null after the failed load, and it keeps the error code of that
    // load.
    EXPECT_EQ(engine.Document()->LastError(), 14);
    MemoryStream none;
    EXPECT_EQ(engine.SaveToStream(&none, nullptr), E_FAIL) << "no End record to write";
}

// Types text into the dialog's edit control character by character, as the
// keyboard would.
void Type(HWND dialog, const std::u16string& text)
{
    // Control 1000 is the password edit. Each character goes as WM_CHAR with a repeat count of 1,
    // so the edit's text limit and the dialog's change handling apply as for keystrokes;
    // WM_SETTEXT would bypass the limit.
    HWND edit = GetDlgItem(dialog, 1000);
    for (char16_t c : text)
        SendMessageW(edit, WM_CHAR, c, 1);
}

// BM_CLICK makes the button notify the dialog as a mouse click would, so the dialog's own OK and
// Cancel handling runs.
void Click(HWND dialog, int id)
{
    SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

// What the dialog looked like when a step found it.
struct DialogLook {
    // Each default is the opposite of what the prompt test expects, so a step that never records
    // its look fails every check rather than passing by accident.
    bool okEnabledEmpty = true;
    bool okEnabledTyped = false;
    bool okDefaultTyped = false;
    bool okEnabledCleared = true;
    bool masked = false;
    bool editFocused = false;
    LRESULT limit = 0;
    std::u16string typed;
};

// A step that types `answer` and presses OK, or presses Cancel for an empty
// answer, recording the dialog's state on the way.
DialogDriver::Action Answer(const std::u16string& answer, DWORD uiThread, DialogLook* look)
{
    // Captures by value: the answer string is copied so the action outlives the caller's
    // temporary, while look stays a pointer into the caller's struct.
    return [=](HWND dialog) {
        HWND edit = GetDlgItem(dialog, 1000);
        HWND ok = GetDlgItem(dialog, IDOK);
        if (look) {
            // The step runs on the driver's thread, where GetFocus would not see the dialog, so
            // the focus is read from the UI thread's GUI state.
            GUITHREADINFO info = {};
            info.cbSize = sizeof(info);
            GetGUIThreadInfo(uiThread, &info);
            look->editFocused = info.hwndFocus == edit;
            look->okEnabledEmpty = IsWindowEnabled(ok) != FALSE;
            look->masked = (GetWindowLongW(edit, GWL_STYLE) & ES_PASSWORD) != 0;
            look->limit = SendMessageW(edit, EM_GETLIMITTEXT, 0, 0);
            // Types one character and deletes it with a backspace, so OK's state is sampled with
            // and without text and the edit is empty again before the answer goes in.
            Type(dialog, u"x");
            look->okEnabledTyped = IsWindowEnabled(ok) != FALSE;
            // The low word of DM_GETDEFID is the default button's ID.
            look->okDefaultTyped = LOWORD(SendMessageW(dialog, DM_GETDEFID, 0, 0)) == IDOK;
            SendMessageW(edit, WM_CHAR, VK_BACK, 1);
            look->okEnabledCleared = IsWindowEnabled(ok) != FALSE;
        }
        // An empty answer types nothing and cancels.
        if (answer.empty()) {
            Click(dialog, IDCANCEL);
            return;
        }
        Type(dialog, answer);
        // Read just before OK, so this holds what the edit submits, after its character limit has
        // applied.
        if (look)
            look->typed = zelotest::ItemText(dialog, 1000);
        Click(dialog, IDOK);
    };
}

TEST_F(ZelfEngineTest, PasswordPromptsThroughTheDialog)
{
    const std::string password = "Pass-1";
    // The page follows the password record, so it can appear only after the password is accepted.
    const Bytes locked = Cat({Header(), Head(), PasswordRecord(ZelfPasswordDigest(password.c_str())),
                              PageRecord(kZelfPageMetafile, QuarterEmf()), End()});
    // LoadZelf runs on this thread, so the dialog belongs to it, and the steps read focus from it.
    const DWORD ui = GetCurrentThreadId();
    struct Case {
        const char* name;
        std::vector<std::u16string> answers; // "" presses Cancel
        HRESULT result;
    } cases[] = {
        {"right at the first prompt", {u"Pass-1"}, S_OK},
        {"right after a wrong one", {u"pass-1", u"Pass-1"}, S_OK},
        {"right at the third prompt", {u"a", u"b", u"Pass-1"}, S_OK},
        {"three wrong ones, and no fourth prompt", {u"a", u"b", u"c"}, E_FAIL},
        {"cancel at once", {u""}, E_FAIL},
        {"cancel after a wrong one", {u"a", u""}, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogDriver driver;
        // One expected prompt per answer; a fourth prompt after three wrong answers would land in
        // Unexpected.
        for (const std::u16string& answer : c.answers)
            driver.Expect(kPasswordTitle, Answer(answer, ui, nullptr));
        driver.Start();
        ZelfEngine engine;
        HRESULT hr = LoadZelf(engine, locked);
        // Finish gives the number of prompts the steps answered, which must equal the number of
        // answers supplied.
        EXPECT_EQ(driver.Finish(), static_cast<int>(c.answers.size()));
        EXPECT_TRUE(driver.Unexpected().empty()) << "a prompt too many";
        EXPECT_EQ(hr, c.result);
        EXPECT_EQ(engine.IsLoaded() != FALSE, c.result == S_OK);
        EXPECT_EQ(engine.GetPageCount(), c.result == S_OK ? 1 : 0);
        if (c.result == S_OK) {
            // A width of 1000 shows the unlocked metafile page really loaded (the same page
            // LoadSaveAndPageMetrics measures).
            EXPECT_EQ(engine.GetPageWidth(0), 1000);
        }
    }

    // The dialog as the user meets it: masked, limited to 32 characters, the
    // focus in the edit box, OK enabled (and the default) only with text.
    DialogLook look;
    DialogDriver driver;
    driver.Expect(kPasswordTitle, Answer(u"Pass-1", ui, &look));
    driver.Start();
    ZelfEngine engine;
    EXPECT_EQ(LoadZelf(engine, locked), S_OK);
    EXPECT_EQ(driver.Finish(), 1);
    EXPECT_FALSE(look.okEnabledEmpty);
    EXPECT_TRUE(look.okEnabledTyped);
    EXPECT_TRUE(look.okDefaultTyped);
    EXPECT_FALSE(look.okEnabledCleared);
    EXPECT_TRUE(look.masked);
    EXPECT_TRUE(look.editFocused);
    EXPECT_EQ(look.limit, 32);
    EXPECT_EQ(look.typed, u"Pass-1");

    // A file without a password opens without asking.
    DialogDriver quiet;
    // No expectation is registered, so any dialog at all would count as unexpected.
    quiet.Start();
    ZelfEngine open;
    // Page kind 2 with a single data byte: the file has no password record.
    EXPECT_EQ(LoadZelf(open, DocumentOf({PageRecord(2, {1})})), S_OK);
    quiet.Finish();
    EXPECT_TRUE(quiet.Unexpected().empty());
}

// The password reaches the reader as typed: all 32 characters the box
// takes, double-byte characters whole, and a character outside the code
// page never as the "?" the code page would make of it.
std::string CodePage936(const std::u16string& text)
{
    // Two calls: the first, with no buffer, returns the byte count; the second converts into a
    // string of that size. Flags of 0 and no default character leave unmappable characters to the
    // code page's own substitute.
    int n = WideCharToMultiByte(936, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    // An empty text gives n of 0 and an empty string.
    WideCharToMultiByte(936, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

TEST_F(ZelfEngineTest, PasswordsReachTheReaderAsTyped)
{
    // Sixteen characters that take two bytes each in code page 936, 32 bytes in all. The cases
    // show the box's limit of 32 counts characters, not bytes: 33 characters typed are cut to 32,
    // which still match the 64-byte digest.
    const std::u16string sixteen = u"一二三四五六七八九十甲乙丙丁戊己";
    struct Case {
        const char* name;
        std::string passwordBytes; // what the file's digest was made of
        std::u16string typed;      // what the user types (the box keeps 32 characters)
        HRESULT result;
    } cases[] = {
        {"32 characters", std::string(32, 'k'), std::u16string(40, u'k'), S_OK},
        {"31 of 32 characters", std::string(31, 'k'), std::u16string(40, u'k'), E_FAIL},
        {"16 double-byte characters, 32 bytes", CodePage936(sixteen), sixteen, S_OK},
        {"32 double-byte characters, 64 bytes", CodePage936(sixteen + sixteen), sixteen + sixteen + u"多", S_OK},
        {"15 of 16 double-byte characters", CodePage936(sixteen.substr(0, 15)), sixteen, E_FAIL},
        // A file whose digest is of "密码?" must not open for a character
        // that code page 936 lacks.
        {"a Thai character is no question mark", CodePage936(u"密码") + "?", u"密码ก", E_FAIL},
        {"the question mark itself", CodePage936(u"密码") + "?", u"密码?", S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file whose digest is of the case's bytes; the page record exists
        // only to be counted on success.
        const Bytes locked = Cat({Header(), Head(), PasswordRecord(ZelfPasswordDigest(c.passwordBytes.c_str())),
                                  PageRecord(2, {1}), End()});
        DialogDriver driver;
        driver.Expect(kPasswordTitle, Answer(c.typed, GetCurrentThreadId(), nullptr));
        // A refused password shows the dialog again: cancel it there.
        driver.Expect(kPasswordTitle, Answer(u"", GetCurrentThreadId(), nullptr), 3000);
        driver.Start();
        ZelfEngine engine;
        EXPECT_EQ(LoadZelf(engine, locked), c.result);
        // One prompt when the password is accepted; two when the first is refused and the repeated
        // prompt is cancelled.
        EXPECT_EQ(driver.Finish(), c.result == S_OK ? 1 : 2);
        EXPECT_EQ(engine.GetPageCount(), c.result == S_OK ? 1 : 0);
    }
}

// A file that fails at its password record shows nothing of what came
// before it: not after a cancelled prompt, not after three wrong answers.
TEST_F(ZelfEngineTest, AFileThatFailsAtItsPasswordShowsNoPage)
{
    const Bytes jpeg = Encoded(QuadrantColour(20, 10, 96), kImageJpeg);
    // Records in any order are read: here two pages come first.
    const Bytes locked = Cat({Header(), Head(), PageRecord(kZelfPageJpeg, jpeg), PageRecord(kZelfPageJpeg, jpeg),
                              PasswordRecord(ZelfPasswordDigest("right")), PageRecord(kZelfPageJpeg, jpeg), End()});
    struct Case {
        const char* name;
        std::vector<std::u16string> answers;
    } cases[] = {{"cancelled prompt", {u""}}, {"three wrong answers", {u"a", u"b", u"c"}}};
    // The engine first holds a one-page document, so the checks below show the failed load also
    // dropped that document (0 pages, not 1).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogDriver driver;
        for (const std::u16string& answer : c.answers)
            driver.Expect(kPasswordTitle, Answer(answer, GetCurrentThreadId(), nullptr));
        driver.Start();
        ZelfEngine engine;
        // Page kind 2 with a single byte, loaded without a prompt.
        ASSERT_EQ(LoadZelf(engine, DocumentOf({PageRecord(2, {7})})), S_OK);
        EXPECT_EQ(LoadZelf(engine, locked), E_FAIL);
        EXPECT_EQ(driver.Finish(), static_cast<int>(c.answers.size()));
        EXPECT_FALSE(engine.IsLoaded());
        EXPECT_EQ(engine.GetPageCount(), 0);
        // Not even the head record of the failed file stays in the document.
        EXPECT_EQ(engine.Document()->List(kZelfHead), nullptr) << "no record of the file stays";
    }
}

// A merge is all or nothing: one that fails leaves the document, its
// saved bytes and its dirty flag as they were and asks for no redraw; one
// that succeeds marks the document changed and refreshes the view.
TEST_F(ZelfEngineTest, AMergeIsAllOrNothing)
{
    const Bytes original = DocumentOf({PageRecord(kZelfPageMetafile, QuarterEmf())});
    RasterImage a = QuadrantPage(32, 32, 96), b = QuadrantPage(40, 20, 96), c = QuadrantPage(24, 24, 96);
    const Bytes good = TifBytes({&a, &b, &c});
    Bytes damaged = good;
    // The damaged copy of the three-page TIF; the host file name is passed to the helper alongside
    // the bytes.
    ASSERT_TRUE(DamageStrip(damaged, dir.HostFile("scratch.tif"), 2));
    std::u16string damagedPath = Put("damaged.tif", damaged);
    std::u16string goodPath = Put("good.tif", good);
    // The one-page document without its last three bytes, so it ends inside its final record.
    std::u16string cutPath = Put("cut.zelf", Bytes(original.begin(), original.end() - 3));

    ZelfEngine engine;
    FakeViewer viewer;
    engine.SetOwner(&viewer);
    ASSERT_EQ(LoadZelf(engine, original), S_OK);
    // Each failing merge must leave the page count, the saved bytes, the dirty flag and the
    // refresh count exactly as they were before it.
    for (const std::u16string& path : {damagedPath, cutPath}) {
        EXPECT_EQ(engine.AddFile(path.c_str(), FALSE), E_FAIL);
        EXPECT_EQ(engine.GetPageCount(), 1);
        MemoryStream saved;
        ASSERT_EQ(engine.SaveToStream(&saved, nullptr), S_OK);
        EXPECT_EQ(Bytes(saved.Data(), saved.Data() + saved.Length()), original) << "the same bytes when saved";
        EXPECT_EQ(engine.GetDirty(), 0);
        EXPECT_EQ(viewer.refreshes, 0);
    }
    // The three TIF pages are added to the one already there: 4 pages, dirty, one refresh.
    EXPECT_EQ(engine.AddFile(goodPath.c_str(), FALSE), S_OK);
    EXPECT_EQ(engine.GetPageCount(), 4);
    EXPECT_EQ(engine.GetDirty(), 1);
    EXPECT_EQ(viewer.refreshes, 1);
    // The viewer is declared after the engine and so is destroyed first; clearing the owner leaves
    // the engine no pointer to it.
    engine.ClearOwner();
}

// A stream load that ends early, or whose Stat fails, leaves the open
// document as it was.
TEST_F(ZelfEngineTest, AStreamLoadCutShortKeepsTheOpenDocument)
{
    const Bytes original = DocumentOf({PageRecord(kZelfPageMetafile, QuarterEmf()), PageRecord(2, {1, 2})});
    for (bool failStat : {false, true}) {
        SCOPED_TRACE(failStat ? "failing Stat" : "early end");
        ZelfEngine engine;
        ASSERT_EQ(LoadZelf(engine, original), S_OK);
        // The stream claims 5000 bytes but its data ends at 4000, or its Stat fails, so the load
        // cannot finish.
        FakeStream source;
        source.size = 5000;
        source.endsAt = 4000;
        source.failStat = failStat;
        // Only failure is required, not a particular code.
        EXPECT_TRUE(FAILED(engine.LoadFromIStream(&source)));
        // Unlike the damaged file in LoadSaveAndPageMetrics, the earlier document stays loaded,
        // with both pages and the same saved bytes.
        EXPECT_TRUE(engine.IsLoaded());
        ASSERT_EQ(engine.GetPageCount(), 2);
        MemoryStream saved;
        ASSERT_EQ(engine.SaveToStream(&saved, nullptr), S_OK);
        EXPECT_EQ(Bytes(saved.Data(), saved.Data() + saved.Length()), original);
    }
}

TEST_F(ZelfEngineTest, AddFileCreatesADocumentAndAsksForMergedPasswords)
{
    // The JPEG is written to a .jpg file and merged into an engine that has no document yet.
    const Bytes jpeg = Encoded(QuadrantColour(60, 40, 96), kImageJpeg);
    std::u16string photo = Put("photo.jpg", jpeg);
    ZelfEngine engine;
    FakeViewer viewer;
    engine.SetOwner(&viewer);
    ASSERT_EQ(engine.AddFile(photo.c_str(), FALSE), S_OK);
    ASSERT_NE(engine.Document(), nullptr);
    ASSERT_EQ(engine.GetPageCount(), 1);
    // A JPEG file becomes a JPEG page holding the file's bytes unchanged.
    EXPECT_EQ(engine.Document()->GetPage(0)->Kind(), kZelfPageJpeg);
    EXPECT_EQ(engine.Document()->GetPage(0)->Data(), jpeg);
    EXPECT_EQ(viewer.refreshes, 1);
    // The engine ends up with a document, but it does not count as loaded.
    EXPECT_EQ(engine.GetDirty(), 1) << "merged pages are unsaved changes";
    EXPECT_FALSE(engine.IsLoaded());

    // A locked file whose digest is of "abc", holding a metafile page and a JPEG page.
    std::u16string locked =
        Put("locked.zelf", Cat({Header(), Head(), PasswordRecord(ZelfPasswordDigest("abc")),
                                PageRecord(kZelfPageMetafile, QuarterEmf()), PageRecord(kZelfPageJpeg, jpeg), End()}));
    const DWORD ui = GetCurrentThreadId();
    {
        // A cancelled prompt fails the merge: the page count stays at 1 and no refresh is
        // requested.
        DialogDriver driver;
        driver.Expect(kPasswordTitle, Answer(u"", ui, nullptr));
        driver.Start();
        EXPECT_EQ(engine.AddFile(locked.c_str(), FALSE), E_FAIL);
        EXPECT_EQ(driver.Finish(), 1);
        EXPECT_EQ(engine.GetPageCount(), 1);
        EXPECT_EQ(viewer.refreshes, 1);
    }
    {
        DialogDriver driver;
        // "ABC" is refused and "abc" accepted at the second prompt, so the comparison is
        // case-sensitive.
        driver.Expect(kPasswordTitle, Answer(u"ABC", ui, nullptr));
        driver.Expect(kPasswordTitle, Answer(u"abc", ui, nullptr));
        driver.Start();
        EXPECT_EQ(engine.AddFile(locked.c_str(), FALSE), S_OK);
        EXPECT_EQ(driver.Finish(), 2);
        EXPECT_TRUE(driver.Unexpected().empty());
    }
    // 1 + 2 pages; index 1 is the merged file's metafile page.
    ASSERT_EQ(engine.GetPageCount(), 3);
    EXPECT_TRUE(engine.IsVectorPage(1));
    EXPECT_EQ(viewer.refreshes, 2);
    EXPECT_FALSE(engine.Document()->PasswordRecord()->HasPassword()) << "this document keeps its own password";

    // A path without an extension is refused.
    EXPECT_EQ(engine.AddFile(dir.Path("noext").c_str(), FALSE), E_FAIL);
    EXPECT_EQ(engine.Document()->LastError(), 160);
    engine.ClearOwner();
}

TEST_F(ZelfEngineTest, MenuCommandsGoThroughTheFileDialogs)
{
    std::u16string photo = Put("photo.jpg", Encoded(QuadrantColour(60, 40, 96), kImageJpeg));
    ZelfEngine engine;
    // An empty document for the menu command to merge into.
    engine.ResetDocument();
    std::u16string filter;
    {
        DialogDriver driver;
        // An empty title matches the common file dialog. The step reads its first filter, types
        // the photo's path and posts OK.
        driver.Expect(u"", [&](HWND dialog) {
            WCHAR text[64] = {};
            SendDlgItemMessageW(dialog, kFilterCombo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
            filter = text;
            SetDlgItemTextW(dialog, kFileNameCombo, photo.c_str());
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
        driver.Start();
        // Command 36000 opens the open dialog and merges the chosen file: 0 pages become 1.
        engine.OnCommand(36000, 0, nullptr);
        EXPECT_EQ(driver.Finish(), 1);
    }
    EXPECT_EQ(filter, u"所有支持的文件");
    EXPECT_EQ(engine.GetPageCount(), 1);
    {
        DialogDriver driver;
        driver.Expect(u"", [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0); });
        driver.Start();
        // With TRUE the dialog appears even though a path is given, and a cancel still returns
        // S_OK.
        EXPECT_EQ(engine.AddFile(photo.c_str(), TRUE), S_OK) << "a cancelled dialog changes nothing";
        EXPECT_EQ(driver.Finish(), 1);
        EXPECT_EQ(engine.GetPageCount(), 1);
    }

    // 36001: the save dialog, the default extension, 96 dots per inch.
    std::u16string target = dir.Path("fax");
    {
        // The target has no extension; the checks below find the output at fax.tif, with the save
        // dialog's default extension added.
        DialogDriver driver;
        driver.Expect(u"", [&](HWND dialog) {
            WCHAR text[64] = {};
            SendDlgItemMessageW(dialog, kFilterCombo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
            filter = text;
            SetDlgItemTextW(dialog, kFileNameCombo, target.c_str());
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
        driver.Start();
        // The high word is set to 1, so only the low word can be choosing the command; the export
        // runs at 96 dots per inch.
        engine.OnCommand(36001 | (1 << 16), 0, nullptr);
        EXPECT_EQ(driver.Finish(), 1);
    }
    EXPECT_EQ(filter, u"TIF格式文档(*.TIF)");
    RasterImage fax;
    fax.SelectFrame(0);
    ASSERT_TRUE(imgtest::DecodeHostFile(dir.HostFile("fax.tif"), fax, kImageTif)) << fax.GetLastError();
    EXPECT_EQ(fax.GetFrameCount(), 1);
    EXPECT_EQ(fax.GetWidth(), 793);
    EXPECT_EQ(fax.GetHeight(), 1122);
    EXPECT_EQ(fax.GetDpiX(), 96);

    // Other engine commands are not this engine's.
    DialogDriver none;
    // Commands 36002 and 36010 must open no dialog; 36010 is in this engine's own menu.
    none.Start();
    engine.OnCommand(36002, 0, nullptr);
    engine.OnCommand(36010, 0, nullptr);
    none.Finish();
    EXPECT_TRUE(none.Unexpected().empty());
}

TEST_F(ZelfEngineTest, TheHostIsToldAroundTheExport)
{
    ZelfEngine engine;
    ASSERT_EQ(LoadZelf(engine, DocumentOf({PageRecord(kZelfPageMetafile, QuarterEmf())})), S_OK);
    FakeHost host;
    FakeViewer viewer;
    viewer.host = &host;
    engine.SetOwner(&viewer);
    // The text the host must receive before the export begins.
    const std::u16string told = u"ShowUIMessage:正在导出TIF传真文件,请稍候...";

    // A successful export shows the message and then closes it.
    EXPECT_EQ(engine.ExportFaxTif(dir.Path("one.tif").c_str(), 96, FALSE), S_OK);
    EXPECT_EQ(host.calls, std::vector<std::u16string>({told, u"CloseUIMessage"}));
    host.calls.clear();
    // A failed export still closes the message it opened.
    EXPECT_EQ(engine.ExportFaxTif(dir.Path("bad.tif").c_str(), 72, FALSE), E_FAIL);
    EXPECT_EQ(host.calls, std::vector<std::u16string>({told, u"CloseUIMessage"})) << "told on failure too";
    EXPECT_EQ(engine.Document()->LastError(), 160);
    host.calls.clear();
    DialogDriver cancel;
    cancel.Expect(u"", [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0); });
    cancel.Start();
    // With no path the save dialog opens; cancelling returns S_OK and sends the host nothing, so
    // the message appears only once there is a target.
    EXPECT_EQ(engine.ExportFaxTif(nullptr, 96, FALSE), S_OK);
    EXPECT_EQ(cancel.Finish(), 1);
    EXPECT_TRUE(host.calls.empty()) << "nothing to tell after a cancelled dialog";
    // Clearing the owner first, so the count can be checked once the engine holds no reference to
    // the host.
    engine.ClearOwner();
    EXPECT_EQ(host.refs, 1u) << "every reference handed out came back";
}

// Shared by both drawing threads and the test thread. The flags are atomic because the threads
// read them while the test writes them; engine is set before the threads start and never changed.
struct DrawingLoop {
    ZelfEngine* engine;
    std::atomic<bool> stop{false};
    std::atomic<int> drawn{0};
};

// Each thread has its own canvas, so the threads share only the engine. The page count is read
// once per pass and can go stale before DrawPage runs, which the test provokes on purpose.
DWORD WINAPI DrawPagesUntilStopped(void* parameter)
{
    auto* loop = static_cast<DrawingLoop*>(parameter);
    Canvas canvas(120, 160, RGB(0, 0, 0));
    while (!loop->stop) {
        int pages = loop->engine->GetPageCount();
        // One index past the end is drawn each pass, so the out-of-range path also runs while the
        // list changes.
        for (int page = 0; page < pages + 1; ++page)
            loop->engine->DrawPage(canvas.Dc(), FALSE, 120, 160, page, nullptr, RGB(255, 255, 255), nullptr, 0);
        // Counts whole passes over the pages.
        ++loop->drawn;
    }
    return 0;
}

TEST_F(ZelfEngineTest, PagesAreDrawnWhileTheWindowThreadChangesTheDocument)
{
    const Bytes jpeg = Encoded(QuadrantColour(60, 40, 96), kImageJpeg);
    const Bytes document = DocumentOf({PageRecord(kZelfPageMetafile, QuarterEmf()), PageRecord(kZelfPageJpeg, jpeg)});
    std::u16string merged = Put("merged.zelf", document);
    ZelfEngine engine;
    ASSERT_EQ(LoadZelf(engine, document), S_OK);
    DrawingLoop loop;
    loop.engine = &engine;
    HANDLE threads[2];
    // Both threads run the same loop on the same engine.
    for (HANDLE& t : threads)
        t = CreateThread(nullptr, 0, DrawPagesUntilStopped, &loop, 0, nullptr);
    // Each round merges five two-page copies into the two loaded pages, giving 12, then reloads
    // back to 2. Page 10 is the first page of the fifth copy, a metafile, hence width 1000.
    for (int round = 0; round < 100; ++round) {
        // Merging grows the page list past its first capacity; loading
        // replaces every page and its caches.
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(engine.AddFile(merged.c_str(), FALSE), S_OK);
        EXPECT_EQ(engine.GetPageCount(), 12);
        EXPECT_EQ(engine.GetPageWidth(10), 1000);
        ASSERT_EQ(LoadZelf(engine, document), S_OK);
    }
    // However busy the window thread was, the drawings get their turn.
    for (int i = 0; i < 1000 && loop.drawn < 2; ++i)
        Sleep(10);
    // The threads check stop between passes, so each finishes the pass it is in.
    loop.stop = true;
    // Waits up to 30 seconds for both threads; the wait's result is not checked.
    WaitForMultipleObjects(2, threads, TRUE, 30000);
    for (HANDLE t : threads)
        CloseHandle(t);
    // At least two passes finished, and the document is the reloaded two-page one.
    EXPECT_GE(loop.drawn.load(), 2);
    EXPECT_EQ(engine.GetPageCount(), 2);
}

} // namespace
