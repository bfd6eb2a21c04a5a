// zelo-seal: seals PDF files in batches and looks after their seals, with
// the same seal writer, reader and verification as the document server.
//
//   zelo-seal add IN.pdf OUT.pdf --package PKG.esp --password PW --page N --x X --y Y
//             [--signer NAME] [--print-mode 0|1|2] [--time "YYYY-MM-DD hh:mm:ss"]
//             [--certificate SUBJECT] [--code-page CP]
//   zelo-seal list FILE.pdf [--trust ROOTS.pem]
//   zelo-seal verify FILE.pdf [--trust ROOTS.pem] [--require-trust]
//   zelo-seal delete IN.pdf OUT.pdf [--password PW]
//   zelo-seal declassify IN.pdf OUT.pdf --index I --password PW
//
// File names are host paths.  IN is never changed; OUT is written whole or
// not at all.  Seals are signed with a certificate of the current user's
// personal store: the only one there, or the one --certificate names.
#include <windows.h>
#include <shellapi.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "engines/pdf/PdfDocument.h"
#include "model/ByteStream.h"
#include "platform/Platform.h"
#include "seals/CertificateTrust.h"
#include "seals/HashingFileReader.h"
#include "seals/PdfSealReader.h"
#include "seals/PdfSealText.h"
#include "seals/PdfSealWriter.h"
#include "seals/SealDeclassify.h"
#include "seals/SealImage.h"
#include "seals/SealPackage.h"
#include "seals/SealRecord.h"
#include "seals/SealTrust.h"
#include "seals/Signing.h"

#include "tools/ToolSupport.h"

namespace {

using tools::kExitFailed;
using tools::kExitOk;
using tools::kExitUsage;
using tools::LooseWords;
using tools::ParseOptions;
using tools::ReadHostFile;
using tools::Utf8;
using tools::WriteHostFileWhole;
// The code page for package text when --code-page is absent; main also passes it to InitPlatform.
constexpr UINT kDefaultCodePage = 936;

const char kUsage[] =
    "usage:\n"
    "  zelo-seal add IN.pdf OUT.pdf --package PKG.esp --password PW --page N --x X --y Y\n"
    "            [--signer NAME] [--print-mode 0|1|2] [--time \"YYYY-MM-DD hh:mm:ss\"]\n"
    "            [--certificate SUBJECT] [--code-page CP]\n"
    "  zelo-seal list FILE.pdf [--trust ROOTS.pem]\n"
    "  zelo-seal verify FILE.pdf [--trust ROOTS.pem] [--require-trust]\n"
    "  zelo-seal delete IN.pdf OUT.pdf [--password PW]\n"
    "  zelo-seal declassify IN.pdf OUT.pdf --index I --password PW\n";

// Gives an empty string when the text holds no value, so missing fields print as nothing.
std::string Utf8(const SealText& text)
{
    return text ? Utf8(*text) : std::string();
}

// Prints the message on stderr after the program's name and returns the code, so each command can
// end with return Fail(...).
int Fail(int code, const std::string& message)
{
    std::fprintf(stderr, "zelo-seal: %s\n", message.c_str());
    return code;
}

// A command line split up: the command word, its file names in order, and each option or flag
// keyed by its name.
struct Arguments {
    std::string command;
    std::vector<std::u16string> files;
    std::map<std::string, std::u16string> options;
};

// "COMMAND FILE... --option value ... --flag ..."; `fileCount` file names
// come first; a flag takes no value.
bool Parse(const std::vector<std::u16string>& args, size_t fileCount, const std::vector<std::string>& allowed,
           const std::vector<std::string>& flags, Arguments& parsed, std::string& error)
{
    // args[0] is the command word; Run has already checked that args is not empty.
    parsed.command = Utf8(args[0]);
    // For "add in.pdf" the command needs two names but only one follows: 2 < 1 + 2, so the error
    // reads "add needs 2 file names".
    if (args.size() < 1 + fileCount) {
        error = parsed.command + " needs " + std::to_string(fileCount) + (fileCount == 1 ? " file name" : " file names");
        return false;
    }
    for (size_t i = 1; i <= fileCount; ++i) {
        // A word in a file position that starts with "--" means a file name is missing, so an
        // option is never taken as a path.
        if (args[i].compare(0, 2, u"--") == 0) {
            error = "missing file name before " + Utf8(args[i]);
            return false;
        }
        parsed.files.push_back(args[i]);
    }
    // Everything after the file names goes to ParseOptions, together with this command's lists of
    // options and flags.
    return ParseOptions(args, 1 + fileCount, allowed, flags, LooseWords::AsOption, parsed.options, nullptr, error);
}

// strtoll must consume the whole text, and the value must lie in minimum..maximum before it is
// narrowed to int. The twelve-character limit keeps the text far inside the range of long long.
// "12x" fails, and so does "-1" with minimum 0; "-20" for --x passes.
bool ParseInt(const std::u16string& text, long long minimum, long long maximum, int& value)
{
    std::string digits = Utf8(text);
    if (digits.empty() || digits.size() > 12)
        return false;
    char* end = nullptr;
    long long v = std::strtoll(digits.c_str(), &end, 10);
    if (!end || *end || v < minimum || v > maximum)
        return false;
    value = static_cast<int>(v);
    return true;
}

// True when both names lead to the same existing file.
bool SameFile(const std::string& a, const std::string& b)
{
    // realpath resolves links, "." and ".." to one absolute name, so two spellings of one file
    // compare equal. A file that does not exist yet, as a new OUT usually does not, makes the
    // result false.
    char ra[PATH_MAX], rb[PATH_MAX];
    return realpath(a.c_str(), ra) && realpath(b.c_str(), rb) && std::strcmp(ra, rb) == 0;
}

// Opens a PDF file into the document; false with a message.
bool OpenPdf(const std::string& path, PdfDocument& document, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!ReadHostFile(path, bytes) || bytes.empty()) {
        error = "cannot read " + path;
        return false;
    }
    // Files larger than INT_MAX bytes are refused before the document sees them.
    if (bytes.size() > static_cast<size_t>(INT_MAX)) {
        error = path + " is too large";
        return false;
    }
    // The document takes the bytes over: the file is held once.
    if (!document.Reopen(std::move(bytes), true)) {
        error = document.GetLastError() == kPdfErrorPassword ? path + " needs a password"
                                                              : path + " is not a PDF that can be read";
        return false;
    }
    return true;
}

