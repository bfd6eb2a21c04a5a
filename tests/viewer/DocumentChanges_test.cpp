// The threading rule of every engine: each change of the document meets a
// drawing in progress (a pass of the engine's gate held on another thread,
// as the drawing thread holds it around DrawPage) and must wait for it to
// end; afterwards the version has moved, so the pages drawn before are
// known to be stale.  One table over the three engines.
#include "support/ZeloTest.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "engines/pdf/PdfEngine.h"
#include "engines/tif/TifEngine.h"
#include "engines/zelf/ZelfEngine.h"
#include "platform/Platform.h"
#include "tests/engines/pdf/PdfTestFiles.h"
#include "tests/engines/zelf/ZelfFixtures.h"

namespace {

// Holds a drawing pass of `gate` on its own thread until a change waits at
// the gate (then a moment longer), and tells whether the change finished
// while the pass was held.  The thread makes no Windows call.
class HeldDrawing {
public:
    explicit HeldDrawing(DrawingGate& gate) : gate_(gate)
    {
        thread_ = std::thread([this] {
            DrawingPass pass(gate_, nullptr);
            entered_ = pass.Entered();
            for (int i = 0; i < 10000 && !gate_.ChangeWaiting(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sawChangeWait_ = gate_.ChangeWaiting();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            changeDoneWhileHeld_ = changeDone_.load();
        });
        while (!entered_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HeldDrawing()
    {
        if (thread_.joinable())
            thread_.join();
    }
    // The change returned; waits for the held drawing to end.
    void ChangeDone()
    {
        changeDone_ = true;
        thread_.join();
    }
    bool SawChangeWait() const { return sawChangeWait_; }
    bool ChangeDoneWhileHeld() const { return changeDoneWhileHeld_; }

private:
    DrawingGate& gate_;
    std::thread thread_;
    std::atomic<bool> entered_{false};
    std::atomic<bool> changeDone_{false};
    std::atomic<bool> sawChangeWait_{false};
    std::atomic<bool> changeDoneWhileHeld_{false};
};

std::vector<unsigned char> Pdf(int pages)
{
    pdftest::DocSpec spec;
    for (int i = 0; i < pages; ++i) {
        pdftest::PageSpec page;
        page.content = pdftest::LatinText(14, 72, 720, "page " + std::to_string(i + 1));
        spec.pages.push_back(page);
    }
    pdftest::PdfBuilder builder;
    return builder.Build(spec);
}

HRESULT LoadInto(DocumentEngine& engine, const std::vector<unsigned char>& bytes)
{
    std::vector<unsigned char> copy = bytes;
    MemoryStream stream(copy.data(), static_cast<int>(copy.size()));
    return engine.LoadFromStream(&stream, nullptr);
}

class DocumentChanges : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(zelotest::ProductDll(), nullptr);
        InitPlatform(zelotest::ProductDll(), 936, 1, 2052);
    }
    void TearDown() override { ReleasePlatform(); }
};

TEST_F(DocumentChanges, EveryChangeOfEveryEngineWaitsForTheDrawingInProgress)
{
    zelotest::ScratchDir dir("document-changes");
    const RasterImage colour = tiftest::ColourPage(40, 30, 96);
    const RasterImage grey = tiftest::BilevelPage(40, 30, 96);
    const std::vector<unsigned char> tif = tiftest::TifBytes({&colour, &grey});
    const zelftest::Bytes zelf = zelftest::DocumentOf({zelftest::PageRecord(kZelfPageMetafile, zelftest::QuarterEmf())});
    const std::string photoFile = dir.HostFile("photo.jpg");
    ASSERT_TRUE(zelotest::WriteHostFile(photoFile, zelftest::Encoded(zelftest::QuadrantColour(30, 20, 96), kImageJpeg)));
    const std::u16string photo = dir.Path("photo.jpg");
    const std::vector<unsigned char> pdf = Pdf(2);
    ASSERT_FALSE(pdf.empty());
    ASSERT_FALSE(tif.empty());

    struct Case {
        const char* what;
        std::function<DocumentEngine*()> make;           // the engine, loaded
        std::function<void(DocumentEngine&)> change;      // on this thread
    };
    const Case cases[] = {
        {"TIF load", [&] { auto* e = new TifEngine(); LoadInto(*e, tif); return e; },
         [&](DocumentEngine& e) { EXPECT_EQ(LoadInto(e, tif), S_OK); }},
        {"TIF save reducing a colour page", [&] { auto* e = new TifEngine(); LoadInto(*e, tif); return e; },
         [&](DocumentEngine& e) {
             std::vector<unsigned char> out;
             EXPECT_EQ(tiftest::SaveBytes(e, out), S_OK);
         }},
        {"ZELF load", [&] { auto* e = new ZelfEngine(); LoadInto(*e, zelf); return e; },
         [&](DocumentEngine& e) { EXPECT_EQ(LoadInto(e, zelf), S_OK); }},
        {"ZELF new document", [&] { auto* e = new ZelfEngine(); LoadInto(*e, zelf); return e; },
         [&](DocumentEngine& e) { e.ResetDocument(); }},
        {"ZELF merge", [&] { auto* e = new ZelfEngine(); LoadInto(*e, zelf); return e; },
         [&](DocumentEngine& e) { EXPECT_EQ(e.Merging()->AddFile(photo.c_str(), FALSE), S_OK); }},
        {"PDF load", [&] { auto* e = new PdfEngine(); LoadInto(*e, pdf); return e; },
         [&](DocumentEngine& e) { EXPECT_EQ(LoadInto(e, pdf), S_OK); }},
        {"PDF new document", [&] { auto* e = new PdfEngine(); LoadInto(*e, pdf); return e; },
         [&](DocumentEngine& e) { e.ResetDocument(); }},
        {"PDF seals before a print run", [&] { auto* e = new PdfEngine(); LoadInto(*e, pdf); return e; },
         [&](DocumentEngine& e) { EXPECT_TRUE(e.Seals()->BeginPrint()); }},
        {"PDF seals after a print run", [&] { auto* e = new PdfEngine(); LoadInto(*e, pdf); return e; },
         [&](DocumentEngine& e) { EXPECT_TRUE(e.Seals()->EndPrint()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<DocumentEngine> engine(c.make());
        ASSERT_GT(engine->GetPageCount(), 0);
        const unsigned long before = engine->Gate().Version();
        HeldDrawing drawing(engine->Gate());
        c.change(*engine);
        drawing.ChangeDone();
        EXPECT_TRUE(drawing.SawChangeWait()) << "the change never reached the gate";
        EXPECT_FALSE(drawing.ChangeDoneWhileHeld()) << "the change did not wait for the drawing";
        EXPECT_GT(engine->Gate().Version(), before);
    }
}

} // namespace
