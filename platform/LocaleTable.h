// The installed locales: three-letter language abbreviation, language id and
// default ANSI code page of each, for choosing string sections by name.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

struct LocaleEntry {
    WCHAR abbreviation[4];
    LANGID language;
    UINT ansiCodePage;
};

class LocaleTable {
public:
    static constexpr size_t kCapacity = 255;

    // Enumerates the installed locales.  The first locale of each
    // abbreviation is kept, at most kCapacity of them (further ones are left
    // out).  False when none was found.
    bool Build();
    void Clear() { entries_.clear(); }
    bool Empty() const { return entries_.empty(); }
    size_t Count() const { return entries_.size(); }
    const LocaleEntry& Entry(size_t index) const { return entries_[index]; }

    // Looks a language up by its abbreviation, ignoring case; "AUTO" means
    // the system's default language.  Null when unknown.
    const LocaleEntry* FindByAbbreviation(const WCHAR* abbreviation) const;
    const LocaleEntry* FindByLanguage(LANGID language) const;

    // Appends one entry (false when the table is full).
    bool Add(const LocaleEntry& entry);

private:
    std::vector<LocaleEntry> entries_;
};
