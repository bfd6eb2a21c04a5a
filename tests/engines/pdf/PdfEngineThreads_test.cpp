// The PDF engine beside the viewer's drawing thread: a reload or a reset
// waits for the page being rendered instead of freeing the document under
// it, reloads in a loop while the thread draws leave the last document on
// the pages, and the seal records the window thread reads are never written
// by a drawing that verifies the seals again.
#include "support/ZeloTest.h"

#include <functional>

#include "engines/pdf/PdfEngine.h"
#include "viewer/SealPresenter.h"
#include "platform/Platform.h"
#include "seals/CertificateSealSigner.h"
#include "tests/engines/pdf/PdfRenderHold.h"
#include "tests/engines/pdf/PdfTestFiles.h"
#include "tests/engines/pdf/SealTestSupport.h"
#include "viewer/DrawingThread.h"

namespace {

// Pages filled with one colour (red for the first document, green for the
// second), so that a drawn page tells which document it came from.
std::vector<unsigned char> FilledPages(int count, const char* colour)
{
    pdftest::DocSpec spec;
    for (int i = 0; i < count; ++i) {
        pdftest::PageSpec page;
        page.content = std::string(colour) + " rg 0 0 612 792 re f\n" +
                       pdftest::LatinText(14, 72, 720, "Contract page " + std::to_string(i + 1));
        spec.pages.push_back(page);
    }
    pdftest::PdfBuilder builder;
    std::vector<unsigned char> bytes = builder.Build(spec);
    EXPECT_FALSE(bytes.empty()) << builder.Error();
    return bytes;
}

HRESULT Load(PdfEngine& engine, const std::vector<unsigned char>& bytes)
{
    std::vector<unsigned char> copy = bytes;
    MemoryStream stream(copy.data(), static_cast<int>(copy.size()));
    return engine.LoadFromStream(&stream, nullptr);
}

// The engine draws only for an owner; this one has no windows.
class WindowlessOwner : public EngineOwner {
public:
    HWND GetViewWindow() override { return nullptr; }
    HWND GetPageWindow() override { return nullptr; }
    HINSTANCE GetInstance() override { return zelotest::ProductDll(); }
    IDispatch* GetHostDispatch() override { return nullptr; }
    IDispatch* GetCommandBars() override { return nullptr; }
    void Refresh() override {}
};

// Where the drawing thread posts its pages: a window of this thread whose
// queue the test reads.
class PageSink {
public:
    PageSink()
    {
        window_ = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    }
    ~PageSink()
    {
        MSG msg;
        while (PeekMessageW(&msg, window_, kPageRenderedMessage, kPageRenderedMessage, PM_REMOVE))
            DrawingThread::FreeRecord(reinterpret_cast<DrawRequest*>(msg.lParam));
        DestroyWindow(window_);
    }
    HWND Window() const { return window_; }
    // Every page received is claimed from this thread, as the viewer does.
    void ClaimFor(DrawingThread* drawing) { drawing_ = drawing; }
    // The next page posted that `wanted` accepts (others are freed), or
    // null after `timeout`.  The caller frees it.
    DrawRequest* Next(const std::function<bool(const DrawRequest&)>& wanted, DWORD timeout = 5000)
    {
        DWORD start = GetTickCount();
        for (;;) {
            MSG msg;
            while (PeekMessageW(&msg, window_, kPageRenderedMessage, kPageRenderedMessage, PM_REMOVE)) {
                auto* record = reinterpret_cast<DrawRequest*>(msg.lParam);
                DrawRequest current;
                if (drawing_)
                    drawing_->Claim(*record, &current);
                if (wanted(*record))
                    return record;
                DrawingThread::FreeRecord(record);
            }
            if (GetTickCount() - start > timeout)
                return nullptr;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_POSTMESSAGE);
        }
    }
    // Frees whatever arrived.
    void Drain()
    {
        Next([](const DrawRequest&) { return false; }, 0);
    }

private:
    HWND window_ = nullptr;
    DrawingThread* drawing_ = nullptr;
};

