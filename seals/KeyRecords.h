// The records an EKEY keeps beside its seal packages: the key information
// record and its check, the seal directory (wide and narrow forms) and the
// assembly of a package from the storage units the directory lists.  Plain
// C++ with no Windows header; the devices plug in through SealUnitReader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "seals/PackageFormat.h"

// Storage unit numbers.
constexpr uint32_t kUnitKeyInformation = 1;
constexpr uint32_t kUnitKeyHolder = 3;
constexpr uint32_t kUnitOwnerAndUnit = 10;
constexpr uint32_t kUnitSealDirectory = 21;
constexpr uint32_t kUnitFirstSeal = 22;

constexpr size_t kKeyInformationSize = 320;
constexpr size_t kKeyHolderSize = 50;
constexpr size_t kOwnerAndUnitSize = 210;
constexpr size_t kSealDirectoryWideSize = 1968;
constexpr size_t kSealDirectoryNarrowSize = 1008;
constexpr int kSealDirectoryEntries = 10;
constexpr int kSealUnitsPerEntry = 4;
constexpr char kSealDirectoryMagic[] = "ZELOMAG";

// The key information record (320 bytes).
struct KeyInformationRecord {
    char userName[252]; // ANSI, code page 936
    uint32_t flags;
    char checkText[64]; // 40 hexadecimal characters of VariantSha1
};
static_assert(sizeof(KeyInformationRecord) == kKeyInformationSize, "key information size");

// The user name of a key information record, never past its field.
std::string KeyInformationUser(const KeyInformationRecord& record);

// Whether a key information record is genuine: the VariantSha1 text of the
// user name, then (PKCS#11 keys, `tokenSerial` not null) the token serial in
// ANSI upper-cased with the rules, then "PLOVERHAVENS", equals the check
// text without regard to case.  Any size but 320 fails.
bool CheckKeyInformation(const void* record, size_t size, const std::string* tokenSerial,
                         const PackageTextRules& rules);

// The seal directory in its wide form, as it is held in memory.
struct SealDirectoryEntry {
    char16_t name[96]; // UTF-16; empty: no seal
    uint8_t units[4];  // storage units of the package in order, 0 ends; none listed: unit 22 + i
};
struct SealDirectory {
    char magic[8];
    SealDirectoryEntry entries[kSealDirectoryEntries];
};
static_assert(sizeof(SealDirectory) == kSealDirectoryWideSize, "wide directory size");

// The directory of a key without unit 21: the magic and ten empty entries.
SealDirectory EmptySealDirectory();

// Reads the raw unit 21 (null: the key has none) in its wide (1968 bytes) or
// narrow (1008 bytes) form; narrow names are converted from `codePage` and
// narrow entries without units get 22 + i.  False for any other size or a
// wrong magic.
bool ReadSealDirectory(const std::vector<uint8_t>* raw, uint32_t codePage, const PackageTextRules& rules,
                       SealDirectory& directory);

// The name of entry i (never past its field), "" when there is none.
std::u16string SealDirectoryName(const SealDirectory& directory, int index);
// Number of entries with a name.
int SealDirectoryCount(const SealDirectory& directory);
// The units entry i is stored in (at most four; unit 22 + i when none are
// listed); empty for an index out of range.
std::vector<uint32_t> SealDirectoryUnits(const SealDirectory& directory, int index);

// Where the units come from: a PKCS#11 token, a vendor key, or memory.
class SealUnitReader {
public:
    virtual ~SealUnitReader() = default;
    // The whole content of storage unit `number`; false when it is missing
    // or cannot be read.
    virtual bool ReadUnit(uint32_t number, std::vector<uint8_t>& bytes) = 0;
};

// The package of directory entry `index` (0..9): its units read in order and
// concatenated.  False for an index out of range, an entry without a name or
// a unit that cannot be read.  Open the result with OpenPackage and the seal
// password.
bool AssembleSeal(const SealDirectory& directory, int index, SealUnitReader& reader, std::vector<uint8_t>& package);
