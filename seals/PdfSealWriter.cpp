/*
 * Appends an incremental update to a PDF file that places one signed seal on a page. A Writer
 * collects the new objects in a text buffer whose offsets continue the base file. Run drives it
 * through the seal objects, the rewritten catalog or form and page, and a new cross-reference
 * section of the same kind as the base's last one. The signature dictionary reserves a run of
 * zeros for the signature and padded room for the last /ByteRange number. Once the file length is
 * known, that number is filled in without moving any byte, the caller's SealSigner signs the range
 * digest, and its hex is written over the zeros.
 */
#include "seals/PdfSealWriter.h"

#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "seals/HexText.h"
#include "seals/PdfSealText.h"
#include "seals/SealInfoText.h"
#include "seals/SealRecord.h"
#include "seals/Signing.h"

namespace {

constexpr const char* kProcSet = "/ProcSet [/PDF /Text /ImageB /ImageC /ImageI]";

// "%w" is the writer's only placeholder: the decimal text of the next
// argument.
std::string Format(const char* pattern, std::initializer_list<long long> args)
{
    std::string out;
    auto arg = args.begin();
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 'w' && arg != args.end()) {
            out += std::to_string(*arg++);
            ++p;
        } else {
            out.push_back(*p);
        }
    }
    return out;
}

bool Deflate(const std::string& in, std::string& out)
{
    // compressBound gives the largest possible zlib output, so compress has room, and the string
    // is then cut to the size compress reports; zlib data is what /FlateDecode reads.
    uLongf size = compressBound(static_cast<uLong>(in.size()));
    out.resize(size);
    if (compress(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(in.data()),
                 static_cast<uLong>(in.size())) != Z_OK)
        return false;
    out.resize(size);
    return true;
}

bool Deflate(const std::vector<uint8_t>& in, std::string& out)
{
    return Deflate(std::string(in.begin(), in.end()), out);
}

const char kQuestionMark[] =
    "% DSUnknown\nq\n1 G\n1 g\n0.1 0 0 0.1 9 0 cm\n0 J 0 j 4 M []0 d\n1 i \n0 g\n313 292 m\n313 404 325 453 432 529 "
    "c\n478 561 504 597 504 645 c\n504 736 440 760 391 760 c\n286 760 271 681 265 626 c\n265 625 l\n100 625 l\n100 "
    "828 253 898 381 898 c\n451 898 679 878 679 650 c\n679 555 628 499 538 435 c\n488 399 467 376 467 292 c\n313 "
    "292 l\nh\n308 214 170 -164 re\nf\n0.44 G\n1.2 w\n1 1 0.4 rg\n287 318 m\n287 430 299 479 406 555 c\n451 587 478 "
    "623 478 671 c\n478 762 414 786 365 786 c\n260 786 245 707 239 652 c\n239 651 l\n74 651 l\n74 854 227 924 355 "
    "924 c\n425 924 653 904 653 676 c\n653 581 602 525 512 461 c\n462 425 441 402 441 318 c\n287 318 l\nh\n282 240 "
    "170 -164 re\nB\nQ\n";
const char kBlank[] = "% DSBlank\n";
const char kNotVerified[] =
    "BT\n1 0 0 1 2 85.34 Tm\n/F1 12.66 Tf\n(Signature Not)Tj\n1 0 0 1 2 72.69 Tm\n(Verified)Tj\nET\n";
// The wrapper and seal form contents are stored uncompressed, their /Length being sizeof minus the
// terminating NUL.
const char kWrapperContent[] = "q 1 0 0 1 0 0 cm /ZeloSign Do Q";
const char kSealFormContent[] =
    "q /ZeloExt gs 1 0 0 1 0.00 0.00 cm \n 100.00 0 0 100.00 0 0 cm /zeloSign0 Do Q\nq 0.9 0 0 0.9 5 5 cm /n3 Do Q\n";
const char kAppearanceContent[] = "q 1 0 0 1 0 0 cm /FRM Do Q\n";

// The update being written: chunk 1 is the base file, every later write
// appends to `text`, whose bytes follow the base in the result.
class Writer {
public:
    // New objects are numbered from the larger of the trailer's /Size and the cross-reference
    // length: with 40 and 38, size_ is 40 and last_, the highest number in use, is 39.
    Writer(const std::vector<uint8_t>& base, const PdfSealLocation& where)
        : base_(base), baseText_(Bytes(base.data(), base.size())), where_(where)
    {
        int size = where.trailerSize > where.xrefLength ? where.trailerSize : where.xrefLength;
        size_ = size;
        last_ = size - 1;
    }

    int Run(const SealRecord& seal, const std::string& fieldName, SealSigner& signer, PdfSealWriteOutput& out);
    const std::string& Failure() const { return failure_; }

private:
    struct ObjectEntry {
        int number;
        int generation;
        size_t offset;
    };

