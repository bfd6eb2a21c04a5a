// A page viewer shown in a plain top-level window over a pattern engine,
// with a document view whose host command target the test controls.
#pragma once

#include "support/ZeloTest.h"

#include <commctrl.h>

#include <algorithm>
#include <memory>

#include "host/PatternEngine.h"
#include "support/TestContainer.h"
#include "viewer/DocumentView.h"
#include "viewer/PageViewer.h"

namespace zelotest {

// The two overrides hand back whatever the test stores in these pointers; both start null, so
// until a test sets them the viewer is given no host command target and no container dispatch.
class FakeDocumentView : public DocumentView {
public:
    IOleCommandTarget* target = nullptr;
    IDispatch* dispatch = nullptr;
    IOleCommandTarget* GetHostCommandTarget() override { return target; }
    IDispatch* GetContainerDispatch() override { return dispatch; }
};

// Owns the top-level parent window, the pattern engine and the viewer; the members are public so
// tests can drive the viewer directly, swap it for a new one or reset it early.
class ViewerHost {
public:
    // pages and drawMillis go to the PatternEngine; width and height are the wanted client size,
    // not the outer window size.
    explicit ViewerHost(int pages = 5, int drawMillis = 0, int width = 700, int height = 560)
        : engine(new PatternEngine(pages, drawMillis)), viewer(new PageViewer())
    {
        // The function-local flag registers the parent class once per process; every later host
        // reuses it.
        static bool registered = false;
        if (!registered) {
            WNDCLASSEXW wc = {};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = ParentProc;
            wc.hInstance = GetModuleHandleW(nullptr);
            // COLOR_WINDOW + 1 is the Win32 way of naming a system colour as a class background
            // brush.
            wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
            wc.lpszClassName = u"ZeloViewerTestParent";
            RegisterClassExW(&wc);
            registered = true;
        }
        RECT rect = {0, 0, width, height};
        // Grows the rect by the frame and caption of WS_OVERLAPPEDWINDOW, so a request for 700 by
        // 560 gives a client area of exactly 700 by 560.
        AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0);
        // WS_CLIPCHILDREN keeps the parent's own background painting off the viewer's child
        // windows.
        parent = CreateWindowExW(0, u"ZeloViewerTestParent", u"viewer test", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                 40, 40, rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        ShowWindow(parent, SW_SHOW);
        SetForegroundWindow(parent);
        // The command log is shared by every host, so a new host drops whatever an earlier one
        // recorded.
        Commands().clear();
    }

    ~ViewerHost()
    {
        // The viewer goes first, while its parent still exists; the engine is destroyed only after
        // this body, so it outlives the viewer. Pump(0) then handles the messages left by the
        // destruction.
        viewer.reset();
        DestroyWindow(parent);
        TestContainer::Pump(0);
    }

    // Attaches the engine and shows the viewer over the parent's client area.
    bool Open()
    {
        // Engine and view must be set before CreateWindows, which receives the full client rect so
        // the viewer fills the parent.
        viewer->AttachEngine(engine.get());
        viewer->SetDocumentView(&view);
        RECT client;
        GetClientRect(parent, &client);
        if (!viewer->CreateWindows(GetModuleHandleW(nullptr), parent, &client))
            return false;
        viewer->ShowWindows(TRUE);
        TestContainer::Pump(0);
        return true;
    }

