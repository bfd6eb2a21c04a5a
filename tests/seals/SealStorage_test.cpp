// The plain pieces of the PDF seal storage: the seal record, the
// information text, the byte-range digests, the signature dictionary
// reader and its refusals, the password check, the dictionary scanner of
// the writer, and the seal image decoder.
#include "support/ZeloTest.h"

#include <cstring>

#include "seals/ByteRangeDigest.h"
#include "seals/HexText.h"
#include "seals/PdfSealReader.h"
#include "seals/PdfSealText.h"
#include "seals/PdfSealWriter.h"
#include "seals/SealImage.h"
#include "seals/SealInfoText.h"
#include "seals/SealRecord.h"
#include "seals/Signing.h"
#include "support/TestSupport.h"

namespace {

TEST(SealRecord, ClearLeavesAnEmptyRecord)
{
    SealRecord seal;
    seal.source = kSealSourceEkey;
    seal.signer = u"x";
    seal.page = 4;
    seal.checkDocChange = 0;
    seal.verified = 1;
    // SetPassword keeps at most 32 characters of a longer text.
    seal.SetPassword("a-password-longer-than-thirty-two-characters");
    seal.SetEkeyPin("1234");
    EXPECT_EQ(strlen(seal.password), 32u) << "at most 32 characters";
    seal.image.width = seal.image.height = 1;
    seal.image.rgb = {1, 2, 3};
    // Clear restores defaults rather than zeroing all: page becomes -1, checkDocChange 1, and the
    // EKEY PIN a fixed default instead of empty.
    seal.Clear();
    EXPECT_EQ(seal.source, 0);
    EXPECT_FALSE(seal.signer.has_value());
    EXPECT_EQ(seal.page, -1);
    EXPECT_EQ(seal.checkDocChange, 1);
    EXPECT_EQ(seal.verified, 0);
    EXPECT_STREQ(seal.ekeyPin, "735184");
    EXPECT_EQ(seal.password[0], 0);
    EXPECT_FALSE(seal.image.IsValid());
}

TEST(SealRecord, WordsTimesAndShapes)
{
    // Source words match in upper case only; lower case gives kSealSourceUnclear.
    EXPECT_EQ(SealSourceFromWord(u"EKEY"), kSealSourceEkey);
    EXPECT_EQ(SealSourceFromWord(u"FILE"), kSealSourceLocalFile);
    EXPECT_EQ(SealSourceFromWord(u"URL"), kSealSourceUrl);
    EXPECT_EQ(SealSourceFromWord(u"file"), kSealSourceUnclear);
    // The server source has no word, so its lookup returns null.
    EXPECT_EQ(SealSourceWord(kSealSourceServer), nullptr);
    EXPECT_EQ(SealPrintModeFromText(u"灰色打印"), kSealPrintGray);
    EXPECT_EQ(SealPrintModeFromText(u"anything"), kSealPrintNone);
    // The current time must pass the same check as stored times; the bad ones lack seconds, use
    // slashes, hold a non-digit or are empty.
    EXPECT_TRUE(IsSealTimeText(CurrentSealTime()));
    for (const char16_t* bad : {u"2026-01-02 03:04", u"2026/01/02 03:04:05", u"2026-01-02 03:04:0x", u""})
        EXPECT_FALSE(IsSealTimeText(bad));
}

TEST(SealInfoText, WritesEveryKeyAndReadsItBack)
{
    SealRecord seal;
    seal.sealName = u"合同专用章";
    seal.signer = u"";
    seal.owner = u"单位=甲";
    seal.signTime = u"2026-01-02 03:04:05";
    seal.source = kSealSourceEkey;
    seal.printMode = kSealPrintGray;
    // Every key is written in a fixed order as key=value joined by ^, with 无 for unset values; the
    // declassified state is written as 1 while the record's field is 0.
    EXPECT_EQ(BuildSealInfoText(seal), u"签章名称=合同专用章^签章用户=^签章拥有者=单位=甲^EKEY序列号=无^签章序列号=无^"
                                       u"签章时间=2026-01-02 03:04:05^签章来源=EKEY^打印模式=灰色打印^脱密状态=1^"
                                       u"EKEY授权用户=无^附属信息=无");
    std::string hex = Utf16LeHex(BuildSealInfoText(seal));
    // The text is written as UTF-16LE hex, four lower-case digits per code unit.
    EXPECT_EQ(hex.substr(0, 4), "7e7b") << "U+7B7E as UTF-16LE in lower-case digits";
    SealRecord back;
    ASSERT_TRUE(ReadSealInfo(hex, back));
    EXPECT_EQ(*back.sealName, u"合同专用章");
    EXPECT_EQ(*back.signer, u"") << "an empty value stays empty";
    // An owner containing = reads back whole because each pair is split at its first =.
    EXPECT_EQ(*back.owner, u"单位=甲") << "pairs split at their first =";
    EXPECT_EQ(*back.ekeySerial, u"无");
    EXPECT_EQ(back.source, kSealSourceEkey);
    EXPECT_EQ(back.printMode, kSealPrintGray);
    EXPECT_EQ(back.declassified, 0);

    // The declassified state, an unknown source word, upper-case digits.
    std::u16string text = u"签章来源=SERVER^脱密状态=0^打印模式=?";
    SealRecord other;
    ASSERT_TRUE(ReadSealInfo(Utf16LeHex(text), other));
    // An unknown source word and print-mode text fall back to kSealSourceUnclear and
    // kSealPrintNone; reading 脱密状态=0 gives declassified 1, and absent keys leave their fields
    // unset.
    EXPECT_EQ(other.source, kSealSourceUnclear);
    EXPECT_EQ(other.declassified, 1);
    EXPECT_EQ(other.printMode, kSealPrintNone);
    EXPECT_FALSE(other.sealName.has_value());
    std::string upper = Utf16LeHex(u"签章名称=A");
    for (char& c : upper)
        c = static_cast<char>(toupper(c));
    ASSERT_TRUE(ReadSealInfo(upper, other)) << "upper-case digits read as well";
    EXPECT_EQ(other.sealName, SealText(u"A"));
    // Three hex digits are no whole code unit, so the read fails.
    EXPECT_FALSE(ReadSealInfo("123", other));
}

// Upper-cases through unsigned char so bytes above 127 reach toupper as non-negative values.
static std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

// Signature dictionaries of each kind over a small "file".
TEST(SealSignature, DictionariesAreReadAndRefused)
{
    // The range covers bytes 0–99 and 150–299, leaving a 50-byte gap as a signature dictionary
    // would.
    std::string file(300, 'x');
    SignedByteRange range;
    range.firstLength = 100;
    range.secondOffset = 150;
    range.secondLength = 150;
    Sha1Digest digest;
    ASSERT_TRUE(DigestByteRange(reinterpret_cast<const uint8_t*>(file.data()), file.size(), range, digest));
    // The same digest through the one-pass form, with a second range.
    SignedByteRange shorter = range;
    // The second range covers 0–39 and 150–159, so its digest is the SHA-1 of those 50 bytes,
    // computed separately below.
    shorter.firstLength = 40;
    shorter.secondLength = 10;
    std::vector<Sha1Digest> digests;
    std::vector<bool> ok;
    // Both ranges are digested in one pass, with one ok flag per range; the first digest must
    // equal the one from DigestByteRange.
    DigestByteRanges(reinterpret_cast<const uint8_t*>(file.data()), file.size(), {range, shorter}, digests, ok);
    ASSERT_TRUE(ok[0] && ok[1]);
    EXPECT_EQ(digests[0], digest);
    std::string pieces = file.substr(0, 40) + file.substr(150, 10);
    uint8_t expected[20];
    ASSERT_TRUE(Sha1(pieces.data(), pieces.size(), expected));
    EXPECT_EQ(memcmp(digests[1].data(), expected, 20), 0);

    const std::string byteRange = "/ByteRange [0 100 150 150]";
    const std::string digestHex = HexEncode(digest.data(), digest.size());
    // Expected results: 1 for a matching digest that is no signature, 2 for bytes that do not
    // match, 3 for a refused dictionary, 4 for PKCS#7 contents that are no valid message.
    struct Case {
        const char* what;
        std::string dictionary;
        int result;
    } cases[] = {
        // An unkeyed digest over intact bytes is still no signature.
        {"digest only", "<< /SubFilter /zelo.pkcs7.sha1 /Contents <" + digestHex + "> " + byteRange + " >>", 1},
        {"digest only, other digest",
         "<< /SubFilter /zelo.pkcs7.sha1 /Contents <" + std::string(40, '1') + "> " + byteRange + " >>", 2},
        {"no byte range", "<< /SubFilter /zelo.pkcs7.sha1 /Contents <" + digestHex + "> >>", 3},
        {"no contents", "<< /SubFilter /zelo.pkcs7.sha1 " + byteRange + " >>", 3},
        {"unknown kind", "<< /SubFilter /other /Contents <" + digestHex + "> " + byteRange + " >>", 3},
        {"range past the end",
         "<< /SubFilter /zelo.pkcs7.sha1 /Contents <" + digestHex + "> /ByteRange [0 100 150 151] >>", 2},
        {"PKCS#7 that is no message", "<< /SubFilter /adbe.pkcs7.sha1 /Contents <3082000a0102030405060708090a> " +
                                          byteRange + " >>",
         4},
        {"PKCS#7 with a short length field", "<< /SubFilter /adbe.pkcs7.sha1 /Contents <3003020101> " + byteRange + " >>",
         4},
        {"PKCS#7 cut short", "<< /SubFilter /adbe.pkcs7.sha1 /Contents <3082ffff00> " + byteRange + " >>", 4},
        // Other writers' upper-case digits: read as the lower-case ones (the
        // digest matches), and still no signature.
        {"digest only, upper case",
         "<< /SubFilter /zelo.pkcs7.sha1 /Contents <" + Upper(digestHex) + "> " + byteRange + " >>", 1},
        // Entries count at the dictionary's own level only, and are read
        // strictly.
        {"range only inside a string",
         "<< /SubFilter /zelo.pkcs7.sha1 /Contents <" + digestHex + "> /T (" + byteRange + ") >>", 3},
        {"range only in a nested dictionary",
         "<< /SubFilter /zelo.pkcs7.sha1 /Contents <" + digestHex + "> /X << " + byteRange + " >> >>", 3},
        {"negative length in the range",
         "<< /SubFilter /zelo.pkcs7.sha1 /Contents <" + digestHex + "> /ByteRange [0 -100 150 150] >>", 3},
        {"kind only inside a string",
         "<< /T (/zelo.pkcs7.sha1) /Contents <" + digestHex + "> " + byteRange + " >>", 3},
        {"contents only inside a string",
         "<< /SubFilter /zelo.pkcs7.sha1 /T (/Contents <" + digestHex + ">) " + byteRange + " >>", 3},
    };
    // The signature alone, apart from the seal's binding to its bytes
    // (tests/engines/pdf/PdfSealAttacks_test.cpp).
    auto check = [&](const std::string& bytes, size_t offset, size_t length) {
        // Repeats the verification steps without the binding to the file: read the dictionary,
        // check that the range fits, digest it, check the signature.
        SealSignature signature;
        int found = ReadSealSignature(std::string_view(bytes).substr(offset, length), signature);
        if (found != kSealValid)
            return found;
        if (!signature.range.FitsIn(bytes.size()))
            return static_cast<int>(kSealDocumentChanged);
        Sha1Digest d;
        bool ok = DigestByteRange(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), signature.range, d);
        // The digest is handed on only when it could be computed.
        return CheckSealSignature(signature, ok ? &d : nullptr, nullptr);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The dictionary follows the 300 bytes, so its offset is file.size().
        std::string bytes = file + c.dictionary;
        EXPECT_EQ(check(bytes, file.size(), c.dictionary.size()), c.result);
    }
    // Through the whole verification, a dictionary that is no object of the
    // file signing bytes it does not hold is not bound to them.
    {
        // The first case, rated 1 above, gives 2 through the whole verification because the
        // dictionary lies outside any object of the file.
        std::string bytes = file + cases[0].dictionary;
        EXPECT_EQ(VerifySealBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), file.size(),
                                  cases[0].dictionary.size(), nullptr),
                  2);
    }
    // Offset 290 with length 20 reaches byte 310 of a 300-byte file.
    EXPECT_EQ(VerifySealBytes(reinterpret_cast<const uint8_t*>(file.data()), file.size(), 290, 20, nullptr), 3)
        << "a dictionary past the end of the file";
}

