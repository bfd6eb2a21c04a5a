// Adding seals to real PDFs and everything a later reader does with them:
// generated documents with a cross-reference table, with cross-reference
// streams and object streams, with forms in every place, with existing
// signatures, and documents from Debian packages.  After each add: the
// length is L1 + 8194 + L2, the document reopens with the seal verified,
// qpdf finds nothing wrong, mutool and pdftoppm draw the seal, and openssl
// reads the /Contents as a PKCS#7 message signed by the test certificate
// over the SHA-1 of the /ByteRange bytes.
#include "support/ZeloTest.h"

#include <cstring>
#include <functional>

#include "seals/CertificateSealSigner.h"
#include "seals/HexText.h"
#include "seals/PdfSealReader.h"
#include "seals/PdfSealText.h"
#include "tests/engines/pdf/PdfTestFiles.h"
#include "tests/engines/pdf/PdfTestSupport.h"
#include "tests/engines/pdf/SealTestSupport.h"

using namespace sealtest;

namespace {

// Each test gets a scratch directory on the host, and File turns a bare name into a path inside
// it; every fixture in a loop reuses the same names, so each one overwrites the previous fixture's
// files.
class PdfSealAdd : public SealSuite {
protected:
    std::string File(const std::string& name) const { return dir.HostFile(name); }

    zelotest::ScratchDir dir{"seal-add"};
};

// Copies bytes [from, from + length) into a string; the range must lie inside bytes, and callers
// take both numbers from a seal record read from those same bytes.
std::string Text(const std::vector<unsigned char>& bytes, size_t from, size_t length)
{
    return std::string(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + length));
}

// Each of the `count` pages carries its own line of text ("Sealed page 1", "Sealed page 2", ...)
// and a blue 4-point rule along y = 60, so every page has ink for the renderers to compare.
pdftest::DocSpec TextPages(int count)
{
    pdftest::DocSpec spec;
    for (int i = 0; i < count; ++i) {
        pdftest::PageSpec page;
        page.content = pdftest::LatinText(14, 72, 720, "Sealed page " + std::to_string(i + 1)) +
                       "0 0 1 RG 4 w 60 60 m 550 60 l S\n";
        spec.pages.push_back(page);
    }
    return spec;
}

// On a build failure this records a non-fatal failure with the builder's error and returns the
// empty vector, which the tests then reject with ASSERT_FALSE(base.empty()).
std::vector<unsigned char> Build(const pdftest::DocSpec& spec)
{
    pdftest::PdfBuilder builder;
    std::vector<unsigned char> bytes = builder.Build(spec);
    EXPECT_FALSE(bytes.empty()) << builder.Error();
    return bytes;
}

// Draws the same kind of page as TextPages, for the hand-written files that do not go through the
// builder.
const char kContent[] = "BT /F1 14 Tf 72 720 Td (Raw page) Tj ET 0 0 1 RG 4 w 60 60 m 550 60 l S";

std::string ContentStream()
{
    // /Length counts only kContent: the line end before "endstream" is the end-of-line marker and
    // is not part of the stream data.
    return "<< /Length " + std::to_string(strlen(kContent)) + " >>\nstream\n" + kContent + "\nendstream";
}

const char kFont[] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// Catalog, page and form in object streams behind a cross-reference stream.
std::vector<unsigned char> ObjectStreamPdf(bool withForm)
{
    // The header declares version 1.5, the first version with object streams and cross-reference
    // streams.
    pdftest::RawPdf raw("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
    // Object 4 is a stream, and a stream cannot be stored inside an object stream, so the content
    // and the font are written as ordinary objects.
    raw.Object(4, ContentStream());
    raw.Object(5, kFont);
    std::vector<std::pair<int, std::string>> objects = {
        {1, withForm ? "<< /Type /Catalog /Pages 2 0 R /AcroForm 7 0 R >>" : "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
            ">> >> >>"},
    };
    // Object 7 exists only in the form variant, and only then does the catalog's /AcroForm name
    // it.
    if (withForm)
        objects.push_back({7, "<< /Fields [ ] /DA (/Helv 0 Tf 0 g) >>"});
    // Object stream 6 holds the catalog, the page tree, the page and, in the form variant, the
    // form.
    raw.ObjectStream(6, objects);
    // Object 8 is the cross-reference stream, and these are its trailer keys.
    raw.FinishWithStream(8, "/Root 1 0 R /ID [<0123456789abcdef0123456789abcdef><0123456789abcdef0123456789abcdef>]");
    return raw.Bytes();
}

// /Annots and /Fields given as references to array objects.
std::vector<unsigned char> ReferencedArraysPdf()
{
    // The sealer must cope with both arrays being indirect: the page's /Annots is object 6 and the
    // form's /Fields is object 8.
    pdftest::RawPdf raw;
    raw.Object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields 8 0 R >> >>");
    raw.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    raw.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 "
                  "5 0 R >> >> /Annots 6 0 R >>");
    raw.Object(4, ContentStream());
    raw.Object(5, kFont);
    // The existing link annotation sits in the referenced array and must still be there after the
    // seal is added.
    raw.Object(6, "[7 0 R]");
    raw.Object(7, "<< /Type /Annot /Subtype /Link /Rect [400 600 500 650] /Border [0 0 2] >>");
    raw.Object(8, "[ ]");
    raw.FinishWithTable("/Root 1 0 R");
    return raw.Bytes();
}