    // Pumps until every page of the latest paint is on screen.
    bool WaitRendered(DWORD timeout = 5000)
    {
        DWORD start = GetTickCount();
        for (;;) {
            TestContainer::Pump(0);
            std::vector<DrawRequest> requests = viewer->Drawing().Requests();
            // Done needs a non-empty request list, so a viewer with no visible pages never counts
            // as rendered and this returns false at the timeout.
            bool done = !requests.empty() && std::all_of(requests.begin(), requests.end(),
                                                         [](const DrawRequest& r) { return r.needsRender == 0; });
            if (done)
                return true;
            if (GetTickCount() - start > timeout)
                return false;
            // Sleeps up to 5 ms but wakes at once when input arrives; the unsigned tick
            // subtraction above stays correct across a tick wrap.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
    }

    // The number of pixels of the page window that differ from the engine's
    // own DrawPage output, over every visible page.
    int MismatchesWithEngine(const Pixels& screen, int* checked = nullptr)
    {
        int bad = 0;
        int seen = 0;
        for (const DrawRequest& r : viewer->Drawing().Requests()) {
            // The clip covers the whole page, so DrawPage renders all of it into the expected
            // bitmap.
            RECT clip = {0, 0, r.width, r.height};
            Pixels expected = RenderInto(r.width, r.height, RGB(255, 255, 255), [&](HDC dc) {
                engine->DrawPage(dc, FALSE, r.width, r.height, r.pageIndex, nullptr, RGB(255, 255, 255), &clip,
                                 r.rotation);
            });
            for (int y = r.destination.top; y < r.destination.bottom && y < screen.height; ++y) {
                for (int x = r.destination.left; x < r.destination.right && x < screen.width; ++x) {
                    // Screen pixels map into the page bitmap through the request's source offset;
                    // with destination.left 20 and sourceX 100, screen x 20 compares with page x
                    // 100.
                    int px = x - r.destination.left + r.sourceX;
                    int py = y - r.destination.top + r.sourceY;
                    // Pixels past the page bitmap, or past the capture by the loop bounds, are
                    // neither compared nor counted.
                    if (px >= expected.width || py >= expected.height)
                        continue;
                    ++seen;
                    if (screen.At(x, y) != expected.At(px, py))
                        ++bad;
                }
            }
        }
        // The count lets a caller rule out a zero result that compared nothing.
        if (checked)
            *checked = seen;
        return bad;
    }

    void Command(WORD id)
    {
        // Sent, not posted, so the viewer handles the command before the pump runs what it posted
        // in turn.
        SendMessageW(viewer->ViewWindow(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        TestContainer::Pump(0);
    }

    // WM_COMMAND messages the parent window received.
    static std::vector<WPARAM>& Commands()
    {
        // Every host's parent window appends here through the one window procedure.
        static std::vector<WPARAM> commands;
        return commands;
    }

    HWND parent = nullptr;
    FakeDocumentView view;
    std::unique_ptr<PatternEngine> engine;
    std::unique_ptr<PageViewer> viewer;

private:
    static LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        // wParam holds the command id in its low word and the notification code in its high word.
        if (msg == WM_COMMAND)
            Commands().push_back(wParam);
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
};

// Answers the next dialog box of this process from a second thread, as a
// user would, by pressing the button with the given id.
class DialogAnswer {
public:
    explicit DialogAnswer(int button, DWORD timeout = 5000) : button_(button), timeout_(timeout)
    {
        // Run receives this object, which must stay alive until the thread ends; the destructor's
        // join ensures that.
        thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    ~DialogAnswer()
    {
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    DialogAnswer(const DialogAnswer&) = delete;
    DialogAnswer& operator=(const DialogAnswer&) = delete;
    // The dialog's caption, once answered.
    std::u16string Seen()
    {
        // Joining first means caption_ is read only after the thread stops writing it; it stays
        // empty if no dialog appeared in time.
        WaitForSingleObject(thread_, INFINITE);
        return caption_;
    }

private:
    static BOOL CALLBACK Find(HWND window, LPARAM param)
    {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        WCHAR cls[32] = {};
        GetClassNameW(window, cls, 32);
        // "#32770" is the system dialog window class; returning FALSE stops EnumWindows at the
        // first visible dialog of this process.
        if (process == GetCurrentProcessId() && std::u16string(cls) == u"#32770" && IsWindowVisible(window)) {
            *reinterpret_cast<HWND*>(param) = window;
            return FALSE;
        }
        return TRUE;
    }
    static DWORD WINAPI Run(void* param)
    {
        auto* self = static_cast<DialogAnswer*>(param);
        DWORD start = GetTickCount();
        while (GetTickCount() - start < self->timeout_) {
            HWND dialog = nullptr;
            EnumWindows(Find, reinterpret_cast<LPARAM>(&dialog));
            if (dialog) {
                WCHAR caption[256] = {};
                GetWindowTextW(dialog, caption, 256);
                self->caption_ = caption;
                Sleep(50);
                // The click is posted, so this thread never blocks on the dialog's thread; lParam
                // carries the button's handle, as a real button click would.
                PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(self->button_, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(dialog, self->button_)));
                return 0;
            }
            Sleep(20);
        }
        // 1 means no dialog was found before the timeout.
        return 1;
    }
    int button_;
    DWORD timeout_;
    HANDLE thread_ = nullptr;
    std::u16string caption_;
};

inline std::u16string WindowClass(HWND window)
{
    WCHAR name[128] = {};
    GetClassNameW(window, name, 128);
    return name;
}

inline std::u16string StatusText(HWND status, int part)
{
    WCHAR text[256] = {};
    SendMessageW(status, SB_GETTEXTW, part, reinterpret_cast<LPARAM>(text));
    return text;
}

inline RECT RectIn(HWND window, HWND parent)
{
    RECT r;
    GetWindowRect(window, &r);
    // A RECT laid out as two POINTs lets one call move both corners from screen into parent client
    // coordinates.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

} // namespace zelotest
