#include "engines/pdf/PdfDocument.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "model/ByteStream.h"
#include "platform/PasswordDialog.h"
#include "platform/Platform.h"
#include "seals/PdfSealAnalysis.h"
#include "seals/PdfSealReader.h"

namespace {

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

void QuietMessage(void*, const char*) {}

bool SameMatrix(const fz_matrix& a, const fz_matrix& b)
{
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.e == b.e && a.f == b.f;
}

bool SameArea(const fz_irect& a, const fz_irect& b)
{
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// The memory of the 32-bit DIB section selected into a device context, when
// the context is a plain memory context over one with device units as
// logical units and no clipping: then writing pixels into that memory is
// what SetDIBitsToDevice would do.  Otherwise (a printer, a screen, a
// device-dependent bitmap, a mapping, a clipping region) `bits` is null.
struct DibMemory {
    unsigned char* bits = nullptr;
    int width = 0;
    int height = 0;
    size_t rowBytes = 0;
    bool bottomUp = false;
};

DibMemory FindDibMemory(HDC dc)
{
    DibMemory none;
    if (GetObjectType(dc) != OBJ_MEMDC || GetGraphicsMode(dc) != GM_COMPATIBLE || GetLayout(dc) != 0 ||
        GetMapMode(dc) != MM_TEXT)
        return none;
    POINT viewport = {1, 1}, window = {1, 1};
    if (!GetViewportOrgEx(dc, &viewport) || !GetWindowOrgEx(dc, &window) || viewport.x || viewport.y ||
        window.x || window.y)
        return none;
    HRGN clip = CreateRectRgn(0, 0, 0, 0);
    int clipped = clip ? GetClipRgn(dc, clip) : -1;
    if (clip)
        DeleteObject(clip);
    if (clipped != 0)
        return none;
    HGDIOBJ bitmap = GetCurrentObject(dc, OBJ_BITMAP);
    DIBSECTION section = {};
    if (!bitmap || GetObjectW(bitmap, sizeof(section), &section) != sizeof(section) || !section.dsBm.bmBits)
        return none;
    const BITMAPINFOHEADER& header = section.dsBmih;
    bool bgra = header.biCompression == BI_RGB ||
                (header.biCompression == BI_BITFIELDS && section.dsBitfields[0] == 0xff0000 &&
                 section.dsBitfields[1] == 0xff00 && section.dsBitfields[2] == 0xff);
    if (header.biBitCount != 32 || !bgra || section.dsBm.bmWidthBytes <= 0 || section.dsBm.bmWidth <= 0 ||
        section.dsBm.bmHeight <= 0)
        return none;
    DibMemory dib;
    dib.bits = static_cast<unsigned char*>(section.dsBm.bmBits);
    dib.width = section.dsBm.bmWidth;
    dib.height = section.dsBm.bmHeight;
    dib.rowBytes = static_cast<size_t>(section.dsBm.bmWidthBytes);
    // The section's header does not tell top-down rows from bottom-up ones:
    // set the pixel (0, 0) to a colour that the first row in memory does not
    // hold and see whether that row took it, then put both rows back.
    GdiFlush();
    uint32_t* first = reinterpret_cast<uint32_t*>(dib.bits);
    uint32_t* last = reinterpret_cast<uint32_t*>(dib.bits + static_cast<size_t>(dib.height - 1) * dib.rowBytes);
    const uint32_t savedFirst = *first, savedLast = *last;
    const uint32_t probe = (savedFirst & 0xffffff) ^ 1;
    SetPixelV(dc, 0, 0, RGB((probe >> 16) & 0xff, (probe >> 8) & 0xff, probe & 0xff));
    GdiFlush();
    dib.bottomUp = (*first & 0xffffff) != probe;
    *first = savedFirst;
    *last = savedLast;
    return dib;
}

// Copies w x h pixels of 32-bit blue-green-red-alpha rows to (x, y) of the
// DIB section's memory, clipped to the section.
void CopyIntoDib(const DibMemory& dib, int x, int y, const unsigned char* samples, int w, int h, size_t stride)
{
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, dib.width), y1 = std::min(y + h, dib.height);
    for (int row = y0; row < y1 && x0 < x1; ++row) {
        unsigned char* to = dib.bits + static_cast<size_t>(dib.bottomUp ? dib.height - 1 - row : row) * dib.rowBytes +
                            static_cast<size_t>(x0) * 4;
        const unsigned char* from = samples + static_cast<size_t>(row - y) * stride + static_cast<size_t>(x0 - x) * 4;
        memcpy(to, from, static_cast<size_t>(x1 - x0) * 4);
    }
}

std::atomic<PdfDocument::RenderPause> g_renderPause{nullptr};

// PDF numbers as integers without undefined behaviour for huge values.
int Truncate(float v)
{
    if (!(v == v))
        return 0;
    const float limit = 1.0e9f;
    if (v > limit)
        return static_cast<int>(limit);
    if (v < -limit)
        return -static_cast<int>(limit);
    return static_cast<int>(v);
}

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

RECT ToRect(const PdfIntRect& r)
{
    return RECT{r.left, r.top, r.right, r.bottom};
}

// The library takes every password as UTF-8 and gives revisions 2-4 its
// PDFDocEncoding bytes.  Code-page bytes therefore pass as the characters
// that encoding gives them; false when a byte has no such character (or
// one that the library would turn into another byte).
bool BytesThroughDocEncoding(const std::string& bytes, std::string& out)
{
    out.clear();
    for (unsigned char b : bytes) {
        const int u = fz_unicode_from_pdf_doc_encoding[b];
        int first = 0;
        while (first < 256 && fz_unicode_from_pdf_doc_encoding[first] != u)
            ++first;
        if (u == 0 || first != b)
            return false;
        char rune[8];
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
    for (std::string* secret : {&bytes, &passed})
        if (!secret->empty())
            SecureZeroMemory(&(*secret)[0], secret->size());
    return ok;
}

} // namespace

PdfDocument::PdfDocument() : textIndex_(this)
{
    InitializeCriticalSection(&lock_);
    ctx_ = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (ctx_) {
        fz_set_error_callback(ctx_, QuietMessage, nullptr);
        fz_set_warning_callback(ctx_, QuietMessage, nullptr);
    }
}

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
    Close();
    std::vector<unsigned char> bytes(static_cast<size_t>(length));
    if (!stream->Seek(0, 0) || stream->Read(bytes.data(), 1, length) != length) {
        lastError_ = kPdfErrorLoad;
        return FALSE;
    }
    {
        Lock lock(&lock_);
        fileBytes_.swap(bytes);
        byteStream_.reset(MemoryStream::OverFixedBlock(fileBytes_.data(), length));
        knownDigests_.clear();
    }
    carried_.clear();