    // Offsets are absolute positions in the result, the base's length plus what has been put so
    // far, so they stay valid when base and text_ are joined.
    size_t Offset() const { return base_.size() + text_.size(); }
    void Put(const std::string& chunk) { text_ += chunk; }
    // An object must be begun just before its first byte is put, since its entry records the
    // current Offset; a non-zero generation widens the xref stream's fields.
    void BeginObject(int number, int generation = 0)
    {
        objects_.push_back({number, generation, Offset()});
        if (generation != 0)
            anyGeneration_ = true;
    }
    // Fail keeps the message and returns kSealWriteFailed; other codes reach WritePdfSeal without
    // one.
    int Fail(const std::string& why)
    {
        failure_ = why;
        return kSealWriteFailed;
    }

    void WriteFormStream(int number, const std::string& dictionary, const std::string& data, bool lineBefore,
                         bool lineAfter);
    void WriteImage(int number, const char* pattern, std::initializer_list<long long> args, const std::string& data);
    bool WriteObjects(const SealRecord& seal, const std::string& fieldName, const std::string& passwordDigest);
    bool RewriteForm();
    bool RewritePage();
    bool CopyDirectObject(const PdfObjectSpan& span, std::string& text, int* generation);
    bool InsertIntoArray(std::string& text, size_t dictStart, const char* key, bool isReference,
                         const std::string& elements, bool addWhenMissing, bool* tight);
    int WriteXrefTable();
    int WriteXrefStream();

    const std::vector<uint8_t>& base_;
    std::string_view baseText_;
    const PdfSealLocation& where_;
    std::string text_;
    // One entry per object of the update, in writing order; both cross-reference writers emit
    // exactly these.
    std::vector<ObjectEntry> objects_;
    bool anyGeneration_ = false;
    long long size_ = 0;
    long long last_ = 0;
    // Set by WriteObjects and used by the rewrites for /Fields and /Annots; the signature
    // dictionary takes the next number.
    long long widget_ = 0;
    size_t contentsAt_ = 0; // offset of the "<" of the signature value
    size_t lengthAt_ = 0;   // where the last /ByteRange number and its padding are (in text_)
    std::string failure_;
    int sealFormNumber_ = 0;
    int helvetica_ = 0;
    int zapf_ = 0;
};

// lineBefore ends the line after the "stream" keyword and lineAfter the one before "endstream";
// the data is put as given, already compressed by the caller.
void Writer::WriteFormStream(int number, const std::string& dictionary, const std::string& data, bool lineBefore,
                             bool lineAfter)
{
    BeginObject(number);
    Put(dictionary);
    if (lineBefore)
        Put("\n");
    Put(data);
    if (lineAfter)
        Put("\n");
    Put("endstream\nendobj\r\n");
}

void Writer::WriteImage(int number, const char* pattern, std::initializer_list<long long> args,
                        const std::string& data)
{
    // The image pattern itself ends with "stream\r\n", and a line end is always put before
    // "endstream".
    BeginObject(number);
    Put(Format(pattern, args));
    Put(data);
    Put("\nendstream\nendobj\n");
}

