/*
 * Scans PDF text held as raw bytes without parsing it into objects. It offers bounded forward and
 * backward searches, readers for unsigned numbers, "N G obj" headers and "N G R" references, and
 * one dictionary walker behind both FindDictKey and DictEnd. Each reader takes a position and
 * returns a new position, or kNotFound or false, and keeps nothing between calls. The walker
 * tracks dictionary depth and array depth while stepping over comments, literal strings and hex
 * strings, so tokens inside those are never reported as keys.
 */
#include "seals/PdfSealText.h"

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads an unsigned decimal number at `at`; false when there is no digit or
// it is too large for an int.
bool ReadNumber(std::string_view text, size_t* at, int* value)
{
    // On any failure *at and *value are left as they were, since both are written only at the end.
    size_t i = *at;
    long long n = 0;
    if (i >= text.size() || !IsDigit(text[i]))
        return false;
    while (i < text.size() && IsDigit(text[i])) {
        n = n * 10 + (text[i] - '0');
        // The limit is checked after every digit, so the long long never grows far past INT_MAX:
        // "2147483647" passes and "2147483648" fails at its last digit.
        if (n > 0x7FFFFFFF)
            return false;
        ++i;
    }
    *at = i;
    *value = static_cast<int>(n);
    return true;
}

bool KeywordAt(std::string_view text, size_t at, std::string_view word)
{
    if (text.compare(at, word.size(), word) != 0)
        return false;
    size_t end = at + word.size();
    // The match must be followed by the end of the text, white space or a delimiter, so "obj" is
    // found in "obj<<" but not in "object".
    return end >= text.size() || IsPdfWhite(text[end]) || IsPdfDelimiter(text[end]);
}

} // namespace

size_t SkipPdfWhite(std::string_view text, size_t at)
{
    while (at < text.size() && IsPdfWhite(text[at]))
        ++at;
    return at;
}

