/*
 * Reads extended dialog templates and writes new ones byte by byte in little-endian order.
 * RewriteDialogTemplate walks a template with TemplateReader, copies the header up to the caption,
 * writes a new font block and appends the item templates unchanged. LoadDialogTemplate feeds it a
 * resource, and the two create calls pass its output to the indirect dialog functions.
 * DialogTemplateBuilder keeps header and items apart so that Build can set the item count and
 * insert the font block between them.
 */
#include "platform/DialogTemplates.h"

#include <cstring>

#include "platform/ActivationContext.h"
#include "platform/Platform.h"

namespace {

// Bounds-checked reading of template fields.
class TemplateReader {
public:
    // Every read advances one cursor; once any read falls outside the data, ok_ stays false for
    // good and later Word calls return 0, so callers check Ok() once after a run of reads.
    TemplateReader(const BYTE* data, size_t size) : data_(data), size_(size) {}

    size_t Offset() const { return at_; }
    bool Ok() const { return ok_; }

    void Seek(size_t offset)
    {
        if (offset > size_)
            ok_ = false;
        else
            at_ = offset;
    }
    // Rounds the cursor up to a multiple of n: at 13 with n 4 it moves to 16; past the end it
    // fails instead.
    void AlignTo(size_t n) { Seek((at_ + n - 1) / n * n); }
    void Skip(size_t n)
    {
        // Compares against the bytes left rather than adding n to at_, so a huge n cannot wrap the
        // cursor around.
        if (n > size_ - at_)
            ok_ = false;
        else
            at_ += n;
    }
    WORD Word()
    {
        if (!ok_ || size_ - at_ < 2) {
            ok_ = false;
            return 0;
        }
        WORD w = static_cast<WORD>(data_[at_] | (data_[at_ + 1] << 8));
        at_ += 2;
        return w;
    }
    DWORD Dword()
    {
        DWORD lo = Word();
        DWORD hi = Word();
        return lo | (hi << 16);
    }
    // A NUL-terminated UTF-16 text.
    void SkipText()
    {
        while (ok_ && Word() != 0) {
        }
    }
    // sz_Or_Ord: 0 (none), 0xFFFF followed by an ordinal, or a text.
    void SkipNameOrOrdinal()
    {
        if (!ok_ || size_ - at_ < 2) {
            ok_ = false;
            return;
        }
        // Peeks at the first word without moving, then skips 2 bytes for none, 4 for 0xFFFF plus
        // ordinal, or the whole text.
        WORD first = static_cast<WORD>(data_[at_] | (data_[at_ + 1] << 8));
        if (first == 0)
            Skip(2);
        else if (first == 0xFFFF)
            Skip(4);
        else
            SkipText();
    }

private:
    const BYTE* data_;
    size_t size_;
    size_t at_ = 0;
    bool ok_ = true;
};

void PutWord(std::vector<BYTE>& out, WORD w)
{
    out.push_back(static_cast<BYTE>(w & 0xFF));
    out.push_back(static_cast<BYTE>(w >> 8));
}

const size_t kStyleOffset = 12;

} // namespace

