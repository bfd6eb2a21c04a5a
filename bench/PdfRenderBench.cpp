// The PDF page sweep: RenderPage of 50 pages of a real document, each once,
// into a 32-bit DIB section of the page's size (the document opened before,
// not timed), against `mutool draw` rendering the same pages at the same
// resolution to the same pixels (RGB, checked on the first page), at 96 and
// 150 dpi.  mutool's side is its whole process less the same process given
// a page past the end (start-up and opening): what is left is its drawing
// of the pages, as on our side.  Medians of interleaved rounds; target
// ours <= 1.1 x mutool.  Also shown, without targets: the library's own
// drawing path in this process, and the open time of a generated
// 1000-page PDF against the library's bare open.  One row line per
// measure with a target (bench/BenchRow.h); exit 0 when every target is
// met, 1 when one is missed, 2 when the document cannot be opened.
//
//   wine build/bin/pdf_render_bench.exe.so [file.pdf]
// (default: /usr/share/doc/glpk-doc/glpk.pdf from the glpk-doc package)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchRow.h"
#include "engines/pdf/PdfDocument.h"
#include "model/ByteStream.h"

namespace {

double Now()
{
    static LARGE_INTEGER frequency = {};
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

std::vector<unsigned char> ReadFile(const std::string& path)
{
    std::vector<unsigned char> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    unsigned char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(f);
    return bytes;
}

// Milliseconds of one `mutool draw` process for pages first..last (1-based) at
// dpi, its output thrown away; `first` past the last page draws nothing.
double MutoolRunMs(const std::string& file, int first, int last, int dpi)
{
    std::string command = "mutool draw -q -r " + std::to_string(dpi) + " -F pnm -o /dev/null '" + file + "' " +
                          std::to_string(first) + "-" + std::to_string(last) + " >/dev/null 2>&1";
    double start = Now();
    if (system(command.c_str()) != 0)
        return -1;
    return Now() - start;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// A 32-bit DIB section with its DC, kept while the size stays the same (as a
// viewer keeps its page buffer).
class Target {
public:
    ~Target() { Release(); }
    const unsigned char* Bits() const { return static_cast<const unsigned char*>(bits_); }
    HDC Get(int w, int h)
    {
        if (dc_ && w == w_ && h == h_)
            return dc_;
        Release();
        bits_ = nullptr;
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
        w_ = w;
        h_ = h;
        return dc_;
    }

private:
    void Release()
    {
        if (!dc_)
            return;
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
        dc_ = nullptr;
    }
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    void* bits_ = nullptr;
    int w_ = 0;
    int h_ = 0;
};

// Milliseconds of RenderPage for pages first..last (0-based) at dpi into a
// DIB section of the page's size, each page once, in a document opened
// before (not timed) so that, like each mutool process, it starts without
// cached fonts and images.
double OursRunMs(std::vector<unsigned char>& bytes, int first, int last, int dpi, Target& target)
{
    PdfDocument doc;
    MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()));
    if (!doc.Open(&stream, nullptr, nullptr))
        return -1;
    double total = 0;
    for (int page = first; page <= last; ++page) {
        int w = doc.GetPageWidth(page) * dpi / 72;
        int h = doc.GetPageHeight(page) * dpi / 72;
        HDC dc = target.Get(w, h);
        double start = Now();
        if (!doc.RenderPage(dc, FALSE, w, h, page, nullptr, 0, nullptr, 0)) {
            fprintf(stderr, "page %d failed: %d\n", page + 1, doc.GetLastError());
            return -1;
        }
        GdiFlush();
        total += Now() - start;
    }
    return total;
}

// The pixels of page `page` (0-based) at dpi that differ between RenderPage
// and mutool's RGB output (-1 when either could not be made).
long long DifferingPixels(std::vector<unsigned char>& bytes, const std::string& file, int page, int dpi,
                          Target& target)
{
    std::string ppm = "/tmp/pdf_render_bench_" + std::to_string(GetCurrentProcessId()) + ".ppm";
    std::string command = "mutool draw -q -r " + std::to_string(dpi) + " -c rgb -F pnm -o '" + ppm + "' '" + file +
                          "' " + std::to_string(page + 1) + " >/dev/null 2>&1";
    std::vector<unsigned char> theirs;
    if (system(command.c_str()) == 0)
        theirs = ReadFile(ppm);
    remove(ppm.c_str());
    int w = 0, h = 0, max = 0, used = 0;
    if (theirs.empty() || sscanf(reinterpret_cast<const char*>(theirs.data()), "P6 %d %d %d%n", &w, &h, &max, &used) != 3)
        return -1;
    size_t at = static_cast<size_t>(used) + 1;
    if (theirs.size() < at + static_cast<size_t>(w) * h * 3)
        return -1;
    PdfDocument doc;
    MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()));
    if (!doc.Open(&stream, nullptr, nullptr))
        return -1;
    if (doc.GetPageWidth(page) * dpi / 72 != w || doc.GetPageHeight(page) * dpi / 72 != h)
        return -1;
    HDC dc = target.Get(w, h);
    if (!doc.RenderPage(dc, FALSE, w, h, page, nullptr, 0, nullptr, 0))
        return -1;
    GdiFlush();
    const unsigned char* ours = target.Bits();
    long long differing = 0;
    for (int i = 0; i < w * h; ++i) {
        const unsigned char* o = ours + static_cast<size_t>(i) * 4;
        const unsigned char* t = theirs.data() + at + static_cast<size_t>(i) * 3;
        differing += o[2] != t[0] || o[1] != t[1] || o[0] != t[2];
    }
    return differing;
}

