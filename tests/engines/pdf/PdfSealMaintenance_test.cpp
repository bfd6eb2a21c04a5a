// What happens to sealed PDFs later: tamper detection over many byte
// positions and the red cross, bytes appended after a seal, two seals and
// the deletion of the newest (byte for byte back to the first), the
// declassification to the grey image, the print modes around a print run,
// the verification kept per file state, and the adds that must fail
// without touching anything.
#include "support/ZeloTest.h"

#include <cctype>
#include <cstring>

#include "resources/zelocmnres/CommonResourceIds.h"
#include "seals/CertificateSealSigner.h"
#include "seals/PdfSealReader.h"
#include "seals/PdfSealText.h"
#include "seals/SealDeclassify.h"
#include "support/DialogDriver.h"
#include "tests/engines/pdf/PdfTestFiles.h"
#include "tests/engines/pdf/PdfTestSupport.h"
#include "tests/engines/pdf/SealTestSupport.h"

using namespace sealtest;

namespace {

// Fixture for the seal tests below. Base builds the unsealed file and Add seals it through the
// document's seal list, so each test starts from bytes it can compare against exactly.
class PdfSealMaintenance : public SealSuite {
protected:
    // A two-page document.
    static std::vector<unsigned char> Base(const pdftest::DocSpec* custom = nullptr)
    {
        // With a custom spec the pages come from it alone. Otherwise each of the two pages gets
        // one line of text, and later tests search for the text "Contract page 1" to flip bytes
        // inside the signed page content.
        pdftest::DocSpec spec;
        if (custom)
            spec = *custom;
        else
            for (int i = 0; i < 2; ++i) {
                pdftest::PageSpec page;
                page.content = pdftest::LatinText(14, 72, 720, "Contract page " + std::to_string(i + 1));
                spec.pages.push_back(page);
            }
        // If the build fails, the vector comes back empty and builder.Error() is reported. The
        // caller's OpenPdf on empty bytes then fails its own assertion.
        pdftest::PdfBuilder builder;
        std::vector<unsigned char> bytes = builder.Build(spec);
        EXPECT_FALSE(bytes.empty()) << builder.Error();
        return bytes;
    }

    // Adds a seal with the test certificate; 0 on success.
    static int Add(PdfDocument& doc, int page, int x, int y, int printMode = kSealPrintAsIs,
                   const char* password = "seal-pass-1")
    {
        // FillSeal sets the page, position, password and print mode. Everything else a seal needs
        // comes from the shared support code.
        SealRecord seal;
        FillSeal(seal, page, x, y, password, printMode);
        // Signs with the test certificate. `why` receives the add's message, so a failing add
        // reports its reason and not just the number.
        CertificateSealSigner signer(nullptr);
        std::string why;
        int result = doc.Seals().AddSealWith(&seal, signer, &why);
        EXPECT_EQ(result, 0) << why;
        // The result is returned as well as checked, so callers can ASSERT_EQ on it and stop the
        // test at the first failed add.
        return result;
    }
};

// The device pixel of a page point in a 612 x 792 rendering at 72 dpi.
POINT Device(int x, int y)
{
    // One point is one pixel at this size, so x carries over. y flips because page space counts up
    // from the bottom and the bitmap counts down from the top: page y 500 is device row 292.
    return POINT{x, 792 - y};
}

// What the rendering shows at a seal: its ring's colour and whether the red
// cross is drawn over its centre.
struct SealLook {
    // Sampled a few points inside the seal's edge, to be tested with IsRed or IsGrey and not
    // compared exactly.
    COLORREF ring;
    // True only when the centre pixel is exactly (255, 0, 0). An anti-aliased or blended red does
    // not count.
    bool cross;
    bool blank; // nothing at all where the seal is
};

// Draws the seal's whole page at 72 dpi into a white DIB, then reads three facts from it. Tests
// compare these facts and not whole images.
SealLook Look(PdfDocument& doc, const SealRecord& seal)
{
    pdftest::Dib dib(612, 792);
    EXPECT_TRUE(doc.RenderPage(dib.Dc(), FALSE, 612, 792, seal.page, nullptr, 0, nullptr, 0));
    // The ring's top at image pixel (48, 4): 0.75 points per pixel.
    POINT ring = Device(seal.left + 36, seal.bottom - 3);
    // Integer halves of the seal's rectangle. A seal at left 150 and right 250 has its centre
    // column at 200.
    POINT centre = Device((seal.left + seal.right) / 2, (seal.top + seal.bottom) / 2);
    // Stays true only if every scanned pixel is pure white. The && stops calling At after the
    // first pixel that is not. The rows run from the device row of seal.bottom up to, but not
    // including, that of seal.top.
    bool blank = true;
    for (int y = Device(0, seal.bottom).y; y < Device(0, seal.top).y; ++y)
        for (int x = seal.left; x < seal.right; ++x)
            blank = blank && dib.At(x, y) == RGB(255, 255, 255);
    return SealLook{dib.At(ring.x, ring.y), dib.At(centre.x, centre.y) == RGB(255, 0, 0), blank};
}

bool IsRed(COLORREF c)
{
    // Thresholds rather than one exact colour, so scaled ring pixels still count. (200, 60, 60)
    // passes, while (255, 128, 128) fails on green.
    return GetRValue(c) > 180 && GetGValue(c) < 80 && GetBValue(c) < 80;
}

bool IsGrey(COLORREF c)
{
    // All three channels must be equal and strictly between 100 and 200. White paper (255) and
    // black text are excluded, so (128, 128, 128) passes but (200, 200, 200) does not.
    return GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c) && GetRValue(c) > 100 && GetRValue(c) < 200;
}

