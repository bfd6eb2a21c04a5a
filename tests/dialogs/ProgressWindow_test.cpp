// The progress window on its own thread: shows reuse the thread and the
// window, hiding, the close box that only hides, destruction while shown,
// a window thread that outlives the destruction wait; and the long
// operation around it: the window only after the delay, always hidden at
// the end, the waiting thread answering messages sent to it, and calls the
// work hands back to that thread.
#include "support/ZeloTest.h"

#include <commctrl.h>

#include <atomic>
#include <memory>

#include "dialogs/LongOperation.h"
#include "dialogs/ProgressWindow.h"
#include "platform/CustomDraw.h"
#include "platform/Platform.h"
#include "resources/zelocmnres/CommonResourceIds.h"
#include "support/DialogDriver.h"
#include "support/ProgressWatcher.h"
#include "support/PngFile.h"
#include "support/TestContainer.h"

namespace {

using zelotest::ItemText;

class Progress : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The texts and captions checked below come through the platform layer, so each test
        // starts from a freshly initialised platform and releases it in TearDown.
        InitPlatform(GetModuleHandleW(nullptr), 936, 1, 2052);
        ASSERT_NE(PlatformResourceLibrary(), nullptr);
    }
    void TearDown() override { ReleasePlatform(); }

    // Waits up to `ms` for a condition checked from this thread.
    template <typename Check>
    static bool Within(DWORD ms, Check check)
    {
        // The elapsed time is an unsigned difference, which stays right when the tick counter
        // wraps; `check` runs at least once before any timeout, and again after every 20 ms sleep.
        DWORD start = GetTickCount();
        while (!check()) {
            if (GetTickCount() - start > ms)
                return false;
            Sleep(20);
        }
        return true;
    }
};

// Gives the id of the thread that created the window, so the tests can show that the window lives
// on the progress object's own thread and not on the test's.
DWORD ThreadOf(HWND window)
{
    return GetWindowThreadProcessId(window, nullptr);
}

TEST_F(Progress, TwoShowsReuseTheThreadAndTheWindowAndShowTheSecondText)
{
    ProgressWindow progress;
    // Null text shows nothing: the call returns 0 and no thread is started, so ThreadId stays 0.
    EXPECT_EQ(progress.ShowProgress(nullptr, nullptr), 0) << "no text, nothing to show";
    EXPECT_EQ(progress.ThreadId(), 0u);

    ASSERT_EQ(progress.ShowProgress(nullptr, u"正在读取印章,请稍候..."), 1);
    HWND window = progress.Window();
    ASSERT_NE(window, nullptr);
    DWORD thread = progress.ThreadId();
    EXPECT_EQ(ThreadOf(window), thread);
    // The window must not belong to the test thread; the checks that follow read it across
    // threads.
    EXPECT_NE(thread, GetCurrentThreadId());
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(ItemText(window, IDC_CMN_TEXT), u"正在读取印章,请稍候...");
    EXPECT_EQ(zelotest::WindowText(window), CommonString(53).str());
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_NE(CustomDrawOf(window), nullptr) << "skinned";
    // PendingTexts of 0 means no text was still queued for the window thread when ShowProgress
    // returned.
    EXPECT_EQ(progress.PendingTexts(), 0u);
    Sleep(300); // a few frames of the animation
    EXPECT_TRUE(zelotest::SavePng(zelotest::CaptureClient(window), zelotest::BuildDir() + "/demo/progress-window.png"));

    // A second show must reuse the same window and the same thread and only replace the text line.
    ASSERT_EQ(progress.ShowProgress(nullptr, u"second"), 1);
    EXPECT_EQ(progress.Window(), window);
    EXPECT_EQ(progress.ThreadId(), thread);
    EXPECT_EQ(ThreadOf(window), thread);
    EXPECT_EQ(ItemText(window, IDC_CMN_TEXT), u"second");
    EXPECT_EQ(progress.PendingTexts(), 0u);

    // Hiding keeps both the window and its thread alive and empties the text line, so the next
    // show can reuse them.
    progress.HideProgress();
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_TRUE(IsWindow(window)) << "hidden, not destroyed";
    EXPECT_EQ(ItemText(window, IDC_CMN_TEXT), u"");
    EXPECT_EQ(progress.ThreadId(), thread);
}

