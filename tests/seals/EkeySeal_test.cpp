// Sealing a PDF with a seal read from a USB key: the PDF engine's EKEY
// preparation without user interface, with the PIN its caller passes, on a
// SoftHSM2 key read through the stand-in module of kind 4.  The sealed file
// passes pdfsig and zelo-seal verify; a refused or pulled-out key leaves the
// document as it was, and no PIN goes to a key that nobody gave one.
#include "support/ZeloTest.h"

#include "dialogs/SealDialogs.h"
#include "resources/zelocmnres/CommonResourceIds.h"
#include "support/DialogDriver.h"

#include "engines/pdf/PdfEngine.h"
#include "seals/SealPackage.h"
#include "tests/engines/pdf/PdfTestFiles.h"
#include "tests/engines/pdf/SealTestSupport.h"
#include "tests/seals/EkeyFixtures.h"

using namespace ekeytest;
using sealtest::SealCertificate;

namespace {

const std::string kGoodKey =
    "--user '李四' --holder '王五' --owner '某某公司' --unit '财务部' --seal '合同专用章' seal.esp";

class EkeySealTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        InitPlatform(zelotest::ProductDll(), 936, 1, 2052);
        SealCertificate::SetUp();
        dir_ = new zelotest::ScratchDir("ekey-seal");
        zelotest::RunHostCommand("convert -size 120x120 xc:white -fill none -stroke red -strokewidth 10 -draw "
                                 "'circle 60,60 60,8' -density 96 -units PixelsPerInch " +
                                 Quote(dir_->HostFile("seal.png")));
        zelotest::HostRun made = zelotest::RunCaptured(
            "cd " + Quote(dir_->HostPath()) + " && wine " + Quote(zelotest::BuildDir() + "/bin/zelo-sealpack.exe.so") +
                " make seal.esp --image seal.png --name '合同专用章' --owner '某某公司' --serial 'SN-9' --password "
                "secret-1",
            dir_->HostPath());
        packageReady_ = made.exitCode == 0;
        pdftest::DocSpec spec;
        spec.pages.resize(2);
        spec.pages[0].content = pdftest::LatinText(14, 72, 720, "EKEY seal test");
        pdftest::PdfBuilder builder;
        document_ = builder.Build(spec);
    }
    static void TearDownTestSuite()
    {
        RemoveAllKeys();
        delete dir_;
        dir_ = nullptr;
        SealCertificate::TearDown();
        ReleasePlatform();
    }
    void SetUp() override
    {
        ASSERT_TRUE(SealCertificate::Ready());
        ASSERT_TRUE(packageReady_) << "the seal package could not be made";
        ASSERT_FALSE(document_.empty());
        RemoveAllKeys();
    }
    void TearDown() override { SetControl(""); }

    static HRESULT Load(PdfEngine& engine)
    {
        std::vector<unsigned char> copy = document_;
        MemoryStream stream(copy.data(), static_cast<int>(copy.size()));
        return engine.LoadFromStream(&stream, nullptr);
    }

    // The engine's document as a file.
    static std::vector<unsigned char> Saved(PdfEngine& engine, const char* name)
    {
        std::u16string path = dir_->Path(name);
        EXPECT_EQ(engine.SaveToFile(path.c_str(), FALSE), S_OK);
        return zelotest::ReadHostFile(dir_->HostFile(name));
    }

    static std::string File(const char* name) { return dir_->HostFile(name); }

    static inline zelotest::ScratchDir* dir_ = nullptr;
    static inline bool packageReady_ = false;
    static inline std::vector<unsigned char> document_;
};

