// Pages decoded on demand: the cache stays within its bound over a long
// document, evicted pages come back with the same pixels, nothing stale is
// drawn after a reload, a rotation or a save, and hostile directories of a
// later page leave the other pages viewable.
#include "support/ZeloTest.h"

#include "engines/tif/TifEngineFixtures.h"

using namespace tiftest;

namespace {

constexpr int kW = 48, kH = 32;
const COLORREF kPaper = RGB(1, 2, 3);

// A page that tells its number: the quadrant picture with a dark band whose
// width is the number (mod the page width).
RasterImage NumberedPage(int number)
{
    RasterImage page = QuadrantPage(kW, kH, 96);
    std::vector<PaletteEntry>& palette = page.Pixels().Palette();
    palette[4] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number * 7), 40, 0};
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x <= number % kW; ++x)
            page.Pixels().SetIndex(x, y, 4);
    return page;
}

std::vector<unsigned char> NumberedDocument(int pages)
{
    std::vector<RasterImage> images;
    for (int i = 0; i < pages; ++i)
        images.push_back(NumberedPage(i));
    std::vector<const RasterImage*> pointers;
    for (const RasterImage& image : images)
        pointers.push_back(&image);
    return TifBytes(pointers);
}

std::vector<DWORD> Drawn(TifEngine& engine, int page, int rotation = 0)
{
    Canvas canvas(kW, kW, RGB(255, 0, 255));
    engine.DrawPage(canvas.Dc(), FALSE, kW, kW, page, nullptr, kPaper, nullptr, rotation);
    return canvas.Pixels();
}

uint64_t PageBytes()
{
    return static_cast<uint64_t>(kW) * kH; // 8 bits, rows already 4-byte aligned
}

TEST(TifPageCache, TwoHundredPagesDrawnStayWithinTheBound)
{
    std::vector<unsigned char> bytes = NumberedDocument(200);
    ASSERT_FALSE(bytes.empty());
    const uint64_t bound = 10 * PageBytes();
    TifEngine engine;
    engine.SetPageCacheBytes(bound);
    ASSERT_EQ(LoadBytes(engine, bytes), S_OK) << engine.GetLastError();
    ASSERT_EQ(engine.GetPageCount(), 200);
    std::shared_ptr<TifPageStore> store = engine.Store();
    ASSERT_NE(store, nullptr);
    EXPECT_LE(store->Decodes(), 1u) << "only page 0 is decoded at load";
    TifEngine alone;
    for (int i = 0; i < 200; ++i) {
        std::vector<DWORD> drawn = Drawn(engine, i);
        EXPECT_LE(store->BytesHeld(), bound) << i;
        EXPECT_LE(store->PagesHeld(), 10) << i;
        if (i % 37 == 5) { // the page drawn is that page, not a neighbour
            RasterImage page = NumberedPage(i);
            ASSERT_EQ(LoadBytes(alone, TifBytes({&page})), S_OK);
            EXPECT_EQ(drawn, Drawn(alone, 0)) << i;
        }
    }
    EXPECT_EQ(store->PagesHeld(), 10);
    EXPECT_EQ(store->Decodes(), 200u);
    // Pages still held are drawn from the cache, each its own.
    for (int i : {199, 190, 195}) {
        RasterImage page = NumberedPage(i);
        ASSERT_EQ(LoadBytes(alone, TifBytes({&page})), S_OK);
        EXPECT_EQ(Drawn(engine, i), Drawn(alone, 0)) << i;
    }
    EXPECT_EQ(store->Decodes(), 200u);
}

// Each kind of page decodes to the same pixels a second time.
TEST(TifPageCache, EvictedPagesComeBackWithTheSamePixels)
{
    RasterImage bilevel = BilevelPage(kW, kH, 200), grey = QuadrantPage(kW, kH, 150),
                colour = ColourPage(kW, kH, 300), filler = QuadrantPage(kW, kH, 96),
                bilevelFiller = BilevelPage(kW, kH, 96);
    std::vector<unsigned char> bytes = TifBytes({&bilevel, &grey, &colour, &filler, &filler, &bilevelFiller});
    TifEngine engine;
    engine.SetPageCacheBytes(1); // holds the page last decoded only
    ASSERT_EQ(LoadBytes(engine, bytes), S_OK) << engine.GetLastError();
    std::shared_ptr<TifPageStore> store = engine.Store();
    for (int page = 0; page < 3; ++page) {
        std::vector<DWORD> first = Drawn(engine, page, 90);
        Drawn(engine, 4);
        Drawn(engine, 5); // the last bilevel page decoded is kept beside the cache
        uint64_t decodes = store->Decodes();
        EXPECT_EQ(Drawn(engine, page, 90), first) << page;
        EXPECT_EQ(store->Decodes(), decodes + 1) << page << ": not decoded again";
        EXPECT_EQ(store->PagesHeld(), 1);
    }
}

