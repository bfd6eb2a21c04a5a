/*
 * Wraps one PDF in the PDF library, working from an in-memory copy of the file's bytes. Open
 * copies a stream's bytes and OpenBytes parses them: it authenticates, loads the page tree, reads
 * each page's box and rotation, loads the seals and converts the outline and title. Close drops
 * all of this again. One critical section guards the library context, the document and the render
 * caches, because RenderPage can run on a drawing thread while the window thread closes or
 * replaces the document. Rendering records each page once into a display list, then draws it
 * straight into a top-down DIB section or into a pixmap kept for repeat draws, and paints marks
 * over seals that fail to verify.
 */
#include "engines/pdf/PdfDocument.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "model/ByteStream.h"
#include "platform/DibMemory.h"
#include "platform/PasswordDialog.h"
#include "platform/Platform.h"

namespace {

// Save copies the file's bytes to the stream in blocks of this many bytes.
constexpr int kSaveBlock = 1024;
// Bounds for hostile outlines: items converted and nesting followed.
constexpr size_t kMaxOutlineItems = 100000;
constexpr int kMaxOutlineDepth = 256;
// Bounds of the render caches: display lists of this many pages, and drawn
// pages up to this many and these many bytes together (a drawn page of
// more bytes is not kept).
constexpr size_t kMaxCachedLists = 16;
constexpr size_t kMaxCachedPages = 4;
constexpr size_t kMaxCachedPixelBytes = 64u << 20;

// Installed as both the error and the warning callback, so the library's messages are dropped.
void QuietMessage(void*, const char*) {}

// Floats are compared exactly, so a render key matches only a bit-for-bit identical transform.
bool SameMatrix(const fz_matrix& a, const fz_matrix& b)
{
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.e == b.e && a.f == b.f;
}

bool SameArea(const fz_irect& a, const fz_irect& b)
{
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// Shared by every document: SetRenderPause stores the hook, and RenderPage calls it after it reads
// the failed seals and before it paints their marks.
std::atomic<PdfDocument::RenderPause> g_renderPause{nullptr};

// The library takes every password as UTF-8 and gives revisions 2-4 its
// PDFDocEncoding bytes.  Code-page bytes therefore pass as the characters
// that encoding gives them; false when a byte has no such character (or
// one that the library would turn into another byte).
bool BytesThroughDocEncoding(const std::string& bytes, std::string& out)
{
    out.clear();
    for (unsigned char b : bytes) {
        // A byte passes only when it is the lowest byte mapping to its character. A byte that
        // shares its character with an earlier byte, or that maps to 0, is refused, because the
        // library would hand the lower byte on.
        const int u = fz_unicode_from_pdf_doc_encoding[b];
        int first = 0;
        while (first < 256 && fz_unicode_from_pdf_doc_encoding[first] != u)
            ++first;
        if (u == 0 || first != b)
            return false;
        char rune[8];
        // fz_runetochar writes the character's UTF-8 into rune and returns its length in bytes.
        out.append(rune, static_cast<size_t>(fz_runetochar(rune, u)));
    }
    return true;
}

// Tries a password as typed (UTF-8) the way the document's encryption
// stores it: AES-256 (revisions 5 and 6) takes the UTF-8 itself, the older
// revisions the code-page bytes; an unknown revision tries both.  A
// password with no code-page form is not tried as one: a "?" in place of a
// character would be another password.
bool AuthenticateTyped(fz_context* ctx, pdf_document* doc, const std::string& typed)
{
    // Revisions 0 and 1 fall into neither group, so they try the UTF-8 first and then the
    // code-page form.
    const int revision = doc->crypt ? pdf_crypt_revision(ctx, doc->crypt) : 0;
    const bool unicode = revision >= 5;
    const bool older = revision >= 2 && revision <= 4;
    if (!older && pdf_authenticate_password(ctx, doc, typed.c_str()))
        return true;
    if (unicode)
        return false;
    std::string bytes, passed;
    bool ok = PasswordToCodePage(typed.c_str(), bytes) && BytesThroughDocEncoding(bytes, passed) &&
              pdf_authenticate_password(ctx, doc, passed.c_str()) != 0;
    // Both intermediate copies are wiped whether or not authentication succeeded.
    for (std::string* secret : {&bytes, &passed})
        if (!secret->empty())
            SecureZeroMemory(&(*secret)[0], secret->size());
    return ok;
}

} // namespace

// If the context cannot be made, ctx_ stays null and every later OpenBytes fails with
// kPdfErrorLoad.
PdfDocument::PdfDocument() : sealStore_(*this), textIndex_(this)
{
    InitializeCriticalSection(&lock_);
    ctx_ = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (ctx_) {
        fz_set_error_callback(ctx_, QuietMessage, nullptr);
        fz_set_warning_callback(ctx_, QuietMessage, nullptr);
    }
}

// Close runs before the context is dropped, because it drops the document and the caches through
// that context.
PdfDocument::~PdfDocument()
{
    Close();
    if (!password_.empty())
        SecureZeroMemory(&password_[0], password_.size());
    if (ctx_)
        fz_drop_context(ctx_);
    DeleteCriticalSection(&lock_);
}

// --- opening and closing ------------------------------------------------------

BOOL PdfDocument::Open(ByteStream* stream, const WCHAR* fileName, const char* password)
{
    if (!stream) {
        lastError_ = kPdfErrorLoad;
        return FALSE;
    }
    int length = stream->Length();
    if (length <= 0) {
        lastError_ = kPdfErrorLoad;
        return FALSE;
    }
    // The old document is closed only once the new stream reports a length. A read that fails
    // after this point leaves the document closed, with the old bytes still in fileBytes_.
    Close();
    std::vector<unsigned char> bytes(static_cast<size_t>(length));
    if (!stream->Seek(0, 0) || stream->Read(bytes.data(), 1, length) != length) {
        lastError_ = kPdfErrorLoad;
        return FALSE;
    }
    {
        Lock lock(&lock_);
        fileBytes_.swap(bytes);
        // The memory stream is built over fileBytes_'s storage, so it is remade each time those
        // bytes are swapped.
        byteStream_.reset(MemoryStream::OverFixedBlock(fileBytes_.data(), length));
        sealStore_.ForgetBytes();
    }

    hasFileName_ = fileName != nullptr;
    // hasFileName_ and hasPassword_ keep a null argument apart from an empty string.
    fileName_ = fileName ? fileName : u"";
    if (!password_.empty())
        SecureZeroMemory(&password_[0], password_.size());
    hasPassword_ = password != nullptr;
    password_ = password ? password : "";
    // A file given through Open always has its seals verified.
    return OpenBytes(true);
}

// Unlike Open, this keeps the stored file name and password. An empty vector leaves the document
// closed, with no byte stream.
BOOL PdfDocument::Reopen(std::vector<unsigned char> bytes, bool verifySeals)
{
    Close();
    {
        Lock lock(&lock_);
        sealStore_.ForgetBytes();
        fileBytes_.swap(bytes);
        byteStream_.reset(fileBytes_.empty() ? nullptr
                                             : MemoryStream::OverFixedBlock(fileBytes_.data(),
                                                                            static_cast<int>(fileBytes_.size())));
    }
    if (fileBytes_.empty()) {
        lastError_ = kPdfErrorLoad;
        return FALSE;
    }
    return OpenBytes(verifySeals);
}

bool PdfDocument::ReplaceBytes(std::vector<unsigned char> bytes, bool verifySeals)
{
    // Holds the current bytes, so that a failed open of the new ones can put them back.
    std::vector<unsigned char> old;
    {
        // The drawing thread verifies seals under the lock: the seal list
        // goes first, then the bytes change.
        Lock lock(&lock_);
        // Close takes the same critical section again; a critical section may be re-entered by the
        // thread that owns it.
        Close();
        old.swap(fileBytes_);
        fileBytes_.swap(bytes);
        byteStream_.reset(MemoryStream::OverFixedBlock(fileBytes_.data(), static_cast<int>(fileBytes_.size())));
    }
    if (!fileBytes_.empty() && OpenBytes(verifySeals))
        return true;
    // The new bytes do not open: the document goes back to what it was.
    int error = lastError_;
    {
        Lock lock(&lock_);
        Close();
        sealStore_.ForgetBytes();
        fileBytes_.swap(old);
        byteStream_.reset(MemoryStream::OverFixedBlock(fileBytes_.data(), static_cast<int>(fileBytes_.size())));
    }
    // The restored bytes reopen with seal verification on, whatever verifySeals asked for.
    OpenBytes(true);
    // The new bytes' error is saved before reopening the old ones, because that reopening
    // overwrites lastError_. A saved error of 0 is reported as kPdfErrorOther.
    lastError_ = error ? error : kPdfErrorOther;
    return false;
}

BOOL PdfDocument::OpenBytes(bool verifySeals)
{
    // A new file state: what was verified or digested belongs to the old one,
    // except what the caller carried over for these bytes.
    sealStore_.BeginFileState();
    if (!ctx_) {
        lastError_ = kPdfErrorLoad;
        return FALSE;
    }
    bool opened = false;
    bool needsPassword = false;
    bool authenticated = false;
    {
        Lock lock(&lock_);
        // fz_var keeps these locals valid across the jump into fz_catch.
        fz_var(opened);
        fz_var(needsPassword);
        fz_var(authenticated);
        fz_try(ctx_)
        {
            // The library stream reads fileBytes_ in place, so those bytes must stay unchanged for
            // as long as file_ and doc_ exist.
            file_ = fz_open_memory(ctx_, fileBytes_.data(), fileBytes_.size());
            doc_ = pdf_open_document_with_stream(ctx_, file_);
            opened = true;
            needsPassword = pdf_needs_password(ctx_, doc_) != 0;
            // Authentication is tried only when a password was given. A null password on an
            // encrypted file fails with kPdfErrorPassword; an empty one is still tried.
            if (needsPassword && hasPassword_)
                authenticated = AuthenticateTyped(ctx_, doc_, password_);
        }
        fz_catch(ctx_)
        {
        }
    }
    if (!opened) {
        Close();
        lastError_ = kPdfErrorLoad;
        return FALSE;
    }
    // After a wrong or missing password the file name and password are forgotten, so a later
    // Reopen of these bytes has neither.
    if (needsPassword && !authenticated) {
        Close();
        hasFileName_ = false;
        fileName_.clear();
        if (!password_.empty())
            SecureZeroMemory(&password_[0], password_.size());
        password_.clear();
        hasPassword_ = false;
        lastError_ = kPdfErrorPassword;
        return FALSE;
    }

    bool pagesLoaded = false;
    {
        Lock lock(&lock_);
        fz_var(pagesLoaded);
        fz_try(ctx_)
        {
            // pageTreeLoaded_ tells Close to drop the page tree built here, and only once it was
            // built.
            pdf_load_page_tree(ctx_, doc_);
            pageTreeLoaded_ = true;
            // A negative page count from the library becomes 0.
            pageCount_ = std::max(pdf_count_pages(ctx_, doc_), 0);
            pagesLoaded = true;
        }
        fz_catch(ctx_)
        {
        }
    }
    if (!pagesLoaded) {
        Close();
        lastError_ = kPdfErrorLoad;
        return FALSE;
    }
    // ReadPageInfo takes the lock itself.
    ReadPageInfo();

    sealStore_.Load(verifySeals);
    ConvertOutline();
    {
        Lock lock(&lock_);
        fz_try(ctx_)
        {
            pdf_obj* title = pdf_dict_getp(ctx_, pdf_trailer(ctx_, doc_), "Info/Title");
            if (pdf_is_string(ctx_, title)) {
                title_.assign(pdf_to_str_buf(ctx_, title), pdf_to_str_len(ctx_, title));
                hasTitle_ = true;
            }
        }
        // A title that cannot be read leaves the document without one instead of failing the open.
        fz_catch(ctx_)
        {
            title_.clear();
            hasTitle_ = false;
        }
    }
    // Search and selection start over, sized for the new page count.
    textIndex_.Reset(pageCount_);
    lastError_ = kPdfErrorNone;
    return TRUE;
}

void PdfDocument::Close()
{
    {
        Lock lock(&lock_);
        if (ctx_) {
            // The caches hold library objects made for this document, so they are dropped before
            // it.
            DropRenderCachesLocked();
            if (doc_ && pageTreeLoaded_)
                pdf_drop_page_tree(ctx_, doc_);
            // With nothing open, doc_ and file_ are null, which the library's drop calls accept,
            // so Close may run on a closed document.
            pdf_drop_document(ctx_, doc_);
            fz_drop_stream(ctx_, file_);
        }
        doc_ = nullptr;
        file_ = nullptr;
        pageTreeLoaded_ = false;
        pages_.clear();
        pageCount_ = 0;
    }
    delete outline_;
    outline_ = nullptr;
    sealStore_.Clear();
    textIndex_.Reset(0);
    title_.clear();
    hasTitle_ = false;
}

void PdfDocument::ReadPageInfo()
{
    Lock lock(&lock_);
    // One entry per page, read once at open. A page whose dictionary cannot be read keeps an empty
    // box and no rotation.
    pages_.assign(static_cast<size_t>(pageCount_), PageInfo());
    for (int i = 0; i < pageCount_; ++i)
        pages_[static_cast<size_t>(i)] = ReadOnePageInfo(i);
}

PdfDocument::PageInfo PdfDocument::ReadOnePageInfo(int page)
{
    PageInfo info;
    fz_var(info);
    fz_try(ctx_)
    {
        pdf_obj* pageObject = pdf_lookup_page_obj(ctx_, doc_, page);
        fz_rect box = pdf_to_rect(ctx_, pdf_dict_get_inheritable(ctx_, pageObject, PDF_NAME(MediaBox)));
        info.box.x0 = TruncatePdfNumber(box.x0);
        info.box.y0 = TruncatePdfNumber(box.y0);
        info.box.x1 = TruncatePdfNumber(box.x1);
        info.box.y1 = TruncatePdfNumber(box.y1);
        // /Rotate is reduced into 0 to 359: -90 gives -90 % 360 = -90, stored as 270, and 450
        // gives 90.
        int rotate = pdf_to_int(ctx_, pdf_dict_get_inheritable(ctx_, pageObject, PDF_NAME(Rotate))) % 360;
        info.rotate = rotate < 0 ? rotate + 360 : rotate;
    }
    fz_catch(ctx_)
    {
        info = PageInfo();
    }
    return info;
}

// --- metrics --------------------------------------------------------------------

int PdfDocument::GetPageCount()
{
    return doc_ ? pageCount_ : 0;
}

BOOL PdfDocument::IsValidPage(int page)
{
    return doc_ && page >= 0 && page < pageCount_ ? TRUE : FALSE;
}

const PdfPageBox& PdfDocument::GetPageBox(int page) const
{
    // Pages outside the read info all share this default box.
    static const PdfPageBox kEmpty;
    if (page < 0 || static_cast<size_t>(page) >= pages_.size())
        return kEmpty;
    return pages_[static_cast<size_t>(page)].box;
}

int PdfDocument::GetPageWidth(int page)
{
    return GetPageBox(page).Width();
}

int PdfDocument::GetPageHeight(int page)
{
    return GetPageBox(page).Height();
}

int PdfDocument::GetPageRotation(int page)
{
    if (!doc_)
        return 0;
    // No document gives 0, while a page outside the document gives -1.
    if (!IsValidPage(page) || static_cast<size_t>(page) >= pages_.size())
        return -1;
    return pages_[static_cast<size_t>(page)].rotate;
}

BOOL PdfDocument::IsVectorPage(int)
{
    return TRUE;
}

int PdfDocument::GetResolution()
{
    // Page sizes are in PDF units, 72 to the inch.
    return 72;
}

PdfOutlineItem* PdfDocument::GetOutline()
{
    return outline_;
}

int PdfDocument::GetLastError()
{
    return lastError_;
}

// --- the page transform ---------------------------------------------------------

fz_matrix PdfDocument::PageTransform(int page, int width, int height, int rotation, bool invert) const
{
    // A page outside the read info is mapped unrotated, using the shared default box.
    int rotate = page >= 0 && static_cast<size_t>(page) < pages_.size() ? pages_[static_cast<size_t>(page)].rotate
                                                                         : 0;
    return ComputePageTransform(GetPageBox(page), rotate, width, height, rotation, invert);
}

void PdfDocument::MapPoint(POINT* out, int page, int x, int y, int width, int height, int rotation, BOOL invert)
{
    if (!out)
        return;
    fz_matrix m = PageTransform(page, width, height, rotation, invert != FALSE);
    fz_point p = fz_transform_point(fz_make_point(static_cast<float>(x), static_cast<float>(y)), m);
    out->x = TruncatePdfNumber(p.x);
    out->y = TruncatePdfNumber(p.y);
}

void PdfDocument::MapRect(RECT* out, int page, const RECT& rect, int width, int height, int rotation,
                          BOOL invert)
{
    if (!out)
        return;
    fz_matrix m = PageTransform(page, width, height, rotation, invert != FALSE);
    // The corners are sorted first, so a rect given right to left or bottom to top maps the same
    // as its normalised form.
    fz_rect r = fz_make_rect(static_cast<float>(std::min(rect.left, rect.right)),
                             static_cast<float>(std::min(rect.top, rect.bottom)),
                             static_cast<float>(std::max(rect.left, rect.right)),
                             static_cast<float>(std::max(rect.top, rect.bottom)));
    r = fz_transform_rect(r, m);
    out->left = TruncatePdfNumber(r.x0);
    out->top = TruncatePdfNumber(r.y0);
    out->right = TruncatePdfNumber(r.x1);
    out->bottom = TruncatePdfNumber(r.y1);
}

// --- rendering --------------------------------------------------------------------

BOOL PdfDocument::RenderPage(HDC dc, BOOL printUsage, int width, int height, int page, const RECT* margins,
                             COLORREF, const RECT*, int rotation)
{
    if (!doc_ || !ctx_) {
        lastError_ = kPdfErrorNoDocument;
        return FALSE;
    }
    if (!IsValidPage(page)) {
        lastError_ = kPdfErrorPageRange;
        return FALSE;
    }
    RECT margin = margins ? *margins : RECT{0, 0, 0, 0};

    // Device units as logical units for the drawing and the marks.  The
    // memory of a DIB section is found before the lock is taken: it takes
    // calls into the device context.
    int saved = SaveDC(dc);
    SetMapMode(dc, MM_TEXT);
    const DibMemory dib = FindDibMemory(dc);

    // The transform and area start as identity and empty, and are set under the lock once the page
    // is known to still exist.
    RenderKey key = {page, printUsage != FALSE, fz_identity, {0, 0, 0, 0}};
    PageDrawing drawing;
    bool recorded = false;
    fz_pixmap* pixmap = nullptr;
    bool drawnBefore = false;
    {
        Lock lock(&lock_);
        // The window thread may have closed the document meanwhile.
        if (doc_ && page < pageCount_) {
            // The page is fitted to the size minus the margins; the margins shift it later, when
            // the pixels are placed.
            key.transform = PageTransform(page, width - margin.left - margin.right,
                                          height - margin.top - margin.bottom, rotation, false);
            const PdfPageBox& box = GetPageBox(page);
            fz_rect bounds = fz_make_rect(static_cast<float>(box.x0), static_cast<float>(box.y0),
                                          static_cast<float>(box.x1), static_cast<float>(box.y1));
            // The area is the page box in device pixels, rounded outward; it is also the extent of
            // a kept pixmap.
            key.area = fz_round_rect(fz_transform_rect(bounds, key.transform));
            // The drawing holds its own references, so the list outlives the lock and any eviction
            // from lists_.
            recorded = PageDrawingLocked(page, key.print, drawing);
            if (recorded) {
                pixmap = KeptPixelsLocked(key);
                // The first request for a key only records it, and the page goes straight into the
                // section. A second request finds the key, removes it and returns true, so the
                // page is drawn into a pixmap that is kept. A third request finds that pixmap in
                // pixels_.
                drawnBefore = !pixmap && DrawnBeforeLocked(key);
            }
        }
    }
    // Either the document was closed meanwhile or the page could not be recorded.
    if (!recorded) {
        RestoreDC(dc, saved);
        lastError_ = kPdfErrorLoad;
        return FALSE;
    }
    const fz_matrix& transform = key.transform;
    const fz_irect& area = key.area;

    // White behind the page; the page's pixels are white where it draws
    // nothing, so the fill matters only where they do not reach.
    bool covered = margin.left + area.x0 <= 0 && margin.top + area.y0 <= 0 && margin.left + area.x1 >= width &&
                   margin.top + area.y1 >= height;
    if (!covered) {
        RECT all = {0, 0, width, height};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        // GDI may batch the fill, so it is flushed before the library writes into the section's
        // memory.
        GdiFlush();
    }

    // The pixels: kept from before, drawn straight into a top-down DIB
    // section the first time, or drawn into a pixmap kept for next time.
    bool drawn = pixmap != nullptr;
    {
        Lock lock(&lock_);
        // Straight into the section only when the page lies wholly inside
        // it: the library draws a part of a page (its clip at the
        // section's edge) with other pixels along the edge.
        const fz_irect inside = fz_intersect_irect(
            area, fz_make_irect(-margin.left, -margin.top, dib.width - margin.left, dib.height - margin.top));
        const bool whole = SameArea(inside, area);
        // Drawing straight in needs section memory that is top-down, a page wholly inside the
        // section, and a key not drawn before.
        if (!pixmap && dib.bits && !dib.bottomUp && whole && !drawnBefore) {
            fz_pixmap* target = nullptr;
            fz_var(target);
            fz_var(drawn);
            fz_try(ctx_)
            {
                // An empty area draws nothing yet still counts as drawn.
                if (!fz_is_empty_irect(inside)) {
                    // The section's address of the area's top-left pixel, shifted by the margins,
                    // at 4 bytes per pixel.
                    unsigned char* at = dib.bits + static_cast<size_t>(inside.y0 + margin.top) * dib.rowBytes +
                                        static_cast<size_t>(inside.x0 + margin.left) * 4;
                    // The pixmap wraps the section's memory with the section's row stride.
                    // Dropping the pixmap leaves that memory in place.
                    target = fz_new_pixmap_with_data(ctx_, fz_device_bgr(ctx_), inside.x1 - inside.x0,
                                                     inside.y1 - inside.y0, nullptr, 1,
                                                     static_cast<int>(dib.rowBytes), at);
                    // The pixmap's origin is the area's corner, so device coordinates from the
                    // transform land on the right pixels.
                    target->x = inside.x0;
                    target->y = inside.y0;
                    // White first, since the page draws only where it has content.
                    fz_clear_pixmap_with_value(ctx_, target, 255);
                    RunDrawingLocked(drawing, transform, target);
                }
                drawn = true;
            }
            fz_always(ctx_)
            {
                fz_drop_pixmap(ctx_, target);
            }
            fz_catch(ctx_)
            {
                drawn = false;
            }
        } else if (!pixmap) {
            pixmap = DrawPixelsLocked(key, drawing);
            drawn = pixmap != nullptr;
        }
        // The hold on the display list is given back while the lock is still held.
        DropDrawingLocked(drawing);
    }
    if (!drawn) {
        RestoreDC(dc, saved);
        lastError_ = kPdfErrorLoad;
        return FALSE;
    }

    int w = area.x1 - area.x0;
    int h = area.y1 - area.y0;
    if (pixmap && w > 0 && h > 0) {
        const unsigned char* samples = fz_pixmap_samples(ctx_, pixmap);
        const size_t stride = static_cast<size_t>(fz_pixmap_stride(ctx_, pixmap));
        // A section gets the pixels copied into its memory; any other device context goes through
        // SetDIBitsToDevice.
        if (dib.bits) {
            CopyIntoDib(dib, margin.left + area.x0, margin.top + area.y0, samples, w, h, stride);
        } else {
            BITMAPINFO info = {};
            info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            info.bmiHeader.biWidth = w;
            // A negative height makes the bitmap top-down, matching the pixmap's rows.
            info.bmiHeader.biHeight = -h;
            info.bmiHeader.biPlanes = 1;
            // A BGR pixmap with alpha has 4 bytes per pixel, in the byte order that a 32-bit
            // BI_RGB DIB uses.
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = BI_RGB;
            SetDIBitsToDevice(dc, margin.left + area.x0, margin.top + area.y0, static_cast<DWORD>(w),
                              static_cast<DWORD>(h), 0, 0, 0, static_cast<UINT>(h), samples, &info, DIB_RGB_COLORS);
        }
    }
    // This drops only this call's reference; a kept pixmap stays alive in pixels_.
    if (pixmap) {
        Lock lock(&lock_);
        fz_drop_pixmap(ctx_, pixmap);
    }

    // Mark the seals of this page that do not verify, by the verification of
    // the file state drawn (made here when the state is new); a declassified
    // seal is marked when it does not verify with its declassification
    // undone.  The list and
    // the verification are read under the lock, the seal records not at all:
    // they are the window thread's.  The marks are painted outside the lock.
    std::vector<RECT> failed = sealStore_.FailedSealRects(page);
    if (RenderPause pause = g_renderPause.load())
        pause(this, page);
    for (const RECT& rect : failed)
        DrawFailedSealMark(dc, transform, rect, margin.left, margin.top);
    RestoreDC(dc, saved);
    return TRUE;
}

bool PdfDocument::PageDrawingLocked(int page, bool print, PageDrawing& out)
{
    // Takes a reference on the list and on each stamp's two images, so the copy in out outlives
    // eviction from lists_.
    auto keep = [this](const PageDrawing& from, PageDrawing& to) {
        to.list = fz_keep_display_list(ctx_, from.list);
        to.stamps = from.stamps;
        for (SealStamp& stamp : to.stamps) {
            fz_keep_image(ctx_, stamp.mask);
            fz_keep_image(ctx_, stamp.colour);
        }
    };
    // A hit moves to the back, so lists_ runs from least to most recently used.
    for (size_t i = 0; i < lists_.size(); ++i)
        if (lists_[i].page == page && lists_[i].print == print) {
            CachedList hit = std::move(lists_[i]);
            lists_.erase(lists_.begin() + static_cast<std::ptrdiff_t>(i));
            lists_.push_back(std::move(hit));
            keep(lists_.back().drawing, out);
            return true;
        }

    // Record the page into a display list in user space: the library runs a
    // page through its own page transform, which the inverse cancels.  When
    // its widgets are all seal stamps, they are kept beside the list
    // instead of in it, and the page's content is drawn without the group
    // of a whole page that their blending alone made the library ask for:
    // it then draws exactly as on the same page without seals.
    PageDrawing drawing;
    pdf_page* pg = nullptr;
    fz_device* dev = nullptr;
    fz_var(pg);
    fz_var(dev);
    fz_try(ctx_)
    {
        pg = pdf_load_page(ctx_, doc_, page);
        fz_matrix pageCtm;
        pdf_page_transform(ctx_, pg, nullptr, &pageCtm);
        const fz_matrix ctm = fz_invert_matrix(pageCtm);
        const char* usage = print ? "Print" : "View";
        // Stamps are kept apart only when capture succeeds and finds at least one; otherwise the
        // whole page runs, widgets included.
        const bool stamped = CaptureSealStamps(ctx_, pg, ctm, usage, drawing.stamps) && !drawing.stamps.empty();
        drawing.list = fz_new_display_list(ctx_, fz_infinite_rect);
        dev = fz_new_list_device(ctx_, drawing.list);
        if (stamped) {
            // The page keeps its transparency group only if it had one and its content alone needs
            // it.
            pg->transparency = pg->transparency && PageContentNeedsGroup(ctx_, pg);
            pdf_run_page_contents_with_usage(ctx_, pg, dev, ctm, usage, nullptr);
            pdf_run_page_annots_with_usage(ctx_, pg, dev, ctm, usage, nullptr);
        } else {
            pdf_run_page_with_usage(ctx_, pg, dev, ctm, usage, nullptr);
        }
        fz_close_device(ctx_, dev);
    }
    // The page and the device are dropped whether or not recording worked.
    fz_always(ctx_)
    {
        fz_drop_device(ctx_, dev);
        fz_drop_page(ctx_, reinterpret_cast<fz_page*>(pg));
    }
    fz_catch(ctx_)
    {
        DropDrawingLocked(drawing);
        lastError_ = kPdfErrorLoad;
        return false;
    }
    // Evicts the least recently used list. Any drawing already handed out keeps its own
    // references.
    if (lists_.size() >= kMaxCachedLists) {
        DropDrawingLocked(lists_.front().drawing);
        lists_.erase(lists_.begin());
    }
    // out takes its references before drawing is moved into the cache.
    keep(drawing, out);
    lists_.push_back({page, print, std::move(drawing)});
    return true;
}

void PdfDocument::DropDrawingLocked(PageDrawing& drawing)
{
    fz_drop_display_list(ctx_, drawing.list);
    // Set to null so that a second drop of the same drawing drops nothing.
    drawing.list = nullptr;
    DropStamps(ctx_, drawing.stamps);
}

void PdfDocument::RunDrawingLocked(const PageDrawing& drawing, const fz_matrix& transform, fz_pixmap* target)
{
    // The device draws in the pixmap's own coordinates; the page transform goes to the replay.
    fz_device* dev = fz_new_draw_device(ctx_, fz_identity, target);
    fz_try(ctx_)
    {
        fz_run_display_list(ctx_, drawing.list, dev, transform, fz_infinite_rect, nullptr);
        fz_close_device(ctx_, dev);
    }
    fz_always(ctx_)
    {
        fz_drop_device(ctx_, dev);
    }
    fz_catch(ctx_)
    {
        // Rethrown so that the caller's fz_catch sees the failure; the device is dropped before
        // that.
        fz_rethrow(ctx_);
    }
    // Seal stamps are drawn over the page, with the same transform.
    for (const SealStamp& stamp : drawing.stamps)
        stampPixels_.Draw(ctx_, target, stamp, transform);
}

bool PdfDocument::RenderKey::operator==(const RenderKey& other) const
{
    return page == other.page && print == other.print && SameMatrix(transform, other.transform) &&
           SameArea(area, other.area);
}

fz_pixmap* PdfDocument::KeptPixelsLocked(const RenderKey& key)
{
    // A hit moves to the back, so pixels_ runs from least to most recently used.
    for (size_t i = 0; i < pixels_.size(); ++i)
        if (pixels_[i].key == key) {
            CachedPixels hit = pixels_[i];
            pixels_.erase(pixels_.begin() + static_cast<std::ptrdiff_t>(i));
            pixels_.push_back(hit);
            // The caller gets a reference of its own and must drop it.
            return fz_keep_pixmap(ctx_, hit.pixmap);
        }
    return nullptr;
}

bool PdfDocument::DrawnBeforeLocked(const RenderKey& key)
{
    for (size_t i = 0; i < drawnLately_.size(); ++i)
        if (drawnLately_[i] == key) {
            drawnLately_.erase(drawnLately_.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    // At most kMaxCachedLists keys are remembered, and the oldest goes first.
    if (drawnLately_.size() >= kMaxCachedLists)
        drawnLately_.erase(drawnLately_.begin());
    drawnLately_.push_back(key);
    return false;
}

fz_pixmap* PdfDocument::DrawPixelsLocked(const RenderKey& key, const PageDrawing& drawing)
{
    // Replay the drawing into a white 32-bit pixmap over the area.
    fz_pixmap* pixmap = nullptr;
    fz_var(pixmap);
    fz_try(ctx_)
    {
        pixmap = fz_new_pixmap_with_bbox(ctx_, fz_device_bgr(ctx_), key.area, nullptr, 1);
        fz_clear_pixmap_with_value(ctx_, pixmap, 255);
        RunDrawingLocked(drawing, key.transform, pixmap);
    }
    fz_catch(ctx_)
    {
        fz_drop_pixmap(ctx_, pixmap);
        return nullptr;
    }

    // Kept for drawing the page again at this size, unless printing (once,
    // at the printer's resolution) or too large to keep.
    auto bytesOf = [this](fz_pixmap* p) {
        return static_cast<size_t>(fz_pixmap_stride(ctx_, p)) * static_cast<size_t>(fz_pixmap_height(ctx_, p));
    };
    const size_t bytes = bytesOf(pixmap);
    // The limit is 64 MiB, so a pixmap above 32 MiB is never kept. A 2000 by 2000 page at 4 bytes
    // per pixel is 16 000 000 bytes and is kept.
    if (key.print || bytes > kMaxCachedPixelBytes / 2)
        return pixmap;
    size_t kept = bytes;
    for (const CachedPixels& entry : pixels_)
        kept += bytesOf(entry.pixmap);
    // Evicts the oldest entries until there is room for one more entry and the total, the new
    // pixmap included, fits. With 4 pixmaps already kept, at least one goes.
    while (!pixels_.empty() && (pixels_.size() >= kMaxCachedPages || kept > kMaxCachedPixelBytes)) {
        kept -= bytesOf(pixels_.front().pixmap);
        fz_drop_pixmap(ctx_, pixels_.front().pixmap);
        pixels_.erase(pixels_.begin());
    }
    // After this the cache and the caller each hold a reference.
    pixels_.push_back({key, fz_keep_pixmap(ctx_, pixmap)});
    return pixmap;
}

void PdfDocument::DropRenderCachesLocked()
{
    for (CachedList& entry : lists_)
        DropDrawingLocked(entry.drawing);
    lists_.clear();
    // The stamp pixels are cleared along with the lists and pixmaps.
    stampPixels_.Clear(ctx_);
    for (const CachedPixels& entry : pixels_)
        fz_drop_pixmap(ctx_, entry.pixmap);
    pixels_.clear();
    drawnLately_.clear();
}

void PdfDocument::DrawFailedSealMark(HDC dc, const fz_matrix& transform, const RECT& sealRect, int dx, int dy)
{
    fz_rect r = fz_transform_rect(fz_make_rect(static_cast<float>(sealRect.left), static_cast<float>(sealRect.top),
                                               static_cast<float>(sealRect.right),
                                               static_cast<float>(sealRect.bottom)),
                                  transform);
    // The seal's user-space rect goes through the page transform and then the margins, and the
    // cross then keeps the middle half of it.
    int left = TruncatePdfNumber(r.x0) + dx;
    int top = TruncatePdfNumber(r.y0) + dy;
    int right = TruncatePdfNumber(r.x1) + dx;
    int bottom = TruncatePdfNumber(r.y1) + dy;
    int w = right - left;
    int h = bottom - top;
    // An 80 by 40 mark gives a pen 5 wide and a cross from 20,10 to 60,30 within it.
    int penWidth = std::min(w, h) / 8;
    left += w / 4;
    right -= w / 4;
    top += h / 4;
    bottom -= h / 4;

    const COLORREF colours[2] = {RGB(0, 0, 0), RGB(255, 0, 0)};
    // The black cross is drawn 4 pixels lower, under the red one.
    const int shifts[2] = {4, 0};
    for (int i = 0; i < 2; ++i) {
        HPEN pen = CreatePen(PS_SOLID, penWidth, colours[i]);
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, left, top + shifts[i], nullptr);
        LineTo(dc, right, bottom + shifts[i]);
        MoveToEx(dc, left, bottom + shifts[i], nullptr);
        LineTo(dc, right, top + shifts[i]);
        // The pen is deselected before it is deleted.
        SelectObject(dc, old);
        DeleteObject(pen);
    }
}

// --- outline ----------------------------------------------------------------------

void PdfDocument::ConvertOutline()
{
    // Walks the outline depth first with an explicit stack, so deep nesting uses heap memory
    // instead of call frames.
    Lock lock(&lock_);
    struct Pending {
        pdf_obj* entry;
        PdfOutlineItem* parent; // null for the first top-level entry
        bool asChild;
        int depth;
    };
    PdfOutlineItem* root = nullptr;
    std::vector<Pending> stack;
    std::unordered_set<int> seen;
    size_t made = 0;

    fz_try(ctx_)
    {
        pdf_obj* first = pdf_dict_getp(ctx_, pdf_trailer(ctx_, doc_), "Root/Outlines/First");
        if (first)
            stack.push_back({first, nullptr, false, 0});
    }
    fz_catch(ctx_)
    {
        stack.clear();
    }

    // Stops after kMaxOutlineItems items; any entries still pending are not converted.
    while (!stack.empty() && made < kMaxOutlineItems) {
        Pending p = stack.back();
        stack.pop_back();
        PdfOutlineItem* item = nullptr;
        pdf_obj* next = nullptr;
        pdf_obj* child = nullptr;
        fz_var(item);
        fz_var(next);
        fz_var(child);
        fz_try(ctx_)
        {
            // Each entry is converted once, which also breaks loops.
            bool fresh = true;
            // Only indirect entries can be recognised as repeats, since direct objects have no
            // object number.
            if (pdf_is_indirect(ctx_, p.entry))
                fresh = seen.insert(pdf_to_num(ctx_, p.entry)).second;
            pdf_obj* entry = pdf_resolve_indirect(ctx_, p.entry);
            if (fresh && pdf_is_dict(ctx_, entry)) {
                const char* title = pdf_dict_get_text_string(ctx_, entry, PDF_NAME(Title));
                item = new PdfOutlineItem(this, title ? title : "", pdf_dict_get_int(ctx_, entry, PDF_NAME(Count)));
                ++made;

                // The go-to destination: /Dest, or the /D of a GoTo action.
                pdf_obj* dest = pdf_dict_get(ctx_, entry, PDF_NAME(Dest));
                if (!dest) {
                    pdf_obj* action = pdf_dict_get(ctx_, entry, PDF_NAME(A));
                    if (pdf_name_eq(ctx_, pdf_dict_get(ctx_, action, PDF_NAME(S)), PDF_NAME(GoTo)))
                        dest = pdf_dict_get(ctx_, action, PDF_NAME(D));
                }
                if (dest && (pdf_is_name(ctx_, dest) || pdf_is_string(ctx_, dest)))
                    dest = pdf_lookup_dest(ctx_, doc_, dest);
                if (pdf_is_dict(ctx_, dest)) {
                    // A destination dictionary holds its array under /D.
                    pdf_obj* d = pdf_dict_get(ctx_, dest, PDF_NAME(D));
                    if (pdf_is_array(ctx_, d))
                        dest = d;
                }
                if (pdf_is_array(ctx_, dest)) {
                    pdf_obj* target = pdf_array_get(ctx_, dest, 0);
                    // An integer first element is taken as the page number itself; anything else
                    // is looked up as a page object.
                    int page = pdf_is_int(ctx_, target) ? pdf_to_int(ctx_, target)
                                                        : pdf_lookup_page_number(ctx_, doc_, target);
                    auto element = [&](int i) { return TruncatePdfNumber(pdf_to_real(ctx_, pdf_array_get(ctx_, dest, i))); };
                    POINT point = {0, 0};
                    pdf_obj* fit = pdf_array_get(ctx_, dest, 1);
                    // [p /XYZ 100 700 0] gives the point 100,700. /FitR left bottom right top
                    // gives left and top, and /FitH top gives 0,top. Every other fit gives 0,0.
                    if (pdf_name_eq(ctx_, fit, PDF_NAME(XYZ)))
                        point = {element(2), element(3)};
                    else if (pdf_name_eq(ctx_, fit, PDF_NAME(FitR)))
                        point = {element(2), element(5)};
                    else if (pdf_name_eq(ctx_, fit, PDF_NAME(FitH)) || pdf_name_eq(ctx_, fit, PDF_NAME(FitBH)))
                        point = {0, element(2)};
                    item->SetTarget(page, point);
                }
                next = pdf_dict_get(ctx_, entry, PDF_NAME(Next));
                child = pdf_dict_get(ctx_, entry, PDF_NAME(First));
            }
        }
        fz_catch(ctx_)
        {
            // An entry that cannot be read still takes its place, without a
            // destination; its children and siblings are lost.
            if (item) {
                next = nullptr;
                child = nullptr;
            }
        }
        // A repeat or a non-dictionary makes no item, which ends that branch.
        if (!item)
            continue;
        // Only the first top-level entry has no parent. Its siblings are linked to it as next
        // items.
        if (!p.parent)
            root = item;
        else if (p.asChild)
            p.parent->SetChild(item);
        else
            p.parent->SetNext(item);
        // The child is pushed last, so it is popped first and the walk is depth first. Each item
        // links to its own parent, so the order does not change the links.
        if (next)
            stack.push_back({next, item, false, p.depth});
        // Children at depth 256 or below are dropped with their subtrees. Siblings keep their
        // parent's depth.
        if (child && p.depth + 1 < kMaxOutlineDepth)
            stack.push_back({child, item, true, p.depth + 1});
    }
    outline_ = root;
}

// --- permissions and saving -------------------------------------------------------

BOOL PdfDocument::CanCopy()
{
    // With no document, or with no encryption, copying and printing are allowed.
    if (!doc_)
        return TRUE;
    Lock lock(&lock_);
    if (!doc_->crypt)
        return TRUE;
    return (pdf_crypt_permissions(ctx_, doc_->crypt) & PDF_PERM_COPY) ? TRUE : FALSE;
}

BOOL PdfDocument::CanPrint()
{
    if (!doc_)
        return TRUE;
    Lock lock(&lock_);
    if (!doc_->crypt)
        return TRUE;
    return (pdf_crypt_permissions(ctx_, doc_->crypt) & PDF_PERM_PRINT) ? TRUE : FALSE;
}

BOOL PdfDocument::Save(ByteStream* stream)
{
    if (!doc_) {
        lastError_ = kPdfErrorSaveNoDocument;
        return FALSE;
    }
    // A null stream fails without setting lastError_.
    if (!stream)
        return FALSE;
    size_t done = 0;
    // Saving writes back the bytes as opened or replaced; it does not serialise the library's
    // document.
    while (done < fileBytes_.size()) {
        int n = static_cast<int>(std::min<size_t>(kSaveBlock, fileBytes_.size() - done));
        if (stream->Write(fileBytes_.data() + done, 1, n) != n)
            return FALSE;
        done += static_cast<size_t>(n);
    }
    return TRUE;
}

MemoryStream* PdfDocument::GetByteStream()
{
    Lock lock(&lock_);
    // The seals' verifications are forgotten whenever this stream is handed out.
    sealStore_.ForgetVerificationsLocked();
    return byteStream_.get();
}

// --- text -------------------------------------------------------------------------

bool PdfDocument::ExtractPageText(int page, PageText& text)
{
    if (!IsValidPage(page))
        return false;
    Lock lock(&lock_);
    pdf_page* pg = nullptr;
    fz_stext_page* stext = nullptr;
    fz_device* dev = nullptr;
    bool ok = false;
    fz_var(pg);
    fz_var(stext);
    fz_var(dev);
    fz_var(ok);
    fz_try(ctx_)
    {
        pg = pdf_load_page(ctx_, doc_, page);
        fz_matrix pageCtm;
        pdf_page_transform(ctx_, pg, nullptr, &pageCtm);
        // The page runs in device space, and toUser brings each character's quad back into user
        // space, where the page boxes lie.
        fz_matrix toUser = fz_invert_matrix(pageCtm);
        stext = fz_new_stext_page(ctx_, pdf_bound_page(ctx_, pg));
        fz_stext_options options = {};
        options.flags = FZ_STEXT_PRESERVE_WHITESPACE;
        dev = fz_new_stext_device(ctx_, stext, &options);
        pdf_run_page(ctx_, pg, dev, fz_identity, nullptr);
        fz_close_device(ctx_, dev);

        for (fz_stext_block* block = stext->first_block; block; block = block->next) {
            if (block->type != FZ_STEXT_BLOCK_TEXT)
                continue;
            for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
                bool any = false;
                for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                    fz_rect r = fz_rect_from_quad(fz_transform_quad(ch->quad, toUser));
                    RECT box = {TruncatePdfNumber(r.x0), TruncatePdfNumber(r.y0), TruncatePdfNumber(r.x1), TruncatePdfNumber(r.y1)};
                    int c = ch->c;
                    // U+1F600 becomes 0xF600 after 0x10000 is subtracted, giving the pair D83D
                    // DE00, and both halves carry the character's box.
                    if (c > 0xFFFF && c <= 0x10FFFF) {
                        c -= 0x10000;
                        text.Append(static_cast<char16_t>(0xD800 + (c >> 10)), box);
                        text.Append(static_cast<char16_t>(0xDC00 + (c & 0x3FF)), box);
                    } else {
                        // Negative codes and codes above U+10FFFF become U+FFFD.
                        text.Append(static_cast<char16_t>(c < 0 || c > 0xFFFF ? 0xFFFD : c), box);
                    }
                    any = true;
                }
                // Each line that has characters ends one span; empty lines add none.
                if (any)
                    text.EndSpan();
            }
        }
        // text is finished only when the whole page was read. After a failure it may hold part of
        // the page, unfinished.
        text.Finish();
        ok = true;
    }
    fz_always(ctx_)
    {
        fz_drop_device(ctx_, dev);
        fz_drop_stext_page(ctx_, stext);
        fz_drop_page(ctx_, reinterpret_cast<fz_page*>(pg));
    }
    fz_catch(ctx_)
    {
        ok = false;
    }
    return ok;
}

