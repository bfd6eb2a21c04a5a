/*
 * Feeds the first pieces of all ranges into one running SHA-1 in increasing order of L1, and forks
 * it per range to add that range's second piece. A single range takes the same path.
 */
#include "seals/ByteRangeDigest.h"

#include <algorithm>
#include <numeric>

#include "seals/CryptoProvider.h"

bool DigestByteRange(const uint8_t* data, size_t size, const SignedByteRange& range, Sha1Digest& digest)
{
    std::vector<Sha1Digest> digests;
    std::vector<bool> ok;
    DigestByteRanges(data, size, {range}, digests, ok);
    if (!ok[0])
        return false;
    digest = digests[0];
    return true;
}

void DigestByteRanges(const uint8_t* data, size_t size, const std::vector<SignedByteRange>& ranges,
                      std::vector<Sha1Digest>& digests, std::vector<bool>& ok)
{
    digests.assign(ranges.size(), Sha1Digest());
    ok.assign(ranges.size(), false);
    // The outputs are sized and set to false before any early return, so callers can index them by
    // range even on failure.
    if (ranges.empty() || (!data && size))
        return;
    CryptoProvider provider(AcquireHashProvider());
    if (!provider.get())
        return;
    Sha1Hash running;
    if (!running.Start(provider.get()))
        return;

    std::vector<size_t> order(ranges.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return ranges[a].firstLength < ranges[b].firstLength; });
    size_t hashed = 0;
    for (size_t i : order) {
        const SignedByteRange& range = ranges[i];
        if (!range.FitsIn(size))
            continue;
        // Sorting keeps hashed at or below firstLength, so only new bytes are fed: L1 values 40
        // and 100 feed [0,40) then [40,100). A failing feed stops the loop, leaving later ranges
        // false.
        if (!running.Feed(data + hashed, range.firstLength - hashed))
            return;
        hashed = range.firstLength;
        Sha1Hash fork;
        if (!fork.ForkFrom(running))
            continue;
        if (fork.Feed(data + range.secondOffset, range.secondLength) && fork.Finish(digests[i].data()))
            ok[i] = true;
    }
}
