// SoftHSM2's own PKCS#11 interface (the native Linux ABI: 64-bit CK_ULONG,
// natural alignment, the System V calling convention), for the test-only
// stand-ins and the provisioning tool.  The header must not see _WIN32, or
// it packs its structures while CK_ULONG stays 8 bytes.
#pragma once

#include <windows.h>

#pragma push_macro("_WIN32")
#undef _WIN32
#include <p11-kit/pkcs11.h>
#pragma pop_macro("_WIN32")

#include <dlfcn.h>

// The path of SoftHSM2's module.
constexpr const char kSoftHsmModule[] = "/usr/lib/softhsm/libsofthsm2.so";

// SoftHSM2's function list, loaded once (null when the module is missing).
inline CK_FUNCTION_LIST* SoftHsm()
{
    static CK_FUNCTION_LIST* list = [] {
        CK_FUNCTION_LIST* functions = nullptr;
        void* module = dlopen(kSoftHsmModule, RTLD_NOW | RTLD_LOCAL);
        if (!module)
            return functions;
        auto get = reinterpret_cast<CK_RV (*)(CK_FUNCTION_LIST**)>(dlsym(module, "C_GetFunctionList"));
        if (!get || get(&functions) != CKR_OK)
            functions = nullptr;
        return functions;
    }();
    return list;
}
