// The gate between an engine's document and the drawings made of it on
// other threads.  A drawing passes the gate for one page; a change of the
// document (load, reload, new document, merge, seal change) closes it: the
// change waits until the drawings in progress have left, and new drawings
// wait until the change is over.  A waiting change holds new drawings back,
// so a thread that draws page after page cannot keep a change out.
//
// Every change moves the document's version on.  A drawing made under one
// version shows that version only: whoever keeps drawn pages compares their
// version with the current one and drops the older ones.
//
// The thread that changes the document may begin changes inside changes
// (a load that resets first, a password prompt's message loop); it never
// passes the gate as a drawing, it simply draws.  No Windows header: the
// gate also builds natively for the thread sanitizer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class DrawingGate {
public:
    DrawingGate() = default;
    DrawingGate(const DrawingGate&) = delete;
    DrawingGate& operator=(const DrawingGate&) = delete;

    // --- the thread that changes the document -------------------------------
    // Waits for the drawings in progress and closes the gate; nested calls
    // on the same thread only count.  Moves the version on.
    void BeginChange();
    // Opens the gate again after the outermost change.
    void EndChange();

    // --- drawing threads -----------------------------------------------------
    // Waits while a change is in progress or waiting, then lets the drawing
    // in.  False, with nothing entered, once `abandoned` answers true (it is
    // asked again whenever Wake is called).  On the thread that holds the
    // change it returns true at once without entering: see HoldsChange.
    bool BeginDrawing(const std::function<bool()>& abandoned);
    void EndDrawing();
    // Lets drawings waiting in BeginDrawing ask their `abandoned` again.
    void Wake();

    // --- state -----------------------------------------------------------------
    // The number of changes begun so far.
    unsigned long Version() const { return version_.load(std::memory_order_acquire); }
    // True while a change waits for drawings in progress.
    bool ChangeWaiting() const;
    // True on the thread that holds the change.
    bool HoldsChange() const;
    // The number of drawings in progress.
    int Drawings() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int drawings_ = 0;
    int waitingChanges_ = 0;
    int changeDepth_ = 0;
    std::thread::id changer_;
    std::atomic<unsigned long> version_{0};
};

// One change of the document for the length of a scope.
class DocumentChange {
public:
    explicit DocumentChange(DrawingGate& gate) : gate_(gate) { gate_.BeginChange(); }
    ~DocumentChange() { gate_.EndChange(); }
    DocumentChange(const DocumentChange&) = delete;
    DocumentChange& operator=(const DocumentChange&) = delete;

private:
    DrawingGate& gate_;
};

// One drawing for the length of a scope; check Entered() before drawing.
class DrawingPass {
public:
    DrawingPass(DrawingGate& gate, const std::function<bool()>& abandoned)
        : gate_(gate), holdsChange_(gate.HoldsChange())
    {
        entered_ = holdsChange_ || gate_.BeginDrawing(abandoned);
        version_ = gate_.Version();
    }
    ~DrawingPass()
    {
        if (entered_ && !holdsChange_)
            gate_.EndDrawing();
    }
    DrawingPass(const DrawingPass&) = delete;
    DrawingPass& operator=(const DrawingPass&) = delete;
    bool Entered() const { return entered_; }
    // The version of the document this drawing shows.
    unsigned long Version() const { return version_; }

private:
    DrawingGate& gate_;
    bool holdsChange_;
    bool entered_ = false;
    unsigned long version_ = 0;
};
