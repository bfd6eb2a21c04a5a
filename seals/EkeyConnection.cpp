// The EKEY device layer: the kind's PKCS#11 module through its Windows ABI,
// the vendor libraries of kinds 1 and 2, the records read by number, the
// connect procedure and the device watcher.
#include "seals/EkeyConnection.h"

#include <algorithm>
#include <cstring>

#include "platform/Platform.h"
#include "seals/EkeyPkcs11Abi.h"
#include "seals/EkeyVendor.h"
#include "seals/SealPackage.h"

using namespace ekabi;

// Looks the kind's module file up on the search path without loading it; an unknown kind gives
// false.
bool EkeyModuleInstalled(int kind)
{
    const EkeyKindInfo* row = FindEkeyKind(kind);
    if (!row)
        return false;
    WCHAR path[MAX_PATH] = {};
    return SearchPathW(nullptr, row->moduleFile, nullptr, MAX_PATH, path, nullptr) > 0;
}

// ---------------------------------------------------------------------------
// Kinds

namespace {

// Only kinds 1 and 2 set both flags, and these flags are read as the kind's vendor library and as
// keeping the module loaded after release.
const EkeyKindInfo kKinds[] = {
    {1, u"zeloHtPkcs11.dll", "ZELO_HT_EKEY", true, true},
    {2, u"zeloMhPkcs11.dll", "ZELO_MH_EKEY", true, true},
    {3, u"zeloDMPkcs11.dll", "ZELO_DMWZ_EKEY", false, false},
    {4, u"zeloFtPkcs11.dll", "ZELO_FT_EKEY", false, false},
    {5, u"zeloFtSZCAPkcs11.dll", "ZELO_FTSZCA_EKEY", false, false},
    {6, u"zeloJSPkcs11.dll", "ZELO_JSTD_EKEY", false, false},
    {7, u"zeloFt2kPkcs11.dll", "ZELO_FT2K_EKEY", false, false},
};

} // namespace

