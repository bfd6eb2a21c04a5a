/*
 * Implements the gate with a single mutex and condition variable that guard the drawing count, the
 * waiting-change count, and the change depth and owner. Every state change notifies the one
 * condition variable, and each waiter checks its own condition again when woken.
 */
#include "model/DrawingGate.h"

void DrawingGate::BeginChange()
{
    std::unique_lock<std::mutex> guard(mutex_);
    // A nested change on the owning thread only deepens the count, yet it still moves the version
    // on.
    if (changeDepth_ > 0 && changer_ == std::this_thread::get_id()) {
        ++changeDepth_;
        version_.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    ++waitingChanges_;
    // Counting itself as waiting before it sleeps makes BeginDrawing hold new drawings back, so
    // only the drawings already in progress can delay this change.
    changed_.wait(guard, [this] { return changeDepth_ == 0 && drawings_ == 0; });
    --waitingChanges_;
    changeDepth_ = 1;
    changer_ = std::this_thread::get_id();
    version_.fetch_add(1, std::memory_order_acq_rel);
}

void DrawingGate::EndChange()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // An EndChange with no matching BeginChange, or made on another thread, is ignored.
        if (changeDepth_ == 0 || changer_ != std::this_thread::get_id())
            return;
        if (--changeDepth_ > 0)
            return;
        changer_ = std::thread::id();
    }
    changed_.notify_all();
}

bool DrawingGate::BeginDrawing(const std::function<bool()>& abandoned)
{
    std::unique_lock<std::mutex> guard(mutex_);
    // The changing thread draws without being counted, because waiting here would deadlock it
    // against its own change.
    if (changeDepth_ > 0 && changer_ == std::this_thread::get_id())
        return true;
    bool gaveUp = false;
    changed_.wait(guard, [&] {
        if (abandoned && abandoned()) {
            gaveUp = true;
            return true;
        }
        return changeDepth_ == 0 && waitingChanges_ == 0;
    });
    if (gaveUp)
        return false;
    ++drawings_;
    return true;
}

void DrawingGate::EndDrawing()
{
    bool last;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (drawings_ == 0)
            return;
        // Only the last drawing to leave wakes the waiters, since a change can proceed only at
        // zero.
        last = --drawings_ == 0;
    }
    if (last)
        changed_.notify_all();
}

void DrawingGate::Wake()
{
    // Under the mutex: a drawing that has just found `abandoned` false is
    // already waiting when the notification comes.
    std::lock_guard<std::mutex> guard(mutex_);
    changed_.notify_all();
}

bool DrawingGate::ChangeWaiting() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return waitingChanges_ > 0;
}

bool DrawingGate::HoldsChange() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return changeDepth_ > 0 && changer_ == std::this_thread::get_id();
}

int DrawingGate::Drawings() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return drawings_;
}
