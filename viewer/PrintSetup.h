// The printer and page-setup settings of one viewer.  They also define the
// page box of the screen layout: every page cell has the paper's size, so
// the screen shows the document the way it prints.  This part holds the
// default printer's paper and the page-setup margins; the print and
// page-setup dialogs build on it.
#pragma once

#include <windows.h>

class PrintSetup {
public:
    PrintSetup() = default;
    ~PrintSetup() { Release(); }
    PrintSetup(const PrintSetup&) = delete;
    PrintSetup& operator=(const PrintSetup&) = delete;

    // Takes the system's default printer (without showing a dialog), the
    // page range 1..max(pageCount, 1) and the default margins, and reads
    // the paper size from the printer (A4 without one).
    void Init(HWND owner, int firstPage, int pageCount);
    // Frees the printer settings and names.
    void Release();

    // Thousandths of an inch.
    int PaperWidth() const { return paperWidth_; }
    int PaperHeight() const { return paperHeight_; }
    const RECT& Margins() const { return margins_; }
    int FirstPage() const { return firstPage_; }
    int LastPage() const { return lastPage_; }
    bool HasPrinter() const { return devNames_ != nullptr; }

    // The printer settings and names (global handles the setup owns).
    HGLOBAL DevMode() const { return devMode_; }
    HGLOBAL DevNames() const { return devNames_; }
    // Takes the handles a dialog returned in place of the current ones
    // (the same handles are kept as they are).
    void Adopt(HGLOBAL devMode, HGLOBAL devNames);
    // Page setup's choice, in thousandths of an inch.
    void SetPaper(int width, int height, const RECT& margins);
    // Remembers the paper form and orientation of printer settings that
    // page setup returned, so that later print runs, which start again
    // from the default printer, put the pages on that paper.
    void RememberPaperOf(HGLOBAL devMode);
    // Writes the remembered paper into the current printer settings (no
    // change when page setup never chose one).
    void ApplyRememberedPaper();
    // A printer context for the current printer settings and names, or
    // null without a printer.
    HDC CreatePrinterContext() const;

    static constexpr int kA4Width = 210 * 10000 / 254;  // 8267
    static constexpr int kA4Height = 297 * 10000 / 254; // 11692

private:
    HWND owner_ = nullptr;
    HGLOBAL devMode_ = nullptr;
    HGLOBAL devNames_ = nullptr;
    int paperWidth_ = kA4Width;
    int paperHeight_ = kA4Height;
    RECT margins_ = {1250, 1000, 1250, 1000};
    int firstPage_ = 1;
    int lastPage_ = 1;
    // The paper page setup chose (DEVMODE fields), when it chose one.
    bool paperChosen_ = false;
    DWORD paperFields_ = 0;
    short paperSize_ = 0;
    short paperLength_ = 0;
    short paperWidthTenthsMm_ = 0;
    short orientation_ = 0;
};