    hasFileName_ = fileName != nullptr;
    fileName_ = fileName ? fileName : u"";
    if (!password_.empty())
        SecureZeroMemory(&password_[0], password_.size());
    hasPassword_ = password != nullptr;
    password_ = password ? password : "";
    return OpenBytes(true);
}

BOOL PdfDocument::Reopen(std::vector<unsigned char> bytes, bool verifySeals)
{
    carried_.clear();
    Close();
    {
        Lock lock(&lock_);
        knownDigests_.clear();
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

BOOL PdfDocument::OpenBytes(bool verifySeals)
{
    // A new file state: what was verified or digested belongs to the old one,
    // except what the caller carried over for these bytes.
    {
        Lock lock(&lock_);
        ++generation_;
    }
    printEdits_.clear();
    if (!ctx_) {
        lastError_ = kPdfErrorLoad;
        return FALSE;
    }
    bool opened = false;
    bool needsPassword = false;
    bool authenticated = false;
    {
        Lock lock(&lock_);
        fz_var(opened);
        fz_var(needsPassword);
        fz_var(authenticated);
        fz_try(ctx_)
        {
            file_ = fz_open_memory(ctx_, fileBytes_.data(), fileBytes_.size());
            doc_ = pdf_open_document_with_stream(ctx_, file_);
            opened = true;
            needsPassword = pdf_needs_password(ctx_, doc_) != 0;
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
            pdf_load_page_tree(ctx_, doc_);
            pageTreeLoaded_ = true;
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
    ReadPageInfo();

    FindSealFields();
    BuildSealList(verifySeals);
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
        fz_catch(ctx_)
        {
            title_.clear();
            hasTitle_ = false;
        }
    }
    DetermineSealability();
    textIndex_.Reset(pageCount_);
    lastError_ = kPdfErrorNone;
    return TRUE;
}

void PdfDocument::Close()
{
    {
        Lock lock(&lock_);
        if (ctx_) {
            DropRenderCachesLocked();
            if (doc_ && pageTreeLoaded_)
                pdf_drop_page_tree(ctx_, doc_);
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
    FreeSealList();
    sealFields_.clear();
    textIndex_.Reset(0);
    sealability_ = kSealabilityNoDocument;
    title_.clear();
    hasTitle_ = false;
}

void PdfDocument::ReadPageInfo()
{
    Lock lock(&lock_);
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
        info.box.x0 = Truncate(box.x0);
        info.box.y0 = Truncate(box.y0);
        info.box.x1 = Truncate(box.x1);
        info.box.y1 = Truncate(box.y1);
        int rotate = pdf_to_int(ctx_, pdf_dict_get_inheritable(ctx_, pageObject, PDF_NAME(Rotate))) % 360;
        info.rotate = rotate < 0 ? rotate + 360 : rotate;
    }
    fz_catch(ctx_)
    {
        info = PageInfo();
    }
    return info;
}

void PdfDocument::DetermineSealability()
{
    if (fileBytes_.empty()) {
        sealability_ = kSealabilityUnknown;
        return;
    }
    size_t size = fileBytes_.size();
    size_t from = EncryptWindowStart(size);
    size_t at = 0;
    sealability_ = FindBytes(fileBytes_.data(), size, "/Encrypt", from, &at) ? kSealabilityEncrypted : kSealable;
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
    return 72;
}

int PdfDocument::GetSealability()
{
    return sealability_;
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
    out->x = Truncate(p.x);
    out->y = Truncate(p.y);
}

void PdfDocument::MapRect(RECT* out, int page, const RECT& rect, int width, int height, int rotation,
                          BOOL invert)
{
    if (!out)
        return;
    fz_matrix m = PageTransform(page, width, height, rotation, invert != FALSE);
    fz_rect r = fz_make_rect(static_cast<float>(std::min(rect.left, rect.right)),
                             static_cast<float>(std::min(rect.top, rect.bottom)),
                             static_cast<float>(std::max(rect.left, rect.right)),
                             static_cast<float>(std::max(rect.top, rect.bottom)));
    r = fz_transform_rect(r, m);
    out->left = Truncate(r.x0);
    out->top = Truncate(r.y0);
    out->right = Truncate(r.x1);
    out->bottom = Truncate(r.y1);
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

    RenderKey key = {page, printUsage != FALSE, fz_identity, {0, 0, 0, 0}};
    PageDrawing drawing;
    bool recorded = false;
    fz_pixmap* pixmap = nullptr;
    bool drawnBefore = false;
    {
        Lock lock(&lock_);
        // The window thread may have closed the document meanwhile.
        if (doc_ && page < pageCount_) {
            key.transform = PageTransform(page, width - margin.left - margin.right,
                                          height - margin.top - margin.bottom, rotation, false);
            const PdfPageBox& box = GetPageBox(page);
            fz_rect bounds = fz_make_rect(static_cast<float>(box.x0), static_cast<float>(box.y0),
                                          static_cast<float>(box.x1), static_cast<float>(box.y1));
            key.area = fz_round_rect(fz_transform_rect(bounds, key.transform));
            recorded = PageDrawingLocked(page, key.print, drawing);
            if (recorded) {
                pixmap = KeptPixelsLocked(key);
                drawnBefore = !pixmap && DrawnBeforeLocked(key);
            }
        }
    }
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
        if (!pixmap && dib.bits && !dib.bottomUp && whole && !drawnBefore) {
            fz_pixmap* target = nullptr;
            fz_var(target);
            fz_var(drawn);
            fz_try(ctx_)
            {
                if (!fz_is_empty_irect(inside)) {
                    unsigned char* at = dib.bits + static_cast<size_t>(inside.y0 + margin.top) * dib.rowBytes +
                                        static_cast<size_t>(inside.x0 + margin.left) * 4;
                    target = fz_new_pixmap_with_data(ctx_, fz_device_bgr(ctx_), inside.x1 - inside.x0,
                                                     inside.y1 - inside.y0, nullptr, 1,
                                                     static_cast<int>(dib.rowBytes), at);
                    target->x = inside.x0;
                    target->y = inside.y0;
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
        if (dib.bits) {
            CopyIntoDib(dib, margin.left + area.x0, margin.top + area.y0, samples, w, h, stride);
        } else {
            BITMAPINFO info = {};
            info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            info.bmiHeader.biWidth = w;
            info.bmiHeader.biHeight = -h;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = BI_RGB;
            SetDIBitsToDevice(dc, margin.left + area.x0, margin.top + area.y0, static_cast<DWORD>(w),
                              static_cast<DWORD>(h), 0, 0, 0, static_cast<UINT>(h), samples, &info, DIB_RGB_COLORS);
        }
    }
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
    std::vector<RECT> failed;
    {
        Lock lock(&lock_);
        std::shared_ptr<const SealVerification> verification = VerificationLocked();
        for (size_t i = 0; i < seals_.size(); ++i) {
            const SealEntry& seal = seals_[i];
            if (seal.field.page != page)
                continue;
            const SealVerdict& verdict = verification->verdicts[i];
            if (seal.declassified ? !verdict.declassifiedIntact : verdict.result != kSealValid)
                failed.push_back(ToRect(seal.field.rect));
        }
    }
    if (RenderPause pause = g_renderPause.load())
        pause(this, page);
    for (const RECT& rect : failed)
        DrawFailedSealMark(dc, transform, rect, margin.left, margin.top);
    RestoreDC(dc, saved);
    return TRUE;
}

bool PdfDocument::PageDrawingLocked(int page, bool print, PageDrawing& out)
{
    auto keep = [this](const PageDrawing& from, PageDrawing& to) {
        to.list = fz_keep_display_list(ctx_, from.list);
        to.stamps = from.stamps;
        for (SealStamp& stamp : to.stamps) {
            fz_keep_image(ctx_, stamp.mask);
            fz_keep_image(ctx_, stamp.colour);
        }
    };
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
        const bool stamped = CaptureSealStamps(ctx_, pg, ctm, usage, drawing.stamps) && !drawing.stamps.empty();
        drawing.list = fz_new_display_list(ctx_, fz_infinite_rect);
        dev = fz_new_list_device(ctx_, drawing.list);
        if (stamped) {
            pg->transparency = pg->transparency && PageContentNeedsGroup(ctx_, pg);
            pdf_run_page_contents_with_usage(ctx_, pg, dev, ctm, usage, nullptr);
            pdf_run_page_annots_with_usage(ctx_, pg, dev, ctm, usage, nullptr);
        } else {
            pdf_run_page_with_usage(ctx_, pg, dev, ctm, usage, nullptr);
        }
        fz_close_device(ctx_, dev);
    }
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
    if (lists_.size() >= kMaxCachedLists) {
        DropDrawingLocked(lists_.front().drawing);
        lists_.erase(lists_.begin());
    }
    keep(drawing, out);
    lists_.push_back({page, print, std::move(drawing)});
    return true;
}

void PdfDocument::DropDrawingLocked(PageDrawing& drawing)
{
    fz_drop_display_list(ctx_, drawing.list);
    drawing.list = nullptr;
    DropStamps(ctx_, drawing.stamps);
}

void PdfDocument::RunDrawingLocked(const PageDrawing& drawing, const fz_matrix& transform, fz_pixmap* target)
{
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
        fz_rethrow(ctx_);
    }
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
    for (size_t i = 0; i < pixels_.size(); ++i)
        if (pixels_[i].key == key) {
            CachedPixels hit = pixels_[i];
            pixels_.erase(pixels_.begin() + static_cast<std::ptrdiff_t>(i));
            pixels_.push_back(hit);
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
    if (key.print || bytes > kMaxCachedPixelBytes / 2)
        return pixmap;
    size_t kept = bytes;
    for (const CachedPixels& entry : pixels_)
        kept += bytesOf(entry.pixmap);
    while (!pixels_.empty() && (pixels_.size() >= kMaxCachedPages || kept > kMaxCachedPixelBytes)) {
        kept -= bytesOf(pixels_.front().pixmap);
        fz_drop_pixmap(ctx_, pixels_.front().pixmap);
        pixels_.erase(pixels_.begin());
    }
    pixels_.push_back({key, fz_keep_pixmap(ctx_, pixmap)});
    return pixmap;
}

void PdfDocument::DropRenderCachesLocked()
{
    for (CachedList& entry : lists_)
        DropDrawingLocked(entry.drawing);
    lists_.clear();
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
    int left = Truncate(r.x0) + dx;
    int top = Truncate(r.y0) + dy;
    int right = Truncate(r.x1) + dx;
    int bottom = Truncate(r.y1) + dy;
    int w = right - left;
    int h = bottom - top;
    int penWidth = std::min(w, h) / 8;
    left += w / 4;
    right -= w / 4;
    top += h / 4;
    bottom -= h / 4;

    const COLORREF colours[2] = {RGB(0, 0, 0), RGB(255, 0, 0)};
    const int shifts[2] = {4, 0};
    for (int i = 0; i < 2; ++i) {
        HPEN pen = CreatePen(PS_SOLID, penWidth, colours[i]);
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, left, top + shifts[i], nullptr);
        LineTo(dc, right, bottom + shifts[i]);
        MoveToEx(dc, left, bottom + shifts[i], nullptr);
        LineTo(dc, right, top + shifts[i]);
        SelectObject(dc, old);
        DeleteObject(pen);
    }
}

// --- outline ----------------------------------------------------------------------

void PdfDocument::ConvertOutline()
{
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
                    pdf_obj* d = pdf_dict_get(ctx_, dest, PDF_NAME(D));
                    if (pdf_is_array(ctx_, d))
                        dest = d;
                }
                if (pdf_is_array(ctx_, dest)) {
                    pdf_obj* target = pdf_array_get(ctx_, dest, 0);
                    int page = pdf_is_int(ctx_, target) ? pdf_to_int(ctx_, target)
                                                        : pdf_lookup_page_number(ctx_, doc_, target);
                    auto element = [&](int i) { return Truncate(pdf_to_real(ctx_, pdf_array_get(ctx_, dest, i))); };
                    POINT point = {0, 0};
                    pdf_obj* fit = pdf_array_get(ctx_, dest, 1);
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
        if (!item)
            continue;
        if (!p.parent)
            root = item;
        else if (p.asChild)
            p.parent->SetChild(item);
        else
            p.parent->SetNext(item);
        if (next)
            stack.push_back({next, item, false, p.depth});
        if (child && p.depth + 1 < kMaxOutlineDepth)
            stack.push_back({child, item, true, p.depth + 1});
    }
    outline_ = root;
}

// --- permissions and saving -------------------------------------------------------

BOOL PdfDocument::CanCopy()
{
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
    if (!stream)
        return FALSE;
    size_t done = 0;
    while (done < fileBytes_.size()) {
        int n = static_cast<int>(std::min<size_t>(kSaveBlock, fileBytes_.size() - done));
        if (stream->Write(fileBytes_.data() + done, 1, n) != n)
            return FALSE;
        done += static_cast<size_t>(n);
    }
    return TRUE;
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
                    RECT box = {Truncate(r.x0), Truncate(r.y0), Truncate(r.x1), Truncate(r.y1)};
                    int c = ch->c;
                    if (c > 0xFFFF && c <= 0x10FFFF) {
                        c -= 0x10000;
                        text.Append(static_cast<char16_t>(0xD800 + (c >> 10)), box);
                        text.Append(static_cast<char16_t>(0xDC00 + (c & 0x3FF)), box);
                    } else {
                        text.Append(static_cast<char16_t>(c < 0 || c > 0xFFFF ? 0xFFFD : c), box);
                    }
                    any = true;
                }
                if (any)
                    text.EndSpan();
            }
        }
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
    text.clear();
    return doc_ ? textIndex_.GetTextInArea(firstPage, lastPage, x0, y0, x1, y1, text) : false;
}