bool IsPdfWhite(char c)
{
    // The six PDF white-space bytes, NUL included.
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool IsPdfDelimiter(char c)
{
    // Delimiters end a name or keyword; '%' is among them because it opens a comment.
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

size_t SearchText(std::string_view data, std::string_view what, size_t from, size_t to)
{
    // A `to` past the end, kNotFound by default, is clamped to the data's size.
    if (to > data.size())
        to = data.size();
    // An empty needle, or a window shorter than the needle, yields kNotFound.
    if (from >= to || what.empty() || to - from < what.size())
        return kNotFound;
    // Cutting the view at `to` first means a match counts only when it ends inside the window:
    // "ab" in "xxab" with to = 3 is not found.
    size_t at = data.substr(0, to).find(what, from);
    return at == std::string_view::npos ? kNotFound : at;
}

size_t SearchLast(std::string_view data, std::string_view what, size_t from, size_t to)
{
    if (to > data.size())
        to = data.size();
    if (from >= to || what.empty() || to - from < what.size())
        return kNotFound;
    // rfind sees the window alone, so its result is shifted back by `from` to a position in the
    // whole data.
    size_t at = data.substr(from, to - from).rfind(what);
    return at == std::string_view::npos ? kNotFound : from + at;
}

bool ReadObjectHeader(std::string_view text, int* number, int* generation, size_t* headerStart)
{
    size_t at = 0;
    // Bytes before the first digit are skipped: "\r\n12 0 obj" gives number 12, generation 0 and
    // headerStart 2.
    while (at < text.size() && !IsDigit(text[at]))
        ++at;
    size_t start = at;
    int n = 0, g = 0;
    if (!ReadNumber(text, &at, &n))
        return false;
    at = SkipPdfWhite(text, at);
    if (!ReadNumber(text, &at, &g))
        return false;
    at = SkipPdfWhite(text, at);
    if (!KeywordAt(text, at, "obj"))
        return false;
    *number = n;
    *generation = g;
    // headerStart may be null; number and generation are written only on success.
    if (headerStart)
        *headerStart = start;
    return true;
}

bool ReadReference(std::string_view text, size_t at, int* number, int* generation, size_t* end)
{
    at = SkipPdfWhite(text, at);
    int n = 0, g = 0;
    if (!ReadNumber(text, &at, &n))
        return false;
    at = SkipPdfWhite(text, at);
    if (!ReadNumber(text, &at, &g))
        return false;
    at = SkipPdfWhite(text, at);
    // *end is one past the R: for " 5 0 R/Next" it points at the '/'.
    if (!KeywordAt(text, at, "R"))
        return false;
    *number = n;
    *generation = g;
    *end = at + 1;
    return true;
}

namespace {

// Walks one dictionary; calls `onName(position, depth, arrayDepth)` for every
// name token and stops when it returns true (the position is returned) or
// when the dictionary ends (its end is returned through *end).
template <typename OnName>
size_t WalkDict(std::string_view text, size_t dictStart, OnName onName, size_t* end)
{
    // *end stays kNotFound unless the closing ">>" is reached, so an unterminated dictionary
    // reports no end.
    if (end)
        *end = kNotFound;
    if (dictStart + 1 >= text.size() || text[dictStart] != '<' || text[dictStart + 1] != '<')
        return kNotFound;
    // depth counts open dictionaries, the "<<" at dictStart making it 1; arrays counts open
    // brackets at any depth.
    int depth = 0;
    int arrays = 0;
    size_t i = dictStart;
    while (i < text.size()) {
        char c = text[i];
        // A comment runs to its line end; the line-end byte is left for the next pass.
        if (c == '%') {
            while (i < text.size() && text[i] != '\n' && text[i] != '\r')
                ++i;
        } else if (c == '(') {
            // Literal strings may nest balanced parentheses and escape any byte with a backslash;
            // the loop stops just past the ')' that brings nesting back to zero.
            int nesting = 0;
            for (; i < text.size(); ++i) {
                if (text[i] == '\\') {
                    ++i;
                } else if (text[i] == '(') {
                    ++nesting;
                } else if (text[i] == ')' && --nesting == 0) {
                    ++i;
                    break;
                }
            }
        } else if (c == '<' && i + 1 < text.size() && text[i + 1] == '<') {
            ++depth;
            i += 2;
        } else if (c == '>' && i + 1 < text.size() && text[i + 1] == '>') {
            i += 2;
            // Depth 0 means the "<<" at dictStart is closed: for "<</A<</B 1>>>>" that is the last
            // ">>", with *end 14.
            if (--depth == 0) {
                if (end)
                    *end = i;
                return kNotFound;
            }
        } else if (c == '<') {
            // A single '<' opens a hex string; everything through the next '>' is skipped.
            while (i < text.size() && text[i] != '>')
                ++i;
            ++i;
        } else if (c == '[') {
            ++arrays;
            ++i;
        } else if (c == ']') {
            --arrays;
            ++i;
        } else if (c == '/') {
            // A name runs from its '/' to the next white space or delimiter; a true result from
            // the callback stops the walk at its start.
            size_t start = i++;
            while (i < text.size() && !IsPdfWhite(text[i]) && !IsPdfDelimiter(text[i]))
                ++i;
            if (onName(start, i, depth, arrays))
                return start;
        } else {
            ++i;
        }
    }
    return kNotFound;
}

} // namespace

size_t FindDictKey(std::string_view text, size_t dictStart, std::string_view key, size_t* valueAt)
{
    size_t found = WalkDict(
        text, dictStart,
        [&](size_t start, size_t stop, int depth, int arrays) {
            // Only whole names directly in the outer dictionary match; "/Fieldsx", or a "/Fields"
            // in a nested dictionary or an array, does not.
            return depth == 1 && arrays == 0 && text.substr(start, stop - start) == key;
        },
        nullptr);
    if (found != kNotFound && valueAt)
        *valueAt = SkipPdfWhite(text, found + key.size());
    return found;
}

size_t DictEnd(std::string_view text, size_t dictStart)
{
    size_t end = kNotFound;
    WalkDict(
        text, dictStart, [](size_t, size_t, int, int) { return false; }, &end);
    return end;
}
