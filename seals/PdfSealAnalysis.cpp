/*
 * Scans a PDF file's bytes for signature dictionaries that carry a /ZELOINFO entry, binds each one
 * to its signed byte ranges and its widget, and then walks the incremental updates appended after
 * the signed bytes to decide whether each one does nothing but add another such seal. A strict
 * tokenizer in the anonymous namespace turns PDF values into canonical text, so dictionaries and
 * arrays are compared as strings. ParseObject reads one "N G obj … endobj" definition, and
 * StreamData with Inflate decodes its stream. PdfSealScan::Index is built lazily through GetIndex;
 * it locates object headers and answers which definition, direct or inside an object stream, comes
 * before an offset. FindSeals yields definitions, Bind resolves one into a SealBinding, and
 * ChangesAfter (reached through Check) returns the first change it cannot accept.
 */
#include "seals/PdfSealAnalysis.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "seals/PdfSealText.h"

namespace {

// Bounds the mutual recursion of Canonical, DictEntries and ArrayElements; a value nested deeper
// than this fails to parse instead of recursing further.
constexpr int kMaxDepth = 64;
// 64u << 20 is 67,108,864 bytes; Inflate reports failure once its output grows past this.
constexpr size_t kMaxInflated = 64u << 20; // an object or cross-reference stream we read
// 2^40 is 1,099,511,627,776. ReadUnsigned stops as soon as a value exceeds it, so the next n * 10
// + 9 stays far below 2^64 and cannot wrap.
constexpr unsigned long long kMaxNumber = 1ull << 40;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Alternates between skipping white space and skipping a '%' comment up to its line end. Returns
// the first byte that is neither, or text.size().
size_t SkipWhiteAndComments(std::string_view text, size_t at)
{
    for (;;) {
        at = SkipPdfWhite(text, at);
        if (at >= text.size() || text[at] != '%')
            return at;
        while (at < text.size() && text[at] != '\n' && text[at] != '\r')
            ++at;
    }
}

// Reads plain decimal digits with no sign and moves *at only on success. For example, "12 0 R"
// read at 0 gives 12 and leaves *at at 2. It fails when there is no digit or the value exceeds
// kMaxNumber.
bool ReadUnsigned(std::string_view text, size_t* at, unsigned long long* value)
{
    size_t i = *at;
    if (i >= text.size() || !IsDigit(text[i]))
        return false;
    unsigned long long n = 0;
    while (i < text.size() && IsDigit(text[i])) {
        n = n * 10 + static_cast<unsigned>(text[i] - '0');
        if (n > kMaxNumber)
            return false;
        ++i;
    }
    *at = i;
    *value = n;
    return true;
}

bool KeywordAt(std::string_view text, size_t at, std::string_view word)
{
    // std::string_view::compare throws std::out_of_range when at is past the end, so that case is
    // turned into a plain false first. A word must also be followed by white space, a delimiter or
    // the end of the text, so "obj" does not match inside "objx".
    if (at > text.size() || text.compare(at, word.size(), word) != 0)
        return false;
    size_t end = at + word.size();
    return end >= text.size() || IsPdfWhite(text[end]) || IsPdfDelimiter(text[end]);
}

std::string Number(long long n)
{
    return std::to_string(n);
}

// "N G obj" at `at`; the position just past "obj" in *end.
bool HeaderAt(std::string_view text, size_t at, int* number, int* generation, size_t* end)
{
    // Requires at least one white-space byte between the number, the generation and "obj". The
    // object number must fit an int and the generation must be at most 65535.
    unsigned long long n = 0, g = 0;
    if (!ReadUnsigned(text, &at, &n) || n > 0x7FFFFFFF)
        return false;
    size_t white = SkipPdfWhite(text, at);
    if (white == at)
        return false;
    at = white;
    if (!ReadUnsigned(text, &at, &g) || g > 65535)
        return false;
    white = SkipPdfWhite(text, at);
    if (white == at || !KeywordAt(text, white, "obj"))
        return false;
    *number = static_cast<int>(n);
    *generation = static_cast<int>(g);
    *end = white + 3;
    return true;
}

// --- values ---------------------------------------------------------------------------

size_t LiteralStringEnd(std::string_view text, size_t at)
{
    // Tracks parenthesis depth from the opening '(' at `at`. A backslash skips the byte after it,
    // so an escaped parenthesis never counts. For "(a(b)c)" the depth goes 1, 2, 1, 0, reaching 0
    // at index 6, so the result is 7.
    int nesting = 0;
    for (size_t i = at; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '(')
            ++nesting;
        else if (text[i] == ')' && --nesting == 0)
            return i + 1;
    }
    return kNotFound;
}

// The canonical text of the value at `at`: tokens separated by one space,
// hexadecimal strings in lower case without white space, dictionaries with
// their keys in order.  Two values are the same PDF value when their
// canonical texts are equal.  Its end in *end.
bool Canonical(std::string_view text, size_t at, std::string& out, size_t* end, int depth = 0);

// Parses a dictionary into key → canonical value. Keys keep their leading slash, and std::map
// keeps them sorted, which is what gives Canonical its key order. On success *end is just past
// ">>".
bool DictEntries(std::string_view text, size_t at, std::map<std::string, std::string>& entries, size_t* end,
                 int depth = 0)
{
    // Cleared first so that entries from an earlier use of the same map never leak into this
    // result.
    entries.clear();
    if (depth > kMaxDepth || text.compare(at, 2, "<<") != 0)
        return false;
    at += 2;
    for (;;) {
        at = SkipWhiteAndComments(text, at);
        if (at >= text.size())
            return false;
        if (text.compare(at, 2, ">>") == 0) {
            *end = at + 2;
            return true;
        }
        if (text[at] != '/')
            return false;
        size_t nameEnd = at + 1;
        // A name ends at white space or a delimiter and is kept as raw bytes, so "#xx" escapes are
        // not resolved; "/A#42" and "/AB" become different keys.
        while (nameEnd < text.size() && !IsPdfWhite(text[nameEnd]) && !IsPdfDelimiter(text[nameEnd]))
            ++nameEnd;
        std::string key(text.substr(at, nameEnd - at));
        std::string value;
        size_t valueEnd = 0;
        // The value may be preceded by white space or comments. It is parsed one level deeper, so
        // kMaxDepth also bounds dictionaries nested inside dictionaries.
        if (!Canonical(text, SkipWhiteAndComments(text, nameEnd), value, &valueEnd, depth + 1))
            return false;
        if (!entries.emplace(key, value).second)
            return false; // a key given twice: readers disagree on which counts
        at = valueEnd;
    }
}

bool ArrayElements(std::string_view text, size_t at, std::vector<std::string>& elements, size_t* end,
                   int depth = 0)
{
    elements.clear();
    if (depth > kMaxDepth || at >= text.size() || text[at] != '[')
        return false;
    ++at;
    for (;;) {
        at = SkipWhiteAndComments(text, at);
        if (at >= text.size())
            return false;
        if (text[at] == ']') {
            *end = at + 1;
            return true;
        }
        std::string value;
        // Canonical moves `at` past the element it read, so the loop resumes at the next token.
        if (!Canonical(text, at, value, &at, depth + 1))
            return false;
        elements.push_back(value);
    }
}