std::string Tail(const std::vector<unsigned char>& bytes, size_t from)
{
    // Copies from `from` to the end. Callers pass an offset no larger than the vector's size.
    return std::string(bytes.begin() + static_cast<long>(from), bytes.end());
}

size_t StartXref(const std::vector<unsigned char>& bytes)
{
    // Only the last 64 bytes are searched, and rfind takes the last "startxref" there. The 9 skips
    // the keyword itself, and atoll skips the line break before the number. Without the keyword
    // the result is 0.
    std::string tail = Tail(bytes, bytes.size() > 64 ? bytes.size() - 64 : 0);
    size_t at = tail.rfind("startxref");
    return at == std::string::npos ? 0 : static_cast<size_t>(atoll(tail.c_str() + at + 9));
}

TEST_F(PdfSealMaintenance, EveryChangedByteInTheSignedRangesIsDetected)
{
    PdfDocument doc;
    ASSERT_TRUE(OpenPdf(doc, Base()));
    ASSERT_EQ(Add(doc, 0, 200, 500), 0);
    // Kept as the reference: each flip below starts again from this copy.
    const std::vector<unsigned char> sealed = doc.FileBytes();
    SealRecord* seal = Seals(doc).at(0);
    const size_t offset = seal->signatureObjectOffset, length = seal->signatureObjectLength;
    SealSignature signature;
    // Parses only the signature object's own bytes to learn the two signed byte ranges.
    ASSERT_EQ(ReadSealSignature(Bytes(sealed.data() + offset, length), signature), 0);
    const SignedByteRange range = signature.range;
    // The unchanged bytes must verify first. Otherwise every flipped byte below would be
    // "detected" trivially.
    ASSERT_EQ(VerifySealBytes(sealed.data(), sealed.size(), offset, length, nullptr), 0);

    // Every 17th byte of both ranges, and their first and last bytes.
    std::vector<size_t> positions = {0, range.firstLength - 1, range.secondOffset, sealed.size() - 1};
    // Starts at 1 because byte 0 is already listed. A step of 17 may repeat a listed boundary, and
    // that only tests it twice.
    for (size_t p = 1; p < range.firstLength; p += 17)
        positions.push_back(p);
    // The second range is taken to run to the end of the file, so its last position is
    // sealed.size() - 1.
    for (size_t p = range.secondOffset + 1; p < sealed.size(); p += 17)
        positions.push_back(p);
    // Guards against ranges so short that the sampling proves little: 300 positions at a step of
    // 17 need roughly 5000 signed bytes.
    ASSERT_GT(positions.size(), 300u);
    int undetected = 0;
    for (size_t p : positions) {
        std::vector<unsigned char> changed = sealed;
        // Flipping the lowest bit changes exactly one byte by exactly one bit. That is the
        // smallest change the digest must still catch.
        changed[p] ^= 0x01;
        // The offset and length from the original file still apply, because a flip never moves
        // bytes.
        int result = VerifySealBytes(changed.data(), changed.size(), offset, length, nullptr);
        if (result == 0) {
            ++undetected;
            ADD_FAILURE() << "a change at " << p << " verifies";
        }
    }
    EXPECT_EQ(undetected, 0);

    // Through the document: the seal is listed, fails, and shows the cross.
    struct Place {
        const char* what;
        size_t at;
    };
    // A string view of the file, used only to locate markers by text search.
    std::string text(sealed.begin(), sealed.end());
    size_t info = text.find("/ZELOINFO (");
    // Starts 11 characters on, just past "/ZELOINFO (", so the search covers only the information
    // text.
    size_t notHex = text.find_first_of("af", info + 11); // 'a' ^ 1 and 'f' ^ 1 are no hexadecimal digits
    // Each entry flips one byte at a named spot. "Contract page 1" + 9 is its 'p'. info + 3 lies
    // inside the key's name. The "/FT /Sig" + 5 entry hits the 'S'. "/Name (" + 9 is the third
    // character of the name. rfind reaches the newest trailer's /Root.
    Place places[] = {
        {"page text", text.find("Contract page 1") + 9},
        {"seal information", info + 20},
        {"seal information, no longer hexadecimal", notHex},
        {"the information key", info + 3},
        {"the field type", text.find("/FT /Sig") + 5},
        {"signer name", text.find("/Name (") + 9},
        {"trailer", text.rfind("/Root")},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        ASSERT_LT(place.at, sealed.size());
        std::vector<unsigned char> changed = sealed;
        changed[place.at] ^= 0x01;
        PdfDocument reader;
        // Each changed copy is opened in a new document, so nothing verified earlier carries over.
        ASSERT_TRUE(OpenPdf(reader, changed));
        std::vector<SealRecord*> seals = Seals(reader);
        ASSERT_EQ(seals.size(), 1u);
        // The flag is already 0 after opening, before any explicit check. VerifySeal then reports
        // 2 for a seal whose bytes changed.
        EXPECT_EQ(seals[0]->verified, 0);
        EXPECT_EQ(reader.Seals().VerifySeal(seals[0]), 2);
        EXPECT_TRUE(Look(reader, *seals[0]).cross);
    }
    // The unchanged file shows the seal without a cross.
    SealLook look = Look(doc, *seal);
    EXPECT_FALSE(look.cross);
    EXPECT_TRUE(IsRed(look.ring)) << std::hex << look.ring;
}

