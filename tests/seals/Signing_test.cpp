// Signing and verification over Wine's CryptoAPI, checked against openssl:
// SHA-1 through the provider, certificate selection from "MY" (none, one,
// several, the dialog driven from a second thread), SignDigest, and
// VerifySignature on our own, openssl-made, tampered and hostile messages.
// Every test makes its own throw-away certificates in the private prefix.
#include "support/ZeloTest.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "platform/Platform.h"
#include "resources/zelocmnres/CommonResourceIds.h"
#include "seals/Signing.h"
#include "support/DialogDriver.h"

namespace {

using zelotest::DialogDriver;

// Runs `command` through the shell with popen and returns everything it writes to standard output;
// standard error is not captured. `status` receives the exit code, or -1 when popen fails or the
// process did not exit normally, for example when a signal ended it, so only a clean exit with 0
// passes the callers' check.
std::string Capture(const std::string& command, int* status)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return output;
    }
    char chunk[4096];
    size_t got;
    // fread returns 0 at the end of output, and reading in 4 KiB chunks keeps output of any length
    // whole, such as the long openssl print.
    while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        output.append(chunk, got);
    int rc = pclose(pipe);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return output;
}

// Runs the certificate helper under wine with the given command words and discards its output; the
// result is whatever RunHostCommand reports, which callers compare with 0.
int CertTool(const std::string& arguments)
{
    return zelotest::RunHostCommand("wine '" + zelotest::BuildDir() + "/testing/zelotestcert.exe.so' " + arguments +
                                    " >/dev/null 2>&1");
}

// Resource strings come from the platform's resource library, so this only works after SetUp's
// InitPlatform.
std::u16string Common(UINT number) { return CommonString(number).str(); }

