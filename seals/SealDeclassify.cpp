/*
 * Checks declassification edits against other seals' signed ranges, and reverses the two byte
 * edits a declassification makes. EditBreaksOtherSeals compares old and new bytes position by
 * position, then reads each other seal's signature dictionary from the old bytes to get its range;
 * UndoDeclassification edits a caller's buffer in place.
 */
#include "seals/SealDeclassify.h"

#include <cstring>
#include <string>

#include "seals/PdfSealReader.h"
#include "seals/PdfSealText.h"
#include "seals/SealInfoText.h"

bool EditBreaksOtherSeals(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                          const std::vector<SealObjectSpan>& others)
{
    std::vector<size_t> edits;
    const size_t common = before.size() < after.size() ? before.size() : after.size();
    for (size_t i = 0; i < common; ++i)
        if (before[i] != after[i])
            edits.push_back(i);
    // Bytes only appended past the old end leave edits empty, but the spans are still read, so an
    // unreadable span still counts as covering.
    if (edits.empty() && before.size() == after.size())
        return false;
    for (const SealObjectSpan& span : others) {
        if (span.first > before.size() || span.second > before.size() - span.first)
            return true;
        SealSignature signature;
        if (ReadSealSignature(Bytes(before.data() + span.first, span.second), signature) != kSealValid)
            return true;
        const SignedByteRange& range = signature.range;
        // With L1 = 1000, O2 = 9194 and L2 = 500, an edit at 9300 lies in the second part (9300 -
        // 9194 = 106 < 500); one at 5000, inside the signature value, lies in neither.
        for (size_t p : edits)
            if (p < range.firstLength || (p >= range.secondOffset && p - range.secondOffset < range.secondLength))
                return true;
    }
    return false;
}

bool UndoDeclassification(std::vector<uint8_t>& bytes, size_t offset, size_t length)
{
    if (offset > bytes.size() || length > bytes.size() - offset)
        return false;
    std::string_view text = Bytes(bytes.data() + offset, length);
    // The state value "0" (its UTF-16LE digits "3000") back to "1".
    size_t value = FindSealStateValue(text);
    size_t image = FindSealImageSwitch(bytes, offset, '1');
    if (value == kNotFound || text.compare(value, 4, "3000") != 0 || image == kNotFound)
        return false;
    // In the hex text "3000" (UTF-16LE "0") the second digit becomes '1', giving "3100", which is
    // "1".
    bytes[offset + value + 1] = '1';
    bytes[image] = '0';
    return true;
}