TEST_F(EkeySealTest, ASealFromTheKeyIsStoredAndVerifies)
{
    std::string serial = AddKey("KEY-A", "1234", kGoodKey, *dir_);
    ASSERT_FALSE(serial.empty());
    PdfEngine engine;
    ASSERT_EQ(Load(engine), S_OK);
    engine.SetEkeyPin(u"1234");
    ASSERT_TRUE(engine.BeginEkeySeal(nullptr, 4, u"secret-1", -1, FALSE, TRUE, TRUE, kSealPrintAsIs,
                                     u"2026-01-02 03:04:05"));
    EXPECT_TRUE(engine.IsSealPlacementActive());
    const SealRecord& pending = engine.PendingSeal();
    EXPECT_EQ(pending.source, kSealSourceEkey);
    EXPECT_EQ(pending.ekeyKind, 4);
    EXPECT_EQ(*pending.signer, u"王五") << "no signer given: the key holder";
    EXPECT_EQ(*pending.ekeyHolder, u"王五");
    EXPECT_EQ(*pending.ekeyAuthorizedUser, u"李四");
    EXPECT_EQ(zelotest::Narrow(*pending.ekeySerial), serial);
    EXPECT_EQ(*pending.sealName, u"合同专用章");
    EXPECT_EQ(*pending.owner, u"某某公司");
    EXPECT_EQ(*pending.sealSerial, u"SN-9");
    ASSERT_TRUE(engine.SetPendingSealPosition(0, 100, 400));
    ASSERT_EQ(engine.ApplyPendingSeal(), 0);
    EXPECT_EQ(engine.GetDirty(), 1);
    EXPECT_EQ(LoginLog(), "C_Login user 1234\n");

    std::vector<unsigned char> sealed = Saved(engine, "sealed.pdf");
    ASSERT_GT(sealed.size(), document_.size());
    int status = -1;
    std::string report = sealtest::Capture("pdfsig " + Quote(File("sealed.pdf")) + " 2>&1", &status);
    EXPECT_NE(report.find("Signature Validation: Signature is Valid."), std::string::npos) << report;
    zelotest::HostRun verify = zelotest::RunCaptured("cd " + Quote(zelotest::BuildDir()) +
                                                         " && wine bin/zelo-seal.exe.so verify " +
                                                         Quote(File("sealed.pdf")),
                                                     dir_->HostPath());
    EXPECT_EQ(verify.exitCode, 0) << verify.Describe();
    zelotest::HostRun list = zelotest::RunCaptured("cd " + Quote(zelotest::BuildDir()) +
                                                       " && wine bin/zelo-seal.exe.so list " +
                                                       Quote(File("sealed.pdf")),
                                                   dir_->HostPath());
    EXPECT_NE(list.out.find("signer=王五\tseal=合同专用章"), std::string::npos) << list.Describe();

    // The PIN served that preparation only: the next one has none to send.
    EXPECT_FALSE(engine.BeginEkeySeal(nullptr, 4, u"secret-1", -1, FALSE, TRUE, TRUE, kSealPrintAsIs, nullptr));
    EXPECT_EQ(LoginLog(), "C_Login user 1234\n");
}

// Each refusal ends the preparation, changes nothing in the document and
// sends the key no PIN beyond the one given.
TEST_F(EkeySealTest, ARefusedOrPulledOutKeyLeavesTheDocumentUntouched)
{
    const struct {
        const char* name;
        std::string control;
        const char16_t* pin; // SetEkeyPin, null: not called
        BOOL showUI;
        const char* logins;
    } cases[] = {
        {"wrong PIN", "", u"9999", FALSE, "C_Login user 9999\n"},
        {"locked PIN", "locked", u"1234", FALSE, "C_Login user 1234\n"},
        // Pulled out after the key information, the holder and the directory
        // were read: while the package itself is read.
        {"pulled out while the seal is read", "unplug-after-reads 3", u"1234", FALSE, "C_Login user 1234\n"},
        {"no key", "unplugged", u"1234", FALSE, ""},
        // Nobody gave a PIN: none is sent (with the user interface the key
        // dialog asks for one: see below).
        {"no PIN, no user interface", "", nullptr, FALSE, ""},
    };
    AddKey("KEY-A", "1234", kGoodKey, *dir_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zelotest::RunHostCommand("rm -f " + Quote(EkeyDir() + "/login.log"));
        SetControl(c.control);
        PdfEngine engine;
        ASSERT_EQ(Load(engine), S_OK);
        std::vector<unsigned char> before = Saved(engine, "before.pdf");
        if (c.pin)
            engine.SetEkeyPin(c.pin);
        EXPECT_FALSE(engine.BeginEkeySeal(u"签章人", 4, u"secret-1", -1, c.showUI, TRUE, TRUE, kSealPrintAsIs,
                                          nullptr));
        EXPECT_FALSE(engine.IsSealPlacementActive());
        EXPECT_FALSE(engine.IsPendingSealPlaced());
        EXPECT_EQ(engine.GetDirty(), 0);
        EXPECT_EQ(engine.GetSealList(), nullptr);
        EXPECT_EQ(Saved(engine, "after.pdf"), before);
        EXPECT_EQ(LoginLog(), c.logins);
        SetControl("");
    }
}

// The key command is offered only when the document takes seals and the key
// layer of the command's kind is installed (found by name, not loaded).
TEST_F(EkeySealTest, TheKeyCommandIsOfferedOnlyWhenItCanWork)
{
    const struct {
        int kind;
        bool installed;
    } kinds[] = {{1, true}, {2, true}, {4, true}, {3, false}, {5, false}, {7, false}, {0, false}, {8, false},
                 {-1, false}};
    for (const auto& k : kinds)
        EXPECT_EQ(EkeyModuleInstalled(k.kind), k.installed) << k.kind;
    PdfEngine empty;
    EXPECT_FALSE(empty.CanSealFromEkey()) << "no document";
    PdfEngine engine;
    ASSERT_EQ(Load(engine), S_OK);
    EXPECT_TRUE(engine.CanSealFromEkey());
}

