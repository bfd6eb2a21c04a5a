// The signer of the product: the digest is signed with the certificate the
// user selects from the personal store (no certificate, a cancelled choice
// or a key that cannot sign fail with the signing layer's messages).
#pragma once

#include <windows.h>

#include "seals/PdfSealWriter.h"
#include "seals/Signing.h"

class CertificateSealSigner : public SealSigner {
public:
    explicit CertificateSealSigner(HWND owner) : owner_(owner) {}
    bool Sign(const uint8_t (&digest)[20], std::vector<uint8_t>& der) override
    {
        return SignDigest(owner_, digest, der);
    }

private:
    HWND owner_;
};
