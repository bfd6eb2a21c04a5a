// Saving reduces colour pages in place while the drawing thread may be
// drawing them: a drawing holds the page image it started with, so it shows
// the page wholly before or wholly after the reduction.
#include "support/ZeloTest.h"

#include <atomic>

#include "engines/tif/TifEngineFixtures.h"

using namespace tiftest;

namespace {

const COLORREF kSentinel = RGB(255, 0, 255);
constexpr int kWidth = 200, kHeight = 150;

struct Shared {
    TifEngine* engine;
    std::vector<DWORD> before;
    std::vector<DWORD> after;
    std::vector<DWORD> blank;
    std::atomic<bool> stop{false};
    std::atomic<int> drawings{0};
    std::atomic<int> sawBefore{0};
    std::atomic<int> sawAfter{0};
    std::atomic<int> torn{0};
};

std::vector<DWORD> Draw(TifEngine& engine)
{
    Canvas canvas(kWidth, kHeight, kSentinel);
    engine.DrawPage(canvas.Dc(), TRUE, kWidth, kHeight, 0, nullptr, RGB(0, 0, 0), nullptr, 0);
    return canvas.Pixels();
}

DWORD CALLBACK DrawingThread(void* parameter)
{
    auto* shared = static_cast<Shared*>(parameter);
    while (!shared->stop) {
        std::vector<DWORD> drawn = Draw(*shared->engine);
        ++shared->drawings;
        if (drawn == shared->before)
            ++shared->sawBefore;
        else if (drawn == shared->after)
            ++shared->sawAfter;
        else if (drawn != shared->blank) // between a reload's release and its pages
            ++shared->torn;
    }
    return 0;
}

// What DrawPage holds while it draws stays exactly as it was through a
// save, while the engine shows the reduced page from then on.
TEST(TifConcurrency, HeldPageSurvivesTheReductionUnchanged)
{
    RasterImage page = ColourPage(kWidth, kHeight, 96);
    TifEngine engine;
    ASSERT_EQ(LoadBytes(engine, TifBytes({&page})), S_OK);
    std::shared_ptr<const RasterImage> held = engine.PageImage(0);
    ASSERT_NE(held, nullptr);
    RasterImage copy(*held);
    std::vector<DWORD> before = Draw(engine);

    std::vector<unsigned char> saved;
    ASSERT_EQ(SaveBytes(engine, saved), S_OK);
    EXPECT_EQ(held->GetBitsPerPixel(), 24);
    ASSERT_EQ(held->Pixels().BitsSize(), copy.Pixels().BitsSize());
    EXPECT_EQ(memcmp(held->Pixels().Bits(), copy.Pixels().Bits(), copy.Pixels().BitsSize()), 0);
    EXPECT_EQ(engine.PageImage(0)->GetBitsPerPixel(), 8);
    EXPECT_NE(Draw(engine), before);
}

// Drawing without pause while the window thread reloads and saves: no
// drawing shows anything but the old page, the reduced page or (between a
// reload's release and its new pages) nothing.
TEST(TifConcurrency, DrawingsDuringReloadsAndSavesAreWhole)
{
    std::vector<RasterImage> pages;
    for (int i = 0; i < 6; ++i)
        pages.push_back(ColourPage(kWidth, kHeight, 96));
    std::vector<const RasterImage*> pointers;
    for (const RasterImage& p : pages)
        pointers.push_back(&p);
    std::vector<unsigned char> bytes = TifBytes(pointers);
    ASSERT_FALSE(bytes.empty());

    Shared shared;
    TifEngine reference;
    ASSERT_EQ(LoadBytes(reference, bytes), S_OK);
    shared.before = Draw(reference);
    std::vector<unsigned char> saved;
    ASSERT_EQ(SaveBytes(reference, saved), S_OK);
    shared.after = Draw(reference);
    shared.blank = std::vector<DWORD>(shared.before.size(), 0xFF00FF);
    ASSERT_NE(shared.before, shared.after) << "the reduction must change the drawing";

    TifEngine engine;
    ASSERT_EQ(LoadBytes(engine, bytes), S_OK);
    shared.engine = &engine;
    HANDLE thread = CreateThread(nullptr, 0, DrawingThread, &shared, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    for (int round = 0; round < 12; ++round) {
        ASSERT_EQ(LoadBytes(engine, bytes), S_OK);
        Sleep(2);
        ASSERT_EQ(SaveBytes(engine, saved), S_OK);
    }
    shared.stop = true;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);

    EXPECT_EQ(shared.torn, 0);
    EXPECT_GT(shared.drawings, 0);
    EXPECT_GT(shared.sawBefore + shared.sawAfter, 0);
}

} // namespace
