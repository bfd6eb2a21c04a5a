// The multi-language string resource: parsing of the plain form, the
// compressed form and its rejections, sections and lookups, and the strings
// our zelocmnres.dll carries for every number the system uses.
#include "support/ZeloTest.h"

#include <zlib.h>

#include <cstring>

#include "platform/LocaleTable.h"
#include "platform/ResourceStrings.h"

namespace {

// The plain form: byte-order mark and UTF-16LE text.
std::vector<uint8_t> Plain(const std::u16string& text)
{
    // The byte-order mark 0xFF 0xFE comes first, then each UTF-16 unit low byte first: u"A="
    // becomes FF FE 41 00 3D 00.
    std::vector<uint8_t> bytes = {0xFF, 0xFE};
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

// The compressed form of a plain form, with a chosen mark and stated length.
std::vector<uint8_t> Compressed(const std::vector<uint8_t>& plain, const char* mark = "GIF89a\x96\x96",
                                uint32_t statedLength = 0)
{
    // compressBound gives the worst-case output size; compress2 at level 9 then lowers size to
    // what it wrote, and the resize below trims the stream to that.
    uLongf size = compressBound(plain.size());
    std::vector<uint8_t> stream(size);
    EXPECT_EQ(compress2(stream.data(), &size, plain.data(), plain.size(), 9), Z_OK);
    stream.resize(size);
    // A stated length of 0 means the real plain length, so this helper can never state zero; the
    // result is the 8 mark bytes, that length as 4 little-endian bytes (300 becomes 2C 01 00 00),
    // then the zlib stream.
    uint32_t length = statedLength ? statedLength : static_cast<uint32_t>(plain.size());
    // Exactly 8 bytes are taken from the mark, so every mark passed in must have at least 8
    // characters.
    std::vector<uint8_t> out(mark, mark + 8);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(length >> (8 * i)));
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

class Strings : public ::testing::Test {
protected:
    // The table is built once for the whole suite, before any test, and every ResourceStrings in
    // these tests is constructed on it.
    static void SetUpTestSuite() { locales.Build(); }

    // A missing string comes back as a false PlatformString; turning it into the text "(null)"
    // lets the case tables compare found and missing strings alike.
    std::u16string Get(const ResourceStrings& strings, uint32_t number)
    {
        PlatformString text = strings.GetString(number);
        return text ? text.str() : u"(null)";
    }

    static LocaleTable locales;
};

LocaleTable Strings::locales;

// Abbreviations match regardless of case, "auto" stands for the system default language, and
// unknown or empty abbreviations find nothing.
TEST_F(Strings, LocaleTableKnowsTheLanguagesWeUse)
{
    ASSERT_FALSE(locales.Empty());
    EXPECT_LE(locales.Count(), LocaleTable::kCapacity);
    struct Case {
        const char16_t* abbreviation;
        LANGID language;
        UINT codePage;
    } cases[] = {{u"CHS", 2052, 936}, {u"chs", 2052, 936}, {u"ENU", 1033, 1252}};
    for (const Case& c : cases) {
        const LocaleEntry* e = locales.FindByAbbreviation(c.abbreviation);
        ASSERT_NE(e, nullptr) << zelotest::Narrow(c.abbreviation);
        EXPECT_EQ(e->language, c.language);
        EXPECT_EQ(e->ansiCodePage, c.codePage);
    }
    const LocaleEntry* automatic = locales.FindByAbbreviation(u"auto");
    ASSERT_NE(automatic, nullptr);
    EXPECT_EQ(automatic->language, GetSystemDefaultLangID());
    EXPECT_EQ(locales.FindByAbbreviation(u"XYZ"), nullptr);
    EXPECT_EQ(locales.FindByAbbreviation(u""), nullptr);
}

TEST_F(Strings, PlainTextParsingCases)
{
    ResourceStrings strings(locales);
    std::vector<uint8_t> text = Plain(
        u"[CHS]\r\n21=Tahoma\r\n; a comment\r\n30=a\\tb\r\n"
        u"\xFF1B full-width comment=x\r\n"
        u"40=line\\none\\Ntwo\\rthree\\Rfour\\Tfive\\\\six\\q\r\n"
        u"41=trailing\\\n"
        u"42=\n"
        u"no equals sign\n"
        u"  43=leading blanks\r"
        u"44==starts with equals\n"
        u"[CHS] \n"
        u"45=after a six-character line\n");
    // Lengths 0 and 1 must fail even though the buffer holds a whole text, since neither covers
    // the two-byte mark.
    EXPECT_FALSE(strings.LoadFromBytes(text.data(), 0));
    EXPECT_FALSE(strings.LoadFromBytes(text.data(), 1));
    ASSERT_TRUE(strings.LoadFromBytes(text.data(), text.size()));
    // One section only: "[CHS] " has six characters and opens nothing, so 45 stays in the first
    // section.
    ASSERT_EQ(strings.SectionCount(), 1u);
    EXPECT_EQ(strings.CurrentLanguage(), 0) << "nothing is selected before SelectLanguage";
    // Loading selects nothing: until SelectLanguage succeeds, CurrentLanguage is 0 and every
    // lookup is null.
    EXPECT_FALSE(strings.GetString(21));
    ASSERT_TRUE(strings.SelectLanguage(2052));
    EXPECT_EQ(strings.CurrentLanguage(), 2052);

    struct Case {
        uint32_t number;
        const char16_t* text;
    } cases[] = {
        {21, u"Tahoma"},
        {30, u"a\tb"},
        {40, u"line\none\ntwo\rthree\rfour\tfive\\sixq"},
        {41, u"trailing"},
        {42, u"(null)"},
        {43, u"leading blanks"},
        {44, u"=starts with equals"},
        {45, u"after a six-character line"},
        {0, u"(null)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Get(strings, c.number), c.text) << c.number;
    // Seven entries: 21, 30, 40, 41, 43, 44 and 45; 42 has an empty text and makes none.
    EXPECT_EQ(strings.SectionAt(0).entries.size(), 7u) << "comments, headers and empty texts are no entries";
}

TEST_F(Strings, SectionsAreChosenByLanguageAndSorted)
{
    ResourceStrings strings(locales);
    std::vector<uint8_t> text = Plain(
        u"[CHS]\n5=five\n3=three\n9=nine\n"
        u"[XYZ]\n5=unknown language\n6=unknown only\n"
        u"[ENU]\n5=FIVE\n"
        u"[AUTO]\n7=still English\n");
    ASSERT_TRUE(strings.LoadFromBytes(text.data(), text.size()));
    // Two sections, CHS and ENU: [XYZ] names no known language and "[AUTO]" is not taken as a
    // header.
    ASSERT_EQ(strings.SectionCount(), 2u);

    ASSERT_TRUE(strings.SelectLanguage(2052));
    EXPECT_EQ(Get(strings, 5), u"five");
    EXPECT_EQ(Get(strings, 3), u"three");
    EXPECT_EQ(Get(strings, 9), u"nine");
    EXPECT_EQ(Get(strings, 4), u"(null)");
    // Lines under an unknown header belong to no section.
    EXPECT_EQ(Get(strings, 6), u"(null)");
    // Entries are kept by number, not in file order: 5, 3, 9 come out with 3 first.
    EXPECT_EQ(strings.SectionAt(0).entries.front().number, 3u) << "sorted";

    EXPECT_FALSE(strings.SelectLanguage(1041));
    EXPECT_EQ(strings.CurrentLanguage(), 2052) << "a failed selection keeps the current section";
    ASSERT_TRUE(strings.SelectLanguage(1033));
    EXPECT_EQ(Get(strings, 5), u"FIVE");
    // "[AUTO]" has six characters: no header, so 7 stays in the English section.
    EXPECT_EQ(Get(strings, 7), u"still English");

    // Entries before any known header are dropped.
    ResourceStrings none(locales);
    std::vector<uint8_t> orphan = Plain(u"[XYZ]\n1=a\n2=b\n");
    // A load that yields no section at all reports failure.
    EXPECT_FALSE(none.LoadFromBytes(orphan.data(), orphan.size()));
    EXPECT_EQ(none.SectionCount(), 0u);
}

TEST_F(Strings, LoadingAgainAppendsAndTheTableHas255Slots)
{
    ResourceStrings strings(locales);
    std::vector<uint8_t> first = Plain(u"[CHS]\n1=first\n");
    std::vector<uint8_t> second = Plain(u"[CHS]\n1=second\n[ENU]\n1=english\n");
    ASSERT_TRUE(strings.LoadFromBytes(first.data(), first.size()));
    ASSERT_TRUE(strings.LoadFromBytes(second.data(), second.size()));
    // A second load adds its sections to the first's, duplicates included: CHS, then CHS and ENU,
    // makes three.
    EXPECT_EQ(strings.SectionCount(), 3u);
    ASSERT_TRUE(strings.SelectLanguage(2052));
    EXPECT_EQ(Get(strings, 1), u"first") << "the first section of a language wins";

    std::u16string many;
    // 300 sections alternate CHS and ENU; the load still succeeds but keeps only kMaxSections of
    // them.
    for (int i = 0; i < 300; ++i)
        many += (i % 2 ? u"[ENU]\n1=e\n" : u"[CHS]\n1=c\n");
    ResourceStrings full(locales);
    std::vector<uint8_t> text = Plain(many);
    ASSERT_TRUE(full.LoadFromBytes(text.data(), text.size()));
    EXPECT_EQ(full.SectionCount(), ResourceStrings::kMaxSections);
}

TEST_F(Strings, PlaceholderAndFilterStrings)
{
    ResourceStrings strings(locales);
    // With nothing loaded GetString is null, and GetStringOrPlaceholder gives "<NO_TEXT>" instead.
    EXPECT_FALSE(strings.GetString(1)) << "no section";
    EXPECT_EQ(strings.GetStringOrPlaceholder(1).str(), u"<NO_TEXT>");

    std::vector<uint8_t> text = Plain(u"[CHS]\n32=Seals(*.esp)|*.esp|All(*.*)|*.*||\n");
    ASSERT_TRUE(strings.LoadFromBytes(text.data(), text.size()));
    ASSERT_TRUE(strings.SelectLanguage(2052));
    EXPECT_EQ(strings.GetStringOrPlaceholder(99).str(), u"<NO_TEXT>");

    int length = 0;
    PlatformString filter = strings.GetFilterString(32, &length);
    const char16_t expected[] = u"Seals(*.esp)\0*.esp\0All(*.*)\0*.*\0\0";
    // Each '|' becomes a NUL, and length counts char16_t units without the array's own terminator:
    // 12 + 1 + 5 + 1 + 8 + 1 + 3 + 1 + 1 = 33, which is 68 bytes / 2 - 1.
    ASSERT_EQ(length, static_cast<int>(sizeof(expected) / 2 - 1));
    EXPECT_EQ(std::u16string(filter.get(), length), std::u16string(expected, length));

    // Number 33 is absent, so the built-in all-files filter comes back: 14 + 1 + 4 + 1 + 1 = 21
    // units.
    PlatformString fallback = strings.GetFilterString(33, &length);
    const char16_t all[] = u"All Files(*.*)\0*.*;\0\0";
    ASSERT_EQ(length, static_cast<int>(sizeof(all) / 2 - 1));
    EXPECT_EQ(std::u16string(fallback.get(), length), std::u16string(all, length));
}

TEST_F(Strings, CompressedFormRoundTripsAndBadFormsAreRejected)
{
    std::vector<uint8_t> plain = Plain(u"[CHS]\r\n1=确定\r\n33=Zelo安全签章信息：\r\n[ENU]\r\n1=OK\r\n");
    std::vector<uint8_t> packed = Compressed(plain);
    ResourceStrings strings(locales);
    ASSERT_TRUE(strings.LoadFromBytes(packed.data(), packed.size()));
    ASSERT_EQ(strings.SectionCount(), 2u);
    ASSERT_TRUE(strings.SelectLanguage(2052));
    EXPECT_EQ(Get(strings, 33), u"Zelo安全签章信息：");
    ASSERT_TRUE(strings.SelectLanguage(1033));
    EXPECT_EQ(Get(strings, 1), u"OK");

    std::vector<uint8_t> wrongMark = Compressed(plain, "GIF89a\x96\x97");
    std::vector<uint8_t> otherMark = Compressed(plain, "GIF87a\x96\x96");
    // The stated length must equal the inflated size exactly; two bytes short or two bytes long
    // both fail.
    std::vector<uint8_t> shortStated = Compressed(plain, "GIF89a\x96\x96", static_cast<uint32_t>(plain.size() - 2));
    std::vector<uint8_t> longStated = Compressed(plain, "GIF89a\x96\x96", static_cast<uint32_t>(plain.size() + 2));
    std::vector<uint8_t> hugeStated = Compressed(plain, "GIF89a\x96\x96", 0xFFFFFFF0u);
    std::vector<uint8_t> corrupt = packed;
    // Flipping a byte in the middle with 0x55 damages the zlib stream while the mark and length
    // stay intact.
    corrupt[corrupt.size() / 2] ^= 0x55;
    // Dropping the last 6 bytes cuts off the end of the zlib stream, its 4-byte checksum included.
    std::vector<uint8_t> truncated(packed.begin(), packed.end() - 6);
    std::vector<uint8_t> headerOnly(packed.begin(), packed.begin() + 12);
    // A valid stream that inflates to bytes without the 0xFF 0xFE mark must still be rejected.
    std::vector<uint8_t> notText = Compressed(std::vector<uint8_t>{'[', 0, 'C', 0});
    std::vector<uint8_t> bigEndian = {0xFE, 0xFF, 0, '[', 0, 'C'};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"wrong last byte of the mark", wrongMark},
        {"other mark", otherMark},
        {"stated length too short", shortStated},
        {"stated length too long", longStated},
        {"stated length huge", hugeStated},
        {"corrupt stream", corrupt},
        {"truncated stream", truncated},
        {"12 bytes", headerOnly},
        {"inflates to text without byte-order mark", notText},
        {"big-endian text", bigEndian},
        {"one byte", {0xFF}},
    };
    for (const Case& c : cases) {
        // A fresh object per case, so each rejection is seen alone and must leave no section and
        // only the placeholder.
        ResourceStrings rejected(locales);
        EXPECT_FALSE(rejected.LoadFromBytes(c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_EQ(rejected.SectionCount(), 0u) << c.what;
        EXPECT_EQ(rejected.GetStringOrPlaceholder(1).str(), u"<NO_TEXT>") << c.what;
    }
}

// Every string number the system looks up in the shared resource library.
std::vector<uint32_t> NumbersInUse()
{
    // Single numbers first, then the ranges 30 to 56, 61 to 71, 73 to 86 and 111 to 115, each
    // inclusive.
    std::vector<uint32_t> numbers = {1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 21, 90};
    for (uint32_t n = 30; n <= 56; ++n)
        numbers.push_back(n);
    for (uint32_t n = 61; n <= 71; ++n)
        numbers.push_back(n);
    for (uint32_t n = 73; n <= 86; ++n)
        numbers.push_back(n);
    for (uint32_t n = 111; n <= 115; ++n)
        numbers.push_back(n);
    return numbers;
}

// The printf conversions of a text, in order ("%d%s..."), "%%" excluded.
std::u16string Conversions(const std::u16string& text)
{
    // Only '%', then any run of digits, then the next character are read: "%05d of %s, 100%%"
    // gives "ds"; a '-' or '.' right after '%' is taken as the conversion itself.
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%')
            continue;
        if (i + 1 < text.size() && text[i + 1] == u'%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < text.size() && (text[j] == u'0' || (text[j] >= u'1' && text[j] <= u'9')))
            ++j;
        // A '%' as the last character, or followed only by digits, adds nothing.
        if (j < text.size())
            out += text[j];
        // Setting i to j lets the loop's ++i step past the character just taken.
        i = j;
    }
    return out;
}

TEST_F(Strings, OurResourceLibraryCarriesEveryNumberInBothLanguages)
{
    // Mapped as a data file, the library's resources can be read without running its code.
    HMODULE library = LoadLibraryExW(u"zelocmnres.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(library, nullptr);
    // The strings sit in resource 117 of the custom type "MUISTRS".
    HRSRC info = FindResourceW(library, MAKEINTRESOURCEW(117), u"MUISTRS");
    ASSERT_NE(info, nullptr);
    const auto* raw = static_cast<const uint8_t*>(LockResource(LoadResource(library, info)));
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(memcmp(raw, "GIF89a\x96\x96", 8), 0) << "the library ships the compressed form";

    ResourceStrings strings(locales);
    ASSERT_TRUE(strings.LoadStrings(library, 117));
    EXPECT_EQ(strings.SectionCount(), 2u);
    // For each number both languages must have a text, and their conversion letters must match in
    // order, so one formatting call with the same arguments serves either language.
    for (uint32_t number : NumbersInUse()) {
        ASSERT_TRUE(strings.SelectLanguage(2052));
        PlatformString chinese = strings.GetString(number);
        ASSERT_TRUE(strings.SelectLanguage(1033));
        PlatformString english = strings.GetString(number);
        ASSERT_TRUE(chinese) << "string " << number << " missing in 2052";
        ASSERT_TRUE(english) << "string " << number << " missing in 1033";
        EXPECT_EQ(Conversions(chinese.str()), Conversions(english.str()))
            << "string " << number << " has different format conversions";
    }
    ASSERT_TRUE(strings.SelectLanguage(2052));
    EXPECT_EQ(Get(strings, 33), u"Zelo安全签章信息：");
    // 43 takes an int and two strings, 115 five ints, in that order.
    EXPECT_EQ(Conversions(Get(strings, 43)), u"dss");
    EXPECT_EQ(Conversions(Get(strings, 54)), u"d");
    EXPECT_EQ(Conversions(Get(strings, 71)), u"d");
    EXPECT_EQ(Conversions(Get(strings, 115)), u"ddddd");
    FreeLibrary(library);
}

} // namespace
