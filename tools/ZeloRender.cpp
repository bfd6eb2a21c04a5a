// zelo-render: draws pages of a TIF, ZELF or PDF document to PNG files
// through the product's engines, as the viewer draws them (PDF seals with
// their marks when they do not verify).
//
//   zelo-render IN OUT-%d.png [--dpi N] [--pages A-B]
//
// OUT holds one %d, replaced by each page's 1-based number.  --dpi (1 to
// 1200, default 96) is the output resolution; --pages takes one page or a
// range (default: every page).  Exit status 0 when every page was written,
// 1 when the document or a page could not be read, drawn or written, 2 for
// bad arguments.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engines/image/NativeHeadersBegin.h"
#include <png.h>
#include "engines/image/NativeHeadersEnd.h"
#include "engines/pdf/PdfDocument.h"
#include "engines/tif/TifEngine.h"
#include "engines/zelf/ZelfEngine.h"
#include "model/ByteStream.h"
#include "platform/Platform.h"
#include "tools/ToolSupport.h"

using tools::kExitFailed;
using tools::kExitOk;
using tools::kExitUsage;

namespace {

// Printed after every argument error, on the lines below the error's own text.
const char kUsage[] = "usage: zelo-render IN OUT-%d.png [--dpi N] [--pages A-B]";

// Writes the message to stderr after the program's name and returns the exit code, so callers can
// end with a single return Fail(...).
int Fail(int code, const std::string& message)
{
    fprintf(stderr, "zelo-render: %s\n", message.c_str());
    return code;
}

// What Parse fills in from the command line; Run turns a zero first or last into the document's
// own bounds.
struct Options {
    std::string in;
    std::string out;
    int dpi = 96;
    int first = 0; // 1-based; 0: from the first page
    int last = 0;  // 0: to the last page
};

// Accepts only plain decimal digits, with no sign or spaces, and at most nine of them, so atoi
// never overflows an int: the largest accepted value, 999999999, is below INT_MAX. Leading zeros
// pass, so "007" gives 7, and range checks are left to the caller.
bool ParseNumber(const std::string& text, int* value)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    *value = atoi(text.c_str());
    return true;
}

// Walks the arguments once. Each known option consumes the next argument as its value, and any
// other word beginning with "--" is an error. Everything else, a lone "-" included, is collected
// as a file name in order. The first error stops the walk and leaves its text in error.
bool Parse(const std::vector<std::string>& args, Options& options, std::string& error)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--dpi" || a == "--pages") {
            // An option that is the last argument has no value to take.
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            const std::string& v = args[++i];
            if (a == "--dpi") {
                if (!ParseNumber(v, &options.dpi) || options.dpi < 1 || options.dpi > 1200) {
                    error = "--dpi takes a number from 1 to 1200, not " + v;
                    return false;
                }
            } else {
                // A value without a dash gives both ends the same text: "5" selects pages 5 to 5
                // and "3-7" pages 3 to 7, while "-4" or "3-" leaves an empty side that ParseNumber
                // rejects.
                size_t dash = v.find('-');
                std::string a1 = v.substr(0, dash), b1 = dash == std::string::npos ? a1 : v.substr(dash + 1);
                if (!ParseNumber(a1, &options.first) || !ParseNumber(b1, &options.last) || options.first < 1 ||
                    options.last < options.first) {
                    error = "--pages takes A or A-B with 1 <= A <= B, not " + v;
                    return false;
                }
            }
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            error = "unknown option " + a;
            return false;
        } else {
            names.push_back(a);
        }
    }
    // Exactly two names are required: IN first, then the OUT pattern.
    if (names.size() != 2) {
        error = names.size() < 2 ? "IN and OUT are needed" : "too many file names";
        return false;
    }
    options.in = names[0];
    options.out = names[1];
    // Three checks together: a "%d" exists, no '%' follows it, and the first '%' is that one.
    // "page-%d.png" passes; "%%d" fails because the first '%' is at 0 while "%d" is found at 1;
    // "%d-%s" fails on the later '%'.
    size_t at = options.out.find("%d");
    if (at == std::string::npos || options.out.find('%', at + 2) != std::string::npos ||
        options.out.find('%') != at) {
        error = "OUT must hold one %d (the page number) and no other %";
        return false;
    }
    return true;
}