// Chooses the value's kind from its first bytes. "<<" must be tested before '<' because a
// hexadecimal string also starts with '<'. A reference must be tried before a number because both
// start with a digit.
bool Canonical(std::string_view text, size_t at, std::string& out, size_t* end, int depth)
{
    out.clear();
    if (depth > kMaxDepth || at >= text.size())
        return false;
    char c = text[at];
    if (text.compare(at, 2, "<<") == 0) {
        std::map<std::string, std::string> entries;
        if (!DictEntries(text, at, entries, end, depth))
            return false;
        // Each entry is followed by one space, in key order. For example, "<< /B 1 /A (x) >>"
        // becomes "<</A (x) /B 1 >>".
        out = "<<";
        for (const auto& entry : entries)
            out += entry.first + " " + entry.second + " ";
        out += ">>";
        return true;
    }
    if (c == '[') {
        std::vector<std::string> elements;
        if (!ArrayElements(text, at, elements, end, depth))
            return false;
        // For example, "[1   2]" becomes "[1 2 ]". The trailing space is part of the form other
        // code compares against.
        out = "[";
        for (const std::string& e : elements)
            out += e + " ";
        out += "]";
        return true;
    }
    if (c == '(') {
        size_t close = LiteralStringEnd(text, at);
        if (close == kNotFound)
            return false;
        // Literal strings are kept byte for byte, escapes included, so "(A)" and "(\101)" have
        // different canonical texts.
        out.assign(text.substr(at, close - at));
        *end = close;
        return true;
    }
    if (c == '<') {
        out = "<";
        size_t i = at + 1;
        // White space is dropped and A–F are lowered, so "<4F 6b>" becomes "<4f6b>". Any other
        // byte, or a missing '>', fails the value.
        for (; i < text.size() && text[i] != '>'; ++i) {
            char d = text[i];
            if (IsPdfWhite(d))
                continue;
            if (!(IsDigit(d) || (d >= 'a' && d <= 'f') || (d >= 'A' && d <= 'F')))
                return false;
            out.push_back(d >= 'A' && d <= 'F' ? static_cast<char>(d - 'A' + 'a') : d);
        }
        if (i >= text.size())
            return false;
        out += ">";
        *end = i + 1;
        return true;
    }
    if (c == '/') {
        size_t i = at + 1;
        while (i < text.size() && !IsPdfWhite(text[i]) && !IsPdfDelimiter(text[i]))
            ++i;
        out.assign(text.substr(at, i - at));
        *end = i;
        return true;
    }
    if (IsDigit(c)) {
        // A reference "N G R" or a number.
        int number = 0, generation = 0;
        size_t refEnd = 0;
        // The reference is rebuilt from the parsed numbers with single spaces, so the white space
        // between "N", "G" and "R" in the source does not affect the text.
        if (ReadReference(text, at, &number, &generation, &refEnd)) {
            out = Number(number) + " " + Number(generation) + " R";
            *end = refEnd;
            return true;
        }
    }
    // A number is an optional sign or dot followed by digits and dots, kept verbatim, so "1.0" and
    // "1" are different canonical values.
    if (IsDigit(c) || c == '-' || c == '+' || c == '.') {
        size_t i = at + 1;
        while (i < text.size() && (IsDigit(text[i]) || text[i] == '.'))
            ++i;
        out.assign(text.substr(at, i - at));
        *end = i;
        return true;
    }
    // KeywordAt requires a delimiter or white space after the word, so "nullx" is not read as
    // null.
    for (const char* word : {"true", "false", "null"})
        if (KeywordAt(text, at, word)) {
            out = word;
            *end = at + strlen(word);
            return true;
        }
    // Any other token, such as an operator or a bare word, is not a value here.
    return false;
}

// The value of `key` in a dictionary's entries, or null.
const std::string* Entry(const std::map<std::string, std::string>& entries, const std::string& key)
{
    // The returned pointer points into the map and stays valid only while that map is not
    // modified.
    auto it = entries.find(key);
    return it == entries.end() ? nullptr : &it->second;
}

// True only when the entire canonical text is one "N G R" reference. Trailing text makes `end`
// fall short of the size and rejects it. The number is written only when the caller passes a place
// for it.
bool IsReference(const std::string& canonical, int* number)
{
    int n = 0, g = 0;
    size_t end = 0;
    if (!ReadReference(canonical, 0, &n, &g, &end) || end != canonical.size())
        return false;
    if (number)
        *number = n;
    return true;
}

// The bytes of a literal string with its escapes resolved.
std::string LiteralBytes(std::string_view literal)
{
    // `literal` includes its outer parentheses, so the loop reads only the bytes between them.
    std::string out;
    for (size_t i = 1; i + 1 < literal.size(); ++i) {
        char c = literal[i];
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        // A backslash that is the last byte before the closing ')' has nothing left to escape and
        // ends the loop.
        if (++i + 1 > literal.size() - 1)
            break;
        c = literal[i];
        switch (c) {
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        // A backslash followed by CR, LF or CR LF is a line continuation and contributes no byte.
        case '\r':
            if (i + 1 < literal.size() - 1 && literal[i + 1] == '\n')
                ++i;
            break;
        case '\n': break;
        default:
            // Reads up to three octal digits: "\53" gives byte 43, and "\777" gives 511, which is
            // kept to its low byte, 255.
            if (c >= '0' && c <= '7') {
                int v = c - '0';
                for (int k = 0; k < 2 && i + 1 < literal.size() - 1 && literal[i + 1] >= '0' && literal[i + 1] <= '7';
                     ++k)
                    v = v * 8 + (literal[++i] - '0');
                out.push_back(static_cast<char>(v & 0xFF));
            } else {
                // Any other escaped byte stands for itself, so "\(" gives "(" and "\\" gives "\".
                out.push_back(c);
            }
        }
    }
    return out;
}

// inflateInit expects a zlib-wrapped stream, as FlateDecode data is. The result is true only when
// zlib reports Z_STREAM_END; truncated or corrupt data fails.
bool Inflate(std::string_view in, std::string& out)
{
    out.clear();
    z_stream z = {};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    // avail_in is a zlib uInt, so the input handed over is capped at 0x7FFFFFFF bytes.
    z.avail_in = static_cast<uInt>(std::min<size_t>(in.size(), 0x7FFFFFFF));
    char chunk[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof(chunk);
        status = inflate(&z, Z_NO_FLUSH);
        // Errors such as Z_DATA_ERROR or Z_BUF_ERROR end the loop with a status other than
        // Z_STREAM_END, so the call fails.
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        out.append(chunk, sizeof(chunk) - z.avail_out);
        // The check runs after each 16 KiB chunk is appended, so the output can exceed
        // kMaxInflated by at most one chunk before the call fails.
        if (out.size() > kMaxInflated) {
            status = Z_MEM_ERROR;
            break;
        }
        if (status == Z_OK && z.avail_in == 0 && z.avail_out != 0)
            break; // the data ended without the stream's end
    }
    // Frees zlib's state on every path once inflateInit has succeeded.
    inflateEnd(&z);
    return status == Z_STREAM_END;
}