bool Writer::WriteObjects(const SealRecord& seal, const std::string& fieldName, const std::string& passwordDigest)
{
    const long long S = size_;
    // The thirteen objects of the seal take the numbers S to S+12.
    size_ += 13;
    last_ += 13;
    // The seal form and the two fonts are kept for the /AcroForm resources written by RewriteForm.
    sealFormNumber_ = static_cast<int>(S + 5);
    helvetica_ = static_cast<int>(S + 3);
    zapf_ = static_cast<int>(S + 4);

    const SealImage& image = seal.image;
    // Three bytes per pixel; the mask is 0 for pure white pixels and 255 for all others, so white
    // then red gives {0, 255}.
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    std::vector<uint8_t> mask(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = &image.rgb[i * 3];
        mask[i] = p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF ? 0 : 255;
    }
    // The grey plane is the mask with each 255 lowered to 150.
    std::vector<uint8_t> grey(mask);
    for (uint8_t& v : grey)
        if (v == 255)
            v = 150;
    std::string maskData, greyData, colourData, blank, question, notVerified, appearance;
    if (!Deflate(mask, maskData) || !Deflate(grey, greyData) || !Deflate(image.rgb, colourData) ||
        !Deflate(kBlank, blank) || !Deflate(kQuestionMark, question) || !Deflate(kNotVerified, notVerified) ||
        !Deflate(kAppearanceContent, appearance))
        return false;
    mask.clear();
    grey.clear();

    const std::string formHead = std::string("<</Type/XObject/Subtype/Form/Resources<<") + kProcSet;
    const std::string formTail = "/BBox[0 0 100 100]/FormType 1/Matrix [1 0 0 1 0 0]/Length ";

    // Objects are put in an order that differs from their numbers; BeginObject records each
    // offset, so the cross-reference entries need no order.
    BeginObject(helvetica_);
    Put(Format("%w 0 obj\n<</Type/Font/BaseFont/Helvetica/Encoding/WinAnsiEncoding/Name/Helv/Subtype/Type1>>\n"
               "endobj\r\n",
               {S + 3}));
    BeginObject(zapf_);
    Put(Format("%w 0 obj\n<</Type/Font/BaseFont/ZapfDingbats/Name/ZaDb/Subtype/Type1>>\nendobj\r\n", {S + 4}));
    WriteFormStream(static_cast<int>(S + 7),
                    Format("%w 0 obj\n", {S + 7}) + formHead + ">>" + formTail + std::to_string(blank.size()) +
                        "/Filter/FlateDecode>>stream",
                    blank, true, false);
    WriteFormStream(static_cast<int>(S + 8),
                    Format("%w 0 obj\n", {S + 8}) + formHead + ">>" + formTail + std::to_string(question.size()) +
                        "/Filter/FlateDecode>>stream",
                    question, true, true);
    BeginObject(static_cast<int>(S + 9));
    // S+9 draws the colour image S through /ZeloSign; its stream is unpacked, so /Length is the
    // text's size.
    Put(Format("%w 0 obj\n", {S + 9}) + formHead + Format("/XObject<</ZeloSign %w 0 R>> >>", {S}) + formTail +
        std::to_string(sizeof(kWrapperContent) - 1) + ">>stream\r\n" + kWrapperContent + "\nendstream\nendobj\r\n");
    WriteFormStream(static_cast<int>(S + 10),
                    Format("%w 0 obj\n", {S + 10}) + formHead + ">>" + formTail + std::to_string(blank.size()) +
                        "/Filter/FlateDecode>>stream",
                    blank, true, true);
    WriteFormStream(static_cast<int>(S + 11),
                    Format("%w 0 obj\n", {S + 11}) + formHead +
                        "/Font<</F1 <</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>> >>>>"
                        "/BBox[0 70 100 100]/FormType 1/Matrix [1 0 0 1 0 0]/Length " +
                        std::to_string(notVerified.size()) + "/Filter/FlateDecode>>stream",
                    notVerified, true, true);
    // S+1 is the mask as an 8-bit grey image and is the soft mask of both S+2 and S, so the seal's
    // white pixels come out transparent.
    WriteImage(static_cast<int>(S + 1),
               "%w 0 obj\n<</Type /XObject\n/Subtype /Image\n /ImageMask false /Width %w\n/Height %w\n"
               "/ColorSpace/DeviceGray\n/BitsPerComponent 8\n/Length %w\n/Filter [/FlateDecode]\n>>\nstream\r\n",
               {S + 1, image.width, image.height, static_cast<long long>(maskData.size())}, maskData);
    WriteImage(static_cast<int>(S + 2),
               "%w 0 obj\n<</Type /XObject\n/Subtype /Image\n /Width %w\n/Height %w\n/ColorSpace/DeviceGray\n"
               "/BitsPerComponent 8\n /Length %w\n/Filter [/FlateDecode ] /SMask %w 0 R \n>>\nstream\r\n",
               {S + 2, image.width, image.height, static_cast<long long>(greyData.size()), S + 1}, greyData);
    WriteImage(static_cast<int>(S),
               "%w 0 obj\n<</Type /XObject\n/Subtype /Image\n/Width %w\n/Height %w\n/ColorSpace /DeviceRGB\n"
               "/BitsPerComponent 8\n/Length %w\n/Filter [/FlateDecode]/SMask %w 0 R \n>>\nstream\r\n",
               {S, image.width, image.height, static_cast<long long>(colourData.size()), S + 1}, colourData);
    BeginObject(static_cast<int>(S + 12));
    Put(Format("%w 0 obj\n<< /Type /ExtGState /BM /Darken  /OP true /AIS false /ca 1.0>>\nendobj\r\n", {S + 12}));
    BeginObject(static_cast<int>(S + 5));
    // The seal form names S+7 three times, S, S+2, S+10 and the graphics state S+12; its content
    // draws only zeloSign0 and n3.
    Put(Format("%w 0 obj\n<</Type/XObject/Subtype/Form/Resources<</ExtGState <</ZeloExt %w 0 R>> ", {S + 5, S + 12}) +
        kProcSet +
        Format("/XObject<</n0 %w 0 R/n1 %w 0 R/n2 %w 0 R /zeloSign0 %w 0 R /zeloSign1 %w 0 R /n3 %w 0 R/n4 %w 0 R>>>>"
               "/BBox[0 0 100 100]/FormType 1/Matrix [1 0 0 1 0 0]/Length %w>>\nstream\n",
               {S + 7, S + 7, S + 7, S, S + 2, S + 10, S + 7, static_cast<long long>(sizeof(kSealFormContent) - 1)}) +
        kSealFormContent + "endstream\nendobj\n");
    // S+6, the widget's normal appearance, draws the seal form S+5 through /FRM.
    WriteFormStream(static_cast<int>(S + 6),
                    Format("%w 0 obj\n", {S + 6}) + formHead + Format("/XObject<</FRM %w 0 R>>>>", {S + 5}) +
                        formTail + std::to_string(appearance.size()) + "/Filter/FlateDecode>>stream",
                    appearance, true, true);

    // A gray or no-print mode adds an optional content group whose print state is off, numbered
    // before the widget; the widget then carries /F 0 and /OC instead of /F 4.
    long long group = 0;
    if (seal.printMode == kSealPrintGray || seal.printMode == kSealPrintNone) {
        group = ++last_;
        ++size_;
        BeginObject(static_cast<int>(group));
        Put(Format("%w 0 obj << /Type /OCG /Name (Copyright notice) /Usage << /Print << /PrintState /OFF >> >> >> \n"
                   "endobj\n",
                   {group}));
    }

    // The rectangle: the image's top-left corner at the seal's point.
    const long long w = image.WidthInPoints();
    // Width 100, height 50, left 200 and top 700 give the rectangle [ 200 650 300 700 ].
    const long long h = image.HeightInPoints();
    const long long x = seal.left;
    const long long y = seal.top;
    widget_ = ++last_;
    ++size_;
    const long long signature = ++last_;
    ++size_;
    BeginObject(static_cast<int>(widget_));
    std::string widget = Format("%w 0 obj\n", {widget_}) + "<</Type /Annot  /Subtype /Widget/MK <<>> /FT /Sig/T (";
    // Without seal.sealName, /T is the empty string.
    if (seal.sealName)
        widget += fieldName;
    widget += ")" + Format(" /AP <</N %w 0 R>>", {S + 6});
    if (group == 0)
        widget += Format("/F 4 /P %w 0 R /Rect [ %w %w %w %w ]/V %w 0 R /DR<</XObject<</FRM %w 0 R>>>> >> endobj\n",
                         {where_.pageObject.number, x, y - h, x + w, y, signature, S + 5});
    else
        widget += Format("/F 0 /OC %w 0 R /P %w 0 R /Rect [ %w %w %w %w ]/V %w 0 R /DR<</XObject<</FRM %w 0 R>>>> >> "
                         "endobj\n",
                         {group, where_.pageObject.number, x, y - h, x + w, y, signature, S + 5});
    Put(widget);

    // The signature dictionary.
    BeginObject(static_cast<int>(signature));
    std::string head = Format("%w 0 obj\n<< ", {signature});
    // Only text accepted by IsSealTimeText is used; the fourteen characters at the listed
    // positions, leaving out positions 4, 7, 10, 13 and 16, become the digits after "D:".
    if (seal.signTime && IsSealTimeText(*seal.signTime)) {
        const std::u16string& t = *seal.signTime;
        std::string digits;
        for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
            digits.push_back(static_cast<char>(t[i]));
        head += "/M (D:" + digits + "+00'00') ";
    }
    head += "/SignP (" + passwordDigest + ") ";
    // /ZELODEL holds the length of the file before this update.
    head += Format("/ZELODEL %w /ZELOPRINTMODE %w ", {static_cast<long long>(base_.size()), seal.printMode});
    head += "/SubFilter /adbe.pkcs7.sha1/Filter /Adobe.PPKMS/Type /Sig/Contents ";
    Put(head);
    // contentsAt_ is the absolute offset of '<'; the first range runs from 0 up to it, so the hex
    // string lies outside the digested bytes.
    contentsAt_ = Offset();
    Put("<");
    Put(std::string(kSealContentsDigits, '0'));
    Put(">");
    // second, just past '>', starts the second range; the last number is a placeholder, "00]" and
    // 20 spaces, 23 bytes that Run overwrites.
    const size_t second = Offset();
    Put(Format("/ByteRange [0 %w ", {static_cast<long long>(contentsAt_)}));
    Put(Format("%w ", {static_cast<long long>(second)}));
    lengthAt_ = text_.size();
    Put("00]");
    Put(std::string(20, ' '));
    if (seal.signer)
        Put("/Name (" + Utf16LeHex(*seal.signer) + ")");
    Put("/ZELOINFO (" + Utf16LeHex(BuildSealInfoText(seal)) + ")>>\nendobj\r\n");
    return true;
}

