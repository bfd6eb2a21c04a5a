// Seals that must not pass for more than they are, each made by our own
// code without the sealer's key or password: certificates anyone can make
// (a self-signed one in a company's name), certificates of our test CA that
// are expired or not for signing, an unkeyed digest seal forged over
// changed bytes, a declassified flag set by hand over an edited seal, and
// files no seal vouches for.  Beside them the honest cases that must still
// pass: the test CA's root given for the run or installed in the prefix, a
// declassified newest seal.  Declassifying a seal that newer seals cover is
// refused and changes nothing.
#include "support/ZeloTest.h"

#include <cstring>

#include "seals/ByteRangeDigest.h"
#include "seals/CertificateTrust.h"
#include "seals/HexText.h"
#include "seals/PdfSealReader.h"
#include "seals/PdfSealText.h"
#include "seals/SealDeclassify.h"
#include "seals/SealInfoText.h"
#include "seals/SealTrust.h"
#include "tests/engines/pdf/PdfTestFiles.h"
#include "tests/engines/pdf/SealTestSupport.h"

using namespace sealtest;

namespace {

// Signs the digest with openssl and a certificate of the trust set (no
// certificate store involved); `carried` names further certificates the
// message carries.
class OpensslSigner : public SealSigner {
public:
    OpensslSigner(std::string dir, std::string name, std::string carried = "")
        : dir_(std::move(dir)), name_(std::move(name)), carried_(std::move(carried))
    {
    }
    bool Sign(const uint8_t (&digest)[20], std::vector<uint8_t>& der) override
    {
        const std::string in = dir_ + "/digest.bin", out = dir_ + "/signed.der";
        zelotest::WriteHostFile(in, std::vector<unsigned char>(digest, digest + 20));
        std::string certfile = carried_.empty() ? "" : " -certfile '" + dir_ + "/" + carried_ + ".crt'";
        int rc = zelotest::RunHostCommand("openssl cms -sign -binary -nodetach -noattr -md sha1 -outform DER -in '" +
                                          in + "' -signer '" + dir_ + "/" + name_ + ".crt' -inkey '" + dir_ + "/" +
                                          name_ + ".key'" + certfile + " -out '" + out + "' 2>/dev/null");
        der = zelotest::ReadHostFile(out);
        return rc == 0 && !der.empty();
    }

private:
    std::string dir_, name_, carried_;
};

class PdfSealTrust : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        InitPlatform(GetModuleHandleW(nullptr), 936, 1, 2052);
        certs_ = new zelotest::ScratchDir("seal-trust-certificates");
        ready_ = zelotest::RunHostCommand("sh '" + zelotest::SourceDir() + "/testing/make_trust_certs.sh' '" +
                                          certs_->HostPath() + "' >/dev/null 2>&1") == 0;
    }
    static void TearDownTestSuite()
    {
        delete certs_;
        certs_ = nullptr;
        ReleasePlatform();
    }
    void SetUp() override
    {
        ASSERT_TRUE(ready_) << "testing/make_trust_certs.sh failed";
        pdftest::DocSpec spec;
        for (int i = 0; i < 2; ++i) {
            pdftest::PageSpec page;
            page.content = pdftest::LatinText(14, 72, 720, "Contract page " + std::to_string(i + 1));
            spec.pages.push_back(page);
        }
        pdftest::PdfBuilder builder;
        base = builder.Build(spec);
        ASSERT_FALSE(base.empty()) << builder.Error();
    }
    void TearDown() override
    {
        SetAdditionalTrustRoots({});
        CertTool("droproot 'Z:" + Cert("root.der") + "'");
    }

    static std::string Cert(const std::string& file) { return certs_->HostFile(file); }
    std::string File(const std::string& name) const { return dir.HostFile(name); }

    // `bytes` with one more seal on page 0, signed by certificate `name`.
    std::vector<unsigned char> Sealed(const std::vector<unsigned char>& bytes, const std::string& name,
                                      const std::string& carried = "", int y = 500)
    {
        PdfDocument doc;
        EXPECT_TRUE(OpenPdf(doc, bytes));
        SealRecord seal;
        FillSeal(seal, 0, 100, y);
        OpensslSigner signer(certs_->HostPath(), name, carried);
        std::string why;
        EXPECT_EQ(doc.Seals().AddSealWith(&seal, signer, &why), 0) << why;
        return doc.FileBytes();
    }

    // zelo-seal with the arguments; stdout and stderr apart.
    zelotest::HostRun Tool(const std::string& arguments) const
    {
        return zelotest::RunCaptured("cd '" + zelotest::BuildDir() + "' && wine bin/zelo-seal.exe.so " + arguments,
                                     dir.HostPath());
    }
    zelotest::HostRun Verify(const std::string& file, const std::string& options = "") const
    {
        return Tool("verify '" + File(file) + "' " + options);
    }

    static inline zelotest::ScratchDir* certs_ = nullptr;
    static inline bool ready_ = false;
    zelotest::ScratchDir dir{"seal-trust"};
    std::vector<unsigned char> base;
};

