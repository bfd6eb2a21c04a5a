// zelo-sealpack: makes seal packages and shows what a package holds.
//
//   zelo-sealpack make OUT.esp --image IMG --name NAME --owner OWNER --serial SERIAL
//                 --password PW [--version 0|1|2] [--code-page CP]
//   zelo-sealpack show PKG.esp --password PW [--code-page CP]
//
// File names are host paths.  Texts arrive as UTF-16 through the Windows
// command line and are printed as UTF-8.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/Platform.h"
#include "seals/SealPackage.h"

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
// The text code page the product uses for package names when it is valid.
constexpr UINT kDefaultCodePage = 936;

// Printed after every usage error, and printed alone to stdout for --help.
const char kUsage[] =
    "usage:\n"
    "  zelo-sealpack make OUT.esp --image IMG --name NAME --owner OWNER --serial SERIAL\n"
    "                --password PW [--version 0|1|2] [--code-page CP]\n"
    "  zelo-sealpack show PKG.esp --password PW [--code-page CP]\n";

// Text in a code page; false when a character has no form there.
bool ToCodePage(const std::u16string& text, UINT codePage, std::string& out)
{
    // Conversion is left to the platform's package text rules, and their result is passed straight
    // back.
    return SystemPackageTextRules().fromUtf16(text.data(), text.size(), codePage, out);
}

// Prints the message to stderr with the tool's name and returns the code, so callers can write
// return Fail(...).
int Fail(int code, const std::string& message)
{
    std::fprintf(stderr, "zelo-sealpack: %s\n", message.c_str());
    return code;
}

// command and file are the first two arguments. options maps each option name, dashes included, to
// its raw UTF-16 value.
struct Arguments {
    std::string command;
    std::u16string file;
    std::map<std::string, std::u16string> options;
};

// Parses "COMMAND FILE --option value ..."; false with a message on error.
bool Parse(const std::vector<std::u16string>& args, const std::vector<std::string>& allowed, Arguments& parsed,
           std::string& error)
{
    if (args.size() < 2) {
        error = "missing file name";
        return false;
    }
    // For example, "make out.esp --name X" gives command "make", file "out.esp" and the options
    // {"--name": "X"}.
    parsed.command = Utf8(args[0]);
    parsed.file = args[1];
    // With LooseWords::AsOption, a stray word such as "extra" is looked up as an option and
    // refused as unknown, so this tool takes no list of inputs.
    return ParseOptions(args, 2, allowed, {}, LooseWords::AsOption, parsed.options, nullptr, error);
}

// Accepts 1 to 10 ASCII digits, with no sign or spaces, whose value is at most maximum.
bool ParseNumber(const std::u16string& text, unsigned long maximum, unsigned long& value)
{
    std::string digits = Utf8(text);
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // On overflow strtoul returns ULONG_MAX, which exceeds every maximum passed here, so such a
    // number is refused. For example, "--version 3" fails because 3 > 2.
    value = std::strtoul(digits.c_str(), nullptr, 10);
    return value <= maximum;
}

bool CodePageOption(const Arguments& a, UINT& codePage, std::string& error)
{
    // The default is set first so that codePage holds a usable value even when the option is
    // absent.
    codePage = kDefaultCodePage;
    auto it = a.options.find("--code-page");
    if (it == a.options.end())
        return true;
    unsigned long value = 0;
    // The range check to 65535 comes before the system is asked whether the code page exists.
    if (!ParseNumber(it->second, 65535, value) || !IsValidCodePage(static_cast<UINT>(value))) {
        error = "--code-page must name a valid code page";
        return false;
    }
    codePage = static_cast<UINT>(value);
    return true;
}

