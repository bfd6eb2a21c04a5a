// Test-only stand-ins for the key vendors' libraries of kind 1
// ("HTCSPApi.dll" and "HTCSPAct.dll") and kind 2 ("xcsp_eclib.dll"); this
// one source is built as all three, each exporting its own functions, over
// the same SoftHSM2 tokens as the PKCS#11 stand-in.  Never shipped.  A device is a
// slot found by its description; a "file" is the data object whose object
// id is the file number.  Only what the product calls does something; every
// other function of the libraries reports an error.  Each PIN check is
// logged to ZELO_EKEY_LOG as "HSVerifyUserPin PIN" or "XC_VerifyPin PIN".
#include "testing/pkcs11/SoftHsmBridge.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Failure code for every HC_ and HS function and for HtStandInUnsupported; success is 0. The XC_
// functions use 1 for failure instead.
constexpr DWORD kFailed = 0x80100001;

// One open connection: the read-write session on a slot, plus the slot itself for token queries.
// Kind 1 hands out the Device pointer itself as the HANDLE; kind 2 hands out a 1-based index into
// the table reached through XcDevices.
struct Device {
    CK_SESSION_HANDLE session;
    CK_SLOT_ID slot;
};

// The path in ZELO_EKEY_LOG is a host path, reached under Wine's drive Z:. OPEN_ALWAYS creates the
// file on first use, and FILE_APPEND_DATA puts each line at the end. An unset variable or a file
// that cannot be opened drops the line silently, and the write result is ignored.
void AppendLog(const std::string& line)
{
    const char* path = getenv("ZELO_EKEY_LOG");
    if (!path || !*path)
        return;
    std::string windowsPath = std::string("Z:") + path;
    HANDLE file = CreateFileA(windowsPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// Returns a reference to the pointer so that XC_ConnectEkey can point it at its table. It stays
// null until the first successful connect, so any lookup before that finds no device.
std::vector<Device*>*& XcDevices()
{
    static std::vector<Device*>* devices = nullptr;
    return devices;
}

// Handles are 1-based, so handle 2 gives entry 1. Zero, negative or past-the-end handles give
// null. So does a disconnected handle, whose entry XC_DisconnectEkey sets to null.
Device* XcDevice(int handle)
{
    std::vector<Device*>* devices = XcDevices();
    if (!devices || handle < 1 || static_cast<size_t>(handle) > devices->size())
        return nullptr;
    return (*devices)[handle - 1];
}

// Initialises SoftHSM2 on every call. A library that is already initialised counts as ready, so
// repeat calls are harmless. Returns false when the module could not be loaded.
bool Ready()
{
    if (!SoftHsm())
        return false;
    CK_RV rv = SoftHsm()->C_Initialize(nullptr);
    return rv == CKR_OK || rv == CKR_CRYPTOKI_ALREADY_INITIALIZED;
}

// strnlen stops at a NUL or after `size` bytes, so an unterminated fixed-width field is not
// overrun. Trailing blanks are then dropped: "Key A" followed by 59 spaces becomes "Key A".
std::string Trimmed(const char* text, size_t size)
{
    std::string out(text, strnlen(text, size));
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The slot whose description is `name` (blank padding aside).
bool FindSlot(const char* name, CK_SLOT_ID& found)
{
    // The wanted name and each description are trimmed the same way, so a padded or a
    // NUL-terminated name both match. Only slots with a token are listed, at most 64. If the list
    // call fails, nothing is found. The first matching slot wins.
    if (!name || !Ready())
        return false;
    std::string wanted = Trimmed(name, 64);
    CK_SLOT_ID slots[64];
    CK_ULONG count = 64;
    if (SoftHsm()->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK)
        return false;
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_SLOT_INFO info;
        if (SoftHsm()->C_GetSlotInfo(slots[i], &info) == CKR_OK &&
            Trimmed(reinterpret_cast<char*>(info.slotDescription), 64) == wanted) {
            found = slots[i];
            return true;
        }
    }
    return false;
}

// The object id is the file number as four little-endian bytes: file 0x0102 searches for id 02 01
// 00 00. Up to two matches are fetched so that a duplicate id is seen; anything other than exactly
// one match counts as no file. Once started, the search is finalised before the result is checked.
bool FindFile(Device* device, DWORD number, CK_OBJECT_HANDLE& object)
{
    if (!device)
        return false;
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    uint8_t id[4] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                     static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
    CK_ATTRIBUTE search[] = {{CKA_CLASS, &dataClass, sizeof(dataClass)}, {CKA_OBJECT_ID, id, sizeof(id)}};
    if (SoftHsm()->C_FindObjectsInit(device->session, search, 2) != CKR_OK)
        return false;
    CK_OBJECT_HANDLE objects[2];
    CK_ULONG found = 0;
    CK_RV rv = SoftHsm()->C_FindObjects(device->session, objects, 2, &found);
    SoftHsm()->C_FindObjectsFinal(device->session);
    if (rv != CKR_OK || found != 1)
        return false;
    object = objects[0];
    return true;
}

// Two-call read of CKA_VALUE. The first call, with a null buffer, gets the length; the vector is
// sized to it and the second call fills it.
bool ReadValue(Device* device, DWORD number, std::vector<uint8_t>& bytes)
{
    CK_OBJECT_HANDLE object;
    if (!FindFile(device, number, object))
        return false;
    CK_ATTRIBUTE value = {CKA_VALUE, nullptr, 0};
    if (SoftHsm()->C_GetAttributeValue(device->session, object, &value, 1) != CKR_OK)
        return false;
    bytes.resize(value.ulValueLen);
    value.pValue = bytes.data();
    return SoftHsm()->C_GetAttributeValue(device->session, object, &value, 1) == CKR_OK;
}

// Shared by both kind-1 PIN checks. The attempt is logged before any check, so a null device or
// PIN is still recorded, with "(null)" for a missing PIN. A session that is already logged in
// counts as success.
DWORD VerifyPin(HANDLE handle, const char* pin, DWORD* retries, CK_USER_TYPE user, const char* what)
{
    Device* device = static_cast<Device*>(handle);
    AppendLog(std::string(what) + " " + (pin ? pin : "(null)"));
    if (!device || !pin)
        return kFailed;
    CK_RV rv = SoftHsm()->C_Login(device->session, user, reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(pin)),
                                  strlen(pin));
    // Writes one of two fixed counts, chosen only by whether this login returned CKR_OK; the count
    // does not come from the token.
    if (retries)
        *retries = rv == CKR_OK ? 10 : 9;
    return rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN ? 0 : kFailed;
}

} // namespace

