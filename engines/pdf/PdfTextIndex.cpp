/*
 * Keeps each page's text as code units with one box per unit, extracted through the PageTextSource
 * on first use and cached until Reset, and answers search, drag selection and area-copy queries
 * against it. Find scans for units equal to the needle's first unit and compares the rest while
 * skipping blanks on both sides. It remembers the needle, page and candidate position, so repeated
 * calls step through the hits. Selection stores an anchor character in BeginSelection and rebuilds
 * the hits from it on each ExtendSelection. Searches and selections share the one hits_ object, so
 * each call replaces the previous result, and the returned pointer stays owned by the index.
 */
#include "engines/pdf/PdfTextIndex.h"

#include <algorithm>
#include <cmath>

namespace {

const RECT kEmptyBox = {0, 0, 0, 0};

bool IsBlank(char16_t c)
{
    // Only space and line feed count as blanks; a tab or other whitespace in the search text is
    // compared like any other unit.
    return c == u' ' || c == u'\n';
}

char16_t Upper(char16_t c)
{
    WCHAR buffer[2] = {c, 0};
    // Uppercases a single code unit with the system's case mapping, so case-insensitive matching
    // works unit by unit.
    CharUpperBuffW(buffer, 1);
    return buffer[0];
}

bool SameUnit(char16_t a, char16_t b, BOOL matchCase)
{
    if (a == b)
        return true;
    // With matchCase set only identical units match; otherwise 'a' and 'A' both uppercase to 'A'
    // and match.
    return !matchCase && Upper(a) == Upper(b);
}

std::u16string Trimmed(const WCHAR* text)
{
    // A null text yields an empty string, which Find rejects.
    std::u16string s = text ? std::u16string(text) : std::u16string();
    size_t first = 0;
    while (first < s.size() && IsBlank(s[first]))
        ++first;
    size_t last = s.size();
    while (last > first && IsBlank(s[last - 1]))
        --last;
    // Leading and trailing spaces and line feeds go, so ' a b ' becomes 'a b' with its inner blank
    // kept.
    return s.substr(first, last - first);
}

void Unite(RECT& into, const RECT& box)
{
    // Grows into to the smallest box holding both; AddHitBox replaces an empty last rectangle
    // instead of uniting with it.
    into.left = std::min(into.left, box.left);
    into.top = std::min(into.top, box.top);
    into.right = std::max(into.right, box.right);
    into.bottom = std::max(into.bottom, box.bottom);
}

bool Intersect(const RECT& a, const RECT& b, RECT* out)
{
    // The overlap is half-open like every box here, so boxes that only touch (right 10 against
    // left 10) do not intersect; out may be null when only the answer is needed.
    RECT r = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
    if (r.left >= r.right || r.top >= r.bottom)
        return false;
    if (out)
        *out = r;
    return true;
}

} // namespace

bool IsEmptyBox(const RECT& r)
{
    // Zero or negative width or height counts as empty; span ends and the final zero carry such
    // boxes, and the loops here skip them.
    return r.left >= r.right || r.top >= r.bottom;
}

bool BoxesOnSameLine(const RECT& a, const RECT& b)
{
    auto topInside = [](const RECT& x, const RECT& y) { return x.top >= y.top && x.top < y.bottom; };
    auto bottomInside = [](const RECT& x, const RECT& y) { return x.bottom > y.top && x.bottom <= y.bottom; };
    // True when either box's top lies in the other's [top, bottom) or either bottom lies in (top,
    // bottom]; boxes spanning y 0-10 and 10-20 only touch and are not on one line, while 10-20 and
    // 15-25 are.
    return topInside(a, b) || topInside(b, a) || bottomInside(a, b) || bottomInside(b, a);
}

// --- PageText ----------------------------------------------------------------

void PageText::Append(char16_t c, const RECT& box)
{
    // Control codes, including a line feed passed here, become spaces, so a line feed given to
    // Append is not treated as a span end.
    chars.push_back(c < 32 ? u' ' : c);
    boxes.push_back(box);
}

void PageText::EndSpan()
{
    chars.push_back(u'\n');
    // The empty box keeps chars and boxes the same length and makes AddHitBox and the selection
    // code skip the span end.
    boxes.push_back(kEmptyBox);
}

