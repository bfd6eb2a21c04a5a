// The records of a ZELF file.  A record is a 32-bit type, a 32-bit total
// size (header included) and a payload laid out by type:
//
//   1 Head, 256 End        opaque bytes, kept verbatim
//   2 Password             40 hexadecimal digits of the password digest
//                          (first byte 0: no password)
//   3 Page                 32-bit page kind, then the page data
//   4 IntBlockA, 7 IntBlockB    six 32-bit integers, then opaque tail bytes
//   5 TextBlockA, 6 TextBlockB  32-bit byte length n, n bytes of UTF-16LE
//                               text, then opaque tail bytes
//
// Nothing here includes a Windows header, so the format code also builds
// natively.  All multi-byte numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"

enum ZelfRecordType : uint32_t {
    kZelfHead = 1,
    kZelfPassword = 2,
    kZelfPage = 3,
    kZelfIntBlockA = 4,
    kZelfTextBlockA = 5,
    kZelfTextBlockB = 6,
    kZelfIntBlockB = 7,
    kZelfEnd = 256,
};

// Page kinds: what the page data of a Page record holds.  Any other kind is
// image file bytes whose format is detected.
enum ZelfPageKind : int32_t {
    kZelfPageMetafile = 1, // a complete enhanced metafile
    kZelfPageJpeg = 2,
    kZelfPageGif = 3,
    kZelfPagePng = 4,
    kZelfPageBmp = 5,
};

constexpr size_t kZelfRecordHeaderSize = 8;

class ZelfRecord {
public:
    explicit ZelfRecord(uint32_t type) : type_(type) {}
    virtual ~ZelfRecord();
    ZelfRecord(const ZelfRecord&) = delete;
    ZelfRecord& operator=(const ZelfRecord&) = delete;

    // The number of payload bytes the writer produces.
    virtual size_t PayloadLength() const = 0;
    // Takes the payload; false when its length does not suit the type.
    virtual bool ParsePayload(const uint8_t* bytes, size_t length) = 0;
    // Writes PayloadLength() bytes.
    virtual bool WritePayload(uint8_t* destination) const = 0;

    uint32_t Type() const { return type_; }
    // The size as read, or as computed by the last write.
    uint32_t Size() const { return size_; }
    void SetSize(uint32_t size) { size_ = size; }
    // The position in the list of its type (-1 before it joins one).
    int Position() const { return position_; }
    void SetPosition(int position) { position_ = position; }

    // The record object for a type; null for a type outside 1-7 and 256.
    static std::unique_ptr<ZelfRecord> Create(uint32_t type);

private:
    uint32_t type_;
    uint32_t size_ = 0;
    int position_ = -1;
};

// Head and End: one buffer kept as it is.
class ZelfByteRecord : public ZelfRecord {
public:
    explicit ZelfByteRecord(uint32_t type) : ZelfRecord(type) {}
    size_t PayloadLength() const override { return bytes_.size(); }
    bool ParsePayload(const uint8_t* bytes, size_t length) override;
    bool WritePayload(uint8_t* destination) const override;

    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    void SetBytes(std::vector<uint8_t> bytes) { bytes_ = std::move(bytes); }

private:
    std::vector<uint8_t> bytes_;
};

// The password digest: 40 bytes (hexadecimal digits) and a terminator.
class ZelfPasswordRecord : public ZelfRecord {
public:
    static constexpr size_t kDigestLength = 40;

    ZelfPasswordRecord() : ZelfRecord(kZelfPassword) {}
    size_t PayloadLength() const override { return kDigestLength; }
    // Accepts 40 bytes or more and keeps the first 40.
    bool ParsePayload(const uint8_t* bytes, size_t length) override;
    bool WritePayload(uint8_t* destination) const override;

    // A first byte of 0 means the file has no password.
    bool HasPassword() const { return digest_[0] != 0; }
    std::string Digest() const { return std::string(digest_, kDigestLength); }
    // The 40 digest bytes as stored (40 zeros: no password).
    void SetDigest(const uint8_t (&digest)[kDigestLength]);
    // True when the digest of `password` (ANSI bytes, no terminator)
    // equals the stored one, ignoring letter case.
    bool Accepts(const char* password) const;

private:
    char digest_[kDigestLength + 1] = {};
};

