/*
 * Keeps one viewer's printer settings and names as global handles the object owns and frees, along
 * with the paper size in thousandths of an inch and the margins. Init first drops any old handles,
 * then fetches the default printer without a dialog and reads its physical page size from an
 * information context. Dialog results replace the handles through Adopt. A paper form chosen in
 * page setup is copied out of its settings and later written back into the current ones, so print
 * runs that restart from the default printer keep it.
 */
#include "viewer/PrintSetup.h"

#include <commdlg.h>

#include <algorithm>

void PrintSetup::Release()
{
    if (devMode_)
        GlobalFree(devMode_);
    if (devNames_)
        GlobalFree(devNames_);
    devMode_ = devNames_ = nullptr;
}

void PrintSetup::Init(HWND owner, int firstPage, int pageCount)
{
    // Releasing first keeps a repeated Init from leaking the handles it held before.
    Release();
    owner_ = owner;
    // A page count of 0 still gives the range 1..1.
    firstPage_ = std::max(firstPage, 1);
    lastPage_ = std::max(pageCount, 1);
    margins_ = RECT{1250, 1000, 1250, 1000};
    paperWidth_ = kA4Width;
    paperHeight_ = kA4Height;

    PRINTDLGW dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.Flags = PD_RETURNDEFAULT | PD_RETURNIC;
    // On failure the A4 defaults stay and no handles are held, so HasPrinter is false.
    if (!PrintDlgW(&dialog))
        return;
    devMode_ = dialog.hDevMode;
    devNames_ = dialog.hDevNames;
    HDC ic = dialog.hDC;
    if (!ic)
        return;
    int dpiX = GetDeviceCaps(ic, LOGPIXELSX);
    int dpiY = GetDeviceCaps(ic, LOGPIXELSY);
    int width = GetDeviceCaps(ic, PHYSICALWIDTH);
    int height = GetDeviceCaps(ic, PHYSICALHEIGHT);
    if (dpiX > 0 && dpiY > 0 && width > 0 && height > 0) {
        // Device pixels are converted to thousandths of an inch, so 4960 pixels at 600 dpi give
        // 8266.
        paperWidth_ = width * 1000 / dpiX;
        paperHeight_ = height * 1000 / dpiY;
    }
    DeleteDC(ic);
}

void PrintSetup::Adopt(HGLOBAL devMode, HGLOBAL devNames)
{
    // A handle that is passed back is not freed, since it is stored again below.
    if (devMode_ && devMode_ != devMode)
        GlobalFree(devMode_);
    if (devNames_ && devNames_ != devNames)
        GlobalFree(devNames_);
    devMode_ = devMode;
    devNames_ = devNames;
}

void PrintSetup::SetPaper(int width, int height, const RECT& margins)
{
    if (width > 0 && height > 0) {
        paperWidth_ = width;
        paperHeight_ = height;
    }
    margins_ = margins;
}

void PrintSetup::RememberPaperOf(HGLOBAL devMode)
{
    auto* mode = devMode ? static_cast<DEVMODEW*>(GlobalLock(devMode)) : nullptr;
    if (!mode)
        return;
    paperChosen_ = true;
    paperFields_ = mode->dmFields & (DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_ORIENTATION);
    paperSize_ = mode->dmPaperSize;
    paperLength_ = mode->dmPaperLength;
    paperWidthTenthsMm_ = mode->dmPaperWidth;
    orientation_ = mode->dmOrientation;
    GlobalUnlock(devMode);
}

void PrintSetup::ApplyRememberedPaper()
{
    if (!paperChosen_ || !devMode_)
        return;
    auto* mode = static_cast<DEVMODEW*>(GlobalLock(devMode_));
    if (!mode)
        return;
    if (paperFields_ & DM_PAPERSIZE)
        mode->dmPaperSize = paperSize_;
    if (paperFields_ & DM_PAPERLENGTH)
        mode->dmPaperLength = paperLength_;
    if (paperFields_ & DM_PAPERWIDTH)
        mode->dmPaperWidth = paperWidthTenthsMm_;
    if (paperFields_ & DM_ORIENTATION)
        mode->dmOrientation = orientation_;
    // The remembered field bits are added so that the settings mark those values as set.
    mode->dmFields |= paperFields_;
    GlobalUnlock(devMode_);
}

HDC PrintSetup::CreatePrinterContext() const
{
    auto* names = devNames_ ? static_cast<DEVNAMES*>(GlobalLock(devNames_)) : nullptr;
    if (!names)
        return nullptr;
    // DEVNAMES offsets count characters from the start of the structure, hence the WCHAR base
    // pointer.
    const WCHAR* base = reinterpret_cast<const WCHAR*>(names);
    auto* mode = devMode_ ? static_cast<DEVMODEW*>(GlobalLock(devMode_)) : nullptr;
    HDC dc = CreateDCW(base + names->wDriverOffset, base + names->wDeviceOffset, nullptr, mode);
    if (mode)
        GlobalUnlock(devMode_);
    GlobalUnlock(devNames_);
    return dc;
}