// The line after the first line containing `marker`, at or after `from`.
std::string LineAfter(const std::string& text, const std::string& marker, size_t from = 0)
{
    // Example: text "a:\nb\nc" with marker "a:" gives "b". A marker on the last line, with no
    // newline after it, gives "", as does a missing marker.
    size_t at = text.find(marker, from);
    if (at == std::string::npos)
        return std::string();
    size_t start = text.find('\n', at);
    if (start == std::string::npos)
        return std::string();
    size_t end = text.find('\n', start + 1);
    // When the wanted line has no trailing newline, the rest of the text is returned.
    return text.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

// Counts non-overlapping occurrences, since each search resumes after the whole match:
// Count("aaaa", "aa") is 2, not 3.
int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// Position of `needle` inside `hay`, or npos.
size_t Find(const std::vector<uint8_t>& hay, const uint8_t* needle, size_t length)
{
    if (hay.size() < length)
        return std::string::npos;
    for (size_t i = 0; i + length <= hay.size(); ++i)
        if (memcmp(hay.data() + i, needle, length) == 0)
            return i;
    return std::string::npos;
}

// Every test starts from SetUp: the platform initialised with its resource library, the helper's
// certificate store cleared, and a fixed digest. TearDown clears again and releases the platform,
// so no certificate outlives its test. Dialog tests call Expect for each window they anticipate,
// Start the driver, run the blocking call on this thread, then compare Finish with the number of
// Expect handlers.
class Signing : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitPlatform(GetModuleHandleW(nullptr), 936, 1, 2052);
        // Every expected caption and message text is read through Common, so without the resource
        // library all string comparisons would be meaningless.
        ASSERT_NE(PlatformResourceLibrary(), nullptr) << "zelocmnres.dll did not load";
        ASSERT_EQ(CertTool("clear"), 0);
        // Fills the digest with distinct bytes 0xA0, 0xA3, 0xA6 and so on, a pattern Find can
        // locate inside a signed message.
        for (size_t i = 0; i < kSha1Size; ++i)
            digest[i] = static_cast<uint8_t>(0xA0 + i * 3);
    }
    void TearDown() override
    {
        CertTool("clear");
        ReleasePlatform();
    }

    // Makes certificate NAME (common name cn) in the scratch folder and,
    // by mode, imports it with its key, adds it without key, or neither.
    void MakeCertificate(const std::string& name, const std::string& cn, const std::string& mode = "import")
    {
        int rc = zelotest::RunHostCommand("sh '" + zelotest::SourceDir() + "/testing/make_test_cert.sh' '" +
                                          dir.HostPath() + "' " + name + " '" + cn + "' " + mode + " >/dev/null 2>&1");
        ASSERT_EQ(rc, 0) << "making certificate " << name;
    }

    std::string File(const std::string& name) const { return dir.HostFile(name); }

    // openssl cms -verify of a DER message against the test CA; the content
    // it recovers is written to content.bin.
    int OpensslVerify(const std::vector<uint8_t>& message)
    {
        // The message stays in message.der, which the signature test prints afterwards, so that
        // print depends on this call running first.
        zelotest::WriteHostFile(File("message.der"), message);
        // -purpose any keeps the test certificates' usage from failing the check, and -binary
        // keeps the content bytes untranslated so content.bin can be compared byte for byte with
        // the digest.
        return zelotest::RunHostCommand("openssl cms -verify -binary -inform DER -in '" + File("message.der") +
                                        "' -CAfile '" + File("ca.crt") + "' -purpose any -out '" +
                                        File("content.bin") + "' >/dev/null 2>&1");
    }

    // A message made by openssl over `content` with the certificate and key
    // of `name`.  extra: further options such as -noattr.
    std::vector<uint8_t> OpensslSign(const std::string& name, const std::vector<uint8_t>& content,
                                     const std::string& extra)
    {
        zelotest::WriteHostFile(File("in.bin"), content);
        std::string out = File(name + "-signed.der");
        // -nodetach embeds the content in the message, the form VerifySignature reads back. A
        // failing openssl run is only an EXPECT here; the callers' size assertions stop the test
        // on an empty result.
        int rc = zelotest::RunHostCommand("openssl cms -sign -binary -nodetach -md sha1 -outform DER -in '" +
                                          File("in.bin") + "' -signer '" + File(name + ".crt") + "' -inkey '" +
                                          File(name + ".key") + "' " + extra + " -out '" + out + "' 2>/dev/null");
        EXPECT_EQ(rc, 0);
        return zelotest::ReadHostFile(out);
    }

    // The fixture digest as a vector, for comparison with content recovered from a message.
    std::vector<uint8_t> Digest() const { return std::vector<uint8_t>(digest, digest + kSha1Size); }

    zelotest::ScratchDir dir{"signing"};
    uint8_t digest[kSha1Size];
};

TEST(Sha1, MatchesTheStandardVectors)
{
    struct Case {
        std::string input;
        const char* hex;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases) {
        uint8_t out[kSha1Size] = {};
        ASSERT_TRUE(Sha1(c.input.data(), c.input.size(), out)) << c.input.size();
        // 40 hex digits plus the terminator; each snprintf writes two digits and a NUL that the
        // next write overwrites.
        char hex[41] = {};
        for (size_t i = 0; i < kSha1Size; ++i)
            snprintf(hex + 2 * i, 3, "%02x", out[i]);
        EXPECT_STREQ(hex, c.hex) << "input of " << c.input.size() << " bytes";
    }
    uint8_t out[kSha1Size];
    // Null data with a nonzero length must fail rather than be read.
    EXPECT_FALSE(Sha1(nullptr, 5, out));
}

// SetUp cleared the store, so no candidate exists: selection shows one message box and returns
// nothing.
TEST_F(Signing, NoCertificateShowsTheMessageAndSignsNothing)
{
    std::u16string caption = Common(CMNSTR_CAPTION), text;
    DialogDriver driver;
    driver.Expect(caption, [&](HWND box) {
        // The handler reads the message text before pressing OK, and comparing it with
        // CMNSTR_CERT_NONE tells this message apart from the others shown under the same caption.
        text = zelotest::ItemText(box, 0xFFFF);
        zelotest::PressButton(box, IDOK);
    });
    driver.Start();
    PCCERT_CONTEXT chosen = SelectSigningCertificate(nullptr);
    EXPECT_EQ(driver.Finish(), 1);
    EXPECT_EQ(chosen, nullptr);
    EXPECT_EQ(text, Common(CMNSTR_CERT_NONE));
    EXPECT_TRUE(driver.Unexpected().empty());

    // Signing ends the same way.
    DialogDriver again;
    again.Expect(caption, [](HWND box) { zelotest::PressButton(box, IDOK); });
    again.Start();
    std::vector<uint8_t> signature;
    EXPECT_FALSE(SignDigest(nullptr, digest, signature));
    EXPECT_EQ(again.Finish(), 1);
    EXPECT_TRUE(signature.empty());
}

