// Choosing a local seal: the platform's open-file dialog with the resource
// library's extra template, a preview of the chosen package's seal, and its
// password typed in the same dialog.
#include "dialogs/SealDialogs.h"

#include <commctrl.h>
#include <commdlg.h>

#include "dialogs/SealSecrets.h"
#include "platform/FileDialogs.h"
#include "platform/Platform.h"
#include "resources/zelocmnres/CommonResourceIds.h"
#include "seals/SealImage.h"
#include "seals/SealPackage.h"

namespace {

// Numbers of strings in the resource library, read through CommonString; the filter's number goes
// through CommonFilterString, which also reports the filter's length.
constexpr UINT kStrTitle = 31;
constexpr UINT kStrFilter = 32;
constexpr UINT kStrOk = 12;
constexpr UINT kStrCancel = 2;
constexpr UINT kStrFileName = 13;
constexpr UINT kStrPreview = 38;
constexpr UINT kStrPasswordLabel = 39;
constexpr UINT kStrEnterPassword = 52;
constexpr UINT kStrWrongPassword = 36;

// Controls of the open-file dialog.
constexpr int kFileList = 1120;
constexpr int kFileNameLabel = 1090;
constexpr int kFileTypeLabel = 1089;
constexpr int kFileTypeCombo = 1136;
constexpr int kFileNameCombo = 1148;
constexpr int kFileNameEdit = 1152;

// Together with its procedure, each id names one subclass for SetWindowSubclass and
// RemoveWindowSubclass.
constexpr UINT_PTR kOpenDialogSubclass = 1;
constexpr UINT_PTR kPreviewSubclass = 2;

// One local seal choice; on the caller's stack for the call, used by the UI
// thread alone.
struct LocalSealDialogState {
    SealLoadRequest* request = nullptr;
    // Bounds on the typed password length in characters; ChooseLocalSeal overwrites both after
    // checking that maximum is 1 to 32 and minimum is not above it.
    int minimum = 6;
    int maximum = 32;
    // The caller's buffer: Layout reads it to fill the edit, and Confirm writes it only when the
    // package opened.
    char* password = nullptr;
    HWND hook = nullptr;   // the child dialog of the extra template
    HWND dialog = nullptr; // the open-file dialog
    // The path LoadPreview last read from the dialog.
    std::u16string path;
    // Valid only when the package at `path` opened without its password and its image decoded;
    // this gates both the OK button and Confirm.
    SealImage preview;
    // The header from that same open, the source of the names PaintPreview draws.
    SealPackageHeader previewInfo = {};
};

// Searches only the open-file dialog's direct children, so the extra template's controls are found
// this way only after Layout has moved them there.
HWND Item(LocalSealDialogState& state, int id)
{
    return GetDlgItem(state.dialog, id);
}

// Converts the window's screen rectangle to the parent's client coordinates; MapWindowPoints with
// a count of 2 converts both the top-left and bottom-right corners.
RECT RectIn(HWND window, HWND parent)
{
    RECT r = {};
    GetWindowRect(window, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void SetMessage(LocalSealDialogState& state, const WCHAR* text)
{
    // A null text clears the message line.
    SetWindowTextW(Item(state, IDC_CMN_MESSAGE), text ? text : u"");
}

void CheckOk(LocalSealDialogState& state)
{
    int length = GetWindowTextLengthW(Item(state, IDC_CMN_PASSWORD_EDIT));
    // Example: with minimum 6 and maximum 32, a 5-character password keeps OK disabled and 6
    // enables it, but only while a preview is shown.
    bool ok = state.preview.IsValid() && length >= state.minimum && length <= state.maximum;
    EnableWindow(GetDlgItem(state.dialog, IDOK), ok ? TRUE : FALSE);
}

// Reads the seal image of the package at the dialog's current path, without
// its password, for the preview.
void LoadPreview(LocalSealDialogState& state)
{
    WCHAR path[MAX_PATH] = {};
    // Gives the path of the current selection or of the typed name, at most MAX_PATH characters.
    SendMessageW(state.dialog, CDM_GETFILEPATH, MAX_PATH, reinterpret_cast<LPARAM>(path));
    state.path = path;
    // Everything is cleared before reading, so any failure below leaves no preview and a disabled
    // OK.
    state.preview.Clear();
    state.previewInfo = {};
    SetMessage(state, u"");
    // Write sharing lets a package that another program holds open still be read.
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        LARGE_INTEGER size = {};
        // Packages are small: anything past 16 MiB is not one.
        if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < (16 << 20)) {
            // Below 16 MiB, the size fits the DWORD that ReadFile takes.
            std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
            DWORD got = 0;
            // A short read counts as failure, just like an error.
            if (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size()) {
                std::vector<uint8_t> image;
                // Any result other than kPackageOpened leaves the preview cleared.
                if (OpenPackageWithoutPassword(bytes.data(), bytes.size(), image, PackageCodePage(PlatformCodePage()),
                                               state.previewInfo) == kPackageOpened)
                    DecodeSealImage(image.data(), image.size(), state.preview);
            }
        }
        CloseHandle(file);
    }
    // Runs on failure too, so OK and the preview area drop a previous package's image.
    CheckOk(state);
    InvalidateRect(Item(state, IDC_CMN_PREVIEW), nullptr, TRUE);
}

// A negative lfHeight asks for character height in pixels; at 96 dpi, 10 points gives MulDiv(10,
// 96, 72) = 13, so -13.
HFONT MakeFont(HDC dc, int points, int weight)
{
    LOGFONTW font = {};
    font.lfHeight = -MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72);
    font.lfWeight = weight;
    font.lfCharSet = PlatformCharset();
    std::u16string face = PlatformUiFontName();
    lstrcpynW(font.lfFaceName, face.c_str(), LF_FACESIZE);
    return CreateFontIndirectW(&font);
}

