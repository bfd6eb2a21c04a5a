// What the page window shows: pages rendered by the drawing thread equal
// the engine's own DrawPage output, placeholders while pages are drawn,
// stand-ins after a zoom, shadows and background, and what scrolling
// costs.
#include "support/ZeloTest.h"

#include "tests/viewer/ViewerHost.h"

using zelotest::CaptureClient;
using zelotest::Pixels;
using zelotest::TestContainer;
using zelotest::ViewerHost;

namespace {

constexpr DWORD kBackground = 0xB8D4F6; // RGB(184, 212, 246)
constexpr DWORD kWhite = 0xFFFFFF;
constexpr DWORD kShadow = 0x646464;

const DrawRequest* RequestFor(const std::vector<DrawRequest>& requests, int page)
{
    for (const DrawRequest& r : requests)
        if (r.pageIndex == page)
            return &r;
    return nullptr;
}

TEST(ViewerRendering, VisiblePagesEqualTheEnginesOwnDrawing)
{
    ViewerHost host(5);
    ASSERT_TRUE(host.Open());
    ASSERT_TRUE(host.WaitRendered());
    EXPECT_GE(host.engine->Draws(), 1);
    EXPECT_NE(host.engine->LastDrawThread(), GetCurrentThreadId()) << "pages are never drawn in the paint";
    for (bool print : {false, true}) {
        SCOPED_TRACE(print ? "PrintWindow" : "window DC");
        Pixels screen = CaptureClient(host.viewer->PageWindow(), print);
        int checked = 0;
        EXPECT_EQ(host.MismatchesWithEngine(screen, &checked), 0);
        EXPECT_GT(checked, 100000);
        EXPECT_EQ(screen.At(3, 3), kBackground) << "the gap around the pages";
    }
    std::vector<DrawRequest> requests = host.viewer->Drawing().Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].pageIndex, 0);
}

TEST(ViewerRendering, PlaceholderFirstThenThePageWithItsShadow)
{
    ViewerHost host(3, 300, 700, 720);
    host.engine->HoldDraws(); // no page arrives until the placeholder was seen
    ASSERT_TRUE(host.Open());
    for (int i = 0; i < 5; ++i)
        host.Command(35018); // zoom 50: the whole first page fits
    std::vector<DrawRequest> requests = host.viewer->Drawing().Requests();
    const DrawRequest* first = RequestFor(requests, 0);
    ASSERT_NE(first, nullptr);
    RECT d = first->destination;
    Pixels before = CaptureClient(host.viewer->PageWindow());
    EXPECT_EQ(before.At(d.left + 3, d.top + 3), kWhite) << "a white box until the page arrives";
    EXPECT_EQ(before.At(d.right + 1, d.top + 10), kShadow);
    EXPECT_EQ(before.At(d.left + 10, d.bottom + 1), kShadow);
    EXPECT_EQ(before.At(d.right + 1, d.top), kBackground) << "the shadow starts 2 pixels down";

    host.engine->ReleaseDraws();
    ASSERT_TRUE(host.WaitRendered());
    Pixels after = CaptureClient(host.viewer->PageWindow());
    EXPECT_EQ(after.At(d.left + 3, d.top + 3), Pixels::Rgb(PatternEngine::kMarker));
    EXPECT_EQ(after.At(d.right - 3, d.top + 3), Pixels::Rgb(PatternEngine::PageColour(0)));
    EXPECT_EQ(after.At(d.right + 1, d.top + 10), kShadow);
    EXPECT_EQ(host.MismatchesWithEngine(after), 0);
}

TEST(ViewerRendering, ZoomShowsStretchedStandInsThenSharpPages)
{
    ViewerHost host(3, 200);
    ASSERT_TRUE(host.Open());
    ASSERT_TRUE(host.WaitRendered());
    host.Command(35017);
    const DrawRequest* first = RequestFor(host.viewer->Drawing().Requests(), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->needsRender, 1) << "the cached page has another size";
    Pixels standIn = CaptureClient(host.viewer->PageWindow());
    RECT d = first->destination;
    EXPECT_EQ(standIn.At(d.left + 300, d.top + 350), Pixels::Rgb(PatternEngine::PageColour(0)))
        << "the old bitmap, stretched, rather than an empty box";
    ASSERT_TRUE(host.WaitRendered());
    EXPECT_EQ(host.MismatchesWithEngine(CaptureClient(host.viewer->PageWindow())), 0);
}

