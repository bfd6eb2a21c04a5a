// Opening package files: the result and the message of each outcome, into a
// text control and in the message box, and a file another program holds open.
#include "support/ZeloTest.h"

#include "platform/Platform.h"
#include "seals/SealPackage.h"
#include "support/DialogDriver.h"
#include "tests/seals/PackageFixtures.h"

namespace {

class PackageFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test runs on a freshly initialised platform with code page 936, the code page the
        // packages are opened with below.
        InitPlatform(zelotest::ProductDll(), 936, 1, 2052);
        // A hidden popup STATIC window stands in for the text control; it starts as "untouched" so
        // a test can tell whether OpenPackageFile wrote a message into it.
        target_ = CreateWindowExW(0, u"STATIC", u"untouched", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr,
                                  nullptr);
        ASSERT_NE(target_, nullptr);
    }
    void TearDown() override
    {
        // The window goes before ReleasePlatform, the reverse of the order SetUp made them in.
        DestroyWindow(target_);
        ReleasePlatform();
    }

    // Writes the bytes under the scratch folder's host name and returns the same file's wide path,
    // the form OpenPackageFile takes.
    std::u16string Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        EXPECT_TRUE(zelotest::WriteHostFile(dir_.HostFile(name), bytes));
        return dir_.Path(name);
    }

    zelotest::ScratchDir dir_{"package-files"};
    HWND target_ = nullptr;
};

TEST_F(PackageFileTest, ResultsAndMessages)
{
    std::vector<uint8_t> good = packagetest::Make(2, u"公章", u"张三", "S-1", "secret1", packagetest::ImageBytes(900));
    std::vector<uint8_t> damaged = good;
    damaged[700] ^= 4;
    // The version-3 package is made as version 1, unscrambled, given 3 in the version field at
    // byte 8 and scrambled again with a fresh CRC, so only its version is wrong.
    std::vector<uint8_t> v3 = packagetest::Plain(packagetest::Make(1, u"a", u"b", "1", "secret1", {}), 1);
    v3[8] = 3;
    v3 = packagetest::Seal(v3, 1);

    struct Case {
        const char* what;
        std::u16string path;
        const char* password;
        UINT flags;
        int result;
        UINT message; // also what lands in the control
    };
    // Expected results are 0 when opened, 1 for a missing file, a folder, an empty path or a
    // damaged file, 5 for a 307-byte or empty file, 4 for version 3 and 2 for a wrong password. A
    // message of 0 means nothing is shown, as for a wrong password without
    // kPackagePasswordMessages.
    const Case cases[] = {
        {"good", Write("good.esp", good), "secret1", kPackageShowMessages | kPackagePasswordMessages, 0, 0},
        {"missing", dir_.Path("none.esp"), "secret1", kPackageShowMessages, 1, 34},
        {"folder", dir_.Path(), "secret1", kPackageShowMessages, 1, 34},
        {"empty path", u"", "secret1", kPackageShowMessages, 1, 34},
        {"damaged", Write("damaged.esp", damaged), "secret1", kPackageShowMessages, 1, 35},
        {"short", Write("short.esp", std::vector<uint8_t>(good.begin(), good.begin() + 307)), "secret1",
         kPackageShowMessages, 5, 35},
        {"empty file", Write("empty.esp", {}), "secret1", kPackageShowMessages, 5, 35},
        {"version 3", Write("v3.esp", v3), "secret1", kPackageShowMessages, 4, 37},
        {"wrong password, silent", Write("good2.esp", good), "wrong-pw", kPackageShowMessages, 2, 0},
        {"wrong password, told", Write("good3.esp", good), "wrong-pw",
         kPackageShowMessages | kPackagePasswordMessages, 2, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetWindowTextW(target_, u"untouched");
        std::vector<uint8_t> image;
        SealPackageHeader info;
        // It starts at 99, which no case expects, so the check proves that a number is written on
        // every path, 0 included.
        UINT message = 99;
        int result = OpenPackageFile(nullptr, c.path.c_str(), c.password, 936, image, info, c.flags, target_,
                                     &message);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(message, c.message);
        std::u16string shown = zelotest::WindowText(target_);
        if (c.message)
            EXPECT_EQ(shown, CommonString(c.message).str());
        else
            EXPECT_EQ(shown, u"untouched");
        if (result == 0) {
            EXPECT_EQ(image, packagetest::ImageBytes(900));
            EXPECT_EQ(PackageSealName(info), u"公章");
        } else {
            // On any failure the image must come back empty.
            EXPECT_TRUE(image.empty());
        }
        // Without the flag nothing is shown, the number is still given.
        SetWindowTextW(target_, u"untouched");
        EXPECT_EQ(OpenPackageFile(nullptr, c.path.c_str(), c.password, 936, image, info, kPackageNoMessages,
                                  target_, &message),
                  c.result);
        EXPECT_EQ(zelotest::WindowText(target_), u"untouched");
    }
    EXPECT_EQ(CommonString(35).str(), u"印章文件格式错误或已损坏!");
}

// Without a text control the message is an information box captioned with
// string 33.
TEST_F(PackageFileTest, InformationBox)
{
    std::vector<uint8_t> damaged = packagetest::Make(2, u"Seal", u"Owner", "1", "secret1", {1, 2, 3});
    damaged.back() ^= 1;
    std::u16string path = Write("bad.esp", damaged);
    std::u16string text;
    zelotest::DialogDriver driver;
    // The box is found by its caption; the handler reads its message text from item 0xFFFF and
    // closes it with IDOK so that the modal call can return.
    driver.Expect(CommonString(kPackageMsgCaption).str(), [&](HWND box) {
        text = zelotest::ItemText(box, 0xFFFF);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    // The driver starts before OpenPackageFile because the box is modal, and the call does not
    // return until the box is dismissed.
    driver.Start();
    std::vector<uint8_t> image;
    SealPackageHeader info;
    EXPECT_EQ(OpenPackageFile(nullptr, path.c_str(), "secret1", 936, image, info, kPackageShowMessages, nullptr),
              kPackageDamaged);
    // Exactly one expected dialog was handled, and no other window appeared.
    EXPECT_EQ(driver.Finish(), 1);
    EXPECT_TRUE(driver.Unexpected().empty());
    EXPECT_EQ(text, CommonString(kPackageMsgDamaged).str());
}

// The file is read with sharing for readers and writers.
TEST_F(PackageFileTest, FileHeldOpenByAWriter)
{
    std::u16string path = Write("held.esp", packagetest::Make(0, u"Seal", u"Owner", "1", "secret1", {7, 7}));
    // A second handle holds the file open for reading and writing and shares both, so the open
    // below succeeds only if OpenPackageFile asks for sharing that admits an existing writer.
    HANDLE writer = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> image;
    SealPackageHeader info;
    EXPECT_EQ(OpenPackageFile(nullptr, path.c_str(), "secret1", 936, image, info, kPackageNoMessages, nullptr),
              kPackageOpened);
    EXPECT_EQ(image, (std::vector<uint8_t>{7, 7}));
    CloseHandle(writer);
}

} // namespace