TEST_F(Progress, HideWithoutAWindowDoesNothing)
{
    ProgressWindow progress;
    progress.HideProgress();
    EXPECT_EQ(progress.ThreadId(), 0u);
    EXPECT_EQ(progress.Window(), nullptr);
}

TEST_F(Progress, TheCloseBoxOnlyHidesAndTheNextShowShowsAgain)
{
    ProgressWindow progress;
    ASSERT_EQ(progress.ShowProgress(nullptr, u"one"), 1);
    HWND window = progress.Window();
    CustomDraw* skin = CustomDrawOf(window);
    ASSERT_NE(skin, nullptr);
    // Clicks the centre of the skin's close box. For example, a close rect of {100, 4, 120, 24}
    // gives the point (110, 14). The clicks are posted, not sent, so this thread never blocks on
    // the window's thread.
    RECT close = skin->CloseRect();
    LPARAM at = MAKELPARAM((close.left + close.right) / 2, (close.top + close.bottom) / 2);
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(window, WM_LBUTTONUP, 0, at);
    // The posted clicks are handled later on the window thread, so the hidden state is polled
    // rather than checked at once.
    EXPECT_TRUE(Within(2000, [&] { return !IsWindowVisible(window); }));
    EXPECT_TRUE(IsWindow(window));
    EXPECT_FALSE(progress.Shown());

    ASSERT_EQ(progress.ShowProgress(nullptr, u"two"), 1);
    EXPECT_EQ(progress.Window(), window);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(ItemText(window, IDC_CMN_TEXT), u"two");
}

TEST_F(Progress, DestroyingItWhileShownEndsTheThreadWithinThreeSeconds)
{
    auto progress = std::make_unique<ProgressWindow>();
    ASSERT_EQ(progress->ShowProgress(nullptr, u"shown"), 1);
    HWND window = progress->Window();
    // The handle is opened before destruction so that the thread can still be waited on after the
    // object, and with it ThreadId, is gone.
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, progress->ThreadId());
    ASSERT_NE(thread, nullptr);
    DWORD start = GetTickCount();
    // The destructor must end a thread that responds well within three seconds.
    progress.reset();
    DWORD spent = GetTickCount() - start;
    EXPECT_LT(spent, 3000u);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "the thread has ended";
    EXPECT_FALSE(IsWindow(window));
    CloseHandle(thread);
}

// A window procedure that keeps the window thread away for a while on
// request, as a thread stuck in a slow paint would be.
WNDPROC g_progressProc = nullptr;
// A private message that makes the window thread sleep for wParam milliseconds before the message
// is passed on.
const UINT kStall = WM_APP + 7;
LRESULT CALLBACK StallingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kStall)
        Sleep(static_cast<DWORD>(wParam));
    // Every message, kStall included, still reaches the original procedure, so the window behaves
    // as before apart from the stall.
    return CallWindowProcW(g_progressProc, window, message, wParam, lParam);
}

TEST_F(Progress, AWindowThreadThatOutlivesTheWaitEndsOnItsOwnAfterwards)
{
    auto progress = std::make_unique<ProgressWindow>();
    ASSERT_EQ(progress->ShowProgress(nullptr, u"stuck"), 1);
    HWND window = progress->Window();
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, progress->ThreadId());
    ASSERT_NE(thread, nullptr);
    // Swaps in StallingProc and keeps the old procedure in g_progressProc, which StallingProc
    // forwards to.
    g_progressProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&StallingProc)));
    // The 4500 ms stall outlasts the destructor's wait of kEndWaitMs. The Sleep lets the window
    // thread pick up the stall before reset starts waiting.
    PostMessageW(window, kStall, 4500, 0);
    Sleep(100);

    DWORD start = GetTickCount();
    progress.reset();
    DWORD spent = GetTickCount() - start;
    // Destruction gives up after about kEndWaitMs instead of waiting for the busy thread, so the
    // thread is still alive when reset returns.
    EXPECT_GE(spent, ProgressWindow::kEndWaitMs - 100) << "the thread was busy";
    EXPECT_LT(spent, ProgressWindow::kEndWaitMs + 1000);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT) << "it is still running";

    // Whatever the freed object's memory holds now, the thread reads only
    // what it shares: it sees the quit and the destroy request and ends.
    std::vector<std::unique_ptr<char[]>> churn;
    // Sixty-four blocks of the object's size, filled with 0xA5, make it likely that one of them
    // reuses the freed object's memory.
    for (int i = 0; i < 64; ++i) {
        churn.emplace_back(new char[sizeof(ProgressWindow)]);
        memset(churn.back().get(), 0xA5, sizeof(ProgressWindow));
    }
    // Once its stall ends, the thread must end within five seconds and take its window with it.
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_FALSE(IsWindow(window));
    CloseHandle(thread);
}

