#include "seals/KeyRecords.h"

#include <algorithm>
#include <cstring>

#include "seals/Digests.h"

namespace {

constexpr char kKeyCheckSalt[] = "PLOVERHAVENS";

std::string BoundedAnsi(const char* p, size_t limit)
{
    size_t n = 0;
    while (n < limit && p[n])
        ++n;
    return std::string(p, n);
}

} // namespace

std::string KeyInformationUser(const KeyInformationRecord& record)
{
    return BoundedAnsi(record.userName, sizeof(record.userName));
}

bool CheckKeyInformation(const void* record, size_t size, const std::string* tokenSerial,
                         const PackageTextRules& rules)
{
    if (!record || size != kKeyInformationSize)
        return false;
    KeyInformationRecord info;
    std::memcpy(&info, record, sizeof(info));
    std::string text = KeyInformationUser(info);
    if (tokenSerial) {
        std::string serial = *tokenSerial;
        if (rules.upperAnsi)
            rules.upperAnsi(serial);
        text += serial;
    }
    text += kKeyCheckSalt;
    std::string check = BoundedAnsi(info.checkText, sizeof(info.checkText));
    return DigestTextEquals(VariantSha1::TextOf(text.data(), text.size()), check);
}

SealDirectory EmptySealDirectory()
{
    SealDirectory directory = {};
    std::memcpy(directory.magic, kSealDirectoryMagic, sizeof(directory.magic));
    return directory;
}

bool ReadSealDirectory(const std::vector<uint8_t>* raw, uint32_t codePage, const PackageTextRules& rules,
                       SealDirectory& directory)
{
    directory = EmptySealDirectory();
    if (!raw)
        return true;
    const size_t size = raw->size();
    if ((size != kSealDirectoryWideSize && size != kSealDirectoryNarrowSize) ||
        std::memcmp(raw->data(), kSealDirectoryMagic, 7) != 0)
        return false;
    if (size == kSealDirectoryWideSize) {
        std::memcpy(&directory, raw->data(), sizeof(directory));
        std::memcpy(directory.magic, kSealDirectoryMagic, sizeof(directory.magic));
        return true;
    }
    // Narrow form: ten entries of a 96-byte ANSI name and four unit numbers.
    for (int i = 0; i < kSealDirectoryEntries; ++i) {
        const uint8_t* entry = raw->data() + 8 + 100 * i;
        SealDirectoryEntry& wide = directory.entries[i];
        std::string name = BoundedAnsi(reinterpret_cast<const char*>(entry), 96);
        std::u16string text;
        if (!name.empty() && rules.toUtf16 && rules.toUtf16(name.data(), name.size(), codePage, text))
            std::copy_n(text.data(), std::min<size_t>(text.size(), 96), wide.name);
        std::memcpy(wide.units, entry + 96, 4);
        if (wide.units[0] == 0)
            wide.units[0] = static_cast<uint8_t>(kUnitFirstSeal + i);
    }
    return true;
}

std::u16string SealDirectoryName(const SealDirectory& directory, int index)
{
    if (index < 0 || index >= kSealDirectoryEntries)
        return std::u16string();
    const char16_t* name = directory.entries[index].name;
    size_t n = 0;
    while (n < 96 && name[n])
        ++n;
    return std::u16string(name, n);
}

int SealDirectoryCount(const SealDirectory& directory)
{
    int count = 0;
    for (int i = 0; i < kSealDirectoryEntries; ++i)
        if (directory.entries[i].name[0])
            ++count;
    return count;
}

std::vector<uint32_t> SealDirectoryUnits(const SealDirectory& directory, int index)
{
    std::vector<uint32_t> units;
    if (index < 0 || index >= kSealDirectoryEntries)
        return units;
    const uint8_t* listed = directory.entries[index].units;
    for (int k = 0; k < kSealUnitsPerEntry && listed[k]; ++k)
        units.push_back(listed[k]);
    if (units.empty())
        units.push_back(kUnitFirstSeal + static_cast<uint32_t>(index));
    return units;
}

bool AssembleSeal(const SealDirectory& directory, int index, SealUnitReader& reader, std::vector<uint8_t>& package)
{
    package.clear();
    if (SealDirectoryName(directory, index).empty())
        return false;
    std::vector<uint8_t> assembled;
    for (uint32_t unit : SealDirectoryUnits(directory, index)) {
        std::vector<uint8_t> part;
        if (!reader.ReadUnit(unit, part))
            return false;
        assembled.insert(assembled.end(), part.begin(), part.end());
    }
    package.swap(assembled);
    return true;
}
