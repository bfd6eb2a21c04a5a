// Seal packages: the reader against an independent writer, the order and
// meaning of its results, the digest rules of each version, and hostile
// headers (truncated, overlong, without terminators).
#include "support/ZeloTest.h"

#include <zlib.h>

#include <cstring>
#include <random>

#include "seals/Digests.h"
#include "seals/PackageFormat.h"
#include "seals/SealPackage.h"
#include "tests/seals/PackageFixtures.h"

using packagetest::ImageBytes;
using packagetest::Make;
using packagetest::Plain;
using packagetest::Seal;

namespace {

// Collects everything one open call hands back, so a test can check the result code together with
// the image and header it left behind.
struct Opened {
    int result;
    std::vector<uint8_t> image;
    SealPackageHeader info;
};

// Calls OpenPackage with the given password and code page; 936 is the default the tests use, and
// the image and header land in the returned struct.
Opened Open(const std::vector<uint8_t>& package, const char* password, UINT codePage = 936)
{
    Opened o;
    o.result = OpenPackage(package.data(), package.size(), password, codePage, o.image, o.info);
    return o;
}

// Same as Open, but through the path that needs no password; that function takes the image before
// the code page.
Opened OpenFree(const std::vector<uint8_t>& package, UINT codePage = 936)
{
    Opened o;
    o.result = OpenPackageWithoutPassword(package.data(), package.size(), o.image, codePage, o.info);
    return o;
}

// Compares the header byte for byte with a value-initialised one; the failure tests use it to show
// that a refused open leaves no partial header behind.
bool IsEmptyInfo(const SealPackageHeader& info)
{
    static const SealPackageHeader zero = {};
    return std::memcmp(&info, &zero, sizeof(info)) == 0;
}

// Runs the independent writer; returns the package bytes.
std::vector<uint8_t> ReferencePackage(const zelotest::ScratchDir& dir, int version, const std::string& name,
                                      const std::string& owner, const std::string& serial,
                                      const std::string& password, const std::vector<uint8_t>& image)
{
    // The image goes to a file because the Python writer reads it from a path; both files live in
    // the scratch directory.
    std::string imageFile = dir.HostFile("ref-image.bin");
    std::string out = dir.HostFile("ref.esp");
    EXPECT_TRUE(zelotest::WriteHostFile(imageFile, image));
    // Each argument is wrapped in single quotes for the shell, so names, serial and password
    // passed here must contain no quote.
    std::string command = "python3 '" + zelotest::SourceDir() + "/tests/seals/package_reference.py' package " +
                          std::to_string(version) + " '" + out + "' '" + name + "' '" + owner + "' '" + serial +
                          "' '" + password + "' '" + imageFile + "'";
    // The command text is printed on failure so the writer can be rerun by hand.
    EXPECT_EQ(zelotest::RunHostCommand(command), 0) << command;
    return zelotest::ReadHostFile(out);
}

TEST(PackageBytes, Crc32IsZlibs)
{
    for (size_t n : {0u, 1u, 255u, 256u, 1000u, 4097u}) {
        std::vector<uint8_t> bytes = ImageBytes(n, static_cast<unsigned>(n));
        // zlib's crc32 started from 0 is the reference, so Crc32 must match the standard CRC-32
        // for empty input, a single byte and longer lengths.
        EXPECT_EQ(Crc32(bytes.data(), n), crc32(0L, bytes.data(), static_cast<uInt>(n))) << n;
    }
}

// Packages written from the byte layouts by the Python writer open with our
// reader, and our writer produces the very same bytes.
TEST(PackageBytes, ReaderAndWriterAgreeWithIndependentWriter)
{
    zelotest::ScratchDir dir("package-reference");
    struct Case {
        int version;
        std::string name, owner;
        std::u16string wideName, wideOwner;
        size_t imageSize;
    };
    // One case per version: version 1 with an empty image, version 2 with non-ASCII names and an
    // image larger than 65535 bytes.
    const Case cases[] = {
        {0, "Finance Seal", "ACME Ltd", u"Finance Seal", u"ACME Ltd", 1000},
        {1, "Contract", "Zhang", u"Contract", u"Zhang", 0},
        {2, "合同专用章", "张三", u"合同专用章", u"张三", 70000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        std::vector<uint8_t> image = ImageBytes(c.imageSize, c.version + 7);
        std::vector<uint8_t> reference = ReferencePackage(dir, c.version, c.name, c.owner, "SN-0042", "Pass-w0rd", image);
        // The header takes 564 bytes in version 2 and 308 in versions 0 and 1, and the image
        // follows directly; 70000 bytes of image give 70564.
        ASSERT_EQ(reference.size(), (c.version == 2 ? 564u : 308u) + c.imageSize);

        Opened o = Open(reference, "Pass-w0rd");
        ASSERT_EQ(o.result, kPackageOpened);
        EXPECT_EQ(o.image, image);
        EXPECT_EQ(PackageSealName(o.info), c.wideName);
        EXPECT_EQ(PackageOwnerName(o.info), c.wideOwner);
        EXPECT_EQ(PackageSerial(o.info), "SN-0042");
        // Whatever the stored version, the reader reports the header in the version-2 layout, so
        // version is 2 and the names come back as UTF-16.
        EXPECT_EQ(o.info.version, 2u);
        EXPECT_EQ(std::string(o.info.magic), "ZELOESP");
        EXPECT_EQ(o.info.codePage, 936u);
        EXPECT_EQ(PackageDigestText(o.info).size(), 32u);

        // Our writer must reproduce the reference bytes exactly, so any change to padding or
        // scrambling fails here.
        EXPECT_EQ(Make(c.version, c.wideName, c.wideOwner, "SN-0042", "Pass-w0rd", image), reference);
    }
}

// Sizes come first, then the password, then the version, then the magic.
TEST(PackageOpen, ResultsInTheirOrder)
{
    // An empty image gives exactly the 308-byte header, the smallest version-0 package that opens.
    std::vector<uint8_t> v0 = Make(0, u"Seal", u"Owner", "1", "secret1", {});
    ASSERT_EQ(v0.size(), 308u);
    EXPECT_EQ(Open(v0, "secret1").result, kPackageOpened) << "a 308-byte package has an empty image";

    // One byte short of the header is refused before the password is looked at: null, wrong and
    // right passwords and the password-free path all give kPackageTooShort.
    std::vector<uint8_t> short307(v0.begin(), v0.end() - 1);
    EXPECT_EQ(Open(short307, nullptr).result, kPackageTooShort);
    EXPECT_EQ(Open(short307, "x").result, kPackageTooShort);
    EXPECT_EQ(Open(short307, "secret1").result, kPackageTooShort);
    EXPECT_EQ(OpenFree(short307).result, kPackageTooShort);
    EXPECT_EQ(Open({}, "secret1").result, kPackageTooShort);
    std::vector<uint8_t> image;
    SealPackageHeader info;
    // A null pointer with a non-zero size is reported as too short.
    EXPECT_EQ(OpenPackage(nullptr, 400, "secret1", 936, image, info), kPackageTooShort);

    // Password length before anything else of the contents.
    std::vector<uint8_t> garbage(400, 0xEE);
    // 400 bytes of 0xEE pass the size check, so these show that the password length comes next;
    // null, empty, 5 and 33 characters are all refused.
    EXPECT_EQ(Open(garbage, nullptr).result, kPackageBadPassword);
    EXPECT_EQ(Open(garbage, "").result, kPackageBadPassword);
    EXPECT_EQ(Open(garbage, "12345").result, kPackageBadPassword);
    EXPECT_EQ(Open(garbage, "123456789012345678901234567890123").result, kPackageBadPassword);
    // A six-character password passes that check; the 0xEE bytes then make the version 0xEEEEEEEE,
    // so the version is tested before the checksum and the magic.
    EXPECT_EQ(Open(garbage, "123456").result, kPackageBadVersion);

    // Version 3 with its checksum right, and with the magic wrong too.
    for (uint32_t version : {3u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> v = v0;
        // Writes the version as four little-endian bytes at offset 8; 3 becomes 03 00 00 00.
        for (int k = 0; k < 4; ++k)
            v[8 + k] = static_cast<uint8_t>(version >> (8 * k));
        EXPECT_EQ(Open(v, "secret1").result, kPackageBadVersion);
        EXPECT_EQ(OpenFree(v).result, kPackageBadVersion);
        // Breaking the first magic byte still yields the version error, so the version is tested
        // before the magic.
        v[0] = 'X';
        EXPECT_EQ(Open(v, "secret1").result, kPackageBadVersion);
    }

    std::vector<uint8_t> badMagic = v0;
    // With a valid version, a wrong magic character is reported as damage.
    badMagic[6] = 'Q';
    EXPECT_EQ(Open(badMagic, "secret1").result, kPackageDamaged);
    // The magic is compared as text cut at offset 7.
    std::vector<uint8_t> byte7 = v0;
    // Byte 7 follows the seven magic characters; changing it still opens.
    byte7[7] = 'Z';
    EXPECT_EQ(Open(byte7, "secret1").result, kPackageOpened);

    // Passwords of 6 and of 32 characters are usable.
    for (std::string pw : {"abcdef", "abcdefghijklmnopqrstuvwxyz012345"}) {
        // Both ends of the password length range, 6 and 32, open in version 0 and in version 2.
        for (uint32_t version : {0u, 2u})
            EXPECT_EQ(Open(Make(version, u"Seal", u"Owner", "1", pw, ImageBytes(10)), pw.c_str()).result,
                      kPackageOpened);
    }
}

// Any single changed byte behind the checksum field, or in it, gives 1.
TEST(PackageOpen, EveryChangedByteIsDamage)
{
    for (uint32_t version : {0u, 1u, 2u}) {
        std::vector<uint8_t> package = Make(version, u"印章", u"Owner", "77", "secret1", ImageBytes(300, version));
        // The first byte the checksum covers depends on the version; every byte from there to the
        // end is tested.
        size_t first = PackageCrcOffset(version);
        ASSERT_EQ(Open(package, "secret1").result, kPackageOpened);
        for (size_t at = first; at < package.size(); ++at) {
            // Three masks per byte: lowest bit, highest bit and all bits, so each version makes
            // about three opens per covered byte.
            for (uint8_t flip : {0x01, 0x80, 0xFF}) {
                std::vector<uint8_t> changed = package;
                changed[at] ^= flip;
                Opened o = Open(changed, "secret1");
                ASSERT_EQ(o.result, kPackageDamaged) << "version " << version << " byte " << at;
                // Damage leaves the image empty and the header all zero, and the password-free
                // path reports the same result.
                ASSERT_TRUE(o.image.empty());
                ASSERT_TRUE(IsEmptyInfo(o.info));
                ASSERT_EQ(OpenFree(changed).result, kPackageDamaged);
            }
        }
        // A byte added or removed at the end.
        std::vector<uint8_t> longer = package;
        // The length counts too: one byte appended or removed is damage rather than a longer or
        // shorter image.
        longer.push_back(0);
        EXPECT_EQ(Open(longer, "secret1").result, kPackageDamaged);
        std::vector<uint8_t> shorter(package.begin(), package.end() - 1);
        EXPECT_EQ(Open(shorter, "secret1").result, kPackageDamaged);
    }
}

// The caller's bytes are not unscrambled in place: a second try with the same
// bytes and another password works.
TEST(PackageOpen, BytesAreReadOnlyAndRetriesWork)
{
    std::vector<uint8_t> package = Make(2, u"Seal", u"Owner", "9", "right-pw", ImageBytes(64));
    // Kept as a const copy to show that neither the failed nor the successful open writes to the
    // caller's bytes.
    const std::vector<uint8_t> copy = package;
    Opened wrong = Open(package, "wrong-pw");
    EXPECT_EQ(wrong.result, kPackageBadPassword);
    EXPECT_TRUE(wrong.image.empty());
    EXPECT_TRUE(IsEmptyInfo(wrong.info));
    EXPECT_EQ(package, copy);
    // The retry uses the very same buffer, which opens only because the failed attempt left it
    // unchanged.
    EXPECT_EQ(Open(package, "right-pw").result, kPackageOpened);
    EXPECT_EQ(package, copy);
}

// Versions 0 and 1: white space around the names and the letter case do not
// count; version 2: both do.
TEST(PackageDigest, WhiteSpaceAndCaseRulesPerVersion)
{
    // Opens without a password and returns the stored digest text, so digests of differently
    // written names can be compared directly.
    auto digestOf = [](uint32_t version, const std::u16string& name, const std::u16string& owner,
                       const std::string& pw) {
        Opened o = OpenFree(Make(version, name, owner, "1", pw, {}));
        EXPECT_EQ(o.result, kPackageOpened);
        return PackageDigestText(o.info);
    };
    for (uint32_t version : {0u, 1u}) {
        SCOPED_TRACE(version);
        std::vector<uint8_t> package = Make(version, u"Seal", u"Owner", "1", "Secret1", ImageBytes(5));
        // Versions 0 and 1 ignore letter case in the password: three spellings open and only a
        // changed character fails.
        EXPECT_EQ(Open(package, "Secret1").result, kPackageOpened);
        EXPECT_EQ(Open(package, "SECRET1").result, kPackageOpened);
        EXPECT_EQ(Open(package, "secret1").result, kPackageOpened);
        EXPECT_EQ(Open(package, "Secret2").result, kPackageBadPassword);

        const std::string plain = digestOf(version, u"Seal", u"Owner", "Secret1");
        // Leading space and tab of the name and trailing CR, LF, VT and FF of the owner are
        // dropped.
        EXPECT_EQ(digestOf(version, u" \t Seal", u"Owner \r\n\v\f", "Secret1"), plain);
        EXPECT_EQ(digestOf(version, u"seal", u"OWNER", "sEcReT1"), plain);
        // Only the surrounding white space goes: between the names it counts.
        EXPECT_NE(digestOf(version, u"Seal ", u"Owner", "Secret1"), plain);
        // The names are one text: where they are split does not count.
        EXPECT_EQ(digestOf(version, u"Se", u"alOwner", "Secret1"), plain);
    }
    std::vector<uint8_t> v2 = Make(2, u"Seal", u"Owner", "1", "Secret1", ImageBytes(5));
    EXPECT_EQ(Open(v2, "Secret1").result, kPackageOpened);
    // Version 2 matches the password exactly, so the upper-case spelling is refused.
    EXPECT_EQ(Open(v2, "SECRET1").result, kPackageBadPassword);
    const std::string plain2 = digestOf(2, u"Seal", u"Owner", "Secret1");
    EXPECT_NE(digestOf(2, u" Seal", u"Owner", "Secret1"), plain2);
    EXPECT_NE(digestOf(2, u"Seal", u"Owner ", "Secret1"), plain2);
    EXPECT_NE(digestOf(2, u"SEAL", u"Owner", "Secret1"), plain2);

    // Version 2 digests the UTF-16 names and the ANSI password as they are.
    std::u16string bytes16 = u"SealOwner";
    // Name and owner as UTF-16 code units in memory order, then the password bytes with no
    // separator: "SealOwner" gives 18 bytes and "Secret1" 7 more, 25 in all.
    std::string input(reinterpret_cast<const char*>(bytes16.data()), bytes16.size() * 2);
    input += "Secret1";
    EXPECT_EQ(plain2, VariantMd5(input.data(), input.size()));
}

// The record: for versions 0 and 1 names converted from the caller's code page
// (the ANSI code page when that one is not valid), reserved bytes kept.
TEST(PackageOpen, RecordInVersion2Layout)
{
    PackageContents contents;
    // Version 1 with code page 936, so the writer must convert the Chinese names to multibyte
    // text.
    contents.version = 1;
    contents.sealName = u"财务专用章";
    contents.ownerName = u"李四";
    contents.serial = "A-1";
    contents.password = "secret1";
    contents.codePage = 936;
    // 52 reserved bytes that must come back unchanged through writing and reading.
    contents.reserved = ImageBytes(52, 3);
    contents.image = ImageBytes(20);
    std::vector<uint8_t> package;
    std::string error;
    ASSERT_TRUE(WritePackage(contents, SystemPackageTextRules(), package, error)) << error;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(package.data()) + 0, 7), "ZELOESP");
    // The name is stored as code page 936 text.
    std::vector<uint8_t> plain = Plain(package, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain.data()) + 16), "\xB2\xC6\xCE\xF1\xD7\xA8\xD3\xC3\xD5\xC2");

    Opened o = Open(package, "secret1", 936);
    ASSERT_EQ(o.result, kPackageOpened);
    EXPECT_EQ(PackageSealName(o.info), u"财务专用章");
    EXPECT_EQ(PackageOwnerName(o.info), u"李四");
    EXPECT_EQ(PackageSerial(o.info), "A-1");
    EXPECT_EQ(o.info.codePage, 936u);
    EXPECT_EQ(std::vector<uint8_t>(o.info.reserved, o.info.reserved + 52), contents.reserved);
    EXPECT_EQ(o.image, contents.image);

    // 12345 is no valid code page, so the reader converts with the ANSI code page and reports that
    // one in the header.
    Opened fallback = Open(Make(0, u"Seal", u"Owner", "1", "secret1", {}), "secret1", 12345);
    ASSERT_EQ(fallback.result, kPackageOpened);
    EXPECT_EQ(fallback.info.codePage, GetACP());
    EXPECT_EQ(PackageSealName(fallback.info), u"Seal");

    // Version 2 keeps its UTF-16 names; the stored code page (outside the
    // checksum) is neither checked nor handed on.
    std::vector<uint8_t> v2 = Make(2, u"财务专用章", u"李四", "A-1", "secret1", {});
    // Overwrites two bytes at offset 12; the package still opens, and the header reports the
    // caller's 936 rather than the stored value.
    v2[12] = 0xE4;
    v2[13] = 0x04;
    Opened o2 = Open(v2, "secret1", 936);
    ASSERT_EQ(o2.result, kPackageOpened);
    EXPECT_EQ(o2.info.codePage, 936u);
    EXPECT_EQ(PackageSealName(o2.info), u"财务专用章");
    EXPECT_EQ(OpenFree(v2, 12345).info.codePage, GetACP());
}

