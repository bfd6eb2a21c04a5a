// The text index's search and selection rules on pages of known text and
// boxes: every character is 8 points wide on a 10-point pitch, lines are 12
// points high on a 20-point pitch from y = 700 downwards.
#include "support/ZeloTest.h"

#include "engines/pdf/PdfTextIndex.h"

namespace {

constexpr int kLeft = 100;
constexpr int kFirstLine = 700;

RECT CharBox(int line, int column)
{
    int left = kLeft + 10 * column;
    int bottom = kFirstLine - 20 * line;
    return {left, bottom, left + 8, bottom + 12};
}

class FakePages : public PageTextSource {
public:
    FakePages(std::initializer_list<std::vector<std::u16string>> pages) : pages_(pages) {}
    int TextPageCount() override { return static_cast<int>(pages_.size()); }
    bool ExtractPageText(int page, PageText& text) override
    {
        ++extractions;
        const auto& lines = pages_[static_cast<size_t>(page)];
        for (size_t l = 0; l < lines.size(); ++l) {
            for (size_t c = 0; c < lines[l].size(); ++c)
                text.Append(lines[l][c], CharBox(static_cast<int>(l), static_cast<int>(c)));
            if (!lines[l].empty())
                text.EndSpan();
        }
        text.Finish();
        return true;
    }
    bool GetPageTextBox(int page, RECT& box) override
    {
        if (page < 0 || page >= TextPageCount())
            return false;
        box = {0, 0, 612, 792};
        return true;
    }
    int extractions = 0;

private:
    std::vector<std::vector<std::u16string>> pages_;
};

// The index of the hit's first box among the page's characters, from its
// left edge (all test hits start on line 0 or a known line).
int HitColumn(const TextHits* hits)
{
    return hits ? (hits->rects[0].left - kLeft) / 10 : -1;
}

TEST(PdfTextIndex, MatchingSkipsSpacesAndLineFeedsOnBothSides)
{
    FakePages pages{{u"x a b y", u"xcdy"}};
    PdfTextIndex index(&pages);
    index.Reset(1);
    struct Case {
        const char16_t* text;
        bool found;
        int column;
    } cases[] = {
        {u"ab", true, 2},       // "a b" on the page
        {u"c d", true, 1},      // "cd" on the page, found at column 1 of line 1
        {u"  ab\n", true, 2},   // trimmed
        {u"yxc", true, 6},      // across the line end
        {u"c  d   y", true, 1}, // blanks need no room at the page end
        {u"abz", false, 0},
        {u"   ", false, 0},
        {u"", false, 0},
    };
    for (const Case& c : cases) {
        index.Reset(1);
        TextHits* hits = index.FindNext(c.text, 0, FALSE);
        EXPECT_EQ(hits != nullptr, c.found) << zelotest::Narrow(c.text);
        if (hits && c.found) {
            EXPECT_EQ(HitColumn(hits), c.column) << zelotest::Narrow(c.text);
        }
    }
    EXPECT_EQ(index.FindNext(u"ab", 1, FALSE), nullptr) << "page out of range";
    EXPECT_EQ(index.FindNext(u"ab", -1, FALSE), nullptr);
}

TEST(PdfTextIndex, CaseFolding)
{
    FakePages pages{{u"say Hello and hello"}};
    PdfTextIndex index(&pages);
    index.Reset(1);
    TextHits* hits = index.FindNext(u"HELLO", 0, FALSE);
    ASSERT_NE(hits, nullptr);
    EXPECT_EQ(HitColumn(hits), 4);
    EXPECT_EQ(hits->text, u"HELLO");
    hits = index.FindNext(u"HELLO", 0, FALSE);
    ASSERT_NE(hits, nullptr);
    EXPECT_EQ(HitColumn(hits), 14);

    index.Reset(1);
    EXPECT_EQ(index.FindNext(u"HELLO", 0, TRUE), nullptr);
    index.Reset(1);
    hits = index.FindNext(u"hello", 0, TRUE);
    ASSERT_NE(hits, nullptr);
    EXPECT_EQ(HitColumn(hits), 14);
}

TEST(PdfTextIndex, RepeatedSearchesWalkThePageAndStop)
{
    FakePages pages{{u"one two one"}, {u"one"}};
    PdfTextIndex index(&pages);
    index.Reset(2);
    EXPECT_EQ(HitColumn(index.FindNext(u"one", 0, FALSE)), 0);
    EXPECT_EQ(HitColumn(index.FindNext(u"one", 0, FALSE)), 8);
    EXPECT_EQ(index.FindNext(u"one", 0, FALSE), nullptr);
    // The caller moves to the next page, which starts from its beginning.
    EXPECT_EQ(HitColumn(index.FindNext(u"one", 1, FALSE)), 0);
    // Coming back to a page that is not the search page starts it afresh.
    EXPECT_EQ(HitColumn(index.FindNext(u"one", 0, FALSE)), 0);
    // Forgetting the position lets the same page start over.
    EXPECT_EQ(HitColumn(index.FindNext(u"one", 0, FALSE)), 8);
    index.ForgetSearchPosition();
    EXPECT_EQ(HitColumn(index.FindNext(u"one", 0, FALSE)), 0);
    EXPECT_EQ(pages.extractions, 2) << "each page is extracted once";
}

TEST(PdfTextIndex, BackwardSearch)
{
    FakePages pages{{u"aa"}, {u"ab x a"}};
    PdfTextIndex index(&pages);
    index.Reset(2);
    // Two equal letters: index 1, then 0, then nothing.
    EXPECT_EQ(HitColumn(index.FindPrevious(u"a", 0, FALSE)), 1);
    EXPECT_EQ(HitColumn(index.FindPrevious(u"a", 0, FALSE)), 0);
    EXPECT_EQ(index.FindPrevious(u"a", 0, FALSE), nullptr);
    // A later candidate that runs off the page ("a" at the end) does not end
    // a backward search: the earlier "ab" is still found.
    EXPECT_EQ(HitColumn(index.FindPrevious(u"ab", 1, FALSE)), 0);
    // Forward then backward on the same page: the hit before the last one.
    index.Reset(2);
    EXPECT_EQ(HitColumn(index.FindNext(u"a", 1, FALSE)), 0);
    EXPECT_EQ(HitColumn(index.FindNext(u"a", 1, FALSE)), 5);
    EXPECT_EQ(HitColumn(index.FindPrevious(u"a", 1, FALSE)), 0);
}

TEST(PdfTextIndex, HitsGetOneRectanglePerLine)
{
    FakePages pages{{u"the end of li", u"ne start"}};
    PdfTextIndex index(&pages);
    index.Reset(1);
    TextHits* hits = index.FindNext(u"of line", 0, FALSE);
    ASSERT_NE(hits, nullptr);
    ASSERT_EQ(hits->Count(), 2);
    EXPECT_EQ(hits->pages[0], 0);
    EXPECT_EQ(hits->pages[1], 0);
    RECT first = hits->rects[0];
    RECT second = hits->rects[1];
    EXPECT_EQ(first.left, CharBox(0, 8).left);     // "o"
    EXPECT_EQ(first.right, CharBox(0, 12).right);  // "i"
    EXPECT_EQ(first.top, CharBox(0, 0).top);
    EXPECT_EQ(second.left, CharBox(1, 0).left);    // "n"
    EXPECT_EQ(second.right, CharBox(1, 1).right);  // "e"
    EXPECT_EQ(second.top, CharBox(1, 0).top);
    EXPECT_EQ(hits->text, u"of line");
}

TEST(PdfTextIndex, TextInAreaAcrossPages)
{
    FakePages pages({{u"page one top", u"page one low"},
                     {u"two top", u"two low"},
                     {u"three top", u"three low"},
                     {u"four top", u"four low"}});
    PdfTextIndex index(&pages);
    index.Reset(4);
    std::u16string text;
    // From between the lines of page 2 (index 1) to between the lines of
    // page 4: the lower part of page 2, all of page 3, the upper part of 4.
    int between = kFirstLine - 4;
    ASSERT_TRUE(index.GetTextInArea(1, 3, 0, between, 612, between, text));
    EXPECT_EQ(text, u"two low\nthree top\nthree low\nfour top");
    // The pages given the other way round give the same text.
    ASSERT_TRUE(index.GetTextInArea(3, 1, 612, between, 0, between, text));
    EXPECT_EQ(text, u"two low\nthree top\nthree low\nfour top");

    // One page, corners in any order; only whole characters touched.
    RECT o = CharBox(0, 5);
    ASSERT_TRUE(index.GetTextInArea(0, 0, o.right + 1, 800, o.left, 0, text));
    EXPECT_EQ(text, u"o\no");
    ASSERT_TRUE(index.GetTextInArea(0, 0, 700, 10, 800, 20, text));
    EXPECT_EQ(text, u"");
    EXPECT_FALSE(index.GetTextInArea(0, 4, 0, 0, 612, 792, text));
}

TEST(PdfTextIndex, PageTextKeepsOneBoxPerUnit)
{
    PageText t;
    RECT box = {1, 2, 3, 4};
    t.Append(u'\t', box);
    t.Append(1, box);
    t.Append(u'A', box);
    t.EndSpan();
    t.Finish();
    EXPECT_EQ(t.chars, std::u16string(u"  A\n", 4) + std::u16string(1, u'\0'));
    EXPECT_EQ(t.n(), 5);
    EXPECT_EQ(t.Length(), 4);
    ASSERT_EQ(t.boxes.size(), 5u);
    EXPECT_TRUE(IsEmptyBox(t.boxes[3]));
    EXPECT_TRUE(IsEmptyBox(t.boxes[4]));
}

TEST(PdfTextIndex, SameLineRule)
{
    RECT a = {0, 100, 10, 112};
    struct Case {
        RECT b;
        bool same;
    } cases[] = {
        {{20, 100, 30, 112}, true},  // equal extents
        {{20, 105, 30, 120}, true},  // top inside
        {{20, 90, 30, 101}, true},   // bottom inside
        {{20, 112, 30, 124}, false}, // touching above
        {{20, 88, 30, 100}, false},  // touching below
        {{20, 90, 30, 130}, true},   // containing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BoxesOnSameLine(a, c.b), c.same) << c.b.top << ".." << c.b.bottom;
        EXPECT_EQ(BoxesOnSameLine(c.b, a), c.same) << c.b.top << ".." << c.b.bottom;
    }
}

TEST(PdfTextIndex, NearestCharacterAndIsOverText)
{
    FakePages pages{{u"ab", u"c"}, {}};
    PdfTextIndex index(&pages);
    index.Reset(2);
    RECT b = CharBox(0, 1);
    EXPECT_EQ(index.NearestCharacter(0, b.left + 2, b.top + 2), 1);
    EXPECT_TRUE(index.IsOverText(0, b.left + 2, b.top + 2));
    // Half way between "a" and "b" the first in text order wins.
    RECT a = CharBox(0, 0);
    int middle = (a.left + a.right) / 2 + 5;
    EXPECT_EQ(index.NearestCharacter(0, middle, (a.top + a.bottom) / 2), 0);
    EXPECT_FALSE(index.IsOverText(0, 500, 100)) << "nearest is \"c\", far away";
    EXPECT_EQ(index.NearestCharacter(1, 0, 0), -1) << "a page without text";
    EXPECT_FALSE(index.IsOverText(1, 0, 0));
    EXPECT_FALSE(index.IsOverText(5, 0, 0));
}

TEST(PdfTextIndex, SelectionOnOnePage)
{
    FakePages pages{{u"hello world", u"next line"}};
    PdfTextIndex index(&pages);
    index.Reset(1);
    auto centre = [](RECT r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; };

    // Without an anchor the first extension only anchors.
    POINT w = centre(CharBox(0, 6));
    EXPECT_EQ(index.ExtendSelection(0, w.x, w.y), nullptr);
    // Forward: from the anchor up to, not including, the end character.
    POINT e = centre(CharBox(1, 4));
    TextHits* hits = index.ExtendSelection(0, e.x, e.y);
    ASSERT_NE(hits, nullptr);
    EXPECT_EQ(hits->text, u"world\nnext");
    ASSERT_EQ(hits->Count(), 2);
    EXPECT_EQ(hits->rects[0].left, CharBox(0, 6).left);
    EXPECT_EQ(hits->rects[0].right, CharBox(0, 10).right);
    EXPECT_EQ(hits->rects[1].left, CharBox(1, 0).left);
    EXPECT_EQ(hits->rects[1].right, CharBox(1, 3).right);

    // Backward: from the end up to and including the anchor.
    ASSERT_TRUE(index.BeginSelection(0, w.x, w.y));
    EXPECT_EQ(index.GetHits()->Count(), 0);
    POINT h = centre(CharBox(0, 0));
    hits = index.ExtendSelection(0, h.x, h.y);
    ASSERT_NE(hits, nullptr);
    EXPECT_EQ(hits->text, u"hello w");
    EXPECT_EQ(hits->Count(), 1);
    EXPECT_EQ(index.ExtendSelection(3, h.x, h.y), nullptr) << "invalid page";
    index.ClearHits();
    EXPECT_EQ(index.GetHits()->Count(), 0);
    EXPECT_FALSE(index.GetHits()->hasText);
}

TEST(PdfTextIndex, SelectionAcrossPages)
{
    FakePages pages{{u"first page"}, {u"middle"}, {u"last page"}};
    PdfTextIndex index(&pages);
    index.Reset(3);
    RECT start = CharBox(0, 6);
    RECT end = CharBox(0, 4);
    ASSERT_TRUE(index.BeginSelection(0, start.left + 1, start.top + 1));
    TextHits* hits = index.ExtendSelection(2, end.left + 1, end.top + 1);
    ASSERT_NE(hits, nullptr);
    // The earlier page from the anchor to its end, the middle page whole,
    // the later page up to the end character; a line feed between pages.
    EXPECT_EQ(hits->text, u"page\n\nmiddle\n\nlast");
    ASSERT_EQ(hits->Count(), 3);
    EXPECT_EQ(hits->pages[0], 0);
    EXPECT_EQ(hits->pages[1], 1);
    EXPECT_EQ(hits->pages[2], 2);
    // Anchored on the later page, extending back gives the same characters.
    ASSERT_TRUE(index.BeginSelection(2, end.left + 1, end.top + 1));
    hits = index.ExtendSelection(0, start.left + 1, start.top + 1);
    ASSERT_NE(hits, nullptr);
    EXPECT_EQ(hits->text, u"page\n\nmiddle\n\nlast");
}

// The character under the end of a drag is selected when the drag covers
// more than half of it, whichever way the drag goes and on which page it
// ends; the anchor's character follows the rules above.
TEST(PdfTextIndex, TheCharacterUnderTheDragEndCountsWhenMoreThanHalfIsCovered)
{
    FakePages pages{{u"hello world"}, {u"next page"}};
    PdfTextIndex index(&pages);
    index.Reset(2);
    // x inside a character box 8 points wide: 2 is its left part, 6 its right.
    auto at = [](int column, int inside) {
        RECT b = CharBox(0, column);
        return POINT{b.left + inside, (b.top + b.bottom) / 2};
    };
    struct Case {
        const char* name;
        int endPage;
        POINT end;
        const char16_t* text;
    } cases[] = {
        {"forward, ending in the left part of \"l\"", 0, at(9, 2), u"wor"},
        {"forward, ending in the right part of \"l\"", 0, at(9, 6), u"worl"},
        {"forward, ending right of the last character", 0, at(10, 7), u"world"},
        {"back, ending in the left part of \"e\"", 0, at(1, 1), u"ello w"},
        {"back, ending in the right part of \"e\"", 0, at(1, 6), u"llo w"},
        {"onto the next page, left part of \"x\"", 1, at(2, 2), u"world\n\nne"},
        {"onto the next page, right part of \"x\"", 1, at(2, 6), u"world\n\nnex"},
    };
    const POINT anchor = at(6, 4); // the middle of "w"
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(index.BeginSelection(0, anchor.x, anchor.y));
        TextHits* hits = index.ExtendSelection(c.endPage, c.end.x, c.end.y);
        ASSERT_NE(hits, nullptr);
        EXPECT_EQ(hits->text, c.text);
    }
}

} // namespace