bool RewriteDialogTemplate(const void* data, size_t size, const WCHAR* face, WORD pointSize, BYTE charset,
                           std::vector<BYTE>& out)
{
    out.clear();
    const auto* bytes = static_cast<const BYTE*>(data);
    if (!bytes || !face)
        return false;
    TemplateReader r(bytes, size);
    WORD version = r.Word();
    WORD signature = r.Word();
    if (!r.Ok() || version != 1 || signature != 0xFFFF)
        return false;
    // Offsets so far are version 0, signature 2, help id 4 and extended style 8, so the style is
    // read at 12, matching kStyleOffset, and the item count at 16.
    r.Skip(8); // help id, extended style
    DWORD style = r.Dword();
    WORD items = r.Word();
    r.Skip(8); // x, y, cx, cy
    r.SkipNameOrOrdinal(); // menu
    r.SkipNameOrOrdinal(); // class
    r.SkipText();          // caption
    // The copy keeps everything up to here; the old font block after it is read only for its
    // weight and italic flag.
    size_t headEnd = r.Offset();
    WORD weight = FW_NORMAL;
    BYTE italic = 0;
    if (style & DS_SETFONT) {
        r.Word(); // point size
        weight = r.Word();
        if (r.Ok() && r.Offset() + 2 <= size)
            italic = bytes[r.Offset()];
        r.Skip(2); // italic, character set
        r.SkipText();
    }
    if (!r.Ok())
        return false;

    // Walk the items to find where the last one ends.
    r.AlignTo(4);
    size_t itemsStart = r.Offset();
    // Each item has 24 fixed bytes, then class and title, then a word counting the creation-data
    // bytes that follow.
    for (WORD i = 0; i < items && r.Ok(); ++i) {
        r.AlignTo(4);
        r.Skip(24); // help id, extended style, style, x, y, cx, cy, id
        r.SkipNameOrOrdinal(); // class
        r.SkipNameOrOrdinal(); // title
        WORD extra = r.Word();
        r.Skip(extra);
    }
    if (!r.Ok())
        return false;
    size_t itemsEnd = items ? r.Offset() : itemsStart;

    size_t faceLength = static_cast<size_t>(lstrlenW(face));
    try {
        // Example: for the face Tahoma, 6 characters, the font block takes 8 bytes plus 14 for the
        // text and its NUL, then up to 3 bytes of padding before the items.
        out.reserve(headEnd + 8 + (faceLength + 1) * 2 + 4 + (itemsEnd - itemsStart));
        out.assign(bytes, bytes + headEnd);
        DWORD newStyle = style | DS_SETFONT;
        // headEnd lies past the caption, so offset 12 is inside the copy; DS_SETFONT is forced so
        // the new font block is read.
        memcpy(&out[kStyleOffset], &newStyle, sizeof(newStyle));
        PutWord(out, pointSize);
        PutWord(out, weight);
        out.push_back(italic);
        out.push_back(charset);
        for (size_t i = 0; i <= faceLength; ++i)
            PutWord(out, static_cast<WORD>(face[i]));
        // itemsStart was aligned to 4 in the source and the copy is padded to 4 here, so every
        // item keeps its offset modulo 4.
        while (out.size() % 4)
            out.push_back(0);
        out.insert(out.end(), bytes + itemsStart, bytes + itemsEnd);
    } catch (...) {
        out.clear();
        return false;
    }
    return true;
}