TEST(SealSignature, PasswordCheckAndDeleteLength)
{
    std::string digest = SealPasswordDigestText("seal-pass");
    ASSERT_EQ(digest.size(), 40u);
    // A minimal object with the digest in /SignP, a delete length and a print mode.
    std::string object = "1 0 obj\n<< /SignP (" + digest + ") /ZELODEL 1234 /ZELOPRINTMODE 0 >>\nendobj";
    EXPECT_EQ(CheckSealPassword(object, "seal-pass"), 0);
    // The comparison is case-sensitive: one letter in another case gives 4.
    EXPECT_EQ(CheckSealPassword(object, "seal-pasS"), 4);
    EXPECT_EQ(CheckSealPassword(object, "12345"), 4);
    // Five characters give 4 even with no digest in the text, while a nine-character password
    // there gives 2, so the length is checked first.
    EXPECT_EQ(CheckSealPassword("no digest here", "12345"), 4) << "the length is checked before the text is read";
    EXPECT_EQ(CheckSealPassword("no digest here", "seal-pass"), 2);
    EXPECT_EQ(CheckSealPassword(object, std::string(33, 'a').c_str()), 4);
    size_t length = 0;
    // The delete length is read as a number from /ZELODEL; a name in its place gives 2.
    EXPECT_EQ(ReadSealDeleteLength(object, &length), 0);
    EXPECT_EQ(length, 1234u);
    EXPECT_EQ(ReadSealDeleteLength("<< /ZELODEL /x >>", &length), 2);
}