// A white 32-bit top-down DIB section with its memory DC.
class Canvas {
public:
    // A negative height makes the DIB top-down, so row 0 of the memory is the top of the page, the
    // order in which WritePng emits rows. If the DC or the DIB section cannot be created, bits_
    // stays null and Ok() reports false; nothing else signals it.
    Canvas(int width, int height) : width_(width), height_(height)
    {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = dc_ ? CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0)
                      : nullptr;
        if (bitmap_) {
            // The DC's original bitmap is kept so that the destructor can select it back before
            // deleting the DIB section.
            old_ = SelectObject(dc_, bitmap_);
            // A fresh canvas is painted white before any page is drawn on it.
            Clear();
        }
    }
    void Clear()
    {
        // Covers the whole canvas, so a reused canvas shows nothing of the previous page.
        RECT all = {0, 0, width_, height_};
        FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    ~Canvas()
    {
        // Undoes the constructor in reverse order: the original bitmap goes back into the DC, then
        // the DIB section is deleted, then the DC.
        if (bitmap_) {
            SelectObject(dc_, old_);
            DeleteObject(bitmap_);
        }
        if (dc_)
            DeleteDC(dc_);
    }
    bool Ok() const { return bits_ != nullptr; }
    HDC Dc() const { return dc_; }
    const unsigned char* Bits() const
    {
        // GDI may batch drawing calls; flushing makes every pending call reach the DIB memory
        // before its pixels are read.
        GdiFlush();
        return bits_;
    }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    int width_;
    int height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    unsigned char* bits_ = nullptr;
};

// Writes the canvas as an 8-bit RGB PNG.
bool WritePng(const std::string& path, const Canvas& canvas)
{
    // The lambda writes through the FILE it is handed and returns whether the PNG was completed;
    // its result becomes WritePng's.
    return tools::WriteHostFileVia(path, [&](FILE* f) {
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        if (!info) {
            png_destroy_write_struct(&png, nullptr);
            return false;
        }
        // Allocated before setjmp, so a libpng error that jumps back lands after the vector
        // exists, and the return that follows destroys it normally.
        std::vector<unsigned char> row(static_cast<size_t>(canvas.Width()) * 3);
        // libpng reports errors by jumping back here; both structs are freed and the write is
        // reported as failed.
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            return false;
        }
        png_init_io(png, f);
        png_set_IHDR(png, info, static_cast<png_uint_32>(canvas.Width()), static_cast<png_uint_32>(canvas.Height()),
                     8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_write_info(png, info);
        const unsigned char* bits = canvas.Bits();
        for (int y = 0; y < canvas.Height(); ++y) {
            // A 32-bit DIB row is width * 4 bytes with no padding, because every row is already a
            // multiple of four bytes.
            const unsigned char* from = bits + static_cast<size_t>(y) * canvas.Width() * 4;
            for (int x = 0; x < canvas.Width(); ++x) {
                // DIB pixels are stored as blue, green, red and an unused byte; the PNG row takes
                // red, green, blue and drops the fourth byte. The bytes 10 20 30 FF become 30 20
                // 10.
                row[static_cast<size_t>(x) * 3] = from[x * 4 + 2];
                row[static_cast<size_t>(x) * 3 + 1] = from[x * 4 + 1];
                row[static_cast<size_t>(x) * 3 + 2] = from[x * 4];
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return true;
    });
}

// One open document of any of the three kinds.
class Document {
public:
    virtual ~Document() = default;
    // Page indexes here are 0-based; Run passes its 1-based page number minus one.
    virtual int PageCount() = 0;
    // The page's size in pixels at `dpi`, as it is shown (turned by its own rotation).
    virtual bool PageSize(int page, int dpi, int* width, int* height) = 0;
    // Draws onto the canvas at the canvas's full width and height; Run has already painted the
    // canvas white.
    virtual bool Draw(int page, const Canvas& canvas) = 0;
};

class PdfInput : public Document {
public:
    bool Open(std::vector<uint8_t>& bytes, std::string& error)
    {
        MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()));
        if (doc_.Open(&stream, nullptr, nullptr))
            return true;
        // A PDF that needs a password gets its own message; any other failure to open gets a
        // general one.
        error = doc_.GetLastError() == kPdfErrorPassword ? "the PDF needs a password" : "the PDF cannot be read";
        return false;
    }
    int PageCount() override { return doc_.GetPageCount(); }
    bool PageSize(int page, int dpi, int* width, int* height) override
    {
        // PDF page sizes are in points, 72 per inch: a page 612 points wide is 612 * 96 / 72 = 816
        // pixels at 96 dpi. The product is taken in 64 bits before dividing, so large pages at
        // high dpi do not overflow.
        long long w = static_cast<long long>(doc_.GetPageWidth(page)) * dpi / 72;
        long long h = static_cast<long long>(doc_.GetPageHeight(page)) * dpi / 72;
        // Brings any rotation into 0..359, negative ones included: -90 gives ((-90 % 360) + 360) %
        // 360 = 270, which swaps width and height.
        int turn = ((doc_.GetPageRotation(page) % 360) + 360) % 360;
        if (turn == 90 || turn == 270)
            std::swap(w, h);
        *width = static_cast<int>(w);
        *height = static_cast<int>(h);
        // Each side must be from 1 to 30000 pixels; outside that range Run stops with "has no size
        // to draw at".
        return w > 0 && h > 0 && w <= 30000 && h <= 30000;
    }
    bool Draw(int page, const Canvas& canvas) override
    {
        // The engine's BOOL result becomes the bool that Draw returns; the background passed in is
        // white.
        return doc_.RenderPage(canvas.Dc(), FALSE, canvas.Width(), canvas.Height(), page, nullptr, RGB(255, 255, 255),
                               nullptr, 0) != FALSE;
    }

private:
    PdfDocument doc_;
};

