// Printing on a real printer of the private prefix (the PostScript driver,
// its output turned into pages by Ghostscript): a sealed PDF whose seals
// print in colour, in grey or not at all while the document's bytes stay
// as they were, page ranges chosen in the print dialog, the current page,
// and the runs that must print nothing: no printer, a cancelled dialog, an
// empty, reversed or outside range, a document that forbids printing.
#include "support/ZeloTest.h"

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

    // The printable area's corner on the paper, in points.
    static POINT PrintableOffset()
    {
        HDC ic = CreateICW(nullptr, kPrinterName, nullptr, nullptr);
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
            ASSERT_EQ(doc.AddSealWith(&seal, signer, &why), 0) << why;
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

TEST_F(Printing, DialogRangesAndCancel)
{
    PdfEngine engine;
    engine.SetOwner(&owner_);
    ASSERT_EQ(Load(engine, TextPdf(4)), S_OK);
    const std::vector<unsigned char> before = engine.GetDocument()->FileBytes();
    struct Case {
        const char* name;
        std::function<void(HWND)> act;
        HRESULT result;
        size_t pages;
    } cases[] = {
        {"cancelled", [](HWND dialog) { zelotest::PressButton(dialog, IDCANCEL); }, E_ABORT, 0},
        {"reversed range",
         [](HWND dialog) {
             CheckRadioButton(dialog, rad1, rad3, rad3);
             zelotest::PressButton(dialog, rad3);
             SetDlgItemTextW(dialog, edt1, u"3");
             SetDlgItemTextW(dialog, edt2, u"2");
             zelotest::PressButton(dialog, IDOK);
         },
         E_FAIL, 0},
        {"pages 2 to 3",
         [](HWND dialog) {
             CheckRadioButton(dialog, rad1, rad3, rad3);
             zelotest::PressButton(dialog, rad3);
             SetDlgItemTextW(dialog, edt1, u"2");
             SetDlgItemTextW(dialog, edt2, u"3");
             zelotest::PressButton(dialog, IDOK);
         },
         S_OK, 2},
    };
    // The dialog needs an owner window.  (Under Wine the dialog does not
    // come up again in the same process once a dialog run has printed, so
    // the printing case comes last.)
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
        EXPECT_EQ(driver.Finish(), 1);
        EXPECT_EQ(hr, c.result);
        if (c.pages)
            EXPECT_EQ(Printed().size(), c.pages);
        else
            EXPECT_TRUE(NothingPrinted());
        EXPECT_EQ(engine.GetDocument()->FileBytes(), before);
    }
    DestroyWindow(owner);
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

} // namespace