// Copies only pointers, in list order. That order gives the index that list prints and declassify
// takes, while the records stay the document's.
std::vector<SealRecord*> SealList(PdfDocument& document)
{
    std::vector<SealRecord*> seals;
    for (SealListNode* node = document.Seals().GetSealList(); node; node = node->next)
        seals.push_back(node->seal);
    return seals;
}

// Turns a verification result into the words printed for it. A certificate failure on an unsigned
// seal gets its own wording, because that seal carries only a digest.
const char* VerifyText(int result, int trust)
{
    switch (result) {
    case kSealValid:
        return "valid";
    case kSealCertificateFailed:
        if (trust == kSealTrustUnsigned)
            return "unsigned: an unkeyed digest, integrity only, not a signature";
        return "the certificate does not verify the signature";
    case kSealDocumentChanged:
        return "the document changed after sealing";
    case kSealDataNotFound:
        return "no seal data";
    default:
        return "verification failed";
    }
}

// Signs with one certificate of the personal store, without dialogs.
class StoreSigner : public SealSigner {
public:
    explicit StoreSigner(PCCERT_CONTEXT certificate) : certificate_(certificate) {}
    // Signs the 20-byte digest into DER; on failure the reason is kept in error_ for Reason().
    bool Sign(const uint8_t (&digest)[20], std::vector<uint8_t>& der) override
    {
        return SignDigestWithCertificate(nullptr, certificate_, digest, der, false, &error_);
    }
    // Why the last signing failed, for the message.
    std::string Reason() const
    {
        CertificateNameRecord names;
        CertificateNames(certificate_, names);
        std::string subject = "\"" + Utf8(names.subject) + "\"";
        switch (error_) {
        case kSigningNoKey:
            return "the private key of certificate " + subject + " cannot be acquired";
        case kSigningKeyMismatch:
            return "the private key that certificate " + subject +
                   " names is not its key: the signature does not verify with the certificate";
        case kSigningFailed:
            return "the provider could not sign with certificate " + subject;
        default:
            return std::string();
        }
    }

private:
    // Not owned: Add frees the certificate after its last use of the signer.
    PCCERT_CONTEXT certificate_;
    SigningError error_ = kSigningDone;
};

