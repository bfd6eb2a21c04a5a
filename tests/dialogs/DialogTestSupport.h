// Driving the seal dialogs from the test's second thread: finding a frame's
// page, typing into edits, waiting for a window's state, and keeping a
// picture of a dialog under build/demo/.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "support/DialogDriver.h"
#include "support/TestSupport.h"

namespace dialogtest {

// The page (a child dialog) inside a tabbed frame.
inline HWND Page(HWND frame)
{
    return FindWindowExW(frame, nullptr, u"#32770", nullptr);
}

// Types into an edit as the user would replace its text (EN_CHANGE follows).
inline void Type(HWND dialog, int id, const std::u16string& text)
{
    SendDlgItemMessageW(dialog, id, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Clicks a button without waiting for what it starts (a nested dialog
// would wait for this thread).
inline void Click(HWND dialog, int id)
{
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

inline bool Enabled(HWND dialog, int id)
{
    return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}

// Polls `condition` for up to `ms` milliseconds.
inline bool WaitFor(const std::function<bool()>& condition, DWORD ms = 5000)
{
    DWORD end = GetTickCount() + ms;
    do {
        if (condition())
            return true;
        Sleep(50);
    } while (static_cast<LONG>(end - GetTickCount()) > 0);
    return condition();
}

// The pixels of a window as the screen shows it (captured on the driver
// thread while the dialog is open).
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<DWORD> pixels;
};

inline Picture Capture(HWND window)
{
    Picture picture;
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(200);
    RECT r;
    GetWindowRect(window, &r);
    picture.width = r.right - r.left;
    picture.height = r.bottom - r.top;
    if (picture.width <= 0 || picture.height <= 0)
        return Picture();
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, picture.width, picture.height, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    const DWORD* p = static_cast<const DWORD*>(bits);
    picture.pixels.assign(p, p + static_cast<size_t>(picture.width) * picture.height);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return picture;
}

// Writes build/demo/NAME.png; false when it could not.
inline bool KeepPicture(const Picture& picture, const std::string& name)
{
    if (picture.pixels.empty())
        return false;
    std::string dir = zelotest::BuildDir() + "/demo";
    zelotest::RunHostCommand("mkdir -p '" + dir + "'");
    std::string head = "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
    std::vector<unsigned char> ppm(head.begin(), head.end());
    for (DWORD p : picture.pixels) {
        ppm.push_back(static_cast<unsigned char>(p >> 16));
        ppm.push_back(static_cast<unsigned char>(p >> 8));
        ppm.push_back(static_cast<unsigned char>(p));
    }
    std::string raw = dir + "/" + name + ".ppm";
    if (!zelotest::WriteHostFile(raw, ppm))
        return false;
    return zelotest::RunHostCommand("convert '" + raw + "' '" + dir + "/" + name + ".png' && rm -f '" + raw + "'") == 0;
}

} // namespace dialogtest
