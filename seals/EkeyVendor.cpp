/*
 * Loads each vendor's libraries once per process under std::call_once, so concurrent first callers
 * wait for one load. A library is accepted only when every name in its table is exported. Then the
 * typed pointers the callers use are filled in. If the check fails, the modules are freed and the
 * getter returns null from then on, because call_once does not run again.
 */
#include "seals/EkeyVendor.h"

#include <mutex>

namespace {

// Always writes `out`, which becomes null when the name or the module is missing, and reports
// whether the name was found.
template <typename T> bool Resolve(HMODULE module, const char* name, T& out)
{
    FARPROC proc = module ? GetProcAddress(module, name) : nullptr;
    out = reinterpret_cast<T>(reinterpret_cast<void*>(proc));
    return proc != nullptr;
}

// Walks a list that ends with nullptr and checks only that each name exists. A null module fails
// at the first name. A list holding only the nullptr end would pass.
bool ResolveAll(HMODULE module, const char* const* names)
{
    for (; *names; ++names)
        if (!module || !GetProcAddress(module, *names))
            return false;
    return true;
}

// Each table ends with nullptr, which is where ResolveAll stops.
const char* const kHtApiFunctions[] = {
    "HSSetDevChgEvent", "HSListReaders",   "HSGetDevState",  "HSConnectDev",     "HSDisconnectDev",
    "HSReadLabel",      "HSWriteLabel",    "HSGetSerial",    "HSGetFreeSize",    "HSVerifyUserPin",
    "HSChangeUserPin",  "HSVerifySOPin",   "HSChangeSOPin",  "HSReWriteUserPin", "HSFormat",
    "HSErase",          "HSCreateFile",    "HSWriteFile",    "HSReadFile",       "HSDeleteFile",
    "HSGetFileSize",    "HSGetFileRight",  "HSHasFileExist", "HSSHA1",           "HSBeginTransaction",
    "HSEndTransaction", nullptr};
const char* const kHtActFunctions[] = {"HC_GetHWApp", nullptr};
const char* const kXcFunctions[] = {"XC_GetEkeyParam", "XC_BlankEkey",      "XC_FormatEkey",     "XC_ConnectEkey",
                                    "XC_DisconnectEkey", "XC_VerifyPin",    "XC_ChangePin",      "XC_UnlockPin",
                                    "XC_GetDevState",  "XC_CreateUserFile", "XC_WriteUserFile",  "XC_ReadUserFile",
                                    "XC_DeleteUserFile", nullptr};

} // namespace

const HtVendorLibrary* HtVendor()
{
    static HtVendorLibrary library;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] {
        HMODULE api = LoadLibraryW(u"HTCSPApi.dll");
        HMODULE act = LoadLibraryW(u"HTCSPAct.dll");
        // If either module is missing or lacks a name, both are freed. `loaded` stays false for
        // the rest of the process.
        if (!ResolveAll(api, kHtApiFunctions) || !ResolveAll(act, kHtActFunctions)) {
            if (api)
                FreeLibrary(api);
            if (act)
                FreeLibrary(act);
            return;
        }
        library.api = api;
        library.act = act;
        // Each name in this chain is also in the checked tables, so each lookup finds a function
        // that ResolveAll has already seen. The && chain stops at the first one that fails.
        loaded = Resolve(act, "HC_GetHWApp", library.getHwApp) && Resolve(api, "HSConnectDev", library.connect) &&
                 Resolve(api, "HSDisconnectDev", library.disconnect) &&
                 Resolve(api, "HSGetSerial", library.getSerial) &&
                 Resolve(api, "HSVerifyUserPin", library.verifyUserPin) &&
                 Resolve(api, "HSVerifySOPin", library.verifySoPin) &&
                 Resolve(api, "HSHasFileExist", library.hasFile) &&
                 Resolve(api, "HSGetFileSize", library.fileSize) && Resolve(api, "HSReadFile", library.readFile);
    });
    // Null until the one load has succeeded. Every caller afterwards shares the same static
    // library.
    return loaded ? &library : nullptr;
}

const XcVendorLibrary* XcVendor()
{
    static XcVendorLibrary library;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] {
        HMODULE module = LoadLibraryW(u"xcsp_eclib.dll");
        if (!ResolveAll(module, kXcFunctions)) {
            if (module)
                FreeLibrary(module);
            return;
        }
        library.library = module;
        // These names all appear in kXcFunctions, so they resolve once ResolveAll has passed.
        loaded = Resolve(module, "XC_GetEkeyParam", library.getParam) &&
                 Resolve(module, "XC_ConnectEkey", library.connect) &&
                 Resolve(module, "XC_DisconnectEkey", library.disconnect) &&
                 Resolve(module, "XC_VerifyPin", library.verifyPin) &&
                 Resolve(module, "XC_GetDevState", library.getDevState) &&
                 Resolve(module, "XC_CreateUserFile", library.createUserFile) &&
                 Resolve(module, "XC_ReadUserFile", library.readUserFile);
    });
    return loaded ? &library : nullptr;
}
