#include "server/Registration.h"

#include <ole2.h>
#include <comcat.h>

#include <string>

#include "docobject/DispatchSupport.h"
#include "platform/ModuleState.h"
#include "model/DocumentTypeTable.h"

namespace {

const WCHAR kTypeLibKey[] = u"TypeLib\\{5C3A7140-2B6D-4e19-A7C3-48F1D26B0E95}";
const WCHAR kTypeLibId[] = u"{5C3A7140-2B6D-4e19-A7C3-48F1D26B0E95}";
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// The component categories of controls safe for initialising from
// persistent data and safe for scripting.
const CATID kSafeForInitializing = {0x7DD95802, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};
const CATID kSafeForScripting = {0x7DD95801, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};

struct Category {
    const CATID* id;
    const WCHAR* description;
};
const Category kCategories[] = {
    {&kSafeForInitializing, u"Controls safely initializable from persistent data!"},
    {&kSafeForScripting, u"Controls safely scriptable!"},
};

std::u16string FromAnsi(const char* text)
{
    WCHAR buffer[260] = {};
    MultiByteToWideChar(CP_ACP, 0, text, -1, buffer, 260);
    buffer[259] = 0;
    return buffer;
}

// An open registry key, closed when it goes.
class Key {
public:
    ~Key()
    {
        if (key_)
            RegCloseKey(key_);
    }
    LONG Create(HKEY parent, const std::u16string& path)
    {
        return RegCreateKeyExW(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                               &key_, nullptr);
    }
    LONG SetText(const WCHAR* name, const std::u16string& value)
    {
        return RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
    }
    // A subkey with a default value (or none when `value` is null); its
    // own result.
    LONG Sub(const WCHAR* name, const std::u16string* value)
    {
        Key sub;
        LONG rc = sub.Create(key_, name);
        if (rc == ERROR_SUCCESS && value)
            rc = sub.SetText(nullptr, *value);
        return rc;
    }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Deletes a key and everything below it, first subkey first.
HRESULT DeleteKeyTree(HKEY parent, const std::u16string& path)
{
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(parent, path.c_str(), 0, KEY_ALL_ACCESS, &key);
    if (rc != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(rc);
    HRESULT hr = S_OK;
    for (;;) {
        WCHAR name[511] = {};
        DWORD length = 511;
        rc = RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS) {
            hr = HRESULT_FROM_WIN32(rc);
            break;
        }
        hr = DeleteKeyTree(key, name);
        if (FAILED(hr))
            break;
    }
    RegCloseKey(key);
    if (FAILED(hr))
        return hr;
    rc = RegDeleteKeyW(parent, path.c_str());
    return HRESULT_FROM_WIN32(rc);
}

// COM for the category manager, for as long as registration runs.
class ComScope {
public:
    ComScope() : hr_(CoInitialize(nullptr)) {}
    ~ComScope()
    {
        if (SUCCEEDED(hr_))
            CoUninitialize();
    }

private:
    HRESULT hr_;
};

HRESULT RegisterEntry(const DocumentTypeEntry& entry, const std::u16string& modulePath)
{
    std::u16string clsid = FromAnsi(entry.clsidString);
    std::u16string display = FromAnsi(entry.displayName);
    std::u16string progId = FromAnsi(entry.progId);

    HRESULT hr = S_OK;
    {
        Key classKey;
        LONG rc = classKey.Create(HKEY_CLASSES_ROOT, u"CLSID\\" + clsid);
        if (rc != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(rc);
        rc = classKey.SetText(nullptr, display);
        if (rc != ERROR_SUCCESS)
            hr = HRESULT_FROM_WIN32(rc);
        if (SUCCEEDED(hr)) {
            Key server;
            rc = server.Create(classKey.get(), u"InprocServer32");
            if (rc != ERROR_SUCCESS) {
                hr = HRESULT_FROM_WIN32(rc);
            } else {
                if (server.SetText(u"ThreadingModel", u"Apartment") != ERROR_SUCCESS ||
                    server.SetText(nullptr, modulePath) != ERROR_SUCCESS)
                    hr = E_ACCESSDENIED;
                else if ((rc = classKey.Sub(u"ProgID", &progId)) != ERROR_SUCCESS)
                    hr = HRESULT_FROM_WIN32(rc);
            }
        }
        if (SUCCEEDED(hr)) {
            WCHAR bitmap[300] = {};
            wsprintfW(bitmap, u"%ls,%d", modulePath.c_str(), 102);
            std::u16string bitmapText = bitmap;
            std::u16string typeLib = kTypeLibId;
            std::u16string version = u"4.0";
            classKey.Sub(u"ToolboxBitmap32", &bitmapText);
            classKey.Sub(u"TypeLib", &typeLib);
            classKey.Sub(u"DocObject", nullptr);
            classKey.Sub(u"Insertable", nullptr);
            classKey.Sub(u"Programmable", nullptr);
            classKey.Sub(u"Version", &version);
        }
    }
    if (FAILED(hr))
        return hr;

    {
        Key progKey;
        if (progKey.Create(HKEY_CLASSES_ROOT, progId) == ERROR_SUCCESS) {
            progKey.SetText(nullptr, display);
            progKey.Sub(u"CLSID", &clsid);
            progKey.Sub(u"DocObject", nullptr);
            progKey.Sub(u"Insertable", nullptr);
        }
    }

    ITypeInfo* coclass = nullptr;
    hr = LoadZeloTypeInfo(entry.clsid, &coclass);
    if (FAILED(hr))
        return hr;
    coclass->Release();

    ICatRegister* categories = nullptr;
    hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatRegister,
                          reinterpret_cast<void**>(&categories));
    if (FAILED(hr))
        return hr;
    for (const Category& category : kCategories) {
        CATEGORYINFO info = {};
        info.catid = *category.id;
        info.lcid = 1033;
        lstrcpynW(info.szDescription, category.description, 128);
        hr = categories->RegisterCategories(1, &info);
        if (SUCCEEDED(hr)) {
            CATID id = *category.id;
            hr = categories->RegisterClassImplCategories(entry.clsid, 1, &id);
        }
        if (FAILED(hr))
            break;
    }
    categories->Release();
    return hr;
}

bool KeyExists(const std::u16string& path)
{
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key);
    if (rc == ERROR_SUCCESS)
        RegCloseKey(key);
    return rc != ERROR_FILE_NOT_FOUND;
}

// The categories a class implements are listed under its class key, so
// they are taken off while the key is still there: the category manager
// fails for a class without a key.
HRESULT UnregisterCategories(const DocumentTypeEntry& entry, ICatRegister* categories)
{
    if (!categories)
        return S_OK;
    CATID id = kSafeForInitializing;
    HRESULT hr = categories->UnRegisterClassImplCategories(entry.clsid, 1, &id);
    if (FAILED(hr) && hr != kNotFound)
        return hr;
    id = kSafeForScripting;
    hr = categories->UnRegisterClassImplCategories(entry.clsid, 1, &id);
    return hr == kNotFound ? S_OK : hr;
}

HRESULT UnregisterEntry(const DocumentTypeEntry& entry, ICatRegister* categories)
{
    std::u16string classKey = u"CLSID\\" + FromAnsi(entry.clsidString);
    HRESULT categoriesResult = KeyExists(classKey) ? UnregisterCategories(entry, categories) : S_OK;
    HRESULT hr = DeleteKeyTree(HKEY_CLASSES_ROOT, classKey);
    if (SUCCEEDED(hr)) {
        DeleteKeyTree(HKEY_CLASSES_ROOT, FromAnsi(entry.progId));
        DeleteKeyTree(HKEY_CLASSES_ROOT, kTypeLibKey);
    }
    if (FAILED(hr) && hr != kNotFound)
        return hr;
    return categoriesResult;
}

// Unregisters every class; `stopAtFailure` false goes on past a failure
// (undoing a failed registration removes all it can).
HRESULT UnregisterAll(bool stopAtFailure)
{
    ICatRegister* categories = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatRegister,
                                  reinterpret_cast<void**>(&categories));
    if (FAILED(hr))
        categories = nullptr;
    HRESULT result = S_OK;
    const DocumentTypeTable& table = GetDocumentTypeTable();
    for (int i = 0; i < table.count && i < kMaxDocumentTypes; ++i) {
        const DocumentTypeEntry& entry = table.entries[i];
        if (IsEqualGUID(entry.clsid, GUID_NULL))
            break;
        hr = UnregisterEntry(entry, categories);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
        if (FAILED(hr) && stopAtFailure)
            break;
    }
    if (categories)
        categories->Release();
    return result;
}

} // namespace

HRESULT ServerRegister()
{
    WCHAR path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameW(ModuleHandle(), path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return E_FAIL;
    ComScope com;
    HRESULT hr = S_OK;
    const DocumentTypeTable& table = GetDocumentTypeTable();
    for (int i = 0; i < table.count && i < kMaxDocumentTypes; ++i) {
        const DocumentTypeEntry& entry = table.entries[i];
        if (IsEqualGUID(entry.clsid, GUID_NULL))
            break;
        hr = RegisterEntry(entry, path);
        if (FAILED(hr))
            break;
    }
    if (FAILED(hr))
        UnregisterAll(false); // what was written before the failure goes again
    return hr;
}

HRESULT ServerUnregister()
{
    ComScope com;
    return UnregisterAll(true);
}