// Bytes appended after the seal's update lie outside its byte ranges: the
// seal still verifies: the reader checks the ranges a seal signed.
TEST_F(PdfSealMaintenance, BytesAppendedAfterTheUpdateLeaveTheSealValid)
{
    PdfDocument doc;
    ASSERT_TRUE(OpenPdf(doc, Base()));
    ASSERT_EQ(Add(doc, 1, 100, 300), 0);
    std::vector<unsigned char> appended = doc.FileBytes();
    // A PDF comment line: bytes after %%EOF that add no objects.
    const std::string extra = "% appended after the seal\n";
    appended.insert(appended.end(), extra.begin(), extra.end());
    PdfDocument reader;
    ASSERT_TRUE(OpenPdf(reader, appended));
    ASSERT_EQ(Seals(reader).size(), 1u);
    // The seal only covers its signed ranges, which end where its update ended. The appended line
    // falls outside both, so verification returns 0.
    EXPECT_EQ(reader.Seals().VerifySeal(Seals(reader)[0]), 0);
    EXPECT_EQ(Seals(reader)[0]->verified, 1);
}

TEST_F(PdfSealMaintenance, TwoSealsThenDeletingTheNewestGivesBackTheFirstFile)
{
    PdfDocument doc;
    const std::vector<unsigned char> base = Base();
    ASSERT_TRUE(OpenPdf(doc, base));
    ASSERT_EQ(Add(doc, 0, 100, 500), 0);
    // Each Add appends an incremental update, so the first snapshot is a prefix of the second.
    const std::vector<unsigned char> first = doc.FileBytes();
    ASSERT_EQ(Add(doc, 0, 300, 500, kSealPrintAsIs, "other-pass"), 0);
    const std::vector<unsigned char> second = doc.FileBytes();

    // The second update continues the first: /Prev, the direct form and the
    // new widget in front of /Fields and /Annots.
    std::string update = Tail(second, first.size());
    // The new update's /Prev must name the first file's startxref value. Otherwise the chain of
    // cross-reference sections breaks.
    EXPECT_NE(update.find("/Prev " + std::to_string(StartXref(first))), std::string::npos);
    std::vector<SealRecord*> seals = Seals(doc);
    ASSERT_EQ(seals.size(), 2u);
    // The list order is not relied on. orderIndex 0 marks the seal added first.
    SealRecord* older = seals[0]->orderIndex == 0 ? seals[0] : seals[1];
    SealRecord* newer = older == seals[0] ? seals[1] : seals[0];
    EXPECT_EQ(older->orderIndex, 0);
    EXPECT_EQ(newer->orderIndex, 1);
    EXPECT_EQ(newer->left, 300);
    // The widget is expected to be numbered just below its signature object: signature object 15
    // means widget "14 0 R ".
    const std::string widget = std::to_string(newer->signatureObjectNumber - 1) + " 0 R ";
    // The new widget must come right after the opening bracket, with no space, in both arrays.
    EXPECT_NE(update.find("/Fields[" + widget), std::string::npos) << "the catalog holds a direct form now";
    EXPECT_NE(update.find("/Annots[" + widget), std::string::npos);
    EXPECT_EQ(older->verified, 1);
    EXPECT_EQ(newer->verified, 1);

    // Wrong passwords change nothing.
    for (const char* wrong : {"seal-pass-1", "12345", "other-pasS"}) {
        newer->SetPassword(wrong);
        EXPECT_EQ(doc.Seals().DeleteSeal(newer), 4) << wrong;
        EXPECT_EQ(doc.FileBytes(), second);
    }
    newer->SetPassword("other-pass");
    ASSERT_EQ(doc.Seals().DeleteSeal(newer), 0);
    // Deletion cuts the file back to where the deleted seal's update began.
    EXPECT_EQ(doc.FileBytes(), first) << "the file is cut back byte for byte";
    seals = Seals(doc);
    ASSERT_EQ(seals.size(), 1u);
    EXPECT_EQ(seals[0]->verified, 1);

    // Deleting an older seal takes every later update with it.
    ASSERT_TRUE(OpenPdf(doc, second));
    SealRecord* oldest = Seals(doc)[0]->orderIndex == 0 ? Seals(doc)[0] : Seals(doc)[1];
    oldest->SetPassword("seal-pass-1");
    // Cutting back at the oldest seal's update also drops the newer update, leaving the unsealed
    // base.
    ASSERT_EQ(doc.Seals().DeleteSeal(oldest), 0);
    EXPECT_EQ(doc.FileBytes(), base);
    EXPECT_EQ(Seals(doc).size(), 0u);
}

