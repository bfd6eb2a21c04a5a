// The platform layer's process state (initialisation, release, loading of
// the resource library), its text helpers, the module string table and the
// small wrappers around menus and list views.
#include "support/ZeloTest.h"

#include <commctrl.h>

#include <cstring>

#include "platform/LocaleTable.h"
#include "platform/PasswordDialog.h"
#include "platform/Platform.h"
#include "platform/PlatformText.h"
#include "platform/ResourceStrings.h"
#include "platform/TextWrappers.h"
#include "resources/StringIds.h"

namespace {

TEST(PlatformState, InitialisationsShareTheTablesUntilTheLastRelease)
{
    // The count must start at zero: every fixture and test in this program releases what it
    // initialises.
    ASSERT_EQ(PlatformUsageCount(), 0);
    // The 1252 asked for is replaced by 936, the code page of language 2052, as the next checks
    // show.
    InitPlatform(GetModuleHandleW(nullptr), 1252, 1, 2052);
    EXPECT_EQ(PlatformUsageCount(), 1);
    EXPECT_TRUE(PlatformWideApi());
    EXPECT_EQ(PlatformFlag(), 1);
    ASSERT_NE(PlatformResourceLibrary(), nullptr);
    ASSERT_NE(PlatformStrings(), nullptr);
    EXPECT_FALSE(PlatformLocales().Empty());
    // The selected language brings its own ANSI code page.
    EXPECT_EQ(PlatformLanguage(), 2052);
    EXPECT_EQ(PlatformCodePage(), 936u);
    EXPECT_EQ(PlatformCharset(), GB2312_CHARSET);
    EXPECT_EQ(CommonString(33).str(), u"Zelo安全签章信息：");
    EXPECT_EQ(PlatformUiFontName(), CommonString(21).str());

    ResourceStrings* strings = PlatformStrings();
    size_t sections = strings->SectionCount();
    // A second InitPlatform only raises the count. It keeps the same string table and loads no
    // sections again.
    InitPlatform(GetModuleHandleW(nullptr), 936, 1, 2052);
    EXPECT_EQ(PlatformUsageCount(), 2);
    EXPECT_EQ(PlatformStrings(), strings);
    EXPECT_EQ(strings->SectionCount(), sections) << "a second initialisation must not load the strings again";

    ReleasePlatform();
    EXPECT_EQ(PlatformUsageCount(), 1);
    // With one user left, the strings are still there.
    EXPECT_EQ(CommonString(1).str(), u"确定");
    ReleasePlatform();
    EXPECT_EQ(PlatformUsageCount(), 0);
    EXPECT_EQ(PlatformResourceLibrary(), nullptr);
    EXPECT_EQ(PlatformStrings(), nullptr);
    EXPECT_TRUE(PlatformLocales().Empty());
    // With no platform loaded, a lookup gives the fixed text "<NO_TEXT>" and not an empty or null
    // string.
    EXPECT_EQ(CommonString(1).str(), u"<NO_TEXT>");
    ReleasePlatform(); // one release too many changes nothing
    EXPECT_EQ(PlatformUsageCount(), 0);
}

TEST(PlatformState, InvalidCodePageAndUnknownLanguageFallBack)
{
    // Code page 12345 is invalid and 1041 has no string section. The code page falls back to
    // GetACP, the table selects language 0, and lookups give "<NO_TEXT>".
    InitPlatform(GetModuleHandleW(nullptr), 12345, 0, 1041);
    EXPECT_EQ(PlatformLanguage(), 1041) << "no section for 1041: the language stays as asked";
    EXPECT_EQ(PlatformCodePage(), GetACP());
    EXPECT_EQ(PlatformStrings()->CurrentLanguage(), 0);
    EXPECT_EQ(CommonString(1).str(), u"<NO_TEXT>");
    ReleasePlatform();
}

// Runs with the loader's search path emptied, so that the resource library
// can only be found beside the module given to InitPlatform.
class WithoutSearchPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        zelotest::ProductDll(); // loaded once, while the search path still works
        // The 32768-character buffer holds the largest environment value. n below the buffer size
        // shows the whole value was copied and can be restored.
        DWORD n = GetEnvironmentVariableW(u"PATH", saved, 32768);
        ASSERT_GT(n, 0u);
        ASSERT_LT(n, 32768u);
        // With PATH pointing at a folder that does not exist, only the module's own folder is left
        // to find the library in.
        SetEnvironmentVariableW(u"PATH", u"Z:\\nonexistent");
    }
    void TearDown() override { SetEnvironmentVariableW(u"PATH", saved); }
    WCHAR saved[32768] = {};
};