int Make(const Arguments& a)
{
    // Required options are checked in this order, and only the first missing one is named.
    for (const char* required : {"--image", "--name", "--owner", "--serial", "--password"})
        if (!a.options.count(required))
            return Fail(kExitUsage, std::string("make needs ") + required + "\n" + kUsage);
    std::string error;
    PackageContents contents;
    // The chosen code page is stored with the package. The serial and password below always use
    // the system code page instead.
    if (!CodePageOption(a, contents.codePage, error))
        return Fail(kExitUsage, error);
    auto version = a.options.find("--version");
    if (version != a.options.end()) {
        unsigned long v = 0;
        if (!ParseNumber(version->second, 2, v))
            return Fail(kExitUsage, "--version must be 0, 1 or 2");
        // Without --version, the contents keep their own default version.
        contents.version = static_cast<uint32_t>(v);
    }
    // The names stay in UTF-16 here. WritePackage receives the text rules together with the
    // contents.
    contents.sealName = a.options.at("--name");
    contents.ownerName = a.options.at("--owner");
    // The serial and the password are ANSI texts of the system code page.
    if (!ToCodePage(a.options.at("--serial"), CP_ACP, contents.serial))
        return Fail(kExitFailed, "the serial cannot be written in the system code page");
    if (!ToCodePage(a.options.at("--password"), CP_ACP, contents.password))
        return Fail(kExitFailed, "the password cannot be written in the system code page");
    std::string imagePath = Utf8(a.options.at("--image"));
    if (!ReadHostFile(imagePath, contents.image))
        return Fail(kExitFailed, "cannot read the image " + imagePath);
    // A readable but empty image gets its own message, separate from one that cannot be read.
    if (contents.image.empty())
        return Fail(kExitFailed, "the image " + imagePath + " is empty");

    std::vector<uint8_t> package;
    // The whole package is built in memory before any file is touched, and WriteHostFileWhole
    // renames a finished temporary file. A failure at either step therefore leaves no output.
    if (!WritePackage(contents, SystemPackageTextRules(), package, error))
        return Fail(kExitFailed, error);
    std::string out = Utf8(a.file);
    if (!WriteHostFileWhole(out, package))
        return Fail(kExitFailed, "cannot write " + out);
    std::printf("%s: version %u, %zu bytes, image %zu bytes\n", out.c_str(), contents.version, package.size(),
                contents.image.size());
    return kExitOk;
}

// Names the image format from its leading signature bytes. Bytes are compared as unsigned values,
// so a byte such as 0x89 matches whatever the signedness of char.
const char* ImageKind(const std::vector<uint8_t>& image)
{
    auto starts = [&](const char* magic, size_t n) {
        return image.size() >= n && std::equal(magic, magic + n, image.begin(), [](char m, uint8_t b) {
                   return static_cast<uint8_t>(m) == b;
               });
    };
    if (starts("\x89PNG", 4))
        return "PNG";
    if (starts("\xFF\xD8", 2))
        return "JPEG";
    if (starts("GIF8", 4))
        return "GIF";
    if (starts("BM", 2))
        return "BMP";
    // TIFF has two byte-order forms, and both are checked. The explicit length 4 makes the
    // embedded zero byte count.
    if (starts("II*\0", 4) || starts("MM\0*", 4))
        return "TIFF";
    return "unknown";
}

// Gives a short reason for each result code of the package reader. Any other code reads "failed".
const char* ResultText(int result)
{
    switch (result) {
    case kPackageDamaged:
        return "not a seal package, or damaged";
    case kPackageBadPassword:
        return "wrong password";
    case kPackageNoImage:
        return "out of memory";
    case kPackageBadVersion:
        return "unsupported package version";
    case kPackageTooShort:
        return "too short for a seal package";
    default:
        return "failed";
    }
}

