// What every seal dialog shares: the preparation each window goes through,
// the message box of the resource library's templates, and the frame that
// holds pages in a tab control.
#include "dialogs/SealDialogs.h"

#include <commctrl.h>

#include "dialogs/LongOperation.h"
#include "platform/ActivationContext.h"
#include "platform/CustomDraw.h"
#include "platform/DialogTemplates.h"
#include "platform/Platform.h"
#include "resources/zelocmnres/CommonResourceIds.h"

namespace {

constexpr COLORREF kMessageLineColour = RGB(0x33, 0x33, 0xFF);
constexpr UINT_PTR kPreparedSubclass = 0x5EA1;

// The colours of a seal dialog: pages and message boxes on white, the
// message line in its own colour on a transparent background.  Runs before
// the dialog's own procedure; the window's thread alone calls it.
LRESULT CALLBACK PreparedProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    switch (message) {
    case WM_CTLCOLORDLG:
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        HWND control = reinterpret_cast<HWND>(lParam);
        SetBkMode(dc, TRANSPARENT);
        if (GetDlgCtrlID(control) == IDC_CMN_MESSAGE)
            SetTextColor(dc, kMessageLineColour);
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(window, PreparedProc, kPreparedSubclass);
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

// --- message box ------------------------------------------------------------------------

struct MessageGroup {
    UINT templateId;
    int buttons[3];
};

const MessageGroup kGroups[] = {
    {IDD_CMN_MSG_OK, {IDOK, 0, 0}},
    {IDD_CMN_MSG_OKCANCEL, {IDOK, IDCANCEL, 0}},
    {IDD_CMN_MSG_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}},
    {IDD_CMN_MSG_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}},
    {IDD_CMN_MSG_YESNO, {IDYES, IDNO, 0}},
    {IDD_CMN_MSG_RETRYCANCEL, {IDRETRY, IDCANCEL, 0}},
    {IDD_CMN_MSG_CANCELTRYCONTINUE, {IDCANCEL, IDC_CMN_TRYAGAIN, IDC_CMN_CONTINUE}},
};
constexpr int kClosedWithoutButton = 8;

int DefaultButton(UINT group, UINT n)
{
    switch (group) {
    case 0:
        return IDOK;
    case 1:
        return n == 0 ? IDOK : IDCANCEL;
    case 2:
        return n == 0 ? IDABORT : n == 1 ? IDRETRY : IDIGNORE;
    case 3:
        return n == 0 ? IDYES : n == 1 ? IDNO : IDCANCEL;
    case 4:
        return n == 0 ? IDYES : IDNO;
    case 5:
        return n == 0 ? IDRETRY : IDCANCEL;
    default:
        return n == 0 ? IDCANCEL : n == 1 ? IDC_CMN_TRYAGAIN : IDC_CMN_CONTINUE;
    }
}

LPCWSTR IconFor(UINT type)
{
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        return MAKEINTRESOURCEW(32513);
    case MB_ICONQUESTION:
        return MAKEINTRESOURCEW(32514);
    case MB_ICONEXCLAMATION:
        return MAKEINTRESOURCEW(32515);
    case MB_ICONASTERISK:
        return MAKEINTRESOURCEW(32516);
    default:
        return nullptr;
    }
}

struct MessageState {
    const WCHAR* text;
    const WCHAR* caption;
    UINT type;
    const MessageGroup* group;
};

bool IsGroupButton(const MessageGroup& group, int id)
{
    for (int b : group.buttons)
        if (b && b == id)
            return true;
    return false;
}

INT_PTR CALLBACK MessageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* state = reinterpret_cast<MessageState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        state = reinterpret_cast<MessageState*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        PrepareSealDialog(dialog);
        for (int id : state->group->buttons) {
            if (!id)
                continue;
            PlatformString label = CommonString(static_cast<UINT>(id));
            SetDlgItemTextW(dialog, id, label.get());
        }
        if (LPCWSTR icon = IconFor(state->type))
            SendDlgItemMessageW(dialog, IDC_CMN_ICON, STM_SETICON,
                                reinterpret_cast<WPARAM>(LoadIconW(nullptr, icon)), 0);
        SetWindowTextW(dialog, state->caption ? state->caption : u"");
        SetDlgItemTextW(dialog, IDC_CMN_TEXT, state->text ? state->text : u"");
        int defaultId = DefaultButton(state->type & MB_TYPEMASK, (state->type >> 8) & 0xF);
        SendMessageW(dialog, DM_SETDEFID, static_cast<WPARAM>(defaultId), 0);
        SetForegroundWindow(dialog);
        SetFocus(GetDlgItem(dialog, defaultId));
        return FALSE;
    }
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        if (IsGroupButton(*state->group, id))
            EndDialog(dialog, id);
        else if (id == IDCANCEL) // Esc in a box without Cancel
            EndDialog(dialog, kClosedWithoutButton);
        return TRUE;
    }
    case WM_CLOSE:
        EndDialog(dialog, kClosedWithoutButton);
        return TRUE;
    }
    return FALSE;
}

