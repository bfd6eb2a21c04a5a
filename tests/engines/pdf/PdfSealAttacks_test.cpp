// Files made from a sealed PDF without any key or password, each changing
// what the seal vouches for: incremental updates that redefine a page's
// content or resources, add an annotation, redefine the seal's own widget or
// signature dictionary, add an object stream, forge a second signature over
// the first one's byte range or a dictionary outside its signed bytes, append
// objects that no revision holds; edits of the information text and its
// flag; a damaged header.  Each is reported as changed, with the seal still
// listed, its information from the signed revision and the red cross drawn.
// Beside them, the honest sequences stay valid: three seals in a row, and a
// seal, its deletion and a new seal.
#include "support/ZeloTest.h"

#include <cstring>
#include <functional>
#include <regex>

#include "seals/CertificateSealSigner.h"
#include "seals/HexText.h"
#include "seals/PdfSealAnalysis.h"
#include "seals/PdfSealReader.h"
#include "seals/SealDeclassify.h"
#include "seals/SealInfoText.h"
#include "tests/engines/pdf/PdfTestFiles.h"
#include "tests/engines/pdf/PdfTestSupport.h"
#include "tests/engines/pdf/SealTestSupport.h"

using namespace sealtest;

namespace {

using Bytes_ = std::vector<unsigned char>;

std::string Text(const Bytes_& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

Bytes_ ToBytes(const std::string& text)
{
    return Bytes_(text.begin(), text.end());
}

// The body (between "obj" and "endobj") of the last definition of object
// `number` in the file.
std::string LastBody(const std::string& file, int number)
{
    std::regex header("(^|[\\r\\n ])" + std::to_string(number) + " 0 obj");
    std::string body;
    for (auto it = std::sregex_iterator(file.begin(), file.end(), header); it != std::sregex_iterator(); ++it) {
        size_t start = static_cast<size_t>(it->position() + it->length());
        size_t end = file.find("endobj", start);
        body = file.substr(start, end - start);
    }
    return body;
}

// Appends an incremental update holding `objects` (number, body) with a
// cross-reference table and a trailer that continues the file's chain.
Bytes_ AppendUpdate(const Bytes_& sealed, const std::vector<std::pair<int, std::string>>& objects)
{
    std::string file = Text(sealed);
    size_t sx = file.rfind("startxref");
    long long previous = atoll(file.c_str() + sx + 9);
    std::smatch root;
    std::string tail = file.substr(file.rfind("trailer"));
    EXPECT_TRUE(std::regex_search(tail, root, std::regex("/Root (\\d+) 0 R")));
    std::smatch size;
    EXPECT_TRUE(std::regex_search(tail, size, std::regex("/Size (\\d+)")));
    int newSize = std::stoi(size[1]);
    std::string update = "\n";
    std::vector<std::pair<int, size_t>> offsets;
    for (const auto& object : objects) {
        offsets.push_back({object.first, file.size() + update.size()});
        update += std::to_string(object.first) + " 0 obj\n" + object.second + "\nendobj\n";
        newSize = std::max(newSize, object.first + 1);
    }
    size_t xref = file.size() + update.size();
    update += "xref\n0 1\n0000000000 65535 f \n";
    for (const auto& o : offsets) {
        char line[64];
        snprintf(line, sizeof(line), "%d 1\n%010zu 00000 n \n", o.first, o.second);
        update += line;
    }
    update += "trailer\n<< /Size " + std::to_string(newSize) + " /Root " + root[1].str() + " 0 R /Prev " +
              std::to_string(previous) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return ToBytes(file + update);
}

// With ZELO_SEED_DIR set (a host folder), the files of these tests are
// written there too: the seeds of the native fuzz target pdf_seal_analysis
// and the inputs for checking other verifiers by hand.
void KeepSeed(const std::string& name, const Bytes_& bytes)
{
    const char* dir = getenv("ZELO_SEED_DIR");
    if (dir && *dir)
        zelotest::WriteHostFile(std::string(dir) + "/" + name, bytes);
}

class PdfSealAttacks : public SealSuite {
protected:
    static Bytes_ Base()
    {
        pdftest::DocSpec spec;
        for (int i = 0; i < 2; ++i) {
            pdftest::PageSpec page;
            page.content = pdftest::LatinText(14, 72, 720, "Contract page " + std::to_string(i + 1));
            spec.pages.push_back(page);
        }
        pdftest::PdfBuilder builder;
        Bytes_ bytes = builder.Build(spec);
        EXPECT_FALSE(bytes.empty()) << builder.Error();
        return bytes;
    }

    static int Add(PdfDocument& doc, int page, int x, int y, const char* password = "seal-pass-1")
    {
        SealRecord seal;
        FillSeal(seal, page, x, y, password);
        CertificateSealSigner signer(nullptr);
        std::string why;
        int result = doc.Seals().AddSealWith(&seal, signer, &why);
        EXPECT_EQ(result, 0) << why;
        return result;
    }

    // Renders the seal's page and tells whether the red cross is drawn over
    // the seal's centre.
    static bool Crossed(PdfDocument& doc, const SealRecord& seal)
    {
        pdftest::Dib dib(612, 792);
        EXPECT_TRUE(doc.RenderPage(dib.Dc(), FALSE, 612, 792, seal.page, nullptr, 0, nullptr, 0));
        return dib.At((seal.left + seal.right) / 2, 792 - (seal.top + seal.bottom) / 2) == RGB(255, 0, 0);
    }
};

struct SealFacts {
    SealBinding binding;
    std::string sigBody;
    std::string widgetBody;
    std::string pageBody;
};

SealFacts FactsOf(const Bytes_& sealed, size_t which = 0)
{
    SealFacts facts;
    PdfSealScan scan(sealed.data(), sealed.size());
    std::vector<SealDefinition> seals = scan.FindSeals();
    EXPECT_GT(seals.size(), which);
    if (seals.size() <= which)
        return facts;
    facts.binding = scan.Bind(seals[which]);
    EXPECT_EQ(facts.binding.fault, SealBindingFault::None) << facts.binding.why;
    std::string file = Text(sealed);
    facts.sigBody = LastBody(file, facts.binding.signature.number);
    facts.widgetBody = LastBody(file, facts.binding.widgetNumber);
    facts.pageBody = LastBody(file, facts.binding.pageObjectNumber);
    return facts;
}

std::string Replace(std::string text, const std::string& pattern, const std::string& with)
{
    return std::regex_replace(text, std::regex(pattern), with, std::regex_constants::format_first_only);
}

// Every kind of change after sealing, each reported with the seal listed,
// failing, marked as changed after sealing for the reason it is, crossed
// out, and showing the signed revision's information.
TEST_F(PdfSealAttacks, ChangesAfterSealingAreReportedAsWhatTheyAre)
{
    PdfDocument doc;
    ASSERT_TRUE(OpenPdf(doc, Base()));
    ASSERT_EQ(Add(doc, 0, 200, 500), 0);
    const Bytes_ sealed = doc.FileBytes();
    const SealFacts f = FactsOf(sealed);
    const int page = f.binding.pageObjectNumber;
    const int sig = f.binding.signature.number;
    const int widget = f.binding.widgetNumber;
    ASSERT_GT(page, 0);
    ASSERT_NE(f.pageBody.find("/Contents"), std::string::npos) << f.pageBody;
    const int fresh = 500; // numbers no object uses yet

    const std::string otherText = "BT /F1 14 Tf 72 720 Td (Pay 1000000 to Mallory) Tj ET";
    const std::string otherContent =
        "<< /Length " + std::to_string(otherText.size()) + " >>\nstream\n" + otherText + "\nendstream";
    // The copied signature dictionary with another signer in its information text.
    std::string forgedInfo = Utf16LeHex(u"签章名称=伪造^签章用户=李四^脱密状态=0");
    std::string sigWithOtherInfo = Replace(f.sigBody, "/ZELOINFO \\([0-9a-f]*\\)", "/ZELOINFO (" + forgedInfo + ")");
    // A forged second seal whose /ByteRange is the first seal's: the same
    // bytes and the same signature, so today's digest check passes it.
    const std::string forgedWidget = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (F) /F 4 /P " +
                                     std::to_string(page) + " 0 R /Rect [ 300 300 372 348 ] /V " +
                                     std::to_string(fresh + 1) + " 0 R >>";
    std::string pageWithForged = Replace(f.pageBody, "/Annots\\s*\\[", "/Annots [" + std::to_string(fresh) + " 0 R ");

    struct Attack {
        const char* what;
        std::function<Bytes_()> make;
        const char* reason; // a part of the reason given for the first seal
    } attacks[] = {
        {"page content replaced",
         [&] {
             return AppendUpdate(sealed, {{fresh, otherContent},
                                          {page, Replace(f.pageBody, "/Contents \\d+ 0 R",
                                                         "/Contents " + std::to_string(fresh) + " 0 R")}});
         },
         "(/Contents)"},
        {"page resources redefined",
         [&] { return AppendUpdate(sealed, {{page, Replace(f.pageBody, "/Resources", "/Resources << >> /X")}}); },
         "(/Resources)"},
        {"font object redefined",
         [&] {
             std::smatch m;
             std::string file = Text(sealed);
             std::regex_search(file, m, std::regex("/F1 (\\d+) 0 R"));
             return AppendUpdate(sealed, {{std::stoi(m[1]), "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"}});
         },
         "was redefined after sealing"},
        {"annotation added",
         [&] {
             return AppendUpdate(
                 sealed, {{fresh, "<< /Type /Annot /Subtype /FreeText /Rect [72 700 400 740] /Contents (VOID) >>"},
                          {page, Replace(f.pageBody, "/Annots\\s*\\[", "/Annots [" + std::to_string(fresh) + " 0 R ")}});
         },
         "an annotation"},
        {"the seal's widget redefined",
         [&] { return AppendUpdate(sealed, {{widget, Replace(f.widgetBody, "/Rect \\[[^\\]]*\\]", "/Rect [ 0 0 1 1 ]")}}); },
         "this seal's widget"},
        {"the seal's signature dictionary redefined",
         [&] { return AppendUpdate(sealed, {{sig, sigWithOtherInfo}}); }, "this seal's signature dictionary"},
        {"object stream added",
         [&] {
             std::string objects = std::to_string(page) + " 0 " + f.pageBody;
             std::string header = std::to_string(page) + " 0 ";
             return AppendUpdate(sealed, {{fresh, "<< /Type /ObjStm /N 1 /First " + std::to_string(header.size()) +
                                                      " /Length " + std::to_string(header.size() + f.pageBody.size()) +
                                                      " >>\nstream\n" + header + f.pageBody + "\nendstream"}});
         },
         "object stream"},
        {"a forged seal over the first seal's byte range",
         [&] {
             return AppendUpdate(sealed, {{fresh, forgedWidget}, {fresh + 1, sigWithOtherInfo}, {page, pageWithForged}});
         },
         "not signed by the seal it adds"},
        {"objects appended without a revision",
         [&] {
             std::string file = Text(sealed) + std::to_string(page) + " 0 obj\n" +
                                Replace(f.pageBody, "/Contents \\d+ 0 R", "/Contents [] ") + "\nendobj\n";
             return ToBytes(file);
         },
         "no cross-reference section"},
        {"garbage after the seal",
         [&] { return ToBytes(Text(sealed) + "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 >>\n"); },
         "does not continue the cross-reference chain"},
        {"an update whose startxref points elsewhere",
         [&] {
             Bytes_ b = AppendUpdate(sealed, {{page, f.pageBody}});
             std::string t = Text(b);
             size_t at = t.rfind("startxref\n") + 10;
             t.replace(at, t.find('\n', at) - at, std::to_string(f.binding.signature.offset));
             return ToBytes(t);
         },
         "startxref"},
    };
    int n = 0;
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.what);
        Bytes_ bytes = attack.make();
        KeepSeed("attack" + std::to_string(n++), bytes);
        ASSERT_GT(bytes.size(), sealed.size());
        EXPECT_EQ(memcmp(bytes.data(), sealed.data(), sealed.size()), 0) << "made by appending only";

        PdfDocument reader;
        ASSERT_TRUE(OpenPdf(reader, bytes));
        std::vector<SealRecord*> seals = Seals(reader);
        ASSERT_GE(seals.size(), 1u) << "the seal is still listed";
        SealRecord* seal = nullptr;
        for (SealRecord* s : seals)
            if (s->signatureObjectNumber == sig)
                seal = s;
        ASSERT_NE(seal, nullptr);
        EXPECT_EQ(reader.Seals().VerifySeal(seal), 2);
        EXPECT_EQ(seal->verified, 0);
        EXPECT_EQ(seal->changedAfterSealing, 1);
        EXPECT_NE(seal->changeReason.find(attack.reason), std::string::npos) << seal->changeReason;
        // What is shown is the signed revision's.
        EXPECT_EQ(seal->signer, SealText(u"张三"));
        EXPECT_EQ(seal->declassified, 0);
        EXPECT_EQ(seal->page, 0);
        EXPECT_EQ(seal->left, 200);
        EXPECT_EQ(seal->bottom, 500);
        EXPECT_TRUE(Crossed(reader, *seal));
        // A forged seal, where listed, never verifies.
        for (SealRecord* s : seals)
            if (s != seal) {
                EXPECT_NE(reader.Seals().VerifySeal(s), 0);
                EXPECT_EQ(s->changedAfterSealing, 1) << s->changeReason;
            }
        // Through the byte-level verification too.
        SealChange change;
        EXPECT_EQ(VerifySealBytes(bytes.data(), bytes.size(), seal->signatureObjectOffset,
                                  seal->signatureObjectLength, nullptr, &change),
                  2);
        EXPECT_TRUE(change.changed);
    }
}

