// DrawPage: metafile pages on the screen (sharp, at the box's own size) and
// printing (through the 192-dpi bitmap), raster pages placed by their
// resolution (fitted to the width when more than 5 pixels too wide) in the
// middle of the page, or of the margins when they fit between them, and the
// pages that draw nothing.
#include "support/ZeloTest.h"

#include "docobject/GdiplusUsage.h"
#include "engines/zelf/ZelfFixtures.h"

using namespace zelftest;

namespace {

const COLORREF kSentinel = RGB(255, 0, 255);
const COLORREF kPaper = RGB(10, 20, 30);
const Rgb kPaperRgb = {10, 20, 30};
const Rgb kSentinelRgb = {255, 0, 255};

// A canvas whose logical unit is the twip at `pixelsPerInch`.
void UseTwips(HDC dc, int pixelsPerInch)
{
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, 1440, 1440, nullptr);
    SetViewportExtEx(dc, pixelsPerInch, pixelsPerInch, nullptr);
}

struct Probe {
    int x, y;
    Rgb colour;
};

void ExpectProbes(const Canvas& canvas, const std::vector<Probe>& probes, int tolerance = 40)
{
    for (const Probe& p : probes)
        EXPECT_TRUE(Near(canvas.At(p.x, p.y), p.colour, tolerance))
            << "at " << p.x << "," << p.y << ": " << canvas.At(p.x, p.y) << " want " << p.colour;
}

class ZelfDrawPage : public ::testing::Test {
protected:
    void SetUp() override { AcquireGdiplus(); }
    void TearDown() override { ReleaseGdiplus(); }

    void Load(const std::vector<Bytes>& pages) { ASSERT_EQ(LoadZelf(engine, DocumentOf(pages)), S_OK); }

    ZelfEngine engine;
};

TEST_F(ZelfDrawPage, MetafilePageOnTheScreenIsSharpAtTheBoxSize)
{
    Load({PageRecord(kZelfPageMetafile, QuarterEmf())});
    for (int rotation : {0, 90}) { // rotation is the viewer's business
        Canvas canvas(300, 400, kSentinel);
        const RECT clip = {0, 0, 200, 300};
        engine.DrawPage(canvas.Dc(), FALSE, 200, 300, 0, nullptr, kPaper, &clip, rotation);
        ExpectProbes(canvas, {{50, 75, kRed},
                              {150, 225, kBlue},
                              {150, 75, kPaperRgb},
                              {50, 225, kPaperRgb},
                              // The quarter's edge at x = 100 stays sharp.
                              {97, 75, kRed},
                              {103, 75, kPaperRgb},
                              {250, 350, kSentinelRgb},
                              {100, 350, kSentinelRgb}});
        RECT changed = canvas.Changed(kSentinel);
        EXPECT_EQ(changed.right, 200);
        EXPECT_EQ(changed.bottom, 300);
    }
    // A box too wide for one bitmap (a page zoomed far in) still shows the page.
    Canvas canvas(300, 400, kSentinel);
    engine.DrawPage(canvas.Dc(), FALSE, 20000, 300, 0, nullptr, kPaper, nullptr, 0);
    ExpectProbes(canvas, {{50, 75, kRed}, {280, 75, kRed}, {50, 225, kPaperRgb}, {50, 350, kSentinelRgb}});
}

TEST_F(ZelfDrawPage, MetafilePagePrintedThroughTheBitmap)
{
    Load({PageRecord(kZelfPageMetafile, QuarterEmf())});
    Canvas canvas(300, 400, kSentinel);
    UseTwips(canvas.Dc(), 100);
    // 2880 x 4320 twips: 200 x 300 pixels of this canvas.
    engine.DrawPage(canvas.Dc(), TRUE, 2880, 4320, 0, nullptr, kPaper, nullptr, 0);
    ExpectProbes(canvas, {{50, 75, kRed},
                          {150, 225, kBlue},
                          {150, 75, kPaperRgb},
                          {50, 225, kPaperRgb},
                          {250, 350, kSentinelRgb}});
    RECT changed = canvas.Changed(kSentinel);
    EXPECT_NEAR(changed.right, 200, 1);
    EXPECT_NEAR(changed.bottom, 300, 1);
}

