// The seal password prompt of the seal operations: a modal dialog titled
// with the caller's caption, a password edit that takes at most `maximum`
// characters, and OK, enabled from `minimum` characters on.
#pragma once

#include <windows.h>

enum SealPromptResult { kSealPromptOk = 1, kSealPromptCancelled = 2 };

// On OK the typed text goes as ANSI (the platform layer's code page) into
// `buffer` (33 bytes, NUL-terminated, wiped first) and the answer is
// kSealPromptOk; Cancel or closing leaves the buffer as it was.  The dialog
// is owned by `owner`, which may be null.
int AskSealPassword(HWND owner, char* buffer, int minimum, int maximum, const WCHAR* caption);

// Control ids of the prompt, for tests that drive it.
constexpr int kSealPromptEdit = 1001;
constexpr int kSealPromptLabel = 1002;
