// Choosing one of the seals stored on a USB key: the key's seal directory,
// the list of its seals when the user has to choose, and reading the chosen
// slot with its seal password.
#include "dialogs/SealDialogs.h"

#include <commctrl.h>

#include <memory>

#include "dialogs/ProgressWindow.h"
#include "dialogs/SealSecrets.h"
#include "platform/Platform.h"
#include "resources/zelocmnres/CommonResourceIds.h"
#include "seals/SealPackage.h"

namespace {

// Lets the user pick and read one seal from a USB key. ChooseEkeySeal keeps all its state in one
// stack object, uses the request's shared session or makes its own, opens the key's seal directory
// and counts the named slots. It then either shows a one-page list dialog, whose OK reads the
// selected slot, or reads a given slot or the only seal directly. ReadSlot reads the package, asks
// for a password as needed, opens the package and fills the request only on success.
constexpr UINT kStrListTitle = 55;
constexpr UINT kStrListCaption = 56;
constexpr UINT kStrColumnNumber = 61;
constexpr UINT kStrColumnName = 62;
constexpr UINT kStrOpeningKey = 63;
constexpr UINT kStrNotLoggedIn = 64;
constexpr UINT kStrStoreFailed = 65;
constexpr UINT kStrNoSeals = 66;
constexpr UINT kStrBadSlot = 67;
constexpr UINT kStrReadingSeal = 68;
constexpr UINT kStrReadFailed = 69;
constexpr UINT kStrPasswordCaption = 70;
constexpr UINT kStrSlotLabel = 71;
constexpr int kMaxPasswordPrompts = 3;

// One choice of a seal on a key; on the caller's stack for the call, used
// by the UI thread alone.
struct EkeySealChooserState {
    HWND owner = nullptr;
    const char* pin = nullptr;
    char* password = nullptr;
    int minimum = 6;
    int maximum = 32;
    SealLoadRequest* request = nullptr;
    EkeyConnection* session = nullptr;
    // Holds the session only when the request has no shared device; it is freed when the state
    // goes out of scope.
    std::unique_ptr<EkeyConnection> ownedSession;
    bool storeOpen = false;
    // Highest slot with a non-empty name, set by the count in ChooseEkeySeal; used when no slot is
    // given.
    int lastSlot = -1;
    // Set only after the list page has read the selected slot, so the dialog's OK counts only with
    // a real read.
    int chosenSlot = -1;
    // Made by InitListPage for the list's small icon and destroyed with the state.
    HIMAGELIST images = nullptr;
    // Shown while the key is opened and while a seal is read from it; its
    // thread ends with the state.
    ProgressWindow progress;

    ~EkeySealChooserState()
    {
        if (images)
            ImageList_Destroy(images);
    }
};

void Report(HWND owner, HWND page, UINT number)
{
    // Without a page, as on the direct read path, only the message box is shown.
    if (page) {
        PlatformString text = CommonString(number);
        SetDlgItemTextW(page, IDC_CMN_MESSAGE, text.get());
    }
    ShowCommonMessage(owner, number, kPackageCaptionNumber, MB_OK | MB_ICONASTERISK);
}

// Reads the seal of `slot`, asking for its password while it is missing or
// wrong (three prompts at most).  Messages go to boxes owned by `owner` and
// to the message line of `page` when given; a wrong password has none.
bool ReadSlot(EkeySealChooserState& state, int slot, HWND owner, HWND page)
{
    std::vector<uint8_t> package;
    PlatformString reading = CommonString(kStrReadingSeal);
    state.progress.ShowProgress(owner, reading.get());
    EkeyResult read = state.session->ReadSeal(slot, package);
    state.progress.HideProgress();
    if (read != EkeyResult::Ok) {
        Report(owner, page, kStrReadFailed);
        return false;
    }
    SealLoadRequest& request = *state.request;
    PlatformString caption = CommonString(kStrPasswordCaption);
    int prompts = 0;
    for (;;) {
        // An empty buffer means no usable password, either on entry or after a wrong one was
        // cleared below. A password passed in is tried first, without a prompt.
        if (!state.password[0]) {
            // Only prompts are counted. A password given by the caller and found wrong still
            // leaves three prompts, after which the call fails.
            if (prompts >= kMaxPasswordPrompts)
                return false;
            ++prompts;
            if (AskSealPassword(owner, state.password, state.minimum, state.maximum, caption.get(), &request) !=
                kSealDialogOk) {
                // A cancelled prompt leaves no secret in the caller's buffer and clears any
                // earlier message on the page.
                SecureZeroMemory(state.password, SealSecretSize);
                if (page)
                    SetDlgItemTextW(page, IDC_CMN_MESSAGE, u"");
                return false;
            }
        }
        std::vector<uint8_t> image;
        SealPackageHeader info = {};
        int opened = OpenPackage(package.data(), package.size(), state.password, PackageCodePage(PlatformCodePage()),
                                 image, info);
        if (opened == kPackageOpened) {
            // Swapping hands over the opened image without copying it; the local vector takes the
            // request's old data and drops it.
            request.sealData.swap(image);
            request.packageEntry = info;
            request.sealSlot = slot;
            request.previousAttemptFailed = 0;
            return true;
        }
        // Errors other than a wrong password end the loop with a message, since asking again would
        // not help.
        if (opened != kPackageBadPassword) {
            Report(owner, page, PackageMessageNumber(opened, false));
            return false;
        }
        // Clearing the buffer sends the next pass back to the prompt. The flag marks the request,
        // which the prompt receives, as following a failed attempt.
        SecureZeroMemory(state.password, SealSecretSize);
        request.previousAttemptFailed = 1;
    }
}

// --- the list of the key's seals -------------------------------------------------------

int SelectedSlot(HWND page)
{
    HWND list = GetDlgItem(page, IDC_CMN_SEAL_LIST);
    int item = ListView_GetNextItem(list, -1, LVNI_SELECTED);
    // -1 means nothing is selected; callers use it to disable or refuse OK.
    if (item < 0)
        return -1;
    LVITEMW row = {};
    row.mask = LVIF_PARAM;
    row.iItem = item;
    if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&row)))
        return -1;
    // The item's lParam holds the slot number, not the row. Rows skip unnamed slots, so with seals
    // in slots 0 and 3 the rows 0 and 1 carry 0 and 3.
    return static_cast<int>(row.lParam);
}

