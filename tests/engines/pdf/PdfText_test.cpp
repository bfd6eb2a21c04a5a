// Text extracted from generated PDFs with known Latin and Chinese text:
// search, hits on the page, text in an area, selection.
#include "support/ZeloTest.h"

#include "tests/engines/pdf/PdfTestFiles.h"
#include "tests/engines/pdf/PdfTestSupport.h"

using pdftest::DocSpec;
using pdftest::LatinText;
using pdftest::PageSpec;

namespace {

// Lines of 12-point Helvetica starting at x = 72; their baselines at
// y = 700, 680, 660, 640.
DocSpec LatinDocument()
{
    DocSpec spec;
    PageSpec page;
    page.content = LatinText(12, 72, 700, "Hello World") + LatinText(12, 72, 680, "the end of li") +
                   LatinText(12, 72, 660, "ne start") + LatinText(12, 72, 640, "hello again");
    spec.pages.push_back(page);
    return spec;
}

// Each test builds a PDF from a spec with `builder`, then opens those bytes into `doc`; every
// `doc` call below depends on `Open` having succeeded.
class PdfText : public ::testing::Test {
protected:
    void Open(const DocSpec& spec)
    {
        std::vector<unsigned char> bytes = builder.Build(spec);
        // An empty byte vector means the build failed, and `builder.Error()` gives the reason.
        ASSERT_FALSE(bytes.empty()) << builder.Error();
        ASSERT_TRUE(pdftest::OpenBytes(doc, bytes));
    }
    pdftest::PdfBuilder builder;
    PdfDocument doc;
};

// A hit rectangle lies on the line of the given baseline (12-point text).
void ExpectOnLine(const RECT& r, int baseline, const char* what)
{
    // In these hit rectangles `top` holds the lower y and `bottom` the upper y. For baseline 700
    // this accepts a top from 695 to 700, which leaves room for descenders, and a bottom from 707
    // to 713.
    EXPECT_LE(r.top, baseline) << what;
    EXPECT_GE(r.top, baseline - 5) << what;
    EXPECT_GE(r.bottom, baseline + 7) << what;
    EXPECT_LE(r.bottom, baseline + 13) << what;
}

TEST_F(PdfText, LatinSearchFindsEachOccurrenceWhereItIs)
{
    Open(LatinDocument());
    // With case ignored, the first hit is "Hello" on the 700 baseline, starting at x = 72.
    TextHits* hits = doc.FindNext(u"HELLO", 0, FALSE);
    ASSERT_NE(hits, nullptr);
    ASSERT_EQ(hits->Count(), 1);
    ExpectOnLine(hits->rects[0], 700, "first hello");
    EXPECT_NEAR(hits->rects[0].left, 72, 1);
    // "Hello" is about 28 points wide in 12-point Helvetica.
    EXPECT_NEAR(hits->rects[0].right - hits->rects[0].left, 28, 3);

    // A repeated search on the same page goes on after the last hit. It finds the "hello" at 640,
    // and after that there is nothing more.
    hits = doc.FindNext(u"HELLO", 0, FALSE);
    ASSERT_NE(hits, nullptr);
    ExpectOnLine(hits->rects[0], 640, "second hello");
    EXPECT_EQ(doc.FindNext(u"HELLO", 0, FALSE), nullptr);

    // With case matched, only the lowercase line at 640 qualifies.
    hits = doc.FindNext(u"hello", 0, TRUE);
    ASSERT_NE(hits, nullptr);
    ExpectOnLine(hits->rects[0], 640, "matching case");
    EXPECT_EQ(doc.FindNext(u"hello", 0, TRUE), nullptr);

    EXPECT_EQ(doc.FindNext(u"absent", 0, FALSE), nullptr);
    // The document has one page, so page 1 is out of range and gives no hit.
    EXPECT_EQ(doc.FindNext(u"hello", 1, FALSE), nullptr);
}

TEST_F(PdfText, HitAcrossALineEndAndSpacesIgnored)
{
    Open(LatinDocument());
    // The words "of line" span two lines, "of li" at 680 and "ne" at 660, so the hit has one
    // rectangle per line.
    TextHits* hits = doc.FindNext(u"of line", 0, FALSE);
    ASSERT_NE(hits, nullptr);
    ASSERT_EQ(hits->Count(), 2);
    ExpectOnLine(hits->rects[0], 680, "of li");
    ExpectOnLine(hits->rects[1], 660, "ne");
    EXPECT_NEAR(hits->rects[1].left, 72, 1);
    // Spaces on the page are skipped when matching, so "HelloWorld" matches "Hello World".
    EXPECT_NE(doc.FindNext(u"HelloWorld", 0, FALSE), nullptr);
    // Blanks in the search text need no room on the page, even at its end.
    hits = doc.FindNext(u"h e l l o a g a i n", 0, FALSE);
    ASSERT_NE(hits, nullptr);
    ExpectOnLine(hits->rects[0], 640, "hello again");
}

TEST_F(PdfText, TextInAreaAndOverText)
{
    Open(LatinDocument());
    std::u16string text;
    // The area covers the whole 612 by 792 page. The text comes back line by line from top to
    // bottom, joined by line feeds.
    ASSERT_TRUE(doc.GetTextInArea(0, 0, 0, 0, 612, 792, 1, text));
    EXPECT_EQ(text, u"Hello World\nthe end of li\nne start\nhello again");
    // Only the middle two lines.
    ASSERT_TRUE(doc.GetTextInArea(0, 0, 0, 655, 612, 690, 1, text));
    EXPECT_EQ(text, u"the end of li\nne start");

    TextHits* hits = doc.FindNext(u"World", 0, FALSE);
    ASSERT_NE(hits, nullptr);
    RECT r = hits->rects[0];
    // The centre of the "World" hit is over text. The point (500, 300) lies far from every line.
    EXPECT_TRUE(doc.IsOverText(0, (r.left + r.right) / 2, (r.top + r.bottom) / 2));
    EXPECT_FALSE(doc.IsOverText(0, 500, 300));
}

TEST_F(PdfText, SelectionBetweenTwoPoints)
{
    Open(LatinDocument());
    // From inside "World" (line 1) to the start of "start" (line 3).
    TextHits* world = doc.FindNext(u"World", 0, FALSE);
    ASSERT_NE(world, nullptr);
    RECT w = world->rects[0];
    TextHits* start = doc.FindNext(u"start", 0, FALSE);
    ASSERT_NE(start, nullptr);
    RECT s = start->rects[0];
    // The anchor is 5 points into "W". The end is 2 points into "start", too little of its "s" to
    // count, so the text stops at "ne " and spans three lines.
    ASSERT_TRUE(doc.BeginSelection(0, w.left + 5, (w.top + w.bottom) / 2));
    TextHits* hits = doc.ExtendSelection(0, s.left + 2, (s.top + s.bottom) / 2);
    ASSERT_NE(hits, nullptr);
    EXPECT_EQ(hits->text, u"World\nthe end of li\nne ");
    ASSERT_EQ(hits->Count(), 3);
    ExpectOnLine(hits->rects[0], 700, "World");
    ExpectOnLine(hits->rects[2], 660, "ne");
}

// A drag that ends inside a character takes it when it covers more than
// half of it, in Latin and in Chinese text.
TEST_F(PdfText, ADragEndingInsideACharacterTakesItWhenMoreThanHalfIsCovered)
{
    DocSpec spec;
    spec.cjk = true;
    PageSpec page;
    page.content = LatinText(24, 72, 700, "Hello World") + builder.CjkText(24, 72, 640, u"中文测试文档");
    // `CjkText` gives empty content when its font is missing, so the test stops here.
    ASSERT_FALSE(page.content.empty()) << "the font of fonts-wqy-microhei is missing";
    spec.pages.push_back(page);
    Open(spec);
    struct Case {
        const char16_t* first; // the drag starts in the middle of this character
        const char16_t* last;  // and ends inside this one
        double at;             // this far across it
        const char16_t* text;
    } cases[] = {
        {u"H", u"W", 0.25, u"Hello "},  {u"H", u"W", 0.75, u"Hello W"},
        {u"中", u"试", 0.25, u"中文测"}, {u"中", u"试", 0.75, u"中文测试"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(zelotest::Narrow(c.last) + " at " + std::to_string(c.at));
        // Forgetting the position makes each search start from the top of the page rather than
        // after the previous hit.
        doc.ForgetSearchPosition();
        TextHits* found = doc.FindNext(c.first, 0, TRUE);
        ASSERT_NE(found, nullptr);
        const RECT first = found->rects[0];
        doc.ForgetSearchPosition();
        found = doc.FindNext(c.last, 0, TRUE);
        ASSERT_NE(found, nullptr);
        const RECT last = found->rects[0];
        // The end character must be wider than 8 points so that, after the int truncation, 0.25
        // and 0.75 land on different sides of its middle. For a 24-point-wide glyph they give
        // offsets of 6 and 18.
        ASSERT_GT(last.right - last.left, 8);
        ASSERT_TRUE(doc.BeginSelection(0, (first.left + first.right) / 2, (first.top + first.bottom) / 2));
        TextHits* hits = doc.ExtendSelection(0, last.left + static_cast<int>((last.right - last.left) * c.at),
                                             (last.top + last.bottom) / 2);
        ASSERT_NE(hits, nullptr);
        EXPECT_EQ(hits->text, c.text);
    }
}

TEST_F(PdfText, ChineseText)
{
    DocSpec spec;
    spec.cjk = true;
    PageSpec page;
    page.content = builder.CjkText(24, 72, 700, u"中文测试文档") + builder.CjkText(24, 72, 650, u"电子印章") +
                   LatinText(12, 72, 600, "mixed: ABC");
    ASSERT_FALSE(page.content.empty()) << "the font of fonts-wqy-microhei is missing";
    spec.pages.push_back(page);
    Open(spec);

    std::u16string text;
    // Chinese and Latin lines come back in top-down order, joined by line feeds.
    ASSERT_TRUE(doc.GetTextInArea(0, 0, 0, 0, 612, 792, 1, text));
    EXPECT_EQ(text, u"中文测试文档\n电子印章\nmixed: ABC");

    TextHits* hits = doc.FindNext(u"测试", 0, FALSE);
    ASSERT_NE(hits, nullptr);
    ASSERT_EQ(hits->Count(), 1);
    // Two 24-point characters from x = 72 + 2 x 24.
    EXPECT_NEAR(hits->rects[0].left, 120, 2);
    EXPECT_NEAR(hits->rects[0].right, 168, 2);
    EXPECT_EQ(hits->text, u"测试");
    // The blank in the search text is ignored, so "电子 印章" matches the line at 650 from x = 72.
    hits = doc.FindNext(u"电子 印章", 0, FALSE);
    ASSERT_NE(hits, nullptr);
    EXPECT_NEAR(hits->rects[0].left, 72, 2);
    // The page has only one "印章", so the doubled text is not found.
    EXPECT_EQ(doc.FindNext(u"印章印章", 0, FALSE), nullptr);

    // The band from 640 to 680 contains only the line on the 650 baseline.
    ASSERT_TRUE(doc.GetTextInArea(0, 0, 0, 640, 612, 680, 1, text));
    EXPECT_EQ(text, u"电子印章");
}

TEST_F(PdfText, TextInAreaOverPagesTwoToFour)
{
    DocSpec spec;
    // Each of the five pages has a line at y = 700 and a foot line at y = 100.
    for (int i = 1; i <= 5; ++i) {
        PageSpec page;
        page.content = LatinText(12, 72, 700, "top of " + std::to_string(i)) +
                       LatinText(12, 72, 100, "foot of " + std::to_string(i));
        spec.pages.push_back(page);
    }
    Open(spec);
    std::u16string text;
    // For pages 1 to 3 with both corners at y = 400, the result is the text below 400 on page 1,
    // all of page 2 and the text above 400 on page 3.
    ASSERT_TRUE(doc.GetTextInArea(1, 3, 0, 400, 612, 400, 1, text));
    EXPECT_EQ(text, u"foot of 2\ntop of 3\nfoot of 3\ntop of 4");
    // Page index 5 is past the last page, index 4, so the whole call fails.
    EXPECT_FALSE(doc.GetTextInArea(1, 5, 0, 0, 612, 792, 1, text));
}

} // namespace