// A delete whose result does not open leaves the document as it was.
TEST_F(PdfSealMaintenance, DeleteThatWouldLeaveNoDocumentChangesNothing)
{
    PdfDocument doc;
    const std::vector<unsigned char> base = Base();
    ASSERT_TRUE(OpenPdf(doc, base));
    ASSERT_EQ(Add(doc, 0, 100, 400), 0);
    std::vector<unsigned char> hostile = doc.FileBytes();
    std::string text(hostile.begin(), hostile.end());
    // The decimal length of the unsealed file, expected as the number after /ZELODEL.
    std::string length = std::to_string(base.size());
    size_t at = text.find("/ZELODEL " + length + " ");
    ASSERT_NE(at, std::string::npos);
    // Leading zeros keep the replacement exactly as long as the old number, so no later byte
    // offset moves. A 1834-byte base becomes "0012".
    std::string tiny = std::string(length.size() - 2, '0') + "12"; // "%PDF-1.7\n%\xE2"
    // The number starts 9 bytes past the match, just after "/ZELODEL ".
    memcpy(&hostile[at + 9], tiny.data(), tiny.size());
    ASSERT_TRUE(OpenPdf(doc, hostile));
    SealRecord* seal = Seals(doc).at(0);
    seal->SetPassword("seal-pass-1");
    // Cutting at 12 bytes would leave no openable file, so the delete returns 10 and does not
    // replace the document.
    EXPECT_EQ(doc.Seals().DeleteSeal(seal), 10);
    EXPECT_EQ(doc.FileBytes(), hostile);
    ASSERT_EQ(Seals(doc).size(), 1u) << "the document is open as before";
    EXPECT_EQ(doc.GetPageCount(), 2);
}

TEST_F(PdfSealMaintenance, DeclassifyShowsTheGreyImageForGood)
{
    PdfDocument doc;
    ASSERT_TRUE(OpenPdf(doc, Base()));
    ASSERT_EQ(Add(doc, 0, 150, 400), 0);
    const std::vector<unsigned char> sealed = doc.FileBytes();
    SealRecord* seal = Seals(doc)[0];
    EXPECT_TRUE(IsRed(Look(doc, *seal).ring));

    // A wrong password and a short one are both refused with 4, before any byte is written.
    seal->SetPassword("wrong-pass");
    EXPECT_EQ(doc.Seals().DeclassifySeal(seal), 4);
    seal->SetPassword("short");
    EXPECT_EQ(doc.Seals().DeclassifySeal(seal), 4);
    EXPECT_EQ(doc.FileBytes(), sealed);

    seal->SetPassword("seal-pass-1");
    ASSERT_EQ(doc.Seals().DeclassifySeal(seal), 0);
    // Same size because declassifying overwrites bytes where they are instead of appending an
    // update.
    EXPECT_EQ(doc.FileBytes().size(), sealed.size()) << "declassifying edits in place";
    // Read from the list again after the edit instead of reusing the earlier pointer.
    seal = Seals(doc)[0];
    EXPECT_EQ(seal->declassified, 1);
    SealLook look = Look(doc, *seal);
    EXPECT_TRUE(IsGrey(look.ring)) << std::hex << look.ring;
    EXPECT_FALSE(look.cross) << "declassified seals are not marked";
    // The state value lies inside the seal's own signed bytes, so the seal no longer verifies.
    // Still, no cross is drawn for it.
    EXPECT_EQ(doc.Seals().VerifySeal(seal), 2) << "its own signed bytes changed";

    // It stays so in a fresh reader and in other tools; a second
    // declassification finds nothing to switch.
    PdfDocument reader;
    ASSERT_TRUE(OpenPdf(reader, doc.FileBytes()));
    EXPECT_EQ(Seals(reader)[0]->declassified, 1);
    EXPECT_TRUE(IsGrey(Look(reader, *Seals(reader)[0]).ring));
    Seals(reader)[0]->SetPassword("seal-pass-1");
    // With the state already switched, a second call returns 2.
    EXPECT_EQ(reader.Seals().DeclassifySeal(Seals(reader)[0]), 2);
    zelotest::ScratchDir dir("seal-declassify");
    zelotest::WriteHostFile(dir.HostFile("d.pdf"), doc.FileBytes());
    // qpdf --check must exit 0 on the written file, so an outside tool also accepts the edited
    // bytes.
    EXPECT_EQ(zelotest::RunHostCommand("qpdf --check '" + dir.HostFile("d.pdf") + "' >/dev/null 2>&1"), 0);
}