// The digest text of a password: VariantSha1 of its bytes as 40 upper-case
// hexadecimal digits.
std::string ZelfPasswordDigest(const char* password);

// A cached object made from a page's data (the decoded metafile or image);
// the record owns it.
class ZelfPageCacheEntry {
public:
    virtual ~ZelfPageCacheEntry();
};

// A page: the kind and the page data, plus the two caches the engine fills
// at first use (the decoded metafile and the decoded image).  Each cache is
// made once, by whichever thread asks first, and released with the record.
class ZelfPageRecord : public ZelfRecord {
public:
    enum CacheSlot { kMetafileCache = 0, kImageCache = 1 };

    ZelfPageRecord() : ZelfRecord(kZelfPage) {}
    ZelfPageRecord(int32_t kind, std::vector<uint8_t> data);
    size_t PayloadLength() const override { return 4 + data_.size(); }
    bool ParsePayload(const uint8_t* bytes, size_t length) override;
    bool WritePayload(uint8_t* destination) const override;

    int32_t Kind() const { return kind_; }
    const std::vector<uint8_t>& Data() const { return data_; }

    // The cache of a slot: made by `make` (called with this record, at most
    // once for the record's life, even when several threads ask at the same
    // moment) and kept; null when `make` gave nothing.  `make` must not throw.
    template <typename Make>
    const ZelfPageCacheEntry* Cached(CacheSlot slot, Make make) const
    {
        Cache& cache = caches_[slot];
        std::lock_guard<std::mutex> lock(cache.lock);
        if (!cache.made) {
            cache.entry = make(*this);
            cache.made = true;
        }
        return cache.entry.get();
    }

private:
    struct Cache {
        std::mutex lock;
        bool made = false;
        std::unique_ptr<ZelfPageCacheEntry> entry;
    };

    int32_t kind_ = 0;
    std::vector<uint8_t> data_;
    mutable Cache caches_[2];
};

// IntBlockA and IntBlockB: six integers and a tail.  An empty payload holds
// six zeros and no tail.
class ZelfIntBlock : public ZelfRecord {
public:
    explicit ZelfIntBlock(uint32_t type) : ZelfRecord(type) {}
    size_t PayloadLength() const override { return 24 + tail_.size(); }
    // Accepts 0 bytes, or 24 or more.
    bool ParsePayload(const uint8_t* bytes, size_t length) override;
    bool WritePayload(uint8_t* destination) const override;

    int32_t Value(int index) const { return values_[index]; }
    void SetValue(int index, int32_t value) { values_[index] = value; }
    const std::vector<uint8_t>& Tail() const { return tail_; }
    void SetTail(std::vector<uint8_t> tail) { tail_ = std::move(tail); }

private:
    int32_t values_[6] = {};
    std::vector<uint8_t> tail_;
};

// TextBlockA and TextBlockB: a byte length n, n bytes of UTF-16LE text and a
// tail.  An empty payload holds an empty text and no tail.  The text bytes
// are kept exactly as read (plus a two-byte zero terminator in memory) and
// written back with the same n, so a text holding a zero code unit or an odd
// byte count survives unchanged.
class ZelfTextBlock : public ZelfRecord {
public:
    explicit ZelfTextBlock(uint32_t type) : ZelfRecord(type) { text_.assign(2, 0); }
    size_t PayloadLength() const override { return 4 + TextBytes() + tail_.size(); }
    // Accepts 0 bytes, or 4 + n or more.
    bool ParsePayload(const uint8_t* bytes, size_t length) override;
    bool WritePayload(uint8_t* destination) const override;

    // The text bytes (n of them), without the terminator.
    size_t TextBytes() const { return text_.size() - 2; }
    const uint8_t* TextData() const { return text_.data(); }
    // The text up to its first zero code unit.
    std::u16string Text() const;
    void SetText(const std::u16string& text);
    const std::vector<uint8_t>& Tail() const { return tail_; }
    void SetTail(std::vector<uint8_t> tail) { tail_ = std::move(tail); }

private:
    std::vector<uint8_t> text_; // n text bytes, then two zero bytes
    std::vector<uint8_t> tail_;
};
