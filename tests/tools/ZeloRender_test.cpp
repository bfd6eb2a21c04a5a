// zelo-render from the host shell: pages of the committed PDF, TIF and ZELF
// samples to PNG at a resolution and over a page range, the PDF's pixels
// equal to mutool's, and the refusals (bad arguments, unreadable input,
// pages past the end) with their exit status and no file written.
#include "support/ZeloTest.h"

#include <cstdio>

#include "support/TestSupport.h"

namespace {

class ZeloRender : public ::testing::Test {
protected:
    zelotest::HostRun Render(const std::string& arguments)
    {
        return zelotest::RunCaptured("'" + zelotest::BuildDir() + "/bin/zelo-render' " + arguments, dir_.HostPath());
    }
    static std::string Sample(const std::string& name) { return "'" + zelotest::SourceDir() + "/samples/" + name + "'"; }
    std::string Out(const std::string& name) const { return "'" + dir_.HostFile(name) + "'"; }
    // "W H" of a PNG, or empty when there is none.
    std::string Size(const std::string& name) const
    {
        zelotest::HostRun r = zelotest::RunCaptured("identify -format '%w %h' " + Out(name), dir_.HostPath());
        return r.exitCode == 0 ? r.out : std::string();
    }
    bool Exists(const std::string& name) const
    {
        FILE* f = fopen(dir_.HostFile(name).c_str(), "rb");
        if (f)
            fclose(f);
        return f != nullptr;
    }
    // The pixels in which two PNGs differ (ImageMagick), -1 when not compared.
    long long Differing(const std::string& a, const std::string& b) const
    {
        zelotest::HostRun r =
            zelotest::RunCaptured("compare -metric AE " + Out(a) + " " + Out(b) + " null: 2>&1", dir_.HostPath());
        return r.out.empty() ? -1 : atoll(r.out.c_str());
    }

    zelotest::ScratchDir dir_{"zelo-render"};
};

TEST_F(ZeloRender, PagesOfEachKindAtTheAskedResolution)
{
    struct Case {
        std::string sample;
        std::string options;
        std::vector<std::pair<int, std::string>> written; // page, "W H"
        std::vector<int> notWritten;
    } cases[] = {
        // The PDF's pages are 612 x 792 points, the second turned by 90 degrees.
        {"sample.pdf", "--pages 2 --dpi 72", {{2, "792 612"}}, {1, 3}},
        {"sample.pdf", "", {{1, "816 1056"}, {2, "1056 816"}}, {3}},
        // The TIF's pages: 600 x 400 at 200 dpi, 400 x 300 at 96, 320 x 240 at 72.
        {"sample.tif", "--dpi 100 --pages 1-3", {{1, "300 200"}, {2, "416 312"}, {3, "444 333"}}, {4}},
        {"sample.tif", "--dpi 50 --pages 2-3", {{2, "208 156"}, {3, "222 166"}}, {1}},
        // The ZELF's image pages tell no size: an A4 sheet.
        {"sample.zelf", "--dpi 50", {{1, "413 584"}, {2, "413 584"}}, {3}},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string prefix = "c" + std::to_string(n++) + "-";
        zelotest::HostRun run = Render(Sample(c.sample) + " " + Out(prefix + "%d.png") + " " + c.options);
        ASSERT_EQ(run.exitCode, 0) << run.Describe();
        for (const auto& [page, size] : c.written)
            EXPECT_EQ(Size(prefix + std::to_string(page) + ".png"), size) << c.sample << " " << c.options;
        for (int page : c.notWritten)
            EXPECT_FALSE(Exists(prefix + std::to_string(page) + ".png")) << c.sample << " " << c.options;
    }

    // The PDF's pixels are the library's own, as mutool draws them.
    ASSERT_EQ(zelotest::RunHostCommand("mutool draw -q -r 96 -o " + Out("mutool-%d.png") + " " + Sample("sample.pdf") +
                                       " 1-2 2>/dev/null"),
              0);
    EXPECT_EQ(Differing("c1-1.png", "mutool-1.png"), 0);
    EXPECT_EQ(Differing("c1-2.png", "mutool-2.png"), 0);
    // And a TIF page is drawn, not left white: its colours reach the PNG.
    zelotest::HostRun colours =
        zelotest::RunCaptured("convert " + Out("c2-3.png") + " -format '%k' info:", dir_.HostPath());
    EXPECT_GT(atoi(colours.out.c_str()), 10) << colours.Describe();
}

TEST_F(ZeloRender, RefusalsWriteNothing)
{
    ASSERT_TRUE(zelotest::WriteHostFile(dir_.HostFile("junk.bin"), std::vector<unsigned char>(500, 'x')));
    struct Case {
        std::string arguments;
        int exitCode;
        std::string said;
    } cases[] = {
        {"", 2, "usage"},
        {Sample("sample.pdf"), 2, "usage"},
        {Sample("sample.pdf") + " " + Out("page.png"), 2, "one %d"},
        {Sample("sample.pdf") + " " + Out("page-%d-%d.png"), 2, "one %d"},
        {Sample("sample.pdf") + " " + Out("p-%d.png") + " --dpi 0", 2, "--dpi"},
        {Sample("sample.pdf") + " " + Out("p-%d.png") + " --dpi 1201", 2, "--dpi"},
        {Sample("sample.pdf") + " " + Out("p-%d.png") + " --dpi", 2, "needs a value"},
        {Sample("sample.pdf") + " " + Out("p-%d.png") + " --pages 2-1", 2, "--pages"},
        {Sample("sample.pdf") + " " + Out("p-%d.png") + " --pages 0", 2, "--pages"},
        {Sample("sample.pdf") + " " + Out("p-%d.png") + " --pages a-b", 2, "--pages"},
        {Sample("sample.pdf") + " " + Out("p-%d.png") + " --colour red", 2, "unknown option"},
        {Sample("sample.pdf") + " " + Out("p-%d.png") + " extra", 2, "too many"},
        {Out("missing.pdf") + " " + Out("p-%d.png"), 1, "cannot read"},
        {Out("junk.bin") + " " + Out("p-%d.png"), 1, "not a TIF, ZELF or PDF"},
        {Sample("sample.pdf") + " " + Out("p-%d.png") + " --pages 2-3", 1, "has 2 pages"},
    };
    for (const Case& c : cases) {
        zelotest::HostRun run = Render(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.Describe();
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.Describe();
        EXPECT_NE(run.err.find("zelo-render: "), std::string::npos) << run.Describe();
        for (int page = 1; page <= 3; ++page)
            EXPECT_FALSE(Exists("p-" + std::to_string(page) + ".png")) << c.arguments;
    }
}

} // namespace