// The page object has generation 1, listed by a cross-reference table or by
// a cross-reference stream.
std::vector<unsigned char> GenerationPdf(bool stream)
{
    // Written by hand so that object 3 can carry generation 1. offsets[i] is the start of object i
    // + 1.
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    // The offset is taken before the text is appended, so it points at the "N G obj" line.
    auto object = [&](const std::string& text) {
        offsets.push_back(out.size());
        out += text + "\n";
    };
    object("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj");
    // The page is referenced as "3 1 R", which matches its generation.
    object("2 0 obj\n<< /Type /Pages /Kids [3 1 R] /Count 1 >>\nendobj");
    object("3 1 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
           "/F1 5 0 R >> >> >>\nendobj");
    object("4 0 obj\n" + ContentStream() + "\nendobj");
    object(std::string("5 0 obj\n") + kFont + "\nendobj");
    size_t xref = out.size();
    if (stream) {
        // The cross-reference stream is object 6 and lists itself, so offsets then holds six
        // entries, for objects 1 to 6.
        offsets.push_back(xref);
        // With /W [1 4 2] every entry is 7 bytes. Object 0 is the head of the free list: type 0,
        // next free 0, generation 65535.
        std::string entries = {0, 0, 0, 0, 0, char(0xFF), char(0xFF)};
        // Each in-use entry is type 1, then the offset as 4 big-endian bytes, then a 2-byte
        // generation. An offset of 418 becomes 00 00 01 A2, and index 2 (object 3) gets generation
        // 1.
        for (size_t i = 0; i < offsets.size(); ++i) {
            entries.push_back(1);
            for (int shift = 24; shift >= 0; shift -= 8)
                entries.push_back(static_cast<char>((offsets[i] >> shift) & 0xFF));
            entries.push_back(0);
            entries.push_back(i == 2 ? 1 : 0);
        }
        // /Size 7 covers objects 0 to 6, so the binary data is 7 × 7 = 49 bytes. Its zero bytes
        // are kept because std::string stores embedded NULs.
        out += "6 0 obj\n<< /Type /XRef /Size 7 /W [1 4 2] /Root 1 0 R /Length " + std::to_string(entries.size()) +
               " >>\nstream\n" + entries + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return std::vector<unsigned char>(out.begin(), out.end());
    }
    // The table covers objects 0 to 5. Each line is exactly 20 bytes: a 10-digit offset, a 5-digit
    // generation, and "n" followed by a space and a newline.
    out += "xref\n0 6\n0000000000 65535 f \n";
    for (size_t i = 0; i < offsets.size(); ++i) {
        char line[32];
        snprintf(line, sizeof(line), "%010zu %05d n \n", offsets[i], i == 2 ? 1 : 0);
        out += line;
    }
    out += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return std::vector<unsigned char>(out.begin(), out.end());
}

// page is 0-based. After the add, x and y come back as the seal's left and bottom, and the seal
// spans 72 × 48 points from there.
struct Fixture {
    std::string name;
    std::function<std::vector<unsigned char>()> make;
    int page;
    int x, y;
};