// The certificate to sign with: the one --certificate names (subject), or
// the only one.  The caller frees it.
PCCERT_CONTEXT ChooseCertificate(const Arguments& a, std::string& error)
{
    // Every certificate in the list is freed at the end. The chosen one is a duplicated context,
    // so it outlives the list, and the caller must free it.
    std::vector<PCCERT_CONTEXT> all = SigningCertificates();
    PCCERT_CONTEXT chosen = nullptr;
    auto wanted = a.options.find("--certificate");
    if (all.empty()) {
        error = "no certificate with a private key in the current user's personal store";
    } else if (wanted != a.options.end()) {
        for (PCCERT_CONTEXT c : all) {
            CertificateNameRecord names;
            CertificateNames(c, names);
            // Subjects are compared exactly; when several certificates share the subject, the
            // first one listed wins.
            if (!chosen && names.subject == wanted->second)
                chosen = CertDuplicateCertificateContext(c);
        }
        if (!chosen)
            error = "no certificate with the subject " + Utf8(wanted->second);
    } else if (all.size() == 1) {
        chosen = CertDuplicateCertificateContext(all[0]);
    } else {
        // With several certificates and no --certificate, no certificate is guessed.
        error = "several certificates in the personal store: name one with --certificate";
    }
    for (PCCERT_CONTEXT c : all)
        CertFreeCertificateContext(c);
    return chosen;
}

// Words for the numeric results of WriteSealUpdate that Add reports; any other nonzero result gets
// the general text.
const char* AddResultText(int result)
{
    switch (result) {
    case 1:
        return "no document";
    case 3:
        return "the page does not exist";
    case 4:
        return "no seal password";
    case 6:
        return "signing failed";
    case 8:
        return "the document is encrypted";
    default:
        return "the seal could not be added";
    }
}

