// Self-registration as users run it: wine regsvr32 and regsvr32 /u on the
// built DLL in the test prefix, the registry read back with wine reg query,
// and a registry that refuses writes.
#include "support/ZeloTest.h"

#include <sddl.h>

#include "support/RegistryTools.h"

namespace {

using zelotest::QueryRegistry;
using zelotest::RegistryTree;
using zelotest::RunRegsvr32;

struct DocumentClass {
    const char* clsid;
    const char* progId;
    const char* display;
};
const DocumentClass kClasses[] = {
    {"{5C3A7150-2B6D-4e19-A7C3-48F1D26B0E95}", "TIF.ZeloDocument", "Zelo TIF Docoment"},
    {"{5C3A7151-2B6D-4e19-A7C3-48F1D26B0E95}", "ZELF.ZeloDocument", "Zelo Zelf Docoment"},
    {"{5C3A7152-2B6D-4e19-A7C3-48F1D26B0E95}", "PDF.ZeloDocument", "Zelo PDF Docoment"},
};
const char kTypeLibKey[] = "HKCR\\TypeLib\\{5C3A7140-2B6D-4e19-A7C3-48F1D26B0E95}";
const char kSafeForInitializing[] = "{7DD95802-9882-11CF-9FA9-00AA006C42C4}";
const char kSafeForScripting[] = "{7DD95801-9882-11CF-9FA9-00AA006C42C4}";

using Tree = std::map<std::string, std::map<std::string, std::string>>;

Tree ExpectedClassTree(const DocumentClass& c)
{
    std::string dll = zelotest::ProductDllWindowsPath();
    return {
        {"", {{"", std::string("REG_SZ ") + c.display}}},
        {"InprocServer32", {{"", "REG_SZ " + dll}, {"ThreadingModel", "REG_SZ Apartment"}}},
        {"ProgID", {{"", std::string("REG_SZ ") + c.progId}}},
        {"ToolboxBitmap32", {{"", "REG_SZ " + dll + ",102"}}},
        {"TypeLib", {{"", "REG_SZ {5C3A7140-2B6D-4e19-A7C3-48F1D26B0E95}"}}},
        {"DocObject", {}},
        {"Insertable", {}},
        {"Programmable", {}},
        {"Version", {{"", "REG_SZ 4.0"}}},
        {"Implemented Categories", {}},
        {std::string("Implemented Categories\\") + kSafeForInitializing, {}},
        {std::string("Implemented Categories\\") + kSafeForScripting, {}},
    };
}

Tree ExpectedProgIdTree(const DocumentClass& c)
{
    return {
        {"", {{"", std::string("REG_SZ ") + c.display}}},
        {"CLSID", {{"", std::string("REG_SZ ") + c.clsid}}},
        {"DocObject", {}},
        {"Insertable", {}},
    };
}

class Registration : public ::testing::Test {
protected:
    // Every class key, ProgID key and the type library key are either all
    // there, exactly as registration writes them, or all gone.
    void ExpectRegistered()
    {
        for (const DocumentClass& c : kClasses) {
            SCOPED_TRACE(c.progId);
            RegistryTree classTree = QueryRegistry(std::string("HKCR\\CLSID\\") + c.clsid, dir_.HostPath());
            ASSERT_EQ(classTree.exitCode, 0) << classTree.text;
            EXPECT_EQ(classTree.keys, ExpectedClassTree(c)) << classTree.text;
            RegistryTree progTree = QueryRegistry(std::string("HKCR\\") + c.progId, dir_.HostPath());
            ASSERT_EQ(progTree.exitCode, 0) << progTree.text;
            EXPECT_EQ(progTree.keys, ExpectedProgIdTree(c)) << progTree.text;
        }
        RegistryTree typeLib = QueryRegistry(kTypeLibKey, dir_.HostPath());
        ASSERT_EQ(typeLib.exitCode, 0) << typeLib.text;
        const std::string& library = typeLib.keys["4.0\\0\\win64"][""];
        EXPECT_NE(library.find(zelotest::ProductDllWindowsPath()), std::string::npos) << typeLib.text;
    }
    void ExpectGone(const char* what)
    {
        SCOPED_TRACE(what);
        for (const DocumentClass& c : kClasses) {
            for (std::string key : {std::string("HKCR\\CLSID\\") + c.clsid, std::string("HKCR\\") + c.progId}) {
                RegistryTree tree = QueryRegistry(key, dir_.HostPath());
                EXPECT_EQ(tree.exitCode, 1) << key << " is still there:\n" << tree.text;
            }
        }
        RegistryTree typeLib = QueryRegistry(kTypeLibKey, dir_.HostPath());
        EXPECT_EQ(typeLib.exitCode, 1) << typeLib.text;
    }