TEST_F(Signing, OneUsableCertificateIsTakenWithoutAsking)
{
    MakeCertificate("alice", "Alice Test");
    // A certificate without a private key is no candidate.
    MakeCertificate("nokey", "No Key Test", "addcert");
    ASSERT_EQ(CertTool("count"), 0);

    DialogDriver driver; // no window may appear
    driver.Start();
    PCCERT_CONTEXT chosen = SelectSigningCertificate(nullptr);
    driver.Finish();
    // The streamed front() is evaluated only when the expectation fails, that is, when Unexpected
    // is not empty; moving it out of the message would read an empty list.
    EXPECT_TRUE(driver.Unexpected().empty()) << zelotest::Narrow(driver.Unexpected().front());
    ASSERT_NE(chosen, nullptr);
    CertificateNameRecord names;
    CertificateNames(chosen, names);
    EXPECT_EQ(names.subject, u"Alice Test");
    EXPECT_EQ(names.issuer, u"Zelo Test CA");
    // The chosen context belongs to the caller and is freed here.
    CertFreeCertificateContext(chosen);
}

TEST_F(Signing, SignatureIsTheSpecifiedMessageAndOpensslVerifiesIt)
{
    MakeCertificate("alice", "Alice Test");
    std::vector<uint8_t> signature;
    ASSERT_TRUE(SignDigest(nullptr, digest, signature));
    ASSERT_FALSE(signature.empty());

    ASSERT_EQ(OpensslVerify(signature), 0) << "openssl cms -verify rejected the signature";
    // Only one certificate with a key exists, so SignDigest picks it without a dialog. openssl
    // recovering exactly the digest shows that the digest itself is the embedded content.
    EXPECT_EQ(zelotest::ReadHostFile(File("content.bin")), Digest());

    int status = 0;
    // Prints the structure of the message.der that OpensslVerify wrote. openssl puts each field's
    // value on the line after its label, which is why LineAfter is used.
    std::string print = Capture("openssl cms -cmsout -print -inform DER -in '" + File("message.der") + "'", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Count(print, "d.certificate:"), 1) << "exactly the signer's certificate";
    EXPECT_EQ(Count(print, "d.issuerAndSerialNumber:"), 1) << "exactly one signer";
    // The line after eContentType must hold eContent, meaning the content is embedded rather than
    // detached.
    EXPECT_NE(LineAfter(print, "eContentType:", 0).find("eContent:"), std::string::npos);
    EXPECT_NE(print.find("eContentType: pkcs7-data (1.2.840.113549.1.7.1)"), std::string::npos);
    size_t signer = print.find("signerInfos:");
    ASSERT_NE(signer, std::string::npos);
    EXPECT_NE(LineAfter(print, "digestAlgorithm:", signer).find("sha1 (1.3.14.3.2.26)"), std::string::npos);
    // The line after the algorithm name holds its parameter, which must be absent. Searching from
    // `signer` picks the signer's algorithm rather than an earlier listing of it.
    std::string parameter = LineAfter(print, "sha1 (1.3.14.3.2.26)", signer);
    EXPECT_NE(parameter.find("<ABSENT>"), std::string::npos) << "SHA-1 without parameters: " << parameter;
    // The message must carry no signed or unsigned attributes and no CRLs.
    EXPECT_NE(LineAfter(print, "signedAttrs:", signer).find("<ABSENT>"), std::string::npos);
    EXPECT_NE(LineAfter(print, "unsignedAttrs:", signer).find("<ABSENT>"), std::string::npos);
    EXPECT_NE(LineAfter(print, "crls:").find("<ABSENT>"), std::string::npos);

    // And our own verification gives the digest back with the names.
    std::vector<uint8_t> content;
    CertificateNameRecord names;
    EXPECT_EQ(VerifySignature(signature.data(), signature.size(), content, &names), kSignatureValid);
    EXPECT_EQ(content, Digest());
    EXPECT_EQ(names.subject, u"Alice Test");
    EXPECT_EQ(names.issuer, u"Zelo Test CA");
}