extern "C" {

// The first argument is ignored. *state is 0 for an initialised token and has only its top bit set
// for a blank one. A missing state pointer or an unknown device name fails.
DWORD WINAPI HC_GetHWApp(DWORD, const char* deviceName, DWORD* state)
{
    CK_SLOT_ID slot;
    if (!state || !FindSlot(deviceName, slot))
        return kFailed;
    CK_TOKEN_INFO info;
    if (SoftHsm()->C_GetTokenInfo(slot, &info) != CKR_OK)
        return kFailed;
    *state = (info.flags & CKF_TOKEN_INITIALIZED) ? 0 : 0x80000000;
    return 0;
}

// The HANDLE is a heap Device owned by the caller until HSDisconnectDev. Nothing else records it,
// so a handle that is never released keeps its session open.
DWORD WINAPI HSConnectDev(const char* deviceName, HANDLE* handle)
{
    CK_SLOT_ID slot;
    if (!handle || !FindSlot(deviceName, slot))
        return kFailed;
    CK_SESSION_HANDLE session;
    if (SoftHsm()->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session) != CKR_OK)
        return kFailed;
    *handle = new Device{session, slot};
    return 0;
}

// Logout comes first and its result is ignored, so a session that never logged in is fine. The
// session is then closed and the Device freed, so the handle must not be used again.
DWORD WINAPI HSDisconnectDev(HANDLE handle)
{
    Device* device = static_cast<Device*>(handle);
    if (!device)
        return kFailed;
    SoftHsm()->C_Logout(device->session);
    SoftHsm()->C_CloseSession(device->session);
    delete device;
    return 0;
}

