// Sealing by script through the demo container, as the main job runs it:
// the container creates the PDF document by ProgID through the registry,
// runs the committed samples/seal-demo.vbs in the VBScript engine against
// the activated document, and the sealed copy verifies, shows its seal in
// the container's picture where the script put it and leaves the opened
// file alone.  A script that raises an error fails the run with the line
// and the message of the error.  The second committed script,
// samples/seal-mouse-demo.vbs, leaves the placing to the mouse: the
// container clicks on the page it sees with real input, and the seal lands
// where the click was.
#include "support/ZeloTest.h"

#include <algorithm>
#include <cstdlib>

#include "support/RegistryTools.h"
#include "tests/engines/pdf/SealTestSupport.h"

namespace {

using sealtest::SealCertificate;

constexpr const char* kPassword = "demo-seal-1";

// A picture read back through ImageMagick as 8-bit RGB.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    bool Load(const std::string& png, const std::string& scratch)
    {
        std::string ppm = scratch + "/picture.ppm";
        if (zelotest::RunHostCommand("convert '" + png + "' -depth 8 'ppm:" + ppm + "'") != 0)
            return false;
        std::vector<unsigned char> bytes = zelotest::ReadHostFile(ppm);
        std::string head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64));
        int maxValue = 0, used = 0;
        if (sscanf(head.c_str(), "P6 %d %d %d%n", &width, &height, &maxValue, &used) != 3 || maxValue != 255)
            return false;
        size_t start = static_cast<size_t>(used) + 1;
        size_t size = static_cast<size_t>(width) * height * 3;
        if (bytes.size() < start + size)
            return false;
        rgb.assign(bytes.begin() + start, bytes.begin() + start + size);
        return true;
    }
    const unsigned char* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    bool White(int x, int y) const
    {
        const unsigned char* p = At(x, y);
        return p[0] >= 250 && p[1] >= 250 && p[2] >= 250;
    }
    bool Red(int x, int y) const
    {
        const unsigned char* p = At(x, y);
        return p[0] >= 200 && p[1] <= 90 && p[2] <= 90;
    }
    // A red pixel within `slack` pixels of (x, y).
    bool RedNear(int x, int y, int slack) const
    {
        for (int dy = -slack; dy <= slack; ++dy)
            for (int dx = -slack; dx <= slack; ++dx)
                if (x + dx >= 0 && y + dy >= 0 && x + dx < width && y + dy < height && Red(x + dx, y + dy))
                    return true;
        return false;
    }
    bool Same(int x1, int y1, int x2, int y2) const { return std::equal(At(x1, y1), At(x1, y1) + 3, At(x2, y2)); }
    // The first page on screen: the topmost run of at least 200 white
    // pixels, narrower than the window, with the viewer's background beside
    // it (one colour down the page's left edge, unlike the menu bar and the
    // frame), gives its top, left and right; its left margin, white down to
    // the page's end, its bottom.
    bool FindPage(RECT* page) const
    {
        for (int y = 0; y + 50 < height; ++y)
            for (int x = 1; x < width;) {
                int run = 0;
                while (x + run < width && White(x + run, y))
                    ++run;
                if (run >= 200 && run <= width - 100 && !White(x - 1, y) && Same(x - 1, y, x - 1, y + 10) &&
                    Same(x - 1, y, x - 1, y + 50) && White(x, y + 50)) {
                    int bottom = y;
                    while (bottom + 1 < height && White(x + 1, bottom + 1))
                        ++bottom;
                    *page = RECT{x, y, x + run, bottom + 1};
                    return true;
                }
                x += run + 1;
            }
        return false;
    }
};