// Three usable certificates force the dialog. The handler inspects it, selects the second row and
// presses OK, and the chosen certificate must be the row it read.
TEST_F(Signing, SeveralCertificatesAreOfferedInTheSelectionDialog)
{
    MakeCertificate("alice", "Alice Test");
    MakeCertificate("bob", "Bob Test");
    MakeCertificate("carol", "Carol Test");

    std::u16string title = Common(CMNSTR_CERT_SELECT_TITLE);
    int rows = -1, columns = -1;
    std::u16string headings[4];
    int widths[4] = {};
    int listWidth = 0;
    BOOL okBefore = TRUE, viewBefore = TRUE, okAfter = FALSE;
    std::u16string picked;
    DialogDriver driver;
    driver.Expect(title, [&](HWND dialog) {
        HWND list = FindWindowExW(dialog, nullptr, WC_LISTVIEWW, nullptr);
        rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
        columns = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
        // Bounded by both 4 and the header's count so a smaller header never reads past the
        // arrays.
        for (int i = 0; i < 4 && i < columns; ++i) {
            WCHAR text[128] = {};
            HDITEMW item = {};
            item.mask = HDI_TEXT;
            item.pszText = text;
            item.cchTextMax = 128;
            SendMessageW(header, HDM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
            headings[i] = text;
            widths[i] = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, i, 0));
        }
        RECT client;
        GetClientRect(list, &client);
        listWidth = client.right;
        okBefore = IsWindowEnabled(GetDlgItem(dialog, IDOK));
        // The View button is found by its caption, not by a control id.
        viewBefore = IsWindowEnabled(FindWindowExW(dialog, nullptr, u"Button", Common(CMNSTR_CERT_SELECT_VIEW).c_str()));
        // Select the second row, as a click would.
        LVITEMW state = {};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        // Setting the state through the list view raises the same change notification as a click,
        // which is what enables OK.
        SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
        WCHAR subject[128] = {};
        LVITEMW text = {};
        text.pszText = subject;
        text.cchTextMax = 128;
        // A zero iSubItem reads the first column, the subject, compared below with the chosen
        // certificate's subject.
        SendMessageW(list, LVM_GETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&text));
        picked = subject;
        okAfter = IsWindowEnabled(GetDlgItem(dialog, IDOK));
        zelotest::PressButton(dialog, IDOK);
    });
    driver.Start();
    PCCERT_CONTEXT chosen = SelectSigningCertificate(nullptr);
    ASSERT_EQ(driver.Finish(), 1);
    EXPECT_EQ(rows, 3);
    ASSERT_EQ(columns, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(headings[i], Common(CMNSTR_CERT_COL_SUBJECT + i)) << "column " << i;
    EXPECT_EQ(widths[0], 80);
    EXPECT_EQ(widths[1], 120);
    // The last two columns share what is left: for a 400-pixel client area each is 95, and 80 +
    // 120 + 95 + 95 leaves 10 pixels free.
    EXPECT_EQ(widths[2], listWidth / 2 - 105);
    EXPECT_EQ(widths[3], listWidth / 2 - 105);
    // OK and View stay disabled until a row is selected; selecting row 1 enables OK.
    EXPECT_FALSE(okBefore);
    EXPECT_FALSE(viewBefore);
    EXPECT_TRUE(okAfter);
    ASSERT_NE(chosen, nullptr);
    CertificateNameRecord names;
    CertificateNames(chosen, names);
    EXPECT_EQ(names.subject, picked);
    CertFreeCertificateContext(chosen);
}