int Add(const Arguments& a)
{
    // All required options are checked before any file is read.
    for (const char* required : {"--package", "--password", "--page", "--x", "--y"})
        if (!a.options.count(required))
            return Fail(kExitUsage, std::string("add needs ") + required + "\n" + kUsage);
    int page = 0, x = 0, y = 0, printMode = kSealPrintAsIs;
    // Pages here are 0-based indexes, unlike zelo-render's page numbers.
    if (!ParseInt(a.options.at("--page"), 0, INT_MAX, page))
        return Fail(kExitUsage, "--page must be a page index from 0");
    // Coordinates may be negative, within plus or minus one million.
    if (!ParseInt(a.options.at("--x"), -1000000, 1000000, x) || !ParseInt(a.options.at("--y"), -1000000, 1000000, y))
        return Fail(kExitUsage, "--x and --y must be whole numbers");
    auto mode = a.options.find("--print-mode");
    if (mode != a.options.end() && !ParseInt(mode->second, 0, 2, printMode))
        return Fail(kExitUsage, "--print-mode must be 0, 1 or 2");
    // The seal takes the current time unless --time gives a text of the checked form.
    std::u16string signTime = CurrentSealTime();
    auto time = a.options.find("--time");
    if (time != a.options.end()) {
        if (!IsSealTimeText(time->second))
            return Fail(kExitUsage, "--time must read \"YYYY-MM-DD hh:mm:ss\"");
        signTime = time->second;
    }
    UINT codePage = kDefaultCodePage;
    auto cp = a.options.find("--code-page");
    if (cp != a.options.end()) {
        int value = 0;
        // The number must be within 1..65535 and also be accepted by IsValidCodePage.
        if (!ParseInt(cp->second, 1, 65535, value) || !IsValidCodePage(static_cast<UINT>(value)))
            return Fail(kExitUsage, "--code-page must name a valid code page");
        codePage = static_cast<UINT>(value);
    }
    std::string in = Utf8(a.files[0]), out = Utf8(a.files[1]);
    // Checked before anything is read; a new OUT never matches.
    if (SameFile(in, out))
        return Fail(kExitUsage, "OUT must not be IN: the input file is never changed");

    // The seal package.
    std::string password;
    // The password is converted from UTF-16 to the ANSI code page; if the conversion fails, the
    // package is opened with an empty password.
    if (!SystemPackageTextRules().fromUtf16(a.options.at("--password").data(), a.options.at("--password").size(),
                                            CP_ACP, password))
        password.clear();
    std::string packagePath = Utf8(a.options.at("--package"));
    std::vector<uint8_t> packageBytes;
    if (!ReadHostFile(packagePath, packageBytes))
        return Fail(kExitFailed, Utf8(CommonString(kPackageMsgCannotRead).str()) + " (cannot read " + packagePath + ")");
    std::vector<uint8_t> image;
    SealPackageHeader info;
    // On success the package yields its seal image and its header, which later supplies the owner,
    // the seal name and the serial.
    int opened = OpenPackage(packageBytes.data(), packageBytes.size(), password.c_str(), PackageCodePage(codePage),
                             image, info);
    if (opened != kPackageOpened) {
        // Gives the number of a shared message for the failure; zero means none, and then only the
        // path is shown.
        UINT message = PackageMessageNumber(opened, true);
        return Fail(kExitFailed, (message ? Utf8(CommonString(message).str()) + " " : std::string()) + "(" +
                                     packagePath + ")");
    }
    SealRecord seal;
    if (!DecodeSealImage(image.data(), image.size(), seal.image))
        return Fail(kExitFailed, "the seal image of " + packagePath + " cannot be decoded");

    // IN is read once into one buffer that the document then holds, and is
    // hashed on a second thread as it arrives; OUT is IN's bytes followed by
    // the update, written beside OUT and renamed.  The document is declared
    // first so that the reader's thread ends before the bytes go.
    PdfDocument document;
    HashingFileReader reader;
    std::string error;
    {
        // The buffer lives only in this block, so its name is gone once the bytes have been moved
        // into the document.
        std::vector<uint8_t> bytes;
        if (!reader.Read(in, bytes, error))
            return Fail(kExitFailed, error);
        if (bytes.empty())
            return Fail(kExitFailed, "cannot read " + in);
        if (bytes.size() > static_cast<size_t>(INT_MAX))
            return Fail(kExitFailed, in + " is too large");
        if (!document.Reopen(std::move(bytes), false))
            return Fail(kExitFailed, document.GetLastError() == kPdfErrorPassword ? in + " needs a password"
                                                                                : in + " is not a PDF that can be read");
    }
    // The page is checked against the opened document before a certificate is chosen.
    if (!document.IsValidPage(page))
        return Fail(kExitFailed, "page " + std::to_string(page) + " does not exist (the document has " +
                                     std::to_string(document.GetPageCount()) + " pages)");
    // Chosen only after every earlier step has succeeded, so no earlier failure has a certificate
    // to free; every later path reaches the free below.
    PCCERT_CONTEXT certificate = ChooseCertificate(a, error);
    if (!certificate)
        return Fail(kExitFailed, error);

    seal.source = kSealSourceLocalFile;
    seal.useCertificate = 1;
    seal.printMode = printMode;
    seal.owner = PackageOwnerName(info);
    seal.sealName = PackageSealName(info);
    std::u16string serial;
    std::string ansiSerial = PackageSerial(info);
    // The serial comes as ANSI text and is converted to UTF-16 for the record.
    SystemPackageTextRules().toUtf16(ansiSerial.data(), ansiSerial.size(), CP_ACP, serial);
    seal.sealSerial = serial;
    auto signer = a.options.find("--signer");
    // --signer wins when it is given and not empty; otherwise the package owner's name is the
    // signer.
    seal.signer = signer != a.options.end() && !signer->second.empty() ? signer->second : *seal.owner;
    seal.signTime = signTime;
    seal.page = page;
    seal.left = x;
    seal.top = y;
    seal.SetPassword(password.c_str());
    seal.armed = 1;

    // Counted before sealing, so the report can add the new seal.
    size_t sealsBefore = SealList(document).size();
    StoreSigner storeSigner(certificate);
    std::string why;
    int result = 0;
    PdfSealUpdate update;
    // These are the bytes the document was opened from, and OUT begins with them unchanged.
    const std::vector<unsigned char>& base = document.FileBytes();
    // The steps run in order: IN's bytes are copied to OUT, the digest the reader has been
    // computing is finished, the update is built and signed over that digest, and its text is
    // appended. Any step that fails ends the lambda with false, and why or result says which.
    bool written = tools::WriteHostFileVia(out, [&](FILE* f) {
        if (std::fwrite(base.data(), 1, base.size(), f) != base.size()) {
            why = "cannot write " + out;
            return false;
        }
        if (!reader.FinishDigest()) {
            why = "the digest of " + in + " failed";
            return false;
        }
        result = document.Seals().WriteSealUpdate(&seal, storeSigner, &reader.Digest(), update, &why);
        return result == 0 && std::fwrite(update.text.data(), 1, update.text.size(), f) == update.text.size();
    });
    // Only a signing failure asks the signer why; its reason replaces the writer's message when
    // there is one.
    std::string reason = result == 6 ? storeSigner.Reason() : std::string();
    CertFreeCertificateContext(certificate);
    if (!reason.empty())
        why = reason;
    // The seal result is checked before the write result, because a failed update also makes the
    // write fail, and its code says more.
    if (result != 0)
        return Fail(kExitFailed, std::string(AddResultText(result)) + (why.empty() ? "" : ": " + why));
    if (!written)
        return Fail(kExitFailed, why.empty() ? "cannot write " + out : why);
    // The size printed is IN's bytes plus the update, which is the length of OUT.
    std::printf("%s: sealed page %d, %zu bytes, %zu seals\n", out.c_str(), page, base.size() + update.text.size(),
                sealsBefore + 1);
    return kExitOk;
}

