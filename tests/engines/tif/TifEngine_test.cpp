// The TIF engine: identity, format test, loading every frame (with the page
// list outline and damaged frames), metrics, saving with the depth
// reduction, and menu 105.
#include "support/ZeloTest.h"

#include "engines/image/StandardPalette.h"
#include "engines/tif/TifEngineFixtures.h"

using namespace tiftest;

namespace {

// Three pages that differ in depth, size and dpi: 1-bit 64 x 48 at 200, 8-bit 40 x 30 at 150, and
// 24-bit 50 x 20 at 300.
class TifEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bilevel = BilevelPage(64, 48, 200);
        grey = QuadrantPage(40, 30, 150);
        colour = ColourPage(50, 20, 300);
        threePages = TifBytes({&bilevel, &grey, &colour});
        // An ASSERT in SetUp stops the test before its body runs if encoding failed.
        ASSERT_FALSE(threePages.empty());
    }

    RasterImage bilevel, grey, colour;
    std::vector<unsigned char> threePages;
    // Holds the files that DamageStrip and DumpDirectories need.
    zelotest::ScratchDir dir{"tif_engine"};
};

TEST_F(TifEngineTest, IdentityValues)
{
    TifEngine engine;
    BSTR first = engine.GetApplicationName();
    BSTR second = engine.GetApplicationName();
    ASSERT_NE(first, nullptr);
    // Each call must return a new string that the caller frees. The first is freed before the
    // second is read, so the second must not share its memory.
    EXPECT_NE(first, second);
    SysFreeString(first);
    EXPECT_EQ(std::u16string(second), u"ZeloTIFApp");
    SysFreeString(second);
    EXPECT_EQ(engine.GetCreatorCode(), 0x5A544946);
    EXPECT_EQ(engine.GetDocumentKind(), 2);
    // The engine offers none of the merging, fax export, seal or text interfaces.
    EXPECT_EQ(engine.Merging(), nullptr) << "no AddFile: E_NOTIMPL";
    EXPECT_EQ(engine.FaxExport(), nullptr) << "no ExportFaxTif";
    EXPECT_EQ(engine.Seals(), nullptr);
    EXPECT_EQ(engine.Text(), nullptr);
    EXPECT_EQ(engine.ShowProperties(), S_OK);
    EXPECT_EQ(engine.IsLoaded(), FALSE);
    EXPECT_EQ(engine.GetPageCount(), 0);
    ASSERT_EQ(LoadBytes(engine, threePages), S_OK);
    for (int page = 0; page < 3; ++page) {
        EXPECT_EQ(engine.IsVectorPage(page), FALSE);
        EXPECT_EQ(engine.GetPageRotation(page), 0);
    }
    // ResetDocument leaves the page count at 3.
    engine.ResetDocument(); // a TIF document cannot be emptied
    EXPECT_EQ(engine.GetPageCount(), 3);
}

// Only a byte order mark with a matching version passes: "II" with 42 or 43 stored low byte first,
// and "MM" with the version high byte first. A mismatched order, a non-TIF header and a three-byte
// header are all rejected.
TEST_F(TifEngineTest, FormatTestReadsTheByteOrderMark)
{
    struct Case {
        std::vector<unsigned char> header;
        VARIANT_BOOL expected;
    } cases[] = {
        {{0x49, 0x49, 0x2A, 0x00, 8, 0, 0, 0}, VARIANT_TRUE},
        {{0x4D, 0x4D, 0x00, 0x2A, 0, 0, 0, 8}, VARIANT_TRUE},
        {{0x4D, 0x4D, 0x00, 0x2B, 0, 8, 0, 0}, VARIANT_TRUE},
        {{0x49, 0x49, 0x2B, 0x00, 8, 0, 0, 0}, VARIANT_TRUE},
        {{0x4D, 0x4D, 0x2A, 0x00, 0, 0, 0, 8}, VARIANT_FALSE},
        {{0x49, 0x49, 0x00, 0x2A, 0, 0, 0, 8}, VARIANT_FALSE},
        {{'%', 'P', 'D', 'F', '-', '1', '.', '4'}, VARIANT_FALSE},
        {{0x49, 0x49, 0x2A}, VARIANT_FALSE},
    };
    TifEngine engine;
    for (Case& c : cases) {
        // The engine reads 20 bytes; Wine's memory lock bytes fail a shorter
        // read, so the headers are padded as a real file's would be.
        if (c.header.size() > 4)
            c.header.resize(32, 0);
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, c.header.size());
        memcpy(GlobalLock(memory), c.header.data(), c.header.size());
        GlobalUnlock(memory);
        ILockBytes* bytes = nullptr;
        // TRUE here makes Release free the HGLOBAL.
        ASSERT_EQ(CreateILockBytesOnHGlobal(memory, TRUE, &bytes), S_OK);
        ULARGE_INTEGER size;
        size.QuadPart = c.header.size();
        bytes->SetSize(size);
        // 7 is neither VARIANT_TRUE nor VARIANT_FALSE, so a result the engine leaves unwritten
        // fails the check.
        VARIANT_BOOL result = 7;
        engine.IsMyType(bytes, &result);
        EXPECT_EQ(result, c.expected) << std::hex << int(c.header[0]) << int(c.header[2]) << int(c.header[3]);
        engine.IsMyType(bytes, nullptr); // nowhere to write: nothing happens
        bytes->Release();
    }
    VARIANT_BOOL result = VARIANT_TRUE;
    // Even with no lock bytes, the result is written as VARIANT_FALSE.
    engine.IsMyType(nullptr, &result);
    EXPECT_EQ(result, VARIANT_FALSE);
}

