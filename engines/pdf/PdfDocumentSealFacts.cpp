// What PdfDocument locates for the seal code through the library, handed
// over as plain data (seals/PdfSealFacts.h): the seals of the file with
// their pages, rectangles and information texts, the objects an update that
// adds a seal must know (catalog, form, page, the last cross-reference
// section), their spans in the file, and the dictionaries of objects kept in
// object streams.  Library calls are made under the document's lock.
#include "engines/pdf/PdfDocument.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "seals/PdfSealAnalysis.h"

namespace {

bool FindBytes(const unsigned char* data, size_t size, const char* what, size_t from, size_t* at)
{
    size_t n = strlen(what);
    if (n == 0 || size < n)
        return false;
    for (size_t i = from; i + n <= size; ++i)
        if (data[i] == static_cast<unsigned char>(what[0]) && memcmp(data + i, what, n) == 0) {
            *at = i;
            return true;
        }
    return false;
}

// The number of the object that holds a page's dictionary; 0 when the page
// cannot be looked up.  Under the document's lock.
int PageObjectNumber(fz_context* ctx, pdf_document* doc, int page)
{
    int number = 0;
    fz_var(number);
    fz_try(ctx)
    {
        pdf_obj* pageObject = pdf_lookup_page_obj(ctx, doc, page);
        number = pdf_is_indirect(ctx, pageObject) ? pdf_to_num(ctx, pageObject) : pdf_obj_parent_num(ctx, pageObject);
    }
    fz_catch(ctx)
    {
        number = 0;
    }
    return number;
}

} // namespace

unsigned PdfDocument::ObjectTextLength(unsigned offset) const
{
    size_t at = 0;
    if (offset >= fileBytes_.size() || !FindBytes(fileBytes_.data(), fileBytes_.size(), "endobj", offset, &at))
        return 0;
    return static_cast<unsigned>(at + 6 - offset);
}

bool PdfDocument::GetObjectSpan(int number, PdfObjectSpan* out)
{
    if (!doc_ || !out)
        return false;
    *out = PdfObjectSpan();
    out->number = number;
    bool found = false;
    {
        Lock lock(&lock_);
        fz_var(found);
        fz_try(ctx_)
        {
            if (number > 0 && number < pdf_xref_len(ctx_, doc_)) {
                pdf_xref_entry* entry = pdf_get_xref_entry(ctx_, doc_, number);
                if (entry && entry->type == 'n' && entry->ofs >= 0 &&
                    static_cast<uint64_t>(entry->ofs) < fileBytes_.size()) {
                    out->offset = static_cast<unsigned>(entry->ofs);
                    found = true;
                } else if (entry && entry->type == 'o') {
                    out->inObjectStream = true;
                    found = true;
                }
            }
        }
        fz_catch(ctx_)
        {
            found = false;
        }
    }
    if (found && !out->inObjectStream)
        out->length = ObjectTextLength(out->offset);
    return found;
}

