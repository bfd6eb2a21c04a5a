// The drawing thread's life: it ends and is joined when its viewer goes,
// also in the middle of a slow page; viewers do not share its events; and
// opening, scrolling fast, zooming and closing in a loop never deadlocks,
// never leaves a thread behind and never leaves a stale page on screen.
#include "support/ZeloTest.h"

#include <algorithm>

#include "tests/viewer/ViewerHost.h"

using zelotest::CaptureClient;
using zelotest::TestContainer;
using zelotest::ViewerHost;

namespace {

bool ThreadIsGone(DWORD id)
{
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
    if (!thread)
        return true;
    bool ended = WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended;
}

// Keeps taking messages until the drawing thread is inside a page.  The
// first page is asked for as soon as the page window exists; on a loaded
// machine it can be finished before Open returns, and then page-downs go on
// until a page that was never drawn comes into view.
void WaitInsideDrawPage(ViewerHost& host)
{
    for (DWORD start = GetTickCount(); host.engine->InsideDrawPage() == 0 && GetTickCount() - start < 10000;) {
        TestContainer::Pump(0);
        std::vector<DrawRequest> requests = host.viewer->Drawing().Requests();
        bool served = !requests.empty() && std::all_of(requests.begin(), requests.end(),
                                                       [](const DrawRequest& r) { return r.needsRender == 0; });
        if (served && host.engine->InsideDrawPage() == 0)
            SendMessageW(host.viewer->PageWindow(), WM_KEYDOWN, VK_NEXT, 0);
        Sleep(5);
    }
}

TEST(ViewerThreads, DestroyingTheViewerInTheMiddleOfASlowPageJoinsTheThread)
{
    ViewerHost host(5, 400);
    ASSERT_TRUE(host.Open());
    DWORD id = host.viewer->Drawing().ThreadId();
    ASSERT_NE(id, 0u);
    WaitInsideDrawPage(host);
    ASSERT_EQ(host.engine->InsideDrawPage(), 1);
    host.viewer.reset();
    EXPECT_EQ(host.engine->InsideDrawPage(), 0) << "the page in progress was finished before the viewer went";
    EXPECT_TRUE(ThreadIsGone(id));
    int draws = host.engine->Draws();
    Sleep(100);
    TestContainer::Pump(0);
    EXPECT_EQ(host.engine->Draws(), draws) << "no page started after the end";
    EXPECT_EQ(host.engine->GetOwner(), nullptr);
}

TEST(ViewerThreads, DetachingTheEngineStopsTheThreadFirst)
{
    ViewerHost host(5, 200);
    ASSERT_TRUE(host.Open());
    WaitInsideDrawPage(host);
    host.viewer->DetachEngine();
    EXPECT_EQ(host.engine->InsideDrawPage(), 0);
    EXPECT_FALSE(host.viewer->Drawing().IsStarted());
    // The windows stay; without an engine they show no pages.
    host.Command(35017);
    TestContainer::Pump(50);
    EXPECT_TRUE(IsWindow(host.viewer->PageWindow()));
}

TEST(ViewerThreads, EachViewerHasItsOwnEvents)
{
    ViewerHost first(4);
    ViewerHost second(4);
    ASSERT_TRUE(first.Open());
    ASSERT_TRUE(second.Open());
    ASSERT_TRUE(first.WaitRendered());
    ASSERT_TRUE(second.WaitRendered());
    // Ending the first viewer's thread must not end the second's, and the
    // second's wake-ups must reach the second's thread.
    first.viewer.reset();
    SendMessageW(second.viewer->PageWindow(), WM_KEYDOWN, VK_NEXT, 0);
    SendMessageW(second.viewer->PageWindow(), WM_KEYDOWN, VK_NEXT, 0);
    ASSERT_TRUE(second.WaitRendered());
    EXPECT_TRUE(second.viewer->Drawing().IsRunning());
    EXPECT_EQ(second.MismatchesWithEngine(CaptureClient(second.viewer->PageWindow())), 0);
}

TEST(ViewerThreads, OpenScrollZoomCloseLoop)
{
    ViewerHost host(60, 1, 520, 420);
    HWND parent = host.parent;
    RECT client;
    GetClientRect(parent, &client);
    unsigned seed = 12345;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const int kIterations = 200;
    int settledChecks = 0;
    for (int i = 0; i < kIterations; ++i) {
        host.viewer.reset(new PageViewer());
        host.viewer->AttachEngine(host.engine.get());
        ASSERT_EQ(host.viewer->CreateWindows(GetModuleHandleW(nullptr), parent, &client), 1) << i;
        host.viewer->ShowWindows(TRUE);
        HWND page = host.viewer->PageWindow();
        DWORD thread = host.viewer->Drawing().ThreadId();
        int steps = 2 + static_cast<int>(next(4));
        for (int s = 0; s < steps; ++s) {
            switch (next(7)) {
            case 0:
            case 1:
                SendMessageW(page, WM_KEYDOWN, VK_NEXT, 0);
                break;
            case 2:
                SendMessageW(page, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
                break;
            case 3:
                SendMessageW(page, WM_VSCROLL, SB_PAGEUP, 0);
                break;
            case 4:
                host.Command(35017);
                break;
            case 5:
                host.Command(35018);
                break;
            default:
                host.Command(next(2) ? 35015 : 35014);
                break;
            }
            if (next(3) == 0)
                TestContainer::Pump(0);
        }
        if (i % 25 == 24) {
            // Settled: what is on screen is the latest layout's pages, never
            // a page posted for an earlier paint.
            ASSERT_TRUE(host.WaitRendered()) << i;
            EXPECT_EQ(host.MismatchesWithEngine(CaptureClient(page)), 0) << i;
            ++settledChecks;
        }
        host.viewer.reset();
        ASSERT_EQ(host.engine->InsideDrawPage(), 0) << i;
        ASSERT_TRUE(ThreadIsGone(thread)) << i;
        ASSERT_EQ(host.engine->GetOwner(), nullptr);
    }
    EXPECT_EQ(settledChecks, kIterations / 25);
    EXPECT_LE(host.engine->MostConcurrentDraws(), 1) << "one drawing thread at a time per viewer";
}

} // namespace
