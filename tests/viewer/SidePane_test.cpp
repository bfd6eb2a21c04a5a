// The side pane in a real viewer window: the bookmark tree (a PDF outline
// with nested entries, the page list of a document without one) and the
// seal list of a sealed PDF, clicked as a user clicks (the pointer over the
// item, then the button messages), with the page window's scroll position
// and what it shows checked afterwards; and the list kept in step with the
// engine's seal list when a seal is deleted or declassified.
#include "support/ZeloTest.h"

#include <commctrl.h>

#include "engines/pdf/PdfDocument.h"
#include "engines/pdf/PdfEngine.h"
#include "platform/Platform.h"
#include "seals/CertificateSealSigner.h"
#include "seals/PdfSealReader.h"
#include "support/DialogDriver.h"
#include "support/TestContainer.h"
#include "tests/engines/pdf/PdfTestFiles.h"
#include "tests/engines/pdf/SealTestSupport.h"
#include "tests/viewer/ViewerHost.h"
#include "viewer/DocumentView.h"
#include "viewer/PageViewer.h"

using zelotest::CaptureClient;
using zelotest::Pixels;

namespace {

// --- the tree as a user sees and clicks it ------------------------------------

struct TreeEntry {
    std::u16string text;
    LPARAM data;
    int depth;
    HTREEITEM item;
};

// Every item in display order (children after their parent).
std::vector<TreeEntry> TreeItems(HWND tree)
{
    std::vector<TreeEntry> out;
    struct Walk {
        HWND tree;
        std::vector<TreeEntry>* out;
        void Level(HTREEITEM item, int depth)
        {
            for (; item; item = TreeView_GetNextSibling(tree, item)) {
                WCHAR text[300] = {};
                TVITEMW tv = {};
                tv.mask = TVIF_TEXT | TVIF_PARAM;
                tv.hItem = item;
                tv.pszText = text;
                tv.cchTextMax = 300;
                SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
                out->push_back({text, tv.lParam, depth, item});
                Level(TreeView_GetChild(tree, item), depth + 1);
            }
        }
    } walk{tree, &out};
    walk.Level(TreeView_GetRoot(tree), 0);
    return out;
}

// A left click at a point of the tree's client area: the pointer is moved
// there first, so that the click's messages carry that position.
void ClickTreeAt(HWND tree, POINT client)
{
    POINT screen = client;
    ClientToScreen(tree, &screen);
    // The pane finds the item from the click message's pointer position,
    // which Wine takes when the message is posted. Pointer motion the X
    // server still had queued from earlier tests can move the pointer back
    // after SetCursorPos (in a fresh process the first warp is still on its
    // way a moment after GetCursorPos already reports it), so the click is
    // posted only once the pointer has stayed where it was put for 200 ms.
    POINT at = {};
    int steady = 0;
    DWORD start = GetTickCount();
    while (steady < 10 && GetTickCount() - start < 5000) {
        if (GetCursorPos(&at) && at.x == screen.x && at.y == screen.y) {
            ++steady;
        } else {
            steady = 0;
            SetCursorPos(screen.x, screen.y);
        }
        zelotest::TestContainer::Pump(20);
    }
    ASSERT_EQ(steady, 10) << "the pointer does not stay at the item";
    PostMessageW(tree, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(client.x, client.y));
    PostMessageW(tree, WM_LBUTTONUP, 0, MAKELPARAM(client.x, client.y));
    zelotest::PumpMessages(80);
}

// Clicks the middle of an item's label.
void ClickItem(HWND tree, HTREEITEM item)
{
    SendMessageW(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
    RECT label = {};
    ASSERT_TRUE(TreeView_GetItemRect(tree, item, &label, TRUE));
    ClickTreeAt(tree, POINT{(label.left + label.right) / 2, (label.top + label.bottom) / 2});
}

// Counts the paint messages a window receives.
class PaintCounter {
public:
    explicit PaintCounter(HWND window) : window_(window)
    {
        self_ = this;
        old_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PaintCounter::Proc)));
    }
    ~PaintCounter()
    {
        if (IsWindow(window_))
            SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old_));
        self_ = nullptr;
    }
    PaintCounter(const PaintCounter&) = delete;
    PaintCounter& operator=(const PaintCounter&) = delete;
    int paints = 0;

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (msg == WM_PAINT && self_)
            ++self_->paints;
        return CallWindowProcW(self_->old_, hwnd, msg, wParam, lParam);
    }
    static inline PaintCounter* self_ = nullptr;
    HWND window_;
    WNDPROC old_ = nullptr;
};