// A bilevel page that tells its number: a black bar as long as the number
// over the first rows of a checker.
RasterImage NumberedBilevelPage(int number)
{
    RasterImage page = BilevelPage(kW, kH, 96);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < kW; ++x)
            page.Pixels().SetIndex(x, y, x <= number % kW ? 0 : 1);
    return page;
}

// Waits (at most a few seconds) until the store has decoded `count` pages.
bool DecodesReach(TifPageStore& store, uint64_t count)
{
    for (int i = 0; i < 2500 && store.Decodes() < count; ++i)
        Sleep(2);
    return store.Decodes() == count;
}

// Paging on, one way or the other, the engine decodes the next page on the
// side while it draws one; the page drawn next is then not decoded again,
// and every page drawn shows its own pixels (bilevel pages are decoded
// into the memory of pages drawn before).  A jump reads nothing ahead.
TEST(TifPageCache, PagingOnReadsTheNextPageAhead)
{
    for (bool bilevel : {false, true}) {
        SCOPED_TRACE(bilevel ? "bilevel pages" : "8-bit pages");
        std::vector<RasterImage> pages;
        for (int i = 0; i < 8; ++i)
            pages.push_back(bilevel ? NumberedBilevelPage(3 * i + 1) : NumberedPage(3 * i + 1));
        std::vector<const RasterImage*> pointers;
        for (const RasterImage& page : pages)
            pointers.push_back(&page);
        TifEngine engine;
        // Too small to decode the document whole at load.
        engine.SetPageCacheBytes(3 * (bilevel ? PixelImage::StrideFor(kW, 1) * kH : PageBytes()));
        ASSERT_EQ(LoadBytes(engine, TifBytes(pointers)), S_OK) << engine.GetLastError();
        std::shared_ptr<TifPageStore> store = engine.Store();
        ASSERT_EQ(store->Decodes(), 1u);
        auto expectOwnPixels = [&](int page) {
            TifEngine alone;
            ASSERT_EQ(LoadBytes(alone, TifBytes({&pages[static_cast<size_t>(page)]})), S_OK);
            EXPECT_EQ(Drawn(engine, page), Drawn(alone, 0)) << "page " << page;
        };

        expectOwnPixels(0); // decoded at load; a first drawing reads nothing ahead
        Sleep(50);
        EXPECT_EQ(store->Decodes(), 1u);
        expectOwnPixels(1); // decoded now; page 2 on the side
        EXPECT_TRUE(DecodesReach(*store, 3)) << store->Decodes();
        expectOwnPixels(2);
        EXPECT_TRUE(DecodesReach(*store, 4)) << "page 3 read ahead: " << store->Decodes();
        expectOwnPixels(3);
        EXPECT_TRUE(DecodesReach(*store, 5)) << store->Decodes();

        expectOwnPixels(7); // a jump: decoded now, nothing ahead
        Sleep(50);
        EXPECT_EQ(store->Decodes(), 6u);
        expectOwnPixels(6); // backwards: page 5 on the side
        EXPECT_TRUE(DecodesReach(*store, 8)) << store->Decodes();
        expectOwnPixels(5);
        EXPECT_TRUE(DecodesReach(*store, 9)) << "page 4 read ahead: " << store->Decodes();
        if (bilevel) {
            // Bilevel pages are not kept in the cache.
            EXPECT_EQ(store->PagesHeld(), 0);
            EXPECT_EQ(store->BytesHeld(), 0u);
        }
        Drawn(engine, 4); // the engine goes while page 3 may still be read ahead
    }
}

