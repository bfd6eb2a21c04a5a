// Does the certificate that signed a seal chain to a root the user trusts?
// The chain is built by the platform (CertGetCertificateChain) with a chain
// engine of our own whose only roots are the current user's and the local
// machine's "Root" stores, plus the roots added for this process (the
// command-line tool's --trust).  Every certificate of the chain must be in
// its validity period now, every signature in it must verify, and the
// signer's key usage, when the certificate states one, must allow digital
// signatures (or non-repudiation).  Certificates travel as DER bytes, so
// the header needs no Windows header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using CertificateBytes = std::vector<uint8_t>;

// A SealTrust value (seals/SealTrust.h) for the certificate `signer`;
// `others` are further certificates the signed message carried, offered as
// intermediates, never as roots.  Building a chain costs about 100 ms under
// Wine (most of it opening the machine's root store), so answers are kept
// for 30 seconds: a document of many seals by one signer asks once, and a
// root installed or removed counts within that time.
int CheckCertificateTrust(const CertificateBytes& signer, const std::vector<CertificateBytes>& others);

// Forgets the answers kept (for a caller that has just changed a root store).
void ForgetCertificateTrust();

// Reads one or more certificates from PEM text ("-----BEGIN CERTIFICATE-----"
// blocks) or a single DER certificate; false with a reason when the bytes
// hold none or one does not decode.
bool ReadCertificates(const std::vector<uint8_t>& bytes, std::vector<CertificateBytes>& certificates,
                      std::string& error);

// Roots trusted by this process beside the system's, for as long as it runs
// or until replaced; an empty list takes them away again.  Answers kept so
// far are forgotten.
void SetAdditionalTrustRoots(const std::vector<CertificateBytes>& roots);
