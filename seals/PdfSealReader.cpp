/*
 * Parses and edits a seal's signature dictionary in place. ReadSealSignature pulls /ByteRange,
 * /Contents and /SubFilter out of the object text into a SealSignature, using NextNumber for the
 * range and DecodeHex with DerElementBytes for the value. ReadSealDeleteLength and
 * FindSealStateValue read single values. DeclassifySealBytes finds the state value and the image
 * digit before it writes either. The two Find functions search backwards from the dictionary's
 * offset within fixed windows.
 */
#include "seals/PdfSealReader.h"

#include <cstring>

#include "seals/HexText.h"
#include "seals/PdfSealText.h"
#include "seals/SealInfoText.h"

namespace {

// Byte windows before the dictionary's offset: 1000 for the "<digit> Do Q" search, 500 for the "/F
// " search.
constexpr size_t kImageSwitchWindow = 1000;
constexpr size_t kFlagsWindow = 500;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The next decimal number at or after `at`, skipping anything that is not a
// digit; false when there is none or it does not fit 63 bits.
bool NextNumber(std::string_view text, size_t* at, unsigned long long* value)
{
    size_t i = *at;
    while (i < text.size() && !IsDigit(text[i]))
        ++i;
    if (i >= text.size())
        return false;
    unsigned long long n = 0;
    while (i < text.size() && IsDigit(text[i])) {
        // Checked before multiplying: n at most 2^62/10 keeps n*10+9 just above 2^62, so the
        // result fits 63 bits.
        if (n > (1ull << 62) / 10)
            return false;
        n = n * 10 + static_cast<unsigned>(text[i] - '0');
        ++i;
    }
    *at = i;
    *value = n;
    return true;
}

bool DecodeHex(std::string_view text, size_t at, size_t digits, std::vector<uint8_t>& out)
{
    out.clear();
    // Written as digits > size - at so that at + digits cannot wrap around.
    if (at > text.size() || digits > text.size() - at)
        return false;
    return HexDecode(text.data() + at, digits, out);
}

// The number of bytes of the DER element whose hexadecimal form starts at
// `at` (a SEQUENCE), from its length field; 0 when it cannot be read.
size_t DerElementBytes(std::string_view text, size_t at)
{
    std::vector<uint8_t> head;
    // Four digits give the tag and the first length byte. A short form such as "3005" gives 2 + 5
    // = 7 bytes. A long form such as "30820123" gives count 2 and n 0x0123 = 291, so 2 + 2 + 291 =
    // 295 bytes. A count above 3 is refused.
    if (!DecodeHex(text, at, 4, head) || head[0] != 0x30)
        return 0;
    if (head[1] < 0x80)
        return 2 + head[1];
    size_t count = head[1] & 0x7F;
    if (count == 0 || count > 3)
        return 0;
    std::vector<uint8_t> length;
    if (!DecodeHex(text, at + 4, count * 2, length))
        return 0;
    size_t n = 0;
    for (uint8_t b : length)
        n = (n << 8) | b;
    return 2 + count + n;
}

} // namespace

int ReadSealSignature(std::string_view text, SealSignature& signature)
{
    signature = SealSignature();
    const size_t dict = SearchText(text, "<<");
    if (dict == kNotFound)
        return kSealDataNotFound;

    // /ByteRange [a b c d]: four unsigned integers and nothing else.
    size_t at = 0;
    if (FindDictKey(text, dict, "/ByteRange", &at) == kNotFound || at >= text.size() || text[at] != '[')
        return kSealDataNotFound;
    ++at;
    unsigned long long values[4] = {};
    for (unsigned long long& value : values) {
        while (at < text.size() && IsPdfWhite(text[at]))
            ++at;
        // A digit must come first, because NextNumber skips non-digits and would otherwise read
        // past a name or a minus sign.
        if (at >= text.size() || !IsDigit(text[at]) || !NextNumber(text, &at, &value))
            return kSealDataNotFound;
    }
    while (at < text.size() && IsPdfWhite(text[at]))
        ++at;
    if (at >= text.size() || text[at] != ']')
        return kSealDataNotFound;
    signature.firstOffset = static_cast<size_t>(values[0]);
    signature.range.firstLength = static_cast<size_t>(values[1]);
    signature.range.secondOffset = static_cast<size_t>(values[2]);
    signature.range.secondLength = static_cast<size_t>(values[3]);

    // /Contents <digits>: a hexadecimal string, not a dictionary.
    size_t contents = 0;
    // The contents + 1 check guards the look at the second character, and "<<" would open a
    // dictionary rather than a hex string.
    if (FindDictKey(text, dict, "/Contents", &contents) == kNotFound || contents + 1 >= text.size() ||
        text[contents] != '<' || text[contents + 1] == '<')
        return kSealDataNotFound;
    // contentsAt and contentsEnd record the whole "<...>" span so that the byte range's gap can be
    // compared with it.
    size_t close = SearchText(text, ">", contents);
    if (close == kNotFound)
        return kSealDataNotFound;
    signature.contentsAt = contents;
    signature.contentsEnd = close + 1;
    const size_t digits = contents + 1;
    const size_t count = close - digits;

    size_t filter = 0;
    if (FindDictKey(text, dict, "/SubFilter", &filter) == kNotFound)
        return kSealDataNotFound;
    // The name must end at the end of the text, at whitespace or at a delimiter, so a longer name
    // sharing the prefix does not match.
    auto nameIs = [&](std::string_view name) {
        return text.compare(filter, name.size(), name) == 0 &&
               (filter + name.size() >= text.size() || IsPdfWhite(text[filter + name.size()]) ||
                IsPdfDelimiter(text[filter + name.size()]));
    };
    std::string_view hex = text.substr(digits, count);
    if (nameIs("/zelo.pkcs7.sha1")) {
        signature.kind = SealSignature::kDigestOnly;
        // Only the first 40 digits (20 bytes) are decoded, and any digits after them are not read.
        signature.decoded = count >= 40 && DecodeHex(hex, 0, 40, signature.value);
    } else if (nameIs("/adbe.pkcs7.sha1")) {
        signature.kind = SealSignature::kPkcs7;
        size_t bytes = DerElementBytes(hex, 0);
        // The DER element's own length decides how much is decoded. Digits after the element are
        // ignored, and an element longer than the string fails.
        signature.decoded = bytes > 0 && bytes * 2 <= count && DecodeHex(hex, 0, bytes * 2, signature.value);
    } else {
        return kSealDataNotFound;
    }
    // Returned even when decoded is false, since the entries were present.
    return kSealValid;
}