// A page asked to be read ahead that a drawing decodes first, and that
// then leaves the cache, is not decoded again by the read-ahead thread
// when it comes to it: the request went stale with the drawing's decode.
// (Starting the thread takes longer than the decodes below; should it win
// the race, the request is served before them and the counts still hold.)
TEST(TifPageCache, AReadAheadOvertakenByADrawingDecodesNothing)
{
    TifEngine engine;
    engine.SetPageCacheBytes(3 * PageBytes());
    ASSERT_EQ(LoadBytes(engine, NumberedDocument(8)), S_OK) << engine.GetLastError();
    std::shared_ptr<TifPageStore> store = engine.Store();
    ASSERT_EQ(store->Decodes(), 1u);
    store->ReadAhead(5);
    for (int page : {5, 6, 7, 1}) // page 5 leaves the cache of three pages
        ASSERT_NE(store->Page(page), nullptr) << page;
    Sleep(300);
    EXPECT_EQ(store->Decodes(), 5u);
    EXPECT_EQ(store->PagesHeld(), 3);
}

TEST(TifPageCache, NothingStaleAfterAReloadOrARotation)
{
    RasterImage a = NumberedPage(3), b = NumberedPage(20);
    TifEngine engine, fresh;
    ASSERT_EQ(LoadBytes(engine, TifBytes({&a, &a})), S_OK);
    std::vector<DWORD> before = Drawn(engine, 1);
    ASSERT_GE(engine.Store()->PagesHeld(), 1);
    ASSERT_EQ(LoadBytes(engine, TifBytes({&b, &b})), S_OK);
    ASSERT_EQ(LoadBytes(fresh, TifBytes({&b})), S_OK);
    EXPECT_EQ(Drawn(engine, 1), Drawn(fresh, 0));
    EXPECT_NE(Drawn(engine, 1), before);

    // The cache keeps decoded pages, not turned drawings.
    for (int rotation : {90, 180, 270, 0, -90}) {
        TifEngine once;
        ASSERT_EQ(LoadBytes(once, TifBytes({&b, &b})), S_OK);
        EXPECT_EQ(Drawn(engine, 1, rotation), Drawn(once, 1, rotation)) << rotation;
    }
}

// A save over the file the document was loaded from: the engine keeps
// reading the pages it loaded, now shown as they were saved.
TEST(TifPageCache, NothingStaleAfterASaveOverTheLoadedFile)
{
    zelotest::ScratchDir dir("tif_cache_save");
    RasterImage colour = ColourPage(kW, kH, 96), grey = QuadrantPage(kW, kH, 96);
    std::string path = dir.HostFile("scan.tif");
    ASSERT_TRUE(zelotest::WriteHostFile(path, TifBytes({&grey, &colour, &colour})));
    std::u16string windowsPath = zelotest::WindowsPath(path);

    TifEngine engine;
    engine.SetPageCacheBytes(1);
    ASSERT_EQ(engine.LoadFromFile(windowsPath.c_str(), 0), S_OK) << engine.GetLastError();
    std::vector<DWORD> colourDrawn = Drawn(engine, 2);
    ASSERT_EQ(engine.PageImage(2)->GetBitsPerPixel(), 24);
    ASSERT_EQ(engine.SaveToFile(windowsPath.c_str(), TRUE), S_OK) << engine.GetLastError();

    TifEngine reloaded;
    ASSERT_EQ(reloaded.LoadFromFile(windowsPath.c_str(), 0), S_OK) << reloaded.GetLastError();
    ASSERT_EQ(reloaded.PageImage(2)->GetBitsPerPixel(), 8);
    for (int page : {2, 1, 0, 2}) {
        EXPECT_EQ(Drawn(engine, page), Drawn(reloaded, page)) << page;
        EXPECT_EQ(engine.PageImage(page)->GetBitsPerPixel(), reloaded.PageImage(page)->GetBitsPerPixel());
    }
    EXPECT_NE(Drawn(engine, 2), colourDrawn);

    // Saved again, the pages already reduced stay as they are.
    std::vector<unsigned char> again;
    ASSERT_EQ(SaveBytes(engine, again), S_OK);
    EXPECT_EQ(again, zelotest::ReadHostFile(path));
}

