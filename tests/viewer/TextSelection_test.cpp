// Text in a real viewer window over the PDF engine, driven by posted input
// messages: dragging over a Latin and a Chinese line, the text menu chosen
// through the menu itself, copying read back from the clipboard, the
// highlights read back from the window's pixels, a hit of the find dialog
// scrolled into view and highlighted, and the snapshot compared with the
// window.  The pictures of a selection and of a find hit are kept under
// build/demo/.
#include "support/ZeloTest.h"

#include <functional>

#include "engines/pdf/PdfDocument.h"
#include "engines/pdf/PdfEngine.h"
#include "model/ByteStream.h"
#include "model/TextLayer.h"
#include "platform/Platform.h"
#include "resources/viewer_ids.h"
#include "support/DialogDriver.h"
#include "support/TestContainer.h"
#include "tests/engines/pdf/PdfTestFiles.h"
#include "viewer/DocumentView.h"
#include "viewer/PageViewer.h"

using zelotest::CaptureClient;
using zelotest::Pixels;

namespace {

class NoDocumentView : public DocumentView {
public:
    IOleCommandTarget* GetHostCommandTarget() override { return nullptr; }
    IDispatch* GetContainerDispatch() override { return nullptr; }
};

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

std::u16string ClassOf(HWND window)
{
    WCHAR name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// A highlighted white pixel: the fill 0xC05000 blended at 95/255 onto white
// gives about (160, 190, 231); text under a highlight is darker still, but
// keeps blue well above red.
bool IsHighlighted(DWORD pixel)
{
    int r = (pixel >> 16) & 0xFF;
    int b = pixel & 0xFF;
    return b - r > 45;
}

int HighlightedIn(const Pixels& shown, RECT r)
{
    int count = 0;
    for (int y = std::max(0, static_cast<int>(r.top)); y < std::min(shown.height, static_cast<int>(r.bottom)); ++y)
        for (int x = std::max(0, static_cast<int>(r.left)); x < std::min(shown.width, static_cast<int>(r.right)); ++x)
            count += IsHighlighted(shown.At(x, y)) ? 1 : 0;
    return count;
}

int Area(const RECT& r)
{
    return (r.right - r.left) * (r.bottom - r.top);
}

std::u16string ClipboardText()
{
    std::u16string text;
    if (!OpenClipboard(nullptr))
        return u"(clipboard not opened)";
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* chars = static_cast<const char16_t*>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void PutOnClipboard(const std::u16string& text)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * 2);
    memcpy(GlobalLock(block), text.c_str(), (text.size() + 1) * 2);
    GlobalUnlock(block);
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
}

// The 32-bit top-down pixels of a bitmap.
Pixels BitmapPixels(HBITMAP bitmap)
{
    Pixels out;
    BITMAP info = {};
    if (!bitmap || !GetObjectW(bitmap, sizeof(info), &info))
        return out;
    BITMAPINFO header = {};
    header.bmiHeader.biSize = sizeof(header.bmiHeader);
    header.bmiHeader.biWidth = info.bmWidth;
    header.bmiHeader.biHeight = -info.bmHeight;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    out.width = info.bmWidth;
    out.height = info.bmHeight;
    out.data.resize(static_cast<size_t>(out.width) * out.height);
    HDC screen = GetDC(nullptr);
    int lines = GetDIBits(screen, bitmap, 0, out.height, out.data.data(), &header, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (lines != out.height)
        out = Pixels();
    for (DWORD& p : out.data)
        p &= 0xFFFFFF;
    return out;
}

// Keeps a picture of the window as a PNG under build/demo/.
void KeepPicture(const Pixels& shown, const std::string& name)
{
    std::string dir = zelotest::BuildDir() + "/demo";
    zelotest::RunHostCommand("mkdir -p '" + dir + "'");
    std::vector<unsigned char> ppm;
    std::string head = "P6\n" + std::to_string(shown.width) + " " + std::to_string(shown.height) + "\n255\n";
    ppm.assign(head.begin(), head.end());
    for (DWORD p : shown.data) {
        ppm.push_back(static_cast<unsigned char>(p >> 16));
        ppm.push_back(static_cast<unsigned char>(p >> 8));
        ppm.push_back(static_cast<unsigned char>(p));
    }
    std::string raw = dir + "/" + name + ".ppm";
    ASSERT_TRUE(zelotest::WriteHostFile(raw, ppm));
    EXPECT_EQ(zelotest::RunHostCommand("convert '" + raw + "' '" + dir + "/" + name + ".png' && rm -f '" + raw + "'"),
              0);
}

// Chooses from the next popup menu of this thread on a second thread: notes
// each item's state, then types the access key (or Esc).
class MenuChooser {
public:
    struct Item {
        UINT id;
        bool enabled;
        bool operator==(const Item& o) const { return id == o.id && enabled == o.enabled; }
    };

    explicit MenuChooser(WCHAR key) : thread_(GetCurrentThreadId()), key_(key)
    {
        handle_ = CreateThread(nullptr, 0, Main, this, 0, nullptr);
    }
    ~MenuChooser() { Finish(); }
    // True when a menu was seen and answered.
    bool Finish()
    {
        if (handle_) {
            WaitForSingleObject(handle_, 15000);
            CloseHandle(handle_);
            handle_ = nullptr;
        }
        return answered_;
    }
    std::vector<Item> items;

private:
    static BOOL CALLBACK Visit(HWND window, LPARAM param)
    {
        if (IsWindowVisible(window) && ClassOf(window) == u"#32768") {
            *reinterpret_cast<HWND*>(param) = window;
            return FALSE;
        }
        return TRUE;
    }
    static DWORD WINAPI Main(void* self)
    {
        auto* me = static_cast<MenuChooser*>(self);
        HWND menu = nullptr;
        for (DWORD start = GetTickCount(); !menu && GetTickCount() - start < 10000; Sleep(30))
            EnumThreadWindows(me->thread_, Visit, reinterpret_cast<LPARAM>(&menu));
        if (!menu)
            return 0;
        Sleep(150);
        HMENU handle = reinterpret_cast<HMENU>(SendMessageW(menu, MN_GETHMENU, 0, 0));
        for (int i = 0; handle && i < GetMenuItemCount(handle); ++i) {
            UINT id = GetMenuItemID(handle, i);
            if (id != 0)
                me->items.push_back({id, !(GetMenuState(handle, static_cast<UINT>(i), MF_BYPOSITION) & MF_GRAYED)});
        }
        if (me->key_ == VK_ESCAPE)
            PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        else
            PostMessageW(menu, WM_CHAR, me->key_, 0);
        me->answered_ = true;
        return 0;
    }

    DWORD thread_;
    WCHAR key_;
    HANDLE handle_ = nullptr;
    bool answered_ = false;
};

class TextSelectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitPlatform(zelotest::ProductDll(), 936, 1, 2052); }
    static void TearDownTestSuite() { ReleasePlatform(); }

