// Digests, signatures and certificates over the platform's CryptoAPI: SHA-1
// through the provider, the choice of a signing certificate from the user's
// personal store, PKCS#7 signing of a digest and its verification with the
// certificate carried in the message.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kSha1Size = 20;

// SHA-1 of the bytes through the platform provider.
bool Sha1(const void* data, size_t length, uint8_t (&digest)[kSha1Size]);

// The certificates of the current user's "MY" store that have private-key
// provider information, in store order, at most 50.  The caller frees each
// with CertFreeCertificateContext.
std::vector<PCCERT_CONTEXT> SigningCertificates();

// The certificate to sign with: none → message (string 113) and null; one →
// that one; several → the selection dialog (null when cancelled).  The
// dialogs are modal to `owner`, or to the foreground window when null.  The
// caller frees the result with CertFreeCertificateContext.
PCCERT_CONTEXT SelectSigningCertificate(HWND owner);

// Signs the digest with the certificate the user selects: a DER PKCS#7
// SignedData with the digest as its content, SHA-1, no authenticated
// attributes, and exactly the signer's certificate.
bool SignDigest(HWND owner, const uint8_t (&digest)[kSha1Size], std::vector<uint8_t>& signature);

enum SigningError {
    kSigningDone = 0,
    kSigningNoKey = 1,       // the certificate's private key cannot be acquired
    kSigningKeyMismatch = 2, // the key it names is not the certificate's key
    kSigningFailed = 3,      // the provider could not make the message
};

// Signs the digest with the given certificate (which must have a private
// key).  The message is checked against the certificate before it is
// returned: a key that cannot be acquired, or one whose signature does not
// verify with the certificate's public key, shows the message of string 114
// when showMessages is set, and fails (the reason in *error).
bool SignDigestWithCertificate(HWND owner, PCCERT_CONTEXT certificate, const uint8_t (&digest)[kSha1Size],
                               std::vector<uint8_t>& signature, bool showMessages = true,
                               SigningError* error = nullptr);

// True when the DER signed message carries exactly `digest` as its content
// and its signature verifies with the public key of `certificate`.
bool SignatureMatchesCertificate(const std::vector<uint8_t>& signature, PCCERT_CONTEXT certificate,
                                 const uint8_t (&digest)[kSha1Size]);

// Simple display names of a certificate; a name the platform gives no text
// for stays empty.
struct CertificateNameRecord {
    std::u16string issuer;
    std::u16string subject;
};
void CertificateNames(PCCERT_CONTEXT certificate, CertificateNameRecord& names);

enum SignatureCheck {
    kSignatureValid = 0,   // content returned
    kSignatureInvalid = 1, // does not verify with the message's own certificate
    kSignatureError = 4,   // not a readable signed message, or a provider failure
};

// Decodes a DER PKCS#7 signed message, fills `names` from its first
// certificate and verifies the first signer with that certificate.  When the
// signer carries authenticated attributes, their message digest must equal
// the digest of the content.  The content (at most 20 bytes) is returned
// with kSignatureValid.  `certificates`, when given, receives the DER of
// every certificate the message carries, the one that verified it first.
int VerifySignature(const void* der, size_t length, std::vector<uint8_t>& content, CertificateNameRecord* names,
                    std::vector<std::vector<uint8_t>>* certificates = nullptr);
