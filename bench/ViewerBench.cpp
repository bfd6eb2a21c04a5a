// The viewer's own cost over the engine's drawing, measured in the same run
// (in-process timers; Wine's start-up is not counted).  What the viewer adds
// is an absolute time, so each measure is the viewer's time less the
// engine's own DrawPage time for the same pages at the same sizes:
//
//  1. first page visible: from DoVerb on a document object (activated in
//     place in the demo container through the OLE protocol) until the
//     first page is on screen, against the engine's DrawPage time for that
//     page at that size.  Target: overhead <= 15 ms.
//  2. a screenful while scrolling a 500-page document: from a page-down
//     until every visible page is on screen, against the DrawPage time of
//     the pages that screen drew.  Target: overhead <= 15 ms.
//  3. the window thread while scrolling fast: the longest gap between two
//     processed messages (a stall the user sees; a perfect viewer shows
//     none).  Target: <= 50 ms.
//
// The document is the pattern engine's with a fixed cost per page (as a
// heavy PDF page would have), so that the numbers do not depend on a file.
// One row line per measure (bench/BenchRow.h); exit 0 when every target is
// met, 1 when one is missed, 2 when the document does not show.
//
//   viewer_bench [--first-cost MS] [--scroll-cost MS] [--runs N]
#include <windows.h>
#include <ole2.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/BenchRow.h"
#include "docobject/OleDocumentObject.h"
#include "host/DemoContainer.h"
#include "host/PatternEngine.h"
#include "platform/ModuleState.h"
#include "model/DocumentTypeTable.h"
#include "viewer/PageViewer.h"

namespace {

double Now()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart * 1000.0 / frequency.QuadPart;
}

// CPU time of the calling thread, whatever else the machine runs.
double ThreadCpu()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The pattern engine, noting when each of its pages was first drawn.
class TimedEngine : public PatternEngine {
public:
    using PatternEngine::PatternEngine;
    void DrawPage(HDC dc, BOOL printing, int width, int height, int page, const RECT* margins, COLORREF background,
                  const RECT* clip, int rotation) override
    {
        double start = Now();
        PatternEngine::DrawPage(dc, printing, width, height, page, margins, background, clip, rotation);
        if (page == 0 && firstStart == 0) {
            firstStart = start;
            firstEnd = Now();
        }
    }
    std::atomic<double> firstStart{0};
    std::atomic<double> firstEnd{0};
};

struct Document {
    IUnknown* unknown = nullptr;
    OleDocumentObject* object = nullptr;
    TimedEngine* engine = nullptr;
    ~Document()
    {
        if (unknown)
            unknown->Release();
    }
};

bool MakeDocument(int pages, int cost, Document* d)
{
    d->engine = new TimedEngine(pages, cost);
    if (FAILED(OleDocumentObject::CreateWithEngine(nullptr, CLSID_ZeloPDFDoc, d->engine, &d->object)))
        return false;
    d->object->GetInnerUnknown()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&d->unknown));
    return d->unknown != nullptr;
}

// Dispatches messages; records the longest single dispatch (wall clock and
// the window thread's own CPU time) and the longest time from taking one
// message to taking the next.
struct MessageClock {
    double longestDispatch = 0;
    double longestDispatchCpu = 0;
    double longestGap = 0;
    double lastDispatchStart = 0;
    double lastDispatchEnd = 0;
    int messages = 0;
    bool Pump()
    {
        MSG msg;
        bool any = false;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            double start = Now();
            double cpu = ThreadCpu();
            if (lastDispatchStart > 0)
                longestGap = std::max(longestGap, start - lastDispatchStart);
            lastDispatchStart = start;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            lastDispatchEnd = Now();
            longestDispatch = std::max(longestDispatch, lastDispatchEnd - start);
            longestDispatchCpu = std::max(longestDispatchCpu, ThreadCpu() - cpu);
            ++messages;
            any = true;
        }
        return any;
    }
};

bool AllServed(PageViewer* viewer, int page = -1)
{
    std::vector<DrawRequest> requests = viewer->Drawing().Requests();
    if (requests.empty())
        return false;
    for (const DrawRequest& r : requests)
        if ((page < 0 || r.pageIndex == page) && r.needsRender)
            return false;
    return page < 0 || std::any_of(requests.begin(), requests.end(),
                                   [page](const DrawRequest& r) { return r.pageIndex == page; });
}

