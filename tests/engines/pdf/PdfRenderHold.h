// Holds the next rendering of a PDF page inside PdfDocument::RenderPage
// (after the page was drawn and its seals verified), so that a test can make
// a change of the document meet a drawing in progress, every time.
//
// The held rendering waits until the test says its change returned, or
// `holdMillis` at most.  A change that waits for the drawing can only
// return after the hold timed out; a change that does not wait returns
// while the rendering is still held, which the hold records.
#pragma once

#include <windows.h>

#include <atomic>

#include "engines/pdf/PdfDocument.h"

namespace pdftest {

class RenderHold {
public:
    explicit RenderHold(DWORD holdMillis = 1000) : holdMillis_(holdMillis)
    {
        inside_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        current_ = this;
        PdfDocument::SetRenderPause(&RenderHold::Pause);
    }
    ~RenderHold()
    {
        PdfDocument::SetRenderPause(nullptr);
        SetEvent(release_);
        // A rendering still in Pause leaves it before the hold goes.
        while (busy_.load())
            Sleep(1);
        current_ = nullptr;
        CloseHandle(inside_);
        CloseHandle(release_);
    }
    RenderHold(const RenderHold&) = delete;
    RenderHold& operator=(const RenderHold&) = delete;

    // Holds the next rendering that reaches the pause.
    void Arm()
    {
        ResetEvent(inside_);
        ResetEvent(release_);
        finished_ = false;
        finishedWhileHeld_ = false;
        armed_ = true;
    }
    // True once an armed rendering is held.  With `pump`, this thread's
    // messages are dispatched while it waits, so that a viewer on this
    // thread keeps painting.
    bool WaitInside(DWORD timeout = 5000, bool pump = true)
    {
        DWORD start = GetTickCount();
        for (;;) {
            if (WaitForSingleObject(inside_, 0) == WAIT_OBJECT_0)
                return true;
            if (GetTickCount() - start > timeout)
                return false;
            if (!pump) {
                WaitForSingleObject(inside_, 5);
                continue;
            }
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            MsgWaitForMultipleObjects(1, &inside_, FALSE, 5, QS_ALLINPUT);
        }
    }
    // The test's change returned: releases the held rendering and waits
    // until it has left the pause.
    void ChangeReturned()
    {
        finished_ = true;
        SetEvent(release_);
        for (DWORD start = GetTickCount(); busy_.load() && GetTickCount() - start < 5000;)
            Sleep(1);
    }
    // True when the change returned while a rendering was held in RenderPage.
    bool ChangeReturnedWhileHeld() const { return finishedWhileHeld_; }
    int Holds() const { return holds_; }
    // The page of the held rendering.
    int HeldPage() const { return heldPage_; }

private:
    static void Pause(PdfDocument*, int page)
    {
        RenderHold* self = current_;
        if (!self)
            return;
        self->busy_ = true;
        bool expected = true;
        if (!self->armed_.compare_exchange_strong(expected, false)) {
            self->busy_ = false;
            return;
        }
        ++self->holds_;
        self->heldPage_ = page;
        SetEvent(self->inside_);
        WaitForSingleObject(self->release_, self->holdMillis_);
        self->finishedWhileHeld_ = self->finished_.load();
        self->busy_ = false;
    }

    static inline std::atomic<RenderHold*> current_{nullptr};
    DWORD holdMillis_;
    HANDLE inside_ = nullptr;
    HANDLE release_ = nullptr;
    std::atomic<bool> armed_{false};
    std::atomic<bool> busy_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> finishedWhileHeld_{false};
    std::atomic<int> holds_{0};
    std::atomic<int> heldPage_{-1};
};

} // namespace pdftest