TEST(PdfSealText, DictionaryKeysAtTheirOwnLevel)
{
    // Each /Annots but the last must not count: nested dictionary, string with an escaped
    // parenthesis, array, % comment; /AnnotsX only starts with the key.
    std::string text = "<< /Resources << /Annots [1 0 R] >> /T (a /Annots b\\) c) /Kids [/Annots] % /Annots\n"
                       "/Annots [5 0 R] /AnnotsX 1 >>";
    size_t value = 0;
    // Returns the offset of the matching key and sets value to where its value begins.
    size_t at = FindDictKey(text, 0, "/Annots", &value);
    ASSERT_NE(at, kNotFound);
    EXPECT_EQ(text.substr(at, 15), "/Annots [5 0 R]");
    EXPECT_EQ(text[value], '[');
    EXPECT_EQ(FindDictKey(text, 0, "/Missing", nullptr), kNotFound);
    // From offset 0 the dictionary ends at the end of the text, after its closing >>.
    EXPECT_EQ(DictEnd(text, 0), text.size());
    int number = 0, generation = 0;
    size_t end = 0;
    // A reference may end at a delimiter such as >, but R followed by a letter is no reference.
    EXPECT_TRUE(ReadReference(" 12 3 R>>", 0, &number, &generation, &end));
    EXPECT_EQ(number, 12);
    EXPECT_EQ(generation, 3);
    EXPECT_FALSE(ReadReference(" 12 3 Rx", 0, &number, &generation, &end));
    size_t start = 0;
    // Leading CR LF are skipped; start is 2, where the object number begins.
    EXPECT_TRUE(ReadObjectHeader("\r\n7 2 obj<<>>", &number, &generation, &start));
    EXPECT_EQ(number, 7);
    EXPECT_EQ(generation, 2);
    EXPECT_EQ(start, 2u);
}

