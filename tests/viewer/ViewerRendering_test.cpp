// What the page window shows: pages rendered by the drawing thread equal
// the engine's own DrawPage output, placeholders while pages are drawn,
// stand-ins after a zoom, shadows and background, and what scrolling
// costs.
#include "support/ZeloTest.h"

#include "tests/viewer/ViewerHost.h"

using zelotest::CaptureClient;
using zelotest::Pixels;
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
