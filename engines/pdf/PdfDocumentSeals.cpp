// The seal slots of PdfDocument: reading each seal's information text into a
// record, verifying seals (with the results kept per file state, so that a
// redraw does not digest the file again), adding a seal through the seal
// writer, deleting and declassifying seals, and the appearance switches
// around a print run.  Every change of the bytes ends with a reopen; a
// change whose reopen fails is undone.
#include "engines/pdf/PdfDocument.h"

#include <objbase.h>

#include <algorithm>
#include <cstring>

#include "model/ByteStream.h"
#include "seals/CertificateSealSigner.h"
#include "seals/PdfSealAnalysis.h"
#include "seals/PdfSealReader.h"
#include "seals/PdfSealText.h"
#include "seals/PdfSealWriter.h"
#include "seals/SealDeclassify.h"
#include "seals/SealInfoText.h"
#include "seals/SealRecord.h"
#include "seals/SealSurgery.h"
#include "seals/SealTrust.h"

namespace {

// A new signature field name: a GUID in upper-case hexadecimal without its
// braces and hyphens.
std::string NewFieldName()
{
    GUID guid;
    if (FAILED(CoCreateGuid(&guid)))
        return std::string(32, '0');
    WCHAR text[40] = {};
    StringFromGUID2(guid, text, 40);
    std::string name;
    for (const WCHAR* p = text; *p; ++p) {
        char c = static_cast<char>(*p);
        if (c == '{' || c == '}' || c == '-')
            continue;
        name.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return name;
}

SealText NameOrNothing(const std::u16string& name)
{
    return name.empty() ? SealText() : SealText(name);
}

// The seal's password against a signature dictionary.
SealPasswordCheck PasswordCheck(const SealRecord* seal)
{
    return [seal](std::string_view text) { return CheckSealPassword(text, seal->password); };
}

} // namespace

// --- the seal list ----------------------------------------------------------------

SealRecord* PdfDocument::ReadSealRecord(const PdfSealField& field)
{
    // An information text that does not read leaves the record's texts
    // empty: the seal is still listed and verified, so that a damaged seal
    // shows as such.
    auto* record = new SealRecord();
    if (!ReadSealInfo(field.zeloInfo, *record)) {
        record->Clear();
        record->printMode = kSealPrintAsIs;
    }
    record->page = field.page;
    record->left = field.rect.left;
    record->top = field.rect.top;
    record->right = field.rect.right;
    record->bottom = field.rect.bottom;
    record->signatureObjectNumber = field.objectNumber;
    record->signatureObjectOffset = field.offset;
    record->signatureObjectLength = field.length;
    return record;
}

void PdfDocument::FreeSealRecord(SealRecord* record)
{
    delete record;
}

int PdfDocument::FindSealIndex(const SealRecord* record) const
{
    for (size_t i = 0; i < seals_.size(); ++i)
        if (seals_[i].record == record)
            return static_cast<int>(i);
    return -1;
}

// --- verification -----------------------------------------------------------------

PdfDocument::SealVerdict PdfDocument::VerifyFieldLocked(const SealEntry& entry, PdfSealScan& scan)
{
    const PdfSealField& field = entry.field;
    SealVerdict verdict;
    int result = kSealDataNotFound;
    CertificateNameRecord names;
    if (field.offset <= fileBytes_.size() && field.length <= fileBytes_.size() - field.offset) {
        SealSignature signature;
        result = ReadSealSignature(Bytes(fileBytes_.data() + field.offset, field.length), signature);
        // Bound to its own bytes, and nothing but later seals after them.
        SealChange change;
        if (result == kSealValid) {
            SealDefinition definition;
            if (!scan.DefinitionAt(field.offset, definition)) {
                change.changed = true;
                change.why = "the signature dictionary is no object of the file";
            } else {
                change = scan.Check(definition);
            }
        }
        if (result == kSealValid) {
            if (change.changed) {
                result = kSealDocumentChanged;
                verdict.changedAfterSealing = true;
                verdict.changeReason = change.why;
            } else if (!signature.range.FitsIn(fileBytes_.size())) {
                result = kSealDocumentChanged;
            } else {
                const Sha1Digest* digest = nullptr;
                for (const KnownDigest& known : knownDigests_)
                    if (known.range.firstLength == signature.range.firstLength &&
                        known.range.secondOffset == signature.range.secondOffset &&
                        known.range.secondLength == signature.range.secondLength)
                        digest = &known.digest;
                Sha1Digest computed;
                if (!digest) {
                    ++digestsComputed_;
                    if (DigestByteRange(fileBytes_.data(), fileBytes_.size(), signature.range, computed)) {
                        knownDigests_.push_back({signature.range, computed});
                        digest = &knownDigests_.back().digest;
                    }
                }
                result = CheckSealSignature(signature, digest, &names, &verdict.trust);
            }
        }
    }
    verdict.result = result;
    // A declassified seal's own signed bytes changed with its
    // declassification, so it fails as it stands; it is held to what it
    // signed with those two edits undone in a copy, so that the flag hides
    // no other change.
    if (entry.declassified) {
        CertificateNameRecord undoneNames;
        int undoneTrust = kSealTrustNotChecked;
        verdict.declassifiedIntact = VerifyDeclassifiedSeal(fileBytes_, field.offset, field.length, &undoneNames,
                                                            &undoneTrust) == kSealValid;
        if (verdict.declassifiedIntact) {
            names = undoneNames;
            verdict.trust = undoneTrust;
        }
    }
    if (!names.issuer.empty() || !names.subject.empty()) {
        verdict.hasNames = true;
        verdict.issuer = NameOrNothing(names.issuer);
        verdict.subject = NameOrNothing(names.subject);
    }
    return verdict;
}

// Verifies what the current file state lacks, digesting all the missing
// byte ranges in one pass over the file first, and publishes the result as
// a new snapshot: a reader holding the previous one keeps it unchanged.
std::shared_ptr<const PdfDocument::SealVerification> PdfDocument::VerificationLocked()
{
    const bool current = verification_ && verification_->generation == generation_ &&
                         verification_->verdicts.size() == seals_.size();
    std::vector<size_t> missing;
    for (size_t i = 0; i < seals_.size(); ++i)
        if (!current || verification_->verdicts[i].result < 0)
            missing.push_back(i);
    if (current && missing.empty())
        return verification_;

    std::vector<SignedByteRange> ranges;
    for (size_t i : missing) {
        const PdfSealField& field = seals_[i].field;
        if (field.offset > fileBytes_.size() || field.length > fileBytes_.size() - field.offset)
            continue;
        SealSignature signature;
        if (ReadSealSignature(Bytes(fileBytes_.data() + field.offset, field.length), signature) != kSealValid ||
            !signature.range.FitsIn(fileBytes_.size()))
            continue;
        bool known = false;
        for (const KnownDigest& k : knownDigests_)
            known = known || (k.range.firstLength == signature.range.firstLength &&
                              k.range.secondOffset == signature.range.secondOffset &&
                              k.range.secondLength == signature.range.secondLength);
        for (const SignedByteRange& r : ranges)
            known = known || (r.firstLength == signature.range.firstLength &&
                              r.secondOffset == signature.range.secondOffset &&
                              r.secondLength == signature.range.secondLength);
        if (!known)
            ranges.push_back(signature.range);
    }
    if (!ranges.empty()) {
        std::vector<Sha1Digest> digests;
        std::vector<bool> ok;
        DigestByteRanges(fileBytes_.data(), fileBytes_.size(), ranges, digests, ok);
        digestsComputed_ += ranges.size();
        for (size_t i = 0; i < ranges.size(); ++i)
            if (ok[i])
                knownDigests_.push_back({ranges[i], digests[i]});
    }

    auto next = std::make_shared<SealVerification>();
    PdfSealScan scan(fileBytes_.data(), fileBytes_.size());
    next->generation = generation_;
    if (current)
        next->verdicts = verification_->verdicts;
    else
        next->verdicts.resize(seals_.size());
    for (size_t i : missing)
        next->verdicts[i] = VerifyFieldLocked(seals_[i], scan);
    verification_ = next;
    return verification_;
}

void PdfDocument::ApplyVerdict(SealRecord* record, const SealVerdict& verdict)
{
    if (!record || verdict.result < 0)
        return;
    if (verdict.hasNames) {
        record->certificateIssuer = verdict.issuer;
        record->certificateSubject = verdict.subject;
    }
    record->verified = verdict.result == kSealValid ? 1 : 0;
    record->trust = verdict.trust;
    record->changedAfterSealing = verdict.changedAfterSealing ? 1 : 0;
    record->changeReason = verdict.changeReason;
    record->declassifiedIntact = verdict.declassifiedIntact ? 1 : 0;
}

void PdfDocument::TakeSealVerification()
{
    Lock lock(&lock_);
    if (!verification_ || verification_->generation != generation_ || verification_->verdicts.size() != seals_.size())
        return;
    for (size_t i = 0; i < seals_.size(); ++i)
        ApplyVerdict(seals_[i].record, verification_->verdicts[i]);
}

int PdfDocument::VerifySeal(SealRecord* seal)
{
    if (!seal) {
        lastError_ = kPdfErrorOther;
        return kSealVerifyFailed;
    }
    Lock lock(&lock_);
    int index = FindSealIndex(seal);
    if (index >= 0) {
        std::shared_ptr<const SealVerification> verification = VerificationLocked();
        const SealVerdict& verdict = verification->verdicts[static_cast<size_t>(index)];
        ApplyVerdict(seal, verdict);
        return verdict.result;
    }
    // A record that is not one of this document's list: verify at the place
    // it names, without keeping the result.
    if (!doc_)
        return kSealVerifyFailed;
    CertificateNameRecord names;
    SealChange change;
    int result = VerifySealBytes(fileBytes_.data(), fileBytes_.size(), seal->signatureObjectOffset,
                                 seal->signatureObjectLength, &names, &change, &seal->trust);
    seal->changedAfterSealing = change.changed ? 1 : 0;
    seal->changeReason = change.why;
    if (!names.issuer.empty() || !names.subject.empty()) {
        seal->certificateIssuer = NameOrNothing(names.issuer);
        seal->certificateSubject = NameOrNothing(names.subject);
    }
    seal->verified = result == kSealValid ? 1 : 0;
    return result;
}

MemoryStream* PdfDocument::GetByteStream()
{
    Lock lock(&lock_);
    ++generation_;
    knownDigests_.clear();
    return byteStream_.get();
}

// --- changing the bytes -----------------------------------------------------------

bool PdfDocument::ReplaceBytes(std::vector<unsigned char> bytes, bool verifySeals)
{
    std::vector<unsigned char> old;
    {
        // The drawing thread verifies under the lock: the list goes first,
        // then the bytes change.
        Lock lock(&lock_);
        Close();
        old.swap(fileBytes_);
        fileBytes_.swap(bytes);
        byteStream_.reset(MemoryStream::OverFixedBlock(fileBytes_.data(), static_cast<int>(fileBytes_.size())));
    }
    bool opened = !fileBytes_.empty() && OpenBytes(verifySeals);
    carried_.clear();
    if (opened)
        return true;
    // The new bytes do not open: the document goes back to what it was.
    int error = lastError_;
    {
        Lock lock(&lock_);
        Close();
        knownDigests_.clear();
        fileBytes_.swap(old);
        byteStream_.reset(MemoryStream::OverFixedBlock(fileBytes_.data(), static_cast<int>(fileBytes_.size())));
    }
    OpenBytes(true);
    lastError_ = error ? error : kPdfErrorOther;
    return false;
}

int PdfDocument::AddSeal(HWND owner, SealRecord* seal, int, int)
{
    CertificateSealSigner signer(owner);
    return AddSealWith(seal, signer);
}

int PdfDocument::AddSealWith(SealRecord* seal, SealSigner& signer, std::string* failure)
{
    auto refuse = [&](int error, int result, const char* why) {
        lastError_ = error;
        if (failure)
            *failure = why;
        return result;
    };
    if (!doc_)
        return refuse(kPdfErrorNoDocument, kSealAddNoDocument, "no document is open");
    if (!seal)
        return refuse(kPdfErrorOther, kSealAddFailed, "no seal");
    if (!IsValidPage(seal->page))
        return refuse(kPdfErrorPageRange, kSealAddNoPage, "the page does not exist");
    PdfSealLocation where;
    if (!LocateForSeal(seal->page, &where))
        return refuse(kPdfErrorOther, kSealAddFailed, "the catalog, the form or the page cannot be read");

    PdfSealWriteOutput out;
    int written = WritePdfSeal(fileBytes_, where, *seal, NewFieldName(), signer, out);
    if (written != kSealWritten) {
        if (failure)
            *failure = out.failure;
        switch (written) {
        case kSealWriteSigningFailed:
            lastError_ = kPdfErrorOther;
            return kSealAddSigningFailed;
        case kSealWriteNoPassword:
            lastError_ = kPdfErrorOther;
            return kSealAddNoPassword;
        case kSealWriteEncrypted:
            lastError_ = kPdfErrorOther;
            return kSealAddEncrypted;
        default:
            lastError_ = kPdfErrorOther;
            return kSealAddFailed;
        }
    }

    // What stays known for the new bytes: the digests of ranges inside the
    // old file (it is the new file's beginning) and the new seal's own.
    {
        Lock lock(&lock_);
        std::vector<KnownDigest> keep;
        for (const KnownDigest& known : knownDigests_)
            if (known.range.secondOffset + known.range.secondLength <= fileBytes_.size())
                keep.push_back(known);
        keep.push_back({out.range, out.digest});
        knownDigests_.swap(keep);
    }
    if (!ReplaceBytes(std::move(out.bytes), true)) {
        if (failure)
            *failure = "the sealed document does not open";
        lastError_ = kPdfErrorOther;
        return kSealAddFailed;
    }
    return kSealAdded;
}

// The entry of this document's list that is the record, or lies where it
// names.
const PdfDocument::SealEntry* PdfDocument::FindSealEntry(const SealRecord* record) const
{
    for (const SealEntry& entry : seals_)
        if (entry.record == record || entry.field.offset == record->signatureObjectOffset)
            return &entry;
    return nullptr;
}

int PdfDocument::DeleteSeal(SealRecord* seal)
{
    if (!seal) {
        lastError_ = kPdfErrorOther;
        return kSealEditFailed;
    }
    size_t passwordLength = strnlen(seal->password, sizeof(seal->password));
    if (passwordLength < 6 || passwordLength > 32)
        return kSealEditWrongPassword;
    if (!doc_) {
        lastError_ = kPdfErrorNoDocument;
        return kSealEditFailed;
    }
    const SealEntry* entry = FindSealEntry(seal);
    if (!entry)
        return kSealEditNotFound;
    size_t length = 0;
    int planned = PlanSealDelete(fileBytes_, entry->field.offset, entry->field.length, PasswordCheck(seal), &length);
    if (planned != kSealEditDone)
        return planned;

    std::vector<unsigned char> cut(fileBytes_.begin(), fileBytes_.begin() + static_cast<long>(length));
    {
        Lock lock(&lock_);
        std::vector<KnownDigest> keep;
        for (const KnownDigest& known : knownDigests_)
            if (known.range.secondOffset + known.range.secondLength <= length)
                keep.push_back(known);
        knownDigests_.swap(keep);
    }
    if (!ReplaceBytes(std::move(cut), true)) {
        lastError_ = kPdfErrorOther;
        return kSealEditFailed;
    }
    return kSealEditDone;
}

int PdfDocument::DeclassifySeal(SealRecord* seal)
{
    if (!seal) {
        lastError_ = kPdfErrorOther;
        return kSealEditFailed;
    }
    size_t passwordLength = strnlen(seal->password, sizeof(seal->password));
    if (passwordLength < 6 || passwordLength > 32)
        return kSealEditWrongPassword;
    if (!doc_) {
        lastError_ = kPdfErrorNoDocument;
        return kSealEditFailed;
    }
    const SealEntry* entry = FindSealEntry(seal);
    if (!entry)
        return kSealEditNotFound;
    std::vector<SealObjectSpan> others;
    for (const SealEntry& other : seals_)
        if (&other != entry)
            others.push_back({other.field.offset, other.field.length});
    SealByteEdits edits;
    int planned = PlanSealDeclassify(fileBytes_, entry->field.offset, entry->field.length, others,
                                     PasswordCheck(seal), edits);
    if (planned != kSealEditDone)
        return planned;
    std::vector<unsigned char> changed(fileBytes_);
    ApplySealEdits(changed, edits);
    KeepDigestsAvoiding(edits);
    if (!ReplaceBytes(std::move(changed), false)) {
        lastError_ = kPdfErrorOther;
        return kSealEditFailed;
    }
    return kSealEditDone;
}

// Keeps the known digests whose ranges none of the edits touch.
void PdfDocument::KeepDigestsAvoiding(const SealByteEdits& edits)
{
    Lock lock(&lock_);
    std::vector<KnownDigest> keep;
    for (const KnownDigest& known : knownDigests_)
        if (RangeAvoidsEdits(known.range, edits))
            keep.push_back(known);
    knownDigests_.swap(keep);
}

// --- printing ---------------------------------------------------------------------

// Seals that must not print are hidden, grey ones and seals that do not
// verify switch to the grey image.  The changed bytes are remembered, so
// that the restoration gives back exactly the file as it was, and the seals'
// verification results are carried over: the toggles are ours and undone
// after the print run.
BOOL PdfDocument::PrepareSealsForPrint()
{
    if (!doc_)
        return TRUE;
    if (!CanPrint())
        return FALSE;
    std::vector<SealPrintState> states;
    std::vector<CarriedResult> carried;
    {
        Lock lock(&lock_);
        std::shared_ptr<const SealVerification> verification = VerificationLocked();
        for (size_t i = 0; i < seals_.size(); ++i) {
            const SealEntry& entry = seals_[i];
            const SealVerdict& verdict = verification->verdicts[i];
            if (verdict.result >= 0)
                carried.push_back({entry.field.offset, verdict});
            states.push_back({entry.field.offset, entry.record->printMode,
                              !entry.declassified && verdict.result == kSealValid});
        }
    }
    SealByteEdits edits = PlanSealPrintToggles(fileBytes_, states);
    if (edits.empty())
        return TRUE;
    std::vector<unsigned char> changed(fileBytes_);
    ApplySealEdits(changed, edits);
    KeepDigestsAvoiding(edits);
    carried_.swap(carried);
    if (!ReplaceBytes(std::move(changed), false))
        return FALSE;
    printEdits_.swap(edits);
    printGeneration_ = generation_;
    return TRUE;
}

BOOL PdfDocument::RestoreSealsAfterPrint()
{
    if (!doc_ || printEdits_.empty() || printGeneration_ != generation_)
        return TRUE;
    std::vector<unsigned char> restored(fileBytes_);
    UndoSealEdits(restored, printEdits_);
    std::vector<CarriedResult> carried;
    {
        Lock lock(&lock_);
        if (verification_ && verification_->generation == generation_ &&
            verification_->verdicts.size() == seals_.size())
            for (size_t i = 0; i < seals_.size(); ++i)
                if (verification_->verdicts[i].result >= 0)
                    carried.push_back({seals_[i].field.offset, verification_->verdicts[i]});
    }
    carried_.swap(carried);
    KeepDigestsAvoiding(printEdits_);
    SealByteEdits edits;
    edits.swap(printEdits_);
    if (!ReplaceBytes(std::move(restored), false)) {
        edits.swap(printEdits_);
        printGeneration_ = generation_;
        return FALSE;
    }
    return TRUE;
}
