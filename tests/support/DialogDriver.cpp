#include "support/DialogDriver.h"

#include <algorithm>

namespace zelotest {

namespace {

struct FindContext {
    const std::u16string* title;
    const std::vector<HWND>* ignored;
    HWND found;
};

// A window's title as stored, without a message to the thread that owns the
// window: that thread may be busy (printing, waiting for this driver) and a
// sent WM_GETTEXT would stall the driver until it pumps again.
std::u16string StoredTitle(HWND window)
{
    WCHAR text[1024] = {};
    InternalGetWindowText(window, text, 1024);
    return text;
}

BOOL CALLBACK MatchWindow(HWND window, LPARAM param)
{
    auto* context = reinterpret_cast<FindContext*>(param);
    if (!IsWindowVisible(window))
        return TRUE;
    if (context->ignored &&
        std::find(context->ignored->begin(), context->ignored->end(), window) != context->ignored->end())
        return TRUE;
    if (!context->title->empty() && StoredTitle(window) != *context->title)
        return TRUE;
    context->found = window;
    return FALSE;
}

BOOL CALLBACK CollectVisible(HWND window, LPARAM param)
{
    if (IsWindowVisible(window))
        reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

HWND FindNewThreadWindow(DWORD thread, const std::u16string& title, const std::vector<HWND>& ignored)
{
    FindContext context = {&title, &ignored, nullptr};
    EnumThreadWindows(thread, MatchWindow, reinterpret_cast<LPARAM>(&context));
    return context.found;
}

} // namespace

HWND FindThreadWindow(DWORD thread, const std::u16string& title)
{
    FindContext context = {&title, nullptr, nullptr};
    EnumThreadWindows(thread, MatchWindow, reinterpret_cast<LPARAM>(&context));
    return context.found;
}

std::u16string WindowText(HWND window)
{
    WCHAR text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return text;
}

std::u16string ItemText(HWND dialog, int id)
{
    WCHAR text[1024] = {};
    GetDlgItemTextW(dialog, id, text, 1024);
    return text;
}

void PressButton(HWND dialog, int id)
{
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void PumpMessages(DWORD ms)
{
    DWORD end = GetTickCount() + ms;
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

DialogDriver::DialogDriver(DWORD uiThread) : uiThread_(uiThread)
{
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

DialogDriver::~DialogDriver()
{
    Finish();
    if (stop_)
        CloseHandle(stop_);
}

void DialogDriver::Expect(const std::u16string& title, Action action, DWORD timeoutMs)
{
    steps_.push_back(Step{title, std::move(action), timeoutMs});
}

void DialogDriver::Start()
{
    // The test thread's windows shown before the dialogs (an owner window,
    // a viewer) are not the driver's business.
    shownAtStart_.clear();
    EnumThreadWindows(uiThread_, CollectVisible, reinterpret_cast<LPARAM>(&shownAtStart_));
    if (!thread_)
        thread_ = CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr);
}

int DialogDriver::Finish()
{
    if (thread_) {
        SetEvent(stop_);
        WaitForSingleObject(thread_, 30000);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    return static_cast<int>(done_);
}

DWORD WINAPI DialogDriver::ThreadMain(void* self)
{
    static_cast<DialogDriver*>(self)->Run();
    return 0;
}

void DialogDriver::Run()
{
    bool failed = false;
    for (const Step& step : steps_) {
        DWORD end = GetTickCount() + step.timeout;
        HWND window = nullptr;
        while (!window && static_cast<LONG>(end - GetTickCount()) > 0) {
            if (WaitForSingleObject(stop_, 50) == WAIT_OBJECT_0)
                return;
            window = FindNewThreadWindow(uiThread_, step.title, shownAtStart_);
        }
        if (!window) {
            failed = true;
            break;
        }
        // Let the window finish its initialisation before acting on it.
        Sleep(100);
        step.action(window);
        InterlockedIncrement(&done_);
    }
    // Afterwards (or after a failed step) nothing else should show up: close
    // whatever does, so the test thread leaves its modal loop.
    while (WaitForSingleObject(stop_, 100) != WAIT_OBJECT_0) {
        HWND window = FindNewThreadWindow(uiThread_, u"", shownAtStart_);
        if (!window)
            continue;
        if (!failed)
            unexpected_.push_back(StoredTitle(window));
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        PostMessageW(window, WM_CLOSE, 0, 0);
        Sleep(300);
    }
}

} // namespace zelotest
