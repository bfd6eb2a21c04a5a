#include "viewer/Printing.h"

#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "dialogs/LongOperation.h"
#include "model/DocumentEngine.h"
#include "platform/Arithmetic.h"
#include "viewer/PrintSetup.h"

namespace {

constexpr int kTwipsPerInch = 1440;
constexpr int kMaxRanges = 20;

// One logical unit is one twip at `zoom` percent, the same scale on both
// axes (the horizontal resolution's).
void UseTwips(HDC dc, int zoom)
{
    const int u = kTwipsPerInch * 100;
    const int v = std::max(GetDeviceCaps(dc, LOGPIXELSX), 1) * std::max(zoom, 1);
    const int g = Gcd(u, v);
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, u / g, u / g, nullptr);
    SetViewportExtEx(dc, v / g, v / g, nullptr);
}

// Switches the engine's seals into their print appearance for the life of
// the object and back, on every way out; an engine without seals prints as
// it is.
class PrintAppearance {
public:
    explicit PrintAppearance(DocumentEngine* engine)
        : seals_(engine->Seals()), on_(!seals_ || seals_->BeginPrint() != FALSE)
    {
    }
    ~PrintAppearance()
    {
        if (on_ && seals_)
            seals_->EndPrint();
    }
    PrintAppearance(const PrintAppearance&) = delete;
    PrintAppearance& operator=(const PrintAppearance&) = delete;
    bool On() const { return on_; }

private:
    SealCapability* seals_;
    bool on_;
};

bool ValidRange(int first, int last, int pageCount)
{
    return first >= 1 && first <= last && last <= pageCount;
}

// Prints `pages` (1-based) in order between one switch of the seals into
// their print appearance and back.
int PrintPages(DocumentEngine* engine, HDC printer, const PrintLayout& layout, const std::vector<int>& pages)
{
    if (!engine || !printer || !engine->CanPrint())
        return 0;
    const int saved = SaveDC(printer);
    UseTwips(printer, layout.printZoom);
    int result = 0;
    {
        PrintAppearance appearance(engine);
        if (appearance.On()) {
            result = 1;
            for (int page : pages) {
                if (StartPage(printer) <= 0) {
                    AbortDoc(printer);
                    result = 0;
                    break;
                }
                // StartPage may reset the context's attributes.
                UseTwips(printer, layout.printZoom);
                RECT margins = layout.marginsTwips;
                engine->DrawPage(printer, TRUE, layout.pageBoxWidth, layout.pageBoxHeight, page - 1, &margins,
                                 layout.paper, nullptr, 0);
                if (EndPage(printer) <= 0) {
                    AbortDoc(printer);
                    result = 0;
                    break;
                }
            }
        }
    }
    RestoreDC(printer, saved);
    return result;
}

} // namespace

int PrintRange(DocumentEngine* engine, HDC printer, const PrintLayout& layout, int first, int last)
{
    if (!engine || !ValidRange(first, last, engine->GetPageCount()))
        return 0;
    std::vector<int> pages;
    for (int page = first; page <= last; ++page)
        pages.push_back(page);
    return PrintPages(engine, printer, layout, pages);
}

bool PagesToPrint(const PrintChoice& choice, int pageCount, int currentPage, std::vector<int>& pages)
{
    pages.clear();
    std::vector<PRINTPAGERANGE> ranges = choice.ranges;
    if (choice.currentPage) {
        const DWORD page = static_cast<DWORD>(std::max(currentPage, 1));
        ranges.assign(1, PRINTPAGERANGE{page, page});
    }
    std::vector<int> once;
    for (const PRINTPAGERANGE& range : ranges) {
        if (range.nFromPage > static_cast<DWORD>(pageCount) || range.nToPage > static_cast<DWORD>(pageCount) ||
            !ValidRange(static_cast<int>(range.nFromPage), static_cast<int>(range.nToPage), pageCount))
            return false;
        for (DWORD page = range.nFromPage; page <= range.nToPage; ++page)
            once.push_back(static_cast<int>(page));
    }
    const int copies = std::max(choice.copies, 1);
    if (choice.collate) {
        for (int copy = 0; copy < copies; ++copy)
            pages.insert(pages.end(), once.begin(), once.end());
    } else {
        for (int page : once)
            pages.insert(pages.end(), static_cast<size_t>(copies), page);
    }
    return true;
}