// A TIF or ZELF document through its engine.
class EngineInput : public Document {
public:
    // Takes ownership of the engine, which is deleted with this input.
    explicit EngineInput(DocumentEngine* engine) : engine_(engine) {}
    bool Open(std::vector<uint8_t>& bytes, std::string& error)
    {
        MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()));
        // Opening counts only when the load call succeeds and the engine then reports itself
        // loaded.
        if (SUCCEEDED(engine_->LoadFromStream(&stream, nullptr)) && engine_->IsLoaded())
            return true;
        error = "the document cannot be read";
        return false;
    }
    int PageCount() override { return engine_->GetPageCount(); }
    bool PageSize(int page, int dpi, int* width, int* height) override
    {
        // Engine pages give their size in pixels at their own dpi; the size is rescaled here to
        // the requested dpi.
        int pageDpi = engine_->GetPageDpi(page);
        long long w = engine_->GetPageWidth(page), h = engine_->GetPageHeight(page);
        if (w <= 0 || h <= 0 || pageDpi <= 0) {
            // A page that tells no size of its own (a ZELF image page: the
            // viewer fits it into its page cell) takes an A4 sheet.
            w = 2100;
            h = 2970;
            pageDpi = 254;
        }
        // Integer division rounds down. The A4 default at 96 dpi gives 2100 * 96 / 254 = 793 by
        // 2970 * 96 / 254 = 1122 pixels, the same size a PDF page of 595 by 842 points gets.
        w = w * dpi / pageDpi;
        h = h * dpi / pageDpi;
        *width = static_cast<int>(w);
        *height = static_cast<int>(h);
        return w > 0 && h > 0 && w <= 30000 && h <= 30000;
    }
    // DrawPage's outcome is not read, so this input reports every page as drawn.
    bool Draw(int page, const Canvas& canvas) override
    {
        engine_->DrawPage(canvas.Dc(), FALSE, canvas.Width(), canvas.Height(), page, nullptr, RGB(255, 255, 255),
                          nullptr, 0);
        return true;
    }

private:
    std::unique_ptr<DocumentEngine> engine_;
};

bool StartsWith(const std::vector<uint8_t>& bytes, const char* magic, size_t n)
{
    // The length check comes first, so memcmp never reads past a short buffer.
    return bytes.size() >= n && memcmp(bytes.data(), magic, n) == 0;
}

bool LooksLikePdf(const std::vector<uint8_t>& bytes)
{
    // The "%PDF-" header is accepted anywhere in the first 1024 bytes, so a file with bytes before
    // its header is still taken as a PDF. A file shorter than five bytes never matches.
    const size_t window = std::min<size_t>(bytes.size(), 1024);
    for (size_t i = 0; i + 5 <= window; ++i)
        if (memcmp(bytes.data() + i, "%PDF-", 5) == 0)
            return true;
    return false;
}

