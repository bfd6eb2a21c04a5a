// Opening seal packages with the system's text rules: from bytes, with or
// without the password, and from a file with the reader's messages; the
// key records with the system's code pages.  The byte formats themselves are
// in PackageFormat.h and KeyRecords.h.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "seals/KeyRecords.h"
#include "seals/PackageFormat.h"

// String numbers of the shared resource library used by the package reader.
constexpr UINT kPackageMsgCaption = 33;
constexpr UINT kPackageMsgCannotRead = 34;
constexpr UINT kPackageMsgDamaged = 35;
constexpr UINT kPackageMsgBadPassword = 36;
constexpr UINT kPackageMsgBadVersion = 37;
constexpr UINT kPackageMsgNoMemory = 74;

// The system's text rules: MultiByteToWideChar / WideCharToMultiByte in the
// given code page (a text that does not survive the round trip is refused)
// and CharUpperBuff for the ANSI upper case.
const PackageTextRules& SystemPackageTextRules();

// The code page for the names of versions 0 and 1: `requested` when it is a
// valid code page, else the system ANSI code page.
UINT PackageCodePage(UINT requested);

// Opens package bytes; see PackageResult.  `password` is ANSI (6 to 32
// characters).  `data` is not changed, so the same bytes can be tried again
// with another password.
int OpenPackage(const void* data, size_t length, const char* password, UINT codePage, std::vector<uint8_t>& image,
                SealPackageHeader& info);
// The same without the password check (results 0, 1, 3, 4, 5).
int OpenPackageWithoutPassword(const void* data, size_t length, std::vector<uint8_t>& image, UINT codePage,
                               SealPackageHeader& info);

// Which messages OpenPackageFile gives.
enum PackageMessageFlags : UINT {
    kPackageNoMessages = 0,
    kPackageShowMessages = 1,     // damaged, unreadable, unsupported, out of memory
    kPackagePasswordMessages = 2, // also the wrong password (with kPackageShowMessages)
};

// The message string for a result of OpenPackage: 0 for success, and for a
// wrong password unless password messages are asked for.
UINT PackageMessageNumber(int result, bool passwordMessages);

// Reads the whole file (read access, sharing read and write) and opens it
// with OpenPackage.  A file that cannot be opened or fully read gives 1 with
// message 34.  With kPackageShowMessages the message of the result is shown:
// written into `messageTarget` when it is a window, else in an information
// message box owned by `owner` and captioned with string 33.  The number of
// the message that belongs to the result (shown or not; 0 for none) goes to
// `messageNumber` when it is not null.
int OpenPackageFile(HWND owner, const WCHAR* path, const char* password, UINT codePage, std::vector<uint8_t>& image,
                    SealPackageHeader& info, UINT messageFlags, HWND messageTarget, UINT* messageNumber = nullptr);

// CheckKeyInformation with the token serial of a PKCS#11 key (null for vendor
// keys) converted to the system ANSI code page.
bool CheckKeyInformation(const void* record, size_t size, const WCHAR* tokenSerial);

// ReadSealDirectory with the narrow names converted from the text code page
// of the platform layer (the ANSI code page outside an initialisation).
bool ReadSealDirectory(const std::vector<uint8_t>* raw, SealDirectory& directory);
