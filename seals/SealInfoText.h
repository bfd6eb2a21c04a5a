// The information text of a PDF seal (the /ZELOINFO string of its signature
// dictionary): "key=value" pairs joined by "^", stored as the hexadecimal
// form of its UTF-16LE bytes.  No Windows header.
#pragma once

#include <cstdint>
#include <string>

class SealRecord;

// The text written for a seal (UTF-16): every key in its fixed order, a
// missing value as "无".
std::u16string BuildSealInfoText(const SealRecord& seal);

// Hexadecimal (lower case) of the UTF-16LE bytes of a text, and back.
// Decoding fails on any character other than "0"-"9" and "a"-"f", and on a
// length that is not a whole number of UTF-16 units.
std::string Utf16LeHex(const std::u16string& text);
bool Utf16LeFromHex(const std::string& hex, std::u16string& text);

// Fills the descriptive fields of a record (names, serials, time, source,
// print mode, declassification state) from the hexadecimal information
// text; false when the text does not decode.
bool ReadSealInfo(const std::string& hex, SealRecord& seal);

// The key of the declassification state, whose value "0" marks a
// declassified seal.
constexpr const char16_t* kSealStateKey = u"脱密状态";