int Run(const std::vector<std::string>& args)
{
    Options options;
    std::string error;
    if (!Parse(args, options, error))
        return Fail(kExitUsage, error + "\n" + kUsage);

    std::vector<uint8_t> bytes;
    if (!tools::ReadHostFile(options.in, bytes) || bytes.empty())
        return Fail(kExitFailed, "cannot read " + options.in);
    std::unique_ptr<Document> document;
    // These are the two TIFF byte-order signatures, little-endian and big-endian. Detection runs
    // in the order TIF, ZELF, PDF, and the first match decides; a failure to open is not retried
    // as another kind.
    if (StartsWith(bytes, "II*\0", 4) || StartsWith(bytes, "MM\0*", 4)) {
        auto input = std::make_unique<EngineInput>(new TifEngine());
        if (!input->Open(bytes, error))
            return Fail(kExitFailed, options.in + ": " + error);
        document = std::move(input);
    } else if (ZelfEngine::LooksLikeZelf(bytes.data(), bytes.size())) {
        auto input = std::make_unique<EngineInput>(new ZelfEngine());
        if (!input->Open(bytes, error))
            return Fail(kExitFailed, options.in + ": " + error);
        document = std::move(input);
    } else if (LooksLikePdf(bytes)) {
        auto input = std::make_unique<PdfInput>();
        if (!input->Open(bytes, error))
            return Fail(kExitFailed, options.in + ": " + error);
        document = std::move(input);
    } else {
        return Fail(kExitFailed, options.in + ": not a TIF, ZELF or PDF document");
    }
    // The read buffer is cleared, and its memory offered back, once the document is open.
    bytes.clear();
    bytes.shrink_to_fit();

    const int count = document->PageCount();
    // Zero means the option was not given, and the defaults cover the whole document.
    const int first = options.first ? options.first : 1;
    const int last = options.last ? options.last : count;
    // Checked after the defaults are computed, because with no --pages the last page is the count
    // itself and would be zero here.
    if (count <= 0)
        return Fail(kExitFailed, options.in + ": the document has no page");
    // Only the end needs checking, because Parse already keeps first within 1..last.
    if (last > count)
        return Fail(kExitFailed, options.in + ": has " + std::to_string(count) + " pages, not " +
                                     std::to_string(last));
    const size_t at = options.out.find("%d");
    std::unique_ptr<Canvas> canvas;
    for (int page = first; page <= last; ++page) {
        // The page number replaces the single "%d": "scan-%d.png" gives "scan-12.png" for page 12.
        std::string out = options.out.substr(0, at) + std::to_string(page) + options.out.substr(at + 2);
        int width = 0, height = 0;
        if (!document->PageSize(page - 1, options.dpi, &width, &height))
            return Fail(kExitFailed, "page " + std::to_string(page) + " has no size to draw at");
        // One canvas for the pages of one size.
        if (!canvas || canvas->Width() != width || canvas->Height() != height) {
            // The old canvas is freed before the new one is made, so two page bitmaps never exist
            // at once.
            canvas.reset();
            canvas = std::make_unique<Canvas>(width, height);
        } else {
            // The page has the same size as the previous one, so the canvas is only painted white
            // again.
            canvas->Clear();
        }
        // Checked on every page, reused canvases included; a failed allocation ends the run.
        if (!canvas->Ok())
            return Fail(kExitFailed, "no memory for page " + std::to_string(page));
        // The first failing page ends the run with status 1; PNGs already written for earlier
        // pages remain.
        if (!document->Draw(page - 1, *canvas))
            return Fail(kExitFailed, "page " + std::to_string(page) + " cannot be drawn");
        if (!WritePng(out, *canvas))
            return Fail(kExitFailed, "cannot write " + out);
    }
    return kExitOk;
}

} // namespace

int main()
{
    // Arguments arrive as UTF-16 and are converted to UTF-8 for Parse and the file functions.
    std::vector<std::string> args;
    for (const std::u16string& arg : tools::CommandLineArguments())
        args.push_back(tools::Utf8(arg));
    // The platform layer is set up before any engine is used and is released only after Run, once
    // stdout has been flushed.
    InitPlatform(GetModuleHandleW(nullptr), 936, 1, 2052);
    int code = Run(args);
    std::fflush(stdout);
    ReleasePlatform();
    return code;
}
