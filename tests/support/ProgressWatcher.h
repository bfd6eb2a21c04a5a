// Looks, from a thread of its own, for the progress window of a long
// operation and checks that the thread doing the operation keeps answering
// messages sent to its windows while the window shows.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "platform/Platform.h"

namespace zelotest {

// Whether a progress window of this process is visible now.
inline bool ProgressWindowVisible()
{
    struct Look {
        std::u16string caption = CommonString(53).str();
        bool visible = false;
        static BOOL CALLBACK Each(HWND window, LPARAM param)
        {
            auto* look = reinterpret_cast<Look*>(param);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            WCHAR text[64] = {};
            InternalGetWindowText(window, text, 64);
            if (process == GetCurrentProcessId() && IsWindowVisible(window) && std::u16string(text) == look->caption)
                look->visible = true;
            return TRUE;
        }
    } look;
    EnumWindows(&Look::Each, reinterpret_cast<LPARAM>(&look));
    return look.visible;
}

// A window of the calling thread, for the watcher to send to.
struct AnsweringWindow {
    AnsweringWindow()
    {
        window = CreateWindowExW(0, u"Static", u"answering", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    }
    ~AnsweringWindow() { DestroyWindow(window); }
    AnsweringWindow(const AnsweringWindow&) = delete;
    AnsweringWindow& operator=(const AnsweringWindow&) = delete;
    HWND window;
};

// Watches, from its own thread, for the progress window to be shown (any
// visible window with the progress caption that belongs to another thread
// than the one doing the work) and sends the work thread's window a message
// each time it looks.
class ProgressWatcher {
public:
    ProgressWatcher(DWORD uiThread, HWND probe) : uiThread_(uiThread), probe_(probe)
    {
        thread_ = CreateThread(nullptr, 0, &Main, this, 0, nullptr);
    }
    ~ProgressWatcher() { Stop(); }
    void Stop()
    {
        if (!thread_)
            return;
        stop_ = true;
        WaitForSingleObject(thread_, 5000);
        CloseHandle(thread_);
        thread_ = nullptr;
    }

    std::atomic<int> sightings{0};        // looks that found the window shown
    std::atomic<int> answered{0};         // sends answered within 1 s while it was shown
    std::atomic<int> unanswered{0};
    std::atomic<DWORD> windowThread{0};

private:
    static BOOL CALLBACK Find(HWND window, LPARAM param)
    {
        auto* self = reinterpret_cast<ProgressWatcher*>(param);
        WCHAR text[64] = {};
        InternalGetWindowText(window, text, 64);
        if (IsWindowVisible(window) && std::u16string(text) == self->caption_ &&
            GetWindowThreadProcessId(window, nullptr) != self->uiThread_) {
            self->found_ = window;
            return FALSE;
        }
        return TRUE;
    }
    static DWORD WINAPI Main(void* p)
    {
        auto* self = static_cast<ProgressWatcher*>(p);
        while (!self->stop_) {
            self->found_ = nullptr;
            EnumWindows(&Find, reinterpret_cast<LPARAM>(self));
            if (self->found_) {
                ++self->sightings;
                self->windowThread = GetWindowThreadProcessId(self->found_, nullptr);
                DWORD_PTR result = 0;
                if (SendMessageTimeoutW(self->probe_, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 1000, &result))
                    ++self->answered;
                else
                    ++self->unanswered;
            }
            Sleep(50);
        }
        return 0;
    }

    DWORD uiThread_;
    HWND probe_;
    HANDLE thread_ = nullptr;
    std::atomic<bool> stop_{false};
    HWND found_ = nullptr;
    const std::u16string caption_ = CommonString(53).str();
};

} // namespace zelotest
