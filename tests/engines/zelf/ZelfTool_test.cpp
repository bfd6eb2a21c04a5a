// zelo-zelf run from the host shell as users run it: files built from
// images, metafiles and ZELF files (the same bytes as the merge gives
// in-process), passwords in a Chinese code page, and its refusals.
#include "support/ZeloTest.h"

#include "engines/zelf/ZelfFixtures.h"

using namespace zelftest;

namespace {

using ToolRun = zelotest::HostRun;

class ZelfToolTest : public ::testing::Test {
protected:
    // Changing into the scratch folder first makes the relative file names in the arguments
    // resolve there; the run captures the exit code, standard output and standard error.
    ToolRun Tool(const std::string& arguments)
    {
        return zelotest::RunCaptured(
            "cd '" + dir.HostPath() + "' && wine '" + zelotest::BuildDir() + "/bin/zelo-zelf.exe.so' " + arguments,
            dir.HostPath());
    }

    void Put(const std::string& name, const Bytes& bytes) { ASSERT_TRUE(zelotest::WriteHostFile(dir.HostFile(name), bytes)); }
    // The file exists exactly when the shell's test command exits with 0.
    bool Exists(const std::string& name) { return zelotest::RunHostCommand("test -e '" + dir.HostFile(name) + "'") == 0; }

    zelotest::ScratchDir dir{"zelf_tool"};
};

TEST_F(ZelfToolTest, MakeAddsEveryInputAsTheMergeDoes)
{
    RasterImage a = QuadrantPage(40, 30, 96), b = BilevelPage(16, 16, 200);
    // The inputs cover every path through the import, and the name with Chinese characters and a
    // space checks that the quoting reaches the tool intact.
    const std::vector<std::pair<std::string, Bytes>> inputs = {
        {"photo.jpg", Encoded(QuadrantColour(60, 40, 96), kImageJpeg)},
        {"扫描 1.png", Encoded(QuadrantColour(30, 20, 150), kImagePng)},
        {"two.tif", TifBytes({&a, &b})},
        {"vector.emf", QuarterEmf()},
        {"blocks.zelf", Cat({Header(), Head({5}), NoPassword(), PageRecord(kZelfPageGif, Encoded(a, kImageGif)),
                             Record(kZelfTextBlockA, Cat({Le32(4), {'h', 0, 'i', 0}})),
                             Record(kZelfIntBlockB, Bytes(24, 3)), End()})},
    };
    std::string arguments = "make 'made.zelf'";
    // The same inputs are appended in the same order in-process, so the tool's output file must
    // match this document byte for byte.
    ZelfDocument expected;
    ASSERT_TRUE(expected.CreateEmpty());
    for (const auto& input : inputs) {
        Put(input.first, input.second);
        arguments += " '" + input.first + "'";
        ASSERT_TRUE(expected.AppendFile(dir.Path(input.first).c_str(), "")) << input.first;
    }
    ToolRun made = Tool(arguments);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // Pages add up as 1 JPEG + 1 PNG + 2 TIF frames + 1 metafile + 1 merged page = 6.
    EXPECT_NE(made.out.find("made.zelf: 6 page(s)"), std::string::npos) << made.out;
    EXPECT_NE(made.out.find("two.tif: 2 page(s)"), std::string::npos) << made.out;
    EXPECT_EQ(zelotest::ReadHostFile(dir.HostFile("made.zelf")), WriteBytes(expected));

    ToolRun shown = Tool("show made.zelf");
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    // The show output is matched piece by piece: "hi" is the four UTF-16 bytes stored after the
    // length of 4 in the merged TextBlockA.
    for (const char* line : {"magic: ZELF\n", "version: 1\n", "pages: 6\n", "password: no\n", "Head 0: 8 bytes\n",
                             "kind 2 (JPEG)", "kind 4 (PNG)", "Page 2: ", "Page 5: ", "kind 1 (metafile)",
                             "TextBlockA 0: 16 bytes, text \"hi\"\n", "IntBlockB 0: 32 bytes\n", "End 0: 8 bytes\n"})
        EXPECT_NE(shown.out.find(line), std::string::npos) << line << "\n" << shown.out;

    // With no inputs, make writes only the header, Head, a no-password record and End.
    ToolRun empty = Tool("make empty.zelf");
    ASSERT_EQ(empty.exitCode, 0) << empty.err;
    EXPECT_EQ(zelotest::ReadHostFile(dir.HostFile("empty.zelf")), Cat({Header(), Head(), NoPassword(), End()}));
}

TEST_F(ZelfToolTest, PasswordsInTheChineseCodePage)
{
    Put("page.png", Encoded(QuadrantColour(30, 20, 96), kImagePng));
    ToolRun made = Tool("make locked.zelf --password '密码Ab1' page.png");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_NE(made.out.find("password protected"), std::string::npos);

    // The digest is over the password's bytes in code page 936.
    const char gbk[] = "\xC3\xDC\xC2\xEB" "Ab1";
    const Bytes locked = zelotest::ReadHostFile(dir.HostFile("locked.zelf"));
    ZelfDocument document;
    // An empty password fails with error 86, and the ASCII tail alone fails too, so only the full
    // code-page bytes unlock the file.
    EXPECT_FALSE(ReadBytes(document, locked, ""));
    EXPECT_EQ(document.LastError(), 86);
    EXPECT_FALSE(ReadBytes(document, locked, "Ab1"));
    ASSERT_TRUE(ReadBytes(document, locked, gbk));
    EXPECT_EQ(document.PageCount(), 1);
    EXPECT_EQ(document.PasswordRecord()->Digest(), ZelfPasswordDigest(gbk));

    ToolRun refused = Tool("show locked.zelf");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("wrong password"), std::string::npos) << refused.err;
    ToolRun shown = Tool("show locked.zelf --password '密码Ab1'");
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find("password: yes\n"), std::string::npos) << shown.out;

    // As long a password as the prompt takes: 32 double-byte characters.
    std::string longest;
    // Each of the 16 passes adds two characters, giving 32. Every character takes 3 bytes in
    // UTF-8, so dropping the last 3 bytes removes one whole character and leaves 31, which must
    // fail.
    for (int i = 0; i < 16; ++i)
        longest += "密码";
    ToolRun madeLong = Tool("make long.zelf --password '" + longest + "' page.png");
    ASSERT_EQ(madeLong.exitCode, 0) << madeLong.err;
    ToolRun shownLong = Tool("show long.zelf --password '" + longest + "'");
    EXPECT_EQ(shownLong.exitCode, 0) << shownLong.err;
    EXPECT_EQ(Tool("show long.zelf --password '" + longest.substr(0, longest.size() - 3) + "'").exitCode, 1);

    // Merging a protected file needs its password; the result has none.
    ToolRun wrong = Tool("make merged.zelf --merge-password nope locked.zelf");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.err.find("wrong password"), std::string::npos) << wrong.err;
    EXPECT_FALSE(Exists("merged.zelf"));
    ToolRun merged = Tool("make merged.zelf --merge-password '密码Ab1' locked.zelf");
    ASSERT_EQ(merged.exitCode, 0) << merged.err;
    ToolRun open = Tool("show merged.zelf");
    ASSERT_EQ(open.exitCode, 0) << open.err;
    // Without --password, make writes an unprotected file even when its input was protected.
    EXPECT_NE(open.out.find("pages: 1\npassword: no\n"), std::string::npos) << open.out;
}

