// SHA-1 digests of the byte ranges that PDF seals sign: the bytes [0, L1)
// followed by the bytes [O2, O2 + L2) of one file.  Through the platform
// provider, as the signing layer digests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct SignedByteRange {
    size_t firstLength = 0;  // L1: the range [0, L1)
    size_t secondOffset = 0; // O2
    size_t secondLength = 0; // L2: the range [O2, O2 + L2)

    // Both pieces lie inside a file of `size` bytes and do not overlap.
    bool FitsIn(size_t size) const
    {
        return firstLength <= secondOffset && secondOffset <= size && secondLength <= size - secondOffset;
    }
};

using Sha1Digest = std::array<uint8_t, 20>;

// A SHA-1 fed piece by piece, for bytes that are not in one buffer at one
// time (a file hashed while it is read, then the update that follows it).
// With the processor's SHA instructions where it has them (seals/Sha1Blocks.h),
// else through the platform provider.  One thread at a time: whoever feeds
// it owns it until Finish.
class RunningSha1 {
public:
    RunningSha1();
    ~RunningSha1();
    RunningSha1(const RunningSha1&) = delete;
    RunningSha1& operator=(const RunningSha1&) = delete;

    // False once any step failed (and from then on).
    bool Feed(const uint8_t* data, size_t size);
    // The digest of everything fed; the object takes no more after it.
    bool Finish(Sha1Digest& digest);
    // How many bytes were fed.
    uint64_t Fed() const { return fed_; }

private:
    bool FeedProvider(const uint8_t* data, size_t size);

    bool ok_ = false;
    uint64_t fed_ = 0;
    // The instructions' state: chaining words and a partial block.
    bool blocks_ = false;
    uint32_t state_[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    uint8_t partial_[64] = {};
    size_t partialSize_ = 0;
    // The provider's, when the instructions are missing.
    uintptr_t provider_ = 0;
    uintptr_t hash_ = 0;
};

// The digest of one range; false when the range does not fit the data or the
// provider fails.
bool DigestByteRange(const uint8_t* data, size_t size, const SignedByteRange& range, Sha1Digest& digest);

// The digests of several ranges of the same data in one pass over the
// shared beginnings: the hash of [0, L1) is carried forward from range to
// range in the order of L1, and only the second pieces are hashed apart.
// ok[i] is false for a range that does not fit or whose digest failed.
void DigestByteRanges(const uint8_t* data, size_t size, const std::vector<SignedByteRange>& ranges,
                      std::vector<Sha1Digest>& digests, std::vector<bool>& ok);
