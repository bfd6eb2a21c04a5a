// The demo's storage round trip: the comparison of a stored document with
// its file, case by case, and the demo container's round trip of the
// samples, which must keep every sample as the comparison wants it.
#include "support/ZeloTest.h"

#include "host/RoundTripCheck.h"

namespace {

RoundTripSide Side(int pages, std::vector<uint8_t> bytes)
{
    RoundTripSide side;
    side.pages = pages;
    side.bytes = std::move(bytes);
    return side;
}

TEST(RoundTripCheck, EveryDifferenceIsReported)
{
    const std::vector<uint8_t> pdf = {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n', 'x'};
    std::vector<uint8_t> oneByteChanged = pdf;
    oneByteChanged[6] = '7';
    std::vector<uint8_t> truncated(pdf.begin(), pdf.end() - 1);
    struct Case {
        const char* what;
        RoundTripSide file;
        RoundTripSide stored;
        bool exactBytes;
        std::vector<std::string> expected;
    } cases[] = {
        {"same pages and bytes", Side(3, pdf), Side(3, pdf), true, {}},
        {"re-encoded with the same pages", Side(2, {1, 2, 3}), Side(2, {9, 9}), false, {}},
        {"no page at all, kept", Side(0, {}), Side(0, {}), false, {}},
        {"a page lost", Side(3, {1}), Side(2, {1}), false, {"pages: 3 in the file, 2 stored"}},
        {"a page gained", Side(1, pdf), Side(2, pdf), true, {"pages: 1 in the file, 2 stored"}},
        {"one byte changed", Side(1, pdf), Side(1, oneByteChanged), true,
         {"bytes: 10 in the file, 10 stored, first difference at offset 6"}},
        {"the stream cut short", Side(1, pdf), Side(1, truncated), true,
         {"bytes: 10 in the file, 9 stored, first difference at offset 9"}},
        {"nothing stored", Side(1, pdf), Side(-1, {}), true,
         {"the stored document does not load", "bytes: 10 in the file, 0 stored, first difference at offset 0"}},
        {"the file does not load", Side(-1, {}), Side(1, {}), false, {"the file does not load"}},
        {"pages and bytes both differ", Side(4, pdf), Side(3, truncated), true,
         {"pages: 4 in the file, 3 stored", "bytes: 10 in the file, 9 stored, first difference at offset 9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RoundTripDifferences(c.file, c.stored, c.exactBytes), c.expected);
    }
}

// The samples through the demo container as the main job runs them: each
// is stored, loaded back and compared, and the run succeeds.  A file that
// is not what its name says fails the run.
TEST(DemoRoundTrip, SamplesKeepTheirPagesAndThePdfItsBytes)
{
    zelotest::ScratchDir dir("demo-roundtrip");
    const std::string demo = "wine '" + zelotest::BuildDir() + "/bin/zelodemo.exe.so' --roundtrip '" +
                             dir.HostPath() + "' ";
    const std::string samples = zelotest::SourceDir() + "/samples/";
    zelotest::HostRun run = zelotest::RunCaptured(demo + "'" + samples + "sample.tif' '" + samples + "sample.pdf' '" +
                                                      samples + "sample.zelf'",
                                                  dir.HostPath());
    EXPECT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_EQ(run.out.find("DIFFERS"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("same      pages and bytes as the file"), std::string::npos) << run.out;
    size_t same = 0;
    for (size_t at = run.out.find("\n  same "); at != std::string::npos; at = run.out.find("\n  same ", at + 1))
        ++same;
    EXPECT_EQ(same, 3u) << run.out;
    EXPECT_NE(run.out.find("3 document(s), 0 failure(s)"), std::string::npos) << run.out;

    ASSERT_TRUE(zelotest::WriteHostFile(dir.HostFile("not-a.pdf"), {'h', 'e', 'l', 'l', 'o'}));
    run = zelotest::RunCaptured(demo + "'" + dir.HostFile("not-a.pdf") + "'", dir.HostPath());
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    EXPECT_NE(run.out.find("1 document(s), 1 failure(s)"), std::string::npos) << run.out;
}

} // namespace
