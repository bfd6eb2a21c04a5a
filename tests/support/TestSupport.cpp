/*
 * Host-side helpers for the tests: UTF-8/UTF-16 conversion, host paths turned into Windows paths
 * on the Z: drive, scratch folders made and removed with shell commands, whole-file reads and
 * writes through stdio, and shell commands run with stdout and stderr caught in files. The
 * captured stderr is split line by line so that Wine's own debug lines are kept apart from the
 * program's. SourceDir and BuildDir fall back to the current folder when their environment
 * variable is unset.
 */
#include "support/ZeloTest.h"

#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace zelotest {

std::string Narrow(const std::u16string& text)
{
    if (text.empty())
        return std::string();
    // The first call, with no buffer, only measures the length in bytes; the second fills a string
    // of exactly that size.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::u16string Widen(const std::string& text)
{
    if (text.empty())
        return std::u16string();
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

std::u16string WindowsPath(const std::string& hostPath)
{
    // "/tmp/a b" becomes u"Z:\\tmp\\a b"; a relative host path would give "Z:" followed by that
    // relative path.
    std::u16string path = u"Z:" + Widen(hostPath);
    for (auto& c : path)
        if (c == u'/')
            c = u'\\';
    return path;
}

ScratchDir::ScratchDir(const std::string& name)
{
    host_ = BuildDir() + "/scratch/" + name;
    // Removing the folder first means one left behind by an earlier run starts out empty again.
    RunHostCommand("rm -rf '" + host_ + "' && mkdir -p '" + host_ + "'");
}

ScratchDir::~ScratchDir()
{
    // Write permission is restored first because rm cannot remove the entries of a folder that
    // lacks it; chmod's errors are discarded.
    RunHostCommand("chmod -R u+w '" + host_ + "' 2>/dev/null; rm -rf '" + host_ + "'");
}

std::u16string ScratchDir::Path(const std::string& file) const
{
    return WindowsPath(file.empty() ? host_ : host_ + "/" + file);
}

std::vector<unsigned char> ReadHostFile(const std::string& hostPath)
{
    std::vector<unsigned char> bytes;
    FILE* f = fopen(hostPath.c_str(), "rb");
    if (!f)
        return bytes;
    // A file that cannot be opened gives an empty vector, just as an empty file does.
    unsigned char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(f);
    return bytes;
}

bool WriteHostFile(const std::string& hostPath, const std::vector<unsigned char>& bytes)
{
    FILE* f = fopen(hostPath.c_str(), "wb");
    if (!f)
        return false;
    // The result of fclose counts too, since buffered bytes may only be written out there.
    bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

int RunHostCommand(const std::string& command)
{
    // system returns a wait status; only a normal exit gives its exit code, and a signal or a
    // failed start gives -1.
    int rc = system(command.c_str());
    if (rc == -1)
        return -1;
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string HostRun::Describe() const
{
    return "command: " + command + "\nexit status: " + std::to_string(exitCode) + "\nstdout: " + out +
           "\nstderr: " + err + (wine.empty() ? std::string() : "\nWine: " + wine);
}

namespace {

// A line Wine's debug output wrote: "0123:err:channel:function ...".
bool IsWineDebugLine(const std::string& line)
{
    // "0123:err:..." passes: four hex digits, a colon at index 4, then one of the four kinds from
    // index 5. The size check keeps those indexes in range.
    if (line.size() < 6 || line[4] != ':')
        return false;
    for (int i = 0; i < 4; ++i)
        if (!isxdigit(static_cast<unsigned char>(line[i])))
            return false;
    for (const char* kind : {"err:", "trace:", "warn:", "fixme:"})
        if (line.compare(5, strlen(kind), kind) == 0)
            return true;
    return false;
}

} // namespace

HostRun RunCaptured(const std::string& command, const std::string& scratch)
{
    HostRun run;
    run.command = command;
    // Old output files are removed first so that a command that writes nothing cannot leave an
    // earlier run's text to be read back.
    const std::string out = scratch + "/launch.out", err = scratch + "/launch.err";
    std::remove(out.c_str());
    std::remove(err.c_str());
    // Wine's errors and DLL loads of every process the command starts come
    // out on stderr too; they are taken apart below.
    run.exitCode = RunHostCommand("{ export WINEDEBUG=-all,err+all,+loaddll\n" + command + "\n} > '" + out +
                                  "' 2> '" + err + "'");
    std::vector<unsigned char> bytes = ReadHostFile(out);
    run.out.assign(bytes.begin(), bytes.end());
    bytes = ReadHostFile(err);
    std::string all(bytes.begin(), bytes.end());
    // Each line keeps its newline, and a last line without one is still taken.
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\n', at);
        end = end == std::string::npos ? all.size() : end + 1;
        std::string line = all.substr(at, end - at);
        (IsWineDebugLine(line) ? run.wine : run.err) += line;
        at = end;
    }
    // Wine's lines do not count here: only a failing run with nothing on stdout and nothing on the
    // program's own stderr fails the test.
    if (run.exitCode != 0 && run.out.empty() && run.err.empty())
        ADD_FAILURE() << "the launch failed without a word, exit status " << run.exitCode << ": " << command
                      << "\nWine's account of it:\n"
                      << (run.wine.empty() ? std::string("(nothing: no process of Wine started)\n") : run.wine);
    return run;
}

std::string SourceDir()
{
    const char* dir = getenv("ZELO_SOURCE_DIR");
    return dir ? dir : ".";
}

std::string BuildDir()
{
    const char* dir = getenv("ZELO_BUILD_DIR");
    return dir ? dir : ".";
}

HMODULE ProductDll()
{
    // The static local is set on the first call only, so a failed load stays nullptr for every
    // later call.
    static HMODULE dll = LoadLibraryW(u"zeloole.dll");
    return dll;
}

} // namespace zelotest
