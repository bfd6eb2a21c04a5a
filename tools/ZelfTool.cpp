// zelo-zelf: builds ZELF files from images, metafiles and other ZELF files,
// and shows what a ZELF file holds.
//
//   zelo-zelf make OUT.zelf [--password PW] [--merge-password PW] [--code-page CP] [FILE...]
//   zelo-zelf show FILE.zelf [--password PW] [--code-page CP]
//
// `make` starts a new document and adds every FILE in order, as the product's
// merge command does: a .zelf file gives its pages and block records, a TIF
// one GIF page per frame, a JPEG, GIF, PNG or BMP file one page holding the
// file's bytes, an enhanced metafile one vector page (a Windows metafile is
// turned into an enhanced one).  --password protects the new file;
// --merge-password opens protected .zelf inputs.  Passwords are ANSI text of
// --code-page (936 by default, as the product's password prompt), at most
// 32 characters, as the prompt takes.  File names are host paths.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "engines/zelf/ZelfDocument.h"
#include "model/ByteStream.h"

#include "tools/ToolSupport.h"

namespace {

using tools::kExitFailed;
using tools::kExitOk;
using tools::kExitUsage;
using tools::LooseWords;
using tools::ParseOptions;
using tools::Utf8;
// The default for --code-page, which decides how passwords become ANSI bytes.
constexpr UINT kDefaultCodePage = 936;

// Printed after every usage error, and printed alone to stdout for --help.
const char kUsage[] =
    "usage:\n"
    "  zelo-zelf make OUT.zelf [--password PW] [--merge-password PW] [--code-page CP] [FILE...]\n"
    "  zelo-zelf show FILE.zelf [--password PW] [--code-page CP]\n";

// Prints the message to stderr with the tool's name and returns the code unchanged.
int Fail(int code, const std::string& message)
{
    std::fprintf(stderr, "zelo-zelf: %s\n", message.c_str());
    return code;
}

// inputs holds the words after the output file that do not start with "--", in command-line order.
struct Arguments {
    std::string command;
    std::u16string file;
    std::map<std::string, std::u16string> options;
    std::vector<std::u16string> inputs;
};

// make collects loose words as inputs, while show refuses them. For example, "show a.zelf b.zelf"
// fails with "unexpected argument b.zelf". A file name starting with "--" is always read as an
// option.
bool Parse(const std::vector<std::u16string>& args, const std::vector<std::string>& allowed, bool takesInputs,
           Arguments& parsed, std::string& error)
{
    if (args.size() < 2) {
        error = "missing file name";
        return false;
    }
    parsed.command = Utf8(args[0]);
    parsed.file = args[1];
    return ParseOptions(args, 2, allowed, {}, takesInputs ? LooseWords::Collect : LooseWords::Refuse, parsed.options,
                        &parsed.inputs, error);
}

// The Windows path of a host path ("" when there is none).
std::u16string WindowsPath(const std::u16string& hostPath)
{
    // The host path is mapped through Wine. The heap buffer Wine returns is freed on the process
    // heap before returning.
    std::string host = Utf8(hostPath);
    WCHAR* dos = wine_get_dos_file_name(host.c_str());
    std::u16string path = dos ? std::u16string(dos) : std::u16string();
    if (dos)
        HeapFree(GetProcessHeap(), 0, dos);
    return path;
}

// At most five digits are accepted, so anything above 99999 is refused before IsValidCodePage is
// asked. The number is converted once for the check and once for the result.
bool CodePageOption(const Arguments& a, UINT& codePage, std::string& error)
{
    codePage = kDefaultCodePage;
    auto it = a.options.find("--code-page");
    if (it == a.options.end())
        return true;
    std::string digits = Utf8(it->second);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos ||
        !IsValidCodePage(static_cast<UINT>(std::strtoul(digits.c_str(), nullptr, 10)))) {
        error = "--code-page must name a valid code page";
        return false;
    }
    codePage = static_cast<UINT>(std::strtoul(digits.c_str(), nullptr, 10));
    return true;
}

