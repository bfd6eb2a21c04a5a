/*
 * Loads multi-language string tables from an MUISTRS resource and answers lookups by number in the
 * selected language. The resource is either UTF-16 text with a byte-order mark, or that text
 * zlib-compressed behind an eight-byte mark and a four-byte length. LoadFromBytes inflates it when
 * needed, and ParsePlain splits it into lines. AddLine opens a section at each bracketed
 * abbreviation the locale table knows and adds "number=text" lines to it. Each section is sorted
 * when the next one starts or the text ends, and SelectLanguage picks the section that GetString
 * and its variants read.
 */
#include "platform/ResourceStrings.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/LocaleTable.h"

namespace {

const uint8_t kCompressedMark[8] = {'G', 'I', 'F', '8', '9', 'a', 0x96, 0x96};
const char16_t kPlaceholder[] = u"<NO_TEXT>";
const char16_t kDefaultFilter[] = u"All Files(*.*)|*.*;||";

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t'; }

// The number before "=": optional blanks and sign, then decimal digits.
uint32_t ParseNumber(const char16_t* text, size_t length)
{
    size_t i = 0;
    while (i < length && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < length && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    uint32_t value = 0;
    for (; i < length && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = value * 10u + static_cast<uint32_t>(text[i] - u'0');
    // Digits beyond 32 bits wrap, and a minus sign negates modulo 2^32, so "-1" gives 4294967295.
    return negative ? 0u - value : value;
}

std::u16string Unescape(const char16_t* text, size_t length)
{
    std::u16string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        char16_t c = text[i];
        if (c != u'\\') {
            out.push_back(c);
            continue;
        }
        // A backslash at the very end is dropped. Any other escaped character stands for itself,
        // so a doubled backslash gives one backslash.
        if (++i >= length)
            break;
        switch (text[i]) {
        case u'n':
        case u'N':
            out.push_back(u'\n');
            break;
        case u'r':
        case u'R':
            out.push_back(u'\r');
            break;
        case u't':
        case u'T':
            out.push_back(u'\t');
            break;
        default:
            out.push_back(text[i]);
            break;
        }
    }
    return out;
}

} // namespace

bool ResourceStrings::Inflate(const uint8_t* data, size_t size, std::vector<uint8_t>& plain)
{
    plain.clear();
    if (!data || size <= 12 || memcmp(data, kCompressedMark, 8) != 0)
        return false;
    uint32_t declared = static_cast<uint32_t>(data[8]) | (static_cast<uint32_t>(data[9]) << 8) |
                        (static_cast<uint32_t>(data[10]) << 16) | (static_cast<uint32_t>(data[11]) << 24);
    // The plain length is little-endian in bytes 8 to 11. Below 2 or above kMaxPlainBytes, the
    // resource is rejected before any buffer is sized.
    if (declared < 2 || declared > kMaxPlainBytes)
        return false;
    std::vector<uint8_t> out;
    try {
        out.resize(declared);
    } catch (const std::bad_alloc&) {
        return false;
    }
    z_stream zs = {};
    if (inflateInit(&zs) != Z_OK)
        return false;
    const uint8_t* in = data + 12;
    size_t inLeft = size - 12;
    zs.next_out = out.data();
    zs.avail_out = declared;
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (zs.avail_in == 0) {
            if (inLeft == 0)
                break;
            // avail_in is zlib's uInt, so the input is fed in chunks of at most 0x40000000 bytes.
            uInt chunk = inLeft > 0x40000000u ? 0x40000000u : static_cast<uInt>(inLeft);
            zs.next_in = const_cast<Bytef*>(in);
            zs.avail_in = chunk;
            in += chunk;
            inLeft -= chunk;
        }
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_OK && zs.avail_out == 0) {
            // Output full: the stream must end exactly here.
            rc = inflate(&zs, Z_FINISH);
            break;
        }
    }
    // Success needs both the end of the stream and exactly the declared byte count. A stream that
    // ends early, or that would produce more, is rejected.
    bool ok = rc == Z_STREAM_END && zs.total_out == declared;
    inflateEnd(&zs);
    if (!ok)
        return false;
    plain.swap(out);
    return true;
}

BOOL ResourceStrings::LoadStrings(HMODULE library, UINT id)
{
    if (!library)
        return FALSE;
    HRSRC info = FindResourceW(library, MAKEINTRESOURCEW(id), u"MUISTRS");
    if (!info)
        return FALSE;
    DWORD size = SizeofResource(library, info);
    HGLOBAL handle = LoadResource(library, info);
    const void* data = handle ? LockResource(handle) : nullptr;
    if (!data)
        return FALSE;
    return LoadFromBytes(data, size);
}

BOOL ResourceStrings::LoadFromBytes(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || size <= 1)
        return FALSE;
    if (size >= 8 && memcmp(bytes, kCompressedMark, 8) == 0) {
        std::vector<uint8_t> plain;
        if (!Inflate(bytes, size, plain))
            return FALSE;
        return ParsePlain(plain.data(), plain.size());
    }
    return ParsePlain(bytes, size);
}