// The token's 16-character serial is read as eight hexadecimal pairs: "0123456789ABCDEF" becomes
// bytes 01 23 45 67 89 AB CD EF. strtoul stops at the first non-hex character, so a pair such as
// "G1" gives 0.
DWORD WINAPI HSGetSerial(HANDLE handle, BYTE serial[8])
{
    Device* device = static_cast<Device*>(handle);
    CK_TOKEN_INFO info;
    if (!device || !serial || SoftHsm()->C_GetTokenInfo(device->slot, &info) != CKR_OK)
        return kFailed;
    for (int i = 0; i < 8; ++i) {
        char pair[3] = {static_cast<char>(info.serialNumber[2 * i]), static_cast<char>(info.serialNumber[2 * i + 1]),
                        0};
        serial[i] = static_cast<BYTE>(strtoul(pair, nullptr, 16));
    }
    return 0;
}

DWORD WINAPI HSVerifyUserPin(HANDLE handle, const char* pin, DWORD* retries)
{
    return VerifyPin(handle, pin, retries, CKU_USER, "HSVerifyUserPin");
}

DWORD WINAPI HSVerifySOPin(HANDLE handle, const char* pin, DWORD* retries)
{
    return VerifyPin(handle, pin, retries, CKU_SO, "HSVerifySOPin");
}

DWORD WINAPI HSHasFileExist(HANDLE handle, DWORD file)
{
    CK_OBJECT_HANDLE object;
    return FindFile(static_cast<Device*>(handle), file, object) ? 0 : kFailed;
}

// The whole value is fetched just to learn its length.
DWORD WINAPI HSGetFileSize(HANDLE handle, DWORD file, DWORD* size)
{
    std::vector<uint8_t> bytes;
    if (!size || !ReadValue(static_cast<Device*>(handle), file, bytes))
        return kFailed;
    *size = static_cast<DWORD>(bytes.size());
    return 0;
}

// The whole value is fetched on every call, and the requested window must lie inside it. Testing
// offset first keeps bytes.size() - offset from wrapping. With a 10-byte value, offset 4 with
// length 6 succeeds and length 7 fails; there is no partial read.
DWORD WINAPI HSReadFile(HANDLE handle, DWORD file, DWORD offset, BYTE* buffer, DWORD length)
{
    std::vector<uint8_t> bytes;
    if (!buffer || !ReadValue(static_cast<Device*>(handle), file, bytes) || offset > bytes.size() ||
        length > bytes.size() - offset)
        return kFailed;
    std::memcpy(buffer, bytes.data() + offset, length);
    return 0;
}

// Kind 2: a device is a position 0..7 in the list of slots with a key.
std::vector<CK_SLOT_ID> KeySlots()
{
    std::vector<CK_SLOT_ID> keys;
    CK_SLOT_ID slots[64];
    CK_ULONG count = 64;
    if (!Ready() || SoftHsm()->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK)
        return keys;
    for (CK_ULONG i = 0; i < count && keys.size() < 8; ++i) {
        CK_TOKEN_INFO info;
        if (SoftHsm()->C_GetTokenInfo(slots[i], &info) == CKR_OK && (info.flags & CKF_TOKEN_INITIALIZED))
            keys.push_back(slots[i]);
    }
    return keys;
}

// Writes exactly eight characters with no terminator, a '1' for each occupied position: three keys
// give "11100000".
int WINAPI XC_GetDevState(char state[8])
{
    if (!state)
        return 1;
    std::vector<CK_SLOT_ID> keys = KeySlots();
    for (size_t i = 0; i < 8; ++i)
        state[i] = i < keys.size() ? '1' : '0';
    return 0;
}

