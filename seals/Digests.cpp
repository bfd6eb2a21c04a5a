/*
 * Computes two digests in plain C++. VariantSha1 runs the SHA-1 compression from its own starting
 * words, buffering partial 64-byte blocks and counting input bits so that Final can pad with the
 * 0x80 marker and the 64-bit big-endian length. VariantMd5Digest runs the MD5 compression in one
 * pass over zero-padded blocks, with no marker and no length. UpperHex writes both results as
 * upper-case hexadecimal, and DigestTextEquals compares such texts. A VariantSha1 goes through
 * Update calls, then Final, then Digest or Text; Final leaves the chaining words zero, so reuse
 * needs Reset first.
 */
#include "seals/Digests.h"

#include <cstring>

#include "platform/ByteOrder.h"

namespace {

constexpr uint32_t kSha1Start[5] = {0x3B9C5E21u, 0xD4A17F08u, 0x6E2B93C5u, 0x81F4D6A7u, 0x2C7E0B59u};

constexpr uint32_t kMd5Start[4] = {0x5D31A8E4u ^ 0x9A9A9A9Au, 0xB72C0F93u ^ 0x3C3C3C3Cu,
                                   0x4A96E1D7u ^ 0x6B6B6B6Bu, 0xE0385B2Cu ^ 0xD5D5D5D5u};

// n must be 1 to 31, because a shift by 32 is undefined; every caller here passes 1, 5, 30 or a
// kShift entry.
inline uint32_t Rotl(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

std::string UpperHex(const uint8_t* bytes, size_t count)
{
    static const char kDigits[] = "0123456789ABCDEF";
    // Each byte gives two characters, high nibble first, so byte 0x3A becomes "3A".
    std::string text(count * 2, '0');
    for (size_t i = 0; i < count; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return text;
}

// The MD5 compression function (RFC 1321) over one 64-byte block.
void Md5Compress(uint32_t (&state)[4], const uint8_t* block)
{
    static const uint32_t kT[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    // These are left-rotation amounts, indexed by round and by the step's position within the
    // round modulo 4.
    static const unsigned kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

    uint32_t x[16];
    // Message words are read little-endian, unlike the big-endian words of the SHA-1 compression
    // below.
    for (int i = 0; i < 16; ++i)
        x[i] = ReadLe32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    // Each round of 16 steps has its own mixing function and message-word order; step 17 is in
    // round 1 and takes word (5*17+1)&15 = 6.
    for (int i = 0; i < 64; ++i) {
        int round = i / 16;
        uint32_t f;
        int k;
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            k = i;
            break;
        case 1:
            f = (b & d) | (c & ~d);
            k = (5 * i + 1) & 15;
            break;
        case 2:
            f = b ^ c ^ d;
            k = (3 * i + 5) & 15;
            break;
        default:
            f = c ^ (b | ~d);
            k = (7 * i) & 15;
            break;
        }
        uint32_t next = b + Rotl(a + f + kT[i] + x[k], kShift[round][i & 3]);
        // The registers move one place per step, so the new value always enters as b.
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // The block's result is added to the incoming state, not put in its place.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

void VariantSha1::Reset()
{
    std::memcpy(state_, kSha1Start, sizeof(state_));
    bitCount_ = 0;
    std::memset(buffer_, 0, sizeof(buffer_));
    std::memset(digest_, 0, sizeof(digest_));
}

void VariantSha1::Compress(const uint8_t* block)
{
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = ReadBe32(block + 4 * i);
    // The schedule widens the 16 block words to 80, each one the rotated XOR of four earlier
    // words.
    for (int i = 16; i < 80; ++i)
        w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        uint32_t t = Rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = t;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
}

void VariantSha1::Update(const void* data, size_t length)
{
    const auto* p = static_cast<const uint8_t*>(data);
    if (!p || length == 0)
        return;
    // The bytes already waiting in buffer_ are derived from the running count: after 100 bytes,
    // used = 100 & 63 = 36.
    size_t used = static_cast<size_t>((bitCount_ >> 3) & 63);
    bitCount_ += static_cast<uint64_t>(length) << 3;
    // The partial block is topped up first. With 36 bytes waiting and 40 arriving, 28 complete it
    // and the other 12 are buffered after the loop.
    if (used) {
        size_t take = 64 - used;
        if (take > length)
            take = length;
        std::memcpy(buffer_ + used, p, take);
        p += take;
        length -= take;
        // The block is still not full, so nothing is compressed yet.
        if (used + take < 64)
            return;
        Compress(buffer_);
    }
    while (length >= 64) {
        Compress(p);
        p += 64;
        length -= 64;
    }
    if (length)
        std::memcpy(buffer_, p, length);
}

void VariantSha1::Final()
{
    uint64_t bits = bitCount_;
    size_t used = static_cast<size_t>((bits >> 3) & 63);
    // The marker always fits, because used is at most 63 before it. When more than 56 bytes are
    // then in use, the 8-byte length cannot follow, so an extra block is compressed: 56 buffered
    // bytes become 57 and take two blocks, while 55 become 56 and take one.
    buffer_[used++] = 0x80;
    if (used > 56) {
        std::memset(buffer_ + used, 0, 64 - used);
        Compress(buffer_);
        used = 0;
    }
    std::memset(buffer_ + used, 0, 56 - used);
    // The bit count goes in big-endian, most significant byte at offset 56.
    for (int i = 0; i < 8; ++i)
        buffer_[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    Compress(buffer_);
    for (int i = 0; i < 5; ++i) {
        digest_[4 * i] = static_cast<uint8_t>(state_[i] >> 24);
        digest_[4 * i + 1] = static_cast<uint8_t>(state_[i] >> 16);
        digest_[4 * i + 2] = static_cast<uint8_t>(state_[i] >> 8);
        digest_[4 * i + 3] = static_cast<uint8_t>(state_[i]);
    }
    // Clearing the buffer and words leaves only digest_ holding the result.
    std::memset(buffer_, 0, sizeof(buffer_));
    std::memset(state_, 0, sizeof(state_));
    bitCount_ = 0;
}

std::string VariantSha1::Text() const { return UpperHex(digest_, kDigestSize); }

std::string VariantSha1::TextOf(const void* data, size_t length)
{
    VariantSha1 sha;
    sha.Update(data, length);
    sha.Final();
    return sha.Text();
}

void VariantMd5Digest(const void* data, size_t length, uint8_t (&digest)[16])
{
    uint32_t state[4] = {kMd5Start[0], kMd5Start[1], kMd5Start[2], kMd5Start[3]};
    const auto* p = static_cast<const uint8_t*>(data);
    // A null pointer is hashed as empty input, which still compresses one all-zero block.
    if (!p)
        length = 0;
    // Whole blocks first, then the zero-padded tail; a length that is a
    // multiple of 64 still gets one block of zeros.
    size_t whole = length / 64;
    for (size_t i = 0; i < whole; ++i)
        Md5Compress(state, p + 64 * i);
    // For 64 bytes, whole is 1 and rest is 0, and a second all-zero block is still compressed. For
    // 100 bytes, the last block holds 36 bytes and then 28 zeros.
    uint8_t last[64] = {};
    size_t rest = length - whole * 64;
    if (rest)
        std::memcpy(last, p + whole * 64, rest);
    Md5Compress(state, last);
    for (int i = 0; i < 4; ++i) {
        // The digest words are written little-endian, the reverse of VariantSha1's byte order.
        digest[4 * i] = static_cast<uint8_t>(state[i]);
        digest[4 * i + 1] = static_cast<uint8_t>(state[i] >> 8);
        digest[4 * i + 2] = static_cast<uint8_t>(state[i] >> 16);
        digest[4 * i + 3] = static_cast<uint8_t>(state[i] >> 24);
    }
}

std::string VariantMd5(const void* data, size_t length)
{
    uint8_t digest[16];
    VariantMd5Digest(data, length, digest);
    return UpperHex(digest, sizeof(digest));
}

bool DigestTextEquals(std::string_view a, std::string_view b)
{
    // Texts of different lengths are never equal; only ASCII a to z are folded, so other bytes
    // must match exactly.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}