TEST_F(WithoutSearchPath, TheLibraryIsFoundBesideTheModule)
{
    HMODULE product = zelotest::ProductDll();
    ASSERT_NE(product, nullptr);
    // The product DLL's folder holds the resource library, so loading succeeds there.
    InitPlatform(product, 936, 1, 2052);
    EXPECT_NE(PlatformResourceLibrary(), nullptr);
    EXPECT_EQ(CommonString(2).str(), u"取消");
    ReleasePlatform();
}

TEST_F(WithoutSearchPath, AMissingLibraryLeavesEveryLookupEmpty)
{
    // The test program's folder holds no zelocmnres.dll.
    InitPlatform(GetModuleHandleW(nullptr), 936, 1, 2052);
    EXPECT_EQ(PlatformResourceLibrary(), nullptr);
    EXPECT_EQ(PlatformUsageCount(), 1);
    EXPECT_EQ(CommonString(33).str(), u"<NO_TEXT>");
    // Without the library the UI font name falls back to a fixed face, and filter strings fall
    // back to a built-in English filter.
    EXPECT_EQ(PlatformUiFontName(), u"MS Sans Serif");
    int length = 0;
    PlatformString filter = CommonFilterString(32, &length);
    // The 21 characters are "All Files(*.*)" (14), a NUL, "*.*;" (4) and the closing double NUL
    // (2).
    EXPECT_EQ(std::u16string(filter.get(), length), std::u16string(u"All Files(*.*)\0*.*;\0\0", 21));
    ReleasePlatform();
}

TEST(PlatformText, BoundedAppendNeverPassesTheDestination)
{
    struct Case {
        const char16_t* start;
        size_t bytes;
        const char16_t* add;
        const char16_t* result;
    } cases[] = {
        {u"ab", 12, u"cd", u"abcd"},
        {u"ab", 10, u"cdef", u"abcd"},  // five slots: four characters and the NUL
        {u"ab", 11, u"cdef", u"abcd"},  // an odd byte is no slot
        {u"ab", 6, u"cdef", u"ab"},     // exactly full already
        {u"", 2, u"xyz", u""},
        {u"ab", 12, nullptr, u"ab"},
    };
    for (const Case& c : cases) {
        WCHAR buffer[16];
        for (WCHAR& w : buffer)
            w = u'#';
        // The start text and its terminator are copied over the '#' fill, so every slot beyond
        // them stays '#' unless the append writes there.
        memcpy(buffer, c.start, (std::char_traits<char16_t>::length(c.start) + 1) * 2);
        size_t n = BoundedAppend(buffer, c.bytes, c.add);
        EXPECT_EQ(std::u16string(buffer), c.result) << c.bytes;
        EXPECT_EQ(n, std::char_traits<char16_t>::length(c.result));
        // bytes / 2 is the first slot outside the destination. For 11 bytes that is slot 5, so the
        // odd byte adds no room.
        EXPECT_EQ(buffer[c.bytes / 2], u'#') << "wrote past " << c.bytes << " bytes";
    }
    // A destination without a terminator inside its size is cut, not overrun.
    WCHAR full[4] = {u'a', u'b', u'c', u'd'};
    // Four slots and no terminator: the last slot becomes the terminator, the text is cut to
    // "abc", and 3 is returned without appending.
    EXPECT_EQ(BoundedAppend(full, sizeof(full), u"e"), 3u);
    EXPECT_EQ(full[3], 0);
    EXPECT_EQ(BoundedAppend(nullptr, 10, u"x"), 0u);
}

TEST(PlatformText, ConversionsAndComparison)
{
    // "印章" in code page 936.
    const char gbk[] = "\xD3\xA1\xD5\xC2";
    // A length of -1 means the input ends at its NUL.
    PlatformString wide = TextFromCodePage(gbk, -1, 936);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide.str(), u"印章");
    std::string back;
    ASSERT_TRUE(TextToCodePage(wide.get(), -1, 936, back));
    EXPECT_EQ(back, gbk);
    EXPECT_FALSE(TextFromCodePage(gbk, -1, 12345)) << "invalid code page";
    EXPECT_FALSE(TextToCodePage(u"x", -1, 12345, back));
    // An empty input of length 0 still gives a non-null, empty string.
    EXPECT_TRUE(TextFromCodePage("", 0, 936));

    EXPECT_EQ(CompareTextIgnoreCase(u"Seal", u"SEAL"), 0);
    EXPECT_LT(CompareTextIgnoreCase(u"apple", u"Banana"), 0);
    EXPECT_GT(CompareTextIgnoreCase(u"b", u"A"), 0);

    EXPECT_EQ(DuplicateText(u"abc").str(), u"abc");
    EXPECT_FALSE(DuplicateText(nullptr));
    PlatformString zero = PlatformString::Allocate(8);
    ASSERT_TRUE(zero);
    // The loop also reads index 8, one past the eight requested characters, so the block must hold
    // a zero there too.
    for (int i = 0; i <= 8; ++i)
        EXPECT_EQ(zero.get()[i], 0) << "private heap blocks are zero-filled";
}

