// The PDF engine: loading with password prompts, drawing at the context's
// scale, the outline and its page-list fallback, menu 121, the find dialog,
// sealability, permissions, the text layer, and saving through COM.
#include "support/ZeloTest.h"

#include <atomic>
#include <ocidl.h>

#include "engines/pdf/PdfEngine.h"
#include "platform/Platform.h"
#include "support/ComPtr.h"
#include "tests/engines/pdf/PdfTestFiles.h"
#include "tests/engines/pdf/PdfTestSupport.h"

using pdftest::DocSpec;
using pdftest::PageSpec;

namespace {

// Builds a spec of count pages, each with one 12-point line at (72, 700) reading the word and the
// 1-based page number, so TextPages(3) gives "page 1", "page 2" and "page 3": one find hit per
// page.
DocSpec TextPages(int count, const std::string& word = "page")
{
    DocSpec spec;
    for (int i = 0; i < count; ++i) {
        PageSpec page;
        page.content = pdftest::LatinText(12, 72, 700, word + " " + std::to_string(i + 1));
        spec.pages.push_back(page);
    }
    return spec;
}

// An empty result is reported with the builder's error as a non-fatal failure, and the empty
// vector is still returned, so the test goes on and the load that follows fails where it can be
// seen.
std::vector<unsigned char> Build(const DocSpec& spec)
{
    pdftest::PdfBuilder builder;
    std::vector<unsigned char> bytes = builder.Build(spec);
    EXPECT_FALSE(bytes.empty()) << builder.Error();
    return bytes;
}

// The engine reads from a MemoryStream over a local copy of the bytes, with a null second
// argument; that copy ends when this function returns.
HRESULT Load(PdfEngine& engine, const std::vector<unsigned char>& bytes)
{
    std::vector<unsigned char> copy = bytes;
    MemoryStream stream(copy.data(), static_cast<int>(copy.size()));
    return engine.LoadFromStream(&stream, nullptr);
}

// The viewer as the engine sees it.
class FakeViewer : public EngineOwner {
public:
    // No windows, so any code that needs a view window gets null.
    HWND GetViewWindow() override { return nullptr; }
    HWND GetPageWindow() override { return nullptr; }
    HINSTANCE GetInstance() override { return zelotest::ProductDll(); }
    IDispatch* GetHostDispatch() override { return nullptr; }
    IDispatch* GetCommandBars() override { return nullptr; }
    void Refresh() override {}
    // Reports an unrotated 612 x 792 page; the text layer test maps view points to page points
    // with this geometry.
    bool GetPageGeometry(int* width, int* height, int* rotation) override
    {
        *width = 612;
        *height = 792;
        *rotation = 0;
        return true;
    }
    // Records every hit in order, so the find tests can count the hits and compare where they fall
    // on the line.
    void ShowFindHit(int page, const RECT& rect) override
    {
        hitPages.push_back(page);
        hitRects.push_back(rect);
    }
    std::vector<int> hitPages;
    std::vector<RECT> hitRects;
};

// Each test starts and releases the platform layer, so no engine state or dialog outlives its
// test.
class PdfEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // InitPlatform needs the product module; the assert stops the test before the platform
        // layer is started without it.
        ASSERT_NE(zelotest::ProductDll(), nullptr);
        // The engine takes its menu, strings and dialogs from the module the
        // platform layer was started with.
        InitPlatform(zelotest::ProductDll(), 936, 1, 2052);
    }
    void TearDown() override { ReleasePlatform(); }
};