TEST_F(Signing, DoubleClickOnARowActsAsOk)
{
    MakeCertificate("alice", "Alice Test");
    MakeCertificate("bob", "Bob Test");
    std::u16string clicked;
    DialogDriver driver;
    driver.Expect(Common(CMNSTR_CERT_SELECT_TITLE), [&](HWND dialog) {
        HWND list = FindWindowExW(dialog, nullptr, WC_LISTVIEWW, nullptr);
        RECT row = {};
        // For LVM_GETITEMRECT, `left` carries which rectangle to return, and LVIR_LABEL asks for
        // the label's.
        row.left = LVIR_LABEL;
        SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
        // A point 5 pixels into the label, halfway down the row.
        LPARAM at = MAKELPARAM(row.left + 5, (row.top + row.bottom) / 2);
        WCHAR subject[128] = {};
        LVITEMW text = {};
        text.pszText = subject;
        text.cchTextMax = 128;
        SendMessageW(list, LVM_GETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&text));
        clicked = subject;
        // Down, up, double click, up follows the order the system delivers for a real double
        // click. The messages are sent synchronously, so the list has handled each one before the
        // next is sent.
        SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(list, WM_LBUTTONUP, 0, at);
        SendMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
        SendMessageW(list, WM_LBUTTONUP, 0, at);
    });
    driver.Start();
    PCCERT_CONTEXT chosen = SelectSigningCertificate(nullptr);
    EXPECT_EQ(driver.Finish(), 1);
    ASSERT_NE(chosen, nullptr) << "the double click did not end the dialog with OK";
    CertificateNameRecord names;
    CertificateNames(chosen, names);
    EXPECT_EQ(names.subject, clicked);
    CertFreeCertificateContext(chosen);
}

// Five windows in order: the dialog, the no-selection message, the dialog again, the viewer, and
// the dialog a third time, which is cancelled, so nothing is chosen.
TEST_F(Signing, SelectionDialogViewsACertificateAndCancels)
{
    MakeCertificate("alice", "Alice Test");
    MakeCertificate("bob", "Bob Test");
    std::u16string title = Common(CMNSTR_CERT_SELECT_TITLE);
    std::u16string noSelection;
    DialogDriver driver;
    // View without a selection: the message of string 111.
    driver.Expect(title, [](HWND dialog) {
        HWND view = FindWindowExW(dialog, nullptr, u"Button", Common(CMNSTR_CERT_SELECT_VIEW).c_str());
        // Posted rather than sent, so this callback returns before the button's handler opens the
        // message box that the next Expect deals with.
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(view), BN_CLICKED), 0);
    });
    driver.Expect(Common(CMNSTR_CAPTION), [&](HWND box) {
        noSelection = zelotest::ItemText(box, 0xFFFF);
        zelotest::PressButton(box, IDOK);
    });
    // Select the first row and view it: the platform viewer opens with our title.
    driver.Expect(title, [](HWND dialog) {
        HWND list = FindWindowExW(dialog, nullptr, WC_LISTVIEWW, nullptr);
        LVITEMW state = {};
        state.stateMask = LVIS_SELECTED;
        state.state = LVIS_SELECTED;
        SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
        HWND view = FindWindowExW(dialog, nullptr, u"Button", Common(CMNSTR_CERT_SELECT_VIEW).c_str());
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(view), BN_CLICKED), 0);
    });
    // Closing the viewer returns to the selection dialog, which the last Expect cancels.
    driver.Expect(Common(CMNSTR_CERT_VIEWER_TITLE), [](HWND viewer) { PostMessageW(viewer, WM_CLOSE, 0, 0); });
    driver.Expect(title, [](HWND dialog) { zelotest::PressButton(dialog, IDCANCEL); });
    driver.Start();
    PCCERT_CONTEXT chosen = SelectSigningCertificate(nullptr);
    EXPECT_EQ(driver.Finish(), 5);
    EXPECT_EQ(chosen, nullptr);
    EXPECT_EQ(noSelection, Common(CMNSTR_CERT_NO_SELECTION));
    // `chosen` is expected to be null; the free only runs when that expectation has failed.
    if (chosen)
        CertFreeCertificateContext(chosen);
}

