// Seals with the mouse in a real viewer window over the PDF engine, driven
// by posted input messages: placement (the preview that follows the
// pointer, a click that places and stores the seal at that point of that
// page, right click and Esc that cancel), the seal menu on a right click and
// its commands chosen through the menu itself, and the information balloon.
// Sealed files are checked by zelo-seal verify and pdfsig.
#include "support/ZeloTest.h"

#include <commctrl.h>

#include <functional>

#include "dialogs/SealDialogs.h"
#include "resources/zelocmnres/CommonResourceIds.h"
#include "engines/pdf/PdfDocument.h"
#include "engines/pdf/PdfEngine.h"
#include "engines/pdf/PdfTextLayer.h"
#include "platform/Platform.h"
#include "resources/StringIds.h"
#include "resources/seal_resource.h"
#include "resources/viewer_ids.h"
#include "seals/CertificateTrust.h"
#include "seals/PackageFormat.h"
#include "seals/SealPackage.h"
#include "support/DialogDriver.h"
#include "support/TestContainer.h"
#include "tests/engines/pdf/PdfTestFiles.h"
#include "tests/engines/pdf/SealTestSupport.h"
#include "viewer/DocumentView.h"
#include "viewer/PageViewer.h"
#include "viewer/SealPresenter.h"

using sealtest::SealCertificate;
using zelotest::CaptureClient;
using zelotest::Pixels;