void PaintPreview(HWND window, HDC dc, const LocalSealDialogState& state)
{
    RECT client;
    GetClientRect(window, &client);
    // The background is filled here every time, because PreviewProc suppresses erasing.
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (!state.preview.IsValid())
        return;
    RECT inner = client;
    InflateRect(&inner, -10, -10);
    SetBkMode(dc, TRANSPARENT);
    HFONT bold = MakeFont(dc, 10, FW_BOLD);
    HGDIOBJ old = SelectObject(dc, bold);
    std::u16string name = PackageSealName(state.previewInfo);
    std::u16string owner = PackageOwnerName(state.previewInfo);
    // Names take two 20-pixel rows, 10 to 30 and 40 to 60 below the top; the image starts at 70.
    RECT line = {inner.left, client.top + 10, inner.right, client.top + 30};
    DrawTextW(dc, name.c_str(), -1, &line, DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    line.top = client.top + 40;
    line.bottom = client.top + 60;
    DrawTextW(dc, owner.c_str(), -1, &line, DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    SelectObject(dc, old);
    DeleteObject(bold);

    // The image, as large as it fits with its proportions, anchored at the
    // top left of the space below the names.
    int areaW = inner.right - inner.left;
    // The space between 70 below the top and the inner rectangle's bottom, 10 pixels above the
    // client edge.
    int areaH = inner.bottom - (client.top + 70);
    const SealImage& image = state.preview;
    if (areaW <= 0 || areaH <= 0)
        return;
    // Width-fitted first: a 200x100 image in a 180x150 area gets h = 100*180/200 = 90, so 180x90;
    // a 100x200 image gives h = 360, over 150, so h = 150 and w = 100*150/200 = 75.
    int w = areaW;
    int h = static_cast<int>(static_cast<long long>(image.height) * areaW / image.width);
    if (h > areaH) {
        h = areaH;
        w = static_cast<int>(static_cast<long long>(image.width) * areaH / image.height);
    }
    std::vector<DWORD> pixels(static_cast<size_t>(image.width) * image.height);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint8_t* p = &image.rgb[i * 3];
        // Three bytes per pixel become 0x00RRGGBB, the layout a 32-bit BI_RGB bitmap uses, with
        // blue in the low byte.
        pixels[i] = (static_cast<DWORD>(p[0]) << 16) | (static_cast<DWORD>(p[1]) << 8) | p[2];
    }
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = image.width;
    // A negative height marks the rows as top-down, so the first row of `rgb` is drawn at the top.
    info.bmiHeader.biHeight = -image.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // HALFTONE averages pixels when the image is shrunk instead of dropping them.
    SetStretchBltMode(dc, HALFTONE);
    StretchDIBits(dc, inner.left, client.top + 70, w, h, 0, 0, image.width, image.height, pixels.data(), &info,
                  DIB_RGB_COLORS, SRCCOPY);
    // The preview word, large and light grey, centred over the drawn image only.
    HFONT mark = MakeFont(dc, 28, 800);
    old = SelectObject(dc, mark);
    SetTextColor(dc, RGB(0xBB, 0xBB, 0xBB));
    PlatformString word = CommonString(kStrPreview);
    RECT across = {inner.left, client.top + 70, inner.left + w, client.top + 70 + h};
    DrawTextW(dc, word.get(), -1, &across, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
    SelectObject(dc, old);
    DeleteObject(mark);
}

LRESULT CALLBACK PreviewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    auto* state = reinterpret_cast<LocalSealDialogState*>(data);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        PaintPreview(window, dc, *state);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        // Reporting the erase as done leaves all background painting to PaintPreview.
        return 1;
    case WM_NCDESTROY:
        // WM_NCDESTROY is a window's last message, so the subclass and its pointer to the state go
        // with the window.
        RemoveWindowSubclass(window, PreviewProc, kPreviewSubclass);
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

// The open-file dialog itself: the moved controls of the extra template now
// talk to it.
LRESULT CALLBACK OpenDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    // After Layout has moved the extra template's controls onto this dialog, their notifications
    // arrive here instead of in HookProc.
    auto* state = reinterpret_cast<LocalSealDialogState*>(data);
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_CMN_PASSWORD_EDIT && HIWORD(wParam) == EN_CHANGE) {
            CheckOk(*state);
            return 0;
        }
        // Typing a file name: default handling runs first, then the preview follows the typed
        // path.
        if ((LOWORD(wParam) == kFileNameCombo && HIWORD(wParam) == CBN_EDITCHANGE) ||
            (LOWORD(wParam) == kFileNameEdit && HIWORD(wParam) == EN_CHANGE)) {
            LRESULT result = DefSubclassProc(window, message, wParam, lParam);
            LoadPreview(*state);
            return result;
        }
        break;
    case WM_CTLCOLORSTATIC:
        if (reinterpret_cast<HWND>(lParam) == Item(*state, IDC_CMN_MESSAGE)) {
            // The default handling supplies the background brush; only the text colour and mode
            // change, giving a blue message line.
            LRESULT brush = DefSubclassProc(window, message, wParam, lParam);
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, RGB(0x33, 0x33, 0xFF));
            SetBkMode(dc, TRANSPARENT);
            return brush;
        }
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(window, OpenDialogProc, kOpenDialogSubclass);
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