bool PdfDocument::LocateForSeal(int page, PdfSealLocation* out)
{
    if (!doc_) {
        lastError_ = kPdfErrorNoDocument;
        return false;
    }
    if (!IsValidPage(page)) {
        lastError_ = kPdfErrorPageRange;
        return false;
    }
    if (!out)
        return false;
    *out = PdfSealLocation();
    out->page = page;

    int catalog = 0;
    int form = 0;
    int pageObject = 0;
    bool ok = false;
    {
        Lock lock(&lock_);
        fz_var(ok);
        fz_var(catalog);
        fz_var(form);
        fz_var(pageObject);
        fz_try(ctx_)
        {
            pdf_obj* trailer = pdf_trailer(ctx_, doc_);
            out->trailerSize = pdf_dict_get_int(ctx_, trailer, PDF_NAME(Size));
            out->xrefLength = pdf_xref_len(ctx_, doc_);
            out->encrypted = doc_->crypt != nullptr || pdf_dict_get(ctx_, trailer, PDF_NAME(Encrypt)) != nullptr;
            pdf_obj* root = pdf_dict_get(ctx_, trailer, PDF_NAME(Root));
            catalog = pdf_to_num(ctx_, root);
            pdf_obj* acroForm = pdf_dict_get(ctx_, pdf_resolve_indirect(ctx_, root), PDF_NAME(AcroForm));
            if (!acroForm)
                out->formLocation = PdfFormLocation::Absent;
            else if (pdf_is_indirect(ctx_, acroForm)) {
                form = pdf_to_num(ctx_, acroForm);
                out->formLocation = PdfFormLocation::Indirect;
            } else
                out->formLocation = PdfFormLocation::Direct;
            if (acroForm) {
                pdf_obj* fields = pdf_dict_get(ctx_, acroForm, PDF_NAME(Fields));
                if (pdf_is_indirect(ctx_, fields)) {
                    out->fieldsIsReference = true;
                    out->fieldsElements = ArrayElementsText(fields);
                }
            }
            // The page dictionary as loaded is not a reference: ask for the
            // number of the object that holds it.
            pdf_obj* pageDict = pdf_lookup_page_obj(ctx_, doc_, page);
            pageObject = pdf_is_indirect(ctx_, pageDict) ? pdf_to_num(ctx_, pageDict)
                                                          : pdf_obj_parent_num(ctx_, pageDict);
            pdf_obj* annots = pdf_dict_get(ctx_, pageDict, PDF_NAME(Annots));
            if (pdf_is_indirect(ctx_, annots)) {
                out->annotsIsReference = true;
                out->annotsElements = ArrayElementsText(annots);
            }
            // What a new cross-reference stream carries on from the trailer.
            for (pdf_obj* key : {PDF_NAME(Info), PDF_NAME(ID)}) {
                pdf_obj* value = pdf_dict_get(ctx_, trailer, key);
                if (value)
                    out->trailerCarry += "/" + std::string(pdf_to_name(ctx_, key)) + " " + ObjectText(value);
            }
            out->startXref = doc_->startxref > 0 ? static_cast<unsigned>(doc_->startxref) : 0;
            ok = true;
        }
        fz_catch(ctx_)
        {
            ok = false;
        }
    }
    if (!ok || !GetObjectSpan(catalog, &out->catalog) || !GetObjectSpan(pageObject, &out->pageObject)) {
        lastError_ = kPdfErrorLoad;
        return false;
    }
    // Objects kept in object streams have no text of their own in the file:
    // the writer gets their dictionaries.
    if ((out->catalog.inObjectStream && !ReadObjectStreamDictionary(catalog, &out->catalogText)) ||
        (out->pageObject.inObjectStream && !ReadObjectStreamDictionary(pageObject, &out->pageText))) {
        lastError_ = kPdfErrorOther;
        return false;
    }
    if (out->formLocation == PdfFormLocation::Indirect) {
        if (!GetObjectSpan(form, &out->form)) {
            lastError_ = kPdfErrorLoad;
            return false;
        }
        if (out->form.inObjectStream) {
            out->formLocation = PdfFormLocation::InObjectStream;
            if (!ReadObjectStreamDictionary(form, &out->formText)) {
                lastError_ = kPdfErrorOther;
                return false;
            }
        }
    }
    if (out->startXref < fileBytes_.size() && isdigit(fileBytes_[out->startXref])) {
        out->lastXrefKind = PdfXrefKind::Stream;
        out->xrefStreamLength = ObjectTextLength(out->startXref);
    } else {
        out->lastXrefKind = PdfXrefKind::Table;
    }
    return true;
}

// An object as PDF text (references as "N G R").  Called under the lock,
// inside a library try block.
std::string PdfDocument::ObjectText(pdf_obj* obj)
{
    size_t length = 0;
    char* text = pdf_sprint_obj(ctx_, nullptr, 0, &length, obj, 1, 1);
    std::string out(text, length);
    fz_free(ctx_, text);
    return out;
}

// The elements of the array an indirect reference leads to, as PDF text
// separated by spaces; empty when it is no array.
std::string PdfDocument::ArrayElementsText(pdf_obj* array)
{
    std::string out;
    int n = pdf_array_len(ctx_, array);
    for (int i = 0; i < n; ++i) {
        if (!out.empty())
            out += " ";
        out += ObjectText(pdf_array_get(ctx_, array, i));
    }
    return out;
}

