// Printing a document through its engine: the print dialog (or the default
// printer), the print job, and each page drawn by the engine on the printer
// context in twips.  The engine switches its seals into their print
// appearance around the run and back afterwards, whatever happens between.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include <vector>

class DocumentEngine;
class PrintSetup;

// What every printed page is drawn with: the unrotated page box and the
// margins in twips (the viewer's page setup), the paper colour and the
// print zoom in percent.
struct PrintLayout {
    int pageBoxWidth = 0;
    int pageBoxHeight = 0;
    RECT marginsTwips = {0, 0, 0, 0};
    COLORREF paper = RGB(255, 255, 255);
    int printZoom = 100;
};

// Prints pages first..last (1-based) of the engine on a printer context in
// a job that is already started.  1 on success; 0 without an engine, when
// the engine forbids printing, for a range outside the document or
// reversed, or when the printer refuses a page (the job is then aborted).
int PrintRange(DocumentEngine* engine, HDC printer, const PrintLayout& layout, int first, int last);

// What the user chose in the print dialog.
struct PrintChoice {
    std::vector<PRINTPAGERANGE> ranges; // 1-based, inclusive
    bool currentPage = false;           // only the page at the top of the window
    int copies = 1;
    bool collate = false; // copies of the whole run, else of each page in turn
};

// The 1-based pages a run prints, in order: the current page or every range
// in turn, each copy of the whole run when collated, else every page as
// often as there are copies.  False when a range is empty, reversed or
// outside 1..pageCount (nothing is printed then); true with no pages when
// there is no range.
bool PagesToPrint(const PrintChoice& choice, int pageCount, int currentPage, std::vector<int>& pages);

// Prints the document: with the print dialog when `prompt` (ranges, the
// current page, copies), else on the default printer, all pages.
// `currentPage` is the 1-based page at the top of the window.  The paper
// page setup chose is the printer's paper.  S_OK when every range printed
// (also for a document without pages), E_ABORT when the dialog was
// cancelled or could not come up (no printer), E_FAIL when there is no
// printer, a range is empty, reversed or outside the document, the job could
// not start, the engine forbids printing, or a page failed.
HRESULT PrintDocument(DocumentEngine* engine, PrintSetup& setup, HWND owner, const PrintLayout& layout, bool prompt,
                      int currentPage);

// The page-setup dialog with the setup's printer, margins and paper, in
// thousandths of an inch.  S_OK when the user confirmed (the setup then
// holds the new paper, its form and orientation, and margins), E_ABORT
// otherwise.
HRESULT RunPageSetup(PrintSetup& setup, HWND owner);
