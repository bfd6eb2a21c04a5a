// The page cache: one entry per page, oldest-first eviction under a cost
// capacity, refusal of a bitmap that alone exceeds it.
#include "support/ZeloTest.h"

#include "viewer/PageBitmapCache.h"

namespace {

HBITMAP Bitmap(int width, int height)
{
    return CreateBitmap(width, height, 1, 32, nullptr);
}

TEST(PageBitmapCache, EvictsOldestFirstUnderTheCapacity)
{
    const long long one = 32LL * 100 * 100;
    PageBitmapCache cache(one * 5 / 2);
    ASSERT_TRUE(cache.Store(0, Bitmap(100, 100), 0));
    ASSERT_TRUE(cache.Store(1, Bitmap(100, 100), 90));
    EXPECT_EQ(cache.Used(), 2 * one);
    SIZE size = {};
    int rotation = -1;
    ASSERT_NE(cache.Find(1, &size, &rotation), nullptr);
    EXPECT_EQ(size.cx, 100);
    EXPECT_EQ(size.cy, 100);
    EXPECT_EQ(rotation, 90);
    // A hit does not refresh page 0: it is still the oldest and goes first.
    ASSERT_NE(cache.Find(0, nullptr, nullptr), nullptr);
    ASSERT_TRUE(cache.Store(2, Bitmap(100, 100), 0));
    EXPECT_EQ(cache.Find(0, nullptr, nullptr), nullptr);
    EXPECT_NE(cache.Find(1, nullptr, nullptr), nullptr);
    EXPECT_NE(cache.Find(2, nullptr, nullptr), nullptr);
    EXPECT_EQ(cache.Used(), 2 * one);
    // Replacing a page keeps one entry for it.
    ASSERT_TRUE(cache.Store(2, Bitmap(50, 50), 0));
    EXPECT_EQ(cache.Count(), 2u);
    EXPECT_EQ(cache.Used(), one + one / 4);
}

TEST(PageBitmapCache, RefusesWhatCannotFitAndRemoves)
{
    PageBitmapCache cache(32LL * 100 * 100);
    ASSERT_TRUE(cache.Store(3, Bitmap(100, 100), 0));
    EXPECT_FALSE(cache.Store(4, Bitmap(101, 100), 0));
    EXPECT_EQ(cache.Find(4, nullptr, nullptr), nullptr);
    EXPECT_NE(cache.Find(3, nullptr, nullptr), nullptr) << "a refused bitmap evicts nothing";
    cache.Remove(3);
    EXPECT_EQ(cache.Count(), 0u);
    EXPECT_EQ(cache.Used(), 0);
    EXPECT_EQ(PageBitmapCache().Capacity(), 419430400);
}

} // namespace
