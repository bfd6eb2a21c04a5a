// The two digests with our own starting values: VariantSha1 (password and
// key-data checks) and VariantMd5 (seal package passwords).  Plain C++ with
// no Windows header, so the code also builds natively for fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// SHA-1 in every respect except the initial chaining words.
class VariantSha1 {
public:
    static constexpr size_t kDigestSize = 20;

    VariantSha1() { Reset(); }

    // Restores the initial words and clears the count.
    void Reset();
    void Update(const void* data, size_t length);
    // Pads, writes the digest, then clears the buffer, count and chaining words.
    void Final();

    const uint8_t* Digest() const { return digest_; }
    // The digest as 40 upper-case hexadecimal characters.
    std::string Text() const;

    // Reset, Update, Final and Text in one call.
    static std::string TextOf(const void* data, size_t length);

private:
    void Compress(const uint8_t* block);

    uint32_t state_[5];
    uint64_t bitCount_;
    uint8_t buffer_[64];
    uint8_t digest_[kDigestSize];
};

// The 16-byte digest of seal packages: the MD5 compression function with our
// own starting words over the zero-padded input ((n / 64) + 1 blocks, no
// marker, no length).
void VariantMd5Digest(const void* data, size_t length, uint8_t (&digest)[16]);

// The digest as 32 upper-case hexadecimal characters.
std::string VariantMd5(const void* data, size_t length);

// Compares two digest texts without regard to ASCII letter case.
bool DigestTextEquals(std::string_view a, std::string_view b);
