/*
 * Runs a progress dialog on a thread of its own, so that it keeps painting while the caller is
 * busy. The caller and that thread share one reference-counted Shared block. ShowProgress queues
 * the text under the lock with a fresh id and starts the thread if needed. It then posts a create
 * message and waits on `ready`, and posts a show message carrying a request number, waiting until
 * `acked` reaches it. The thread's loop serves those thread messages, and the destructor ends the
 * loop with a destroy message.
 */
#include "dialogs/ProgressWindow.h"

#include <commctrl.h>

#include "platform/ActivationContext.h"
#include "platform/CustomDraw.h"
#include "platform/DialogTemplates.h"
#include "platform/Platform.h"
#include "resources/zelocmnres/CommonResourceIds.h"

namespace {

// Number of the resource library's string that DialogProc puts in the dialog's caption.
const UINT kCaptionString = 53;

// Waits until `shared.acked` reaches `request` or `ms` pass.
bool WaitForAck(ProgressWindow::Shared& shared, uint32_t request, DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        // The signed difference keeps working across wraparound: acked 1 against request
        // 0xFFFFFFFF gives 2, done; acked 5 against request 6 gives -1, not yet.
        if (static_cast<int32_t>(shared.acked.load() - request) >= 0)
            return true;
        DWORD spent = GetTickCount() - start;
        if (spent >= ms)
            return false;
        // `ack` is auto-reset and may have been set by an earlier, late answer, so waking only
        // leads back to the check of `acked`.
        WaitAnsweringSentMessages(shared.ack, ms - spent);
    }
}

} // namespace

