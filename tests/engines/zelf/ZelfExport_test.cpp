// ExportFaxTif: the resolution bounds, A4 sheets at the export resolution
// as tiffinfo reads them, what lands on each sheet, the memory and the
// direct-file paths giving the same bytes, and the failures.
#include "support/ZeloTest.h"

#include "docobject/GdiplusUsage.h"
#include "engines/zelf/ZelfFixtures.h"
#include "platform/Platform.h"
#include "support/DialogDriver.h"
#include "support/ProgressWatcher.h"

using namespace zelftest;

namespace {

class ZelfExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        AcquireGdiplus();
        jpeg = Encoded(QuadrantColour(200, 100, 96), kImageJpeg);
        ASSERT_FALSE(jpeg.empty());
    }
    void TearDown() override { ReleaseGdiplus(); }

    // A document of n pages: a metafile page, then JPEG pages (every
    // `metafileEvery`-th page a metafile page again).
    Bytes Pages(int n, int metafileEvery = 2)
    {
        std::vector<Bytes> pages;
        for (int i = 0; i < n; ++i)
            pages.push_back(i % metafileEvery ? PageRecord(kZelfPageJpeg, jpeg)
                                              : PageRecord(kZelfPageMetafile, QuarterEmf()));
        return DocumentOf(pages);
    }

    std::string Info(const std::string& file) { return imgtest::Capture("tiffinfo '" + dir.HostFile(file) + "'"); }

    Bytes jpeg;
    zelotest::ScratchDir dir{"zelf_export"};
};

TEST_F(ZelfExport, ResolutionBoundsAndA4Sheets)
{
    ZelfEngine engine;
    ASSERT_EQ(LoadZelf(engine, Pages(2)), S_OK);
    struct Case {
        int dpi;
        HRESULT result;
        int width, height;
    } cases[] = {
        {72, E_FAIL, 0, 0}, {300, E_FAIL, 0, 0}, {73, S_OK, 603, 853}, {96, S_OK, 793, 1122}, {299, S_OK, 2472, 3496},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        const std::string file = "fax" + std::to_string(c.dpi) + ".tif";
        engine.Document()->SetLastError(0);
        ASSERT_EQ(engine.ExportFaxTif(dir.Path(file).c_str(), c.dpi, FALSE), c.result);
        if (c.result != S_OK) {
            EXPECT_EQ(engine.Document()->LastError(), 160);
            EXPECT_TRUE(zelotest::ReadHostFile(dir.HostFile(file)).empty()) << "no file is made";
            continue;
        }
        std::string info = Info(file);
        EXPECT_EQ(imgtest::Count(info, "TIFF Directory at offset"), 2) << info;
        const std::string size =
            "Image Width: " + std::to_string(c.width) + " Image Length: " + std::to_string(c.height);
        EXPECT_EQ(imgtest::Count(info, size), 2) << info;
        EXPECT_EQ(imgtest::Count(info, "Resolution: " + std::to_string(c.dpi) + ", " + std::to_string(c.dpi) +
                                           " pixels/inch"),
                  2)
            << info;
        EXPECT_EQ(imgtest::Count(info, "Bits/Sample: 8"), 2) << info;
        EXPECT_EQ(imgtest::Count(info, "Photometric Interpretation: palette color"), 2) << info;
    }
}

