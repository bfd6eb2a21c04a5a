// The seals of one open PDF: the seal list with its records, their
// verification (kept per file state, with the byte-range digests, so that a
// redraw does not digest the file again), the document's sealability, and
// the changes seals make to the bytes: adding a seal through the seal
// writer, deleting and declassifying one, and the appearance switches around
// a print run.  The byte work itself is the seal code's (seals/); the store
// hands it the bytes and the facts its PdfDocument located.  Every change of
// the bytes ends with the document reopened from the new bytes
// (PdfDocument::ReplaceBytes); a change whose reopen fails is undone.
//
// The store is part of its PdfDocument (PdfDocument::Seals()) and lives as
// long as it.  Threads, by the rule of model/DocumentEngine.h:
// - Everything runs on the window thread except FailedSealRects, which the
//   drawing thread calls from RenderPage.
// - The store's state is guarded by the document's lock (PdfDocument's
//   critical section), the lock the library calls are made under: the list
//   entries and the file state are changed only under it, and a change of
//   the bytes runs while no page is being drawn (the engine's drawing gate).
// - The seal records of the list belong to the window thread.  A drawing
//   verifies into the verification of the current file state (a snapshot
//   made whole under the lock and replaced, never changed), and the window
//   thread copies the snapshot into the records when it reads the list
//   (GetSealList, HitTestSeal, VerifySeal, TakeSealVerification).
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "model/EngineCapabilities.h"
#include "seals/ByteRangeDigest.h"
#include "seals/PdfSealFacts.h"
#include "seals/SealRecord.h"
#include "seals/SealSurgery.h"

class PdfDocument;
class PdfSealScan;
class RunningSha1;
class SealSigner;
struct PdfSealUpdate;

// Sealability answers.
enum PdfSealability {
    kSealable = 0,
    kSealabilityNoDocument = 1,
    kSealabilityEncrypted = 8,
    kSealabilityUnknown = 10,
};

class PdfSealStore {
public:
    explicit PdfSealStore(PdfDocument& document);
    ~PdfSealStore();
    PdfSealStore(const PdfSealStore&) = delete;
    PdfSealStore& operator=(const PdfSealStore&) = delete;

    // --- reading the seals -------------------------------------------------
    // kSealable, or why seals cannot be added (PdfSealability).
    int GetSealability() const { return sealability_; }
    // The first node of the seal list (page order, within a page the
    // annotation order), built on the first request after an open; null
    // when there is no seal or no document.
    SealListNode* GetSealList();
    // The seal whose rectangle, mapped to a page displayed at width x height
    // and rotation, holds the point; the first in list order wins.
    SealRecord* HitTestSeal(int page, int width, int height, int rotation, int x, int y);
    // Verifies a seal of the list (from the current file state's
    // verification) or, for a record of no list, at the place it names
    // without keeping the result; the record takes the verdict.
    int VerifySeal(SealRecord* seal);
    // Copies the verification of the current file state, as far as it was
    // made, into the records of the seal list.
    void TakeSealVerification();
    // The seals found at open (PdfDocument::FindSealFields).
    const std::vector<PdfSealField>& GetSealFields() const { return sealFields_; }
    // Counts the byte-range digests computed since the document was made, so
    // that tests can tell a cached verification from a fresh one.
    unsigned long long DigestsComputed() const { return digestsComputed_.load(); }

    // --- changing the bytes ------------------------------------------------
    // Adds the seal at its page and position, signed with the certificate the
    // user selects (owner: the parent of the selection).
    int AddSeal(HWND owner, SealRecord* seal);
    // AddSeal with a signer of the caller's choice.  `failure`, when given,
    // receives why a refused add was refused.
    int AddSealWith(SealRecord* seal, SealSigner& signer, std::string* failure = nullptr);
    // Writes the update that adds the seal to these bytes without changing
    // them or the document (for a caller that streams the result to a file
    // itself); the same checks and results as AddSealWith.  `baseDigest`:
    // see WritePdfSealUpdate.
    int WriteSealUpdate(SealRecord* seal, SealSigner& signer, RunningSha1* baseDigest, PdfSealUpdate& update,
                        std::string* failure = nullptr);
    // The seal's password is the one typed into the record.
    int DeleteSeal(SealRecord* seal);
    int DeclassifySeal(SealRecord* seal);
    // Seals that must not print are hidden, grey ones and seals that do not
    // verify switch to the grey image; the restoration gives back exactly the
    // bytes as they were.  FALSE when printing is not permitted or the bytes
    // do not reopen.
    BOOL PrepareSealsForPrint();
    BOOL RestoreSealsAfterPrint();