// Dispatches messages until the page (every page for -1) is on screen and
// notes when it got there: the check follows every single message, so that
// messages queued behind the page (the bars' paints, say) do not count.
bool PumpUntil(PageViewer* viewer, int page, double timeout, double* servedAt = nullptr)
{
    double start = Now();
    while (Now() - start < timeout) {
        if (AllServed(viewer, page)) {
            if (servedAt)
                *servedAt = Now();
            return true;
        }
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            continue;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
    return false;
}

// The engine's own time for one page at a size, best of three.
double DrawTime(PatternEngine* engine, int page, int width, int height, int rotation)
{
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT clip = {0, 0, width, height};
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        double start = Now();
        engine->DrawPage(dc, FALSE, width, height, page, nullptr, RGB(255, 255, 255), &clip, rotation);
        GdiFlush();
        best = std::min(best, Now() - start);
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return best;
}

// 1. From DoVerb to the first page on screen.
struct FirstPage {
    double visible = 0;     // DoVerb to the page on screen
    double toDrawStart = 0; // DoVerb to the start of its DrawPage
    double inDraw = 0;      // DrawPage on the drawing thread
    double toScreen = 0;    // end of DrawPage to the page on screen
    double draw = 0;        // the engine's own time for the page
};

bool FirstPageVisible(int cost, int runs, FirstPage* result)
{
    std::vector<double> visibleTimes;
    std::vector<double> toDrawStart;
    std::vector<double> inDraw;
    std::vector<double> toScreen;
    for (int run = 0; run < runs; ++run) {
        DemoContainer container(nullptr);
        if (!container.Create(800, 600))
            return false;
        DemoContainer::Settle(50, 20, 500);
        Document d;
        if (!MakeDocument(20, cost, &d))
            return false;
        double start = Now();
        if (FAILED(container.OpenObject(d.unknown, u"bench")))
            return false;
        PageViewer* viewer = d.object->GetViewer();
        double end = 0;
        if (!viewer || !PumpUntil(viewer, 0, 10000, &end))
            return false;
        visibleTimes.push_back(end - start);
        toDrawStart.push_back(d.engine->firstStart - start);
        inDraw.push_back(d.engine->firstEnd - d.engine->firstStart);
        toScreen.push_back(end - d.engine->firstEnd);
        container.CloseDocument();
    }
    // The engine's time for that page at the size the viewer drew it.
    DemoContainer container(nullptr);
    container.Create(800, 600);
    Document d;
    MakeDocument(20, cost, &d);
    container.OpenObject(d.unknown, u"bench");
    PageViewer* viewer = d.object->GetViewer();
    PumpUntil(viewer, 0, 10000);
    const DrawRequest first = viewer->Drawing().Requests().front();
    container.CloseDocument();
    result->draw = DrawTime(d.engine, first.pageIndex, first.width, first.height, first.rotation);
    result->visible = Median(visibleTimes);
    result->toDrawStart = Median(toDrawStart);
    result->inDraw = Median(inDraw);
    result->toScreen = Median(toScreen);
    return true;
}

// 2 and 3. Scrolling a 500-page document.
struct ScrollResult {
    double screenful = 0;     // a page-down until every visible page is on screen
    double screenfulDraw = 0; // the engine's time for the pages that screen had to draw
    int pagesDrawn = 0;       // pages drawn for that screen
    double longestDispatch = 0;
    double longestDispatchCpu = 0;
    double longestGap = 0;
    int scrolls = 0;
    int messages = 0;
};

bool Scrolling(int cost, ScrollResult* result)
{
    DemoContainer container(nullptr);
    if (!container.Create(800, 600))
        return false;
    Document d;
    if (!MakeDocument(500, cost, &d) || FAILED(container.OpenObject(d.unknown, u"bench")))
        return false;
    PageViewer* viewer = d.object->GetViewer();
    if (!viewer || !PumpUntil(viewer, -1, 10000))
        return false;
    HWND page = viewer->PageWindow();
    // Two pages across, so that a screen holds several pages.
    SendMessageW(viewer->ViewWindow(), WM_COMMAND, MAKEWPARAM(35015, 0), 0);
    SendMessageW(viewer->ViewWindow(), WM_COMMAND, MAKEWPARAM(35018, 0), 0);
    SendMessageW(viewer->ViewWindow(), WM_COMMAND, MAKEWPARAM(35018, 0), 0);
    if (!PumpUntil(viewer, -1, 10000))
        return false;

    // A screenful at a time: page down, then wait until it is all drawn.
    std::vector<double> overheads;
    std::vector<double> times;
    std::vector<double> references;
    std::vector<int> counts;
    for (int i = 0; i < 15; ++i) {
        std::vector<int> before;
        for (int p = 0; p < 500; ++p)
            before.push_back(d.engine->DrawsOf(p));
        double start = Now();
        SendMessageW(page, WM_KEYDOWN, VK_NEXT, 0);
        double end = 0;
        if (!PumpUntil(viewer, -1, 10000, &end))
            return false;
        double time = end - start;
        // The engine's own time for the pages this screen drew (pages
        // still cached from the screen before cost nothing).
        double reference = 0;
        int drawn = 0;
        for (const DrawRequest& r : viewer->Drawing().Requests()) {
            if (d.engine->DrawsOf(r.pageIndex) == before[static_cast<size_t>(r.pageIndex)])
                continue;
            reference += DrawTime(d.engine, r.pageIndex, r.width, r.height, r.rotation);
            ++drawn;
        }
        if (drawn == 0)
            continue;
        times.push_back(time);
        references.push_back(reference);
        counts.push_back(drawn);
        overheads.push_back(time - reference);
    }
    if (overheads.empty())
        return false;
    // The page-down whose overhead is the median one.
    size_t middle = 0;
    double median = Median(overheads);
    for (size_t i = 0; i < overheads.size(); ++i)
        if (overheads[i] == median)
            middle = i;
    result->screenful = times[middle];
    result->screenfulDraw = references[middle];
    result->pagesDrawn = counts[middle];

    // Fast scrolling: a wheel notch every 10 ms for three seconds, while
    // the window thread's messages are timed.
    MessageClock clock;
    double start = Now();
    double nextScroll = start;
    int sent = 0;
    while (Now() - start < 3000) {
        if (Now() >= nextScroll) {
            PostMessageW(page, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
            nextScroll += 10;
            ++sent;
        }
        clock.Pump();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
    result->longestDispatch = clock.longestDispatch;
    result->longestDispatchCpu = clock.longestDispatchCpu;
    result->longestGap = clock.longestGap;
    result->scrolls = sent;
    result->messages = clock.messages;
    container.CloseDocument();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int firstCost = 100;
    int scrollCost = 20;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--first-cost"))
            firstCost = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--scroll-cost"))
            scrollCost = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--runs"))
            runs = std::max(1, atoi(argv[i + 1]));
    }
    FillDocumentTypeTable();
    ModuleProcessAttach(GetModuleHandleW(nullptr));
    OleInitialize(nullptr);

    // Wall-clock times depend on what else the machine runs; say how busy it was.
    if (FILE* load = fopen("/proc/loadavg", "r")) {
        char text[64] = {};
        if (fgets(text, sizeof(text), load))
            printf("machine load average (1, 5, 15 min): %.*s\n", 14, text);
        fclose(load);
    }
    printf("pattern engine pages: %d ms each for the first page, %d ms while scrolling\n", firstCost, scrollCost);
    FirstPage first;
    if (!FirstPageVisible(firstCost, runs, &first)) {
        printf("first page: the document did not show\n");
        return bench::kSetupFailed;
    }
    printf("first page visible after DoVerb       %7.1f ms (median of %d activations)\n", first.visible, runs);
    printf("  DoVerb to DrawPage start            %7.1f ms\n", first.toDrawStart);
    printf("  DrawPage on the drawing thread      %7.1f ms\n", first.inDraw);
    printf("  DrawPage end to page on screen      %7.1f ms\n", first.toScreen);
    printf("engine DrawPage of that page alone    %7.1f ms\n", first.draw);
    printf("  viewer overhead                     %7.1f ms (target <= 15)\n", first.visible - first.draw);

    ScrollResult scroll;
    if (!Scrolling(scrollCost, &scroll)) {
        printf("scrolling: the document did not show\n");
        return bench::kSetupFailed;
    }
    printf("screenful while scrolling 500 pages   %7.1f ms, %d pages drawn (median overhead of 15 page-downs)\n",
           scroll.screenful, scroll.pagesDrawn);
    printf("engine DrawPage of the same pages     %7.1f ms\n", scroll.screenfulDraw);
    printf("  viewer overhead                     %7.1f ms (target <= 15)\n", scroll.screenful - scroll.screenfulDraw);
    printf("fast scrolling, %d wheel notches in 3 s (%d messages):\n", scroll.scrolls, scroll.messages);
    printf("  longest gap between processed messages %4.1f ms (target <= 50)\n", scroll.longestGap);
    printf("  longest single message, wall clock  %7.1f ms\n", scroll.longestDispatch);
    printf("  ... of it the window thread's CPU   %7.1f ms\n", scroll.longestDispatchCpu);
    bool allMet = true;
    allMet &= bench::OverheadRow("viewer first page after DoVerb vs engine DrawPage", first.visible, first.draw, "ms",
                                 15);
    allMet &= bench::OverheadRow("viewer screenful while scrolling vs engine DrawPage", scroll.screenful,
                                 scroll.screenfulDraw, "ms", 15);
    allMet &= bench::CeilingRow("viewer longest stall while scrolling fast", scroll.longestGap, 0, "ms", 50);
    OleUninitialize();
    return allMet ? bench::kAllMet : bench::kSomeMissed;
}
