// USB keys through the kinds' PKCS#11 modules: SoftHSM2 tokens personalised
// as keys and read through the Windows-ABI stand-ins of kinds 1 and 4.  The
// kind table, reading every record, the key's bad answers and damaged
// records each with its message, a key pulled out part way, the PINs a key
// is sent, and the device watcher seeing keys come and go.
#include "support/ZeloTest.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/Platform.h"
#include "seals/EkeyConnection.h"
#include "seals/EkeySealSource.h"
#include "seals/SealPackage.h"
#include "tests/seals/EkeyFixtures.h"

using namespace ekeytest;

namespace {

constexpr const char* kPin = "1234";
constexpr const char* kSealPassword = "secret-1";
// The records of a well-made key holding one seal.
const std::string kUser = "--user '李四'";
// Each piece after kUser starts with a space, so the pieces join into one argument string for the
// key maker. The bad-key cases drop pieces to leave a record out; for example, kUser + kSeal is a
// key with no holder record.
const std::string kHolder = " --holder '王五'";
const std::string kOwnerUnit = " --owner '某某公司' --unit '财务部'";
const std::string kSeal = " --seal '合同专用章' seal.esp";
const std::string kGoodKey = kUser + kHolder + kOwnerUnit + kSeal;

// Converts UTF-16 text to code page 936 so it can be compared with the ANSI strings the key
// returns, and so ANSI records can be built. At most 255 bytes come out, because the buffer keeps
// room for a zero. A failed conversion returns 0, which gives an empty string rather than garbage.
std::string Ansi936(const std::u16string& text)
{
    char buffer[256] = {};
    int n = WideCharToMultiByte(936, 0, text.c_str(), static_cast<int>(text.size()), buffer, 255, nullptr, nullptr);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

class EkeyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // 936 is the same code page Ansi936 converts to, so the text the product writes and the
        // text the tests expect are encoded alike.
        InitPlatform(zelotest::ProductDll(), 936, 1, 2052);
        dir_ = new zelotest::ScratchDir("ekey");
        // A seal package made with zelo-sealpack from an ImageMagick image,
        // a damaged copy, and record files of wrong sizes.
        zelotest::RunHostCommand("convert -size 80x60 xc:white -fill red -draw 'circle 40,30 40,5' -density 96 "
                                 "-units PixelsPerInch " +
                                 Quote(dir_->HostFile("seal.png")));
        // The command runs inside the scratch directory, so the relative names seal.png and
        // seal.esp resolve there. It is the same directory AddKey later reads record files from.
        zelotest::HostRun made = zelotest::RunCaptured(
            "cd " + Quote(dir_->HostPath()) + " && wine " + Quote(zelotest::BuildDir() + "/bin/zelo-sealpack.exe.so") +
                " make seal.esp --image seal.png --name '合同专用章' --owner '某某公司' --serial 'SN-9' --password " +
                kSealPassword,
            dir_->HostPath());
        package_ = zelotest::ReadHostFile(dir_->HostFile("seal.esp"));
        // The package must exist and be longer than its header. SetUp asserts this flag, so every
        // test stops at once with a clear message instead of failing later on confusing reads.
        packageReady_ = made.exitCode == 0 && package_.size() > kPackageHeaderV2;
        std::vector<unsigned char> damaged = package_;
        // The guard avoids indexing an empty vector when packaging failed. Flipping bit 0x20 three
        // bytes from the end gives the copy that the "damaged package" case expects to report
        // kPackageMsgDamaged.
        if (!damaged.empty())
            damaged[damaged.size() - 3] ^= 0x20;
        zelotest::WriteHostFile(dir_->HostFile("damaged.esp"), damaged);
        // These files have sizes that differ from the records they stand in for. b319 is used as
        // key information, b49 as a holder record and b211 as an owner-and-unit record. b1967 is
        // one byte short of a directory, and b1968 has the full size but is all zeros, with no
        // magic.
        zelotest::WriteHostFile(dir_->HostFile("b319"), std::vector<unsigned char>(319, 'a'));
        zelotest::WriteHostFile(dir_->HostFile("b49"), std::vector<unsigned char>(49, 'a'));
        zelotest::WriteHostFile(dir_->HostFile("b211"), std::vector<unsigned char>(211, 'a'));
        zelotest::WriteHostFile(dir_->HostFile("b1967"), std::vector<unsigned char>(1967, 0));
        zelotest::WriteHostFile(dir_->HostFile("b1968"), std::vector<unsigned char>(1968, 0));
        std::vector<unsigned char> directory(1968, 0);
        // The copy takes 8 bytes, which covers the seven letters and the terminating zero. The
        // byte at offset 8 is then set. The "two directories" case adds this file next to a good
        // directory.
        std::memcpy(directory.data(), "ZELOMAG", 8);
        directory[8] = 'x';
        zelotest::WriteHostFile(dir_->HostFile("dir1968"), directory);
    }
    static void TearDownTestSuite()
    {
        // Keys are removed before the scratch directory they were made from is deleted. The
        // platform is released last.
        RemoveAllKeys();
        delete dir_;
        dir_ = nullptr;
        ReleasePlatform();
    }
    void SetUp() override
    {
        ASSERT_TRUE(packageReady_) << "the seal package could not be made";
        // EkeyDir comes from ZELO_EKEY_DIR. Without it there is nowhere to put tokens, and every
        // later step would fail less clearly.
        ASSERT_FALSE(EkeyDir().empty()) << "ZELO_EKEY_DIR is not set";
        RemoveAllKeys();
    }
    void TearDown() override { SetControl(""); }