void PageText::Finish()
{
    // Length and the search loops count on this zero being the last unit; GetPageText calls Finish
    // when the source did not add it.
    chars.push_back(0);
    boxes.push_back(kEmptyBox);
}

// --- PdfTextIndex ------------------------------------------------------------

PdfTextIndex::PdfTextIndex(PageTextSource* source) : source_(source) {}

void PdfTextIndex::Reset(int pageCount)
{
    pages_.clear();
    tried_.clear();
    // A count of zero or less leaves both tables empty, so IsValidPage rejects every page until
    // the next Reset.
    if (pageCount > 0) {
        pages_.resize(static_cast<size_t>(pageCount));
        tried_.assign(static_cast<size_t>(pageCount), false);
    }
    hits_.Clear();
    // Clearing the anchor makes the next ExtendSelection start a new selection rather than extend
    // one from the previous document.
    anchorPage_ = anchorIndex_ = endPage_ = endIndex_ = -1;
    searchText_.clear();
    hasSearchText_ = false;
    searchPage_ = -1;
    searchPosition_ = -1;
}

const PageText* PdfTextIndex::GetPageText(int page)
{
    if (!IsValidPage(page))
        return nullptr;
    size_t i = static_cast<size_t>(page);
    if (!pages_[i] && !tried_[i]) {
        // A page that cannot be read is tried once, like any other page.
        tried_[i] = true;
        auto text = std::make_unique<PageText>();
        // The text object is kept only when extraction succeeds; on failure it is dropped and the
        // page returns null until Reset.
        if (source_ && source_->ExtractPageText(page, *text)) {
            if (text->chars.empty() || text->chars.back() != 0)
                text->Finish();
            pages_[i] = std::move(text);
        }
    }
    return pages_[i].get();
}

void PdfTextIndex::ForgetSearchPosition()
{
    searchPage_ = -1;
    searchPosition_ = -1;
}

TextHits* PdfTextIndex::FindNext(const WCHAR* text, int page, BOOL matchCase)
{
    return Find(text, page, matchCase, true);
}

TextHits* PdfTextIndex::FindPrevious(const WCHAR* text, int page, BOOL matchCase)
{
    return Find(text, page, matchCase, false);
}

