/*
 * Runs wine's regsvr32 and reg tools on the host through RunCaptured and reads their results back.
 * QueryRegistry walks the output of reg query line by line. A line that starts with HKEY_ selects
 * the current subkey when it lies under the requested key. Indented lines below it are split on
 * runs of four spaces into a value name and "TYPE DATA".
 */
#include "support/ZeloTest.h"

#include "support/RegistryTools.h"

#include <sstream>

namespace zelotest {

HostRun RunRegsvr32(bool unregister, const std::string& scratch)
{
    return RunCaptured("wine regsvr32 " + std::string(unregister ? "/u " : "") + "'" + BuildDir() +
                           "/bin/zeloole.dll.so'",
                       scratch);
}

RegistryTree QueryRegistry(const std::string& key, const std::string& scratch)
{
    RegistryTree tree;
    HostRun run = RunCaptured("wine reg query '" + key + "' /s", scratch);
    tree.exitCode = run.exitCode;
    tree.text = run.out + run.err;
    std::istringstream lines(run.out);
    std::string line;
    std::string current;
    bool inTree = false;
    while (std::getline(lines, line)) {
        // Drops the carriage return left by CRLF line ends.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if (line.compare(0, 5, "HKEY_") == 0) {
            // Key lines name the full path; keep the part below `key`.
            std::string lowerLine = line, lowerKey = key;
            for (char& c : lowerLine)
                c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            for (char& c : lowerKey)
                c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            std::string prefix = "hkey_classes_root\\";
            std::string wanted = lowerKey.compare(0, 5, "hkcr\\") == 0 ? prefix + lowerKey.substr(5) : lowerKey;
            inTree = lowerLine.compare(0, wanted.size(), wanted) == 0;
            // Keeps what follows the requested key and its separating backslash. The key itself
            // yields "" because std::min clamps the start position to the line length.
            current = inTree ? line.substr(std::min(line.size(), wanted.size() + 1)) : std::string();
            // Touching the map entry makes keys that have no values still appear in tree.keys.
            if (inTree)
                tree.keys[current];
            continue;
        }
        if (!inTree || line.compare(0, 4, "    ") != 0)
            continue;
        // "    NAME    TYPE    DATA"
        std::string rest = line.substr(4);
        size_t a = rest.find("    ");
        if (a == std::string::npos)
            continue;
        std::string name = rest.substr(0, a);
        std::string typeAndData = rest.substr(a + 4);
        size_t b = typeAndData.find("    ");
        // "    Foo    REG_SZ    bar" gives name "Foo" and value "REG_SZ bar". A line with no
        // second separator keeps typeAndData whole.
        std::string value = b == std::string::npos ? typeAndData
                                                   : typeAndData.substr(0, b) + " " + typeAndData.substr(b + 4);
        tree.keys[current][name == "(Default)" ? std::string() : name] = value;
    }
    return tree;
}

std::string ProductDllWindowsPath()
{
    // The build path as seen through wine's Z: drive, with each slash turned into a backslash.
    std::string path = "Z:" + BuildDir() + "/bin/zeloole.dll";
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

} // namespace zelotest