void InitListPage(HWND page, EkeySealChooserState& state)
{
    HWND list = GetDlgItem(page, IDC_CMN_SEAL_LIST);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
    state.images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
    HMODULE library = PlatformResourceLibrary();
    // The list still works without an icon if the image list or resource library is missing.
    if (state.images && library) {
        HICON icon = static_cast<HICON>(LoadImageW(library, MAKEINTRESOURCEW(IDI_CMN_SEAL), IMAGE_ICON, 16, 16, 0));
        if (icon) {
            ImageList_AddIcon(state.images, icon);
            DestroyIcon(icon);
        }
        ListView_SetImageList(list, state.images, LVSIL_SMALL);
    }
    RECT client;
    GetClientRect(list, &client);
    PlatformString number = CommonString(kStrColumnNumber);
    PlatformString name = CommonString(kStrColumnName);
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<LPWSTR>(number.get());
    column.cx = 120;
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    column.pszText = const_cast<LPWSTR>(name.get());
    // The name column fills the rest of the list: 120 pixels for the number column plus a 10-pixel
    // margin.
    column.cx = client.right - 130;
    SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
    PlatformString format = CommonString(kStrSlotLabel);
    int row = 0;
    for (int slot = 0; slot < kSealDirectoryEntries; ++slot) {
        std::u16string sealName;
        if (state.session->SealName(slot, sealName) != EkeyResult::Ok || sealName.empty())
            continue;
        WCHAR label[128] = {};
        // The label shows the slot counted from 1, so slot 0 appears as number 1.
        wsprintfW(label, format.get(), slot + 1);
        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
        item.iItem = row;
        item.pszText = label;
        item.lParam = slot;
        int index = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        LVITEMW second = {};
        second.iSubItem = 1;
        second.pszText = const_cast<LPWSTR>(sealName.c_str());
        SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&second));
        ++row;
    }
    // OK stays disabled until a row is selected (see WM_NOTIFY below).
    EnableWindow(GetDlgItem(GetParent(page), IDOK), FALSE);
}

INT_PTR CALLBACK ListPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The state pointer lives in DWLP_USER. It is null for messages that arrive before
    // WM_INITDIALOG stores it, hence the check in WM_NOTIFY.
    auto* state = reinterpret_cast<EkeySealChooserState*>(GetWindowLongPtrW(page, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        state = reinterpret_cast<EkeySealChooserState*>(lParam);
        SetWindowLongPtrW(page, DWLP_USER, lParam);
        PrepareSealDialog(page);
        InitListPage(page, *state);
        return FALSE;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (!state || header->idFrom != IDC_CMN_SEAL_LIST)
            break;
        if (header->code == LVN_ITEMCHANGED || header->code == NM_CLICK)
            EnableWindow(GetDlgItem(GetParent(page), IDOK), SelectedSlot(page) >= 0);
        // A double-click on a row posts the same OK command as the button, so it takes the same
        // read path.
        if (header->code == NM_DBLCLK && reinterpret_cast<NMITEMACTIVATE*>(lParam)->iItem >= 0 &&
            SelectedSlot(page) >= 0)
            PostMessageW(GetParent(page), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        break;
    }
    case kSealPageCommand: {
        LRESULT answer = 0;
        if (wParam == IDOK) {
            int slot = SelectedSlot(page);
            // A nonzero result answers an OK with no selection or a failed read; the chosen slot
            // is kept only on success.
            if (slot < 0 || !ReadSlot(*state, slot, GetParent(page), page))
                answer = 1;
            else
                state->chosenSlot = slot;
        }
        SetWindowLongPtrW(page, DWLP_MSGRESULT, answer);
        return TRUE;
    }
    }
    return FALSE;
}