// A password option as ANSI text of the code page (empty when not given).
bool PasswordOption(const Arguments& a, const char* name, UINT codePage, std::string& password, std::string& error)
{
    // password is cleared first, so an absent option leaves it empty, which Make reads as "no
    // password".
    password.clear();
    auto it = a.options.find(name);
    if (it == a.options.end())
        return true;
    const std::u16string& text = it->second;
    // An empty value is refused rather than treated as absent, because empty means "no password"
    // further on.
    if (text.empty()) {
        error = std::string(name) + " must not be empty";
        return false;
    }
    BOOL lost = FALSE;
    // The first call only measures the length. WC_NO_BEST_FIT_CHARS together with the lost flag
    // makes any character without an exact form fail, instead of being replaced.
    int n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), nullptr,
                                0, nullptr, &lost);
    if (n <= 0 || lost) {
        error = std::string(name) + " cannot be written in code page " + std::to_string(codePage);
        return false;
    }
    password.resize(static_cast<size_t>(n));
    WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), password.data(), n,
                        nullptr, nullptr);
    // The password prompt takes 32 characters; a password the prompt could
    // not take would make a file that can never be opened there.
    if (text.size() > 32 || password.find('\0') != std::string::npos) {
        // The length check counts UTF-16 units of the given text, so 32 double-byte characters
        // pass even though they make 64 ANSI bytes. An embedded NUL is refused by the same check,
        // because the password travels on as a C string and would be cut there.
        error = std::string(name) + " is longer than 32 characters";
        return false;
    }
    return true;
}

// Gives a reason for the document's last error. Any other code reads "cannot be read".
std::string ErrorText(int error)
{
    switch (error) {
    case ZelfDocument::kErrorOutOfMemory: return "out of memory, or a damaged or unknown record";
    case ZelfDocument::kErrorInvalidPassword: return "wrong password";
    case ZelfDocument::kErrorBadArguments: return "not a ZELF file or a supported image, or damaged";
    default: return "cannot be read";
    }
}

// Writes through a temporary file that is renamed into place. size is the stream position after
// Write, and 0 when Write fails.
bool WriteDocument(ZelfDocument& document, const std::string& path, size_t& size)
{
    return tools::WriteHostFileVia(path, [&](FILE* f) {
        FileStream stream(f);
        bool ok = document.Write(&stream);
        size = ok ? static_cast<size_t>(stream.Tell()) : 0;
        return ok;
    });
}

