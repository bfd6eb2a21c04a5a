#include "seals/PackageFormat.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "seals/Digests.h"

// The headers are read and written as the structures lie in memory.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "seal packages are read on little-endian hosts only"
#endif

namespace {

struct CrcTableHolder {
    uint32_t entries[256];
    CrcTableHolder()
    {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
            entries[n] = c;
        }
    }
};

uint32_t LoadLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void StoreLe32(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

// The text at `p` up to its NUL, never more than `limit` bytes.
std::string BoundedAnsi(const char* p, size_t limit)
{
    size_t n = 0;
    while (n < limit && p[n])
        ++n;
    return std::string(p, n);
}

std::u16string BoundedWide(const char16_t* p, size_t limit)
{
    size_t n = 0;
    while (n < limit && p[n])
        ++n;
    return std::u16string(p, n);
}

bool IsPackageSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Copies `count` bytes of a scrambled range of `rangeLength` bytes, starting
// at range index `first`, and unscrambles them on the way.
void CopyUnscrambled(uint8_t* dest, const uint8_t* source, size_t count, size_t first, size_t rangeLength)
{
    const uint32_t* table = Crc32Table();
    for (size_t k = 0; k < count; ++k)
        dest[k] = source[k] ^ static_cast<uint8_t>(table[(rangeLength - 1 - (first + k)) & 0xFF]);
}

bool ValidPasswordLength(size_t n) { return n >= kPackageMinPassword && n <= kPackageMaxPassword; }

} // namespace

std::u16string PackageSealName(const SealPackageHeader& header) { return BoundedWide(header.sealName, 100); }
std::u16string PackageOwnerName(const SealPackageHeader& header) { return BoundedWide(header.ownerName, 100); }
std::string PackageSerial(const SealPackageHeader& header) { return BoundedAnsi(header.serial, sizeof(header.serial)); }
std::string PackageDigestText(const SealPackageHeader& header)
{
    return BoundedAnsi(header.passwordDigest, sizeof(header.passwordDigest));
}

const uint32_t* Crc32Table()
{
    static const CrcTableHolder table;
    return table.entries;
}

uint32_t Crc32(const void* data, size_t length)
{
    const uint32_t* table = Crc32Table();
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void ScramblePackageRange(uint8_t* data, size_t length)
{
    CopyUnscrambled(data, data, length, 0, length);
}

size_t PackageCrcOffset(uint32_t version)
{
    return version <= 1 ? 12 : version == 2 ? 16 : 0;
}

size_t PackageScrambleOffset(uint32_t version)
{
    return version <= 1 ? 16 : version == 2 ? 20 : 0;
}

std::string PackageDigestV1(const SealPackageHeaderV1& header, const std::string& password,
                            const PackageTextRules& rules)
{
    // The name is read as text from offset 16 for at most 149 characters (it
    // may run on into the owner field), the owner up to its NUL but never
    // past the header.
    const char* base = reinterpret_cast<const char*>(&header);
    std::string text = BoundedAnsi(base + offsetof(SealPackageHeaderV1, sealName), 149);
    text += BoundedAnsi(base + offsetof(SealPackageHeaderV1, ownerName),
                        sizeof(header) - offsetof(SealPackageHeaderV1, ownerName));
    if (text.size() > 239)
        return std::string();
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsPackageSpace(text[first]))
        ++first;
    while (last > first && IsPackageSpace(text[last - 1]))
        --last;
    if (first == last)
        return std::string();
    text = text.substr(first, last - first) + password;
    if (rules.upperAnsi)
        rules.upperAnsi(text);
    return VariantMd5(text.data(), text.size());
}

std::string PackageDigestV2(const SealPackageHeader& header, const std::string& password)
{
    std::u16string name = PackageSealName(header);
    std::u16string owner = PackageOwnerName(header);
    std::string bytes;
    for (const std::u16string* part : {&name, &owner}) {
        for (char16_t c : *part) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>(c >> 8));
        }
    }
    bytes += password;
    if (bytes.size() > 511)
        return std::string();
    return VariantMd5(bytes.data(), bytes.size());
}