TEST_F(ZelfDrawPage, RasterPagesArePlacedByTheirResolution)
{
    const RECT margins = {1800, 1440, 1800, 1440};
    struct Case {
        const char* name;
        int imageWidth, imageHeight, dpi;
        bool twips;       // a canvas of 100 (or 20 for the A4 cases) pixels per inch, else pixels
        int scale;        // pixels per inch of a twips canvas
        BOOL printing;
        int width, height;
        const RECT* margins;
        std::vector<Probe> probes;
    } cases[] = {
        // 1440 twips hold 96 pixels at 96 dpi: 102 pixels are 6 too many, and
        // the image is fitted to the width (48 rows become 677 twips, 47 px),
        // down the middle of the box (from 381 twips, 26 px).
        {"6 pixels wider: fitted to the width", 102, 48, 96, true, 100, TRUE, 1440, 1440, nullptr,
         {{5, 36, kRed}, {95, 36, kGreen}, {5, 66, kBlue}, {95, 66, kWhite}, {5, 10, kSentinelRgb},
          {5, 80, kSentinelRgb}}},
        // 101 pixels are 5 too many: natural size (720 twips, 50 px, from 25
        // px down), the right edge cut off.
        {"5 pixels wider: natural size", 101, 48, 96, true, 100, TRUE, 1440, 1440, nullptr,
         {{5, 35, kRed}, {95, 35, kGreen}, {5, 70, kBlue}, {5, 20, kSentinelRgb}, {5, 78, kSentinelRgb}}},
        {"the same on the screen path, over the background", 102, 48, 96, true, 100, FALSE, 1440, 1440, nullptr,
         {{5, 36, kRed}, {95, 36, kGreen}, {5, 66, kBlue}, {5, 10, kPaperRgb}, {5, 80, kPaperRgb},
          {5, 101, kSentinelRgb}}},
        // A4 at 20 pixels per inch: the 96 x 48 image (1440 x 720 twips, 20 x
        // 10 pixels) in the middle between the margins, from (5232, 8058)
        // twips, (72.7, 111.9) pixels; not at the top-left margin (25, 20).
        {"a small image is centred between the margins", 96, 48, 96, true, 20, TRUE, 11905, 16837, &margins,
         {{76, 113, kRed}, {89, 113, kGreen}, {76, 120, kBlue}, {89, 120, kWhite}, {30, 22, kSentinelRgb},
          {76, 108, kSentinelRgb}}},
        // 560 pixels (8400 twips) do not fit between the margins (8305): the
        // whole page is the box, and the image is centred on it, from (1752,
        // 8058) twips, (24.3, 111.9) pixels.
        {"an image wider than the margins allow is centred on the page", 560, 48, 96, true, 20, TRUE, 11905, 16837,
         &margins, {{30, 113, kRed}, {130, 113, kGreen}, {30, 120, kBlue}, {2, 2, kSentinelRgb}}},
        // On the screen the box is in pixels and the same arithmetic applies:
        // fitted to the 96 pixels across, 45 rows from 77 down.
        {"screen pixels", 102, 48, 96, false, 0, FALSE, 96, 200, nullptr,
         {{5, 82, kRed}, {90, 82, kGreen}, {5, 117, kBlue}, {5, 40, kPaperRgb}, {5, 130, kPaperRgb},
          {98, 5, kSentinelRgb}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZelfEngine local;
        ASSERT_EQ(LoadZelf(local, DocumentOf({PageRecord(kZelfPagePng,
                                                         Encoded(QuadrantColour(c.imageWidth, c.imageHeight, c.dpi),
                                                                 kImagePng))})),
                  S_OK);
        Canvas canvas(300, 400, kSentinel);
        if (c.twips)
            UseTwips(canvas.Dc(), c.scale);
        local.DrawPage(canvas.Dc(), c.printing, c.width, c.height, 0, c.margins, kPaper, nullptr, 0);
        ExpectProbes(canvas, c.probes, 60);
    }
}

TEST_F(ZelfDrawPage, FaxResolutionPageKeepsItsProportions)
{
    // 408 x 98 pixels at 204 x 98 dpi: a landscape page 2 inches wide and 1
    // high, whose rows are twice as coarse as its columns.
    RasterImage fax = QuadrantColour(408, 98, 204);
    fax.SetDpiY(98);
    {
        ZelfEngine local;
        ASSERT_EQ(LoadZelf(local, DocumentOf({PageRecord(kZelfPageBmp, Encoded(fax, kImageBmp))})), S_OK);
        for (BOOL printing : {TRUE, FALSE}) {
            SCOPED_TRACE(printing ? "printed" : "screen path");
            Canvas canvas(300, 400, kSentinel);
            UseTwips(canvas.Dc(), 100); // 200 x 100 pixels expected
            local.DrawPage(canvas.Dc(), printing, 4 * 1440, 6 * 1440, 0, nullptr, kSentinel, nullptr, 0);
            RECT box = canvas.Changed(kSentinel);
            EXPECT_NEAR(box.right - box.left, 200, 2);
            EXPECT_NEAR(box.bottom - box.top, 100, 2);
            ExpectProbes(canvas, {{box.left + 50, box.top + 25, kRed}, {box.left + 150, box.top + 75, kWhite}}, 60);
        }
    }
}

TEST_F(ZelfDrawPage, PagesThatDrawNothingOrOnlyTheBackground)
{
    Load({PageRecord(kZelfPageJpeg, {}), PageRecord(kZelfPagePng, {1, 2, 3, 4, 5}),
          PageRecord(kZelfPageMetafile, {9, 9, 9})});
    struct Case {
        const char* name;
        int page;
        BOOL printing;
        bool paper; // the box shows the background
    } cases[] = {
        {"a page without data", 0, FALSE, false},
        {"an index past the end", 3, FALSE, false},
        {"a negative index", -1, FALSE, false},
        {"an undecodable raster page on the screen", 1, FALSE, true},
        {"an undecodable raster page printed", 1, TRUE, false},
        {"a metafile page whose data does not load", 2, FALSE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(100, 100, kSentinel);
        engine.DrawPage(canvas.Dc(), c.printing, 60, 50, c.page, nullptr, kPaper, nullptr, 0);
        RECT changed = canvas.Changed(kSentinel);
        if (c.paper) {
            EXPECT_EQ(canvas.At(30, 25), kPaperRgb);
            EXPECT_EQ(changed.right, 60);
            EXPECT_EQ(changed.bottom, 50);
        } else {
            EXPECT_EQ(changed.right, -1) << "nothing drawn";
        }
    }
    ZelfEngine empty;
    Canvas canvas(50, 50, kSentinel);
    empty.DrawPage(canvas.Dc(), FALSE, 40, 40, 0, nullptr, kPaper, nullptr, 0);
    empty.DrawPage(nullptr, FALSE, 40, 40, 0, nullptr, kPaper, nullptr, 0);
    EXPECT_EQ(canvas.Changed(kSentinel).right, -1);
}

} // namespace
