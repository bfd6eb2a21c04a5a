/*
 * Plans seal edits without changing the bytes it is given. Delete yields a length to truncate to,
 * while declassify and the print toggles yield lists of single-byte edits worked out on a private
 * copy. Each edit records the byte before and after, so ApplySealEdits and UndoSealEdits replay
 * and reverse a plan, and RangeAvoidsEdits tells whether a signed byte range reads any edited
 * offset. Bounds checks are written as subtractions so that an offset plus a length cannot wrap.
 */
#include "seals/SealSurgery.h"

#include "seals/PdfSealReader.h"
#include "seals/PdfSealText.h"
#include "seals/SealRecord.h"

namespace {

// offset + length is never computed. Comparing length with the room left after offset rejects a
// span that would wrap, such as offset 10 with length SIZE_MAX on a 100-byte file.
bool SpanInside(const std::vector<uint8_t>& bytes, size_t offset, size_t length)
{
    return offset <= bytes.size() && length <= bytes.size() - offset;
}

} // namespace

void ApplySealEdits(std::vector<uint8_t>& bytes, const SealByteEdits& edits)
{
    for (const SealByteEdit& edit : edits)
        if (edit.offset < bytes.size())
            bytes[edit.offset] = edit.after;
}

void UndoSealEdits(std::vector<uint8_t>& bytes, const SealByteEdits& edits)
{
    // Walking the edits backwards restores a byte edited twice to its value before the first edit,
    // not to the value between the two edits.
    for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit)
        if (edit->offset < bytes.size())
            bytes[edit->offset] = edit->before;
}

bool RangeAvoidsEdits(const SignedByteRange& range, const SealByteEdits& edits)
{
    for (const SealByteEdit& edit : edits) {
        size_t p = edit.offset;
        // The first part of the range is tested as [0, firstLength) and the second as p -
        // secondOffset < secondLength, which avoids an addition. With parts 0..99 and 200..299, an
        // edit at 150 avoids the range and one at 250 does not.
        if (p < range.firstLength || (p >= range.secondOffset && p - range.secondOffset < range.secondLength))
            return false;
    }
    return true;
}

int PlanSealDelete(const std::vector<uint8_t>& bytes, size_t offset, size_t length,
                   const SealPasswordCheck& password, size_t* keep)
{
    if (!SpanInside(bytes, offset, length))
        return kSealEditNotFound;
    std::string_view text = Bytes(bytes.data() + offset, length);
    int checked = password(text);
    if (checked != kSealEditDone)
        return checked;
    size_t before = 0;
    // The stated length must be positive and at most offset, so the kept prefix ends no later than
    // the start of the dictionary. For a dictionary at 5000, a stated length of 4800 keeps 4800
    // bytes and 6000 is refused.
    if (ReadSealDeleteLength(text, &before) != kSealEditDone || before == 0 || before > offset)
        return kSealEditNotFound;
    *keep = before;
    return kSealEditDone;
}

int PlanSealDeclassify(const std::vector<uint8_t>& bytes, size_t offset, size_t length,
                       const std::vector<SealObjectSpan>& others, const SealPasswordCheck& password,
                       SealByteEdits& edits)
{
    edits.clear();
    if (!SpanInside(bytes, offset, length))
        return kSealEditNotFound;
    int checked = password(Bytes(bytes.data() + offset, length));
    if (checked != kSealEditDone)
        return checked;
    // DeclassifySealBytes works on a full copy, so a failure leaves both bytes and edits
    // untouched, and the comparison below sees every byte it changed.
    std::vector<uint8_t> changed(bytes);
    int result = DeclassifySealBytes(changed, offset, length);
    if (result != kSealEditDone)
        return result;
    // Newer seals signed these bytes too: declassifying would break them.
    if (EditBreaksOtherSeals(bytes, changed, others))
        return kSealEditCoveredByNewer;
    // Scanning the whole file from offset 0 yields the edits in ascending file order, with each
    // before value taken from the unchanged bytes.
    for (size_t i = 0; i < changed.size(); ++i)
        if (changed[i] != bytes[i])
            edits.push_back({i, bytes[i], changed[i]});
    return kSealEditDone;
}

SealByteEdits PlanSealPrintToggles(const std::vector<uint8_t>& bytes, const std::vector<SealPrintState>& seals)
{
    std::vector<uint8_t> changed(bytes);
    SealByteEdits edits;
    // before is read from changed, not from bytes, so a second edit of the same byte records the
    // value the first edit left; this is what makes the reversed undo exact.
    auto edit = [&](size_t at, uint8_t value) {
        edits.push_back({at, changed[at], value});
        changed[at] = value;
    };
    for (const SealPrintState& seal : seals) {
        if (seal.printMode == kSealPrintNone) {
            // The flags are the whole number: with the hidden bit clear,
            // adding 2 sets it, in place when its last digit does not
            // carry.
            size_t at = FindSealFlagsDigit(changed, seal.offset);
            if (at != kNotFound) {
                unsigned long long flags = 0;
                size_t last = at;
                // At most 18 digits are read, so the number fits in unsigned long long; last ends
                // on the final digit read.
                for (size_t i = at; i < changed.size() && changed[i] >= '0' && changed[i] <= '9' && i - at < 18; ++i) {
                    flags = flags * 10 + (changed[i] - '0');
                    last = i;
                }
                // With the 2 bit clear, adding 2 sets it without a binary carry, and a last digit
                // of 7 or less takes +2 without a decimal carry. Flags 4 become 6; flags 28 also
                // lack the bit, but their 8 would carry, so they are left unchanged.
                if (!(flags & 2) && changed[last] <= '7')
                    edit(last, static_cast<uint8_t>(changed[last] + 2));
            }
        } else if (seal.printMode == kSealPrintGray || !seal.valid) {
            // A grey seal or a seal that is not valid gets a single edit writing '1' over the
            // image switch, and only when FindSealImageSwitch finds that switch as '0'.
            size_t at = FindSealImageSwitch(changed, seal.offset, '0');
            if (at != kNotFound)
                edit(at, '1');
        }
    }
    return edits;
}
