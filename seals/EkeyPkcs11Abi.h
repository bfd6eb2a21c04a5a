// PKCS#11 as a Windows module offers it: CK_ULONG is 32 bits, structures are
// packed to one byte, and every function is __cdecl (the Windows x64
// calling convention here).  Only the names this code uses are declared; the
// function list keeps every slot so that its layout is the module's.
#pragma once

#include <windows.h>

#include <cstdint>

namespace ekabi {

// CK_ULONG is 4 bytes, so every handle, count and flag below is 4 bytes wide. The sizes checked at
// the end depend on it.
typedef uint32_t CK_ULONG;
typedef CK_ULONG CK_RV;
typedef CK_ULONG CK_SLOT_ID;
typedef CK_ULONG CK_SESSION_HANDLE;
typedef CK_ULONG CK_OBJECT_HANDLE;
typedef CK_ULONG CK_FLAGS;
typedef CK_ULONG CK_USER_TYPE;
typedef CK_ULONG CK_ATTRIBUTE_TYPE;
typedef CK_ULONG CK_OBJECT_CLASS;
typedef CK_ULONG CK_MECHANISM_TYPE;
typedef uint8_t CK_BBOOL;

// All 32 bits set. PKCS#11 puts this value in a token counter the token does not report.
constexpr CK_ULONG kUnavailableInformation = 0xFFFFFFFFu;

// Flags and constants.
constexpr CK_FLAGS kSlotTokenPresent = 0x1;
constexpr CK_FLAGS kTokenLoginRequired = 0x4;
constexpr CK_FLAGS kTokenUserPinInitialized = 0x8;
constexpr CK_FLAGS kTokenProtectedAuthenticationPath = 0x100;
constexpr CK_FLAGS kTokenInitialized = 0x400;
constexpr CK_FLAGS kTokenUserPinFinalTry = 0x20000;
constexpr CK_FLAGS kTokenUserPinLocked = 0x40000;
constexpr CK_FLAGS kTokenSoPinFinalTry = 0x200000;
// kSessionSerial is always required in the C_OpenSession flags under PKCS#11. kSessionRw adds
// write access.
constexpr CK_FLAGS kSessionRw = 0x2;
constexpr CK_FLAGS kSessionSerial = 0x4;
// Passed to C_WaitForSlotEvent, it makes the call return at once instead of blocking until a slot
// changes.
constexpr CK_FLAGS kDontBlock = 0x1;
constexpr CK_USER_TYPE kUserSo = 0;
constexpr CK_USER_TYPE kUserNormal = 1;
// A data object holds application-defined bytes, found by label, application and object ID.
constexpr CK_OBJECT_CLASS kClassData = 0;
constexpr CK_ATTRIBUTE_TYPE kAttrClass = 0x0;
constexpr CK_ATTRIBUTE_TYPE kAttrToken = 0x1;
constexpr CK_ATTRIBUTE_TYPE kAttrPrivate = 0x2;
constexpr CK_ATTRIBUTE_TYPE kAttrLabel = 0x3;
constexpr CK_ATTRIBUTE_TYPE kAttrApplication = 0x10;
constexpr CK_ATTRIBUTE_TYPE kAttrValue = 0x11;
constexpr CK_ATTRIBUTE_TYPE kAttrObjectId = 0x12;

#pragma pack(push, 1)

struct CK_VERSION {
    uint8_t major;
    uint8_t minor;
};

// With one-byte packing, flags sits at offset 34, right after manufacturerID, and the structure is
// 72 bytes.
struct CK_INFO {
    CK_VERSION cryptokiVersion;
    uint8_t manufacturerID[32];
    CK_FLAGS flags;
    uint8_t libraryDescription[32];
    CK_VERSION libraryVersion;
};

// 64 + 32 + 4 + 2 + 2 = 104 bytes, which the static_assert below checks.
struct CK_SLOT_INFO {
    uint8_t slotDescription[64];
    uint8_t manufacturerID[32];
    CK_FLAGS flags;
    CK_VERSION hardwareVersion;
    CK_VERSION firmwareVersion;
};

// 96 bytes of text, then flags and ten counters (44 bytes), two versions (4 bytes) and the time
// (16 bytes), for 160 in all. Under PKCS#11 the text fields are padded with blanks and are not
// NUL-terminated.
struct CK_TOKEN_INFO {
    uint8_t label[32];
    uint8_t manufacturerID[32];
    uint8_t model[16];
    uint8_t serialNumber[16];
    CK_FLAGS flags;
    CK_ULONG ulMaxSessionCount;
    CK_ULONG ulSessionCount;
    CK_ULONG ulMaxRwSessionCount;
    CK_ULONG ulRwSessionCount;
    CK_ULONG ulMaxPinLen;
    CK_ULONG ulMinPinLen;
    CK_ULONG ulTotalPublicMemory;
    CK_ULONG ulFreePublicMemory;
    CK_ULONG ulTotalPrivateMemory;
    CK_ULONG ulFreePrivateMemory;
    CK_VERSION hardwareVersion;
    CK_VERSION firmwareVersion;
    uint8_t utcTime[16];
};

struct CK_SESSION_INFO {
    CK_SLOT_ID slotID;
    CK_ULONG state;
    CK_FLAGS flags;
    CK_ULONG ulDeviceError;
};

// The pointer sits at offset 4 without alignment, so on x64 the structure is 16 bytes. Under
// PKCS#11, a null pValue in C_GetAttributeValue asks only for the length in ulValueLen.
struct CK_ATTRIBUTE {
    CK_ATTRIBUTE_TYPE type;
    void* pValue;
    CK_ULONG ulValueLen;
};

// Same packed layout as CK_ATTRIBUTE: 4 bytes, a pointer, 4 bytes.
struct CK_MECHANISM {
    CK_MECHANISM_TYPE mechanism;
    void* pParameter;
    CK_ULONG ulParameterLen;
};

struct CK_MECHANISM_INFO {
    CK_ULONG ulMinKeySize;
    CK_ULONG ulMaxKeySize;
    CK_FLAGS flags;
};

// Declared ahead because C_GetFunctionList_t refers to it before its definition.
struct CK_FUNCTION_LIST;

typedef CK_RV(__cdecl* C_Initialize_t)(void* initArgs);
typedef CK_RV(__cdecl* C_Finalize_t)(void* reserved);
typedef CK_RV(__cdecl* C_GetInfo_t)(CK_INFO* info);
typedef CK_RV(__cdecl* C_GetFunctionList_t)(CK_FUNCTION_LIST** list);
typedef CK_RV(__cdecl* C_GetSlotList_t)(CK_BBOOL tokenPresent, CK_SLOT_ID* slots, CK_ULONG* count);
typedef CK_RV(__cdecl* C_GetSlotInfo_t)(CK_SLOT_ID slot, CK_SLOT_INFO* info);
typedef CK_RV(__cdecl* C_GetTokenInfo_t)(CK_SLOT_ID slot, CK_TOKEN_INFO* info);
typedef CK_RV(__cdecl* C_InitToken_t)(CK_SLOT_ID slot, uint8_t* soPin, CK_ULONG soPinLen, uint8_t* label);
typedef CK_RV(__cdecl* C_InitPIN_t)(CK_SESSION_HANDLE session, uint8_t* pin, CK_ULONG pinLen);
typedef CK_RV(__cdecl* C_OpenSession_t)(CK_SLOT_ID slot, CK_FLAGS flags, void* application, void* notify,
                                        CK_SESSION_HANDLE* session);
typedef CK_RV(__cdecl* C_CloseSession_t)(CK_SESSION_HANDLE session);
typedef CK_RV(__cdecl* C_GetSessionInfo_t)(CK_SESSION_HANDLE session, CK_SESSION_INFO* info);
typedef CK_RV(__cdecl* C_Login_t)(CK_SESSION_HANDLE session, CK_USER_TYPE user, uint8_t* pin, CK_ULONG pinLen);
typedef CK_RV(__cdecl* C_Logout_t)(CK_SESSION_HANDLE session);
typedef CK_RV(__cdecl* C_CreateObject_t)(CK_SESSION_HANDLE session, CK_ATTRIBUTE* attributes, CK_ULONG count,
                                         CK_OBJECT_HANDLE* object);
typedef CK_RV(__cdecl* C_DestroyObject_t)(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object);
typedef CK_RV(__cdecl* C_GetAttributeValue_t)(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                              CK_ATTRIBUTE* attributes, CK_ULONG count);
typedef CK_RV(__cdecl* C_FindObjectsInit_t)(CK_SESSION_HANDLE session, CK_ATTRIBUTE* attributes, CK_ULONG count);
typedef CK_RV(__cdecl* C_FindObjects_t)(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* objects, CK_ULONG maxCount,
                                        CK_ULONG* count);
typedef CK_RV(__cdecl* C_FindObjectsFinal_t)(CK_SESSION_HANDLE session);
typedef CK_RV(__cdecl* C_WaitForSlotEvent_t)(CK_FLAGS flags, CK_SLOT_ID* slot, void* reserved);
// Type for the slots never called. Only its pointer size matters, keeping later slots at their
// offsets.
typedef CK_RV(__cdecl* C_Unused_t)();

// The function list in the standard order of PKCS#11 2.x.
struct CK_FUNCTION_LIST {
    // Two bytes, so with packing every pointer after it starts at an odd offset such as 2, 10 and
    // 18 on x64.
    CK_VERSION version;
    C_Initialize_t C_Initialize;
    C_Finalize_t C_Finalize;
    C_GetInfo_t C_GetInfo;
    C_GetFunctionList_t C_GetFunctionList;
    C_GetSlotList_t C_GetSlotList;
    C_GetSlotInfo_t C_GetSlotInfo;
    C_GetTokenInfo_t C_GetTokenInfo;
    C_Unused_t C_GetMechanismList;
    C_Unused_t C_GetMechanismInfo;
    C_InitToken_t C_InitToken;
    C_InitPIN_t C_InitPIN;
    C_Unused_t C_SetPIN;
    C_OpenSession_t C_OpenSession;
    C_CloseSession_t C_CloseSession;
    C_Unused_t C_CloseAllSessions;
    C_GetSessionInfo_t C_GetSessionInfo;
    C_Unused_t C_GetOperationState;
    C_Unused_t C_SetOperationState;
    C_Login_t C_Login;
    C_Logout_t C_Logout;
    C_CreateObject_t C_CreateObject;
    C_Unused_t C_CopyObject;
    C_DestroyObject_t C_DestroyObject;
    C_Unused_t C_GetObjectSize;
    C_GetAttributeValue_t C_GetAttributeValue;
    C_Unused_t C_SetAttributeValue;
    C_FindObjectsInit_t C_FindObjectsInit;
    C_FindObjects_t C_FindObjects;
    C_FindObjectsFinal_t C_FindObjectsFinal;
    // 36 slots that are never called, kept so that the last three land where the module puts them.
    // C_WaitForSlotEvent is the 68th pointer, at offset 2 + 67 × 8 = 538 on x64.
    C_Unused_t cryptoAndKeys[36]; // C_EncryptInit .. C_GenerateRandom
    C_Unused_t C_GetFunctionStatus;
    C_Unused_t C_CancelFunction;
    C_WaitForSlotEvent_t C_WaitForSlotEvent;
};

#pragma pack(pop)

// Each assert stops the build if packing or CK_ULONG's width changes the layout the module
// expects.
static_assert(sizeof(CK_SLOT_INFO) == 104, "slot information, one-byte packing");
static_assert(sizeof(CK_TOKEN_INFO) == 160, "token information, one-byte packing");
// 16 bytes on x64 and 12 on 32-bit.
static_assert(sizeof(CK_ATTRIBUTE) == 4 + sizeof(void*) + 4, "attribute, one-byte packing");
// 29 named slots, 36 reserved and 3 more make 68; on x64 that is 2 + 544 = 546 bytes.
static_assert(sizeof(CK_FUNCTION_LIST) == 2 + 68 * sizeof(void*), "function list of 68 functions");

} // namespace ekabi

// The product's name for the function list (forward-declared in EkeyConnection.h).
struct EkeyFunctionList : ekabi::CK_FUNCTION_LIST {};
