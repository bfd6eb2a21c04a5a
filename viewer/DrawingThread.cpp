#include "viewer/DrawingThread.h"

#include <algorithm>
#include <new>

#include "model/DocumentEngine.h"
#include "platform/CriticalSection.h"

DrawingThread::DrawingThread()
{
    InitializeCriticalSection(&lock_);
}

DrawingThread::~DrawingThread()
{
    Stop();
    DeleteCriticalSection(&lock_);
}

bool DrawingThread::Start(DocumentEngine* engine, HWND pageWindow, COLORREF paper)
{
    Stop();
    // Private, unnamed events: each viewer's wake-ups and end signal reach
    // its own thread only.
    drawEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    endEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!drawEvent_ || !endEvent_) {
        CloseEvents();
        return false;
    }
    {
        CriticalSectionLock hold(&lock_);
        requests_.clear();
        posted_.clear();
        generation_ = 0;
    }
    engine_ = engine;
    pageWindow_ = pageWindow;
    paper_ = paper;
    stopping_ = 0;
    thread_ = CreateThread(nullptr, 0, ThreadMain, this, 0, &threadId_);
    if (!thread_) {
        CloseEvents();
        return false;
    }
    return true;
}

void DrawingThread::Stop()
{
    if (thread_) {
        InterlockedExchange(&stopping_, 1);
        {
            CriticalSectionLock hold(&lock_);
            ++generation_;
        }
        SetEvent(endEvent_);
        // A drawing waiting at the engine's gate for a change gives up.
        if (engine_)
            engine_->Gate().Wake();
        // The thread checks for the end before every page, so the wait lasts
        // at most one DrawPage.  It is never killed: a thread killed inside
        // the engine or holding the lock would wreck every later drawing.
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
        threadId_ = 0;
    }
    running_ = 0;
    CloseEvents();
    CriticalSectionLock hold(&lock_);
    requests_.clear();
    posted_.clear();
    engine_ = nullptr;
    pageWindow_ = nullptr;
}

void DrawingThread::CloseEvents()
{
    if (drawEvent_)
        CloseHandle(drawEvent_);
    if (endEvent_)
        CloseHandle(endEvent_);
    drawEvent_ = endEvent_ = nullptr;
}

int DrawingThread::Advance()
{
    CriticalSectionLock hold(&lock_);
    return ++generation_;
}

int DrawingThread::Generation() const
{
    CriticalSectionLock hold(&lock_);
    return generation_;
}

void DrawingThread::Publish(std::vector<DrawRequest> requests)
{
    {
        CriticalSectionLock hold(&lock_);
        int generation = ++generation_;
        if (!requests.empty())
            requests_.swap(requests);
        for (DrawRequest& r : requests_)
            r.generation = generation;
        if (requests_.empty())
            return;
    }
    if (drawEvent_)
        SetEvent(drawEvent_);
}

std::vector<DrawRequest> DrawingThread::Requests() const
{
    CriticalSectionLock hold(&lock_);
    return requests_;
}

bool DrawingThread::Claim(const DrawRequest& rendered, DrawRequest* current)
{
    CriticalSectionLock hold(&lock_);
    PageKey key = KeyOf(rendered);
    ForgetPosted(key);
    for (DrawRequest& r : requests_) {
        if (KeyOf(r) == key) {
            r.needsRender = 0;
            *current = r;
            return true;
        }
    }
    return false;
}

void DrawingThread::Discard(const DrawRequest& rendered)
{
    {
        CriticalSectionLock hold(&lock_);
        ForgetPosted(KeyOf(rendered));
    }
    if (drawEvent_)
        SetEvent(drawEvent_);
}

bool DrawingThread::IsPosted(const PageKey& key) const
{
    return std::find(posted_.begin(), posted_.end(), key) != posted_.end();
}

void DrawingThread::ForgetPosted(const PageKey& key)
{
    auto it = std::find(posted_.begin(), posted_.end(), key);
    if (it != posted_.end())
        posted_.erase(it);
}