BOOL ResourceStrings::ParsePlain(const uint8_t* data, size_t size)
{
    // Only UTF-16 with the FF FE byte-order mark is accepted. An odd trailing byte is dropped when
    // the size is halved.
    if (size < 2 || data[0] != 0xFF || data[1] != 0xFE)
        return FALSE;
    // Copy into aligned UTF-16 (the resource bytes carry no alignment promise).
    size_t chars = (size - 2) / 2;
    std::u16string text;
    try {
        text.resize(chars);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    if (chars)
        memcpy(&text[0], data + 2, chars * 2);
    // Text after the first NUL character is ignored.
    size_t nul = text.find(u'\0');
    if (nul != std::u16string::npos)
        text.resize(nul);

    size_t before = sections_.size();
    Section* open = nullptr;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        // A CR LF pair yields an empty line between the two characters, which is skipped like a
        // blank line.
        if (end > start)
            AddLine(text.data() + start, end - start, open);
        start = end + 1;
    }
    if (open)
        SortSection(*open);
    // Success means at least one new section, opened by a header of a known language. A text
    // holding only comments or unknown languages returns FALSE.
    return sections_.size() > before ? TRUE : FALSE;
}

void ResourceStrings::AddLine(const char16_t* line, size_t length, Section*& open)
{
    // Lines starting with an ASCII or a full-width semicolon are comments.
    if (line[0] == u';' || line[0] == u'\xFF1B')
        return;
    // A header is exactly five characters, such as "[ABC]". Bracketed lines of any other length
    // are parsed as "number=text" lines.
    if (length == 5 && line[0] == u'[' && line[4] == u']') {
        WCHAR abbreviation[4] = {line[1], line[2], line[3], 0};
        const LocaleEntry* locale = locales_.FindByAbbreviation(abbreviation);
        if (open)
            SortSection(*open);
        // Lines under an unknown language, or beyond the last section slot,
        // are dropped rather than mixed into the section before them.
        open = nullptr;
        if (!locale || sections_.size() >= kMaxSections)
            return;
        try {
            sections_.emplace_back();
        } catch (const std::bad_alloc&) {
            return;
        }
        Section& section = sections_.back();
        section.language = locale->language;
        memcpy(section.abbreviation, abbreviation, sizeof(abbreviation));
        try {
            section.entries.reserve(16);
        } catch (const std::bad_alloc&) {
        }
        open = &section;
        return;
    }
    if (!open)
        return;
    // Only the first "=" splits the line, so the text may contain more "=" signs. An empty number
    // part parses as 0.
    const char16_t* equals = std::char_traits<char16_t>::find(line, length, u'=');
    if (!equals)
        return;
    size_t numberLength = static_cast<size_t>(equals - line);
    size_t textLength = length - numberLength - 1;
    if (textLength == 0)
        return;
    try {
        Entry entry{ParseNumber(line, numberLength), Unescape(equals + 1, textLength)};
        // A text that unescapes to nothing, such as a lone backslash, is not stored.
        if (entry.text.empty())
            return;
        // Capacity grows fourfold from the reserved 16 (64, 256, ...). If that reserve throws, the
        // catch below drops the line.
        if (open->entries.size() == open->entries.capacity())
            open->entries.reserve(open->entries.capacity() * 4);
        open->entries.push_back(std::move(entry));
        // Adding an entry marks the section unsorted, so Find scans it linearly until SortSection
        // runs.
        open->sorted = false;
    } catch (const std::bad_alloc&) {
        // A failed allocation drops the line.
    }
}

void ResourceStrings::SortSection(Section& section)
{
    // stable_sort keeps equal numbers in file order, so the lower_bound in Find returns the first
    // of them, just as the linear scan does.
    std::stable_sort(section.entries.begin(), section.entries.end(),
                     [](const Entry& a, const Entry& b) { return a.number < b.number; });
    section.sorted = true;
}

BOOL ResourceStrings::SelectLanguage(LANGID language)
{
    // The first section with the language wins, and a later section with the same language is
    // never selected. On no match, the previous selection stays.
    for (size_t i = 0; i < sections_.size(); ++i) {
        if (sections_[i].language == language) {
            current_ = static_cast<ptrdiff_t>(i);
            return TRUE;
        }
    }
    return FALSE;
}

LANGID ResourceStrings::CurrentLanguage() const
{
    return current_ >= 0 ? sections_[static_cast<size_t>(current_)].language : 0;
}

const std::u16string* ResourceStrings::Find(uint32_t number) const
{
    if (current_ < 0)
        return nullptr;
    const Section& section = sections_[static_cast<size_t>(current_)];
    if (section.sorted) {
        auto it = std::lower_bound(section.entries.begin(), section.entries.end(), number,
                                   [](const Entry& e, uint32_t n) { return e.number < n; });
        return it != section.entries.end() && it->number == number ? &it->text : nullptr;
    }
    for (const Entry& e : section.entries)
        if (e.number == number)
            return &e.text;
    return nullptr;
}

PlatformString ResourceStrings::GetString(uint32_t number) const
{
    const std::u16string* text = Find(number);
    return text ? DuplicateText(text->c_str(), text->size()) : PlatformString();
}

PlatformString ResourceStrings::GetStringOrPlaceholder(uint32_t number) const
{
    PlatformString text = GetString(number);
    return text ? std::move(text) : DuplicateText(kPlaceholder);
}

PlatformString ResourceStrings::GetFilterString(uint32_t number, int* length) const
{
    PlatformString text = GetString(number);
    if (!text)
        text = DuplicateText(kDefaultFilter);
    size_t n = text.length();
    // Each "|" becomes a NUL, so "All Files(*.*)|*.*;||" becomes a list ending in two NULs before
    // the terminator. The length is counted before the replacement, so it includes those NULs: 21
    // for the default filter.
    for (size_t i = 0; i < n; ++i)
        if (text.data()[i] == u'|')
            text.data()[i] = 0;
    if (length)
        *length = text ? static_cast<int>(n) : 0;
    return text;
}
