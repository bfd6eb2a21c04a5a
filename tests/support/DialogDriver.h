// Drives modal windows of the test thread from a second thread: each step
// waits for a visible top-level window of the test thread (with the given
// title, or any window when the title is empty) that was not shown yet when
// the driver started, and acts on it.  Windows
// that no step expects are recorded and cancelled, and a step that times out
// cancels whatever is open, so a test never hangs in a modal loop.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace zelotest {

class DialogDriver {
public:
    using Action = std::function<void(HWND)>;

    explicit DialogDriver(DWORD uiThread = GetCurrentThreadId());
    ~DialogDriver();
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    // Adds a step; call before Start.
    void Expect(const std::u16string& title, Action action, DWORD timeoutMs = 10000);
    void Start();
    // Stops watching and waits for the thread.  Returns the number of steps
    // that found their window.
    int Finish();

    // Titles of windows that appeared without a step waiting for them.
    const std::vector<std::u16string>& Unexpected() const { return unexpected_; }

private:
    struct Step {
        std::u16string title;
        Action action;
        DWORD timeout;
    };
    static DWORD WINAPI ThreadMain(void* self);
    void Run();

    DWORD uiThread_;
    std::vector<Step> steps_;
    std::vector<std::u16string> unexpected_;
    std::vector<HWND> shownAtStart_;
    HANDLE thread_ = nullptr;
    HANDLE stop_ = nullptr;
    volatile LONG done_ = 0;
};

// A visible top-level window of the thread with that title (any visible one
// when the title is empty), or null.
HWND FindThreadWindow(DWORD thread, const std::u16string& title);

// The text of a window or of a dialog's item.
std::u16string WindowText(HWND window);
std::u16string ItemText(HWND dialog, int id);

// Presses a dialog button (as a click would, through WM_COMMAND).
void PressButton(HWND dialog, int id);

// Runs the message loop of the calling thread for about `ms` milliseconds.
void PumpMessages(DWORD ms);

} // namespace zelotest
