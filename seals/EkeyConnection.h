// USB keys (EKEY): the table of kinds, the kind's PKCS#11 module seen through
// its Windows ABI, the vendor libraries of kinds 1 and 2, one connection to
// a key with its operations, the connect procedure the EKEY selection dialog
// runs for the device the user picked, and the device watcher.
//
// Every operation returns an EkeyResult; the dialogs and the seal
// preparation turn it into the numbers or messages they need.  A PIN is sent
// to a key only when a caller passes one: nothing here keeps or invents a
// PIN, and a failed login is never repeated.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "seals/KeyRecords.h"

// ---------------------------------------------------------------------------
// Kinds

constexpr int kEkeyKindFirst = 1;
constexpr int kEkeyKindLast = 7;
constexpr int kEkeyKindEnd = 8; // ends the table

struct EkeyKindInfo {
    int kind;
    const WCHAR* moduleFile;  // the PKCS#11 module, loaded by its file name
    const char* kindName;     // "ZELO_HT_EKEY", ...
    bool hasVendorLibrary;    // kinds 1 and 2
    bool keepsModuleLoaded;   // kinds 1 and 2: the module file is never freed
};

// The row of `kind`, or null for a kind outside 1..7.
const EkeyKindInfo* FindEkeyKind(int kind);

// Whether the PKCS#11 module file of `kind` is where loading it by name
// would find it (nothing is loaded).
bool EkeyModuleInstalled(int kind);

// The key kind the "EKEY盖章" command reads.
constexpr int kMenuEkeyKind = 1;

// ---------------------------------------------------------------------------
// Results

enum class EkeyResult {
    Ok = 0,
    BadArgument,     // a null buffer, an index out of range, no device selected
    NoModule,        // the kind has no module, or its file did not load or lacks C_GetFunctionList
    ModuleFailed,    // a PKCS#11 call failed (the module's last result says which)
    NoDevice,        // no key present, or the selected one is gone
    NoSession,       // the operation needs an open session / vendor connection
    NoVendorLibrary, // the kind has no vendor library, or it did not load completely
    VendorFailed,    // a vendor library call failed
    WrongPin,        // the key refused the PIN
    PinLocked,       // the key refused the PIN and locked it
    BlankKey,        // the key is not initialised
    NotFound,        // the record is not on the key
    Damaged,         // a record has the wrong size, too many copies, a wrong magic or fails its check
    AlreadyRunning,  // StartWatching while a watcher runs
};

// PKCS#11 return values the connection itself stores as the last result.
constexpr unsigned long kCkrOk = 0;
constexpr unsigned long kCkrArgumentsBad = 7;
constexpr unsigned long kCkrNoEvent = 8;
constexpr unsigned long kCkrFunctionNotSupported = 0x54; // 84: the module lacks the function
constexpr unsigned long kCkrPinIncorrect = 0xA0;
constexpr unsigned long kCkrPinLocked = 0xA4;
constexpr unsigned long kCkrDeviceRemoved = 0x32;
constexpr unsigned long kCkrTokenNotPresent = 0xE0;
constexpr unsigned long kCkrAlreadyInitialized = 0x191;

// ---------------------------------------------------------------------------
// Device watcher

// Called on the watcher thread with (success, callback data, token present);
// a non-zero return stops the watcher.  It must hand its work to the dialog
// (PostMessage), never wait for the thread that stops the watcher.
typedef int (*EkeyWatchCallback)(int success, void* data, int tokenPresent);

struct EkeyWatcherState; // shared by the watcher thread and its owner
struct EkeyFunctionList; // the module's function list, Windows ABI (EkeyPkcs11Abi.h)
struct EkeyModuleFile;   // the loaded module and the lock of its calls, shared with the watcher

constexpr DWORD kEkeyWatchIntervalMs = 500;
constexpr DWORD kEkeyWatchStopWaitMs = 200;

// ---------------------------------------------------------------------------
// The PKCS#11 module of one connection