bool Writer::CopyDirectObject(const PdfObjectSpan& span, std::string& text, int* generation)
{
    // Objects inside an object stream have no bytes of their own to copy; the span must also lie
    // inside the base.
    if (span.inObjectStream || span.length == 0 || span.offset >= base_.size() ||
        span.length > base_.size() - span.offset)
        return false;
    std::string_view object = baseText_.substr(span.offset, span.length);
    int number = 0;
    size_t start = 0;
    // The header must carry the expected number; its generation is passed back for the new
    // revision, and the copy starts at the number.
    if (!ReadObjectHeader(object, &number, generation, &start) || number != span.number)
        return false;
    text.assign(object.substr(start));
    return true;
}

// Puts the widget into the array of `key` of the dictionary at dictStart:
// at the front of an inline array, as a new inline array in place of a
// reference to an array (holding the array's elements), or as a new entry
// when the key is missing and addWhenMissing is set.
bool Writer::InsertIntoArray(std::string& text, size_t dictStart, const char* key, bool isReference,
                             const std::string& elements, bool addWhenMissing, bool* tight)
{
    const std::string ref = Format("%w 0 R ", {widget_});
    size_t value = 0;
    size_t at = FindDictKey(text, dictStart, key, &value);
    if (tight)
        *tight = false;
    if (at == kNotFound) {
        if (!addWhenMissing)
            return false;
        // A missing key is added right after "<<": widget 54 turns "<</Type/Page>>" into
        // "<</Annots[54 0 R]/Type/Page>>".
        text.insert(dictStart + 2, std::string(key) + "[" + Format("%w 0 R", {widget_}) + "]");
        return true;
    }
    if (value < text.size() && text[value] == '[') {
        // tight is set when '[' follows the key directly, as in "/Fields[".
        if (tight)
            *tight = value == at + strlen(key);
        // The widget goes first: "[12 0 R]" becomes "[54 0 R 12 0 R]".
        text.insert(value + 1, ref);
        return true;
    }
    int number = 0, generation = 0;
    size_t end = 0;
    // A reference becomes an inline array of the widget and the given elements: "15 0 R" with
    // elements "20 0 R" becomes "[54 0 R 20 0 R]". Any other value, or a reference when
    // isReference is false, fails.
    if (isReference && ReadReference(text, value, &number, &generation, &end)) {
        text.replace(value, end - value, "[" + ref + elements + "]");
        return true;
    }
    return false;
}