    void SetUp() override
    {
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = HostProc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = u"ZeloTextSelectionHost";
            RegisterClassW(&wc);
            registered = true;
        }
        RECT rect = {0, 0, 760, 640};
        AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0);
        host_ = CreateWindowExW(0, u"ZeloTextSelectionHost", u"text selection", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                30, 30, rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
        ShowWindow(host_, SW_SHOW);
        SetForegroundWindow(host_);
        ASSERT_TRUE(Open());
    }
    void TearDown() override
    {
        viewer_.DestroyWindows();
        viewer_.DetachEngine();
        DestroyWindow(host_);
        zelotest::PumpMessages(20);
    }

    // Three pages: a Latin and a Chinese line on the first, a line on the
    // second, and a word found only near the foot of the third.
    bool Open()
    {
        pdftest::PdfBuilder builder;
        pdftest::DocSpec spec;
        spec.cjk = true;
        spec.pages.resize(3);
        spec.pages[0].content = pdftest::LatinText(24, 72, 700, "Hello selection world") +
                                builder.CjkText(24, 72, 640, u"电子印章测试");
        spec.pages[1].content = pdftest::LatinText(24, 72, 700, "Second page");
        spec.pages[2].content = pdftest::LatinText(24, 300, 120, "needle");
        std::vector<unsigned char> bytes = builder.Build(spec);
        if (bytes.empty())
            return false;
        MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()));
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

    HWND Pages() const { return viewer_.PageWindow(); }
    TextLayer* Layer() { return static_cast<TextLayer*>(engine_.GetTextLayer()); }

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

    void Post(UINT message, WPARAM wParam, int x, int y)
    {
        PostMessageW(Pages(), message, wParam, MAKELPARAM(x, y));
        zelotest::PumpMessages(60);
    }

    // A PDF user-space rectangle of a page in window pixels.
    RECT ToWindow(int page, const RECT& pdf)
    {
        RECT shown = engine_.MapRect(page, pdf.left, pdf.top, pdf.right, pdf.bottom, viewer_.PageWidth(),
                                     viewer_.PageHeight(), viewer_.ViewRotation(), FALSE);
        RECT w = viewer_.PageRectToWindow(page, shown);
        return RECT{std::min(w.left, w.right), std::min(w.top, w.bottom), std::max(w.left, w.right),
                    std::max(w.top, w.bottom)};
    }

    // Where a word is on a page, in window pixels; found through the
    // document's own search, whose hits are dropped again.
    RECT WordBox(int page, const char16_t* word)
    {
        PdfDocument* document = engine_.GetDocument();
        document->ForgetSearchPosition();
        TextHits* hits = document->FindNext(reinterpret_cast<const WCHAR*>(word), page, TRUE);
        RECT box = {};
        if (hits && hits->Count() > 0)
            box = ToWindow(page, hits->rects[0]);
        document->ClearHits();
        document->ForgetSearchPosition();
        return box;
    }

    // Drags from a point to another with the left button, as a hand does.
    void Drag(POINT from, POINT to)
    {
        Post(WM_MOUSEMOVE, 0, from.x, from.y);
        Post(WM_LBUTTONDOWN, MK_LBUTTON, from.x, from.y);
        Post(WM_MOUSEMOVE, MK_LBUTTON, (from.x + to.x) / 2, (from.y + to.y) / 2);
        Post(WM_MOUSEMOVE, MK_LBUTTON, to.x, to.y);
        Post(WM_LBUTTONUP, 0, to.x, to.y);
    }

    // Right-clicks at a point and answers the text menu with `key`.
    std::vector<MenuChooser::Item> TextMenu(POINT at, WCHAR key)
    {
        MenuChooser chooser(key);
        Post(WM_RBUTTONDOWN, MK_RBUTTON, at.x, at.y);
        EXPECT_TRUE(chooser.Finish()) << "no text menu showed";
        zelotest::PumpMessages(60);
        return chooser.items;
    }

    HWND host_ = nullptr;
    PdfEngine engine_;
    PageViewer viewer_;
    NoDocumentView view_;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM param)
{
    if (IsWindowVisible(window) && ClassOf(window) == u"#32770") {
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
    }
    return TRUE;
}

