/*
 * Runs the modal password dialog and turns the typed password into code-page bytes.
 * ShowPasswordDialog passes the caller's buffer as the dialog parameter. WM_INITDIALOG stores it
 * in DWLP_USER, and OK reads it back to copy the edit text there as UTF-8. PasswordToCodePage then
 * converts that UTF-8, refusing any password whose bytes would not convert back to exactly the
 * same UTF-16. Temporary copies are wiped with SecureZeroMemory before they go out of scope.
 */
#include "platform/PasswordDialog.h"

#include <cstring>

#include "platform/Platform.h"
#include "resources/resource.h"

namespace {

// OK stays disabled while the edit box is empty. Once there is text, OK becomes the default
// button.
void UpdateOkButton(HWND dialog)
{
    HWND edit = GetDlgItem(dialog, IDC_PASSWORD_EDIT);
    HWND ok = GetDlgItem(dialog, IDOK);
    bool hasText = GetWindowTextLengthW(edit) > 0;
    EnableWindow(ok, hasText);
    if (hasText)
        SendMessageW(dialog, DM_SETDEFID, IDOK, 0);
}

// Copies the edit box's text as UTF-8 into the buffer; the whole text fits.
void TakeTypedText(HWND dialog, PasswordBuffer& buffer)
{
    WCHAR text[kPasswordChars + 1] = {};
    const int chars = GetDlgItemTextW(dialog, IDC_PASSWORD_EDIT, text, kPasswordChars + 1);
    // The buffer is zeroed first and the conversion is given one byte less than its size. This
    // keeps the last byte zero, so the UTF-8 is always NUL-terminated.
    SecureZeroMemory(buffer, sizeof(buffer));
    if (chars > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, chars, buffer, static_cast<int>(sizeof(buffer)) - 1, nullptr,
                            nullptr);
    SecureZeroMemory(text, sizeof(text));
}

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        HWND edit = GetDlgItem(dialog, IDC_PASSWORD_EDIT);
        // The kPasswordChars limit is what lets every UTF-8 copy fit the buffer.
        SendMessageW(edit, EM_LIMITTEXT, kPasswordChars, 0);
        EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
        SetFocus(edit);
        return FALSE; // the focus is set
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_PASSWORD_EDIT:
            if (HIWORD(wParam) == EN_CHANGE)
                UpdateOkButton(dialog);
            return TRUE;
        case IDOK: {
            // An empty edit box is ignored, so OK never ends the dialog without a password.
            if (GetWindowTextLengthW(GetDlgItem(dialog, IDC_PASSWORD_EDIT)) == 0)
                return TRUE;
            auto* buffer = reinterpret_cast<PasswordBuffer*>(GetWindowLongPtrW(dialog, DWLP_USER));
            TakeTypedText(dialog, *buffer);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

} // namespace

bool ShowPasswordDialog(HINSTANCE module, HWND parent, PasswordBuffer& buffer)
{
    INT_PTR result = DialogBoxParamW(module, MAKEINTRESOURCEW(IDD_PASSWORD), parent, PasswordDialogProc,
                                     reinterpret_cast<LPARAM>(&buffer));
    return result == IDOK;
}

bool PasswordToCodePage(const char* utf8, std::string& out)
{
    return PasswordToCodePage(utf8, PlatformCodePage() ? PlatformCodePage() : CP_ACP, out);
}

bool PasswordToCodePage(const char* utf8, UINT codePage, std::string& out)
{
    out.clear();
    const int bytes = utf8 ? static_cast<int>(strlen(utf8)) : 0;
    if (bytes == 0)
        return true;
    // UTF-8 is handed back unchanged. WideCharToMultiByte does not accept a used-default flag for
    // UTF-8, so UTF-8 cannot take the path below.
    if (codePage == CP_UTF8) {
        out.assign(utf8, static_cast<size_t>(bytes));
        return true;
    }
    // With MB_ERR_INVALID_CHARS, malformed UTF-8 gives zero characters and the call returns false.
    const int chars = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, bytes, nullptr, 0);
    if (chars <= 0)
        return false;
    std::u16string wide(static_cast<size_t>(chars), u'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, bytes, &wide[0], chars);
    BOOL lossy = FALSE;
    // WC_NO_BEST_FIT_CHARS forbids lookalike substitutions, and lossy reports a default character.
    // For example, "aé" in code page 1252 becomes the bytes 61 E9, while a character missing from
    // 1252 sets lossy and fails.
    const int size =
        WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), chars, nullptr, 0, nullptr, &lossy);
    bool ok = size > 0 && !lossy;
    if (ok) {
        out.assign(static_cast<size_t>(size), '\0');
        lossy = FALSE;
        ok = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), chars, &out[0], size, nullptr,
                                 &lossy) == size &&
             !lossy;
    }
    if (ok) {
        // The bytes must give back exactly what was typed.
        const int back = MultiByteToWideChar(codePage, 0, out.data(), size, nullptr, 0);
        std::u16string again(static_cast<size_t>(back > 0 ? back : 0), u'\0');
        ok = back == chars && MultiByteToWideChar(codePage, 0, out.data(), size, &again[0], back) == back &&
             again == wide;
        if (!again.empty())
            SecureZeroMemory(&again[0], again.size() * sizeof(char16_t));
    }
    SecureZeroMemory(&wide[0], wide.size() * sizeof(char16_t));
    if (!ok) {
        if (!out.empty())
            SecureZeroMemory(&out[0], out.size());
        out.clear();
    }
    return ok;
}