DrawRequest Request(int page, int width, int height)
{
    DrawRequest r = {};
    r.pageIndex = page;
    r.width = width;
    r.height = height;
    r.destination = RECT{0, 0, width, height};
    r.needsRender = 1;
    return r;
}

COLORREF CentreOf(const DrawRequest& record)
{
    return GetPixel(record.memoryDC, record.width / 2, record.height / 2);
}

bool IsRed(COLORREF c)
{
    return GetRValue(c) > 200 && GetGValue(c) < 60 && GetBValue(c) < 60;
}

bool IsGreen(COLORREF c)
{
    return GetGValue(c) > 200 && GetRValue(c) < 60 && GetBValue(c) < 60;
}

class PdfEngineThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(zelotest::ProductDll(), nullptr);
        InitPlatform(zelotest::ProductDll(), 936, 1, 2052);
        red_ = FilledPages(2, "1 0 0");
        green_ = FilledPages(3, "0 1 0");
        engine_.SetOwner(&owner_);
        sink_.ClaimFor(&drawing_);
    }
    void TearDown() override
    {
        drawing_.Stop();
        engine_.ClearOwner();
        ReleasePlatform();
    }

    WindowlessOwner owner_;
    PdfEngine engine_;
    PageSink sink_;
    DrawingThread drawing_;
    std::vector<unsigned char> red_;
    std::vector<unsigned char> green_;
};

// Each change of the document meets a page held inside RenderPage: it must
// not return (having freed or replaced the document) before the page is
// finished, and the page finished is the one the drawing began with.
TEST_F(PdfEngineThreads, ChangesWaitForThePageBeingRendered)
{
    struct Change {
        const char* what;
        std::function<void()> run;
        int pagesAfter;
    };
    const std::vector<unsigned char> broken(green_.begin(), green_.begin() + 40);
    const Change changes[] = {
        {"loading another file", [this] { EXPECT_EQ(Load(engine_, green_), S_OK); }, 3},
        {"a new document (InitNew)", [this] { engine_.ResetDocument(); }, 0},
        {"a load that fails", [&] { EXPECT_EQ(Load(engine_, broken), E_FAIL); }, 0},
    };
    ASSERT_TRUE(drawing_.Start(&engine_, sink_.Window(), RGB(255, 255, 255)));
    int size = 150;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        ASSERT_EQ(Load(engine_, red_), S_OK);
        pdftest::RenderHold hold(1000);
        hold.Arm();
        ++size; // a size of its own: no page of an earlier round matches it
        drawing_.Publish({Request(0, size, size * 4 / 3)});
        ASSERT_TRUE(hold.WaitInside(5000, false)) << "the drawing thread never rendered";

        change.run();
        hold.ChangeReturned();
        EXPECT_FALSE(hold.ChangeReturnedWhileHeld()) << "the change returned while RenderPage was drawing";
        EXPECT_EQ(engine_.GetPageCount(), change.pagesAfter);

        DrawRequest* page = sink_.Next([&](const DrawRequest& r) { return r.width == size; });
        ASSERT_NE(page, nullptr) << "the page in progress was not finished";
        EXPECT_TRUE(IsRed(CentreOf(*page))) << std::hex << CentreOf(*page);
        DrawingThread::FreeRecord(page);
    }
}

// Loads and resets in a loop while the thread keeps drawing: nothing
// crashes or hangs, and a page asked for after the last load shows the last
// document.
TEST_F(PdfEngineThreads, ReloadsInALoopWhileTheThreadDraws)
{
    ASSERT_TRUE(drawing_.Start(&engine_, sink_.Window(), RGB(255, 255, 255)));
    ASSERT_EQ(Load(engine_, red_), S_OK);
    const int kRounds = 60;
    LONG before = drawing_.PagesRendered();
    for (int i = 0; i < kRounds; ++i) {
        int w = 90 + i % 9;
        drawing_.Publish({Request(0, w, w + 30), Request(1, w, w + 30)});
        Sleep(i % 3);
        switch (i % 4) {
        case 0:
            engine_.ResetDocument();
            break;
        case 1:
        case 3:
            ASSERT_EQ(Load(engine_, i % 8 == 1 ? green_ : red_), S_OK) << i;
            break;
        default:
            ASSERT_EQ(Load(engine_, green_), S_OK) << i;
            break;
        }
        sink_.Drain();
    }
    ASSERT_EQ(Load(engine_, green_), S_OK);
    EXPECT_GT(drawing_.PagesRendered(), before) << "the thread drew while the document changed";
    drawing_.Publish({Request(2, 123, 161)});
    DrawRequest* page = sink_.Next([](const DrawRequest& r) { return r.width == 123; });
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(IsGreen(CentreOf(*page))) << std::hex << CentreOf(*page);
    DrawingThread::FreeRecord(page);
}

