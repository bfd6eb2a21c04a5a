#include "support/ZeloTest.h"

#include <cstdio>
#include <cstdlib>

namespace zelotest {

std::string Narrow(const std::u16string& text)
{
    if (text.empty())
        return std::string();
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
    std::u16string path = u"Z:" + Widen(hostPath);
    for (auto& c : path)
        if (c == u'/')
            c = u'\\';
    return path;
}

ScratchDir::ScratchDir(const std::string& name)
{
    host_ = BuildDir() + "/scratch/" + name;
    RunHostCommand("rm -rf '" + host_ + "' && mkdir -p '" + host_ + "'");
}

ScratchDir::~ScratchDir()
{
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
    bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

int RunHostCommand(const std::string& command)
{
    int rc = system(command.c_str());
    if (rc == -1)
        return -1;
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string HostRun::Describe() const
{
    return "command: " + command + "\nexit status: " + std::to_string(exitCode) + "\nstdout: " + out +
           "\nstderr: " + err;
}

HostRun RunCaptured(const std::string& command, const std::string& scratch)
{
    HostRun run;
    run.command = command;
    const std::string out = scratch + "/launch.out", err = scratch + "/launch.err";
    std::remove(out.c_str());
    std::remove(err.c_str());
    run.exitCode = RunHostCommand("{ " + command + "\n} > '" + out + "' 2> '" + err + "'");
    std::vector<unsigned char> bytes = ReadHostFile(out);
    run.out.assign(bytes.begin(), bytes.end());
    bytes = ReadHostFile(err);
    run.err.assign(bytes.begin(), bytes.end());
    if (run.exitCode != 0 && run.out.empty() && run.err.empty())
        ADD_FAILURE() << "the launch failed without a word, exit status " << run.exitCode << ": " << command;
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
    static HMODULE dll = LoadLibraryW(u"zeloole.dll");
    return dll;
}

} // namespace zelotest