// --- objects ---------------------------------------------------------------------------

struct ParsedObject {
    int number = 0;
    int generation = 0;
    // Offset of the "N G obj" header in the file.
    size_t offset = 0;
    // Start of the object's value after the header; valueEnd is just past that value.
    size_t valueAt = 0;
    size_t valueEnd = 0;
    bool isDict = false;
    bool isStream = false;
    // First byte of stream data, just after the end-of-line that follows "stream". streamEnd is
    // streamAt plus /Length.
    size_t streamAt = 0;
    size_t streamEnd = 0;
    size_t end = 0; // past "endobj"
};

// An object definition starting at `at`, read strictly: a stream's length
// must be a direct integer.
bool ParseObject(std::string_view text, size_t at, ParsedObject& out)
{
    // Reset so that no field from an earlier parse survives a failure partway through.
    out = ParsedObject();
    out.offset = at;
    size_t p = 0;
    if (!HeaderAt(text, at, &out.number, &out.generation, &p))
        return false;
    p = SkipWhiteAndComments(text, p);
    out.valueAt = p;
    std::string value;
    // Canonical is used here only to find where the value ends; the canonical text itself is
    // discarded.
    if (!Canonical(text, p, value, &out.valueEnd))
        return false;
    out.isDict = text.compare(p, 2, "<<") == 0;
    p = SkipWhiteAndComments(text, out.valueEnd);
    if (KeywordAt(text, p, "stream")) {
        if (!out.isDict)
            return false;
        size_t lengthAt = 0;
        unsigned long long length = 0;
        // FindDictKey locates the value of /Length, which must begin with digits.
        if (FindDictKey(text, out.valueAt, "/Length", &lengthAt) == kNotFound ||
            !ReadUnsigned(text, &lengthAt, &length))
            return false;
        size_t after = SkipPdfWhite(text, lengthAt);
        // More digits or an "R" after the first number means "N G R", an indirect length. It is
        // refused because the data's extent could not be known without resolving another object.
        if (KeywordAt(text, after, "R") || (after < text.size() && IsDigit(text[after])))
            return false; // an indirect length
        // Skips the six bytes of "stream". The data must follow CR LF or LF; a lone CR fails the
        // parse.
        p += 6;
        if (p < text.size() && text[p] == '\r')
            ++p;
        if (p >= text.size() || text[p] != '\n')
            return false;
        ++p;
        // Written as a subtraction so that p + length cannot overflow; a length reaching past the
        // file fails.
        if (length > text.size() - p)
            return false;
        out.isStream = true;
        out.streamAt = p;
        out.streamEnd = p + static_cast<size_t>(length);
        // Only white space, not comments, may separate the data from "endstream".
        p = SkipPdfWhite(text, out.streamEnd);
        if (!KeywordAt(text, p, "endstream"))
            return false;
        // "endstream" is nine bytes, and "endobj" must follow after optional white space and
        // comments.
        p = SkipWhiteAndComments(text, p + 9);
    }
    if (!KeywordAt(text, p, "endobj"))
        return false;
    // "endobj" is six bytes, so `end` lands just past it.
    out.end = p + 6;
    return true;
}

// The /Type name of a dictionary's entries, or "".
std::string TypeOf(const std::map<std::string, std::string>& entries)
{
    // Returns the canonical text of /Type, for example "/Sig", or an empty string when the key is
    // absent.
    const std::string* type = Entry(entries, "/Type");
    return type ? *type : std::string();
}

// A stream's decoded data: no filter or FlateDecode alone, no parameters.
bool StreamData(std::string_view text, const ParsedObject& object, const std::map<std::string, std::string>& dict,
                std::string& data)
{
    std::string_view raw = text.substr(object.streamAt, object.streamEnd - object.streamAt);
    // Any /DecodeParms entry fails the decode, so predictor-encoded data is not read.
    if (Entry(dict, "/DecodeParms"))
        return false;
    const std::string* filter = Entry(dict, "/Filter");
    if (!filter) {
        data.assign(raw);
        return true;
    }
    // Accepts /Filter as the bare name or as a one-element array, whose canonical text is
    // "[/FlateDecode ]" with the space Canonical appends.
    if (*filter != "/FlateDecode" && *filter != "[/FlateDecode ]")
        return false;
    return Inflate(raw, data);
}

} // namespace

// --- the index of the file's object definitions ------------------------------------------

class PdfSealScan::Index {
public:
    // Searches for each "obj" that is preceded by white space and followed by white space, a
    // delimiter or the end. It then walks backward over white space, generation digits, white
    // space and number digits, and HeaderAt confirms the header reading forward. For "\n12 0 obj"
    // the start lands on '1'. "endobj" is passed over because 'd' is not white space. Because the
    // search only moves forward, headers_ ends up in ascending offset order.
    explicit Index(std::string_view text) : text_(text)
    {
        // Every "N G obj" header: "obj" after white space, two numbers
        // before it.
        size_t at = 0;
        while ((at = text.find("obj", at)) != std::string_view::npos) {
            size_t keyword = at;
            at += 3;
            if (keyword == 0 || !IsPdfWhite(text[keyword - 1]) ||
                (at < text.size() && !IsPdfWhite(text[at]) && !IsPdfDelimiter(text[at])))
                continue;
            size_t i = keyword;
            while (i > 0 && IsPdfWhite(text[i - 1]))
                --i;
            size_t genEnd = i;
            while (i > 0 && IsDigit(text[i - 1]))
                --i;
            // Generation digits with no white space before them, or sitting at the very start of
            // the file, cannot have an object number in front.
            if (i == genEnd || i == 0 || !IsPdfWhite(text[i - 1]))
                continue;
            while (i > 0 && IsPdfWhite(text[i - 1]))
                --i;
            size_t numEnd = i;
            while (i > 0 && IsDigit(text[i - 1]))
                --i;
            // The object number must start the file or follow white space or a delimiter, so the
            // digits of a longer token are not taken for a header.
            if (i == numEnd || (i > 0 && !IsPdfWhite(text[i - 1]) && !IsPdfDelimiter(text[i - 1])))
                continue;
            int number = 0, generation = 0;
            size_t end = 0;
            if (HeaderAt(text, i, &number, &generation, &end)) {
                headers_.push_back({number, i});
                byNumber_[number].push_back(i);
            }
        }
    }

    // The header at or before `at` that is last in the file.
    bool HeaderBefore(size_t at, size_t* offset) const
    {
        // upper_bound needs headers_ sorted by offset, which the constructor guarantees. With
        // headers at 10, 200 and 450 and `at` equal to 300, it lands on 450, and the header before
        // it, 200, is the result.
        auto it = std::upper_bound(headers_.begin(), headers_.end(), at,
                                   [](size_t a, const Header& h) { return a < h.offset; });
        if (it == headers_.begin())
            return false;
        *offset = std::prev(it)->offset;
        return true;
    }