    static std::string AddKey(const std::string& records, const std::string& label = "KEY-A")
    {
        // Every key is personalised with kPin, and the record files named in `records` are taken
        // from the scratch directory. The key's serial is returned; callers treat an empty string
        // as failure and a working key as 16 characters long.
        return ekeytest::AddKey(label, kPin, records, *dir_);
    }

    static inline zelotest::ScratchDir* dir_ = nullptr;
    static inline std::vector<unsigned char> package_;
    static inline bool packageReady_ = false;
};

TEST_F(EkeyTest, KindTable)
{
    // The table is indexed by kind - 1. Kinds 1 to 7 must map to these module files in this order.
    const char16_t* files[] = {u"zeloHtPkcs11.dll",     u"zeloMhPkcs11.dll", u"zeloDMPkcs11.dll",
                               u"zeloFtPkcs11.dll",     u"zeloFtSZCAPkcs11.dll", u"zeloJSPkcs11.dll",
                               u"zeloFt2kPkcs11.dll"};
    for (int kind = 1; kind <= 7; ++kind) {
        const EkeyKindInfo* row = FindEkeyKind(kind);
        ASSERT_NE(row, nullptr) << kind;
        EXPECT_EQ(std::u16string(row->moduleFile), files[kind - 1]);
        // Only kinds 1 and 2 have a vendor library to fall back on.
        // AKeyThatFailsThroughPkcs11IsReadThroughItsVendorsLibrary relies on this.
        EXPECT_EQ(row->hasVendorLibrary, kind <= 2);
    }
    // Kinds 0 and 8 have no module: nothing is loaded, nothing listed.
    AddKey(kGoodKey);
    for (int kind : {0, 8, -1}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(FindEkeyKind(kind), nullptr);
        EkeyConnection connection(kind);
        // An unknown kind turns into kind 0 inside the connection.
        EXPECT_EQ(connection.Kind(), 0);
        EXPECT_EQ(connection.ListDevices(), EkeyResult::NoModule);
        EXPECT_EQ(connection.DeviceCount(), 0);
        EXPECT_EQ(ConnectEkey(connection, 0, kPin, kEkeyWantLogin).message, kEkeyMsgNoKey);
    }
    // A kind whose module file is not there fails to load.
    EkeyConnection missing(5);
    EXPECT_EQ(missing.ListDevices(), EkeyResult::NoModule);
    EXPECT_EQ(LoginLog(), "");
}