TEST_F(TifEngineTest, EveryFrameIsLoadedWithItsMetricsAndAPageList)
{
    TifEngine engine;
    ASSERT_EQ(LoadBytes(engine, threePages), S_OK) << engine.GetLastError();
    EXPECT_EQ(engine.IsLoaded(), TRUE);
    ASSERT_EQ(engine.GetPageCount(), 3);
    const struct {
        int width, height, dpi, bits;
    } pages[] = {{64, 48, 200, 1}, {40, 30, 150, 8}, {50, 20, 300, 24}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(engine.GetPageWidth(i), pages[i].width) << i;
        EXPECT_EQ(engine.GetPageHeight(i), pages[i].height) << i;
        EXPECT_EQ(engine.GetPageDpi(i), pages[i].dpi) << i;
        ASSERT_NE(engine.PageImage(i), nullptr);
        EXPECT_EQ(engine.PageImage(i)->GetBitsPerPixel(), pages[i].bits) << i;
    }
    // A negative index, the index one past the last page and a far index all give zero metrics.
    for (int bad : {-1, 3, 1000}) {
        EXPECT_EQ(engine.GetPageWidth(bad), 0);
        EXPECT_EQ(engine.GetPageHeight(bad), 0);
        EXPECT_EQ(engine.GetPageDpi(bad), 0);
    }

    // The outline is a flat list with one item per page. Each title is the page number, i + 1,
    // between the two fixed characters, and the same first item comes back on every call.
    OutlineItem* item = engine.GetOutline();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(engine.GetOutline(), item); // built once
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(item, nullptr) << i;
        std::u16string title = u"第" + zelotest::Widen(std::to_string(i + 1)) + u"页";
        EXPECT_EQ(std::u16string(item->GetTitle()), title);
        EXPECT_EQ(item->GetPageIndex(), i);
        EXPECT_EQ(item->HasTargetPoint(), FALSE);
        EXPECT_EQ(item->GetFirstChild(), nullptr);
        item = item->GetNextSibling();
    }
    EXPECT_EQ(item, nullptr);
}

TEST_F(TifEngineTest, OnePageHasNoPageListAndAReloadDropsTheOldList)
{
    TifEngine engine;
    ASSERT_EQ(LoadBytes(engine, threePages), S_OK);
    ASSERT_NE(engine.GetOutline(), nullptr);
    // Reloading with one page replaces the earlier outline with none.
    ASSERT_EQ(LoadBytes(engine, TifBytes({&grey})), S_OK);
    EXPECT_EQ(engine.GetPageCount(), 1);
    EXPECT_EQ(engine.GetOutline(), nullptr);
}

