// Opening another file in a viewer whose drawing thread is inside a page of
// the current one: the open waits for that page, and the page, drawn from
// the document that is gone, never reaches the screen or the page cache.
#include "support/ZeloTest.h"

#include "engines/pdf/PdfEngine.h"
#include "platform/Platform.h"
#include "resources/viewer_ids.h"
#include "tests/engines/pdf/PdfRenderHold.h"
#include "tests/engines/pdf/PdfTestFiles.h"
#include "tests/viewer/ViewerHost.h"

using zelotest::CaptureClient;
using zelotest::Pixels;
using zelotest::TestContainer;

namespace {

constexpr int kFileNameCombo = 0x47c; // cmb13 of the explorer-style dialog

std::vector<unsigned char> FilledPages(int count, const char* colour)
{
    pdftest::DocSpec spec;
    for (int i = 0; i < count; ++i) {
        pdftest::PageSpec page;
        page.content = std::string(colour) + " rg 0 0 612 792 re f\n";
        spec.pages.push_back(page);
    }
    pdftest::PdfBuilder builder;
    std::vector<unsigned char> bytes = builder.Build(spec);
    EXPECT_FALSE(bytes.empty()) << builder.Error();
    return bytes;
}

// Pixels of the page window in one colour family.
int CountPixels(const Pixels& p, bool (*is)(DWORD))
{
    int n = 0;
    for (DWORD c : p.data)
        n += is(c) ? 1 : 0;
    return n;
}

bool Red(DWORD c)
{
    return ((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) < 60 && (c & 0xFF) < 60;
}

bool Green(DWORD c)
{
    return ((c >> 8) & 0xFF) > 200 && ((c >> 16) & 0xFF) < 60 && (c & 0xFF) < 60;
}

// Answers the open dialog that a thread shows with a file name, as a user
// would, from a second thread.
class OpenDialogAnswer {
public:
    OpenDialogAnswer(DWORD uiThread, std::u16string path) : uiThread_(uiThread), path_(std::move(path))
    {
        thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    ~OpenDialogAnswer() { Answered(); }
    // True once the dialog was found and answered.
    bool Answered()
    {
        if (thread_) {
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
            thread_ = nullptr;
        }
        return answered_;
    }

private:
    static BOOL CALLBACK Find(HWND window, LPARAM param)
    {
        if (zelotest::WindowClass(window) == u"#32770" && IsWindowVisible(window)) {
            *reinterpret_cast<HWND*>(param) = window;
            return FALSE;
        }
        return TRUE;
    }
    static DWORD WINAPI Run(void* param)
    {
        auto* self = static_cast<OpenDialogAnswer*>(param);
        for (DWORD start = GetTickCount(); GetTickCount() - start < 10000; Sleep(20)) {
            HWND dialog = nullptr;
            EnumThreadWindows(self->uiThread_, Find, reinterpret_cast<LPARAM>(&dialog));
            if (!dialog || !GetDlgItem(dialog, kFileNameCombo))
                continue;
            Sleep(50);
            SetDlgItemTextW(dialog, kFileNameCombo, self->path_.c_str());
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            self->answered_ = true;
            return 0;
        }
        return 1;
    }
    DWORD uiThread_;
    std::u16string path_;
    HANDLE thread_ = nullptr;
    bool answered_ = false;
};

class ViewerReload : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(zelotest::ProductDll(), nullptr);
        InitPlatform(zelotest::ProductDll(), 936, 1, 2052);
    }
    void TearDown() override { ReleasePlatform(); }
};

TEST_F(ViewerReload, OpeningWaitsForThePageInProgressAndDropsIt)
{
    zelotest::ScratchDir dir("viewer-reload");
    ASSERT_TRUE(zelotest::WriteHostFile(dir.HostFile("red.pdf"), FilledPages(2, "1 0 0")));
    ASSERT_TRUE(zelotest::WriteHostFile(dir.HostFile("green.pdf"), FilledPages(2, "0 1 0")));

    // The viewer host's window and view, with a PDF engine instead of the
    // pattern engine.
    PdfEngine engine; // outlives the viewer, which lets it go first
    zelotest::ViewerHost host(1);
    ASSERT_EQ(engine.LoadFromFile(dir.Path("red.pdf").c_str(), 0), S_OK);
    host.viewer->AttachEngine(&engine);
    host.viewer->SetDocumentView(&host.view);
    RECT client;
    GetClientRect(host.parent, &client);
    ASSERT_EQ(host.viewer->CreateWindows(GetModuleHandleW(nullptr), host.parent, &client), 1);
    host.viewer->ShowWindows(TRUE);
    ASSERT_TRUE(host.WaitRendered());
    HWND pages = host.viewer->PageWindow();
    ASSERT_GT(CountPixels(CaptureClient(pages), Red), 1000);

    // A zoom makes the thread draw the pages again; the first is held
    // inside RenderPage while the other file is opened.
    pdftest::RenderHold hold(1000);
    hold.Arm();
    host.Command(ID_VIEW_ZOOMIN);
    ASSERT_TRUE(hold.WaitInside());

    OpenDialogAnswer answer(GetCurrentThreadId(), dir.Path("green.pdf"));
    HRESULT hr = host.viewer->RunCommand(ID_FILE_OPEN, false, 0, 0, 0);
    hold.ChangeReturned();
    ASSERT_TRUE(answer.Answered());
    ASSERT_EQ(hr, S_OK);
    std::u16string current = engine.GetCurrentFile() ? engine.GetCurrentFile() : u"";
    ASSERT_TRUE(current.size() > 9 && current.substr(current.size() - 9) == u"green.pdf")
        << "the open did not load the file: " << zelotest::Narrow(current);
    EXPECT_FALSE(hold.ChangeReturnedWhileHeld()) << "the open returned while a page was being drawn";

    // Settled: every page on screen is the new file's.
    ASSERT_TRUE(host.WaitRendered());
    TestContainer::Pump(100);
    ASSERT_TRUE(host.WaitRendered());
    Pixels shown = CaptureClient(pages);
    EXPECT_EQ(CountPixels(shown, Red), 0) << "a page of the closed file is shown";
    EXPECT_GT(CountPixels(shown, Green), 1000);

    host.viewer->DetachEngine();
}

} // namespace
