// The seal package reader and the key records.  The first byte picks:
//   0  ReadPackage without a password check (the trusted open)
//   1  ReadPackage with the password "secret1"
// (modes 0 and 1 with bit 7 of the first byte set: the package's checksum
// is made right first, so that mutations reach the header behind it)
//   2  ReadSealDirectory of the rest (wide or narrow by its size), then the
//      names, the unit lists and the assembly of every entry from units cut
//      out of the input by a small length table
//   3  CheckKeyInformation, with and without a token serial
// The platform's code-page rules are replaced by Latin-1 ones: the fuzz
// build has no code pages, and the readers only pass the bytes through.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "seals/KeyRecords.h"
#include "seals/PackageFormat.h"

namespace {

bool ToUtf16(const char* text, size_t length, uint32_t, std::u16string& out)
{
    out.assign(text, text + length);
    for (char16_t& c : out)
        c = static_cast<char16_t>(static_cast<uint8_t>(c));
    return true;
}

bool FromUtf16(const char16_t* text, size_t length, uint32_t, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < length; ++i) {
        if (text[i] > 0xFF)
            return false;
        out.push_back(static_cast<char>(text[i]));
    }
    return true;
}

void UpperAnsi(std::string& text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
}

const PackageTextRules kRules = {ToUtf16, FromUtf16, UpperAnsi};

// Units 22.. cut from the bytes after the directory: each is a 16-bit
// little-endian length, then that many bytes.
class CutUnits : public SealUnitReader {
public:
    CutUnits(const uint8_t* data, size_t size)
    {
        size_t at = 0;
        while (at + 2 <= size && units_.size() < 64) {
            size_t n = data[at] | (data[at + 1] << 8);
            at += 2;
            n = n < size - at ? n : size - at;
            units_.emplace_back(data + at, data + at + n);
            at += n;
        }
    }
    bool ReadUnit(uint32_t number, std::vector<uint8_t>& bytes) override
    {
        if (number < kUnitFirstSeal || number - kUnitFirstSeal >= units_.size())
            return false;
        bytes = units_[number - kUnitFirstSeal];
        return true;
    }

private:
    std::vector<std::vector<uint8_t>> units_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0] % 4;
    const bool fixChecksum = (data[0] & 0x80) != 0;
    ++data;
    --size;
    std::vector<uint8_t> fixed;
    if (fixChecksum && mode <= 1 && size >= kPackageHeaderV1) {
        fixed.assign(data, data + size);
        const uint32_t version = fixed[8] | (fixed[9] << 8) | (fixed[10] << 16) | (static_cast<uint32_t>(fixed[11]) << 24);
        const size_t at = PackageCrcOffset(version), start = PackageScrambleOffset(version);
        if (at && start) {
            const uint32_t crc = Crc32(fixed.data() + start, fixed.size() - start);
            for (int i = 0; i < 4; ++i)
                fixed[at + i] = static_cast<uint8_t>(crc >> (8 * i));
        }
        data = fixed.data();
    }
    volatile size_t sink = 0;
    switch (mode) {
    case 0:
    case 1: {
        std::vector<uint8_t> image;
        SealPackageHeader info;
        int result = ReadPackage(data, size, mode == 1 ? "secret1" : nullptr, 936, kRules, image, info);
        if (result == kPackageOpened) {
            sink += image.size() + PackageSealName(info).size() + PackageOwnerName(info).size() +
                    PackageSerial(info).size() + PackageDigestText(info).size();
        } else if (!image.empty()) {
            abort(); // a failed open hands out no image
        }
        break;
    }
    case 2: {
        const size_t directorySize = size >= kSealDirectoryWideSize ? kSealDirectoryWideSize
                                                                   : size >= kSealDirectoryNarrowSize
                                                                         ? kSealDirectoryNarrowSize
                                                                         : size;
        std::vector<uint8_t> raw(data, data + directorySize);
        SealDirectory directory;
        if (ReadSealDirectory(&raw, 936, kRules, directory)) {
            CutUnits units(data + directorySize, size - directorySize);
            sink += static_cast<size_t>(SealDirectoryCount(directory));
            for (int i = -1; i <= kSealDirectoryEntries; ++i) {
                sink += SealDirectoryName(directory, i).size() + SealDirectoryUnits(directory, i).size();
                std::vector<uint8_t> package;
                if (AssembleSeal(directory, i, units, package))
                    sink += package.size();
            }
        }
        break;
    }
    case 3: {
        const std::string serial = "0123ABCD";
        sink += CheckKeyInformation(data, size, nullptr, kRules);
        sink += CheckKeyInformation(data, size, &serial, kRules);
        if (size >= kKeyInformationSize) {
            KeyInformationRecord record;
            memcpy(&record, data, sizeof(record));
            sink += KeyInformationUser(record).size();
        }
        break;
    }
    }
    (void)sink;
    return 0;
}
