#include "seals/HexText.h"

namespace {

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string HexEncode(const void* bytes, size_t length)
{
    static const char kDigits[] = "0123456789abcdef";
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (!p)
        return std::string();
    std::string text(length * 2, '0');
    for (size_t i = 0; i < length; ++i) {
        text[2 * i] = kDigits[p[i] >> 4];
        text[2 * i + 1] = kDigits[p[i] & 15];
    }
    return text;
}

bool HexDecode(const char* text, size_t count, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (!text)
        return count == 0;
    std::vector<uint8_t> out(count / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        int high = DigitValue(text[2 * i]);
        int low = DigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        out[i] = static_cast<uint8_t>((high << 4) | low);
    }
    bytes.swap(out);
    return true;
}
