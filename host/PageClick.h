// A click of the mouse on the page a viewer shows, found as a user finds it:
// by looking at the window.  The page is the white sheet on the viewer's
// background; the click goes to a point measured from its top-left corner.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class DemoContainer;

// The first page seen in a window's pixels: its top-left corner, width and
// height in client pixels; `whole` when its bottom edge is in the window
// (otherwise the height is what the window shows of it).
struct PageOnScreen {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool whole = false;
};

// The window's client area as it is on screen, 0x00RRGGBB, rows from the top.
bool CaptureClient(HWND window, std::vector<DWORD>* rgb, int* width, int* height);

// Finds the topmost page in `rgb` (width x height pixels, 0x00RRGGBB, rows
// from the top): the topmost run of at least 200 white pixels, narrower than
// the window, with one and the same background colour beside its left end
// for 50 rows and white below its left end; its bottom is where its left
// margin stops being white.  False when there is none.
bool FindPageOnScreen(const std::vector<DWORD>& rgb, int width, int height, PageOnScreen* page);

// Clicks with the left button `dx`, `dy` pixels right of and below the
// top-left corner of the first page in the container's page window, with
// the system's mouse input (SendInput): the pointer moves there in a few
// steps, as a hand moves it, and the button goes down and up.  Then waits until the document tells the container it changed (WM_COMMAND
// 0x800).  Prints where the click went; on failure returns an error and
// says why in `why`.
HRESULT ClickOnPage(DemoContainer& container, int dx, int dy, std::u16string* why);
