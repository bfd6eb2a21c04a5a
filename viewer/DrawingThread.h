// The viewer's drawing thread and everything it shares with the window
// thread.  The window thread publishes the visible pages of its latest paint
// as draw requests; the drawing thread renders the pages that need it
// through the engine's DrawPage, each into a bitmap of its own, and posts
// every finished page to the page window as kPageRenderedMessage.  Every
// paint moves the generation on, which abandons the work of older paints.
//
// Shared state, guarded by lock_: requests_, generation_, posted_.  The
// engine, the page window and the paper colour are fixed while the thread
// runs.  The drawing thread touches no window and no viewer field; it only
// posts messages.
//
// The engine's document is shared by the rule of model/DocumentEngine.h:
// each DrawPage runs inside a DrawingPass of the engine's gate, so a load,
// reset, merge or seal change on the window thread waits for the page in
// progress, and the page carries the document version it was drawn from.
// Stop wakes a drawing that waits at the gate, so stopping never waits for
// a change to end.
#pragma once

#include <windows.h>

#include <vector>

class DocumentEngine;

// One visible page.
struct DrawRequest {
    HBITMAP bitmap;   // created by the drawing thread
    HDC memoryDC;     // created by the drawing thread, holds bitmap
    int pageIndex;
    int width;        // the whole page box, pixels
    int height;
    int sourceX;      // pixels of the page cut off at the window's left edge
    int sourceY;      // ... and at the top edge
    int rotation;     // view rotation at request time
    RECT destination; // visible part of the page box, page-window pixels
    int generation;
    int needsRender;
    unsigned long documentVersion; // the engine gate's version it was drawn under
};

// Posted to the page window with a DrawRequest* (a heap record that the
// window then owns) as the long parameter.
constexpr UINT kPageRenderedMessage = WM_USER + 0x200;

class DrawingThread {
public:
    DrawingThread();
    ~DrawingThread();
    DrawingThread(const DrawingThread&) = delete;
    DrawingThread& operator=(const DrawingThread&) = delete;

    // Creates the two private events and the thread.  False, with nothing
    // left running, when any of them cannot be created.
    bool Start(DocumentEngine* engine, HWND pageWindow, COLORREF paper);
    // Ends the thread and waits for it: a page being drawn is finished, no
    // further page is started.  Safe to call when not started.
    void Stop();
    bool IsStarted() const { return thread_ != nullptr; }
    // True while the thread's loop runs.
    bool IsRunning() const { return running_ != 0; }
    DWORD ThreadId() const { return threadId_; }

    // --- window thread ---
    // Moves the generation on (abandoning older work) and returns it.
    int Advance();
    int Generation() const;
    // Replaces the requests with those of the latest paint, stamped with a
    // new generation, and wakes the thread.  An empty list keeps the
    // previous requests.
    void Publish(std::vector<DrawRequest> requests);
    std::vector<DrawRequest> Requests() const;
    // A rendered record reached the page window: forgets it as in flight
    // and, when the latest paint asked for the same page at the same size
    // and rotation, marks that request served and copies it to *current.
    bool Claim(const DrawRequest& rendered, DrawRequest* current);
    // A rendered record that shows an older document reached the page
    // window: forgets it as in flight without serving any request, and
    // wakes the thread to draw the pages still wanted.
    void Discard(const DrawRequest& rendered);
    // Frees a record with its bitmap and memory context.
    static void FreeRecord(DrawRequest* record);
    // The bitmap a page is drawn into: 32 bits per pixel, top-down.
    static HBITMAP PageBitmap(int width, int height);

    // Counters for tests and benchmarks.
    LONG PagesRendered() const { return pagesRendered_; }

private:
    struct PageKey {
        int page, width, height, rotation;
        bool operator==(const PageKey& o) const
        {
            return page == o.page && width == o.width && height == o.height && rotation == o.rotation;
        }
    };
    static PageKey KeyOf(const DrawRequest& r) { return {r.pageIndex, r.width, r.height, r.rotation}; }
    static DWORD WINAPI ThreadMain(void* self);
    void Loop();
    bool RenderLatest(); // false when asked to end
    bool IsPosted(const PageKey& key) const;
    void ForgetPosted(const PageKey& key);
    void CloseEvents();

    HANDLE drawEvent_ = nullptr;
    HANDLE endEvent_ = nullptr;
    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    volatile LONG running_ = 0;
    volatile LONG stopping_ = 0;
    volatile LONG pagesRendered_ = 0;
    DocumentEngine* engine_ = nullptr;
    HWND pageWindow_ = nullptr;
    COLORREF paper_ = RGB(255, 255, 255);

    mutable CRITICAL_SECTION lock_;
    std::vector<DrawRequest> requests_; // guarded by lock_
    int generation_ = 0;                // guarded by lock_
    std::vector<PageKey> posted_;       // guarded by lock_: posted, not yet claimed
};
