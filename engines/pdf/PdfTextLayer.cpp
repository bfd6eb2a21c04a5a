/*
 * Adapts the PDF document's text operations to the TextLayer interface. Selection and hover points
 * are first converted from view coordinates to page space with the engine owner's page geometry
 * and the engine's MapPoint, while search, hit access and area text pass straight to the document.
 * Each call returns false, FALSE or null when the document or the geometry is missing.
 */
#include "engines/pdf/PdfTextLayer.h"

#include "engines/pdf/PdfDocument.h"
#include "model/DocumentEngine.h"

PdfTextLayer::PdfTextLayer(DocumentEngine* engine, PdfDocument* document) : engine_(engine), document_(document) {}

bool PdfTextLayer::ToPage(int page, int x, int y, POINT* out)
{
    EngineOwner* owner = engine_ ? engine_->GetOwner() : nullptr;
    int width = 0;
    int height = 0;
    int rotation = 0;
    // Mapping needs the owner's current width, height and rotation; with no owner or no geometry
    // the point cannot be placed and callers fail.
    if (!owner || !owner->GetPageGeometry(&width, &height, &rotation))
        return false;
    *out = engine_->MapPoint(page, x, y, width, height, rotation, TRUE);
    return true;
}

BOOL PdfTextLayer::BeginSelectionAt(int page, int x, int y)
{
    POINT p;
    if (!document_ || !ToPage(page, x, y, &p))
        return FALSE;
    return document_->BeginSelection(page, p.x, p.y);
}

TextHits* PdfTextLayer::ExtendSelectionTo(int page, int x, int y)
{
    POINT p;
    if (!document_ || !ToPage(page, x, y, &p))
        return nullptr;
    // The result is kept even when null, so LastSelection reflects the most recent drag.
    lastSelection_ = document_->ExtendSelection(page, p.x, p.y);
    return lastSelection_;
}

TextHits* PdfTextLayer::GetHits()
{
    return document_ ? document_->GetHits() : nullptr;
}

void PdfTextLayer::ClearHits()
{
    if (document_)
        document_->ClearHits();
}

bool PdfTextLayer::GetTextInArea(int firstPage, int lastPage, int x0, int y0, int x1, int y1, int pagesPerRow,
                                 std::u16string& text)
{
    text.clear();
    // Area coordinates go to the document unmapped, together with pagesPerRow.
    return document_ && document_->GetTextInArea(firstPage, lastPage, x0, y0, x1, y1, pagesPerRow, text);
}

BOOL PdfTextLayer::IsOverText(int page, int x, int y)
{
    POINT p;
    if (!document_ || !document_->IsValidPage(page) || !ToPage(page, x, y, &p))
        return FALSE;
    return document_->IsOverText(page, p.x, p.y);
}

TextHits* PdfTextLayer::FindNext(const WCHAR* text, int page, BOOL matchCase)
{
    return document_ ? document_->FindNext(text, page, matchCase) : nullptr;
}

TextHits* PdfTextLayer::FindPrevious(const WCHAR* text, int page, BOOL matchCase)
{
    return document_ ? document_->FindPrevious(text, page, matchCase) : nullptr;
}
