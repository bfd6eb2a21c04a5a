// The seal dialogs: the message box, the password and new-password pages,
// the USB key selection, the local seal package chooser and the choice of a
// seal stored on a key.  Every dialog is made from a template of the shared
// resource library in the layer's UI font, with its texts from the
// library's strings, and every dialog window goes through
// PrepareSealDialog when it is initialised.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "seals/EkeyConnection.h"
#include "seals/PackageFormat.h"

// What a caller asks of the seal dialogs and what they hand back.  Lives on
// the caller's stack for one preparation; the UI thread alone uses it.
struct SealLoadRequest {
    // What to read from a key once its PIN is accepted.
    enum Flags : int {
        kWantSerial = 1 << 1,
        kWantHolder = 1 << 2,
        kWantUserName = 1 << 3,
        kWantOwnerAndUnit = 1 << 4,
        kLoginFlags = 1 << 0 | kWantHolder | kWantUserName | kWantOwnerAndUnit,
    };
    int flags = 0;
    int ekeyKind = 0;
    int deviceIndex = -1;        // the chosen key, -1 for none or cancelled
    std::string userName;        // the key's authorised user (code page 936)
    uint32_t keyFlags = 0;       // the flags word of the key information record
    std::u16string holderName;
    std::u16string keySerial;
    int accessMethod = 0;        // 0 not yet, 2 PKCS#11, 1 the vendor's library
    int accessDetail = 0;
    std::vector<uint8_t> sealData;  // the seal image bytes of the chosen package
    SealPackageHeader packageEntry = {};
    int sealSlot = -1;           // the slot the seal was read from
    // A key session the caller holds; the dialogs use it and leave it open.
    EkeyConnection* sharedDevice = nullptr;
    std::u16string ownerText;
    std::u16string unitText;
    int previousAttemptFailed = 0;
};

// Results of the dialogs that answer OK or Cancel.
enum SealDialogResult { kSealDialogOk = 1, kSealDialogCancelled = 2 };

// The one place every seal dialog window (frames, pages, message boxes, the
// package chooser) passes through while it is initialised: the white pages,
// the coloured message line, and the look the platform draws them with.
void PrepareSealDialog(HWND dialog);

// A message box from templates 20481-20487 (button groups 0-6 of `type`,
// with its icon and default button); the system message box for other
// groups and for any flag above 0xFFF.  The pressed button's id; 8 when the
// window was closed.  Asked for by the work of a LongOperation, the box is
// shown by the operation's calling thread (see SealDialogFrame.cpp for the
// thread rule).  It is also the presenter the product installs for the
// platform's message boxes (platform/TextWrappers.h).
int ShowMessage(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type);
// The same with string numbers of the resource library.
int ShowCommonMessage(HWND owner, UINT textNumber, UINT captionNumber, UINT type);

// One page of a tabbed dialog: its template, the string of its tab title,
// and its dialog procedure with the value WM_INITDIALOG receives.  A page
// answers kSealPageCommand (wParam: IDOK or IDCANCEL) through
// DWLP_MSGRESULT: 1 keeps the dialog open, 2 ends it as cancelled, 0 lets
// the button end it.
struct SealDialogPage {
    UINT templateId;
    UINT titleNumber;
    DLGPROC proc;
    LPARAM param;
};
constexpr UINT kSealPageCommand = WM_APP + 101;

// The frame of type 0 (OK), 1 or 2 (OK and Cancel) around its pages; the
// id of the button that closed it, 2 when the window was closed or the
// frame could not be made.
int ShowTabbedDialog(HWND owner, int type, const WCHAR* caption, const std::vector<SealDialogPage>& pages);

// Modes of the password dialog.
enum SealPasswordMode {
    kPasswordModeSeal = 0,      // the seal password
    kPasswordModeCheck = 1,     // the same with the alternative picture
    kPasswordModeNew = 3,       // a new password typed twice
};

// The password dialog: on OK the typed text (at most `maximum` characters)
// goes as ANSI into `buffer` (33 bytes).  The message line tells the
// minimum length, or that the previous password was wrong when the
// request says so.  1 OK, 2 cancelled (the buffer as it was).
int AskSealPassword(HWND owner, char* buffer, int minimum, int maximum, const WCHAR* caption,
                    const SealLoadRequest* request = nullptr, int mode = kPasswordModeSeal);

// Chooses a key of the request's kind and logs in to it with the PIN typed
// into `pin` (33 bytes; it starts with what the caller passed).  With one
// key present and a PIN passed (or a key with a PIN pad) it logs in without
// showing the dialog.  1 when the key is open and logged in (the request
// holds what its flags asked for), 2 cancelled or failed (with its message
// shown).  The key session is the request's shared one when given.
int SelectEkey(HWND owner, char* pin, int minimum, int maximum, const WCHAR* caption, SealLoadRequest& request);

// Chooses a seal package file with a preview of its seal and types its
// password (into `password`, 33 bytes).  1 when the package opened (the
// request holds its image bytes and header), 2 cancelled.
int ChooseLocalSeal(HWND owner, char* password, int minimum, int maximum, SealLoadRequest& request);

// Reads a seal from the key SelectEkey opened (the request's shared
// session): the only seal, the given slot, or the one the user picks from
// the list (always the list when `prompt` is set).  Asks for the seal
// password when `password` is empty, three prompts at most.  1 success (the
// request holds the seal), 0 failure with its message shown.
int ChooseEkeySeal(HWND owner, const char* pin, char* password, int minimum, int maximum, bool prompt, int slot,
                   SealLoadRequest& request);