// Adds the roots of --trust for this run; false with a message.
bool TrustRootsOfRun(const Arguments& a, std::string& error)
{
    // Without --trust there is nothing to add, and the run goes on.
    auto trust = a.options.find("--trust");
    if (trust == a.options.end())
        return true;
    std::string path = Utf8(trust->second);
    std::vector<uint8_t> bytes;
    std::vector<CertificateBytes> roots;
    if (!ReadHostFile(path, bytes)) {
        error = "cannot read " + path;
        return false;
    }
    std::string why;
    if (!ReadCertificates(bytes, roots, why)) {
        error = path + ": " + why;
        return false;
    }
    // List and Verify both call this before opening the document.
    SetAdditionalTrustRoots(roots);
    return true;
}

// Prints one tab-separated line per seal, beginning with its list index.
void PrintSeal(size_t index, const SealRecord& seal)
{
    std::printf(
        "%zu\tpage=%d\trect=%d,%d,%d,%d\tsigner=%s\tseal=%s\tprint-mode=%d\tdeclassified=%d\tverified=%d\ttrust=%s\n",
        index, seal.page, seal.left, seal.top, seal.right, seal.bottom, Utf8(seal.signer).c_str(),
        Utf8(seal.sealName).c_str(), seal.printMode, seal.declassified, seal.verified, SealTrustWord(seal.trust));
}

int List(const Arguments& a)
{
    PdfDocument document;
    std::string error;
    if (!TrustRootsOfRun(a, error))
        return Fail(kExitFailed, error);
    if (!OpenPdf(Utf8(a.files[0]), document, error))
        return Fail(kExitFailed, error);
    std::vector<SealRecord*> seals = SealList(document);
    for (size_t i = 0; i < seals.size(); ++i)
        PrintSeal(i, *seals[i]);
    return kExitOk;
}