// Declassifying finds the state key the way the information text is read:
// hexadecimal digits in either case, four to a character.  A key spelled in
// upper-case digits (as other writers may) is found, and a signer whose
// characters spell the key's digits two places off is not taken for it.
TEST_F(PdfSealMaintenance, DeclassifyFindsTheStateKeyAsTheReaderReadsIt)
{
    // U+3141 U+C681 U+B65B U+0172 U+3D60 U+3100: "413181c65bb67201603d0031",
    // the key "脱密状态=" ("3181c65bb67201603d00") from its third digit on.
    const std::u16string misaligned = {u'\u3141', u'\uC681', u'\uB65B', u'\u0172', u'\u3D60', u'\u3100'};
    // Each case gives a signer name and whether the key's hexadecimal digits are rewritten in
    // upper case after the add.
    struct Case {
        const char* what;
        std::u16string signer;
        bool upperCase;
    } cases[] = {
        {"upper-case digits", u"张三", true},
        {"the key's digits inside the signer, off a character boundary", misaligned, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PdfDocument doc;
        ASSERT_TRUE(OpenPdf(doc, Base()));
        SealRecord seal;
        FillSeal(seal, 0, 150, 400);
        seal.signer = c.signer;
        CertificateSealSigner signer(nullptr);
        ASSERT_EQ(doc.Seals().AddSealWith(&seal, signer), 0);
        std::vector<unsigned char> bytes = doc.FileBytes();
        const size_t offset = Seals(doc)[0]->signatureObjectOffset;
        const size_t length = Seals(doc)[0]->signatureObjectLength;
        if (c.upperCase) {
            std::string text(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset + length));
            size_t at = text.find("/ZELOINFO (");
            ASSERT_NE(at, std::string::npos);
            // Rewrites every character between "/ZELOINFO (" and the closing parenthesis in place.
            // The length stays the same, so the recorded offset and length remain valid.
            for (size_t i = offset + at + 11; bytes[i] != ')'; ++i)
                bytes[i] = static_cast<unsigned char>(toupper(bytes[i]));
        }
        PdfDocument before;
        ASSERT_TRUE(OpenPdf(before, bytes));
        ASSERT_EQ(Seals(before)[0]->declassified, 0);
        // Both spellings must read back as the same signer. This shows the reader accepts either
        // case before declassifying is tried.
        ASSERT_EQ(Seals(before)[0]->signer, SealText(c.signer)) << "the reader reads the text";

        const std::vector<unsigned char> undeclassified = bytes;
        // Works on the raw byte vector with the recorded offset and length, without a document.
        ASSERT_EQ(DeclassifySealBytes(bytes, offset, length), kSealEditDone);
        PdfDocument after;
        ASSERT_TRUE(OpenPdf(after, bytes));
        EXPECT_EQ(Seals(after)[0]->declassified, 1);
        // The signer must read the same, so the edit touched the state value and not the
        // misaligned digits in the name.
        EXPECT_EQ(Seals(after)[0]->signer, SealText(c.signer)) << "only the state value changed";
        EXPECT_TRUE(IsGrey(Look(after, *Seals(after)[0]).ring));
        // Undone, the bytes are those declassified.
        std::vector<unsigned char> undone = bytes;
        ASSERT_TRUE(UndoDeclassification(undone, offset, length));
        // The undo must give back these exact bytes, including the upper-case digits of the first
        // case.
        EXPECT_EQ(undone, undeclassified);
    }
}

