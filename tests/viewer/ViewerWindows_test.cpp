// The viewer's windows: classes, styles, properties, child layout, the
// splitter, the status texts and teardown.
#include "support/ZeloTest.h"

#include <commctrl.h>

#include "tests/viewer/ViewerHost.h"

using zelotest::RectIn;
using zelotest::StatusText;
using zelotest::ViewerHost;
using zelotest::WindowClass;

namespace {

// Opens a viewer under a host window and checks its seven windows against a table. It then checks
// the parent links, the starting visibility, a repeated creation and what teardown leaves.
TEST(ViewerWindows, ClassesStylesAndProperties)
{
    ViewerHost host;
    ASSERT_TRUE(host.Open());
    PageViewer& v = *host.viewer;
    // There is one row per viewer window. The style and exStyle values are masks of bits that must
    // be set, and other bits may also be present. A null property means no back-pointer is
    // checked. id is the expected control id, which is 0 for the viewer's own classes and the
    // rebar.
    struct Case {
        HWND window;
        const char16_t* cls;
        DWORD style;
        DWORD exStyle;
        const char16_t* property;
        int id;
    } cases[] = {
        {v.ViewWindow(), u"_ZeloOleViewWin", 0x46000000, 0, u"_ZELO_VIEWWIN_THIS_PROP", 0},
        {v.PageWindow(), u"_ZeloOleDocWin", 0x46310000, WS_EX_STATICEDGE, u"_ZELO_DOCWIN_THIS_PROP", 0},
        {v.PaneWindow(), u"_ZeloOleBookmarkWin", 0x46000000, 0, u"_ZELO_BOOKMARKWIN_THIS_PROP", 0},
        {v.SplitterWindow(), u"_ZeloOleSplitterWin", 0x46200000, WS_EX_CLIENTEDGE, u"_ZELO_SPLITTERWIN_THIS_PROP",
         0},
        {v.TreeWindow(), u"SysTreeView32", 0x50018A37, WS_EX_STATICEDGE, nullptr, 5000},
        {v.StatusWindow(), u"msctls_statusbar32", 0x4200101E, 0, nullptr, 1016},
        {v.RebarWindow(), u"ReBarWindow32", 0x4600A041, WS_EX_TOOLWINDOW, nullptr, 0},
    };
    for (const Case& c : cases) {
        // Each failure is labelled with the class name, narrowed to a byte string so the trace can
        // print it.
        SCOPED_TRACE(zelotest::Narrow(c.cls));
        ASSERT_TRUE(IsWindow(c.window));
        EXPECT_EQ(WindowClass(c.window), c.cls);
        DWORD style = static_cast<DWORD>(GetWindowLongW(c.window, GWL_STYLE));
        // Only the listed bits are required, so the window may carry more.
        EXPECT_EQ(style & c.style, c.style);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(c.window, GWL_EXSTYLE)) & c.exStyle, c.exStyle);
        if (c.property) {
            // Each of the viewer's own classes keeps a window property pointing back at its
            // PageViewer, compared here by address.
            EXPECT_EQ(GetPropW(c.window, c.property), &v);
        }
        EXPECT_EQ(GetDlgCtrlID(c.window), c.id);
    }
    EXPECT_EQ(GetParent(v.ViewWindow()), host.parent);
    // The tree hangs under the bookmark pane, not under the view.
    EXPECT_EQ(GetParent(v.TreeWindow()), v.PaneWindow());
    EXPECT_TRUE(IsWindowVisible(v.PageWindow()));
    EXPECT_FALSE(IsWindowVisible(v.PaneWindow())) << "the pane starts hidden";

    // A second creation is a no-op that reports success.
    RECT rect = {0, 0, 100, 100};
    HWND page = v.PageWindow();
    // When the windows already exist, CreateWindows returns 1 and keeps them, so the page handle
    // saved before must still match.
    EXPECT_EQ(v.CreateWindows(GetModuleHandleW(nullptr), host.parent, &rect), 1);
    EXPECT_EQ(v.PageWindow(), page);

    // Teardown removes the properties and the windows.
    HWND view = v.ViewWindow();
    // The handles were saved first because the viewer's accessors cannot be called after the
    // reset.
    host.viewer.reset();
    EXPECT_FALSE(IsWindow(view));
    EXPECT_FALSE(IsWindow(page));
    // The last viewer takes its classes along: an unloaded library leaves no
    // class with a dangling window procedure.
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    // GetClassInfoExW failing for an own class name shows that the class went away with the last
    // viewer.
    EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), u"_ZeloOleDocWin", &wc));
}