void DrawingThread::FreeRecord(DrawRequest* record)
{
    if (!record)
        return;
    if (record->memoryDC)
        DeleteDC(record->memoryDC);
    if (record->bitmap)
        DeleteObject(record->bitmap);
    delete record;
}

HBITMAP DrawingThread::PageBitmap(int width, int height)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down, as the screen
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

DWORD WINAPI DrawingThread::ThreadMain(void* self)
{
    try {
        static_cast<DrawingThread*>(self)->Loop();
    } catch (...) {
        static_cast<DrawingThread*>(self)->running_ = 0;
    }
    return 0;
}

void DrawingThread::Loop()
{
    InterlockedExchange(&running_, 1);
    for (;;) {
        HANDLE events[2] = {drawEvent_, endEvent_};
        DWORD wait = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (wait != WAIT_OBJECT_0 || stopping_)
            break;
        if (!RenderLatest())
            break;
    }
    InterlockedExchange(&running_, 0);
}

bool DrawingThread::RenderLatest()
{
    for (;;) {
        std::vector<DrawRequest> batch;
        int generation;
        {
            CriticalSectionLock hold(&lock_);
            batch = requests_;
            generation = generation_;
        }
        bool restart = false;
        for (size_t i = 0; i < batch.size() && !restart; ++i) {
            if (stopping_)
                return false;
            const DrawRequest& request = batch[i];
            {
                CriticalSectionLock hold(&lock_);
                if (generation_ != generation) {
                    restart = true;
                    break;
                }
                // The same generation means the same array: a request the
                // window has served meanwhile, or one whose page is already
                // on its way, needs no second rendering.
                if (!requests_[i].needsRender || IsPosted(KeyOf(request)))
                    continue;
            }
            if (request.width <= 0 || request.height <= 0)
                continue;
            auto* record = new (std::nothrow) DrawRequest(request);
            if (!record)
                continue;
            record->bitmap = nullptr;
            record->memoryDC = nullptr;
            // A 32-bit section in the screen's own layout: made without
            // asking the display anything, and copied to the window, the
            // back buffer and the cache without conversion.
            record->memoryDC = CreateCompatibleDC(nullptr);
            record->bitmap = PageBitmap(request.width, request.height);
            if (!record->memoryDC || !record->bitmap) {
                FreeRecord(record);
                continue;
            }
            SelectObject(record->memoryDC, record->bitmap);
            RECT clip = {0, 0, request.width, request.height};
            // A fresh bitmap holds nothing defined: start from blank paper,
            // so that whatever an engine leaves undrawn shows as paper.
            HBRUSH paper = CreateSolidBrush(paper_);
            FillRect(record->memoryDC, &clip, paper);
            DeleteObject(paper);
            {
                // The page is drawn inside the gate: no change of the
                // document overlaps it.  A change in progress is waited for;
                // the request may be stale after it.
                DrawingPass pass(engine_->Gate(), [this] { return stopping_ != 0; });
                if (!pass.Entered()) {
                    FreeRecord(record);
                    return false;
                }
                {
                    CriticalSectionLock hold(&lock_);
                    if (generation_ != generation) {
                        restart = true;
                        FreeRecord(record);
                        break;
                    }
                }
                record->documentVersion = pass.Version();
                engine_->DrawPage(record->memoryDC, FALSE, request.width, request.height, request.pageIndex,
                                  nullptr, paper_, &clip, request.rotation);
                GdiFlush();
            }
            InterlockedIncrement(&pagesRendered_);
            PageKey key = KeyOf(*record);
            {
                CriticalSectionLock hold(&lock_);
                posted_.push_back(key);
                // A page finished for an older paint still goes to the
                // window, which keeps it when the page is still wanted at
                // this size; the batch itself is stale.
                restart = generation_ != generation;
            }
            if (!PostMessageW(pageWindow_, kPageRenderedMessage, 0, reinterpret_cast<LPARAM>(record))) {
                {
                    CriticalSectionLock hold(&lock_);
                    ForgetPosted(key);
                }
                FreeRecord(record);
            }
        }
        if (!restart)
            return true;
    }
}