TEST_F(EkeyTest, EveryRecordReadsThroughTheModulesOfKindsOneAndFour)
{
    // The second seal is split over three units the directory lists.
    std::string serial = AddKey(kGoodKey + " --seal-units '发票专用章' seal.esp 40,41,42");
    ASSERT_EQ(serial.size(), 16u);
    for (int kind : {1, 4}) {
        SCOPED_TRACE(kind);
        // The log is cleared for each kind, so the final check sees exactly one login from this
        // kind's module.
        zelotest::RunHostCommand("rm -f " + Quote(EkeyDir() + "/login.log"));
        EkeyConnection connection(kind);
        ASSERT_EQ(connection.ListDevices(), EkeyResult::Ok);
        ASSERT_EQ(connection.DeviceCount(), 1);
        std::u16string label;
        ASSERT_EQ(connection.TokenLabel(0, label), EkeyResult::Ok);
        EXPECT_EQ(label, u"KEY-A");
        EXPECT_EQ(connection.DeviceName(0).size(), 64u) << "the slot description as the module pads it";

        // The wanted parts are bit flags ORed together. Each one adds a read to the outcome, so
        // this call fills every field checked below.
        EkeyConnectOutcome outcome =
            ConnectEkey(connection, 0, kPin,
                        kEkeyWantLabel | kEkeyWantLogin | kEkeyWantKeyInformation | kEkeyWantHolder |
                            kEkeyWantOwnerAndUnit);
        ASSERT_EQ(outcome.result, EkeyResult::Ok) << outcome.message;
        EXPECT_EQ(outcome.message, 0u);
        EXPECT_EQ(outcome.interfaceType, kEkeyInterfacePkcs11);
        EXPECT_EQ(outcome.tokenLabel, u"KEY-A");
        EXPECT_EQ(KeyInformationUser(outcome.keyInformation), Ansi936(u"李四"));
        EXPECT_EQ(outcome.keyInformation.flags, 16u);
        EXPECT_EQ(outcome.keyHolder, u"王五");
        EXPECT_EQ(outcome.owner, u"某某公司");
        EXPECT_EQ(outcome.unit, u"财务部");
        EXPECT_TRUE(connection.UsesPkcs11());

        std::u16string keySerial;
        ASSERT_EQ(connection.KeySerial(keySerial), EkeyResult::Ok);
        EXPECT_EQ(zelotest::Narrow(keySerial), serial);
        // blank starts as true, so the false check below passes only if IsBlank actually writes
        // false.
        bool blank = true;
        ASSERT_EQ(connection.IsBlank(blank), EkeyResult::Ok);
        EXPECT_FALSE(blank);

        ASSERT_EQ(connection.ReadDirectory(), EkeyResult::Ok);
        EXPECT_EQ(SealDirectoryCount(connection.Directory()), 2);
        std::u16string name;
        ASSERT_EQ(connection.SealName(1, name), EkeyResult::Ok);
        EXPECT_EQ(name, u"发票专用章");
        for (int entry : {0, 1}) {
            std::vector<uint8_t> bytes;
            ASSERT_EQ(connection.ReadSeal(entry, bytes), EkeyResult::Ok) << entry;
            EXPECT_EQ(bytes, package_) << entry;
        }
        std::vector<uint8_t> none;
        // Index 2 lies inside the directory but holds no seal, so the answer is NotFound. Index 10
        // is outside the range the directory allows, so it is rejected as BadArgument before any
        // read.
        EXPECT_EQ(connection.ReadSeal(2, none), EkeyResult::NotFound);
        EXPECT_EQ(connection.ReadSeal(10, none), EkeyResult::BadArgument);
        // Listing devices and all the reads above happen within a single login.
        EXPECT_EQ(LoginLog(), "C_Login user 1234\n") << "one login with the PIN given";
    }
}

// What the key does and holds, and what reading one seal from it without a
// dialog reports.  A failure leaves no seal data behind.
struct BadCase {
    // The case's label, shown through SCOPED_TRACE.
    const char* name;
    int kind;
    std::string records; // "" for no key at all
    std::string control;
    // nullptr and "" are separate cases, and both must produce kEkeyMsgEnterPin without sending
    // anything to the key.
    const char* pin;
    const char* password;
    // Every case uses -1 except the two seal-index cases, which ask for index 3 and index 10.
    int sealIndex;
    UINT message;
    // An empty log means the failure came before any login. One line means the PIN was sent once,
    // even when the later checks failed.
    const char* logins; // the login log afterwards
};