// CreateWindows returns 0 when the module, the parent or the rectangle is null.
TEST(ViewerWindows, CreationNeedsModuleParentAndRectangle)
{
    PageViewer viewer;
    RECT rect = {0, 0, 100, 100};
    HWND desktop = GetDesktopWindow();
    EXPECT_EQ(viewer.CreateWindows(nullptr, desktop, &rect), 0);
    EXPECT_EQ(viewer.CreateWindows(GetModuleHandleW(nullptr), nullptr, &rect), 0);
    EXPECT_EQ(viewer.CreateWindows(GetModuleHandleW(nullptr), desktop, nullptr), 0);
    // A null view window after the three refusals shows that none of them left a partial set of
    // windows.
    EXPECT_EQ(viewer.ViewWindow(), nullptr);
    // A window of an own class created without a viewer is refused.
    ViewerHost host;
    ASSERT_TRUE(host.Open());
    // Creating a window of the viewer's class directly, with no viewer passed as creation data,
    // must fail.
    EXPECT_EQ(CreateWindowExW(0, u"_ZeloOleDocWin", nullptr, WS_CHILD, 0, 0, 10, 10, host.parent, nullptr,
                              GetModuleHandleW(nullptr), nullptr),
              nullptr);
}

// Toggles the bookmark pane and the toolbar through host commands. After each step it checks where
// the page, pane, splitter and status bar sit in the view's client area.
TEST(ViewerWindows, ChildLayoutFollowsPaneToolbarAndStatus)
{
    ViewerHost host(5, 0, 700, 500);
    ASSERT_TRUE(host.Open());
    PageViewer& v = *host.viewer;
    HWND view = v.ViewWindow();
    RECT client;
    GetClientRect(view, &client);
    // The rebar height is read once and serves as the page top whenever the toolbar shows.
    int rebar = static_cast<int>(SendMessageW(v.RebarWindow(), RB_GETBARHEIGHT, 0, 0));
    // The rows run in order, and each command toggles the state the previous row left. The row
    // names show 35021 switching the pane and 35016 the toolbar, so the last two rows undo the
    // first two.
    struct Case {
        const char* name;
        WORD command; // applied before the check; 0 for none
        bool pane, toolbar;
    } cases[] = {
        {"initial", 0, false, true},
        {"bookmark pane", 35021, true, true},
        {"toolbar hidden", 35016, true, false},
        {"pane hidden again", 35021, false, false},
        {"toolbar back", 35016, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.command)
            host.Command(c.command);
        EXPECT_EQ(v.IsPaneShown(), c.pane);
        EXPECT_EQ(v.IsToolbarShown(), c.toolbar);
        // The page sits below the rebar when the toolbar shows and ends 20 pixels above the client
        // bottom, where the status bar begins. With the pane shown it starts at 153, which is a
        // 150-pixel pane plus a 3-pixel splitter.
        int top = c.toolbar ? rebar : 0;
        int bottom = client.bottom - 20;
        int left = c.pane ? 150 + 3 : 0;
        RECT page = RectIn(v.PageWindow(), view);
        EXPECT_EQ(page.left, left);
        EXPECT_EQ(page.top, top);
        EXPECT_EQ(page.right, client.right);
        EXPECT_EQ(page.bottom, bottom);
        // The pane and the splitter show and hide together, and the rebar follows the toolbar
        // state.
        EXPECT_EQ(IsWindowVisible(v.PaneWindow()) != FALSE, c.pane);
        EXPECT_EQ(IsWindowVisible(v.SplitterWindow()) != FALSE, c.pane);
        EXPECT_EQ(IsWindowVisible(v.RebarWindow()) != FALSE, c.toolbar);
        if (c.pane) {
            RECT pane = RectIn(v.PaneWindow(), view);
            EXPECT_EQ(pane.left, 0);
            EXPECT_EQ(pane.right, 150);
            EXPECT_EQ(pane.top, top);
            EXPECT_EQ(pane.bottom, bottom);
            RECT splitter = RectIn(v.SplitterWindow(), view);
            EXPECT_EQ(splitter.left, 150);
            EXPECT_EQ(splitter.right, 153);
        }
        RECT status = RectIn(v.StatusWindow(), view);
        EXPECT_EQ(status.top, client.bottom - 20);
        EXPECT_EQ(status.bottom, client.bottom);
    }
    // The status bar's four parts end 250, 180 and 80 pixels before its end.
    int edges[4] = {};
    // SB_GETPARTS fills in each part's right edge and returns the number of parts. The fourth edge
    // is not checked. For a client width of 690, the first three edges would be 440, 510 and 610.
    ASSERT_EQ(SendMessageW(v.StatusWindow(), SB_GETPARTS, 4, reinterpret_cast<LPARAM>(edges)), 4);
    EXPECT_EQ(edges[0], client.right - 250);
    EXPECT_EQ(edges[1], client.right - 180);
    EXPECT_EQ(edges[2], client.right - 80);
}

