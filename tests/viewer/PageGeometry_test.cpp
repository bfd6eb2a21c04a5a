// The page grid's arithmetic against worked numbers: A4 paper (8267 x 11692
// thousandths of an inch, a 11904 x 16836 twip page box) on a 96-dpi screen,
// where a 10-pixel gap is 150 twips at zoom 100 and one pixel 15 twips.
#include "support/ZeloTest.h"

#include "viewer/PageGeometry.h"

namespace {

// Builds an A4 grid on a 96-dpi screen, where a pixel is 15 twips at zoom 100. Zoom is set after
// the paper, and pagesPerRow is assigned directly.
PageGeometry A4(int zoom = 100, int pagesPerRow = 1)
{
    PageGeometry g;
    g.Init(96);
    // Thousandths of an inch times 1.44 give twips: 8267 becomes 11904, 11692 becomes 16836, and
    // the margins 1250 and 1000 become the 1800 and 1440 checked below.
    g.SetPaper(8267, 11692, RECT{1250, 1000, 1250, 1000});
    g.SetZoomValue(zoom);
    g.pagesPerRow = pagesPerRow;
    return g;
}

TEST(PageGeometry, InitialValuesAndPaper)
{
    PageGeometry g = A4();
    EXPECT_EQ(g.pageBoxWidth, 11904);
    EXPECT_EQ(g.pageBoxHeight, 16836);
    EXPECT_EQ(g.marginsTwips.left, 1800);
    EXPECT_EQ(g.marginsTwips.top, 1440);
    // 15 pixels times 15 twips per pixel gives 225.
    EXPECT_EQ(g.lineStepX, 225) << "15 pixels at zoom 100";
    EXPECT_EQ(g.lineStepY, 225);
    EXPECT_DOUBLE_EQ(g.pxPerInch, 96.0);
    EXPECT_EQ(g.ToTwips(10), 150);
    EXPECT_EQ(g.ToPixels(16), 1) << "truncated toward zero";
    EXPECT_EQ(g.ToPixels(-16), -1);
}

// Cells are the page box plus one gap, and totals add one more gap. At zoom 100, 11904 + 150 =
// 12054 and 16836 + 150 = 16986, so five rows give 5 * 16986 + 150 = 85080. Turns that sum to 90
// or 270 swap width and height; 270 + 90 sums to 360 and does not. At zoom 50 the window is 24000
// x 18000 twips, so offsetX = (24000 - 12504) / 2 = 5748. With no pages, offsetY = (9000 - 150) /
// 2 = 4425.
TEST(PageGeometry, LayoutTable)
{
    struct Case {
        const char* name;
        int zoom, perRow, pages, pageRotation, viewRotation, clientW, clientH;
        int rows, cellW, cellH, totalW, totalH, offsetX, offsetY;
    } cases[] = {
        {"one per row", 100, 1, 5, 0, 0, 800, 600, 5, 12054, 16986, 12204, 85080, 0, 0},
        {"two per row, odd count", 100, 2, 5, 0, 0, 800, 600, 3, 12054, 16986, 24258, 51108, 0, 0},
        {"view turned 90", 100, 1, 5, 0, 90, 800, 600, 5, 16986, 12054, 17136, 60420, 0, 0},
        {"view turned -90", 100, 1, 5, 0, -90, 800, 600, 5, 16986, 12054, 17136, 60420, 0, 0},
        {"page 270 plus view 90", 100, 1, 5, 270, 90, 800, 600, 5, 12054, 16986, 12204, 85080, 0, 0},
        {"page 90, view 180", 100, 1, 1, 90, 180, 800, 600, 1, 16986, 12054, 17136, 12204, 0, 0},
        // Zoom 50: a pixel is 30 twips, the gap 300; the grid is centred in
        // both directions when it is smaller than the window.
        {"centred at zoom 50", 50, 1, 1, 0, 0, 800, 600, 1, 12204, 17136, 12504, 17436, 5748, 282},
        {"no pages", 100, 2, 0, 0, 0, 800, 600, 0, 12054, 16986, 24258, 150, 0, 4425},
        {"zoom 200", 200, 1, 3, 0, 0, 800, 600, 3, 11979, 16911, 12054, 50808, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageGeometry g = A4(c.zoom, c.perRow);
        g.viewRotation = c.viewRotation;
        g.Layout(c.pages, c.pageRotation, c.clientW, c.clientH);
        EXPECT_EQ(g.rows, c.rows);
        EXPECT_EQ(g.cellWidth, c.cellW);
        EXPECT_EQ(g.cellHeight, c.cellH);
        EXPECT_EQ(g.totalWidth, c.totalW);
        EXPECT_EQ(g.totalHeight, c.totalH);
        EXPECT_EQ(g.offsetX, c.offsetX);
        EXPECT_EQ(g.offsetY, c.offsetY);
        // PageWidth is the cell less its gap, so it follows the rotated width.
        EXPECT_EQ(g.PageWidth(), g.cellWidth - g.gapX);
    }
}

TEST(PageGeometry, FitModes)
{
    struct Case {
        const char* name;
        WORD mode;
        int zoom, perRow, clientW, clientH, expected;
    } cases[] = {
        // zh = 100 * (9000 - 300) / 16836 = 51, zw = (12000 - 300) * 100 / 11904 = 98
        {"fit page takes the smaller", kFitPage, 100, 1, 800, 600, 51},
        // zh = 100 * (30000 - 300) / 16836 = 176, zw = 98
        {"fit page, tall window", kFitPage, 100, 1, 800, 2000, 98},
        // (12000 - 2 * 150) * 100 / (11904 + 150)
        {"fit width, one page", kFitWidth, 100, 1, 800, 600, 97},
        // three gaps: (12000 - 3 * 150) * 100 / (2 * 11904 + 150)
        {"fit width, two pages", kFitWidth, 100, 2, 800, 600, 48},
        // 100 * (9000 - 150) / 16836
        {"fit height", kFitHeight, 100, 1, 800, 600, 52},
        // from zoom 50 (gap 300): 50 * (18000 - 300) / 16836 = 52
        {"fit height from zoom 50", kFitHeight, 50, 1, 800, 600, 52},
        // smaller than the gaps: nothing to apply
        {"fit page in a sliver", kFitPage, 100, 1, 800, 15, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageGeometry g = A4(c.zoom, c.perRow);
        // Layout runs first so the grid holds the zoom, paper and pagesPerRow the fit functions
        // read.
        g.Layout(5, 0, c.clientW, c.clientH);
        int got = c.mode == kFitPage    ? g.FitPageZoom(c.clientW, c.clientH)
                  : c.mode == kFitWidth ? g.FitWidthZoom(c.clientW)
                                        : g.FitHeightZoom(c.clientH);
        // An expected value of 0 only requires a non-positive result, as the sliver case has no
        // room left after the gaps.
        if (c.expected > 0)
            EXPECT_EQ(got, c.expected);
        else
            EXPECT_LE(got, 0);
    }
}

// The tables keep zoom within 5 to 300. Steps past either end stop there, and a wheel turn up from
// 3 lands on 5.
TEST(PageGeometry, ZoomStepsLimitsAndRotation)
{
    struct Step {
        int from;
        bool in;
        int to;
    } steps[] = {{100, true, 110}, {295, true, 300}, {300, true, 300}, {12, false, 5},
                 {5, false, 5},    {16, false, 6},   {100, false, 90}};
    for (const Step& s : steps)
        EXPECT_EQ(PageGeometry::SteppedZoom(s.from, s.in), s.to) << s.from << (s.in ? " in" : " out");

    struct Wheel {
        int from, delta, to;
    } wheels[] = {{100, 120, 125}, {100, -120, 75}, {300, 120, 300}, {300, -120, 250},
                  {260, 120, 300}, {8, -120, 6},    {6, -120, 5},    {3, 120, 5}};
    for (const Wheel& w : wheels)
        EXPECT_EQ(PageGeometry::WheelZoom(w.from, w.delta), w.to) << w.from << " by " << w.delta;

    // Turns accumulate in one direction, so left turns stay negative, and a full turn wraps back
    // to 0.
    int left = 0;
    int right = 0;
    const int lefts[] = {-90, -180, -270, 0};
    const int rights[] = {90, 180, 270, 0};
    for (int i = 0; i < 4; ++i) {
        left = PageGeometry::TurnedRotation(left, -90);
        right = PageGeometry::TurnedRotation(right, 90);
        EXPECT_EQ(left, lefts[i]);
        EXPECT_EQ(right, rights[i]);
    }
    // EffectiveRotation adds the two angles and reduces the sum into 0 to 359: 0 - 90 gives 270,
    // and 90 - 450 = -360 gives 0.
    EXPECT_EQ(PageGeometry::EffectiveRotation(0, -90), 270);
    EXPECT_EQ(PageGeometry::EffectiveRotation(90, -450), 0);
}

TEST(PageGeometry, ScrollDeltas)
{
    PageGeometry g = A4();
    struct Case {
        bool vertical;
        int action, count, expected;
    } cases[] = {
        {true, SB_LINEDOWN, 3, 675}, {true, SB_LINEUP, 3, -675},   {false, SB_LINERIGHT, 3, 225},
        {false, SB_LINELEFT, 3, -225}, {true, SB_PAGEDOWN, 1, 9000}, {false, SB_PAGEUP, 1, -9000},
        {true, SB_THUMBTRACK, 1, 700}, {true, kScrollPixels, -20, -300}, {true, SB_THUMBPOSITION, 1, 0},
        {true, SB_TOP, 1, 0},          {true, SB_ENDSCROLL, 1, 0},
    };
    // With arguments 9000, 1000 and 1700, a page step is 9000 and the thumb delta is 1700 - 1000 =
    // 700. A pixel scroll of -20 becomes -20 * 15 = -300. Vertical lines are 225 each.
    for (const Case& c : cases)
        EXPECT_EQ(g.ScrollDelta(c.vertical, c.action, c.count, 9000, 1000, 1700), c.expected)
            << "action " << c.action;
}

TEST(PageGeometry, ZoomKeepsThePageAtTheTop)
{
    // 500 twips into the third page at zoom 100, then zoom 200 (cell 16911).
    int position = 2 * 16986 + 500;
    // The row index and the offset inside the row carry over from the old cell height to the new
    // one.
    EXPECT_EQ(PageGeometry::KeptPosition(position, 16986, 16911, 50808, 4500), 2 * 16911 + 500);
    // ... limited to what the grid allows
    EXPECT_EQ(PageGeometry::KeptPosition(position, 16986, 16911, 30000, 4500), 25500);
    EXPECT_EQ(PageGeometry::KeptPosition(position, 16986, 16911, 3000, 4500), 0);
}

// Pages are numbered from 1. At zoom 50 a 600-pixel window is 18000 twips, more than the 17136
// row, so the second row's pages 3 and 4 count. 500 pixels, or 15000 twips, shows only the first
// row.
TEST(PageGeometry, StatusPageRange)
{
    struct Case {
        const char* name;
        int zoom, perRow, pages, hp, vp, clientW, clientH, first, last;
    } cases[] = {
        // the first two-page row of five pages, window lower than a row
        {"first double row", 50, 2, 5, 0, 0, 600, 500, 1, 2},
        {"first and part of the second row", 50, 2, 5, 0, 0, 600, 600, 1, 4},
        {"second page at the top", 100, 1, 5, 0, 16986 + 150, 800, 600, 2, 2},
        {"limited to the count", 50, 1, 2, 0, 0, 800, 2000, 1, 2},
        {"narrow window, second column not shown", 100, 2, 5, 0, 0, 800, 600, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageGeometry g = A4(c.zoom, c.perRow);
        g.Layout(c.pages, 0, c.clientW, c.clientH);
        int first = -1;
        int last = -1;
        g.VisiblePages(c.hp, c.vp, c.clientW, c.clientH, c.pages, &first, &last);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
    }
}

TEST(PageGeometry, PreviousAndNextPage)
{
    PageGeometry g = A4();
    g.Layout(5, 0, 800, 600); // a window 9000 twips high, cells 16986
    // The next position is the top of the following page box, the first gap plus one cell.
    EXPECT_EQ(g.NextPagePosition(0, 600), 150 + 16986);
    EXPECT_EQ(g.NextPagePosition(150 + 16986, 600), 150 + 2 * 16986);
    EXPECT_EQ(g.PreviousPagePosition(150 + 2 * 16986), 150 + 16986);
    EXPECT_EQ(g.PreviousPagePosition(150 + 16986), 150);
    // At the first page there is nothing earlier, so the position stays put.
    EXPECT_EQ(g.PreviousPagePosition(150), 150);
    EXPECT_FALSE(g.HasPreviousRow(150));
    EXPECT_TRUE(g.HasPreviousRow(150 + 16986));
    EXPECT_TRUE(g.HasNextRow(0, 600));
    // 85080 - 9000 is the furthest scroll, so no row lies below.
    EXPECT_FALSE(g.HasNextRow(85080 - 9000, 600)) << "at the end";

    PageGeometry oneRow = A4(100, 2);
    oneRow.Layout(2, 0, 800, 600);
    EXPECT_FALSE(oneRow.HasPreviousRow(0));
    EXPECT_FALSE(oneRow.HasNextRow(0, 600));
}

TEST(PageGeometry, Conversions)
{
    PageGeometry g = A4(100, 2);
    g.Layout(5, 0, 800, 600);
    // 20 pixels in: 150 twips inside the first page.
    PageHit hit = g.WindowToPage(20, 20, 0, 0);
    EXPECT_TRUE(hit.onPage);
    EXPECT_EQ(hit.page, 0);
    EXPECT_EQ(hit.point.x, 150);
    EXPECT_EQ(hit.point.y, 150);
    // Second column, second row.
    hit = g.WindowToPage(20, 20, 12054, 16986);
    EXPECT_TRUE(hit.onPage);
    // Scrolled one cell right and one cell down, the point is row 1, column 1, which is index 1 *
    // 2 + 1 = 3.
    EXPECT_EQ(hit.page, 3);
    // The empty last cell of an odd count is a page index equal to the count.
    hit = g.WindowToPage(20, 20, 12054, 2 * 16986);
    EXPECT_TRUE(hit.onPage);
    EXPECT_EQ(hit.page, 5);
    // In the gap below a page's bottom edge.
    hit = g.WindowToPage(20, 16986 / 15 + 5, 0, 0);
    EXPECT_FALSE(hit.onPage);

    POINT origin = {0, 0};
    // Page 1 is the second column, so x = (12054 + 150) / 15 and y = 150 / 15 = 10.
    POINT p = g.PageToWindow(1, origin, 0, 0);
    EXPECT_EQ(p.x, (12054 + 150) / 15);
    EXPECT_EQ(p.y, 10);
    // Page 2 opens row 1. A 1500-twip rectangle spans 150 / 15 = 10 to 1650 / 15 = 110, shifted up
    // by the vertical scroll of 1000.
    RECT r = g.PageRectToWindow(2, RECT{0, 0, 1500, 1500}, 0, 1000);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, (16986 + 150 - 1000) / 15);
    EXPECT_EQ(r.right, 110);
    POINT d = g.PageToDocument(3, POINT{100, 200});
    EXPECT_EQ(d.x, 150 + 12054 + 100);
    EXPECT_EQ(d.y, 150 + 16986 + 200);
    // A point beyond the grid is clamped to its totals.
    d = g.PageToDocument(3, POINT{100000, 100000});
    EXPECT_EQ(d.x, g.totalWidth);
    EXPECT_EQ(d.y, g.totalHeight);
}

TEST(PageGeometry, VisibleCells)
{
    PageGeometry g = A4(50, 2);
    // The 18000-twip window covers row 0 and part of row 1.
    g.Layout(5, 0, 600, 600); // zoom 50: cells 12204 x 17136, window 18000 twips
    EXPECT_EQ(g.VisibleCellPages(0, 0, 600, 600, 5), (std::vector<int>{0, 1, 2, 3}));
    // Scrolled to the top of row 2, only page 4 is listed, because index 5 is the empty cell of an
    // odd count.
    EXPECT_EQ(g.VisibleCellPages(0, 300 + 2 * 17136, 600, 300, 5), (std::vector<int>{4})) << "no empty last cell";
    PageGeometry narrow = A4(100, 2);
    narrow.Layout(5, 0, 400, 300);
    // 12204 is the second column's page edge, 150 + 12054. A 400 x 300 pixel window, 6000 x 4500
    // twips, shows only page 1.
    EXPECT_EQ(narrow.VisibleCellPages(12204, 0, 400, 300, 5), (std::vector<int>{1}));
}

} // namespace
