// Command routing and command states: every viewer command from the menu
// route (WM_COMMAND at the view window) and from the host's standard
// commands, the hand-off of file commands to the host, and the enabled and
// checked states on the viewer's menu.
#include "support/ZeloTest.h"

#include <functional>

#include "tests/viewer/ViewerHost.h"

using zelotest::DialogAnswer;
using zelotest::TestContainer;
using zelotest::ViewerHost;

namespace {

// Exercises a `ViewerHost` (a viewer over a test engine) by sending commands, then reads back the
// viewer's geometry, panes, scroll positions, clipboard and menu, the engine's recorded commands,
// and the host's static notification log `ViewerHost::Commands()`. Many checks depend on order:
// each command sees the state the previous one left. `MenuState` reads an item by command id. An
// id missing from the menu returns 0xFFFFFFFF, so `Checked` and `Greyed` would both report true
// for it.
UINT MenuState(HMENU menu, UINT id)
{
    return GetMenuState(menu, id, MF_BYCOMMAND);
}

bool Checked(HMENU menu, UINT id)
{
    return (MenuState(menu, id) & MF_CHECKED) != 0;
}

bool Greyed(HMENU menu, UINT id)
{
    return (MenuState(menu, id) & MF_GRAYED) != 0;
}

// The cases run in sequence on one viewer, so each expectation depends on the rows before it; the
// table cannot be reordered freely.
TEST(ViewerCommands, EveryViewerCommandReachesItsHandlerFromTheMenuRoute)
{
    ViewerHost host(5);
    ASSERT_TRUE(host.Open());
    PageViewer& v = *host.viewer;
    const PageGeometry& g = v.Geometry();
    // Traced from zoom 100: 35017 gives 110 and clears any fit, and the two 35018 rows step back
    // through 100 to 90. 35011 is then proven to have set a new zoom by `zoom != 90`. Each
    // rotation row moves the angle by 90 from wherever the last one left it.
    struct Case {
        WORD id;
        // Captures by reference, so it reads the live geometry after the command instead of a copy
        // taken when the table was built.
        std::function<bool()> done;
    } cases[] = {
        {35017, [&] { return g.zoom == 110 && g.fitMode == 0; }},
        {35018, [&] { return g.zoom == 100; }},
        {35018, [&] { return g.zoom == 90; }},
        {35011, [&] { return g.fitMode == 35011 && g.zoom != 90 && g.pagesPerRow == 1; }},
        {35010, [&] { return g.zoom == 100 && g.fitMode == 0; }},
        {35012, [&] { return g.fitMode == 35012; }},
        {35015, [&] { return g.pagesPerRow == 2 && g.fitMode == 35012; }},
        {35013, [&] { return g.fitMode == 35013; }},
        {35014, [&] { return g.pagesPerRow == 1; }},
        {35010, [&] { return g.zoom == 100 && g.fitMode == 0; }},
        {35024, [&] { return g.viewRotation == 90; }},
        {35023, [&] { return g.viewRotation == 0; }},
        {35023, [&] { return g.viewRotation == -90; }},
        {35024, [&] { return g.viewRotation == 0; }},
        {35046, [&] { return v.ScrollPosition(SB_VERT) == g.gapY + g.cellHeight; }},
        {35045, [&] { return v.ScrollPosition(SB_VERT) == g.gapY; }},
        {35016, [&] { return !v.IsToolbarShown() && !IsWindowVisible(v.RebarWindow()); }},
        {35016, [&] { return v.IsToolbarShown(); }},
        {35021, [&] { return v.IsPaneShown() && v.PaneContent() == 35021; }},
        {35022, [&] { return v.IsPaneShown() && v.PaneContent() == 35022; }},
        {35022, [&] { return !v.IsPaneShown(); }},
        {35009, [&] { return !host.engine->Commands().empty() && host.engine->Commands().back() == 35009; }},
        {36000, [&] { return host.engine->Commands().back() == 36000; }},
        {36001, [&] { return host.engine->Commands().back() == 36001; }},
        {35000, [&] { return host.engine->Commands().back() == 36001 && g.zoom == 100; }},
    };
    // Sends the command, then evaluates that row's condition at once; nothing waits for a repaint
    // in between.
    for (const Case& c : cases) {
        host.Command(c.id);
        EXPECT_TRUE(c.done()) << "command " << c.id;
    }
    // Ids outside the viewer's and the engines' ranges are ignored.
    host.Command(2000);
    host.Command(38000);
    // Three is exactly 35009, 36000 and 36001 from the table; 35000 and the two stray ids add
    // nothing.
    EXPECT_EQ(host.engine->Commands().size(), 3u);
}

TEST(ViewerCommands, ToolbarAndPaneTogglesAsSpecifiedTwice)
{
    ViewerHost host(3);
    ASSERT_TRUE(host.Open());
    PageViewer& v = *host.viewer;
    // 35021 sent twice in a row must end with the pane hidden, while 35021 followed by 35022 only
    // switches what the pane shows.
    host.Command(35021);
    host.Command(35021);
    EXPECT_FALSE(v.IsPaneShown()) << "35021 twice hides the bookmark pane again";
    host.Command(35021);
    host.Command(35022);
    EXPECT_TRUE(v.IsPaneShown()) << "35021 then 35022 switches without hiding";
    EXPECT_EQ(v.PaneContent(), 35022);
    // The test engine reports no seals, so the tree under the 35022 pane stays empty.
    EXPECT_EQ(SendMessageW(v.TreeWindow(), TVM_GETCOUNT, 0, 0), 0) << "the engine lists no seals";
}

TEST(ViewerCommands, SnapshotPutsTheVisiblePagesOnTheClipboard)
{
    ViewerHost host(2);
    ASSERT_TRUE(host.Open());
    // The snapshot is taken only after the pages have rendered, so it holds drawn pages.
    ASSERT_TRUE(host.WaitRendered());
    host.Command(36010);
    ASSERT_TRUE(OpenClipboard(nullptr));
    HBITMAP bitmap = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
    BITMAP info = {};
    if (bitmap)
        GetObjectW(bitmap, sizeof(info), &info);
    CloseClipboard();
    ASSERT_NE(bitmap, nullptr);
    RECT client;
    GetClientRect(host.viewer->PageWindow(), &client);
    // The client rect starts at (0, 0), so right and bottom are the width and height the bitmap
    // must match.
    EXPECT_EQ(info.bmWidth, client.right);
    EXPECT_EQ(info.bmHeight, client.bottom);
    EXPECT_TRUE(host.engine->Commands().empty()) << "the snapshot is the viewer's, not the engine's";
}

TEST(ViewerCommands, HostStandardCommands)
{
    zelotest::ScratchDir dir("viewer-commands");
    ViewerHost host(3);
    ASSERT_TRUE(host.Open());
    PageViewer& v = *host.viewer;
    // The document has a file, so saving needs no dialog.
    ASSERT_TRUE(zelotest::WriteHostFile(dir.HostFile("doc.pat"), {'x'}));
    ASSERT_EQ(host.engine->LoadFromFile(dir.Path("doc.pat").c_str(), 0), S_OK);
    host.engine->SetPages(3);

    EXPECT_EQ(v.ExecCommand(OLECMDID_UPDATECOMMANDS, 0), S_OK);
    EXPECT_EQ(v.ExecCommand(OLECMDID_CUT, 0), E_NOTIMPL);
    EXPECT_EQ(v.ExecCommand(OLECMDID_HIDETOOLBARS, 0), S_OK);
    EXPECT_FALSE(v.IsToolbarShown());
    EXPECT_EQ(v.ExecCommand(OLECMDID_PROPERTIES, 0), S_OK);
    EXPECT_EQ(host.engine->Commands().back(), 35009);
    EXPECT_EQ(v.ExecCommand(OLECMDID_NEW, 0), S_OK);
    EXPECT_EQ(v.ExecCommand(OLECMDID_PRINTPREVIEW, 0), S_OK);

    // The static log is cleared here so that only the save's own notification is counted below.
    ViewerHost::Commands().clear();
    EXPECT_EQ(v.ExecCommand(OLECMDID_SAVE, 0), S_OK);
    // The test engine writes its page count into the file, so "3" proves the save used the current
    // three pages.
    EXPECT_EQ(zelotest::ReadHostFile(dir.HostFile("doc.pat")),
              (std::vector<unsigned char>{'P', 'A', 'T', 'T', 'E', 'R', 'N', ' ', '3', '\n'}));
    // Pumped before counting, in case the notification arrives as a posted message.
    TestContainer::Pump(20);
    ASSERT_EQ(ViewerHost::Commands().size(), 1u);
    EXPECT_EQ(ViewerHost::Commands()[0], 0x800u) << "the host learns of the save";

    // 3 is OLECMDF_SUPPORTED | OLECMDF_ENABLED, 1 is supported only, and 0 means not supported.
    // `withoutPages` shows which commands need a document.
    struct Status {
        DWORD command;
        DWORD withPages, withoutPages;
    } table[] = {
        {OLECMDID_OPEN, 3, 3},       {OLECMDID_NEW, 3, 3},        {OLECMDID_SAVE, 3, 1},
        {OLECMDID_SAVEAS, 3, 1},     {OLECMDID_SAVECOPYAS, 3, 1}, {OLECMDID_PRINT, 3, 1},
        {OLECMDID_PRINTPREVIEW, 3, 1}, {OLECMDID_PAGESETUP, 3, 3}, {OLECMDID_PROPERTIES, 3, 1},
        {OLECMDID_UPDATECOMMANDS, 3, 3}, {OLECMDID_HIDETOOLBARS, 3, 3}, {OLECMDID_CUT, 0, 0},
        {OLECMDID_ZOOM, 0, 0},
    };
    for (const Status& s : table)
        EXPECT_EQ(v.QueryCommandStatus(s.command), s.withPages) << "command " << s.command;
    // With no pages, save, print, preview and properties drop to 1, while open, new, page setup,
    // update and hide-toolbars stay 3.
    host.engine->SetPages(0);
    for (const Status& s : table)
        EXPECT_EQ(v.QueryCommandStatus(s.command), s.withoutPages) << "command " << s.command << " without pages";
}

TEST(ViewerCommands, FileCommandsGoToAHostThatHandlesThem)
{
    TestContainer::Options options;
    options.commandTarget = true;
    TestContainer target(options);
    ViewerHost host(3);
    host.view.target = &target;
    ASSERT_TRUE(host.Open());
    struct Case {
        const char* name;
        DWORD status; // the host's answer for the mapped command
        HRESULT statusResult;
        bool forwarded;
    } cases[] = {
        {"supported and enabled", OLECMDF_SUPPORTED | OLECMDF_ENABLED, S_OK, true},
        {"supported only", OLECMDF_SUPPORTED, S_OK, false},
        {"status query fails", OLECMDF_SUPPORTED | OLECMDF_ENABLED, E_FAIL, false},
    };
    // Paired by position with `mapped`: 35001 goes to the host as OLECMDID_OPEN, and so on.
    const WORD ids[] = {35000, 35001, 35003, 35006, 35007};
    const DWORD mapped[] = {OLECMDID_NEW, OLECMDID_OPEN, OLECMDID_SAVE, OLECMDID_PRINT, OLECMDID_PRINTPREVIEW};
    // A command is forwarded only when the host's status query succeeds and reports it enabled. In
    // the other two cases the viewer still returns S_OK but must not call the host's exec.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        target.hostExecs.clear();
        target.hostStatusResult = c.statusResult;
        for (DWORD m : mapped)
            target.hostStatus[m] = c.status;
        for (WORD id : ids)
            EXPECT_EQ(host.viewer->RunCommand(id, true, 0, 0, 0), S_OK) << id;
        if (c.forwarded)
            EXPECT_EQ(target.hostExecs, std::vector<DWORD>(std::begin(mapped), std::end(mapped)));
        else
            EXPECT_TRUE(target.hostExecs.empty());
    }
    // The host's own result comes back.
    target.hostStatusResult = S_OK;
    target.hostExecResult = E_ABORT;
    EXPECT_EQ(host.viewer->RunCommand(35001, true, 0, 0, 0), E_ABORT);
    // A command executed for the host is never handed back to it.
    target.hostExecs.clear();
    host.Command(35017);
    EXPECT_EQ(host.viewer->ExecCommand(OLECMDID_PRINTPREVIEW, 0), S_OK);
    EXPECT_TRUE(target.hostExecs.empty());
}