TEST_F(PdfSealMaintenance, PrintModesAroundAPrintRunLeaveTheFileAsItWas)
{
    PdfDocument doc;
    ASSERT_TRUE(OpenPdf(doc, Base()));
    ASSERT_EQ(Add(doc, 0, 80, 600, kSealPrintAsIs), 0);
    ASSERT_EQ(Add(doc, 0, 250, 600, kSealPrintGray), 0);
    ASSERT_EQ(Add(doc, 0, 420, 600, kSealPrintNone), 0);
    const std::vector<unsigned char> sealed = doc.FileBytes();
    // Searches the current seal list on every call, so it also finds seals after the document is
    // reopened. The cast gives both returns the same type.
    auto byMode = [&](int mode) {
        for (SealRecord* s : Seals(doc))
            if (s->printMode == mode)
                return s;
        return static_cast<SealRecord*>(nullptr);
    };
    for (int mode : {kSealPrintAsIs, kSealPrintGray, kSealPrintNone}) {
        ASSERT_NE(byMode(mode), nullptr);
        EXPECT_EQ(byMode(mode)->verified, 1);
        // The print mode does not affect screen drawing: all three seals show the red ring before
        // printing.
        EXPECT_TRUE(IsRed(Look(doc, *byMode(mode)).ring)) << "on screen every mode shows the colour image";
    }

    // Preparing for print switches seal states in place. Bytes change but the size does not.
    ASSERT_TRUE(doc.Seals().PrepareSealsForPrint());
    EXPECT_NE(doc.FileBytes(), sealed);
    EXPECT_EQ(doc.FileBytes().size(), sealed.size());
    SealLook asIs = Look(doc, *byMode(kSealPrintAsIs));
    SealLook grey = Look(doc, *byMode(kSealPrintGray));
    SealLook none = Look(doc, *byMode(kSealPrintNone));
    EXPECT_TRUE(IsRed(asIs.ring));
    EXPECT_TRUE(IsGrey(grey.ring)) << std::hex << grey.ring;
    EXPECT_TRUE(none.blank) << "a seal that must not print is hidden";
    EXPECT_FALSE(asIs.cross || grey.cross) << "the print toggles are no change of the document";
    // The as-is seal still verifies while the print switches are applied.
    EXPECT_EQ(doc.Seals().VerifySeal(byMode(kSealPrintAsIs)), 0);

    // Restoring must bring back the exact sealed bytes, after which every seal draws red and
    // verifies again.
    ASSERT_TRUE(doc.Seals().RestoreSealsAfterPrint());
    EXPECT_EQ(doc.FileBytes(), sealed) << "the file is as it was";
    for (int mode : {kSealPrintAsIs, kSealPrintGray, kSealPrintNone}) {
        EXPECT_TRUE(IsRed(Look(doc, *byMode(mode)).ring));
        EXPECT_EQ(doc.Seals().VerifySeal(byMode(mode)), 0);
    }
    // A restore with nothing pending still succeeds and changes nothing.
    EXPECT_TRUE(doc.Seals().RestoreSealsAfterPrint()) << "nothing to restore";
    EXPECT_EQ(doc.FileBytes(), sealed);

    // A seal printed as it is that no longer verifies prints grey, and is
    // switched back afterwards.
    std::vector<unsigned char> changed = sealed;
    std::string text(changed.begin(), changed.end());
    // Flips the 't' of "Contract", inside the signed page text.
    changed[text.find("Contract page 1") + 3] ^= 0x01;
    ASSERT_TRUE(OpenPdf(doc, changed));
    ASSERT_NE(doc.Seals().VerifySeal(byMode(kSealPrintAsIs)), 0);
    // An as-is seal that fails verification is printed grey with the cross, not in its colour.
    ASSERT_TRUE(doc.Seals().PrepareSealsForPrint());
    SealLook failed = Look(doc, *byMode(kSealPrintAsIs));
    EXPECT_TRUE(IsGrey(failed.ring));
    EXPECT_TRUE(failed.cross);
    ASSERT_TRUE(doc.Seals().RestoreSealsAfterPrint());
    // The restore goes back to the changed bytes, not to the earlier sealed file.
    EXPECT_EQ(doc.FileBytes(), changed);
}

TEST_F(PdfSealMaintenance, PrintingRefusedWithoutThePermission)
{
    pdftest::DocSpec spec;
    spec.pages.resize(1);
    // An empty user password lets the file open, while permissions 0 withholds printing, so
    // PrepareSealsForPrint must refuse.
    spec.userPassword = "";
    spec.ownerPassword = "owner-pw";
    spec.permissions = 0; // nothing permitted
    PdfDocument doc;
    ASSERT_TRUE(OpenPdf(doc, Base(&spec)));
    EXPECT_FALSE(doc.Seals().PrepareSealsForPrint());
}

