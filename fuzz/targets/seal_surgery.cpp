// The seal commands' byte surgery (SealSurgery, SealDeclassify) on hostile
// files: deleting, declassifying and the print toggles of every seal the
// analysis finds, and of one signature dictionary placed anywhere.
// Input: a control byte (bits 0-1 the password check's answer: done, not
// found, wrong; bits 2-7 three seals' print modes, two bits each, the
// fourth value meaning "as is, not valid"), two bytes (little-endian) whose
// value modulo the file's size plus one places the extra dictionary, which
// runs to the end, then the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "seals/PdfSealAnalysis.h"
#include "seals/PdfSealReader.h"
#include "seals/PdfSealText.h"
#include "seals/SealRecord.h"
#include "seals/SealSurgery.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        abort();
}

// Edits must lie in the file, change what they claim, each byte at most
// once for a declassification, and undo to the bytes they were made on.
void CheckEdits(const std::vector<uint8_t>& bytes, const SealByteEdits& edits, bool sequential)
{
    std::vector<uint8_t> changed(bytes);
    for (const SealByteEdit& edit : edits) {
        Require(edit.offset < bytes.size());
        Require(changed[edit.offset] == edit.before && edit.before != edit.after);
        changed[edit.offset] = edit.after;
    }
    if (!sequential)
        for (size_t i = 1; i < edits.size(); ++i)
            Require(edits[i - 1].offset < edits[i].offset);
    std::vector<uint8_t> applied(bytes);
    ApplySealEdits(applied, edits);
    Require(applied == changed);
    UndoSealEdits(applied, edits);
    Require(applied == bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t control = data[0];
    std::vector<uint8_t> bytes(data + 3, data + size);
    static const int kAnswers[] = {kSealEditDone, kSealEditNotFound, kSealEditWrongPassword, kSealEditDone};
    const int answer = kAnswers[control & 3];

    std::vector<SealObjectSpan> spans;
    {
        PdfSealScan scan(bytes.data(), bytes.size());
        for (const SealDefinition& seal : scan.FindSeals())
            spans.push_back({seal.offset, seal.length});
    }
    const size_t extra = (data[1] | (data[2] << 8)) % (bytes.size() + 1);
    spans.push_back({extra, bytes.size() - extra});

    std::vector<SealPrintState> states;
    for (size_t i = 0; i < spans.size(); ++i) {
        const SealObjectSpan& span = spans[i];
        SealPasswordCheck password = [&](std::string_view text) {
            Require(text.data() == reinterpret_cast<const char*>(bytes.data() + span.first) &&
                    text.size() == span.second);
            return answer;
        };

        size_t keep = SIZE_MAX;
        int deleted = PlanSealDelete(bytes, span.first, span.second, password, &keep);
        if (deleted == kSealEditDone)
            Require(answer == kSealEditDone && keep > 0 && keep <= span.first);
        else
            Require(keep == SIZE_MAX && (deleted == kSealEditNotFound || deleted == answer));

        std::vector<SealObjectSpan> others;
        for (size_t j = 0; j < spans.size(); ++j)
            if (j != i)
                others.push_back(spans[j]);
        SealByteEdits edits;
        int declassified = PlanSealDeclassify(bytes, span.first, span.second, others, password, edits);
        if (declassified == kSealEditDone) {
            Require(answer == kSealEditDone && !edits.empty() && edits.size() <= 5);
            CheckEdits(bytes, edits, false);
            for (const SealByteEdit& edit : edits)
                Require(edit.offset < span.first + span.second);
            // No other seal signed an edited byte.
            for (const SealObjectSpan& other : others) {
                SealSignature signature;
                Require(ReadSealSignature(Bytes(bytes.data() + other.first, other.second), signature) == kSealValid);
                Require(RangeAvoidsEdits(signature.range, edits));
            }
        } else {
            Require(edits.empty());
        }

        const int mode = (control >> (2 + 2 * (i % 3))) & 3;
        states.push_back({span.first, mode == 3 ? kSealPrintAsIs : mode, mode != 3});
    }

    SealByteEdits toggles = PlanSealPrintToggles(bytes, states);
    Require(toggles.size() <= states.size());
    CheckEdits(bytes, toggles, true);
    // A toggle writes a digit over a digit: the flags stay a number.
    for (const SealByteEdit& edit : toggles)
        Require(edit.before >= '0' && edit.before <= '9' && edit.after >= '0' && edit.after <= '9');
    return 0;
}