// The library's own drawing path in this process, as mutool takes it (page
// into a display list, replayed into an RGB pixmap), from a fresh context
// every run: separates what our path adds from the cost of the process.
double LibraryRunMs(std::vector<unsigned char>& bytes, int first, int last, int dpi)
{
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_stream* s = nullptr;
    pdf_document* doc = nullptr;
    double total = 0;
    fz_var(s);
    fz_var(doc);
    fz_var(total);
    fz_try(ctx)
    {
        s = fz_open_memory(ctx, bytes.data(), bytes.size());
        doc = pdf_open_document_with_stream(ctx, s);
        for (int n = first; n <= last; ++n) {
            double start = Now();
            fz_page* page = fz_load_page(ctx, &doc->super, n);
            fz_display_list* list = fz_new_display_list_from_page(ctx, page);
            fz_drop_page(ctx, page);
            fz_matrix ctm = fz_scale(dpi / 72.0f, dpi / 72.0f);
            fz_irect box = fz_round_rect(fz_transform_rect(fz_bound_display_list(ctx, list), ctm));
            fz_pixmap* pixmap = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, nullptr, 0);
            fz_clear_pixmap_with_value(ctx, pixmap, 255);
            fz_device* dev = fz_new_draw_device(ctx, fz_identity, pixmap);
            fz_run_display_list(ctx, list, dev, ctm, fz_infinite_rect, nullptr);
            fz_close_device(ctx, dev);
            fz_drop_device(ctx, dev);
            fz_drop_display_list(ctx, list);
            fz_drop_pixmap(ctx, pixmap);
            total += Now() - start;
        }
    }
    fz_catch(ctx) { total = -1; }
    pdf_drop_document(ctx, doc);
    fz_drop_stream(ctx, s);
    fz_drop_context(ctx);
    return total;
}

