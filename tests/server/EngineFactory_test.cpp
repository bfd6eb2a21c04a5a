// The document type table, the engine factory and the identity of each
// engine it makes.
#include "support/ZeloTest.h"

#include <memory>

#include "model/DocumentEngine.h"
#include "docobject/Factories.h"
#include "model/DocumentTypeTable.h"
#include "support/ComPtr.h"

namespace {

// Each test starts from a freshly filled document type table, because GetDocumentTypeTable,
// GetFilterForClass and CreateEngine all read that table.
class EngineFactory : public ::testing::Test {
protected:
    void SetUp() override { FillDocumentTypeTable(); }
};

TEST_F(EngineFactory, TableEntriesInOrder)
{
    const DocumentTypeTable& table = GetDocumentTypeTable();
    // Exactly three classes are registered, and the rows below must match entries 0 to 2 in that
    // order.
    ASSERT_EQ(table.count, 3);
    struct Row {
        const char* display;
        const char* shortName;
        const char* progId;
        const char* clsid;
    } rows[] = {
        {"Zelo TIF Docoment", "ZeloTIFDoc", "TIF.ZeloDocument", "{5C3A7150-2B6D-4e19-A7C3-48F1D26B0E95}"},
        {"Zelo Zelf Docoment", "ZeloZelfDoc", "ZELF.ZeloDocument", "{5C3A7151-2B6D-4e19-A7C3-48F1D26B0E95}"},
        {"Zelo PDF Docoment", "ZeloPDFDoc", "PDF.ZeloDocument", "{5C3A7152-2B6D-4e19-A7C3-48F1D26B0E95}"},
    };
    for (int i = 0; i < 3; ++i) {
        const DocumentTypeEntry& e = table.entries[i];
        EXPECT_STREQ(e.displayName, rows[i].display);
        EXPECT_STREQ(e.shortName, rows[i].shortName);
        EXPECT_STREQ(e.progId, rows[i].progId);
        EXPECT_STREQ(e.clsidString, rows[i].clsid);
        // The binary CLSID equals its string form.
        CLSID parsed;
        // CLSIDFromString takes a wide string, so the ANSI form is widened first. 64 characters is
        // room for the 38-character braced form plus its terminator.
        WCHAR text[64];
        MultiByteToWideChar(CP_ACP, 0, e.clsidString, -1, text, 64);
        ASSERT_EQ(CLSIDFromString(text, &parsed), S_OK);
        EXPECT_TRUE(IsEqualCLSID(parsed, e.clsid));
    }
    // Slots past the third, up to kMaxDocumentTypes, must hold GUID_NULL, so a lookup by class id
    // cannot match an unused slot.
    for (int i = 3; i < kMaxDocumentTypes; ++i)
        EXPECT_TRUE(IsEqualGUID(table.entries[i].clsid, GUID_NULL));
}

TEST_F(EngineFactory, FilterLookup)
{
    WCHAR* filter = nullptr;
    // The -1 start value shows that the call really wrote the size.
    int bytes = -1;
    ASSERT_TRUE(GetFilterForClass(CLSID_ZeloPDFDoc, &filter, &bytes));
    // The size is in bytes of UTF-16. "ZELO PDF" is 8 units, the next text is 5, then one
    // terminator, "*.PDF" is 5, and the final pair is 2, giving 21 units times 2 bytes, which is
    // 42.
    EXPECT_EQ(bytes, 42);
    std::u16string expected(u"ZELO PDF阅读器类型\0*.PDF\0\0", 21);
    EXPECT_EQ(std::u16string(filter, 21), expected);
    // The caller owns the returned buffer and frees it with delete[].
    delete[] filter;

    bytes = -1;
    // TIF has an entry but reports a size of 0.
    EXPECT_TRUE(GetFilterForClass(CLSID_ZeloTifDoc, nullptr, &bytes)) << "null filter only asks whether it exists";
    EXPECT_EQ(bytes, 0);
    // A null class id and an id that names no document class both report no filter.
    EXPECT_FALSE(GetFilterForClass(GUID_NULL, &filter, &bytes));
    EXPECT_FALSE(GetFilterForClass(IID_IUnknown, &filter, &bytes));
}

// Each engine must report the same class id and ProgID as its table row, plus a fixed kind,
// creator code and application name.
TEST_F(EngineFactory, EnginesCarryTheirIdentity)
{
    struct Row {
        const CLSID* clsid;
        const char16_t* progId;
        int kind;
        const char16_t* appName;
        int creator;
    } rows[] = {
        {&CLSID_ZeloTifDoc, u"TIF.ZeloDocument", 2, u"ZeloTIFApp", 0x5A544946},  // 'ZTIF'
        {&CLSID_ZeloZelfDoc, u"ZELF.ZeloDocument", 3, u"ZeloZelfApp", 0x5A454C46}, // 'ZELF'
        {&CLSID_ZeloPDFDoc, u"PDF.ZeloDocument", 1, u"zpdf", 0x5A504446},          // 'ZPDF'
    };
    for (const Row& r : rows) {
        std::unique_ptr<DocumentEngine> engine(CreateEngine(*r.clsid));
        ASSERT_TRUE(engine);
        EXPECT_TRUE(IsEqualCLSID(engine->GetClassId(), *r.clsid));
        EXPECT_EQ(std::u16string(engine->GetProgId()), r.progId);
        EXPECT_EQ(engine->GetDocumentKind(), r.kind);
        EXPECT_EQ(engine->GetCreatorCode(), r.creator);
        // GetApplicationName allocates a new BSTR on every call, and the caller frees each one
        // with SysFreeString.
        BSTR first = engine->GetApplicationName();
        BSTR second = engine->GetApplicationName();
        ASSERT_NE(first, nullptr);
        EXPECT_NE(first, second) << "a new string every call";
        SysFreeString(first);
        EXPECT_EQ(std::u16string(second), r.appName);
        SysFreeString(second);
        // A new engine is clean, idle, has no file and no pages, and is not loaded.
        EXPECT_EQ(engine->GetDirty(), 0);
        EXPECT_EQ(engine->GetBusy(), 0);
        EXPECT_EQ(engine->GetCurrentFile(), nullptr);
        EXPECT_EQ(engine->GetPageCount(), 0);
        EXPECT_FALSE(engine->IsLoaded());
        EXPECT_EQ(engine->ShowProperties(), S_OK);
        // Seals belong to PDF; a new PDF engine has none and places none.
        SealCapability* seals = engine->Seals();
        // The seal capability exists exactly when the kind is PDF. On other engines Seals()
        // returns null.
        EXPECT_EQ(seals != nullptr, r.kind == kDocumentKindPdf);
        if (seals) {
            EXPECT_EQ(seals->ApplyPendingSeal(), 0);
            EXPECT_FALSE(seals->IsSealPlacementActive());
            EXPECT_EQ(seals->GetSealList(), nullptr);
        }
        // The text capability follows the same rule: only the PDF kind has one.
        EXPECT_EQ(engine->Text() != nullptr, r.kind == kDocumentKindPdf);
        EXPECT_TRUE(engine->CanCopy()) << "no owner: copying allowed";
    }
    // Unknown class ids make neither an engine nor a viewer.
    EXPECT_EQ(CreateEngine(GUID_NULL), nullptr);
    EXPECT_EQ(CreateEngine(IID_IUnknown), nullptr);
    EXPECT_EQ(CreateViewer(IID_IUnknown), nullptr);
}

TEST_F(EngineFactory, AddFileAndFaxExportBelongToZelf)
{
    // The loop does not null-check the engine, so CreateEngine must succeed for all three classes.
    for (const CLSID* clsid : {&CLSID_ZeloTifDoc, &CLSID_ZeloPDFDoc, &CLSID_ZeloZelfDoc}) {
        std::unique_ptr<DocumentEngine> engine(CreateEngine(*clsid));
        bool zelf = engine->GetDocumentKind() == kDocumentKindZelf;
        // Merging and fax export are present only on the Zelf kind.
        EXPECT_EQ(engine->Merging() != nullptr, zelf);
        EXPECT_EQ(engine->FaxExport() != nullptr, zelf);
    }
}

// Wraps the bytes in an HGLOBAL-backed ILockBytes, which frees its memory on release. An empty
// vector leaves the object at size 0.
ComPtr<ILockBytes> HeaderOf(const std::vector<unsigned char>& bytes)
{
    ComPtr<ILockBytes> lock;
    CreateILockBytesOnHGlobal(nullptr, TRUE, lock.Addr());
    ULARGE_INTEGER at;
    at.QuadPart = 0;
    ULONG n = 0;
    if (!bytes.empty())
        lock->WriteAt(at, bytes.data(), static_cast<ULONG>(bytes.size()), &n);
    return lock;
}

TEST_F(EngineFactory, IsMyTypeRecognisesHeaders)
{
    // The text lambda copies the characters without the terminator, so "%PDF-1" yields 6 bytes.
    auto text = [](const char* s) { return std::vector<unsigned char>(s, s + strlen(s)); };
    // The utf16 lambda makes ASCII-only UTF-16LE: each character byte is followed by a zero byte.
    auto utf16 = [](const char* s) {
        std::vector<unsigned char> v;
        for (; *s; ++s) {
            v.push_back(static_cast<unsigned char>(*s));
            v.push_back(0);
        }
        return v;
    };
    // Each TIF head is 4 bytes, and 16 zero bytes are appended to it, so every TIF header is 20
    // bytes long.
    std::vector<unsigned char> tifPadding(16, 0);
    auto tif = [&](std::vector<unsigned char> head) {
        head.insert(head.end(), tifPadding.begin(), tifPadding.end());
        return head;
    };
    struct Case {
        const char* name;
        const CLSID* clsid;
        std::vector<unsigned char> header;
        bool expected;
    } cases[] = {
        {"II 42", &CLSID_ZeloTifDoc, tif({0x49, 0x49, 0x2A, 0x00}), true},
        {"MM 42", &CLSID_ZeloTifDoc, tif({0x4D, 0x4D, 0x00, 0x2A}), true},
        {"MM 43 (BigTIFF)", &CLSID_ZeloTifDoc, tif({0x4D, 0x4D, 0x00, 0x2B}), true},
        {"II 43 (BigTIFF)", &CLSID_ZeloTifDoc, tif({0x49, 0x49, 0x2B, 0x00}), true},
        {"MM with little-endian 42", &CLSID_ZeloTifDoc, tif({0x4D, 0x4D, 0x2A, 0x00}), false},
        {"PDF header to TIF", &CLSID_ZeloTifDoc, text("%PDF-1.4 and more bytes"), false},
        {"%PDF-1.4", &CLSID_ZeloPDFDoc, text("%PDF-1.4"), true},
        {"%PDF-2.0", &CLSID_ZeloPDFDoc, text("%PDF-2.0\n"), true},
        {"%PDF-x.4", &CLSID_ZeloPDFDoc, text("%PDF-x.4"), false},
        {"%PDF-14", &CLSID_ZeloPDFDoc, text("%PDF-14 "), false},
        {"short PDF", &CLSID_ZeloPDFDoc, text("%PDF-1"), false},
        {"ZELF", &CLSID_ZeloZelfDoc, utf16("ZELF"), true},
        {"zelf", &CLSID_ZeloZelfDoc, utf16("zelf"), true},
        {"ZeLf", &CLSID_ZeloZelfDoc, utf16("ZeLf"), true},
        {"ZELF as ASCII", &CLSID_ZeloZelfDoc, text("ZELFZELF"), false},
        {"empty", &CLSID_ZeloZelfDoc, {}, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<DocumentEngine> engine(CreateEngine(*c.clsid));
        ComPtr<ILockBytes> header = HeaderOf(c.header);
        // 7 is neither VARIANT_TRUE nor VARIANT_FALSE, so a case that writes nothing fails instead
        // of passing by chance.
        VARIANT_BOOL result = 7;
        engine->IsMyType(header.Get(), &result);
        EXPECT_EQ(result, c.expected ? VARIANT_TRUE : VARIANT_FALSE) << c.name;
    }
    std::unique_ptr<DocumentEngine> engine(CreateEngine(CLSID_ZeloPDFDoc));
    // Starting at VARIANT_TRUE proves that a null header actively writes VARIANT_FALSE.
    VARIANT_BOOL result = VARIANT_TRUE;
    engine->IsMyType(nullptr, &result);
    EXPECT_EQ(result, VARIANT_FALSE) << "null header";
    ComPtr<ILockBytes> header = HeaderOf(text("%PDF-1.4"));
    engine->IsMyType(header.Get(), nullptr); // writes nothing, must not crash
}

} // namespace

#include "platform/ModuleState.h"
#include "server/ClassFactory.h"

namespace {

// Factories for classes the table does not know, made directly: the
// exported entry point never hands such factories out.
TEST(ClassFactoryDirect, ClassesWithoutAnEngineFail)
{
    // There is no fixture here, so the table is filled by hand before factories look classes up in
    // it.
    FillDocumentTypeTable();
    // This is the baseline. Each case must come back to it once its factory is released.
    LONG before = ModuleLockCount();
    struct Case {
        const char* name;
        const CLSID* clsid;
        HRESULT expected;
    } cases[] = {{"GUID_NULL", &GUID_NULL, E_NOINTERFACE}, {"not in the table", &IID_IDispatch, E_FAIL}};
    for (const Case& c : cases) {
        auto* factory = new ClassFactory(*c.clsid);
        factory->AddRef();
        LockModule(); // what DllGetClassObject does for a factory it hands out
        // The non-null start value checks that CreateInstance clears the output on failure.
        void* out = reinterpret_cast<void*>(0x1);
        // GUID_NULL fails with E_NOINTERFACE, while a non-null id that is absent from the table
        // fails with E_FAIL.
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &out), c.expected) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
        EXPECT_EQ(ModuleLockCount(), before + 1) << c.name << ": a failed object holds no lock";
        // The final Release must undo the LockModule taken above, returning the count to the
        // baseline.
        factory->Release();
        EXPECT_EQ(ModuleLockCount(), before) << c.name;
    }
}

} // namespace
