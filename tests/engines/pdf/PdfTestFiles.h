// PDF documents made at test time.
//
// PdfBuilder makes documents with the PDF library's writer: pages with a
// MediaBox, a Rotate and a content stream whose resources hold /F1
// (Helvetica) and, when asked, /F2 (a CJK TrueType font from the
// fonts-wqy-microhei package, embedded whole as a CID font with a
// ToUnicode map); objects, catalog entries, annotations and the information
// dictionary written as PDF text; and user/owner password encryption.
// In PDF text, {Pn} stands for a reference to page n and {On} for one to
// extra object n.
//
// RawPdf writes files byte by byte, for cross-reference streams, object
// streams and damaged files.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engines/pdf/MuPdf.h"

namespace pdftest {

// Build opens face 0 of this collection only when a spec asks for `cjk`, and CjkText opens it on
// first use; if the file is absent, CjkText returns an empty string and Build fails with "no CJK
// font".
inline const char* CjkFontPath()
{
    return "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
}

struct PageSpec {
    // x0 y0 x1 y1 in points, passed in this order to fz_make_rect; the default is a 612 by 792
    // page.
    float box[4] = {0, 0, 612, 792};
    int rotate = 0;
    std::string content;
    std::string annots; // the elements of the /Annots array, PDF text
};

struct DocSpec {
    std::vector<PageSpec> pages;
    std::vector<std::string> objects; // extra objects, PDF text
    std::string catalog;              // extra catalog entries, PDF text ("/Outlines {O0}")
    std::string info;                 // the information dictionary, PDF text
    bool cjk = false;                 // give the pages the /F2 CJK font
    std::string userPassword;
    std::string ownerPassword;
    // Read only when either password is set, and then passed unchanged as the write options'
    // permissions.
    int permissions = -1;             // with a password: the /P value
};

// PDF string literal with ( ) \ escaped.
inline std::string PdfLiteral(const std::string& text)
{
    // Only the three delimiters are escaped; other bytes, newlines and non-ASCII included, pass as
    // they are. For example, "a(b" becomes "(a\(b)".
    std::string out = "(";
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out + ")";
}

// A line of Latin text in Helvetica.
inline std::string LatinText(float size, float x, float y, const std::string& text)
{
    char head[128];
    // %g drops trailing zeros, so LatinText(14, 72, 720, "Hi") gives "BT /F1 14 Tf 72 720 Td (Hi)
    // Tj ET\n".
    snprintf(head, sizeof(head), "BT /F1 %g Tf %g %g Td ", size, x, y);
    return std::string(head) + PdfLiteral(text) + " Tj ET\n";
}

class PdfBuilder {
public:
    // The context lives as long as the builder and may be null; Build then returns empty bytes
    // without setting Error().
    PdfBuilder() { ctx_ = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT); }
    ~PdfBuilder()
    {
        if (ctx_) {
            fz_drop_font(ctx_, cjkFont_);
            fz_drop_context(ctx_);
        }
    }

    // A line of text in the CJK font: the text's glyph ids as hexadecimal.
    std::string CjkText(float size, float x, float y, const std::u16string& text)
    {
        // Each char16_t is looked up on its own, so a surrogate pair becomes two glyph lookups,
        // and each glyph id is written as four hex digits.
        if (!LoadCjkFont())
            return std::string();
        char head[128];
        snprintf(head, sizeof(head), "BT /F2 %g Tf %g %g Td <", size, x, y);
        std::string out = head;
        for (char16_t c : text) {
            int gid = fz_encode_character(ctx_, cjkFont_, c);
            char hex[8];
            snprintf(hex, sizeof(hex), "%04X", gid);
            out += hex;
        }
        return out + "> Tj ET\n";
    }