// --- tabbed frame -----------------------------------------------------------------------

const UINT kFrameTemplates[] = {IDD_CMN_TABFRAME0, IDD_CMN_TABFRAME1, IDD_CMN_TABFRAME2};

struct FrameState {
    const WCHAR* caption;
    int type;
    const std::vector<SealDialogPage>* pages;
    std::vector<HWND> windows;
};

HWND Tab(HWND frame)
{
    return GetDlgItem(frame, IDC_CMN_TAB);
}

// The tab control over the client area above the buttons, and the pages in
// its display area shrunk by 3 pixels on each side.
void FitPages(HWND frame, const FrameState& state)
{
    // Inside the painted band, footer and border when the frame wears them.
    RECT client;
    if (CustomDraw* look = CustomDrawOf(frame))
        client = look->ContentRect();
    else
        GetClientRect(frame, &client);
    RECT ok = {};
    HWND okButton = GetDlgItem(frame, IDOK);
    GetWindowRect(okButton, &ok);
    MapWindowPoints(nullptr, frame, reinterpret_cast<POINT*>(&ok), 2);
    int buttonHeight = ok.bottom - ok.top;
    int buttonWidth = ok.right - ok.left;
    // Cancel 15 pixels from the right and 10 from the bottom, OK 8 pixels to
    // its left (OK alone takes Cancel's place).
    int top = client.bottom - 10 - buttonHeight;
    int right = client.right - 15;
    HWND cancel = GetDlgItem(frame, IDCANCEL);
    if (cancel) {
        SetWindowPos(cancel, nullptr, right - buttonWidth, top, buttonWidth, buttonHeight, SWP_NOZORDER);
        right -= buttonWidth + 8;
    }
    SetWindowPos(okButton, nullptr, right - buttonWidth, top, buttonWidth, buttonHeight, SWP_NOZORDER);
    HWND tab = Tab(frame);
    SetWindowPos(tab, nullptr, client.left, client.top, client.right - client.left, top - 6 - client.top,
                 SWP_NOZORDER);
    RECT area;
    GetClientRect(tab, &area);
    TabCtrl_AdjustRect(tab, FALSE, &area);
    MapWindowPoints(tab, frame, reinterpret_cast<POINT*>(&area), 2);
    InflateRect(&area, -3, -3);
    for (HWND page : state.windows)
        SetWindowPos(page, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top, 0);
}

void ShowPage(const FrameState& state, int shown)
{
    for (size_t i = 0; i < state.windows.size(); ++i)
        ShowWindow(state.windows[i], static_cast<int>(i) == shown ? SW_SHOW : SW_HIDE);
}

INT_PTR CALLBACK FrameProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* state = reinterpret_cast<FrameState*>(GetWindowLongPtrW(frame, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        state = reinterpret_cast<FrameState*>(lParam);
        SetWindowLongPtrW(frame, DWLP_USER, lParam);
        PrepareSealDialog(frame);
        SetWindowTextW(frame, state->caption ? state->caption : u"");
        PlatformString ok = CommonString(1);
        SetDlgItemTextW(frame, IDOK, ok.get());
        if (GetDlgItem(frame, IDCANCEL)) {
            PlatformString cancel = CommonString(2);
            SetDlgItemTextW(frame, IDCANCEL, cancel.get());
        }
        HWND tab = Tab(frame);
        for (const SealDialogPage& page : *state->pages) {
            HWND window = CreateDialogFromTemplate(nullptr, page.templateId, frame, page.proc, page.param);
            if (!window) {
                EndDialog(frame, kSealDialogCancelled);
                return FALSE;
            }
            PlatformString title = CommonString(page.titleNumber);
            TCITEMW item = {};
            item.mask = TCIF_TEXT | TCIF_PARAM;
            item.pszText = const_cast<LPWSTR>(title.get());
            item.lParam = reinterpret_cast<LPARAM>(window);
            SendMessageW(tab, TCM_INSERTITEMW, state->windows.size(), reinterpret_cast<LPARAM>(&item));
            state->windows.push_back(window);
        }
        FitPages(frame, *state);
        ShowPage(*state, 0);
        SetForegroundWindow(frame);
        // The first page chooses its own focus.
        if (!state->windows.empty()) {
            HWND focus = GetNextDlgTabItem(state->windows[0], nullptr, FALSE);
            if (focus)
                SetFocus(focus);
        }
        return FALSE;
    }
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header->idFrom == IDC_CMN_TAB && header->code == TCN_SELCHANGE)
            ShowPage(*state, TabCtrl_GetCurSel(Tab(frame)));
        return FALSE;
    }
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        if (id != IDOK && id != IDCANCEL)
            return FALSE;
        if (id == IDCANCEL && !GetDlgItem(frame, IDCANCEL))
            return TRUE; // Esc in a frame without Cancel
        if (id == IDOK && !IsWindowEnabled(GetDlgItem(frame, IDOK)))
            return TRUE;
        int result = id;
        for (HWND page : state->windows) {
            LRESULT answer = SendMessageW(page, kSealPageCommand, static_cast<WPARAM>(id), 0);
            if (answer == 1)
                return TRUE;
            if (answer == 2)
                result = kSealDialogCancelled;
        }
        EndDialog(frame, result);
        return TRUE;
    }
    case WM_CLOSE:
        for (HWND page : state->windows)
            SendMessageW(page, kSealPageCommand, IDCANCEL, 0);
        EndDialog(frame, kSealDialogCancelled);
        return TRUE;
    }
    return FALSE;
}

} // namespace

