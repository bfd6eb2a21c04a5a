// The seal commands' byte surgery over plain file bytes: what a delete keeps,
// the exact edits of a declassification and of the print toggles, and the
// hostile dictionaries each of them refuses.  The files are small texts
// with just the parts the surgery reads; the engine tests cover the same
// commands on real sealed files.
#include "support/ZeloTest.h"

#include <cstdint>
#include <string>
#include <vector>

#include "seals/PdfSealReader.h"
#include "seals/PdfSealText.h"
#include "seals/SealInfoText.h"
#include "seals/SealRecord.h"
#include "seals/SealSurgery.h"

namespace {

std::vector<uint8_t> ToBytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A widget with annotation flags `flags`, a form drawing image `image`
// ("0" colour, "1" grey), then the signature dictionary: the information
// text with the state value `state` and the rest of the dictionary `extra`.
struct SealFile {
    std::string text;
    size_t offset = 0; // of the signature dictionary
    size_t length = 0;
};

SealFile MakeSeal(const std::string& head, const std::string& flags, const std::string& image, char16_t state,
                  const std::string& extra)
{
    SealFile f;
    f.text = head + "5 0 obj <</Type /Annot /F " + flags + " /V 7 0 R>> endobj\n" +
             "6 0 obj <</Length 12>> stream\nq /FRM" + image + " Do Q\nendstream endobj\n";
    f.offset = f.text.size();
    f.text += "7 0 obj <</Type /Sig /ZELOINFO (" + Utf16LeHex(std::u16string(kSealStateKey) + u"=" + state) + ")" +
              extra + ">> endobj\n";
    f.length = f.text.size() - f.offset;
    return f;
}

SealPasswordCheck Answer(int result, int* calls = nullptr)
{
    return [result, calls](std::string_view text) {
        if (calls)
            ++*calls;
        EXPECT_EQ(text.substr(0, 7), "7 0 obj") << "the check sees the signature dictionary";
        return result;
    };
}

TEST(SealSurgery, DeleteKeepsTheLengthBeforeTheSealsUpdateAndRefusesAnyOther)
{
    const std::string head = "%PDF-1.4\n% the document before the seal\n";
    struct Case {
        const char* name;
        std::string extra;
        int password;
        int result;
        size_t keep;
    } cases[] = {
        {"honest", " /ZELODEL " + std::to_string(head.size()), kSealEditDone, kSealEditDone, head.size()},
        {"wrong password", " /ZELODEL 10", kSealEditWrongPassword, kSealEditWrongPassword, 0},
        {"no password digest", " /ZELODEL 10", kSealEditNotFound, kSealEditNotFound, 0},
        {"no length", "", kSealEditDone, kSealEditNotFound, 0},
        {"length zero", " /ZELODEL 0", kSealEditDone, kSealEditNotFound, 0},
        {"length not a number", " /ZELODEL -5", kSealEditDone, kSealEditNotFound, 0},
        // A length past the dictionary would keep the seal, or bytes that are
        // not there.
        {"length past the dictionary", " /ZELODEL 100000", kSealEditDone, kSealEditNotFound, 0},
        {"length overflowing", " /ZELODEL 99999999999999999999999", kSealEditDone, kSealEditNotFound, 0},
    };
    for (const Case& c : cases) {
        SealFile f = MakeSeal(head, "4", "0", u'1', c.extra);
        size_t keep = 0;
        EXPECT_EQ(PlanSealDelete(ToBytes(f.text), f.offset, f.length, Answer(c.password), &keep), c.result) << c.name;
        if (c.result == kSealEditDone) {
            EXPECT_EQ(keep, c.keep) << c.name;
        }
    }

    // The length may end right at the dictionary, never inside it.
    const size_t offset = MakeSeal(head, "4", "0", u'1', "").offset;
    SealFile f = MakeSeal(head, "4", "0", u'1', " /ZELODEL " + std::to_string(offset));
    size_t keep = 0;
    ASSERT_EQ(PlanSealDelete(ToBytes(f.text), f.offset, f.length, Answer(kSealEditDone), &keep), kSealEditDone);
    EXPECT_EQ(keep, f.offset);
    f = MakeSeal(head, "4", "0", u'1', " /ZELODEL " + std::to_string(f.offset + 1));
    EXPECT_EQ(PlanSealDelete(ToBytes(f.text), f.offset, f.length, Answer(kSealEditDone), &keep), kSealEditNotFound);
}

TEST(SealSurgery, AnObjectOutsideTheFileIsRefusedBeforeThePasswordIsAsked)
{
    SealFile f = MakeSeal("%PDF-1.4\n", "4", "0", u'1', " /ZELODEL 9");
    const std::vector<uint8_t> bytes = ToBytes(f.text);
    const std::pair<size_t, size_t> spans[] = {
        {f.offset, f.length + 1}, {bytes.size() + 1, 0}, {f.offset, SIZE_MAX}, {SIZE_MAX, 2}};
    for (const auto& span : spans) {
        int calls = 0;
        size_t keep = 0;
        SealByteEdits edits;
        EXPECT_EQ(PlanSealDelete(bytes, span.first, span.second, Answer(kSealEditDone, &calls), &keep),
                  kSealEditNotFound);
        EXPECT_EQ(PlanSealDeclassify(bytes, span.first, span.second, {}, Answer(kSealEditDone, &calls), edits),
                  kSealEditNotFound);
        EXPECT_EQ(calls, 0) << span.first << "+" << span.second;
        EXPECT_TRUE(edits.empty());
    }
}

TEST(SealSurgery, DeclassifyEditsExactlyTheStateDigitAndTheImageSwitch)
{
    SealFile f = MakeSeal("%PDF-1.4\n", "4", "0", u'1', " /ZELODEL 9");
    const std::vector<uint8_t> bytes = ToBytes(f.text);
    SealByteEdits edits;
    ASSERT_EQ(PlanSealDeclassify(bytes, f.offset, f.length, {}, Answer(kSealEditDone), edits), kSealEditDone);
    const size_t image = f.text.find("0 Do Q");
    const size_t state = f.offset + FindSealStateValue(Bytes(bytes.data() + f.offset, f.length));
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[0].offset, image);
    EXPECT_EQ(edits[0].before, '0');
    EXPECT_EQ(edits[0].after, '1');
    EXPECT_EQ(edits[1].offset, state + 1); // "3100" becomes "3000"
    EXPECT_EQ(edits[1].before, '1');
    EXPECT_EQ(edits[1].after, '0');