// --- a page list in double-page mode -------------------------------------------

TEST(SidePane, PageListBookmarkScrollsToItsRowAndAClickInPlaceDoesNotRepaint)
{
    zelotest::ViewerHost host(5, 0, 700, 400);
    ASSERT_TRUE(host.Open());
    PageViewer& v = *host.viewer;
    host.Command(35015); // two pages across
    host.Command(35012); // both columns in the window's width
    ASSERT_EQ(v.Geometry().pagesPerRow, 2);
    ASSERT_TRUE(host.WaitRendered());
    host.Command(35021);
    HWND tree = v.TreeWindow();
    std::vector<TreeEntry> items = TreeItems(tree);
    ASSERT_EQ(items.size(), 5u);
    for (const TreeEntry& e : items)
        EXPECT_EQ(e.depth, 0) << "a page list is flat";
    EXPECT_EQ(items[3].text, u"第4页");
    ASSERT_EQ(v.ScrollPosition(SB_VERT), 0);

    const PageGeometry& g = v.Geometry();
    ClickItem(tree, items[3].item);
    EXPECT_EQ(v.ScrollPosition(SB_VERT), g.gapY + g.cellHeight) << "page 4 is on the second row";
    EXPECT_EQ(v.ScrollPosition(SB_HORZ), 0);
    RECT box = g.PageBoxInWindow(3, v.ScrollPosition(SB_HORZ), v.ScrollPosition(SB_VERT));
    EXPECT_NEAR(box.top, 0, 1) << "the page's top edge at the window's top";
    EXPECT_TRUE(zelotest::StatusText(v.StatusWindow(), 2).find(u"第3-") == 0)
        << zelotest::Narrow(zelotest::StatusText(v.StatusWindow(), 2));

    // The same entry again: nothing moves, nothing is painted.
    ASSERT_TRUE(host.WaitRendered());
    {
        PaintCounter counter(v.PageWindow());
        ClickItem(tree, items[3].item);
        zelotest::PumpMessages(80);
        EXPECT_EQ(counter.paints, 0);
    }
    EXPECT_EQ(v.ScrollPosition(SB_VERT), g.gapY + g.cellHeight);

    // Beside every item: no navigation.
    ClickItem(tree, items[0].item);
    ASSERT_EQ(v.ScrollPosition(SB_VERT), g.gapY) << "page 1: the first row";
    RECT client;
    GetClientRect(tree, &client);
    ClickTreeAt(tree, POINT{client.right / 2, client.bottom - 4});
    EXPECT_EQ(v.ScrollPosition(SB_VERT), g.gapY);
}

// --- a PDF: its outline and its seals ----------------------------------------------

constexpr const char* kSealPassword = "seal-pass-1";

class NoDocumentView : public DocumentView {
public:
    IOleCommandTarget* GetHostCommandTarget() override { return nullptr; }
    IDispatch* GetContainerDispatch() override { return nullptr; }
};

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

bool IsSealRed(DWORD pixel)
{
    return ((pixel >> 16) & 0xFF) > 180 && ((pixel >> 8) & 0xFF) < 80 && (pixel & 0xFF) < 80;
}