// Opens a package with the password and prints its names, serial, version, image size and image
// type.
int Show(const Arguments& a)
{
    if (!a.options.count("--password"))
        return Fail(kExitUsage, std::string("show needs --password\n") + kUsage);
    std::string error;
    UINT codePage = kDefaultCodePage;
    if (!CodePageOption(a, codePage, error))
        return Fail(kExitUsage, error);
    std::string password;
    if (!ToCodePage(a.options.at("--password"), CP_ACP, password))
        password.clear(); // no ANSI form: the reader refuses it as unusable

    std::string hostPath = Utf8(a.file);
    // The reader takes a Windows path, so the host path is mapped through Wine. The returned
    // buffer lives on the process heap and is freed there. If there is no mapping, the path stays
    // empty.
    WCHAR* dosPath = wine_get_dos_file_name(hostPath.c_str());
    std::u16string path = dosPath ? std::u16string(dosPath) : std::u16string();
    if (dosPath)
        HeapFree(GetProcessHeap(), 0, dosPath);

    std::vector<uint8_t> image;
    SealPackageHeader info;
    UINT message = 0;
    // Nothing is shown; the number of the message is all the tool needs.
    int result = OpenPackageFile(nullptr, path.c_str(), password.c_str(), codePage, image, info,
                                 kPackagePasswordMessages, nullptr, &message);
    if (result != kPackageOpened) {
        // For a damaged result carrying the cannot-read message, the host path is added to the
        // text. Otherwise the message text comes with the reason in parentheses, or the reason
        // alone when no message number was set.
        if (result == kPackageDamaged && message == kPackageMsgCannotRead)
            return Fail(kExitFailed, Utf8(CommonString(message).str()) + " (cannot read " + hostPath + ")");
        std::string text = message ? Utf8(CommonString(message).str()) + " (" + ResultText(result) + ")"
                                   : ResultText(result);
        return Fail(kExitFailed, text);
    }
    // The record is always in the version-2 layout: the file's own version
    // is read from the file.
    std::vector<uint8_t> bytes;
    uint32_t version = 0;
    // The version is read as a little-endian 32-bit number at bytes 8 to 11. For example, bytes 02
    // 00 00 00 print 2. A file that cannot be reread, or is shorter than 12 bytes, prints 0.
    if (ReadHostFile(hostPath, bytes) && bytes.size() >= 12)
        version = uint32_t(bytes[8]) | (uint32_t(bytes[9]) << 8) | (uint32_t(bytes[10]) << 16) |
                  (uint32_t(bytes[11]) << 24);
    std::u16string serial;
    // The serial is held as ANSI text, so it is turned back into UTF-16 through the system code
    // page, as Make wrote it.
    std::string ansiSerial = PackageSerial(info);
    SystemPackageTextRules().toUtf16(ansiSerial.data(), ansiSerial.size(), CP_ACP, serial);
    std::printf("seal name: %s\n", Utf8(PackageSealName(info)).c_str());
    std::printf("owner name: %s\n", Utf8(PackageOwnerName(info)).c_str());
    std::printf("serial: %s\n", Utf8(serial).c_str());
    std::printf("version: %u\n", version);
    std::printf("image size: %zu\n", image.size());
    std::printf("image type: %s\n", ImageKind(image));
    return kExitOk;
}

// With no arguments, the usage goes to stderr with the usage exit code. --help or -h prints it to
// stdout and succeeds. Each command allows only its own option names, so --image given to show is
// an unknown option.
int Run(const std::vector<std::u16string>& args)
{
    if (args.empty() || args[0] == u"--help" || args[0] == u"-h") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? kExitUsage : kExitOk;
    }
    Arguments parsed;
    std::string error;
    if (args[0] == u"make") {
        if (!Parse(args, {"--image", "--name", "--owner", "--serial", "--password", "--version", "--code-page"},
                   parsed, error))
            return Fail(kExitUsage, error + "\n" + kUsage);
        return Make(parsed);
    }
    if (args[0] == u"show") {
        if (!Parse(args, {"--password", "--code-page"}, parsed, error))
            return Fail(kExitUsage, error + "\n" + kUsage);
        return Show(parsed);
    }
    return Fail(kExitUsage, "unknown command " + Utf8(args[0]) + "\n" + kUsage);
}

} // namespace

int main()
{
    // Arguments are read as UTF-16 from the Windows command line rather than through main's
    // parameters.
    std::vector<std::u16string> args = tools::CommandLineArguments();
    // The messages come from the shared resource library beside the program.
    InitPlatform(GetModuleHandleW(nullptr), kDefaultCodePage, 1, 2052);
    // Run happens between InitPlatform and ReleasePlatform, so everything it calls finds the
    // platform set up.
    int code = Run(args);
    // stdout is flushed before the platform is released, so all printed output is written out
    // first.
    std::fflush(stdout);
    ReleasePlatform();
    return code;
}
