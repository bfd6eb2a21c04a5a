/*
 * Parses and writes the payload of each ZELF record type and creates the record object for a type
 * read from a file. Each ParsePayload copies the payload into buffers the record owns and keeps
 * unknown trailing bytes, so WritePayload can lay them down again after the fixed fields.
 * WritePayload assumes the destination holds PayloadLength() bytes. The password record keeps the
 * digest text and compares it with the digest of a candidate password.
 */
#include "engines/zelf/ZelfRecords.h"

#include <cstring>

#include "seals/Digests.h"

ZelfRecord::~ZelfRecord() = default;

ZelfPageCacheEntry::~ZelfPageCacheEntry() = default;

// Head and End share one class and keep their own type; any type outside the switch yields null,
// which the caller must handle.
std::unique_ptr<ZelfRecord> ZelfRecord::Create(uint32_t type)
{
    switch (type) {
    case kZelfHead:
    case kZelfEnd:
        return std::make_unique<ZelfByteRecord>(type);
    case kZelfPassword:
        return std::make_unique<ZelfPasswordRecord>();
    case kZelfPage:
        return std::make_unique<ZelfPageRecord>();
    case kZelfIntBlockA:
    case kZelfIntBlockB:
        return std::make_unique<ZelfIntBlock>(type);
    case kZelfTextBlockA:
    case kZelfTextBlockB:
        return std::make_unique<ZelfTextBlock>(type);
    default:
        return nullptr;
    }
}

// --- Head and End ------------------------------------------------------------

bool ZelfByteRecord::ParsePayload(const uint8_t* bytes, size_t length)
{
    // Any length is accepted, zero included.
    bytes_.assign(bytes, bytes + length);
    return true;
}

// Nothing is copied for an empty buffer, so a null data() never reaches memcpy.
bool ZelfByteRecord::WritePayload(uint8_t* destination) const
{
    if (!bytes_.empty())
        memcpy(destination, bytes_.data(), bytes_.size());
    return true;
}

// --- Password ----------------------------------------------------------------

std::string ZelfPasswordDigest(const char* password)
{
    // A null password is digested as the empty string; strlen ends the digested bytes at the first
    // zero byte.
    if (!password)
        password = "";
    return VariantSha1::TextOf(password, strlen(password));
}

bool ZelfPasswordRecord::ParsePayload(const uint8_t* bytes, size_t length)
{
    // Fewer than 40 bytes are refused; bytes past 40 are accepted but dropped, so a rewrite emits
    // exactly 40.
    if (length < kDigestLength)
        return false;
    memcpy(digest_, bytes, kDigestLength);
    // digest_[40] stays zero, so the buffer is always terminated; Digest() still returns all 40
    // bytes.
    digest_[kDigestLength] = 0;
    return true;
}

bool ZelfPasswordRecord::WritePayload(uint8_t* destination) const
{
    memcpy(destination, digest_, kDigestLength);
    return true;
}

void ZelfPasswordRecord::SetDigest(const uint8_t (&digest)[kDigestLength])
{
    memcpy(digest_, digest, kDigestLength);
    digest_[kDigestLength] = 0;
}

// The candidate's digest text is compared with the stored 40 bytes through DigestTextEquals.
bool ZelfPasswordRecord::Accepts(const char* password) const
{
    return DigestTextEquals(ZelfPasswordDigest(password), Digest());
}

// --- Page --------------------------------------------------------------------

ZelfPageRecord::ZelfPageRecord(int32_t kind, std::vector<uint8_t> data)
    : ZelfRecord(kZelfPage), kind_(kind), data_(std::move(data))
{
}

bool ZelfPageRecord::ParsePayload(const uint8_t* bytes, size_t length)
{
    // The first four bytes are the kind. A 4-byte payload gives empty data, which DrawZelfPage
    // refuses to draw.
    if (length < 4)
        return false;
    kind_ = static_cast<int32_t>(ReadLe32(bytes));
    data_.assign(bytes + 4, bytes + length);
    return true;
}

bool ZelfPageRecord::WritePayload(uint8_t* destination) const
{
    WriteLe32(destination, static_cast<uint32_t>(kind_));
    if (!data_.empty())
        memcpy(destination + 4, data_.data(), data_.size());
    return true;
}

// --- IntBlockA / IntBlockB -----------------------------------------------------

bool ZelfIntBlock::ParsePayload(const uint8_t* bytes, size_t length)
{
    // An empty payload resets to six zeros and no tail, but WritePayload always emits 24 bytes, so
    // such a record is written back as 24 zero bytes.
    if (length == 0) {
        memset(values_, 0, sizeof(values_));
        tail_.clear();
        return true;
    }
    // 1 to 23 bytes cannot hold the six integers and are refused.
    if (length < 24)
        return false;
    for (int i = 0; i < 6; ++i)
        values_[i] = static_cast<int32_t>(ReadLe32(bytes + 4 * i));
    tail_.assign(bytes + 24, bytes + length);
    return true;
}

bool ZelfIntBlock::WritePayload(uint8_t* destination) const
{
    for (int i = 0; i < 6; ++i)
        WriteLe32(destination + 4 * i, static_cast<uint32_t>(values_[i]));
    if (!tail_.empty())
        memcpy(destination + 24, tail_.data(), tail_.size());
    return true;
}

// --- TextBlockA / TextBlockB ---------------------------------------------------

bool ZelfTextBlock::ParsePayload(const uint8_t* bytes, size_t length)
{
    if (length == 0) {
        text_.assign(2, 0);
        tail_.clear();
        return true;
    }
    if (length < 4)
        return false;
    // n is checked against the bytes after the length field, a subtraction the length >= 4 check
    // keeps from wrapping. For 12 bytes, n = 8 gives 8 text bytes and no tail; n = 9 is refused.
    const uint32_t n = ReadLe32(bytes);
    if (n > length - 4)
        return false;
    text_.assign(bytes + 4, bytes + 4 + n);
    // The two zero bytes keep Text() and TextData() terminated; TextBytes subtracts them again.
    text_.push_back(0);
    text_.push_back(0);
    tail_.assign(bytes + 4 + n, bytes + length);
    return true;
}

bool ZelfTextBlock::WritePayload(uint8_t* destination) const
{
    const size_t n = TextBytes();
    // A text longer than the 32-bit length field can count is refused rather than written with a
    // wrapped length.
    if (n > 0xFFFFFFFFu)
        return false;
    WriteLe32(destination, static_cast<uint32_t>(n));
    if (n)
        memcpy(destination + 4, text_.data(), n);
    if (!tail_.empty())
        memcpy(destination + 4 + n, tail_.data(), tail_.size());
    return true;
}

std::u16string ZelfTextBlock::Text() const
{
    std::u16string text;
    // Units are read as little-endian pairs while two bytes remain, the terminator included. With
    // an odd n = 3, the third byte pairs with the first terminator byte as its low half, and then
    // the loop ends.
    for (size_t i = 0; i + 1 < text_.size(); i += 2) {
        char16_t unit = static_cast<char16_t>(text_[i] | (text_[i + 1] << 8));
        if (!unit)
            break;
        text.push_back(unit);
    }
    return text;
}

// Each unit is written low byte first, so n becomes twice the unit count; a zero unit in the text
// is stored, but Text() stops at it.
void ZelfTextBlock::SetText(const std::u16string& text)
{
    text_.clear();
    text_.reserve(text.size() * 2 + 2);
    for (char16_t unit : text) {
        text_.push_back(static_cast<uint8_t>(unit));
        text_.push_back(static_cast<uint8_t>(unit >> 8));
    }
    text_.push_back(0);
    text_.push_back(0);
}