void MoveTo(HWND control, HWND parent, int x, int y, int w, int h)
{
    // Reparents first, so the position given is in the new parent's client coordinates.
    SetParent(control, parent);
    SetWindowPos(control, HWND_TOP, x, y, w, h, SWP_SHOWWINDOW);
}

void Layout(LocalSealDialogState& state)
{
    HWND dialog = state.dialog;
    HWND hook = state.hook;
    // Runs at CDN_INITDONE, when the dialog's controls exist; the subclass is set before the
    // controls move, so their first notifications are already handled.
    SetWindowSubclass(dialog, OpenDialogProc, kOpenDialogSubclass, reinterpret_cast<DWORD_PTR>(&state));
    PlatformString ok = CommonString(kStrOk);
    PlatformString cancel = CommonString(kStrCancel);
    PlatformString fileName = CommonString(kStrFileName);
    PlatformString passwordLabel = CommonString(kStrPasswordLabel);
    SetDlgItemTextW(dialog, IDOK, ok.get());
    SetDlgItemTextW(dialog, IDCANCEL, cancel.get());
    SetDlgItemTextW(dialog, kFileNameLabel, fileName.get());

    // Room for the preview on the right.
    HWND preview = GetDlgItem(hook, IDC_CMN_PREVIEW);
    RECT previewRect = RectIn(preview, hook);
    int previewWidth = previewRect.right - previewRect.left;
    RECT frame;
    GetWindowRect(dialog, &frame);
    RECT client;
    GetClientRect(dialog, &client);
    RECT list = RectIn(Item(state, kFileList), dialog);
    // Example: list right edge 400 and preview width 200 want 615; with a client right edge of 560
    // the frame widens by 55.
    int wanted = list.right + 5 + previewWidth + 10;
    if (wanted > client.right) {
        SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left + wanted - client.right, frame.bottom - frame.top,
                     SWP_NOMOVE | SWP_NOZORDER);
        GetClientRect(dialog, &client);
    }
    // The preview spans from 5 pixels right of the list to 10 pixels from the right edge, with the
    // list's top and height.
    MoveTo(preview, dialog, list.right + 5, list.top, client.right - 10 - (list.right + 5), list.bottom - list.top);
    SetWindowSubclass(preview, PreviewProc, kPreviewSubclass, reinterpret_cast<DWORD_PTR>(&state));

    // Cancel 15 pixels from the right edge, OK 10 pixels to its left.
    HWND okButton = GetDlgItem(dialog, IDOK);
    HWND cancelButton = GetDlgItem(dialog, IDCANCEL);
    RECT cancelRect = RectIn(cancelButton, dialog);
    int bw = cancelRect.right - cancelRect.left;
    int bh = cancelRect.bottom - cancelRect.top;
    // Example: client right 615 and button width 75 put Cancel at 525 and OK at 440.
    SetWindowPos(cancelButton, nullptr, client.right - 15 - bw, cancelRect.top, bw, bh, SWP_NOZORDER);
    SetWindowPos(okButton, nullptr, client.right - 15 - bw - 10 - bw, cancelRect.top, bw, bh, SWP_NOZORDER);

    // The password where the file type was.
    HWND typeLabel = Item(state, kFileTypeLabel);
    HWND typeCombo = Item(state, kFileTypeCombo);
    RECT labelRect = RectIn(typeLabel, dialog);
    RECT comboRect = RectIn(typeCombo, dialog);
    // The file type controls are hidden, and the password label and edit take their places.
    ShowWindow(typeLabel, SW_HIDE);
    ShowWindow(typeCombo, SW_HIDE);
    HWND label = GetDlgItem(hook, IDC_CMN_PASSWORD_LABEL);
    HWND edit = GetDlgItem(hook, IDC_CMN_PASSWORD_EDIT);
    HWND line = GetDlgItem(hook, IDC_CMN_MESSAGE);
    RECT editRect = RectIn(edit, hook);
    int editHeight = editRect.bottom - editRect.top;
    MoveTo(label, dialog, labelRect.left, labelRect.top, labelRect.right - labelRect.left,
           labelRect.bottom - labelRect.top);
    SetWindowTextW(label, passwordLabel.get());
    MoveTo(edit, dialog, comboRect.left, comboRect.top, comboRect.right - comboRect.left, editHeight);
    // The edit accepts at most `maximum` characters.
    SendMessageW(edit, EM_LIMITTEXT, static_cast<WPARAM>(state.maximum), 0);
    // Filled with the password passed in; the converted copy is wiped once the edit holds it.
    std::u16string typed = AnsiToText(state.password);
    SetWindowTextW(edit, typed.c_str());
    WipeText(typed);
    // The message line sits 10 pixels below the edit and is 80 pixels wider than the file type
    // combo.
    MoveTo(line, dialog, comboRect.left, comboRect.top + editHeight + 10, comboRect.right - comboRect.left + 80,
           editHeight);
    SetWindowTextW(line, u"");
    // The extra template's own area is empty now.
    SetWindowPos(hook, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER);

    // Centred on the work area.
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(dialog, &frame);
    // Centring example: a work area from 0 to 1920 and a frame 700 wide give x = 610.
    int x = work.left + (work.right - work.left - (frame.right - frame.left)) / 2;
    int y = work.top + (work.bottom - work.top - (frame.bottom - frame.top)) / 2;
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // Sets the first OK state from the password and the preview.
    CheckOk(state);
}

