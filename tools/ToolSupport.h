// Helpers shared by the command-line tools: exit codes, UTF-8 output,
// option parsing and whole-file reads and writes by host path.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tools {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

inline std::string Utf8(const std::u16string& text)
{
    if (text.empty())
        return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

// The program's arguments after its name, as UTF-16.
inline std::vector<std::u16string> CommandLineArguments()
{
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::u16string> args;
    for (int i = 1; argv && i < count; ++i)
        args.emplace_back(argv[i]);
    if (argv)
        LocalFree(argv);
    return args;
}

// What a word after the file names that does not start with "--" is.
enum class LooseWords {
    AsOption, // looked up like an option name (and refused as "unknown option")
    Collect,  // kept in order, as input names
    Refuse,   // refused as "unexpected argument"
};

// Parses args[from...]: each of `allowed` takes the next argument as its
// value, as it stands; each of `flags` takes none and reads as "1".  An
// option may be given once.  False with the message in `error`.
inline bool ParseOptions(const std::vector<std::u16string>& args, size_t from, const std::vector<std::string>& allowed,
                         const std::vector<std::string>& flags, LooseWords loose,
                         std::map<std::string, std::u16string>& options, std::vector<std::u16string>* words,
                         std::string& error)
{
    auto listed = [](const std::vector<std::string>& names, const std::string& name) {
        for (const std::string& n : names)
            if (n == name)
                return true;
        return false;
    };
    for (size_t i = from; i < args.size(); ++i) {
        if (loose != LooseWords::AsOption && (args[i].size() < 2 || args[i].compare(0, 2, u"--") != 0)) {
            if (loose == LooseWords::Refuse || !words) {
                error = "unexpected argument " + Utf8(args[i]);
                return false;
            }
            words->push_back(args[i]);
            continue;
        }
        std::string name = Utf8(args[i]);
        const bool flag = listed(flags, name);
        if (!flag && !listed(allowed, name)) {
            error = "unknown option " + name;
            return false;
        }
        if (!flag && i + 1 >= args.size()) {
            error = "option " + name + " needs a value";
            return false;
        }
        if (options.count(name)) {
            error = "option " + name + " is given twice";
            return false;
        }
        options[name] = flag ? std::u16string(u"1") : args[++i];
    }
    return true;
}

inline bool ReadHostFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    bytes.clear();
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long size = std::ftell(f);
        if (size > 0)
            bytes.reserve(static_cast<size_t>(size));
        std::fseek(f, 0, SEEK_SET);
    }
    uint8_t chunk[1 << 16];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Writes beside the target with `write` and renames, so that a failure
// leaves no partial file.  `write` gets the open FILE and returns success.
template <typename Writer>
bool WriteHostFileVia(const std::string& path, Writer write)
{
    std::string temporary = path + ".partial-" + std::to_string(getpid());
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f)
        return false;
    bool ok = write(f);
    ok = (std::fclose(f) == 0) && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    std::remove(temporary.c_str());
    return false;
}

inline bool WriteHostFileWhole(const std::string& path, const std::vector<uint8_t>& bytes)
{
    return WriteHostFileVia(path, [&](FILE* f) {
        return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    });
}

} // namespace tools