    zelotest::ScratchDir dir_{"registration"};
};

TEST_F(Registration, RegisterTwiceWritesTheSameKeysUnregisterTwiceSucceeds)
{
    zelotest::HostRun run = RunRegsvr32(false, dir_.HostPath());
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ExpectRegistered();
    // Both categories are known to the category manager with their texts.
    RegistryTree scripting = QueryRegistry(std::string("HKCR\\Component Categories\\") + kSafeForScripting,
                                           dir_.HostPath());
    EXPECT_EQ(scripting.keys[""]["409"], "REG_SZ Controls safely scriptable!") << scripting.text;
    RegistryTree initializing = QueryRegistry(std::string("HKCR\\Component Categories\\") + kSafeForInitializing,
                                              dir_.HostPath());
    EXPECT_EQ(initializing.keys[""]["409"], "REG_SZ Controls safely initializable from persistent data!")
        << initializing.text;

    run = RunRegsvr32(false, dir_.HostPath());
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ExpectRegistered();

    run = RunRegsvr32(true, dir_.HostPath());
    EXPECT_EQ(run.exitCode, 0) << run.Describe();
    ExpectGone("after unregistering");
    run = RunRegsvr32(true, dir_.HostPath());
    EXPECT_EQ(run.exitCode, 0) << "unregistering again: " << run.Describe();
    ExpectGone("after unregistering twice");
}

// A class key that refuses writes: a key of the second class that someone
// left behind with a DACL denying value and subkey writes.  Registration
// must fail with access denied and take back what it wrote for the first
// class, leaving the stranger's key as it was.
TEST_F(Registration, ARegistryThatRefusesWritesLeavesNoHalfSetOfKeys)
{
    const std::u16string hostile = u"CLSID\\{5C3A7151-2B6D-4e19-A7C3-48F1D26B0E95}";
    ASSERT_EQ(RunRegsvr32(true, dir_.HostPath()).exitCode, 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, hostile.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    PSECURITY_DESCRIPTOR sd = nullptr;
    // Deny KEY_SET_VALUE | KEY_CREATE_SUB_KEY to everyone, allow the rest.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:(D;;0x6;;;WD)(A;;KA;;;WD)",
                                                                     SDDL_REVISION_1, &sd, nullptr));
    ASSERT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd), ERROR_SUCCESS);
    LocalFree(sd);
    RegCloseKey(key);
    struct Cleanup {
        std::u16string path;
        ~Cleanup() { RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str()); }
    } cleanup{hostile};

    zelotest::HostRun run = RunRegsvr32(false, dir_.HostPath());
    EXPECT_NE(run.exitCode, 0) << "registration into a refusing key reported success: " << run.Describe();

    // The same through the export itself: the registry's own error.
    using RegisterFn = HRESULT(WINAPI*)();
    auto registerServer = reinterpret_cast<RegisterFn>(
        reinterpret_cast<void*>(GetProcAddress(zelotest::ProductDll(), "DllRegisterServer")));
    ASSERT_NE(registerServer, nullptr);
    EXPECT_EQ(registerServer(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));

    // Nothing of the first or third class, no type library key; the
    // stranger's key holds no value or subkey of ours.
    for (const DocumentClass* c : {&kClasses[0], &kClasses[2]}) {
        for (std::string k : {std::string("HKCR\\CLSID\\") + c->clsid, std::string("HKCR\\") + c->progId}) {
            RegistryTree tree = QueryRegistry(k, dir_.HostPath());
            EXPECT_EQ(tree.exitCode, 1) << k << " stayed behind:\n" << tree.text;
        }
    }
    RegistryTree typeLib = QueryRegistry(kTypeLibKey, dir_.HostPath());
    EXPECT_EQ(typeLib.exitCode, 1) << typeLib.text;
    RegistryTree stranger = QueryRegistry(std::string("HKCR\\CLSID\\") + kClasses[1].clsid, dir_.HostPath());
    // (reg prints nothing but a blank line for a key without values or subkeys)
    EXPECT_EQ(stranger.exitCode, 0) << "the stranger's key went too";
    EXPECT_TRUE(stranger.keys.empty()) << stranger.text;
    RegistryTree zelfProgId = QueryRegistry(std::string("HKCR\\") + kClasses[1].progId, dir_.HostPath());
    EXPECT_EQ(zelfProgId.exitCode, 1) << zelfProgId.text;
}

} // namespace