// Drags the splitter with a button press, one move and a release, then checks how the pane width
// is clamped. Each row gets a fresh host with the pane opened by 35021.
TEST(ViewerWindows, SplitterDragIsLimited)
{
    struct Case {
        int width, drag, expected;
    } cases[] = {
        {700, -1000, 80},  // never narrower than 80
        {700, 1000, 400},  // never wider than 400
        {380, 1000, 330},  // nor than the view width - 50
        {700, 30, 180},    // otherwise follows the pointer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drag);
        // Only the view width changes between rows. In the third row 380 - 50 = 330 is below 400,
        // so 330 becomes the upper limit.
        ViewerHost host(3, 0, c.width, 400);
        ASSERT_TRUE(host.Open());
        host.Command(35021);
        HWND splitter = host.viewer->SplitterWindow();
        SendMessageW(splitter, WM_LBUTTONDOWN, MK_LBUTTON, 0);
        // The drag becomes the move's x coordinate. The WORD cast keeps negative values intact
        // when they are packed into the LPARAM. In the last row, the expected 180 is the 150-pixel
        // starting width plus the 30-pixel move.
        SendMessageW(splitter, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(c.drag), 0));
        SendMessageW(splitter, WM_LBUTTONUP, 0, 0);
        EXPECT_EQ(host.viewer->PaneWidth(), c.expected);
        RECT page = RectIn(host.viewer->PageWindow(), host.viewer->ViewWindow());
        // The page follows the pane, starting 3 pixels past the pane width to leave room for the
        // splitter.
        EXPECT_EQ(page.left, c.expected + 3);
        // Without the button held the pointer moves nothing.
        SendMessageW(splitter, WM_MOUSEMOVE, 0, MAKELPARAM(10, 0));
        EXPECT_EQ(host.viewer->PaneWidth(), c.expected);
    }
}

// Checks the zoom and page texts in the status bar, then the items the bookmark pane lists.
TEST(ViewerWindows, StatusTextsAndBookmarkTree)
{
    // Zoom 50 shows both columns of the first double row in a low window.
    ViewerHost host(5, 0, 640, 480);
    ASSERT_TRUE(host.Open());
    PageViewer& v = *host.viewer;
    // Status part 3 holds the zoom text and part 2 the page range.
    EXPECT_EQ(StatusText(v.StatusWindow(), 3), u"缩放100%");
    // Five 35018 commands followed by one 35015 bring the zoom to 50. Only the final state is
    // checked.
    for (int i = 0; i < 5; ++i)
        host.Command(35018);
    host.Command(35015);
    EXPECT_EQ(v.Geometry().zoom, 50);
    EXPECT_EQ(StatusText(v.StatusWindow(), 3), u"缩放50%");
    // At zoom 50 in a 640 by 480 host, pages 1 and 2 are both visible. The status text therefore
    // shows a range, while the current page stays 1.
    EXPECT_EQ(StatusText(v.StatusWindow(), 2), u"第1-2页,共5页");
    EXPECT_EQ(v.Geometry().currentPage, 1);

    // The bookmark pane lists the engine's outline: one item per page.
    host.Command(35021);
    HWND tree = v.TreeWindow();
    // The tree must hold one root-level item per page, five here, walked with TVGN_NEXT.
    ASSERT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 5);
    HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    for (int i = 1; item && i <= 5; ++i) {
        WCHAR text[64] = {};
        TVITEMW tv = {};
        tv.mask = TVIF_TEXT;
        tv.hItem = item;
        tv.pszText = text;
        tv.cchTextMax = 64;
        SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
        // Each item's text is the page number set between the same fixed characters, compared as
        // UTF-16.
        EXPECT_EQ(std::u16string(text), u"第" + zelotest::Widen(std::to_string(i)) + u"页");
        item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)));
    }
}

// Destroys the host's parent window while the viewer still lives. The viewer must then drop its
// window handles and stop its drawing thread, and no draw may follow.
TEST(ViewerWindows, HostDestroyingItsWindowFirst)
{
    ViewerHost host(5, 20);
    ASSERT_TRUE(host.Open());
    HWND view = host.viewer->ViewWindow();
    DestroyWindow(host.parent);
    // The host is left holding no handle to the destroyed window.
    host.parent = nullptr;
    EXPECT_FALSE(IsWindow(view));
    EXPECT_EQ(host.viewer->ViewWindow(), nullptr);
    EXPECT_EQ(host.viewer->PageWindow(), nullptr);
    EXPECT_FALSE(host.viewer->Drawing().IsStarted()) << "the thread ended with its window";
    // The draw count is unchanged after pumping messages, so no redraw was still pending for the
    // dead window.
    int draws = host.engine->Draws();
    zelotest::TestContainer::Pump(100);
    EXPECT_EQ(host.engine->Draws(), draws);
}

} // namespace
