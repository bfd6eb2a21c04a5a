// The key vendors' own libraries of kinds 1 ("HTCSPApi.dll" with
// "HTCSPAct.dll") and 2 ("xcsp_eclib.dll"): loaded on first use and accepted
// only when every function of the library resolves.  The calls this code
// makes are typed here; the rest are only resolved.
#pragma once

#include <windows.h>

#include <cstdint>

// Kind 1 ("HTCSPApi.dll", "HTCSPAct.dll").  Results: 0 success.
typedef DWORD(WINAPI* HC_GetHWApp_t)(DWORD reserved, const char* deviceName, DWORD* state);
typedef DWORD(WINAPI* HSConnectDev_t)(const char* deviceName, HANDLE* device);
typedef DWORD(WINAPI* HSDisconnectDev_t)(HANDLE device);
typedef DWORD(WINAPI* HSGetSerial_t)(HANDLE device, BYTE serial[8]);
typedef DWORD(WINAPI* HSVerifyPin_t)(HANDLE device, const char* pin, DWORD* retries);
typedef DWORD(WINAPI* HSHasFileExist_t)(HANDLE device, DWORD file);
typedef DWORD(WINAPI* HSGetFileSize_t)(HANDLE device, DWORD file, DWORD* size);
typedef DWORD(WINAPI* HSReadFile_t)(HANDLE device, DWORD file, DWORD offset, BYTE* buffer, DWORD length);

constexpr DWORD kHtLibraryMissing = 0x801000AD;
constexpr DWORD kHtBlankApplication = 0x80000000;

struct HtVendorLibrary {
    HMODULE api = nullptr;
    HMODULE act = nullptr;
    HC_GetHWApp_t getHwApp = nullptr;
    HSConnectDev_t connect = nullptr;
    HSDisconnectDev_t disconnect = nullptr;
    HSGetSerial_t getSerial = nullptr;
    HSVerifyPin_t verifyUserPin = nullptr;
    HSVerifyPin_t verifySoPin = nullptr;
    HSHasFileExist_t hasFile = nullptr;
    HSGetFileSize_t fileSize = nullptr;
    HSReadFile_t readFile = nullptr;
};

// Kind 2 ("xcsp_eclib.dll").  Results: 0 success.
typedef int(WINAPI* XC_GetEkeyParam_t)(int device, int parameter, BYTE* buffer, int* length);
typedef int(WINAPI* XC_ConnectEkey_t)(int position, int* device);
typedef int(WINAPI* XC_DisconnectEkey_t)(int device);
typedef int(WINAPI* XC_VerifyPin_t)(int device, const char* pin, int length, int pinType);
typedef int(WINAPI* XC_GetDevState_t)(char state[8]);
typedef int(WINAPI* XC_CreateUserFile_t)(int device, int file, int access, int size);
typedef int(WINAPI* XC_ReadUserFile_t)(int device, int file, BYTE* buffer, int* length);

constexpr int kXcLibraryMissing = 1;

struct XcVendorLibrary {
    HMODULE library = nullptr;
    XC_GetEkeyParam_t getParam = nullptr;
    XC_ConnectEkey_t connect = nullptr;
    XC_DisconnectEkey_t disconnect = nullptr;
    XC_VerifyPin_t verifyPin = nullptr;
    XC_GetDevState_t getDevState = nullptr;
    XC_CreateUserFile_t createUserFile = nullptr;
    XC_ReadUserFile_t readUserFile = nullptr;
};

// The process-wide library of each vendor, loaded on first use; null when a
// file is missing or lacks one of its functions (then every call reports
// the library's "missing" result).  The files stay loaded.
const HtVendorLibrary* HtVendor();
const XcVendorLibrary* XcVendor();