// The user confirmed: the package must open with the typed password.
bool Confirm(LocalSealDialogState& state)
{
    // The file confirmed is the one the preview shows, whichever way the
    // dialog was confirmed.
    LoadPreview(state);
    // Returning false keeps the dialog open, because HookProc reports a nonzero result for
    // CDN_FILEOK.
    if (!state.preview.IsValid()) {
        PlatformString message = CommonString(kPackageMsgDamaged);
        SetMessage(state, message.get());
        return false;
    }
    HWND edit = Item(state, IDC_CMN_PASSWORD_EDIT);
    WCHAR text[40] = {};
    // At most 32 characters plus the terminator are read.
    GetWindowTextW(edit, text, 33);
    char secret[SealSecretSize] = {};
    TextToAnsiSecret(text, 32, secret);
    // The wide copy is wiped as soon as it has been converted.
    SecureZeroMemory(text, sizeof(text));
    if (!secret[0]) {
        PlatformString message = CommonString(kStrEnterPassword);
        SetMessage(state, message.get());
        SetFocus(edit);
        return false;
    }
    WCHAR path[MAX_PATH] = {};
    SendMessageW(state.dialog, CDM_GETFILEPATH, MAX_PATH, reinterpret_cast<LPARAM>(path));
    std::vector<uint8_t> image;
    SealPackageHeader info = {};
    UINT number = 0;
    // kPackageNoMessages lets this dialog show the error itself; `number` receives a message
    // number for failures that have one.
    int result = OpenPackageFile(state.dialog, path, secret, PackageCodePage(PlatformCodePage()), image, info,
                                 kPackageNoMessages, nullptr, &number);
    if (result == kPackageOpened) {
        // Only on success do the password go to the caller's buffer and the image and header go to
        // the request; swap hands over the image without copying it.
        memcpy(state.password, secret, sizeof(secret));
        SecureZeroMemory(secret, sizeof(secret));
        state.request->sealData.swap(image);
        state.request->packageEntry = info;
        return true;
    }
    SecureZeroMemory(secret, sizeof(secret));
    if (result == kPackageBadPassword) {
        PlatformString message = CommonString(kStrWrongPassword);
        SetMessage(state, message.get());
        // The edit is cleared for a new try, which also disables OK through CheckOk.
        SetWindowTextW(edit, u"");
        SetFocus(edit);
        return false;
    }
    // Falls back to the damaged-package message when no message number was reported.
    PlatformString message = CommonString(number ? number : kPackageMsgDamaged);
    SetMessage(state, message.get());
    return false;
}