    // The document as file bytes; empty on failure (message in Error()).
    std::vector<unsigned char> Build(const DocSpec& spec)
    {
        std::vector<unsigned char> bytes;
        if (!ctx_)
            return bytes;
        pdf_document* doc = nullptr;
        fz_buffer* out = nullptr;
        fz_output* output = nullptr;
        // These locals are assigned inside fz_try, so they are marked to keep their values when an
        // error jumps to fz_always and fz_catch.
        fz_var(doc);
        fz_var(out);
        fz_var(output);
        fz_try(ctx_)
        {
            doc = pdf_create_document(ctx_);
            // One font dictionary is put into every page's resources; it is released only after
            // the page loop, once every page holds it.
            pdf_obj* fonts = pdf_new_dict(ctx_, doc, 2);
            fz_font* helvetica = fz_new_base14_font(ctx_, "Helvetica");
            pdf_obj* f1 = pdf_add_simple_font(ctx_, doc, helvetica, PDF_SIMPLE_ENCODING_LATIN);
            fz_drop_font(ctx_, helvetica);
            pdf_dict_puts_drop(ctx_, fonts, "F1", f1);
            if (spec.cjk) {
                if (!LoadCjkFont())
                    fz_throw(ctx_, FZ_ERROR_GENERIC, "no CJK font");
                pdf_dict_puts_drop(ctx_, fonts, "F2", pdf_add_cid_font(ctx_, doc, cjkFont_));
            }
            // Reserve the extra objects' numbers so that pages can refer to them.
            std::vector<int> objectNumbers;
            // Object numbers are taken before any object is parsed, so objects, annotations and
            // catalog entries can refer to extra objects by {On} in any order.
            for (size_t i = 0; i < spec.objects.size(); ++i)
                objectNumbers.push_back(pdf_create_object(ctx_, doc));

            std::vector<int> pageNumbers;
            for (const PageSpec& page : spec.pages) {
                pdf_obj* resources = pdf_new_dict(ctx_, doc, 1);
                pdf_dict_put(ctx_, resources, PDF_NAME(Font), fonts);
                fz_buffer* content = fz_new_buffer_from_copied_data(
                    ctx_, reinterpret_cast<const unsigned char*>(page.content.data()), page.content.size());
                fz_rect box = fz_make_rect(page.box[0], page.box[1], page.box[2], page.box[3]);
                pdf_obj* pageObject = pdf_add_page(ctx_, doc, box, page.rotate, resources, content);
                fz_drop_buffer(ctx_, content);
                pdf_drop_obj(ctx_, resources);
                // Inserting at -1 appends, so page n of spec.pages is page n of the file and
                // pageNumbers[n] is what {Pn} resolves to.
                pdf_insert_page(ctx_, doc, -1, pageObject);
                pageNumbers.push_back(pdf_to_num(ctx_, pageObject));
                pdf_drop_obj(ctx_, pageObject);
            }
            pdf_drop_obj(ctx_, fonts);

            // The extra objects are parsed only after the pages exist, so their {Pn} references
            // resolve; each fills the number reserved for it above.
            for (size_t i = 0; i < spec.objects.size(); ++i) {
                pdf_obj* obj = Parse(doc, Substitute(spec.objects[i], pageNumbers, objectNumbers));
                pdf_update_object(ctx_, doc, objectNumbers[i], obj);
                pdf_drop_obj(ctx_, obj);
            }
            for (size_t i = 0; i < spec.pages.size(); ++i) {
                // Pages without annotation text get no /Annots; otherwise the parsed array is set
                // as the page's /Annots.
                if (spec.pages[i].annots.empty())
                    continue;
                pdf_obj* annots =
                    Parse(doc, "[" + Substitute(spec.pages[i].annots, pageNumbers, objectNumbers) + "]");
                pdf_obj* pageObject = pdf_lookup_page_obj(ctx_, doc, static_cast<int>(i));
                pdf_dict_put_drop(ctx_, pageObject, PDF_NAME(Annots), annots);
            }
            pdf_obj* root = pdf_dict_get(ctx_, pdf_trailer(ctx_, doc), PDF_NAME(Root));
            if (!spec.catalog.empty()) {
                pdf_obj* extra = Parse(doc, "<<" + Substitute(spec.catalog, pageNumbers, objectNumbers) + ">>");
                // Each parsed key is copied into the catalog and overrides an existing entry of
                // that name; "/Outlines {O0}" becomes "/Outlines 5 0 R" when extra object 0 was
                // given number 5.
                for (int i = 0; i < pdf_dict_len(ctx_, extra); ++i)
                    pdf_dict_put(ctx_, root, pdf_dict_get_key(ctx_, extra, i), pdf_dict_get_val(ctx_, extra, i));
                pdf_drop_obj(ctx_, extra);
            }
            if (!spec.info.empty()) {
                pdf_obj* info = Parse(doc, Substitute(spec.info, pageNumbers, objectNumbers));
                // The dictionary is added as an indirect object, and the trailer's /Info refers to
                // it.
                pdf_dict_put_drop(ctx_, pdf_trailer(ctx_, doc), PDF_NAME(Info), pdf_add_object(ctx_, doc, info));
                pdf_drop_obj(ctx_, info);
            }

            pdf_write_options options = pdf_default_write_options;
            // Either password alone turns on AES-128 encryption; snprintf cuts a password longer
            // than the option buffer.
            if (!spec.userPassword.empty() || !spec.ownerPassword.empty()) {
                options.do_encrypt = PDF_ENCRYPT_AES_128;
                options.permissions = spec.permissions;
                snprintf(options.upwd_utf8, sizeof(options.upwd_utf8), "%s", spec.userPassword.c_str());
                snprintf(options.opwd_utf8, sizeof(options.opwd_utf8), "%s", spec.ownerPassword.c_str());
            }
            options.do_compress_fonts = 1;
            out = fz_new_buffer(ctx_, 4096);
            output = fz_new_output_with_buffer(ctx_, out);
            pdf_write_document(ctx_, doc, output, &options);
            fz_close_output(ctx_, output);
            unsigned char* data = nullptr;
            // The bytes are copied out here, because fz_always drops the buffer that owns them.
            size_t size = fz_buffer_storage(ctx_, out, &data);
            bytes.assign(data, data + size);
        }
        fz_always(ctx_)
        {
            fz_drop_output(ctx_, output);
            fz_drop_buffer(ctx_, out);
            pdf_drop_document(ctx_, doc);
        }
        fz_catch(ctx_)
        {
            // The library's message is kept for Error(), and the caller gets empty bytes.
            error_ = fz_caught_message(ctx_);
            bytes.clear();
        }
        return bytes;
    }