POINT Left(const RECT& r)
{
    return POINT{r.left + 2, (r.top + r.bottom) / 2};
}

// About the middle of the first of a word's `length` characters.
POINT FirstCharacter(const RECT& r, const char16_t* word)
{
    int length = static_cast<int>(std::u16string(word).size());
    return POINT{r.left + (r.right - r.left) / (2 * length), (r.top + r.bottom) / 2};
}

TEST_F(TextSelectionTest, DraggingOverALineSelectsItsTextForCopying)
{
    const std::vector<MenuChooser::Item> greyCopy = {{ID_TEXT_SELECTALL, true}, {ID_TEXT_COPY, false}};
    const std::vector<MenuChooser::Item> liveCopy = {{ID_TEXT_SELECTALL, true}, {ID_TEXT_COPY, true}};

    struct Case {
        const char* name;
        const char16_t* from; // the drag starts on this word's first character...
        const char16_t* to;   // ...and ends this far across this one's,
        double at;            // which is taken when more than half is covered
        const char16_t* copied;
        const char16_t* other; // a word on the other line, never highlighted
    };
    const Case cases[] = {
        {"Latin", u"Hello", u"world", 0.25, u"Hello selection ", u"电子"},
        {"Chinese", u"电子", u"测试", 0.25, u"电子印章", u"Hello"},
        {"Latin, most of the last character", u"Hello", u"world", 0.75, u"Hello selection w", u"电子"},
        {"Chinese, most of the last character", u"电子", u"测试", 0.75, u"电子印章测", u"Hello"},
    };
    RECT hello = WordBox(0, u"Hello");
    ASSERT_GT(Area(hello), 0);
    EXPECT_EQ(TextMenu(Left(hello), VK_ESCAPE), greyCopy) << "nothing selected yet: copy is grey";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RECT from = WordBox(0, c.from);
        RECT to = WordBox(0, c.to);
        RECT other = WordBox(0, c.other);
        ASSERT_GT(Area(from), 0);
        ASSERT_GT(Area(to), 0);
        ASSERT_EQ(HighlightedIn(CaptureClient(Pages()), from), 0);

        // The first character of the word the drag ends on (its first
        // occurrence on the page is there).
        const std::u16string letter(1, c.to[0]);
        RECT last = WordBox(0, letter.c_str());
        ASSERT_EQ(last.left, to.left);
        RECT rest = {last.right + 1, to.top, to.right, to.bottom};
        POINT end = {last.left + static_cast<int>((last.right - last.left) * c.at), (to.top + to.bottom) / 2};
        Drag(FirstCharacter(from, c.from), end);
        EXPECT_EQ(viewer_.GetMouseMode(), MouseMode::DragSelection);
        EXPECT_NE(GetCapture(), Pages()) << "the button's release ends the drag";
        Pixels shown = CaptureClient(Pages());
        EXPECT_GT(HighlightedIn(shown, from), Area(from) / 3) << "the selection is highlighted";
        if (c.at < 0.5)
            EXPECT_EQ(HighlightedIn(shown, to), 0) << "the word under the pointer's end stays out";
        else
            EXPECT_GT(HighlightedIn(shown, last), Area(last) / 3) << "its first character is taken";
        EXPECT_EQ(HighlightedIn(shown, rest), 0) << "the rest of the word stays out";
        EXPECT_EQ(HighlightedIn(shown, other), 0);
        if (c.name == std::string("Latin"))
            KeepPicture(shown, "text-selection");

        PutOnClipboard(u"before");
        EXPECT_EQ(TextMenu(Left(from), u'c'), liveCopy);
        EXPECT_EQ(ClipboardText(), c.copied);

        // Repaints keep the highlights: they are drawn over every composed picture.
        InvalidateRect(Pages(), nullptr, TRUE);
        UpdateWindow(Pages());
        EXPECT_GT(HighlightedIn(CaptureClient(Pages()), from), Area(from) / 3);
    }

    // A press on the page away from text is not a selection: the page pans
    // and the selection's highlights remain the text layer's hits.
    RECT page = viewer_.Geometry().PageBoxInWindow(0, viewer_.ScrollPosition(SB_HORZ), viewer_.ScrollPosition(SB_VERT));
    POINT blank = {page.left + 20, page.bottom - 20};
    Post(WM_LBUTTONDOWN, MK_LBUTTON, blank.x, blank.y);
    EXPECT_EQ(viewer_.GetMouseMode(), MouseMode::Panning);
    Post(WM_LBUTTONUP, 0, blank.x, blank.y);
}