class ScriptedSeal : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SealCertificate::SetUp();
        dir_ = new zelotest::ScratchDir("scripted-seal");
        registered_ = zelotest::RunRegsvr32(false, dir_->HostPath()).exitCode == 0;
        packageReady_ = sealtest::WriteRingSealPackage(*dir_, u"演示印章", u"演示单位", "DEMO-1", kPassword);
        original_ = zelotest::ReadHostFile(zelotest::SourceDir() + "/samples/sample.pdf");
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
        SealCertificate::TearDown();
    }
    void SetUp() override
    {
        ASSERT_TRUE(registered_);
        ASSERT_TRUE(SealCertificate::Ready());
        ASSERT_TRUE(packageReady_);
        ASSERT_FALSE(original_.empty());
        ASSERT_TRUE(zelotest::WriteHostFile(dir_->HostFile("in.pdf"), original_));
        std::remove(dir_->HostFile("sealed.pdf").c_str());
    }

    static std::string Quoted(const std::string& text) { return "'" + text + "'"; }
    static std::string Demo() { return "wine " + Quoted(zelotest::BuildDir() + "/bin/zelodemo.exe.so"); }
    static std::string SealScript() { return zelotest::SourceDir() + "/samples/seal-demo.vbs"; }

    // The container running `script` on in.pdf with the main job's values;
    // `password` replaces the package's password, "" leaves it out.
    zelotest::HostRun RunScript(const std::string& script, const std::string& password = kPassword,
                                const std::string& picture = "")
    {
        std::string command = Demo() + " --script " + Quoted(script) + " --set 'signer=Script Signer'" +
                              " --set-path " + Quoted("package=" + dir_->HostFile("seal.esp")) +
                              (password.empty() ? "" : " --set " + Quoted("password=" + password)) +
                              " --set page=0 --set x=400 --set y=300 --set-path " +
                              Quoted("output=" + dir_->HostFile("sealed.pdf")) + " --command 35011" +
                              (picture.empty() ? "" : " --screenshot " + Quoted(dir_->HostFile(picture))) +
                              " --exit " + Quoted(dir_->HostFile("in.pdf"));
        return zelotest::RunCaptured(command, dir_->HostPath());
    }
    std::string WriteScript(const std::string& name, const std::string& text)
    {
        std::string path = dir_->HostFile(name);
        EXPECT_TRUE(zelotest::WriteHostFile(path, std::vector<unsigned char>(text.begin(), text.end())));
        return path;
    }

    static inline zelotest::ScratchDir* dir_ = nullptr;
    static inline bool registered_ = false;
    static inline bool packageReady_ = false;
    static inline std::vector<unsigned char> original_;
};