int ReadSealDeleteLength(std::string_view text, size_t* length)
{
    size_t at = SearchText(text, "/ZELODEL");
    if (at == kNotFound)
        return kSealEditNotFound;
    at += strlen("/ZELODEL");
    // Only these four whitespace characters are skipped, not every PDF whitespace.
    while (at < text.size() && (text[at] == ' ' || text[at] == '\r' || text[at] == '\n' || text[at] == '\t'))
        ++at;
    unsigned long long value = 0;
    if (at >= text.size() || !IsDigit(text[at]) || !NextNumber(text, &at, &value))
        return kSealEditNotFound;
    *length = static_cast<size_t>(value);
    return kSealEditDone;
}

size_t FindSealStateValue(std::string_view text)
{
    static const char kInfo[] = "/ZELOINFO (";
    size_t info = SearchText(text, kInfo);
    if (info == kNotFound)
        return kNotFound;
    const size_t digits = info + strlen(kInfo);
    // The key and its "=", as the information text's decoder reads them:
    // hexadecimal digits in either case, four to a character.
    const std::string key = Utf16LeHex(std::u16string(kSealStateKey) + u"=");
    auto same = [](char a, char b) {
        auto lower = [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    };
    for (size_t at = digits; at + key.size() + 4 <= text.size() && text[at] != ')'; at += 4) {
        size_t i = 0;
        while (i < key.size() && same(text[at + i], key[i]))
            ++i;
        if (i == key.size())
            return at + key.size();
    }
    return kNotFound;
}

int DeclassifySealBytes(std::vector<uint8_t>& bytes, size_t offset, size_t length)
{
    if (offset > bytes.size() || length > bytes.size() - offset)
        return kSealEditNotFound;
    std::string_view text = Bytes(bytes.data() + offset, length);
    size_t value = FindSealStateValue(text);
    if (value == kNotFound)
        return kSealEditNotFound;
    // The digit '0' is searched for, so a seal whose form already draws image 1 gives
    // kSealEditNotFound.
    size_t image = FindSealImageSwitch(bytes, offset, '0');
    if (image == kNotFound)
        return kSealEditNotFound;
    // value is relative to the object text, hence offset is added.
    memcpy(bytes.data() + offset + value, "3000", 4);
    bytes[image] = '1';
    return kSealEditDone;
}

size_t FindSealImageSwitch(const std::vector<uint8_t>& bytes, size_t offset, char digit)
{
    if (offset > bytes.size())
        return kNotFound;
    // The window is clamped at the file start, and the search takes the last match before offset.
    size_t from = offset > kImageSwitchWindow ? offset - kImageSwitchWindow : 0;
    const char pattern[] = {digit, ' ', 'D', 'o', ' ', 'Q'};
    return SearchLast(Bytes(bytes.data(), bytes.size()), std::string_view(pattern, sizeof(pattern)), from, offset);
}

size_t FindSealFlagsDigit(const std::vector<uint8_t>& bytes, size_t offset)
{
    if (offset > bytes.size())
        return kNotFound;
    size_t from = offset > kFlagsWindow ? offset - kFlagsWindow : 0;
    size_t at = SearchText(Bytes(bytes.data(), bytes.size()), "/F ", from, offset);
    // The digit must lie before the dictionary's offset, and the first "/F " in the window is
    // taken.
    if (at == kNotFound || at + 3 >= offset || !IsDigit(static_cast<char>(bytes[at + 3])))
        return kNotFound;
    return at + 3;
}