UINT_PTR CALLBACK HookProc(HWND hook, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null until WM_INITDIALOG stores the state, so the later cases check it.
    auto* state = reinterpret_cast<LocalSealDialogState*>(GetWindowLongPtrW(hook, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        auto* request = reinterpret_cast<OPENFILENAMEW*>(lParam);
        state = reinterpret_cast<LocalSealDialogState*>(request->lCustData);
        SetWindowLongPtrW(hook, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
        state->hook = hook;
        // The hook's parent is the open-file dialog itself.
        state->dialog = GetParent(hook);
        PrepareSealDialog(hook);
        return TRUE;
    }
    case WM_COMMAND:
        // The password edit keeps telling the window it was made in.
        if (state && LOWORD(wParam) == IDC_CMN_PASSWORD_EDIT && HIWORD(wParam) == EN_CHANGE) {
            CheckOk(*state);
            return TRUE;
        }
        break;
    case WM_NOTIFY: {
        if (!state)
            break;
        auto* notice = reinterpret_cast<OFNOTIFYW*>(lParam);
        switch (notice->hdr.code) {
        case CDN_INITDONE:
            Layout(*state);
            break;
        case CDN_SELCHANGE:
        case CDN_FOLDERCHANGE:
            LoadPreview(*state);
            break;
        case CDN_FILEOK:
            // A nonzero DWLP_MSGRESULT refuses the OK and keeps the dialog open; 0 lets it close.
            SetWindowLongPtrW(hook, DWLP_MSGRESULT, Confirm(*state) ? 0 : 1);
            return TRUE;
        }
        break;
    }
    }
    return FALSE;
}

} // namespace

int ChooseLocalSeal(HWND owner, char* password, int minimum, int maximum, SealLoadRequest& request)
{
    HMODULE library = PlatformResourceLibrary();
    // Bad arguments or a missing resource library end the call as a cancel, without any dialog.
    if (!password || !library || maximum < 1 || maximum > 32 || minimum > maximum)
        return kSealDialogCancelled;
    LocalSealDialogState state;
    state.request = &request;
    state.minimum = minimum;
    state.maximum = maximum;
    state.password = password;
    PlatformString title = CommonString(kStrTitle);
    int filterLength = 0;
    PlatformString filter = CommonFilterString(kStrFilter, &filterLength);
    FileDialogRequest dialog;
    dialog.owner = owner;
    dialog.title = title.get();
    dialog.filter = filter.get();
    dialog.filterLength = filterLength;
    // The hook and template flags bring in HookProc and the library's extra template; the dialog
    // accepts only existing files.
    dialog.flags = OFN_HIDEREADONLY | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_FILEMUSTEXIST | OFN_EXPLORER;
    dialog.hook = HookProc;
    dialog.templateInstance = library;
    dialog.templateName = MAKEINTRESOURCEW(IDD_CMN_OPENSEAL_EXTRA);
    dialog.customData = reinterpret_cast<LPARAM>(&state);
    PlatformString path = OpenFileDialog(dialog);
    // Success needs both a path and the seal data that only Confirm puts into the request.
    if (!path || request.sealData.empty())
        return kSealDialogCancelled;
    return kSealDialogOk;
}
