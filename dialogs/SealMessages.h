// The message boxes of the seal operations: which text and icon each
// result of adding, verifying, deleting and declassifying a seal reports,
// and the box itself, captioned "Zelo安全签章信息：" like every seal message.
#pragma once

#include <windows.h>

// What a seal result reports: a string of the module's table and a
// message-box icon; text 0 when the result shows nothing.
struct SealMessage {
    UINT text;
    UINT icon;
};

enum class SealStep { Add, Verify, Delete, Declassify };

// The message for a result code of a step (the codes of the seal storage:
// add 0-10, verify 0-4, delete and declassify 0, 2, 4 or other).
SealMessage SealResultMessage(SealStep step, int result);

// Shows a message box of the seal operations owned by `owner` (may be
// null), its text from `module`'s string table.  Nothing for text 0.
void ShowSealMessage(HWND owner, HINSTANCE module, const SealMessage& message);

// Both: the message of the result, when it has one.
inline void ReportSealResult(HWND owner, HINSTANCE module, SealStep step, int result)
{
    ShowSealMessage(owner, module, SealResultMessage(step, result));
}