TEST_F(EkeyTest, BadKeysAndDamagedRecordsGiveTheirMessages)
{
    // The cases run roughly in reading order. Module and key failures come before login, PIN
    // failures at login, record checks after it, and seal and package failures last. Each case's
    // log shows how far the reading got.
    const BadCase cases[] = {
        {"kind 0", 0, kGoodKey, "", kPin, kSealPassword, -1, kEkeyMsgDriverFailed, ""},
        {"kind 8", 8, kGoodKey, "", kPin, kSealPassword, -1, kEkeyMsgDriverFailed, ""},
        {"no key", 4, "", "", kPin, kSealPassword, -1, kEkeyMsgNoKey, ""},
        {"key pulled out", 4, kGoodKey, "unplugged", kPin, kSealPassword, -1, kEkeyMsgNoKey, ""},
        {"blank key", 4, "", "show-blank", kPin, kSealPassword, -1, kEkeyMsgNoKey, ""},
        {"wrong PIN", 4, kGoodKey, "", "9999", kSealPassword, -1, kEkeyMsgLoginFailed, "C_Login user 9999\n"},
        {"wrong PIN, last try", 4, kGoodKey, "final-try", "9999", kSealPassword, -1, kEkeyMsgLastTry,
         "C_Login user 9999\n"},
        {"locked PIN", 1, kGoodKey, "locked", kPin, kSealPassword, -1, kEkeyMsgWrongPin, "C_Login user 1234\n"},
        {"no PIN passed", 4, kGoodKey, "", nullptr, kSealPassword, -1, kEkeyMsgEnterPin, ""},
        {"empty PIN passed", 4, kGoodKey, "", "", kSealPassword, -1, kEkeyMsgEnterPin, ""},
        // A genuine record copied from another key does not pass on this one.
        {"key information from another key", 4,
         kUser + " --check-serial 0123456789abcdef" + kHolder + kSeal, "", kPin, kSealPassword, -1, kEkeyMsgNoKey,
         "C_Login user 1234\n"},
        // A record made for a vendor's library: only kinds 1 and 2 have one.
        {"key information without the token serial", 4, kUser + " --check-serial -" + kHolder + kSeal, "", kPin,
         kSealPassword, -1, kEkeyMsgNoKey, "C_Login user 1234\n"},
        {"key information of 319 bytes", 4, "--raw-public 1 b319" + kHolder + kSeal, "", kPin, kSealPassword, -1,
         kEkeyMsgNoKey, "C_Login user 1234\n"},
        {"two key information records", 4, kGoodKey + " --raw-public 1 b319", "", kPin, kSealPassword, -1,
         kEkeyMsgNoKey, "C_Login user 1234\n"},
        {"no key information", 4, kHolder + kSeal, "", kPin, kSealPassword, -1, kEkeyMsgNoKey, "C_Login user 1234\n"},
        {"key not issued for seals", 4, kUser + " --flags 2" + kHolder + kSeal, "", kPin, kSealPassword, -1,
         kEkeyMsgNotGenuine, "C_Login user 1234\n"},
        {"holder record of 49 bytes", 4, kUser + " --raw 3 b49" + kSeal, "", kPin, kSealPassword, -1,
         kEkeyMsgNoHolder, "C_Login user 1234\n"},
        {"no holder record", 4, kUser + kSeal, "", kPin, kSealPassword, -1, kEkeyMsgNoHolder, "C_Login user 1234\n"},
        {"two directories", 4, kGoodKey + " --raw 21 dir1968", "", kPin, kSealPassword, -1, kEkeyMsgStoreFailed,
         "C_Login user 1234\n"},
        {"directory of 1967 bytes", 4, kUser + kHolder + " --raw 21 b1967", "", kPin, kSealPassword, -1,
         kEkeyMsgStoreFailed, "C_Login user 1234\n"},
        {"directory without its magic", 4, kUser + kHolder + " --raw 21 b1968", "", kPin, kSealPassword, -1,
         kEkeyMsgStoreFailed, "C_Login user 1234\n"},
        {"no directory", 4, kUser + kHolder, "", kPin, kSealPassword, -1, kEkeyMsgNoSeals, "C_Login user 1234\n"},
        {"seal index without a seal", 4, kGoodKey, "", kPin, kSealPassword, 3, kEkeyMsgBadSealIndex,
         "C_Login user 1234\n"},
        {"seal index out of range", 4, kGoodKey, "", kPin, kSealPassword, 10, kEkeyMsgBadSealIndex,
         "C_Login user 1234\n"},
        {"wrong seal password", 4, kGoodKey, "", kPin, "secret-2", -1, kPackageMsgBadPassword, "C_Login user 1234\n"},
        {"no seal password", 4, kGoodKey, "", kPin, nullptr, -1, kEkeyMsgNoSealPassword, "C_Login user 1234\n"},
        {"damaged package", 4, kUser + kHolder + " --seal '合同专用章' damaged.esp", "", kPin, kSealPassword, -1,
         kPackageMsgDamaged, "C_Login user 1234\n"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Keys are removed for every case, or a key from the previous case would still be plugged
        // in.
        RemoveAllKeys();
        // An empty records string means no key is added, which is how "no key" and "blank key" are
        // set up.
        if (!c.records.empty()) {
            ASSERT_FALSE(AddKey(c.records).empty());
        }
        SetControl(c.control);
        EkeySealRequest request;
        request.kind = c.kind;
        request.pin = c.pin;
        request.password = c.password;
        request.sealIndex = c.sealIndex;
        EkeySealLoad load;
        EkeySealOutcome outcome = LoadEkeySeal(request, load);
        // Besides the message, each failure must leave the load empty, so no partial seal or key
        // data can be used by mistake.
        EXPECT_NE(outcome.result, EkeyResult::Ok);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_TRUE(load.image.empty());
        EXPECT_TRUE(load.keySerial.empty() && load.keyHolder.empty() && load.authorisedUser.empty());
        EXPECT_EQ(LoginLog(), c.logins) << "the PINs the key was sent";
    }
}

TEST_F(EkeyTest, AKeyThatFailsThroughPkcs11IsReadThroughItsVendorsLibrary)
{
    // A key personalised for the vendor's library: its key information is
    // checked without the token serial, the holder is ANSI and the seal
    // directory has the narrow form.
    std::vector<unsigned char> holder(kKeyHolderSize, 0);
    // The holder record is zero-padded to kKeyHolderSize, with the ANSI name at its start.
    std::string holderText = Ansi936(u"王五");
    std::copy(holderText.begin(), holderText.end(), holder.begin());
    std::vector<unsigned char> directory(kSealDirectoryNarrowSize, 0);
    std::memcpy(directory.data(), "ZELOMAG", 8);
    std::string sealName = Ansi936(u"合同专用章");
    // The narrow directory holds the same 8-byte magic as dir1968, followed by the ANSI seal name
    // at offset 8.
    std::copy(sealName.begin(), sealName.end(), directory.begin() + 8);
    ASSERT_TRUE(zelotest::WriteHostFile(dir_->HostFile("holder-ansi"), holder));
    ASSERT_TRUE(zelotest::WriteHostFile(dir_->HostFile("narrow-directory"), directory));
    // "--check-serial -" makes key information that does not include the token serial. Records 3,
    // 21 and 22 carry the ANSI holder, the narrow directory and the package, so PKCS#11 reading
    // fails and the vendor path must succeed.
    std::string serial =
        AddKey(kUser + " --check-serial - --raw 3 holder-ansi --raw 21 narrow-directory --raw 22 seal.esp");
    ASSERT_EQ(serial.size(), 16u);
    std::string upper = serial;
    // toupper is given an unsigned char value, because passing a negative char is undefined
    // behaviour.
    for (char& c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));

    // Kind 1's library gives the serial as eight bytes, shown in upper-case
    // hexadecimal; kind 2's gives the text.
    const struct {
        int kind;
        const char* login;
        std::string serial;
    } vendors[] = {{1, "HSVerifyUserPin 1234\n", upper}, {2, "XC_VerifyPin 1234\n", serial}};
    EkeySealRequest request;
    request.pin = kPin;
    request.password = kSealPassword;
    EkeySealLoad load;
    EkeySealOutcome outcome;
    // The same request and load are reused for each vendor kind. The ASSERT on Ok makes sure every
    // field checked below comes from this kind's load.
    for (const auto& v : vendors) {
        SCOPED_TRACE(v.kind);
        zelotest::RunHostCommand("rm -f " + Quote(EkeyDir() + "/login.log"));
        request.kind = v.kind;
        outcome = LoadEkeySeal(request, load);
        ASSERT_EQ(outcome.result, EkeyResult::Ok) << outcome.message;
        EXPECT_EQ(load.interfaceType, kEkeyInterfaceVendor);
        EXPECT_EQ(zelotest::Narrow(load.keySerial), v.serial);
        EXPECT_EQ(load.keyHolder, u"王五");
        EXPECT_EQ(load.authorisedUser, Ansi936(u"李四"));
        EXPECT_EQ(PackageSealName(load.info), u"合同专用章");
        EXPECT_EQ(load.image, zelotest::ReadHostFile(dir_->HostFile("seal.png")));
        // Each log shows one PKCS#11 login followed by the vendor library's own PIN call, so
        // PKCS#11 is always tried first.
        EXPECT_EQ(LoginLog(), std::string("C_Login user 1234\n") + v.login);
    }

    // Kind 4 has no vendor library: the same key does not open.
    zelotest::RunHostCommand("rm -f " + Quote(EkeyDir() + "/login.log"));
    // Kind 4 has no vendor library, so the PKCS#11 failure is final and is reported as no key.
    request.kind = 4;
    outcome = LoadEkeySeal(request, load);
    EXPECT_EQ(outcome.message, kEkeyMsgNoKey);
    EXPECT_EQ(LoginLog(), "C_Login user 1234\n");
}