    // The text of the latest definition of object `number` before `before`
    // (a direct object or one inside an object stream), from its value on.
    bool PriorValue(int number, size_t before, std::string& value)
    {
        // Walks the number's direct headers from last to first and takes the first that lies
        // before `before` and parses strictly. The value is copied as raw source text, not
        // canonical text.
        size_t best = 0;
        bool found = false;
        auto direct = byNumber_.find(number);
        if (direct != byNumber_.end())
            for (auto it = direct->second.rbegin(); it != direct->second.rend() && !found; ++it) {
                ParsedObject object;
                if (*it < before && ParseObject(text_, *it, object)) {
                    value.assign(text_.substr(object.valueAt, object.valueEnd - object.valueAt));
                    best = *it;
                    found = true;
                }
            }
        // Object streams are looked for only once, on first use. A header qualifies when "/ObjStm"
        // appears within the 512 bytes after it and the stream decodes.
        if (!streamsKnown_) {
            // Object streams: headers whose dictionary names /ObjStm.
            for (const Header& h : headers_)
                if (SearchText(text_, "/ObjStm", h.offset, h.offset + 512) != kNotFound && ObjectStream(h.offset))
                    streamOffsets_.push_back(h.offset);
            streamsKnown_ = true;
        }
        // Streams are visited in file order and the loop stops at the first one at or after
        // `before`. A stream lying before an earlier match is skipped, and any later match
        // replaces the earlier one, so the definition lying latest in the file wins.
        for (size_t offset : streamOffsets_) {
            if (offset >= before)
                break;
            if (found && offset < best)
                continue;
            const std::map<int, std::string>* objects = ObjectStream(offset);
            if (!objects)
                continue;
            auto it = objects->find(number);
            if (it != objects->end()) {
                value = it->second;
                best = offset;
                found = true;
            }
        }
        return found;
    }

private:
    struct Header {
        int number;
        size_t offset;
    };

    // The objects of the object stream whose header is at `offset` (null
    // when that object is none or cannot be read).
    const std::map<int, std::string>* ObjectStream(size_t offset)
    {
        // Results are cached by header offset, failures included. streams_[offset] is inserted
        // with readable false before any parsing, so every early return below stays cached as
        // unreadable.
        auto known = streams_.find(offset);
        if (known != streams_.end())
            return known->second.readable ? &known->second.objects : nullptr;
        // A reference into a std::map stays valid as other entries are inserted, so `stream` can
        // be filled after further lookups.
        Stream& stream = streams_[offset];
        ParsedObject object;
        std::map<std::string, std::string> dict;
        size_t dictEnd = 0;
        std::string data;
        if (!ParseObject(text_, offset, object) || !object.isStream ||
            !DictEntries(text_, object.valueAt, dict, &dictEnd) || TypeOf(dict) != "/ObjStm" ||
            !StreamData(text_, object, dict, data))
            return nullptr;
        const std::string* n = Entry(dict, "/N");
        const std::string* first = Entry(dict, "/First");
        if (!n || !first)
            return nullptr;
        // /N is the number of objects and /First is where the first object's value starts within
        // the decoded data. Both are parsed from their canonical text.
        unsigned long long count = strtoull(n->c_str(), nullptr, 10);
        unsigned long long start = strtoull(first->c_str(), nullptr, 10);
        // Each pair takes at least one byte, so a count larger than the data cannot be honest and
        // is rejected before looping.
        if (start > data.size() || count > data.size())
            return nullptr;
        std::vector<std::pair<int, size_t>> pairs;
        size_t at = 0;
        for (unsigned long long i = 0; i < count; ++i) {
            unsigned long long number = 0, place = 0;
            at = SkipPdfWhite(data, at);
            if (!ReadUnsigned(data, &at, &number))
                return nullptr;
            at = SkipPdfWhite(data, at);
            // Offsets are relative to /First; one that points past the data's end fails the whole
            // stream.
            if (!ReadUnsigned(data, &at, &place) || place > data.size() - start || number > 0x7FFFFFFF)
                return nullptr;
            // Converts the offset into an absolute position in the decoded data, start + place.
            pairs.push_back({static_cast<int>(number), static_cast<size_t>(start + place)});
        }
        std::string_view all(data);
        for (const auto& pair : pairs) {
            std::string value;
            size_t end = 0;
            size_t valueAt = SkipWhiteAndComments(all, pair.second);
            // An object whose value does not parse is simply left out. When the same number is
            // listed twice, the later value overwrites the earlier one.
            if (Canonical(all, valueAt, value, &end))
                stream.objects[pair.first] = std::string(all.substr(valueAt, end - valueAt));
        }
        stream.readable = true;
        return &stream.objects;
    }

    struct Stream {
        bool readable = false;
        std::map<int, std::string> objects;
    };
    // A view of the scanned file's bytes; the index does not own them.
    std::string_view text_;
    std::vector<Header> headers_;                  // in file order
    std::map<int, std::vector<size_t>> byNumber_;  // each number's headers, in file order
    std::vector<size_t> streamOffsets_;            // the object streams' headers, in file order
    bool streamsKnown_ = false;
    // Decoded object streams keyed by header offset. An entry with readable false records that the
    // stream failed to decode.
    std::map<size_t, Stream> streams_;
};

// --- the scan --------------------------------------------------------------------------

PdfSealScan::PdfSealScan(const uint8_t* data, size_t size) : text_(Bytes(data, data ? size : 0)) {}

PdfSealScan::~PdfSealScan() = default;

// The header scan walks the whole file, so it runs only when a caller first needs it, and later
// calls reuse the same index.
PdfSealScan::Index& PdfSealScan::GetIndex()
{
    if (!index_)
        index_.reset(new Index(text_));
    return *index_;
}

// Succeeds only when a strict "N G obj … endobj" definition starts exactly at `offset`. `length`
// runs from the header to just past "endobj".
bool PdfSealScan::DefinitionAt(size_t offset, SealDefinition& out)
{
    ParsedObject object;
    if (offset >= text_.size() || !ParseObject(text_, offset, object))
        return false;
    out.number = object.number;
    out.generation = object.generation;
    out.offset = offset;
    out.length = object.end - offset;
    return true;
}

// Visits each occurrence of "/ZELOINFO" and resolves it to the nearest header at or before it.
// Only dictionaries whose top level has /ZELOINFO and /Type /Sig become seals. When a number is
// defined more than once, the first definition in the file is the one kept.
std::vector<SealDefinition> PdfSealScan::FindSeals()
{
    std::vector<SealDefinition> found;
    std::set<int> numbers;
    size_t at = 0;
    size_t lastObject = kNotFound;
    while ((at = text_.find("/ZELOINFO", at)) != std::string_view::npos) {
        size_t key = at;
        at += 9;
        size_t header = 0;
        // Several occurrences can fall inside one dictionary; lastObject ensures that dictionary
        // is examined only once.
        if (!GetIndex().HeaderBefore(key, &header) || header == lastObject)
            continue;
        ParsedObject object;
        // An occurrence at or past valueEnd lies in stream data or after the object, not in its
        // dictionary.
        if (!ParseObject(text_, header, object) || !object.isDict || key >= object.valueEnd)
            continue;
        lastObject = header;
        std::map<std::string, std::string> dict;
        size_t end = 0;
        // The bytes may belong to a nested dictionary or a string, so the key is checked again
        // among the top-level entries.
        if (!DictEntries(text_, object.valueAt, dict, &end) || !Entry(dict, "/ZELOINFO") || TypeOf(dict) != "/Sig")
            continue;
        if (!numbers.insert(object.number).second)
            continue; // a later definition of a seal already found
        found.push_back({object.number, object.generation, header, object.end - header});
    }
    return found;
}