// Headers whose texts have no terminator, overlong names, names that leave no
// digest, and version-2 packages too short for their header.
TEST(PackageHostile, TextsWithoutTerminators)
{
    // Fills every version-0 text field to its full width with no zero byte: name 16–115, owner
    // 116–165, stored digest 166–205, serial 206–255, reserved 256–307.
    std::vector<uint8_t> plain = Plain(Make(0, u"Seal", u"Owner", "1", "secret1", ImageBytes(16)), 0);
    std::memset(plain.data() + 16, 'N', 100);
    std::memset(plain.data() + 116, 'O', 50);
    std::memset(plain.data() + 166, 'D', 40);
    std::memset(plain.data() + 206, 'S', 50);
    std::memset(plain.data() + 256, 'R', 52);
    // Seal recomputes checksum and scrambling so the reader gets past the damage check and reaches
    // the fields.
    std::vector<uint8_t> hostile = Seal(plain, 0);
    // Names without a terminator give no digest, so the password open fails.
    EXPECT_EQ(Open(hostile, "secret1").result, kPackageBadPassword);
    Opened o = OpenFree(hostile);
    ASSERT_EQ(o.result, kPackageOpened);
    // The password-free path still opens, with each text cut at its field: 100, 50 and 50
    // characters, the serial not running into the reserved R bytes.
    EXPECT_EQ(PackageSealName(o.info), std::u16string(100, u'N'));
    EXPECT_EQ(PackageOwnerName(o.info), std::u16string(50, u'O'));
    EXPECT_EQ(PackageSerial(o.info), std::string(50, 'S'));
    EXPECT_EQ(o.image, ImageBytes(16));

    // Version 2: names of 100 characters fill their fields with no terminator.
    std::u16string name(100, u'名');
    std::u16string owner(100, u'Z');
    // Names of exactly 100 characters and a 49-character serial are written and read back whole.
    std::vector<uint8_t> full = Make(2, name, owner, std::string(49, 's'), "secret1", {});
    Opened f = Open(full, "secret1");
    ASSERT_EQ(f.result, kPackageOpened);
    EXPECT_EQ(PackageSealName(f.info), name);
    EXPECT_EQ(PackageOwnerName(f.info), owner);
    std::vector<uint8_t> plain2 = Plain(full, 2);
    // Fills the version-2 serial field at offset 460 to its full 50 bytes with no terminator; all
    // 50 come back.
    std::memset(plain2.data() + 460, 'S', 50);
    Opened s = OpenFree(Seal(plain2, 2));
    ASSERT_EQ(s.result, kPackageOpened);
    EXPECT_EQ(PackageSerial(s.info), std::string(50, 'S'));
}