// Opens the key for reading when the session is not the one SelectEkey
// logged in to.
bool OpenStore(EkeySealChooserState& state)
{
    SealLoadRequest& request = *state.request;
    EkeyConnection& session = *state.session;
    // The shared session can be reused only if it already has the requested device selected.
    // Otherwise the devices are listed, the index is range-checked and the key is logged in to
    // with the PIN.
    bool loggedIn = state.request->sharedDevice && session.SelectedDevice() == request.deviceIndex &&
                    request.deviceIndex >= 0;
    if (!loggedIn) {
        if (session.ListDevices() != EkeyResult::Ok || request.deviceIndex < 0 ||
            request.deviceIndex >= session.DeviceCount())
            return false;
        EkeyConnectOutcome outcome = ConnectEkey(session, request.deviceIndex, state.pin, kEkeyWantLogin);
        if (outcome.result != EkeyResult::Ok)
            return false;
    }
    // The directory is read in both cases, because the slot names come from it.
    return session.ReadDirectory() == EkeyResult::Ok;
}

} // namespace

// Returns 1 when a seal was read into the request and 0 otherwise, with a message box for each
// failure except a cancel or a wrong password.
int ChooseEkeySeal(HWND owner, const char* pin, char* password, int minimum, int maximum, bool prompt, int slot,
                   SealLoadRequest& request)
{
    if (!password)
        return 0;
    EkeySealChooserState state;
    state.owner = owner;
    // An empty PIN is passed on as no PIN at all.
    state.pin = pin && *pin ? pin : nullptr;
    state.password = password;
    state.minimum = minimum;
    state.maximum = maximum;
    state.request = &request;
    state.session = request.sharedDevice;
    if (!state.session) {
        state.ownedSession.reset(new EkeyConnection(request.ekeyKind));
        state.session = state.ownedSession.get();
    }
    if (request.accessMethod != kEkeyInterfaceVendor && request.accessMethod != kEkeyInterfacePkcs11) {
        ShowCommonMessage(owner, kStrNotLoggedIn, kPackageCaptionNumber, MB_OK | MB_ICONASTERISK);
        return 0;
    }
    PlatformString opening = CommonString(kStrOpeningKey);
    state.progress.ShowProgress(owner, opening.get());
    state.storeOpen = OpenStore(state);
    state.progress.HideProgress();
    if (!state.storeOpen) {
        ShowCommonMessage(owner, kStrStoreFailed, kPackageCaptionNumber, MB_OK | MB_ICONASTERISK);
        return 0;
    }
    int count = 0;
    for (int i = 0; i < kSealDirectoryEntries; ++i) {
        std::u16string name;
        if (state.session->SealName(i, name) == EkeyResult::Ok && !name.empty()) {
            ++count;
            state.lastSlot = i;
        }
    }
    if (count == 0) {
        ShowCommonMessage(owner, kStrNoSeals, kPackageCaptionNumber, MB_OK | MB_ICONASTERISK);
        return 0;
    }
    // The list appears when asked for, or when no slot is given and there is more than one seal.
    // With one seal and no slot, lastSlot is that seal: a key whose only seal is in slot 2 reads
    // slot 2 directly.
    if (prompt || (slot < 0 && count > 1)) {
        PlatformString caption = CommonString(kStrListCaption);
        std::vector<SealDialogPage> pages = {
            {IDD_CMN_PAGE_SEALLIST, kStrListTitle, ListPageProc, reinterpret_cast<LPARAM>(&state)}};
        INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&controls);
        return ShowTabbedDialog(owner, 1, caption.get(), pages) == IDOK && state.chosenSlot >= 0 ? 1 : 0;
    }
    if (slot < 0)
        slot = state.lastSlot;
    std::u16string name;
    // A slot given by the caller must be in range and named; a negative slot only reaches here
    // after being replaced by lastSlot.
    if (slot >= kSealDirectoryEntries || state.session->SealName(slot, name) != EkeyResult::Ok || name.empty()) {
        ShowCommonMessage(owner, kStrBadSlot, kPackageCaptionNumber, MB_OK | MB_ICONASTERISK);
        return 0;
    }
    return ReadSlot(state, slot, owner, nullptr) ? 1 : 0;
}