// Redraws take the verification of the file state they draw; whatever may
// change the bytes makes the next redraw verify again.
TEST_F(PdfSealMaintenance, VerificationIsKeptPerFileState)
{
    PdfDocument doc;
    ASSERT_TRUE(OpenPdf(doc, Base()));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Add(doc, 0, 80 + 170 * i, 300), 0);
    PdfDocument reader;
    ASSERT_TRUE(OpenPdf(reader, doc.FileBytes()));
    // Counts digests computed so far. Three at open is one per seal.
    unsigned long long afterOpen = reader.Seals().DigestsComputed();
    EXPECT_EQ(afterOpen, 3u) << "one digest per seal at open";
    SealRecord* seal = Seals(reader)[0];
    // Five draws and five checks of an unchanged file must use the result already known, leaving
    // the counter where it was.
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(Look(reader, *seal).cross);
        EXPECT_EQ(reader.Seals().VerifySeal(seal), 0);
    }
    EXPECT_EQ(reader.Seals().DigestsComputed(), afterOpen) << "redraws verify from what is known";

    // A change through the byte stream is seen by the next redraw.
    MemoryStream* stream = reader.GetByteStream();
    std::string text(reader.FileBytes().begin(), reader.FileBytes().end());
    // Goes to the 'C' of "Contract page 1", so the change lands in signed page text through the
    // stream and not through the seal calls.
    ASSERT_TRUE(stream->Seek(static_cast<int>(text.find("Contract page 1")), SEEK_SET));
    ASSERT_TRUE(stream->PutByte('X'));
    EXPECT_TRUE(Look(reader, *seal).cross);
    EXPECT_NE(reader.Seals().VerifySeal(seal), 0);
    // The next draw finds the new state, computes a fresh digest and shows the cross.
    EXPECT_GT(reader.Seals().DigestsComputed(), afterOpen);
}