// Each seal below is intact and its signature verifies with the
// certificate it carries; only the third question, whether that
// certificate is one to believe, tells them apart.
TEST_F(PdfSealTrust, TrustIsReportedApartFromTheSignature)
{
    struct Case {
        const char* signer;
        const char* carried;
        bool rootGiven;
        int trust;
    } cases[] = {
        {"trusted", "", true, kSealTrustTrusted},
        {"trusted", "", false, kSealTrustNoTrustedRoot},
        {"branch", "inter", true, kSealTrustTrusted},
        {"company", "", true, kSealTrustNoTrustedRoot},
        {"forged", "", true, kSealTrustNoTrustedRoot},
        {"expired", "", true, kSealTrustTimeInvalid},
        {"nousage", "", true, kSealTrustKeyUsage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.signer) + (c.rootGiven ? ", root given" : ", no root"));
        std::vector<unsigned char> bytes = Sealed(base, c.signer, c.carried);
        SetAdditionalTrustRoots(c.rootGiven ? std::vector<CertificateBytes>{zelotest::ReadHostFile(Cert("root.der"))}
                                            : std::vector<CertificateBytes>{});
        PdfDocument doc;
        ASSERT_TRUE(OpenPdf(doc, bytes));
        std::vector<SealRecord*> seals = Seals(doc);
        ASSERT_EQ(seals.size(), 1u);
        EXPECT_EQ(doc.Seals().VerifySeal(seals[0]), kSealValid);
        EXPECT_EQ(seals[0]->verified, 1);
        EXPECT_EQ(seals[0]->trust, c.trust) << SealTrustWord(seals[0]->trust);
    }
}

// The tool: without --require-trust an intact seal passes with a warning
// on stderr; with it, only a trusted one passes.  Roots come from --trust
// or from the prefix's root store.
TEST_F(PdfSealTrust, VerifyRequiresTrustWhenAsked)
{
    for (const char* name : {"trusted", "company", "expired", "nousage", "forged"})
        ASSERT_TRUE(zelotest::WriteHostFile(File(std::string(name) + ".pdf"), Sealed(base, name)));
    const std::string root = "--trust '" + Cert("root.crt") + "'";

    zelotest::HostRun run = Verify("trusted.pdf");
    EXPECT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_NE(run.err.find("not trusted"), std::string::npos) << run.Describe();
    run = Verify("trusted.pdf", "--require-trust");
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    EXPECT_NE(run.err.find("1 of 1 seals are not trusted"), std::string::npos) << run.Describe();
    run = Verify("trusted.pdf", root + " --require-trust");
    EXPECT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_EQ(run.out, "0\t0\tvalid\ttrusted\n");

    for (const char* where : {"user", "machine"}) {
        SCOPED_TRACE(where);
        ASSERT_EQ(CertTool(std::string("addroot 'Z:") + Cert("root.der") + "' " + where), 0);
        run = Verify("trusted.pdf", "--require-trust");
        EXPECT_EQ(run.exitCode, 0) << run.Describe();
        run = Verify("company.pdf", "--require-trust");
        EXPECT_EQ(run.exitCode, 1) << run.Describe();
        ASSERT_EQ(CertTool("droproot 'Z:" + Cert("root.der") + "'"), 0);
    }
    run = Verify("trusted.pdf", "--require-trust");
    EXPECT_EQ(run.exitCode, 1) << "the root is gone again: " << run.Describe();

    struct Case {
        const char* file;
        const char* says;
    } untrusted[] = {
        {"company.pdf", "untrusted: the certificate does not chain to a trusted root"},
        {"forged.pdf", "untrusted: the certificate does not chain to a trusted root"},
        {"expired.pdf", "untrusted: the certificate or an issuer is expired or not yet valid"},
        {"nousage.pdf", "untrusted: the certificate is not for digital signatures"},
    };
    for (const Case& c : untrusted) {
        SCOPED_TRACE(c.file);
        run = Verify(c.file, root + " --require-trust");
        EXPECT_EQ(run.exitCode, 1) << run.Describe();
        EXPECT_EQ(run.out, std::string("0\t0\tvalid\t") + c.says + "\n");
        run = Tool("list '" + File(c.file) + "' " + root);
        EXPECT_EQ(run.exitCode, 0) << run.Describe();
        EXPECT_NE(run.out.find(std::string("\tverified=1\ttrust=") + c.says + "\n"), std::string::npos)
            << run.Describe();
    }

    zelotest::WriteHostFile(File("junk.pem"), {'n', 'o', 'p', 'e'});
    run = Verify("trusted.pdf", "--trust '" + File("junk.pem") + "'");
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    EXPECT_NE(run.err.find("no certificate"), std::string::npos) << run.Describe();
    run = Verify("trusted.pdf", "--trust '" + File("none.pem") + "'");
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    EXPECT_NE(run.err.find("cannot read"), std::string::npos) << run.Describe();
}

