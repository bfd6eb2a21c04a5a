// The viewer's print and page-setup commands.
#include "viewer/PageViewer.h"
#include "viewer/Printing.h"

HRESULT PageViewer::Print(bool prompt)
{
    if (!engine_)
        return E_FAIL;
    PrintLayout layout;
    layout.pageBoxWidth = geometry_.pageBoxWidth;
    layout.pageBoxHeight = geometry_.pageBoxHeight;
    layout.marginsTwips = geometry_.marginsTwips;
    layout.paper = paper_;
    layout.printZoom = geometry_.printZoom;
    HRESULT hr = PrintDocument(engine_, printSetup_, pageWindow_, layout, prompt, geometry_.currentPage);
    // Switching the seals into their print appearance and back may reopen
    // the document, which rebuilds its seal list and outline: the pane's
    // items would point at the old ones.
    FillPane();
    return hr;
}

HRESULT PageViewer::PageSetup()
{
    HRESULT hr = RunPageSetup(printSetup_, pageWindow_);
    if (hr == S_OK)
        RecomputePageBox();
    return hr;
}