// Two certificates, each with its own key. Picking Bob and then verifying, both with openssl and
// with VerifySignature, checks that the signature was made with Bob's key and names Bob.
TEST_F(Signing, EachImportedKeySignsForItsOwnCertificate)
{
    // Two imports must not share or overwrite a key: sign with the second.
    MakeCertificate("alice", "Alice Test");
    MakeCertificate("bob", "Bob Test");
    DialogDriver driver;
    driver.Expect(Common(CMNSTR_CERT_SELECT_TITLE), [](HWND dialog) {
        HWND list = FindWindowExW(dialog, nullptr, WC_LISTVIEWW, nullptr);
        LVFINDINFOW find = {};
        find.flags = LVFI_STRING;
        find.psz = u"Bob Test";
        // A start index of -1 searches from the first item. If no row matched, `row` would be -1,
        // and LVM_SETITEMSTATE with -1 applies to every item.
        int row = static_cast<int>(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1),
                                                reinterpret_cast<LPARAM>(&find)));
        LVITEMW state = {};
        state.stateMask = LVIS_SELECTED;
        state.state = LVIS_SELECTED;
        SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&state));
        zelotest::PressButton(dialog, IDOK);
    });
    driver.Start();
    std::vector<uint8_t> signature;
    ASSERT_TRUE(SignDigest(nullptr, digest, signature));
    EXPECT_EQ(driver.Finish(), 1);
    EXPECT_EQ(OpensslVerify(signature), 0);
    std::vector<uint8_t> content;
    CertificateNameRecord names;
    EXPECT_EQ(VerifySignature(signature.data(), signature.size(), content, &names), kSignatureValid);
    EXPECT_EQ(names.subject, u"Bob Test");
}

TEST_F(Signing, UnusablePrivateKeyShowsTheMessage)
{
    MakeCertificate("alice", "Alice Test");
    // The helper's dropkeys command runs after the import. With a single certificate, selection
    // asks nothing, so the only window is the message box.
    ASSERT_EQ(CertTool("dropkeys"), 0);
    std::u16string text;
    DialogDriver driver;
    driver.Expect(Common(CMNSTR_CAPTION), [&](HWND box) {
        text = zelotest::ItemText(box, 0xFFFF);
        zelotest::PressButton(box, IDOK);
    });
    driver.Start();
    std::vector<uint8_t> signature;
    EXPECT_FALSE(SignDigest(nullptr, digest, signature));
    EXPECT_EQ(driver.Finish(), 1);
    EXPECT_EQ(text, Common(CMNSTR_CERT_NO_KEY));
    EXPECT_TRUE(signature.empty());
}

TEST_F(Signing, OpensslMessagesVerifyAndTamperingIsCaught)
{
    // Mode "none" keeps these certificates out of the store; they are only files for openssl to
    // sign with, and verification reads everything from the message.
    MakeCertificate("alice", "Alice Test", "none");
    MakeCertificate("bob", "Bob Test", "none");
    std::vector<uint8_t> withAttributes = OpensslSign("alice", Digest(), "");
    std::vector<uint8_t> plain = OpensslSign("alice", Digest(), "-noattr");
    std::vector<uint8_t> byBob = OpensslSign("bob", Digest(), "-noattr");
    ASSERT_FALSE(withAttributes.empty());
    ASSERT_FALSE(plain.empty());
    ASSERT_GE(byBob.size(), 256u);

    // Content changed after signing, in both forms (with signed attributes
    // only the messageDigest attribute ties the content to the signature).
    auto flipContent = [&](std::vector<uint8_t> message) {
        // Works on its own copy, since the message is taken by value. Flipping bit 0 of byte 7 of
        // the embedded digest changes the content and leaves the signature bytes as they were.
        size_t at = Find(message, digest, kSha1Size);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos)
            message[at + 7] ^= 0x01;
        return message;
    };
    // Alice's message carrying a signature value made by Bob's key.
    std::vector<uint8_t> otherKey = plain;
    // Relies on the signature value being the last 256 bytes of each -noattr message, so Bob's
    // value replaces Alice's without changing the message's layout.
    std::copy(byBob.end() - 256, byBob.end(), otherKey.end() - 256);
    std::vector<uint8_t> brokenValue = plain;
    // Flips one bit inside that trailing signature value.
    brokenValue[brokenValue.size() - 10] ^= 0x40;

    struct Case {
        const char* what;
        std::vector<uint8_t> message;
        int expected;
    } cases[] = {
        {"openssl, signed attributes", withAttributes, kSignatureValid},
        {"openssl, no attributes", plain, kSignatureValid},
        {"content tampered, signed attributes", flipContent(withAttributes), kSignatureInvalid},
        {"content tampered, no attributes", flipContent(plain), kSignatureInvalid},
        {"signature by another key", otherKey, kSignatureInvalid},
        {"signature value damaged", brokenValue, kSignatureInvalid},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> content;
        CertificateNameRecord names;
        EXPECT_EQ(VerifySignature(c.message.data(), c.message.size(), content, &names), c.expected) << c.what;
        // The signer's names are reported even for an invalid signature, while content comes back
        // only for a valid one.
        EXPECT_EQ(names.subject, u"Alice Test") << c.what;
        if (c.expected == kSignatureValid)
            EXPECT_EQ(content, Digest()) << c.what;
        else
            EXPECT_TRUE(content.empty()) << c.what;
    }
}