// The seal's place in the file: its signature dictionary.
struct SealObject {
    size_t offset = 0;
    size_t length = 0;
};
std::vector<SealObject> SealObjects(const std::vector<unsigned char>& bytes)
{
    PdfDocument doc;
    std::vector<SealObject> out;
    if (!OpenPdf(doc, bytes))
        return out;
    std::vector<SealRecord*> seals = Seals(doc);
    // Oldest first.
    out.resize(seals.size());
    for (SealRecord* seal : seals)
        out[static_cast<size_t>(seal->orderIndex)] = {seal->signatureObjectOffset, seal->signatureObjectLength};
    return out;
}

void Replace(std::vector<unsigned char>& bytes, size_t from, size_t to, const std::string& what,
             const std::string& with)
{
    std::string_view text = Bytes(bytes.data(), bytes.size());
    size_t at = SearchText(text, what, from, to);
    ASSERT_NE(at, kNotFound) << what;
    ASSERT_EQ(what.size(), with.size());
    memcpy(bytes.data() + at, with.data(), with.size());
}

// A "/zelo.pkcs7.sha1" seal is a SHA-1 anyone can compute: here it is
// computed over a page whose text was changed after sealing, with nothing
// but our own code.  It is read and listed, but reported unsigned, never
// valid, and verify does not pass it.
TEST_F(PdfSealTrust, AnUnkeyedDigestSealIsNeverValid)
{
    std::vector<unsigned char> sealed = Sealed(base, "trusted");
    std::vector<SealObject> objects = SealObjects(sealed);
    ASSERT_EQ(objects.size(), 1u);
    const SealObject v = objects[0];

    for (bool changeText : {false, true}) {
        SCOPED_TRACE(changeText ? "over changed text" : "over the sealed bytes");
        std::vector<unsigned char> forged = sealed;
        if (changeText)
            Replace(forged, 0, v.offset, "Contract page 1", "Contract page 9");
        Replace(forged, v.offset, v.offset + v.length, "/adbe.pkcs7.sha1", "/zelo.pkcs7.sha1");
        SealSignature signature;
        ASSERT_EQ(ReadSealSignature(Bytes(forged.data() + v.offset, v.length), signature), kSealValid);
        Sha1Digest digest;
        ASSERT_TRUE(DigestByteRange(forged.data(), forged.size(), signature.range, digest));
        // The digest's 40 digits, then zeros to the end of the gap.
        size_t digits = SearchText(Bytes(forged.data(), forged.size()), "/Contents <", v.offset) + 11;
        std::string hex = HexEncode(digest.data(), digest.size());
        for (size_t i = digits; forged[i] != '>'; ++i)
            forged[i] = i - digits < hex.size() ? static_cast<unsigned char>(hex[i - digits]) : '0';
        ASSERT_TRUE(zelotest::WriteHostFile(File("digest.pdf"), forged));

        PdfDocument doc;
        ASSERT_TRUE(OpenPdf(doc, forged));
        std::vector<SealRecord*> seals = Seals(doc);
        ASSERT_EQ(seals.size(), 1u) << "the seal is still read";
        EXPECT_EQ(doc.Seals().VerifySeal(seals[0]), kSealCertificateFailed);
        EXPECT_EQ(seals[0]->verified, 0);
        EXPECT_EQ(seals[0]->trust, kSealTrustUnsigned);

        zelotest::HostRun run = Verify("digest.pdf");
        EXPECT_EQ(run.exitCode, 1) << run.Describe();
        EXPECT_EQ(run.out, "0\t1\tunsigned: an unkeyed digest, integrity only, not a signature\tunsigned: integrity only\n");
        run = Tool("list '" + File("digest.pdf") + "'");
        EXPECT_NE(run.out.find("\tverified=0\ttrust=unsigned: integrity only\n"), std::string::npos) << run.Describe();
    }
}