// A name and owner that give no digest never open, whatever the password and
// even when the stored digest is empty too.
TEST(PackageHostile, NoDigestNeverOpens)
{
    for (uint32_t version : {0u, 1u}) {
        // Overlong: 149 characters of name, then an owner that runs on.
        std::vector<uint8_t> plain = Plain(Make(version, u"Seal", u"Owner", "1", "secret1", {}), version);
        std::memset(plain.data() + 16, 'N', 100);
        std::memset(plain.data() + 116, 'O', 50);
        // The stored digest is zeroed as well, so neither side has a digest; that must not count
        // as a match.
        std::memset(plain.data() + 166, 0, 40);
        std::memset(plain.data() + 206, 'S', 49);
        EXPECT_EQ(Open(Seal(plain, version), "secret1").result, kPackageBadPassword);
        // Another password is refused too, not only the one the package was written with.
        EXPECT_EQ(Open(Seal(plain, version), "anything").result, kPackageBadPassword);

        // Blank names.
        std::vector<uint8_t> blank = Plain(Make(version, u"Seal", u"Owner", "1", "secret1", {}), version);
        // Names of white space only, with terminators, leave nothing after trimming and so give no
        // digest either.
        std::memcpy(blank.data() + 16, " \t\0", 3);
        std::memcpy(blank.data() + 116, "\r\n \0", 4);
        std::memset(blank.data() + 166, 0, 40);
        EXPECT_EQ(Open(Seal(blank, version), "secret1").result, kPackageBadPassword);
    }

    // The writer refuses what the reader would never open.
    PackageContents contents;
    contents.version = 0;
    contents.sealName = u"   ";
    contents.ownerName = u"\t";
    contents.password = "secret1";
    contents.codePage = 936;
    std::vector<uint8_t> package;
    std::string error;
    // Given the same kind of white-space-only names, the writer returns false and leaves the
    // output empty.
    EXPECT_FALSE(WritePackage(contents, SystemPackageTextRules(), package, error));
    EXPECT_TRUE(package.empty());
}

