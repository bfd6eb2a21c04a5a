// Printing on a real printer of the private prefix (the PostScript driver,
// its output turned into pages by Ghostscript): a sealed PDF whose seals
// print in colour, in grey or not at all while the document's bytes stay
// as they were, page ranges chosen in the print dialog, the current page,
// and the runs that must print nothing: no printer, a cancelled dialog, an
// empty, reversed or outside range, a document that forbids printing.
#include "support/ZeloTest.h"

#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>

#include <algorithm>
#include <functional>

#include "engines/pdf/PdfEngine.h"
#include "engines/tif/TifEngine.h"
#include "seals/CertificateSealSigner.h"
#include "support/DialogDriver.h"
#include "tests/engines/pdf/PdfTestFiles.h"
#include "tests/engines/pdf/SealTestSupport.h"
#include "tests/engines/tif/TifEngineFixtures.h"
#include "tests/engines/zelf/ZelfFixtures.h"
#include "tests/printing/PrinterFixture.h"
#include "tests/viewer/ViewerHost.h"
#include "viewer/PrintSetup.h"
#include "viewer/Printing.h"

using namespace printtest;
using namespace sealtest;

namespace {

class WindowlessOwner : public EngineOwner {
public:
    HWND GetViewWindow() override { return nullptr; }
    HWND GetPageWindow() override { return nullptr; }
    HINSTANCE GetInstance() override { return zelotest::ProductDll(); }
    IDispatch* GetHostDispatch() override { return nullptr; }
    IDispatch* GetCommandBars() override { return nullptr; }
    void Refresh() override {}
};

// A US Letter page box, so that one PDF point is 20 twips on paper.
PrintLayout LetterLayout()
{
    PrintLayout layout;
    layout.pageBoxWidth = 612 * 20;
    layout.pageBoxHeight = 792 * 20;
    return layout;
}

bool IsRed(COLORREF c)
{
    return GetRValue(c) > 180 && GetGValue(c) < 90 && GetBValue(c) < 90;
}

bool IsGreyInk(COLORREF c)
{
    int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    return std::abs(r - g) < 12 && std::abs(g - b) < 12 && r < 215;
}

class Printing : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        InitPlatform(GetModuleHandleW(nullptr), 936, 1, 2052);
        SealCertificate::SetUp();
        dir_ = new zelotest::ScratchDir("printing");
        printerReady_ = InstallPrinter(Output());
    }
    static void TearDownTestSuite()
    {
        RemovePrinter();
        delete dir_;
        dir_ = nullptr;
        SealCertificate::TearDown();
        ReleasePlatform();
    }
    void SetUp() override
    {
        ASSERT_TRUE(printerReady_) << "the test printer could not be installed";
        zelotest::RunHostCommand("rm -f '" + Output() + "'");
    }

    static std::string Output() { return dir_->HostFile("printed.ps"); }
    static std::vector<PrintedPage> Printed(int dpi = 72) { return RenderPostScript(Output(), dir_->HostPath(), dpi); }
    static bool NothingPrinted() { return zelotest::ReadHostFile(Output()).empty(); }

    // The printable area's corner on the paper (of the given form, else
    // the printer's own), in points.
    static POINT PrintableOffset(short paper = 0)
    {
        DEVMODEW mode = {};
        mode.dmSize = sizeof(mode);
        mode.dmFields = DM_PAPERSIZE;
        mode.dmPaperSize = paper;
        HDC ic = CreateICW(nullptr, kPrinterName, nullptr, paper ? &mode : nullptr);
        if (!ic)
            return POINT{0, 0};
        int dpi = GetDeviceCaps(ic, LOGPIXELSX);
        POINT p = {GetDeviceCaps(ic, PHYSICALOFFSETX) * 72 / dpi, GetDeviceCaps(ic, PHYSICALOFFSETY) * 72 / dpi};
        DeleteDC(ic);
        return p;
    }

    static std::vector<unsigned char> TextPdf(int pages, int permissions = -1)
    {
        pdftest::DocSpec spec;
        for (int i = 0; i < pages; ++i) {
            pdftest::PageSpec page;
            page.content = pdftest::LatinText(14, 72, 720, "Contract page " + std::to_string(i + 1));
            spec.pages.push_back(page);
        }
        if (permissions != -1) {
            spec.ownerPassword = "owner";
            spec.permissions = permissions;
        }
        pdftest::PdfBuilder builder;
        return builder.Build(spec);
    }

    // Page n (1-based) carries a black square 100 points further right than
    // page n - 1's, so that a printed page tells which page it is.
    static std::vector<unsigned char> MarkedPdf(int pages)
    {
        pdftest::DocSpec spec;
        for (int i = 0; i < pages; ++i) {
            pdftest::PageSpec page;
            page.content = "0 0 0 rg " + std::to_string(72 + 100 * i) + " 400 40 40 re f";
            spec.pages.push_back(page);
        }
        pdftest::PdfBuilder builder;
        return builder.Build(spec);
    }

    // The pages of MarkedPdf as printed, in order (0 for a page without a
    // square).
    static std::vector<int> PrintedMarks()
    {
        std::vector<int> marks;
        const POINT offset = PrintableOffset();
        for (const PrintedPage& page : Printed()) {
            int mark = 0;
            for (int x = 0; x < page.width && !mark; ++x)
                if (page.At(x, offset.y + 792 - 420) == RGB(0, 0, 0))
                    mark = (x - offset.x - 72 + 50) / 100 + 1;
            marks.push_back(mark);
        }
        return marks;
    }

    static HRESULT Load(DocumentEngine& engine, const std::vector<unsigned char>& bytes)
    {
        std::vector<unsigned char> copy = bytes;
        MemoryStream stream(copy.data(), static_cast<int>(copy.size()));
        return engine.LoadFromStream(&stream, nullptr);
    }

    // A two-page PDF with three seals on its first page, printed as is, in
    // grey and not at all, loaded into `engine`.
    void LoadSealedPdf(PdfEngine& engine, std::vector<RECT>& seals)
    {
        PdfDocument doc;
        ASSERT_TRUE(OpenPdf(doc, TextPdf(2)));
        const int modes[] = {kSealPrintAsIs, kSealPrintGray, kSealPrintNone};
        for (int i = 0; i < 3; ++i) {
            SealRecord seal;
            FillSeal(seal, 0, 80 + 170 * i, 600, "seal-pass-1", modes[i]);
            CertificateSealSigner signer(nullptr);
            std::string why;
            ASSERT_EQ(doc.Seals().AddSealWith(&seal, signer, &why), 0) << why;
        }
        for (SealRecord* s : Seals(doc))
            seals.push_back(RECT{s->left, s->top, s->right, s->bottom});
        ASSERT_EQ(seals.size(), 3u);
        // The list holds the newest first; left to right is as is, grey, none.
        std::sort(seals.begin(), seals.end(), [](const RECT& a, const RECT& b) { return a.left < b.left; });
        engine.SetOwner(&owner_);
        ASSERT_EQ(Load(engine, doc.FileBytes()), S_OK);
    }

    struct Inks {
        int red = 0, grey = 0, other = 0;
    };
    // The inks inside a seal's rectangle on a page printed at 72 dpi.
    static Inks InksAt(const PrintedPage& page, const RECT& seal, POINT offset)
    {
        Inks inks;
        const int low = std::min(seal.top, seal.bottom), high = std::max(seal.top, seal.bottom);
        for (int y = 792 - high; y < 792 - low; ++y)
            for (int x = seal.left; x < seal.right; ++x) {
                COLORREF c = page.At(offset.x + x, offset.y + y);
                if (c == RGB(255, 255, 255))
                    continue;
                (IsRed(c) ? inks.red : IsGreyInk(c) ? inks.grey : inks.other)++;
            }
        return inks;
    }

    WindowlessOwner owner_;
    static inline zelotest::ScratchDir* dir_ = nullptr;
    static inline bool printerReady_ = false;
};