std::vector<unsigned char> ThousandPages()
{
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    const int pages = 1000;
    auto object = [&](const std::string& body) {
        offsets.push_back(out.size());
        out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < pages; ++i)
        kids += std::to_string(4 + 2 * i) + " 0 R ";
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < pages; ++i) {
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
               "/Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
        std::string content = "BT /F1 12 Tf 72 700 Td (Page " + std::to_string(i + 1) + ") Tj ET";
        object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        snprintf(line, sizeof(line), "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return std::vector<unsigned char>(out.begin(), out.end());
}

double LibraryOpenMs(std::vector<unsigned char>& bytes)
{
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    double start = Now();
    fz_stream* s = nullptr;
    pdf_document* doc = nullptr;
    fz_try(ctx)
    {
        s = fz_open_memory(ctx, bytes.data(), bytes.size());
        doc = pdf_open_document_with_stream(ctx, s);
        pdf_count_pages(ctx, doc);
    }
    fz_catch(ctx) {}
    double ms = Now() - start;
    pdf_drop_document(ctx, doc);
    fz_drop_stream(ctx, s);
    fz_drop_context(ctx);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    unsetenv("WINELOADERNOEXEC");
    std::string file = argc > 1 ? argv[1] : "/usr/share/doc/glpk-doc/glpk.pdf";
    std::vector<unsigned char> bytes = ReadFile(file);
    PdfDocument doc;
    MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()));
    if (bytes.empty() || !doc.Open(&stream, nullptr, nullptr)) {
        fprintf(stderr, "cannot open %s\n", file.c_str());
        return bench::kSetupFailed;
    }
    const int pages = doc.GetPageCount();
    const int sweep = std::min(50, pages);
    const int rounds = 7;
    printf("document: %s (%d pages), sweep of pages 1-%d, median of %d interleaved rounds\n", file.c_str(), pages,
           sweep, rounds);
    struct Row {
        std::string measure;
        double ours;
        double reference;
    };
    std::vector<Row> rows;
    Target target;
    for (int dpi : {96, 150}) {
        long long differing = DifferingPixels(bytes, file, 0, dpi, target);
        std::vector<double> ours, theirs, library;
        for (int r = 0; r < rounds; ++r) {
            double whole = MutoolRunMs(file, 1, sweep, dpi);
            double empty = MutoolRunMs(file, pages + 1, pages + 1, dpi);
            theirs.push_back(whole >= 0 && empty >= 0 ? whole - empty : -1);
            ours.push_back(OursRunMs(bytes, 0, sweep - 1, dpi, target));
            library.push_back(LibraryRunMs(bytes, 0, sweep - 1, dpi));
        }
        double o = Median(ours), t = Median(theirs), l = Median(library);
        printf("%d dpi: RenderPage %.1f ms, mutool draw %.1f ms (whole process less start-up and opening), ratio "
               "%.2f; the library's path in this process %.1f ms (RenderPage / it %.2f); page 1 pixels differing "
               "from mutool's: %lld\n",
               dpi, o, t, t > 0 ? o / t : 0, l, l > 0 ? o / l : 0, differing);
        if (differing != 0)
            fprintf(stderr, "the pixels differ from mutool's: the comparison is not of the same work\n");
        rows.push_back({"PDF sweep " + std::to_string(sweep) + " pages " + std::to_string(dpi) + " dpi",
                        differing == 0 ? o : -1, t});
    }

    std::vector<unsigned char> thousand = ThousandPages();
    std::vector<double> library, ours;
    for (int r = 0; r < rounds; ++r) {
        library.push_back(LibraryOpenMs(thousand));
        PdfDocument big;
        MemoryStream s(thousand.data(), static_cast<int>(thousand.size()));
        double start = Now();
        if (!big.Open(&s, nullptr, nullptr) || big.GetPageCount() != 1000)
            fprintf(stderr, "the 1000-page document did not open\n");
        ours.push_back(Now() - start);
    }
    printf("open 1000 pages (no target): PdfDocument::Open %.1f ms, library open and page count %.1f ms, ratio "
           "%.2f\n",
           Median(ours), Median(library), Median(library) > 0 ? Median(ours) / Median(library) : 0);

    bool allMet = true;
    for (const Row& row : rows)
        allMet &= bench::RatioRow(row.measure + " vs mutool draw", row.ours, row.reference, "ms", 1.1);
    return allMet ? bench::kAllMet : bench::kSomeMissed;
}
