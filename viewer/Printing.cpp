#include "viewer/Printing.h"

#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "model/DocumentEngine.h"
#include "viewer/PrintSetup.h"

namespace {

constexpr int kTwipsPerInch = 1440;
constexpr int kMaxRanges = 20;

int Gcd(int a, int b)
{
    while (b) {
        int t = a % b;
        a = b;
        b = t;
    }
    return a;
}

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
// the object and back, on every way out.
class PrintAppearance {
public:
    explicit PrintAppearance(DocumentEngine* engine) : engine_(engine), on_(engine->BeginPrint() != FALSE) {}
    ~PrintAppearance()
    {
        if (on_)
            engine_->EndPrint();
    }
    PrintAppearance(const PrintAppearance&) = delete;
    PrintAppearance& operator=(const PrintAppearance&) = delete;
    bool On() const { return on_; }

private:
    DocumentEngine* engine_;
    bool on_;
};

bool ValidRange(int first, int last, int pageCount)
{
    return first >= 1 && first <= last && last <= pageCount;
}

} // namespace

int PrintRange(DocumentEngine* engine, HDC printer, const PrintLayout& layout, int first, int last)
{
    if (!engine || !printer || !engine->CanPrint() || !ValidRange(first, last, engine->GetPageCount()))
        return 0;
    const int saved = SaveDC(printer);
    UseTwips(printer, layout.printZoom);
    int result = 0;
    {
        PrintAppearance appearance(engine);
        if (appearance.On()) {
            result = 1;
            for (int page = first; page <= last && result; ++page) {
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
                }
            }
        }
    }
    RestoreDC(printer, saved);
    return result;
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

    std::vector<PRINTPAGERANGE> ranges(kMaxRanges);
    ranges[0] = {1, static_cast<DWORD>(pageCount)};
    DWORD rangeCount = 1;
    bool current = false;
    HDC printer = nullptr;
    if (prompt) {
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
        current = (dialog.Flags & PD_CURRENTPAGE) != 0;
        if (dialog.Flags & PD_PAGENUMS)
            rangeCount = std::min<DWORD>(dialog.nPageRanges, kMaxRanges);
    } else {
        PRINTDLGW dialog = {};
        dialog.lStructSize = sizeof(dialog);
        dialog.hwndOwner = owner;
        dialog.Flags = PD_RETURNDEFAULT | PD_RETURNDC;
        if (PrintDlgW(&dialog)) {
            printer = dialog.hDC;
            setup.Adopt(dialog.hDevMode, dialog.hDevNames);
        }
    }
    if (!printer)
        return E_FAIL;
    if (rangeCount == 0) {
        DeleteDC(printer);
        return S_OK;
    }
    if (current) {
        ranges[0].nFromPage = ranges[0].nToPage = static_cast<DWORD>(std::max(currentPage, 1));
        rangeCount = 1;
    }
    // Every range is checked before anything goes to the printer: an empty,
    // reversed or outside range prints nothing at all.
    for (DWORD i = 0; i < rangeCount; ++i)
        if (!ValidRange(static_cast<int>(ranges[i].nFromPage), static_cast<int>(ranges[i].nToPage), pageCount)) {
            DeleteDC(printer);
            return E_FAIL;
        }

    const WCHAR* path = engine->GetCurrentFile();
    DOCINFOW info = {};
    info.cbSize = sizeof(info);
    info.lpszDocName = path && *path ? path : u"ZELO Ole Document";
    if (StartDocW(printer, &info) <= 0) {
        DeleteDC(printer);
        return E_FAIL;
    }
    bool ok = true;
    for (DWORD i = 0; i < rangeCount && ok; ++i)
        ok = PrintRange(engine, printer, layout, static_cast<int>(ranges[i].nFromPage),
                        static_cast<int>(ranges[i].nToPage)) != 0;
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
    return S_OK;
}