    std::vector<uint8_t> changed(bytes);
    ApplySealEdits(changed, edits);
    std::vector<uint8_t> undone(changed);
    ASSERT_TRUE(UndoDeclassification(undone, f.offset, f.length));
    EXPECT_EQ(undone, bytes) << "the declassification undoes to the signed bytes";

    // Refused, with no edits: a wrong password, a seal already declassified
    // (no colour image left), one without a state value.
    EXPECT_EQ(PlanSealDeclassify(bytes, f.offset, f.length, {}, Answer(kSealEditWrongPassword), edits),
              kSealEditWrongPassword);
    EXPECT_TRUE(edits.empty());
    EXPECT_EQ(PlanSealDeclassify(changed, f.offset, f.length, {}, Answer(kSealEditDone), edits), kSealEditNotFound);
    SealFile noState = f;
    noState.text.replace(noState.text.find("/ZELOINFO"), 9, "/ZELOINFX");
    EXPECT_EQ(PlanSealDeclassify(ToBytes(noState.text), f.offset, f.length, {}, Answer(kSealEditDone), edits),
              kSealEditNotFound);
    EXPECT_TRUE(edits.empty());
}

TEST(SealSurgery, DeclassifyIsRefusedWhenANewerSealSignedTheEditedBytes)
{
    SealFile f = MakeSeal("%PDF-1.4\n", "4", "0", u'1', " /ZELODEL 9");
    const size_t size = f.text.size();
    // A newer seal's dictionary after the first one, signing [0, first) and
    // [second, second + length).
    auto withNewer = [&](const std::string& range, std::vector<SealObjectSpan>* others) {
        std::string text = f.text;
        size_t at = text.size();
        text += "9 0 obj <</Type /Sig /ByteRange " + range + " /Contents <00> /SubFilter /zelo.pkcs7.sha1>> endobj\n";
        others->push_back({at, text.size() - at});
        return ToBytes(text);
    };
    struct Case {
        std::string range;
        int result;
    } cases[] = {
        {"[0 " + std::to_string(size) + " " + std::to_string(size + 50) + " 10]", kSealEditCoveredByNewer},
        {"[0 5 " + std::to_string(f.offset + 20) + " " + std::to_string(size - f.offset - 20) + "]",
         kSealEditCoveredByNewer},
        {"[0 5 6 3]", kSealEditDone}, // signs none of the edited bytes
        {"[0 5 6]", kSealEditCoveredByNewer}, // unreadable: counts as covering all
    };
    for (const Case& c : cases) {
        std::vector<SealObjectSpan> others;
        std::vector<uint8_t> bytes = withNewer(c.range, &others);
        SealByteEdits edits;
        EXPECT_EQ(PlanSealDeclassify(bytes, f.offset, f.length, others, Answer(kSealEditDone), edits), c.result)
            << c.range;
        EXPECT_EQ(edits.size(), c.result == kSealEditDone ? 2u : 0u) << c.range;
    }
}

