// A test-only PKCS#11 module with the Windows ABI (32-bit CK_ULONG, one-byte
// packing, __cdecl) that forwards to SoftHSM2, standing in for a USB key
// vendor's module.  Never shipped.  Built once per EKEY kind under the
// kind's file name.
//
// Besides SoftHSM2's token it plays what a USB key does and SoftHSM2
// cannot, read from the control file named by ZELO_EKEY_CONTROL on every
// call (one word a line):
//   unplugged            no key is present
//   unplug-after-reads N the key is pulled out after N record reads
//   final-try            the token says the next wrong PIN is the last try
//   locked               the user PIN is locked
//   protected-path P     the key has a PIN pad that "types" P
//   no-wait-event        C_WaitForSlotEvent is not supported
//   show-blank           uninitialised tokens count as keys
//   slow-wait MS         C_WaitForSlotEvent takes MS milliseconds; its end
//                        and C_Finalize are logged
//   slow-read MS         every read of an object's values takes MS more
//                        milliseconds (a slow key)
// Each C_Login is logged with its PIN to the file named by ZELO_EKEY_LOG.
#include "testing/pkcs11/SoftHsmBridge.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "seals/EkeyPkcs11Abi.h"

namespace w = ekabi;

namespace {

// --- the key's behaviour --------------------------------------------------------------

struct Control {
    // Also set by CurrentControl once the read count reaches unplugAfterReads.
    bool unplugged = false;
    // -1 turns the read-count unplug off; 0 unplugs at once.
    long unplugAfterReads = -1;
    bool finalTry = false;
    bool locked = false;
    bool protectedPath = false;
    // The PIN used in place of the host's while protectedPath is set; it is empty if the line had
    // no argument.
    std::string padPin;
    bool noWaitEvent = false;
    bool showBlank = false;
    // Both delays are 0 when unset, and 0 means no delay.
    long slowWaitMs = 0;
    long slowReadMs = 0;
};

// Guards gLastControlText, gReads and gReported. CurrentControl takes this lock itself, and
// std::mutex is not recursive, so callers must read the control before they lock.
std::mutex gStateLock;
// The control text last seen. When the file's content changes the read count restarts at 0, so a
// newly written unplug-after-reads line counts only the reads made after it.
std::string gLastControlText;
long gReads = 0;
// Snapshotted by StandIn_Initialize, so keys present at that point raise no event.
std::map<CK_SLOT_ID, bool> gReported; // presence last reported by C_WaitForSlotEvent

// An unset variable or a missing file gives an empty string, which CurrentControl parses as all
// defaults. Delete sharing lets a test rewrite or remove the file while it is being read.
std::string ReadHostFile(const char* variable)
{
    const char* path = getenv(variable);
    std::string text;
    if (!path || !*path)
        return text;
    // The variable holds a host path; Wine maps the root to drive Z:.
    std::string windowsPath = std::string("Z:") + path;
    HANDLE file = CreateFileA(windowsPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return text;
    char buffer[4096];
    DWORD got = 0;
    // Reads until ReadFile fails or returns 0 bytes at end of file.
    while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got)
        text.append(buffer, got);
    CloseHandle(file);
    return text;
}

// Appends one line; it is dropped silently when the variable is unset or the file cannot be
// opened.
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

// Re-read on every call, so a test can change the key's behaviour between calls. Each line is
// split at its first space into a word and an argument. Unknown words are ignored, later lines
// override earlier ones, and atol reads a non-numeric argument as 0.
Control CurrentControl()
{
    std::string text = ReadHostFile("ZELO_EKEY_CONTROL");
    Control control;
    // Holding the lock from the reset to the final comparison keeps gReads from changing between
    // them.
    std::lock_guard<std::mutex> lock(gStateLock);
    if (text != gLastControlText) {
        gLastControlText = text;
        gReads = 0;
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        std::string word = line.substr(0, line.find(' '));
        std::string argument = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
        if (word == "unplugged")
            control.unplugged = true;
        else if (word == "unplug-after-reads")
            control.unplugAfterReads = atol(argument.c_str());
        else if (word == "final-try")
            control.finalTry = true;
        else if (word == "locked")
            control.locked = true;
        else if (word == "protected-path")
            control.protectedPath = true, control.padPin = argument;
        else if (word == "no-wait-event")
            control.noWaitEvent = true;
        else if (word == "show-blank")
            control.showBlank = true;
        else if (word == "slow-wait")
            control.slowWaitMs = atol(argument.c_str());
        else if (word == "slow-read")
            control.slowReadMs = atol(argument.c_str());
    }
    // Example: with "unplug-after-reads 2", the first two counted reads go through. Every call
    // after the second sees gReads 2 >= 2 and treats the key as unplugged.
    if (control.unplugAfterReads >= 0 && gReads >= control.unplugAfterReads)
        control.unplugged = true;
    return control;
}

// Called only by StandIn_GetAttributeValue, after a successful read of values.
void CountRead()
{
    std::lock_guard<std::mutex> lock(gStateLock);
    ++gReads;
}

CK_FUNCTION_LIST* H()
{
    return SoftHsm();
}

// PKCS#11 return values fit in 32 bits, so the truncation keeps them.
w::CK_RV Narrow(CK_RV rv)
{
    return static_cast<w::CK_RV>(rv);
}

// The native unavailable marker is mapped to the Windows ABI's own marker rather than cast; all
// other counts are truncated to 32 bits.
w::CK_ULONG NarrowCount(CK_ULONG value)
{
    return value == CK_UNAVAILABLE_INFORMATION ? w::kUnavailableInformation : static_cast<w::CK_ULONG>(value);
}

// Whether SoftHSM2's token in `slot` counts as a key plugged in.
bool KeyPresent(CK_SLOT_ID slot, const Control& control)
{
    // A failed token query counts as absent, and a blank token counts only with show-blank.
    if (control.unplugged)
        return false;
    CK_TOKEN_INFO info;
    if (H()->C_GetTokenInfo(slot, &info) != CKR_OK)
        return false;
    return control.showBlank || (info.flags & CKF_TOKEN_INITIALIZED);
}

// A session call while the key is out fails as a pulled-out device does.
bool Gone(const Control& control)
{
    // Covers unplug-after-reads too, since CurrentControl already sets unplugged once the count is
    // reached.
    return control.unplugged;
}

// These attributes hold a CK_ULONG, which is 4 bytes in the Windows ABI and 8 natively, so their
// values need widening and narrowing. Every other attribute has the same layout in both ABIs and
// passes through as is.
bool IsUlongAttribute(CK_ATTRIBUTE_TYPE type)
{
    switch (type) {
    case CKA_CLASS:
    case CKA_CERTIFICATE_TYPE:
    case CKA_CERTIFICATE_CATEGORY:
    case CKA_KEY_TYPE:
    case CKA_MODULUS_BITS:
    case CKA_PRIME_BITS:
    case CKA_SUB_PRIME_BITS:
    case CKA_VALUE_BITS:
    case CKA_VALUE_LEN:
    case CKA_KEY_GEN_MECHANISM:
    case CKA_HW_FEATURE_TYPE:
    case CKA_MECHANISM_TYPE:
        return true;
    default:
        return false;
    }
}

// A template in the native layout with room for widened CK_ULONG values.
struct NativeTemplate {
    // One native entry per caller entry, in the same order.
    std::vector<CK_ATTRIBUTE> attributes;
    // Holds the widened values. It is sized once in the constructor and never resized, so pointers
    // into it stay valid while the object lives, and the object must outlive the native call.
    std::vector<CK_ULONG> wide;