TEST_F(TifEngineTest, DamagedThirdFrameKeepsTheFirstTwo)
{
    std::vector<unsigned char> bytes = threePages;
    ASSERT_TRUE(DamageStrip(bytes, dir.HostFile("damaged.tif"), 2));
    TifEngine engine;
    // The load fails and the document does not count as loaded, yet the page count stays 3 and the
    // two readable pages keep their sizes.
    EXPECT_EQ(LoadBytes(engine, bytes), E_FAIL);
    EXPECT_EQ(engine.IsLoaded(), FALSE);
    EXPECT_STRNE(engine.GetLastError(), "");
    ASSERT_EQ(engine.GetPageCount(), 3);
    EXPECT_EQ(engine.GetPageWidth(0), 64);
    EXPECT_EQ(engine.GetPageWidth(1), 40);
    EXPECT_EQ(engine.GetPageWidth(2), 0);
    EXPECT_EQ(engine.GetPageDpi(2), 0);

    // The empty page draws as background only.
    Canvas canvas(60, 30, RGB(1, 1, 1));
    // Draws page 2 at 50 x 20 on a 60 x 30 canvas, with green as the background. The page area
    // shows only the background, and x = 55, outside it, keeps the canvas fill.
    engine.DrawPage(canvas.Dc(), FALSE, 50, 20, 2, nullptr, RGB(0, 200, 0), nullptr, 0);
    EXPECT_EQ(canvas.At(10, 10), (Rgb{0, 200, 0}));
    EXPECT_EQ(canvas.At(55, 10), (Rgb{1, 1, 1}));

    // A document with an empty page cannot be written whole.
    std::vector<unsigned char> saved;
    EXPECT_EQ(SaveBytes(engine, saved), E_FAIL);
    EXPECT_STREQ(engine.GetLastError(), "Bad image pointer");
}

TEST_F(TifEngineTest, FailedLoadsLeaveNoPages)
{
    TifEngine engine;
    EXPECT_EQ(engine.LoadFromStream(nullptr, nullptr), E_INVALIDARG);
    ASSERT_EQ(LoadBytes(engine, threePages), S_OK);
    std::vector<unsigned char> text(100, 'x');
    // A failed load after a good one clears the pages and the outline.
    EXPECT_EQ(LoadBytes(engine, text), E_FAIL);
    EXPECT_EQ(engine.GetPageCount(), 0);
    EXPECT_EQ(engine.IsLoaded(), FALSE);
    EXPECT_EQ(engine.GetOutline(), nullptr);

    std::vector<unsigned char> bytes = threePages;
    ASSERT_TRUE(DamageStrip(bytes, dir.HostFile("first.tif"), 0));
    EXPECT_EQ(LoadBytes(engine, bytes), E_FAIL);
    EXPECT_EQ(engine.GetPageWidth(0), 0);
}

TEST_F(TifEngineTest, PagesBeyondTheMemoryBudgetAreNotKept)
{
    TifEngine engine;
    // Page 1 takes 8 x 48 bytes, page 2 40 x 30, page 3 152 x 20.
    engine.SetPageMemoryBudget(8 * 48 + 40 * 30 + 100);
    EXPECT_EQ(LoadBytes(engine, threePages), E_FAIL);
    EXPECT_EQ(engine.IsLoaded(), FALSE);
    EXPECT_EQ(engine.GetPageWidth(1), 40);
    EXPECT_EQ(engine.GetPageWidth(2), 0);
    EXPECT_STREQ(engine.GetLastError(), "pages exceed the memory budget");
}