TEST_F(EkeyTest, TwoKeysPluggedInAreNotChosenWithoutTheUser)
{
    AddKey(kGoodKey, "KEY-A");
    AddKey(kGoodKey, "KEY-B");
    EkeyConnection connection(4);
    ASSERT_EQ(connection.ListDevices(), EkeyResult::Ok);
    EXPECT_EQ(connection.DeviceCount(), 2);
    EkeySealRequest request;
    request.kind = 4;
    request.pin = kPin;
    request.password = kSealPassword;
    EkeySealLoad load;
    // With two devices listed, picking one would be a guess. The request stops before any login
    // and asks for a key to be chosen.
    EXPECT_EQ(LoadEkeySeal(request, load).message, kEkeyMsgSelectKey);
    EXPECT_EQ(LoginLog(), "");
}

TEST_F(EkeyTest, OwnerAndUnitRecordOfTheWrongSize)
{
    // Record 10 is given 211 bytes. Only the owner-and-unit read fails; login succeeds.
    AddKey(kUser + kHolder + " --raw 10 b211" + kSeal);
    EkeyConnection connection(4);
    ASSERT_EQ(connection.ListDevices(), EkeyResult::Ok);
    EkeyConnectOutcome outcome = ConnectEkey(connection, 0, kPin, kEkeyWantLogin | kEkeyWantOwnerAndUnit);
    EXPECT_EQ(outcome.result, EkeyResult::Damaged);
    EXPECT_EQ(outcome.message, kEkeyMsgNoOwnerAndUnit);
    EXPECT_TRUE(outcome.owner.empty() && outcome.unit.empty());
}

