// Render time of RenderPage into a DIB section against `mutool draw` of the
// same pages at the same resolution, measured in the same run (ratio ours /
// mutool; target <= 1.2), and the open time of a generated 1000-page PDF
// against the library's bare open and page count.
//
//   wine build/bin/pdf_render_bench.exe.so [file.pdf]
// (default: /usr/share/doc/glpk-doc/glpk.pdf from the glpk-doc package)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// Milliseconds mutool reports for rendering pages first..last at dpi (the
// sum of its page times, without its start-up and the document's opening;
// it counts each page in whole milliseconds, rounded down); the best of
// `runs`.
double MutoolMs(const std::string& file, int first, int last, int dpi, int runs)
{
    double best = -1;
    for (int r = 0; r < runs; ++r) {
        std::string command = "mutool draw -q -s t -r " + std::to_string(dpi) + " -F pnm -o /dev/null '" + file +
                              "' " + std::to_string(first) + "-" + std::to_string(last) + " 2>&1";
        FILE* p = popen(command.c_str(), "r");
        if (!p)
            return -1;
        char line[512];
        double total = -1;
        while (fgets(line, sizeof(line), p)) {
            double ms = 0;
            if (sscanf(line, "total %lfms", &ms) == 1)
                total = ms;
        }
        pclose(p);
        if (total >= 0 && (best < 0 || total < best))
            best = total;
    }
    return best;
}

// A 32-bit DIB section with its DC, kept while the size stays the same (as a
// viewer keeps its page buffer).
class Target {
public:
    ~Target() { Release(); }
    HDC Get(int w, int h)
    {
        if (dc_ && w == w_ && h == h_)
            return dc_;
        Release();
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        dc_ = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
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
    int w_ = 0;
    int h_ = 0;
};

// Milliseconds of RenderPage for pages first..last (0-based) at dpi into a
// DIB section of the page's size; the best of `runs`.  Every run opens the
// document afresh (not timed), so that, like each mutool run, it starts
// without cached fonts and images.
double OursMs(std::vector<unsigned char>& bytes, int first, int last, int dpi, int runs)
{
    Target target;
    double best = -1;
    for (int r = 0; r < runs; ++r) {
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
            if (!doc.RenderPage(dc, FALSE, w, h, page, nullptr, 0, nullptr, 0))
                fprintf(stderr, "page %d failed: %d\n", page + 1, doc.GetLastError());
            GdiFlush();
            total += Now() - start;
        }
        if (best < 0 || total < best)
            best = total;
    }
    return best;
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

// The library's own drawing path in this process, as mutool takes it (page
// into a display list, replayed into an RGB pixmap), from a fresh context
// every run: separates what our path adds from the cost of the process.
double LibraryMs(std::vector<unsigned char>& bytes, int first, int last, int dpi, int runs)
{
    double best = -1;
    for (int r = 0; r < runs; ++r) {
        double total = LibraryRunMs(bytes, first, last, dpi);
        if (total >= 0 && (best < 0 || total < best))
            best = total;
    }
    return best;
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
    std::string file = argc > 1 ? argv[1] : "/usr/share/doc/glpk-doc/glpk.pdf";
    std::vector<unsigned char> bytes = ReadFile(file);
    PdfDocument doc;
    MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()));
    if (bytes.empty() || !doc.Open(&stream, nullptr, nullptr)) {
        fprintf(stderr, "cannot open %s\n", file.c_str());
        return 1;
    }
    int sweep = std::min(50, doc.GetPageCount());
    printf("document: %s (%d pages)\n", file.c_str(), doc.GetPageCount());
    bool over = false;
    for (int dpi : {96, 150}) {
        struct {
            const char* what;
            int first;
            int last;
        } runs[] = {{"page 1", 1, 1}, {"50-page sweep", 1, sweep}};
        for (auto& run : runs) {
            double theirs = MutoolMs(file, run.first, run.last, dpi, 3);
            double ours = OursMs(bytes, run.first - 1, run.last - 1, dpi, 3);
            double library = LibraryMs(bytes, run.first - 1, run.last - 1, dpi, 3);
            double ratio = theirs > 0 ? ours / theirs : 0;
            over = over || ratio > 1.2;
            printf("%-14s %3d dpi: RenderPage %7.1f ms, mutool draw %7.1f ms, ratio %.2f; "
                   "library path in this process %7.1f ms, ratio %.2f\n",
                   run.what, dpi, ours, theirs, ratio, library, library > 0 ? ours / library : 0);
        }
    }

    std::vector<unsigned char> thousand = ThousandPages();
    double library = 1e30;
    double ours = 1e30;
    for (int r = 0; r < 3; ++r) {
        library = std::min(library, LibraryOpenMs(thousand));
        PdfDocument big;
        MemoryStream s(thousand.data(), static_cast<int>(thousand.size()));
        double start = Now();
        if (!big.Open(&s, nullptr, nullptr) || big.GetPageCount() != 1000)
            fprintf(stderr, "the 1000-page document did not open\n");
        ours = std::min(ours, Now() - start);
    }
    printf("open 1000 pages: PdfDocument::Open %.1f ms, library open and page count %.1f ms, ratio %.2f\n", ours,
           library, library > 0 ? ours / library : 0);
    printf("render target ratio <= 1.2: %s\n", over ? "MISSED" : "met");
    return 0;
}