// make runs only when a test calls it. The last two fixtures read documents installed on the host
// by the glpk-doc and libtasn1-doc packages.
std::vector<Fixture> Fixtures()
{
    return {
        {"table", [] { return Build(TextPages(2)); }, 1, 200, 400},
        {"table without a final line end",
         [] {
             // Every trailing CR and LF is stripped, so the file ends directly after "%%EOF" and
             // the update is appended with no line end before it.
             std::vector<unsigned char> b = Build(TextPages(1));
             while (!b.empty() && (b.back() == '\n' || b.back() == '\r'))
                 b.pop_back();
             return b;
         },
         0, 300, 300},
        {"form as a direct dictionary",
         [] {
             pdftest::DocSpec spec = TextPages(1);
             spec.catalog = "/AcroForm << /Fields [ ] /DA (/Helv 0 Tf 0 g) >>";
             return Build(spec);
         },
         0, 72, 650},
        {"form as an object",
         [] {
             pdftest::DocSpec spec = TextPages(1);
             // The form is a separate object that the catalog names through the builder's {O0}
             // placeholder, with /SigFlags 3 already set.
             spec.objects = {"<< /Fields [] /SigFlags 3 >>"};
             spec.catalog = "/AcroForm {O0}";
             return Build(spec);
         },
         0, 400, 200},
        {"an existing signature",
         [] {
             pdftest::DocSpec spec = TextPages(1);
             // This is an earlier signature field with placeholder /Contents and /ByteRange. The
             // test counts seals before adding its own, so this field does not upset the "one more
             // seal" checks.
             spec.objects = {
                 "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /Contents <00> /ByteRange "
                 "[0 0 0 0] >>",
                 "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Other) /Rect [20 20 80 50] /F 4 /V {O0} /P {P0} >>"};
             spec.pages[0].annots = "{O1}";
             spec.catalog = "/AcroForm << /Fields [{O1}] /SigFlags 3 >>";
             return Build(spec);
         },
         0, 150, 300},
        {"catalog, page and form in object streams", [] { return ObjectStreamPdf(true); }, 0, 100, 400},
        {"catalog and page in object streams, no form", [] { return ObjectStreamPdf(false); }, 0, 100, 400},
        {"annotations and fields as referenced arrays", ReferencedArraysPdf, 0, 100, 400},
        {"page of generation 1", [] { return GenerationPdf(false); }, 0, 100, 400},
        {"page of generation 1, cross-reference stream", [] { return GenerationPdf(true); }, 0, 100, 400},
        {"glpk.pdf (glpk-doc)", [] { return zelotest::ReadHostFile("/usr/share/doc/glpk-doc/glpk.pdf"); }, 0, 250,
         250},
        {"libtasn1.pdf (libtasn1-doc)",
         [] { return zelotest::ReadHostFile("/usr/share/doc/libtasn1-doc/libtasn1.pdf"); }, 2, 100, 300},
    };
}

// l1, o2 and l2 are the numbers in "/ByteRange [0 l1 o2 l2]". der is the DER message decoded from
// the hex /Contents.
struct Facts {
    size_t l1 = 0, o2 = 0, l2 = 0;
    std::string object; // the signature dictionary
    std::vector<uint8_t> der;
};

// Reads the seal's signature dictionary back from the bytes.
bool ReadFacts(const std::vector<unsigned char>& bytes, const SealRecord& seal, Facts& facts)
{
    facts.object = Text(bytes, seal.signatureObjectOffset, seal.signatureObjectLength);
    // Only a range that starts at offset 0 is accepted.
    size_t at = facts.object.find("/ByteRange [0 ");
    if (at == std::string::npos)
        return false;
    if (sscanf(facts.object.c_str() + at, "/ByteRange [0 %zu %zu %zu]", &facts.l1, &facts.o2, &facts.l2) != 3)
        return false;
    if (facts.l1 + 4 > bytes.size())
        return false;
    std::vector<uint8_t> head;
    // bytes[l1] is '<', so the hex starts at l1 + 1. The first 8 hex digits must decode to 30 82,
    // a DER SEQUENCE with a two-byte length.
    if (!HexDecode(reinterpret_cast<const char*>(&bytes[facts.l1 + 1]), 8, head) || head[0] != 0x30 ||
        head[1] != 0x82)
        return false;
    // The message size is the 4 header bytes plus that length. For example, 30 82 06 1A gives 4 +
    // 1562 = 1566 bytes, or 3132 hex digits. The hex padding after it is not decoded.
    size_t n = 4 + (size_t(head[2]) << 8) + head[3];
    return HexDecode(reinterpret_cast<const char*>(&bytes[facts.l1 + 1]), 2 * n, facts.der);
}