TEST(ViewerCommands, OpenWithoutAHostShowsTheViewersDialog)
{
    ViewerHost host(3);
    ASSERT_TRUE(host.Open());
    ViewerHost::Commands().clear();
    HRESULT hr;
    {
        // `DialogAnswer` answers the next dialog and records its caption; the inner block ends it
        // before the checks below.
        DialogAnswer cancel(IDCANCEL);
        hr = host.viewer->RunCommand(35001, true, 0, 0, 0);
        EXPECT_FALSE(cancel.Seen().empty()) << "the open dialog was shown";
    }
    EXPECT_EQ(hr, S_OK) << "a cancelled dialog is not a failure";
    TestContainer::Pump(20);
    // Opening without a host still sends the same 0x800 notification the save sends.
    ASSERT_EQ(ViewerHost::Commands().size(), 1u);
    EXPECT_EQ(ViewerHost::Commands()[0], 0x800u);
}

TEST(ViewerCommands, ClosingAModifiedDocumentAsks)
{
    struct Case {
        int answer;
        bool reset;
    } cases[] = {{IDCANCEL, false}, {IDNO, true}};
    // Each case builds a fresh host, so a reset in the IDNO case cannot leak into the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ViewerHost host(3);
        ASSERT_TRUE(host.Open());
        host.engine->SetDirty(1);
        std::u16string caption;
        {
            DialogAnswer answer(c.answer);
            host.Command(35002);
            caption = answer.Seen();
        }
        EXPECT_EQ(caption, u"Zelo文档修改提示");
        // IDCANCEL keeps the three pages and resets nothing; IDNO discards the changes and resets
        // once, leaving zero pages.
        EXPECT_EQ(host.engine->Resets(), c.reset ? 1 : 0);
        EXPECT_EQ(host.engine->GetPageCount(), c.reset ? 0 : 3);
    }
    // Unmodified: closed without a question.
    ViewerHost host(3);
    ASSERT_TRUE(host.Open());
    host.Command(35002);
    EXPECT_EQ(host.engine->Resets(), 1);
    EXPECT_TRUE(host.viewer->Drawing().Requests().empty() || host.engine->GetPageCount() == 0);
}