void PrepareSealDialog(HWND dialog)
{
    if (!dialog)
        return;
    SetWindowSubclass(dialog, PreparedProc, kPreparedSubclass, 0);
    // The custom-drawn look: a window of its own gets the painted frame; a
    // page inside a tab or a file dialog keeps its place and only its
    // controls are painted.
    if (GetWindowLongW(dialog, GWL_STYLE) & WS_CHILD)
        AttachChildControls(dialog);
    else
        SkinDialog(dialog);
}

namespace {

// The box itself, on the calling thread and owned by `owner` (a window of
// this thread, or none).
int ShowMessageHere(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type)
{
    UINT group = type & MB_TYPEMASK;
    if (group > 6 || (type & ~0xFFFu))
        return MessageBoxW(owner, text, caption, type);
    MessageState state = {text, caption, type, &kGroups[group]};
    INT_PTR result = DialogBoxFromTemplate(nullptr, state.group->templateId, owner, MessageProc,
                                           reinterpret_cast<LPARAM>(&state));
    if (result == -1) // no resource library: the system's box says it all the same
        return MessageBoxW(owner, text, caption, type);
    return static_cast<int>(result);
}

// `window` when it belongs to the calling thread, else none.
HWND OwnerOnThisThread(HWND window)
{
    return window && IsWindow(window) && GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId() ? window
                                                                                                           : nullptr;
}

} // namespace

// Threads: a message box is a modal loop of the thread that shows it, and
// its owner must be a window of that same thread; showing one owned by
// another thread's window makes the box wait on that thread (disabling and
// activating the owner are sent to it), which may itself be waiting for
// this one.  So:
// - on the worker of a LongOperation the box is handed to the operation's
//   caller (CallOnCaller), which waits answering exactly such requests, and
//   is owned there by the given window, or by the operation's own when the
//   given one is not the caller's;
// - on any other thread it is shown where it was asked for, owned by the
//   given window only when that window belongs to this thread, and
//   unowned otherwise.
int ShowMessage(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type)
{
    if (LongOperation* operation = LongOperation::OfWorkerThread()) {
        int answer = IDCANCEL;
        operation->CallOnCaller([&] {
            HWND here = OwnerOnThisThread(owner);
            answer = ShowMessageHere(here ? here : OwnerOnThisThread(operation->Owner()), text, caption, type);
        });
        return answer;
    }
    return ShowMessageHere(OwnerOnThisThread(owner), text, caption, type);
}

int ShowCommonMessage(HWND owner, UINT textNumber, UINT captionNumber, UINT type)
{
    PlatformString text = CommonString(textNumber);
    PlatformString caption = CommonString(captionNumber);
    return ShowMessage(owner, text.get(), caption.get(), type);
}

int ShowTabbedDialog(HWND owner, int type, const WCHAR* caption, const std::vector<SealDialogPage>& pages)
{
    if (type < 0 || type > 2 || pages.empty())
        return kSealDialogCancelled;
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES};
    {
        ModuleActivationScope scope(PlatformModule());
        InitCommonControlsEx(&controls);
    }
    FrameState state = {caption, type, &pages, {}};
    INT_PTR result = DialogBoxFromTemplate(nullptr, kFrameTemplates[type], owner, FrameProc,
                                           reinterpret_cast<LPARAM>(&state));
    return result == -1 ? kSealDialogCancelled : static_cast<int>(result);
}
