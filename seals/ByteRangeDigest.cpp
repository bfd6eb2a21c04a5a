#include "seals/ByteRangeDigest.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "seals/CryptoProvider.h"
#include "seals/Sha1Blocks.h"

RunningSha1::RunningSha1()
{
    if (Sha1BlocksAvailable()) {
        blocks_ = true;
        ok_ = true;
        return;
    }
    HCRYPTPROV provider = AcquireHashProvider();
    HCRYPTHASH hash = 0;
    if (!provider)
        return;
    provider_ = provider;
    if (!CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash))
        return;
    hash_ = hash;
    ok_ = true;
}

RunningSha1::~RunningSha1()
{
    if (hash_)
        CryptDestroyHash(static_cast<HCRYPTHASH>(hash_));
    if (provider_)
        CryptReleaseContext(static_cast<HCRYPTPROV>(provider_), 0);
}

bool RunningSha1::FeedProvider(const uint8_t* data, size_t size)
{
    while (size > 0) {
        DWORD piece = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        if (!CryptHashData(static_cast<HCRYPTHASH>(hash_), data, piece, 0))
            return false;
        data += piece;
        size -= piece;
    }
    return true;
}

bool RunningSha1::Feed(const uint8_t* data, size_t size)
{
    if (!ok_)
        return false;
    if (!blocks_) {
        ok_ = FeedProvider(data, size);
        fed_ += ok_ ? size : 0;
        return ok_;
    }
    fed_ += size;
    if (partialSize_ > 0) {
        size_t take = std::min(size, sizeof(partial_) - partialSize_);
        memcpy(partial_ + partialSize_, data, take);
        partialSize_ += take;
        data += take;
        size -= take;
        if (partialSize_ < sizeof(partial_))
            return true;
        Sha1Blocks(state_, partial_, 1);
        partialSize_ = 0;
    }
    Sha1Blocks(state_, data, size / 64);
    data += size / 64 * 64;
    size %= 64;
    if (size)
        memcpy(partial_, data, size);
    partialSize_ = size;
    return true;
}

bool RunningSha1::Finish(Sha1Digest& digest)
{
    if (!ok_)
        return false;
    ok_ = false;
    if (!blocks_) {
        DWORD size = static_cast<DWORD>(digest.size());
        return CryptGetHashParam(static_cast<HCRYPTHASH>(hash_), HP_HASHVAL, digest.data(), &size, 0) &&
               size == digest.size();
    }
    // Padding: 0x80, zeros, the length in bits, big-endian.
    const uint64_t bits = fed_ * 8;
    uint8_t tail[128] = {};
    memcpy(tail, partial_, partialSize_);
    tail[partialSize_] = 0x80;
    const size_t blocks = partialSize_ + 1 + 8 <= 64 ? 1 : 2;
    for (int i = 0; i < 8; ++i)
        tail[blocks * 64 - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    Sha1Blocks(state_, tail, blocks);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            digest[static_cast<size_t>(4 * i + j)] = static_cast<uint8_t>(state_[i] >> (24 - 8 * j));
    return true;
}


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
