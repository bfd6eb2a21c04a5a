// Seal packages as bytes: the two header layouts, CRC-32, the scrambling, the
// password digest of each version, reading (with or without the password)
// and writing.  Plain C++ with no Windows header: the few text rules that
// need the platform (code-page conversion, ANSI upper case) come in through
// PackageTextRules, which SealPackage.h fills with the system's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Results of opening a package.
enum PackageResult {
    kPackageOpened = 0,
    kPackageDamaged = 1,     // not a package, bad checksum, truncated
    kPackageBadPassword = 2, // wrong or unusable password
    kPackageNoImage = 3,     // the image could not be extracted (memory)
    kPackageBadVersion = 4,  // a version other than 0, 1 and 2
    kPackageTooShort = 5,    // fewer than 308 bytes
};

constexpr size_t kPackageHeaderV1 = 308; // versions 0 and 1
constexpr size_t kPackageHeaderV2 = 564; // version 2
constexpr size_t kPackageMinPassword = 6;
constexpr size_t kPackageMaxPassword = 32;
constexpr char kPackageMagic[] = "ZELOESP";

// The header in the version-2 layout: what the reader hands out for every
// version, and the layout of version-2 files.  Texts are NUL-terminated when
// they are shorter than their field; read them with the accessors below,
// which never run past a field.
struct SealPackageHeader {
    char magic[8];
    uint32_t version;
    uint32_t codePage;      // code page of converted texts: in records, the one the reader used
    uint32_t crc;           // CRC-32 as stored (0 in records made from versions 0 and 1)
    char16_t sealName[100]; // UTF-16
    char16_t ownerName[100];
    char passwordDigest[40]; // 32 upper-case hexadecimal characters
    char serial[50];         // ANSI
    uint8_t unused[2];
    uint8_t reserved[52];
};
static_assert(sizeof(SealPackageHeader) == kPackageHeaderV2, "version-2 header size");
static_assert(offsetof(SealPackageHeader, sealName) == 20 && offsetof(SealPackageHeader, ownerName) == 220 &&
                  offsetof(SealPackageHeader, passwordDigest) == 420 && offsetof(SealPackageHeader, serial) == 460 &&
                  offsetof(SealPackageHeader, reserved) == 512,
              "version-2 header offsets");

// The header of versions 0 and 1 as it lies in the file.
struct SealPackageHeaderV1 {
    char magic[8];
    uint32_t version;
    uint32_t crc;
    char sealName[100]; // ANSI
    char ownerName[50];
    char passwordDigest[40];
    char serial[50];
    uint8_t reserved[52];
};
static_assert(sizeof(SealPackageHeaderV1) == kPackageHeaderV1, "version-0/1 header size");
static_assert(offsetof(SealPackageHeaderV1, sealName) == 16 && offsetof(SealPackageHeaderV1, ownerName) == 116 &&
                  offsetof(SealPackageHeaderV1, passwordDigest) == 166 &&
                  offsetof(SealPackageHeaderV1, serial) == 206 && offsetof(SealPackageHeaderV1, reserved) == 256,
              "version-0/1 header offsets");

// Field texts, never longer than their field.
std::u16string PackageSealName(const SealPackageHeader& header);
std::u16string PackageOwnerName(const SealPackageHeader& header);
std::string PackageSerial(const SealPackageHeader& header);
std::string PackageDigestText(const SealPackageHeader& header);

// The text rules the package formats need from the platform.
struct PackageTextRules {
    // ANSI text in `codePage` to UTF-16; false when it cannot be converted.
    bool (*toUtf16)(const char* text, size_t length, uint32_t codePage, std::u16string& out);
    // UTF-16 to ANSI text in `codePage`; false when a character has no
    // ANSI form there.
    bool (*fromUtf16)(const char16_t* text, size_t length, uint32_t codePage, std::string& out);
    // Upper-cases ANSI text in place with the system's ANSI rules.
    void (*upperAnsi)(std::string& text);
};

// CRC-32 of ISO 3309 / ITU-T V.42 (zlib's crc32 with a start of 0).
const uint32_t* Crc32Table();
uint32_t Crc32(const void* data, size_t length);

// Scrambles (or unscrambles: it is its own inverse) n bytes in place: byte i
// is XORed with the low byte of CRC table entry (n - 1 - i) mod 256.
void ScramblePackageRange(uint8_t* data, size_t length);

// Where the checksum is and where the scrambled range starts (16 for
// versions 0 and 1, 20 for version 2); 0 for other versions.
size_t PackageCrcOffset(uint32_t version);
size_t PackageScrambleOffset(uint32_t version);

// The password digest texts ("" when the rules give none).
//  Versions 0 and 1: the seal name (at most 149 characters, starting at
//  offset 16 of the plain header) followed by the owner name; over 239
//  characters gives no digest; surrounding white space is removed (nothing
//  left gives no digest); the password is appended and the whole text
//  upper-cased before it is digested.
std::string PackageDigestV1(const SealPackageHeaderV1& header, const std::string& password,
                            const PackageTextRules& rules);
//  Version 2: the names' UTF-16 bytes without terminators and the
//  password's ANSI bytes; over 511 bytes gives no digest.
std::string PackageDigestV2(const SealPackageHeader& header, const std::string& password);

// Opening.  `data` is never changed.  With `password` null the password is
// not checked (the password-free open of trusted callers); otherwise it must
// have 6 to 32 characters and give the stored digest.  `codePage` converts
// the names of versions 0 and 1 and must be one the rules accept.
// On success `image` holds the bytes after the header and `info` the header
// in the version-2 layout; on failure both are left empty.
int ReadPackage(const void* data, size_t length, const char* password, uint32_t codePage,
                const PackageTextRules& rules, std::vector<uint8_t>& image, SealPackageHeader& info);

// What a new package holds.
struct PackageContents {
    uint32_t version = 2;          // 0, 1 or 2
    std::u16string sealName;       // versions 0 and 1: at most 99 ANSI bytes; version 2: 100 characters
    std::u16string ownerName;      // versions 0 and 1: at most 49 ANSI bytes; version 2: 100 characters
    std::string serial;            // ANSI, at most 49 bytes
    std::string password;          // ANSI, 6 to 32 characters
    uint32_t codePage = 0;         // the ANSI code page of the names (versions 0 and 1; stored in version 2)
    std::vector<uint8_t> reserved; // at most 52 bytes, zero-filled
    std::vector<uint8_t> image;
};

// Builds a package; false with a reason in `error` when the contents do not
// fit the version (a name too long, a password out of range, a name that
// leaves no digest, a text that the code page cannot hold).
bool WritePackage(const PackageContents& contents, const PackageTextRules& rules, std::vector<uint8_t>& package,
                  std::string& error);