bool LoadDialogTemplate(HMODULE library, UINT id, std::vector<BYTE>& out)
{
    out.clear();
    if (!library)
        library = PlatformResourceLibrary();
    if (!library)
        return false;
    HRSRC info = FindResourceW(library, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    if (!info)
        return false;
    DWORD size = SizeofResource(library, info);
    HGLOBAL handle = LoadResource(library, info);
    const void* data = handle ? LockResource(handle) : nullptr;
    if (!data)
        return false;
    std::u16string face = PlatformUiFontName();
    // The point size 9 is fixed here; face and character set come from the platform layer.
    return RewriteDialogTemplate(data, size, face.c_str(), 9, PlatformCharset(), out);
}

namespace {

HINSTANCE DialogInstance()
{
    // Falls back to the executable's handle when the platform has no module of its own.
    HINSTANCE module = PlatformModule();
    return module ? module : GetModuleHandleW(nullptr);
}

} // namespace

INT_PTR DialogBoxFromTemplate(HMODULE library, UINT id, HWND owner, DLGPROC proc, LPARAM param)
{
    std::vector<BYTE> dialog;
    if (!LoadDialogTemplate(library, id, dialog))
        return -1;
    // The scope object and the rewritten template both live until the indirect call returns, which
    // for the modal call means the whole time the dialog runs.
    ModuleActivationScope scope(PlatformModule());
    return DialogBoxIndirectParamW(DialogInstance(), reinterpret_cast<const DLGTEMPLATE*>(dialog.data()), owner,
                                   proc, param);
}

HWND CreateDialogFromTemplate(HMODULE library, UINT id, HWND owner, DLGPROC proc, LPARAM param)
{
    std::vector<BYTE> dialog;
    if (!LoadDialogTemplate(library, id, dialog))
        return nullptr;
    ModuleActivationScope scope(PlatformModule());
    return CreateDialogIndirectParamW(DialogInstance(), reinterpret_cast<const DLGTEMPLATE*>(dialog.data()),
                                      owner, proc, param);
}

namespace {

void PutDword(std::vector<BYTE>& out, DWORD d)
{
    PutWord(out, static_cast<WORD>(d & 0xFFFF));
    PutWord(out, static_cast<WORD>(d >> 16));
}

void PutText(std::vector<BYTE>& out, const WCHAR* text)
{
    if (text)
        for (; *text; ++text)
            PutWord(out, static_cast<WORD>(*text));
    PutWord(out, 0);
}

} // namespace

DialogTemplateBuilder::DialogTemplateBuilder(DWORD style, DWORD exStyle, short x, short y, short cx, short cy,
                                             const WCHAR* caption)
{
    PutWord(head_, 1);
    PutWord(head_, 0xFFFF);
    PutDword(head_, 0);
    PutDword(head_, exStyle);
    // DS_SETFONT is always set because Build always appends a font block.
    PutDword(head_, style | DS_SETFONT);
    // This word sits at offset 16, the one Build overwrites.
    PutWord(head_, 0); // item count, filled by Build
    PutWord(head_, static_cast<WORD>(x));
    PutWord(head_, static_cast<WORD>(y));
    PutWord(head_, static_cast<WORD>(cx));
    PutWord(head_, static_cast<WORD>(cy));
    PutWord(head_, 0); // no menu
    PutWord(head_, 0); // default class
    PutText(head_, caption);
}

void DialogTemplateBuilder::AddItem(const WCHAR* className, WORD classOrdinal, DWORD style, DWORD exStyle, short x,
                                    short y, short cx, short cy, DWORD id, const WCHAR* text)
{
    // Items start on 4-byte boundaries; head_ is padded to one in Build, so
    // the offsets inside items_ keep the alignment.
    while (items_.size() % 4)
        items_.push_back(0);
    PutDword(items_, 0);
    PutDword(items_, exStyle);
    PutDword(items_, style);
    PutWord(items_, static_cast<WORD>(x));
    PutWord(items_, static_cast<WORD>(y));
    PutWord(items_, static_cast<WORD>(cx));
    PutWord(items_, static_cast<WORD>(cy));
    PutDword(items_, id);
    if (className) {
        PutText(items_, className);
    } else {
        PutWord(items_, 0xFFFF);
        PutWord(items_, classOrdinal);
    }
    PutText(items_, text);
    PutWord(items_, 0); // no creation data
    ++count_;
}

void DialogTemplateBuilder::AddControl(const WCHAR* className, DWORD style, DWORD exStyle, short x, short y,
                                       short cx, short cy, DWORD id, const WCHAR* text)
{
    AddItem(className, 0, style, exStyle, x, y, cx, cy, id, text);
}

void DialogTemplateBuilder::AddControl(WORD classOrdinal, DWORD style, DWORD exStyle, short x, short y, short cx,
                                       short cy, DWORD id, const WCHAR* text)
{
    AddItem(nullptr, classOrdinal, style, exStyle, x, y, cx, cy, id, text);
}

std::vector<BYTE> DialogTemplateBuilder::Build(const WCHAR* face, WORD pointSize, BYTE charset) const
{
    // Works on a copy of head_, so Build leaves the builder unchanged and can be called again, for
    // example with another font.
    std::vector<BYTE> out = head_;
    out[16] = static_cast<BYTE>(count_ & 0xFF);
    out[17] = static_cast<BYTE>(count_ >> 8);
    PutWord(out, pointSize);
    PutWord(out, FW_NORMAL);
    out.push_back(0);
    out.push_back(charset);
    PutText(out, face ? face : u"MS Shell Dlg");
    while (out.size() % 4)
        out.push_back(0);
    out.insert(out.end(), items_.begin(), items_.end());
    return out;
}
