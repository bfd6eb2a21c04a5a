// The password dialog and the USB key selection: one tabbed frame (type 2)
// with one page by mode: the seal password (modes 0 and 1), the key list
// with its PIN (mode 2) or a new password typed twice (mode 3).
#include "dialogs/SealDialogs.h"

#include <cstring>
#include <memory>
#include <vector>

#include "dialogs/SealSecrets.h"
#include "platform/Platform.h"
#include "resources/zelocmnres/CommonResourceIds.h"

namespace {

enum { kModeEkey = 2 };
constexpr UINT kDevicesChanged = WM_APP + 400; // 0x8190: the key watcher saw a key come or go

// String numbers of the resource library.
constexpr UINT kStrTitlePassword = 40;
// Title of the check-mode page; plain seal mode and new-password mode keep kStrTitlePassword.
constexpr UINT kStrTitleCheck = 41;
constexpr UINT kStrTitleEkey = 42;
constexpr UINT kStrKeyEntry = 43;
constexpr UINT kStrNoKeys = 44;
constexpr UINT kStrChooseKey = 45;
constexpr UINT kStrWrongPassword = 36;
// Shown instead of kStrWrongPassword when a check-mode prompt follows a failed attempt.
constexpr UINT kStrWrongPasswordAgain = 48;
constexpr UINT kStrDriverFailed = 49;
constexpr UINT kStrMinimumLength = 54;
constexpr UINT kStrPinLabel = 75;
constexpr UINT kStrNewPassword = 76;
constexpr UINT kStrConfirmPassword = 77;

// Everything one password or key dialog uses; on the caller's stack for
// the call.  The UI thread alone touches it; the key watcher only posts
// kDevicesChanged to `page`, and is stopped before the state goes.
struct PasswordDialogState {
    int mode = 0;
    // Clamped to at least 0 by the entry functions; OK stays disabled until the edit holds this
    // many characters.
    int minimum = 0;
    // The entry functions accept only 1 to 32, so the typed text always fits the SealSecretSize
    // buffer with its terminator.
    int maximum = 32;
    // The caller's SealSecretSize-byte buffer, written only on a successful OK; the key mode also
    // reads it to prefill the PIN.
    char* buffer = nullptr;
    const WCHAR* caption = nullptr;
    const SealLoadRequest* readRequest = nullptr; // the password modes read it
    SealLoadRequest* request = nullptr;           // the key mode writes it
    // Either the request's shared connection or ownedSession; all key-page calls go through this
    // pointer.
    EkeyConnection* session = nullptr;
    std::unique_ptr<EkeyConnection> ownedSession;
    // Given to the picture control with STM_SETIMAGE, which does not take ownership, so the
    // destructor deletes it after the dialog is gone.
    HBITMAP picture = nullptr;
    HWND page = nullptr;

