// Small raw-byte helpers of the PDF seal writer and reader: searching the
// file bytes, reading numbers and object headers, finding a key of a
// dictionary written as PDF text.  No Windows header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t kNotFound = static_cast<size_t>(-1);

// First and last occurrence of `what` in [from, to) of the data.
size_t SearchText(std::string_view data, std::string_view what, size_t from = 0, size_t to = kNotFound);
size_t SearchLast(std::string_view data, std::string_view what, size_t from = 0, size_t to = kNotFound);

inline std::string_view Bytes(const uint8_t* data, size_t size)
{
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

// An object header "N G obj" at the start of `text` after any characters
// that are not digits; false when there is none.  `headerStart` is where
// the number begins.
bool ReadObjectHeader(std::string_view text, int* number, int* generation, size_t* headerStart);

// A reference "N G R" at `at` (after white space); its end in *end.
bool ReadReference(std::string_view text, size_t at, int* number, int* generation, size_t* end);

// Where a key (such as "/Annots") of the dictionary that opens with the
// "<<" at `dictStart` is written, or kNotFound.  Only entries of that
// dictionary itself count: nested dictionaries, arrays, strings and
// comments are skipped.  *valueAt is the first byte after the key and its
// white space.
size_t FindDictKey(std::string_view text, size_t dictStart, std::string_view key, size_t* valueAt);

// Where the dictionary that opens at `dictStart` ends (just past its ">>"),
// or kNotFound.
size_t DictEnd(std::string_view text, size_t dictStart);

bool IsPdfWhite(char c);
// The position of the first character at or after `at` that is not PDF
// white space (the end of `text` when there is none).
size_t SkipPdfWhite(std::string_view text, size_t at);
bool IsPdfDelimiter(char c);