TEST_F(PdfSealMaintenance, FailedAddsChangeNothing)
{
    const std::vector<unsigned char> base = Base();
    pdftest::DocSpec encryptedSpec;
    encryptedSpec.pages.resize(1);
    encryptedSpec.userPassword = "user-pw";
    const std::vector<unsigned char> encrypted = Base(&encryptedSpec);
    // Not encrypted, but it ends with a comment line mentioning /Encrypt. This add is refused with
    // 8, the same result as for the encrypted file.
    std::vector<unsigned char> mentionsEncrypt = base;
    const std::string comment = "% /Encrypt\n";
    mentionsEncrypt.insert(mentionsEncrypt.end(), comment.begin(), comment.end());

    struct Case {
        const char* what;
        const std::vector<unsigned char>* bytes;
        const char* password; // of the document
        std::function<void(SealRecord&)> edit;
        std::vector<uint8_t> signature;
        bool signs;
        int expected;
    };
    // A 1200-byte signature for the signer to return, well under the 4096-byte limit tested below.
    std::vector<uint8_t> good(1200, 0x30);
    // Pages are counted from 0, so page 2 of a two-page file is out of range (3). A five-character
    // password gives 10, while an empty one gives 4.
    Case cases[] = {
        {"page -1", &base, nullptr, [](SealRecord& s) { s.page = -1; }, good, true, 3},
        {"page 2 of 2", &base, nullptr, [](SealRecord& s) { s.page = 2; }, good, true, 3},
        {"no password", &base, nullptr, [](SealRecord& s) { s.SetPassword(""); }, good, true, 4},
        {"password of 5", &base, nullptr, [](SealRecord& s) { s.SetPassword("12345"); }, good, true, 10},
        {"encrypted document", &encrypted, "user-pw", [](SealRecord&) {}, good, true, 8},
        {"/Encrypt at the end", &mentionsEncrypt, nullptr, [](SealRecord&) {}, good, true, 8},
        {"no image", &base, nullptr, [](SealRecord& s) { s.image.Clear(); }, good, true, 10},
        {"source without a stored word", &base, nullptr, [](SealRecord& s) { s.source = kSealSourceServer; }, good,
         true, 10},
        {"signing fails", &base, nullptr, [](SealRecord&) {}, good, false, 6},
        {"signature over 4096 bytes", &base, nullptr, [](SealRecord&) {}, std::vector<uint8_t>(4097, 0x30), true,
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PdfDocument doc;
        std::vector<unsigned char> copy = *c.bytes;
        // The stream works on a copy, so *c.bytes stays the reference the file must still equal
        // after the failure.
        MemoryStream stream(copy.data(), static_cast<int>(copy.size()));
        ASSERT_TRUE(doc.Open(&stream, u"x.pdf", c.password));
        SealRecord seal;
        FillSeal(seal, 0, 100, 400);
        c.edit(seal);
        // Returns c.signature when c.signs is true and fails the signing otherwise. It counts its
        // calls.
        FixedSigner signer(c.signature, c.signs);
        EXPECT_EQ(doc.Seals().AddSealWith(&seal, signer), c.expected);
        EXPECT_EQ(doc.FileBytes(), *c.bytes);
        EXPECT_EQ(doc.Seals().GetSealList(), nullptr);
        // The encrypted spec has one page and the other files two. This shows the failed add left
        // the open document intact.
        EXPECT_EQ(doc.GetPageCount(), c.bytes == &encrypted ? 1 : 2);
        if (c.expected == 8) {
            // Result 8 must come before signing: the signer must never be called.
            EXPECT_EQ(signer.calls, 0) << "nothing is signed for an encrypted document";
        }
    }
    PdfDocument none;
    SealRecord seal;
    FillSeal(seal, 0, 100, 400);
    FixedSigner signer(good);
    // With no document open, both add paths return 1.
    EXPECT_EQ(none.Seals().AddSealWith(&seal, signer), 1);
    EXPECT_EQ(none.Seals().AddSeal(nullptr, &seal), 1);
}

// A date that is not 19 characters gives no /M; the file stays valid.
TEST_F(PdfSealMaintenance, SignTimeOfAnotherShapeWritesNoDate)
{
    PdfDocument doc;
    ASSERT_TRUE(OpenPdf(doc, Base()));
    SealRecord seal;
    FillSeal(seal, 0, 100, 400);
    // 13 characters instead of 19, so no /M entry is written.
    seal.signTime = u"2026-3-4 5:06";
    CertificateSealSigner signer(nullptr);
    ASSERT_EQ(doc.Seals().AddSealWith(&seal, signer), 0);
    SealRecord* stored = Seals(doc)[0];
    // The seal keeps the text as given, even though it is not written as a date.
    EXPECT_EQ(*stored->signTime, u"2026-3-4 5:06");
    EXPECT_EQ(stored->verified, 1);
    std::string object(doc.FileBytes().begin() + stored->signatureObjectOffset,
                       doc.FileBytes().begin() + stored->signatureObjectOffset + stored->signatureObjectLength);
    // The search covers only the signature object's bytes.
    EXPECT_EQ(object.find("/M "), std::string::npos);
    zelotest::ScratchDir dir("seal-time");
    zelotest::WriteHostFile(dir.HostFile("t.pdf"), doc.FileBytes());
    EXPECT_EQ(zelotest::RunHostCommand("qpdf --check '" + dir.HostFile("t.pdf") + "' >/dev/null 2>&1"), 0);
}

// The certificate store decides: no usable certificate, or a certificate
// whose key is gone, gives the signing layer's message and result 6.
TEST_F(PdfSealMaintenance, SigningFailuresFromTheStoreChangeNothing)
{
    const std::vector<unsigned char> base = Base();
    struct Case {
        const char* what;
        const char* prepare; // zelotestcert command
        UINT message;
    } cases[] = {
        {"no certificate", "clear", CMNSTR_CERT_NONE},
        {"a key that cannot sign", "dropkeys", CMNSTR_CERT_NO_KEY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the restored certificate store before its command changes the
        // store.
        ASSERT_TRUE(SealCertificate::Restore());
        ASSERT_EQ(CertTool(c.prepare), 0);
        PdfDocument doc;
        ASSERT_TRUE(OpenPdf(doc, base));
        SealRecord seal;
        FillSeal(seal, 0, 100, 400);
        std::u16string shown;
        zelotest::DialogDriver driver;
        // Answers the message box with the common caption. It reads the text of the box's item
        // 0xFFFF and presses OK, so the add can return.
        driver.Expect(CommonString(CMNSTR_CAPTION).str(), [&](HWND box) {
            shown = zelotest::ItemText(box, 0xFFFF);
            zelotest::PressButton(box, IDOK);
        });
        driver.Start();
        // The message appears during the add, so the driver must be started before the call.
        EXPECT_EQ(doc.Seals().AddSeal(nullptr, &seal), 6);
        // Finish must report 1, for the one box it handled.
        EXPECT_EQ(driver.Finish(), 1);
        EXPECT_EQ(shown, CommonString(c.message).str());
        EXPECT_EQ(doc.FileBytes(), base);
        EXPECT_EQ(doc.Seals().GetSealList(), nullptr);
    }
    // Puts the store back after the last case, so later tests sign with a usable certificate.
    ASSERT_TRUE(SealCertificate::Restore());
}

} // namespace
