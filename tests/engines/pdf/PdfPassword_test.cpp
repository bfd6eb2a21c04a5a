// Document passwords as typed: encrypted with qpdf at test time under every
// encryption revision, with Chinese passwords in code page 936 and with
// characters outside it, opened through the real password dialog (typed
// key by key from a second thread) and through PdfDocument directly.
#include "support/ZeloTest.h"

#include "engines/pdf/PdfEngine.h"
#include "platform/Platform.h"
#include "support/DialogDriver.h"
#include "tests/engines/pdf/PdfTestFiles.h"
#include "tests/engines/pdf/PdfTestSupport.h"

using zelotest::DialogDriver;

namespace {

using Bytes = std::vector<unsigned char>;

const char16_t kPasswordTitle[] = u"该文件需要口令:";

std::string Utf8(const std::u16string& text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

// The code page 936 bytes of a text that lies wholly in it.
std::string Gbk(const std::u16string& text)
{
    BOOL lossy = FALSE;
    int n = WideCharToMultiByte(936, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, &lossy);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(936, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, &lossy);
    EXPECT_FALSE(lossy) << "the fixture's password must lie in code page 936";
    return out;
}

// A shell word holding arbitrary bytes.
std::string ShellBytes(const std::string& bytes)
{
    std::string out = "\"$(printf '";
    char hex[8];
    for (unsigned char c : bytes) {
        snprintf(hex, sizeof(hex), "\\%03o", c);
        out += hex;
    }
    return out + "')\"";
}

enum class Kind { Aes256, Aes128, Rc4_128, Rc4_40 };

const char* QpdfKind(Kind kind)
{
    switch (kind) {
    case Kind::Aes256: return "256 --";
    case Kind::Aes128: return "128 --use-aes=y --";
    case Kind::Rc4_128: return "128 --use-aes=n --";
    case Kind::Rc4_40: return "40 --";
    }
    return "";
}

class PdfPassword : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(zelotest::ProductDll(), nullptr);
        InitPlatform(zelotest::ProductDll(), 936, 1, 2052);
        pdftest::DocSpec spec;
        pdftest::PageSpec page;
        page.content = pdftest::LatinText(12, 72, 700, "locked");
        spec.pages.push_back(page);
        pdftest::PdfBuilder builder;
        plain = builder.Build(spec);
        ASSERT_FALSE(plain.empty()) << builder.Error();
        ASSERT_TRUE(zelotest::WriteHostFile(dir.HostFile("plain.pdf"), plain));
    }
    void TearDown() override { ReleasePlatform(); }

    // The plain document encrypted by qpdf with these user-password bytes
    // (UTF-8 for AES-256, which is what that revision stores; taken as they
    // are for the older ones).
    Bytes Encrypt(Kind kind, const std::string& userBytes)
    {
        const std::string out = dir.HostFile("locked" + std::to_string(++made) + ".pdf");
        const std::string command = "qpdf --password-mode=bytes --allow-weak-crypto --encrypt " +
                                    ShellBytes(userBytes) + " owner-pw-x " + QpdfKind(kind) + " '" +
                                    dir.HostFile("plain.pdf") + "' '" + out + "' 2>&1";
        EXPECT_EQ(zelotest::RunHostCommand(command), 0) << command;
        return zelotest::ReadHostFile(out);
    }

    Bytes plain;
    int made = 0;
    zelotest::ScratchDir dir{"pdf_password"};
};