SealBinding PdfSealScan::Bind(const SealDefinition& signature)
{
    SealBinding b;
    b.signature = signature;
    // Records the fault and its message and returns a copy of the binding filled so far.
    auto fail = [&](SealBindingFault fault, const std::string& why) {
        b.fault = fault;
        b.why = why;
        return b;
    };
    const std::string object = "signature dictionary " + Number(signature.number);
    // Written with subtraction so that offset + length cannot overflow.
    if (signature.offset > text_.size() || signature.length > text_.size() - signature.offset)
        return fail(SealBindingFault::NoSignature, object + " lies past the end of the file");
    std::string_view dict = text_.substr(signature.offset, signature.length);

    size_t info = 0;
    // /ZELOINFO is decoded only when it is a direct literal string; otherwise zeloInfo stays as it
    // was, and this is not treated as a failure.
    size_t dictAt = SearchText(dict, "<<");
    if (dictAt != kNotFound && FindDictKey(dict, dictAt, "/ZELOINFO", &info) != kNotFound && info < dict.size() &&
        dict[info] == '(') {
        size_t close = LiteralStringEnd(dict, info);
        if (close != kNotFound)
            b.zeloInfo = LiteralBytes(dict.substr(info, close - info));
    }

    if (ReadSealSignature(dict, b.value) != kSealValid)
        return fail(SealBindingFault::NoSignature, object + " has no readable /ByteRange, /Contents and /SubFilter");
    const SignedByteRange& r = b.value.range;
    if (b.value.firstOffset != 0)
        return fail(SealBindingFault::FirstRangeNotAtStart, object + ": the signed bytes do not start at byte 0");
    // Rejects ranges that reach beyond the file's size.
    if (!r.FitsIn(text_.size()))
        return fail(SealBindingFault::RangesPastTheEnd, object + ": the signed bytes reach past the end of the file");
    // For example, a second range at 5000 with length 800 gives a signed end of 5800.
    b.signedEnd = r.secondOffset + r.secondLength;
    // contentsAt and contentsEnd are relative to the dictionary's slice. With the dictionary at
    // 1000 and contentsAt at 150, the first range must be exactly 1150 bytes long, so the one
    // unsigned gap is this /Contents.
    if (signature.offset + b.value.contentsAt != r.firstLength ||
        signature.offset + b.value.contentsEnd != r.secondOffset)
        return fail(SealBindingFault::GapNotOwnContents,
                    object + ": the unsigned gap is not this dictionary's own /Contents");
    if (signature.offset + signature.length > b.signedEnd)
        return fail(SealBindingFault::DictionaryNotSigned, object + " lies outside its signed bytes");

    // The widget: the last object before the dictionary whose /V names it,
    // inside the first signed range.
    const std::string v = "/V " + Number(signature.number) + " " + Number(signature.generation) + " R";
    size_t searchEnd = signature.offset;
    for (;;) {
        // Searches backward within [0, searchEnd). Each hit moves searchEnd down to that hit, so
        // the loop moves toward the start of the file and always ends.
        size_t at = SearchLast(text_, v, 0, searchEnd);
        if (at == kNotFound)
            break;
        searchEnd = at;
        size_t header = 0;
        ParsedObject widget;
        std::map<std::string, std::string> entries;
        size_t end = 0;
        // The candidate must be a dictionary ending inside the first signed range, with the hit
        // inside its value. Its top-level /V must then reference this signature; only the object
        // number of /V is compared.
        if (!GetIndex().HeaderBefore(at, &header) || !ParseObject(text_, header, widget) || !widget.isDict ||
            widget.end > r.firstLength || at >= widget.valueEnd ||
            !DictEntries(text_, widget.valueAt, entries, &end))
            continue;
        const std::string* value = Entry(entries, "/V");
        int number = 0;
        if (!value || !IsReference(*value, &number) || number != signature.number)
            continue;
        b.widgetNumber = widget.number;
        const std::string* page = Entry(entries, "/P");
        if (page)
            IsReference(*page, &b.pageObjectNumber);
        size_t rectAt = 0;
        std::vector<std::string> rect;
        // The key search is limited to text ending at this widget's value, so a /Rect is found
        // only inside this widget.
        if (FindDictKey(text_.substr(0, widget.valueEnd), widget.valueAt, "/Rect", &rectAt) != kNotFound &&
            ArrayElements(text_, rectAt, rect, &end) && rect.size() == 4) {
            double v4[4];
            for (int i = 0; i < 4; ++i) {
                double d = strtod(rect[static_cast<size_t>(i)].c_str(), nullptr);
                // NaN is the only value unequal to itself and becomes 0. Other values are clamped
                // to ±1e9 so the int conversion is defined; for example, 612.7 becomes 612.
                v4[i] = d != d ? 0 : std::max(-1.0e9, std::min(1.0e9, d));
            }
            b.rect = {static_cast<int>(v4[0]), static_cast<int>(v4[1]), static_cast<int>(v4[2]),
                      static_cast<int>(v4[3])};
            b.hasRect = true;
        }
        // Clears any fault or message left from an earlier step.
        b.fault = SealBindingFault::None;
        b.why.clear();
        return b;
    }
    return fail(SealBindingFault::NoWidget, object + ": no widget inside the signed bytes names it");
}

SealChange PdfSealScan::Check(const SealDefinition& signature, SealBinding* binding)
{
    // Bind runs first because ChangesAfter needs the signed end and the widget number that it
    // finds.
    SealBinding b = Bind(signature);
    SealChange change = ChangesAfter(b);
    if (binding)
        *binding = std::move(b);
    return change;
}

