// Helpers of the PDF seal tests: a throw-away signing certificate in the
// private prefix's "MY" store, seal images and pending seal records, host
// tools (qpdf, mutool, pdftoppm, openssl) run on sealed files.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engines/pdf/PdfDocument.h"
#include "model/ByteStream.h"
#include "platform/Platform.h"
#include "seals/PackageFormat.h"
#include "seals/PdfSealWriter.h"
#include "seals/SealPackage.h"
#include "seals/SealRecord.h"
#include "support/TestSupport.h"

namespace sealtest {

inline std::string Capture(const std::string& command, int* status)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return output;
    }
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        output.append(chunk, got);
    int rc = pclose(pipe);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return output;
}

inline int CertTool(const std::string& arguments)
{
    return zelotest::RunHostCommand("wine '" + zelotest::BuildDir() + "/testing/zelotestcert.exe.so' " + arguments +
                                    " >/dev/null 2>&1");
}

// Makes certificate NAME (common name cn) in `dir` and, by mode, imports it
// with its key ("import"), adds it without key ("addcert") or neither.
// keyFile: the host path of the key to certify instead of a new one.
inline bool MakeCertificate(const std::string& dir, const std::string& name, const std::string& cn,
                            const std::string& mode = "import", const std::string& extraEnv = "",
                            const std::string& keyFile = "")
{
    return zelotest::RunHostCommand(extraEnv + " sh '" + zelotest::SourceDir() + "/testing/make_test_cert.sh' '" +
                                    dir + "' " + name + " '" + cn + "' " + mode + " '" + keyFile +
                                    "' >/dev/null 2>&1") == 0;
}

// Writes `dir`/seal.esp: a version 2 seal package (code page 936) whose
// image is a 120 x 120 red ring at 96 dpi drawn by ImageMagick, and gives
// its bytes in `package` when asked.  False when any step fails.
inline bool WriteRingSealPackage(const zelotest::ScratchDir& dir, const std::u16string& sealName,
                                 const std::u16string& ownerName, const std::string& serial, const char* password,
                                 std::vector<uint8_t>* package = nullptr)
{
    std::string png = dir.HostFile("seal.png");
    zelotest::RunHostCommand("convert -size 120x120 xc:white -fill none -stroke red -strokewidth 10 -draw "
                             "'circle 60,60 60,8' -density 96 -units PixelsPerInch '" +
                             png + "'");
    PackageContents contents;
    contents.version = 2;
    contents.sealName = sealName;
    contents.ownerName = ownerName;
    contents.serial = serial;
    contents.password = password;
    contents.codePage = 936;
    contents.image = zelotest::ReadHostFile(png);
    std::vector<uint8_t> bytes;
    std::string error;
    if (contents.image.empty() || !WritePackage(contents, SystemPackageTextRules(), bytes, error) ||
        !zelotest::WriteHostFile(dir.HostFile("seal.esp"), bytes))
        return false;
    if (package)
        package->swap(bytes);
    return true;
}

// One signing certificate for a whole test suite: the store holds exactly
// it while the suite runs.
class SealCertificate {
public:
    static constexpr const char* kSubject = "Seal Test Signer";

    static void SetUp()
    {
        if (!dir_)
            dir_ = new zelotest::ScratchDir("seal-certificate");
        ready_ = CertTool("clear") == 0 && MakeCertificate(dir_->HostPath(), "sealer", kSubject);
    }
    static void TearDown()
    {
        CertTool("clear");
        delete dir_;
        dir_ = nullptr;
    }
    // Puts the suite's certificate back (after a test emptied the store).
    static bool Restore()
    {
        return CertTool("clear") == 0 &&
               CertTool("import 'Z:" + dir_->HostFile("sealer.der") + "' 'Z:" + dir_->HostFile("sealer.keyblob") +
                        "'") == 0;
    }
    static bool Ready() { return ready_; }
    static std::string CaFile() { return dir_->HostFile("ca.crt"); }
    static std::string Dir() { return dir_->HostPath(); }

private:
    static inline zelotest::ScratchDir* dir_ = nullptr;
    static inline bool ready_ = false;
};

// A suite of seal tests in this process: the platform started on the test
// program's module and the suite's certificate in the store, every test
// stopped at once when the certificate could not be made.
class SealSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        InitPlatform(GetModuleHandleW(nullptr), 936, 1, 2052);
        SealCertificate::SetUp();
    }
    static void TearDownTestSuite()
    {
        SealCertificate::TearDown();
        ReleasePlatform();
    }
    void SetUp() override { ASSERT_TRUE(SealCertificate::Ready()) << "the test certificate could not be made"; }
};

// A seal image: a red ring and a blue bar on white, with a white (and so
// transparent) surround.
inline SealImage MakeSealImage(int width = 96, int height = 64, int dpi = 96)
{
    SealImage image;
    image.width = width;
    image.height = height;
    image.dpiX = image.dpiY = dpi;
    image.rgb.assign(static_cast<size_t>(width) * height * 3, 255);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int dx = x - width / 2, dy = y - height / 2;
            int r2 = dx * dx + dy * dy;
            int outer = (height / 2 - 2) * (height / 2 - 2), inner = (height / 2 - 8) * (height / 2 - 8);
            uint8_t* p = &image.rgb[(static_cast<size_t>(y) * width + x) * 3];
            if (r2 <= outer && r2 >= inner) {
                p[0] = 220;
                p[1] = 20;
                p[2] = 30;
            } else if (std::abs(dy) < 4 && std::abs(dx) < width / 4) {
                p[0] = 20;
                p[1] = 40;
                p[2] = 200;
            }
        }
    return image;
}

// A pending seal ready for AddSeal: a local-file seal with every text set.
inline void FillSeal(SealRecord& seal, int page, int x, int y, const char* password = "seal-pass-1",
                     int printMode = kSealPrintAsIs)
{
    seal.Clear();
    seal.source = kSealSourceLocalFile;
    seal.owner = u"测试单位";
    seal.signer = u"张三";
    seal.sealName = u"合同专用章";
    seal.sealSerial = u"SN-0001";
    seal.signTime = u"2026-03-04 05:06:07";
    seal.printMode = printMode;
    seal.image = MakeSealImage();
    seal.page = page;
    seal.left = x;
    seal.top = y;
    seal.SetPassword(password);
    seal.armed = 1;
}

inline BOOL OpenPdf(PdfDocument& doc, const std::vector<unsigned char>& bytes)
{
    std::vector<unsigned char> copy = bytes;
    MemoryStream stream(copy.empty() ? nullptr : copy.data(), static_cast<int>(copy.size()));
    return doc.Open(&stream, u"sealed.pdf", nullptr);
}

// Signs with a message of the caller's making (or fails).
class FixedSigner : public SealSigner {
public:
    explicit FixedSigner(std::vector<uint8_t> der, bool succeed = true) : der_(std::move(der)), succeed_(succeed) {}
    bool Sign(const uint8_t (&)[20], std::vector<uint8_t>& der) override
    {
        ++calls;
        der = der_;
        return succeed_;
    }
    int calls = 0;

private:
    std::vector<uint8_t> der_;
    bool succeed_;
};

// The seals of a document as a vector, in list order.
inline std::vector<SealRecord*> Seals(PdfDocument& doc)
{
    std::vector<SealRecord*> out;
    for (SealListNode* n = doc.Seals().GetSealList(); n; n = n->next)
        out.push_back(n->seal);
    return out;
}

} // namespace sealtest
