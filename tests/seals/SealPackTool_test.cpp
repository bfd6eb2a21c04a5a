// The package tool run from the host shell as users run it: packages of every
// version made and shown with Chinese texts, the reader's messages on bad
// packages, and no output file when make fails.
#include "support/ZeloTest.h"

#include <gtest/gtest-spi.h>

#include <cstring>

#include "platform/Platform.h"
#include "seals/SealPackage.h"
#include "tests/seals/PackageFixtures.h"

namespace {

using ToolRun = zelotest::HostRun;

ToolRun Tool(const zelotest::ScratchDir& dir, const std::string& arguments)
{
    return zelotest::RunCaptured("cd '" + dir.HostPath() + "' && wine '" + zelotest::BuildDir() +
                                     "/bin/zelo-sealpack.exe.so' " + arguments,
                                 dir.HostPath());
}

bool HostFileExists(const std::string& path) { return zelotest::RunHostCommand("test -e '" + path + "'") == 0; }

class SealPackToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitPlatform(zelotest::ProductDll(), 936, 1, 2052);
        image_ = packagetest::ImageBytes(3000, 5);
        std::memcpy(image_.data(), "\x89PNG\r\n\x1A\n", 8);
        ASSERT_TRUE(zelotest::WriteHostFile(dir_.HostFile("seal image.png"), image_));
    }
    void TearDown() override { ReleasePlatform(); }

    std::string Message(UINT number)
    {
        std::u16string text = CommonString(number).str();
        return zelotest::Narrow(text);
    }

    zelotest::ScratchDir dir_{"sealpack-tool"};
    std::vector<uint8_t> image_;
};

TEST_F(SealPackToolTest, MakeAndShowEveryVersion)
{
    for (const char* version : {"0", "1", "2", ""}) {
        SCOPED_TRACE(version);
        std::string file = std::string("seal-v") + version + ".esp";
        std::string versionOption = *version ? std::string(" --version ") + version : std::string();
        ToolRun made = Tool(dir_, "make '" + file +
                                      "' --image 'seal image.png' --name '合同专用章' --owner '张 三' --serial "
                                      "'SN-2024-001' --password 'Pass word1'" +
                                      versionOption);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        std::vector<unsigned char> package = zelotest::ReadHostFile(dir_.HostFile(file));
        const uint32_t expectedVersion = *version ? static_cast<uint32_t>(*version - '0') : 2u;
        ASSERT_GE(package.size(), 308u);
        EXPECT_EQ(packagetest::VersionOf(package), expectedVersion);
        // The same bytes as the writer gives in-process: every text arrived intact.
        EXPECT_EQ(package, packagetest::Make(expectedVersion, u"合同专用章", u"张 三", "SN-2024-001", "Pass word1",
                                             image_));

        ToolRun shown = Tool(dir_, "show '" + dir_.HostFile(file) + "' --password 'Pass word1'");
        ASSERT_EQ(shown.exitCode, 0) << shown.err;
        EXPECT_EQ(shown.out, "seal name: 合同专用章\n"
                             "owner name: 张 三\n"
                             "serial: SN-2024-001\n"
                             "version: " +
                                 std::to_string(expectedVersion) +
                                 "\n"
                                 "image size: 3000\n"
                                 "image type: PNG\n");
    }
}

