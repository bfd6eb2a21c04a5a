// Helpers shared by the tests: paths, temporary folders, the built DLL.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace zelotest {

// UTF-16 <-> UTF-8 for messages and host paths.
std::string Narrow(const std::u16string& text);
std::u16string Widen(const std::string& text);

// The Windows path (Z:\...) of a host path.
std::u16string WindowsPath(const std::string& hostPath);

// A fresh empty folder under the build tree; removed by the destructor.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name);
    ~ScratchDir();
    const std::string& HostPath() const { return host_; }
    std::u16string Path(const std::string& file = std::string()) const;
    std::string HostFile(const std::string& file) const { return host_ + "/" + file; }

private:
    std::string host_;
};

std::vector<unsigned char> ReadHostFile(const std::string& hostPath);
bool WriteHostFile(const std::string& hostPath, const std::vector<unsigned char>& bytes);

// Runs a host command (through /bin/sh); returns its exit status.
int RunHostCommand(const std::string& command);

// A program run from the host shell: the command, its exit status (-1 when
// it did not exit) and what it wrote to stdout and to stderr.
struct HostRun {
    std::string command;
    int exitCode = -1;
    std::string out;
    std::string err;
    // What Wine itself said about the run (its error channel and the DLLs
    // the process loaded), kept apart from the program's own stderr.
    std::string wine;
    // The whole run, for failure messages.
    std::string Describe() const;
};

// Runs `command` through /bin/sh, its stdout and stderr caught apart in
// files of the folder `scratch` (a host path).  Every program the tests
// launch says why it fails, so a run that fails and prints nothing never
// got to run its code: that fails the current test, with the exit status
// and Wine's own account of the launch (its errors and the DLLs loaded,
// which show how far the process got).  A command is launched once.
HostRun RunCaptured(const std::string& command, const std::string& scratch);

// The source and build folders, from the test environment.
std::string SourceDir();
std::string BuildDir();

// The built product DLL, loaded once per test program.
HMODULE ProductDll();

} // namespace zelotest