// Renders one page with a host tool into a PPM at 72 dpi.
bool Render(const std::string& tool, const std::string& pdf, int page, const std::string& ppm)
{
    std::string command;
    // Page numbers are 1-based for both tools. mutool writes the named file directly.
    if (tool == "mutool")
        command = "mutool draw -q -r 72 -F ppm -o '" + ppm + "' '" + pdf + "' " + std::to_string(page + 1);
    else
        command = "pdftoppm -q -r 72 -singlefile -f " + std::to_string(page + 1) + " -l " + std::to_string(page + 1) +
                  " '" + pdf + "' '" + ppm.substr(0, ppm.size() - 4) + "'";
    return zelotest::RunHostCommand(command + " 2>/dev/null") == 0;
}

// Pixels that differ between the renderings of the file before and after
// sealing, inside the seal's rectangle and elsewhere.  Elsewhere small
// differences are allowed: with the seal's blend state on the page mutool
// rounds the anti-aliasing of text one level differently.
void CompareRenderings(const pdftest::RgbImage& before, const pdftest::RgbImage& after, const PdfPageBox& box,
                       const SealRecord& seal, long long* inside, long long* outside)
{
    *inside = *outside = 0;
    // Both renderings are of the same page box at the same resolution, so their sizes must match.
    ASSERT_EQ(before.width, after.width);
    ASSERT_EQ(before.height, after.height);
    // At 72 dpi one point is one pixel. x is measured from box.x0, and rows count down from
    // box.y1. With y1 = 792, top = 352 and bottom = 400, the seal covers rows 392 to 440.
    int left = seal.left - box.x0, right = seal.right - box.x0;
    int top = box.y1 - seal.bottom, bottom = box.y1 - seal.top;
    for (int y = 0; y < after.height; ++y)
        for (int x = 0; x < after.width; ++x) {
            size_t i = (static_cast<size_t>(y) * after.width + x) * 3;
            int worst = 0;
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(before.rgb[i + c]) - int(after.rgb[i + c])));
            // A pixel counts only if some channel differs by more than 8, anywhere on the page.
            if (worst <= 8)
                continue;
            // A one-pixel margin around the rectangle absorbs the anti-aliased edge of the seal.
            if (x >= left - 1 && x <= right + 1 && y >= top - 1 && y <= bottom + 1)
                ++*inside;
            else
                ++*outside;
        }
}

