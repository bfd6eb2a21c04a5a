/*
 * Fills a LocaleTable from the installed system locales and looks entries up by language
 * abbreviation or language id. Build points g_building at the table for the length of
 * EnumSystemLocalesW, whose callback AddLocale turns each hexadecimal locale id into an entry; Add
 * stops at kCapacity entries.
 */
#include "platform/LocaleTable.h"

#include "platform/PlatformText.h"

namespace {

// EnumSystemLocalesW passes no context to its callback.
LocaleTable* g_building = nullptr;

int HexValue(WCHAR c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

BOOL CALLBACK AddLocale(LPWSTR text)
{
    if (!g_building || !text)
        return FALSE;
    DWORD id = 0;
    int digits = 0;
    // The locale text is read as up to 8 hexadecimal digits; any other character skips that
    // locale, and returning TRUE keeps the enumeration going.
    for (const WCHAR* p = text; *p && digits < 8; ++p, ++digits) {
        int v = HexValue(*p);
        if (v < 0)
            return TRUE;
        id = (id << 4) | static_cast<DWORD>(v);
    }
    if (digits == 0)
        return TRUE;
    LCID lcid = static_cast<LCID>(id);
    LocaleEntry entry = {};
    WCHAR name[16] = {};
    if (GetLocaleInfoW(lcid, LOCALE_SABBREVLANGNAME, name, 16) <= 0)
        return TRUE;
    // Only the first 3 characters of the abbreviation are kept, with the NUL in the fourth slot.
    lstrcpynW(entry.abbreviation, name, 4);
    WCHAR codePage[16] = {};
    if (GetLocaleInfoW(lcid, LOCALE_IDEFAULTANSICODEPAGE, codePage, 16) > 0) {
        UINT cp = 0;
        // The code page text is read as decimal digits up to the first other character; it stays 0
        // when the query fails.
        for (const WCHAR* p = codePage; *p >= u'0' && *p <= u'9'; ++p)
            cp = cp * 10 + static_cast<UINT>(*p - u'0');
        entry.ansiCodePage = cp;
    }
    entry.language = LANGIDFROMLCID(lcid);
    // Lookups go by abbreviation and take the first match, so a repeated
    // abbreviation would only use up one of the 255 slots.
    if (g_building->FindByAbbreviation(entry.abbreviation))
        return TRUE;
    g_building->Add(entry);
    return TRUE;
}

} // namespace

bool LocaleTable::Add(const LocaleEntry& entry)
{
    if (entries_.size() >= kCapacity)
        return false;
    entries_.push_back(entry);
    return true;
}

bool LocaleTable::Build()
{
    entries_.clear();
    // Reserving the full capacity means Add never reallocates, so pointers found during the build
    // stay valid.
    entries_.reserve(kCapacity);
    g_building = this;
    EnumSystemLocalesW(AddLocale, LCID_INSTALLED);
    g_building = nullptr;
    return !entries_.empty();
}

const LocaleEntry* LocaleTable::FindByAbbreviation(const WCHAR* abbreviation) const
{
    if (!abbreviation || !*abbreviation)
        return nullptr;
    // AUTO, in any case, maps to the system default language, and yields null when that language
    // has no entry.
    if (CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, abbreviation, -1, u"AUTO", -1) == CSTR_EQUAL)
        return FindByLanguage(GetSystemDefaultLangID());
    for (const LocaleEntry& e : entries_)
        if (CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, e.abbreviation, -1, abbreviation, -1) == CSTR_EQUAL)
            return &e;
    return nullptr;
}

const LocaleEntry* LocaleTable::FindByLanguage(LANGID language) const
{
    for (const LocaleEntry& e : entries_)
        if (e.language == language)
            return &e;
    return nullptr;
}