class SidePanePdf : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        InitPlatform(zelotest::ProductDll(), 936, 1, 2052);
        sealtest::SealCertificate::SetUp();
        dir_ = new zelotest::ScratchDir("side-pane");
        packageReady_ = sealtest::WriteRingSealPackage(*dir_, u"财务专用章", u"测试单位", "SN-78", kSealPassword);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
        sealtest::SealCertificate::TearDown();
        ReleasePlatform();
    }

    void SetUp() override
    {
        ASSERT_TRUE(sealtest::SealCertificate::Ready());
        ASSERT_TRUE(packageReady_);
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = HostProc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = u"ZeloSidePaneHost";
            RegisterClassW(&wc);
            registered = true;
        }
        RECT rect = {0, 0, 820, 600};
        AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0);
        host_ = CreateWindowExW(0, u"ZeloSidePaneHost", u"side pane", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 20, 20,
                                rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
        ShowWindow(host_, SW_SHOW);
        SetForegroundWindow(host_);
    }
    void TearDown() override
    {
        viewer_.DestroyWindows();
        viewer_.DetachEngine();
        DestroyWindow(host_);
        zelotest::PumpMessages(20);
    }

    // Three pages, each with a line of text, and an outline: two top-level
    // entries, the second with two children.
    static pdftest::DocSpec Outlined()
    {
        pdftest::DocSpec spec;
        spec.pages.resize(3);
        for (int i = 0; i < 3; ++i)
            spec.pages[i].content = pdftest::LatinText(14, 72, 720, "Side pane page " + std::to_string(i + 1));
        spec.objects = {
            "<< /Type /Outlines /First {O1} /Last {O2} /Count 4 >>",                                  // O0
            "<< /Title (Cover) /Parent {O0} /Next {O2} /Dest [{P0} /XYZ 0 792 0] >>",                // O1
            "<< /Title <FEFF7B2C4E0090E8> /Parent {O0} /Prev {O1} /First {O3} /Last {O4} /Count 2 "
            "/Dest [{P1} /XYZ 0 792 0] >>",                                                          // O2 第一部
            "<< /Title (Middle of two) /Parent {O2} /Next {O4} /Dest [{P1} /XYZ 0 400 0] >>",        // O3
            "<< /Title (Three) /Parent {O2} /Prev {O3} /Dest [{P2} /XYZ 0 700 0] >>",                // O4
        };
        spec.catalog = "/Outlines {O0}";
        return spec;
    }

    // The outlined document with two seals: the first on page 2, the
    // second on page 1.
    static std::vector<unsigned char> Sealed()
    {
        pdftest::PdfBuilder builder;
        std::vector<unsigned char> bytes = builder.Build(Outlined());
        struct Place {
            int page, x, y;
        } places[] = {{1, 300, 260}, {0, 120, 500}};
        for (const Place& p : places) {
            PdfDocument doc;
            if (!sealtest::OpenPdf(doc, bytes))
                return {};
            SealRecord seal;
            sealtest::FillSeal(seal, p.page, p.x, p.y, kSealPassword);
            SilentCertificateSealSigner signer;
            if (doc.Seals().AddSealWith(&seal, signer) != 0)
                return {};
            bytes = doc.FileBytes();
        }
        return bytes;
    }

    bool Open(std::vector<unsigned char> bytes)
    {
        if (bytes.empty())
            return false;
        bytes_ = std::move(bytes);
        MemoryStream stream(bytes_.data(), static_cast<int>(bytes_.size()));
        if (engine_.LoadFromStream(&stream, nullptr) != S_OK)
            return false;
        viewer_.AttachEngine(&engine_);
        viewer_.SetDocumentView(&view_);
        RECT client;
        GetClientRect(host_, &client);
        if (!viewer_.CreateWindows(GetModuleHandleW(nullptr), host_, &client))
            return false;
        viewer_.ShowWindows(TRUE);
        Settle();
        return true;
    }

    void Settle()
    {
        DWORD start = GetTickCount();
        for (;;) {
            zelotest::PumpMessages(30);
            bool pending = false;
            for (const DrawRequest& r : viewer_.Drawing().Requests())
                pending = pending || r.needsRender != 0;
            if (!pending || GetTickCount() - start > 5000)
                break;
        }
        zelotest::PumpMessages(30);
    }

    void Command(WORD id)
    {
        SendMessageW(viewer_.ViewWindow(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        Settle();
    }

    std::vector<SealRecord*> SealList()
    {
        std::vector<SealRecord*> seals;
        for (SealListNode* n = engine_.GetSealList(); n; n = n->next)
            seals.push_back(n->seal);
        return seals;
    }

    // The window row of a point `pdfY` points above the bottom of a 612 x
    // 792 page, from the page's box as laid out now.
    int RowOf(int page, double pdfY) const
    {
        RECT box = viewer_.Geometry().PageBoxInWindow(page, viewer_.ScrollPosition(SB_HORZ),
                                                      viewer_.ScrollPosition(SB_VERT));
        return box.top + static_cast<int>((792.0 - pdfY) * (box.bottom - box.top) / 792.0);
    }
    int ColumnOf(int page, double pdfX) const
    {
        RECT box = viewer_.Geometry().PageBoxInWindow(page, viewer_.ScrollPosition(SB_HORZ),
                                                      viewer_.ScrollPosition(SB_VERT));
        return box.left + static_cast<int>(pdfX * (box.right - box.left) / 612.0);
    }

    // Saves what the host window shows as a PNG file (host path).
    void SavePicture(const std::string& path)
    {
        Pixels shown = CaptureClient(host_);
        std::string header = "P6\n" + std::to_string(shown.width) + " " + std::to_string(shown.height) + "\n255\n";
        std::vector<unsigned char> ppm(header.begin(), header.end());
        for (DWORD p : shown.data) {
            ppm.push_back(static_cast<unsigned char>(p >> 16));
            ppm.push_back(static_cast<unsigned char>(p >> 8));
            ppm.push_back(static_cast<unsigned char>(p));
        }
        ASSERT_EQ(zelotest::RunHostCommand("mkdir -p \"$(dirname '" + path + "')\""), 0);
        ASSERT_TRUE(zelotest::WriteHostFile(path + ".ppm", ppm));
        ASSERT_EQ(zelotest::RunHostCommand("convert '" + path + ".ppm' '" + path + "' && rm -f '" + path + ".ppm'"),
                  0);
    }

    static inline zelotest::ScratchDir* dir_ = nullptr;
    static inline bool packageReady_ = false;
    HWND host_ = nullptr;
    PdfEngine engine_;
    PageViewer viewer_;
    NoDocumentView view_;
    std::vector<unsigned char> bytes_;
};

TEST_F(SidePanePdf, TheOutlineIsATreeAndABookmarkScrollsToItsTargetPoint)
{
    pdftest::PdfBuilder builder;
    ASSERT_TRUE(Open(builder.Build(Outlined())));
    Command(35021);
    ASSERT_TRUE(viewer_.IsPaneShown());
    std::vector<TreeEntry> items = TreeItems(viewer_.TreeWindow());
    ASSERT_EQ(items.size(), 4u);
    const std::pair<std::u16string, int> expected[] = {
        {u"Cover", 0}, {u"第一部", 0}, {u"Middle of two", 1}, {u"Three", 1}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(items[i].text, expected[i].first) << i;
        EXPECT_EQ(items[i].depth, expected[i].second) << i;
    }

    // Targets below the top of their page: the target row comes to the
    // window's top.
    struct Case {
        size_t item;
        int page;
        double pdfY;
    } cases[] = {{3, 2, 700}, {2, 1, 400}, {0, 0, 792}};
    for (const Case& c : cases) {
        SCOPED_TRACE(zelotest::Narrow(items[c.item].text));
        ClickItem(viewer_.TreeWindow(), items[c.item].item);
        Settle();
        EXPECT_NEAR(RowOf(c.page, c.pdfY), 0, 2);
        EXPECT_TRUE(zelotest::StatusText(viewer_.StatusWindow(), 2).find(u"第" +
                                                                         zelotest::Widen(std::to_string(c.page + 1))) ==
                    0)
            << zelotest::Narrow(zelotest::StatusText(viewer_.StatusWindow(), 2));
    }
}

TEST_F(SidePanePdf, TheSealListNamesEachSealAndAClickScrollsToIt)
{
    ASSERT_TRUE(Open(Sealed()));
    std::vector<SealRecord*> seals = SealList();
    ASSERT_EQ(seals.size(), 2u);
    Command(35022);
    ASSERT_EQ(viewer_.PaneContent(), 35022);
    std::vector<TreeEntry> items = TreeItems(viewer_.TreeWindow());
    ASSERT_EQ(items.size(), 2u);
    // In the engine's list order.
    EXPECT_EQ(items[0].text, u"页码:0001;序号:002;名称:合同专用章") << "the second seal, on page 1";
    EXPECT_EQ(items[1].text, u"页码:0002;序号:001;名称:合同专用章");
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(items[i].data, reinterpret_cast<LPARAM>(seals[i]));

    // The pane dragged wider, so that the labels show whole.
    HWND splitter = viewer_.SplitterWindow();
    PostMessageW(splitter, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 100));
    PostMessageW(splitter, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(110, 100));
    PostMessageW(splitter, WM_LBUTTONUP, 0, MAKELPARAM(110, 100));
    Settle();
    ASSERT_EQ(viewer_.PaneWidth(), 260);

    // Each seal's upper-left corner comes to the window's top, and as far
    // to the left as the horizontal bar goes, with the seal's ring drawn
    // there.
    for (size_t i : {1u, 0u}) {
        SCOPED_TRACE(i);
        ClickItem(viewer_.TreeWindow(), items[i].item);
        Settle();
        const SealRecord& seal = *seals[i];
        EXPECT_NEAR(RowOf(seal.page, seal.bottom), 0, 2);
        Pixels shown = CaptureClient(viewer_.PageWindow());
        int left = ColumnOf(seal.page, seal.left);
        int right = std::min(ColumnOf(seal.page, seal.right), shown.width);
        EXPECT_GE(left, 0);
        EXPECT_LT(left, right);
        int redRows = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = std::max(left, 0); x < right; ++x)
                if (IsSealRed(shown.At(x, y))) {
                    ++redRows;
                    break;
                }
        EXPECT_GT(redRows, 5) << "the seal's ring at the top of the window";
        if (i == 1)
            SavePicture(zelotest::BuildDir() + "/demo/seal-pane.png");
    }
}