// Forged dictionaries that do not cover their own bytes.
TEST_F(PdfSealAttacks, ASignatureBindsOnlyItsOwnContents)
{
    PdfDocument doc;
    ASSERT_TRUE(OpenPdf(doc, Base()));
    ASSERT_EQ(Add(doc, 0, 200, 500), 0);
    const Bytes_ sealed = doc.FileBytes();
    const SealFacts f = FactsOf(sealed);
    const SignedByteRange& r = f.binding.value.range;
    std::string file = Text(sealed);

    struct Case {
        const char* what;
        std::function<std::string(size_t at)> dictionary; // the forged dictionary's body, placed at `at`
        SealBindingFault fault;
    } cases[] = {
        {"the gap is another signature's /Contents", [&](size_t) { return f.sigBody; },
         SealBindingFault::GapNotOwnContents},
        {"the first range does not start at 0",
         [&](size_t) { return Replace(f.sigBody, "/ByteRange \\[0 ", "/ByteRange [1 "); },
         SealBindingFault::FirstRangeNotAtStart},
        {"its own gap, the dictionary's end outside the signed bytes",
         [&](size_t at) {
             // The gap is this dictionary's /Contents; the second range
             // ends right after it.
             std::string body = f.sigBody;
             size_t contents = body.find("/Contents <") + 10;
             size_t headerLength = std::string("\n900 0 obj").size();
             size_t l1 = at + headerLength + contents;
             size_t o2 = l1 + 8194;
             std::string range = "/ByteRange [0 " + std::to_string(l1) + " " + std::to_string(o2) + " 1]";
             size_t old = body.find("/ByteRange [");
             size_t close = body.find(']', old);
             std::string padded = range + std::string(close + 1 - old > range.size() ? close + 1 - old - range.size() : 0, ' ');
             return body.replace(old, close + 1 - old, padded);
         },
         SealBindingFault::DictionaryNotSigned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t at = file.size();
        std::string object = "\n900 0 obj" + c.dictionary(at) + "endobj\n";
        Bytes_ bytes = ToBytes(file + object);
        PdfSealScan scan(bytes.data(), bytes.size());
        SealDefinition definition;
        ASSERT_TRUE(scan.DefinitionAt(at + 1, definition));
        SealBinding binding = scan.Bind(definition);
        EXPECT_EQ(binding.fault, c.fault) << binding.why;
        SealChange change;
        EXPECT_EQ(VerifySealBytes(bytes.data(), bytes.size(), at + 1, definition.length, nullptr, &change), 2);
        EXPECT_TRUE(change.changed);
    }
    EXPECT_EQ(r.firstLength, f.binding.signature.offset + f.binding.value.contentsAt);
}

// Edits inside the signed bytes and damaged files: the seal stays listed and
// fails.
TEST_F(PdfSealAttacks, EditsAndDamageInsideTheSignedBytesKeepTheSealListed)
{
    PdfDocument doc;
    ASSERT_TRUE(OpenPdf(doc, Base()));
    ASSERT_EQ(Add(doc, 1, 150, 400), 0);
    const Bytes_ sealed = doc.FileBytes();
    const SealFacts f = FactsOf(sealed);
    std::string file = Text(sealed);
    const std::string declassifiedKey = Utf16LeHex(u"脱密状态=1");

    struct Case {
        const char* what;
        std::function<std::string()> make;
        int declassified; // what the list then shows
    } cases[] = {
        {"information text: signer changed",
         [&] {
             std::string t = file;
             size_t at = t.find(Utf16LeHex(u"张三"), t.find("/ZELOINFO"));
             t.replace(at, 4, Utf16LeHex(u"李").substr(0, 4));
             return t;
         },
         0},
        {"information text: the declassified flag set without the password",
         [&] {
             std::string t = file;
             size_t at = t.find(declassifiedKey);
             t.replace(at + declassifiedKey.size() - 4, 4, "3000");
             return t;
         },
         1},
        {"the widget's flags", [&] { return Replace(file, "/F 4 /P", "/F 6 /P"); }, 0},
        {"damaged header", [&] { return Replace(file, "%PDF-", "%PDX-"); }, 0},
        {"broken cross-reference", [&] {
             std::string t = file;
             size_t at = t.find("xref");
             t.replace(at, 4, "xreF");
             return t;
         }, 0},
        {"startxref of the base pointing nowhere", [&] {
             std::string t = file;
             size_t at = t.find("startxref\n") + 10;
             t.replace(at, 1, "9");
             return t;
         }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes_ bytes = ToBytes(c.make());
        ASSERT_NE(bytes, sealed);
        PdfDocument reader;
        ASSERT_TRUE(OpenPdf(reader, bytes));
        std::vector<SealRecord*> seals = Seals(reader);
        ASSERT_EQ(seals.size(), 1u) << "the seal never disappears";
        EXPECT_EQ(seals[0]->page, 1);
        EXPECT_EQ(seals[0]->left, 150);
        EXPECT_EQ(seals[0]->declassified, c.declassified);
        EXPECT_EQ(reader.Seals().VerifySeal(seals[0]), 2);
        EXPECT_EQ(seals[0]->verified, 0);
        EXPECT_TRUE(Crossed(reader, *seals[0])) << "a declassified flag hides no broken seal";
        EXPECT_EQ(seals[0]->declassifiedIntact, 0);
    }
}

// A declassified seal is held to what it signed with its declassification
// undone: declassified with its password it stays unmarked, while a seal
// whose signed bytes or following bytes were changed and that was then
// declassified by hand (no key, no password) is marked like any broken seal.
TEST_F(PdfSealAttacks, ADeclassifiedFlagHidesNoBrokenSeal)
{
    PdfDocument doc;
    ASSERT_TRUE(OpenPdf(doc, Base()));
    ASSERT_EQ(Add(doc, 0, 200, 500), 0);
    const Bytes_ sealed = doc.FileBytes();
    const SealFacts f = FactsOf(sealed);
    const size_t offset = f.binding.signature.offset;
    const size_t length = f.binding.signature.length;
    const std::string file = Text(sealed);
    const std::string otherText = "BT /F1 14 Tf 72 720 Td (Pay 1000000 to Mallory) Tj ET";

    struct Case {
        const char* what;
        std::function<Bytes_()> make;
        bool marked;
    } cases[] = {
        {"declassified with its password",
         [&] {
             PdfDocument owner;
             EXPECT_TRUE(OpenPdf(owner, sealed));
             SealRecord* seal = Seals(owner).at(0);
             seal->SetPassword("seal-pass-1");
             EXPECT_EQ(owner.Seals().DeclassifySeal(seal), kSealEditDone);
             return owner.FileBytes();
         },
         false},
        {"signer changed in the information text",
         [&] {
             std::string t = file;
             size_t at = t.find(Utf16LeHex(u"签章用户=张三"), offset);
             EXPECT_LT(at, offset + length);
             t.replace(at, Utf16LeHex(u"签章用户=李四").size(), Utf16LeHex(u"签章用户=李四"));
             return ToBytes(t);
         },
         true},
        {"page text changed in the signed bytes",
         [&] { return ToBytes(Replace(file, "Contract page 1", "Contract page 9")); }, true},
        {"page content replaced by a later update",
         [&] {
             const int fresh = 500;
             return AppendUpdate(sealed, {{fresh, "<< /Length " + std::to_string(otherText.size()) +
                                                      " >>\nstream\n" + otherText + "\nendstream"},
                                          {f.binding.pageObjectNumber,
                                           Replace(f.pageBody, "/Contents \\d+ 0 R",
                                                   "/Contents " + std::to_string(fresh) + " 0 R")}});
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes_ bytes = c.make();
        ASSERT_NE(bytes, sealed);
        if (c.marked) { // declassified by hand over the change
            ASSERT_EQ(DeclassifySealBytes(bytes, offset, length), kSealEditDone);
        }
        PdfDocument reader;
        ASSERT_TRUE(OpenPdf(reader, bytes));
        std::vector<SealRecord*> seals = Seals(reader);
        ASSERT_EQ(seals.size(), 1u);
        ASSERT_EQ(seals[0]->declassified, 1);
        EXPECT_EQ(reader.Seals().VerifySeal(seals[0]), kSealDocumentChanged) << "its own signed bytes changed";
        EXPECT_EQ(seals[0]->declassifiedIntact, c.marked ? 0 : 1);
        EXPECT_EQ(Crossed(reader, *seals[0]), c.marked);
    }
}

// Honest sequences: three seals in a row, each valid with nothing changed
// after it; then the newest deleted and another added: still all valid; and
// a trailing comment changes nothing.
TEST_F(PdfSealAttacks, OurOwnLaterSealsKeepEarlierSealsValid)
{
    PdfDocument doc;
    ASSERT_TRUE(OpenPdf(doc, Base()));
    ASSERT_EQ(Add(doc, 0, 100, 500), 0);
    ASSERT_EQ(Add(doc, 1, 300, 500, "second-pass"), 0);
    ASSERT_EQ(Add(doc, 0, 300, 300, "third-pass"), 0);
    auto allValid = [](PdfDocument& d, size_t count) {
        std::vector<SealRecord*> seals = Seals(d);
        ASSERT_EQ(seals.size(), count);
        for (SealRecord* s : seals) {
            EXPECT_EQ(d.Seals().VerifySeal(s), 0) << s->changeReason;
            EXPECT_EQ(s->changedAfterSealing, 0) << s->changeReason;
            EXPECT_FALSE(Crossed(d, *s));
        }
    };
    allValid(doc, 3);
    SealRecord* newest = nullptr;
    for (SealRecord* s : Seals(doc))
        if (s->orderIndex == 2)
            newest = s;
    ASSERT_NE(newest, nullptr);
    newest->SetPassword("third-pass");
    ASSERT_EQ(doc.Seals().DeleteSeal(newest), 0);
    allValid(doc, 2);
    ASSERT_EQ(Add(doc, 1, 100, 200, "fourth-pass"), 0);
    allValid(doc, 3);

    Bytes_ commented = doc.FileBytes();
    std::string comment = "% a comment after the last update\n";
    commented.insert(commented.end(), comment.begin(), comment.end());
    PdfDocument reader;
    ASSERT_TRUE(OpenPdf(reader, commented));
    allValid(reader, 3);
    KeepSeed("three_seals", commented);
}

} // namespace