bool PdfDocument::GetPageTextBox(int page, RECT& box)
{
    if (!IsValidPage(page))
        return false;
    const PdfPageBox& b = GetPageBox(page);
    // The text box is the page's media box.
    box = {b.x0, b.y0, b.x1, b.y1};
    return true;
}

TextHits* PdfDocument::FindNext(const WCHAR* text, int page, BOOL matchCase)
{
    return doc_ ? textIndex_.FindNext(text, page, matchCase) : nullptr;
}

TextHits* PdfDocument::FindPrevious(const WCHAR* text, int page, BOOL matchCase)
{
    return doc_ ? textIndex_.FindPrevious(text, page, matchCase) : nullptr;
}

TextHits* PdfDocument::GetHits()
{
    return textIndex_.GetHits();
}

BOOL PdfDocument::IsOverText(int page, int x, int y)
{
    return doc_ ? textIndex_.IsOverText(page, x, y) : FALSE;
}

BOOL PdfDocument::BeginSelection(int page, int x, int y)
{
    return doc_ ? textIndex_.BeginSelection(page, x, y) : FALSE;
}

TextHits* PdfDocument::ExtendSelection(int page, int x, int y)
{
    return doc_ ? textIndex_.ExtendSelection(page, x, y) : nullptr;
}

void PdfDocument::ClearHits()
{
    textIndex_.ClearHits();
}

bool PdfDocument::GetTextInArea(int firstPage, int lastPage, int x0, int y0, int x1, int y1, int,
                                std::u16string& text)
{
    // Emptied first, so text is empty whenever there is no document.
    text.clear();
    return doc_ ? textIndex_.GetTextInArea(firstPage, lastPage, x0, y0, x1, y1, text) : false;
}

void PdfDocument::SetRenderPause(RenderPause pause)
{
    // The hook is global, so setting it on one document sets it for all of them.
    g_renderPause.store(pause);
}