// Checks what a new engine reports before anything is loaded.
TEST_F(PdfEngineTest, IdentityAndDefaults)
{
    PdfEngine engine;
    BSTR name = engine.GetApplicationName();
    EXPECT_EQ(std::u16string(name), u"zpdf");
    SysFreeString(name);
    EXPECT_EQ(engine.GetCreatorCode(), 0x5A504446);
    EXPECT_EQ(engine.GetDocumentKind(), 1);
    EXPECT_EQ(engine.GetPageDpi(0), 72);
    EXPECT_TRUE(engine.IsVectorPage(3));
    // Features the engine does not offer come back as null objects, not as failing calls.
    EXPECT_EQ(engine.Merging(), nullptr) << "no AddFile: E_NOTIMPL";
    EXPECT_EQ(engine.FaxExport(), nullptr) << "no ExportFaxTif";
    EXPECT_EQ(engine.ShowProperties(), 0);
    EXPECT_FALSE(engine.IsLoaded());
    EXPECT_EQ(engine.GetPageCount(), 0);
    EXPECT_EQ(engine.GetOutline(), nullptr);
    EXPECT_FALSE(engine.CanFind());
    // The text layer exists before any load; the other tests cast it to TextLayer.
    EXPECT_NE(engine.GetTextLayer(), nullptr);
}