// The position is checked against a freshly built KeySlots list. Handles are never reused: each
// connect appends, so the first returns 1 and the second 2, even after a disconnect.
int WINAPI XC_ConnectEkey(int position, int* device)
{
    std::vector<CK_SLOT_ID> keys = KeySlots();
    if (!device || position < 0 || static_cast<size_t>(position) >= keys.size())
        return 1;
    CK_SESSION_HANDLE session;
    if (SoftHsm()->C_OpenSession(keys[position], CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session) !=
        CKR_OK)
        return 1;
    // The handle is an index into a table of open devices.
    static std::vector<Device*> open;
    open.push_back(new Device{session, keys[position]});
    *device = static_cast<int>(open.size());
    // Always points at the same static table, so repeating this on later connects changes nothing.
    XcDevices() = &open;
    return 0;
}

// The table entry is nulled as well as the Device deleted, so a later call with the same handle
// finds no device.
int WINAPI XC_DisconnectEkey(int device)
{
    Device* d = XcDevice(device);
    if (!d)
        return 1;
    SoftHsm()->C_Logout(d->session);
    SoftHsm()->C_CloseSession(d->session);
    (*XcDevices())[device - 1] = nullptr;
    delete d;
    return 0;
}

// The PIN is exactly `length` bytes, not a NUL-terminated string, and is logged before any check.
// pinType 1 logs in as SO and any other value as the normal user. An empty PIN or an unknown
// device fails.
int WINAPI XC_VerifyPin(int device, const char* pin, int length, int pinType)
{
    std::string given = pin && length > 0 ? std::string(pin, static_cast<size_t>(length)) : std::string();
    AppendLog("XC_VerifyPin " + given);
    Device* d = XcDevice(device);
    if (!d || given.empty())
        return 1;
    CK_RV rv = SoftHsm()->C_Login(d->session, pinType == 1 ? CKU_SO : CKU_USER,
                                  reinterpret_cast<CK_UTF8CHAR*>(&given[0]), given.size());
    return rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN ? 0 : 1;
}

// *length holds the buffer size on entry and the bytes written on success. Parameter 3 needs room
// for 17 bytes, the 16-byte serial plus a NUL, and reports length 16. Any other parameter, or a
// buffer too small, fails.
int WINAPI XC_GetEkeyParam(int device, int parameter, BYTE* buffer, int* length)
{
    Device* d = XcDevice(device);
    CK_TOKEN_INFO info;
    if (!d || !buffer || !length || SoftHsm()->C_GetTokenInfo(d->slot, &info) != CKR_OK)
        return 1;
    if (parameter == 3 && *length >= 17) { // the serial
        std::memcpy(buffer, info.serialNumber, 16);
        buffer[16] = 0;
        *length = 16;
        return 0;
    }
    if (parameter == 6 && *length >= 1) { // state: bit 0 set on a blank key
        buffer[0] = (info.flags & CKF_TOKEN_INITIALIZED) ? 0 : 1;
        *length = 1;
        return 0;
    }
    return 1;
}

// "Creating" a file that exists opens it; one that does not exist fails
// (the stand-in never creates).
int WINAPI XC_CreateUserFile(int device, int file, int, int)
{
    // The last two arguments are ignored.
    CK_OBJECT_HANDLE object;
    return FindFile(XcDevice(device), static_cast<DWORD>(file), object) ? 0 : 1;
}

// *length gives the buffer size on entry and the file size on success. A file larger than the
// buffer fails with nothing copied.
int WINAPI XC_ReadUserFile(int device, int file, BYTE* buffer, int* length)
{
    std::vector<uint8_t> bytes;
    if (!buffer || !length || !ReadValue(XcDevice(device), static_cast<DWORD>(file), bytes) ||
        bytes.size() > static_cast<size_t>(*length))
        return 1;
    std::memcpy(buffer, bytes.data(), bytes.size());
    *length = static_cast<int>(bytes.size());
    return 0;
}

// Kind 2's refusal, returning its failure code 1.
int WINAPI XcStandInUnsupported()
{
    return 1;
}

// The rest of the libraries' functions: present, and refusing.
DWORD WINAPI HtStandInUnsupported()
{
    return kFailed;
}

} // extern "C"
