// Whether the certificate that signed a seal is one to believe, kept apart
// from whether the seal's bytes are intact and its signature verifies with
// the certificate it carries: anyone can make a certificate named after any
// company and sign with it.  The words the seal list, the command-line tool
// and the information balloon show for each answer.  No Windows header.
#pragma once

#include <string>

class SealRecord;

enum SealTrust {
    kSealTrustNotChecked = 0,   // no signature verified (yet): nothing to ask about
    kSealTrustTrusted = 1,      // chains to a trusted root, in its validity period, made for signing
    kSealTrustUnsigned = 2,     // an unkeyed digest: it shows the bytes are intact, not who sealed them
    kSealTrustNoTrustedRoot = 3,// self-signed, or issued by no root the user or the machine trusts
    kSealTrustBrokenChain = 4,  // a certificate of its chain does not verify or may not issue
    kSealTrustTimeInvalid = 5,  // it or one of its issuers is expired or not yet valid
    kSealTrustKeyUsage = 6,     // its key usage does not allow signing
    kSealTrustCheckFailed = 7,  // the certificate could not be read or the chain not built
};

// ASCII, for the command-line tool: "trusted", "unsigned: integrity only",
// "untrusted: ..." with the reason.
const char* SealTrustWord(int trust);

// The balloon's line about the certificate, "\r\n" included.
std::u16string SealTrustInfoLine(const SealRecord& seal);
