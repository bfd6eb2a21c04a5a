// Checking a seal's signature (the digest of its byte range and, for a
// PKCS#7 signature, the signed message) and its password, through the
// platform's provider.
// Kept apart from the text readers of PdfSealReader.cpp, which need no
// Windows header.
#include "seals/PdfSealReader.h"

#include <cstring>

#include "seals/CertificateTrust.h"
#include "seals/HexText.h"
#include "seals/PdfSealAnalysis.h"
#include "seals/PdfSealText.h"
#include "seals/SealDeclassify.h"
#include "seals/SealTrust.h"
#include "seals/Signing.h"

int CheckSealSignature(const SealSignature& signature, const Sha1Digest* digest, CertificateNameRecord* names,
                       int* trust)
{
    // *trust is reset first so that every return path leaves it with a defined value.
    if (trust)
        *trust = kSealTrustNotChecked;
    if (signature.kind == SealSignature::kDigestOnly) {
        // A digest anyone can compute over any bytes: at best it shows that
        // the bytes are those it was computed over, never who sealed them.
        if (trust)
            *trust = kSealTrustUnsigned;
        if (!digest || !signature.decoded || signature.value.size() != digest->size())
            return kSealDocumentChanged;
        // Equal digests still give kSealCertificateFailed, as no signer is shown; a mismatch, or a
        // missing or undecoded value, gives kSealDocumentChanged.
        return memcmp(signature.value.data(), digest->data(), digest->size()) == 0 ? kSealCertificateFailed
                                                                                  : kSealDocumentChanged;
    }
    if (signature.kind != SealSignature::kPkcs7)
        return kSealDataNotFound;
    if (!digest || !signature.decoded)
        return kSealVerifyFailed;
    std::vector<uint8_t> content;
    std::vector<std::vector<uint8_t>> certificates;
    // Certificates are collected only when trust was asked for; content receives the signed
    // message, which is compared with the byte-range digest below.
    int checked = VerifySignature(signature.value.data(), signature.value.size(), content, names,
                                  trust ? &certificates : nullptr);
    if (checked == kSignatureInvalid)
        return kSealCertificateFailed;
    if (checked != kSignatureValid)
        return kSealVerifyFailed;
    // The first collected certificate is checked, with the remaining ones passed alongside it.
    if (trust && !certificates.empty())
        *trust = CheckCertificateTrust(certificates[0],
                                       std::vector<CertificateBytes>(certificates.begin() + 1, certificates.end()));
    // A valid signature over a different digest means the bytes in the range differ from those
    // that were signed.
    if (content.size() != digest->size() || memcmp(content.data(), digest->data(), digest->size()) != 0)
        return kSealDocumentChanged;
    return kSealValid;
}

int VerifySealBytes(const uint8_t* file, size_t size, size_t offset, size_t length, CertificateNameRecord* names,
                    SealChange* change, int* trust)
{
    if (trust)
        *trust = kSealTrustNotChecked;
    if (change)
        *change = SealChange();
    // The slice must lie inside the file; comparing length with size - offset keeps the sum from
    // overflowing.
    if (!file || offset > size || length > size - offset)
        return kSealDataNotFound;
    SealSignature signature;
    // Only the slice is parsed for the signature, and any result but kSealValid goes straight
    // back.
    int found = ReadSealSignature(Bytes(file + offset, length), signature);
    if (found != kSealValid)
        return found;
    // Bound to its own bytes, and nothing but later seals after them.
    PdfSealScan scan(file, size);
    SealDefinition definition;
    SealChange changed;
    // The slice must be where the scan finds an object; otherwise the change is reported at that
    // offset without further checks.
    if (!scan.DefinitionAt(offset, definition)) {
        changed.changed = true;
        changed.offset = offset;
        changed.why = "the signature dictionary is no object of the file";
    } else {
        changed = scan.Check(definition);
    }
    if (changed.changed) {
        if (change)
            *change = changed;
        return kSealDocumentChanged;
    }
    // The digest is taken only after the structure check passes; a failed digest becomes a null
    // pointer, which CheckSealSignature reports.
    Sha1Digest digest;
    bool ok = DigestByteRange(file, size, signature.range, digest);
    return CheckSealSignature(signature, ok ? &digest : nullptr, names, trust);
}

int CheckSealPassword(std::string_view text, const char* password)
{
    // strnlen stops at 33, which is enough to tell that a password is longer than 32.
    size_t length = password ? strnlen(password, 33) : 0;
    if (length < 6 || length > 32)
        return kSealEditWrongPassword;
    size_t at = SearchText(text, "/SignP ");
    if (at == kNotFound)
        return kSealEditNotFound;
    // The digits start one byte past "/SignP ", skipping the '(' the writer puts there; 40 hex
    // digits decode to the 20-byte SHA-1 digest.
    const size_t digits = at + strlen("/SignP ") + 1;
    std::vector<uint8_t> stored;
    // Fewer than 40 bytes after the first "/SignP ", or bad hex, counts as no stored password.
    if (digits > text.size() || text.size() - digits < 40 || !HexDecode(text.data() + digits, 40, stored))
        return kSealEditNotFound;
    uint8_t digest[kSha1Size];
    if (!Sha1(password, length, digest))
        return kSealEditWrongPassword;
    return memcmp(stored.data(), digest, kSha1Size) == 0 ? kSealEditDone : kSealEditWrongPassword;
}

int VerifyDeclassifiedSeal(const std::vector<uint8_t>& bytes, size_t offset, size_t length,
                           CertificateNameRecord* names, int* trust)
{
    if (trust)
        *trust = kSealTrustNotChecked;
    // Declassification is undone on a copy, so the caller's bytes stay unchanged; no change detail
    // is passed back.
    std::vector<uint8_t> original(bytes);
    if (!UndoDeclassification(original, offset, length))
        return kSealDocumentChanged;
    return VerifySealBytes(original.data(), original.size(), offset, length, names, nullptr, trust);
}