// Copies the text of an object kept in an object stream: the stream's /N
// pairs (number, offset) are read until the object's number, then its text
// from /First plus the offset, from the first "<" to the ">" that balances it.
bool PdfDocument::ReadObjectStreamDictionary(int number, std::string* text)
{
    Lock lock(&lock_);
    fz_buffer* data = nullptr;
    fz_stream* lexed = nullptr;
    pdf_lexbuf buffer;
    pdf_lexbuf_init(ctx_, &buffer, PDF_LEXBUF_SMALL);
    bool ok = false;
    fz_var(data);
    fz_var(lexed);
    fz_var(ok);
    fz_try(ctx_)
    {
        pdf_xref_entry* entry = pdf_get_xref_entry(ctx_, doc_, number);
        if (!entry || entry->type != 'o')
            fz_throw(ctx_, FZ_ERROR_GENERIC, "not in an object stream");
        int streamNumber = static_cast<int>(entry->ofs);
        pdf_obj* streamObject = pdf_load_object(ctx_, doc_, streamNumber);
        int count = pdf_dict_get_int(ctx_, streamObject, PDF_NAME(N));
        int first = pdf_dict_get_int(ctx_, streamObject, PDF_NAME(First));
        pdf_drop_obj(ctx_, streamObject);
        data = pdf_load_stream_number(ctx_, doc_, streamNumber);
        lexed = fz_open_buffer(ctx_, data);
        long long at = -1;
        for (int i = 0; i < count; ++i) {
            if (pdf_lex(ctx_, lexed, &buffer) != PDF_TOK_INT)
                fz_throw(ctx_, FZ_ERROR_SYNTAX, "bad object stream");
            int n = buffer.i;
            if (pdf_lex(ctx_, lexed, &buffer) != PDF_TOK_INT)
                fz_throw(ctx_, FZ_ERROR_SYNTAX, "bad object stream");
            if (n == number) {
                at = static_cast<long long>(first) + buffer.i;
                break;
            }
        }
        unsigned char* bytes = nullptr;
        size_t size = fz_buffer_storage(ctx_, data, &bytes);
        if (at < 0 || static_cast<size_t>(at) >= size)
            fz_throw(ctx_, FZ_ERROR_SYNTAX, "object not in its stream");
        size_t start = static_cast<size_t>(at);
        while (start < size && bytes[start] != '<')
            ++start;
        int depth = 0;
        size_t end = start;
        for (; end < size; ++end) {
            if (bytes[end] == '<')
                ++depth;
            else if (bytes[end] == '>' && --depth == 0)
                break;
        }
        if (start >= size || end >= size)
            fz_throw(ctx_, FZ_ERROR_SYNTAX, "unbalanced dictionary");
        text->assign(reinterpret_cast<const char*>(bytes) + start, end - start + 1);
        ok = true;
    }
    fz_always(ctx_)
    {
        fz_drop_stream(ctx_, lexed);
        fz_drop_buffer(ctx_, data);
        pdf_lexbuf_fin(ctx_, &buffer);
    }
    fz_catch(ctx_)
    {
        ok = false;
    }
    return ok;
}

// Finds the seals: every signature dictionary of the bytes that carries
// "ZELOINFO" (seals/PdfSealAnalysis.h), with the page, rectangle and
// information text of its signed revision, so that a seal neither
// disappears when the library repairs the file or a later update drops it
// from its page, nor shows what a later update wrote.  The signature
// widgets the library finds on the pages give the page where the signed
// widget names none the library knows, and seals whose dictionary the scan
// does not read are listed from them as before (their verification fails).
std::vector<PdfSealField> PdfDocument::FindSealFields()
{
    std::vector<PdfSealField> reached;
    std::vector<int> pageObjects(static_cast<size_t>(pageCount_), 0);
    {
        Lock lock(&lock_);
        for (int page = 0; page < pageCount_; ++page)
            if (!FindSealFieldsOnPage(page, reached))
                break; // a page that cannot be read: the bytes still tell its seals
        for (int page = 0; page < pageCount_; ++page)
            pageObjects[static_cast<size_t>(page)] = PageObjectNumber(ctx_, doc_, page);
    }
    for (PdfSealField& field : reached)
        field.length = ObjectTextLength(field.offset);

    std::vector<PdfSealField> found;
    std::vector<size_t> order; // the library's annotation order, for sorting
    PdfSealScan scan(fileBytes_.data(), fileBytes_.size());
    for (const SealDefinition& definition : scan.FindSeals()) {
        SealBinding binding = scan.Bind(definition);
        PdfSealField field;
        field.offset = static_cast<unsigned>(definition.offset);
        field.length = static_cast<unsigned>(definition.length);
        field.objectNumber = definition.number;
        field.zeloInfo = binding.zeloInfo;
        if (binding.hasRect)
            field.rect = binding.rect;
        for (int page = 0; page < pageCount_ && binding.pageObjectNumber > 0; ++page)
            if (pageObjects[static_cast<size_t>(page)] == binding.pageObjectNumber) {
                field.page = page;
                break;
            }
        size_t place = reached.size();
        for (size_t i = 0; i < reached.size(); ++i)
            if (reached[i].objectNumber == definition.number) {
                if (field.page < 0)
                    field.page = reached[i].page;
                if (!binding.hasRect)
                    field.rect = reached[i].rect;
                place = std::min(place, i);
            }
        found.push_back(field);
        order.push_back(place);
    }
    for (size_t i = 0; i < reached.size(); ++i) {
        bool known = false;
        for (const PdfSealField& field : found)
            known = known || field.objectNumber == reached[i].objectNumber;
        if (!known) {
            found.push_back(reached[i]);
            order.push_back(i);
        }
    }
    // Page order, within a page the library's annotation order, then file
    // order; seals on no known page last.
    std::vector<size_t> sorted(found.size());
    for (size_t i = 0; i < sorted.size(); ++i)
        sorted[i] = i;
    std::stable_sort(sorted.begin(), sorted.end(), [&](size_t a, size_t b) {
        const PdfSealField& x = found[a];
        const PdfSealField& y = found[b];
        unsigned px = static_cast<unsigned>(x.page), py = static_cast<unsigned>(y.page); // -1 last
        if (px != py)
            return px < py;
        if (order[a] != order[b])
            return order[a] < order[b];
        return x.offset < y.offset;
    });
    std::vector<PdfSealField> fields;
    for (size_t i : sorted)
        fields.push_back(found[i]);
    return fields;
}