bool Writer::RewriteForm()
{
    // The new /AcroForm has the widget as its only field, and its /DR names numbers that
    // WriteObjects must already have set.
    const std::string acroForm = Format("/AcroForm<</SigFlags 3/DA(/Helv 0 Tf 0 g )/DR<</XObject<</FRM %w 0 R>>"
                                        "/Font<</Helv %w 0 R /ZaDb %w 0 R>>>> /Fields[%w 0 R]>>",
                                        {sealFormNumber_, helvetica_, zapf_, widget_});
    switch (where_.formLocation) {
    case PdfFormLocation::Absent:
    case PdfFormLocation::Direct: {
        std::string text;
        int generation = 0;
        // Catalog text from an object stream keeps generation 0; a plain catalog is copied from
        // the base with its own generation.
        bool objectStream = where_.catalog.inObjectStream;
        if (objectStream)
            text = where_.catalogText;
        else if (!CopyDirectObject(where_.catalog, text, &generation))
            return false;
        size_t dict = SearchText(text, "<<");
        if (dict == kNotFound)
            return false;
        bool tight = false;
        if (where_.formLocation == PdfFormLocation::Absent) {
            text.insert(dict + 2, acroForm);
        } else {
            size_t value = 0;
            // An existing /AcroForm value must start with "<<" exactly at valueAt, or the rewrite
            // fails.
            if (FindDictKey(text, dict, "/AcroForm", &value) == kNotFound || SearchText(text, "<<", value) != value)
                return false;
            if (!InsertIntoArray(text, value, "/Fields", where_.fieldsIsReference, where_.fieldsElements, true,
                                 &tight))
                return false;
        }
        BeginObject(where_.catalog.number, generation);
        if (objectStream) {
            // Text from an object stream is wrapped in a new header and endobj here; copied text
            // is put as copied.
            Put(Format("%w 0 obj\r\n", {where_.catalog.number}) + text + "\r\nendobj\r\n");
        } else {
            Put(text);
            // The closing line end is "\r\n" only for an inline /AcroForm whose /Fields array
            // follows its key directly.
            Put(where_.formLocation == PdfFormLocation::Direct && tight ? "\r\n" : "\n");
        }
        return true;
    }
    case PdfFormLocation::Indirect:
    case PdfFormLocation::InObjectStream: {
        std::string text;
        int generation = 0;
        bool objectStream = where_.formLocation == PdfFormLocation::InObjectStream;
        if (objectStream)
            text = where_.formText;
        else if (!CopyDirectObject(where_.form, text, &generation))
            return false;
        size_t dict = SearchText(text, "<<");
        bool tight = false;
        if (dict == kNotFound ||
            !InsertIntoArray(text, dict, "/Fields", where_.fieldsIsReference, where_.fieldsElements, true, &tight))
            return false;
        BeginObject(where_.form.number, generation);
        if (objectStream) {
            Put(Format("%w 0 obj\r\n", {where_.form.number}) + text + "\r\n");
            Put("endobj\r\n");
        } else {
            Put(text);
            Put(tight ? "\r\n" : "\n");
        }
        return true;
    }
    }
    return false;
}

