// Key records: the key information check against the independent writer, the
// seal directory in both forms, and packages assembled from storage units.
#include "support/ZeloTest.h"

#include <cstring>
#include <map>

#include "seals/KeyRecords.h"
#include "seals/SealPackage.h"
#include "tests/seals/PackageFixtures.h"

namespace {

std::vector<uint8_t> ReferenceKeyInformation(const std::string& user, uint32_t flags, const char* serial)
{
    zelotest::ScratchDir dir("keyinfo-reference");
    std::string out = dir.HostFile("keyinfo.bin");
    std::string command = "python3 '" + zelotest::SourceDir() + "/tests/seals/package_reference.py' keyinfo '" +
                          out + "' '" + user + "' " + std::to_string(flags);
    if (serial)
        command += std::string(" '") + serial + "'";
    EXPECT_EQ(zelotest::RunHostCommand(command), 0) << command;
    return zelotest::ReadHostFile(out);
}

TEST(KeyInformation, CheckAgainstIndependentWriter)
{
    // A PKCS#11 key: the token serial is part of the check, upper-cased.
    std::vector<uint8_t> pkcs11 = ReferenceKeyInformation("王五", 16, "0a1b2c3d4e5f6789");
    ASSERT_EQ(pkcs11.size(), 320u);
    KeyInformationRecord record;
    std::memcpy(&record, pkcs11.data(), sizeof(record));
    EXPECT_EQ(KeyInformationUser(record), "\xCD\xF5\xCE\xE5");
    EXPECT_EQ(record.flags, 16u);
    EXPECT_TRUE(CheckKeyInformation(pkcs11.data(), pkcs11.size(), u"0a1b2c3d4e5f6789"));
    EXPECT_TRUE(CheckKeyInformation(pkcs11.data(), pkcs11.size(), u"0A1B2C3D4E5F6789"));
    EXPECT_FALSE(CheckKeyInformation(pkcs11.data(), pkcs11.size(), u"0A1B2C3D4E5F6788"));
    EXPECT_FALSE(CheckKeyInformation(pkcs11.data(), pkcs11.size(), static_cast<const WCHAR*>(nullptr)));

    // A vendor key: no serial.
    std::vector<uint8_t> vendor = ReferenceKeyInformation("Key User", 0, nullptr);
    EXPECT_TRUE(CheckKeyInformation(vendor.data(), vendor.size(), static_cast<const WCHAR*>(nullptr)));
    EXPECT_FALSE(CheckKeyInformation(vendor.data(), vendor.size(), u"1"));

    // The check text is compared without regard to case.
    std::vector<uint8_t> lower = vendor;
    for (size_t i = 256; i < 296; ++i)
        lower[i] = static_cast<uint8_t>(tolower(lower[i]));
    EXPECT_NE(lower, vendor);
    EXPECT_TRUE(CheckKeyInformation(lower.data(), lower.size(), static_cast<const WCHAR*>(nullptr)));

    // A changed name, a check text without terminator, other sizes.
    std::vector<uint8_t> renamed = vendor;
    renamed[0] = 'k';
    EXPECT_FALSE(CheckKeyInformation(renamed.data(), renamed.size(), static_cast<const WCHAR*>(nullptr)));
    std::vector<uint8_t> noNul = vendor;
    std::memset(noNul.data() + 296, 'A', 24);
    EXPECT_FALSE(CheckKeyInformation(noNul.data(), noNul.size(), static_cast<const WCHAR*>(nullptr)));
    std::vector<uint8_t> longer = vendor;
    longer.push_back(0);
    EXPECT_FALSE(CheckKeyInformation(longer.data(), longer.size(), static_cast<const WCHAR*>(nullptr)));
    EXPECT_FALSE(CheckKeyInformation(vendor.data(), 319, static_cast<const WCHAR*>(nullptr)));
    EXPECT_FALSE(CheckKeyInformation(nullptr, 320, static_cast<const WCHAR*>(nullptr)));
}

std::vector<uint8_t> WideDirectory(const std::vector<std::pair<std::u16string, std::vector<uint8_t>>>& entries)
{
    std::vector<uint8_t> raw(kSealDirectoryWideSize, 0);
    std::memcpy(raw.data(), "ZELOMAG", 8);
    for (size_t i = 0; i < entries.size(); ++i) {
        std::memcpy(raw.data() + 8 + 196 * i, entries[i].first.data(), entries[i].first.size() * 2);
        std::memcpy(raw.data() + 200 + 196 * i, entries[i].second.data(), entries[i].second.size());
    }
    return raw;
}

TEST(SealDirectory, FormsAndFailures)
{
    // No unit 21: an empty directory, no seals.
    SealDirectory directory;
    ASSERT_TRUE(ReadSealDirectory(nullptr, directory));
    EXPECT_EQ(SealDirectoryCount(directory), 0);
    EXPECT_EQ(std::string(directory.magic), "ZELOMAG");

    // Wide form as stored.
    std::vector<uint8_t> wide = WideDirectory({{u"公章", {}}, {u"", {}}, {u"合同章", {30, 31, 0, 29}}});
    ASSERT_TRUE(ReadSealDirectory(&wide, directory));
    EXPECT_EQ(SealDirectoryCount(directory), 2);
    EXPECT_EQ(SealDirectoryName(directory, 0), u"公章");
    EXPECT_EQ(SealDirectoryName(directory, 2), u"合同章");
    EXPECT_EQ(SealDirectoryUnits(directory, 0), std::vector<uint32_t>{22});
    EXPECT_EQ(SealDirectoryUnits(directory, 2), (std::vector<uint32_t>{30, 31}));

    // Narrow form: names in code page 936; the fifth entry has no units.
    std::vector<uint8_t> narrow(kSealDirectoryNarrowSize, 0);
    std::memcpy(narrow.data(), "ZELOMAG", 8);
    std::memcpy(narrow.data() + 8, "Seal A", 6);
    narrow[8 + 96] = 25;
    narrow[8 + 97] = 23;
    std::memcpy(narrow.data() + 8 + 400, "\xB9\xAB\xD5\xC2", 4); // 公章
    ASSERT_TRUE(ReadSealDirectory(&narrow, 936, SystemPackageTextRules(), directory));
    EXPECT_EQ(SealDirectoryCount(directory), 2);
    EXPECT_EQ(SealDirectoryName(directory, 0), u"Seal A");
    EXPECT_EQ(SealDirectoryUnits(directory, 0), (std::vector<uint32_t>{25, 23}));
    EXPECT_EQ(SealDirectoryName(directory, 4), u"公章");
    EXPECT_EQ(SealDirectoryUnits(directory, 4), std::vector<uint32_t>{26});

    // Names that fill their fields stay inside them.
    std::vector<uint8_t> full = WideDirectory({{std::u16string(96, u'x'), {22}}, {u"y", {}}});
    ASSERT_TRUE(ReadSealDirectory(&full, directory));
    EXPECT_EQ(SealDirectoryName(directory, 0), std::u16string(96, u'x'));
    std::memset(narrow.data() + 8, 'n', 96);
    ASSERT_TRUE(ReadSealDirectory(&narrow, 936, SystemPackageTextRules(), directory));
    EXPECT_EQ(SealDirectoryName(directory, 0), std::u16string(96, u'n'));

    // The magic is compared cut at seven characters.
    wide[7] = 'X';
    EXPECT_TRUE(ReadSealDirectory(&wide, directory));
    wide[3] = 'X';
    EXPECT_FALSE(ReadSealDirectory(&wide, directory));
    for (size_t size : {0u, 8u, 1007u, 1009u, 1967u, 1969u}) {
        std::vector<uint8_t> raw(size, 0);
        if (size >= 8)
            std::memcpy(raw.data(), "ZELOMAG", 8);
        EXPECT_FALSE(ReadSealDirectory(&raw, directory)) << size;
    }
}

// A key in memory: storage units by number, and the order they were read in.
class MemoryUnits : public SealUnitReader {
public:
    bool ReadUnit(uint32_t number, std::vector<uint8_t>& bytes) override
    {
        reads.push_back(number);
        auto it = units.find(number);
        if (it == units.end())
            return false;
        bytes = it->second;
        return true;
    }
    std::map<uint32_t, std::vector<uint8_t>> units;
    std::vector<uint32_t> reads;
};

TEST(SealAssembly, PackagesFromUnits)
{
    std::vector<uint8_t> package =
        packagetest::Make(2, u"合同章", u"赵六", "K-7", "secret1", packagetest::ImageBytes(5000));
    MemoryUnits key;
    // Entry 1 lies in units 30, 23 and 24, in that order.
    key.units[30] = std::vector<uint8_t>(package.begin(), package.begin() + 1000);
    key.units[23] = std::vector<uint8_t>(package.begin() + 1000, package.begin() + 4000);
    key.units[24] = std::vector<uint8_t>(package.begin() + 4000, package.end());
    // Entry 4 lists no units: it is in unit 26.
    std::vector<uint8_t> second = packagetest::Make(1, u"Seal", u"Owner", "9", "other-pw", {1, 2, 3});
    key.units[26] = second;
    std::vector<uint8_t> raw =
        WideDirectory({{u"", {}}, {u"合同章", {30, 23, 24}}, {u"", {}}, {u"Missing", {40}}, {u"Seal", {}}});
    SealDirectory directory;
    ASSERT_TRUE(ReadSealDirectory(&raw, directory));

    std::vector<uint8_t> assembled;
    ASSERT_TRUE(AssembleSeal(directory, 1, key, assembled));
    EXPECT_EQ(key.reads, (std::vector<uint32_t>{30, 23, 24}));
    std::vector<uint8_t> image;
    SealPackageHeader info;
    ASSERT_EQ(OpenPackage(assembled.data(), assembled.size(), "secret1", 936, image, info), kPackageOpened);
    EXPECT_EQ(image, packagetest::ImageBytes(5000));
    EXPECT_EQ(PackageOwnerName(info), u"赵六");

    key.reads.clear();
    ASSERT_TRUE(AssembleSeal(directory, 4, key, assembled));
    EXPECT_EQ(key.reads, std::vector<uint32_t>{26});
    EXPECT_EQ(assembled, second);

    // No name, a unit the key lacks, indexes out of range.
    key.reads.clear();
    EXPECT_FALSE(AssembleSeal(directory, 0, key, assembled));
    EXPECT_TRUE(key.reads.empty());
    EXPECT_FALSE(AssembleSeal(directory, 3, key, assembled));
    EXPECT_TRUE(assembled.empty());
    EXPECT_FALSE(AssembleSeal(directory, -1, key, assembled));
    EXPECT_FALSE(AssembleSeal(directory, 10, key, assembled));

    // A unit that is read but damaged gives a package that does not open.
    key.units[24].back() ^= 1;
    ASSERT_TRUE(AssembleSeal(directory, 1, key, assembled));
    EXPECT_EQ(OpenPackage(assembled.data(), assembled.size(), "secret1", 936, image, info), kPackageDamaged);
}

} // namespace