// A seal added by the engine (as a script adds one, without user interface)
// shows up in the list at once.
TEST_F(SidePanePdf, AnAddedSealIsListedAtOnce)
{
    ASSERT_TRUE(Open(Sealed()));
    Command(35022);
    ASSERT_EQ(TreeItems(viewer_.TreeWindow()).size(), 2u);
    ASSERT_TRUE(engine_.BeginLocalSeal(u"签章人", dir_->Path("seal.esp").c_str(), FALSE, u"seal-pass-1", FALSE, TRUE,
                                       TRUE, kSealPrintAsIs, u"2026-01-02 03:04:05"));
    ASSERT_TRUE(engine_.SetPendingSealPosition(2, 200, 600));
    ASSERT_EQ(engine_.ApplyPendingSeal(), 0);
    Settle();

    std::vector<SealRecord*> now = SealList();
    std::vector<TreeEntry> items = TreeItems(viewer_.TreeWindow());
    ASSERT_EQ(now.size(), 3u);
    ASSERT_EQ(items.size(), 3u);
    for (size_t i = 0; i < now.size(); ++i)
        EXPECT_EQ(items[i].data, reinterpret_cast<LPARAM>(now[i])) << "in the engine's list order " << i;
    size_t added = 0;
    while (added < now.size() && now[added]->orderIndex != 2)
        ++added;
    ASSERT_LT(added, now.size());
    EXPECT_EQ(items[added].text, u"页码:0003;序号:003;名称:财务专用章");
    ClickItem(viewer_.TreeWindow(), items[added].item);
    Settle();
    EXPECT_NEAR(RowOf(2, now[added]->bottom), 0, 2);
}