    NativeTemplate(const w::CK_ATTRIBUTE* in, w::CK_ULONG count) : attributes(count), wide(count)
    {
        for (w::CK_ULONG i = 0; i < count; ++i) {
            CK_ATTRIBUTE& out = attributes[i];
            out.type = in[i].type;
            // A 4-byte CK_ULONG value is widened: CKA_CLASS with value 3 becomes an 8-byte 3 in
            // wide[i]. A CK_ULONG attribute with any other length falls through unchanged.
            if (IsUlongAttribute(out.type) && in[i].pValue && in[i].ulValueLen == sizeof(w::CK_ULONG)) {
                uint32_t value = 0;
                std::memcpy(&value, in[i].pValue, sizeof(value));
                wide[i] = value;
                out.pValue = &wide[i];
                out.ulValueLen = sizeof(CK_ULONG);
            } else if (IsUlongAttribute(out.type) && !in[i].pValue) {
                out.pValue = nullptr;
                out.ulValueLen = 0;
            } else {
                // The caller's buffer is passed straight through, so SoftHSM2 writes into it
                // directly.
                out.pValue = in[i].pValue;
                out.ulValueLen = in[i].ulValueLen;
            }
        }
    }

    // Values and lengths back into the caller's template.
    void CopyBack(w::CK_ATTRIBUTE* out) const
    {
        for (size_t i = 0; i < attributes.size(); ++i) {
            const CK_ATTRIBUTE& in = attributes[i];
            // A returned CK_ULONG is written back into the caller's 4-byte buffer only when the
            // native call used wide[i]. Its length is reported as 4, also for length-only queries.
            if (IsUlongAttribute(in.type) && in.ulValueLen != CK_UNAVAILABLE_INFORMATION) {
                if (out[i].pValue && in.pValue == &wide[i])
                    *static_cast<uint32_t*>(out[i].pValue) = static_cast<uint32_t>(wide[i]);
                out[i].ulValueLen = sizeof(w::CK_ULONG);
            } else {
                // Byte-string lengths, including the unavailable marker, are narrowed; their
                // values are already in the caller's buffer.
                out[i].ulValueLen = NarrowCount(in.ulValueLen);
            }
        }
    }
};

// --- the functions ---------------------------------------------------------------------

w::CK_RV __cdecl StandIn_Initialize(void*)
{
    if (!H())
        return 0x5; // general error: SoftHSM2 is missing
    // The caller's arguments are not forwarded; SoftHSM2 is told it may use OS locking.
    CK_C_INITIALIZE_ARGS args = {};
    args.flags = CKF_OS_LOCKING_OK;
    CK_RV rv = H()->C_Initialize(&args);
    // The snapshot is taken only after a successful initialise. If SoftHSM2 was already
    // initialised, the earlier snapshot stays.
    if (rv == CKR_OK) {
        // Slot events count from here: the keys present now are no event.
        Control control = CurrentControl();
        CK_ULONG n = 0;
        std::vector<CK_SLOT_ID> all;
        // Two-call slot list: count first, then fill, then shrink to the count actually returned.
        // Slots are listed with or without a token.
        if (H()->C_GetSlotList(CK_FALSE, nullptr, &n) == CKR_OK) {
            all.resize(n);
            H()->C_GetSlotList(CK_FALSE, all.data(), &n);
            all.resize(n);
        }
        // The control was read before this lock, because CurrentControl takes the lock itself.
        std::lock_guard<std::mutex> lock(gStateLock);
        gReported.clear();
        for (CK_SLOT_ID slot : all)
            gReported[slot] = KeyPresent(slot, control);
    }
    return Narrow(rv);
}

w::CK_RV __cdecl StandIn_Finalize(void* reserved)
{
    // With slow-wait set, finalisation is logged, so a test can see whether it came before or
    // after the wait's end.
    if (CurrentControl().slowWaitMs)
        AppendLog("C_Finalize");
    return Narrow(H()->C_Finalize(reserved));
}

w::CK_RV __cdecl StandIn_GetInfo(w::CK_INFO* info)
{
    if (!info)
        return w::CK_RV(CKR_ARGUMENTS_BAD);
    // Fields are copied one by one because the two ABIs differ in packing and CK_ULONG width.
    CK_INFO native;
    CK_RV rv = H()->C_GetInfo(&native);
    if (rv == CKR_OK) {
        info->cryptokiVersion = {native.cryptokiVersion.major, native.cryptokiVersion.minor};
        std::memcpy(info->manufacturerID, native.manufacturerID, 32);
        info->flags = static_cast<w::CK_FLAGS>(native.flags);
        std::memcpy(info->libraryDescription, native.libraryDescription, 32);
        info->libraryVersion = {native.libraryVersion.major, native.libraryVersion.minor};
    }
    return Narrow(rv);
}

// Declared ahead because MakeList takes its address before the definition.
w::CK_RV __cdecl StandIn_GetFunctionList(w::CK_FUNCTION_LIST** list);

w::CK_RV __cdecl StandIn_GetSlotList(w::CK_BBOOL tokenPresent, w::CK_SLOT_ID* slots, w::CK_ULONG* count)
{
    if (!count)
        return w::CK_RV(CKR_ARGUMENTS_BAD);
    Control control = CurrentControl();
    CK_ULONG n = 0;
    // SoftHSM2 is always asked for every slot, and presence, including the control file's, is
    // decided here by KeyPresent. With tokenPresent false, every slot is returned.
    CK_RV rv = H()->C_GetSlotList(CK_FALSE, nullptr, &n);
    if (rv != CKR_OK)
        return Narrow(rv);
    std::vector<CK_SLOT_ID> all(n);
    rv = H()->C_GetSlotList(CK_FALSE, all.data(), &n);
    if (rv != CKR_OK)
        return Narrow(rv);
    all.resize(n);
    std::vector<CK_SLOT_ID> kept;
    for (CK_SLOT_ID slot : all)
        if (!tokenPresent || KeyPresent(slot, control))
            kept.push_back(slot);
    if (!slots) {
        *count = static_cast<w::CK_ULONG>(kept.size());
        return w::CK_RV(CKR_OK);
    }
    // Example: two kept slots and room for one give count 2 and CKR_BUFFER_TOO_SMALL, with nothing
    // written.
    if (*count < kept.size()) {
        *count = static_cast<w::CK_ULONG>(kept.size());
        return w::CK_RV(CKR_BUFFER_TOO_SMALL);
    }
    for (size_t i = 0; i < kept.size(); ++i)
        slots[i] = static_cast<w::CK_SLOT_ID>(kept[i]);
    *count = static_cast<w::CK_ULONG>(kept.size());
    return w::CK_RV(CKR_OK);
}

w::CK_RV __cdecl StandIn_GetSlotInfo(w::CK_SLOT_ID slot, w::CK_SLOT_INFO* info)
{
    if (!info)
        return w::CK_RV(CKR_ARGUMENTS_BAD);
    Control control = CurrentControl();
    CK_SLOT_INFO native;
    CK_RV rv = H()->C_GetSlotInfo(slot, &native);
    if (rv == CKR_OK) {
        std::memcpy(info->slotDescription, native.slotDescription, 64);
        std::memcpy(info->manufacturerID, native.manufacturerID, 32);
        info->flags = static_cast<w::CK_FLAGS>(native.flags);
        // An absent key clears only the token-present flag; the slot itself stays visible.
        if (!KeyPresent(slot, control))
            info->flags &= ~w::kSlotTokenPresent;
        info->hardwareVersion = {native.hardwareVersion.major, native.hardwareVersion.minor};
        info->firmwareVersion = {native.firmwareVersion.major, native.firmwareVersion.minor};
    }
    return Narrow(rv);
}

w::CK_RV __cdecl StandIn_GetTokenInfo(w::CK_SLOT_ID slot, w::CK_TOKEN_INFO* info)
{
    if (!info)
        return w::CK_RV(CKR_ARGUMENTS_BAD);
    Control control = CurrentControl();
    // Only the unplugged setting refuses here, so a blank token's information is returned even
    // without show-blank.
    if (control.unplugged)
        return w::CK_RV(CKR_TOKEN_NOT_PRESENT);
    CK_TOKEN_INFO n;
    CK_RV rv = H()->C_GetTokenInfo(slot, &n);
    if (rv != CKR_OK)
        return Narrow(rv);
    std::memcpy(info->label, n.label, 32);
    std::memcpy(info->manufacturerID, n.manufacturerID, 32);
    std::memcpy(info->model, n.model, 16);
    std::memcpy(info->serialNumber, n.serialNumber, 16);
    CK_FLAGS flags = n.flags;
    // Control-file flags are added to SoftHSM2's own flags and never clear any of them.
    if (control.finalTry)
        flags |= CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_COUNT_LOW;
    if (control.locked)
        flags |= CKF_USER_PIN_LOCKED;
    if (control.protectedPath)
        flags |= CKF_PROTECTED_AUTHENTICATION_PATH;
    info->flags = static_cast<w::CK_FLAGS>(flags);
    info->ulMaxSessionCount = NarrowCount(n.ulMaxSessionCount);
    info->ulSessionCount = NarrowCount(n.ulSessionCount);
    info->ulMaxRwSessionCount = NarrowCount(n.ulMaxRwSessionCount);
    info->ulRwSessionCount = NarrowCount(n.ulRwSessionCount);
    info->ulMaxPinLen = NarrowCount(n.ulMaxPinLen);
    info->ulMinPinLen = NarrowCount(n.ulMinPinLen);
    info->ulTotalPublicMemory = NarrowCount(n.ulTotalPublicMemory);
    info->ulFreePublicMemory = NarrowCount(n.ulFreePublicMemory);
    info->ulTotalPrivateMemory = NarrowCount(n.ulTotalPrivateMemory);
    info->ulFreePrivateMemory = NarrowCount(n.ulFreePrivateMemory);
    info->hardwareVersion = {n.hardwareVersion.major, n.hardwareVersion.minor};
    info->firmwareVersion = {n.firmwareVersion.major, n.firmwareVersion.minor};
    std::memcpy(info->utcTime, n.utcTime, 16);
    return w::CK_RV(CKR_OK);
}

w::CK_RV __cdecl StandIn_InitToken(w::CK_SLOT_ID slot, uint8_t* soPin, w::CK_ULONG soPinLen, uint8_t* label)
{
    // A straight pass-through: pointers are unchanged, the slot and length are widened, and the
    // control file has no effect.
    return Narrow(H()->C_InitToken(slot, soPin, soPinLen, label));
}

w::CK_RV __cdecl StandIn_InitPIN(w::CK_SESSION_HANDLE session, uint8_t* pin, w::CK_ULONG pinLen)
{
    return Narrow(H()->C_InitPIN(session, pin, pinLen));
}

w::CK_RV __cdecl StandIn_OpenSession(w::CK_SLOT_ID slot, w::CK_FLAGS flags, void* application, void*,
                                     w::CK_SESSION_HANDLE* session)
{
    if (!session)
        return w::CK_RV(CKR_ARGUMENTS_BAD);
    Control control = CurrentControl();
    // An unplugged key, or a blank token without show-blank, gets no session. The notification
    // callback is never passed on.
    if (!KeyPresent(slot, control))
        return w::CK_RV(CKR_TOKEN_NOT_PRESENT);
    CK_SESSION_HANDLE native = 0;
    CK_RV rv = H()->C_OpenSession(slot, flags, application, nullptr, &native);
    *session = static_cast<w::CK_SESSION_HANDLE>(native);
    return Narrow(rv);
}

w::CK_RV __cdecl StandIn_CloseSession(w::CK_SESSION_HANDLE session)
{
    // Not checked against the control file, so sessions can still be closed while the key is out.
    return Narrow(H()->C_CloseSession(session));
}

w::CK_RV __cdecl StandIn_GetSessionInfo(w::CK_SESSION_HANDLE session, w::CK_SESSION_INFO* info)
{
    if (!info)
        return w::CK_RV(CKR_ARGUMENTS_BAD);
    if (Gone(CurrentControl()))
        return w::CK_RV(CKR_DEVICE_REMOVED);
    CK_SESSION_INFO n;
    CK_RV rv = H()->C_GetSessionInfo(session, &n);
    if (rv == CKR_OK) {
        info->slotID = static_cast<w::CK_SLOT_ID>(n.slotID);
        info->state = static_cast<w::CK_ULONG>(n.state);
        info->flags = static_cast<w::CK_FLAGS>(n.flags);
        info->ulDeviceError = static_cast<w::CK_ULONG>(n.ulDeviceError);
    }
    return Narrow(rv);
}

w::CK_RV __cdecl StandIn_Login(w::CK_SESSION_HANDLE session, w::CK_USER_TYPE user, uint8_t* pin, w::CK_ULONG pinLen)
{
    Control control = CurrentControl();
    // Every attempt is logged before any check, including refused ones. A null PIN, as a PIN pad
    // sends, is logged as "(pad)", and any user type other than SO is logged as "user".
    std::string sent = pin ? std::string(reinterpret_cast<char*>(pin), pinLen) : std::string("(pad)");
    AppendLog(std::string("C_Login ") + (user == w::kUserSo ? "so " : "user ") + sent);
    if (Gone(control))
        return w::CK_RV(CKR_DEVICE_REMOVED);
    // Only the normal user is locked out; an SO login still goes through.
    if (control.locked && user == w::kUserNormal)
        return w::CK_RV(CKR_PIN_LOCKED);
    // Example: with "protected-path 1234", a call with a null PIN logs "C_Login user (pad)" and
    // logs in to SoftHSM2 with 1234.
    if (control.protectedPath) {
        if (pin) // a PIN pad takes no PIN from the host
            return w::CK_RV(CKR_ARGUMENTS_BAD);
        return Narrow(H()->C_Login(session, user, reinterpret_cast<CK_UTF8CHAR*>(&control.padPin[0]),
                                   control.padPin.size()));
    }
    return Narrow(H()->C_Login(session, user, pin, pinLen));
}

w::CK_RV __cdecl StandIn_Logout(w::CK_SESSION_HANDLE session)
{
    if (Gone(CurrentControl()))
        return w::CK_RV(CKR_DEVICE_REMOVED);
    return Narrow(H()->C_Logout(session));
}

w::CK_RV __cdecl StandIn_CreateObject(w::CK_SESSION_HANDLE session, w::CK_ATTRIBUTE* attributes, w::CK_ULONG count,
                                      w::CK_OBJECT_HANDLE* object)
{
    if (!object || (!attributes && count))
        return w::CK_RV(CKR_ARGUMENTS_BAD);
    if (Gone(CurrentControl()))
        return w::CK_RV(CKR_DEVICE_REMOVED);
    // CK_ULONG attributes such as CKA_CLASS reach SoftHSM2 at native width. Nothing is copied
    // back, since creating an object returns no attribute values.
    NativeTemplate t(attributes, count);
    CK_OBJECT_HANDLE native = 0;
    CK_RV rv = H()->C_CreateObject(session, t.attributes.data(), count, &native);
    *object = static_cast<w::CK_OBJECT_HANDLE>(native);
    return Narrow(rv);
}

w::CK_RV __cdecl StandIn_DestroyObject(w::CK_SESSION_HANDLE session, w::CK_OBJECT_HANDLE object)
{
    if (Gone(CurrentControl()))
        return w::CK_RV(CKR_DEVICE_REMOVED);
    return Narrow(H()->C_DestroyObject(session, object));
}

w::CK_RV __cdecl StandIn_GetAttributeValue(w::CK_SESSION_HANDLE session, w::CK_OBJECT_HANDLE object,
                                           w::CK_ATTRIBUTE* attributes, w::CK_ULONG count)
{
    if (!attributes && count)
        return w::CK_RV(CKR_ARGUMENTS_BAD);
    Control control = CurrentControl();
    if (Gone(control))
        return w::CK_RV(CKR_DEVICE_REMOVED);
    // The delay comes before the read and also applies to length-only queries.
    if (control.slowReadMs)
        Sleep(static_cast<DWORD>(control.slowReadMs));
    NativeTemplate t(attributes, count);
    CK_RV rv = H()->C_GetAttributeValue(session, object, t.attributes.data(), count);
    // Copied back whatever the result, so lengths and unavailable markers reach the caller on a
    // partial failure too.
    t.CopyBack(attributes);
    bool readValues = false;
    // A call counts as a read only when it succeeds and at least one buffer was given, so a length
    // query followed by a value fetch counts once.
    for (w::CK_ULONG i = 0; i < count; ++i)
        readValues = readValues || attributes[i].pValue;
    if (rv == CKR_OK && readValues)
        CountRead();
    return Narrow(rv);
}

w::CK_RV __cdecl StandIn_FindObjectsInit(w::CK_SESSION_HANDLE session, w::CK_ATTRIBUTE* attributes,
                                         w::CK_ULONG count)
{
    if (!attributes && count)
        return w::CK_RV(CKR_ARGUMENTS_BAD);
    if (Gone(CurrentControl()))
        return w::CK_RV(CKR_DEVICE_REMOVED);
    NativeTemplate t(attributes, count);
    return Narrow(H()->C_FindObjectsInit(session, t.attributes.data(), count));
}

w::CK_RV __cdecl StandIn_FindObjects(w::CK_SESSION_HANDLE session, w::CK_OBJECT_HANDLE* objects,
                                     w::CK_ULONG maxCount, w::CK_ULONG* count)
{
    if (!objects || !count)
        return w::CK_RV(CKR_ARGUMENTS_BAD);
    if (Gone(CurrentControl()))
        return w::CK_RV(CKR_DEVICE_REMOVED);
    // At least one element, so data() is valid even when maxCount is 0.
    std::vector<CK_OBJECT_HANDLE> native(maxCount ? maxCount : 1);
    CK_ULONG found = 0;
    CK_RV rv = H()->C_FindObjects(session, native.data(), maxCount, &found);
    for (CK_ULONG i = 0; i < found && i < maxCount; ++i)
        objects[i] = static_cast<w::CK_OBJECT_HANDLE>(native[i]);
    *count = static_cast<w::CK_ULONG>(found);
    return Narrow(rv);
}

w::CK_RV __cdecl StandIn_FindObjectsFinal(w::CK_SESSION_HANDLE session)
{
    // The search is ended in SoftHSM2 before the removal check, so an unplugged key still leaves
    // the session free for a new search.
    CK_RV rv = H()->C_FindObjectsFinal(session);
    if (Gone(CurrentControl()))
        return w::CK_RV(CKR_DEVICE_REMOVED);
    return Narrow(rv);
}

// Non-blocking only: reports the first slot whose key came or went since
// the last report.
w::CK_RV __cdecl StandIn_WaitForSlotEvent(w::CK_FLAGS flags, w::CK_SLOT_ID* slot, void*)
{
    if (!slot)
        return w::CK_RV(CKR_ARGUMENTS_BAD);
    Control control = CurrentControl();
    // The control is read again after the sleep, so a change written during it, such as
    // unplugging, is seen.
    if (control.slowWaitMs) {
        Sleep(static_cast<DWORD>(control.slowWaitMs));
        AppendLog("C_WaitForSlotEvent returned");
        control = CurrentControl();
    }
    if (control.noWaitEvent)
        return w::CK_RV(CKR_FUNCTION_NOT_SUPPORTED);
    // Blocking waits are refused.
    if (!(flags & w::kDontBlock))
        return w::CK_RV(CKR_FUNCTION_NOT_SUPPORTED);
    CK_ULONG n = 0;
    if (H()->C_GetSlotList(CK_FALSE, nullptr, &n) != CKR_OK)
        return w::CK_RV(CKR_GENERAL_ERROR);
    std::vector<CK_SLOT_ID> all(n);
    H()->C_GetSlotList(CK_FALSE, all.data(), &n);
    all.resize(n);
    std::lock_guard<std::mutex> lock(gStateLock);
    // Each call reports at most one slot: the first whose presence differs from gReported. It
    // records the new state, so the next call moves on. Example: two keys present at
    // initialisation, then "unplugged" is written. The first two calls each return one slot, and
    // the third returns CKR_NO_EVENT.
    for (CK_SLOT_ID s : all) {
        bool present = KeyPresent(s, control);
        auto known = gReported.find(s);
        if (known == gReported.end()) {
            gReported[s] = present; // a slot that was not there at the start
            continue;
        }
        if (known->second != present) {
            known->second = present;
            *slot = static_cast<w::CK_SLOT_ID>(s);
            return w::CK_RV(CKR_OK);
        }
    }
    return w::CK_RV(CKR_NO_EVENT);
}

w::CK_RV __cdecl StandIn_NotSupported()
{
    // Filler for every function-list entry not implemented here.
    return w::CK_RV(CKR_FUNCTION_NOT_SUPPORTED);
}

w::CK_FUNCTION_LIST MakeList()
{
    w::CK_FUNCTION_LIST list;
    // Treats the memory after the version field as 68 function pointers and fills each with
    // StandIn_NotSupported, so entries not assigned below refuse calls rather than stay
    // uninitialised.
    w::C_Unused_t* slots = reinterpret_cast<w::C_Unused_t*>(reinterpret_cast<uint8_t*>(&list) + sizeof(w::CK_VERSION));
    for (int i = 0; i < 68; ++i)
        slots[i] = StandIn_NotSupported;
    // Reports version 2.20, then overwrites the implemented entries.
    list.version = {2, 20};
    list.C_Initialize = StandIn_Initialize;
    list.C_Finalize = StandIn_Finalize;
    list.C_GetInfo = StandIn_GetInfo;
    list.C_GetFunctionList = StandIn_GetFunctionList;
    list.C_GetSlotList = StandIn_GetSlotList;
    list.C_GetSlotInfo = StandIn_GetSlotInfo;
    list.C_GetTokenInfo = StandIn_GetTokenInfo;
    list.C_InitToken = StandIn_InitToken;
    list.C_InitPIN = StandIn_InitPIN;
    list.C_OpenSession = StandIn_OpenSession;
    list.C_CloseSession = StandIn_CloseSession;
    list.C_GetSessionInfo = StandIn_GetSessionInfo;
    list.C_Login = StandIn_Login;
    list.C_Logout = StandIn_Logout;
    list.C_CreateObject = StandIn_CreateObject;
    list.C_DestroyObject = StandIn_DestroyObject;
    list.C_GetAttributeValue = StandIn_GetAttributeValue;
    list.C_FindObjectsInit = StandIn_FindObjectsInit;
    list.C_FindObjects = StandIn_FindObjects;
    list.C_FindObjectsFinal = StandIn_FindObjectsFinal;
    list.C_WaitForSlotEvent = StandIn_WaitForSlotEvent;
    return list;
}

// Built once during static initialisation; every caller gets a pointer to this one list.
w::CK_FUNCTION_LIST gList = MakeList();

w::CK_RV __cdecl StandIn_GetFunctionList(w::CK_FUNCTION_LIST** list)
{
    if (!list)
        return w::CK_RV(CKR_ARGUMENTS_BAD);
    *list = &gList;
    return w::CK_RV(CKR_OK);
}

} // namespace

// Exported C entry point with the same behaviour as StandIn_GetFunctionList.
extern "C" w::CK_RV __cdecl ZeloStandInGetFunctionList(w::CK_FUNCTION_LIST** list)
{
    return StandIn_GetFunctionList(list);
}

// The stand-in stays loaded for the life of the process once loaded (as
// many key drivers do): a Winelib library's C++ state does not survive
// being unloaded and loaded again.  The product's own load and free calls
// are unchanged by this.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*)
{
    if (reason == DLL_PROCESS_ATTACH) {
        HMODULE pinned = nullptr;
        // The module is found from its own address and pinned. The result is ignored, and DllMain
        // returns TRUE on every notification.
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           reinterpret_cast<LPCWSTR>(instance), &pinned);
    }
    return TRUE;
}