// --- the byte-level facts of the seal code -----------------------------------------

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
void PdfDocument::FindSealFields()
{
    sealFields_.clear();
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
    for (size_t i : sorted)
        sealFields_.push_back(found[i]);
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
            field.rect.left = Truncate(pdf_array_get_real(ctx_, rect, 0));
            field.rect.top = Truncate(pdf_array_get_real(ctx_, rect, 1));
            field.rect.right = Truncate(pdf_array_get_real(ctx_, rect, 2));
            field.rect.bottom = Truncate(pdf_array_get_real(ctx_, rect, 3));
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

void PdfDocument::SetRenderPause(RenderPause pause)
{
    g_renderPause.store(pause);
}

void PdfDocument::BuildSealList(bool verifySeals)
{
    Lock lock(&lock_);
    FreeSealList();
    for (const PdfSealField& field : sealFields_) {
        SealRecord* record = ReadSealRecord(field);
        if (record) {
            SealEntry entry;
            entry.record = record;
            entry.field = field;
            entry.declassified = record->declassified != 0;
            seals_.push_back(entry);
        }
    }
    sealNodes_.resize(seals_.size());
    for (size_t i = 0; i < seals_.size(); ++i) {
        sealNodes_[i].seal = seals_[i].record;
        sealNodes_[i].next = i + 1 < seals_.size() ? &sealNodes_[i + 1] : nullptr;
        int older = 0;
        for (const SealEntry& other : seals_)
            if (other.field.objectNumber < seals_[i].field.objectNumber)
                ++older;
        seals_[i].record->orderIndex = older;
    }
    // Results that stay true for these bytes (the reopen after a print
    // toggle) are taken over instead of verifying again.
    auto verification = std::make_shared<SealVerification>();
    verification->generation = generation_;
    verification->verdicts.resize(seals_.size());
    for (const CarriedResult& carried : carried_)
        for (size_t i = 0; i < seals_.size(); ++i)
            if (seals_[i].field.offset == carried.offset)
                verification->verdicts[i] = carried.verdict;
    verification_ = verification;
    carried_.clear();
    if (verifySeals)
        VerificationLocked();
    for (size_t i = 0; i < seals_.size(); ++i)
        ApplyVerdict(seals_[i].record, verification_->verdicts[i]);
    sealListBuilt_ = true;
}

void PdfDocument::FreeSealList()
{
    Lock lock(&lock_);
    for (SealEntry& seal : seals_)
        FreeSealRecord(seal.record);
    seals_.clear();
    sealNodes_.clear();
    verification_.reset();
    sealListBuilt_ = false;
}

SealListNode* PdfDocument::GetSealList()
{
    if (!doc_)
        return nullptr;
    if (!sealListBuilt_)
        BuildSealList(false);
    TakeSealVerification();
    return sealNodes_.empty() ? nullptr : &sealNodes_[0];
}

SealRecord* PdfDocument::HitTestSeal(int page, int width, int height, int rotation, int x, int y)
{
    if (!doc_)
        return nullptr;
    TakeSealVerification();
    for (const SealEntry& seal : seals_) {
        if (seal.field.page != page)
            continue;
        RECT r;
        MapRect(&r, page, ToRect(seal.field.rect), width, height, rotation, FALSE);
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return seal.record;
    }
    return nullptr;
}