// The check a finished signature passes before it leaves the signer: only
// a message that carries this digest and verifies with this certificate's
// own public key.  Every forgery below is made without the signer's key.
TEST_F(Signing, OnlyTheCertificatesOwnSignatureOverTheDigestMatches)
{
    MakeCertificate("alice", "Alice Test", "none");
    MakeCertificate("bob", "Bob Test", "none");
    // Converts a certificate file to DER with openssl and builds a context from it; both contexts
    // are freed at the end of the test.
    auto certificate = [&](const std::string& name) {
        EXPECT_EQ(zelotest::RunHostCommand("openssl x509 -in '" + File(name + ".crt") + "' -outform DER -out '" +
                                           File(name + ".der") + "'"),
                  0);
        std::vector<uint8_t> der = zelotest::ReadHostFile(File(name + ".der"));
        return CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(),
                                            static_cast<DWORD>(der.size()));
    };
    PCCERT_CONTEXT alice = certificate("alice"), bob = certificate("bob");
    ASSERT_NE(alice, nullptr);
    ASSERT_NE(bob, nullptr);
    std::vector<uint8_t> plain = OpensslSign("alice", Digest(), "-noattr");
    std::vector<uint8_t> withAttributes = OpensslSign("alice", Digest(), "");
    std::vector<uint8_t> byBob = OpensslSign("bob", Digest(), "-noattr");
    ASSERT_GE(plain.size(), 256u);
    ASSERT_GE(byBob.size(), 256u);

    // A second digest that differs from the fixture's in bit 0 of byte 7, the same bit flipped in
    // `swapped`, so that message carries exactly `other` as its content.
    uint8_t other[kSha1Size];
    std::copy(digest, digest + kSha1Size, other);
    other[7] ^= 0x01;
    // Alice's message with signed attributes whose content is swapped for
    // another digest: the signature over the attributes still verifies.
    std::vector<uint8_t> swapped = withAttributes;
    size_t at = Find(swapped, digest, kSha1Size);
    ASSERT_NE(at, std::string::npos);
    swapped[at + 7] ^= 0x01;
    std::vector<uint8_t> otherKey = plain;
    std::copy(byBob.end() - 256, byBob.end(), otherKey.end() - 256);
    std::vector<uint8_t> brokenValue = plain;
    brokenValue[brokenValue.size() - 10] ^= 0x40;
    // The message without its last 40 bytes.
    std::vector<uint8_t> cut(plain.begin(), plain.end() - 40);

    struct Case {
        const char* what;
        std::vector<uint8_t> message;
        PCCERT_CONTEXT certificate;
        const uint8_t* digest;
        bool matches;
    } cases[] = {
        {"the certificate's signature over the digest", plain, alice, digest, true},
        {"the same with signed attributes", withAttributes, alice, digest, true},
        {"a good signature by another certificate", byBob, alice, digest, false},
        {"checked against another certificate", plain, bob, digest, false},
        {"over another digest", plain, alice, other, false},
        {"content swapped under signed attributes", swapped, alice, other, false},
        {"signature value by another key", otherKey, alice, digest, false},
        {"signature value damaged", brokenValue, alice, digest, false},
        {"message cut short", cut, alice, digest, false},
        {"no message", {}, alice, digest, false},
    };
    for (const Case& c : cases) {
        // The function takes a reference to a digest array, and each case's pointer aims at a full
        // kSha1Size array, so the pointer is viewed as one.
        const uint8_t(&d)[kSha1Size] = *reinterpret_cast<const uint8_t(*)[kSha1Size]>(c.digest);
        EXPECT_EQ(SignatureMatchesCertificate(c.message, c.certificate, d), c.matches) << c.what;
    }
    CertFreeCertificateContext(alice);
    CertFreeCertificateContext(bob);
}

