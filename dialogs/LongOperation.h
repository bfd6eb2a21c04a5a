// An operation that may keep the user waiting (a fax export, a merge, a seal
// on a large file, printing): the work runs on a worker thread while the
// calling user-interface thread waits, answering the messages other threads
// send to its windows; once the work has run longer than the delay, the
// progress window shows the text, and it is hidden again when the work ends,
// whatever the outcome.
//
// Threads: the work must not use the caller's thread-bound objects (COM
// interfaces of its apartment, windows it would create); what must run on
// the caller's thread (a dialog, a message box, a signer that asks the user)
// goes through CallOnCaller, which hides the progress window meanwhile.
// While waiting, the caller takes only sent messages: nothing posted (input,
// commands, incoming calls) is dispatched, so no command of the user or a
// script can start on the document that the work is changing.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "dialogs/ProgressWindow.h"

// The text shown while an operation without a text of its own runs
// (string 53 of the resource library).
std::u16string WaitText();

class LongOperation {
public:
    static constexpr DWORD kDefaultDelayMs = 500;

    // How long the work runs before the window shows, for operations that do
    // not pass a delay of their own (kDefaultDelayMs unless changed; a test
    // that must see the window whatever the machine's speed sets 0).
    static void SetStandardDelay(DWORD delayMs);
    static DWORD StandardDelay();

    LongOperation(HWND owner, std::u16string text);
    LongOperation(HWND owner, std::u16string text, DWORD delayMs);
    ~LongOperation();
    LongOperation(const LongOperation&) = delete;
    LongOperation& operator=(const LongOperation&) = delete;

    // Runs `work` to its end (on the calling thread when no worker can be
    // started).  False when the work ended by an exception.
    bool Run(const std::function<void()>& work);

    // From the work: runs `call` on the thread that called Run and returns
    // when it has ended.  Called from that thread itself, it simply runs.
    void CallOnCaller(const std::function<void()>& call);

    // Whether the progress window was shown during the last Run.
    bool ProgressWasShown() const { return everShown_; }

    // The window the operation reports to (its caller's).
    HWND Owner() const { return owner_; }

    // The operation whose work runs on the calling thread, or null on any
    // other thread (the caller's included).  Anything that must show a
    // window from inside the work asks it for CallOnCaller.
    static LongOperation* OfWorkerThread();

private:
    static DWORD WINAPI WorkerMain(void* self);

    HWND owner_;
    std::u16string text_;
    DWORD delayMs_;
    ProgressWindow progress_;
    DWORD callerThread_ = 0;
    bool everShown_ = false;

    // Rule: `work_` and `failed_` are written by the caller before the
    // worker starts and read by the caller after it ended; `call_` is set
    // by the worker before it signals `callRequest_` and read by the caller
    // only between that signal and `callDone_`.
    const std::function<void()>* work_ = nullptr;
    const std::function<void()>* call_ = nullptr;
    bool failed_ = false;
    HANDLE callRequest_ = nullptr;
    HANDLE callDone_ = nullptr;
};