struct Pkcs11Module {
    int kind = 0; // 1..7, 0 when the requested kind is out of range
    HMODULE library = nullptr;
    EkeyFunctionList* functions = nullptr;
    std::shared_ptr<EkeyModuleFile> file; // owns library and functions
    unsigned long lastResult = kCkrOk;
    uint32_t slots[32] = {};
    int slotCount = 0;
    int currentSlot = -1; // index into slots, -1 without a session
    char applicationName[32] = "ZeloSecSign";
    uint32_t session = 0;
    bool initialised = false;
    uint32_t foundObjects[64] = {};
    int foundCount = 0;
    bool searching = false; // a C_FindObjectsInit without its C_FindObjectsFinal
    std::shared_ptr<EkeyWatcherState> watcher; // the running watcher, if any
};

constexpr int kEkeyMaxDevices = 16;
constexpr int kEkeyDeviceNameChars = 64;
constexpr int kEkeyTokenLabelChars = 32;

// How the selected key is used.
enum EkeyInterface {
    kEkeyInterfaceNone = 0,
    kEkeyInterfaceVendor = 1,
    kEkeyInterfacePkcs11 = 2,
};

// Out indications of Login.
struct EkeyLoginInfo {
    bool pinLocked = false;
    bool lastTry = false;
};

// Owner and unit texts of record 10 (UTF-16 at offsets 42 and 144).
struct EkeyOwnerAndUnit {
    std::u16string owner;
    std::u16string unit;
};

class EkeyConnection {
public:
    // A connection for one kind with no device selected.  A kind outside
    // 1..7 gives a connection whose every operation fails with NoModule.
    explicit EkeyConnection(int kind);
    ~EkeyConnection(); // closes, stops the watcher, unloads the module
    EkeyConnection(const EkeyConnection&) = delete;
    EkeyConnection& operator=(const EkeyConnection&) = delete;

    int Kind() const { return module_.kind; }
    const Pkcs11Module& Module() const { return module_; }

    // Lists the keys present (loads and initialises the module first).
    EkeyResult ListDevices();
    int DeviceCount() const { return deviceCount_; }
    std::u16string DeviceName(int device) const;
    // The token label of `device` as read by ListDevices.
    EkeyResult TokenLabel(int device, std::u16string& label) const;

    // Opens a serial PKCS#11 session (read-write unless `readOnly`) on the
    // slot of `device`, closing any open one.
    EkeyResult SelectPkcs11(int device, bool readOnly);
    // Connects `device` through the kind's vendor library (kinds 1 and 2).
    EkeyResult SelectVendor(int device);
    // Ends a search, logs out and closes the session, or disconnects the
    // vendor device.
    void Close();

    int SelectedDevice() const { return selected_; }
    bool UsesPkcs11() const { return usesPkcs11_; }

    // Logs in with exactly the PIN given (null or empty: only a token with a
    // protected authentication path can log in).  Never retried.
    EkeyResult Login(const char* pin, bool securityOfficer, EkeyLoginInfo* info);
    void Logout();

    // Whether the selected key is not initialised.  Fails without a device.
    EkeyResult IsBlank(bool& blank);
    // Record 1 (320 bytes), checked with CheckKeyInformation (with the token
    // serial on PKCS#11 keys).  Damaged when it does not pass.
    EkeyResult ReadKeyInformation(KeyInformationRecord& record);
    // Record 10 (210 bytes), raw.
    EkeyResult ReadOwnerAndUnit(uint8_t (&record)[kOwnerAndUnitSize]);
    // The key serial (at most 32 characters).
    EkeyResult KeySerial(std::u16string& serial);
    // The key holder's name from record 3.
    EkeyResult KeyHolder(std::u16string& holder);
    // Record 21 into the directory (an empty directory when the key has none).
    EkeyResult ReadDirectory();
    const SealDirectory& Directory() const { return directory_; }
    // The name of directory entry 0..9 ("" when it is empty).
    EkeyResult SealName(int entry, std::u16string& name) const;
    // The package bytes of entry 0..9, assembled from its units.
    EkeyResult ReadSeal(int entry, std::vector<uint8_t>& package);

    // One storage unit by number through the interface in use (private
    // except unit 1); what ReadSeal and the records are read through.
    EkeyResult ReadUnit(uint32_t number, std::vector<uint8_t>& bytes);