TEST_F(EkeyTest, AWrongPinIsTriedOnceAndLeavesTheSessionOpen)
{
    AddKey(kGoodKey);
    SetControl("final-try");
    EkeyConnection connection(4);
    ASSERT_EQ(connection.ListDevices(), EkeyResult::Ok);
    ASSERT_EQ(connection.SelectPkcs11(0, false), EkeyResult::Ok);
    EkeyLoginInfo info;
    // A wrong PIN is sent only once. lastTry comes from the key, and the module's last return code
    // is kept for the caller to inspect.
    EXPECT_EQ(connection.Login("4321", false, &info), EkeyResult::WrongPin);
    EXPECT_TRUE(info.lastTry);
    EXPECT_FALSE(info.pinLocked);
    EXPECT_EQ(connection.Module().lastResult, kCkrPinIncorrect);
    EXPECT_EQ(connection.SelectedDevice(), 0) << "the session stays open without login";
    // Record 1 is public: it reads without login, the private ones do not.
    KeyInformationRecord record = {};
    // Record 1 reads without a login and the holder record does not, so the session really is open
    // and really is not logged in.
    EXPECT_EQ(connection.ReadKeyInformation(record), EkeyResult::Ok);
    std::u16string holder;
    EXPECT_EQ(connection.KeyHolder(holder), EkeyResult::NotFound);
    EXPECT_EQ(LoginLog(), "C_Login user 4321\n");
    // The right PIN, typed again by the user, opens the key.
    EXPECT_EQ(connection.Login(kPin, false, &info), EkeyResult::Ok);
    EXPECT_EQ(connection.KeyHolder(holder), EkeyResult::Ok);
    EXPECT_EQ(holder, u"王五");
    // The security officer logs in with the SO flag, after a log-out.
    EXPECT_EQ(connection.Login("87654321", true, &info), EkeyResult::Ok);
    EXPECT_EQ(LoginLog(), "C_Login user 4321\nC_Login user 1234\nC_Login so 87654321\n");
}

TEST_F(EkeyTest, APinPadKeyIsNeverSentTheTypedPin)
{
    AddKey(kGoodKey);
    // The control text makes the key behave as a PIN pad that accepts 1234 on its own pad.
    SetControl("protected-path 1234");
    EkeySealRequest request;
    request.kind = 4;
    request.pin = "0000"; // typed anyway: the key's pad is what counts
    request.password = kSealPassword;
    EkeySealLoad load;
    EkeySealOutcome outcome = LoadEkeySeal(request, load);
    ASSERT_EQ(outcome.result, EkeyResult::Ok) << outcome.message;
    // The log shows "(pad)" instead of a PIN, so neither "0000" nor any other typed text reaches
    // the key.
    EXPECT_EQ(LoginLog(), "C_Login user (pad)\n");
    request.pin = nullptr;
    // With a pad, a missing PIN is not the kEkeyMsgEnterPin failure it is for ordinary keys.
    EXPECT_EQ(LoadEkeySeal(request, load).result, EkeyResult::Ok);
}

