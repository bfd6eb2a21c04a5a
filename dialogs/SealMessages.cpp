/*
 * Maps each seal operation's result code to a string-table id and a message-box icon, and shows
 * the box. SealResultMessage holds the table for each step. SealVerifyMessage refines the verify
 * entry with what the seal record says, and turns an information icon into a warning when the
 * signer is not trusted. SealVerifyTrustLine gives the certificate line that ShowSealMessage
 * appends below the loaded text, under the common seal caption. A text of 0 means no box is shown.
 */
#include "dialogs/SealMessages.h"

#include <string>

#include "dialogs/SealDialogs.h"
#include "resources/seal_resource.h"
#include "seals/PdfSealReader.h"
#include "seals/SealDeclassify.h"
#include "seals/SealRecord.h"
#include "seals/SealTrust.h"

namespace {

// With a buffer length of 0, LoadStringW stores a pointer to the read-only resource string and
// returns its length; that string need not be NUL-terminated, so exactly n characters are copied.
// A missing string yields an empty text.
std::u16string LoadText(HINSTANCE module, UINT id)
{
    const WCHAR* text = nullptr;
    int n = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    return n > 0 && text ? std::u16string(text, static_cast<size_t>(n)) : std::u16string();
}

} // namespace

// Add reports only its two failure codes and shows nothing for any other code. Verify shows
// nothing for an unrecognized code. Delete and Declassify stay silent on success but give their
// UNKNOWN text for any code they do not list.
SealMessage SealResultMessage(SealStep step, int result)
{
    switch (step) {
    case SealStep::Add:
        if (result == kSealAddEncrypted)
            return {IDS_SEAL_ADD_ENCRYPTED, MB_ICONWARNING};
        if (result == kSealAddFailed)
            return {IDS_SEAL_ADD_UNKNOWN, MB_ICONWARNING};
        return {0, 0};
    case SealStep::Verify:
        switch (result) {
        case kSealValid:
            return {IDS_SEAL_VERIFY_OK, MB_ICONINFORMATION};
        case kSealCertificateFailed:
            return {IDS_SEAL_VERIFY_CERTIFICATE, MB_ICONWARNING};
        case kSealDocumentChanged:
            return {IDS_SEAL_VERIFY_CHANGED, MB_ICONERROR};
        case kSealDataNotFound:
            return {IDS_SEAL_VERIFY_NO_DATA, MB_ICONWARNING};
        case kSealVerifyFailed:
            return {IDS_SEAL_VERIFY_UNKNOWN, MB_ICONWARNING};
        default:
            return {0, 0};
        }
    case SealStep::Delete:
        if (result == kSealEditDone)
            return {0, 0};
        if (result == kSealEditNotFound)
            return {IDS_SEAL_DELETE_NO_DATA, MB_ICONWARNING};
        if (result == kSealEditWrongPassword)
            return {IDS_SEAL_DELETE_PASSWORD, MB_ICONWARNING};
        return {IDS_SEAL_DELETE_UNKNOWN, MB_ICONWARNING};
    case SealStep::Declassify:
        if (result == kSealEditDone)
            return {0, 0};
        if (result == kSealEditNotFound)
            return {IDS_SEAL_DECLASSIFY_NO_DATA, MB_ICONWARNING};
        if (result == kSealEditWrongPassword)
            return {IDS_SEAL_DECLASSIFY_PASSWORD, MB_ICONWARNING};
        if (result == kSealEditCoveredByNewer)
            return {IDS_SEAL_DECLASSIFY_COVERED, MB_ICONWARNING};
        return {IDS_SEAL_DECLASSIFY_UNKNOWN, MB_ICONWARNING};
    }
    // Reached only for a step value outside the four enumerators.
    return {0, 0};
}

SealMessage SealVerifyMessage(int result, const SealRecord& seal)
{
    SealMessage message = SealResultMessage(SealStep::Verify, result);
    // Changed-after-sealing keeps the CHANGED error icon and swaps only the text. A declassified
    // seal still intact replaces both text and icon with an informational message. When both flags
    // are set, changedAfterSealing wins.
    if (result == kSealDocumentChanged && seal.changedAfterSealing)
        message.text = IDS_SEAL_VERIFY_CHANGED_AFTER;
    else if (result == kSealDocumentChanged && seal.declassified && seal.declassifiedIntact)
        message = {IDS_SEAL_VERIFY_DECLASSIFIED, MB_ICONINFORMATION};
    // Applies to every informational result, VERIFY_OK and DECLASSIFIED alike. For example, a
    // valid seal whose certificate is untrusted is shown with a warning icon.
    if (message.icon == MB_ICONINFORMATION && seal.trust != kSealTrustTrusted)
        message.icon = MB_ICONWARNING;
    return message;
}

std::u16string SealVerifyTrustLine(const SealRecord& seal)
{
    if (seal.trust == kSealTrustNotChecked)
        return std::u16string();
    // Trailing line breaks are stripped so the box does not end on a blank line; ShowSealMessage
    // puts its own \r\n before the line.
    std::u16string line = SealTrustInfoLine(seal);
    while (!line.empty() && (line.back() == u'\n' || line.back() == u'\r'))
        line.pop_back();
    return line;
}

void ShowSealMessage(HWND owner, HINSTANCE module, const SealMessage& message, const std::u16string& more)
{
    // A text of 0 is the "nothing to report" entry of the tables above, so no box appears.
    if (!message.text)
        return;
    std::u16string text = LoadText(module, message.text);
    if (!more.empty())
        text += u"\r\n" + more;
    std::u16string caption = LoadText(module, IDS_SEAL_CAPTION);
    // The icon bits are ORed with MB_OK, so every seal box has a single OK button.
    ShowMessage(owner, text.c_str(), caption.c_str(), MB_OK | message.icon);
}