// All options are checked before a document is built, so a usage error creates nothing. Inputs are
// appended in order, and the first failure ends the run before any output file is written.
int Make(const Arguments& a)
{
    std::string error;
    UINT codePage = kDefaultCodePage;
    if (!CodePageOption(a, codePage, error))
        return Fail(kExitUsage, error);
    std::string password, mergePassword;
    if (!PasswordOption(a, "--password", codePage, password, error) ||
        !PasswordOption(a, "--merge-password", codePage, mergePassword, error))
        return Fail(kExitUsage, error);

    ZelfDocument document;
    if (!document.CreateEmpty())
        return Fail(kExitFailed, "out of memory");
    if (!password.empty()) {
        // The new document's own Password record takes the digest.
        const ZelfRecordList* list = document.List(kZelfPassword);
        auto* record = static_cast<ZelfPasswordRecord*>(list->At(0));
        std::string digest = ZelfPasswordDigest(password.c_str());
        uint8_t bytes[ZelfPasswordRecord::kDigestLength];
        std::memcpy(bytes, digest.data(), sizeof(bytes));
        record->SetDigest(bytes);
    }
    for (const std::u16string& input : a.inputs) {
        std::u16string path = WindowsPath(input);
        // Each input is checked through its Windows path first, so a missing file reports "cannot
        // read" rather than a document error.
        if (path.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
            return Fail(kExitFailed, "cannot read " + Utf8(input));
        const int before = document.PageCount();
        // The last error is reset before each append, so the reported error belongs to this input
        // alone.
        document.SetLastError(0);
        // The same merge password, an empty string when none was given, is offered to every input.
        if (!document.AppendFile(path.c_str(), mergePassword.c_str()))
            return Fail(kExitFailed, Utf8(input) + ": " + ErrorText(document.LastError()));
        // Prints the pages this input added, as a count difference. For example, 2 pages before
        // and 5 after print "3 page(s)".
        std::printf("%s: %d page(s)\n", Utf8(input).c_str(), document.PageCount() - before);
    }
    std::string out = Utf8(a.file);
    size_t size = 0;
    if (!WriteDocument(document, out, size))
        return Fail(kExitFailed, "cannot write " + out);
    // The totals cover all inputs, and protection is noted only when --password was given.
    std::printf("%s: %d page(s), %zu bytes%s\n", out.c_str(), document.PageCount(), size,
                password.empty() ? "" : ", password protected");
    return kExitOk;
}

// Gives a label for each record type in the dump. Unknown types print "?".
const char* TypeName(uint32_t type)
{
    switch (type) {
    case kZelfHead: return "Head";
    case kZelfPassword: return "Password";
    case kZelfPage: return "Page";
    case kZelfIntBlockA: return "IntBlockA";
    case kZelfTextBlockA: return "TextBlockA";
    case kZelfTextBlockB: return "TextBlockB";
    case kZelfIntBlockB: return "IntBlockB";
    case kZelfEnd: return "End";
    default: return "?";
    }
}

// Gives a label for each page kind. Any kind not listed reads "image".
const char* KindName(int32_t kind)
{
    switch (kind) {
    case kZelfPageMetafile: return "metafile";
    case kZelfPageJpeg: return "JPEG";
    case kZelfPageGif: return "GIF";
    case kZelfPagePng: return "PNG";
    case kZelfPageBmp: return "BMP";
    default: return "image";
    }
}

// Reads the whole file with the password, prints the header fields, then prints every record of
// each list in a fixed type order.
int Show(const Arguments& a)
{
    std::string error;
    UINT codePage = kDefaultCodePage;
    if (!CodePageOption(a, codePage, error))
        return Fail(kExitUsage, error);
    std::string password;
    if (!PasswordOption(a, "--password", codePage, password, error))
        return Fail(kExitUsage, error);
    std::string path = Utf8(a.file);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return Fail(kExitFailed, "cannot read " + path);
    ZelfDocument document;
    bool ok;
    {
        // The stream sits in its own scope, so it is destroyed before fclose closes the FILE it
        // wraps.
        FileStream stream(f);
        ok = document.Read(&stream, password.c_str());
    }
    std::fclose(f);
    if (!ok)
        return Fail(kExitFailed, path + ": " + ErrorText(document.LastError()));

    // Takes bytes 0, 2, 4 and 6 of the magic as four characters. The fifth element stays zero and
    // ends the string.
    char magic[5] = {};
    for (int i = 0; i < 4; ++i)
        magic[i] = static_cast<char>(document.Magic()[2 * i]);
    // "yes" is printed only when a Password record exists and reports a password.
    const ZelfPasswordRecord* pw = document.PasswordRecord();
    std::printf("magic: %s\nversion: %d\npages: %d\npassword: %s\n", magic, document.Version(), document.PageCount(),
                pw && pw->HasPassword() ? "yes" : "no");
    // Types are visited in this fixed order, and a type whose list is null is skipped.
    static const uint32_t kTypes[] = {kZelfHead,       kZelfPassword,   kZelfPage,      kZelfIntBlockA,
                                      kZelfTextBlockA, kZelfTextBlockB, kZelfIntBlockB, kZelfEnd};
    for (uint32_t type : kTypes) {
        const ZelfRecordList* list = document.List(type);
        if (!list)
            continue;
        for (size_t i = 0; i < list->Count(); ++i) {
            const ZelfRecord* record = list->At(i);
            std::printf("%s %zu: %u bytes", TypeName(type), i, record->Size());
            // Page records add their kind and data size, and text blocks add their text as UTF-8.
            // Other types print only their size.
            if (type == kZelfPage) {
                auto* page = static_cast<const ZelfPageRecord*>(record);
                std::printf(", kind %d (%s), %zu data bytes", page->Kind(), KindName(page->Kind()),
                            page->Data().size());
            } else if (type == kZelfTextBlockA || type == kZelfTextBlockB) {
                std::printf(", text \"%s\"", Utf8(static_cast<const ZelfTextBlock*>(record)->Text()).c_str());
            }
            std::printf("\n");
        }
    }
    return kExitOk;
}

int Run(const std::vector<std::u16string>& args)
{
    // With no arguments, the usage goes to stderr with the usage exit code. --help or -h prints it
    // to stdout and succeeds.
    if (args.empty() || args[0] == u"--help" || args[0] == u"-h") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? kExitUsage : kExitOk;
    }
    Arguments parsed;
    std::string error;
    // make allows inputs and both passwords. show allows only --password and --code-page, with no
    // inputs.
    if (args[0] == u"make") {
        if (!Parse(args, {"--password", "--merge-password", "--code-page"}, true, parsed, error))
            return Fail(kExitUsage, error + "\n" + kUsage);
        return Make(parsed);
    }
    if (args[0] == u"show") {
        if (!Parse(args, {"--password", "--code-page"}, false, parsed, error))
            return Fail(kExitUsage, error + "\n" + kUsage);
        return Show(parsed);
    }
    return Fail(kExitUsage, "unknown command " + Utf8(args[0]) + "\n" + kUsage);
}

} // namespace

int main()
{
    // Arguments are read as UTF-16 from the Windows command line. stdout is flushed before the
    // exit code is returned.
    std::vector<std::u16string> args = tools::CommandLineArguments();
    int code = Run(args);
    std::fflush(stdout);
    return code;
}
