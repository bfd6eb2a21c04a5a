// The PDF seal writer: appends one seal to a PDF as an incremental update
// (the seal's image, form and font objects, its signature widget and
// signature dictionary, the rewritten catalog or form and page, a new
// cross-reference section and trailer) and signs every byte of the result
// except the signature value itself.
//
// The writer reads the base file and never changes it: the result is a new
// buffer, so a failure leaves the caller's bytes as they were.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "seals/ByteRangeDigest.h"
#include "seals/PdfSealFacts.h"

class SealRecord;

// Signs the 20-byte digest of the signed bytes; the answer is the DER of a
// PKCS#7 signed message.
class SealSigner {
public:
    virtual ~SealSigner() = default;
    virtual bool Sign(const uint8_t (&digest)[20], std::vector<uint8_t>& der) = 0;
};

enum PdfSealWriteResult {
    kSealWriteFailed = 0,
    kSealWritten = 1,
    kSealWriteSigningFailed = 3,
    kSealWriteNoPassword = 4,
    kSealWriteEncrypted = 5,
};

// Sizes of the signature value: 8192 hexadecimal digits between "<" and
// ">", so at most 4096 signature bytes.
constexpr size_t kSealContentsDigits = 8192;
constexpr size_t kSealContentsSpan = kSealContentsDigits + 2;
constexpr size_t kMaxSealSignatureBytes = kSealContentsDigits / 2;

struct PdfSealWriteOutput {
    std::vector<uint8_t> bytes; // the whole new file
    SignedByteRange range;      // what was signed: [0, L1) and [O2, O2 + L2)
    Sha1Digest digest = {};     // the SHA-1 of those bytes
    int signatureObjectNumber = 0;
    size_t signatureObjectOffset = 0;
    std::string failure;        // why a write failed, for messages and tests
};

// One seal's incremental update, apart from the base it follows.
struct PdfSealUpdate {
    std::string text;       // the bytes that follow the base, signature filled in
    SignedByteRange range;  // over base + text: [0, L1) and [O2, O2 + L2)
    Sha1Digest digest = {}; // the SHA-1 of those bytes
    int signatureObjectNumber = 0;
    size_t signatureObjectOffset = 0;
    std::string failure;
};

// Writes the seal's update without copying the base.  `baseDigest`, when
// given, must have been fed exactly the base bytes (as a caller does while
// it reads the file); the writer feeds it the update's signed bytes and
// finishes it.  Without it the writer hashes the base itself.  Returns a
// PdfSealWriteResult; only kSealWritten fills `out.text`.
int WritePdfSealUpdate(const uint8_t* base, size_t baseSize, const PdfSealLocation& where, const SealRecord& seal,
                       const std::string& fieldName, SealSigner& signer, RunningSha1* baseDigest, PdfSealUpdate& out);

// Writes the seal.  `fieldName` is the signature field's name (32
// upper-case hexadecimal characters); `password` the seal password (ANSI).
// Returns a PdfSealWriteResult; only kSealWritten fills `out.bytes`.
int WritePdfSeal(const std::vector<uint8_t>& base, const PdfSealLocation& where, const SealRecord& seal,
                 const std::string& fieldName, SealSigner& signer, PdfSealWriteOutput& out);

// The SHA-1 of a seal password's ANSI bytes as 40 lower-case hexadecimal
// digits; empty when the digest fails.
std::string SealPasswordDigestText(const char* password);
