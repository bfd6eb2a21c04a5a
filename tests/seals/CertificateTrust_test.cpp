// The trust of a signing certificate, apart from its signature: our own
// test CA with its root given for the run or installed in the prefix's root
// stores, an intermediate carried in the message or missing, and the
// certificates that must not be trusted: a self-signed one in a company's
// name, one issued in the root's name by a look-alike CA, an expired one,
// one not yet valid, one whose key usage does not allow signing and one
// issued by a certificate that is no CA.
#include "support/ZeloTest.h"

#include "seals/CertificateTrust.h"
#include "seals/SealRecord.h"
#include "seals/SealTrust.h"

namespace {

class CertificateTrust : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new zelotest::ScratchDir("certificate-trust");
        ready_ = zelotest::RunHostCommand("sh '" + zelotest::SourceDir() + "/testing/make_trust_certs.sh' '" +
                                          dir_->HostPath() + "' >/dev/null 2>&1") == 0;
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(ready_) << "testing/make_trust_certs.sh failed"; }
    void TearDown() override
    {
        SetAdditionalTrustRoots({});
        RootTool("droproot", "root");
    }

    static CertificateBytes Der(const std::string& name) { return zelotest::ReadHostFile(File(name + ".der")); }
    static std::string File(const std::string& name) { return dir_->HostFile(name); }
    static int RootTool(const std::string& command, const std::string& name, const std::string& where = "")
    {
        return zelotest::RunHostCommand("wine '" + zelotest::BuildDir() + "/testing/zelotestcert.exe.so' " + command +
                                        " 'Z:" + File(name + ".der") + "' " + where + " >/dev/null 2>&1");
    }

    static inline zelotest::ScratchDir* dir_ = nullptr;
    static inline bool ready_ = false;
};

TEST_F(CertificateTrust, ChainsKeyUsageAndValidityPeriods)
{
    struct Case {
        const char* signer;
        std::vector<const char*> carried; // further certificates of the message
        bool rootGiven;
        int trust;
    } cases[] = {
        {"trusted", {}, true, kSealTrustTrusted},
        {"trusted", {}, false, kSealTrustNoTrustedRoot},
        {"branch", {"inter"}, true, kSealTrustTrusted},
        {"branch", {}, true, kSealTrustNoTrustedRoot}, // the chain stops at the missing intermediate
        {"company", {}, true, kSealTrustNoTrustedRoot},
        // Issued in the root's name by another key: no issuer verifies it.
        {"forged", {}, true, kSealTrustNoTrustedRoot},
        {"forged", {"fakeroot"}, true, kSealTrustNoTrustedRoot}, // a carried look-alike root is no root
        {"underleaf", {"trusted"}, true, kSealTrustBrokenChain}, // issued by a certificate that is no CA
        {"expired", {}, true, kSealTrustTimeInvalid},
        {"notyet", {}, true, kSealTrustTimeInvalid},
        {"nousage", {}, true, kSealTrustKeyUsage},
        // A root carried in the message is never a trust anchor.
        {"trusted", {"root"}, false, kSealTrustNoTrustedRoot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.signer) + (c.rootGiven ? " with the root given" : " without the root"));
        SetAdditionalTrustRoots(c.rootGiven ? std::vector<CertificateBytes>{Der("root")}
                                            : std::vector<CertificateBytes>{});
        std::vector<CertificateBytes> carried;
        for (const char* name : c.carried)
            carried.push_back(Der(name));
        EXPECT_EQ(CheckCertificateTrust(Der(c.signer), carried), c.trust) << SealTrustWord(c.trust);
    }
    EXPECT_EQ(CheckCertificateTrust(CertificateBytes{0x30, 0x03, 0x02, 0x01, 0x01}, {}), kSealTrustCheckFailed);
    EXPECT_EQ(CheckCertificateTrust(CertificateBytes(), {}), kSealTrustCheckFailed);
}

// A root the user installs counts in the same process once the answers
// kept are forgotten, from the user's store and from the machine's; taken
// out, it no longer does.  Until then the kept answer stands.
TEST_F(CertificateTrust, RootsInstalledInThePrefix)
{
    ForgetCertificateTrust();
    ASSERT_EQ(CheckCertificateTrust(Der("trusted"), {}), kSealTrustNoTrustedRoot);
    for (const char* where : {"user", "machine"}) {
        SCOPED_TRACE(where);
        ASSERT_EQ(RootTool("addroot", "root", where), 0);
        EXPECT_EQ(CheckCertificateTrust(Der("trusted"), {}), kSealTrustNoTrustedRoot) << "kept";
        ForgetCertificateTrust();
        EXPECT_EQ(CheckCertificateTrust(Der("trusted"), {}), kSealTrustTrusted);
        EXPECT_EQ(CheckCertificateTrust(Der("expired"), {}), kSealTrustTimeInvalid);
        EXPECT_EQ(CheckCertificateTrust(Der("forged"), {}), kSealTrustNoTrustedRoot);
        EXPECT_EQ(CheckCertificateTrust(Der("company"), {}), kSealTrustNoTrustedRoot);
        ASSERT_EQ(RootTool("droproot", "root"), 0);
        ForgetCertificateTrust();
        EXPECT_EQ(CheckCertificateTrust(Der("trusted"), {}), kSealTrustNoTrustedRoot);
    }
}

TEST_F(CertificateTrust, ReadsPemBundlesAndDer)
{
    std::vector<uint8_t> root = zelotest::ReadHostFile(File("root.crt"));
    std::vector<uint8_t> inter = zelotest::ReadHostFile(File("inter.crt"));
    std::vector<uint8_t> bundle = root;
    bundle.insert(bundle.end(), inter.begin(), inter.end());
    std::vector<CertificateBytes> read;
    std::string error;
    ASSERT_TRUE(ReadCertificates(bundle, read, error)) << error;
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], Der("root"));
    EXPECT_EQ(read[1], Der("inter"));
    ASSERT_TRUE(ReadCertificates(Der("root"), read, error)) << error;
    EXPECT_EQ(read, std::vector<CertificateBytes>{Der("root")});

    std::string text(root.begin(), root.end());
    std::string damaged = text;
    damaged[damaged.find('\n') + 10] ^= 0x01; // a changed base64 letter inside the DER
    std::string unended = text.substr(0, text.find("-----END"));
    for (const std::string& bad : {std::string("not a certificate"), damaged, unended, std::string()}) {
        EXPECT_FALSE(ReadCertificates(std::vector<uint8_t>(bad.begin(), bad.end()), read, error)) << bad;
        EXPECT_TRUE(read.empty());
        EXPECT_FALSE(error.empty());
    }
}

TEST(SealTrustWords, EveryAnswerSaysWhatItIs)
{
    SealRecord seal;
    for (int trust = kSealTrustNotChecked; trust <= kSealTrustCheckFailed; ++trust) {
        seal.trust = trust;
        std::string word = SealTrustWord(trust);
        std::u16string line = SealTrustInfoLine(seal);
        EXPECT_EQ(line.rfind(u"证书信任：", 0), 0u);
        EXPECT_EQ(line.substr(line.size() - 2), u"\r\n");
        bool untrusted = trust >= kSealTrustNoTrustedRoot;
        EXPECT_EQ(word.rfind("untrusted: ", 0) == 0, untrusted) << word;
        EXPECT_EQ(line.find(u"不受信任") != std::u16string::npos, untrusted);
    }
    EXPECT_STREQ(SealTrustWord(kSealTrustTrusted), "trusted");
    EXPECT_STREQ(SealTrustWord(kSealTrustUnsigned), "unsigned: integrity only");
}

} // namespace