    ~PasswordDialogState()
    {
        if (picture)
            DeleteObject(picture);
    }
};

// Formats a library string holding one integer, for example the minimum-length hint with a minimum
// of 6.
std::u16string Formatted(UINT number, int value)
{
    PlatformString format = CommonString(number);
    WCHAR text[512] = {};
    wsprintfW(text, format.get(), value);
    return text;
}

void SetMessageLine(HWND page, const WCHAR* text)
{
    SetDlgItemTextW(page, IDC_CMN_MESSAGE, text ? text : u"");
}

void SetMessageNumber(HWND page, UINT number)
{
    PlatformString text = CommonString(number);
    SetMessageLine(page, text.get());
}

void EnableOk(HWND page, bool on)
{
    // OK belongs to the tabbed frame, which is the page's parent, not to the page itself.
    EnableWindow(GetDlgItem(GetParent(page), IDOK), on ? TRUE : FALSE);
}

int EditLength(HWND page, int id)
{
    return GetWindowTextLengthW(GetDlgItem(page, id));
}

std::u16string EditText(HWND page, int id)
{
    int length = EditLength(page, id);
    // One extra character for the terminator GetDlgItemTextW writes; the string is then cut to the
    // number of characters actually copied.
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    int n = GetDlgItemTextW(page, id, &text[0], length + 1);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

// --- password pages ---------------------------------------------------------------------

void InitPasswordPage(HWND page, PasswordDialogState& state)
{
    UINT bitmap = state.mode == kPasswordModeCheck ? IDB_CMN_PASSWORD_ALT : IDB_CMN_PASSWORD;
    if (HMODULE library = PlatformResourceLibrary())
        state.picture = static_cast<HBITMAP>(LoadImageW(library, MAKEINTRESOURCEW(bitmap), IMAGE_BITMAP, 0, 0, 0));
    if (state.picture)
        SendDlgItemMessageW(page, IDC_CMN_PICTURE, STM_SETIMAGE, IMAGE_BITMAP,
                            reinterpret_cast<LPARAM>(state.picture));
    const SealLoadRequest* request = state.readRequest;
    // New-password mode, or a first attempt, shows the minimum-length hint. After a failed attempt
    // it shows the wrong-password text for the mode. Without a request in the other modes, the
    // line keeps the template's text.
    if (state.mode == kPasswordModeNew || (request && !request->previousAttemptFailed))
        SetMessageLine(page, Formatted(kStrMinimumLength, state.minimum).c_str());
    else if (request)
        SetMessageNumber(page, state.mode == kPasswordModeCheck ? kStrWrongPasswordAgain : kStrWrongPassword);
    SendDlgItemMessageW(page, IDC_CMN_EDIT, EM_LIMITTEXT, static_cast<WPARAM>(state.maximum), 0);
    if (state.mode == kPasswordModeNew) {
        PlatformString first = CommonString(kStrNewPassword);
        PlatformString second = CommonString(kStrConfirmPassword);
        SetDlgItemTextW(page, IDC_CMN_LABEL_NEWPASSWORD, first.get());
        SetDlgItemTextW(page, IDC_CMN_LABEL_CONFIRM, second.get());
        SendDlgItemMessageW(page, IDC_CMN_EDIT2, EM_LIMITTEXT, static_cast<WPARAM>(state.maximum), 0);
    }
    // Starts disabled; EN_CHANGE in PageProc enables it once PasswordAcceptable holds.
    EnableOk(page, false);
}

// Length is checked on the first edit only. New-password mode also requires both edits to match,
// and the compared copies are wiped before the answer is returned.
bool PasswordAcceptable(HWND page, const PasswordDialogState& state)
{
    if (EditLength(page, IDC_CMN_EDIT) < state.minimum)
        return false;
    if (state.mode != kPasswordModeNew)
        return true;
    std::u16string first = EditText(page, IDC_CMN_EDIT);
    std::u16string second = EditText(page, IDC_CMN_EDIT2);
    bool same = first == second;
    WipeText(first);
    WipeText(second);
    return same;
}

// --- the key page -----------------------------------------------------------------------

std::u16string Trimmed(std::u16string text)
{
    // Device names and token labels can come back padded with spaces or NULs; only trailing ones
    // are removed.
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\0'))
        text.pop_back();
    return text;
}

void CheckKeyPage(HWND page, const PasswordDialogState& state)
{
    bool chosen = SendDlgItemMessageW(page, IDC_CMN_EKEY_LIST, CB_GETCURSEL, 0, 0) != CB_ERR;
    // Ready needs both a selected key and a PIN of at least the minimum length.
    bool ready = chosen && EditLength(page, IDC_CMN_EDIT) >= state.minimum;
    HWND ok = GetDlgItem(GetParent(page), IDOK);
    bool was = IsWindowEnabled(ok) != FALSE;
    EnableOk(page, ready);
    HWND edit = GetDlgItem(page, IDC_CMN_EDIT);
    // Focus moves to the PIN edit only when OK changes from disabled to enabled. This way, picking
    // a key while the PIN is already long enough selects the PIN, but further typing is never
    // interrupted.
    if (ready && !was && GetFocus() != edit) {
        SetFocus(edit);
        SendMessageW(edit, EM_SETSEL, 0, -1);
    }
}

void FillKeyList(HWND page, PasswordDialogState& state)
{
    HWND list = GetDlgItem(page, IDC_CMN_EKEY_LIST);
    // When listing fails, the combo box keeps its previous entries and only the message line
    // changes.
    if (state.session->ListDevices() != EkeyResult::Ok) {
        SetMessageNumber(page, kStrDriverFailed);
        return;
    }
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    PlatformString format = CommonString(kStrKeyEntry);
    int count = state.session->DeviceCount();
    for (int i = 0; i < count; ++i) {
        std::u16string name = Trimmed(state.session->DeviceName(i));
        std::u16string label;
        state.session->TokenLabel(i, label);
        label = Trimmed(label);
        WCHAR entry[256] = {};
        // Each entry is the 1-based position, the trimmed device name and the trimmed token label;
        // its list position is the device index that KeyPageCommand logs in to.
        wsprintfW(entry, format.get(), i + 1, name.c_str(), label.c_str());
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
    }
    // The first key is preselected, so with one key only the PIN remains to be typed.
    if (count > 0)
        SendMessageW(list, CB_SETCURSEL, 0, 0);
    SetMessageNumber(page, count > 0 ? kStrChooseKey : kStrNoKeys);
    CheckKeyPage(page, state);
}

// Runs on the watcher's thread, so it only posts to the page window given to StartWatching;
// FillKeyList then runs on the UI thread.
int WatchCallback(int, void* data, int)
{
    PostMessageW(static_cast<HWND>(data), kDevicesChanged, 0, 0);
    return 0;
}

// What the request's flags ask of the connect procedure.
unsigned ConnectWants(int flags)
{
    unsigned wants = 0;
    // Any of the bits in kLoginFlags asks for a login.
    if (flags & SealLoadRequest::kLoginFlags)
        wants |= kEkeyWantLogin;
    if (flags & SealLoadRequest::kWantHolder)
        wants |= kEkeyWantHolder;
    if (flags & SealLoadRequest::kWantUserName)
        wants |= kEkeyWantKeyInformation;
    if (flags & SealLoadRequest::kWantOwnerAndUnit)
        wants |= kEkeyWantOwnerAndUnit;
    return wants;
}

// Whether a failed connect got as far as the key's answer to the PIN.
bool LoginReached(UINT message)
{
    // These messages mean the key itself answered the login. The dialog then reports them and ends
    // instead of letting the user retry; driver or device failures are not in this list.
    return message == kEkeyMsgWrongPin || message == kEkeyMsgLastTry || message == kEkeyMsgLoginFailed ||
           message == kEkeyMsgNotGenuine || message == kEkeyMsgNoHolder || message == kEkeyMsgNoOwnerAndUnit;
}

void ForgetKeyTexts(SealLoadRequest& request)
{
    request.holderName.clear();
    request.keySerial.clear();
    request.ownerText.clear();
    request.unitText.clear();
    request.userName.clear();
    request.keyFlags = 0;
}

// Logs in to key `device` with `pin` and reads what the request asks for.
// The message of a failure (0 on success); it also goes to the page's
// message line when a page is given.
UINT LoginToKey(EkeyConnection& session, int device, const char* pin, SealLoadRequest& request, HWND page)
{
    // An empty PIN is passed as none.
    EkeyConnectOutcome outcome = ConnectEkey(session, device, pin && *pin ? pin : nullptr, ConnectWants(request.flags));
    UINT message = outcome.message;
    if (outcome.result == EkeyResult::Ok) {
        request.deviceIndex = device;
        request.accessMethod = outcome.interfaceType;
        request.holderName = outcome.keyHolder;
        request.ownerText = outcome.owner;
        request.unitText = outcome.unit;
        request.userName = KeyInformationUser(outcome.keyInformation);
        request.keyFlags = outcome.keyInformation.flags;
        request.accessDetail = outcome.interfaceType;
        // The serial is read only when asked for. Failing to read it turns an otherwise successful
        // login into kEkeyMsgNoKey, and the texts read so far are then forgotten.
        if (request.flags & SealLoadRequest::kWantSerial) {
            EkeyResult result = session.KeySerial(request.keySerial);
            if (result != EkeyResult::Ok)
                message = kEkeyMsgNoKey;
        }
    }
    if (message) {
        // Clears only the texts and keyFlags; the device index and access fields set on success
        // are not reset here.
        ForgetKeyTexts(request);
        if (page)
            SetMessageNumber(page, message);
    }
    return message;
}

void InitKeyPage(HWND page, PasswordDialogState& state)
{
    EnableOk(page, false);
    SendDlgItemMessageW(page, IDC_CMN_EDIT, EM_LIMITTEXT, static_cast<WPARAM>(state.maximum), 0);
    // Prefills the PIN edit with whatever PIN the caller's buffer holds; the temporary text is
    // wiped right away.
    std::u16string typed = AnsiToText(state.buffer);
    SetDlgItemTextW(page, IDC_CMN_EDIT, typed.c_str());
    WipeText(typed);
    PlatformString label = CommonString(kStrPinLabel);
    SetDlgItemTextW(page, IDC_CMN_LABEL_PIN, label.get());
    // The list is filled before watching starts, so the first notification refreshes an already
    // populated page.
    FillKeyList(page, state);
    // Keys come and go while the page is open.
    state.session->StartWatching(WatchCallback, page);
}

LRESULT KeyPageCommand(HWND page, PasswordDialogState& state, WPARAM button)
{
    if (button != IDOK) {
        // Cancel or any other button marks the request with no key chosen; answer 0.
        state.request->deviceIndex = -1;
        return 0;
    }
    int device = static_cast<int>(SendDlgItemMessageW(page, IDC_CMN_EKEY_LIST, CB_GETCURSEL, 0, 0));
    // Answer 1 when no key is selected or the PIN is shorter than the minimum; nothing is sent to
    // the key.
    if (device < 0 || EditLength(page, IDC_CMN_EDIT) < state.minimum)
        return 1;
    std::u16string typed = EditText(page, IDC_CMN_EDIT);
    char pin[SealSecretSize] = {};
    TextToAnsiSecret(typed.c_str(), state.maximum, pin);
    WipeText(typed);
    // The watcher stays off the module while the key is logged in to.
    state.session->StopWatching();
    UINT message = LoginToKey(*state.session, device, pin, *state.request, page);
    if (!message) {
        // The whole caller buffer is wiped before the 33-byte PIN, including its terminator, is
        // copied in.
        SecureZeroMemory(state.buffer, SealSecretSize);
        memcpy(state.buffer, pin, sizeof(pin));
        SecureZeroMemory(pin, sizeof(pin));
        return 0;
    }
    SecureZeroMemory(pin, sizeof(pin));
    // Answer 2 after the key's own message is shown. Any other failure clears the PIN edit,
    // restarts watching and answers 1.
    if (LoginReached(message)) {
        ShowCommonMessage(GetParent(page), message, kPackageCaptionNumber, MB_OK | MB_ICONASTERISK);
        return 2;
    }
    SetDlgItemTextW(page, IDC_CMN_EDIT, u"");
    state.session->StartWatching(WatchCallback, page);
    return 1;
}

INT_PTR CALLBACK PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The state is still null for messages that arrive before WM_INITDIALOG stores it, hence the
    // checks below.
    auto* state = reinterpret_cast<PasswordDialogState*>(GetWindowLongPtrW(page, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        state = reinterpret_cast<PasswordDialogState*>(lParam);
        SetWindowLongPtrW(page, DWLP_USER, lParam);
        state->page = page;
        PrepareSealDialog(page);
        if (state->mode == kModeEkey)
            InitKeyPage(page, *state);
        else
            InitPasswordPage(page, *state);
        // FALSE tells the dialog manager not to set the default focus.
        return FALSE;
    case WM_COMMAND:
        if (state && (LOWORD(wParam) == IDC_CMN_EDIT || LOWORD(wParam) == IDC_CMN_EDIT2) &&
            HIWORD(wParam) == EN_CHANGE) {
            if (state->mode == kModeEkey)
                CheckKeyPage(page, *state);
            else
                EnableOk(page, PasswordAcceptable(page, *state));
            return TRUE;
        }
        if (state && LOWORD(wParam) == IDC_CMN_EKEY_LIST && HIWORD(wParam) == CBN_SELCHANGE) {
            CheckKeyPage(page, *state);
            return TRUE;
        }
        break;
    case kDevicesChanged:
        // Watching() drops notifications that were posted before StopWatching but arrive during or
        // after a login attempt.
        if (state && state->mode == kModeEkey && state->session->Watching())
            FillKeyList(page, *state);
        return TRUE;
    // The answer goes back through DWLP_MSGRESULT. Password pages answer 1 when the text is not
    // acceptable and 0 otherwise; non-OK buttons answer 0 and leave the buffer untouched.
    case kSealPageCommand: {
        LRESULT answer = 0;
        if (state->mode == kModeEkey) {
            answer = KeyPageCommand(page, *state, wParam);
        } else if (wParam == IDOK) {
            if (!PasswordAcceptable(page, *state)) {
                answer = 1;
            } else {
                std::u16string typed = EditText(page, IDC_CMN_EDIT);
                char secret[SealSecretSize] = {};
                TextToAnsiSecret(typed.c_str(), state->maximum, secret);
                WipeText(typed);
                // The whole buffer is overwritten, terminator included, only on OK with acceptable
                // text.
                memcpy(state->buffer, secret, sizeof(secret));
                SecureZeroMemory(secret, sizeof(secret));
            }
        }
        SetWindowLongPtrW(page, DWLP_MSGRESULT, answer);
        return TRUE;
    }
    case WM_DESTROY:
        // Stopped at destroy so the watcher posts nothing more to this window.
        if (state && state->mode == kModeEkey)
            state->session->StopWatching();
        break;
    }
    return FALSE;
}

int RunPasswordDialog(HWND owner, PasswordDialogState& state)
{
    UINT templateId = IDD_CMN_PAGE_PASSWORD;
    UINT title = kStrTitlePassword;
    // Seal mode keeps the default password template and title; check mode changes only the title.
    switch (state.mode) {
    case kPasswordModeCheck:
        title = kStrTitleCheck;
        break;
    case kModeEkey:
        templateId = IDD_CMN_PAGE_EKEY;
        title = kStrTitleEkey;
        break;
    case kPasswordModeNew:
        templateId = IDD_CMN_PAGE_NEWPASSWORD;
        break;
    }
    std::vector<SealDialogPage> pages = {{templateId, title, PageProc, reinterpret_cast<LPARAM>(&state)}};
    // A single page in tabbed frame type 2, with the state passed as the page's lParam; anything
    // other than IDOK counts as cancelled.
    return ShowTabbedDialog(owner, 2, state.caption, pages) == IDOK ? kSealDialogOk : kSealDialogCancelled;
}

} // namespace

int AskSealPassword(HWND owner, char* buffer, int minimum, int maximum, const WCHAR* caption,
                    const SealLoadRequest* request, int mode)
{
    // Rejects a null buffer, a maximum outside 1 to 32, a minimum above the maximum, or any mode
    // other than the three password modes; the key mode goes only through SelectEkey.
    if (!buffer || maximum < 1 || maximum > 32 || minimum > maximum ||
        (mode != kPasswordModeSeal && mode != kPasswordModeCheck && mode != kPasswordModeNew))
        return kSealDialogCancelled;
    PasswordDialogState state;
    state.mode = mode;
    // A negative minimum becomes 0; for example, minimum -1 with maximum 8 allows 0 to 8
    // characters.
    state.minimum = minimum < 0 ? 0 : minimum;
    state.maximum = maximum;
    state.buffer = buffer;
    state.caption = caption;
    state.readRequest = request;
    return RunPasswordDialog(owner, state);
}

int SelectEkey(HWND owner, char* pin, int minimum, int maximum, const WCHAR* caption, SealLoadRequest& request)
{
    if (!pin || maximum < 1 || maximum > 32 || minimum > maximum)
        return kSealDialogCancelled;
    PasswordDialogState state;
    state.mode = kModeEkey;
    state.minimum = minimum < 0 ? 0 : minimum;
    state.maximum = maximum;
    state.buffer = pin;
    state.caption = caption;
    state.request = &request;
    // Uses the connection the request shares, or creates one of the request's kind that the state
    // frees when the call returns.
    state.session = request.sharedDevice;
    if (!state.session) {
        state.ownedSession.reset(new EkeyConnection(request.ekeyKind));
        state.session = state.ownedSession.get();
    }
    // Listing fails before any dialog opens, so the driver message goes to the owner window and
    // the call is cancelled.
    if (state.session->ListDevices() != EkeyResult::Ok) {
        ShowCommonMessage(owner, kStrDriverFailed, kPackageCaptionNumber, MB_OK | MB_ICONASTERISK);
        return kSealDialogCancelled;
    }
    if (state.session->DeviceCount() == 1) {
        // One key: try the PIN the caller passed (none is sent when there is
        // none; a key with a PIN pad logs in without one).
        UINT message = LoginToKey(*state.session, 0, pin, request, nullptr);
        if (!message)
            return kSealDialogOk;
        if (LoginReached(message)) {
            ShowCommonMessage(owner, message, kPackageCaptionNumber, MB_OK | MB_ICONASTERISK);
            return kSealDialogCancelled;
        }
        // The login was refused before the key answered, so the connection is closed and the
        // dialog lets the user choose a key and type a PIN.
        state.session->Close();
    }
    return RunPasswordDialog(owner, state);
}