// Every malformed or unsuitable message must give kSignatureError and leave content empty. Content
// starts with three bytes so that the clearing shows.
TEST_F(Signing, HostileMessagesGiveResultFourOrOne)
{
    MakeCertificate("alice", "Alice Test", "none");
    std::vector<uint8_t> good = OpensslSign("alice", Digest(), "-noattr");
    ASSERT_GT(good.size(), 300u);
    // A correctly signed message whose content is 64 bytes, not a digest, must still give an
    // error.
    std::vector<uint8_t> longContent = OpensslSign("alice", std::vector<uint8_t>(64, 0x5A), "-noattr");
    std::vector<uint8_t> certificate = zelotest::ReadHostFile(File("alice.der"));
    zelotest::WriteHostFile(File("data.bin"), Digest());
    // A CMS data message that carries the digest but has no signer.
    ASSERT_EQ(zelotest::RunHostCommand("openssl cms -data_create -binary -outform DER -in '" + File("data.bin") +
                                       "' -out '" + File("data.der") + "'"),
              0);
    std::vector<uint8_t> dataOnly = zelotest::ReadHostFile(File("data.der"));

    // 48 MiB, that is 50,331,648 bytes, mostly zeros behind a SEQUENCE header.
    std::vector<uint8_t> huge(48u << 20, 0);
    huge[0] = 0x30;
    huge[1] = 0x84;
    huge[2] = 0x02;
    huge[3] = 0xFF;
    huge[4] = 0xFF;
    huge[5] = 0xF0;
    std::vector<uint8_t> giantLength = {0x30, 0x84, 0x7F, 0xFF, 0xFF, 0xFF, 0x06, 0x09};
    std::vector<uint8_t> noise(4096);
    // Deterministic bytes, so a failure repeats on every run.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);

    struct Case {
        const char* what;
        std::vector<uint8_t> message;
    } cases[] = {
        {"truncated to half", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)},
        {"last byte missing", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"one byte", std::vector<uint8_t>(1, 0x30)},
        {"giant length field", giantLength},
        {"48 MiB of zeros behind a SEQUENCE", huge},
        {"noise", noise},
        {"a certificate, not a message", certificate},
        {"data without signature", dataOnly},
        {"content longer than a digest", longContent},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> content(3, 0xEE);
        CertificateNameRecord names;
        EXPECT_EQ(VerifySignature(c.message.data(), c.message.size(), content, &names), kSignatureError) << c.what;
        EXPECT_TRUE(content.empty()) << c.what;
    }
    std::vector<uint8_t> content;
    // A zero length or null data must give an error as well. The last check shows that a null
    // names pointer is accepted on a valid message.
    EXPECT_EQ(VerifySignature(good.data(), 0, content, nullptr), kSignatureError) << "zero length";
    EXPECT_EQ(VerifySignature(nullptr, 10, content, nullptr), kSignatureError) << "no data";
    EXPECT_EQ(VerifySignature(good.data(), good.size(), content, nullptr), kSignatureValid) << "names are optional";
}

} // namespace
