// The message boxes of the seal operations: which text and icon each
// result of adding, verifying, deleting and declassifying a seal reports,
// and the box itself (the seal dialogs' message box), captioned "Zelo安全签章信息：" like every seal message.
#pragma once

#include <windows.h>

#include <string>

class SealRecord;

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

// The verify command's message for a seal its verification just filled:
// the result's text, or the seal's own reason (changed after sealing; a
// declassified seal intact apart from its declassification), and its icon,
// a warning for a seal that verifies with a certificate nobody trusts.
SealMessage SealVerifyMessage(int result, const SealRecord& seal);

// The line the verify command's message adds about the signer's
// certificate (seals/SealTrust.h): trusted, untrusted and why, or an
// unsigned digest that shows integrity only.  Empty when no signature was
// checked.
std::u16string SealVerifyTrustLine(const SealRecord& seal);

// Shows a message box of the seal operations owned by `owner` (may be
// null), its text from `module`'s string table followed by the lines of
// `more` when given.  Nothing for text 0.
void ShowSealMessage(HWND owner, HINSTANCE module, const SealMessage& message, const std::u16string& more = {});

// Both: the message of the result, when it has one.
inline void ReportSealResult(HWND owner, HINSTANCE module, SealStep step, int result)
{
    ShowSealMessage(owner, module, SealResultMessage(step, result));
}
