// USB keys for the tests: SoftHSM2 tokens in the build tree's private token
// folder, personalised with zelo-ekeyprov, read through the Windows-ABI
// stand-in modules of kinds 1 and 4, and the stand-in's control file that
// pulls a key out, locks its PIN or gives it a PIN pad.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace ekeytest {

// The stand-ins' folder, from the test environment.
inline std::string EkeyDir()
{
    const char* dir = getenv("ZELO_EKEY_DIR");
    return dir ? dir : "";
}

inline std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Sets what the key does (see testing/pkcs11/StandInModule.cpp); "" for a
// key that simply works.
inline void SetControl(const std::string& text)
{
    zelotest::WriteHostFile(EkeyDir() + "/control", std::vector<unsigned char>(text.begin(), text.end()));
}

// The PINs the key received, one "C_Login user PIN" line each.
inline std::string LoginLog()
{
    std::vector<unsigned char> bytes = zelotest::ReadHostFile(EkeyDir() + "/login.log");
    return std::string(bytes.begin(), bytes.end());
}

// No key at all: an empty token folder, no control, an empty login log.
inline void RemoveAllKeys()
{
    zelotest::RunHostCommand("rm -rf " + Quote(EkeyDir() + "/tokens") + " && mkdir -p " +
                             Quote(EkeyDir() + "/tokens") + " && rm -f " + Quote(EkeyDir() + "/login.log"));
    SetControl("");
}

// Personalises one more key; `records` are zelo-ekeyprov's record options.
// The key's serial, or "" (with a test failure) when the tool failed.
inline std::string AddKey(const std::string& label, const std::string& pin, const std::string& records,
                          const zelotest::ScratchDir& scratch)
{
    zelotest::HostRun run = zelotest::RunCaptured("cd " + Quote(scratch.HostPath()) + " && wine " +
                                                      Quote(EkeyDir() + "/zelo-ekeyprov.exe.so") + " --label " +
                                                      Quote(label) + " --so-pin 87654321 --pin " + Quote(pin) + " " +
                                                      records,
                                                  scratch.HostPath());
    if (run.exitCode != 0) {
        ADD_FAILURE() << run.Describe();
        return "";
    }
    std::string serial = run.out;
    while (!serial.empty() && (serial.back() == '\n' || serial.back() == '\r'))
        serial.pop_back();
    return serial;
}

} // namespace ekeytest