// --- the long operation ---------------------------------------------------

TEST_F(Progress, AShortOperationShowsNothingAndALongOneShowsTheWindowBesideAnAnsweringThread)
{
    // The probe window lets ProgressWatcher send messages to this thread while Run waits, counting
    // which ones were answered and which were not.
    zelotest::AnsweringWindow probe;
    struct Case {
        DWORD workMs;
        bool shows;
    } cases[] = {{150, false}, {1600, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.workMs);
        zelotest::ProgressWatcher watcher(GetCurrentThreadId(), probe.window);
        LongOperation operation(nullptr, u"正在导出TIF传真文件,请稍候...");
        DWORD workThread = 0;
        ASSERT_TRUE(operation.Run([&] {
            workThread = GetCurrentThreadId();
            Sleep(c.workMs);
        }));
        // Gives the watcher a last look after Run returns, so a window left visible would still be
        // seen.
        Sleep(150);
        watcher.Stop();
        EXPECT_NE(workThread, GetCurrentThreadId());
        EXPECT_EQ(operation.ProgressWasShown(), c.shows);
        EXPECT_EQ(watcher.sightings > 0, c.shows);
        if (c.shows) {
            EXPECT_GT(watcher.answered, 3) << "this thread kept answering while the work ran";
            EXPECT_EQ(watcher.unanswered, 0);
            EXPECT_NE(watcher.windowThread, GetCurrentThreadId());
        }
        EXPECT_FALSE(zelotest::ProgressWindowVisible()) << "hidden at the end";
    }
}

TEST_F(Progress, AnOperationThatThrowsIsAFailureAndStillHidesTheWindow)
{
    // With a third argument of 100 and work that lasts 600 ms, the window has shown before the
    // throw, as ProgressWasShown confirms.
    LongOperation operation(nullptr, u"x", 100);
    EXPECT_FALSE(operation.Run([] {
        Sleep(600);
        // Run catches the exception and reports it as false instead of letting it reach this
        // thread.
        throw 1;
    }));
    EXPECT_TRUE(operation.ProgressWasShown());
    EXPECT_FALSE(zelotest::ProgressWindowVisible());
    // The same operation object works again after a failed run.
    EXPECT_TRUE(operation.Run([] {})) << "the next run starts afresh";
}

TEST_F(Progress, WhatTheWorkHandsBackRunsOnTheCallingThreadWithTheWindowHidden)
{
    LongOperation operation(nullptr, u"signing", 100);
    DWORD caller = 0;
    bool hiddenMeanwhile = false;
    const DWORD self = GetCurrentThreadId();
    ASSERT_TRUE(operation.Run([&] {
        Sleep(400); // long enough for the window
        // The callback runs on the thread that called Run while Run waits; `caller` is read only
        // after Run returns, so the call finished before then.
        operation.CallOnCaller([&] {
            caller = GetCurrentThreadId();
            // No progress window is up while the user may be asked something.
            hiddenMeanwhile = !zelotest::ProgressWindowVisible();
        });
        Sleep(50);
    }));
    EXPECT_EQ(caller, self);
    EXPECT_TRUE(hiddenMeanwhile);
    EXPECT_TRUE(operation.ProgressWasShown());
}

} // namespace