TEST(SealSurgery, PrintTogglesEditOneByteForEachModeAndUndoExactly)
{
    struct Case {
        const char* name;
        std::string flags;
        std::string image;
        int mode;
        bool valid;
        std::string expected; // the toggled text, "" when nothing changes
    } cases[] = {
        {"as is, valid", "4", "0", kSealPrintAsIs, true, ""},
        {"as is, not valid", "4", "0", kSealPrintAsIs, false, "1 Do Q"},
        {"grey", "4", "0", kSealPrintGray, true, "1 Do Q"},
        {"grey already grey", "4", "1", kSealPrintGray, true, ""},
        {"none", "0", "0", kSealPrintNone, false, "/F 2 "},
        {"none, print flag", "4", "0", kSealPrintNone, true, "/F 6 "},
        {"none, already hidden", "2", "0", kSealPrintNone, true, ""},
        // Flags of more than one digit, or whose hidden bit would carry,
        // from files we did not write.
        {"none, flags 12", "12", "0", kSealPrintNone, true, "/F 14 "},
        {"none, flags 132", "132", "0", kSealPrintNone, true, "/F 134 "},
        {"none, flags 18 already hidden", "18", "0", kSealPrintNone, true, ""},
        {"none, flags 8", "8", "0", kSealPrintNone, true, ""},
        {"none, flags 29", "29", "0", kSealPrintNone, true, ""},
    };
    for (const Case& c : cases) {
        SealFile f = MakeSeal("%PDF-1.4\n", c.flags, c.image, u'1', "");
        const std::vector<uint8_t> bytes = ToBytes(f.text);
        SealByteEdits edits = PlanSealPrintToggles(bytes, {{f.offset, c.mode, c.valid}});
        EXPECT_EQ(edits.size(), c.expected.empty() ? 0u : 1u) << c.name;
        if (edits.size() != (c.expected.empty() ? 0u : 1u))
            continue;
        std::vector<uint8_t> changed(bytes);
        ApplySealEdits(changed, edits);
        if (!c.expected.empty()) {
            std::string text(changed.begin(), changed.end());
            EXPECT_NE(text.find(c.expected), std::string::npos) << c.name;
            EXPECT_EQ(edits[0].before, bytes[edits[0].offset]) << c.name;
        }
        UndoSealEdits(changed, edits);
        EXPECT_EQ(changed, bytes) << c.name;
    }
}

// A hostile file whose widget flags read "/F 0 Do Q": the same digit is both
// one seal's flags and another's image switch, so two toggles edit one
// byte.  Undoing must give back the byte as it was before both.
TEST(SealSurgery, TwoTogglesOfOneByteUndoToTheOriginal)
{
    std::string text = "%PDF-1.4\n5 0 obj <</Type /Annot /F 0 Do Q>> endobj\n";
    const size_t first = text.size();
    text += "7 0 obj <</Type /Sig>> endobj\n";
    const size_t second = text.size();
    text += "8 0 obj <</Type /Sig>> endobj\n";
    const std::vector<uint8_t> bytes = ToBytes(text);
    const size_t digit = text.find("/F 0") + 3;
    SealByteEdits edits =
        PlanSealPrintToggles(bytes, {{first, kSealPrintGray, true}, {second, kSealPrintNone, true}});
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[0].offset, digit);
    EXPECT_EQ(edits[1].offset, digit);
    EXPECT_EQ(edits[1].before, '1') << "the second toggle sees the first";
    EXPECT_EQ(edits[1].after, '3');
    std::vector<uint8_t> changed(bytes);
    ApplySealEdits(changed, edits);
    EXPECT_EQ(changed[digit], '3');
    UndoSealEdits(changed, edits);
    EXPECT_EQ(std::string(changed.begin(), changed.end()), text);
}

TEST(SealSurgery, RangeAvoidsEditsOnlyOutsideBothParts)
{
    SignedByteRange range;
    range.firstLength = 10;
    range.secondOffset = 20;
    range.secondLength = 5;
    struct Case {
        size_t at;
        bool avoids;
    } cases[] = {{0, false}, {9, false}, {10, true}, {19, true}, {20, false}, {24, false}, {25, true}};
    for (const Case& c : cases)
        EXPECT_EQ(RangeAvoidsEdits(range, {{c.at, '0', '1'}}), c.avoids) << c.at;
    EXPECT_TRUE(RangeAvoidsEdits(range, {}));
}

} // namespace