// Another file put under the loaded file's name, or the file written over
// in place, with pages of the same number and size but other pixels and
// other places in the file.  Until a second page is decoded the engine
// reads the file where it lies: the pages are then the new file's.  A small
// file is read whole into memory at the second page's decode: its pages
// stay the ones read, whatever happens to the file.  Never are the old
// places read in the new bytes.
TEST(TifPageCache, NothingStaleAfterTheFileIsReplacedUnderItsName)
{
    zelotest::ScratchDir dir("tif_cache_replaced");
    const std::string path = dir.HostFile("doc.tif"), other = dir.HostFile("other.tif");
    const std::u16string windowsPath = zelotest::WindowsPath(path), windowsOther = zelotest::WindowsPath(other);
    const std::vector<unsigned char> original = NumberedDocument(4);
    std::vector<unsigned char> renamedIn, writtenOver;
    {
        std::vector<RasterImage> a, b;
        for (int i = 0; i < 4; ++i) {
            a.push_back(NumberedPage(20 + 3 * i));
            b.push_back(NumberedPage(40 - 5 * i));
        }
        renamedIn = TifBytes({&a[0], &a[1], &a[2], &a[3]});
        writtenOver = TifBytes({&b[0], &b[1], &b[2], &b[3]});
    }
    ASSERT_NE(renamedIn.size(), original.size());
    ASSERT_NE(writtenOver.size(), renamedIn.size());
    // As a save does: written beside, then moved over the name.
    auto moveOver = [&](const std::vector<unsigned char>& bytes) {
        return zelotest::WriteHostFile(other, bytes) &&
               MoveFileExW(windowsOther.c_str(), windowsPath.c_str(), MOVEFILE_REPLACE_EXISTING);
    };
    auto expectPagesOf = [](TifEngine& engine, const std::vector<unsigned char>& bytes, const char* what) {
        TifEngine fresh;
        ASSERT_EQ(LoadBytes(fresh, bytes), S_OK);
        for (int page : {3, 0, 2, 1})
            EXPECT_EQ(Drawn(engine, page), Drawn(fresh, page)) << what << ", page " << page;
        EXPECT_EQ(engine.IsLoaded(), TRUE) << what;
    };

    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "written over in place" : "moved over the name");
        const std::vector<unsigned char>& replacement = inPlace ? writtenOver : renamedIn;
        ASSERT_TRUE(zelotest::WriteHostFile(path, original));
        TifEngine engine;
        engine.SetPageCacheBytes(1); // every page is decoded when drawn
        ASSERT_EQ(engine.LoadFromFile(windowsPath.c_str(), 0), S_OK) << engine.GetLastError();
        ASSERT_TRUE(inPlace ? zelotest::WriteHostFile(path, replacement) : moveOver(replacement));
        expectPagesOf(engine, replacement, "replaced before a second page was decoded");

        TifEngine read;
        read.SetPageCacheBytes(1);
        ASSERT_EQ(read.LoadFromFile(windowsPath.c_str(), 0), S_OK) << read.GetLastError();
        Drawn(read, 2);
        ASSERT_TRUE(inPlace ? zelotest::WriteHostFile(path, original) : moveOver(original));
        expectPagesOf(read, replacement, "replaced after a second page was decoded");
    }
}

// --- hostile directories -----------------------------------------------------

// The directories of a little-endian classic TIF as our encoder writes it.
struct Ifd {
    std::vector<unsigned char>& bytes;
    uint32_t Get(size_t at, int n) const
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
        return v;
    }
    void Put(size_t at, int n, uint32_t v)
    {
        for (int i = 0; i < n; ++i)
            bytes[at + i] = static_cast<unsigned char>(v >> (8 * i));
    }
    size_t Directory(int index) const
    {
        size_t at = Get(4, 4);
        for (int i = 0; i < index; ++i)
            at = Get(at + 2 + 12 * Get(at, 2), 4);
        return at;
    }
    size_t NextLink(int index) const
    {
        size_t at = Directory(index);
        return at + 2 + 12 * Get(at, 2);
    }
    // Where the first value of a tag lies (inline or in its array).
    size_t Value(int index, uint16_t tag, int& size) const
    {
        size_t at = Directory(index);
        for (uint32_t i = 0, n = Get(at, 2); i < n; ++i) {
            size_t entry = at + 2 + 12 * i;
            if (Get(entry, 2) != tag)
                continue;
            size = Get(entry + 2, 2) == 3 ? 2 : 4;
            return Get(entry + 4, 4) * size > 4 ? Get(entry + 8, 4) : entry + 8;
        }
        return 0;
    }
    void Set(int index, uint16_t tag, uint32_t v)
    {
        int size = 0;
        size_t at = Value(index, tag, size);
        ASSERT_NE(at, 0u) << tag;
        Put(at, size, size == 2 && v > 0xFFFF ? 0xFFFF : v);
    }
};

enum class Harm { StripPastTheEnd, DirectoryLoop, HugeDimensions, StripCutShort };