    const std::string& Error() const { return error_; }

private:
    bool LoadCjkFont()
    {
        // Only a loaded font is kept; after a failed load the next call tries the file again.
        if (cjkFont_)
            return true;
        fz_try(ctx_) { cjkFont_ = fz_new_font_from_file(ctx_, nullptr, CjkFontPath(), 0, 0); }
        fz_catch(ctx_) { cjkFont_ = nullptr; }
        return cjkFont_ != nullptr;
    }

    static std::string Substitute(const std::string& text, const std::vector<int>& pages,
                                  const std::vector<int>& objects)
    {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            // "{P1}" turns into "7 0 R" when page 1 is object 7; an index past the table gives "0
            // 0 R", and a brace not followed by P or O is copied as text.
            if (text[i] == '{' && i + 2 < text.size() && (text[i + 1] == 'P' || text[i + 1] == 'O')) {
                size_t close = text.find('}', i);
                if (close != std::string::npos) {
                    size_t n = std::stoul(text.substr(i + 2, close - i - 2));
                    const std::vector<int>& table = text[i + 1] == 'P' ? pages : objects;
                    out += std::to_string(n < table.size() ? table[n] : 0) + " 0 R";
                    i = close;
                    continue;
                }
            }
            out.push_back(text[i]);
        }
        return out;
    }

    pdf_obj* Parse(pdf_document* doc, const std::string& text)
    {
        // Parses one object from the text; the lexer buffer and stream are freed on both paths,
        // and an error goes on to the caller's fz_catch.
        fz_stream* stream = fz_open_memory(ctx_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        pdf_lexbuf buffer;
        pdf_lexbuf_init(ctx_, &buffer, PDF_LEXBUF_SMALL);
        pdf_obj* obj = nullptr;
        fz_try(ctx_) { obj = pdf_parse_stm_obj(ctx_, doc, stream, &buffer); }
        fz_always(ctx_)
        {
            pdf_lexbuf_fin(ctx_, &buffer);
            fz_drop_stream(ctx_, stream);
        }
        fz_catch(ctx_) { fz_rethrow(ctx_); }
        return obj;
    }

    // Stays null when context creation failed.
    fz_context* ctx_ = nullptr;
    fz_font* cjkFont_ = nullptr;
    std::string error_;
};