TEST_F(TextSelectionTest, SelectAllHighlightsEveryPageAndCopiesAllText)
{
    RECT hello = WordBox(0, u"Hello");
    ASSERT_GT(Area(hello), 0);
    TextMenu(Left(hello), u'a');
    EXPECT_EQ(viewer_.GetMouseMode(), MouseMode::TextSelection);
    Pixels shown = CaptureClient(Pages());
    // The visible part of every page is highlighted as a whole, paper and text.
    for (int p = 0; p < engine_.GetPageCount(); ++p) {
        RECT box = viewer_.Geometry().PageBoxInWindow(p, viewer_.ScrollPosition(SB_HORZ),
                                                      viewer_.ScrollPosition(SB_VERT));
        RECT visible;
        RECT client = {0, 0, shown.width, shown.height};
        if (!IntersectRect(&visible, &box, &client))
            continue;
        InflateRect(&visible, -2, -2);
        SCOPED_TRACE("page " + std::to_string(p));
        EXPECT_GT(HighlightedIn(shown, visible), Area(visible) * 9 / 10);
    }
    PutOnClipboard(u"before");
    std::vector<MenuChooser::Item> items = TextMenu(Left(hello), u'c');
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[1].enabled);
    EXPECT_EQ(ClipboardText(), u"Hello selection world\r\n电子印章测试\r\nSecond page\r\nneedle");
    // Ctrl+C copies the same, as the menu's caption says; C alone does not.
    // Only the Control key's state is changed, on a fresh copy of the
    // thread's keys, and it is put back at once.
    auto setControl = [](bool down) {
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_CONTROL] = down ? 0x80 : 0;
        SetKeyboardState(keys);
    };
    for (bool control : {false, true}) {
        SCOPED_TRACE(control ? "Ctrl+C" : "C alone");
        PutOnClipboard(u"before");
        setControl(control);
        PostMessageW(Pages(), WM_KEYDOWN, 'C', 1);
        zelotest::PumpMessages(60);
        setControl(false);
        EXPECT_EQ(ClipboardText(), control ? u"Hello selection world\r\n电子印章测试\r\nSecond page\r\nneedle"
                                           : u"before");
    }

    // A left press leaves the selection: no highlight is drawn any more.
    RECT page = viewer_.Geometry().PageBoxInWindow(0, viewer_.ScrollPosition(SB_HORZ), viewer_.ScrollPosition(SB_VERT));
    Post(WM_LBUTTONDOWN, MK_LBUTTON, page.left + 20, page.bottom - 20);
    Post(WM_LBUTTONUP, 0, page.left + 20, page.bottom - 20);
    InvalidateRect(Pages(), nullptr, TRUE);
    UpdateWindow(Pages());
    EXPECT_EQ(HighlightedIn(CaptureClient(Pages()), hello), 0);
}