SealChange PdfSealScan::ChangesAfter(const SealBinding& seal)
{
    SealChange change;
    auto changed = [&](size_t offset, int number, const std::string& why) {
        change.changed = true;
        change.offset = offset;
        change.objectNumber = number;
        change.why = why;
        return change;
    };
    // A seal that could not be bound counts as changed, reported at its signature dictionary with
    // Bind's reason.
    if (seal.fault != SealBindingFault::None)
        return changed(seal.signature.offset, seal.signature.number, seal.why);

    const std::string_view text = text_;
    Index& index = GetIndex();

    // The seal's own revision: where its cross-reference section is and
    // which catalog its trailer names.
    size_t startxref = SearchLast(text, "startxref", 0, seal.signedEnd);
    unsigned long long previous = 0;
    std::string root;
    if (startxref != kNotFound) {
        size_t at = SkipPdfWhite(text, startxref + 9);
        if (ReadUnsigned(text, &at, &previous) && previous < text.size()) {
            size_t section = SkipPdfWhite(text, static_cast<size_t>(previous));
            std::map<std::string, std::string> trailer;
            size_t end = 0;
            if (KeywordAt(text, section, "xref")) {
                // For a table, the trailer is searched for forward from the table but only within
                // the signed bytes.
                size_t t = SearchText(text, "trailer", section, seal.signedEnd);
                if (t != kNotFound && DictEntries(text, SkipWhiteAndComments(text, t + 7), trailer, &end) &&
                    Entry(trailer, "/Root"))
                    root = *Entry(trailer, "/Root");
            } else {
                // When there is no "xref" keyword, the section is a cross-reference stream whose
                // dictionary serves as the trailer.
                ParsedObject xref;
                if (ParseObject(text, section, xref) && xref.isDict &&
                    DictEntries(text, xref.valueAt, trailer, &end) && Entry(trailer, "/Root"))
                    root = *Entry(trailer, "/Root");
            }
        }
    }
    int catalogNumber = 0;
    // When root is empty or not a reference, catalogNumber stays 0, and each update then fails
    // when its old catalog is read.
    IsReference(root, &catalogNumber);

    // Each pass handles one update: its objects, its cross-reference section, its trailer, its
    // startxref and its %%EOF.
    size_t at = SkipWhiteAndComments(text, seal.signedEnd);
    while (at < text.size()) {
        const size_t revisionStart = at;
        std::vector<ParsedObject> objects;
        std::map<int, size_t> defined;
        // Reads consecutive object definitions until something that is not a header, normally
        // "xref" or "startxref", is reached.
        for (;;) {
            int number = 0, generation = 0;
            size_t end = 0;
            if (!HeaderAt(text, at, &number, &generation, &end))
                break;
            ParsedObject object;
            // A header that is found but does not parse strictly counts as a change, so lenient
            // readers cannot see content this code skipped.
            if (!ParseObject(text, at, object))
                return changed(at, number, "object " + Number(number) + " at " + Number(at) + " cannot be read");
            if (!defined.emplace(object.number, at).second)
                return changed(at, number, "object " + Number(number) + " is defined twice in one update");
            objects.push_back(object);
            at = SkipWhiteAndComments(text, object.end);
        }
        // Bytes after the seal that are neither an object nor a table, such as stray text, count
        // as a change.
        if (objects.empty() && !KeywordAt(text, at, "xref"))
            return changed(at, 0, "bytes at " + Number(at) + " after the seal are no update");

        // The cross-reference section and the trailer.
        std::map<int, size_t> listed;
        std::map<std::string, std::string> trailer;
        size_t section = at;
        // A free ('f') entry is allowed only for object 0, the head of the free list. An in-use
        // ('n') entry must name a number not yet listed. Any other kind, including the 'o' used
        // for compressed objects, fails.
        auto list = [&](unsigned long long number, unsigned long long offset, char kind) -> bool {
            if (kind == 'f')
                return number == 0;
            if (kind != 'n' || number > 0x7FFFFFFF)
                return false;
            return listed.emplace(static_cast<int>(number), static_cast<size_t>(offset)).second;
        };
        if (KeywordAt(text, at, "xref")) {
            at += 4;
            for (;;) {
                at = SkipPdfWhite(text, at);
                if (KeywordAt(text, at, "trailer"))
                    break;
                unsigned long long first = 0, count = 0;
                // Each subsection opens with "first count". A count larger than the file is
                // rejected before any rows are read.
                if (!ReadUnsigned(text, &at, &first) || (at = SkipPdfWhite(text, at), !ReadUnsigned(text, &at, &count)) ||
                    count > text.size())
                    return changed(section, 0, "the cross-reference table at " + Number(section) + " cannot be read");
                for (unsigned long long i = 0; i < count; ++i) {
                    unsigned long long offset = 0, generation = 0;
                    at = SkipPdfWhite(text, at);
                    if (!ReadUnsigned(text, &at, &offset) || (at = SkipPdfWhite(text, at), !ReadUnsigned(text, &at, &generation)))
                        return changed(section, 0, "the cross-reference table at " + Number(section) + " cannot be read");
                    at = SkipPdfWhite(text, at);
                    // The kind byte follows the offset and the generation; the generation itself
                    // is not checked.
                    char kind = at < text.size() ? text[at++] : 0;
                    if (!list(first + i, offset, kind))
                        return changed(section, static_cast<int>(first + i),
                                       "the cross-reference table at " + Number(section) + " frees or repeats object " +
                                           Number(static_cast<long long>(first + i)));
                }
            }
            size_t end = 0;
            // "trailer" is seven bytes, and its dictionary follows it.
            if (!DictEntries(text, SkipWhiteAndComments(text, at + 7), trailer, &end))
                return changed(at, 0, "the trailer at " + Number(at) + " cannot be read");
            if (Entry(trailer, "/XRefStm"))
                return changed(at, 0, "the trailer at " + Number(at) + " adds a cross-reference stream");
            at = SkipWhiteAndComments(text, end);
        } else {
            // A cross-reference stream: the revision's last object.
            const ParsedObject& xref = objects.back();
            size_t end = 0;
            std::string data;
            section = xref.offset;
            if (!xref.isStream || !DictEntries(text, xref.valueAt, trailer, &end) || TypeOf(trailer) != "/XRef")
                return changed(xref.offset, xref.number,
                               "the update at " + Number(revisionStart) + " has no cross-reference section");
            if (!StreamData(text, xref, trailer, data))
                return changed(xref.offset, xref.number, "the cross-reference stream " + Number(xref.number) +
                                                              " cannot be read");
            std::vector<std::string> w, indexes;
            if (!Entry(trailer, "/W") || !ArrayElements(*Entry(trailer, "/W"), 0, w, &end) || w.size() != 3)
                return changed(xref.offset, xref.number, "the cross-reference stream has no /W");
            size_t widths[3];
            size_t row = 0;
            for (int i = 0; i < 3; ++i) {
                // No field may be wider than 8 bytes, so every field fits in 64 bits.
                widths[i] = static_cast<size_t>(strtoul(w[static_cast<size_t>(i)].c_str(), nullptr, 10));
                if (widths[i] > 8)
                    return changed(xref.offset, xref.number, "the cross-reference stream has a bad /W");
                row += widths[i];
            }
            if (Entry(trailer, "/Index")) {
                if (!ArrayElements(*Entry(trailer, "/Index"), 0, indexes, &end) || indexes.size() % 2)
                    return changed(xref.offset, xref.number, "the cross-reference stream has a bad /Index");
            } else {
                // Without /Index, the stream covers objects 0 through /Size − 1.
                indexes = {"0", Entry(trailer, "/Size") ? *Entry(trailer, "/Size") : "0"};
            }
            size_t p = 0;
            for (size_t k = 0; k < indexes.size(); k += 2) {
                unsigned long long first = strtoull(indexes[k].c_str(), nullptr, 10);
                unsigned long long count = strtoull(indexes[k + 1].c_str(), nullptr, 10);
                // The count is bounded by the rows the data can hold, plus one, before the loop
                // runs. A /W summing to zero fails here.
                if (row == 0 || count > data.size() / row + 1)
                    return changed(xref.offset, xref.number, "the cross-reference stream is too short");
                for (unsigned long long i = 0; i < count; ++i) {
                    if (data.size() - p < row)
                        return changed(xref.offset, xref.number, "the cross-reference stream is too short");
                    // A type field of width 0 means type 1.
                    unsigned long long field[3] = {widths[0] ? 0ull : 1ull, 0, 0};
                    for (int f = 0; f < 3; ++f)
                        for (size_t b = 0; b < widths[f]; ++b)
                            field[f] = (field[f] << 8) | static_cast<unsigned char>(data[p++]);
                    // Type 2 and any other type map to 'o', which `list` refuses.
                    char kind = field[0] == 1 ? 'n' : field[0] == 0 ? 'f' : 'o';
                    if (!list(first + i, field[1], kind))
                        return changed(xref.offset, static_cast<int>(first + i),
                                       "the cross-reference stream " + Number(xref.number) +
                                           " frees, repeats or compresses object " +
                                           Number(static_cast<long long>(first + i)));
                }
            }
        }
        if (Entry(trailer, "/Encrypt"))
            return changed(section, 0, "the update at " + Number(revisionStart) + " encrypts the document");
        const std::string* prev = Entry(trailer, "/Prev");
        // /Prev must consist of digits only and must equal the offset of the previous section. For
        // the first update, that is the seal's own section.
        if (!prev || strtoull(prev->c_str(), nullptr, 10) != previous || prev->find_first_not_of("0123456789") != std::string::npos)
            return changed(section, 0, "the update at " + Number(revisionStart) +
                                           " does not continue the cross-reference chain");
        // The /Root text must match the seal revision's /Root exactly, as canonical text.
        if (root.empty() || !Entry(trailer, "/Root") || *Entry(trailer, "/Root") != root)
            return changed(section, 0, "the update at " + Number(revisionStart) + " names another catalog");

        // startxref and %%EOF.
        unsigned long long named = 0;
        if (!KeywordAt(text, at, "startxref"))
            return changed(at, 0, "the update at " + Number(revisionStart) + " has no startxref");
        at = SkipPdfWhite(text, at + 9);
        // startxref must name this update's section: the "xref" keyword's offset or the
        // cross-reference stream's header.
        if (!ReadUnsigned(text, &at, &named) || named != section)
            return changed(at, 0, "the update at " + Number(revisionStart) +
                                      " points its startxref elsewhere than its cross-reference section");
        at = SkipPdfWhite(text, at);
        if (text.compare(at, 5, "%%EOF") != 0)
            return changed(at, 0, "the update at " + Number(revisionStart) + " has no %%EOF");
        const size_t eofEnd = at + 5;
        // `next` is where the next update would start. It also bounds the later seal's signed end
        // below.
        const size_t next = SkipWhiteAndComments(text, eofEnd);

        // Every object where the section says, and nothing else listed.
        if (listed.size() != objects.size())
            return changed(section, 0, "the cross-reference section at " + Number(section) +
                                           " lists other objects than its update holds");
        for (const ParsedObject& object : objects) {
            auto it = listed.find(object.number);
            if (it == listed.end() || it->second != object.offset)
                return changed(object.offset, object.number, "object " + Number(object.number) +
                                                                 " is not where the cross-reference section says");
        }

        // What the objects are.
        std::vector<const ParsedObject*> signatures, widgets, redefined;
        const ParsedObject* otherKind = nullptr;
        std::map<int, std::map<std::string, std::string>> dicts;
        // Sorts the new objects into kinds, rejecting outright changes to this seal and disallowed
        // additions.
        for (const ParsedObject& object : objects) {
            const std::string number = Number(object.number);
            if (object.number == seal.signature.number)
                return changed(object.offset, object.number,
                               "this seal's signature dictionary " + number + " was redefined after sealing");
            if (object.number == seal.widgetNumber)
                return changed(object.offset, object.number,
                               "this seal's widget " + number + " was redefined after sealing");
            std::map<std::string, std::string>& dict = dicts[object.number];
            size_t end = 0;
            // A non-dictionary object keeps an empty entries map, so its TypeOf is "".
            if (object.isDict && !DictEntries(text, object.valueAt, dict, &end))
                return changed(object.offset, object.number, "object " + number + " cannot be read");
            std::string old;
            // Any number defined before the update is a redefinition, checked further below,
            // whatever its type.
            if (index.PriorValue(object.number, revisionStart, old)) {
                redefined.push_back(&object);
                continue;
            }
            const std::string type = TypeOf(dict);
            // New objects of these types are accepted without further checks.
            if (type == "/XObject" || type == "/Font" || type == "/ExtGState" || type == "/OCG") {
                continue;
            } else if (type == "/XRef" && &object == &objects.back() && section == object.offset) {
                continue;
            } else if (type == "/Sig" && Entry(dict, "/ZELOINFO")) {
                signatures.push_back(&object);
            } else if (type == "/Annot" && Entry(dict, "/Subtype") && *Entry(dict, "/Subtype") == "/Widget" &&
                       Entry(dict, "/FT") && *Entry(dict, "/FT") == "/Sig") {
                widgets.push_back(&object);
            } else if (type == "/ObjStm") {
                return changed(object.offset, object.number, "an object stream " + number + " was added after sealing");
            } else if (type == "/Annot") {
                return changed(object.offset, object.number, "an annotation " + number + " was added after sealing");
            } else if (!otherKind) {
                // Reported after the redefinitions, which tell more (a new
                // content stream is found as the page's new /Contents).
                otherKind = &object;
            }
        }

        // The later seal's widget, when there is one.
        std::string widgetRef;
        int pageNumber = 0;
        // The widget's reference and page are taken only when exactly one widget was added;
        // otherwise widgetRef stays empty and pageNumber stays 0.
        if (widgets.size() == 1) {
            const std::map<std::string, std::string>& widgetDict = dicts[widgets[0]->number];
            widgetRef = Number(widgets[0]->number) + " " + Number(widgets[0]->generation) + " R";
            if (Entry(widgetDict, "/P"))
                IsReference(*Entry(widgetDict, "/P"), &pageNumber);
        }

        // The redefinitions: the catalog, the form and the page, each
        // gaining the new widget and nothing else.
        std::string oldCatalogText;
        std::map<std::string, std::string> oldCatalog;
        size_t end = 0;
        // Read from its definition before this update, which is what the redefinitions are
        // compared against.
        if (catalogNumber <= 0 || !index.PriorValue(catalogNumber, revisionStart, oldCatalogText) ||
            !DictEntries(oldCatalogText, 0, oldCatalog, &end))
            return changed(revisionStart, catalogNumber, "the catalog before the update at " +
                                                             Number(revisionStart) + " cannot be read");
        int formNumber = 0;
        // formNumber is set only when /AcroForm is an indirect reference; a direct form dictionary
        // leaves it at 0.
        if (Entry(oldCatalog, "/AcroForm"))
            IsReference(*Entry(oldCatalog, "/AcroForm"), &formNumber);

        // The elements of an array value, following a reference to an array.
        auto elementsOf = [&](const std::string* value, std::vector<std::string>& out) {
            // A missing value counts as an empty array. A reference is followed once, to its
            // definition before this update; if that cannot be found, the call fails.
            out.clear();
            if (!value)
                return true;
            std::string array = *value;
            int number = 0;
            if (IsReference(array, &number) && !index.PriorValue(number, revisionStart, array))
                return false;
            size_t stop = 0;
            return ArrayElements(array, 0, out, &stop);
        };
        // `key` of the new dictionary holds the old elements and the widget.
        auto gainsWidget = [&](const std::string* oldValue, const std::string* newValue) {
            // Compares the elements as multisets. For example, old "[5 0 R ]" plus widgetRef "9 0
            // R" equals new "[9 0 R 5 0 R ]" once both are sorted. A missing new value fails.
            std::vector<std::string> before, after;
            if (!newValue || !elementsOf(oldValue, before) || !elementsOf(newValue, after))
                return false;
            before.push_back(widgetRef);
            std::sort(before.begin(), before.end());
            std::sort(after.begin(), after.end());
            return before == after;
        };
        // The same entries but `key`; the first that differs in *which.
        auto sameBut = [&](const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b,
                           const std::string& key, std::string* which) {
            // Checks the union of keys, so a key present on only one side also counts as a
            // difference. The first differing key in sorted order goes to *which.
            std::set<std::string> keys;
            for (const auto& e : a)
                keys.insert(e.first);
            for (const auto& e : b)
                keys.insert(e.first);
            for (const std::string& k : keys) {
                if (k == key)
                    continue;
                const std::string* x = Entry(a, k);
                const std::string* y = Entry(b, k);
                if (!x || !y || *x != *y) {
                    *which = k;
                    return false;
                }
            }
            return true;
        };
        auto formGainsWidget = [&](const std::map<std::string, std::string>& oldForm,
                                   const std::map<std::string, std::string>& newForm, std::string* which) {
            // *which is set to "/Fields" before the array check so that a failure there is
            // reported under that key.
            if (!sameBut(oldForm, newForm, "/Fields", which))
                return false;
            *which = "/Fields";
            return gainsWidget(Entry(oldForm, "/Fields"), Entry(newForm, "/Fields"));
        };

        for (const ParsedObject* object : redefined) {
            const std::string number = Number(object->number);
            std::string oldText;
            std::map<std::string, std::string> old;
            const std::map<std::string, std::string>& now = dicts[object->number];
            // A redefinition has to be a dictionary whose earlier text can be read; any other
            // redefinition counts as a change.
            if (!object->isDict || !index.PriorValue(object->number, revisionStart, oldText) ||
                !DictEntries(oldText, 0, old, &end))
                return changed(object->offset, object->number, "object " + number + " was redefined after sealing");
            std::string which;
            // Any redefined page may differ only in /Annots. The comma expression sets which to
            // "/Annots", and then the page must be the new widget's /P and must gain exactly that
            // widget.
            if (object->number == pageNumber || TypeOf(old) == "/Page") {
                if (!sameBut(old, now, "/Annots", &which) ||
                    (which = "/Annots", object->number != pageNumber ||
                                            !gainsWidget(Entry(old, "/Annots"), Entry(now, "/Annots"))))
                    return changed(object->offset, object->number,
                                   "page " + number + " was redefined after sealing (" + which + ")");
            } else if (object->number == catalogNumber) {
                // Only /AcroForm may differ in the catalog.
                if (!sameBut(old, now, "/AcroForm", &which))
                    return changed(object->offset, object->number,
                                   "the catalog " + number + " was changed after sealing (" + which + ")");
                const std::string* oldForm = Entry(old, "/AcroForm");
                const std::string* newForm = Entry(now, "/AcroForm");
                std::map<std::string, std::string> a, b;
                bool ok = false;
                // When the catalog had no form before, the new form must be direct, its only field
                // must be the widget, and its keys are limited to /Fields, /SigFlags, /DA and /DR.
                if (!oldForm) {
                    // A new form: the writer's keys, the new widget its only field.
                    ok = newForm && DictEntries(*newForm, 0, b, &end) && gainsWidget(nullptr, Entry(b, "/Fields"));
                    for (const auto& e : b)
                        ok = ok && (e.first == "/Fields" || e.first == "/SigFlags" || e.first == "/DA" ||
                                    e.first == "/DR");
                } else if (formNumber > 0) {
                    // An indirect form must keep the same reference. Its own changes are checked
                    // when the form object itself is redefined.
                    ok = newForm && *newForm == *oldForm;
                } else {
                    // A direct form dictionary must differ only by gaining the widget in /Fields.
                    ok = newForm && DictEntries(*oldForm, 0, a, &end) && DictEntries(*newForm, 0, b, &end) &&
                         formGainsWidget(a, b, &which);
                }
                if (!ok)
                    return changed(object->offset, object->number,
                                   "the catalog " + number + " was changed after sealing (/AcroForm)");
            } else if (object->number == formNumber) {
                if (!formGainsWidget(old, now, &which))
                    return changed(object->offset, object->number,
                                   "the form " + number + " was changed after sealing (" + which + ")");
            } else {
                return changed(object->offset, object->number, "object " + number + " was redefined after sealing");
            }
        }
        // Reported only after the redefinitions pass, because those give a more specific reason.
        if (otherKind) {
            const std::string type = TypeOf(dicts[otherKind->number]);
            return changed(otherKind->offset, otherKind->number,
                           "object " + Number(otherKind->number) + " of another kind (" +
                               (type.empty() ? "no type" : type) + ") was added after sealing");
        }
        // One later seal of ours, bound to its bytes, that signs this update
        // to its end.
        if (signatures.size() != 1 || widgets.size() != 1)
            return changed(revisionStart, 0, "the update at " + Number(revisionStart) + " is not one later seal");
        const ParsedObject& laterSig = *signatures[0];
        const std::map<std::string, std::string>& widgetDict = dicts[widgets[0]->number];
        int named2 = 0;
        // The new widget's /V must reference the new signature.
        if (!Entry(widgetDict, "/V") || !IsReference(*Entry(widgetDict, "/V"), &named2) || named2 != laterSig.number)
            return changed(widgets[0]->offset, widgets[0]->number,
                           "the widget " + Number(widgets[0]->number) + " added after sealing is no later seal's");
        // The later seal is bound by the same rules. Its signed bytes must end between this
        // update's %%EOF end and the next update's start, so the whole update is signed and only
        // white space or comments follow it. For example, with eofEnd at 9000 and next at 9002,
        // any signed end from 9000 to 9002 passes.
        SealBinding later = Bind({laterSig.number, laterSig.generation, laterSig.offset, laterSig.end - laterSig.offset});
        if (later.fault != SealBindingFault::None || later.widgetNumber != widgets[0]->number ||
            later.signedEnd < eofEnd || later.signedEnd > next)
            return changed(laterSig.offset, laterSig.number,
                           "the update at " + Number(revisionStart) + " is not signed by the seal it adds" +
                               (later.why.empty() ? std::string() : ": " + later.why));

        // This section's offset becomes what the next update's /Prev must equal.
        previous = section;
        at = next;
    }
    // Reached when every update after the seal was accepted, or when none follow the signed bytes.
    return change;
}