TEST(ViewerCommands, MenuStatesFollowTheDocument)
{
    ViewerHost host(5);
    ASSERT_TRUE(host.Open());
    PageViewer& v = *host.viewer;
    HMENU menu = v.GetViewerMenu();
    ASSERT_NE(menu, nullptr);
    // One own pop-up plus three from the engine; ids are looked up by command, so which pop-up
    // holds them does not matter.
    ASSERT_EQ(GetMenuItemCount(menu), 4) << "视图 and the engine's three pop-ups";

    EXPECT_TRUE(Checked(menu, 35014));
    EXPECT_FALSE(Checked(menu, 35015));
    EXPECT_TRUE(Checked(menu, 35010)) << "zoom 100 without a fit mode";
    EXPECT_TRUE(Greyed(menu, 35045)) << "at the first row";
    EXPECT_FALSE(Greyed(menu, 35046));
    EXPECT_TRUE(Greyed(menu, 36010)) << "snapshot and find end greyed";
    EXPECT_TRUE(Greyed(menu, 36014)) << "the engine cannot seal";

    host.Command(35015);
    host.Command(35012);
    EXPECT_TRUE(Checked(menu, 35015));
    EXPECT_FALSE(Checked(menu, 35014));
    EXPECT_TRUE(Checked(menu, 35012));
    EXPECT_FALSE(Checked(menu, 35010));
    host.Command(35021);
    EXPECT_TRUE(Checked(menu, 35021));
    // 35017 leaves zoom 110 with no fit, so neither the fit item 35012 nor the zoom-100 item 35010
    // stays checked.
    host.Command(35017);
    EXPECT_FALSE(Checked(menu, 35012));
    EXPECT_FALSE(Checked(menu, 35010)) << "zoom no longer 100";

    // Seal items follow the engine's ability only after `UpdateCommandUI`; snapshot 36010 stays
    // greyed regardless.
    host.engine->SetCanSeal(true);
    v.UpdateCommandUI();
    EXPECT_FALSE(Greyed(menu, 36014));
    EXPECT_FALSE(Greyed(menu, 36015));
    EXPECT_TRUE(Greyed(menu, 36010));

    // Seal placement: every viewing command greys and refuses to act.
    v.SetEngineToolMode(true);
    for (UINT id : {35010u, 35011u, 35012u, 35013u, 35014u, 35015u, 35017u, 35018u, 35021u, 35022u, 35023u, 35024u})
        EXPECT_TRUE(Greyed(menu, id)) << id;
    EXPECT_TRUE(Greyed(menu, 36015)) << "no second seal from a key while one is placed";
    EXPECT_EQ(v.Geometry().zoom, 100) << "placement shows the page at zoom 100";
    EXPECT_EQ(v.Geometry().pagesPerRow, 1);
    host.engine->SetSealPlacement(true);
    // While placement is active these zoom, fit, layout and rotation commands must leave the
    // geometry untouched, not merely appear greyed.
    for (WORD id : {35017, 35018, 35011, 35015, 35024}) {
        host.Command(id);
        EXPECT_EQ(v.Geometry().zoom, 100) << id;
        EXPECT_EQ(v.Geometry().pagesPerRow, 1) << id;
        EXPECT_EQ(v.Geometry().viewRotation, 0) << id;
    }
    host.engine->SetSealPlacement(false);
    v.SetEngineToolMode(false);
    EXPECT_FALSE(Greyed(menu, 35017));

    // With nothing loaded, even zoom and next-page are greyed after a refresh.
    host.engine->SetLoaded(false);
    v.UpdateCommandUI();
    EXPECT_TRUE(Greyed(menu, 35017)) << "nothing loaded";
    EXPECT_TRUE(Greyed(menu, 35046));
}