TEST_F(Printing, SealsPrintByTheirPrintModeAndTheDocumentStaysAsItWas)
{
    PdfEngine engine;
    std::vector<RECT> seals;
    LoadSealedPdf(engine, seals);
    const std::vector<unsigned char> before = engine.GetDocument()->FileBytes();

    PrintSetup setup;
    ASSERT_EQ(PrintDocument(&engine, setup, nullptr, LetterLayout(), false, 1), S_OK);
    EXPECT_EQ(engine.GetDocument()->FileBytes(), before) << "the print toggles are undone";

    ASSERT_FALSE(NothingPrinted()) << Output();
    std::vector<PrintedPage> pages = Printed();
    ASSERT_EQ(pages.size(), 2u);
    for (const PrintedPage& page : pages) {
        // The default printer's A4 paper: 595 x 842 points.
        EXPECT_NEAR(page.width, 595, 1);
        EXPECT_NEAR(page.height, 842, 1);
    }
    const POINT offset = PrintableOffset();
    Inks asIs = InksAt(pages[0], seals[0], offset);
    Inks grey = InksAt(pages[0], seals[1], offset);
    Inks none = InksAt(pages[0], seals[2], offset);
    EXPECT_GT(asIs.red, 100) << "printed as is: the red ring";
    EXPECT_EQ(grey.red, 0) << "printed grey: no red at all";
    EXPECT_GT(grey.grey, 100);
    EXPECT_EQ(none.red + none.grey + none.other, 0) << "a seal that must not print leaves the paper blank";
    // The page's text is there: the run drew the page, not only seals.
    int ink = 0;
    for (int y = 792 - 730; y < 792 - 700; ++y)
        for (int x = 72; x < 250; ++x)
            ink += pages[0].At(offset.x + x, offset.y + y) != RGB(255, 255, 255);
    EXPECT_GT(ink, 50);

    // The first printed page, for a look.
    zelotest::RunHostCommand("mkdir -p '" + zelotest::BuildDir() + "/demo' && gs -q -dSAFER -dNOPAUSE -dBATCH "
                             "-sDEVICE=png16m -r100 -dFirstPage=1 -dLastPage=1 -sOutputFile='" +
                             zelotest::BuildDir() + "/demo/printed-sealed-page1.png' '" + Output() +
                             "' >/dev/null 2>&1");
}