TEST(SealImage, DecodesPngOverWhiteWithItsResolution)
{
    zelotest::ScratchDir dir("seal-image");
    // Half transparent, half opaque blue, 150 dpi.
    ASSERT_EQ(zelotest::RunHostCommand("convert -size 40x20 xc:none -fill '#0000ff' -draw 'rectangle 20,0 39,19' "
                                       "-density 150 -units PixelsPerInch 'PNG32:" +
                                       dir.HostFile("a.png") + "'"),
              0);
    std::vector<uint8_t> png = zelotest::ReadHostFile(dir.HostFile("a.png"));
    SealImage image;
    ASSERT_TRUE(DecodeSealImage(png.data(), png.size(), image));
    EXPECT_EQ(image.width, 40);
    EXPECT_EQ(image.height, 20);
    EXPECT_EQ(image.dpiX, 150);
    // Points are 72 per inch: 40 × 72 / 150 = 19.2, which integer division cuts to 19.
    EXPECT_EQ(image.WidthInPoints(), 40 * 72 / 150);
    // rgb holds three bytes per pixel, row by row; transparent pixels are composed over white.
    EXPECT_EQ(image.rgb[0], 255) << "transparent becomes white";
    // Pixel (20, 5), the first blue column, starts at (20 + 5 × 40) × 3 = 660: blue at 662 is 255,
    // red at 660 is 0.
    EXPECT_EQ(image.rgb[(20 + 5 * 40) * 3 + 2], 255);
    EXPECT_EQ(image.rgb[(20 + 5 * 40) * 3 + 0], 0);
    // Half a PNG must fail and leave the image invalid.
    png.resize(png.size() / 2);
    EXPECT_FALSE(DecodeSealImage(png.data(), png.size(), image)) << "cut short";
    EXPECT_FALSE(image.IsValid());
    const char notAnImage[] = "GIF89a-not-really";
    EXPECT_FALSE(DecodeSealImage(notAnImage, sizeof(notAnImage), image));
}

} // namespace