TEST_F(ScriptedSeal, TheDemoScriptSealsAndTheSealShowsWhereItWasPut)
{
    // The page as the container shows it before any seal.
    zelotest::HostRun before = zelotest::RunCaptured(Demo() + " --command 35011 --screenshot " +
                                                         Quoted(dir_->HostFile("before.png")) + " --exit " +
                                                         Quoted(dir_->HostFile("in.pdf")),
                                                     dir_->HostPath());
    ASSERT_EQ(before.exitCode, 0) << before.Describe();

    zelotest::HostRun run = RunScript(SealScript(), kPassword, "sealed.png");
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_NE(run.out.find("in.pdf (PDF.ZeloDocument)\n  activate  S_OK"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  script    sealed page 0 at (400, 300) for Script Signer\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  script    ran to its end\n"), std::string::npos) << run.out;
    EXPECT_EQ(zelotest::ReadHostFile(dir_->HostFile("in.pdf")), original_) << "the opened file is left alone";

    // The saved copy: the file followed by a signed update that both
    // verifiers accept, with the seal where the script put it.
    std::vector<unsigned char> sealed = zelotest::ReadHostFile(dir_->HostFile("sealed.pdf"));
    ASSERT_GT(sealed.size(), original_.size());
    EXPECT_TRUE(std::equal(original_.begin(), original_.end(), sealed.begin()));
    const std::string tool = "cd " + Quoted(zelotest::BuildDir()) + " && wine bin/zelo-seal.exe.so ";
    zelotest::HostRun verify = zelotest::RunCaptured(tool + "verify " + Quoted(dir_->HostFile("sealed.pdf")),
                                                     dir_->HostPath());
    EXPECT_EQ(verify.exitCode, 0) << verify.Describe();
    zelotest::HostRun list = zelotest::RunCaptured(tool + "list " + Quoted(dir_->HostFile("sealed.pdf")),
                                                   dir_->HostPath());
    EXPECT_NE(list.out.find("page=0\trect=400,210,490,300\tsigner=Script Signer"), std::string::npos)
        << list.Describe();
    zelotest::HostRun pdfsig = zelotest::RunCaptured("pdfsig " + Quoted(dir_->HostFile("sealed.pdf")),
                                                     dir_->HostPath());
    EXPECT_NE(pdfsig.out.find("Signature Validation: Signature is Valid"), std::string::npos) << pdfsig.Describe();

    // The pictures: the same page in the same place, and the seal's red ring
    // (90 pt across, its ring 39 pt from the centre) drawn around the seal's
    // centre (445, 255 in PDF user space on a 612 x 792 page) only after.
    Picture was, now;
    ASSERT_TRUE(was.Load(dir_->HostFile("before.png"), dir_->HostPath()));
    ASSERT_TRUE(now.Load(dir_->HostFile("sealed.png"), dir_->HostPath()));
    RECT page = {}, page0 = {};
    ASSERT_TRUE(now.FindPage(&page));
    ASSERT_TRUE(was.FindPage(&page0));
    EXPECT_TRUE(EqualRect(&page, &page0));
    SCOPED_TRACE("page at x " + std::to_string(page.left) + ".." + std::to_string(page.right) + ", y " +
                 std::to_string(page.top) + ".." + std::to_string(page.bottom));
    const double scaleX = (page.right - page.left) / 612.0, scaleY = (page.bottom - page.top) / 792.0;
    ASSERT_GT(scaleX, 0.3);
    ASSERT_GT(scaleY, 0.3);
    const int cx = page.left + static_cast<int>(445 * scaleX + 0.5);
    const int cy = page.top + static_cast<int>((792 - 255) * scaleY + 0.5);
    const int ringX = static_cast<int>(39 * scaleX + 0.5), ringY = static_cast<int>(39 * scaleY + 0.5);
    const int points[4][2] = {{cx - ringX, cy}, {cx + ringX, cy}, {cx, cy - ringY}, {cx, cy + ringY}};
    for (const auto& point : points) {
        SCOPED_TRACE("ring point " + std::to_string(point[0]) + "," + std::to_string(point[1]));
        EXPECT_TRUE(now.RedNear(point[0], point[1], 2)) << "the seal's ring after sealing";
        EXPECT_FALSE(was.RedNear(point[0], point[1], 2)) << "nothing red there before";
    }
    EXPECT_FALSE(now.RedNear(cx, cy, ringX / 2)) << "the ring's inside stays clear";
}

// Every error a script raises ends the run with status 1, the line it
// happened on and its message, and leaves the opened file alone.
TEST_F(ScriptedSeal, ScriptErrorsFailTheRunWithTheirLineAndMessage)
{
    // The committed script's call of the seal method.
    std::vector<unsigned char> scriptBytes = zelotest::ReadHostFile(SealScript());
    std::string scriptText(scriptBytes.begin(), scriptBytes.end());
    int sealLine = 0, packageLine = 0;
    for (size_t at = 0, line = 1; at < scriptText.size(); ++line) {
        size_t end = scriptText.find('\n', at);
        std::string text = scriptText.substr(at, end == std::string::npos ? end : end - at);
        if (text.rfind("Document.AddSecSignFromLocal", 0) == 0)
            sealLine = static_cast<int>(line);
        if (text.find("host.Value(\"password\")") != std::string::npos)
            packageLine = static_cast<int>(line);
        at = end == std::string::npos ? scriptText.size() : end + 1;
    }
    ASSERT_GT(sealLine, 0);
    ASSERT_GT(packageLine, 0);

    struct Case {
        const char* what;
        std::string script;
        std::string password;
        std::string expected; // in the FAILED line
    } cases[] = {
        {"wrong package password: the seal method fails", SealScript(), "wrong-pass-1",
         "FAILED at line " + std::to_string(sealLine) + ", "},
        {"a value the container does not have", SealScript(), "",
         "FAILED at line " + std::to_string(packageLine) + ", column 1: the container has no value named "
                                                            "\"password\""},
        {"the script's own error", WriteScript("raises.vbs", "Dim a\r\na = 1\r\nErr.Raise 1000, \"demo\", "
                                                             "\"the script gives up\"\r\n"),
         kPassword, "FAILED at line 3, column 1: the script gives up"},
        {"a member the document does not have", WriteScript("member.vbs", "Option Explicit\nDocument.NoSuchMember 1\n"),
         kPassword, "FAILED at line 2, "},
        {"a syntax error", WriteScript("syntax.vbs", "Dim a\na = (1 +\n"), kPassword, "FAILED at line 2, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zelotest::HostRun run = RunScript(c.script, c.password);
        EXPECT_EQ(run.exitCode, 1) << run.Describe();
        EXPECT_NE(run.out.find("  script    " + c.expected), std::string::npos) << run.Describe();
        EXPECT_EQ(run.out.find("ran to its end"), std::string::npos) << run.out;
        EXPECT_EQ(zelotest::ReadHostFile(dir_->HostFile("in.pdf")), original_);
        EXPECT_TRUE(zelotest::ReadHostFile(dir_->HostFile("sealed.pdf")).empty()) << "nothing saved";
    }
}

// The mouse demo as the main job runs it: a click 520 and 640 pixels into
// the page at the placement's zoom.
TEST_F(ScriptedSeal, TheMouseDemoScriptSealsWhereTheContainerClicks)
{
    const int dx = 520, dy = 640;
    std::string command = Demo() + " --size 1100x900 --script " +
                          Quoted(zelotest::SourceDir() + "/samples/seal-mouse-demo.vbs") +
                          " --set 'signer=Mouse Signer' --set-path " + Quoted("package=" + dir_->HostFile("seal.esp")) +
                          " --set " + Quoted(std::string("password=") + kPassword) + " --set dx=" +
                          std::to_string(dx) + " --set dy=" + std::to_string(dy) + " --set-path " +
                          Quoted("output=" + dir_->HostFile("sealed.pdf")) + " --command 35011 --screenshot " +
                          Quoted(dir_->HostFile("mouse.png")) + " --exit " + Quoted(dir_->HostFile("in.pdf"));
    zelotest::HostRun run = zelotest::RunCaptured(command, dir_->HostPath());
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_NE(run.out.find("  script    placing the seal with the mouse for Mouse Signer\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  script    ran to its end\n"), std::string::npos) << run.out;
    EXPECT_EQ(zelotest::ReadHostFile(dir_->HostFile("in.pdf")), original_) << "the opened file is left alone";

    // What the container saw: the page at the click's zoom (its width) and
    // in the picture (all of it).
    int clickX = 0, clickY = 0, gotDx = 0, gotDy = 0, left = 0, top = 0, across = 0;
    size_t at = run.out.find("  click     at (");
    ASSERT_NE(at, std::string::npos) << run.out;
    ASSERT_EQ(sscanf(run.out.c_str() + at,
                     "  click     at (%d, %d), %d and %d pixels into the page shown from (%d, %d), %d pixels across",
                     &clickX, &clickY, &gotDx, &gotDy, &left, &top, &across),
              7)
        << run.out;
    EXPECT_EQ(gotDx, dx);
    EXPECT_EQ(gotDy, dy);
    EXPECT_EQ(clickX, left + dx);
    EXPECT_EQ(clickY, top + dy);
    int shownLeft = 0, shownTop = 0, shownWidth = 0, shownHeight = 0;
    at = run.out.find("  page      shown from (");
    ASSERT_NE(at, std::string::npos) << run.out;
    ASSERT_EQ(sscanf(run.out.c_str() + at, "  page      shown from (%d, %d), %d x %d pixels", &shownLeft, &shownTop,
                     &shownWidth, &shownHeight),
              4)
        << run.out;

    // The picture, read on its own: the page the container reported, and
    // the seal's red ring around the click's point on it.
    Picture picture;
    ASSERT_TRUE(picture.Load(dir_->HostFile("mouse.png"), dir_->HostPath()));
    RECT page = {};
    ASSERT_TRUE(picture.FindPage(&page));
    EXPECT_NEAR(page.right - page.left, shownWidth, 1);
    EXPECT_NEAR(page.bottom - page.top, shownHeight, 1);
    const double zoom = static_cast<double>(page.right - page.left) / across; // picture : click
    const int cx = page.left + static_cast<int>(dx * zoom + 0.5), cy = page.top + static_cast<int>(dy * zoom + 0.5);
    const int ringX = static_cast<int>(39.0 * (page.right - page.left) / 612 + 0.5);
    const int ringY = static_cast<int>(39.0 * (page.bottom - page.top) / 792 + 0.5);
    const int points[4][2] = {{cx - ringX, cy}, {cx + ringX, cy}, {cx, cy - ringY}, {cx, cy + ringY}};
    for (const auto& point : points) {
        SCOPED_TRACE("ring point " + std::to_string(point[0]) + "," + std::to_string(point[1]));
        EXPECT_TRUE(picture.RedNear(point[0], point[1], 3)) << "the seal's ring around the click";
    }
    EXPECT_FALSE(picture.RedNear(cx, cy, ringX / 2)) << "the ring's inside stays clear";

    // The file: both verifiers accept it, and its seal (90 points square,
    // centred on the click) holds the click's point in PDF user space,
    // from the page's box on screen: the click's zoom gives the width, the
    // picture the page's proportions on screen.
    const std::string tool = "cd " + Quoted(zelotest::BuildDir()) + " && wine bin/zelo-seal.exe.so ";
    zelotest::HostRun verify = zelotest::RunCaptured(tool + "verify " + Quoted(dir_->HostFile("sealed.pdf")),
                                                     dir_->HostPath());
    EXPECT_EQ(verify.exitCode, 0) << verify.Describe();
    zelotest::HostRun pdfsig = zelotest::RunCaptured("pdfsig " + Quoted(dir_->HostFile("sealed.pdf")),
                                                     dir_->HostPath());
    EXPECT_NE(pdfsig.out.find("Signature Validation: Signature is Valid"), std::string::npos) << pdfsig.Describe();
    zelotest::HostRun list = zelotest::RunCaptured(tool + "list " + Quoted(dir_->HostFile("sealed.pdf")),
                                                   dir_->HostPath());
    ASSERT_EQ(list.exitCode, 0) << list.Describe();
    at = list.out.find("page=0\trect=");
    ASSERT_NE(at, std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("page=", at + 1), std::string::npos) << "one seal: " << list.out;
    EXPECT_NE(list.out.find("signer=Mouse Signer", at), std::string::npos) << list.out;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(sscanf(list.out.c_str() + at, "page=0\trect=%d,%d,%d,%d", &x0, &y0, &x1, &y1), 4) << list.out;
    EXPECT_EQ(x1 - x0, 90);
    EXPECT_EQ(y1 - y0, 90);
    const double pointX = dx * 612.0 / across;
    const double pointY = 792.0 - dy * 792.0 / (across * static_cast<double>(shownHeight) / shownWidth);
    EXPECT_NEAR((x0 + x1) / 2.0, pointX, 5.0) << list.out;
    EXPECT_NEAR((y0 + y1) / 2.0, pointY, 5.0) << list.out;
}

// A click the container cannot make fails the script where it asked for it,
// and nothing is saved.
TEST_F(ScriptedSeal, AClickOffThePageFailsTheMouseScript)
{
    std::string command = Demo() + " --size 1100x900 --script " +
                          Quoted(zelotest::SourceDir() + "/samples/seal-mouse-demo.vbs") +
                          " --set 'signer=Mouse Signer' --set-path " + Quoted("package=" + dir_->HostFile("seal.esp")) +
                          " --set " + Quoted(std::string("password=") + kPassword) +
                          " --set dx=5000 --set dy=100 --set-path " + Quoted("output=" + dir_->HostFile("sealed.pdf")) +
                          " --exit " + Quoted(dir_->HostFile("in.pdf"));
    zelotest::HostRun run = zelotest::RunCaptured(command, dir_->HostPath());
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    EXPECT_NE(run.out.find("that point of the page is not in the page window"), std::string::npos) << run.Describe();
    EXPECT_EQ(run.out.find("ran to its end"), std::string::npos) << run.out;
    EXPECT_TRUE(zelotest::ReadHostFile(dir_->HostFile("sealed.pdf")).empty()) << "nothing saved";
    EXPECT_EQ(zelotest::ReadHostFile(dir_->HostFile("in.pdf")), original_);
}

} // namespace

namespace {

// The container finds the document classes in the registry only: with the
// DLL unregistered it creates no document (and says why), registered again
// it does.
TEST_F(ScriptedSeal, DocumentsComeFromTheRegistry)
{
    const std::string show = Demo() + " --exit " + Quoted(dir_->HostFile("in.pdf"));
    ASSERT_EQ(zelotest::RunRegsvr32(true, dir_->HostPath()).exitCode, 0);
    zelotest::HostRun unregistered = zelotest::RunCaptured(show, dir_->HostPath());
    zelotest::HostRun registerAgain = zelotest::RunRegsvr32(false, dir_->HostPath());
    ASSERT_EQ(registerAgain.exitCode, 0) << registerAgain.Describe();
    EXPECT_EQ(unregistered.exitCode, 1) << unregistered.Describe();
    EXPECT_NE(unregistered.out.find("the document class is not registered"), std::string::npos) << unregistered.out;

    zelotest::HostRun registered = zelotest::RunCaptured(show, dir_->HostPath());
    EXPECT_EQ(registered.exitCode, 0) << registered.Describe();
    EXPECT_NE(registered.out.find("  activate  S_OK"), std::string::npos) << registered.out;
}

} // namespace
