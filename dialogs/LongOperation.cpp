#include "dialogs/LongOperation.h"

#include <atomic>

#include <utility>

#include "platform/Platform.h"

std::u16string WaitText()
{
    return CommonString(53).str();
}

namespace {
// Read by the thread that runs an operation; set by a host or a test
// between operations.
std::atomic<DWORD> g_standardDelay{LongOperation::kDefaultDelayMs};
// Each worker's own operation: set by the worker when its work starts and
// cleared when it ends; no other thread reads it.
thread_local LongOperation* t_workerOf = nullptr;
} // namespace

LongOperation* LongOperation::OfWorkerThread()
{
    return t_workerOf;
}

void LongOperation::SetStandardDelay(DWORD delayMs)
{
    g_standardDelay = delayMs;
}

DWORD LongOperation::StandardDelay()
{
    return g_standardDelay;
}

LongOperation::LongOperation(HWND owner, std::u16string text) : LongOperation(owner, std::move(text), StandardDelay())
{
}

LongOperation::LongOperation(HWND owner, std::u16string text, DWORD delayMs)
    : owner_(owner), text_(std::move(text)), delayMs_(delayMs)
{
    callRequest_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    callDone_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

LongOperation::~LongOperation()
{
    if (callRequest_)
        CloseHandle(callRequest_);
    if (callDone_)
        CloseHandle(callDone_);
}

DWORD WINAPI LongOperation::WorkerMain(void* self)
{
    auto* operation = static_cast<LongOperation*>(self);
    // On the caller's thread (no worker could be started) the work is not
    // a worker's: what it shows, it shows where it is.
    bool worker = GetCurrentThreadId() != operation->callerThread_;
    if (worker)
        t_workerOf = operation;
    try {
        (*operation->work_)();
    } catch (...) {
        operation->failed_ = true;
    }
    if (worker)
        t_workerOf = nullptr;
    return 0;
}

bool LongOperation::Run(const std::function<void()>& work)
{
    callerThread_ = GetCurrentThreadId();
    everShown_ = false;
    failed_ = false;
    work_ = &work;
    HANDLE worker = (callRequest_ && callDone_) ? CreateThread(nullptr, 0, &WorkerMain, this, 0, nullptr) : nullptr;
    if (!worker) {
        WorkerMain(this);
        return !failed_;
    }

    bool shown = false;
    DWORD since = GetTickCount();
    HANDLE handles[2] = {worker, callRequest_};
    for (;;) {
        DWORD waited = GetTickCount() - since;
        DWORD timeout = shown ? INFINITE : (waited >= delayMs_ ? 0 : delayMs_ - waited);
        DWORD got = MsgWaitForMultipleObjects(2, handles, FALSE, timeout, QS_SENDMESSAGE);
        if (got == WAIT_OBJECT_0)
            break;
        if (got == WAIT_OBJECT_0 + 1) {
            // The work needs this thread: the window goes while it runs, and
            // the delay starts again afterwards.
            if (shown)
                progress_.HideProgress();
            shown = false;
            try {
                (*call_)();
            } catch (...) {
                failed_ = true;
            }
            SetEvent(callDone_);
            since = GetTickCount();
            continue;
        }
        if (got == WAIT_OBJECT_0 + 2) {
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            continue;
        }
        if (got == WAIT_TIMEOUT && !shown) {
            shown = true;
            everShown_ = progress_.ShowProgress(owner_, text_.c_str()) == 1 || everShown_;
            continue;
        }
        // The wait itself failed: the worker still has to end.
        WaitForSingleObject(worker, INFINITE);
        break;
    }
    progress_.HideProgress();
    CloseHandle(worker);
    return !failed_;
}

void LongOperation::CallOnCaller(const std::function<void()>& call)
{
    if (GetCurrentThreadId() == callerThread_ || !callerThread_) {
        call();
        return;
    }
    call_ = &call;
    SetEvent(callRequest_);
    WaitForSingleObject(callDone_, INFINITE);
    call_ = nullptr;
}