bool Writer::RewritePage()
{
    std::string text;
    int generation = 0;
    // The page is rewritten like the form, with the widget put into /Annots.
    bool objectStream = where_.pageObject.inObjectStream;
    if (objectStream)
        text = where_.pageText;
    else if (!CopyDirectObject(where_.pageObject, text, &generation))
        return false;
    size_t dict = SearchText(text, "<<");
    if (dict == kNotFound ||
        !InsertIntoArray(text, dict, "/Annots", where_.annotsIsReference, where_.annotsElements, true, nullptr))
        return false;
    BeginObject(where_.pageObject.number, generation);
    if (objectStream)
        Put(Format("%w 0 obj\r\n", {where_.pageObject.number}) + text + "\r\nendobj\r\n");
    else
        Put(text + "\n");
    return true;
}

int Writer::WriteXrefTable()
{
    const size_t start = where_.startXref;
    size_t keyword = start;
    // startXref may point at white space before "xref", which is skipped before the check.
    while (keyword < base_.size() && IsPdfWhite(baseText_[keyword]))
        ++keyword;
    if (keyword >= base_.size() || baseText_.compare(keyword, 4, "xref") != 0)
        return Fail("the last cross-reference table is not where the file says");
    size_t eof = SearchText(baseText_, "%%EOF", start);
    if (eof == kNotFound)
        return Fail("no %%EOF after the last cross-reference table");
    // An /Encrypt between the last table and %%EOF stops the write.
    if (SearchText(baseText_, "/Encrypt", start, eof) != kNotFound)
        return kSealWriteEncrypted;
    size_t trailerAt = SearchText(baseText_, "trailer", start, eof);
    if (trailerAt == kNotFound)
        return Fail("no trailer after the last cross-reference table");
    // The text from "trailer" up to "%%EOF" is edited in place below.
    std::string trailer(baseText_.substr(trailerAt, eof - trailerAt));

    const size_t xrefAt = Offset();
    // Each object gets its own one-entry subsection, such as "54 1" and a line with a ten-digit
    // offset and five-digit generation, after the free-list head 0.
    std::string table = "xref\n0 1\n0000000000 65535 f \n";
    for (const ObjectEntry& object : objects_) {
        char line[64];
        snprintf(line, sizeof(line), "%d 1\n%010zu %05d n \n", object.number, object.offset, object.generation);
        table += line;
    }

    // The trailer: no /XRefStm, the new /Size, /Prev to the old section.
    auto entryEnd = [&](size_t from) {
        size_t slash = SearchText(trailer, "/", from);
        size_t close = SearchText(trailer, ">>", from);
        if (slash != kNotFound && (close == kNotFound || slash < close))
            return slash;
        return close == kNotFound ? trailer.size() : close;
    };
    size_t dict = SearchText(trailer, "<<");
    if (dict == kNotFound)
        return Fail("the trailer has no dictionary");
    size_t at = FindDictKey(trailer, dict, "/XRefStm", nullptr);
    // An /XRefStm entry is cut down to a single space.
    if (at != kNotFound)
        trailer.replace(at, entryEnd(at + 1) - at, " ");
    at = FindDictKey(trailer, dict, "/Size", nullptr);
    if (at == kNotFound)
        return Fail("the trailer has no /Size");
    // /Size becomes size_, one more than the highest new number: 56 when that is 55.
    trailer.replace(at, entryEnd(at + 1) - at, Format("/Size %w", {size_}));
    at = FindDictKey(trailer, dict, "/Prev", nullptr);
    const std::string prev = Format("/Prev %w", {static_cast<long long>(start)});
    if (at != kNotFound) {
        trailer.replace(at, entryEnd(at + 1) - at, prev);
    } else {
        size_t slash = SearchText(trailer, "/", dict + 2);
        if (slash == kNotFound)
            return Fail("the trailer is empty");
        // Without /Prev, the text between "<<" and the first key becomes the /Prev entry: "<<
        // /Size 56" becomes "<</Prev 500/Size 56".
        trailer.replace(dict + 2, slash - dict - 2, prev);
    }
    size_t cut = SearchLast(trailer, "startxref");
    if (cut == kNotFound)
        return Fail("no startxref after the trailer");
    // The old startxref and its number are dropped; a new one pointing at this table follows the
    // trailer.
    trailer.resize(cut);
    Put(table);
    Put(trailer);
    Put(Format("startxref\n%w\n", {static_cast<long long>(xrefAt)}) + "%%EOF\n");
    return kSealWritten;
}