// Through the dialogs: the user types the PIN; each refusal shows its
// message (in a message box, or in the key page's message line while the
// page stays open to be cancelled), no PIN is sent twice, and the document
// stays byte for byte as it was.
TEST_F(EkeySealTest, ThroughTheDialogsEachRefusalShowsItsMessageAndLeavesTheFileAlone)
{
    auto common = [](UINT number) {
        PlatformString text = CommonString(number);
        return text.str();
    };
    // The key dialog's caption is the product's own string.
    WCHAR caption[64] = {};
    LoadStringW(zelotest::ProductDll(), 36050, caption, 64);
    const std::u16string keyCaption = caption;
    zelotest::WriteHostFile(File("b49"), std::vector<unsigned char>(49, 'a'));
    zelotest::RunHostCommand("cp " + Quote(File("seal.esp")) + " " + Quote(File("damaged.esp")) +
                             " && printf 'XX' | dd of=" + Quote(File("damaged.esp")) +
                             " bs=1 seek=600 conv=notrunc 2>/dev/null");
    const std::string user = "--user '李四'", holder = " --holder '王五'", seal = " --seal '合同专用章' seal.esp";
    const struct {
        const char* name;
        std::string records; // "" for no key personalised
        std::string control;
        const char16_t* typed; // null: the page is cancelled untouched
        UINT boxMessage;       // the message box shown, or 0
        UINT lineMessage;      // else the page's message line
        const char* logins;
    } cases[] = {
        {"wrong PIN", kGoodKey, "", u"9999", 48, 0, "C_Login user 9999\n"},
        {"wrong PIN, last try", kGoodKey, "final-try", u"9999", 47, 0, "C_Login user 9999\n"},
        {"locked PIN", kGoodKey, "locked", u"1234", 46, 0, "C_Login user 1234\n"},
        {"no key", kGoodKey, "unplugged", nullptr, 0, 44, ""},
        {"no PIN typed", kGoodKey, "", nullptr, 0, 45, ""},
        {"blank key", "", "show-blank", u"1234", 0, 73, ""},
        {"pulled out while the seal is read", kGoodKey, "unplug-after-reads 3", u"1234", 69, 0,
         "C_Login user 1234\n"},
        {"holder record damaged", user + " --raw 3 b49" + seal, "", u"1234", 51, 0, "C_Login user 1234\n"},
        {"key information from another key", user + " --check-serial 0123456789abcdef" + holder + seal, "", u"1234",
         0, 73, "C_Login user 1234\n"},
        {"key not issued for seals", user + " --flags 2" + holder + seal, "", u"1234", 50, 0, "C_Login user 1234\n"},
        {"no seals", user + holder, "", u"1234", 66, 0, "C_Login user 1234\n"},
        {"damaged package", user + holder + " --seal '合同专用章' damaged.esp", "", u"1234", 35, 0,
         "C_Login user 1234\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveAllKeys();
        if (!c.records.empty()) {
            ASSERT_FALSE(AddKey("KEY-A", "1234", c.records, *dir_).empty());
        }
        SetControl(c.control);
        PdfEngine engine;
        ASSERT_EQ(Load(engine), S_OK);
        std::vector<unsigned char> before = Saved(engine, "before.pdf");
        zelotest::DialogDriver driver;
        std::u16string shown;
        std::u16string caption = common(33);
        driver.Expect(keyCaption, [&](HWND frame) {
            HWND page = FindWindowExW(frame, nullptr, u"#32770", nullptr);
            if (!c.typed) {
                shown = zelotest::ItemText(page, IDC_CMN_MESSAGE);
                zelotest::PressButton(frame, IDCANCEL);
                return;
            }
            SendDlgItemMessageW(page, IDC_CMN_EDIT, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.typed));
            std::u16string hint = zelotest::ItemText(page, IDC_CMN_MESSAGE);
            // Posted: a message box may follow, and it waits for this thread.
            PostMessageW(frame, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            if (c.lineMessage) {
                for (int i = 0; i < 100 && zelotest::ItemText(page, IDC_CMN_MESSAGE) == hint; ++i)
                    Sleep(50);
                shown = zelotest::ItemText(page, IDC_CMN_MESSAGE);
                PostMessageW(frame, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            }
        });
        if (c.boxMessage)
            driver.Expect(caption, [&](HWND box) {
                shown = zelotest::ItemText(box, IDC_CMN_TEXT);
                zelotest::PressButton(box, IDOK);
            });
        driver.Start();
        EXPECT_FALSE(engine.BeginEkeySeal(u"签章人", 4, u"secret-1", -1, TRUE, TRUE, TRUE, kSealPrintAsIs, nullptr));
        EXPECT_EQ(driver.Finish(), c.boxMessage ? 2 : 1);
        EXPECT_TRUE(driver.Unexpected().empty());
        EXPECT_EQ(shown, common(c.boxMessage ? c.boxMessage : c.lineMessage));
        EXPECT_FALSE(engine.IsSealPlacementActive());
        EXPECT_EQ(engine.GetDirty(), 0);
        EXPECT_EQ(Saved(engine, "after.pdf"), before);
        EXPECT_EQ(LoginLog(), c.logins) << "the PINs the key was sent";
        SetControl("");
    }
}

} // namespace