TextHits* PdfTextIndex::Find(const WCHAR* text, int page, BOOL matchCase, bool forward)
{
    // After trimming, the needle's first unit is never blank, which the candidate scan below
    // depends on.
    std::u16string needle = Trimmed(text);
    if (needle.empty())
        return nullptr;
    const PageText* pt = GetPageText(page);
    int length = static_cast<int>(needle.size());
    // Blanks inside the text match nothing on the page, so only the other
    // units need room there.
    int needed = 0;
    for (char16_t c : needle)
        if (!IsBlank(c))
            ++needed;
    // A page shorter than the needle's non-blank units cannot hold it; for 'a b' (needed 2) a page
    // of one unit returns null.
    if (!pt || pt->Length() < 1 || pt->Length() < needed)
        return nullptr;
    const int n = pt->n();
    const int last = pt->Length(); // index of the final zero

    // A new needle, or the same needle on another page, restarts the page: forward at unit 0,
    // backward at n - needed + 1, so with last 10 and needed 3 the first backward candidate
    // scanned is unit 8.
    if (!hasSearchText_ || needle != searchText_) {
        searchText_ = needle;
        hasSearchText_ = true;
        searchPage_ = page;
        searchPosition_ = forward ? 0 : n - needed + 1;
    } else if (page == searchPage_) {
        // Forward continues after the previous hit; backward uses the
        // previous hit as the exclusive limit.
        if (forward)
            ++searchPosition_;
    } else {
        searchPage_ = page;
        searchPosition_ = forward ? 0 : n - needed + 1;
    }

    for (;;) {
        hits_.Clear();

        // The next candidate: a unit equal to the text's first unit.
        int candidate = -1;
        if (forward) {
            // Forward scans from searchPosition_ inclusive and stops before the final zero.
            for (int i = std::max(searchPosition_, 0); i < last; ++i)
                if (SameUnit(pt->chars[static_cast<size_t>(i)], needle[0], matchCase)) {
                    candidate = i;
                    break;
                }
        } else {
            // Backward starts just below searchPosition_, so the previous hit's own first unit is
            // not found again.
            for (int i = std::min(searchPosition_, last) - 1; i >= 0; --i)
                if (SameUnit(pt->chars[static_cast<size_t>(i)], needle[0], matchCase)) {
                    candidate = i;
                    break;
                }
        }
        if (candidate < 0)
            return nullptr;
        // The candidate is stored before matching so that the next FindNext or FindPrevious
        // continues from it.
        searchPosition_ = candidate;

        // A candidate that cannot hold the text, or whose comparison runs off
        // the page, ends a forward search (every later candidate has even
        // less text after it); backward, earlier candidates may still match.
        bool matched = false;
        if (last - candidate >= needed) {
            hits_.pages.push_back(page);
            // The first unit's box opens the hit's first rectangle; if that box is empty,
            // AddHitBox replaces it with the next matched box.
            hits_.rects.push_back(pt->boxes[static_cast<size_t>(candidate)]);
            bool closeLine = false;
            int t = 1;
            // t walks the needle and p the page, both skipping blanks, so 'a b' matches 'ab', 'a
            // b' and 'a', line feed, 'b' on the page, and 'ab' matches 'a b' too.
            int p = candidate + 1;
            bool mismatch = false;
            for (;;) {
                while (t < length && IsBlank(needle[static_cast<size_t>(t)]))
                    ++t;
                if (t >= length) {
                    matched = true;
                    break;
                }
                while (p < last && IsBlank(pt->chars[static_cast<size_t>(p)]))
                    ++p;
                if (p >= last)
                    break; // the page ended first
                char16_t a = needle[static_cast<size_t>(t)];
                char16_t b = pt->chars[static_cast<size_t>(p)];
                if (!(matchCase ? a == b : Upper(a) == Upper(b))) {
                    mismatch = true;
                    break;
                }
                // closeLine stays false throughout a search, so each matched box joins the last
                // rectangle whenever it is on that rectangle's line.
                AddHitBox(page, pt->boxes[static_cast<size_t>(p)], closeLine);
                ++t;
                ++p;
            }
            if (matched) {
                hits_.text = needle;
                hits_.hasText = true;
                return &hits_;
            }
            // Running off the page without a mismatch ends a forward search; a backward one goes
            // on to earlier candidates.
            if (!mismatch && forward) {
                hits_.Clear();
                return nullptr;
            }
        } else if (forward) {
            hits_.Clear();
            return nullptr;
        }
        // Next candidate.
        if (forward)
            searchPosition_ = candidate + 1;
        else
            searchPosition_ = candidate;
    }
}

// Adds one matched or selected box to the hits: it widens the last rectangle
// while on the same line, and starts a new one otherwise.
void PdfTextIndex::AddHitBox(int page, const RECT& box, bool& closeLine)
{
    // Empty boxes add nothing and leave closeLine as it was.
    if (IsEmptyBox(box))
        return;
    // Joining needs a rectangle on the same page and closeLine unset; a selection sets closeLine
    // at each range start and each line feed to force a new rectangle.
    if (!hits_.rects.empty() && hits_.pages.back() == page && !closeLine) {
        RECT& lastRect = hits_.rects.back();
        if (IsEmptyBox(lastRect)) {
            lastRect = box;
            return;
        }
        if (BoxesOnSameLine(box, lastRect)) {
            Unite(lastRect, box);
            return;
        }
    }
    hits_.pages.push_back(page);
    hits_.rects.push_back(box);
    // The new rectangle is open for joining, so closeLine is cleared for the caller.
    closeLine = false;
}

