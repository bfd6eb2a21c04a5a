/*
 * Builds, encodes and parses a seal's information text. BuildSealInfoText joins key=value pairs
 * with '^' through AddPair, Utf16LeHex turns the text into the hexadecimal of its little-endian
 * UTF-16 bytes, and ReadSealInfo undoes both steps, copying the keys it recognizes into a
 * SealRecord.
 */
#include "seals/SealInfoText.h"

#include <vector>

#include "seals/HexText.h"
#include "seals/SealRecord.h"

namespace {

constexpr const char16_t* kMissing = u"无";

void AddPair(std::u16string& text, const char16_t* key, const SealText& value)
{
    // No '^' goes before the first pair, so the text never starts with one.
    if (!text.empty())
        text += u'^';
    text += key;
    text += u'=';
    // An empty optional value is written as kMissing rather than left blank.
    text += value ? *value : std::u16string(kMissing);
}

void AddPair(std::u16string& text, const char16_t* key, const char16_t* value)
{
    AddPair(text, key, value ? SealText(value) : SealText());
}

} // namespace

std::u16string BuildSealInfoText(const SealRecord& seal)
{
    std::u16string text;
    AddPair(text, u"签章名称", seal.sealName);
    AddPair(text, u"签章用户", seal.signer);
    AddPair(text, u"签章拥有者", seal.owner);
    AddPair(text, u"EKEY序列号", seal.ekeySerial);
    AddPair(text, u"签章序列号", seal.sealSerial);
    AddPair(text, u"签章时间", seal.signTime);
    AddPair(text, u"签章来源", SealSourceWord(seal.source));
    AddPair(text, u"打印模式", SealPrintModeText(seal.printMode));
    // Every new seal is written with state "1"; a declassification later changes this value to
    // "0".
    AddPair(text, kSealStateKey, u"1");
    AddPair(text, u"EKEY授权用户", seal.ekeyAuthorizedUser);
    AddPair(text, u"附属信息", kMissing);
    return text;
}

std::string Utf16LeHex(const std::u16string& text)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return HexEncode(bytes.data(), bytes.size());
}

bool Utf16LeFromHex(const std::string& hex, std::u16string& text)
{
    text.clear();
    // Four hex digits make one UTF-16 unit: "4100" gives bytes 0x41 0x00, the letter 'A'.
    if (hex.size() % 4 != 0)
        return false;
    std::vector<uint8_t> bytes;
    if (!HexDecode(hex.data(), hex.size(), bytes))
        return false;
    text.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return true;
}

bool ReadSealInfo(const std::string& hex, SealRecord& seal)
{
    std::u16string text;
    if (!Utf16LeFromHex(hex, text))
        return false;
    size_t start = 0;
    // The '<=' lets a text with no '^' still yield its one pair; after the last pair start becomes
    // size + 1 and the loop stops. Pairs without '=' and unknown keys are skipped, and keys absent
    // from the text leave the record's fields as they were.
    while (start <= text.size()) {
        size_t end = text.find(u'^', start);
        if (end == std::u16string::npos)
            end = text.size();
        std::u16string pair = text.substr(start, end - start);
        size_t eq = pair.find(u'=');
        if (eq != std::u16string::npos) {
            std::u16string key = pair.substr(0, eq);
            std::u16string value = pair.substr(eq + 1);
            if (key == u"签章名称")
                seal.sealName = value;
            else if (key == u"签章用户")
                seal.signer = value;
            else if (key == u"签章拥有者")
                seal.owner = value;
            else if (key == u"EKEY序列号")
                seal.ekeySerial = value;
            else if (key == u"签章序列号")
                seal.sealSerial = value;
            else if (key == u"签章时间")
                seal.signTime = value;
            else if (key == u"EKEY授权用户")
                seal.ekeyAuthorizedUser = value;
            else if (key == kSealStateKey)
                seal.declassified = value == u"0" ? 1 : 0;
            else if (key == u"签章来源")
                seal.source = SealSourceFromWord(value);
            else if (key == u"打印模式")
                seal.printMode = SealPrintModeFromText(value);
        }
        start = end + 1;
    }
    return true;
}