TEST(PackageHostile, Version2ShorterThanItsHeader)
{
    // Version-2 packages of 308, 400 and 563 bytes hold a version-0 header but not the 564-byte
    // version-2 one; both paths call them damaged.
    for (size_t size : {308u, 400u, 563u}) {
        std::vector<uint8_t> plain(size, 0);
        std::memcpy(plain.data(), "ZELOESP", 8);
        plain[8] = 2;
        std::vector<uint8_t> hostile = Seal(plain, 2);
        EXPECT_EQ(Open(hostile, "secret1").result, kPackageDamaged) << size;
        EXPECT_EQ(OpenFree(hostile).result, kPackageDamaged) << size;
    }
    // Exactly 564 bytes is the smallest version-2 package that opens, and it has an empty image.
    std::vector<uint8_t> exact(564, 0);
    std::memcpy(exact.data(), "ZELOESP", 8);
    exact[8] = 2;
    Opened o = OpenFree(Seal(exact, 2));
    EXPECT_EQ(o.result, kPackageOpened);
    EXPECT_TRUE(o.image.empty());
}

// Random headers with a right checksum: the reader keeps to its fields.
TEST(PackageHostile, RandomHeadersStayInTheirFields)
{
    // Fixed seed, so every run sees the same 3000 headers, a third of them per version.
    std::mt19937 random(8);
    for (int round = 0; round < 3000; ++round) {
        uint32_t version = round % 3;
        // Each header gets between 0 and 39 extra bytes of image.
        size_t size = (version == 2 ? 564 : 308) + random() % 40;
        std::vector<uint8_t> plain(size);
        for (auto& b : plain)
            b = static_cast<uint8_t>(random() % 3 == 0 ? 0 : random());
        std::memcpy(plain.data(), "ZELOESP", 8);
        plain[8] = static_cast<uint8_t>(version);
        // The three upper version bytes are cleared so the version stays 0, 1 or 2.
        plain[9] = plain[10] = plain[11] = 0;
        std::vector<uint8_t> hostile = Seal(plain, version);
        Opened o = OpenFree(hostile);
        ASSERT_EQ(o.result, kPackageOpened);
        ASSERT_LE(PackageSealName(o.info).size(), 100u);
        ASSERT_LE(PackageOwnerName(o.info).size(), 100u);
        ASSERT_LE(PackageSerial(o.info).size(), 50u);
        // The image is exactly what follows the header, whatever the header holds.
        ASSERT_EQ(o.image.size(), size - (version == 2 ? 564 : 308));
        int result = Open(hostile, "secret1").result;
        // Random names do not match a digest for this password, so a password open must end in
        // kPackageBadPassword and not another code.
        ASSERT_TRUE(result == kPackageBadPassword) << result;
    }
}