// What each revision takes from a typed password: AES-256 the exact UTF-8,
// the older ones the code-page bytes, and no "?" in place of a character
// outside the code page in either.
TEST_F(PdfPassword, EachRevisionTakesItsFormOfTheTypedText)
{
    const std::u16string chinese = u"密码测试";           // in code page 936
    const std::u16string outside = u"密码ก한";            // Thai and Hangul are not
    const std::u16string questioned = u"密码??";          // what code page 936 makes of `outside`
    const std::u16string sixteen = u"一二三四五六七八九十甲乙丙丁戊己"; // 32 bytes in code page 936
    struct Case {
        const char* name;
        Kind kind;
        std::string userBytes;
        std::vector<std::pair<std::u16string, bool>> typed; // and whether it opens
    } cases[] = {
        {"AES-256, characters outside the code page", Kind::Aes256, Utf8(outside),
         {{outside, true}, {questioned, false}, {u"密码", false}}},
        {"AES-256, Chinese", Kind::Aes256, Utf8(chinese), {{chinese, true}, {u"密码测", false}}},
        {"AES-256 whose password is the question-mark form", Kind::Aes256, Utf8(questioned),
         {{outside, false}, {questioned, true}}},
        {"AES-128, code-page bytes", Kind::Aes128, Gbk(chinese), {{chinese, true}, {u"密码测", false}}},
        {"RC4 128-bit, code-page bytes", Kind::Rc4_128, Gbk(chinese), {{chinese, true}, {u"测试密码", false}}},
        {"RC4 40-bit, code-page bytes", Kind::Rc4_40, Gbk(chinese), {{chinese, true}}},
        {"RC4 128-bit, 32 bytes of double-byte characters", Kind::Rc4_128, Gbk(sixteen),
         {{sixteen, true}, {sixteen.substr(0, 15), false}}},
        {"AES-128 whose password is the question-mark form", Kind::Aes128, Gbk(questioned),
         {{outside, false}, {questioned, true}}},
        {"AES-128 with UTF-8 bytes is not what the older revisions take", Kind::Aes128, Utf8(chinese),
         {{chinese, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes locked = Encrypt(c.kind, c.userBytes);
        ASSERT_FALSE(locked.empty());
        {
            PdfDocument doc;
            EXPECT_FALSE(pdftest::OpenBytes(doc, locked, ""));
            EXPECT_EQ(doc.GetLastError(), kPdfErrorPassword);
        }
        for (const auto& attempt : c.typed) {
            PdfDocument doc;
            const std::string typed = Utf8(attempt.first);
            EXPECT_EQ(pdftest::OpenBytes(doc, locked, typed.c_str()) != FALSE, attempt.second) << typed;
            if (attempt.second) {
                EXPECT_EQ(doc.GetPageCount(), 1);
            }
        }
        PdfDocument owner;
        EXPECT_TRUE(pdftest::OpenBytes(owner, locked, "owner-pw-x")) << "the owner password opens too";
    }
}

// The whole way from the keyboard: the password typed into dialog 117
// reaches the document as typed, all 32 characters of it.
TEST_F(PdfPassword, TypedIntoTheDialog)
{
    const std::u16string outside = u"印章ก한";
    const std::u16string sixteen = u"一二三四五六七八九十甲乙丙丁戊己";
    const std::u16string full(32, u'p');
    struct Case {
        const char* name;
        Kind kind;
        std::string userBytes;
        std::u16string typed;
    } cases[] = {
        {"AES-256 with characters outside the code page", Kind::Aes256, Utf8(outside), outside},
        {"AES-128 with 16 double-byte characters", Kind::Aes128, Gbk(sixteen), sixteen},
        {"AES-256 with 32 characters", Kind::Aes256, std::string(32, 'p'), full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes locked = Encrypt(c.kind, c.userBytes);
        ASSERT_FALSE(locked.empty());
        DialogDriver driver;
        driver.Expect(kPasswordTitle, [&](HWND dialog) {
            HWND edit = GetDlgItem(dialog, 1000);
            for (char16_t ch : c.typed)
                SendMessageW(edit, WM_CHAR, ch, 1);
            SendMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
        });
        // A wrong answer after that would show a second dialog: cancel it.
        driver.Expect(kPasswordTitle, [](HWND dialog) { SendMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0); },
                      3000);
        driver.Start();
        PdfEngine engine;
        Bytes copy = locked;
        MemoryStream stream(copy.data(), static_cast<int>(copy.size()));
        EXPECT_EQ(engine.LoadFromStream(&stream, nullptr), S_OK);
        EXPECT_EQ(driver.Finish(), 1) << "one prompt, answered right";
        EXPECT_EQ(engine.GetPageCount(), 1);
    }
}

} // namespace