// Each case is one more run of the print dialog in the same process, the
// printing runs before and after the ones that print nothing: the dialog
// comes up every time.
TEST_F(Printing, DialogRangesCopiesAndCancel)
{
    PdfEngine engine;
    engine.SetOwner(&owner_);
    ASSERT_EQ(Load(engine, MarkedPdf(4)), S_OK);
    const std::vector<unsigned char> before = engine.GetDocument()->FileBytes();
    auto pages = [](const char16_t* from, const char16_t* to, const char16_t* copies) {
        return [=](HWND dialog) {
            CheckRadioButton(dialog, rad1, rad3, rad3);
            zelotest::PressButton(dialog, rad3);
            SetDlgItemTextW(dialog, edt1, from);
            SetDlgItemTextW(dialog, edt2, to);
            if (copies)
                SetDlgItemTextW(dialog, edt3, copies);
            zelotest::PressButton(dialog, IDOK);
        };
    };
    struct Case {
        const char* name;
        std::function<void(HWND)> act;
        HRESULT result;
        std::vector<int> printed;
    } cases[] = {
        {"pages 2 to 3", pages(u"2", u"3", nullptr), S_OK, {2, 3}},
        {"cancelled", [](HWND dialog) { zelotest::PressButton(dialog, IDCANCEL); }, E_ABORT, {}},
        // The dialog leaves the copies to the application; without collation
        // each page comes as often as there are copies.
        {"pages 1 to 2, two copies", pages(u"1", u"2", u"2"), S_OK, {1, 1, 2, 2}},
        {"reversed range", pages(u"3", u"2", nullptr), E_FAIL, {}},
        {"every page", [](HWND dialog) { zelotest::PressButton(dialog, IDOK); }, S_OK, {1, 2, 3, 4}},
    };
    HWND owner = CreateWindowExW(0, u"STATIC", u"print owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(owner, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zelotest::RunHostCommand("rm -f '" + Output() + "'");
        zelotest::DialogDriver driver;
        driver.Expect(u"Print", c.act);
        driver.Start();
        PrintSetup setup;
        HRESULT hr = PrintDocument(&engine, setup, owner, LetterLayout(), true, 1);
        EXPECT_EQ(driver.Finish(), 1) << "the dialog came up";
        EXPECT_TRUE(driver.Unexpected().empty());
        EXPECT_EQ(hr, c.result);
        if (c.printed.empty())
            EXPECT_TRUE(NothingPrinted());
        else
            EXPECT_EQ(PrintedMarks(), c.printed);
        EXPECT_EQ(engine.GetDocument()->FileBytes(), before);
    }
    EXPECT_TRUE(IsWindow(owner)) << "the driver left the test's own window alone";
    DestroyWindow(owner);
}