    // --- drawing (the drawing thread) --------------------------------------
    // The rectangles (user space) of the seals of `page` that do not verify,
    // by the verification of the current file state (made now when the state
    // is new); a declassified seal counts when it does not verify with its
    // declassification undone.  Takes the document's lock.
    std::vector<RECT> FailedSealRects(int page);

private:
    friend class PdfDocument;
    struct SealEntry {
        SealRecord* record; // window thread only
        PdfSealField field;
        bool declassified = false;
    };
    // What verifying one seal found.
    struct SealVerdict {
        int result = -1; // -1: not verified
        int trust = 0;   // SealTrust
        bool hasNames = false;
        SealText issuer;
        SealText subject;
        bool changedAfterSealing = false; // not bound to its bytes, or changed after them
        std::string changeReason;
        bool declassifiedIntact = false; // a declassified seal that verifies with it undone
    };
    // The verification of one file state: a verdict per entry of seals_, in
    // list order.  Never changed once published.
    struct SealVerification {
        unsigned long long generation = 0;
        std::vector<SealVerdict> verdicts;
    };
    // A verification result that stays true across a reopen (the seal's
    // signed bytes did not change), keyed by the /V object's offset.
    struct CarriedResult {
        unsigned offset;
        SealVerdict verdict;
    };
    struct KnownDigest {
        SignedByteRange range;
        Sha1Digest digest;
    };

    // --- the document's calls as it opens, reopens and closes ----------------
    // The bytes were replaced by others: no digest or carried result holds.
    void ForgetBytes();
    // A new file state begins (every open): what was verified belongs to the
    // old one, and the print preparation is over.
    void BeginFileState();
    // The document opened: find the seals, list them (verifying them when
    // asked) and decide the sealability.
    void Load(bool verifySeals);
    // The document closed.
    void Clear();
    // Someone may change the bytes in place: a new file state without
    // digests.  Under the document's lock.
    void ForgetVerificationsLocked();

    // The document's bytes and its lock.
    const std::vector<unsigned char>& File() const;
    CRITICAL_SECTION* DocumentLock();
    void BuildSealList(bool verifySeals);
    void FreeSealList();
    void DetermineSealability();
    SealRecord* ReadSealRecord(const PdfSealField& field);
    int FindSealIndex(const SealRecord* record) const;
    const SealEntry* FindSealEntry(const SealRecord* record) const;
    const SealEntry* EntryToEdit(const SealRecord* seal, int& refused);
    // The verification of the current file state with a verdict for every
    // seal, made and published first when missing.  Under the lock.
    std::shared_ptr<const SealVerification> VerificationLocked();
    SealVerdict VerifyFieldLocked(const SealEntry& entry, PdfSealScan& scan);
    static void ApplyVerdict(SealRecord* record, const SealVerdict& verdict);
    // Keeps the known digests whose ranges none of the edits touch, or that
    // end within the first `length` bytes.
    void KeepDigestsAvoiding(const SealByteEdits& edits);
    void KeepDigestsWithin(size_t length);
    // The document reopened from new bytes; false (the document as it was)
    // when they do not open.  Carried results are used up either way.
    bool ReplaceBytes(std::vector<unsigned char> bytes, bool verifySeals);

    PdfDocument& document_;
    int sealability_ = kSealabilityNoDocument;
    std::vector<PdfSealField> sealFields_;
    std::vector<SealEntry> seals_;
    std::vector<SealListNode> sealNodes_;
    bool sealListBuilt_ = false;
    // The file state: changes whenever the bytes may have changed.  Written
    // under the lock.
    unsigned long long generation_ = 1;
    std::vector<KnownDigest> knownDigests_;                 // for the current bytes; under the lock
    std::vector<CarriedResult> carried_;                    // consumed by the next seal list
    std::shared_ptr<const SealVerification> verification_; // under the lock, replaced whole
    std::atomic<unsigned long long> digestsComputed_{0};
    // The bytes the print preparation changed, valid while the document is
    // in the prepared state `printGeneration_`.
    SealByteEdits printEdits_;
    unsigned long long printGeneration_ = 0;
};