TEST(ViewerCommands, OneRowHasNoPreviousOrNextPage)
{
    ViewerHost host(2);
    ASSERT_TRUE(host.Open());
    // Two pages side by side form a single row, so there is neither a previous nor a next row to
    // move to.
    host.Command(35015);
    HMENU menu = host.viewer->GetViewerMenu();
    EXPECT_TRUE(Greyed(menu, 35045));
    EXPECT_TRUE(Greyed(menu, 35046));
    int vp = host.viewer->ScrollPosition(SB_VERT);
    host.Command(35046);
    EXPECT_EQ(host.viewer->ScrollPosition(SB_VERT), vp);
}

TEST(ViewerCommands, CtrlWheelZoomsAndClearsTheFit)
{
    ViewerHost host(3);
    ASSERT_TRUE(host.Open());
    HWND page = host.viewer->PageWindow();
    host.Command(35012);
    // A Ctrl+wheel notch drops the fit mode (35012) even though the zoom it ends on is not checked
    // here.
    SendMessageW(page, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 120), 0);
    EXPECT_EQ(host.viewer->Geometry().fitMode, 0);
    int zoom = host.viewer->Geometry().zoom;
    // 35010 resets to zoom 100. One notch up gives 125, and one notch down from 125 gives 94, not
    // 100, so the up and down steps are not inverses.
    host.Command(35010);
    SendMessageW(page, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 120), 0);
    EXPECT_EQ(host.viewer->Geometry().zoom, 125);
    SendMessageW(page, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, static_cast<WORD>(-120)), 0);
    EXPECT_EQ(host.viewer->Geometry().zoom, 94);
    EXPECT_NE(zoom, 0);
    // Status pane 3 shows the new zoom as text.
    EXPECT_EQ(zelotest::StatusText(host.viewer->StatusWindow(), 3), u"缩放94%");
}

TEST(ViewerCommands, DraggingPansTheView)
{
    ViewerHost host(3);
    ASSERT_TRUE(host.Open());
    HWND page = host.viewer->PageWindow();
    int before = host.viewer->ScrollPosition(SB_VERT);
    SendMessageW(page, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 200));
    EXPECT_EQ(host.viewer->GetMouseMode(), MouseMode::Panning);
    EXPECT_EQ(GetCapture(), page);
    SendMessageW(page, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, 150));
    // Dragging up scrolls down at 15 scroll units per pixel: 50 pixels × 15 = 750.
    EXPECT_EQ(host.viewer->ScrollPosition(SB_VERT), before + 50 * 15) << "50 pixels up moves 750 twips down";
    SendMessageW(page, WM_LBUTTONUP, 0, MAKELPARAM(100, 150));
    EXPECT_NE(GetCapture(), page);
    // After the release, a move without the button leaves no mouse mode active.
    SendMessageW(page, WM_MOUSEMOVE, 0, MAKELPARAM(100, 150));
    EXPECT_EQ(host.viewer->GetMouseMode(), MouseMode::None);
}

} // namespace