int ReadPackage(const void* data, size_t length, const char* password, uint32_t codePage,
                const PackageTextRules& rules, std::vector<uint8_t>& image, SealPackageHeader& info)
{
    image.clear();
    std::memset(&info, 0, sizeof(info));
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || length < kPackageHeaderV1)
        return kPackageTooShort;
    std::string pass;
    if (password) {
        size_t n = 0;
        while (n <= kPackageMaxPassword && password[n])
            ++n;
        if (!ValidPasswordLength(n))
            return kPackageBadPassword;
        pass.assign(password, n);
    }
    const uint32_t version = LoadLe32(bytes + 8);
    if (version > 2)
        return kPackageBadVersion;
    if (std::memcmp(bytes, kPackageMagic, 7) != 0)
        return kPackageDamaged;
    const size_t headerSize = version == 2 ? kPackageHeaderV2 : kPackageHeaderV1;
    if (length < headerSize)
        return kPackageDamaged;
    const size_t crcOffset = PackageCrcOffset(version);
    const size_t start = PackageScrambleOffset(version);
    const size_t range = length - start;
    if (Crc32(bytes + start, range) != LoadLe32(bytes + crcOffset))
        return kPackageDamaged;

    // The header in plain form.
    uint8_t plain[kPackageHeaderV2] = {};
    std::memcpy(plain, bytes, start);
    CopyUnscrambled(plain + start, bytes + start, headerSize - start, 0, range);

    SealPackageHeader record = {};
    if (version == 2) {
        std::memcpy(&record, plain, sizeof(record));
        // The stored code page is not covered by the checksum and not used:
        // the record names the caller's, as for the older versions.
        record.codePage = codePage;
        if (password) {
            std::string digest = PackageDigestV2(record, pass);
            if (digest.empty() || digest != PackageDigestText(record))
                return kPackageBadPassword;
        }
    } else {
        SealPackageHeaderV1 header;
        std::memcpy(&header, plain, sizeof(header));
        if (password) {
            std::string digest = PackageDigestV1(header, pass, rules);
            if (digest.empty() || digest != BoundedAnsi(header.passwordDigest, sizeof(header.passwordDigest)))
                return kPackageBadPassword;
        }
        std::memcpy(record.magic, kPackageMagic, sizeof(record.magic));
        record.version = 2;
        record.codePage = codePage;
        std::u16string text;
        std::string name = BoundedAnsi(header.sealName, sizeof(header.sealName));
        if (rules.toUtf16 && rules.toUtf16(name.data(), name.size(), codePage, text))
            std::copy_n(text.data(), std::min<size_t>(text.size(), 100), record.sealName);
        std::string owner = BoundedAnsi(header.ownerName, sizeof(header.ownerName));
        text.clear();
        if (rules.toUtf16 && rules.toUtf16(owner.data(), owner.size(), codePage, text))
            std::copy_n(text.data(), std::min<size_t>(text.size(), 100), record.ownerName);
        std::memcpy(record.passwordDigest, header.passwordDigest, sizeof(header.passwordDigest));
        std::memcpy(record.serial, header.serial, sizeof(header.serial));
        std::memcpy(record.reserved, header.reserved, sizeof(header.reserved));
    }

    try {
        image.resize(length - headerSize);
    } catch (const std::bad_alloc&) {
        image.clear();
        return kPackageNoImage;
    }
    CopyUnscrambled(image.data(), bytes + headerSize, image.size(), headerSize - start, range);
    info = record;
    return kPackageOpened;
}

bool WritePackage(const PackageContents& contents, const PackageTextRules& rules, std::vector<uint8_t>& package,
                  std::string& error)
{
    package.clear();
    const uint32_t version = contents.version;
    if (version > 2) {
        error = "the version must be 0, 1 or 2";
        return false;
    }
    if (!ValidPasswordLength(contents.password.size()) || contents.password.find('\0') != std::string::npos) {
        error = "the password must have 6 to 32 characters";
        return false;
    }
    if (contents.serial.size() > 49 || contents.serial.find('\0') != std::string::npos) {
        error = "the serial must have at most 49 bytes";
        return false;
    }
    if (contents.reserved.size() > 52) {
        error = "at most 52 reserved bytes";
        return false;
    }
    if (contents.sealName.empty()) {
        error = "the seal name is empty";
        return false;
    }
    if (contents.sealName.find(u'\0') != std::u16string::npos ||
        contents.ownerName.find(u'\0') != std::u16string::npos) {
        error = "a name holds a NUL character";
        return false;
    }

    const size_t headerSize = version == 2 ? kPackageHeaderV2 : kPackageHeaderV1;
    std::vector<uint8_t> bytes(headerSize + contents.image.size(), 0);
    if (version == 2) {
        if (contents.sealName.size() > 100 || contents.ownerName.size() > 100) {
            error = "a name is longer than 100 characters";
            return false;
        }
        SealPackageHeader header = {};
        std::memcpy(header.magic, kPackageMagic, sizeof(header.magic));
        header.version = 2;
        header.codePage = contents.codePage;
        std::copy(contents.sealName.begin(), contents.sealName.end(), header.sealName);
        std::copy(contents.ownerName.begin(), contents.ownerName.end(), header.ownerName);
        std::memcpy(header.serial, contents.serial.data(), contents.serial.size());
        if (!contents.reserved.empty())
            std::memcpy(header.reserved, contents.reserved.data(), contents.reserved.size());
        std::string digest = PackageDigestV2(header, contents.password);
        if (digest.empty()) {
            error = "the names and password leave no password digest";
            return false;
        }
        std::memcpy(header.passwordDigest, digest.data(), digest.size());
        std::memcpy(bytes.data(), &header, sizeof(header));
    } else {
        std::string name;
        std::string owner;
        if (!rules.fromUtf16 ||
            !rules.fromUtf16(contents.sealName.data(), contents.sealName.size(), contents.codePage, name) ||
            !rules.fromUtf16(contents.ownerName.data(), contents.ownerName.size(), contents.codePage, owner)) {
            error = "a name cannot be written in that code page";
            return false;
        }
        if (name.size() > 99 || owner.size() > 49) {
            error = "the seal name takes at most 99 and the owner name at most 49 bytes";
            return false;
        }
        SealPackageHeaderV1 header = {};
        std::memcpy(header.magic, kPackageMagic, sizeof(header.magic));
        header.version = version;
        std::memcpy(header.sealName, name.data(), name.size());
        std::memcpy(header.ownerName, owner.data(), owner.size());
        std::memcpy(header.serial, contents.serial.data(), contents.serial.size());
        if (!contents.reserved.empty())
            std::memcpy(header.reserved, contents.reserved.data(), contents.reserved.size());
        std::string digest = PackageDigestV1(header, contents.password, rules);
        if (digest.empty()) {
            error = "the seal and owner names are blank";
            return false;
        }
        std::memcpy(header.passwordDigest, digest.data(), digest.size());
        std::memcpy(bytes.data(), &header, sizeof(header));
    }
    if (!contents.image.empty())
        std::memcpy(bytes.data() + headerSize, contents.image.data(), contents.image.size());

    const size_t start = PackageScrambleOffset(version);
    ScramblePackageRange(bytes.data() + start, bytes.size() - start);
    StoreLe32(bytes.data() + PackageCrcOffset(version), Crc32(bytes.data() + start, bytes.size() - start));
    package.swap(bytes);
    return true;
}
