// The changes a seal command makes to a sealed PDF's bytes, worked out over
// the plain file bytes and the places of the seals' signature dictionaries
// (their /V objects): deleting a seal cuts the file back to its length
// before the seal's update; declassifying edits two bytes of the seal's own
// signed bytes; the print toggles edit one byte per seal in place and are
// undone after the print run.  Each function answers a result code and what
// to do (the length to keep, or the list of byte edits); the bytes given
// are never changed, so the caller decides when to apply and reopen.
//
// The password check uses the platform's digest, so it is passed in:
// CheckSealPassword (seals/PdfSealReader.h) in the product.  No Windows
// header: the native fuzz targets reach all of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "seals/ByteRangeDigest.h"
#include "seals/SealDeclassify.h"

// One byte changed in place.
struct SealByteEdit {
    size_t offset = 0;
    uint8_t before = 0;
    uint8_t after = 0;
};
using SealByteEdits = std::vector<SealByteEdit>;

// The password check of delete and declassify over the seal's signature
// dictionary text: a SealEditResult (seals/PdfSealReader.h).
using SealPasswordCheck = std::function<int(std::string_view objectText)>;

// Writes each edit's `after` byte, in order.  Edits past the end are
// skipped.
void ApplySealEdits(std::vector<uint8_t>& bytes, const SealByteEdits& edits);
// Writes each edit's `before` byte, last edit first, so that two edits of
// one byte give back the byte as it was before both.  Edits past the end
// are skipped.
void UndoSealEdits(std::vector<uint8_t>& bytes, const SealByteEdits& edits);

// True when the range reads none of the edited bytes.
bool RangeAvoidsEdits(const SignedByteRange& range, const SealByteEdits& edits);

// Deleting the seal whose signature dictionary lies at [offset, offset +
// length): kSealEditNotFound when the dictionary is not inside the file,
// then the password check's result when it is not kSealEditDone, then
// kSealEditNotFound when the dictionary names no length before its update
// (/ZELODEL) or one that does not end before the dictionary.  On
// kSealEditDone `keep` is the number of leading bytes the file keeps.
int PlanSealDelete(const std::vector<uint8_t>& bytes, size_t offset, size_t length,
                   const SealPasswordCheck& password, size_t* keep);

// Declassifying the seal at [offset, offset + length): kSealEditNotFound
// when the dictionary is not inside the file, then the password check's
// result, then kSealEditNotFound when the seal lacks its state value or its
// colour image switch, then kSealEditCoveredByNewer when one of the seals
// at `others` signed one of the edited bytes.  On kSealEditDone `edits`
// holds the edits in file order.
int PlanSealDeclassify(const std::vector<uint8_t>& bytes, size_t offset, size_t length,
                       const std::vector<SealObjectSpan>& others, const SealPasswordCheck& password,
                       SealByteEdits& edits);

// One seal as the print preparation sees it.
struct SealPrintState {
    size_t offset = 0; // of its signature dictionary
    int printMode = 0; // SealPrintMode (seals/SealRecord.h)
    bool valid = false; // verified, and not declassified
};

// The edits that prepare the seals for printing, seal by seal in the order
// given, each seeing the edits before it: a seal that must not print gets
// the hidden flag (2) in its widget's annotation flags when they lack it
// and the last digit can take it without a carry (our writer's flags are
// 0); a grey seal, and one that is not valid, switches its
// form from the colour image to the grey one.  UndoSealEdits of the result
// gives back the bytes exactly.
SealByteEdits PlanSealPrintToggles(const std::vector<uint8_t>& bytes, const std::vector<SealPrintState>& seals);