int Writer::WriteXrefStream()
{
    const size_t start = where_.startXref;
    // The old stream's span must start at startXref and lie inside the base.
    if (start >= base_.size() || where_.xrefStreamLength == 0 || where_.xrefStreamLength > base_.size() - start)
        return Fail("the last cross-reference stream cannot be read");
    std::string_view old = baseText_.substr(start, where_.xrefStreamLength);
    int oldNumber = 0, oldGeneration = 0;
    if (!ReadObjectHeader(old, &oldNumber, &oldGeneration, nullptr) || SearchText(old, "/XRef") == kNotFound)
        return Fail("the last cross-reference stream is not where the file says");
    if (SearchText(old, "/Encrypt") != kNotFound)
        return kSealWriteEncrypted;
    // The new stream is compressed only when the old one names /FlateDecode.
    const bool flate = SearchText(old, "/FlateDecode") != kNotFound;

    const long long number = ++last_;
    ++size_;
    // Begun before its entries are built, the stream object is in objects_ and lists itself.
    BeginObject(static_cast<int>(number));
    const size_t headerAt = Offset();
    // Each entry is type 1, a four-byte big-endian offset, and two generation bytes only when some
    // object had a non-zero generation: 0x12345 is stored as 00 01 23 45.
    const int fieldSize = anyGeneration_ ? 7 : 5;
    std::string entries;
    std::string index;
    for (const ObjectEntry& object : objects_) {
        entries.push_back(1);
        for (int shift = 24; shift >= 0; shift -= 8)
            entries.push_back(static_cast<char>((object.offset >> shift) & 0xFF));
        if (fieldSize == 7) {
            entries.push_back(static_cast<char>((object.generation >> 8) & 0xFF));
            entries.push_back(static_cast<char>(object.generation & 0xFF));
        }
        // /Index pairs each number with a count of 1, in the order of the entries.
        index += Format(" %w 1", {object.number});
    }
    if (flate) {
        std::string packed;
        if (!Deflate(entries, packed))
            return Fail("compressing the cross-reference stream failed");
        entries.swap(packed);
    }
    std::string header = Format(flate ? "%w 0 obj<</Filter/FlateDecode/Prev %w/Root %w 0 R/Size %w/Type/XRef"
                                      : "%w 0 obj<</Prev %w/Root %w 0 R/Size %w/Type/XRef",
                                {number, static_cast<long long>(start), where_.catalog.number, size_});
    header += fieldSize == 7 ? "/W [1 4 2]" : "/W [1 4 0]";
    // where_.trailerCarry is copied into the dictionary as is.
    header += where_.trailerCarry;
    header += Format("/Length %w", {static_cast<long long>(entries.size())}) + "/Index[" + index + "]>>\nstream\n";
    Put(header);
    Put(entries);
    Put("\nendstream\nendobj\n");
    // startxref points at the stream's header, recorded before its bytes were put.
    Put(Format("\r\nstartxref\r\n%w\r\n", {static_cast<long long>(headerAt)}) + "%%EOF\r\n");
    return kSealWritten;
}

