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

// The digest of one range; false when the range does not fit the data or the
// provider fails.
bool DigestByteRange(const uint8_t* data, size_t size, const SignedByteRange& range, Sha1Digest& digest);

// The digests of several ranges of the same data in one pass over the
// shared beginnings: the hash of [0, L1) is carried forward from range to
// range in the order of L1, and only the second pieces are hashed apart.
// ok[i] is false for a range that does not fit or whose digest failed.
void DigestByteRanges(const uint8_t* data, size_t size, const std::vector<SignedByteRange>& ranges,
                      std::vector<Sha1Digest>& digests, std::vector<bool>& ok);
