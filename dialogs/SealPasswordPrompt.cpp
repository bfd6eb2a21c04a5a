#include "dialogs/SealPasswordPrompt.h"

#include <string>
#include <vector>

#include "platform/DialogTemplates.h"
#include "platform/Platform.h"
#include "resources/zelocmnres/CommonResourceIds.h"

namespace {

struct PromptState {
    char* buffer;
    int minimum;
    int maximum;
};

int EditLength(HWND dialog)
{
    return GetWindowTextLengthW(GetDlgItem(dialog, kSealPromptEdit));
}

INT_PTR CALLBACK PromptProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* state = reinterpret_cast<PromptState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        state = reinterpret_cast<PromptState*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        SendDlgItemMessageW(dialog, kSealPromptEdit, EM_LIMITTEXT, static_cast<WPARAM>(state->maximum), 0);
        EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
        SetForegroundWindow(dialog);
        SetFocus(GetDlgItem(dialog, kSealPromptEdit));
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kSealPromptEdit:
            if (HIWORD(wParam) == EN_CHANGE)
                EnableWindow(GetDlgItem(dialog, IDOK), EditLength(dialog) >= state->minimum);
            return TRUE;
        case IDOK: {
            int length = EditLength(dialog);
            if (length < state->minimum)
                return TRUE;
            std::vector<WCHAR> text(static_cast<size_t>(length) + 1);
            GetDlgItemTextW(dialog, kSealPromptEdit, text.data(), length + 1);
            int count = length > state->maximum ? state->maximum : length;
            char ansi[128] = {};
            int n = WideCharToMultiByte(PlatformCodePage() ? PlatformCodePage() : CP_ACP, 0, text.data(), count, ansi,
                                        static_cast<int>(sizeof(ansi)) - 1, nullptr, nullptr);
            SecureZeroMemory(text.data(), text.size() * sizeof(WCHAR));
            if (n < 0)
                n = 0;
            if (n > 32)
                n = 32;
            SecureZeroMemory(state->buffer, 33);
            memcpy(state->buffer, ansi, static_cast<size_t>(n));
            SecureZeroMemory(ansi, sizeof(ansi));
            EndDialog(dialog, kSealPromptOk);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, kSealPromptCancelled);
            return TRUE;
        }
        break;
    case WM_CLOSE:
        EndDialog(dialog, kSealPromptCancelled);
        return TRUE;
    }
    return FALSE;
}

} // namespace

int AskSealPassword(HWND owner, char* buffer, int minimum, int maximum, const WCHAR* caption)
{
    if (!buffer || maximum < 1 || maximum > 32)
        return kSealPromptCancelled;
    PlatformString ok = CommonString(CMNSTR_OK);
    PlatformString cancel = CommonString(CMNSTR_CANCEL);
    const WCHAR* title = caption ? caption : u"";
    DialogTemplateBuilder builder(DS_MODALFRAME | DS_CENTER | DS_SETFOREGROUND | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0,
                                  0, 0, 220, 70, title);
    const WORD kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082;
    builder.AddControl(kStatic, WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 8, 8, 204, 10, kSealPromptLabel, title);
    builder.AddControl(kEdit, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, 0, 8, 22,
                       204, 14, kSealPromptEdit, u"");
    builder.AddControl(kButton, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 92, 48, 56, 14, IDOK,
                       ok.get());
    builder.AddControl(kButton, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 156, 48, 56, 14, IDCANCEL,
                       cancel.get());
    std::u16string face = PlatformUiFontName();
    std::vector<BYTE> dialog = builder.Build(face.c_str(), 9, PlatformCharset());
    PromptState state = {buffer, minimum < 0 ? 0 : minimum, maximum};
    HINSTANCE instance = PlatformModule() ? PlatformModule() : GetModuleHandleW(nullptr);
    INT_PTR result = DialogBoxIndirectParamW(instance, reinterpret_cast<const DLGTEMPLATE*>(dialog.data()), owner,
                                             PromptProc, reinterpret_cast<LPARAM>(&state));
    return result == kSealPromptOk ? kSealPromptOk : kSealPromptCancelled;
}