// The menu has a tools submenu and a seal submenu, and the seal submenu holds one item.
TEST_F(PdfEngineTest, MenuKeepsOnlyTheEkeySealItem)
{
    PdfEngine engine;
    HMENU menu = engine.GetMenu();
    ASSERT_NE(menu, nullptr);
    // A second GetMenu returns the same handle as the first.
    EXPECT_EQ(engine.GetMenu(), menu) << "loaded once";
    ASSERT_EQ(GetMenuItemCount(menu), 2);
    WCHAR text[64];
    GetMenuStringW(menu, 0, text, 64, MF_BYPOSITION);
    EXPECT_EQ(std::u16string(text), u"工具(&T)");
    GetMenuStringW(menu, 1, text, 64, MF_BYPOSITION);
    EXPECT_EQ(std::u16string(text), u"安全电子印章(&S)");

    HMENU tools = GetSubMenu(menu, 0);
    ASSERT_EQ(GetMenuItemCount(tools), 3);
    // Find (36011) is at position 0 and 36010 at position 2, with a separator between them; both
    // are grayed while nothing is loaded.
    EXPECT_EQ(GetMenuItemID(tools, 0), 36011u);
    EXPECT_EQ(GetMenuItemID(tools, 2), 36010u);
    EXPECT_TRUE(GetMenuState(tools, 36011, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(GetMenuState(tools, 36010, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(GetMenuState(tools, 1, MF_BYPOSITION) & MF_SEPARATOR);
    GetMenuStringW(tools, 36011, text, 64, MF_BYCOMMAND);
    EXPECT_EQ(std::u16string(text), u"查找(Ctrl+&F)");

    HMENU seals = GetSubMenu(menu, 1);
    ASSERT_EQ(GetMenuItemCount(seals), 1);
    EXPECT_EQ(GetMenuItemID(seals, 0), 36015u);
    GetMenuStringW(seals, 0, text, 64, MF_BYPOSITION);
    EXPECT_EQ(std::u16string(text), u"EKEY盖章");
}

// Argument checks come first: a null stream gives E_INVALIDARG for both load and save.
TEST_F(PdfEngineTest, LoadSaveAndReset)
{
    PdfEngine engine;
    EXPECT_EQ(engine.LoadFromStream(nullptr, nullptr), E_INVALIDARG);
    MemoryStream out;
    // Saving with nothing loaded succeeds but writes nothing, so the stream keeps its unwritten
    // length of -1.
    EXPECT_EQ(engine.SaveToStream(&out, nullptr), S_OK) << "nothing loaded: nothing written";
    EXPECT_EQ(out.Length(), -1);
    EXPECT_EQ(engine.SaveToStream(nullptr, nullptr), E_INVALIDARG);

    std::vector<unsigned char> bytes = Build(TextPages(3));
    // The dirty flag is set before the load to show that a successful load clears it.
    engine.SetDirty(1);
    ASSERT_EQ(Load(engine, bytes), S_OK);
    EXPECT_TRUE(engine.IsLoaded());
    EXPECT_EQ(engine.GetDirty(), 0);
    EXPECT_EQ(engine.GetPageCount(), 3);
    EXPECT_EQ(engine.GetPageWidth(0), 612);
    EXPECT_EQ(engine.GetPageHeight(0), 792);
    EXPECT_TRUE(engine.CanFind());

    // Saving clears the dirty flag, and the saved bytes are exactly the bytes loaded.
    engine.SetDirty(1);
    MemoryStream saved;
    ASSERT_EQ(engine.SaveToStream(&saved, nullptr), S_OK);
    EXPECT_EQ(engine.GetDirty(), 0);
    ASSERT_EQ(saved.Length(), static_cast<int>(bytes.size()));
    EXPECT_EQ(memcmp(saved.Data(), bytes.data(), bytes.size()), 0);

    // A valid header followed by junk fails with E_FAIL and leaves the engine unloaded; the
    // earlier document is gone.
    std::vector<unsigned char> garbage = {'%', 'P', 'D', 'F', '-', '1', '.', '4', 'x', 'y'};
    EXPECT_EQ(Load(engine, garbage), E_FAIL);
    EXPECT_FALSE(engine.IsLoaded());
    EXPECT_EQ(engine.GetPageCount(), 0);

    // ResetDocument after a good load leaves no pages and no outline.
    ASSERT_EQ(Load(engine, bytes), S_OK);
    engine.ResetDocument();
    EXPECT_FALSE(engine.IsLoaded());
    EXPECT_EQ(engine.GetPageCount(), 0);
    EXPECT_EQ(engine.GetOutline(), nullptr);
}

// Answers the password dialog from another thread: each entry of the list
// is typed and confirmed; an empty entry cancels.
struct DialogAnswers {
    // Answers in the order of the prompts; shown counts the dialogs seen and is atomic because the
    // test thread reads it after the helper thread writes it.
    std::vector<std::u16string> answers;
    std::atomic<int> shown{0};
    // Set by the test thread once Load has returned.
    std::atomic<bool> stop{false};
};

// Polls every 20 ms for a visible window with the prompt's title; last keeps one dialog from being
// answered twice, and a prompt past the end of the list gets an empty answer, which cancels.
DWORD WINAPI AnswerPasswordDialogs(void* parameter)
{
    auto* state = static_cast<DialogAnswers*>(parameter);
    HWND last = nullptr;
    while (!state->stop) {
        HWND dialog = FindWindowW(nullptr, u"该文件需要口令:");
        if (dialog && dialog != last && IsWindowVisible(dialog)) {
            last = dialog;
            size_t n = static_cast<size_t>(state->shown++);
            std::u16string answer = n < state->answers.size() ? state->answers[n] : std::u16string();
            if (answer.empty()) {
                PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            } else {
                // Control 1000 is the dialog's password edit.
                SetDlgItemTextW(dialog, 1000, answer.c_str());
                PostMessageW(dialog, WM_COMMAND, IDOK, 0);
            }
        }
        Sleep(20);
    }
    return 0;
}

// Worked cases: the owner password opens the file as well as the user password, and after three
// wrong answers the engine gives up, so the fourth, correct answer is never asked for.
TEST_F(PdfEngineTest, PasswordPrompts)
{
    DocSpec spec = TextPages(2);
    spec.userPassword = "secret-1";
    spec.ownerPassword = "owner-1";
    std::vector<unsigned char> encrypted = Build(spec);
    struct Case {
        const char* name;
        std::vector<std::u16string> answers;
        HRESULT result;
        int prompts;
    } cases[] = {
        {"user password at the first prompt", {u"secret-1"}, S_OK, 1},
        {"owner password after a wrong one", {u"nope", u"owner-1"}, S_OK, 2},
        {"three wrong passwords", {u"a", u"b", u"c", u"secret-1"}, E_FAIL, 3},
        {"cancel", {u""}, E_FAIL, 1},
    };
    for (const Case& c : cases) {
        DialogAnswers state;
        state.answers = c.answers;
        HANDLE helper = CreateThread(nullptr, 0, AnswerPasswordDialogs, &state, 0, nullptr);
        PdfEngine engine;
        HRESULT hr = Load(engine, encrypted);
        // The helper is stopped and joined before the counts are checked, so shown holds its final
        // value.
        state.stop = true;
        WaitForSingleObject(helper, INFINITE);
        CloseHandle(helper);
        EXPECT_EQ(hr, c.result) << c.name;
        EXPECT_EQ(state.shown.load(), c.prompts) << c.name;
        // A failed load leaves nothing loaded.
        EXPECT_EQ(engine.IsLoaded() != FALSE, c.result == S_OK) << c.name;
    }
    // A document without a password opens without asking.
    DialogAnswers state;
    HANDLE helper = CreateThread(nullptr, 0, AnswerPasswordDialogs, &state, 0, nullptr);
    PdfEngine engine;
    EXPECT_EQ(Load(engine, Build(TextPages(1))), S_OK);
    state.stop = true;
    WaitForSingleObject(helper, INFINITE);
    CloseHandle(helper);
    EXPECT_EQ(state.shown.load(), 0);
}

// DrawPage takes the pixel scale from the context's vertical extents: 12240
// x 15840 twips in a context of 1440 twips to 96 pixels is 816 x 1056.
TEST_F(PdfEngineTest, DrawPageScalesByTheContext)
{
    // One page filled black from corner to corner, so every drawn pixel of the page is black.
    DocSpec spec;
    PageSpec page;
    page.content = "0 0 0 rg 0 0 612 792 re f";
    spec.pages.push_back(page);
    PdfEngine engine;
    ASSERT_EQ(Load(engine, Build(spec)), S_OK);
    const COLORREF untouched = RGB(10, 200, 30);
    {
        pdftest::Dib dib(900, 1100);
        // The engine has no owner yet, so this call draws nothing and the pixel keeps the colour
        // the Dib was filled with.
        engine.DrawPage(dib.Dc(), FALSE, 816, 1056, 0, nullptr, RGB(255, 0, 0), nullptr, 0);
        EXPECT_EQ(dib.At(400, 500), untouched) << "no viewer attached: nothing drawn";
    }
    FakeViewer viewer;
    engine.SetOwner(&viewer);
    pdftest::Dib dib(900, 1100);
    // 1440 window units map to 96 pixels, so 12240 x 15840 becomes 12240 * 96 / 1440 = 816 by
    // 15840 * 96 / 1440 = 1056 pixels.
    SetMapMode(dib.Dc(), MM_ANISOTROPIC);
    SetWindowExtEx(dib.Dc(), 1440, 1440, nullptr);
    SetViewportExtEx(dib.Dc(), 96, 96, nullptr);
    engine.DrawPage(dib.Dc(), TRUE, 12240, 15840, 0, nullptr, RGB(255, 0, 0), nullptr, 0);
    // The page covers pixels 0..815 and 0..1055; columns from 817 and rows from 1057 are left
    // untouched.
    EXPECT_EQ(dib.At(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(dib.At(815, 1055), RGB(0, 0, 0));
    EXPECT_EQ(dib.At(817, 500), untouched);
    EXPECT_EQ(dib.At(400, 1057), untouched);
    // The context's mapping mode after drawing is the one the caller set.
    EXPECT_EQ(GetMapMode(dib.Dc()), MM_ANISOTROPIC);

    pdftest::Dib pixels(100, 100);
    // Page index 5 is out of range for this one-page file, so nothing is drawn.
    engine.DrawPage(pixels.Dc(), FALSE, 100, 100, 5, nullptr, 0, nullptr, 0);
    EXPECT_EQ(pixels.At(50, 50), untouched) << "invalid page";
    engine.ClearOwner();
}

// Without an /Outlines entry, a file of more than one page gets one item per page titled 第N页, with
// no target point and no children; a one-page file gets no outline.
TEST_F(PdfEngineTest, OutlineCopyAndPageListFallback)
{
    PdfEngine engine;
    ASSERT_EQ(Load(engine, Build(TextPages(1))), S_OK);
    EXPECT_EQ(engine.GetOutline(), nullptr) << "one page, no outline";

    ASSERT_EQ(Load(engine, Build(TextPages(3))), S_OK);
    OutlineItem* item = engine.GetOutline();
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(std::u16string(item->GetTitle()), u"第" + zelotest::Widen(std::to_string(i + 1)) + u"页");
        EXPECT_EQ(item->GetPageIndex(), i);
        EXPECT_FALSE(item->HasTargetPoint());
        EXPECT_EQ(item->GetFirstChild(), nullptr);
        item = item->GetNextSibling();
    }
    EXPECT_EQ(item, nullptr);

    DocSpec spec = TextPages(2);
    // {On} stands for the nth extra object and {Pn} for page n: a root with one chapter on page
    // index 1 at (50, 600), whose child section is on page 0 with FitH 300, so only its y is set.
    spec.objects = {"<< /First {O1} /Last {O1} >>",
                    "<< /Title (Chapter) /Parent {O0} /First {O2} /Dest [{P1} /XYZ 50 600 0] >>",
                    "<< /Title (Section) /Parent {O1} /Dest [{P0} /FitH 300] >>"};
    spec.catalog = "/Outlines {O0}";
    ASSERT_EQ(Load(engine, Build(spec)), S_OK);
    OutlineItem* chapter = engine.GetOutline();
    ASSERT_NE(chapter, nullptr);
    // The outline tree is built once and returned again until the document changes.
    EXPECT_EQ(engine.GetOutline(), chapter) << "kept until the document changes";
    EXPECT_EQ(std::u16string(chapter->GetTitle()), u"Chapter");
    EXPECT_EQ(chapter->GetPageIndex(), 1);
    EXPECT_TRUE(chapter->HasTargetPoint());
    EXPECT_EQ(chapter->GetTargetPoint().x, 50);
    EXPECT_EQ(chapter->GetTargetPoint().y, 600);
    EXPECT_EQ(chapter->GetNextSibling(), nullptr);
    OutlineItem* section = chapter->GetFirstChild();
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(std::u16string(section->GetTitle()), u"Section");
    EXPECT_EQ(section->GetPageIndex(), 0);
    EXPECT_EQ(section->GetTargetPoint().y, 300);
}

// The find dialog's "Find Next" button, pressed with a text.
void PressFindNext(HWND dialog, const char16_t* text)
{
    SetDlgItemTextW(dialog, 0x480, text); // the dialog's find-what edit
    // Sends the same notification a click on the Find Next button sends.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

TEST_F(PdfEngineTest, FindDialogWithoutAViewer)
{
    PdfEngine engine;
    // Before a load, the find command opens no dialog.
    engine.OnCommand(36011, 0, nullptr);
    EXPECT_EQ(engine.GetFindWindow(), nullptr) << "only when loaded";

    ASSERT_EQ(Load(engine, Build(TextPages(3))), S_OK);
    engine.OnCommand(36011, 0, nullptr);
    HWND dialog = engine.GetFindWindow();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(IsWindow(dialog));
    // A second command while the dialog is open gives the same window.
    engine.OnCommand(36011, 0, nullptr);
    EXPECT_EQ(engine.GetFindWindow(), dialog) << "raised, not opened again";

    // Down from page 1, wrapping back to it after the last page.
    const int expected[] = {0, 1, 2, 0, 1};
    auto* layer = static_cast<TextLayer*>(engine.GetTextLayer());
    for (int page : expected) {
        PressFindNext(dialog, u"PAGE");
        EXPECT_EQ(engine.GetSearchPage(), page);
        TextHits* hits = layer->GetHits();
        ASSERT_NE(hits, nullptr);
        ASSERT_EQ(hits->Count(), 1);
        EXPECT_EQ(hits->pages[0], page);
    }
    // Cancel ends the dialog and the engine forgets it.
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(engine.GetFindWindow(), nullptr);

    // OnSize brings a closed dialog back only if the engine still holds it.
    engine.OnSize(nullptr, 0, 0);
    EXPECT_EQ(engine.GetFindWindow(), nullptr);
    engine.OnCommand(36011, 0, nullptr);
    dialog = engine.GetFindWindow();
    ASSERT_NE(dialog, nullptr);
    // A reset closes an open find dialog as well as the document.
    engine.ResetDocument();
    EXPECT_FALSE(IsWindow(dialog)) << "the reset ends the dialog";
    EXPECT_EQ(engine.GetFindWindow(), nullptr);
}

TEST_F(PdfEngineTest, FindReplaceNotificationsReachTheViewer)
{
    PdfEngine engine;
    DocSpec spec;
    PageSpec page;
    page.content = pdftest::LatinText(12, 72, 700, "alpha beta alpha");
    spec.pages.push_back(page);
    ASSERT_EQ(Load(engine, Build(spec)), S_OK);
    FakeViewer viewer;
    engine.SetOwner(&viewer);

    WCHAR text[256] = u"alpha";
    FINDREPLACEW request = {};
    request.lStructSize = sizeof(request);
    request.lpstrFindWhat = text;
    request.wFindWhatLen = 256;
    // FR_DOWN searches forward from the current hit.
    request.Flags = FR_FINDNEXT | FR_DOWN;
    // One page: both hits in order, then none, then the first again.
    for (int round = 0; round < 4; ++round)
        engine.OnFindReplace(nullptr, 0, &request);
    ASSERT_EQ(viewer.hitPages.size(), 3u);
    EXPECT_LT(viewer.hitRects[0].left, viewer.hitRects[1].left);
    EXPECT_EQ(viewer.hitRects[2].left, viewer.hitRects[0].left);

    // Up, from the end.
    viewer.hitRects.clear();
    // Without FR_DOWN the search runs upward, so it starts at the end of the page.
    request.Flags = FR_FINDNEXT;
    lstrcpyW(text, u"ALPHA");
    engine.OnFindReplace(nullptr, 0, &request);
    ASSERT_EQ(viewer.hitRects.size(), 1u);
    EXPECT_GT(viewer.hitRects[0].left, 120) << "the last occurrence first (the first is at 72)";
    // Matching case finds nothing.
    request.Flags = FR_FINDNEXT | FR_MATCHCASE;
    engine.OnFindReplace(nullptr, 0, &request);
    EXPECT_EQ(viewer.hitRects.size(), 1u);
    engine.ClearOwner();
}

// Sealing needs a loaded document; with no document there is no refusal text to show either.
TEST_F(PdfEngineTest, SealabilityAndRefusalTexts)
{
    PdfEngine engine;
    EXPECT_FALSE(engine.CanSeal());
    EXPECT_EQ(engine.GetSealRefusalText(), nullptr) << "no document: no text";

    ASSERT_EQ(Load(engine, Build(TextPages(1))), S_OK);
    EXPECT_TRUE(engine.CanSeal());
    EXPECT_EQ(engine.GetSealRefusalText(), nullptr);
    EXPECT_EQ(engine.GetSealList(), nullptr);
    // With no seals in the file, a hit test finds nothing at any point.
    EXPECT_EQ(engine.HitTestSeal(0, 612, 792, 0, 10, 10), nullptr);

    DocSpec spec = TextPages(1);
    // An owner password alone still encrypts the file, and that is enough to refuse sealing with
    // the text below.
    spec.ownerPassword = "owner";
    ASSERT_EQ(Load(engine, Build(spec)), S_OK);
    EXPECT_FALSE(engine.CanSeal());
    ASSERT_NE(engine.GetSealRefusalText(), nullptr);
    EXPECT_EQ(std::u16string(engine.GetSealRefusalText()), u"文档加密,不能签章");
}

TEST_F(PdfEngineTest, PrintAndCopyPermissions)
{
    struct Case {
        int permissions;
        bool print;
        bool copy;
    } cases[] = {{-1, true, true}, {~4, false, true}, {~16, true, false}};
    for (const Case& c : cases) {
        DocSpec spec = TextPages(1);
        spec.ownerPassword = "owner";
        spec.permissions = c.permissions;
        PdfEngine engine;
        ASSERT_EQ(Load(engine, Build(spec)), S_OK);
        EXPECT_EQ(engine.CanPrint() != FALSE, c.print) << c.permissions;
        EXPECT_EQ(engine.CanCopy() != FALSE, c.copy) << c.permissions;
        // BeginPrint follows the print permission; EndPrint succeeds either way.
        EXPECT_EQ(engine.BeginPrint() != FALSE, c.print) << c.permissions;
        EXPECT_TRUE(engine.EndPrint());
    }
}

TEST_F(PdfEngineTest, TextLayerMapsViewPoints)
{
    PdfEngine engine;
    ASSERT_EQ(Load(engine, Build(TextPages(1, "select me"))), S_OK);
    auto* layer = static_cast<TextLayer*>(engine.GetTextLayer());
    ASSERT_NE(layer, nullptr);
    // Without a viewer there is no page geometry to map with.
    EXPECT_FALSE(layer->BeginSelectionAt(0, 80, 90));

    FakeViewer viewer;
    engine.SetOwner(&viewer);
    // The view shows the page at 612 x 792 units, y down: the baseline at
    // user y = 700 is at view y = 92.
    EXPECT_TRUE(layer->IsOverText(0, 75, 88));
    EXPECT_FALSE(layer->IsOverText(0, 300, 400));
    EXPECT_FALSE(layer->IsOverText(4, 75, 88));
    ASSERT_TRUE(layer->BeginSelectionAt(0, 73, 88));
    TextHits* hits = layer->ExtendSelectionTo(0, 400, 88);
    ASSERT_NE(hits, nullptr);
    // A drag from x 73 to 400 runs past the end of the line, so the selection takes the whole
    // line.
    EXPECT_EQ(hits->text, u"select me 1") << "through the line's last character, which the drag passed";
    EXPECT_EQ(layer->GetHits(), hits);
    std::u16string text;
    // The area 0, 0 to 612, 792 on page 0 covers the whole page.
    ASSERT_TRUE(layer->GetTextInArea(0, 0, 0, 0, 612, 792, 1, text));
    EXPECT_EQ(text, u"select me 1");
    layer->ClearHits();
    EXPECT_EQ(layer->GetHits()->Count(), 0);
    engine.ClearOwner();
}

// Through the DLL: the PDF document object loads a stream and saves exactly
// the file's bytes.
TEST_F(PdfEngineTest, DocumentObjectSavesTheLoadedBytes)
{
    // The class the product DLL registers for the PDF document object.
    const CLSID kPdf = {0x5C3A7152, 0x2B6D, 0x4e19, {0xA7, 0xC3, 0x48, 0xF1, 0xD2, 0x6B, 0x0E, 0x95}};
    using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    // The double cast turns the address GetProcAddress returns into the function-pointer type
    // without a direct cast between function-pointer types.
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(
        reinterpret_cast<void*>(GetProcAddress(zelotest::ProductDll(), "DllGetClassObject")));
    ASSERT_NE(getClassObject, nullptr);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(kPdf, IID_IClassFactory, factory.Out()), S_OK);
    ComPtr<IPersistStreamInit> persist;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPersistStreamInit, persist.Out()), S_OK);

    std::vector<unsigned char> bytes = zelotest::ReadHostFile("/usr/share/doc/libtasn1-doc/libtasn1.pdf");
    ASSERT_FALSE(bytes.empty());
    // The file goes into movable global memory; TRUE below hands that memory to the stream, which
    // frees it on release.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    memcpy(GlobalLock(memory), bytes.data(), bytes.size());
    GlobalUnlock(memory);
    ComPtr<IStream> in;
    ASSERT_EQ(CreateStreamOnHGlobal(memory, TRUE, in.Addr()), S_OK);
    ASSERT_EQ(persist->Load(in.Get()), S_OK);

    ComPtr<IStream> out;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, out.Addr()), S_OK);
    // TRUE asks Save to clear the dirty flag; the output stream allocates its own memory.
    ASSERT_EQ(persist->Save(out.Get(), TRUE), S_OK);
    STATSTG stat = {};
    ASSERT_EQ(out->Stat(&stat, STATFLAG_NONAME), S_OK);
    // The output length must equal the input length before the contents are compared.
    ASSERT_EQ(stat.cbSize.QuadPart, bytes.size());
    HGLOBAL saved = nullptr;
    // The output stream's memory is locked and compared byte for byte with the file that was
    // loaded.
    ASSERT_EQ(GetHGlobalFromStream(out.Get(), &saved), S_OK);
    EXPECT_EQ(memcmp(GlobalLock(saved), bytes.data(), bytes.size()), 0);
    GlobalUnlock(saved);
}

} // namespace