// The find dialog: a word on the last page is scrolled into view and
// highlighted there; the snapshot then holds exactly what the window shows.
// Opens the find dialog through the find command and searches for a word;
// the dialog, moved aside, or null.
HWND FindThroughTheDialog(HWND viewWindow, const char16_t* word)
{
    PostMessageW(viewWindow, WM_COMMAND, ID_TOOL_FIND, 0);
    zelotest::PumpMessages(200);
    HWND dialog = nullptr;
    for (DWORD start = GetTickCount(); !dialog && GetTickCount() - start < 5000;) {
        EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&dialog));
        zelotest::PumpMessages(30);
    }
    if (!dialog)
        return nullptr;
    SetDlgItemTextW(dialog, 1152, word); // the find-what edit
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    zelotest::PumpMessages(100);
    // The dialog stays open over the page: move it aside for the pictures.
    SetWindowPos(dialog, nullptr, 2000, 2000, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    return dialog;
}

TEST_F(TextSelectionTest, AFindHitIsScrolledIntoViewHighlightedAndSnapshotted)
{
    ASSERT_EQ(WordBox(2, u"needle").bottom <= 0 || WordBox(2, u"needle").top >= CaptureClient(Pages()).height, true)
        << "the word starts out of view";
    HWND dialog = FindThroughTheDialog(viewer_.ViewWindow(), u"needle");
    ASSERT_NE(dialog, nullptr) << "the find dialog did not open";
    Settle();

    EXPECT_EQ(viewer_.GetMouseMode(), MouseMode::FindHit);
    RECT needle = WordBox(2, u"needle");
    Pixels shown = CaptureClient(Pages());
    ASSERT_GT(Area(needle), 0);
    EXPECT_GE(needle.top, 0) << "the hit is scrolled into view";
    EXPECT_LE(needle.bottom, shown.height);
    // WordBox dropped the hits: search again for the picture.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    Settle();
    shown = CaptureClient(Pages());
    EXPECT_GT(HighlightedIn(shown, needle), Area(needle) / 3) << "the hit is highlighted";
    RECT above = needle;
    OffsetRect(&above, 0, -(needle.bottom - needle.top) - 4);
    EXPECT_EQ(HighlightedIn(shown, above), 0);
    KeepPicture(shown, "find-hit");

    // The snapshot is the window's client area, pixel for pixel.
    PostMessageW(viewer_.ViewWindow(), WM_COMMAND, ID_TOOL_SNAPSHOT, 0);
    zelotest::PumpMessages(100);
    shown = CaptureClient(Pages());
    ASSERT_TRUE(OpenClipboard(nullptr));
    Pixels copied = BitmapPixels(static_cast<HBITMAP>(GetClipboardData(CF_BITMAP)));
    CloseClipboard();
    ASSERT_EQ(copied.width, shown.width);
    ASSERT_EQ(copied.height, shown.height);
    size_t differing = 0;
    for (size_t i = 0; i < shown.data.size(); ++i)
        differing += copied.data[i] != shown.data[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(HighlightedIn(copied, needle), Area(needle) / 3) << "the snapshot shows the highlight too";

    // Copy takes the hit's text.
    PutOnClipboard(u"before");
    TextMenu(Left(needle), u'c');
    EXPECT_EQ(ClipboardText(), u"needle");
    DestroyWindow(dialog);
}

// At a high zoom the page is wider than the window: a hit off to the right
// is brought into view across as well as down.
TEST_F(TextSelectionTest, AFindHitOffToTheSideAtAHighZoomIsScrolledIntoViewAcross)
{
    viewer_.SetZoom(300);
    Settle();
    const int width = CaptureClient(Pages()).width;
    ASSERT_GT(viewer_.Geometry().ToPixels(viewer_.Geometry().totalWidth), width) << "the page is wider than the window";
    ASSERT_EQ(viewer_.ScrollPosition(SB_HORZ), 0);
    ASSERT_GT(WordBox(2, u"needle").left, width) << "the word starts off to the right";

    HWND dialog = FindThroughTheDialog(viewer_.ViewWindow(), u"needle");
    ASSERT_NE(dialog, nullptr) << "the find dialog did not open";
    Settle();
    RECT needle = WordBox(2, u"needle");
    Pixels shown = CaptureClient(Pages());
    EXPECT_GE(needle.left, 0) << "the hit is scrolled into view across";
    EXPECT_LE(needle.right, shown.width);
    EXPECT_GE(needle.top, 0) << "and down";
    EXPECT_LE(needle.bottom, shown.height);
    DestroyWindow(dialog);

    // A hit already in view across leaves the horizontal position alone.
    const int across = viewer_.ScrollPosition(SB_HORZ);
    dialog = FindThroughTheDialog(viewer_.ViewWindow(), u"needle");
    ASSERT_NE(dialog, nullptr);
    Settle();
    EXPECT_EQ(viewer_.ScrollPosition(SB_HORZ), across);
    DestroyWindow(dialog);
}

} // namespace