bool WaitAnsweringSentMessages(HANDLE handle, DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        DWORD spent = GetTickCount() - start;
        // The time left is worked out from `start` on each pass, so answering sent messages never
        // stretches the whole wait beyond `ms`.
        DWORD left = spent >= ms ? 0 : ms - spent;
        DWORD got = MsgWaitForMultipleObjects(1, &handle, FALSE, left, QS_SENDMESSAGE);
        if (got == WAIT_OBJECT_0)
            return true;
        // WAIT_OBJECT_0 + 1 means a sent message arrived; a timeout or failure ends the wait.
        if (got != WAIT_OBJECT_0 + 1)
            return false; // timed out or failed
        // Delivers the messages other threads sent us; takes nothing posted.
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

ProgressWindow::Shared::Shared()
{
    InitializeCriticalSection(&lock);
    ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ack = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

ProgressWindow::Shared::~Shared()
{
    if (ready)
        CloseHandle(ready);
    if (ack)
        CloseHandle(ack);
    DeleteCriticalSection(&lock);
}

ProgressWindow::ProgressWindow() : shared_(std::make_shared<Shared>()) {}

ProgressWindow::~ProgressWindow()
{
    // Set first so that the loop stops at its next message even if the destroy message cannot be
    // posted.
    shared_->quit = true;
    if (ThreadRunning()) {
        PostThreadMessageW(threadId_, kDestroyMessage, 0, 0);
        // The thread handle is signalled when the thread ends; after kEndWaitMs the destructor
        // goes on regardless.
        WaitAnsweringSentMessages(thread_, kEndWaitMs);
    }
    if (thread_)
        CloseHandle(thread_);
    // Taken under the lock because a thread that is still running may be reading the queue in
    // ShowText.
    EnterCriticalSection(&shared_->lock);
    shared_->texts.clear();
    LeaveCriticalSection(&shared_->lock);
    // A thread still running keeps the block (and its events) alive through
    // its own reference; this one goes now.
    shared_.reset();
}

HWND ProgressWindow::Window() const
{
    return shared_->window.load();
}

bool ProgressWindow::Shown() const
{
    HWND window = shared_->window.load();
    return window && shared_->shown.load() && IsWindowVisible(window);
}

size_t ProgressWindow::PendingTexts() const
{
    EnterCriticalSection(&shared_->lock);
    size_t count = shared_->texts.size();
    LeaveCriticalSection(&shared_->lock);
    return count;
}

bool ProgressWindow::ThreadRunning() const
{
    DWORD code = 0;
    return thread_ && GetExitCodeThread(thread_, &code) && code == STILL_ACTIVE;
}

bool ProgressWindow::StartThread()
{
    // A handle left from a thread that has ended is closed before a new one is made.
    if (thread_) {
        CloseHandle(thread_);
        thread_ = nullptr;
        threadId_ = 0;
    }
    // Starts the new thread from a clean state; `ready` is reset so that only this thread's signal
    // ends the wait below.
    shared_->window = nullptr;
    shared_->quit = false;
    ResetEvent(shared_->ready);
    // The thread's own reference; it takes it over and drops it when it ends.
    auto* reference = new std::shared_ptr<Shared>(shared_);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, &ThreadMain, reference, CREATE_SUSPENDED, &id);
    if (!thread) {
        // The thread never ran, so its reference would otherwise never be freed.
        delete reference;
        return false;
    }
    thread_ = thread;
    threadId_ = id;
    ResumeThread(thread);
    // The thread sets `ready` once its message queue exists; PostThreadMessageW to a thread
    // without a queue fails. The wait's result is ignored, since ShowProgress checks the thread
    // again.
    WaitAnsweringSentMessages(shared_->ready, kQueueWaitMs);
    return true;
}

bool ProgressWindow::PostAndWait(UINT message, uint32_t request)
{
    if (!PostThreadMessageW(threadId_, message, request, 0))
        return false;
    return WaitForAck(*shared_, request, kWindowWaitMs);
}

int ProgressWindow::ShowProgress(HWND owner, const WCHAR* text)
{
    if (!text)
        return 0;
    uint32_t id = 0;
    EnterCriticalSection(&shared_->lock);
    // Ids start at 1 and grow by one for each text; the id travels in the show message so that the
    // thread shows exactly this text.
    id = shared_->nextId++;
    shared_->texts.emplace_back(id, std::u16string(text));
    shared_->owner = owner;
    LeaveCriticalSection(&shared_->lock);

    if (!ThreadRunning() && !StartThread())
        return 0;
    if (!ThreadRunning())
        return 0;
    if (!shared_->window.load()) {
        // `ready` is reused for the window's creation, so an old signal is cleared before posting.
        ResetEvent(shared_->ready);
        PostThreadMessageW(threadId_, kCreateMessage, 0, 0);
        WaitAnsweringSentMessages(shared_->ready, kWindowWaitMs);
        // Creation failed or timed out; the queued text stays in `texts` (see PendingTexts).
        if (!shared_->window.load())
            return 0;
    }
    // The thread puts the text in, starts the animation and shows the window;
    // the request number tells its answer from an earlier, late one.
    uint32_t request = ++requests_;
    if (!PostThreadMessageW(threadId_, kShowMessage, request, id))
        return 0;
    if (!WaitForAck(*shared_, request, kWindowWaitMs))
        return 0;
    return Shown() ? 1 : 0;
}

void ProgressWindow::HideProgress()
{
    if (!shared_->window.load())
        return;
    // On the window thread itself, posting and waiting could not be answered while this thread
    // waits, so it hides directly.
    if (GetCurrentThreadId() == threadId_) {
        HideOnThread(*shared_);
        return;
    }
    if (ThreadRunning())
        PostAndWait(kHideMessage, ++requests_);
}

// --- the window thread --------------------------------------------------------

void ProgressWindow::CreateTheWindow(Shared& shared)
{
    if (shared.window.load())
        return;
    // Common controls and the dialog are made under the platform module's activation context.
    ModuleActivationScope scope(PlatformModule());
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_ANIMATE_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // No owner: an owner on the caller's thread would tie this thread's
    // activation to a thread that is busy by definition.  The window is
    // placed over the owner when shown instead.
    HWND window = CreateDialogFromTemplate(nullptr, IDD_CMN_PROGRESS, nullptr, &DialogProc,
                                           reinterpret_cast<LPARAM>(&shared));
    shared.window = window;
}

bool ProgressWindow::ShowText(Shared& shared, uint32_t id)
{
    HWND window = shared.window.load();
    if (!window)
        return false;
    std::u16string text;
    bool found = false;
    HWND owner = nullptr;
    EnterCriticalSection(&shared.lock);
    // Removes only the entry with this id. When none is found (already taken or cleared), nothing
    // is shown, but ThreadMain still sends the answer.
    for (auto it = shared.texts.begin(); it != shared.texts.end(); ++it) {
        if (it->first == id) {
            text = std::move(it->second);
            shared.texts.erase(it);
            found = true;
            break;
        }
    }
    owner = shared.owner;
    LeaveCriticalSection(&shared.lock);
    if (!found)
        return false;
    SetDlgItemTextW(window, IDC_CMN_TEXT, text.c_str());
    HWND animation = GetDlgItem(window, IDC_CMN_ANIMATION);
    if (animation)
        SendMessageW(animation, ACM_PLAY, static_cast<WPARAM>(-1), MAKELPARAM(0, 0xFFFF));

    // Over the middle of the owner's window when there is one, else of the
    // work area.
    RECT area = {}, box = {};
    if (!owner || !IsWindow(owner) || !GetWindowRect(owner, &area))
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    GetWindowRect(window, &box);
    int width = box.right - box.left, height = box.bottom - box.top;
    // Example: a work area 0 to 1920 wide and a box 400 wide give x = (1920 - 400) / 2 = 760.
    int x = area.left + ((area.right - area.left) - width) / 2;
    int y = area.top + ((area.bottom - area.top) - height) / 2;
    SetWindowPos(window, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    SetForegroundWindow(window);
    BringWindowToTop(window);
    shared.shown = true;
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    return true;
}

void ProgressWindow::HideOnThread(Shared& shared)
{
    HWND window = shared.window.load();
    if (!window)
        return;
    if (HWND animation = GetDlgItem(window, IDC_CMN_ANIMATION))
        SendMessageW(animation, ACM_STOP, 0, 0);
    SetDlgItemTextW(window, IDC_CMN_TEXT, u"");
    ShowWindow(window, SW_HIDE);
    shared.shown = false;
}

DWORD WINAPI ProgressWindow::ThreadMain(void* parameter)
{
    std::shared_ptr<Shared> shared;
    {
        auto* reference = static_cast<std::shared_ptr<Shared>*>(parameter);
        shared = std::move(*reference);
        delete reference;
    }
    MSG msg;
    // This call makes the thread's message queue; `ready` tells the caller it may post now.
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    SetEvent(shared->ready);

    // `quit` is read only between messages, so a caller setting it must also post a message to
    // wake the loop.
    while (!shared->quit.load()) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0)
            break;
        // Thread messages carry no window; window messages go on below.
        if (!msg.hwnd) {
            switch (msg.message) {
            case kDestroyMessage:
                if (HWND window = shared->window.load())
                    DestroyWindow(window);
                shared->quit = true;
                // continue tests `quit` again, ending the loop.
                continue;
            case kCreateMessage:
                CreateTheWindow(*shared);
                SetEvent(shared->ready);
                continue;
            case kShowMessage:
                ShowText(*shared, static_cast<uint32_t>(msg.lParam));
                // `acked` is written before the event is set, so a waiter woken by the event sees
                // the new number.
                shared->acked = static_cast<uint32_t>(msg.wParam);
                SetEvent(shared->ack);
                continue;
            case kHideMessage:
                HideOnThread(*shared);
                shared->acked = static_cast<uint32_t>(msg.wParam);
                SetEvent(shared->ack);
                continue;
            default:
                break;
            }
        }
        HWND window = shared->window.load();
        // Gives the modeless dialog its keyboard handling; Escape arrives as WM_COMMAND with
        // IDCANCEL.
        if (window && IsDialogMessageW(window, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // The dialog procedure reads the block: the window goes while this
    // thread still holds its reference.
    if (HWND window = shared->window.load())
        DestroyWindow(window);
    return 0;
}

INT_PTR CALLBACK ProgressWindow::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Zero before WM_INITDIALOG stores the block, hence the null checks below.
    auto* shared = reinterpret_cast<Shared*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        SkinDialog(dialog);
        PlatformString caption = CommonString(kCaptionString);
        SetWindowTextW(dialog, caption ? caption.get() : u"");
        if (HWND animation = GetDlgItem(dialog, IDC_CMN_ANIMATION)) {
            HMODULE library = PlatformResourceLibrary();
            SendMessageW(animation, ACM_OPENW, reinterpret_cast<WPARAM>(library),
                         reinterpret_cast<LPARAM>(MAKEINTRESOURCEW(IDA_CMN_PROGRESS)));
        }
        return FALSE; // the focus stays where it was: this window only tells
    }
    case WM_CLOSE:
        if (shared)
            HideOnThread(*shared);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL && shared) // Escape: hidden like the close box
            HideOnThread(*shared);
        return TRUE;
    case WM_DESTROY:
        if (HWND animation = GetDlgItem(dialog, IDC_CMN_ANIMATION))
            SendMessageW(animation, ACM_STOP, 0, 0);
        if (shared) {
            // Cleared so that Window() reads null and the next ShowProgress asks the thread for a
            // new window.
            shared->window = nullptr;
            shared->shown = false;
        }
        return TRUE;
    default:
        return FALSE;
    }
}