TEST(ViewerRendering, RotationTurnsEveryPage)
{
    ViewerHost host(4);
    ASSERT_TRUE(host.Open());
    host.Command(35018);
    host.Command(35018);
    host.Command(35024); // right: the marker goes to the top-right corner
    ASSERT_TRUE(host.WaitRendered());
    std::vector<DrawRequest> requests = host.viewer->Drawing().Requests();
    const DrawRequest* first = RequestFor(requests, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->rotation, 90);
    EXPECT_GT(first->width, first->height) << "a portrait page lies on its side";
    Pixels screen = CaptureClient(host.viewer->PageWindow());
    EXPECT_EQ(host.MismatchesWithEngine(screen), 0);
    const RECT& d = first->destination;
    if (first->sourceX == 0 && d.right - d.left == first->width) {
        EXPECT_EQ(screen.At(d.right - 3, d.top + 3), Pixels::Rgb(PatternEngine::kMarker));
    }
}

TEST(ViewerRendering, ScrollingByKeysAndWheel)
{
    ViewerHost host(6);
    ASSERT_TRUE(host.Open());
    ASSERT_TRUE(host.WaitRendered());
    HWND page = host.viewer->PageWindow();
    int cell = host.viewer->Geometry().cellHeight;
    SendMessageW(page, WM_KEYDOWN, VK_NEXT, 0);
    int vp = host.viewer->ScrollPosition(SB_VERT);
    EXPECT_GT(vp, 0);
    ASSERT_TRUE(host.WaitRendered());
    EXPECT_EQ(host.MismatchesWithEngine(CaptureClient(page)), 0);
    SendMessageW(page, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    EXPECT_EQ(host.viewer->ScrollPosition(SB_VERT), vp + 3 * host.viewer->Geometry().lineStepY);
    SendMessageW(page, WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(host.viewer->ScrollPosition(SB_VERT), vp + 2 * host.viewer->Geometry().lineStepY);
    // Far down: the second page's colour fills the top of the window.
    host.Command(35046);
    EXPECT_EQ(host.viewer->ScrollPosition(SB_VERT), host.viewer->Geometry().gapY + cell);
    ASSERT_TRUE(host.WaitRendered());
    Pixels screen = CaptureClient(page);
    EXPECT_EQ(host.MismatchesWithEngine(screen), 0);
    EXPECT_EQ(RequestFor(host.viewer->Drawing().Requests(), 0), nullptr);
    EXPECT_EQ(zelotest::StatusText(host.viewer->StatusWindow(), 2).substr(0, 4), u"第2-2");
}

TEST(ViewerRendering, FastScrollingRendersOnlyWhatIsLeftVisible)
{
    const int kDrawMillis = 150;
    ViewerHost host(40, kDrawMillis);
    ASSERT_TRUE(host.Open());
    HWND page = host.viewer->PageWindow();
    DWORD start = GetTickCount();
    for (int i = 0; i < 20; ++i)
        SendMessageW(page, WM_KEYDOWN, VK_NEXT, 0);
    int scrolling = static_cast<int>(GetTickCount() - start);
    ASSERT_TRUE(host.WaitRendered());
    std::vector<DrawRequest> visible = host.viewer->Drawing().Requests();
    ASSERT_GT(visible.front().pageIndex, 5);
    // Besides the pages left in view, only a page that was in progress when
    // a scroll came was drawn: none of the pages passed over is queued.
    int passed = 0;
    for (int p = 0; p < visible.front().pageIndex - 1; ++p)
        passed += host.engine->DrawsOf(p);
    EXPECT_LE(passed, 1 + scrolling / kDrawMillis + 1);
    for (const DrawRequest& r : visible)
        EXPECT_EQ(host.engine->DrawsOf(r.pageIndex), 1) << r.pageIndex;
    EXPECT_EQ(host.MismatchesWithEngine(CaptureClient(page)), 0);
}

TEST(ViewerRendering, RefreshAfterAChangeRendersThePagesAgain)
{
    ViewerHost host(2);
    ASSERT_TRUE(host.Open());
    ASSERT_TRUE(host.WaitRendered());
    int draws = host.engine->DrawsOf(0);
    EXPECT_GT(host.viewer->Cache().Count(), 0u);
    host.engine->RefreshView(); // as an engine does after changing the document
    ASSERT_TRUE(host.WaitRendered());
    EXPECT_EQ(host.engine->DrawsOf(0), draws + 1);
}

// The drawing thread is handed the first pages when the page window is
// made, before anything is shown or painted; the bars, made afterwards,
// move the page window into place without making that page stale, so the
// first paint is served by it and the page is drawn once.
TEST(ViewerRendering, FirstPagesStartWithThePageWindowAndAreDrawnOnce)
{
    ViewerHost host(5);
    host.viewer->AttachEngine(host.engine.get());
    host.viewer->SetDocumentView(&host.view);
    RECT client;
    GetClientRect(host.parent, &client);
    ASSERT_EQ(host.viewer->CreateWindows(GetModuleHandleW(nullptr), host.parent, &client), 1);
    std::vector<DrawRequest> early = host.viewer->Drawing().Requests();
    ASSERT_FALSE(early.empty());
    EXPECT_EQ(early.front().pageIndex, 0);
    for (DWORD start = GetTickCount(); host.engine->DrawsOf(0) == 0 && GetTickCount() - start < 5000;)
        Sleep(5); // no messages: nothing paints
    EXPECT_EQ(host.engine->DrawsOf(0), 1) << "drawn before the windows were shown";
    host.viewer->ShowWindows(TRUE);
    ASSERT_TRUE(host.WaitRendered());
    EXPECT_EQ(host.engine->DrawsOf(0), 1) << "the early page served the first paint";
    EXPECT_EQ(host.MismatchesWithEngine(CaptureClient(host.viewer->PageWindow())), 0);
}

// A scroll hands the pages it brings into view to the drawing thread before
// the window repaints.  A zoom, a turn or a new page layout that follows
// while those pages are still being drawn leaves no page of the old size or
// turn on screen or in the cache, and no visible page undrawn.
TEST(ViewerRendering, ChangesRightAfterAScrollLeaveNoStaleOrMissingPage)
{
    struct Case {
        const char* name;
        std::vector<WORD> commands;
    };
    const Case cases[] = {
        {"zoom in", {35017}},
        {"zoom out twice", {35018, 35018}},
        {"turn right", {35024}},
        {"two pages across", {35015}},
        {"turn left and back", {35023, 35024}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerHost host(12, 30);
        ASSERT_TRUE(host.Open());
        for (int i = 0; i < 5; ++i)
            host.Command(35018); // zoom 50: a page-down brings new pages
        ASSERT_TRUE(host.WaitRendered());
        HWND page = host.viewer->PageWindow();
        host.engine->HoldDraws();
        SendMessageW(page, WM_KEYDOWN, VK_NEXT, 0);
        for (DWORD start = GetTickCount(); host.engine->InsideDrawPage() == 0 && GetTickCount() - start < 5000;)
            TestContainer::Pump(5);
        ASSERT_EQ(host.engine->InsideDrawPage(), 1) << "a page of the scroll is being drawn";
        for (WORD command : c.commands)
            host.Command(command);
        host.engine->ReleaseDraws();
        ASSERT_TRUE(host.WaitRendered());
        EXPECT_EQ(host.MismatchesWithEngine(CaptureClient(page)), 0);
        for (const DrawRequest& r : host.viewer->Drawing().Requests()) {
            SIZE size = {};
            int rotation = -1;
            EXPECT_NE(host.viewer->Cache().Find(r.pageIndex, &size, &rotation), nullptr) << r.pageIndex;
            EXPECT_EQ(size.cx, r.width) << r.pageIndex;
            EXPECT_EQ(size.cy, r.height) << r.pageIndex;
            EXPECT_EQ(rotation, r.rotation) << r.pageIndex;
        }
    }
}

// The picture is put together in buffers of the window's size: a viewer
// made small and then grown shows pages and background all over, nothing
// that a buffer of the first size left.
TEST(ViewerRendering, GrowingTheWindowKeepsThePictureWhole)
{
    ViewerHost host(6, 0, 900, 700);
    host.viewer->AttachEngine(host.engine.get());
    host.viewer->SetDocumentView(&host.view);
    RECT shrunk = {0, 0, 300, 200};
    ASSERT_EQ(host.viewer->CreateWindows(GetModuleHandleW(nullptr), host.parent, &shrunk), 1);
    host.viewer->ShowWindows(TRUE);
    ASSERT_TRUE(host.WaitRendered());
    RECT full;
    GetClientRect(host.parent, &full);
    host.viewer->SetViewRect(&full);
    ASSERT_TRUE(host.WaitRendered());
    Pixels screen = CaptureClient(host.viewer->PageWindow());
    int checked = 0;
    EXPECT_EQ(host.MismatchesWithEngine(screen, &checked), 0);
    EXPECT_GT(checked, 100000);
    EXPECT_EQ(screen.At(screen.width - 3, screen.height / 2), kBackground) << "beside the centred pages";
    EXPECT_EQ(screen.At(3, screen.height - 3), kBackground);
}

TEST(ViewerRendering, NoPagesShowsTheBackgroundOnly)
{
    ViewerHost host(0);
    ASSERT_TRUE(host.Open());
    zelotest::TestContainer::Pump(50);
    Pixels screen = CaptureClient(host.viewer->PageWindow());
    EXPECT_EQ(screen.At(screen.width / 2, screen.height / 2), kBackground);
    EXPECT_TRUE(host.viewer->Drawing().Requests().empty());
    EXPECT_EQ(host.engine->Draws(), 0);
}

} // namespace