namespace {

constexpr const char16_t* kPassword = u"secret-1";
constexpr int kSealPixels = 120; // the seal image: 120 x 120 pixels at 96 dpi

class NoDocumentView : public DocumentView {
public:
    IOleCommandTarget* GetHostCommandTarget() override { return nullptr; }
    IDispatch* GetContainerDispatch() override { return nullptr; }
};

std::vector<WPARAM> g_hostCommands;

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND)
        g_hostCommands.push_back(wParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

std::u16string Own(UINT id)
{
    WCHAR text[512] = {};
    LoadStringW(GetModuleHandleW(nullptr), id, text, 512);
    return text;
}

std::u16string ClassOf(HWND window)
{
    WCHAR name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

bool IsSealRed(DWORD pixel)
{
    return ((pixel >> 16) & 0xFF) > 180 && ((pixel >> 8) & 0xFF) < 80 && (pixel & 0xFF) < 80;
}

// Acts on the modal windows the test thread opens (menus, prompts, message
// boxes) from a second thread, one step after the other; a step that finds
// no window in time ends the run, and every window still open afterwards is
// cancelled so that the test thread never hangs.
class ModalSteps {
public:
    using Match = std::function<bool(HWND)>;
    using Act = std::function<void(HWND)>;

    ModalSteps() : thread_(GetCurrentThreadId()) {}
    ~ModalSteps() { Finish(); }

    void Then(Match match, Act act) { steps_.push_back({std::move(match), std::move(act)}); }
    void Start() { handle_ = CreateThread(nullptr, 0, Main, this, 0, nullptr); }
    int Finish()
    {
        if (handle_) {
            InterlockedExchange(&stop_, 1);
            WaitForSingleObject(handle_, 30000);
            CloseHandle(handle_);
            handle_ = nullptr;
        }
        return done_;
    }

    static Match Class(const std::u16string& name)
    {
        return [name](HWND w) { return ClassOf(w) == name; };
    }
    static Match Title(const std::u16string& title)
    {
        return [title](HWND w) { return zelotest::WindowText(w) == title; };
    }

private:
    struct Step {
        Match match;
        Act act;
    };
    struct Search {
        const Match* match;
        HWND found;
    };
    static BOOL CALLBACK Visit(HWND window, LPARAM param)
    {
        auto* search = reinterpret_cast<Search*>(param);
        if (IsWindowVisible(window) && (*search->match)(window)) {
            search->found = window;
            return FALSE;
        }
        return TRUE;
    }
    HWND Find(const Match& match)
    {
        Search search = {&match, nullptr};
        EnumThreadWindows(thread_, Visit, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    static DWORD WINAPI Main(void* self)
    {
        static_cast<ModalSteps*>(self)->Run();
        return 0;
    }
    void Run()
    {
        for (const Step& step : steps_) {
            HWND window = nullptr;
            for (DWORD start = GetTickCount(); !window && GetTickCount() - start < 10000 && !stop_; Sleep(30))
                window = Find(step.match);
            if (!window)
                break;
            Sleep(150);
            step.act(window);
            ++done_;
        }
        // Whatever shows up now was not expected: close it.
        Match modal = [](HWND w) {
            std::u16string cls = ClassOf(w);
            return cls == u"#32768" || cls == u"#32770";
        };
        while (!stop_) {
            if (HWND window = Find(modal)) {
                PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
                PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            }
            Sleep(200);
        }
    }

    DWORD thread_;
    std::vector<Step> steps_;
    HANDLE handle_ = nullptr;
    volatile LONG stop_ = 0;
    int done_ = 0;
};

class SealMouse : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        InitPlatform(zelotest::ProductDll(), 936, 1, 2052);
        SealCertificate::SetUp();
        dir_ = new zelotest::ScratchDir("seal-mouse");
        std::string png = dir_->HostFile("seal.png");
        zelotest::RunHostCommand("convert -size 120x120 xc:'#d01010' -density 96 -units PixelsPerInch '" + png + "'");
        PackageContents contents;
        contents.version = 2;
        contents.sealName = u"财务专用章";
        contents.ownerName = u"测试单位";
        contents.serial = "SN-77";
        contents.password = "secret-1";
        contents.codePage = 936;
        contents.image = zelotest::ReadHostFile(png);
        std::vector<uint8_t> package;
        std::string error;
        packageReady_ = !contents.image.empty() && WritePackage(contents, SystemPackageTextRules(), package, error) &&
                        zelotest::WriteHostFile(dir_->HostFile("seal.esp"), package);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
        SealCertificate::TearDown();
        ReleasePlatform();
    }

    void SetUp() override
    {
        ASSERT_TRUE(SealCertificate::Ready());
        ASSERT_TRUE(packageReady_);
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = HostProc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = u"ZeloSealMouseHost";
            RegisterClassW(&wc);
            registered = true;
        }
        RECT rect = {0, 0, 760, 640};
        AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0);
        host_ = CreateWindowExW(0, u"ZeloSealMouseHost", u"seal mouse", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 30,
                                30, rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
        ShowWindow(host_, SW_SHOW);
        ASSERT_TRUE(Open(0));
        g_hostCommands.clear();
    }
    void TearDown() override
    {
        SetAdditionalTrustRoots({});
        Close();
        DestroyWindow(host_);
        zelotest::PumpMessages(20);
    }

    // Shows a new two-page document (both pages turned by `rotate`).
    bool Open(int rotate)
    {
        pdftest::DocSpec spec;
        spec.pages.resize(2);
        spec.pages[0].content = pdftest::LatinText(14, 72, 720, "Seal mouse page one");
        spec.pages[1].content = pdftest::LatinText(14, 72, 720, "Seal mouse page two");
        for (pdftest::PageSpec& page : spec.pages)
            page.rotate = rotate;
        pdftest::PdfBuilder builder;
        original_ = builder.Build(spec);
        if (original_.empty())
            return false;
        std::vector<unsigned char> copy = original_;
        MemoryStream stream(copy.data(), static_cast<int>(copy.size()));
        if (engine_.LoadFromStream(&stream, nullptr) != S_OK)
            return false;
        viewer_.AttachEngine(&engine_);
        viewer_.SetDocumentView(&view_);
        RECT client;
        GetClientRect(host_, &client);
        if (!viewer_.CreateWindows(GetModuleHandleW(nullptr), host_, &client))
            return false;
        viewer_.ShowWindows(TRUE);
        Settle();
        g_hostCommands.clear();
        return true;
    }
    void Close()
    {
        if (engine_.IsSealPlacementActive())
            engine_.CancelPendingSeal();
        viewer_.DestroyWindows();
        viewer_.DetachEngine();
    }

    HWND Pages() const { return viewer_.PageWindow(); }

    // Pumps until the drawing thread has delivered every page asked for.
    void Settle()
    {
        DWORD start = GetTickCount();
        for (;;) {
            zelotest::PumpMessages(30);
            bool pending = false;
            for (const DrawRequest& r : viewer_.Drawing().Requests())
                pending = pending || r.needsRender != 0;
            if (!pending || GetTickCount() - start > 5000)
                break;
        }
        zelotest::PumpMessages(30);
    }

    void Post(UINT message, WPARAM wParam, int x, int y)
    {
        PostMessageW(Pages(), message, wParam, MAKELPARAM(x, y));
        zelotest::PumpMessages(60);
    }

    bool BeginSeal()
    {
        return engine_.BeginLocalSeal(u"签章人", dir_->Path("seal.esp").c_str(), FALSE, kPassword, TRUE, TRUE, TRUE,
                                      kSealPrintAsIs, u"2026-01-02 03:04:05");
    }

    // The page box of a page in the window, from the layout as shown.
    RECT PageBox(int page) const
    {
        return viewer_.Geometry().PageBoxInWindow(page, viewer_.ScrollPosition(SB_HORZ),
                                                  viewer_.ScrollPosition(SB_VERT));
    }

    // The seal image's side on screen, in pixels.
    static int SealSide()
    {
        HDC screen = GetDC(nullptr);
        int dpi = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
        return kSealPixels * dpi / 96;
    }

    // Places a seal with a click at (x, y): a move first, as a pointer does.
    bool ClickSeal(int x, int y)
    {
        if (!BeginSeal())
            return false;
        Settle();
        Post(WM_MOUSEMOVE, 0, x, y);
        Post(WM_LBUTTONDOWN, MK_LBUTTON, x, y);
        Post(WM_LBUTTONUP, 0, x, y);
        Settle();
        return !engine_.IsSealPlacementActive();
    }

    std::vector<SealRecord*> SealList()
    {
        std::vector<SealRecord*> seals;
        for (SealListNode* n = engine_.GetSealList(); n; n = n->next)
            seals.push_back(n->seal);
        return seals;
    }

    // Writes the document and checks it as a user would.
    void ExpectVerifiedByTools(const std::string& name, int seals)
    {
        std::string file = dir_->HostFile(name);
        ASSERT_TRUE(zelotest::WriteHostFile(file, engine_.GetDocument()->FileBytes()));
        zelotest::HostRun ours = zelotest::RunCaptured(
            "cd '" + zelotest::BuildDir() + "' && wine bin/zelo-seal.exe.so verify '" + file + "'", dir_->HostPath());
        EXPECT_EQ(ours.exitCode, 0) << ours.out << ours.err;
        zelotest::HostRun poppler = zelotest::RunCaptured("pdfsig '" + file + "'", dir_->HostPath());
        EXPECT_EQ(poppler.exitCode, 0) << poppler.out << poppler.err;
        size_t valid = 0;
        for (size_t at = poppler.out.find("Signature is Valid"); at != std::string::npos;
             at = poppler.out.find("Signature is Valid", at + 1))
            ++valid;
        EXPECT_EQ(valid, static_cast<size_t>(seals)) << poppler.out;
    }

    void PlaceOnSecondPage(int rotate);

    static inline zelotest::ScratchDir* dir_ = nullptr;
    static inline bool packageReady_ = false;
    HWND host_ = nullptr;
    PdfEngine engine_;
    PageViewer viewer_;
    NoDocumentView view_;
    std::vector<unsigned char> original_;
};

TEST_F(SealMouse, ThePreviewFollowsThePointerAndSurvivesRepaints)
{
    ASSERT_TRUE(BeginSeal());
    EXPECT_EQ(viewer_.GetMouseMode(), MouseMode::EngineTool) << "the engine's placement reaches the viewer";
    EXPECT_EQ(viewer_.Geometry().zoom, 100);
    Settle();
    RECT box = PageBox(0);
    int half = SealSide() / 2;
    POINT a = {box.left + 150, box.top + 200};
    POINT b = {box.left + 400, box.top + 330};
    ASSERT_LT(b.y + half, viewer_.Geometry().ToPixels(viewer_.Geometry().PageHeight()) + box.top);
    ASSERT_FALSE(IsSealRed(CaptureClient(Pages()).At(a.x, a.y))) << "a white page before the pointer comes";

    Post(WM_MOUSEMOVE, 0, a.x, a.y);
    Pixels shown = CaptureClient(Pages());
    EXPECT_TRUE(IsSealRed(shown.At(a.x, a.y)));
    EXPECT_TRUE(IsSealRed(shown.At(a.x - half + 2, a.y - half + 2)));
    EXPECT_FALSE(IsSealRed(shown.At(a.x - half - 3, a.y))) << "the preview is the image's size";

    Post(WM_MOUSEMOVE, 0, b.x, b.y);
    shown = CaptureClient(Pages());
    EXPECT_FALSE(IsSealRed(shown.At(a.x, a.y))) << "the old preview is gone";
    EXPECT_TRUE(IsSealRed(shown.At(b.x, b.y)));

    // A full repaint and a page delivered by the drawing thread keep the
    // preview where the pointer is, and only there.
    InvalidateRect(Pages(), nullptr, TRUE);
    UpdateWindow(Pages());
    viewer_.InvalidatePage(0);
    Settle();
    shown = CaptureClient(Pages());
    EXPECT_TRUE(IsSealRed(shown.At(b.x, b.y)));
    EXPECT_FALSE(IsSealRed(shown.At(a.x, a.y)));
    Post(WM_MOUSEMOVE, 0, a.x, a.y);
    shown = CaptureClient(Pages());
    EXPECT_TRUE(IsSealRed(shown.At(a.x, a.y)));
    EXPECT_FALSE(IsSealRed(shown.At(b.x, b.y))) << "no trace where it was before the repaint";

    // Right click cancels: normal mouse, no preview, nothing stored.
    Post(WM_RBUTTONDOWN, MK_RBUTTON, a.x, a.y);
    Settle();
    EXPECT_FALSE(engine_.IsSealPlacementActive());
    EXPECT_EQ(viewer_.GetMouseMode(), MouseMode::None);
    EXPECT_FALSE(IsSealRed(CaptureClient(Pages()).At(a.x, a.y)));
    EXPECT_EQ(engine_.GetDocument()->FileBytes(), original_);

    // So does Esc.
    ASSERT_TRUE(BeginSeal());
    Post(WM_MOUSEMOVE, 0, b.x, b.y);
    Post(WM_KEYDOWN, VK_ESCAPE, 0, 0);
    EXPECT_FALSE(engine_.IsSealPlacementActive());
    EXPECT_EQ(viewer_.GetMouseMode(), MouseMode::None);
    EXPECT_EQ(engine_.GetDocument()->FileBytes(), original_);
    EXPECT_TRUE(g_hostCommands.empty());
}

// Placement shows the page as it is stored (a page turned by /Rotate is
// turned back), so a click maps to the same page point either way.
TEST_F(SealMouse, AClickPlacesTheSealAtThatPointOfThatPage)
{
    for (int rotate : {0, 90}) {
        SCOPED_TRACE("page /Rotate " + std::to_string(rotate));
        Close();
        ASSERT_TRUE(Open(rotate));
        PlaceOnSecondPage(rotate);
    }
}

void SealMouse::PlaceOnSecondPage(int rotate)
{
    // The second page, scrolled into view with the keyboard.
    ASSERT_TRUE(BeginSeal());
    EXPECT_EQ(viewer_.ViewRotation(), -rotate);
    Settle();
    for (int i = 0; i < 6 && PageBox(1).top > 200; ++i)
        Post(WM_KEYDOWN, VK_NEXT, 0, 0);
    Settle();
    RECT box = PageBox(1);
    ASSERT_LE(box.top, 200);
    POINT click = {box.left + 300, box.top + 260 > 150 ? box.top + 260 : 150};
    ASSERT_EQ(viewer_.Geometry().WindowToPage(click.x, click.y, viewer_.ScrollPosition(SB_HORZ),
                                              viewer_.ScrollPosition(SB_VERT))
                  .page,
              1);
    // Where the image's top-left corner lands, in PDF points of the 612 x 792
    // page shown in the page box.
    int half = SealSide() / 2;
    double left = (click.x - half - box.left) * 612.0 / (box.right - box.left);
    double top = 792.0 - (click.y - half - box.top) * 792.0 / (box.bottom - box.top);

    Post(WM_MOUSEMOVE, 0, click.x, click.y);
    Post(WM_LBUTTONDOWN, MK_LBUTTON, click.x, click.y);
    Post(WM_LBUTTONUP, 0, click.x, click.y);
    Settle();
    EXPECT_FALSE(engine_.IsSealPlacementActive());
    EXPECT_EQ(viewer_.GetMouseMode(), MouseMode::None);
    EXPECT_EQ(engine_.GetDirty(), 1);
    ASSERT_EQ(g_hostCommands.size(), 1u);
    EXPECT_EQ(g_hostCommands[0], 0x800u) << "the host hears of the new seal";

    std::vector<SealRecord*> seals = SealList();
    ASSERT_EQ(seals.size(), 1u);
    EXPECT_EQ(seals[0]->page, 1);
    EXPECT_NEAR(seals[0]->left, left, 2.0);
    EXPECT_NEAR(seals[0]->bottom, top, 2.0) << "the /Rect's upper edge";
    EXPECT_EQ(seals[0]->right - seals[0]->left, 90) << "120 pixels at 96 dpi";
    ExpectVerifiedByTools("placed.pdf", 1);

    // The page drawn again shows the seal where the click was.
    if (rotate == 0) {
        Pixels shown = CaptureClient(Pages());
        EXPECT_TRUE(IsSealRed(shown.At(click.x, click.y)));
    }
}

// The text layer maps view points through the viewer's page geometry.
TEST_F(SealMouse, TheTextLayerSeesTextWhereTheViewerShowsIt)
{
    auto* text = static_cast<PdfTextLayer*>(engine_.GetTextLayer());
    ASSERT_NE(text, nullptr);
    // Display twips of a point of the 612 x 792 page (y downwards).
    auto at = [&](double x, double yFromTop) {
        return POINT{static_cast<int>(x * viewer_.PageWidth() / 612),
                     static_cast<int>(yFromTop * viewer_.PageHeight() / 792)};
    };
    POINT onText = at(90, 792 - 724);
    POINT beside = at(90, 792 - 400);
    EXPECT_TRUE(text->IsOverText(1, onText.x, onText.y));
    EXPECT_FALSE(text->IsOverText(1, beside.x, beside.y));
}

// A search hit is scrolled to the top of the window.
TEST_F(SealMouse, AFindHitIsScrolledIntoView)
{
    ASSERT_EQ(viewer_.ScrollPosition(SB_VERT), 0);
    WCHAR text[256] = u"page two";
    FINDREPLACEW request = {};
    request.lStructSize = sizeof(request);
    request.lpstrFindWhat = text;
    request.wFindWhatLen = 256;
    request.Flags = FR_FINDNEXT | FR_DOWN;
    engine_.OnFindReplace(Pages(), 0, &request);
    zelotest::PumpMessages(50);
    EXPECT_EQ(viewer_.GetMouseMode(), MouseMode::FindHit);
    // The window's top now shows the second page with the found line in
    // its first rows.
    Settle();
    RECT box = PageBox(1);
    ASSERT_LE(box.top, 0);
    Pixels shown = CaptureClient(Pages());
    int textLeft = box.left + 72 * (box.right - box.left) / 612;
    int firstDarkRow = -1;
    for (int y = 0; y < shown.height && firstDarkRow < 0; ++y)
        for (int x = textLeft; x < textLeft + 150 && x < shown.width; ++x)
            if ((shown.At(x, y) & 0xFF) < 100 && ((shown.At(x, y) >> 16) & 0xFF) < 100)
                firstDarkRow = y;
    EXPECT_GE(firstDarkRow, 0);
    EXPECT_LT(firstDarkRow, 40) << "the hit's line at the window's top";
}

TEST_F(SealMouse, TheSealMenuRunsItsCommandsThroughTheMenu)
{
    RECT box = PageBox(0);
    POINT older = {box.left + 150, box.top + 200};
    POINT newer = {box.left + 400, box.top + 200};
    ASSERT_TRUE(ClickSeal(older.x, older.y));
    ASSERT_TRUE(ClickSeal(newer.x, newer.y));
    ASSERT_EQ(SealList().size(), 2u);
    const std::vector<unsigned char> twoSeals = engine_.GetDocument()->FileBytes();
    g_hostCommands.clear();

    // Opens the seal menu with a right click, notes each item's state and
    // chooses one by its access key.
    struct Menu {
        std::vector<std::pair<UINT, bool>> items; // command, enabled
    };
    auto chooseFrom = [](ModalSteps& steps, Menu* seen, WCHAR key) {
        steps.Then(ModalSteps::Class(u"#32768"), [seen, key](HWND window) {
            HMENU menu = reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0));
            for (int i = 0; menu && i < GetMenuItemCount(menu); ++i)
                seen->items.push_back({GetMenuItemID(menu, i),
                                       !(GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_GRAYED)});
            if (key == VK_ESCAPE)
                PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
            else
                PostMessageW(window, WM_CHAR, key, 0);
        });
    };
    const std::u16string caption = Own(IDS_SEAL_CAPTION);
    auto message = [&](ModalSteps& steps, std::u16string* text) {
        steps.Then(ModalSteps::Title(caption), [text](HWND box) {
            *text = zelotest::ItemText(box, IDC_CMN_TEXT);
            zelotest::PressButton(box, IDOK);
        });
    };
    auto password = [&](ModalSteps& steps, const char16_t* answer) {
        steps.Then(ModalSteps::Title(Own(IDS_SEAL_PASSWORD)), [answer](HWND dialog) {
            SetDlgItemTextW(FindWindowExW(dialog, nullptr, u"#32770", nullptr), IDC_CMN_EDIT, answer);
            zelotest::PressButton(dialog, IDOK);
        });
    };

    // Verify on the older seal: delete is greyed there.
    {
        Menu seen;
        std::u16string shown;
        ModalSteps steps;
        chooseFrom(steps, &seen, u'c');
        message(steps, &shown);
        steps.Start();
        Post(WM_RBUTTONDOWN, MK_RBUTTON, older.x, older.y);
        EXPECT_EQ(steps.Finish(), 2);
        const std::vector<std::pair<UINT, bool>> expected = {
            {ID_SEAL_VERIFY, true}, {ID_SEAL_DECLASSIFY, true}, {ID_SEAL_DELETE, false}};
        EXPECT_EQ(seen.items, expected);
        // Intact, but the test CA is no root of the prefix: the message says so.
        EXPECT_EQ(shown, Own(IDS_SEAL_VERIFY_OK) + u"\r\n证书信任：不受信任(证书不能链接到受信任的根证书)");
    }
    // Delete on the newer seal: one wrong password, then the right one.
    {
        Menu seen;
        std::u16string shown;
        ModalSteps steps;
        chooseFrom(steps, &seen, u'd');
        password(steps, u"wrong-pw");
        password(steps, kPassword);
        steps.Start();
        Post(WM_RBUTTONDOWN, MK_RBUTTON, newer.x, newer.y);
        EXPECT_EQ(steps.Finish(), 3);
        ASSERT_EQ(seen.items.size(), 3u);
        EXPECT_TRUE(seen.items[2].second) << "the newest seal can be deleted";
        EXPECT_EQ(SealList().size(), 1u);
        EXPECT_LT(engine_.GetDocument()->FileBytes().size(), twoSeals.size());
        zelotest::PumpMessages(100);
        EXPECT_EQ(g_hostCommands, std::vector<WPARAM>{0x800}) << "the host hears of the removed seal";
        EXPECT_FALSE(IsSealRed(CaptureClient(Pages()).At(newer.x, newer.y))) << "drawn again without it";
    }
    // The test CA trusted by this process from here on: the verification
    // of the file state after the declassification sees it.
    std::vector<CertificateBytes> roots;
    std::string error;
    ASSERT_TRUE(ReadCertificates(zelotest::ReadHostFile(SealCertificate::CaFile()), roots, error)) << error;
    SetAdditionalTrustRoots(roots);
    // Declassify the remaining one; its menu then greys the item.
    {
        Menu seen;
        ModalSteps steps;
        chooseFrom(steps, &seen, u't');
        password(steps, kPassword);
        steps.Start();
        Post(WM_RBUTTONDOWN, MK_RBUTTON, older.x, older.y);
        EXPECT_EQ(steps.Finish(), 2);
        ASSERT_EQ(SealList().size(), 1u);
        EXPECT_EQ(SealList()[0]->declassified, 1);

        Menu after;
        ModalSteps again;
        chooseFrom(again, &after, VK_ESCAPE);
        again.Start();
        Post(WM_RBUTTONDOWN, MK_RBUTTON, older.x, older.y);
        again.Finish();
        ASSERT_EQ(after.items.size(), 3u);
        EXPECT_FALSE(after.items[1].second) << "a declassified seal stays so";
    }
    // Verify on the declassified seal: intact apart from its
    // declassification, and the certificate trusted.
    {
        Menu seen;
        std::u16string shown;
        ModalSteps steps;
        chooseFrom(steps, &seen, u'c');
        message(steps, &shown);
        steps.Start();
        Post(WM_RBUTTONDOWN, MK_RBUTTON, older.x, older.y);
        EXPECT_EQ(steps.Finish(), 2);
        SetAdditionalTrustRoots({});
        EXPECT_EQ(shown, Own(IDS_SEAL_VERIFY_DECLASSIFIED) + u"\r\n证书信任：受信任");
    }
    // Beside the seal a right click opens the text menu, not the seal menu.
    {
        Menu seen;
        ModalSteps steps;
        chooseFrom(steps, &seen, VK_ESCAPE);
        steps.Start();
        Post(WM_RBUTTONDOWN, MK_RBUTTON, box.left + 30, box.top + 30);
        zelotest::PumpMessages(400);
        EXPECT_EQ(steps.Finish(), 1);
        const std::vector<std::pair<UINT, bool>> textMenu = {{ID_TEXT_SELECTALL, true}, {0, false}, {ID_TEXT_COPY, false}};
        EXPECT_EQ(seen.items, textMenu);
    }
}