TEST_F(SealPackToolTest, ShowGivesTheReadersMessage)
{
    std::vector<uint8_t> good = packagetest::Make(2, u"Seal", u"Owner", "1", "secret1", image_);
    std::vector<uint8_t> damaged = good;
    damaged[2000] ^= 0x10;
    std::vector<uint8_t> v3 = packagetest::Plain(good, 2);
    v3[8] = 3;
    v3 = packagetest::Seal(v3, 2);
    ASSERT_TRUE(zelotest::WriteHostFile(dir_.HostFile("good.esp"), good));
    ASSERT_TRUE(zelotest::WriteHostFile(dir_.HostFile("damaged.esp"), damaged));
    ASSERT_TRUE(zelotest::WriteHostFile(dir_.HostFile("v3.esp"), v3));
    ASSERT_TRUE(zelotest::WriteHostFile(dir_.HostFile("short.esp"), std::vector<uint8_t>(good.begin(), good.begin() + 307)));

    struct Case {
        std::string arguments;
        UINT message;
    };
    const Case cases[] = {
        {"show good.esp --password secret2", 36},
        {"show good.esp --password SECRET1", 36},
        {"show good.esp --password short", 36},
        {"show damaged.esp --password secret1", 35},
        {"show short.esp --password secret1", 35},
        {"show v3.esp --password secret1", 37},
        {"show missing.esp --password secret1", 34},
    };
    for (const Case& c : cases) {
        ToolRun run = Tool(dir_, c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.arguments;
        EXPECT_NE(run.err.find(Message(c.message)), std::string::npos) << c.arguments << ": " << run.err;
        EXPECT_TRUE(run.out.empty()) << c.arguments;
    }
}

TEST_F(SealPackToolTest, MakeRefusesBadInputAndWritesNothing)
{
    const std::string base = " --image 'seal image.png' --owner Owner --serial 1";
    const std::string cases[] = {
        "make out.esp --name Seal --password 12345" + base,
        "make out.esp --name Seal --password secret1 --version 3" + base,
        "make out.esp --name Seal --password secret1 --version x" + base,
        "make out.esp --name '" + std::string(50, 'N') + "章章章章章章章章章章章章章章章章章章章章章章章章章' --password secret1 --version 0" + base,
        "make out.esp --name '   ' --password secret1 --version 1 --image 'seal image.png' --owner ' ' --serial 1",
        "make out.esp --name Seal --password secret1 --image missing.png --owner Owner --serial 1",
        "make out.esp --name Seal --password secret1 --image 'seal image.png' --serial 1",
        "make out.esp --name Seal --password secret1 --colour red" + base,
        "make out.esp --name Seal --password secret1 --code-page 99999" + base,
        "make out.esp --name ฟ --password secret1 --version 0" + base,
        "make --name Seal",
        "unpack out.esp",
    };
    for (const std::string& arguments : cases) {
        ToolRun run = Tool(dir_, arguments);
        EXPECT_NE(run.exitCode, 0) << arguments;
        EXPECT_FALSE(run.err.empty()) << arguments;
        EXPECT_FALSE(HostFileExists(dir_.HostFile("out.esp"))) << arguments;
    }
    EXPECT_EQ(zelotest::RunHostCommand("test -z \"$(ls '" + dir_.HostPath() + "' | grep partial)\""), 0);
}

// The tools always say why they fail: a launch that fails without a word
// never ran their code, and fails the test with its exit status instead of
// passing for a refusal.  A launch that speaks is the test's to judge.
TEST_F(SealPackToolTest, ALaunchThatSaysNothingFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE(zelotest::RunCaptured("exit 5", dir_.HostPath()),
                            "the launch failed without a word, exit status 5");
    zelotest::HostRun run = zelotest::RunCaptured("echo refused >&2; exit 1", dir_.HostPath());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "refused\n");
    run = Tool(dir_, "show '" + dir_.HostFile("absent.esp") + "' --password 'Pass word1'");
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    EXPECT_EQ(run.err.compare(0, 15, "zelo-sealpack: "), 0) << run.Describe();
    // Wine's own account of the launch is kept apart from what the program
    // said: it shows how far a silent launch got.
    EXPECT_NE(run.wine.find(":trace:loaddll:"), std::string::npos) << run.Describe();
    EXPECT_EQ(run.err.find(":trace:loaddll:"), std::string::npos) << run.Describe();
    EXPECT_NONFATAL_FAILURE(zelotest::RunCaptured("wine cmd /c exit 3", dir_.HostPath()),
                            "Wine's account of it:");
}

// A `wine` started from inside a test must start as one from a terminal does,
// through the preloader; the mark that Wine's loader leaves in its own
// environment would make it skip that step.
TEST_F(SealPackToolTest, LaunchesStartWineThroughItsPreloader)
{
    zelotest::HostRun run = zelotest::RunCaptured("echo \"${WINELOADERNOEXEC-absent}\"", dir_.HostPath());
    EXPECT_EQ(run.out, "absent\n") << run.Describe();
}

} // namespace
