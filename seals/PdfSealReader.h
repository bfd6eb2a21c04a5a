// Reading the seals that the PDF seal writer stores: checking a seal's
// signature against the file bytes, the password check of delete and
// declassify, and the in-place edits of declassification and printing.
// Everything works on the file bytes and the position of the seal's
// signature dictionary (its /V object).  The signature checks are in
// PdfSealVerify.cpp (platform crypto); the rest needs no Windows header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "seals/ByteRangeDigest.h"

struct CertificateNameRecord; // seals/Signing.h

enum SealVerifyResult {
    kSealValid = 0,
    kSealCertificateFailed = 1,
    kSealDocumentChanged = 2,
    kSealDataNotFound = 3,
    kSealVerifyFailed = 4,
};

// Results of the password check, delete and declassify.
enum SealEditResult {
    kSealEditDone = 0,
    kSealEditNotFound = 2,
    kSealEditWrongPassword = 4,
    kSealEditFailed = 10, // anything else: no document, no seal, unreadable or unwritable bytes
};

// What a signature dictionary says about its signature: the byte range and
// the signature value, and where the value's hexadecimal string lies in the
// object text (so that the range can be held against it).
struct SealSignature {
    SignedByteRange range;
    size_t firstOffset = 0; // the first number of /ByteRange: where the first range starts
    enum Kind { kNone, kDigestOnly, kPkcs7 } kind = kNone;
    std::vector<uint8_t> value; // the 20 digest bytes, or the DER of the signed message
    bool decoded = false;       // the value's hexadecimal digits decoded
    size_t contentsAt = 0;      // the "<" of /Contents in the object text
    size_t contentsEnd = 0;     // just past its ">"
};

// Reads the /ByteRange, /Contents and /SubFilter entries of the signature
// dictionary (the first "<<" of the object text), at the dictionary's own
// level: keys inside strings or nested dictionaries do not count.  The
// range is four unsigned integers; the value a hexadecimal string of
// digits only, in either case.  Returns kSealValid when all three were
// found (the value may still fail to decode), else kSealDataNotFound.
int ReadSealSignature(std::string_view objectText, SealSignature& signature);

// Checks a signature whose byte range digest is known (`digest` null when
// the digest could not be computed or the range does not fit the file).
// Certificate names are filled from a PKCS#7 signature.  An unkeyed digest
// ("/zelo.pkcs7.sha1") is no signature: over intact bytes it gives
// kSealCertificateFailed, never kSealValid.  `trust`, when given, receives
// a SealTrust value (seals/SealTrust.h): the signer certificate's standing
// whenever the signature verifies with it, kSealTrustUnsigned for an
// unkeyed digest, else kSealTrustNotChecked.
int CheckSealSignature(const SealSignature& signature, const Sha1Digest* digest, CertificateNameRecord* names,
                       int* trust = nullptr);

// The whole verification of the seal whose signature dictionary lies at
// [offset, offset + length) of the file: the seal's binding to its own bytes
// and what follows its signed bytes (seals/PdfSealAnalysis.h), then the
// signature.  A seal not bound to its bytes, or changed after sealing,
// gives kSealDocumentChanged; `change`, when given, says why.  `trust` as
// for CheckSealSignature.
struct SealChange;
int VerifySealBytes(const uint8_t* file, size_t size, size_t offset, size_t length, CertificateNameRecord* names,
                    SealChange* change = nullptr, int* trust = nullptr);

// The seal password against the dictionary's /SignP digest: kSealEditDone,
// kSealEditWrongPassword (also for a password of fewer than 6 or more than
// 32 characters, checked first) or kSealEditNotFound.
int CheckSealPassword(std::string_view objectText, const char* password);

// The file length before the seal's update (its /ZELODEL value).
int ReadSealDeleteLength(std::string_view objectText, size_t* length);

// Where the four digits of the state value ("脱密状态") lie in a signature
// dictionary's information text: its hexadecimal key and "=" matched in
// either case of digit, at a character boundary of the string; kNotFound
// when the text has no such key.
size_t FindSealStateValue(std::string_view objectText);

// Marks the seal declassified in its information text and switches its
// form to the grey image.  Both places are found before either is changed;
// kSealEditNotFound leaves the bytes as they were.
int DeclassifySealBytes(std::vector<uint8_t>& bytes, size_t offset, size_t length);

// Where the digit of the seal form's last "<digit> Do Q" lies (the image it
// draws: 0 colour, 1 grey), in the 1000 bytes before the signature
// dictionary; kNotFound when there is none with that digit.
size_t FindSealImageSwitch(const std::vector<uint8_t>& bytes, size_t offset, char digit);
// Where the digit after the first "/F " lies in the 500 bytes before the
// signature dictionary (the widget's annotation flags).
size_t FindSealFlagsDigit(const std::vector<uint8_t>& bytes, size_t offset);