// Passes only when at least one seal verifies and every seal does: a
// declassified seal with its declassification undone (so that the flag
// hides no other change), every other one as it stands.  With
// --require-trust every seal that verifies must also be trusted.
int Verify(const Arguments& a)
{
    std::string error;
    if (!TrustRootsOfRun(a, error))
        return Fail(kExitFailed, error);
    const bool requireTrust = a.options.count("--require-trust") != 0;
    const std::string path = Utf8(a.files[0]);
    PdfDocument document;
    if (!OpenPdf(path, document, error))
        return Fail(kExitFailed, error);
    std::vector<SealRecord*> seals = SealList(document);
    // A file without seals fails verification instead of passing with nothing checked.
    if (seals.empty())
        return Fail(kExitFailed, path + " has no seal: nothing vouches for it");
    size_t verified = 0, failed = 0, untrusted = 0;
    for (size_t i = 0; i < seals.size(); ++i) {
        int result = kSealVerifyFailed;
        int trust = kSealTrustNotChecked;
        // A declassified seal is checked against the file bytes of its signature object, with its
        // declassification undone. Passing that check counts it as neither failed nor verified.
        if (seals[i]->declassified) {
            CertificateNameRecord names;
            result = VerifyDeclassifiedSeal(document.FileBytes(), seals[i]->signatureObjectOffset,
                                            seals[i]->signatureObjectLength, &names, &trust);
            std::printf("%zu\tdeclassified\t%d\t%s\t%s\n", i, result,
                        result == kSealValid ? "intact apart from its declassification" : VerifyText(result, trust),
                        SealTrustWord(trust));
            if (result != kSealValid)
                ++failed;
            continue;
        }
        // The trust and change fields read below are the record's as they stand after this call.
        result = document.Seals().VerifySeal(seals[i]);
        trust = seals[i]->trust;
        if (seals[i]->changedAfterSealing)
            std::printf("%zu\t%d\tchanged after sealing: %s\t%s\n", i, result, seals[i]->changeReason.c_str(),
                        SealTrustWord(trust));
        else
            std::printf("%zu\t%d\t%s\t%s\n", i, result, VerifyText(result, trust), SealTrustWord(trust));
        if (result != kSealValid) {
            ++failed;
            continue;
        }
        ++verified;
        // Trust is counted only for seals that verify.
        if (trust != kSealTrustTrusted)
            ++untrusted;
    }
    const std::string of = " of " + std::to_string(seals.size()) + " seals";
    // Failures are judged first, then the all-declassified case, then trust. Take three seals: one
    // declassified and intact, two valid, of which one is untrusted. The run warns and passes, or
    // under --require-trust fails with "1 of 3 seals are not trusted".
    if (failed)
        return Fail(kExitFailed, std::to_string(failed) + of + " do not verify");
    if (verified == 0)
        return Fail(kExitFailed, "no seal verifies: every seal of " + path + " is declassified");
    if (untrusted && requireTrust)
        return Fail(kExitFailed, std::to_string(untrusted) + of + " are not trusted");
    if (untrusted)
        std::fprintf(stderr, "zelo-seal: warning: %zu%s are intact but not trusted (--require-trust fails on them)\n",
                     untrusted, of.c_str());
    return kExitOk;
}

int Delete(const Arguments& a)
{
    std::string in = Utf8(a.files[0]), out = Utf8(a.files[1]);
    if (SameFile(in, out))
        return Fail(kExitUsage, "OUT must not be IN: the input file is never changed");
    PdfDocument document;
    std::string error;
    if (!OpenPdf(in, document, error))
        return Fail(kExitFailed, error);
    std::vector<SealRecord*> seals = SealList(document);
    SealRecord* newest = nullptr;
    // The newest seal is the one with the greatest orderIndex, whatever its place in the list.
    for (SealRecord* s : seals)
        if (!newest || s->orderIndex > newest->orderIndex)
            newest = s;
    if (!newest)
        return Fail(kExitFailed, in + " has no seal");
    auto password = a.options.find("--password");
    if (password != a.options.end()) {
        std::string ansi;
        // The password reaches the record as ANSI text, and DeleteSeal checks it.
        SystemPackageTextRules().fromUtf16(password->second.data(), password->second.size(), CP_ACP, ansi);
        newest->SetPassword(ansi.c_str());
        int result = document.Seals().DeleteSeal(newest);
        if (result == kSealEditWrongPassword)
            return Fail(kExitFailed, "wrong seal password");
        if (result != kSealEditDone)
            return Fail(kExitFailed, "the seal data cannot be read");
    } else {
        // Without a password the file is cut back to its length before the
        // newest seal, as the seal records it.
        const std::vector<uint8_t>& bytes = document.FileBytes();
        size_t length = 0;
        std::string_view object =
            Bytes(bytes.data() + newest->signatureObjectOffset, newest->signatureObjectLength);
        // The length must be above zero and no more than the offset of the seal's signature
        // object, so the cut always drops that object. For a seal whose object begins at offset
        // 50000 and that records 48000, bytes 0 to 47999 are kept.
        if (ReadSealDeleteLength(object, &length) != kSealEditDone || length == 0 ||
            length > newest->signatureObjectOffset)
            return Fail(kExitFailed, "the seal data cannot be read");
        // The kept bytes are copied out first, because bytes refers to the document's own buffer,
        // whose contents Reopen replaces.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(length));
        if (!document.Reopen(cut, true))
            return Fail(kExitFailed, "the file before the seal cannot be read");
    }
    // Both branches leave their result in the document, so OUT is written from its bytes, and the
    // counts printed are read after the change.
    if (!WriteHostFileWhole(out, document.FileBytes()))
        return Fail(kExitFailed, "cannot write " + out);
    std::printf("%s: %zu bytes, %zu seals\n", out.c_str(), document.FileBytes().size(), SealList(document).size());
    return kExitOk;
}