struct HostileCase {
    const char* name;
    Harm harm;
    int pages;          // the page count the engine reports
    bool laterViewable; // pages 3 and 4 are still shown
};

class TifHostileDirectories : public ::testing::TestWithParam<bool> {};

TEST_P(TifHostileDirectories, DamagedLaterPageLeavesTheOthersViewable)
{
    const bool decodeOnDemand = GetParam();
    const HostileCase cases[] = {
        {"strip offset past the end", Harm::StripPastTheEnd, 5, true},
        {"directory loop", Harm::DirectoryLoop, 4, false},
        {"huge dimensions", Harm::HugeDimensions, 5, true},
        {"strip cut short", Harm::StripCutShort, 5, true},
    };
    const std::vector<unsigned char> clean = NumberedDocument(5);
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bytes = clean;
        Ifd ifd{bytes};
        switch (c.harm) {
        case Harm::StripPastTheEnd: ifd.Set(2, 273, static_cast<uint32_t>(bytes.size()) + 4096); break;
        case Harm::DirectoryLoop: ifd.Put(ifd.NextLink(2), 4, static_cast<uint32_t>(ifd.Directory(1))); break;
        case Harm::HugeDimensions:
            ifd.Set(2, 256, 1000000);
            ifd.Set(2, 257, 1000000);
            break;
        case Harm::StripCutShort: {
            int size = 0;
            uint32_t offset = ifd.Get(ifd.Value(2, 273, size), size);
            ifd.Set(2, 279, static_cast<uint32_t>(bytes.size()) - offset + 1);
            break;
        }
        }
        TifEngine engine;
        if (decodeOnDemand)
            engine.SetPageCacheBytes(1);
        EXPECT_EQ(LoadBytes(engine, bytes), E_FAIL);
        EXPECT_EQ(engine.IsLoaded(), FALSE);
        EXPECT_STRNE(engine.GetLastError(), "");
        ASSERT_EQ(engine.GetPageCount(), c.pages);
        const int damaged = c.harm == Harm::DirectoryLoop ? 3 : 2;
        for (int page = 0; page < c.pages; ++page) {
            const bool shown = page < damaged || (page > damaged && c.laterViewable);
            EXPECT_EQ(engine.GetPageWidth(page), shown ? kW : 0) << page;
            EXPECT_EQ(engine.GetPageHeight(page), shown ? kH : 0) << page;
            std::vector<DWORD> drawn = Drawn(engine, page);
            const DWORD paper = (GetRValue(kPaper) << 16) | (GetGValue(kPaper) << 8) | GetBValue(kPaper);
            EXPECT_EQ(drawn == std::vector<DWORD>(drawn.size(), paper), !shown) << page;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AtLoadAndOnDemand, TifHostileDirectories, ::testing::Values(false, true));

// A page whose data is damaged inside a readable directory is found only
// when a document too large to decode at load first needs that page: it is
// then shown empty, with no size, and the document no longer counts as
// loaded.
TEST(TifPageCache, PageDamagedInsideItsDataIsFoundWhenFirstNeeded)
{
    zelotest::ScratchDir dir("tif_cache_noise");
    RasterImage pages[] = {NumberedPage(0), NumberedPage(1), NumberedPage(2), ColourPage(kW, kH, 96),
                           NumberedPage(4)};
    std::vector<unsigned char> bytes = TifBytes({&pages[0], &pages[1], &pages[2], &pages[3], &pages[4]});
    ASSERT_TRUE(DamageStrip(bytes, dir.HostFile("noise.tif"), 3));
    TifEngine engine;
    engine.SetPageCacheBytes(1);
    ASSERT_EQ(LoadBytes(engine, bytes), S_OK);
    EXPECT_EQ(engine.IsLoaded(), TRUE);
    EXPECT_EQ(engine.GetPageWidth(3), kW);
    std::vector<DWORD> drawn = Drawn(engine, 3);
    const DWORD paper = (GetRValue(kPaper) << 16) | (GetGValue(kPaper) << 8) | GetBValue(kPaper);
    EXPECT_EQ(drawn, std::vector<DWORD>(drawn.size(), paper));
    EXPECT_EQ(engine.GetPageWidth(3), 0);
    EXPECT_EQ(engine.IsLoaded(), FALSE);
    EXPECT_EQ(engine.GetPageWidth(4), kW);
    EXPECT_NE(Drawn(engine, 4), drawn);
}

} // namespace