TEST_F(SealMouse, TheBalloonTellsAboutTheSealUnderThePointer)
{
    RECT box = PageBox(0);
    POINT at = {box.left + 200, box.top + 220};
    ASSERT_TRUE(ClickSeal(at.x, at.y));
    SealPresenter* seals = viewer_.Seals();
    ASSERT_NE(seals, nullptr);

    Post(WM_MOUSEMOVE, 0, at.x, at.y);
    ASSERT_TRUE(seals->InfoShown());
    HWND tip = seals->InfoWindow();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(IsWindowVisible(tip));
    WCHAR text[4096] = {};
    TOOLINFOW info = {};
    info.cbSize = TTTOOLINFOW_V2_SIZE;
    info.hwnd = Pages();
    info.uId = reinterpret_cast<UINT_PTR>(Pages());
    info.lpszText = text;
    SendMessageW(tip, TTM_GETTEXTW, 4096, reinterpret_cast<LPARAM>(&info));
    std::u16string shown = text;
    for (const char16_t* line : {u"签章来源：本地盖章\r\n", u"签章序号：SN-77\r\n", u"签章用户：签章人\r\n",
                                 u"印章名称：财务专用章\r\n", u"使 用 者：测试单位\r\n", u"打印模式：打印原始章\r\n",
                                 u"证书使用者：Seal Test Signer\r\n"})
        EXPECT_NE(shown.find(line), std::u16string::npos)
            << zelotest::Narrow(line) << " in\n"
            << zelotest::Narrow(shown);
    EXPECT_EQ(shown, seals->InfoText(*SealList()[0]));

    // Off the seal the balloon goes.
    Post(WM_MOUSEMOVE, 0, box.left + 20, box.top + 20);
    EXPECT_FALSE(seals->InfoShown());
    EXPECT_FALSE(IsWindowVisible(tip));
}

} // namespace