TEST_F(PdfSealAdd, EveryKindOfDocumentTakesASealThatOthersReadAndVerify)
{
    for (const Fixture& fixture : Fixtures()) {
        SCOPED_TRACE(fixture.name);
        std::vector<unsigned char> base = fixture.make();
        ASSERT_FALSE(base.empty());
        PdfDocument doc;
        ASSERT_TRUE(OpenPdf(doc, base));
        // Seals already in the base, such as the existing signature fixture, are counted first so
        // that the checks below can expect exactly one more.
        size_t sealsBefore = Seals(doc).size();
        SealRecord pending;
        FillSeal(pending, fixture.page, fixture.x, fixture.y);
        CertificateSealSigner signer(nullptr);
        std::string why;
        // AddSealWith returns 0 on success. Otherwise `why` carries the reason, printed with the
        // failure.
        ASSERT_EQ(doc.Seals().AddSealWith(&pending, signer, &why), 0) << why;
        const std::vector<unsigned char> sealed = doc.FileBytes();
        ASSERT_GT(sealed.size(), base.size());
        // The seal is an incremental update: the base bytes are an unchanged prefix of the sealed
        // file.
        EXPECT_EQ(memcmp(sealed.data(), base.data(), base.size()), 0) << "the update only appends";

        // The seal in the reopened document.
        std::vector<SealRecord*> seals = Seals(doc);
        ASSERT_EQ(seals.size(), sealsBefore + 1);
        const SealRecord* seal = nullptr;
        // The new seal is the one whose signature object starts beyond the base bytes. Older seals
        // lie inside the base.
        for (SealRecord* s : seals)
            if (s->signatureObjectOffset > base.size())
                seal = s;
        ASSERT_NE(seal, nullptr);
        EXPECT_EQ(seal->verified, 1);
        EXPECT_EQ(seal->page, fixture.page);
        EXPECT_EQ(seal->left, fixture.x);
        EXPECT_EQ(seal->top, fixture.y - 48) << "96 x 64 pixels at 96 dpi are 72 x 48 points";
        EXPECT_EQ(seal->right, fixture.x + 72);
        EXPECT_EQ(seal->bottom, fixture.y);
        EXPECT_EQ(*seal->sealName, u"合同专用章");
        EXPECT_EQ(*seal->signer, u"张三");
        EXPECT_EQ(*seal->certificateSubject, zelotest::Widen(SealCertificate::kSubject));
        EXPECT_EQ(*seal->certificateIssuer, u"Zelo Test CA");

        // The byte range and its padding.
        Facts facts;
        ASSERT_TRUE(ReadFacts(sealed, *seal, facts)) << facts.object;
        // The gap [l1, o2) holds '<', 8192 hex digits and '>', which is room for a 4096-byte DER
        // message.
        EXPECT_EQ(facts.o2, facts.l1 + 8194);
        // The two ranges plus the gap cover the whole file, so every byte except /Contents is
        // signed.
        EXPECT_EQ(sealed.size(), facts.l1 + 8194 + facts.l2);
        EXPECT_EQ(sealed[facts.l1], '<');
        EXPECT_EQ(sealed[facts.o2 - 1], '>');
        std::string l2 = std::to_string(facts.l2);
        size_t close = facts.object.find(l2 + "]");
        ASSERT_NE(close, std::string::npos);
        // The digits of L2 plus the spaces after "]" always total 22. With L2 = 1234, 18 spaces
        // come before the next "/".
        EXPECT_EQ(facts.object.substr(close + l2.size() + 1, 22 - l2.size() + 1), std::string(22 - l2.size(), ' ') + "/")
            << "22 minus the digits of L2 spaces follow the /ByteRange";
        // The dictionary carries /ZELODEL followed by the length of the base file.
        EXPECT_NE(facts.object.find("/ZELODEL " + std::to_string(base.size()) + " "), std::string::npos);

        // A fresh reader sees the same.
        PdfDocument again;
        ASSERT_TRUE(OpenPdf(again, sealed));
        ASSERT_EQ(Seals(again).size(), sealsBefore + 1);
        for (SealRecord* s : Seals(again)) {
            if (s->signatureObjectOffset > base.size()) {
                // Here 0 from VerifySeal means the seal checks out in a document opened straight
                // from the sealed bytes.
                EXPECT_EQ(again.Seals().VerifySeal(s), 0);
            }
        }

        // Other tools.
        zelotest::WriteHostFile(File("base.pdf"), base);
        zelotest::WriteHostFile(File("sealed.pdf"), sealed);
        int status = 0;
        // qpdf must exit with status 0 and print no warning.
        std::string check = Capture("qpdf --check '" + File("sealed.pdf") + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << check;
        EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
        const PdfPageBox& box = doc.GetPageBox(fixture.page);
        // Each tool renders the page before and after sealing. The seal must change more than 300
        // pixels inside its rectangle and none outside it.
        for (const std::string tool : {"mutool", "pdftoppm"}) {
            pdftest::RgbImage before, after;
            ASSERT_TRUE(Render(tool, File("base.pdf"), fixture.page, File("before.ppm")) &&
                        pdftest::ReadPpm(File("before.ppm"), &before))
                << tool;
            ASSERT_TRUE(Render(tool, File("sealed.pdf"), fixture.page, File("after.ppm")) &&
                        pdftest::ReadPpm(File("after.ppm"), &after))
                << tool;
            long long inside = 0, outside = 0;
            CompareRenderings(before, after, box, *seal, &inside, &outside);
            EXPECT_GT(inside, 300) << tool << " draws the seal";
            EXPECT_EQ(outside, 0) << tool << " changes nothing else";
        }

        // openssl: a DER PKCS#7 message from the test certificate whose
        // content is the SHA-1 of the signed bytes.
        std::vector<unsigned char> signedBytes(sealed.begin(), sealed.begin() + static_cast<long>(facts.l1));
        signedBytes.insert(signedBytes.end(), sealed.begin() + static_cast<long>(facts.o2), sealed.end());
        zelotest::WriteHostFile(File("signed.bin"), signedBytes);
        zelotest::WriteHostFile(File("contents.der"), facts.der);
        // openssl computes the SHA-1 of those bytes, and `cms -verify` checks the message against
        // the test CA and writes out its embedded content. That content must equal the digest, so
        // the message signs the digest, not the file.
        ASSERT_EQ(zelotest::RunHostCommand("openssl dgst -sha1 -binary -out '" + File("expected.bin") + "' '" +
                                           File("signed.bin") + "'"),
                  0);
        EXPECT_EQ(zelotest::RunHostCommand("openssl cms -verify -binary -inform DER -in '" + File("contents.der") +
                                           "' -CAfile '" + SealCertificate::CaFile() + "' -purpose any -out '" +
                                           File("content.bin") + "' >/dev/null 2>&1"),
                  0);
        EXPECT_EQ(zelotest::ReadHostFile(File("content.bin")), zelotest::ReadHostFile(File("expected.bin")));
        std::string certs = Capture("openssl pkcs7 -inform DER -print_certs -noout -in '" + File("contents.der") + "'",
                                    &status);
        EXPECT_NE(certs.find(std::string("CN = ") + SealCertificate::kSubject), std::string::npos) << certs;

        // A second seal after the first: every seal of ours stays valid with
        // nothing changed after it, and pdfsig finds each signature valid.
        SealRecord second;
        // The second seal sits 60 points from the first, so their 48-point-tall rectangles
        // (y-48..y and y-108..y-60) do not overlap.
        FillSeal(second, fixture.page, fixture.x, fixture.y - 60, "other-pass");
        ASSERT_EQ(doc.Seals().AddSealWith(&second, signer, &why), 0) << why;
        int ours = 0;
        // Only the two seals added here are checked. Each must verify and report no change after
        // sealing, even though the second update follows the first.
        for (SealRecord* s : Seals(doc)) {
            if (s->signatureObjectOffset <= base.size())
                continue;
            ++ours;
            EXPECT_EQ(doc.Seals().VerifySeal(s), 0) << s->changeReason;
            EXPECT_EQ(s->changedAfterSealing, 0) << s->changeReason;
        }
        EXPECT_EQ(ours, 2);
        zelotest::WriteHostFile(File("twice.pdf"), doc.FileBytes());
        std::string report = Capture("pdfsig '" + File("twice.pdf") + "' 2>&1", &status);
        int valid = 0;
        // ++at moves the search past each match, so every "Valid" line is counted once.
        for (size_t at = 0; (at = report.find("Signature Validation: Signature is Valid.", at)) != std::string::npos;
             ++at)
            ++valid;
        EXPECT_EQ(valid, 2) << report;
    }
}

// Signs with the digest itself as the "signature": two writes that sign
// the same digest give the same bytes, and the digest shows in them.
class DigestEchoSigner : public SealSigner {
public:
    // The "signature" depends only on the digest, so two writes over the same digest can be
    // compared byte for byte.
    bool Sign(const uint8_t (&digest)[20], std::vector<uint8_t>& der) override
    {
        der.assign(digest, digest + 20);
        return true;
    }
};

// The update written apart from its base, with the base hashed piece by
// piece as a reader does while the file arrives, is byte for byte the
// whole-file write, for every kind of document and for a file with bytes
// after its last "%%EOF".  A digest that was not fed exactly the base
// writes nothing; one fed other bytes of the same length makes a seal that
// never verifies.
TEST_F(PdfSealAdd, AnUpdateWrittenApartFromItsBaseIsTheWholeFileWrite)
{
    std::vector<Fixture> fixtures = Fixtures();
    // The extra case has bytes after the file's last real end marker, including a line that only
    // looks like one.
    fixtures.push_back({"bytes after the last %%EOF",
                        [] {
                            std::vector<unsigned char> b = Build(TextPages(1));
                            const std::string junk = "\x01garbage that is no PDF\r\n%%EOF?\x7f";
                            b.insert(b.end(), junk.begin(), junk.end());
                            return b;
                        },
                        0, 200, 500});
    // The same field text is passed to every write in this test, so it never accounts for a
    // difference between two outputs.
    const std::string field = "0123456789ABCDEF0123456789ABCDEF";
    for (const Fixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        const std::vector<unsigned char> base = fixture.make();
        ASSERT_FALSE(base.empty());
        PdfDocument doc;
        ASSERT_TRUE(OpenPdf(doc, base));
        PdfSealLocation where;
        // A single location serves every write below, so only the way the base is hashed varies.
        ASSERT_TRUE(doc.LocateForSeal(fixture.page, &where));
        SealRecord seal;
        FillSeal(seal, fixture.page, fixture.x, fixture.y);
        DigestEchoSigner echo;
        PdfSealWriteOutput whole;
        // The whole-file write is the reference that the streamed update must reproduce.
        ASSERT_EQ(WritePdfSeal(base, where, seal, field, echo, whole), kSealWritten) << whole.failure;

        RunningSha1 read;
        // The base is fed in three uneven pieces. For 3001 bytes that is 1000, 1 and 2000, and the
        // digest must still match a single feed.
        const size_t third = base.size() / 3;
        ASSERT_TRUE(read.Feed(base.data(), third));
        ASSERT_TRUE(read.Feed(base.data() + third, 1));
        ASSERT_TRUE(read.Feed(base.data() + third + 1, base.size() - third - 1));
        PdfSealUpdate update;
        ASSERT_EQ(WritePdfSealUpdate(base.data(), base.size(), where, seal, field, echo, &read, update), kSealWritten)
            << update.failure;
        std::vector<unsigned char> streamed(base);
        streamed.insert(streamed.end(), update.text.begin(), update.text.end());
        // Appending the update text to the base must give exactly the whole-file write, including
        // the same digest and byte range.
        EXPECT_EQ(streamed, whole.bytes);
        EXPECT_EQ(update.digest, whole.digest);
        EXPECT_EQ(update.range.firstLength, whole.range.firstLength);
        EXPECT_EQ(update.range.secondLength, whole.range.secondLength);

        // A digest short of the base's last byte.
        RunningSha1 shortRead;
        // A digest one byte short of the base length is refused, and nothing is written.
        ASSERT_TRUE(shortRead.Feed(base.data(), base.size() - 1));
        PdfSealUpdate refused;
        EXPECT_EQ(WritePdfSealUpdate(base.data(), base.size(), where, seal, field, echo, &shortRead, refused),
                  kSealWriteFailed);
        EXPECT_TRUE(refused.text.empty());

        // A digest of other bytes of the base's length, signed for real: the
        // seal is written but never verifies.
        std::vector<unsigned char> other(base);
        // Flipping one bit keeps the length, so the digest is accepted. The seal is written, but
        // it signs bytes that are not in the file.
        other[other.size() / 2] ^= 0x20;
        RunningSha1 otherRead;
        ASSERT_TRUE(otherRead.Feed(other.data(), other.size()));
        CertificateSealSigner signer(nullptr);
        PdfSealUpdate forged;
        ASSERT_EQ(WritePdfSealUpdate(base.data(), base.size(), where, seal, field, signer, &otherRead, forged),
                  kSealWritten)
            << forged.failure;
        std::vector<unsigned char> forgedFile(base);
        forgedFile.insert(forgedFile.end(), forged.text.begin(), forged.text.end());
        PdfDocument check;
        ASSERT_TRUE(OpenPdf(check, forgedFile));
        const SealRecord* newest = nullptr;
        for (SealRecord* s : Seals(check))
            if (s->signatureObjectOffset > base.size())
                newest = s;
        ASSERT_NE(newest, nullptr);
        // The reader reports that the document changed, not that the seal verified.
        EXPECT_EQ(check.Seals().VerifySeal(const_cast<SealRecord*>(newest)), kSealDocumentChanged);

        // The same update over the true digest verifies.
        RunningSha1 trueRead;
        ASSERT_TRUE(trueRead.Feed(base.data(), base.size()));
        PdfSealUpdate real;
        ASSERT_EQ(WritePdfSealUpdate(base.data(), base.size(), where, seal, field, signer, &trueRead, real),
                  kSealWritten);
        std::vector<unsigned char> realFile(base);
        realFile.insert(realFile.end(), real.text.begin(), real.text.end());
        PdfDocument good;
        ASSERT_TRUE(OpenPdf(good, realFile));
        int verified = 0;
        for (SealRecord* s : Seals(good))
            if (s->signatureObjectOffset > base.size()) {
                EXPECT_EQ(good.Seals().VerifySeal(s), 0) << s->changeReason;
                ++verified;
            }
        // Exactly one seal lies beyond the base, and it verifies.
        EXPECT_EQ(verified, 1);
    }
}

} // namespace
