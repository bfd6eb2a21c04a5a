/*
 * Finds the first page a viewer draws and clicks on it with the real pointer. CaptureClient copies
 * the window's client pixels into a top-down 0x00RRGGBB buffer. FindPageOnScreen scans that buffer
 * for a white sheet beside a uniform background. ClickOnPage turns an offset from the sheet's
 * corner into screen coordinates and drives the pointer there with SendInput. The click counts as
 * successful only when the container's change counter moves afterwards.
 */
#include "host/PageClick.h"

#include <cstdio>

#include "host/DemoContainer.h"

namespace {

bool IsWhite(DWORD pixel)
{
    // Near-white counts as white: every channel of 250 or more passes, so slightly tinted or
    // anti-aliased sheets still match.
    return ((pixel >> 16) & 0xFF) >= 250 && ((pixel >> 8) & 0xFF) >= 250 && (pixel & 0xFF) >= 250;
}

} // namespace

bool CaptureClient(HWND window, std::vector<DWORD>* rgb, int* width, int* height)
{
    RECT client;
    if (!IsWindow(window) || !GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0)
        return false;
    *width = client.right;
    *height = client.bottom;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = *width;
    // A negative height makes the DIB top-down, so buffer row 0 is the window's top row.
    info.bmiHeader.biHeight = -*height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = memory ? CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    bool read = false;
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        HDC source = GetDC(window);
        read = BitBlt(memory, 0, 0, *width, *height, source, 0, 0, SRCCOPY) != FALSE;
        ReleaseDC(window, source);
        GdiFlush();
        const DWORD* pixels = static_cast<const DWORD*>(bits);
        rgb->assign(pixels, pixels + static_cast<size_t>(*width) * *height);
        // The high byte is cleared so that pixels compare as 0x00RRGGBB, as FindPageOnScreen's
        // equality checks need.
        for (DWORD& pixel : *rgb)
            pixel &= 0xFFFFFF;
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    if (memory)
        DeleteDC(memory);
    return read;
}

namespace {

// Real input, as the mouse gives it: the system moves the pointer and
// hands the button to the window under it.
bool SendMouse(POINT screen, DWORD buttons)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    // Absolute coordinates run from 0 to 65535 across the primary screen: on a 1920-pixel-wide
    // screen x = 959 becomes 959 * 65535 / 1919 = 32750.
    input.mi.dx = screen.x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = screen.y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | buttons;
    bool sent = SendInput(1, &input, sizeof(input)) == 1;
    DemoContainer::Settle(30, 30, 2000);
    return sent;
}

} // namespace

bool FindPageOnScreen(const std::vector<DWORD>& rgb, int width, int height, PageOnScreen* page)
{
    if (width <= 0 || height <= 0 || rgb.size() < static_cast<size_t>(width) * height)
        return false;
    auto at = [&](int x, int y) { return rgb[static_cast<size_t>(y) * width + x]; };
    // Rows stop 50 short of the bottom because each candidate is checked 50 rows lower; x starts
    // at 1 so the pixel left of a run always exists.
    for (int y = 0; y + 50 < height; ++y)
        for (int x = 1; x < width;) {
            int run = 0;
            while (x + run < width && IsWhite(at(x + run, y)))
                ++run;
            // A run of at least 200 pixels qualifies only if it is not almost the whole row. Its
            // left neighbour must be non-white and the same colour 10 and 50 rows down, and the
            // run's first pixel must still be white 50 rows down.
            if (run >= 200 && run < width - 1 && !IsWhite(at(x - 1, y)) && at(x - 1, y) == at(x - 1, y + 10) &&
                at(x - 1, y) == at(x - 1, y + 50) && IsWhite(at(x, y + 50))) {
                // The page's left margin is white down to its bottom edge.
                int bottom = y + 50;
                // The bottom is followed down column x + 1; whole is true only when a non-white
                // pixel is met before the window's last row.
                while (bottom + 1 < height && IsWhite(at(x + 1, bottom + 1)))
                    ++bottom;
                *page = PageOnScreen{x, y, run, bottom + 1 - y, bottom + 1 < height};
                return true;
            }
            // Skips the run and the pixel that ended it; an empty run advances by one.
            x += run + 1;
        }
    return false;
}

HRESULT ClickOnPage(DemoContainer& container, int dx, int dy, std::u16string* why)
{
    HWND pages = container.PageWindow();
    if (!pages) {
        *why = u"the document shows no page window";
        return E_FAIL;
    }
    // The viewer lays the pages out for placing the seal and draws them on
    // its own thread: look once they are drawn.
    DemoContainer::Settle(500, 500, 20000);
    std::vector<DWORD> rgb;
    int width = 0, height = 0;
    PageOnScreen page;
    if (!CaptureClient(pages, &rgb, &width, &height) || !FindPageOnScreen(rgb, width, height, &page)) {
        *why = u"no page can be seen in the page window";
        return E_FAIL;
    }
    POINT target = {page.left + dx, page.top + dy};
    if (dx < 0 || dy < 0 || dx >= page.width || target.x >= width || target.y >= height) {
        *why = u"that point of the page is not in the page window";
        return E_INVALIDARG;
    }
    POINT screen = target;
    ClientToScreen(pages, &screen);
    SetForegroundWindow(GetAncestor(pages, GA_ROOT));
    DemoContainer::Settle(50, 50, 2000);
    // The input lands on whatever window is topmost at that point, so the page window itself must
    // be the one hit there.
    if (WindowFromPoint(screen) != pages) {
        *why = u"another window covers that point of the page";
        return E_FAIL;
    }
    // The pointer comes in from the upper left, and the preview with it.
    int before = container.DocumentChanges();
    bool sent = true;
    for (int step = 4; step > 0; --step)
        sent = SendMouse(POINT{screen.x - 15 * step, screen.y - 10 * step}, 0) && sent;
    sent = SendMouse(screen, 0) && sent;
    sent = SendMouse(screen, MOUSEEVENTF_LEFTDOWN) && sent;
    sent = SendMouse(screen, MOUSEEVENTF_LEFTUP) && sent;
    if (!sent) {
        *why = u"the system took no mouse input";
        return E_FAIL;
    }
    DWORD start = GetTickCount();
    // Waits at most 20 seconds. The unsigned tick subtraction stays correct when GetTickCount
    // wraps around.
    while (container.DocumentChanges() == before && GetTickCount() - start < 20000)
        DemoContainer::Settle(50, 50, 200);
    printf("  click     at (%d, %d), %d and %d pixels into the page shown from (%d, %d), %d pixels across\n",
           static_cast<int>(target.x), static_cast<int>(target.y), dx, dy, page.left, page.top, page.width);
    fflush(stdout);
    if (container.DocumentChanges() == before) {
        *why = u"the click added no seal (the document did not report a change)";
        return E_FAIL;
    }
    return S_OK;
}
