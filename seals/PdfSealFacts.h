// What the PDF document locates for the seal writer and reader, handed over
// as plain data: byte offsets and lengths in the file, object numbers,
// object texts the writer cannot take from the file itself, the kind of the
// last cross-reference section.  Offsets are bytes from the start of the
// file bytes; an object's length runs from its offset up to and including
// the first "endobj" after it.  No Windows header.
#pragma once

#include <cstddef>
#include <string>

// A file refuses seals when "/Encrypt" stands in its last 2000 bytes (the
// trailer of a classic file).  The offset that window starts at in a file of
// `size` bytes.
inline size_t EncryptWindowStart(size_t size)
{
    constexpr size_t kEncryptWindow = 2000;
    return size > kEncryptWindow ? size - kEncryptWindow : 0;
}

// A rectangle of PDF user space, truncated to integers: lower-left x (left),
// lower-left y (top), upper-right x (right), upper-right y (bottom).
struct PdfIntRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct PdfObjectSpan {
    int number = 0;              // object number, 0 when absent
    bool inObjectStream = false; // stored inside an object stream: offset and length are 0
    unsigned offset = 0;
    unsigned length = 0;
};

// A signature widget whose value dictionary holds the seal keys ("ZELOINFO",
// or one of "ZELODEL", "ZELOPRINTMODE", "SignP"): one seal as found in the
// file, before its information text is read.
struct PdfSealField {
    int page = -1;
    PdfIntRect rect;
    int objectNumber = 0; // of the /V object, read from the text at its offset
    unsigned offset = 0;  // of the /V object, from the cross-reference
    unsigned length = 0;  // of the /V object's text through "endobj"
    std::string zeloInfo; // the raw bytes of the /V "ZELOINFO" string (empty when there is none)
};

enum class PdfFormLocation {
    Absent,         // the catalog has no /AcroForm
    Direct,         // a dictionary inside the catalog
    Indirect,       // an object of its own, stored directly in the file
    InObjectStream, // an object inside an object stream; formText holds its dictionary
};

enum class PdfXrefKind { Table, Stream };

// What the seal writer needs to add a seal to one page.
struct PdfSealLocation {
    int page = -1;
    PdfObjectSpan catalog;
    std::string catalogText;   // catalog in an object stream: its dictionary text
    PdfFormLocation formLocation = PdfFormLocation::Absent;
    PdfObjectSpan form;        // Indirect and InObjectStream: the form object
    std::string formText;      // InObjectStream: the form's text from its first "<" to the balancing ">"
    PdfObjectSpan pageObject;
    std::string pageText;      // page in an object stream: its dictionary text
    // An /Annots or /Fields entry given as a reference to an array: the
    // array's elements as PDF text, so that the writer can put them inline.
    bool annotsIsReference = false;
    std::string annotsElements;
    bool fieldsIsReference = false;
    std::string fieldsElements;
    unsigned startXref = 0;    // offset of the last cross-reference section
    PdfXrefKind lastXrefKind = PdfXrefKind::Table;
    unsigned xrefStreamLength = 0; // Stream: the text length of that cross-reference stream object
    int trailerSize = 0;       // the trailer's /Size
    int xrefLength = 0;        // the number of cross-reference entries the PDF library knows
    // Stream: trailer entries a new cross-reference stream carries on
    // (/Info and /ID as PDF text), so that the document keeps them.
    std::string trailerCarry;
    bool encrypted = false;    // the PDF library found an encryption dictionary
};