bool PdfDocument::FindSealFieldsOnPage(int page, std::vector<PdfSealField>& found)
{
    bool ok = false;
    fz_var(ok);
    fz_try(ctx_)
    {
        pdf_obj* pageObject = pdf_lookup_page_obj(ctx_, doc_, page);
        pdf_obj* annots = pdf_dict_get(ctx_, pageObject, PDF_NAME(Annots));
        int n = pdf_array_len(ctx_, annots);
        int xrefLength = pdf_xref_len(ctx_, doc_);
        for (int i = 0; i < n; ++i) {
            pdf_obj* annot = pdf_array_get(ctx_, annots, i);
            pdf_obj* value = pdf_dict_get(ctx_, annot, PDF_NAME(V));
            if (!pdf_is_indirect(ctx_, value))
                continue;
            int number = pdf_to_num(ctx_, value);
            if (number <= 0 || number >= xrefLength || !pdf_is_dict(ctx_, value))
                continue;
            // A signature field, or a field whose value is a signature: a
            // seal whose field type was damaged is still checked.
            if (!pdf_name_eq(ctx_, pdf_dict_get(ctx_, annot, PDF_NAME(FT)), PDF_NAME(Sig)) &&
                !pdf_name_eq(ctx_, pdf_dict_get(ctx_, value, PDF_NAME(Type)), PDF_NAME(Sig)))
                continue;
            // Ours when the value holds one of the seal keys: a seal whose
            // information text was damaged is still listed (and fails its
            // verification) rather than shown unchecked.
            pdf_obj* info = pdf_dict_gets(ctx_, value, "ZELOINFO");
            bool seal = pdf_is_string(ctx_, info);
            for (const char* key : {"ZELODEL", "ZELOPRINTMODE", "SignP"})
                seal = seal || pdf_dict_gets(ctx_, value, key) != nullptr;
            pdf_obj* rect = pdf_dict_get(ctx_, annot, PDF_NAME(Rect));
            if (!seal || !pdf_is_array(ctx_, rect))
                continue;
            pdf_xref_entry* entry = pdf_get_xref_entry(ctx_, doc_, number);
            if (!entry || entry->type != 'n' || entry->ofs < 0 ||
                static_cast<uint64_t>(entry->ofs) >= fileBytes_.size())
                continue; // no usable file offset (for example inside an object stream)
            PdfSealField field;
            field.page = page;
            field.objectNumber = number;
            field.rect.left = TruncatePdfNumber(pdf_array_get_real(ctx_, rect, 0));
            field.rect.top = TruncatePdfNumber(pdf_array_get_real(ctx_, rect, 1));
            field.rect.right = TruncatePdfNumber(pdf_array_get_real(ctx_, rect, 2));
            field.rect.bottom = TruncatePdfNumber(pdf_array_get_real(ctx_, rect, 3));
            field.offset = static_cast<unsigned>(entry->ofs);
            if (pdf_is_string(ctx_, info))
                field.zeloInfo.assign(pdf_to_str_buf(ctx_, info), pdf_to_str_len(ctx_, info));
            found.push_back(field);
        }
        ok = true;
    }
    fz_catch(ctx_)
    {
        ok = false;
    }
    return ok;
}