TEST_F(ZelfExport, EachPageOnItsSheet)
{
    ZelfEngine engine;
    ASSERT_EQ(LoadZelf(engine, Pages(2)), S_OK);
    ASSERT_EQ(engine.ExportFaxTif(dir.Path("fax.tif").c_str(), 96, FALSE), S_OK);
    const Bytes tif = zelotest::ReadHostFile(dir.HostFile("fax.tif"));
    RasterImage sheet[2];
    for (int i = 0; i < 2; ++i) {
        sheet[i].SelectFrame(i);
        ASSERT_TRUE(sheet[i].Decode(tif.data(), static_cast<int>(tif.size()), kImageTif)) << sheet[i].GetLastError();
        EXPECT_EQ(sheet[i].GetBitsPerPixel(), 8);
    }
    auto at = [](const RasterImage& image, int x, int y) { return imgtest::PixelOf(image, x, y); };
    struct Probe {
        int page, x, y;
        Rgb colour;
    } probes[] = {
        // The metafile fills the whole sheet: red top-left quarter, blue
        // bottom-right quarter, white elsewhere.
        {0, 100, 100, kRed}, {0, 600, 900, kBlue}, {0, 600, 100, kWhite}, {0, 100, 900, kWhite},
        // The 200 x 100 JPEG at 96 dpi starts at the margins: 1800 and 1440
        // twips are 120 and 96 pixels.
        {1, 170, 120, kRed}, {1, 270, 120, kGreen}, {1, 170, 170, kBlue}, {1, 270, 170, kWhite},
        {1, 60, 60, kWhite}, {1, 170, 250, kWhite}, {1, 110, 120, kWhite}, {1, 170, 90, kWhite},
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(Near(at(sheet[p.page], p.x, p.y), p.colour, 60))
            << "page " << p.page << " at " << p.x << "," << p.y << ": " << at(sheet[p.page], p.x, p.y);
}

TEST_F(ZelfExport, MemoryAndDirectPathsWriteTheSameBytes)
{
    for (int pages : {99, 100}) {
        SCOPED_TRACE(pages);
        ZelfEngine engine;
        // Metafile pages are the slow ones; a few are enough here.
        ASSERT_EQ(LoadZelf(engine, Pages(pages, 25)), S_OK);
        const std::string byDefault = "default" + std::to_string(pages) + ".tif";
        const std::string byOther = "other" + std::to_string(pages) + ".tif";
        // The paths do not depend on the resolution; the smallest keeps this quick.
        ASSERT_EQ(engine.ExportFaxTif(dir.Path(byDefault).c_str(), 73, FALSE), S_OK);
        EXPECT_EQ(engine.LastFaxExport().throughMemory, pages < 100);
        EXPECT_EQ(engine.LastFaxExport().pagesWritten, pages);
        // The other path, forced.
        ZelfFaxExportOptions options;
        options.memoryPageLimit = pages < 100 ? 0 : 101;
        engine.SetFaxExportOptions(options);
        ASSERT_EQ(engine.ExportFaxTif(dir.Path(byOther).c_str(), 73, FALSE), S_OK);
        EXPECT_EQ(engine.LastFaxExport().throughMemory, pages >= 100);
        const Bytes a = zelotest::ReadHostFile(dir.HostFile(byDefault));
        const Bytes b = zelotest::ReadHostFile(dir.HostFile(byOther));
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(a == b) << a.size() << " and " << b.size() << " bytes";
        EXPECT_EQ(imgtest::Count(Info(byDefault), "TIFF Directory at offset"), pages);
    }
}

// A hundred pages take a while: the progress window comes up while the
// user's thread keeps answering, and it is gone when the export is done.
TEST_F(ZelfExport, AHundredPageExportShowsTheProgressWindowWhileTheThreadAnswers)
{
    InitPlatform(GetModuleHandleW(nullptr), 936, 1, 2052);
    ZelfEngine engine;
    ASSERT_EQ(LoadZelf(engine, Pages(100, 10)), S_OK);
    zelotest::AnsweringWindow probe;
    zelotest::ProgressWatcher watcher(GetCurrentThreadId(), probe.window);
    DWORD start = GetTickCount();
    ASSERT_EQ(engine.ExportFaxTif(dir.Path("hundred.tif").c_str(), 96, FALSE), S_OK);
    DWORD spent = GetTickCount() - start;
    Sleep(100);
    watcher.Stop();
    EXPECT_EQ(engine.LastFaxExport().pagesWritten, 100);
    EXPECT_GT(watcher.sightings, 0) << "the export took " << spent << " ms";
    EXPECT_GT(watcher.answered, 0);
    EXPECT_EQ(watcher.unanswered, 0);
    EXPECT_FALSE(zelotest::ProgressWindowVisible()) << "hidden at the end";
    ReleasePlatform();
}

// The target is replaced only by a complete export.  A page that cannot be
// drawn fails the export (it is not left out), and a failed export leaves
// the target's old bytes and no file of its own; a good one replaces a
// longer old file whole.  Both paths, through memory and straight to disk.
TEST_F(ZelfExport, TheTargetIsReplacedOnlyByACompleteExport)
{
    const Bytes old(300000, 0x5A);
    const std::vector<Bytes> badPages = {
        PageRecord(kZelfPageJpeg, Bytes(400, 0x11)),      // JPEG data that does not decode
        PageRecord(kZelfPageMetafile, {1, 2, 3, 4}),      // a metafile page that does not load
        PageRecord(kZelfPageGif, {}),                     // a page without data
    };
    for (int limit : {100, 0}) {
        for (const Bytes& bad : badPages) {
            SCOPED_TRACE(limit);
            ZelfFaxExportOptions options;
            options.memoryPageLimit = limit;
            ZelfEngine engine;
            engine.SetFaxExportOptions(options);
            ASSERT_EQ(LoadZelf(engine, DocumentOf({PageRecord(kZelfPageJpeg, jpeg), bad, PageRecord(kZelfPageJpeg, jpeg)})),
                      S_OK);
            ASSERT_TRUE(zelotest::WriteHostFile(dir.HostFile("fax.tif"), old));
            EXPECT_EQ(engine.ExportFaxTif(dir.Path("fax.tif").c_str(), 96, FALSE), E_FAIL);
            EXPECT_TRUE(zelotest::ReadHostFile(dir.HostFile("fax.tif")) == old) << "the old file is untouched";
            EXPECT_EQ(zelotest::RunHostCommand("test \"$(ls -A '" + dir.HostPath() + "')\" = fax.tif"), 0)
                << "no temporary file is left";
        }
        ZelfFaxExportOptions options;
        options.memoryPageLimit = limit;
        ZelfEngine engine;
        engine.SetFaxExportOptions(options);
        ASSERT_EQ(LoadZelf(engine, Pages(2)), S_OK);
        ASSERT_TRUE(zelotest::WriteHostFile(dir.HostFile("fax.tif"), old));
        ASSERT_EQ(engine.ExportFaxTif(dir.Path("fax.tif").c_str(), 96, FALSE), S_OK);
        EXPECT_EQ(engine.LastFaxExport().pagesWritten, 2);
        EXPECT_EQ(imgtest::Count(Info("fax.tif"), "TIFF Directory at offset"), 2) << "the old tail is gone";
        EXPECT_EQ(zelotest::RunHostCommand("test \"$(ls -A '" + dir.HostPath() + "')\" = fax.tif"), 0);
    }
}

TEST_F(ZelfExport, Failures)
{
    ZelfEngine engine;
    engine.ResetDocument();
    EXPECT_EQ(engine.ExportFaxTif(dir.Path("new.tif").c_str(), 96, FALSE), E_FAIL) << "no page list";
    EXPECT_EQ(engine.Document()->LastError(), 160);

    ASSERT_EQ(LoadZelf(engine, Pages(1)), S_OK);
    for (int limit : {100, 0}) {
        SCOPED_TRACE(limit);
        ZelfFaxExportOptions options;
        options.memoryPageLimit = limit;
        engine.SetFaxExportOptions(options);
        EXPECT_EQ(engine.ExportFaxTif(dir.Path("no such folder\\fax.tif").c_str(), 96, FALSE), E_FAIL);
    }
}

} // namespace
