// The zelo-seal tool from the host shell, as users run it in batches: add,
// list, verify, delete and declassify on a package made with zelo-sealpack,
// and its errors: a clear message, a non-zero exit, no OUT file, IN as it
// was.
#include "support/ZeloTest.h"

#include "seals/SealPackage.h"
#include "tests/engines/pdf/PdfTestFiles.h"
#include "tests/engines/pdf/SealTestSupport.h"

using namespace sealtest;

namespace {

class ZeloSealTool : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        InitPlatform(zelotest::ProductDll(), 936, 1, 2052);
        SealCertificate::SetUp();
    }
    static void TearDownTestSuite()
    {
        SealCertificate::TearDown();
        ReleasePlatform();
    }
    void SetUp() override
    {
        ASSERT_TRUE(SealCertificate::Ready());
        ASSERT_EQ(zelotest::RunHostCommand("convert -size 100x80 xc:white -fill '#c01020' -draw 'circle 50,40 50,4' "
                                           "-density 96 -units PixelsPerInch '" +
                                           File("seal.png") + "'"),
                  0);
        int status = 0;
        std::string out = Run("zelo-sealpack", "make '" + File("seal.esp") + "' --image '" + File("seal.png") +
                                                   "' --name 公章 --owner 测试公司 --serial SN-9 --password secret-9",
                              &status);
        ASSERT_EQ(status, 0) << out;
        pdftest::DocSpec spec;
        spec.pages.resize(3);
        for (auto& page : spec.pages)
            page.content = pdftest::LatinText(14, 72, 720, "Batch document");
        pdftest::PdfBuilder builder;
        ASSERT_TRUE(zelotest::WriteHostFile(File("in.pdf"), builder.Build(spec)));
    }

    std::string File(const std::string& name) const { return dir.HostFile(name); }

    // Runs a tool; stdout, then stderr.
    std::string Run(const std::string& tool, const std::string& arguments, int* status) const
    {
        zelotest::HostRun run = zelotest::RunCaptured(
            "cd '" + zelotest::BuildDir() + "' && wine bin/" + tool + ".exe.so " + arguments, dir.HostPath());
        *status = run.exitCode;
        return run.out + run.err;
    }
    std::string Seal(const std::string& arguments, int* status) const { return Run("zelo-seal", arguments, status); }

    std::string Add(const std::string& in, const std::string& out, const std::string& extra, int* status) const
    {
        return Seal("add '" + File(in) + "' '" + File(out) + "' --package '" + File("seal.esp") +
                        "' --password secret-9 " + extra,
                    status);
    }

    bool Exists(const std::string& name) const { return !zelotest::ReadHostFile(File(name)).empty(); }

    zelotest::ScratchDir dir{"zelo-seal-tool"};
};