int Writer::Run(const SealRecord& seal, const std::string& fieldName, SealSigner& signer, PdfSealWriteOutput& out)
{
    // The password is read no further than its array; an empty one means none was set.
    const size_t passwordLength = strnlen(seal.password, sizeof(seal.password));
    if (passwordLength == 0)
        return kSealWriteNoPassword;
    if (passwordLength < 6 || passwordLength > 32)
        return Fail("the seal password must have 6 to 32 characters");
    // Encryption is refused when the location says so or when /Encrypt appears from
    // EncryptWindowStart to the end of the base.
    size_t tail = EncryptWindowStart(base_.size());
    if (where_.encrypted || SearchText(baseText_, "/Encrypt", tail) != kNotFound)
        return kSealWriteEncrypted;
    if (!seal.image.IsValid())
        return Fail("the seal has no image");
    if (!SealSourceWord(seal.source))
        return Fail("the seal's source cannot be stored");
    if (where_.catalog.number <= 0 || where_.pageObject.number <= 0 || size_ <= 0)
        return Fail("the catalog or the page was not located");

    std::string passwordDigest = SealPasswordDigestText(seal.password);
    if (passwordDigest.empty())
        return Fail("the password digest failed");

    // A base that does not end a line would swallow the first object into
    // its last comment ("%%EOF"): start the update on a line of its own.
    if (!base_.empty() && base_.back() != '\n' && base_.back() != '\r')
        Put("\n");
    if (!WriteObjects(seal, fieldName, passwordDigest))
        return Fail("compressing the seal objects failed");
    if (!RewriteForm())
        return Fail("the form's field list cannot be extended");
    if (!RewritePage())
        return Fail("the page's annotation list cannot be extended");
    // The new section matches the kind of the base's last cross-reference section.
    int result = where_.lastXrefKind == PdfXrefKind::Table ? WriteXrefTable() : WriteXrefStream();
    if (result != kSealWritten)
        return result;

    // Complete the byte range: L2 runs from just past ">" to the end, and
    // its digits and the padding keep the length.
    const size_t total = Offset();
    // The 23 bytes at lengthAt_ become digits, ']' and spaces: 12345 gives "12345]" and 17 spaces,
    // so no later byte moves and each recorded offset holds.
    const size_t second = contentsAt_ + kSealContentsSpan;
    const std::string digits = std::to_string(total - second);
    // More than 22 digits would not fit beside the ']' in the 23 reserved bytes.
    if (digits.size() > 22)
        return Fail("the file is too large");
    const std::string filled = digits + "]" + std::string(22 - digits.size(), ' ');
    text_.replace(lengthAt_, filled.size(), filled);

    // The result is the base followed by the update; text_ is released at once.
    out.bytes.clear();
    out.bytes.reserve(total);
    out.bytes.assign(base_.begin(), base_.end());
    out.bytes.insert(out.bytes.end(), text_.begin(), text_.end());
    text_.clear();
    text_.shrink_to_fit();

    out.range.firstLength = contentsAt_;
    out.range.secondOffset = second;
    out.range.secondLength = total - second;
    // The digest covers [0, contentsAt_) and [second, total), leaving out the hex string that
    // still holds zeros.
    if (!DigestByteRange(out.bytes.data(), out.bytes.size(), out.range, out.digest)) {
        out.bytes.clear();
        return Fail("the digest of the signed bytes failed");
    }
    uint8_t digest[20];
    memcpy(digest, out.digest.data(), sizeof(digest));
    std::vector<uint8_t> der;
    // The signer receives the 20-byte digest; an empty signature counts as failure and drops the
    // output.
    if (!signer.Sign(digest, der) || der.empty()) {
        out.bytes.clear();
        return kSealWriteSigningFailed;
    }
    if (der.size() > kMaxSealSignatureBytes) {
        out.bytes.clear();
        return Fail("the signature does not fit the space reserved for it");
    }
    std::string hex = HexEncode(der.data(), der.size());
    // The hex is written one byte past '<' only after the digest is taken; bytes it does not reach
    // stay zeros, so no length or offset changes.
    memcpy(out.bytes.data() + contentsAt_ + 1, hex.data(), hex.size());
    // The signature dictionary was numbered right after the widget; its offset is looked up in
    // objects_.
    out.signatureObjectNumber = objects_.empty() ? 0 : static_cast<int>(widget_ + 1);
    for (const ObjectEntry& object : objects_)
        if (object.number == widget_ + 1)
            out.signatureObjectOffset = object.offset;
    return kSealWritten;
}

} // namespace

std::string SealPasswordDigestText(const char* password)
{
    // Hex of the SHA-1 of the whole password; empty for a null password or a failed digest, which
    // Run treats as an error.
    uint8_t digest[kSha1Size];
    if (!password || !Sha1(password, strlen(password), digest))
        return std::string();
    return HexEncode(digest, sizeof(digest));
}

int WritePdfSeal(const std::vector<uint8_t>& base, const PdfSealLocation& where, const SealRecord& seal,
                 const std::string& fieldName, SealSigner& signer, PdfSealWriteOutput& out)
{
    // out is reset first; on failure its bytes are cleared and failure comes from the writer's
    // message or, without one, from the result code.
    out = PdfSealWriteOutput();
    Writer writer(base, where);
    int result = writer.Run(seal, fieldName, signer, out);
    if (result != kSealWritten) {
        out.bytes.clear();
        out.failure = writer.Failure();
        if (out.failure.empty())
            out.failure = result == kSealWriteEncrypted      ? "the document is encrypted"
                          : result == kSealWriteNoPassword    ? "no seal password"
                          : result == kSealWriteSigningFailed ? "signing failed"
                                                              : "the seal could not be written";
    }
    return result;
}