// The engine rebuilds its seal list after a delete or a declassification;
// the pane then lists the new records (whether it is shown or not) and never
// the old ones.
TEST_F(SidePanePdf, TheListFollowsDeleteAndDeclassify)
{
    for (SealAction action : {SealAction::Delete, SealAction::Declassify}) {
        SCOPED_TRACE(action == SealAction::Delete ? "delete" : "declassify");
        if (viewer_.ViewWindow()) {
            viewer_.DestroyWindows();
            viewer_.DetachEngine();
        }
        ASSERT_TRUE(Open(Sealed()));
        if (!viewer_.IsPaneShown())
            Command(35022);
        Command(35022);
        ASSERT_EQ(viewer_.PaneContent(), 35022);
        ASSERT_FALSE(viewer_.IsPaneShown()) << "hidden, still listing seals";

        SealRecord* newest = SealList()[0];
        ASSERT_EQ(newest->orderIndex, 1);
        newest->SetPassword(kSealPassword);
        ASSERT_EQ(engine_.RunSealAction(action, newest), kSealEditDone);
        Command(35022);
        ASSERT_TRUE(viewer_.IsPaneShown());

        std::vector<SealRecord*> now = SealList();
        std::vector<TreeEntry> items = TreeItems(viewer_.TreeWindow());
        ASSERT_EQ(items.size(), now.size());
        ASSERT_EQ(now.size(), action == SealAction::Delete ? 1u : 2u);
        for (size_t i = 0; i < now.size(); ++i)
            ASSERT_EQ(items[i].data, reinterpret_cast<LPARAM>(now[i])) << "an item of the current list " << i;
        EXPECT_EQ(items.back().text, u"页码:0002;序号:001;名称:合同专用章");

        ClickItem(viewer_.TreeWindow(), items.back().item);
        Settle();
        EXPECT_NEAR(RowOf(1, now.back()->bottom), 0, 2);
    }
}

