// The searchable text of a PDF's pages: one line of UTF-16 code units per
// page with one box per unit, the current hits of a search or selection,
// and the search and selection state.  Boxes and points are PDF user space,
// integers; a box keeps its smaller y in `top` and its larger y in `bottom`.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "model/TextLayer.h"

// One page's text: the code units end with a zero unit, and every unit has
// a box (line feeds and the final zero have empty boxes).
struct PageText {
    std::u16string chars; // includes the final zero unit
    std::vector<RECT> boxes;

    int n() const { return static_cast<int>(chars.size()); }
    // Units before the final zero.
    int Length() const { return chars.empty() ? 0 : n() - 1; }

    // Appends one unit; codes below 32 become spaces.
    void Append(char16_t c, const RECT& box);
    // Ends a span: a line feed with an empty box.
    void EndSpan();
    // Adds the final zero unit.
    void Finish();
};

// Where the index gets its pages from (the PDF document).
class PageTextSource {
public:
    virtual int TextPageCount() = 0;
    // Extracts the page's text into `text` (empty on entry); false when the
    // page cannot be read.
    virtual bool ExtractPageText(int page, PageText& text) = 0;
    // The page's MediaBox in user space (left x0, top y0, right x1, bottom
    // y1); false for an invalid page.
    virtual bool GetPageTextBox(int page, RECT& box) = 0;

protected:
    virtual ~PageTextSource() = default;
};

class PdfTextIndex {
public:
    explicit PdfTextIndex(PageTextSource* source);

    // Drops every page text, the hits and the search state; sizes the page
    // table for pageCount pages.
    void Reset(int pageCount);
    // The page's text, extracted on first use; null for an invalid page or
    // an unreadable one.
    const PageText* GetPageText(int page);

    TextHits* FindNext(const WCHAR* text, int page, BOOL matchCase);
    TextHits* FindPrevious(const WCHAR* text, int page, BOOL matchCase);
    TextHits* GetHits() { return &hits_; }
    void ClearHits() { hits_.Clear(); }
    // Lets the next search start its page afresh, as for a new text.
    void ForgetSearchPosition();

    // The text between two corners, from firstPage to lastPage; false when a
    // page is invalid.
    bool GetTextInArea(int firstPage, int lastPage, int x0, int y0, int x1, int y1, std::u16string& text);
    BOOL IsOverText(int page, int x, int y);
    BOOL BeginSelection(int page, int x, int y);
    TextHits* ExtendSelection(int page, int x, int y);

    // Index of the character whose box centre is nearest to the point; -1
    // when the page has no character with a box.
    int NearestCharacter(int page, int x, int y);

    int SearchPage() const { return searchPage_; }
    int SearchPosition() const { return searchPosition_; }

private:
    bool IsValidPage(int page) const { return page >= 0 && page < static_cast<int>(pages_.size()); }
    TextHits* Find(const WCHAR* text, int page, BOOL matchCase, bool forward);
    void AddHitBox(int page, const RECT& box, bool& closeLine);
    void PageTextInRect(int page, RECT rect, std::u16string& out);

    PageTextSource* source_;
    std::vector<std::unique_ptr<PageText>> pages_;
    std::vector<bool> tried_;
    TextHits hits_;
    int anchorPage_ = -1;
    int anchorIndex_ = -1;
    int endPage_ = -1;
    int endIndex_ = -1;
    std::u16string searchText_;
    bool hasSearchText_ = false;
    int searchPage_ = -1;
    int searchPosition_ = -1;
};

// Two boxes are on one line when their vertical extents overlap.
bool BoxesOnSameLine(const RECT& a, const RECT& b);
bool IsEmptyBox(const RECT& r);
