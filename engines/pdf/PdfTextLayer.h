// The engine side of PDF text selection and search: what GetTextLayer hands
// to the viewer.  It maps the viewer's points to page space with the
// engine's MapPoint and forwards to the document's text operations.
#pragma once

#include "model/TextLayer.h"

class DocumentEngine;
class PdfDocument;

class PdfTextLayer : public TextLayer {
public:
    PdfTextLayer(DocumentEngine* engine, PdfDocument* document);

    BOOL BeginSelectionAt(int page, int x, int y) override;
    TextHits* ExtendSelectionTo(int page, int x, int y) override;
    TextHits* GetHits() override;
    void ClearHits() override;
    bool GetTextInArea(int firstPage, int lastPage, int x0, int y0, int x1, int y1, int pagesPerRow,
                       std::u16string& text) override;
    BOOL IsOverText(int page, int x, int y) override;
    TextHits* FindNext(const WCHAR* text, int page, BOOL matchCase) override;
    TextHits* FindPrevious(const WCHAR* text, int page, BOOL matchCase) override;

    TextHits* LastSelection() const { return lastSelection_; }

private:
    // The view point (x, y) of `page` in page space; false without a viewer
    // that knows its page geometry.
    bool ToPage(int page, int x, int y, POINT* out);

    DocumentEngine* engine_;
    PdfDocument* document_;
    TextHits* lastSelection_ = nullptr;
};
