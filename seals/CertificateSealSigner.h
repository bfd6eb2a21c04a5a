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

// The signer for a caller that wants no user interface (a script's IsShowUI
// 0): the only certificate with a private key in the personal store signs;
// none, several (there is no one to choose) or a key that cannot sign fail
// without a dialog or a message.
class SilentCertificateSealSigner : public SealSigner {
public:
    bool Sign(const uint8_t (&digest)[20], std::vector<uint8_t>& der) override
    {
        der.clear();
        std::vector<PCCERT_CONTEXT> certificates = SigningCertificates();
        bool ok = certificates.size() == 1 &&
                  SignDigestWithCertificate(nullptr, certificates[0], digest, der, false, nullptr);
        for (PCCERT_CONTEXT c : certificates)
            CertFreeCertificateContext(c);
        return ok;
    }
};