    // Starts the device watcher: every 500 ms a non-blocking
    // C_WaitForSlotEvent (or a poll of the slot list where the module
    // cannot wait), the callback on every change.
    EkeyResult StartWatching(EkeyWatchCallback callback, void* data);
    // Sets the stop flag and waits up to 200 ms.  A thread still inside a
    // module call then ends on its own: it holds its own reference to the
    // state it reads and to the module file, never calls the callback after
    // this returns, and the module is not finalised before it has left.
    void StopWatching();
    bool Watching() const;

private:
    // A record of a known size: BlankKey on a blank key, Damaged when the
    // unit read is not exactly that size.
    EkeyResult ReadFixedRecord(uint32_t unit, size_t size, std::vector<uint8_t>& bytes);
    EkeyResult LoadModule();
    void UnloadModule();
    EkeyResult Track(unsigned long rv);
    EkeyResult FindUnit(uint32_t number, bool isPrivate, uint32_t& handle);
    EkeyResult ReadPkcs11Unit(uint32_t number, std::vector<uint8_t>& bytes);
    EkeyResult ReadVendorUnit(uint32_t number, std::vector<uint8_t>& bytes);
    EkeyResult TokenInformation(void* info);
    EkeyResult TokenSerialText(std::u16string& serial);
    void WaitForLingeringWatcher();

    Pkcs11Module module_;
    int deviceCount_ = 0;
    WCHAR deviceNames_[kEkeyMaxDevices][kEkeyDeviceNameChars + 1] = {};
    WCHAR tokenLabels_[kEkeyMaxDevices][kEkeyTokenLabelChars + 1] = {};
    int selected_ = -1;
    bool usesPkcs11_ = false;
    void* vendorDevice1_ = nullptr; // kind-1 library handle
    int vendorDevice2_ = 0;         // kind-2 library handle
    bool vendorOpen_ = false;
    std::u16string holder_;
    std::u16string serial_;
    SealDirectory directory_;
    std::shared_ptr<EkeyWatcherState> lingering_; // a stopped watcher still inside a module call
};

// ---------------------------------------------------------------------------
// The connect procedure (run by the EKEY selection dialog)

// String numbers of the shared resource library the procedure reports.
constexpr UINT kEkeyMsgEnterPin = 45;      // no PIN was given and the key has no PIN pad
constexpr UINT kEkeyMsgWrongPin = 46;      // locked indication
constexpr UINT kEkeyMsgLastTry = 47;       // the token says this was the last try
constexpr UINT kEkeyMsgLoginFailed = 48;
constexpr UINT kEkeyMsgNotGenuine = 50;    // key information fails through both interfaces
constexpr UINT kEkeyMsgNoHolder = 51;
constexpr UINT kEkeyMsgNoKey = 73;         // the device cannot be opened
constexpr UINT kEkeyMsgNoOwnerAndUnit = 90;

// What the caller wants from the connect procedure.
enum EkeyConnectWants : unsigned {
    kEkeyWantLabel = 1,
    kEkeyWantLogin = 2,
    kEkeyWantKeyInformation = 4,
    kEkeyWantHolder = 8,
    kEkeyWantOwnerAndUnit = 16,
};

struct EkeyConnectOutcome {
    EkeyResult result = EkeyResult::Ok;
    UINT message = 0;                        // resource string to show; 0 on success
    EkeyInterface interfaceType = kEkeyInterfaceNone; // 2 PKCS#11, 1 vendor library
    std::u16string tokenLabel;
    KeyInformationRecord keyInformation = {};
    std::u16string keyHolder;
    std::u16string owner;
    std::u16string unit;
};

// Connects `device` of `connection` (listed before) with the PIN the user
// typed (ANSI; null or empty is sent as no PIN at all): PKCS#11 first, the
// vendor library of kinds 1 and 2 when the key information does not pass
// through PKCS#11.  On failure the message names the resource string to
// show and the PKCS#11 session may stay open without login.
EkeyConnectOutcome ConnectEkey(EkeyConnection& connection, int device, const char* pin, unsigned wants);