TEST_F(EkeyTest, AKeyPulledOutPartWayEndsWithAClearMessage)
{
    std::string serial = AddKey(kGoodKey);
    // The reads of one seal: key information, holder, directory, package.
    // Pulled out after each, the reading stops with the message of that
    // step; after all four it is done.
    const struct {
        int reads;
        UINT message;
    } cases[] = {{0, kEkeyMsgNoKey}, {1, kEkeyMsgNoKey}, {2, kEkeyMsgNoKey}, {3, kEkeyMsgReadSealFailed}, {4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reads);
        SetControl("unplug-after-reads " + std::to_string(c.reads));
        EkeySealRequest request;
        request.kind = 4;
        request.pin = kPin;
        request.password = kSealPassword;
        EkeySealLoad load;
        EkeySealOutcome outcome = LoadEkeySeal(request, load);
        EXPECT_EQ(outcome.message, c.message);
        if (c.message) {
            // Every pull-out failure carries NoDevice as its result, whatever the message says.
            EXPECT_EQ(outcome.result, EkeyResult::NoDevice);
            EXPECT_TRUE(load.image.empty());
        } else {
            ASSERT_EQ(outcome.result, EkeyResult::Ok);
            EXPECT_EQ(zelotest::Narrow(load.keySerial), serial);
            EXPECT_EQ(load.keyHolder, u"王五");
            EXPECT_EQ(load.authorisedUser, Ansi936(u"李四"));
            EXPECT_EQ(PackageSealName(load.info), u"合同专用章");
            EXPECT_EQ(load.image, zelotest::ReadHostFile(dir_->HostFile("seal.png")));
        }
        // Plugging the key back in before the next count means each iteration starts with a
        // present key.
        SetControl("");
    }
}

// --- the device watcher ---------------------------------------------------------------

struct WatchLog {
    // The callback runs on the watcher's thread while the test reads the log, so every access to
    // calls goes through this lock.
    CRITICAL_SECTION lock;
    std::vector<std::pair<int, int>> calls; // (success, token present)
    HANDLE changed = nullptr;
    // For example, with stopAfter 1 the first call already returns non-zero, which ends the
    // watcher.
    int stopAfter = 0; // a non-zero answer after this many calls (0: never)
};

int WatchCallback(int success, void* data, int present)
{
    WatchLog* log = static_cast<WatchLog*>(data);
    EnterCriticalSection(&log->lock);
    log->calls.push_back({success, present});
    // The decision is made under the lock, from the same count the push just changed.
    int stop = log->stopAfter && static_cast<int>(log->calls.size()) >= log->stopAfter;
    LeaveCriticalSection(&log->lock);
    // The event is set after the lock is left, so a woken waiter can take the lock at once.
    SetEvent(log->changed);
    return stop;
}

std::vector<std::pair<int, int>> Calls(WatchLog& log)
{
    EnterCriticalSection(&log.lock);
    // A copy is returned so the caller can index it without holding the lock while the watcher
    // keeps adding calls.
    std::vector<std::pair<int, int>> calls = log.calls;
    LeaveCriticalSection(&log.lock);
    return calls;
}

// Waits until the log holds `count` calls (at most `ms`).
bool WaitForCalls(WatchLog& log, size_t count, DWORD ms)
{
    // Unsigned subtraction stays right even if the tick count wraps. For example, with ms 3000 and
    // 1000 already spent, the wait lasts at most 2000 ms before the count is checked again.
    DWORD start = GetTickCount();
    while (Calls(log).size() < count) {
        DWORD spent = GetTickCount() - start;
        if (spent >= ms)
            return false;
        // The event resets itself, and the loop checks the count again after every wake-up. A
        // wake-up for an earlier call only leads to another wait.
        WaitForSingleObject(log.changed, ms - spent);
    }
    return true;
}