TEST(PlatformText, FormatTextFillsWsprintfConversions)
{
    EXPECT_EQ(FormatText(u"第%d-%d页,共%d页", 1, 2, 5).str(), u"第1-2页,共5页");
    EXPECT_EQ(FormatText(u"%04d-%02d-%02d %02d:%02d", 2026, 3, 7, 9, 5).str(), u"2026-03-07 09:05");
    EXPECT_EQ(FormatText(u"%d. %s (%s)", 1, u"EKEY", u"0011").str(), u"1. EKEY (0011)");
    EXPECT_EQ(FormatText(u"缩放%d%%", 150).str(), u"缩放150%");
    std::u16string longText(3000, u'x');
    // The 3000-character argument is cut. The result keeps 1023 characters, which leaves room for
    // a terminator in 1024.
    EXPECT_EQ(FormatText(u"%s", longText.c_str()).length(), 1023u) << "cut at the formatter's limit";
    EXPECT_FALSE(FormatText(nullptr));
}

TEST(ModuleStrings, TheLibraryTableHoldsItsTexts)
{
    HMODULE product = zelotest::ProductDll();
    ASSERT_NE(product, nullptr);
    struct Case {
        UINT id;
        const char16_t* text;
    } cases[] = {
        {IDS_PAGE_RANGE, u"第%d-%d页,共%d页"},
        {IDS_ZOOM_PERCENT, u"缩放%d%%"},
        {IDS_EXPORTING_FAX, u"正在导出TIF传真文件,请稍候..."},
        {IDS_TIP_ZOOM_IN, u"视图放大10%."},
        {IDS_TIP_ROTATE_LEFT, u"图像向左旋转。"},
        {IDS_TIP_EKEY_SEAL, u"EKEY盖章。"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadModuleString(product, c.id).str(), c.text) << c.id;
    // Id 11 is not in the table, so the result is null.
    EXPECT_FALSE(LoadModuleString(product, 11)) << "no such string";

    int length = 0;
    PlatformString filter = LoadModuleFilterString(product, IDS_FILTER_TIF, &length);
    const char16_t expected[] = u"TIF格式文档(*.TIF)\0*.tif;\0\0";
    // The length counts both of the closing NULs but not the literal's implicit one.
    ASSERT_EQ(length, static_cast<int>(sizeof(expected) / 2 - 1));
    EXPECT_EQ(std::u16string(filter.get(), length), std::u16string(expected, length));
}

// A string of the table in one language, read from its block directly.
std::u16string TableString(HMODULE module, UINT id, LANGID language, bool* blockExists)
{
    // Resource type 6 is RT_STRING, and string id n lives in block n / 16 + 1. For 36051 that is
    // block 2254, entry 3.
    HRSRC block = FindResourceExW(module, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(id / 16 + 1), language);
    *blockExists = block != nullptr;
    if (!block)
        return std::u16string();
    const auto* p = static_cast<const WCHAR*>(LockResource(LoadResource(module, block)));
    // Each entry is a length WORD followed by that many characters with no terminator. Skipping id
    // % 16 entries lands on the wanted one.
    for (UINT i = 0; i < id % 16; ++i)
        p += *p + 1;
    return std::u16string(p + 1, *p);
}

TEST(ModuleStrings, BothLanguagesCarryCompleteBlocks)
{
    HMODULE product = zelotest::ProductDll();
    ASSERT_NE(product, nullptr);
    const LANGID chinese = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
    const LANGID english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    const UINT ids[] = {12, 13, 14, 15, 16, 17, 35000, 35001, 35003, 35006, 35010, 35011, 35012, 35013, 35014,
                        35015, 35017, 35018, 35021, 35022, 35023, 35024, 35045, 35046, 36000, 36001, 36010,
                        36011, 36012, 36013, 36014, 36015, 36050, 36051};
    for (UINT id : ids) {
        bool exists = false;
        EXPECT_FALSE(TableString(product, id, chinese, &exists).empty()) << id;
        // An English block shadows the Chinese one under an English user
        // interface: it must not lose the strings that only exist in Chinese.
        std::u16string text = TableString(product, id, english, &exists);
        // Only English blocks that exist are checked. A missing block falls back to Chinese, but a
        // present block with an empty entry would shadow the Chinese text.
        if (exists) {
            EXPECT_FALSE(text.empty()) << "string " << id << " is empty in its English block";
        }
    }
    bool exists = false;
    EXPECT_EQ(TableString(product, 17, english, &exists), u"Page %d");
    EXPECT_EQ(TableString(product, 36050, english, &exists), u"Please select EKEY:");
    EXPECT_EQ(TableString(product, 36051, english, &exists), u"Please input the seal's password:");
    EXPECT_EQ(TableString(product, 36051, chinese, &exists), u"请输入此印章的口令:");
}

TEST(TextWrappers, MenuItemsByPosition)
{
    HMENU menu = CreatePopupMenu();
    ASSERT_TRUE(InsertMenuTextByPosition(menu, 0, MF_STRING, 100, u"打开文件"));
    // Inserting at position 0 moves the earlier item to position 1.
    ASSERT_TRUE(InsertMenuTextByPosition(menu, 0, MF_STRING, 101, u"First"));
    HMENU popup = CreatePopupMenu();
    // Position 2 is the end of the two-item menu, so the submenu comes last and GetSubMenu finds
    // it at 2.
    ASSERT_TRUE(InsertMenuTextByPosition(menu, 2, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), u"More"));
    EXPECT_EQ(GetMenuItemTextByPosition(menu, 0, 100).str(), u"First");
    EXPECT_EQ(GetMenuItemTextByPosition(menu, 1, 100).str(), u"打开文件");
    // A limit of 2 keeps the first two characters.
    EXPECT_EQ(GetMenuItemTextByPosition(menu, 1, 2).str(), u"打开") << "cut at the given length";
    EXPECT_EQ(GetSubMenu(menu, 2), popup);
    EXPECT_FALSE(GetMenuItemTextByPosition(menu, 7, 100)) << "no such item";
    DestroyMenu(menu);
}