TEST_F(ZeloSealTool, AddListVerifyDeleteDeclassify)
{
    const std::vector<unsigned char> in = zelotest::ReadHostFile(File("in.pdf"));
    int status = 0;
    std::string out = Add("in.pdf", "one.pdf", "--page 1 --x 100 --y 500", &status);
    ASSERT_EQ(status, 0) << out;
    out = Add("one.pdf", "two.pdf",
              "--page 2 --x 300 --y 200 --signer 王五 --print-mode 2 --time '2026-05-06 07:08:09'", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(zelotest::ReadHostFile(File("in.pdf")), in) << "IN is never changed";
    EXPECT_EQ(zelotest::RunHostCommand("qpdf --check '" + File("two.pdf") + "' >/dev/null 2>&1"), 0);

    out = Seal("list '" + File("two.pdf") + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out,
              "0\tpage=1\trect=100,440,175,500\tsigner=测试公司\tseal=公章\tprint-mode=0\tdeclassified=0\tverified=1\t"
              "trust=untrusted: the certificate does not chain to a trusted root\n"
              "1\tpage=2\trect=300,140,375,200\tsigner=王五\tseal=公章\tprint-mode=2\tdeclassified=0\tverified=1\t"
              "trust=untrusted: the certificate does not chain to a trusted root\n");
    // The test CA given as a root for the run: the same seals are trusted.
    out = Seal("list '" + File("two.pdf") + "' --trust '" + SealCertificate::CaFile() + "'", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("verified=1\ttrust=trusted\n1\t"), std::string::npos) << out;
    out = Seal("verify '" + File("two.pdf") + "'", &status);
    EXPECT_EQ(status, 0) << out;

    // The time went into the seal as given.
    PdfDocument doc;
    ASSERT_TRUE(OpenPdf(doc, zelotest::ReadHostFile(File("two.pdf"))));
    std::vector<SealRecord*> seals = Seals(doc);
    ASSERT_EQ(seals.size(), 2u);
    EXPECT_EQ(*seals[1]->signTime, u"2026-05-06 07:08:09");
    EXPECT_EQ(*seals[1]->sealSerial, u"SN-9");

    // Delete the newest: byte for byte the first file; with a wrong password
    // nothing is written.
    out = Seal("delete '" + File("two.pdf") + "' '" + File("bad.pdf") + "' --password wrong-99", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("wrong seal password"), std::string::npos) << out;
    EXPECT_FALSE(Exists("bad.pdf"));
    out = Seal("delete '" + File("two.pdf") + "' '" + File("back.pdf") + "' --password secret-9", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(zelotest::ReadHostFile(File("back.pdf")), zelotest::ReadHostFile(File("one.pdf")));
    out = Seal("delete '" + File("two.pdf") + "' '" + File("back2.pdf") + "'", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(zelotest::ReadHostFile(File("back2.pdf")), zelotest::ReadHostFile(File("one.pdf")));

    // Declassify the newest seal: it is listed so, and verify still passes:
    // the older seal is intact, the declassified one apart from its
    // declassification.
    out = Seal("declassify '" + File("two.pdf") + "' '" + File("grey.pdf") + "' --index 0 --password nope-nope", &status);
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(Exists("grey.pdf"));
    out = Seal("declassify '" + File("two.pdf") + "' '" + File("grey.pdf") + "' --index 1 --password secret-9", &status);
    ASSERT_EQ(status, 0) << out;
    out = Seal("list '" + File("grey.pdf") + "'", &status);
    EXPECT_NE(out.find("1\tpage=2\trect=300,140,375,200\tsigner=王五\tseal=公章\tprint-mode=2\tdeclassified=1"),
              std::string::npos)
        << out;
    out = Seal("verify '" + File("grey.pdf") + "'", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("1\tdeclassified\t0\tintact apart from its declassification"), std::string::npos) << out;

    // A changed byte makes verify fail.
    std::vector<unsigned char> changed = zelotest::ReadHostFile(File("two.pdf"));
    std::string text(changed.begin(), changed.end());
    changed[text.find("Batch document") + 2] ^= 0x01;
    zelotest::WriteHostFile(File("changed.pdf"), changed);
    out = Seal("verify '" + File("changed.pdf") + "'", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("the document changed after sealing"), std::string::npos) << out;

    // Objects appended after both seals, no revision holding them: both
    // seals are named changed after sealing, with the reason.
    std::vector<unsigned char> appended = zelotest::ReadHostFile(File("two.pdf"));
    const std::string extra = "3 0 obj\n<< /Type /Page >>\nendobj\n";
    appended.insert(appended.end(), extra.begin(), extra.end());
    zelotest::WriteHostFile(File("appended.pdf"), appended);
    out = Seal("verify '" + File("appended.pdf") + "'", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("0\t2\tchanged after sealing: "), std::string::npos) << out;
    EXPECT_NE(out.find("1\t2\tchanged after sealing: "), std::string::npos) << out;
    EXPECT_NE(out.find("has no cross-reference section"), std::string::npos) << out;
}

TEST_F(ZeloSealTool, ErrorsLeaveNoOutputAndTheInputAsItWas)
{
    const std::vector<unsigned char> in = zelotest::ReadHostFile(File("in.pdf"));
    zelotest::WriteHostFile(File("not.pdf"), {'h', 'e', 'l', 'l', 'o'});
    struct Case {
        const char* what;
        std::string arguments;
        int status;
        std::string message;
    } cases[] = {
        {"wrong package password",
         "add '" + File("in.pdf") + "' '" + File("out.pdf") + "' --package '" + File("seal.esp") +
             "' --password wrong-pw --page 0 --x 1 --y 100",
         1, zelotest::Narrow(CommonString(kPackageMsgBadPassword).str())},
        {"no package", "add '" + File("in.pdf") + "' '" + File("out.pdf") + "' --package '" + File("none.esp") +
                           "' --password secret-9 --page 0 --x 1 --y 100",
         1, "cannot read"},
        {"page out of range", "add '" + File("in.pdf") + "' '" + File("out.pdf") + "' --package '" + File("seal.esp") +
                                  "' --password secret-9 --page 3 --x 1 --y 100",
         1, "page 3 does not exist"},
        {"missing option", "add '" + File("in.pdf") + "' '" + File("out.pdf") + "' --password secret-9", 2,
         "add needs --package"},
        {"bad time", "add '" + File("in.pdf") + "' '" + File("out.pdf") + "' --package '" + File("seal.esp") +
                         "' --password secret-9 --page 0 --x 1 --y 100 --time 2026-01-01",
         2, "--time"},
        {"bad print mode", "add '" + File("in.pdf") + "' '" + File("out.pdf") + "' --package '" + File("seal.esp") +
                               "' --password secret-9 --page 0 --x 1 --y 100 --print-mode 3",
         2, "--print-mode"},
        {"OUT is IN", "add '" + File("in.pdf") + "' '" + File("in.pdf") + "' --package '" + File("seal.esp") +
                          "' --password secret-9 --page 0 --x 1 --y 100",
         2, "never changed"},
        {"not a PDF", "add '" + File("not.pdf") + "' '" + File("out.pdf") + "' --package '" + File("seal.esp") +
                          "' --password secret-9 --page 0 --x 1 --y 100",
         1, "not a PDF"},
        {"unknown command", "stamp '" + File("in.pdf") + "'", 2, "unknown command"},
        {"no seal to delete", "delete '" + File("in.pdf") + "' '" + File("out.pdf") + "'", 1, "has no seal"},
        {"no such seal", "declassify '" + File("in.pdf") + "' '" + File("out.pdf") + "' --index 0 --password secret-9",
         1, "no seal 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int status = 0;
        std::string out = Seal(c.arguments, &status);
        EXPECT_EQ(status, c.status) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(out.compare(0, 11, "zelo-seal: "), 0) << out;
        EXPECT_FALSE(Exists("out.pdf"));
        EXPECT_EQ(zelotest::ReadHostFile(File("in.pdf")), in);
    }
}

TEST_F(ZeloSealTool, CertificateChoice)
{
    ASSERT_TRUE(MakeCertificate(SealCertificate::Dir(), "second", "Second Signer"));
    int status = 0;
    std::string out = Add("in.pdf", "out.pdf", "--page 0 --x 10 --y 300", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("--certificate"), std::string::npos) << out;
    EXPECT_FALSE(Exists("out.pdf"));
    out = Add("in.pdf", "out.pdf", "--page 0 --x 10 --y 300 --certificate 'Second Signer'", &status);
    ASSERT_EQ(status, 0) << out;
    PdfDocument doc;
    ASSERT_TRUE(OpenPdf(doc, zelotest::ReadHostFile(File("out.pdf"))));
    ASSERT_EQ(Seals(doc).size(), 1u);
    EXPECT_EQ(*Seals(doc)[0]->certificateSubject, u"Second Signer");

    ASSERT_EQ(CertTool("clear"), 0);
    out = Add("in.pdf", "none.pdf", "--page 0 --x 10 --y 300", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("no certificate"), std::string::npos) << out;
    EXPECT_FALSE(Exists("none.pdf"));
    ASSERT_TRUE(SealCertificate::Restore());
}

// Wine keeps every PFX import's key in one container named after the user,
// so the first certificate of two such imports names the second one's key.
// A signature made with it would never verify: the tool refuses, says why
// and writes nothing.  The certificate whose key the container holds still
// signs.
TEST_F(ZeloSealTool, AKeyThatIsNotTheCertificatesNeverSigns)
{
    ASSERT_EQ(CertTool("clear"), 0);
    ASSERT_TRUE(MakeCertificate(SealCertificate::Dir(), "first", "First Signer", "import-shared"));
    ASSERT_TRUE(MakeCertificate(SealCertificate::Dir(), "later", "Later Signer", "import-shared"));
    int status = 0;
    std::string out = Add("in.pdf", "first.pdf", "--page 0 --x 10 --y 300 --certificate 'First Signer'", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("signing failed"), std::string::npos) << out;
    EXPECT_NE(out.find("\"First Signer\" names is not its key"), std::string::npos) << out;
    EXPECT_FALSE(Exists("first.pdf"));

    out = Add("in.pdf", "later.pdf", "--page 0 --x 10 --y 300 --certificate 'Later Signer'", &status);
    ASSERT_EQ(status, 0) << out;
    out = Seal("verify '" + File("later.pdf") + "'", &status);
    EXPECT_EQ(status, 0) << out;
    ASSERT_TRUE(SealCertificate::Restore());
}

// testing/keys/short-exponent2.pem: an RSA key whose exponent2 (d mod
// (q-1)) is a byte shorter than q, as about one generated key in a hundred
// and fifty is.  Wine's PFX import gives its certificate a private key that
// does not belong to it, while the public half still does: the test set-up
// once copied such a key, and every seal it made failed to verify.
// Signing with it is refused; the same key imported as the set-up now does
// it signs, and the seal verifies.
TEST_F(ZeloSealTool, AKeyThePfxImportDamagedNeverSigns)
{
    const std::string key = zelotest::SourceDir() + "/testing/keys/short-exponent2.pem";
    ASSERT_EQ(CertTool("clear"), 0);
    ASSERT_TRUE(MakeCertificate(SealCertificate::Dir(), "short", "Short Signer", "import-shared", "", key));
    int status = 0;
    std::string out = Add("in.pdf", "short.pdf", "--page 0 --x 10 --y 300", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("\"Short Signer\" names is not its key"), std::string::npos) << out;
    EXPECT_FALSE(Exists("short.pdf"));

    ASSERT_EQ(CertTool("clear"), 0);
    ASSERT_EQ(CertTool("import 'Z:" + SealCertificate::Dir() + "/short.der' 'Z:" + SealCertificate::Dir() +
                       "/short.keyblob'"),
              0);
    out = Add("in.pdf", "short.pdf", "--page 0 --x 10 --y 300", &status);
    ASSERT_EQ(status, 0) << out;
    out = Seal("verify '" + File("short.pdf") + "'", &status);
    EXPECT_EQ(status, 0) << out;
    ASSERT_TRUE(SealCertificate::Restore());
}

// A PDF of one page whose content stream is `contentBytes` long, written
// by hand so that its length is what the test needs.
std::vector<unsigned char> RawPdf(size_t contentBytes)
{
    std::string content = "BT /F1 18 Tf 72 720 Td (Large document) Tj ET\n";
    while (content.size() < contentBytes)
        content += "% filler of the content stream, to give the file its length.\n";
    content.resize(contentBytes);
    std::string out = "%PDF-1.7\n";
    size_t offsets[6] = {};
    auto object = [&](int number, const std::string& body) {
        offsets[number] = out.size();
        out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
              "/Resources << /Font << /F1 5 0 R >> >> >>");
    object(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    size_t xref = out.size();
    out += "xref\n0 6\n0000000000 65535 f \n";
    for (int i = 1; i <= 5; ++i) {
        char line[32];
        snprintf(line, sizeof(line), "%010zu 00000 n \n", offsets[i]);
        out += line;
    }
    out += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return std::vector<unsigned char>(out.begin(), out.end());
}

// Files left beside OUT by a write that did not finish.
std::vector<std::string> Leftovers(const std::string& dir)
{
    int status = 0;
    std::string list = Capture("ls -a '" + dir + "' | grep -F .partial- || true", &status);
    std::vector<std::string> names;
    size_t from = 0;
    for (size_t end; (end = list.find('\n', from)) != std::string::npos; from = end + 1)
        names.push_back(list.substr(from, end - from));
    return names;
}

// OUT is IN's bytes, unchanged, followed by the update, whatever IN's
// length against the pieces it is read in and however it ends; the seal
// verifies with zelo-seal and pdfsig.
TEST_F(ZeloSealTool, AnyInputIsCopiedWholeAndSealedAfterItsLastByte)
{
    std::vector<unsigned char> plain = zelotest::ReadHostFile(File("in.pdf"));
    ASSERT_FALSE(plain.empty());
    std::vector<unsigned char> noLineEnd(plain);
    while (noLineEnd.back() == '\n' || noLineEnd.back() == '\r')
        noLineEnd.pop_back();
    std::vector<unsigned char> junk(plain);
    const std::string tail = "\x01 bytes that are no PDF\r\n%%EOF\x7f";
    junk.insert(junk.end(), tail.begin(), tail.end());
    struct Case {
        const char* what;
        std::vector<unsigned char> in;
    } cases[] = {
        {"larger than two read pieces, not a multiple of one", RawPdf((9u << 20) + 4097)},
        {"no line end after %%EOF", noLineEnd},
        {"bytes after the last %%EOF", junk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(zelotest::WriteHostFile(File("big.pdf"), c.in));
        int status = 0;
        std::string out = Add("big.pdf", "big-sealed.pdf", "--page 0 --x 100 --y 500", &status);
        ASSERT_EQ(status, 0) << out;
        std::vector<unsigned char> sealed = zelotest::ReadHostFile(File("big-sealed.pdf"));
        ASSERT_GT(sealed.size(), c.in.size() + 8194);
        EXPECT_TRUE(std::equal(c.in.begin(), c.in.end(), sealed.begin())) << "OUT begins with IN, byte for byte";
        EXPECT_EQ(zelotest::ReadHostFile(File("big.pdf")), c.in);
        out = Seal("verify '" + File("big-sealed.pdf") + "'", &status);
        EXPECT_EQ(status, 0) << out;
        std::string report = Capture("pdfsig '" + File("big-sealed.pdf") + "' 2>&1", &status);
        EXPECT_NE(report.find("Signature Validation: Signature is Valid."), std::string::npos) << report;
        EXPECT_EQ(Leftovers(dir.HostPath()), std::vector<std::string>());
    }
}

// OUT is replaced whole or not at all: an existing OUT becomes the sealed
// file, a hard link to IN is replaced without writing through to IN, a
// symbolic link to IN is refused, and a failure after IN's bytes were
// copied (the writer refusing the update) leaves OUT and IN as they were
// and nothing beside them.
TEST_F(ZeloSealTool, TheOutputReplacesItsFileWholeOrNotAtAll)
{
    const std::vector<unsigned char> in = zelotest::ReadHostFile(File("in.pdf"));
    const std::vector<unsigned char> old = {'o', 'l', 'd', '\n'};
    int status = 0;

    ASSERT_TRUE(zelotest::WriteHostFile(File("existing.pdf"), old));
    std::string out = Add("in.pdf", "existing.pdf", "--page 0 --x 100 --y 500", &status);
    ASSERT_EQ(status, 0) << out;
    std::vector<unsigned char> sealed = zelotest::ReadHostFile(File("existing.pdf"));
    ASSERT_GT(sealed.size(), in.size());
    EXPECT_TRUE(std::equal(in.begin(), in.end(), sealed.begin()));

    ASSERT_EQ(zelotest::RunHostCommand("ln '" + File("in.pdf") + "' '" + File("hard.pdf") + "'"), 0);
    out = Add("in.pdf", "hard.pdf", "--page 0 --x 100 --y 500", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(zelotest::ReadHostFile(File("in.pdf")), in) << "the link is replaced, IN is not written";
    EXPECT_GT(zelotest::ReadHostFile(File("hard.pdf")).size(), in.size());

    ASSERT_EQ(zelotest::RunHostCommand("ln -s '" + File("in.pdf") + "' '" + File("soft.pdf") + "'"), 0);
    out = Add("in.pdf", "soft.pdf", "--page 0 --x 100 --y 500", &status);
    EXPECT_EQ(status, 2) << out;
    EXPECT_NE(out.find("never changed"), std::string::npos) << out;
    EXPECT_EQ(zelotest::ReadHostFile(File("in.pdf")), in);

    // "/Encrypt" after the end: the library opens the file, the writer
    // refuses it once IN's bytes are already on their way to OUT.
    std::vector<unsigned char> marked(in);
    const std::string mark = "% /Encrypt\n";
    marked.insert(marked.end(), mark.begin(), mark.end());
    ASSERT_TRUE(zelotest::WriteHostFile(File("marked.pdf"), marked));
    ASSERT_TRUE(zelotest::WriteHostFile(File("kept.pdf"), old));
    out = Add("marked.pdf", "kept.pdf", "--page 0 --x 100 --y 500", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("encrypted"), std::string::npos) << out;
    EXPECT_EQ(zelotest::ReadHostFile(File("kept.pdf")), old);
    EXPECT_EQ(zelotest::ReadHostFile(File("marked.pdf")), marked);
    EXPECT_EQ(Leftovers(dir.HostPath()), std::vector<std::string>());
}

} // namespace
