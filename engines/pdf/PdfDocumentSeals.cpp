// The seal slots of PdfDocument.  Reading a seal's information text into a
// record, verifying it, and the writer that adds, deletes and declassifies
// seals belong to the seal storage, which is not part of this build yet:
// until it is, no signature field becomes a seal record, so the seal list
// stays empty, and every operation that would need the storage answers
// "other failure" without touching the file bytes.
#include "engines/pdf/PdfDocument.h"

namespace {

// VerifySeal's answer for anything it cannot verify.
constexpr int kVerifyOtherFailure = 4;
// AddSeal, DeleteSeal and DeclassifySeal's "other failure".
constexpr int kSealOtherFailure = 10;
constexpr int kAddNoDocument = 1;

} // namespace

SealRecord* PdfDocument::ReadSealRecord(const PdfSealField&)
{
    return nullptr;
}

void PdfDocument::FreeSealRecord(SealRecord*) {}

bool PdfDocument::IsSealDeclassified(const SealRecord*)
{
    return false;
}

int PdfDocument::RunSealVerification(SealRecord* record)
{
    return VerifySeal(record);
}

int PdfDocument::AddSeal(HWND, SealRecord* seal, int, int)
{
    if (!doc_) {
        lastError_ = kPdfErrorNoDocument;
        return kAddNoDocument;
    }
    (void)seal;
    lastError_ = kPdfErrorOther;
    return kSealOtherFailure;
}

int PdfDocument::DeleteSeal(SealRecord*)
{
    lastError_ = kPdfErrorOther;
    return kSealOtherFailure;
}

int PdfDocument::DeclassifySeal(SealRecord*)
{
    lastError_ = kPdfErrorOther;
    return kSealOtherFailure;
}

int PdfDocument::VerifySeal(SealRecord* seal)
{
    if (!seal)
        lastError_ = kPdfErrorOther;
    return kVerifyOtherFailure;
}

// Printing needs the document's print permission; with no seal records there
// is no appearance to switch.
BOOL PdfDocument::PrepareSealsForPrint()
{
    if (doc_ && !CanPrint())
        return FALSE;
    return TRUE;
}

BOOL PdfDocument::RestoreSealsAfterPrint()
{
    return TRUE;
}