// verify passes only when at least one seal vouches for the file and every
// seal holds: a file without seals, one whose only seal is declassified and
// one where a declassified flag, set by hand, hides an edited seal all
// fail.  A newest seal declassified with its password leaves the file
// passing on the older seal.
TEST_F(PdfSealTrust, VerifyPassesOnlyWhenASealVouches)
{
    ASSERT_TRUE(zelotest::WriteHostFile(File("none.pdf"), base));
    zelotest::HostRun run = Verify("none.pdf");
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    EXPECT_NE(run.err.find("has no seal"), std::string::npos) << run.Describe();

    // Declassified with its password: the only seal, then the newer of two.
    std::vector<unsigned char> one = Sealed(base, "trusted");
    std::vector<unsigned char> two = Sealed(one, "trusted", "", 300);
    for (const std::vector<unsigned char>* file : {&one, &two}) {
        PdfDocument doc;
        ASSERT_TRUE(OpenPdf(doc, *file));
        SealRecord* newest = nullptr;
        for (SealRecord* seal : Seals(doc))
            if (!newest || seal->orderIndex > newest->orderIndex)
                newest = seal;
        ASSERT_NE(newest, nullptr);
        newest->SetPassword("seal-pass-1");
        ASSERT_EQ(doc.Seals().DeclassifySeal(newest), kSealEditDone);
        ASSERT_TRUE(zelotest::WriteHostFile(File(file == &one ? "grey1.pdf" : "grey2.pdf"), doc.FileBytes()));
    }
    run = Verify("grey1.pdf");
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    EXPECT_NE(run.err.find("no seal verifies"), std::string::npos) << run.Describe();
    run = Verify("grey2.pdf");
    EXPECT_EQ(run.exitCode, 0) << run.Describe();

    // Without any password: the newer seal's signer changed in its
    // information text, then declassified by hand to hide it.
    std::vector<SealObject> objects = SealObjects(two);
    ASSERT_EQ(objects.size(), 2u);
    const SealObject newer = objects[1];
    std::vector<unsigned char> edited = two;
    Replace(edited, newer.offset, newer.offset + newer.length, Utf16LeHex(u"签章用户=张三"),
            Utf16LeHex(u"签章用户=李四"));
    ASSERT_TRUE(zelotest::WriteHostFile(File("edited.pdf"), edited));
    run = Verify("edited.pdf");
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    ASSERT_EQ(DeclassifySealBytes(edited, newer.offset, newer.length), kSealEditDone);
    ASSERT_TRUE(zelotest::WriteHostFile(File("hidden.pdf"), edited));
    run = Verify("hidden.pdf");
    EXPECT_EQ(run.exitCode, 1) << "a declassified flag hides no other change: " << run.Describe();
    EXPECT_NE(run.out.find("declassified\t2\tthe document changed after sealing"), std::string::npos)
        << run.Describe();
}

// A seal that newer seals cover cannot be declassified: its edit would
// break their signatures.  The engine refuses with its own result and
// leaves the bytes as they were; the tool says to delete the newer seals
// first and writes nothing.
TEST_F(PdfSealTrust, DeclassifyingACoveredSealIsRefused)
{
    std::vector<unsigned char> two = Sealed(Sealed(base, "trusted"), "trusted", "", 300);
    ASSERT_TRUE(zelotest::WriteHostFile(File("two.pdf"), two));
    PdfDocument doc;
    ASSERT_TRUE(OpenPdf(doc, two));
    std::vector<SealRecord*> seals = Seals(doc);
    ASSERT_EQ(seals.size(), 2u);
    // The tool numbers the seals as the list does.
    const int olderIndex = seals[0]->orderIndex == 0 ? 0 : 1;
    SealRecord* older = seals[static_cast<size_t>(olderIndex)];
    older->SetPassword("seal-pass-1");
    EXPECT_EQ(doc.Seals().DeclassifySeal(older), kSealEditCoveredByNewer);
    EXPECT_EQ(doc.FileBytes(), two);
    for (SealRecord* seal : Seals(doc))
        EXPECT_EQ(doc.Seals().VerifySeal(seal), kSealValid);

    zelotest::HostRun run = Tool("declassify '" + File("two.pdf") + "' '" + File("out.pdf") + "' --index " +
               std::to_string(olderIndex) + " --password seal-pass-1");
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    EXPECT_NE(run.err.find("delete the newer seals first"), std::string::npos) << run.Describe();
    EXPECT_TRUE(zelotest::ReadHostFile(File("out.pdf")).empty());
    run = Tool("declassify '" + File("two.pdf") + "' '" + File("out.pdf") + "' --index " +
               std::to_string(1 - olderIndex) + " --password seal-pass-1");
    EXPECT_EQ(run.exitCode, 0) << "the newest seal can be: " << run.Describe();
}

} // namespace
