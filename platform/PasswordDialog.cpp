#include "platform/PasswordDialog.h"

#include "platform/Platform.h"
#include "resources/resource.h"

namespace {

constexpr int kPasswordLimit = 32;

void UpdateOkButton(HWND dialog)
{
    HWND edit = GetDlgItem(dialog, IDC_PASSWORD_EDIT);
    HWND ok = GetDlgItem(dialog, IDOK);
    bool hasText = GetWindowTextLengthW(edit) > 0;
    EnableWindow(ok, hasText);
    if (hasText)
        SendMessageW(dialog, DM_SETDEFID, IDOK, 0);
}

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        HWND edit = GetDlgItem(dialog, IDC_PASSWORD_EDIT);
        SendMessageW(edit, EM_LIMITTEXT, kPasswordLimit, 0);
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
            if (GetWindowTextLengthW(GetDlgItem(dialog, IDC_PASSWORD_EDIT)) == 0)
                return TRUE;
            auto* buffer = reinterpret_cast<char*>(GetWindowLongPtrW(dialog, DWLP_USER));
            WCHAR text[kPasswordLimit + 1] = {};
            GetDlgItemTextW(dialog, IDC_PASSWORD_EDIT, text, kPasswordLimit + 1);
            char ansi[kPasswordLimit * 4 + 1] = {};
            WideCharToMultiByte(PlatformCodePage(), 0, text, -1, ansi, sizeof(ansi) - 1, nullptr, nullptr);
            ZeroMemory(buffer, kPasswordLimit);
            lstrcpynA(buffer, ansi, kPasswordLimit);
            SecureZeroMemory(ansi, sizeof(ansi));
            SecureZeroMemory(text, sizeof(text));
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

bool ShowPasswordDialog(HINSTANCE module, HWND parent, char (&buffer)[32])
{
    INT_PTR result = DialogBoxParamW(module, MAKEINTRESOURCEW(IDD_PASSWORD), parent, PasswordDialogProc,
                                     reinterpret_cast<LPARAM>(buffer));
    return result == IDOK;
}