TEST(TextWrappers, ListViewColumnsAndItems)
{
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_POPUP | LVS_REPORT, 0, 0, 300, 200, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ListViewInsertColumn(list, 0, u"序号", 60), 0);
    EXPECT_EQ(ListViewInsertColumn(list, 1, u"印章名称", 120), 1);
    // The item is inserted at row 0 with 42 as its lParam, which is read back through LVIF_PARAM
    // below.
    EXPECT_EQ(ListViewInsertItem(list, 0, u"印章1", 42), 0);
    EXPECT_TRUE(ListViewSetItemText(list, 0, 1, u"合同专用章"));
    WCHAR text[64] = {};
    LVITEMW item = {};
    item.iSubItem = 1;
    item.pszText = text;
    item.cchTextMax = 64;
    // The zeroed LVITEMW addresses row 0. Only the subitem, buffer and size are set for
    // LVM_GETITEMTEXTW.
    SendMessageW(list, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(std::u16string(text), u"合同专用章");
    LVITEMW data = {};
    data.mask = LVIF_PARAM;
    SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&data));
    EXPECT_EQ(data.lParam, 42);
    EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0), 120);
    DestroyWindow(list);
}

} // namespace

namespace {

// A typed password in a code page: every character whole, or no form at all
// when one of them is missing from the code page (never a "?" for it).
TEST(PasswordText, CodePageFormIsWholeOrNone)
{
    struct Case {
        const char* name;
        std::string utf8;
        UINT codePage;
        bool ok;
        std::string bytes;
    } cases[] = {
        {"empty", "", 936, true, ""},
        {"letters", "Pass-1", 936, true, "Pass-1"},
        {"Chinese", u8"密码", 936, true, "\xC3\xDC\xC2\xEB"},
        {"32 Chinese characters, 64 bytes",
         u8"一二三四五六七八九十甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉戌亥", 936, true,
         std::string()},
        {"Thai", u8"密码ก", 936, false, ""},
        {"Hangul", u8"한", 936, false, ""},
        {"a question mark is itself", u8"密码?", 936, true, "\xC3\xDC\xC2\xEB?"},
        {"Latin-1 letter in 1252", u8"é", 1252, true, "\xE9"},
        {"Chinese in 1252", u8"密", 1252, false, ""},
        {"UTF-8 passes as it is", u8"密ก", CP_UTF8, true, u8"密ก"},
        {"not UTF-8", "\xC3\xDC", 936, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // out starts non-empty, so a failed conversion has to clear it and not just leave it
        // alone.
        std::string out = "left over";
        EXPECT_EQ(PasswordToCodePage(c.utf8.c_str(), c.codePage, out), c.ok);
        if (!c.ok) {
            EXPECT_TRUE(out.empty());
        } else if (!c.bytes.empty() || c.utf8.empty()) {
            EXPECT_EQ(out, c.bytes);
        } else {
            EXPECT_EQ(out.size(), 64u) << "two bytes for each of the 32 characters";
        }
    }
    std::string out;
    // A null password is taken as empty and succeeds with empty output.
    EXPECT_TRUE(PasswordToCodePage(nullptr, 936, out));
    EXPECT_TRUE(out.empty());
}

} // namespace
