// The "please wait" window: a small always-on-top dialog with an animation
// and one line of text, run by a thread of its own so that it stays alive
// while the calling thread is busy.  The caller only shows a text and hides
// the window again; the thread and the window are made on the first
// ShowProgress and kept until the object is destroyed.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

class ProgressWindow {
public:
    // Thread messages of the window thread.
    static constexpr UINT kDestroyMessage = WM_APP + 100;
    static constexpr UINT kCreateMessage = WM_APP + 101;
    static constexpr UINT kShowMessage = WM_APP + 102;
    static constexpr UINT kHideMessage = WM_APP + 103;

    static constexpr DWORD kQueueWaitMs = 2000;
    static constexpr DWORD kWindowWaitMs = 3000;
    static constexpr DWORD kEndWaitMs = 3000;

    ProgressWindow();
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    // Shows `text` in the window (made on first use) and brings it to the
    // top.  1 when the window shows the text, 0 otherwise.
    int ShowProgress(HWND owner, const WCHAR* text);
    // Stops the animation, empties the text and hides the window; nothing
    // without a window.
    void HideProgress();

    // For callers and tests: the window (null before the first show and
    // after it was destroyed), the thread id (0 without a thread), and
    // whether the window is shown.
    HWND Window() const;
    DWORD ThreadId() const { return threadId_; }
    bool Shown() const;
    // The texts still waiting to be shown.
    size_t PendingTexts() const;

    // What the window thread shares with the caller.  Rule: the block is
    // owned jointly by the ProgressWindow and by its window thread through
    // std::shared_ptr, so it is freed by whichever lets go last; a thread
    // that did not end within kEndWaitMs of destruction therefore still
    // reads live memory, and the dialog procedure (which runs only on that
    // thread, before the thread drops its reference) may use it freely.
    // `lock` guards `texts`, `nextId` and `owner`; `window`, `shown`,
    // `quit` and `acked` are atomics written by the window thread (quit also
    // by the caller); `ready` and `ack` are closed with the block.
    struct Shared {
        Shared();
        ~Shared();
        CRITICAL_SECTION lock;
        std::deque<std::pair<uint32_t, std::u16string>> texts;
        uint32_t nextId = 1;
        HANDLE ready = nullptr; // auto-reset: the queue exists, the window exists
        HANDLE ack = nullptr;   // auto-reset: a show or hide request was carried out
        std::atomic<uint32_t> acked{0};
        std::atomic<HWND> window{nullptr};
        std::atomic<bool> quit{false};
        std::atomic<bool> shown{false};
        HWND owner = nullptr; // the caller's window, to place the window over
    };

private:
    static DWORD WINAPI ThreadMain(void* parameter);
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    static void CreateTheWindow(Shared& shared);
    static bool ShowText(Shared& shared, uint32_t id);
    static void HideOnThread(Shared& shared);
    bool StartThread();
    bool ThreadRunning() const;
    bool PostAndWait(UINT message, uint32_t request);

    std::shared_ptr<Shared> shared_;
    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    uint32_t requests_ = 0; // caller thread only: numbers show and hide requests
};

// Waits for `handle` up to `ms` milliseconds while letting messages sent
// to the calling thread's windows through (another thread's SendMessage to
// them would otherwise wait for us).  True when the handle was signalled.
bool WaitAnsweringSentMessages(HANDLE handle, DWORD ms);
