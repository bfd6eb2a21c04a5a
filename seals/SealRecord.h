// One seal: the seal being placed (the pending seal of a PDF engine) or a
// seal read back from a document (an element of its seal list).  Where the
// seal came from, who signed it, how it prints, its image and position, the
// secrets typed for it, and for a stored seal where its signature object
// lies in the file and what the last verification found.
//
// Text fields are optional: a field that was never given differs from an
// empty one (the information text of a PDF seal writes a missing value as
// "无" and an empty one as nothing).  No Windows header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "seals/SealImage.h"

enum SealSource {
    kSealSourceUnclear = 0,
    kSealSourceLocalFile = 1,
    kSealSourceEkey = 2,
    kSealSourceUrl = 3,
    kSealSourceHandwriting = 4,
    kSealSourceKeyboardComment = 5,
    kSealSourceServer = 6,
};

// Results of adding a seal: the pending seal signed and stored in the
// document.  The engine reports them as they stand (Add: 0 success, 8 and 10
// with a message of their own).
enum SealAddResult {
    kSealAdded = 0,
    kSealAddNoDocument = 1,
    kSealAddNoPage = 3,
    kSealAddNoPassword = 4,
    kSealAddSigningFailed = 6,
    kSealAddEncrypted = 8,
    kSealAddFailed = 10,
};

enum SealPrintMode {
    kSealPrintAsIs = 0,
    kSealPrintGray = 1,
    kSealPrintNone = 2,
};

using SealText = std::optional<std::u16string>;

class SealRecord {
public:
    static constexpr size_t kSecretSize = 33; // 32 characters and the terminator
    static constexpr const char* kDefaultEkeyPin = "735184";

    SealRecord() { Clear(); }
    ~SealRecord();
    SealRecord(const SealRecord&) = delete;
    SealRecord& operator=(const SealRecord&) = delete;

    // Frees the texts and the image, wipes both secrets (the PIN becomes
    // "735184"), sets page to -1 and checkDocChange to 1 and every other
    // number to 0.
    void Clear();

    // Copies at most 32 characters into the password or the PIN.
    void SetPassword(const char* password);
    void SetEkeyPin(const char* pin);

    int source = kSealSourceUnclear;
    int ekeyKind = 0;
    SealText owner;
    SealText signer;
    SealText sealName;
    SealText sealSerial;
    SealText ekeyAuthorizedUser;
    SealText ekeySerial;
    SealText ekeyHolder; // read from the key; not stored in files
    SealText signTime;   // "%4d-%02d-%02d %02d:%02d:%02d", UTC
    int useCertificate = 0;
    int checkDocChange = 1;
    int printMode = kSealPrintAsIs;
    SealImage image;
    int page = -1;
    // Pending seal: left/top are the page-space point of the image's
    // top-left corner.  Stored seal: the widget's /Rect truncated (lower-left
    // x, lower-left y, upper-right x, upper-right y).
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    char ekeyPin[kSecretSize];
    char password[kSecretSize];
    int orderIndex = 0;
    int signatureObjectNumber = 0;
    uint32_t signatureObjectOffset = 0;
    uint32_t signatureObjectLength = 0;
    int declassified = 0;
    int verified = 0;
    // Whether the signing certificate is trusted (SealTrust, seals/SealTrust.h),
    // filled by a verification beside `verified`, which says only that the
    // bytes are intact and the signature verifies with its own certificate.
    int trust = 0;
    SealText certificateIssuer;
    SealText certificateSubject;
    int armed = 0;
    // Beside the verification result: 1 when the last verification found
    // the seal not bound to its own bytes or the file changed after its
    // signed bytes by anything but later seals of ours (the result is then
    // "document changed"), with the reason in words for tools and messages.
    int changedAfterSealing = 0;
    std::string changeReason;
    // A declassified seal: 1 when the last verification found it intact
    // with its declassification undone (only the state value and the grey
    // image switch differ from what it signed).  Its `verified` stays 0, as
    // its own signed bytes did change.
    int declassifiedIntact = 0;
};

// The words and texts of sources and print modes as PDF seals store them.
// Sources other than FILE, EKEY and URL have no stored word (null).
const char16_t* SealSourceWord(int source);
int SealSourceFromWord(const std::u16string& word);
const char16_t* SealPrintModeText(int printMode);
int SealPrintModeFromText(const std::u16string& text);

// The current UTC time as "%4d-%02d-%02d %02d:%02d:%02d".
std::u16string CurrentSealTime();
// True for a 19-character text of that shape (digits where the format has
// numbers, the separators as written).
bool IsSealTimeText(const std::u16string& text);