TEST_F(ZelfToolTest, Refusals)
{
    ASSERT_TRUE(imgtest::Run(imgtest::Convert() + " -size 8x8 xc:red '" + dir.HostFile("icon.ico") + "'"));
    Put("page.png", Encoded(QuadrantColour(8, 8, 96), kImagePng));
    // In these cases a bad input or file gives exit code 1, and a bad command line gives exit code
    // 2.
    struct Case {
        const char* name;
        std::string arguments;
        int exitCode;
        const char* message;
    } cases[] = {
        {"a missing input", "make out.zelf page.png missing.png", 1, "cannot read missing.png"},
        {"an unsupported image", "make out.zelf icon.ico", 1, "icon.ico: not a ZELF file or a supported image"},
        {"a password of 33 characters", "make out.zelf --password " + std::string(33, 'p'), 2,
         "longer than 32 characters"},
        {"a password without a form in the code page", "make out.zelf --password 'بب' --code-page 936", 2,
         "cannot be written in code page 936"},
        {"an unknown option", "make out.zelf --pages 3", 2, "unknown option --pages"},
        {"an unknown command", "list out.zelf", 2, "unknown command list"},
        {"show without a file", "show", 2, "missing file name"},
        {"show of a file that is not ZELF", "show page.png", 1, "not a ZELF file"},
        {"no arguments", "", 2, "usage:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun run = Tool(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The missing-input case names a readable page.png first, so this check also shows that a
        // partly built file is not left behind.
        EXPECT_FALSE(Exists("out.zelf")) << "nothing is written on failure";
    }
}

} // namespace
