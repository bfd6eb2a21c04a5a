// The tools as plain commands: build/bin/zelo-seal, zelo-sealpack and
// zelo-zelf run from any folder in an environment that knows nothing of
// Wine (no prefix, no display, no DLL path), with relative host paths.
#include "support/ZeloTest.h"

#include "support/TestSupport.h"

namespace {

class ToolWrappers : public ::testing::Test {
protected:
    // The command in a bare environment, from the scratch folder.
    zelotest::HostRun Run(const std::string& tool, const std::string& arguments)
    {
        return zelotest::RunCaptured("cd '" + dir_.HostPath() + "' && env -i HOME=\"$HOME\" PATH=/usr/bin:/bin '" +
                                         zelotest::BuildDir() + "/bin/" + tool + "' " + arguments,
                                     dir_.HostPath());
    }

    zelotest::ScratchDir dir_{"tool-wrappers"};
};

TEST_F(ToolWrappers, EachToolRunsAsAPlainCommand)
{
    // zelo-zelf: an empty document made and shown through relative names.
    zelotest::HostRun made = Run("zelo-zelf", "make 'empty doc.zelf'");
    ASSERT_EQ(made.exitCode, 0) << made.Describe();
    EXPECT_EQ(zelotest::ReadHostFile(dir_.HostFile("empty doc.zelf")).size(), 76u);
    zelotest::HostRun shown = Run("zelo-zelf", "show 'empty doc.zelf'");
    EXPECT_EQ(shown.exitCode, 0) << shown.Describe();
    EXPECT_NE(shown.out.find("pages: 0"), std::string::npos) << shown.Describe();

    // zelo-seal: the committed sample holds no seal: listed as such, and
    // nothing vouches for it, so verify refuses it and says why.
    zelotest::HostRun listed = Run("zelo-seal", "list '" + zelotest::SourceDir() + "/samples/sample.pdf'");
    EXPECT_EQ(listed.exitCode, 0) << listed.Describe();
    zelotest::HostRun verified = Run("zelo-seal", "verify '" + zelotest::SourceDir() + "/samples/sample.pdf'");
    EXPECT_EQ(verified.exitCode, 1) << verified.Describe();
    EXPECT_NE(verified.err.find("has no seal"), std::string::npos) << verified.Describe();

    // zelo-sealpack: the reader's own refusal and exit status come through.
    ASSERT_TRUE(zelotest::WriteHostFile(dir_.HostFile("junk.esp"), std::vector<unsigned char>(400, 'x')));
    zelotest::HostRun refused = Run("zelo-sealpack", "show junk.esp --password secret-1");
    EXPECT_EQ(refused.exitCode, 1) << refused.Describe();
    EXPECT_FALSE(refused.err.empty());
    zelotest::HostRun usage = Run("zelo-sealpack", "");
    EXPECT_EQ(usage.exitCode, 2) << usage.Describe();
}

} // namespace