int Declassify(const Arguments& a)
{
    for (const char* required : {"--index", "--password"})
        if (!a.options.count(required))
            return Fail(kExitUsage, std::string("declassify needs ") + required + "\n" + kUsage);
    int index = 0;
    // The index is a position in the list that the list command prints.
    if (!ParseInt(a.options.at("--index"), 0, INT_MAX, index))
        return Fail(kExitUsage, "--index must be a seal index from 0");
    std::string in = Utf8(a.files[0]), out = Utf8(a.files[1]);
    if (SameFile(in, out))
        return Fail(kExitUsage, "OUT must not be IN: the input file is never changed");
    PdfDocument document;
    std::string error;
    if (!OpenPdf(in, document, error))
        return Fail(kExitFailed, error);
    std::vector<SealRecord*> seals = SealList(document);
    // The index is checked against the list before the password is converted.
    if (static_cast<size_t>(index) >= seals.size())
        return Fail(kExitFailed, "no seal " + std::to_string(index) + " (the document has " +
                                     std::to_string(seals.size()) + ")");
    std::string ansi;
    SystemPackageTextRules().fromUtf16(a.options.at("--password").data(), a.options.at("--password").size(), CP_ACP,
                                       ansi);
    seals[static_cast<size_t>(index)]->SetPassword(ansi.c_str());
    // Each refusal from DeclassifySeal gets its own message below.
    int result = document.Seals().DeclassifySeal(seals[static_cast<size_t>(index)]);
    if (result == kSealEditWrongPassword)
        return Fail(kExitFailed, "wrong seal password");
    if (result == kSealEditNotFound)
        return Fail(kExitFailed, "the seal cannot be declassified (already declassified, or its data is unreadable)");
    if (result == kSealEditCoveredByNewer)
        return Fail(kExitFailed, "seal " + std::to_string(index) +
                                     " is covered by newer seals, whose signatures declassifying it would break: "
                                     "delete the newer seals first");
    if (result != kSealEditDone)
        return Fail(kExitFailed, "the seal could not be declassified");
    if (!WriteHostFileWhole(out, document.FileBytes()))
        return Fail(kExitFailed, "cannot write " + out);
    std::printf("%s: seal %d declassified\n", out.c_str(), index);
    return kExitOk;
}

int Run(const std::vector<std::u16string>& args)
{
    // With no arguments the usage goes to stderr with status 2; asking for help prints it to
    // stdout and succeeds.
    if (args.empty() || args[0] == u"--help" || args[0] == u"-h") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? kExitUsage : kExitOk;
    }
    // Each entry holds a command's name, the number of file names it takes, the options and flags
    // it allows, and its handler.
    struct Command {
        const char16_t* name;
        size_t files;
        std::vector<std::string> options;
        std::vector<std::string> flags;
        int (*run)(const Arguments&);
    } commands[] = {
        {u"add", 2,
         {"--package", "--password", "--page", "--x", "--y", "--signer", "--print-mode", "--time", "--certificate",
          "--code-page"},
         {},
         Add},
        {u"list", 1, {"--trust"}, {}, List},
        {u"verify", 1, {"--trust"}, {"--require-trust"}, Verify},
        {u"delete", 2, {"--password"}, {}, Delete},
        {u"declassify", 2, {"--index", "--password"}, {}, Declassify},
    };
    for (const Command& command : commands) {
        // The command word must match a name exactly.
        if (args[0] != command.name)
            continue;
        Arguments parsed;
        std::string error;
        if (!Parse(args, command.files, command.options, command.flags, parsed, error))
            return Fail(kExitUsage, error + "\n" + kUsage);
        return command.run(parsed);
    }
    return Fail(kExitUsage, "unknown command " + Utf8(args[0]) + "\n" + kUsage);
}

} // namespace

int main()
{
    // The arguments are read as UTF-16 before the platform is set up.
    std::vector<std::u16string> args = tools::CommandLineArguments();
    // The package messages come from the shared resource library beside the
    // program.
    InitPlatform(GetModuleHandleW(nullptr), kDefaultCodePage, 1, 2052);
    int code = Run(args);
    // stdout is flushed before the platform is released.
    std::fflush(stdout);
    ReleasePlatform();
    return code;
}