TEST_F(EkeyTest, TheWatcherSeesAKeyPulledOutAndPluggedIn)
{
    AddKey(kGoodKey);
    // With the module's slot events, and by polling the slot list where the
    // module cannot wait for events.
    for (const char* mode : {"", "no-wait-event\n"}) {
        SCOPED_TRACE(*mode ? "polling" : "slot events");
        SetControl(mode);
        WatchLog log;
        InitializeCriticalSection(&log.lock);
        // An auto-reset event that starts unsignalled, so only the callback's SetEvent wakes
        // WaitForCalls.
        log.changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        {
            EkeyConnection connection(4);
            ASSERT_EQ(connection.ListDevices(), EkeyResult::Ok);
            ASSERT_EQ(connection.StartWatching(WatchCallback, &log), EkeyResult::Ok);
            EXPECT_TRUE(connection.Watching());
            // A second start while the first watcher runs is refused and does not start another
            // thread.
            EXPECT_EQ(connection.StartWatching(WatchCallback, &log), EkeyResult::AlreadyRunning);
            // Enough time for events or polling to report something, if anything were wrongly
            // reported.
            Sleep(1200);
            EXPECT_TRUE(Calls(log).empty()) << "nothing changed yet";

            SetControl(std::string(mode) + "unplugged");
            ASSERT_TRUE(WaitForCalls(log, 1, 3000));
            // Each call is (success, present): (1, 0) means the key went, and (1, 1) means it came
            // back.
            EXPECT_EQ(Calls(log)[0], std::make_pair(1, 0));
            SetControl(mode);
            ASSERT_TRUE(WaitForCalls(log, 2, 3000));
            EXPECT_EQ(Calls(log)[1], std::make_pair(1, 1));

            // Stopping is prompt, and no call comes after it.
            DWORD before = GetTickCount();
            // Stopping must finish within 400 ms in both modes.
            connection.StopWatching();
            EXPECT_LT(GetTickCount() - before, 400u);
            EXPECT_FALSE(connection.Watching());
            // The key is pulled out again after the stop, so a watcher still running would log a
            // third call.
            SetControl(std::string(mode) + "unplugged");
            Sleep(1200);
            EXPECT_EQ(Calls(log).size(), 2u);
        }
        // Freed only after the inner block ends, when the connection can no longer reach the log.
        CloseHandle(log.changed);
        DeleteCriticalSection(&log.lock);
        SetControl("");
    }
}

TEST_F(EkeyTest, TheWatcherEndsWhenItsCallbackSaysSo)
{
    AddKey(kGoodKey);
    WatchLog log;
    InitializeCriticalSection(&log.lock);
    log.changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The callback asks to stop on its first call.
    log.stopAfter = 1;
    {
        EkeyConnection connection(1);
        ASSERT_EQ(connection.StartWatching(WatchCallback, &log), EkeyResult::Ok);
        SetControl("unplugged");
        ASSERT_TRUE(WaitForCalls(log, 1, 3000));
        // This gives the watcher thread time to end after the callback returns non-zero.
        Sleep(200);
        EXPECT_FALSE(connection.Watching());
        SetControl("");
        Sleep(1200);
        // The key plugged back in produced no second call, so the watcher ended with its callback.
        EXPECT_EQ(Calls(log).size(), 1u);
        // A new watcher may start once the old one has ended.
        log.stopAfter = 0;
        // Restarting after an ended watcher is Ok and not AlreadyRunning. The closing brace then
        // destroys the connection, which must stop this second watcher before the log is freed.
        EXPECT_EQ(connection.StartWatching(WatchCallback, &log), EkeyResult::Ok);
    } // the connection's end stops it
    CloseHandle(log.changed);
    DeleteCriticalSection(&log.lock);
}

// A watcher inside a slow module call when it is stopped: the stop does not
// wait for it beyond its 200 ms, no callback follows, and the module is
// finalised only after the call has returned.
TEST_F(EkeyTest, StoppingAWatcherInsideAModuleCall)
{
    AddKey(kGoodKey);
    WatchLog log;
    InitializeCriticalSection(&log.lock);
    log.changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    {
        EkeyConnection connection(4);
        ASSERT_EQ(connection.ListDevices(), EkeyResult::Ok);
        SetControl("slow-wait 1000");
        ASSERT_EQ(connection.StartWatching(WatchCallback, &log), EkeyResult::Ok);
        Sleep(300); // now inside C_WaitForSlotEvent
        // The key goes while the call runs: it would report the change.
        SetControl("slow-wait 1000\nunplugged");
        DWORD before = GetTickCount();
        connection.StopWatching();
        DWORD spent = GetTickCount() - before;
        // Stopping takes at least 150 ms, because it waits up to its 200 ms for the call, and it
        // stays under 600 ms, well before the 1000 ms call ends.
        EXPECT_GE(spent, 150u);
        EXPECT_LT(spent, 600u);
        EXPECT_FALSE(connection.Watching());
        EXPECT_EQ(LoginLog(), "") << "the call is still running";
    } // the connection ends: it waits for the call before C_Finalize
    // The log order shows that C_Finalize came only after the slow call returned.
    EXPECT_EQ(LoginLog(), "C_WaitForSlotEvent returned\nC_Finalize\n");
    Sleep(300);
    // The unplug that the late call would report never reaches the callback.
    EXPECT_TRUE(Calls(log).empty());
    CloseHandle(log.changed);
    DeleteCriticalSection(&log.lock);
}

} // namespace
