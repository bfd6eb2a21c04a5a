// What a seal vouches for, worked out from the file bytes alone.
//
// Finding: every object of the file whose dictionary is of /Type /Sig and
// carries /ZELOINFO is a seal's signature dictionary, whether or not the PDF library still reaches
// it (a repaired file, a page that lost its annotation); the first
// definition of each object number is the one that was signed.
//
// Binding: a seal is bound to its own bytes when its /ByteRange starts at 0,
// the gap between the two ranges is exactly its own /Contents string, its
// signature dictionary lies inside the signed bytes, and so does its widget
// annotation (the object whose /V names the dictionary), whose /Rect and
// /P the seal list shows.  The information text shown is the dictionary's
// own, so everything shown comes from the signed revision.
//
// Changes after sealing: the bytes after a seal's signed bytes may hold
// only the incremental updates our seal writer appends for later seals,
// each a whole revision (objects, cross-reference table or stream,
// trailer, startxref, %%EOF) that a later seal bound to its own bytes
// signs to its end.  In such a revision:
//   - new objects are the later seal's signature dictionary and widget
//     (whose /V is that dictionary) and images, forms, fonts, graphics
//     states, optional content groups and a cross-reference stream;
//   - redefined objects are only the catalog (its /AcroForm may gain the
//     new widget in /Fields, nothing else may change), the form object
//     (likewise) and the widget's page (its /Annots may gain the widget,
//     nothing else may change);
//   - the cross-reference section lists exactly the objects of the
//     revision at their offsets, /Prev names the revision before, /Root
//     stays, nothing is freed, nothing is encrypted.
// Whitespace and comments between revisions are allowed.  Anything else
// (a page's content or resources redefined, another annotation, an object
// stream, a redefinition of one of this seal's objects, objects without a
// revision, a revision that no later seal signs) changes the seal after
// sealing.  Deleting the newest seal cuts the file back to its length
// before that seal, which leaves no revision behind; declassifying and the
// print toggles change bytes in place, which the digests see.
//
// No Windows header: the native fuzz targets reach all of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "seals/PdfSealFacts.h"
#include "seals/PdfSealReader.h"

// A seal's signature dictionary as found in the bytes.
struct SealDefinition {
    int number = 0;
    int generation = 0;
    size_t offset = 0; // of the "N G obj" header
    size_t length = 0; // through "endobj"
};

enum class SealBindingFault {
    None,
    NoSignature,          // no readable /ByteRange, /Contents and /SubFilter
    FirstRangeNotAtStart, // the first range does not start at byte 0
    RangesPastTheEnd,     // the signed bytes reach past the end of the file
    GapNotOwnContents,    // the gap is not this dictionary's own /Contents string
    DictionaryNotSigned,  // the signature dictionary lies outside the signed bytes
    NoWidget,             // no widget annotation names the dictionary in the signed bytes
};

// A seal bound to its bytes (or the reason it is not).
struct SealBinding {
    SealDefinition signature;
    SealSignature value;
    SealBindingFault fault = SealBindingFault::NoSignature;
    std::string why; // the fault in words
    size_t signedEnd = 0; // where the second range ends
    // From the signed widget.
    int widgetNumber = 0;
    int pageObjectNumber = 0; // its /P, 0 when absent
    bool hasRect = false;
    PdfIntRect rect;
    // The raw bytes of the dictionary's /ZELOINFO string.
    std::string zeloInfo;
};

// What follows a seal's signed bytes.
struct SealChange {
    bool changed = false;
    size_t offset = 0;    // where the change was found
    int objectNumber = 0; // the object concerned, 0 when none
    std::string why;      // in words, for tools and messages
};

// One file state's seals.  The file bytes must outlive the object; the
// index of object definitions it makes for the analysis is kept between
// calls.
class PdfSealScan {
public:
    PdfSealScan(const uint8_t* data, size_t size);
    ~PdfSealScan();
    PdfSealScan(const PdfSealScan&) = delete;
    PdfSealScan& operator=(const PdfSealScan&) = delete;

    // Every signature dictionary carrying /ZELOINFO, the first definition of
    // each object number, in file order.
    std::vector<SealDefinition> FindSeals();

    // The signature dictionary whose "N G obj" header is at `offset`; false
    // when no object starts there.
    bool DefinitionAt(size_t offset, SealDefinition& out);

    SealBinding Bind(const SealDefinition& signature);

    // The bytes after the bound seal's signed bytes against the rule above.
    // A seal that is not bound is reported as changed with its fault.
    SealChange ChangesAfter(const SealBinding& seal);

    // The whole integrity check without the signature: Bind, then
    // ChangesAfter.
    SealChange Check(const SealDefinition& signature, SealBinding* binding = nullptr);

private:
    class Index;
    std::string_view text_;
    std::unique_ptr<Index> index_;
    Index& GetIndex();
};
