// The product DLL registered the way a user registers it (wine regsvr32)
// and the registry read back the way a user reads it (wine reg query).
#pragma once

#include <map>
#include <string>

#include "support/TestSupport.h"

namespace zelotest {

// regsvr32 on the built DLL (`unregister`: regsvr32 /u).
HostRun RunRegsvr32(bool unregister, const std::string& scratch);

// One key tree as `reg query KEY /s` prints it: key path (below the root
// given, "" for the key itself) -> value name ("" for the default value)
// -> "TYPE DATA".  exitCode is reg's (1 when the key does not exist).
struct RegistryTree {
    int exitCode = -1;
    std::map<std::string, std::map<std::string, std::string>> keys;
    std::string text; // what reg printed, for failure messages
};
RegistryTree QueryRegistry(const std::string& key, const std::string& scratch);

// The built DLL as InprocServer32 names it: Z:\...\bin\zeloole.dll.
std::string ProductDllWindowsPath();

} // namespace zelotest
