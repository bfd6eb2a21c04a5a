// RenderPage against the library's own renderer: the same page drawn by
// `mutool draw` at the same size (96 dpi) and rotation, pixel by pixel.
#include "support/ZeloTest.h"

#include "tests/engines/pdf/PdfTestFiles.h"
#include "tests/engines/pdf/PdfTestSupport.h"

namespace {

// Our path records the page in user space and replays it through the page
// transform; mutool draws through the library's own page transform.  The
// pixels must come out identical: no channel may differ (kTolerance), and
// no pixel may differ by more (kMaxOffPixels).
constexpr int kTolerance = 0;
constexpr long long kMaxOffPixels = 0;

// A page whose drawing tells every rotation apart: coloured boxes in three
// corners, a diagonal stroke and text.
std::string AsymmetricContent()
{
    return "1 0 0 rg 40 650 200 100 re f\n"
           "0 0.6 0 rg 430 40 140 90 re f\n"
           "0 0 1 RG 6 w 80 120 m 520 700 l S\n"
           "0.2 0.2 0.2 rg\n" +
           pdftest::LatinText(40, 60, 400, "Zelo R 90") + pdftest::LatinText(10, 300, 300, "small text, 10 pt");
}

struct RenderCase {
    std::string name;
    std::string hostFile; // written for mutool
    int page;
    int rotation;         // view rotation
};

class PdfRender : public ::testing::Test {
protected:
    zelotest::ScratchDir dir{"pdf_render"};