int PdfTextIndex::NearestCharacter(int page, int x, int y)
{
    const PageText* pt = GetPageText(page);
    if (!pt)
        return -1;
    int best = -1;
    double bestDistance = 0.0;
    // Units with empty boxes, such as span ends and the final zero, are skipped; distance is from
    // the box centre, and on a tie the earlier unit wins because only a strictly smaller distance
    // replaces best.
    for (int i = 0; i < pt->n(); ++i) {
        const RECT& b = pt->boxes[static_cast<size_t>(i)];
        if (IsEmptyBox(b))
            continue;
        double cx = (static_cast<double>(b.left) + b.right) / 2.0;
        double cy = (static_cast<double>(b.top) + b.bottom) / 2.0;
        double d = std::hypot(cx - x, cy - y);
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

BOOL PdfTextIndex::IsOverText(int page, int x, int y)
{
    int i = NearestCharacter(page, x, y);
    if (i < 0)
        return FALSE;
    // NearestCharacter returns an index only after GetPageText has stored the page, so pages_
    // holds it here; the point must lie inside that character's half-open box.
    const RECT& b = pages_[static_cast<size_t>(page)]->boxes[static_cast<size_t>(i)];
    return x >= b.left && x < b.right && y >= b.top && y < b.bottom;
}

BOOL PdfTextIndex::BeginSelection(int page, int x, int y)
{
    if (!IsValidPage(page))
        return FALSE;
    hits_.Clear();
    int i = NearestCharacter(page, x, y);
    // A page without any boxed character fails and leaves the previous anchor as it was, though
    // the hits are already cleared.
    if (i < 0)
        return FALSE;
    anchorPage_ = page;
    anchorIndex_ = i;
    return TRUE;
}

TextHits* PdfTextIndex::ExtendSelection(int page, int x, int y)
{
    if (!IsValidPage(page))
        return nullptr;
    // Without an anchor this call only tries to set one, and the selection shows from the next
    // call.
    if (anchorPage_ < 0 || anchorIndex_ < 0) {
        BeginSelection(page, x, y);
        return nullptr;
    }
    endPage_ = page;
    endIndex_ = NearestCharacter(page, x, y);
    hits_.Clear();
    hits_.hasText = true;

    struct Range {
        int page;
        int from;
        int to; // exclusive
    };
    std::vector<Range> ranges;
    auto pageEnd = [this](int p) {
        const PageText* pt = GetPageText(p);
        // The final zero's index serves as an exclusive end; an unreadable page gives 0, an empty
        // range.
        return pt ? pt->n() - 1 : 0; // stops before the final zero
    };
    if (endIndex_ < 0) {
        // No character on the end page: the selection ends at its start.
        endIndex_ = 0;
    }
    // The character under the end of the drag belongs to the selection when
    // the drag covers more than half of it: ending right of its middle on
    // the way forward, at or left of it on the way back.
    const bool forward = endPage_ > anchorPage_ || (endPage_ == anchorPage_ && endIndex_ > anchorIndex_);
    // Without a usable end box, the end character counts as covered only on the way back.
    bool endCovered = !forward;
    if (const PageText* pt = GetPageText(page)) {
        if (endIndex_ < pt->n() && !IsEmptyBox(pt->boxes[static_cast<size_t>(endIndex_)])) {
            const RECT& b = pt->boxes[static_cast<size_t>(endIndex_)];
            const double middle = (static_cast<double>(b.left) + b.right) / 2.0;
            // With a box from x 100 to 110 the middle is 105: forward, x 107 covers it and x 105
            // does not; backward, x 105 covers it.
            endCovered = forward ? x > middle : x <= middle;
        }
    }
    // The end as a position between characters: before or after its own.
    const int endPosition = endIndex_ + ((forward ? endCovered : !endCovered) ? 1 : 0);
    // On one page the anchor character is always included: forward the range starts at it,
    // backward it ends just after it.
    if (anchorPage_ == endPage_) {
        if (forward)
            ranges.push_back({page, anchorIndex_, endPosition});
        else
            ranges.push_back({page, endPosition, anchorIndex_ + 1});
    } else {
        // Across pages the earlier page runs from its position to its end, pages between are taken
        // whole, and the later page runs from its start to its position.
        bool anchorFirst = anchorPage_ < endPage_;
        int firstPage = anchorFirst ? anchorPage_ : endPage_;
        int firstIndex = anchorFirst ? anchorIndex_ : endPosition;
        int lastPage = anchorFirst ? endPage_ : anchorPage_;
        int lastIndex = anchorFirst ? endPosition : anchorIndex_;
        ranges.push_back({firstPage, firstIndex, pageEnd(firstPage)});
        for (int p = firstPage + 1; p < lastPage; ++p)
            ranges.push_back({p, 0, pageEnd(p)});
        ranges.push_back({lastPage, 0, lastIndex});
    }

    for (size_t r = 0; r < ranges.size(); ++r) {
        const PageText* pt = GetPageText(ranges[r].page);
        if (pt) {
            // Each range starts a fresh rectangle and each line feed forces another, so boxes from
            // different spans are not united even on one line.
            bool closeLine = true;
            // The range end is clamped to the final zero, which never enters the text.
            int to = std::min(ranges[r].to, pt->n() - 1);
            for (int i = std::max(ranges[r].from, 0); i < to; ++i) {
                char16_t c = pt->chars[static_cast<size_t>(i)];
                // The text keeps spaces and span-end line feeds, while only non-empty boxes reach
                // the rectangles.
                hits_.text.push_back(c);
                if (c == u'\n') {
                    closeLine = true;
                    continue;
                }
                AddHitBox(ranges[r].page, pt->boxes[static_cast<size_t>(i)], closeLine);
            }
        }
        // A line feed separates pages, and is added even after a page whose text could not be
        // read.
        if (r + 1 < ranges.size())
            hits_.text.push_back(u'\n');
    }
    return &hits_;
}

void PdfTextIndex::PageTextInRect(int page, RECT rect, std::u16string& out)
{
    RECT box;
    // Nothing is appended without the page's box from the source; the caller's rect is cut to that
    // box first.
    if (!source_ || !source_->GetPageTextBox(page, box))
        return;
    RECT area;
    if (!Intersect(rect, box, &area))
        return;
    const PageText* pt = GetPageText(page);
    if (!pt)
        return;
    const RECT* previous = nullptr;
    // Units are taken in stored order when their boxes overlap the area; line feeds, empty boxes
    // and the final zero are left out.
    for (int i = 0; i < pt->Length(); ++i) {
        char16_t c = pt->chars[static_cast<size_t>(i)];
        const RECT& b = pt->boxes[static_cast<size_t>(i)];
        if (c == u'\n' || !Intersect(b, area, nullptr))
            continue;
        // A line feed is written whenever the next kept unit is not on the previous kept unit's
        // line, whatever span it comes from.
        if (previous && !BoxesOnSameLine(*previous, b))
            out.push_back(u'\n');
        out.push_back(c);
        previous = &b;
    }
}

bool PdfTextIndex::GetTextInArea(int firstPage, int lastPage, int x0, int y0, int x1, int y1,
                                 std::u16string& text)
{
    text.clear();
    if (!IsValidPage(firstPage) || !IsValidPage(lastPage))
        return false;
    // A drag from a later page back to an earlier one swaps pages and corners so the loop always
    // runs forward.
    if (lastPage < firstPage) {
        std::swap(firstPage, lastPage);
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    if (x0 > x1)
        std::swap(x0, x1);
    // y is ordered only on one page; across pages y0 belongs to the first page and y1 to the last.
    if (firstPage == lastPage && y0 > y1)
        std::swap(y0, y1);

    for (int p = firstPage; p <= lastPage; ++p) {
        RECT box;
        // Pages without a source box or with zero width are skipped and get no separating line
        // feed.
        if (!source_ || !source_->GetPageTextBox(p, box) || box.left == box.right)
            continue;
        RECT rect;
        // The first page takes the strip from y 0 to y0, the last from y1 to its box's bottom,
        // both limited to x0-x1; pages between are taken whole.
        if (firstPage == lastPage)
            rect = {x0, y0, x1, y1};
        else if (p == firstPage)
            rect = {x0, 0, x1, y0}; // below the start point
        else if (p == lastPage)
            rect = {x0, y1, x1, box.bottom}; // above the end point
        else
            rect = {0, 0, box.right, box.bottom};
        // PageTextInRect appends, so the pages' text accumulates in order in the output cleared
        // above.
        PageTextInRect(p, rect, text);
        if (p < lastPage)
            text.push_back(u'\n');
    }
    return true;
}