// A file written object by object.
class RawPdf {
public:
    // Bytes are appended in call order; the second header line is a comment of high bytes, which
    // marks the file as binary.
    explicit RawPdf(const std::string& header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n") : out_(header) {}

    size_t Object(int number, const std::string& body)
    {
        // Returns where "n 0 obj" starts; writing the same number again moves its cross-reference
        // offset to the later copy.
        size_t at = out_.size();
        offsets_[number] = at;
        out_ += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
        return at;
    }
    // An object stream holding the given objects (number, dictionary text).
    size_t ObjectStream(int number, const std::vector<std::pair<int, std::string>>& objects)
    {
        std::string head;
        std::string body;
        // With (5, "<<>>") and (6, "<<>>"), the head is "5 0 6 5 " and /First is 8, with offsets
        // counted from the first object. The recorded stream number and index become type-2
        // entries in FinishWithStream only; FinishWithTable lists such objects as free.
        for (size_t i = 0; i < objects.size(); ++i) {
            head += std::to_string(objects[i].first) + " " + std::to_string(body.size()) + " ";
            body += objects[i].second + "\n";
            inStream_[objects[i].first] = {number, static_cast<int>(i)};
        }
        std::string data = head + body;
        return Object(number, "<< /Type /ObjStm /N " + std::to_string(objects.size()) + " /First " +
                                  std::to_string(head.size()) + " /Length " + std::to_string(data.size()) +
                                  " >>\nstream\n" + data + "\nendstream");
    }
    void Raw(const std::string& text) { out_ += text; }
    size_t Size() const { return out_.size(); }

    // A cross-reference table and trailer; returns the startxref offset.
    size_t FinishWithTable(const std::string& trailerEntries)
    {
        // /Size is the highest object number plus one, and gaps become free entries: for objects
        // 1, 2 and 4 the size is 5 and entry 3 is free. Each entry is 20 bytes, and trailerEntries
        // are pasted into the trailer dictionary.
        int size = offsets_.empty() ? 1 : offsets_.rbegin()->first + 1;
        size_t xref = out_.size();
        out_ += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
        for (int i = 1; i < size; ++i) {
            char line[32];
            auto it = offsets_.find(i);
            if (it != offsets_.end())
                snprintf(line, sizeof(line), "%010zu 00000 n \n", it->second);
            else
                snprintf(line, sizeof(line), "0000000000 65535 f \n");
            out_ += line;
        }
        out_ += "trailer\n<< /Size " + std::to_string(size) + " " + trailerEntries + " >>\nstartxref\n" +
                std::to_string(xref) + "\n%%EOF\n";
        return xref;
    }

    // A cross-reference stream (object `number`) with /W [1 4 2]; returns
    // its offset.
    size_t FinishWithStream(int number, const std::string& trailerEntries)
    {
        size_t at = out_.size();
        // The stream records its own offset first, so its entry lists itself and its number counts
        // toward /Size.
        offsets_[number] = at;
        int size = 0;
        for (auto& o : offsets_)
            size = std::max(size, o.first + 1);
        for (auto& o : inStream_)
            size = std::max(size, o.first + 1);
        std::string entries;
        // Seven bytes per entry, matching /W [1 4 2]: the type, a 4-byte big-endian offset or
        // stream number, then a 2-byte generation or index. Offset 0x1234 gives 01 00 00 12 34 00
        // 00.
        auto put = [&](int type, unsigned long long a, unsigned b) {
            entries.push_back(static_cast<char>(type));
            for (int s = 24; s >= 0; s -= 8)
                entries.push_back(static_cast<char>((a >> s) & 0xFF));
            entries.push_back(static_cast<char>((b >> 8) & 0xFF));
            entries.push_back(static_cast<char>(b & 0xFF));
        };
        for (int i = 0; i < size; ++i) {
            if (offsets_.count(i))
                put(1, offsets_[i], 0);
            else if (inStream_.count(i))
                put(2, static_cast<unsigned>(inStream_[i].first), static_cast<unsigned>(inStream_[i].second));
            else
                put(0, 0, i == 0 ? 65535 : 0);
        }
        // The entries are written unfiltered, so /Length is their raw byte count, and startxref
        // points at this stream object.
        out_ += std::to_string(number) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) +
                " /W [1 4 2] /Length " + std::to_string(entries.size()) + " " + trailerEntries + " >>\nstream\n" +
                entries + "\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
        return at;
    }

    std::vector<unsigned char> Bytes() const { return std::vector<unsigned char>(out_.begin(), out_.end()); }

private:
    std::string out_;
    // Object number to byte offset, sorted, so the last entry is the highest number used.
    std::map<int, size_t> offsets_;
    // Object number to (object stream number, index within it).
    std::map<int, std::pair<int, int>> inStream_;
};

} // namespace pdftest