// A document loaded into the engine behind the viewer's back (as a host
// loads one into an active object) leaves the tree with items whose objects
// are gone: a click on one is not followed, and the tree is filled from the
// new document.  The allocator may put an object of the new outline at the
// address of a gone one; the forged case puts it there every time.
TEST_F(SidePanePdf, AClickOnAnItemOfAReplacedDocumentRefillsTheTree)
{
    pdftest::DocSpec plain;
    plain.pages.resize(2);
    pdftest::PdfBuilder builder;
    const std::vector<unsigned char> replacement = builder.Build(plain);
    struct Case {
        WORD pane;
        bool addressReused;
        std::vector<std::u16string> after;
    } cases[] = {{35021, false, {u"第1页", u"第2页"}}, {35021, true, {u"第1页", u"第2页"}}, {35022, false, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pane << (c.addressReused ? " address reused" : ""));
        if (viewer_.ViewWindow()) {
            viewer_.DestroyWindows();
            viewer_.DetachEngine();
        }
        ASSERT_TRUE(Open(Sealed()));
        if (!viewer_.IsPaneShown() || viewer_.PaneContent() != c.pane)
            Command(c.pane);
        ASSERT_EQ(viewer_.PaneContent(), c.pane);
        std::vector<TreeEntry> before = TreeItems(viewer_.TreeWindow());
        ASSERT_EQ(before.size(), c.pane == 35021 ? 4u : 2u);

        std::vector<unsigned char> copy = replacement;
        MemoryStream stream(copy.data(), static_cast<int>(copy.size()));
        ASSERT_EQ(engine_.LoadFromStream(&stream, nullptr), S_OK);
        if (c.addressReused) {
            TVITEMW stale = {};
            stale.mask = TVIF_PARAM;
            stale.hItem = before.back().item;
            stale.lParam = reinterpret_cast<LPARAM>(engine_.GetOutline());
            ASSERT_TRUE(SendMessageW(viewer_.TreeWindow(), TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&stale)));
        }
        viewer_.Relayout();
        Settle();
        ClickItem(viewer_.TreeWindow(), before.back().item);
        Settle();

        std::vector<TreeEntry> after = TreeItems(viewer_.TreeWindow());
        ASSERT_EQ(after.size(), c.after.size());
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_EQ(after[i].text, c.after[i]);
        if (c.pane == 35021) {
            OutlineItem* first = engine_.GetOutline();
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(after[0].data, reinterpret_cast<LPARAM>(first));
        }
    }
}

} // namespace