// This is a linear search. An unknown kind gives nullptr, and the constructor and LoadModule rely
// on that to reject it.
const EkeyKindInfo* FindEkeyKind(int kind)
{
    for (const EkeyKindInfo& row : kKinds)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

// ---------------------------------------------------------------------------
// The module file and the lock of its calls

// One loaded module: the connection and a watcher thread each hold it, so a
// watcher that outlives its stop request never sees the file freed or the
// library finalised under it.  Every call into the module is made under
// `lock`; the module was initialised without locking callbacks.
struct EkeyModuleFile {
    // The handle is freed in the destructor unless keepLoaded is set.
    HMODULE library = nullptr;
    // The function list lives inside the loaded library, so it is valid only while the library is.
    CK_FUNCTION_LIST* functions = nullptr;
    // Set only after C_Initialize succeeds or reports the module already initialised; C_Finalize
    // runs on destruction only then.
    bool initialised = false;
    bool keepLoaded = false;
    CRITICAL_SECTION lock;

    EkeyModuleFile() { InitializeCriticalSection(&lock); }
    // This runs when the last holder, the connection or a watcher thread, lets go. The module is
    // finalised before the library is freed because the function list belongs to the library.
    ~EkeyModuleFile()
    {
        if (initialised && functions && functions->C_Finalize)
            functions->C_Finalize(nullptr);
        if (library && !keepLoaded)
            FreeLibrary(library);
        DeleteCriticalSection(&lock);
    }
};

namespace {

// Holds the module's lock for one scope, so every exit path releases it.
class ModuleLock {
public:
    explicit ModuleLock(EkeyModuleFile& file) : file_(file) { EnterCriticalSection(&file_.lock); }
    ~ModuleLock() { LeaveCriticalSection(&file_.lock); }
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;

private:
    EkeyModuleFile& file_;
};

// These codes count as the key having gone away: Track maps them to NoDevice, and FindUnit lets
// them override a search that otherwise worked.
bool IsRemoval(CK_RV rv)
{
    switch (rv) {
    case 0x30:  // device error
    case 0x31:  // device memory
    case kCkrDeviceRemoved:
    case 0xB0:  // session closed
    case 0xB3:  // session handle invalid
    case kCkrTokenNotPresent:
    case 0x3:   // slot id invalid
        return true;
    default:
        return false;
    }
}

// A fixed-width text field of the module (blank-padded, not terminated) in
// UTF-16, converted from the text code page.
std::u16string FieldText(const uint8_t* field, size_t size, bool trimBlanks)
{
    // The text ends at the first zero byte or at size. With trimBlanks, trailing spaces are also
    // dropped, so a 32-byte label "KEY" padded with blanks gives "KEY".
    size_t n = 0;
    while (n < size && field[n])
        ++n;
    if (trimBlanks)
        while (n > 0 && field[n - 1] == ' ')
            --n;
    if (!n)
        return std::u16string();
    UINT codePage = PackageCodePage(PlatformCodePage());
    int w = MultiByteToWideChar(codePage, 0, reinterpret_cast<const char*>(field), static_cast<int>(n), nullptr, 0);
    // A conversion that fails or measures zero gives an empty text.
    std::u16string out(w > 0 ? static_cast<size_t>(w) : 0, u'\0');
    if (w > 0)
        MultiByteToWideChar(codePage, 0, reinterpret_cast<const char*>(field), static_cast<int>(n), &out[0], w);
    return out;
}

// Measures first, then converts into a string of that size; a failed measure gives an empty
// string.
std::string ToAnsi(const std::u16string& text, UINT codePage)
{
    if (text.empty())
        return std::string();
    int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

// The size a record of this number must have on a key used through
// PKCS#11; 0 for any size.
size_t ExpectedUnitSize(uint32_t number, bool pkcs11)
{
    // The seal directory has a different fixed size through PKCS#11 than through a vendor library.
    // Other record numbers can have any size.
    switch (number) {
    case kUnitKeyInformation:
        return kKeyInformationSize;
    case kUnitKeyHolder:
        return kKeyHolderSize;
    case kUnitOwnerAndUnit:
        return kOwnerAndUnitSize;
    case kUnitSealDirectory:
        return pkcs11 ? kSealDirectoryWideSize : kSealDirectoryNarrowSize;
    default:
        return 0;
    }
}

// A UTF-16 text of at most `maxChars` characters from little-endian bytes.
std::u16string Utf16Field(const uint8_t* bytes, size_t size, size_t maxChars)
{
    std::u16string out;
    // Reads byte pairs low byte first, stops at a zero character, and drops a trailing odd byte.
    // The owner field of 102 bytes with a limit of 51 can fill the limit exactly.
    for (size_t i = 0; i + 1 < size && out.size() < maxChars; i += 2) {
        char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (!c)
            break;
        out.push_back(c);
    }
    return out;
}

// AssembleSeal's unit reader over a connection; keeps the first failure so
// a key pulled out can be told from a damaged record.
class ConnectionUnitReader : public SealUnitReader {
public:
    explicit ConnectionUnitReader(EkeyConnection& connection) : connection_(connection) {}
    bool ReadUnit(uint32_t number, std::vector<uint8_t>& bytes) override
    {
        EkeyResult result = connection_.ReadUnit(number, bytes);
        // Only the first failure is kept, so a later NotFound cannot hide an earlier NoDevice.
        if (result != EkeyResult::Ok && failure_ == EkeyResult::Ok)
            failure_ = result;
        return result == EkeyResult::Ok;
    }
    EkeyResult Failure() const { return failure_; }

private:
    EkeyConnection& connection_;
    EkeyResult failure_ = EkeyResult::Ok;
};

} // namespace

// ---------------------------------------------------------------------------
// The watcher's shared state

struct EkeyWatcherState {
    // This share of the module keeps it loaded for the thread even after the connection unloads.
    std::shared_ptr<EkeyModuleFile> file;
    EkeyWatchCallback callback = nullptr;
    void* data = nullptr;
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    HANDLE stopEvent = nullptr;
    // Set once by StopWatching and never cleared; the thread loop and Notify both check it.
    volatile LONG stop = 0;
    // Is 1 while a callback runs and 0 otherwise.
    volatile LONG busy = 0;
    // Cleared when the module reports that it cannot wait for slot events; from then on every look
    // polls the slot list.
    bool waitSupported = true;
    std::vector<CK_SLOT_ID> present; // slots with a token, for polling
    // Held while the callback runs; StopWatching takes it so that no
    // callback runs after it returns.
    CRITICAL_SECTION callbackLock;

    EkeyWatcherState() { InitializeCriticalSection(&callbackLock); }
    ~EkeyWatcherState()
    {
        if (thread)
            CloseHandle(thread);
        if (stopEvent)
            CloseHandle(stopEvent);
        DeleteCriticalSection(&callbackLock);
    }
};

namespace {

// Runs the callback unless a stop was asked for; true when watching goes on.
bool Notify(EkeyWatcherState& state, int success, int present)
{
    // Checking stop under callbackLock means that once StopWatching has taken and released the
    // lock, no callback can begin.
    EnterCriticalSection(&state.callbackLock);
    bool goOn = false;
    if (!state.stop) {
        InterlockedCompareExchange(&state.busy, 1, 0);
        goOn = state.callback(success, state.data, present) == 0;
        InterlockedCompareExchange(&state.busy, 0, 1);
    }
    LeaveCriticalSection(&state.callbackLock);
    // Watching goes on only when the callback returned 0 and the look succeeded, so a failed look
    // is reported once and then ends the thread.
    return goOn && success;
}

bool PresentSlots(EkeyModuleFile& file, std::vector<CK_SLOT_ID>& slots)
{
    // At most 32 slots are listed, and only those with a token, because the first argument asks
    // for present tokens. On failure, slots is left unchanged.
    CK_SLOT_ID list[32] = {};
    CK_ULONG count = 32;
    if (!file.functions->C_GetSlotList || file.functions->C_GetSlotList(1, list, &count) != kCkrOk)
        return false;
    slots.assign(list, list + std::min<CK_ULONG>(count, 32));
    return true;
}

// One look at the slots: false when watching ends.
bool WatchOnce(EkeyWatcherState& state)
{
    EkeyModuleFile& file = *state.file;
    int success = 1;
    int present = 0;
    bool changed = false;
    {
        // The module lock covers only the module calls; it is released before Notify, so the
        // callback does not hold up other threads' module calls.
        ModuleLock lock(file);
        if (state.waitSupported && file.functions->C_WaitForSlotEvent) {
            CK_SLOT_ID slot = 0;
            // kDontBlock keeps the call short so that the thread can see a stop between looks.
            CK_RV rv = file.functions->C_WaitForSlotEvent(kDontBlock, &slot, nullptr);
            if (rv == kCkrNoEvent)
                return true;
            if (rv == kCkrFunctionNotSupported) {
                // The present list is taken now so that the first poll compares with the current
                // state and does not report a change that never happened.
                state.waitSupported = false; // poll from now on
                PresentSlots(file, state.present);
                return true;
            }
            if (rv == kCkrOk) {
                CK_SLOT_INFO info = {};
                if (file.functions->C_GetSlotInfo && file.functions->C_GetSlotInfo(slot, &info) == kCkrOk)
                    present = (info.flags & kSlotTokenPresent) ? 1 : 0;
                else
                    success = 0;
            } else {
                // Any other result is reported as a failure, which then ends the watching.
                success = 0;
            }
            changed = true;
        } else {
            std::vector<CK_SLOT_ID> now;
            if (!PresentSlots(file, now)) {
                success = 0;
                changed = true;
            } else if (now != state.present) {
                // The direction of the change is judged by count alone: going from slots {1,2} to
                // {1} reports 0, and going from {1} to {2} reports 1.
                present = now.size() >= state.present.size() ? 1 : 0;
                state.present.swap(now);
                changed = true;
            }
        }
    }
    if (!changed)
        return true;
    return Notify(state, success, present);
}

DWORD WINAPI WatcherThread(void* parameter)
{
    // The thread's own reference: the state and the module outlive a stop
    // that gave up waiting.
    std::shared_ptr<EkeyWatcherState>* handed = static_cast<std::shared_ptr<EkeyWatcherState>*>(parameter);
    // The heap copy made by StartWatching is taken over and freed here, so the thread holds its
    // own reference for as long as it runs.
    std::shared_ptr<EkeyWatcherState> state = *handed;
    delete handed;
    while (!state->stop) {
        if (!WatchOnce(*state))
            break;
        // The wait ends early when StopWatching signals the event, so a stop is seen without
        // waiting out the interval.
        WaitForSingleObject(state->stopEvent, kEkeyWatchIntervalMs);
    }
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// The connection

EkeyConnection::EkeyConnection(int kind) : directory_(EmptySealDirectory())
{
    // An unknown kind becomes 0, which FindEkeyKind does not know, so LoadModule later returns
    // NoModule.
    module_.kind = FindEkeyKind(kind) ? kind : 0;
}

EkeyConnection::~EkeyConnection()
{
    // The session is closed first because Close still calls into the module that UnloadModule
    // releases.
    Close();
    UnloadModule();
}

// The raw code is always kept in lastResult, whatever it maps to. Removal codes are tested first,
// and any code not named here becomes ModuleFailed.
EkeyResult EkeyConnection::Track(unsigned long rv)
{
    module_.lastResult = rv;
    if (rv == kCkrOk)
        return EkeyResult::Ok;
    if (IsRemoval(static_cast<CK_RV>(rv)))
        return EkeyResult::NoDevice;
    if (rv == kCkrPinLocked)
        return EkeyResult::PinLocked;
    if (rv == kCkrPinIncorrect)
        return EkeyResult::WrongPin;
    if (rv == kCkrArgumentsBad)
        return EkeyResult::BadArgument;
    return EkeyResult::ModuleFailed;
}

EkeyResult EkeyConnection::LoadModule()
{
    // Loading is done once; a file that is loaded but not yet initialised skips LoadLibraryW and
    // retries only C_Initialize.
    if (module_.file && module_.file->initialised)
        return EkeyResult::Ok;
    const EkeyKindInfo* row = FindEkeyKind(module_.kind);
    if (!row)
        return EkeyResult::NoModule;
    // A watcher thread left over from an earlier stop must leave its module call before the module
    // is loaded or initialised again.
    WaitForLingeringWatcher();
    if (!module_.file) {
        HMODULE library = LoadLibraryW(row->moduleFile);
        if (!library)
            return EkeyResult::NoModule;
        C_GetFunctionList_t getList =
            reinterpret_cast<C_GetFunctionList_t>(reinterpret_cast<void*>(GetProcAddress(library, "C_GetFunctionList")));
        CK_FUNCTION_LIST* list = nullptr;
        // A missing C_GetFunctionList export is reported like an unsupported function.
        CK_RV rv = getList ? getList(&list) : kCkrFunctionNotSupported;
        if (rv != kCkrOk || !list) {
            // The library is freed here because no EkeyModuleFile owns it yet.
            module_.lastResult = rv != kCkrOk ? rv : kCkrFunctionNotSupported;
            FreeLibrary(library);
            return EkeyResult::NoModule;
        }
        auto file = std::make_shared<EkeyModuleFile>();
        file->library = library;
        file->functions = list;
        file->keepLoaded = row->keepsModuleLoaded;
        module_.file = file;
        module_.library = library;
        module_.functions = static_cast<EkeyFunctionList*>(list);
    }
    EkeyModuleFile& file = *module_.file;
    if (!file.functions->C_Initialize) {
        module_.lastResult = kCkrFunctionNotSupported;
        return EkeyResult::NoModule;
    }
    CK_RV rv;
    {
        ModuleLock lock(file);
        rv = file.functions->C_Initialize(nullptr);
    }
    module_.lastResult = rv;
    // A module that is already initialised in this process is accepted as initialised.
    if (rv != kCkrOk && rv != kCkrAlreadyInitialized)
        return EkeyResult::NoModule;
    file.initialised = true;
    module_.initialised = true;
    return EkeyResult::Ok;
}

void EkeyConnection::WaitForLingeringWatcher()
{
    // A watcher that did not end within the stop's wait is inside a
    // non-blocking module call; let it leave before the module changes.
    if (lingering_) {
        // This wait has no time limit: the module cannot be changed while the thread might still
        // call it.
        if (lingering_->thread)
            WaitForSingleObject(lingering_->thread, INFINITE);
        lingering_.reset();
    }
}

void EkeyConnection::UnloadModule()
{
    // Stops watching first, so no new callback or module call starts while the file is released.
    StopWatching();
    WaitForLingeringWatcher();
    // When StopWatching was called from the callback itself, the thread's own reference keeps the
    // file until that thread exits.
    module_.file.reset(); // finalises and frees the file (kinds 1 and 2 keep it loaded)
    module_.library = nullptr;
    module_.functions = nullptr;
    module_.initialised = false;
    module_.slotCount = 0;
    module_.currentSlot = -1;
    module_.session = 0;
}

EkeyResult EkeyConnection::ListDevices()
{
    // Cleared first, so any failure below leaves no devices listed.
    deviceCount_ = 0;
    EkeyResult loaded = LoadModule();
    if (loaded != EkeyResult::Ok)
        return loaded;
    EkeyModuleFile& file = *module_.file;
    CK_FUNCTION_LIST& f = *file.functions;
    if (!f.C_GetSlotList || !f.C_GetSlotInfo || !f.C_GetTokenInfo)
        return Track(kCkrFunctionNotSupported);
    ModuleLock lock(file);
    CK_SLOT_ID slots[32] = {};
    CK_ULONG count = 32;
    EkeyResult result = Track(f.C_GetSlotList(1, slots, &count));
    if (result != EkeyResult::Ok) {
        module_.slotCount = 0;
        return result;
    }
    // At most kEkeyMaxDevices of the reported slots are kept.
    int kept = static_cast<int>(std::min<CK_ULONG>(count, kEkeyMaxDevices));
    for (int i = 0; i < kept; ++i) {
        CK_SLOT_INFO slotInfo = {};
        CK_TOKEN_INFO tokenInfo = {};
        result = Track(f.C_GetSlotInfo(slots[i], &slotInfo));
        if (result == EkeyResult::Ok)
            result = Track(f.C_GetTokenInfo(slots[i], &tokenInfo));
        // A failure on any one slot discards the whole list and not just that entry.
        if (result != EkeyResult::Ok) {
            module_.slotCount = 0;
            deviceCount_ = 0;
            return result;
        }
        module_.slots[i] = slots[i];
        std::u16string name = FieldText(slotInfo.slotDescription, sizeof(slotInfo.slotDescription), false);
        std::u16string label = FieldText(tokenInfo.label, sizeof(tokenInfo.label), true);
        // Zeroing each entry first leaves everything after a shorter copied name as zero
        // characters.
        std::memset(deviceNames_[i], 0, sizeof(deviceNames_[i]));
        std::memset(tokenLabels_[i], 0, sizeof(tokenLabels_[i]));
        std::memcpy(deviceNames_[i], name.data(),
                    std::min<size_t>(name.size(), kEkeyDeviceNameChars) * sizeof(WCHAR));
        std::memcpy(tokenLabels_[i], label.data(),
                    std::min<size_t>(label.size(), kEkeyTokenLabelChars) * sizeof(WCHAR));
    }
    module_.slotCount = kept;
    deviceCount_ = kept;
    return EkeyResult::Ok;
}

std::u16string EkeyConnection::DeviceName(int device) const
{
    // An index outside the last ListDevices result gives an empty name.
    if (device < 0 || device >= deviceCount_)
        return std::u16string();
    return std::u16string(deviceNames_[device]);
}

EkeyResult EkeyConnection::TokenLabel(int device, std::u16string& label) const
{
    if (device < 0 || device >= deviceCount_)
        return EkeyResult::BadArgument;
    label = tokenLabels_[device];
    return EkeyResult::Ok;
}

// Close comes first, so an earlier session or vendor handle is released even when this selection
// fails. ListDevices must have run, otherwise deviceCount_ is 0 and BadArgument is returned.
EkeyResult EkeyConnection::SelectPkcs11(int device, bool readOnly)
{
    Close();
    if (device < 0 || device >= deviceCount_ || !module_.file)
        return EkeyResult::BadArgument;
    CK_FUNCTION_LIST& f = *module_.file->functions;
    if (!f.C_OpenSession)
        return Track(kCkrFunctionNotSupported);
    CK_SESSION_HANDLE session = 0;
    // Serial sessions always; read-write unless readOnly is asked for.
    CK_FLAGS flags = kSessionSerial | (readOnly ? 0 : kSessionRw);
    EkeyResult result;
    {
        ModuleLock lock(*module_.file);
        // The session is opened on the slot found by ListDevices at this index.
        result = Track(f.C_OpenSession(module_.slots[device], flags, module_.applicationName, nullptr, &session));
    }
    if (result != EkeyResult::Ok)
        return result;
    module_.session = session;
    module_.currentSlot = device;
    selected_ = device;
    usesPkcs11_ = true;
    return EkeyResult::Ok;
}

EkeyResult EkeyConnection::SelectVendor(int device)
{
    Close();
    if (device < 0 || device >= deviceCount_)
        return EkeyResult::BadArgument;
    if (module_.kind == 1) {
        const HtVendorLibrary* ht = HtVendor();
        if (!ht)
            return EkeyResult::NoVendorLibrary;
        // The kind 1 library connects by the device name from ListDevices, converted to the ANSI
        // code page.
        std::string name = ToAnsi(DeviceName(device), CP_ACP);
        HANDLE handle = nullptr;
        if (ht->connect(name.c_str(), &handle) != 0 || !handle)
            return EkeyResult::VendorFailed;
        vendorDevice1_ = handle;
    } else if (module_.kind == 2) {
        const XcVendorLibrary* xc = XcVendor();
        if (!xc)
            return EkeyResult::NoVendorLibrary;
        char state[9] = {};
        if (xc->getDevState(state) != 0)
            return EkeyResult::VendorFailed;
        // The device index counts the keys ("1") present; the position of
        // that key is what the library connects.
        int seen = -1;
        int position = -1;
        // With state "01101000", device 1 is the second '1', so seen becomes 0 at i=1 and 1 at
        // i=2, and position 2 is connected. A device beyond the keys present leaves position at -1
        // and fails.
        for (int i = 0; i < 8; ++i)
            if (state[i] == '1' && ++seen == device) {
                position = i;
                break;
            }
        int handle = 0;
        if (position < 0 || xc->connect(position, &handle) != 0)
            return EkeyResult::VendorFailed;
        vendorDevice2_ = handle;
    } else {
        return EkeyResult::NoVendorLibrary;
    }
    vendorOpen_ = true;
    selected_ = device;
    usesPkcs11_ = false;
    return EkeyResult::Ok;
}

void EkeyConnection::Close()
{
    // An open search is ended, the user logged out and the session closed, in that order; the
    // close result stays in lastResult.
    if (module_.session && module_.file) {
        CK_FUNCTION_LIST& f = *module_.file->functions;
        ModuleLock lock(*module_.file);
        if (module_.searching && f.C_FindObjectsFinal)
            f.C_FindObjectsFinal(module_.session);
        if (f.C_Logout)
            f.C_Logout(module_.session);
        if (f.C_CloseSession)
            module_.lastResult = f.C_CloseSession(module_.session);
    }
    // These resets happen even when no session was open, so calling Close again makes no module
    // calls.
    module_.searching = false;
    module_.session = 0;
    module_.currentSlot = -1;
    if (vendorOpen_) {
        if (module_.kind == 1 && HtVendor())
            HtVendor()->disconnect(vendorDevice1_);
        else if (module_.kind == 2 && XcVendor())
            XcVendor()->disconnect(vendorDevice2_);
        vendorOpen_ = false;
        vendorDevice1_ = nullptr;
        vendorDevice2_ = 0;
    }
    selected_ = -1;
    usesPkcs11_ = false;
}

EkeyResult EkeyConnection::TokenInformation(void* out)
{
    // Needs a PKCS#11 device selected by SelectPkcs11. out must point to a CK_TOKEN_INFO.
    if (!module_.file || module_.currentSlot < 0)
        return EkeyResult::NoSession;
    CK_FUNCTION_LIST& f = *module_.file->functions;
    if (!f.C_GetTokenInfo)
        return Track(kCkrFunctionNotSupported);
    ModuleLock lock(*module_.file);
    return Track(f.C_GetTokenInfo(module_.slots[module_.currentSlot], static_cast<CK_TOKEN_INFO*>(out)));
}

EkeyResult EkeyConnection::Login(const char* pin, bool securityOfficer, EkeyLoginInfo* info)
{
    // info starts at its defaults, so fields the chosen path cannot learn stay false.
    if (info)
        *info = EkeyLoginInfo();
    size_t pinLength = pin ? std::strlen(pin) : 0;
    if (vendorOpen_) {
        // The vendor libraries always need a PIN; there is no PIN-pad path for them.
        if (!pinLength)
            return EkeyResult::BadArgument;
        if (module_.kind == 1) {
            const HtVendorLibrary* ht = HtVendor();
            DWORD retries = 0;
            DWORD rv = ht ? (securityOfficer ? ht->verifySoPin : ht->verifyUserPin)(vendorDevice1_, pin, &retries)
                          : kHtLibraryMissing;
            if (rv == 0)
                return EkeyResult::Ok;
            if (info && ht) {
                // One try left counts as the last try, and none left counts as locked. A missing
                // library leaves info untouched and gives WrongPin.
                info->lastTry = retries == 1;
                info->pinLocked = retries == 0;
            }
            return EkeyResult::WrongPin;
        }
        const XcVendorLibrary* xc = XcVendor();
        int rv = xc ? xc->verifyPin(vendorDevice2_, pin, static_cast<int>(pinLength), securityOfficer ? 1 : 2)
                    : kXcLibraryMissing;
        // The kind 2 path fills nothing in info; every failure there is WrongPin.
        return rv == 0 ? EkeyResult::Ok : EkeyResult::WrongPin;
    }
    if (!module_.session)
        return EkeyResult::NoSession;
    CK_FUNCTION_LIST& f = *module_.file->functions;
    if (!f.C_Login)
        return Track(kCkrFunctionNotSupported);
    // Any earlier login is ended first, so a second Login is not refused as already logged in.
    Logout();
    CK_TOKEN_INFO token = {};
    EkeyResult result = TokenInformation(&token);
    if (result != EkeyResult::Ok)
        return result;
    // A blank key has no PIN to try.  A PIN pad reads the PIN itself;
    // otherwise only the PIN we were given is sent, and without one nothing
    // is.
    if (!(token.flags & kTokenInitialized))
        return EkeyResult::BlankKey;
    bool protectedPath = (token.flags & kTokenProtectedAuthenticationPath) != 0;
    if (!protectedPath && !pinLength)
        return EkeyResult::BadArgument;
    {
        ModuleLock lock(*module_.file);
        result = Track(f.C_Login(module_.session, securityOfficer ? kUserSo : kUserNormal,
                                 protectedPath ? nullptr : reinterpret_cast<uint8_t*>(const_cast<char*>(pin)),
                                 protectedPath ? 0 : static_cast<CK_ULONG>(pinLength)));
    }
    // A key pulled out is returned as NoDevice, not turned into a wrong PIN.
    if (result == EkeyResult::Ok || result == EkeyResult::NoDevice)
        return result;
    if (info) {
        CK_RV loginRv = static_cast<CK_RV>(module_.lastResult);
        info->pinLocked = loginRv == kCkrPinLocked;
        CK_TOKEN_INFO after = {};
        if (TokenInformation(&after) == EkeyResult::Ok)
            info->lastTry = (after.flags & (securityOfficer ? kTokenSoPinFinalTry : kTokenUserPinFinalTry)) != 0;
        // TokenInformation overwrote lastResult through Track, so the login's code is put back.
        module_.lastResult = loginRv;
    }
    // Every other failure, including a bad argument from the module, reads as WrongPin.
    return result == EkeyResult::PinLocked ? EkeyResult::PinLocked : EkeyResult::WrongPin;
}

void EkeyConnection::Logout()
{
    if (!module_.session || !module_.file || !module_.file->functions->C_Logout)
        return;
    ModuleLock lock(*module_.file);
    module_.file->functions->C_Logout(module_.session);
}

EkeyResult EkeyConnection::IsBlank(bool& blank)
{
    blank = false;
    if (vendorOpen_) {
        if (module_.kind == 1) {
            const HtVendorLibrary* ht = HtVendor();
            if (!ht)
                return EkeyResult::NoVendorLibrary;
            std::string name = ToAnsi(DeviceName(selected_), CP_ACP);
            DWORD state = 0;
            // A failed query counts as blank, just as the blank-application state does.
            blank = ht->getHwApp(0, name.c_str(), &state) != 0 || state == kHtBlankApplication;
            return EkeyResult::Ok;
        }
        const XcVendorLibrary* xc = XcVendor();
        if (!xc)
            return EkeyResult::NoVendorLibrary;
        BYTE buffer[256] = {};
        int length = sizeof(buffer);
        // Here too, a failed query or bit 0 of the returned buffer counts as blank.
        blank = xc->getParam(vendorDevice2_, 6, buffer, &length) != 0 || (buffer[0] & 1);
        return EkeyResult::Ok;
    }
    CK_TOKEN_INFO token = {};
    EkeyResult result = TokenInformation(&token);
    if (result == EkeyResult::Ok)
        blank = (token.flags & kTokenInitialized) == 0;
    return result;
}

// The caller must hold the module lock and have an open session. The record number becomes a
// 4-byte little-endian object id, so 0x0102 is searched as 02 01 00 00, together with this
// connection's application name.
EkeyResult EkeyConnection::FindUnit(uint32_t number, bool isPrivate, uint32_t& handle)
{
    CK_FUNCTION_LIST& f = *module_.file->functions;
    if (!f.C_FindObjectsInit || !f.C_FindObjects || !f.C_FindObjectsFinal)
        return Track(kCkrFunctionNotSupported);
    CK_OBJECT_CLASS dataClass = kClassData;
    CK_BBOOL token = 1;
    CK_BBOOL privateFlag = isPrivate ? 1 : 0;
    uint8_t id[4] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                     static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
    CK_ATTRIBUTE search[5] = {
        {kAttrClass, &dataClass, sizeof(dataClass)},
        {kAttrToken, &token, sizeof(token)},
        {kAttrApplication, module_.applicationName, static_cast<CK_ULONG>(std::strlen(module_.applicationName))},
        {kAttrPrivate, &privateFlag, sizeof(privateFlag)},
        {kAttrObjectId, id, sizeof(id)},
    };
    EkeyResult result = Track(f.C_FindObjectsInit(module_.session, search, 5));
    if (result != EkeyResult::Ok)
        return result;
    module_.searching = true;
    CK_ULONG found = 0;
    // Room for two: one object is the record, more than one is a damaged key.
    result = Track(f.C_FindObjects(module_.session, module_.foundObjects, 2, &found));
    // Final runs even when the search call failed, so no search is left open on the session.
    CK_RV finalRv = f.C_FindObjectsFinal(module_.session);
    module_.searching = false;
    // A removal reported by Final overrides a search that otherwise worked.
    if (result == EkeyResult::Ok && IsRemoval(finalRv))
        result = Track(finalRv);
    if (result != EkeyResult::Ok) {
        module_.foundCount = 0;
        return result;
    }
    module_.foundCount = static_cast<int>(std::min<CK_ULONG>(found, 64));
    if (found == 0)
        return EkeyResult::NotFound;
    if (found > 1)
        return EkeyResult::Damaged;
    handle = module_.foundObjects[0];
    return EkeyResult::Ok;
}

EkeyResult EkeyConnection::ReadPkcs11Unit(uint32_t number, std::vector<uint8_t>& bytes)
{
    if (!module_.session)
        return EkeyResult::NoSession;
    CK_FUNCTION_LIST& f = *module_.file->functions;
    if (!f.C_GetAttributeValue)
        return Track(kCkrFunctionNotSupported);
    ModuleLock lock(*module_.file);
    uint32_t object = 0;
    // Only the key-information record is searched as public; every other record is private and so
    // needs a login.
    EkeyResult result = FindUnit(number, number != kUnitKeyInformation, object);
    if (result != EkeyResult::Ok)
        return result;
    CK_ATTRIBUTE value = {kAttrValue, nullptr, 0};
    // The first call only measures the value, because pValue is null.
    result = Track(f.C_GetAttributeValue(module_.session, object, &value, 1));
    if (result != EkeyResult::Ok)
        return result;
    // Lengths the module cannot give and lengths over 64 MiB are treated as a damaged record, not
    // allocated.
    if (value.ulValueLen == kUnavailableInformation || value.ulValueLen > (64u << 20))
        return EkeyResult::Damaged;
    size_t expected = ExpectedUnitSize(number, true);
    if (expected && value.ulValueLen != expected)
        return EkeyResult::Damaged;
    std::vector<uint8_t> buffer(value.ulValueLen);
    value.pValue = buffer.data();
    result = Track(f.C_GetAttributeValue(module_.session, object, &value, 1));
    if (result != EkeyResult::Ok)
        return result;
    // A second length that differs from the first means the object changed or is damaged.
    if (value.ulValueLen != buffer.size())
        return EkeyResult::Damaged;
    bytes.swap(buffer);
    return EkeyResult::Ok;
}

EkeyResult EkeyConnection::ReadVendorUnit(uint32_t number, std::vector<uint8_t>& bytes)
{
    if (module_.kind == 1) {
        const HtVendorLibrary* ht = HtVendor();
        if (!ht)
            return EkeyResult::NoVendorLibrary;
        // A nonzero answer means the file is absent.
        if (ht->hasFile(vendorDevice1_, number) != 0)
            return EkeyResult::NotFound;
        DWORD size = 0;
        if (ht->fileSize(vendorDevice1_, number, &size) != 0 || size > (64u << 20))
            return EkeyResult::VendorFailed;
        size_t expected = ExpectedUnitSize(number, false);
        if (expected && size != expected)
            return EkeyResult::Damaged;
        std::vector<uint8_t> buffer(size);
        if (size && ht->readFile(vendorDevice1_, number, 0, buffer.data(), size) != 0)
            return EkeyResult::VendorFailed;
        bytes.swap(buffer);
        return EkeyResult::Ok;
    }
    const XcVendorLibrary* xc = XcVendor();
    if (!xc)
        return EkeyResult::NoVendorLibrary;
    // A nonzero answer is taken to mean the record is absent.
    if (xc->createUserFile(vendorDevice2_, static_cast<int>(number), 0, 10) != 0)
        return EkeyResult::NotFound;
    size_t expected = ExpectedUnitSize(number, false);
    // Records of a fixed size get exactly that room; any other record gets 64 KiB.
    std::vector<uint8_t> buffer(expected ? expected : (64u << 10));
    int length = static_cast<int>(buffer.size());
    // A length reported as negative or larger than the buffer is rejected before it is used.
    if (xc->readUserFile(vendorDevice2_, static_cast<int>(number), buffer.data(), &length) != 0 || length < 0 ||
        static_cast<size_t>(length) > buffer.size())
        return EkeyResult::VendorFailed;
    if (expected && static_cast<size_t>(length) != expected)
        return EkeyResult::Damaged;
    buffer.resize(static_cast<size_t>(length));
    bytes.swap(buffer);
    return EkeyResult::Ok;
}

EkeyResult EkeyConnection::ReadUnit(uint32_t number, std::vector<uint8_t>& bytes)
{
    // Cleared first, so any failure leaves bytes empty. The path follows whichever Select call
    // succeeded last.
    bytes.clear();
    if (vendorOpen_)
        return ReadVendorUnit(number, bytes);
    return ReadPkcs11Unit(number, bytes);
}

EkeyResult EkeyConnection::TokenSerialText(std::u16string& serial)
{
    CK_TOKEN_INFO token = {};
    EkeyResult result = TokenInformation(&token);
    if (result == EkeyResult::Ok)
        serial = FieldText(token.serialNumber, sizeof(token.serialNumber), true);
    return result;
}

EkeyResult EkeyConnection::ReadFixedRecord(uint32_t unit, size_t size, std::vector<uint8_t>& bytes)
{
    bool blank = false;
    EkeyResult result = IsBlank(blank);
    if (result != EkeyResult::Ok)
        return result;
    // A blank key is reported as BlankKey before any read, not as a missing record.
    if (blank)
        return EkeyResult::BlankKey;
    result = ReadUnit(unit, bytes);
    if (result != EkeyResult::Ok)
        return result;
    return bytes.size() == size ? EkeyResult::Ok : EkeyResult::Damaged;
}

EkeyResult EkeyConnection::ReadKeyInformation(KeyInformationRecord& record)
{
    std::vector<uint8_t> bytes;
    EkeyResult result = ReadFixedRecord(kUnitKeyInformation, kKeyInformationSize, bytes);
    if (result != EkeyResult::Ok)
        return result;
    // The record is copied before the check, so on Damaged the caller still holds the bytes that
    // were read.
    std::memcpy(&record, bytes.data(), kKeyInformationSize);
    std::u16string serial;
    if (!vendorOpen_) {
        result = TokenSerialText(serial);
        if (result != EkeyResult::Ok)
            return result;
    }
    // On the PKCS#11 path the check also gets the token's serial text; over a vendor library it
    // gets none.
    bool genuine = CheckKeyInformation(bytes.data(), bytes.size(), vendorOpen_ ? nullptr : serial.c_str());
    return genuine ? EkeyResult::Ok : EkeyResult::Damaged;
}

EkeyResult EkeyConnection::ReadOwnerAndUnit(uint8_t (&record)[kOwnerAndUnitSize])
{
    std::vector<uint8_t> bytes;
    EkeyResult result = ReadFixedRecord(kUnitOwnerAndUnit, kOwnerAndUnitSize, bytes);
    if (result != EkeyResult::Ok)
        return result;
    std::memcpy(record, bytes.data(), kOwnerAndUnitSize);
    return EkeyResult::Ok;
}

EkeyResult EkeyConnection::KeySerial(std::u16string& serial)
{
    serial.clear();
    EkeyResult result = EkeyResult::Ok;
    if (vendorOpen_ && module_.kind == 1) {
        const HtVendorLibrary* ht = HtVendor();
        BYTE bytes[8] = {};
        if (!ht || ht->getSerial(vendorDevice1_, bytes) != 0)
            return EkeyResult::VendorFailed;
        // The 8 serial bytes become 16 hex characters, high nibble first.
        static const char16_t kHex[] = u"0123456789ABCDEF";
        for (BYTE b : bytes) {
            serial.push_back(kHex[b >> 4]);
            serial.push_back(kHex[b & 15]);
        }
    } else if (vendorOpen_) {
        const XcVendorLibrary* xc = XcVendor();
        BYTE bytes[256] = {};
        // One byte is held back, so the 256-byte buffer always ends with a zero.
        int length = sizeof(bytes) - 1;
        if (!xc || xc->getParam(vendorDevice2_, 3, bytes, &length) != 0)
            return EkeyResult::VendorFailed;
        serial = FieldText(bytes, std::min<size_t>(length > 0 ? static_cast<size_t>(length) : 0, 255), true);
    } else {
        result = TokenSerialText(serial);
    }
    // Every path is cut to 32 characters and kept in serial_; a vendor failure returns before
    // serial_ is touched.
    if (serial.size() > 32)
        serial.resize(32);
    serial_ = serial;
    return result;
}

EkeyResult EkeyConnection::KeyHolder(std::u16string& holder)
{
    holder.clear();
    std::vector<uint8_t> bytes;
    EkeyResult result = ReadUnit(kUnitKeyHolder, bytes);
    if (result != EkeyResult::Ok)
        return result;
    if (bytes.size() != kKeyHolderSize)
        return EkeyResult::Damaged;
    if (vendorOpen_) {
        size_t n = 0;
        // The vendor record is narrow text, ending at the first zero byte and limited to 25
        // characters.
        while (n < bytes.size() && bytes[n])
            ++n;
        holder = FieldText(bytes.data(), n, false);
        if (holder.size() > 25)
            holder.resize(25);
    } else {
        // The PKCS#11 record is UTF-16 of up to 25 characters.
        holder = Utf16Field(bytes.data(), bytes.size(), 25);
    }
    holder_ = holder;
    return EkeyResult::Ok;
}

EkeyResult EkeyConnection::ReadDirectory()
{
    // Reset first, so a failed read leaves an empty directory, not the previous key's one.
    directory_ = EmptySealDirectory();
    std::vector<uint8_t> raw;
    EkeyResult result = ReadUnit(kUnitSealDirectory, raw);
    if (result == EkeyResult::NotFound)
        return EkeyResult::Ok; // a key without a directory holds no seals
    if (result != EkeyResult::Ok)
        return result;
    SealDirectory read;
    if (!::ReadSealDirectory(&raw, read))
        return EkeyResult::Damaged;
    directory_ = read;
    return EkeyResult::Ok;
}

EkeyResult EkeyConnection::SealName(int entry, std::u16string& name) const
{
    // Names come from the directory cached by the last ReadDirectory; no device call is made.
    if (entry < 0 || entry >= kSealDirectoryEntries)
        return EkeyResult::BadArgument;
    name = SealDirectoryName(directory_, entry);
    return EkeyResult::Ok;
}

EkeyResult EkeyConnection::ReadSeal(int entry, std::vector<uint8_t>& package)
{
    package.clear();
    if (entry < 0 || entry >= kSealDirectoryEntries)
        return EkeyResult::BadArgument;
    // An unused entry is NotFound without any record being read.
    if (SealDirectoryName(directory_, entry).empty())
        return EkeyResult::NotFound;
    ConnectionUnitReader reader(*this);
    if (AssembleSeal(directory_, entry, reader, package))
        return EkeyResult::Ok;
    package.clear();
    // A failure reading a unit, such as NoDevice, is reported over a plain Damaged.
    return reader.Failure() != EkeyResult::Ok ? reader.Failure() : EkeyResult::Damaged;
}

// ---------------------------------------------------------------------------
// The watcher

EkeyResult EkeyConnection::StartWatching(EkeyWatchCallback callback, void* data)
{
    if (!callback)
        return EkeyResult::BadArgument;
    // A watcher that ended on its own no longer counts, so it can be replaced here.
    if (Watching())
        return EkeyResult::AlreadyRunning;
    EkeyResult loaded = LoadModule();
    if (loaded != EkeyResult::Ok)
        return loaded;
    auto state = std::make_shared<EkeyWatcherState>();
    state->file = module_.file;
    state->callback = callback;
    state->data = data;
    // The event is manual-reset, so once StopWatching sets it every later wait in the thread
    // returns at once.
    state->stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        ModuleLock lock(*module_.file);
        // The present list is taken under the lock, so the first poll compares with the slots as
        // they are now.
        PresentSlots(*module_.file, state->present);
    }
    auto* handed = new std::shared_ptr<EkeyWatcherState>(state);
    // The thread starts suspended so that module_.watcher is set before it can run a callback.
    state->thread = CreateThread(nullptr, 0, WatcherThread, handed, CREATE_SUSPENDED, &state->threadId);
    if (!state->thread || !state->stopEvent) {
        // The heap reference is freed here only when no thread took it over.
        if (!state->thread)
            delete handed;
        return EkeyResult::ModuleFailed;
    }
    module_.watcher = state;
    ResumeThread(state->thread);
    return EkeyResult::Ok;
}

void EkeyConnection::StopWatching()
{
    // module_.watcher is cleared first, so Watching is false and a new StartWatching can proceed.
    std::shared_ptr<EkeyWatcherState> state = module_.watcher;
    if (!state)
        return;
    module_.watcher.reset();
    InterlockedExchange(&state->stop, 1);
    SetEvent(state->stopEvent);
    if (GetCurrentThreadId() == state->threadId)
        return; // asked from the callback: the loop ends after it returns
    // A callback in progress finishes first; none starts afterwards.
    EnterCriticalSection(&state->callbackLock);
    LeaveCriticalSection(&state->callbackLock);
    if (WaitForSingleObject(state->thread, kEkeyWatchStopWaitMs) != WAIT_OBJECT_0)
        lingering_ = state; // still inside a module call: it ends on its own
}

bool EkeyConnection::Watching() const
{
    const std::shared_ptr<EkeyWatcherState>& state = module_.watcher;
    // True only while the thread is still running and no stop has been asked for.
    return state && !state->stop && WaitForSingleObject(state->thread, 0) == WAIT_TIMEOUT;
}

// ---------------------------------------------------------------------------
// The connect procedure

namespace {

UINT LoginMessage(EkeyResult result, const EkeyLoginInfo& info)
{
    if (result == EkeyResult::NoDevice || result == EkeyResult::BlankKey)
        return kEkeyMsgNoKey;
    if (result == EkeyResult::BadArgument)
        return kEkeyMsgEnterPin; // no PIN to send
    // The last try is tested before the lock, so a key with one try left is reported that way.
    if (info.lastTry)
        return kEkeyMsgLastTry;
    if (info.pinLocked)
        return kEkeyMsgWrongPin;
    return kEkeyMsgLoginFailed;
}

EkeyConnectOutcome Fail(EkeyConnectOutcome& outcome, EkeyResult result, UINT message)
{
    // Ok is never passed back as a failure; it becomes ModuleFailed.
    outcome.result = result == EkeyResult::Ok ? EkeyResult::ModuleFailed : result;
    outcome.message = message;
    return outcome;
}

} // namespace

EkeyConnectOutcome ConnectEkey(EkeyConnection& connection, int device, const char* pin, unsigned wants)
{
    EkeyConnectOutcome outcome;
    // The first attempt is always a read-write PKCS#11 session.
    EkeyResult result = connection.SelectPkcs11(device, false);
    if (result != EkeyResult::Ok)
        return Fail(outcome, result, kEkeyMsgNoKey);
    if (wants & kEkeyWantLabel)
        connection.TokenLabel(device, outcome.tokenLabel);
    const unsigned needLogin = kEkeyWantLogin | kEkeyWantKeyInformation | kEkeyWantHolder | kEkeyWantOwnerAndUnit;
    // A login is needed for any of these wants, because the records other than key information are
    // private.
    if (wants & needLogin) {
        EkeyLoginInfo info;
        result = connection.Login(pin, false, &info);
        if (result != EkeyResult::Ok)
            return Fail(outcome, result, LoginMessage(result, info));
    }
    KeyInformationRecord record = {};
    // Key information is always read, whether or not it is wanted, because it decides which
    // interface works.
    result = connection.ReadKeyInformation(record);
    if (result == EkeyResult::Ok) {
        outcome.interfaceType = kEkeyInterfacePkcs11;
    } else {
        const EkeyKindInfo* kind = FindEkeyKind(connection.Kind());
        // A key that was removed, or a kind without a vendor library, gets no second attempt.
        if (result == EkeyResult::NoDevice || !kind || !kind->hasVendorLibrary)
            return Fail(outcome, result, kEkeyMsgNoKey);
        // Falls back to the vendor library: the PKCS#11 session is closed, and the vendor login
        // needs the PIN again.
        connection.Close();
        result = connection.SelectVendor(device);
        if (result != EkeyResult::Ok)
            return Fail(outcome, result, kEkeyMsgNoKey);
        EkeyLoginInfo info;
        result = connection.Login(pin, false, &info);
        if (result != EkeyResult::Ok)
            return Fail(outcome, result, LoginMessage(result, info));
        result = connection.ReadKeyInformation(record);
        if (result != EkeyResult::Ok)
            return Fail(outcome, result, kEkeyMsgNotGenuine);
        outcome.interfaceType = kEkeyInterfaceVendor;
    }
    if (wants & kEkeyWantKeyInformation)
        outcome.keyInformation = record;
    if (wants & kEkeyWantHolder) {
        result = connection.KeyHolder(outcome.keyHolder);
        if (result != EkeyResult::Ok)
            return Fail(outcome, result, result == EkeyResult::NoDevice ? kEkeyMsgNoKey : kEkeyMsgNoHolder);
    }
    if (wants & kEkeyWantOwnerAndUnit) {
        uint8_t texts[kOwnerAndUnitSize] = {};
        result = connection.ReadOwnerAndUnit(texts);
        if (result != EkeyResult::Ok)
            return Fail(outcome, result, result == EkeyResult::NoDevice ? kEkeyMsgNoKey : kEkeyMsgNoOwnerAndUnit);
        // The owner text spans bytes 42 to 143, at most 51 characters; the unit text starts at
        // byte 144, at most 33 characters.
        outcome.owner = Utf16Field(texts + 42, 144 - 42, 51);
        outcome.unit = Utf16Field(texts + 144, kOwnerAndUnitSize - 144, 33);
    }
    outcome.result = EkeyResult::Ok;
    outcome.message = 0;
    return outcome;
}