TEST_F(TifEngineTest, SavingReducesColourPagesToTheStandardPalette)
{
    // A fourth page: 8 bits with a palette of its own, which stays.
    std::vector<PaletteEntry> own;
    // Entry i is {i, 10, 255 - i, 0}, so entry 7 has 248 in its third field. That field is what
    // the rgbRed check on page 3 reads.
    for (int i = 0; i < 256; ++i)
        own.push_back({static_cast<uint8_t>(i), 10, static_cast<uint8_t>(255 - i), 0});
    RasterImage palette = QuadrantPage(16, 16, 96);
    palette.Pixels().Palette() = own;
    TifEngine engine;
    ASSERT_EQ(LoadBytes(engine, TifBytes({&bilevel, &grey, &colour, &palette})), S_OK);
    // This reference is kept across the save to show that the save swaps in a new image rather
    // than changing the old one.
    std::shared_ptr<const RasterImage> before = engine.PageImage(2);

    std::vector<unsigned char> saved;
    ASSERT_EQ(SaveBytes(engine, saved), S_OK) << engine.GetLastError();
    std::string path = dir.HostFile("saved.tif");
    ASSERT_TRUE(zelotest::WriteHostFile(path, saved));
    std::vector<std::string> dirs = DumpDirectories(path);
    ASSERT_EQ(dirs.size(), 4u);
    const struct {
        const char* bits;
        const char* compression;
        const char* photometric;
        const char* predictor;
    } expected[] = {{"1", "4", "0", ""}, {"8", "5", "3", "2"}, {"8", "5", "3", "2"}, {"8", "5", "3", "2"}};
    for (size_t i = 0; i < 4; ++i) {
        std::string n = std::to_string(i + 1);
        EXPECT_EQ(Tag(dirs[i], "BitsPerSample"), expected[i].bits) << i;
        EXPECT_EQ(Tag(dirs[i], "Compression"), expected[i].compression) << i;
        EXPECT_EQ(Tag(dirs[i], "Photometric"), expected[i].photometric) << i;
        EXPECT_EQ(Tag(dirs[i], "Predictor"), expected[i].predictor) << i;
        EXPECT_EQ(Tag(dirs[i], "SubFileType"), "2") << i;
        EXPECT_EQ(Tag(dirs[i], "PageNumber"), n + " " + n) << i;
    }

    // The displayed colour page is the reduced one; the held reference to
    // the old image still shows the old pixels.
    std::shared_ptr<const RasterImage> after = engine.PageImage(2);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->GetBitsPerPixel(), 8);
    EXPECT_EQ(before->GetBitsPerPixel(), 24);
    const std::vector<PaletteEntry>& standard = StandardPalette();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(after->GetPaletteColor(i).rgbGreen, standard[static_cast<size_t>(i)].green);
    RGBQUAD c = before->GetPixelColor(25, 10, false);
    // Search takes blue, green and red in that order. The reduced page must hold the index of the
    // standard colour nearest the old pixel at (25, 10).
    int nearest = NearestColourMap::Search(standard, c.rgbBlue, c.rgbGreen, c.rgbRed);
    EXPECT_EQ(after->Pixels().IndexAt(25, 10), nearest);
    EXPECT_EQ(engine.PageImage(3)->GetPaletteColor(7).rgbRed, 248); // its own palette stayed
    EXPECT_EQ(engine.PageImage(0)->GetBitsPerPixel(), 1);

    TifEngine reloaded;
    // Reloading the saved bytes shows that the dpi of 300 and the reduced index both survive the
    // file.
    ASSERT_EQ(LoadBytes(reloaded, saved), S_OK) << reloaded.GetLastError();
    EXPECT_EQ(reloaded.GetPageCount(), 4);
    EXPECT_EQ(reloaded.GetPageDpi(2), 300);
    EXPECT_EQ(reloaded.PageImage(2)->Pixels().IndexAt(25, 10), nearest);
}

TEST_F(TifEngineTest, SavingNothingWritesNothing)
{
    TifEngine engine;
    // A null stream is rejected. An engine with no pages saves successfully and writes no bytes.
    EXPECT_EQ(engine.SaveToStream(nullptr, nullptr), E_INVALIDARG);
    MemoryStream stream;
    EXPECT_EQ(engine.SaveToStream(&stream, nullptr), S_OK);
    EXPECT_LE(stream.Length(), 0);
}

// The viewer stands in as owner so that the engine finds the menu in the
// built DLL's resources.
class DllOwner : public EngineOwner {
public:
    HWND GetViewWindow() override { return nullptr; }
    HWND GetPageWindow() override { return nullptr; }
    HINSTANCE GetInstance() override { return zelotest::ProductDll(); }
    IDispatch* GetHostDispatch() override { return nullptr; }
    IDispatch* GetCommandBars() override { return nullptr; }
    void Refresh() override {}
};

TEST_F(TifEngineTest, MenuHoldsTheSnapshotCommand)
{
    DllOwner owner;
    TifEngine engine;
    engine.SetOwner(&owner);
    // GetMenu builds the menu once and returns the same handle on later calls.
    HMENU menu = engine.GetMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(engine.GetMenu(), menu);
    ASSERT_EQ(GetMenuItemCount(menu), 1);
    WCHAR text[64] = {};
    GetMenuStringW(menu, 0, text, 64, MF_BYPOSITION);
    // The only top-level item is the tools menu. Its single entry, ID 36010, carries the snapshot
    // label.
    EXPECT_EQ(std::u16string(text), u"工具(&T)");
    HMENU tools = GetSubMenu(menu, 0);
    ASSERT_NE(tools, nullptr);
    ASSERT_EQ(GetMenuItemCount(tools), 1);
    EXPECT_EQ(GetMenuItemID(tools, 0), 36010u);
    GetMenuStringW(tools, 0, text, 64, MF_BYPOSITION);
    EXPECT_EQ(std::u16string(text), u"快照(&P)");
    // Detaches the owner before the test ends, so the engine no longer refers to it.
    engine.ClearOwner();
}

} // namespace