TEST(PackageWriter, RefusesWhatDoesNotFit)
{
    struct Case {
        const char* what;
        uint32_t version;
        std::u16string name, owner;
        std::string serial, password;
        UINT codePage;
    };
    // In code page 936 each 章 takes two bytes, so 50 of them fill the 100-byte version-0 name
    // field with no room for a terminator; 49 plus one letter, 99 bytes, fits.
    const Case cases[] = {
        {"version 3", 3, u"Seal", u"Owner", "1", "secret1", 936},
        {"password of 5", 2, u"Seal", u"Owner", "1", "12345", 936},
        {"password of 33", 2, u"Seal", u"Owner", "1", std::string(33, 'p'), 936},
        {"serial of 50", 2, u"Seal", u"Owner", std::string(50, 's'), "secret1", 936},
        {"empty name", 2, u"", u"Owner", "1", "secret1", 936},
        {"name of 101", 2, std::u16string(101, u'n'), u"Owner", "1", "secret1", 936},
        {"owner of 101", 2, u"Seal", std::u16string(101, u'o'), "1", "secret1", 936},
        {"NUL in name", 2, std::u16string(u"Se\0al", 5), u"Owner", "1", "secret1", 936},
        {"v0 name of 100 bytes", 0, std::u16string(50, u'章'), u"Owner", "1", "secret1", 936},
        {"v1 owner of 50 bytes", 1, u"Seal", std::u16string(50, u'o'), "1", "secret1", 936},
        {"v0 name not in code page", 0, u"Seal \u0E01", u"Owner", "1", "secret1", 936},
        {"v0 name not in 1252", 0, u"章", u"Owner", "1", "secret1", 1252},
    };
    for (const Case& c : cases) {
        PackageContents contents;
        contents.version = c.version;
        contents.sealName = c.name;
        contents.ownerName = c.owner;
        contents.serial = c.serial;
        contents.password = c.password;
        contents.codePage = c.codePage;
        std::vector<uint8_t> package;
        std::string error;
        // Each refusal must come with an error text and no output bytes.
        EXPECT_FALSE(WritePackage(contents, SystemPackageTextRules(), package, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_TRUE(package.empty()) << c.what;
    }
    // The limits themselves fit.
    EXPECT_EQ(Open(Make(0, std::u16string(49, u'章') + u"x", std::u16string(49, u'o'), std::string(49, 's'),
                        "secret1", {}),
                   "secret1")
                  .result,
              kPackageOpened);
}

} // namespace
