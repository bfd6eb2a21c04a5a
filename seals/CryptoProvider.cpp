/*
 * Gets RSA full provider contexts and drives a SHA-1 hash object through Start or ForkFrom, then
 * Feed calls, then Finish. Each step reports failure as false or 0 instead of raising, and a
 * Sha1Hash keeps its handle until its destructor destroys it.
 */
#include "seals/CryptoProvider.h"

HCRYPTPROV AcquireHashProvider()
{
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
        return 0;
    return provider;
}

HCRYPTPROV AcquireDefaultProvider()
{
    HCRYPTPROV provider = 0;
    if (CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, 0))
        return provider;
    // Only a missing key container falls back to a context without one; any other error gives 0.
    if (static_cast<HRESULT>(GetLastError()) == NTE_BAD_KEYSET &&
        CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
        return provider;
    return 0;
}

bool Sha1Hash::Start(HCRYPTPROV provider)
{
    // Refusing a second Start keeps the held hash from being overwritten and lost.
    if (hash_ || !provider)
        return false;
    if (!CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash_)) {
        hash_ = 0;
        return false;
    }
    return true;
}

bool Sha1Hash::ForkFrom(const Sha1Hash& other)
{
    if (hash_ || !other.hash_)
        return false;
    if (!CryptDuplicateHash(other.hash_, nullptr, 0, &hash_)) {
        hash_ = 0;
        return false;
    }
    return true;
}

bool Sha1Hash::Feed(const void* data, size_t length)
{
    if (!hash_)
        return false;
    const auto* p = static_cast<const BYTE*>(data);
    while (length > 0) {
        // Pieces are at most 2^30 bytes, so 3 GiB goes in as three calls.
        DWORD piece = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
        if (!CryptHashData(hash_, p, piece, 0))
            return false;
        p += piece;
        length -= piece;
    }
    return true;
}

bool Sha1Hash::Finish(uint8_t* digest)
{
    constexpr DWORD kSha1Bytes = 20;
    DWORD size = kSha1Bytes;
    // The size check rejects a provider that writes other than 20 bytes; digest must have room for
    // 20.
    return hash_ && CryptGetHashParam(hash_, HP_HASHVAL, digest, &size, 0) && size == kSha1Bytes;
}