HRESULT PrintDocument(DocumentEngine* engine, PrintSetup& setup, HWND owner, const PrintLayout& layout, bool prompt,
                      int currentPage)
{
    if (!engine)
        return E_FAIL;
    const int pageCount = engine->GetPageCount();
    if (pageCount <= 0)
        return S_OK;
    // Each print starts from the default printer; page setup's paper and
    // margins stay in force.
    const int paperWidth = setup.PaperWidth(), paperHeight = setup.PaperHeight();
    const RECT margins = setup.Margins();
    setup.Init(owner, 1, pageCount);
    setup.SetPaper(paperWidth, paperHeight, margins);
    setup.ApplyRememberedPaper();

    PrintChoice choice;
    choice.ranges.assign(1, PRINTPAGERANGE{1, static_cast<DWORD>(pageCount)});
    HDC printer = nullptr;
    if (prompt) {
        // Without any printer the dialog fails without a word (no warning
        // is asked for); Wine's would come up with an empty printer list.
        if (!setup.HasPrinter())
            return E_ABORT;
        std::vector<PRINTPAGERANGE> ranges(kMaxRanges);
        ranges[0] = {1, static_cast<DWORD>(pageCount)};
        PRINTDLGEXW dialog = {};
        dialog.lStructSize = sizeof(dialog);
        dialog.hwndOwner = owner;
        dialog.hDevMode = setup.DevMode();
        dialog.hDevNames = setup.DevNames();
        dialog.Flags = PD_RETURNDC | PD_NOSELECTION | PD_NOWARNING | PD_HIDEPRINTTOFILE;
        dialog.nPageRanges = 1;
        dialog.nMaxPageRanges = kMaxRanges;
        dialog.lpPageRanges = ranges.data();
        dialog.nMinPage = 1;
        dialog.nMaxPage = static_cast<DWORD>(pageCount);
        dialog.nCopies = 1;
        dialog.nStartPage = START_PAGE_GENERAL;
        HRESULT hr = PrintDlgExW(&dialog);
        setup.Adopt(dialog.hDevMode, dialog.hDevNames);
        if (FAILED(hr) || dialog.dwResultAction != PD_RESULT_PRINT) {
            if (dialog.hDC)
                DeleteDC(dialog.hDC);
            return E_ABORT;
        }
        printer = dialog.hDC;
        choice.currentPage = (dialog.Flags & PD_CURRENTPAGE) != 0;
        // The ranges as the dialog left them: all pages unless the user
        // typed others (Wine's dialog reports typed pages only there, not
        // through PD_PAGENUMS).
        choice.ranges.assign(ranges.begin(), ranges.begin() + std::min<DWORD>(dialog.nPageRanges, kMaxRanges));
        // Copies the dialog leaves to the application (the printer settings
        // then ask the driver for one copy).
        choice.copies = static_cast<int>(std::max<DWORD>(dialog.nCopies, 1));
        choice.collate = (dialog.Flags & PD_COLLATE) != 0;
    } else {
        printer = setup.CreatePrinterContext();
    }
    if (!printer)
        return E_FAIL;
    // Every range is checked before anything goes to the printer: an empty,
    // reversed or outside range prints nothing at all.
    std::vector<int> pages;
    if (!PagesToPrint(choice, pageCount, currentPage, pages)) {
        DeleteDC(printer);
        return E_FAIL;
    }
    if (pages.empty()) {
        DeleteDC(printer);
        return S_OK;
    }

    const WCHAR* path = engine->GetCurrentFile();
    DOCINFOW info = {};
    info.cbSize = sizeof(info);
    info.lpszDocName = path && *path ? path : u"ZELO Ole Document";
    if (StartDocW(printer, &info) <= 0) {
        DeleteDC(printer);
        return E_FAIL;
    }
    bool ok = false;
    LongOperation operation(owner, WaitText());
    operation.Run([&] { ok = PrintPages(engine, printer, layout, pages) != 0; });
    EndDoc(printer);
    DeleteDC(printer);
    return ok ? S_OK : E_FAIL;
}

HRESULT RunPageSetup(PrintSetup& setup, HWND owner)
{
    PAGESETUPDLGW dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.hDevMode = setup.DevMode();
    dialog.hDevNames = setup.DevNames();
    dialog.Flags = PSD_MARGINS | PSD_INTHOUSANDTHSOFINCHES;
    dialog.rtMargin = setup.Margins();
    dialog.ptPaperSize = {setup.PaperWidth(), setup.PaperHeight()};
    BOOL ok = PageSetupDlgW(&dialog);
    setup.Adopt(dialog.hDevMode, dialog.hDevNames);
    if (!ok)
        return E_ABORT;
    setup.SetPaper(dialog.ptPaperSize.x, dialog.ptPaperSize.y, dialog.rtMargin);
    setup.RememberPaperOf(dialog.hDevMode);
    return S_OK;
}