class PdfSealThreads : public PdfEngineThreads {
protected:
    static void SetUpTestSuite() { sealtest::SealCertificate::SetUp(); }
    static void TearDownTestSuite() { sealtest::SealCertificate::TearDown(); }
};

// After a byte of the sealed page changed, the drawing thread verifies the
// seal again and finds it broken.  While it is still inside the page, the
// record the balloon shows is exactly what the window thread last took: the
// drawing never writes a record.  The window thread takes the drawing's
// result whole on its next look at the list, without a second digest.
TEST_F(PdfSealThreads, SealInformationIsNotWrittenByADrawingThatVerifies)
{
    ASSERT_TRUE(sealtest::SealCertificate::Ready()) << "the test certificate could not be made";
    std::vector<unsigned char> sealed;
    {
        PdfDocument maker;
        ASSERT_TRUE(sealtest::OpenPdf(maker, FilledPages(2, "1 1 1")));
        SealRecord seal;
        sealtest::FillSeal(seal, 0, 200, 500);
        CertificateSealSigner signer(nullptr);
        std::string why;
        ASSERT_EQ(maker.Seals().AddSealWith(&seal, signer, &why), 0) << why;
        sealed = maker.FileBytes();
    }
    ASSERT_EQ(Load(engine_, sealed), S_OK);
    PdfDocument* document = engine_.GetDocument();
    SealListNode* list = engine_.GetSealList();
    ASSERT_NE(list, nullptr);
    SealRecord* seal = list->seal;
    ASSERT_EQ(seal->verified, 1);
    ASSERT_TRUE(seal->certificateSubject.has_value());
    SealPresenter seals(&engine_);
    SealPresenter* presenter = &seals;
    const std::u16string shown = presenter->InfoText(*seal);

    // The page's text changes through the document's own byte stream.
    MemoryStream* stream = document->GetByteStream();
    std::string text(document->FileBytes().begin(), document->FileBytes().end());
    size_t at = text.find("Contract page 1");
    ASSERT_NE(at, std::string::npos);
    ASSERT_TRUE(stream->Seek(static_cast<int>(at), SEEK_SET));
    ASSERT_TRUE(stream->PutByte('X'));
    const unsigned long long digests = document->Seals().DigestsComputed();

    ASSERT_TRUE(drawing_.Start(&engine_, sink_.Window(), RGB(255, 255, 255)));
    pdftest::RenderHold hold(1000);
    hold.Arm();
    drawing_.Publish({Request(0, 306, 396)});
    ASSERT_TRUE(hold.WaitInside(5000, false));
    EXPECT_EQ(document->Seals().DigestsComputed(), digests + 1) << "the drawing verified the changed bytes";
    EXPECT_EQ(seal->verified, 1) << "the drawing thread wrote the window thread's seal record";
    EXPECT_EQ(presenter->InfoText(*seal), shown);
    hold.ChangeReturned();

    // The window thread's next look takes the drawing's verification.
    ASSERT_EQ(engine_.GetSealList(), list);
    EXPECT_EQ(seal->verified, 0);
    EXPECT_EQ(presenter->InfoText(*seal), shown) << "the certificate's names stay";
    EXPECT_EQ(document->Seals().DigestsComputed(), digests + 1) << "one verification per file state";

    DrawRequest* page = sink_.Next([](const DrawRequest& r) { return r.width == 306; });
    ASSERT_NE(page, nullptr);
    DrawingThread::FreeRecord(page);
}

} // namespace
