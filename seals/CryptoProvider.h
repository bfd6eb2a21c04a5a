// The platform's crypto provider contexts and SHA-1 hash objects, held so
// that every return path releases them.  Shared by the signing layer and the
// byte-range digests.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <cstddef>
#include <cstdint>

// A provider context without a key container (CRYPT_VERIFYCONTEXT of the RSA
// full provider): enough for hashing.  0 on failure.
HCRYPTPROV AcquireHashProvider();

// The default key container of the RSA full provider, or no container at all
// when the user has none.  0 on failure.
HCRYPTPROV AcquireDefaultProvider();

// Owns a provider context; releases it on destruction.
class CryptoProvider {
public:
    explicit CryptoProvider(HCRYPTPROV provider) : provider_(provider) {}
    ~CryptoProvider()
    {
        if (provider_)
            CryptReleaseContext(provider_, 0);
    }
    CryptoProvider(const CryptoProvider&) = delete;
    CryptoProvider& operator=(const CryptoProvider&) = delete;
    HCRYPTPROV get() const { return provider_; }

private:
    HCRYPTPROV provider_;
};

// Owns a SHA-1 hash object of a provider; destroyed with it.
class Sha1Hash {
public:
    Sha1Hash() = default;
    ~Sha1Hash()
    {
        if (hash_)
            CryptDestroyHash(hash_);
    }
    Sha1Hash(const Sha1Hash&) = delete;
    Sha1Hash& operator=(const Sha1Hash&) = delete;

    // A new hash of `provider`; false when it cannot be made.
    bool Start(HCRYPTPROV provider);
    // A copy of `other`'s running state, to finish apart from it.
    bool ForkFrom(const Sha1Hash& other);
    // Adds bytes; the provider takes 32-bit lengths, so larger inputs go in
    // pieces.
    bool Feed(const void* data, size_t length);
    // Writes the 20 digest bytes; false when the provider fails.
    bool Finish(uint8_t* digest);

private:
    HCRYPTHASH hash_ = 0;
};
