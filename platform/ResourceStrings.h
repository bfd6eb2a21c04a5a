// The multi-language strings of the shared resource library: one resource of
// type "MUISTRS" holding UTF-16 text (plain, or zlib-compressed behind an
// 8-byte mark) with one section per language, looked up by number.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/PlatformText.h"

class LocaleTable;

class ResourceStrings {
public:
    static constexpr size_t kMaxSections = 255;
    // Inflated texts larger than this are refused.
    static constexpr uint32_t kMaxPlainBytes = 16u * 1024u * 1024u;

    struct Entry {
        uint32_t number;
        std::u16string text;
    };
    struct Section {
        LANGID language = 0;
        WCHAR abbreviation[4] = {};
        std::vector<Entry> entries;
        bool sorted = false;
    };

    // Section headers are resolved through the locale table, which must
    // outlive this object.
    explicit ResourceStrings(const LocaleTable& locales) : locales_(locales) {}

    // Reads resource `id` of type "MUISTRS" from the library and parses it;
    // sections already loaded remain and new ones are appended.  TRUE when at
    // least one section was built.
    BOOL LoadStrings(HMODULE library, UINT id);
    // The same over resource bytes in either form.
    BOOL LoadFromBytes(const void* data, size_t size);

    // The first section of that language becomes current; FALSE (current
    // unchanged) when there is none.
    BOOL SelectLanguage(LANGID language);
    // Language of the current section, 0 when there is none.
    LANGID CurrentLanguage() const;

    // A new copy of string `number` of the current section, or null.
    PlatformString GetString(uint32_t number) const;
    // The string, or "<NO_TEXT>" when it is missing.
    PlatformString GetStringOrPlaceholder(uint32_t number) const;
    // The string (or "All Files(*.*)|*.*;||" when missing) with every "|"
    // turned into NUL, and its length in characters.
    PlatformString GetFilterString(uint32_t number, int* length) const;

    size_t SectionCount() const { return sections_.size(); }
    const Section& SectionAt(size_t index) const { return sections_[index]; }

    // Turns the compressed form into the plain form; false when the mark,
    // the sizes or the zlib stream are wrong.
    static bool Inflate(const uint8_t* data, size_t size, std::vector<uint8_t>& plain);

private:
    BOOL ParsePlain(const uint8_t* data, size_t size);
    void AddLine(const char16_t* line, size_t length, Section*& open);
    static void SortSection(Section& section);
    const std::u16string* Find(uint32_t number) const;

    const LocaleTable& locales_;
    std::vector<Section> sections_;
    ptrdiff_t current_ = -1;
};
