/*
 * Keeps the open document's list of seal records, verifies each seal against the file's bytes, and
 * changes the file for adding, deleting, declassifying and printing seals. Load reads the seal
 * fields and builds the list. Verdicts are published as shared snapshots tagged with
 * `generation_`, and SHA-1 digests of signed byte ranges are cached in `knownDigests_` so they
 * survive a change of bytes that leaves them intact. Every edit builds new bytes from `File()` and
 * hands them to the document's ReplaceBytes; `carried_` lets verdicts cross that reopen. The seal
 * list, snapshot and digests are touched under the document lock.
 */
#include "engines/pdf/PdfSealStore.h"

#include <objbase.h>

#include <algorithm>
#include <cstring>

#include "engines/pdf/PdfDocument.h"
#include "platform/CriticalSection.h"
#include "seals/CertificateSealSigner.h"
#include "seals/PdfSealAnalysis.h"
#include "seals/PdfSealReader.h"
#include "seals/PdfSealText.h"
#include "seals/PdfSealWriter.h"
#include "seals/SealDeclassify.h"
#include "seals/SealInfoText.h"
#include "seals/SealTrust.h"

namespace {

using Lock = CriticalSectionLock;

// A new signature field name: a GUID in upper-case hexadecimal without its
// braces and hyphens.
std::string NewFieldName()
{
    // A failed GUID call gives 32 zero digits, the same length as a real name.
    GUID guid;
    if (FAILED(CoCreateGuid(&guid)))
        return std::string(32, '0');
    // Forty wide characters hold the 38-character braced form plus its terminator.
    WCHAR text[40] = {};
    StringFromGUID2(guid, text, 40);
    std::string name;
    for (const WCHAR* p = text; *p; ++p) {
        // The formatted GUID holds only hexadecimal digits, braces and hyphens, so narrowing each
        // character to one byte keeps it.
        char c = static_cast<char>(*p);
        if (c == '{' || c == '}' || c == '-')
            continue;
        // Folds a to z into upper case, so the name is upper-case whichever case the formatter
        // wrote.
        name.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return name;
}

SealText NameOrNothing(const std::u16string& name)
{
    // An empty name yields a default-constructed SealText rather than one built from an empty
    // string.
    return name.empty() ? SealText() : SealText(name);
}

// The seal's password against a signature dictionary.
SealPasswordCheck PasswordCheck(const SealRecord* seal)
{
    // The lambda keeps the record pointer, so the record must outlive every call of the check;
    // DeleteSeal and DeclassifySeal use it only within their own call.
    return [seal](std::string_view text) { return CheckSealPassword(text, seal->password); };
}

RECT ToRect(const PdfIntRect& r)
{
    return RECT{r.left, r.top, r.right, r.bottom};
}

} // namespace

PdfSealStore::PdfSealStore(PdfDocument& document) : document_(document) {}

// The document closes before its store goes (its lock is gone by then).
PdfSealStore::~PdfSealStore()
{
    // The store owns every record in its list and frees them here without the lock.
    for (SealEntry& seal : seals_)
        delete seal.record;
}

const std::vector<unsigned char>& PdfSealStore::File() const
{
    return document_.FileBytes();
}

CRITICAL_SECTION* PdfSealStore::DocumentLock()
{
    // Every lock this class takes is the document's own critical section, so the store and the
    // document exclude each other.
    return &document_.lock_;
}

// --- opening and closing the document ------------------------------------------------

void PdfSealStore::ForgetBytes()
{
    {
        Lock lock(DocumentLock());
        // Cached digests are cleared under the lock because verification reads and extends them
        // under it.
        knownDigests_.clear();
    }
    // Dropping carried verdicts as well makes the next BuildSealList verify every seal afresh.
    carried_.clear();
}

void PdfSealStore::BeginFileState()
{
    {
        Lock lock(DocumentLock());
        // A new generation makes every older snapshot stale: TakeSealVerification ignores it and
        // VerificationLocked verifies every seal again. RestoreSealsAfterPrint also refuses edits
        // recorded under an older generation.
        ++generation_;
    }
    printEdits_.clear();
}

void PdfSealStore::Load(bool verifySeals)
{
    // The fields must be found before the list is built from them; sealability is judged last,
    // from the same bytes.
    sealFields_ = document_.FindSealFields();
    BuildSealList(verifySeals);
    DetermineSealability();
}

void PdfSealStore::Clear()
{
    FreeSealList();
    sealFields_.clear();
    sealability_ = kSealabilityNoDocument;
}

// The caller must hold the document lock; the generation bump and the cleared digests force a full
// verification next time.
void PdfSealStore::ForgetVerificationsLocked()
{
    ++generation_;
    knownDigests_.clear();
}

void PdfSealStore::DetermineSealability()
{
    const std::vector<unsigned char>& bytes = File();
    // With no bytes loaded, sealability is unknown rather than sealable.
    if (bytes.empty()) {
        sealability_ = kSealabilityUnknown;
        return;
    }
    // `strlen` leaves out the terminator, so the search is for the eight bytes of `/Encrypt`
    // alone.
    static const char kEncrypt[] = "/Encrypt";
    // Only the bytes from EncryptWindowStart to the end are searched; any match there marks the
    // file encrypted.
    auto from = bytes.begin() + static_cast<long>(EncryptWindowStart(bytes.size()));
    bool encrypted = std::search(from, bytes.end(), kEncrypt, kEncrypt + strlen(kEncrypt)) != bytes.end();
    sealability_ = encrypted ? kSealabilityEncrypted : kSealable;
}

// --- the seal list ----------------------------------------------------------------

SealRecord* PdfSealStore::ReadSealRecord(const PdfSealField& field)
{
    // An information text that does not read leaves the record's texts
    // empty: the seal is still listed and verified, so that a damaged seal
    // shows as such.
    auto* record = new SealRecord();
    // On a failed read Clear resets every field, and the print mode is then set explicitly, so a
    // damaged seal prints as it stands.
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

int PdfSealStore::FindSealIndex(const SealRecord* record) const
{
    // Matches by pointer identity; -1 when the record is not in this list.
    for (size_t i = 0; i < seals_.size(); ++i)
        if (seals_[i].record == record)
            return static_cast<int>(i);
    return -1;
}

void PdfSealStore::BuildSealList(bool verifySeals)
{
    // The lock covers the whole rebuild, verification included. Critical sections are re-entrant
    // on the owning thread, so the nested FreeSealList lock is taken again without blocking.
    Lock lock(DocumentLock());
    FreeSealList();
    for (const PdfSealField& field : sealFields_) {
        SealRecord* record = ReadSealRecord(field);
        if (record) {
            SealEntry entry;
            entry.record = record;
            entry.field = field;
            entry.declassified = record->declassified != 0;
            seals_.push_back(entry);
        }
    }
    // The nodes form a singly linked list over one vector; GetSealList hands out pointers into it,
    // which become invalid at the next rebuild or clear.
    sealNodes_.resize(seals_.size());
    for (size_t i = 0; i < seals_.size(); ++i) {
        sealNodes_[i].seal = seals_[i].record;
        sealNodes_[i].next = i + 1 < seals_.size() ? &sealNodes_[i + 1] : nullptr;
        // A seal's order index counts the seals with a smaller object number: object numbers 12, 7
        // and 30 give 1, 0 and 2; equal numbers share an index.
        int older = 0;
        for (const SealEntry& other : seals_)
            if (other.field.objectNumber < seals_[i].field.objectNumber)
                ++older;
        seals_[i].record->orderIndex = older;
    }
    // Results that stay true for these bytes (the reopen after a print
    // toggle) are taken over instead of verifying again.
    auto verification = std::make_shared<SealVerification>();
    verification->generation = generation_;
    verification->verdicts.resize(seals_.size());
    // Carried verdicts are matched to the new list by the signature object's file offset, not by
    // position.
    for (const CarriedResult& carried : carried_)
        for (size_t i = 0; i < seals_.size(); ++i)
            if (seals_[i].field.offset == carried.offset)
                verification->verdicts[i] = carried.verdict;
    verification_ = verification;
    // Carried verdicts are used once; a later rebuild does not see them.
    carried_.clear();
    // Without verification, seals that received no carried verdict keep a default verdict;
    // elsewhere in this file, a result below zero means not yet verified.
    if (verifySeals)
        VerificationLocked();
    // ApplyVerdict skips verdicts below zero, so unverified records keep their texts.
    for (size_t i = 0; i < seals_.size(); ++i)
        ApplyVerdict(seals_[i].record, verification_->verdicts[i]);
    sealListBuilt_ = true;
}

void PdfSealStore::FreeSealList()
{
    Lock lock(DocumentLock());
    for (SealEntry& seal : seals_)
        delete seal.record;
    seals_.clear();
    sealNodes_.clear();
    // Dropping the snapshot keeps verdicts indexed for the old list from being applied to a new
    // one.
    verification_.reset();
    sealListBuilt_ = false;
}

SealListNode* PdfSealStore::GetSealList()
{
    if (!document_.IsOpen())
        return nullptr;
    // Building lazily here does not verify; verification happens elsewhere and is copied in by
    // TakeSealVerification.
    if (!sealListBuilt_)
        BuildSealList(false);
    TakeSealVerification();
    return sealNodes_.empty() ? nullptr : &sealNodes_[0];
}

SealRecord* PdfSealStore::HitTestSeal(int page, int width, int height, int rotation, int x, int y)
{
    if (!document_.IsOpen())
        return nullptr;
    TakeSealVerification();
    for (const SealEntry& seal : seals_) {
        if (seal.field.page != page)
            continue;
        RECT r;
        // Maps the field's page rectangle into view pixels for this size and rotation; the test is
        // half-open, and the first seal in list order that contains the point wins.
        document_.MapRect(&r, page, ToRect(seal.field.rect), width, height, rotation, FALSE);
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return seal.record;
    }
    return nullptr;
}

// --- verification -----------------------------------------------------------------

PdfSealStore::SealVerdict PdfSealStore::VerifyFieldLocked(const SealEntry& entry, PdfSealScan& scan)
{
    const PdfSealField& field = entry.field;
    SealVerdict verdict;
    int result = kSealDataNotFound;
    CertificateNameRecord names;
    // The bounds test subtracts from the size instead of adding offset and length, so huge values
    // cannot wrap; out of range leaves the result as data-not-found.
    if (field.offset <= File().size() && field.length <= File().size() - field.offset) {
        SealSignature signature;
        result = ReadSealSignature(Bytes(File().data() + field.offset, field.length), signature);
        // Bound to its own bytes, and nothing but later seals after them.
        SealChange change;
        if (result == kSealValid) {
            SealDefinition definition;
            // A signature dictionary that the scan does not know as an object of the file counts
            // as a change after sealing.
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
            } else if (!signature.range.FitsIn(File().size())) {
                result = kSealDocumentChanged;
            } else {
                const Sha1Digest* digest = nullptr;
                // The cache key is the range's first length, second offset and second length; the
                // last matching entry wins.
                for (const KnownDigest& known : knownDigests_)
                    if (known.range.firstLength == signature.range.firstLength &&
                        known.range.secondOffset == signature.range.secondOffset &&
                        known.range.secondLength == signature.range.secondLength)
                        digest = &known.digest;
                Sha1Digest computed;
                if (!digest) {
                    // Counts every single digest attempt; if hashing fails, `digest` stays null
                    // and CheckSealSignature receives null.
                    ++digestsComputed_;
                    if (DigestByteRange(File().data(), File().size(), signature.range, computed)) {
                        knownDigests_.push_back({signature.range, computed});
                        // The pointer is taken after `push_back`, so a reallocation of the cache
                        // cannot leave it dangling.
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
        // Only when the copy with the edits undone verifies do its names and trust replace the
        // plain check's. The plain result is kept, so FailedSealRects judges declassified seals by
        // `declassifiedIntact`.
        verdict.declassifiedIntact = VerifyDeclassifiedSeal(File(), field.offset, field.length, &undoneNames,
                                                            &undoneTrust) == kSealValid;
        if (verdict.declassifiedIntact) {
            names = undoneNames;
            verdict.trust = undoneTrust;
        }
    }
    // Names are recorded only when at least one is non-empty, so ApplyVerdict leaves earlier names
    // in place otherwise.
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
std::shared_ptr<const PdfSealStore::SealVerification> PdfSealStore::VerificationLocked()
{
    // A snapshot is current only if it is from this generation and has one verdict per listed
    // seal; otherwise every seal is treated as missing.
    const bool current = verification_ && verification_->generation == generation_ &&
                         verification_->verdicts.size() == seals_.size();
    std::vector<size_t> missing;
    for (size_t i = 0; i < seals_.size(); ++i)
        if (!current || verification_->verdicts[i].result < 0)
            missing.push_back(i);
    // Returns the same snapshot object when nothing is missing, so holders of it see no change.
    if (current && missing.empty())
        return verification_;

    // This first pass gathers each distinct signed range not yet cached; seals whose signature
    // does not read or fit are skipped here and get their result from VerifyFieldLocked.
    std::vector<SignedByteRange> ranges;
    for (size_t i : missing) {
        const PdfSealField& field = seals_[i].field;
        if (field.offset > File().size() || field.length > File().size() - field.offset)
            continue;
        SealSignature signature;
        if (ReadSealSignature(Bytes(File().data() + field.offset, field.length), signature) != kSealValid ||
            !signature.range.FitsIn(File().size()))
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
        // All gathered ranges are hashed in one pass over the file, and `ok` flags each one.
        DigestByteRanges(File().data(), File().size(), ranges, digests, ok);
        // Failed ranges are counted but not cached, so VerifyFieldLocked will try hashing them
        // again one by one.
        digestsComputed_ += ranges.size();
        for (size_t i = 0; i < ranges.size(); ++i)
            if (ok[i])
                knownDigests_.push_back({ranges[i], digests[i]});
    }

    auto next = std::make_shared<SealVerification>();
    // One scan of the current bytes serves every missing seal in this call.
    PdfSealScan scan(File().data(), File().size());
    next->generation = generation_;
    // A current snapshot's verdicts are copied, so only the missing ones are recomputed.
    if (current)
        next->verdicts = verification_->verdicts;
    else
        next->verdicts.resize(seals_.size());
    for (size_t i : missing)
        next->verdicts[i] = VerifyFieldLocked(seals_[i], scan);
    verification_ = next;
    return verification_;
}

void PdfSealStore::ApplyVerdict(SealRecord* record, const SealVerdict& verdict)
{
    // A result below zero means not verified, so the record is left untouched.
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

void PdfSealStore::TakeSealVerification()
{
    Lock lock(DocumentLock());
    // A stale or mismatched snapshot is ignored; this method never verifies, it only copies.
    if (!verification_ || verification_->generation != generation_ || verification_->verdicts.size() != seals_.size())
        return;
    for (size_t i = 0; i < seals_.size(); ++i)
        ApplyVerdict(seals_[i].record, verification_->verdicts[i]);
}

int PdfSealStore::VerifySeal(SealRecord* seal)
{
    if (!seal) {
        document_.lastError_ = kPdfErrorOther;
        return kSealVerifyFailed;
    }
    Lock lock(DocumentLock());
    int index = FindSealIndex(seal);
    if (index >= 0) {
        // Verifies every seal that is missing, not only this one, then reads this seal's verdict
        // from the snapshot.
        std::shared_ptr<const SealVerification> verification = VerificationLocked();
        const SealVerdict& verdict = verification->verdicts[static_cast<size_t>(index)];
        ApplyVerdict(seal, verdict);
        return verdict.result;
    }
    // A record that is not one of this document's list: verify at the place
    // it names, without keeping the result.
    if (!document_.IsOpen())
        return kSealVerifyFailed;
    CertificateNameRecord names;
    SealChange change;
    // A record from outside the list is checked at the offset and length it carries; the
    // declassification check is not applied, and nothing is cached.
    int result = VerifySealBytes(File().data(), File().size(), seal->signatureObjectOffset,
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

// --- changing the bytes -----------------------------------------------------------

bool PdfSealStore::ReplaceBytes(std::vector<unsigned char> bytes, bool verifySeals)
{
    // Any carried verdicts left after the replacement are dropped, so they never outlive this
    // call.
    bool replaced = document_.ReplaceBytes(std::move(bytes), verifySeals);
    carried_.clear();
    return replaced;
}

int PdfSealStore::AddSeal(HWND owner, SealRecord* seal)
{
    // The signer takes the owner window.
    CertificateSealSigner signer(owner);
    return AddSealWith(seal, signer);
}

int PdfSealStore::WriteSealUpdate(SealRecord* seal, SealSigner& signer, RunningSha1* baseDigest,
                                 PdfSealUpdate& update, std::string* failure)
{
    // Records the document error, copies the reason if the caller asked for one, and returns the
    // add result.
    auto refuse = [&](int error, int result, const char* why) {
        document_.lastError_ = error;
        if (failure)
            *failure = why;
        return result;
    };
    if (!document_.IsOpen())
        return refuse(kPdfErrorNoDocument, kSealAddNoDocument, "no document is open");
    if (!seal)
        return refuse(kPdfErrorOther, kSealAddFailed, "no seal");
    if (!document_.IsValidPage(seal->page))
        return refuse(kPdfErrorPageRange, kSealAddNoPage, "the page does not exist");
    PdfSealLocation where;
    if (!document_.LocateForSeal(seal->page, &where))
        return refuse(kPdfErrorOther, kSealAddFailed, "the catalog, the form or the page cannot be read");

    // Each call makes a fresh field name. On success `update` holds the text to append, the signed
    // range and that range's digest.
    int written = WritePdfSealUpdate(File().data(), File().size(), where, *seal, NewFieldName(), signer,
                                     baseDigest, update);
    if (written != kSealWritten) {
        if (failure)
            *failure = update.failure;
        document_.lastError_ = kPdfErrorOther;
        // Only signing, password and encryption failures keep their own codes; every other write
        // failure becomes kSealAddFailed.
        switch (written) {
        case kSealWriteSigningFailed:
            return kSealAddSigningFailed;
        case kSealWriteNoPassword:
            return kSealAddNoPassword;
        case kSealWriteEncrypted:
            return kSealAddEncrypted;
        default:
            return kSealAddFailed;
        }
    }
    // Success here is 0; AddSealWith turns it into kSealAdded after the bytes are replaced.
    return 0;
}

int PdfSealStore::AddSealWith(SealRecord* seal, SealSigner& signer, std::string* failure)
{
    PdfSealUpdate update;
    // No base digest is passed, so the writer gets null for it.
    int result = WriteSealUpdate(seal, signer, nullptr, update, failure);
    if (result != 0)
        return result;
    PdfSealWriteOutput out;
    out.bytes.reserve(File().size() + update.text.size());
    // The new file is the old bytes with the update appended, so the old file is its prefix.
    out.bytes.assign(File().begin(), File().end());
    out.bytes.insert(out.bytes.end(), update.text.begin(), update.text.end());
    out.range = update.range;
    out.digest = update.digest;

    // What stays known for the new bytes: the digests of ranges inside the
    // old file (it is the new file's beginning) and the new seal's own.
    {
        Lock lock(DocumentLock());
        // Ranges ending within the old length cover the same bytes in the new file. With an old
        // length of 10000, a range ending at 9500 is kept and one ending at 10200 is dropped.
        KeepDigestsWithin(File().size());
        // The new seal's digest comes from the writer, so the reopen does not hash its range
        // again.
        knownDigests_.push_back({out.range, out.digest});
    }
    // The reopen verifies, and the digests kept above spare most of the hashing.
    if (!ReplaceBytes(std::move(out.bytes), true)) {
        if (failure)
            *failure = "the sealed document does not open";
        document_.lastError_ = kPdfErrorOther;
        return kSealAddFailed;
    }
    return kSealAdded;
}

// The entry of this document's list that is the record, or lies where it
// names.
const PdfSealStore::SealEntry* PdfSealStore::FindSealEntry(const SealRecord* record) const
{
    // Matching by offset too finds the entry for a copy of a listed record; the record must not be
    // null.
    for (const SealEntry& entry : seals_)
        if (entry.record == record || entry.field.offset == record->signatureObjectOffset)
            return &entry;
    return nullptr;
}

// What a delete and a declassify check first: a record, a password of 6 to
// 32 characters, an open document and the seal in its list.  Null with the
// refusal in `refused` when one fails.
const PdfSealStore::SealEntry* PdfSealStore::EntryToEdit(const SealRecord* seal, int& refused)
{
    const SealEntry* entry = nullptr;
    if (!seal) {
        document_.lastError_ = kPdfErrorOther;
        refused = kSealEditFailed;
    } else if (strnlen(seal->password, sizeof(seal->password)) < 6 ||
               strnlen(seal->password, sizeof(seal->password)) > 32) {
        // Wrong-password and not-found refusals leave the document's last error as it was.
        refused = kSealEditWrongPassword;
    } else if (!document_.IsOpen()) {
        document_.lastError_ = kPdfErrorNoDocument;
        refused = kSealEditFailed;
    } else if (!(entry = FindSealEntry(seal))) {
        refused = kSealEditNotFound;
    }
    return entry;
}

int PdfSealStore::DeleteSeal(SealRecord* seal)
{
    int refused = kSealEditFailed;
    const SealEntry* entry = EntryToEdit(seal, refused);
    if (!entry)
        return refused;
    size_t length = 0;
    // The plan yields the length the file is cut back to; everything from there to the end goes.
    int planned = PlanSealDelete(File(), entry->field.offset, entry->field.length, PasswordCheck(seal), &length);
    if (planned != kSealEditDone)
        return planned;

    std::vector<unsigned char> cut(File().begin(), File().begin() + static_cast<long>(length));
    // Digests of ranges ending within the kept length stay valid for the shorter file.
    KeepDigestsWithin(length);
    if (!ReplaceBytes(std::move(cut), true)) {
        document_.lastError_ = kPdfErrorOther;
        return kSealEditFailed;
    }
    return kSealEditDone;
}

int PdfSealStore::DeclassifySeal(SealRecord* seal)
{
    int refused = kSealEditFailed;
    const SealEntry* entry = EntryToEdit(seal, refused);
    if (!entry)
        return refused;
    std::vector<SealObjectSpan> others;
    // The planner receives the span of every other listed seal along with the target's.
    for (const SealEntry& other : seals_)
        if (&other != entry)
            others.push_back({other.field.offset, other.field.length});
    SealByteEdits edits;
    int planned = PlanSealDeclassify(File(), entry->field.offset, entry->field.length, others,
                                     PasswordCheck(seal), edits);
    if (planned != kSealEditDone)
        return planned;
    // Edits apply to a copy; the file is replaced only once the copy is complete.
    std::vector<unsigned char> changed(File());
    ApplySealEdits(changed, edits);
    // Digests whose range touches an edited byte are dropped before the reopen; the reopen does
    // not verify.
    KeepDigestsAvoiding(edits);
    if (!ReplaceBytes(std::move(changed), false)) {
        document_.lastError_ = kPdfErrorOther;
        return kSealEditFailed;
    }
    return kSealEditDone;
}

void PdfSealStore::KeepDigestsAvoiding(const SealByteEdits& edits)
{
    Lock lock(DocumentLock());
    knownDigests_.erase(std::remove_if(knownDigests_.begin(), knownDigests_.end(),
                                       [&](const KnownDigest& known) { return !RangeAvoidsEdits(known.range, edits); }),
                        knownDigests_.end());
}

void PdfSealStore::KeepDigestsWithin(size_t length)
{
    Lock lock(DocumentLock());
    knownDigests_.erase(std::remove_if(knownDigests_.begin(), knownDigests_.end(),
                                       [&](const KnownDigest& known) {
                                           // A range ends at its second offset plus second length;
                                           // with a length of 10000, a range ending exactly at
                                           // 10000 is kept.
                                           return known.range.secondOffset + known.range.secondLength > length;
                                       }),
                        knownDigests_.end());
}

// --- printing ---------------------------------------------------------------------

// Seals that must not print are hidden, grey ones and seals that do not
// verify switch to the grey image.  The changed bytes are remembered, so
// that the restoration gives back exactly the file as it was, and the seals'
// verification results are carried over: the toggles are ours and undone
// after the print run.
BOOL PdfSealStore::PrepareSealsForPrint()
{
    // With no document open there is nothing to toggle, which counts as success; a document that
    // forbids printing fails.
    if (!document_.IsOpen())
        return TRUE;
    if (!document_.CanPrint())
        return FALSE;
    std::vector<SealPrintState> states;
    std::vector<CarriedResult> carried;
    {
        Lock lock(DocumentLock());
        // Verification runs here first, since which seals count as valid decides their print
        // state.
        std::shared_ptr<const SealVerification> verification = VerificationLocked();
        for (size_t i = 0; i < seals_.size(); ++i) {
            const SealEntry& entry = seals_[i];
            const SealVerdict& verdict = verification->verdicts[i];
            // Only verified results are carried, matched later by offset.
            if (verdict.result >= 0)
                carried.push_back({entry.field.offset, verdict});
            // A declassified seal never counts as valid for printing, whatever its verdict.
            states.push_back({entry.field.offset, entry.record->printMode,
                              !entry.declassified && verdict.result == kSealValid});
        }
    }
    SealByteEdits edits = PlanSealPrintToggles(File(), states);
    // No edits means no replacement, and `printEdits_` stays as it was.
    if (edits.empty())
        return TRUE;
    std::vector<unsigned char> changed(File());
    ApplySealEdits(changed, edits);
    KeepDigestsAvoiding(edits);
    // Carried verdicts are set before the replacement so that the reopen can take them over.
    carried_.swap(carried);
    if (!ReplaceBytes(std::move(changed), false))
        return FALSE;
    // The edits are recorded only after a successful replacement, together with the generation in
    // effect then; a later change of generation makes RestoreSealsAfterPrint leave the file alone.
    printEdits_.swap(edits);
    printGeneration_ = generation_;
    return TRUE;
}

BOOL PdfSealStore::RestoreSealsAfterPrint()
{
    // Nothing recorded, or a different file state since, counts as success without change.
    if (!document_.IsOpen() || printEdits_.empty() || printGeneration_ != generation_)
        return TRUE;
    std::vector<unsigned char> restored(File());
    UndoSealEdits(restored, printEdits_);
    std::vector<CarriedResult> carried;
    {
        Lock lock(DocumentLock());
        // Verdicts of the toggled bytes carry over to the restored file only from a current
        // snapshot.
        if (verification_ && verification_->generation == generation_ &&
            verification_->verdicts.size() == seals_.size())
            for (size_t i = 0; i < seals_.size(); ++i)
                if (verification_->verdicts[i].result >= 0)
                    carried.push_back({seals_[i].field.offset, verification_->verdicts[i]});
    }
    carried_.swap(carried);
    KeepDigestsAvoiding(printEdits_);
    SealByteEdits edits;
    // `printEdits_` is emptied before the replacement; on failure the edits and the generation are
    // put back, so a later call can try again.
    edits.swap(printEdits_);
    if (!ReplaceBytes(std::move(restored), false)) {
        edits.swap(printEdits_);
        printGeneration_ = generation_;
        return FALSE;
    }
    return TRUE;
}


// --- drawing ------------------------------------------------------------------------

// The list and the verification are read under the lock, the seal records
// not at all: they are the window thread's.
std::vector<RECT> PdfSealStore::FailedSealRects(int page)
{
    std::vector<RECT> failed;
    Lock lock(DocumentLock());
    // Drawing may trigger verification here, under the lock, of any seal not yet verified.
    std::shared_ptr<const SealVerification> verification = VerificationLocked();
    for (size_t i = 0; i < seals_.size(); ++i) {
        const SealEntry& seal = seals_[i];
        if (seal.field.page != page)
            continue;
        const SealVerdict& verdict = verification->verdicts[i];
        // A declassified seal fails when its undone copy does not verify; any other seal fails
        // when its result is not valid. The rectangles are in page space.
        if (seal.declassified ? !verdict.declassifiedIntact : verdict.result != kSealValid)
            failed.push_back(ToRect(seal.field.rect));
    }
    return failed;
}
