// The drawing gate between document changes and drawings on other threads:
// a change waits for the drawings in progress, a waiting change holds new
// drawings back, changes nest on their own thread, a drawing waiting at a
// closed gate gives up when its thread is told to end, and every change
// moves the version on.  Standard C++ only, so that the same tests also
// build natively for the thread sanitizer.
#include "support/ZeloTest.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "model/DrawingGate.h"

namespace {

// Polls `condition` for up to ten seconds.
template <typename Condition>
bool Eventually(Condition condition)
{
    for (int i = 0; i < 10000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

void Pause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

TEST(DrawingGate, AChangeWaitsForDrawingsAndHoldsNewOnesBack)
{
    DrawingGate gate;
    std::atomic<int> step{0};
    std::atomic<bool> firstMayLeave{false};
    std::atomic<bool> secondEntered{false};
    std::atomic<bool> changed{false};
    std::atomic<bool> changeMayEnd{false};
    std::atomic<bool> secondSawChange{false};

    std::thread first([&] {
        DrawingPass pass(gate, nullptr);
        EXPECT_TRUE(pass.Entered());
        step = 1;
        while (!firstMayLeave)
            std::this_thread::yield();
    });
    ASSERT_TRUE(Eventually([&] { return step == 1; }));

    std::thread change([&] {
        DocumentChange hold(gate);
        changed = true;
        while (!changeMayEnd)
            std::this_thread::yield();
    });
    ASSERT_TRUE(Eventually([&] { return gate.ChangeWaiting(); }));

    // A drawing that comes while the change waits must not overtake it.
    std::thread second([&] {
        DrawingPass pass(gate, nullptr);
        secondSawChange = changed.load();
        secondEntered = pass.Entered();
    });
    Pause();
    EXPECT_FALSE(changed) << "the change did not wait for the drawing in progress";
    EXPECT_FALSE(secondEntered) << "a new drawing overtook the waiting change";
    EXPECT_EQ(gate.Drawings(), 1);

    firstMayLeave = true;
    first.join();
    ASSERT_TRUE(Eventually([&] { return changed.load(); }));
    Pause();
    EXPECT_FALSE(secondEntered) << "a drawing entered during the change";
    changeMayEnd = true;
    change.join();
    second.join();
    EXPECT_TRUE(secondEntered);
    EXPECT_TRUE(secondSawChange);
    EXPECT_EQ(gate.Drawings(), 0);
    EXPECT_FALSE(gate.ChangeWaiting());
}

TEST(DrawingGate, ChangesNestOnTheirThreadAndMoveTheVersion)
{
    DrawingGate gate;
    const unsigned long start = gate.Version();
    gate.BeginChange();
    EXPECT_TRUE(gate.HoldsChange());
    {
        DocumentChange inner(gate); // a load that resets first
        // The changing thread draws itself, without waiting for itself.
        DrawingPass own(gate, nullptr);
        EXPECT_TRUE(own.Entered());
        EXPECT_EQ(own.Version(), gate.Version());
    }
    EXPECT_TRUE(gate.HoldsChange()) << "the inner end opened the gate";
    std::atomic<bool> entered{false};
    std::thread other([&] {
        EXPECT_FALSE(gate.HoldsChange());
        DrawingPass pass(gate, nullptr);
        entered = pass.Entered();
    });
    Pause();
    EXPECT_FALSE(entered) << "another thread drew during the outer change";
    gate.EndChange();
    other.join();
    EXPECT_TRUE(entered);
    EXPECT_FALSE(gate.HoldsChange());
    EXPECT_EQ(gate.Version(), start + 2);
}

TEST(DrawingGate, ADrawingWaitingForAChangeGivesUpWhenWoken)
{
    DrawingGate gate;
    std::atomic<bool> stop{false};
    std::atomic<int> result{-1};
    gate.BeginChange();
    std::thread drawing([&] {
        DrawingPass pass(gate, [&] { return stop.load(); });
        result = pass.Entered() ? 1 : 0;
    });
    Pause();
    EXPECT_EQ(result, -1) << "the drawing passed a closed gate";
    stop = true;
    gate.Wake();
    drawing.join(); // hangs here when the wake is lost
    EXPECT_EQ(result, 0);
    EXPECT_EQ(gate.Drawings(), 0);
    gate.EndChange();
}

TEST(DrawingGate, ADrawingShowsTheVersionItEnteredUnder)
{
    DrawingGate gate;
    std::atomic<unsigned long> seen{0};
    std::atomic<bool> leave{false};
    std::thread drawing([&] {
        DrawingPass pass(gate, nullptr);
        seen = pass.Version();
        while (!leave)
            std::this_thread::yield();
    });
    ASSERT_TRUE(Eventually([&] { return gate.Drawings() == 1; }));
    std::thread change([&] { DocumentChange c(gate); });
    ASSERT_TRUE(Eventually([&] { return gate.ChangeWaiting(); }));
    EXPECT_EQ(gate.Version(), seen.load()) << "the version moved before the drawing left";
    leave = true;
    drawing.join();
    change.join();
    EXPECT_EQ(gate.Version(), seen.load() + 1);
}

} // namespace
