// The text search and selection object an engine offers through
// GetTextLayer (PDF only), and the hits it answers with.  Coordinates are
// the engine's page space: for PDF, user-space points with y growing upward;
// a rectangle keeps its smaller y in `top` and its larger y in `bottom`.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The current result of a search or a selection: one rectangle per line of
// the hit, each with its page, and the text.
struct TextHits {
    std::vector<int> pages;
    std::vector<RECT> rects;
    std::u16string text;
    bool hasText = false;

    int Count() const { return static_cast<int>(rects.size()); }
    void Clear()
    {
        pages.clear();
        rects.clear();
        text.clear();
        hasText = false;
    }
};

class TextLayer {
public:
    // Points are in the viewer's display units of the page and are mapped to
    // page space with the engine's MapPoint.
    virtual BOOL BeginSelectionAt(int page, int x, int y) = 0;
    virtual TextHits* ExtendSelectionTo(int page, int x, int y) = 0;
    virtual TextHits* GetHits() = 0;
    virtual void ClearHits() = 0;
    // Page-space corners; true with the text when the pages are valid.
    virtual bool GetTextInArea(int firstPage, int lastPage, int x0, int y0, int x1, int y1, int pagesPerRow,
                               std::u16string& text) = 0;
    virtual BOOL IsOverText(int page, int x, int y) = 0;
    virtual TextHits* FindNext(const WCHAR* text, int page, BOOL matchCase) = 0;
    virtual TextHits* FindPrevious(const WCHAR* text, int page, BOOL matchCase) = 0;
    virtual ~TextLayer() = default;
};