    // Renders page `page` with RenderPage and with mutool at 96 dpi and
    // compares them.
    void CheckSame(const RenderCase& c)
    {
        std::vector<unsigned char> bytes = zelotest::ReadHostFile(c.hostFile);
        ASSERT_FALSE(bytes.empty()) << c.name << ": " << c.hostFile;
        std::string ppm = dir.HostFile("page.ppm");
        char command[1024];
        snprintf(command, sizeof(command), "mutool draw -q -r 96 -R %d -c rgb -F pnm -o '%s' '%s' %d 2>/dev/null",
                 (c.rotation % 360 + 360) % 360, ppm.c_str(), c.hostFile.c_str(), c.page + 1);
        ASSERT_EQ(zelotest::RunHostCommand(command), 0) << c.name;
        pdftest::RgbImage theirs;
        ASSERT_TRUE(pdftest::ReadPpm(ppm, &theirs)) << c.name;

        PdfDocument doc;
        ASSERT_TRUE(pdftest::OpenBytes(doc, bytes)) << c.name;
        pdftest::Dib dib(theirs.width, theirs.height);
        ASSERT_TRUE(doc.RenderPage(dib.Dc(), FALSE, theirs.width, theirs.height, c.page, nullptr, 0, nullptr,
                                   c.rotation))
            << c.name << " error " << doc.GetLastError();
        pdftest::Difference d = pdftest::Compare(dib, theirs, kTolerance);
        EXPECT_LE(d.maxChannel, kTolerance) << c.name;
        EXPECT_LE(d.pixelsOver, kMaxOffPixels) << c.name;
        EXPECT_GT(pdftest::InkPixels(dib), 1000) << c.name << ": nothing was drawn";
        RecordProperty(c.name, d.maxChannel);
    }
};

TEST_F(PdfRender, GeneratedPagesInEveryRotation)
{
    pdftest::DocSpec spec;
    for (int rotate : {0, 90, 180, 270}) {
        pdftest::PageSpec page;
        page.rotate = rotate;
        page.content = AsymmetricContent();
        spec.pages.push_back(page);
    }
    pdftest::PdfBuilder builder;
    std::vector<unsigned char> bytes = builder.Build(spec);
    ASSERT_FALSE(bytes.empty()) << builder.Error();
    std::string file = dir.HostFile("rotations.pdf");
    ASSERT_TRUE(zelotest::WriteHostFile(file, bytes));
    const RenderCase cases[] = {
        {"Rotate 0", file, 0, 0},        {"Rotate 90", file, 1, 0},       {"Rotate 180", file, 2, 0},
        {"Rotate 270", file, 3, 0},      {"view 90", file, 0, 90},        {"view -90", file, 0, -90},
        {"Rotate 90, view -90", file, 1, -90}, {"Rotate 270, view 90", file, 3, 90},
    };
    for (const RenderCase& c : cases)
        CheckSame(c);
}

TEST_F(PdfRender, RealDocuments)
{
    const RenderCase cases[] = {
        {"libtasn1 page 1", "/usr/share/doc/libtasn1-doc/libtasn1.pdf", 0, 0},
        {"libtasn1 page 6", "/usr/share/doc/libtasn1-doc/libtasn1.pdf", 5, 0},
        {"glpk page 1", "/usr/share/doc/glpk-doc/glpk.pdf", 0, 0},
        {"glpk page 30", "/usr/share/doc/glpk-doc/glpk.pdf", 29, 0},
        {"glpk page 30, view 90", "/usr/share/doc/glpk-doc/glpk.pdf", 29, 90},
        {"gmpl page 12", "/usr/share/doc/glpk-doc/gmpl.pdf", 11, 0},
    };
    for (const RenderCase& c : cases)
        CheckSame(c);
}

// A page is drawn inside the margins, on white over the whole target, and
// the device context's mapping mode comes back as it was.
TEST_F(PdfRender, MarginsAndDeviceContextState)
{
    pdftest::DocSpec spec;
    pdftest::PageSpec page;
    page.content = "0 0 0 rg 0 0 612 792 re f"; // a black page
    spec.pages.push_back(page);
    pdftest::PdfBuilder builder;
    PdfDocument doc;
    ASSERT_TRUE(pdftest::OpenBytes(doc, builder.Build(spec)));
    pdftest::Dib dib(300, 400);
    SetMapMode(dib.Dc(), MM_ANISOTROPIC);
    const RECT margins = {10, 20, 30, 40};
    ASSERT_TRUE(doc.RenderPage(dib.Dc(), FALSE, 300, 400, 0, &margins, 0, nullptr, 0));
    EXPECT_EQ(GetMapMode(dib.Dc()), MM_ANISOTROPIC);
    // The page fills (10, 20) to (270, 360): 260 x 340 (proportions kept by
    // the integer rule: 260 / 340 = 0 = 612 / 792).
    EXPECT_EQ(dib.At(5, 5), RGB(255, 255, 255));
    EXPECT_EQ(dib.At(11, 21), RGB(0, 0, 0));
    EXPECT_EQ(dib.At(268, 358), RGB(0, 0, 0));
    EXPECT_EQ(dib.At(272, 200), RGB(255, 255, 255));
    EXPECT_EQ(dib.At(150, 362), RGB(255, 255, 255));
    EXPECT_EQ(dib.At(299, 399), RGB(255, 255, 255));
}

// The mark of a seal that failed verification: red diagonals over a black
// shadow 4 pixels lower, across the middle half of the seal's rectangle.
TEST_F(PdfRender, FailedSealMark)
{
    pdftest::Dib dib(200, 200, RGB(255, 255, 255));
    // User space (0..200, y up) onto the 200 x 200 target.
    PdfPageBox box = {0, 0, 200, 200};
    fz_matrix m = ComputePageTransform(box, 0, 200, 200, 0, false);
    PdfDocument::DrawFailedSealMark(dib.Dc(), m, RECT{20, 20, 180, 180}, 0, 0);
    EXPECT_EQ(dib.At(100, 100), RGB(255, 0, 0)) << "the crossing";
    EXPECT_EQ(dib.At(65, 65), RGB(255, 0, 0));
    EXPECT_EQ(dib.At(100, 116), RGB(0, 0, 0)) << "the shadow below the crossing";
    EXPECT_EQ(dib.At(30, 30), RGB(255, 255, 255)) << "outside the middle half";
    EXPECT_EQ(dib.At(170, 100), RGB(255, 255, 255));
}

} // namespace
