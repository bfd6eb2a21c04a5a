// One seal read from a USB key without a dialog: the key chosen when it is
// the only one plugged in, the connect procedure with the PIN the caller
// passed, the key's flags, its seal directory and the chosen package opened
// with the seal password.  What the EKEY seal preparation runs when it
// shows no user interface, and what the dialogs replace when it does.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "seals/EkeyConnection.h"
#include "seals/PackageFormat.h"

// String numbers of the shared resource library reported on the way.
constexpr UINT kEkeyMsgSelectKey = 45;     // more than one key: the user must choose
constexpr UINT kEkeyMsgDriverFailed = 49;  // the kind's module does not load
constexpr UINT kEkeyMsgNoSealPassword = 52;
constexpr UINT kEkeyMsgStoreFailed = 65;   // the seal directory cannot be read
constexpr UINT kEkeyMsgNoSeals = 66;
constexpr UINT kEkeyMsgBadSealIndex = 67;
constexpr UINT kEkeyMsgReadSealFailed = 69; // the package could not be read (key pulled out)

struct EkeySealRequest {
    int kind = 0;
    const char* pin = nullptr;      // ANSI; null: none was passed (only a PIN pad can log in)
    const char* password = nullptr; // the seal password, ANSI
    int sealIndex = -1;             // -1: the only seal on the key
};

struct EkeySealLoad {
    std::vector<uint8_t> image;      // the package's image bytes
    SealPackageHeader info = {};     // the package's header (version-2 layout)
    std::u16string keySerial;
    std::u16string keyHolder;
    std::string authorisedUser;      // ANSI, code page 936
    uint32_t keyFlags = 0;
    EkeyInterface interfaceType = kEkeyInterfaceNone;
    int sealIndex = -1;
};

struct EkeySealOutcome {
    EkeyResult result = EkeyResult::Ok;
    UINT message = 0;  // resource string to show, 0 on success
    int packageResult = kPackageOpened;
};

// Reads the seal; on failure `load` is left empty and the outcome names the
// message.  Nothing is written to the key.
EkeySealOutcome LoadEkeySeal(const EkeySealRequest& request, EkeySealLoad& load);