// The pages of a run, from the dialog's choice.
TEST(PrintChoices, PagesInPrintingOrder)
{
    auto range = [](DWORD from, DWORD to) { return PRINTPAGERANGE{from, to}; };
    struct Case {
        const char* name;
        std::vector<PRINTPAGERANGE> ranges;
        bool current;
        int copies;
        bool collate;
        bool valid;
        std::vector<int> pages;
    } cases[] = {
        {"ranges 1-2 and 5-5", {range(1, 2), range(5, 5)}, false, 1, false, true, {1, 2, 5}},
        {"the current page (3) wins over the ranges", {range(1, 5)}, true, 1, false, true, {3}},
        {"two collated copies", {range(2, 3)}, false, 2, true, true, {2, 3, 2, 3}},
        {"two copies, each page in turn", {range(2, 3)}, false, 2, false, true, {2, 2, 3, 3}},
        {"no range", {}, false, 1, false, true, {}},
        {"no copies count as one", {range(4, 4)}, false, 0, false, true, {4}},
        {"reversed", {range(1, 1), range(3, 2)}, false, 1, false, false, {}},
        {"page 0", {range(0, 1)}, false, 1, false, false, {}},
        {"beyond the last page", {range(4, 6)}, false, 1, false, false, {}},
        {"a range that wraps around as signed numbers", {range(0xFFFFFFFFu, 2)}, false, 1, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintChoice choice;
        choice.ranges = c.ranges;
        choice.currentPage = c.current;
        choice.copies = c.copies;
        choice.collate = c.collate;
        std::vector<int> pages = {99};
        EXPECT_EQ(PagesToPrint(choice, 5, 3, pages), c.valid);
        EXPECT_EQ(pages, c.pages);
    }
}

TEST_F(Printing, RunsThatPrintNothing)
{
    PdfEngine engine;
    std::vector<RECT> seals;
    LoadSealedPdf(engine, seals);
    const std::vector<unsigned char> before = engine.GetDocument()->FileBytes();

    // Ranges that are empty, reversed or outside the document print no
    // page and leave no seal in its print appearance.
    HDC printer = CreateDCW(nullptr, kPrinterName, nullptr, nullptr);
    ASSERT_NE(printer, nullptr);
    DOCINFOW info = {sizeof(info), u"ranges", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(printer, &info), 0);
    const std::pair<int, int> bad[] = {{2, 1}, {0, 1}, {1, 3}, {3, 3}, {-1, -1}};
    for (const auto& range : bad) {
        EXPECT_EQ(PrintRange(&engine, printer, LetterLayout(), range.first, range.second), 0)
            << range.first << "-" << range.second;
        EXPECT_EQ(engine.GetDocument()->FileBytes(), before);
    }
    EXPECT_EQ(PrintRange(nullptr, printer, LetterLayout(), 1, 1), 0);
    EndDoc(printer);
    // A printer that refuses the page (no job was started on it): the run
    // stops after the seals went into their print appearance, and they are
    // back as they were.
    EXPECT_EQ(PrintRange(&engine, printer, LetterLayout(), 1, 2), 0);
    EXPECT_EQ(engine.GetDocument()->FileBytes(), before);
    DeleteDC(printer);

    // A document that forbids printing: nothing printed, a failure.
    PdfEngine locked;
    locked.SetOwner(&owner_);
    ASSERT_EQ(Load(locked, TextPdf(1, ~4)), S_OK);
    ASSERT_FALSE(locked.CanPrint());
    zelotest::RunHostCommand("rm -f '" + Output() + "'");
    PrintSetup setup;
    EXPECT_EQ(PrintDocument(&locked, setup, nullptr, LetterLayout(), false, 1), E_FAIL);
    EXPECT_TRUE(Printed().empty()) << "no page went to the printer";

    // A document without pages prints nothing and succeeds.
    TifEngine empty;
    EXPECT_EQ(PrintDocument(&empty, setup, nullptr, LetterLayout(), false, 1), S_OK);

    // Without any printer: a failure, nothing changed.
    ASSERT_TRUE(RemovePrinter());
    zelotest::RunHostCommand("rm -f '" + Output() + "'");
    EXPECT_EQ(PrintDocument(&engine, setup, nullptr, LetterLayout(), false, 1), E_FAIL);
    EXPECT_TRUE(NothingPrinted());
    EXPECT_EQ(engine.GetDocument()->FileBytes(), before);
    // ... and with the dialog asked for: it does not come up, nothing else
    // does, and the run ends as a cancelled one.
    HWND owner = CreateWindowExW(0, u"STATIC", u"print owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    zelotest::DialogDriver driver;
    driver.Start();
    EXPECT_EQ(PrintDocument(&engine, setup, owner, LetterLayout(), true, 1), E_ABORT);
    zelotest::PumpMessages(300);
    driver.Finish();
    EXPECT_TRUE(driver.Unexpected().empty()) << zelotest::Narrow(driver.Unexpected()[0]);
    EXPECT_TRUE(NothingPrinted());
    EXPECT_EQ(engine.GetDocument()->FileBytes(), before);
    DestroyWindow(owner);
    ASSERT_TRUE(InstallPrinter(Output()));
}

TEST_F(Printing, LandscapeFaxPageKeepsItsProportionsOnPaper)
{
    // 408 x 98 pixels at 204 x 98 dpi: 2 x 1 inches, all black.
    RasterImage fax = tiftest::BilevelPage(408, 98, 204);
    fax.SetDpiY(98);
    for (int y = 0; y < 98; ++y)
        for (int x = 0; x < 408; ++x)
            fax.Pixels().SetIndex(x, y, 0);
    TifEngine engine;
    ASSERT_EQ(Load(engine, tiftest::TifBytes({&fax})), S_OK);
    PrintSetup setup;
    ASSERT_EQ(PrintDocument(&engine, setup, nullptr, LetterLayout(), false, 1), S_OK);
    std::vector<PrintedPage> pages = Printed();
    ASSERT_EQ(pages.size(), 1u);
    RECT box = {pages[0].width, pages[0].height, -1, -1};
    for (int y = 0; y < pages[0].height; ++y)
        for (int x = 0; x < pages[0].width; ++x)
            if (pages[0].At(x, y) == RGB(0, 0, 0)) {
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
    EXPECT_NEAR(box.right - box.left, 144, 2);
    EXPECT_NEAR(box.bottom - box.top, 72, 2);
}

TEST_F(Printing, ViewerPrintCommandWithoutPromptPrintsEveryPageAtThePaperSize)
{
    zelotest::ViewerHost host(3);
    ASSERT_TRUE(host.Open());
    host.viewer->ExecCommand(OLECMDID_PRINT, OLECMDEXECOPT_DONTPROMPTUSER);
    std::vector<PrintedPage> pages = Printed();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_NEAR(pages[0].width, 595, 1);
    // Something of each page reached the paper.
    for (const PrintedPage& page : pages) {
        int ink = 0;
        for (size_t i = 0; i + 2 < page.rgb.size(); i += 3)
            ink += page.rgb[i] != 255 || page.rgb[i + 1] != 255 || page.rgb[i + 2] != 255;
        EXPECT_GT(ink, 1000);
    }
}

// The items of the side pane's tree, in order, by their item data.
std::vector<LPARAM> TreeData(HWND tree)
{
    std::vector<LPARAM> data;
    for (HTREEITEM item = TreeView_GetRoot(tree); item; item = TreeView_GetNextSibling(tree, item)) {
        TVITEMW tv = {};
        tv.mask = TVIF_PARAM;
        tv.hItem = item;
        SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
        data.push_back(tv.lParam);
    }
    return data;
}

std::vector<LPARAM> SealListData(DocumentEngine& engine)
{
    std::vector<LPARAM> data;
    SealCapability* seals = engine.Seals();
    for (SealListNode* node = seals ? seals->GetSealList() : nullptr; node; node = node->next)
        if (node->seal)
            data.push_back(reinterpret_cast<LPARAM>(node->seal));
    return data;
}

// Printing switches the seals into their print appearance and back, which
// reopens the document: the seal pane then lists the reopened document's
// seals, without waiting for a click to find its items out of date.
TEST_F(Printing, TheSealPaneListsTheSealsOfTheReopenedDocument)
{
    PdfEngine engine;
    std::vector<RECT> seals;
    LoadSealedPdf(engine, seals);
    zelotest::ViewerHost host;
    host.viewer->AttachEngine(&engine);
    host.viewer->SetDocumentView(&host.view);
    RECT client;
    GetClientRect(host.parent, &client);
    ASSERT_TRUE(host.viewer->CreateWindows(GetModuleHandleW(nullptr), host.parent, &client));
    host.viewer->ShowWindows(TRUE);
    host.Command(35022);
    ASSERT_EQ(host.viewer->PaneContent(), 35022);
    ASSERT_EQ(TreeData(host.viewer->TreeWindow()), SealListData(engine));
    const std::vector<LPARAM> shownBefore = TreeData(host.viewer->TreeWindow());

    ASSERT_EQ(host.viewer->Print(false), S_OK);
    ASSERT_EQ(Printed().size(), 2u);
    const std::vector<LPARAM> now = SealListData(engine);
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(TreeData(host.viewer->TreeWindow()), now);
    host.viewer->DestroyWindows();
    host.viewer->DetachEngine();
}

// Page setup driven as a user would: a cancelled dialog changes nothing; new
// margins and A5 paper change the page box on the screen and the printed
// page, whose raster content sits in the middle of the new margins.
TEST_F(Printing, PageSetupChangesTheScreenLayoutAndThePrintedPage)
{
    using namespace zelftest;
    // A 1-inch square image: red, green and blue quadrants, the last white.
    ZelfEngine zelf;
    ASSERT_EQ(LoadZelf(zelf, DocumentOf({PageRecord(kZelfPagePng, Encoded(QuadrantColour(96, 96, 96), kImagePng))})),
              S_OK);
    zelotest::ViewerHost host;
    host.viewer->AttachEngine(&zelf);
    host.viewer->SetDocumentView(&host.view);
    RECT client;
    GetClientRect(host.parent, &client);
    ASSERT_TRUE(host.viewer->CreateWindows(GetModuleHandleW(nullptr), host.parent, &client));
    host.viewer->ShowWindows(TRUE);
    const PageGeometry& g = host.viewer->Geometry();
    const int a4Width = g.pageBoxWidth, a4Height = g.pageBoxHeight;
    EXPECT_NEAR(a4Width, 210 * 1440 / 25.4, 15);

    {
        zelotest::DialogDriver driver;
        driver.Expect(u"Setup Page", [](HWND dialog) {
            SetDlgItemTextW(dialog, edt4, u"3");
            zelotest::PressButton(dialog, IDCANCEL);
        });
        driver.Start();
        host.Command(35008);
        EXPECT_EQ(driver.Finish(), 1);
        EXPECT_EQ(g.pageBoxWidth, a4Width) << "cancelled";
        EXPECT_EQ(g.marginsTwips.left, 1800);
    }
    {
        zelotest::DialogDriver driver;
        driver.Expect(u"Setup Page", [](HWND dialog) {
            SetDlgItemTextW(dialog, edt4, u"2");
            SetDlgItemTextW(dialog, edt5, u"1.5");
            SetDlgItemTextW(dialog, edt6, u"0.5");
            SetDlgItemTextW(dialog, edt7, u"0.5");
            HWND paper = GetDlgItem(dialog, cmb2);
            LRESULT a5 = SendMessageW(paper, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                      reinterpret_cast<LPARAM>(u"A5"));
            SendMessageW(paper, CB_SETCURSEL, static_cast<WPARAM>(a5), 0);
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(cmb2, CBN_SELCHANGE), reinterpret_cast<LPARAM>(paper));
            zelotest::PressButton(dialog, IDOK);
        });
        driver.Start();
        host.Command(35008);
        EXPECT_EQ(driver.Finish(), 1);
    }
    // A5 is 148 x 210 mm (the driver rounds to its own points); the margins
    // in twips.
    EXPECT_NEAR(g.pageBoxWidth, 148 * 1440 / 25.4, 40);
    EXPECT_NEAR(g.pageBoxHeight, 210 * 1440 / 25.4, 40);
    EXPECT_EQ(g.marginsTwips.left, 2880);
    EXPECT_EQ(g.marginsTwips.top, 2160);
    EXPECT_EQ(g.marginsTwips.right, 720);
    EXPECT_EQ(g.marginsTwips.bottom, 720);
    // The page on the screen has A5's proportions.
    RECT box = g.PageBoxInWindow(0, host.viewer->ScrollPosition(SB_HORZ), host.viewer->ScrollPosition(SB_VERT));
    EXPECT_NEAR(static_cast<double>(box.right - box.left) / (box.bottom - box.top), 148.0 / 210.0, 0.01);
    EXPECT_NE(g.pageBoxHeight, a4Height);

    ASSERT_EQ(host.viewer->Print(false), S_OK);
    std::vector<PrintedPage> pages = Printed();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NEAR(pages[0].width, 420, 1) << "A5 paper";
    EXPECT_NEAR(pages[0].height, 595, 1);
    RECT ink = {pages[0].width, pages[0].height, -1, -1};
    for (int y = 0; y < pages[0].height; ++y)
        for (int x = 0; x < pages[0].width; ++x)
            if (pages[0].At(x, y) != RGB(255, 255, 255)) {
                ink.left = std::min<LONG>(ink.left, x);
                ink.top = std::min<LONG>(ink.top, y);
                ink.right = std::max<LONG>(ink.right, x + 1);
                ink.bottom = std::max<LONG>(ink.bottom, y + 1);
            }
    // One inch square, its middle halfway between the margins: across
    // (2 + 148 / 25.4 - 0.5) / 2 inches, down (1.5 + 210 / 25.4 - 0.5) / 2.
    const POINT offset = PrintableOffset(DMPAPER_A5);
    EXPECT_NEAR(ink.right - ink.left, 72, 2);
    EXPECT_NEAR(ink.bottom - ink.top, 72, 2);
    EXPECT_NEAR((ink.left + ink.right) / 2.0 - offset.x, (2 + 148 / 25.4 - 0.5) / 2 * 72, 2);
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0 - offset.y, (1.5 + 210 / 25.4 - 0.5) / 2 * 72, 2);

    // The printed page, for a look.
    zelotest::RunHostCommand("mkdir -p '" + zelotest::BuildDir() + "/demo' && gs -q -dSAFER -dNOPAUSE -dBATCH "
                             "-sDEVICE=png16m -r100 -dFirstPage=1 -dLastPage=1 -sOutputFile='" +
                             zelotest::BuildDir() + "/demo/page-setup.png' '" + Output() + "' >/dev/null 2>&1");
    host.viewer->DestroyWindows();
    host.viewer->DetachEngine();
}

} // namespace
