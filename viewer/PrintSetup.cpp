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
    Release();
    owner_ = owner;
    firstPage_ = std::max(firstPage, 1);
    lastPage_ = std::max(pageCount, 1);
    margins_ = RECT{1250, 1000, 1250, 1000};
    paperWidth_ = kA4Width;
    paperHeight_ = kA4Height;

    PRINTDLGW dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.Flags = PD_RETURNDEFAULT | PD_RETURNIC;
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
        paperWidth_ = width * 1000 / dpiX;
        paperHeight_ = height * 1000 / dpiY;
    }
    DeleteDC(ic);
}

void PrintSetup::Adopt(HGLOBAL devMode, HGLOBAL devNames)
{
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
