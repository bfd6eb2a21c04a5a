// Declassification and the seals around it.  Declassifying a seal edits
// its own signed bytes (the state value of its information text and the
// image its form draws), so its signature no longer verifies; when newer
// seals signed those bytes too, theirs would break with it, so such a
// declassification is refused.  A declassified seal is checked by undoing
// exactly those two edits in a copy: if the seal then verifies, nothing but
// the declassification changed its bytes.  No Windows header here; the
// verification itself goes through the platform's crypto, so
// VerifyDeclassifiedSeal is defined in PdfSealVerify.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct CertificateNameRecord; // seals/Signing.h

// The result of a declassification that newer seals cover, beside the
// SealEditResult values (seals/PdfSealReader.h).
constexpr int kSealEditCoveredByNewer = 6;

// A signature dictionary's place in the file: offset and length.
using SealObjectSpan = std::pair<size_t, size_t>;

// True when a byte where `before` and `after` differ lies in the signed
// byte range of one of the seals whose signature dictionaries lie at
// `others` in `before` (a seal whose range cannot be read counts as
// covering everything: its signature is not ours to gamble with).
bool EditBreaksOtherSeals(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                          const std::vector<SealObjectSpan>& others);

// Puts back what declassification changed in the seal whose signature
// dictionary lies at [offset, offset + length): the state value "0" becomes
// "1" and the form's grey image switch the colour one.  False when the seal
// does not carry both marks of a declassification.
bool UndoDeclassification(std::vector<uint8_t>& bytes, size_t offset, size_t length);

// VerifySealBytes (seals/PdfSealReader.h) of a declassified seal, on a copy
// with its declassification undone: kSealValid only when nothing else
// changed; kSealDocumentChanged when the marks of a declassification are
// not there.
int VerifyDeclassifiedSeal(const std::vector<uint8_t>& bytes, size_t offset, size_t length,
                           CertificateNameRecord* names, int* trust);
