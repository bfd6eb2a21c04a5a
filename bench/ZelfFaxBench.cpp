// Fax export of a 100-page ZELF document at 96 dpi (50 metafile pages of
// text lines and boxes recorded through GDI, 50 JPEG scans of A4 at 150 dpi,
// by turns) into one 8-bit multi-page TIF, against ImageMagick's convert
// doing the same work in the same run: the same page images (the JPEG
// files, and PNG renderings of the metafile pages) to A4 sheets at 96 dpi
// in one palette TIF with LZW.  Two states, each against its like:
//   cold: a document just loaded, whose pages the export decodes, against
//         convert decoding the JPEG and PNG files;
//   warm: the same document exported again, its pages decoded by the first
//         export (as in a document that has been viewed), against convert
//         reading the same pages already decoded (PPM files made
//         beforehand, untimed).
// The warm export is shown by both paths the export has (the direct file it
// takes for 100 pages, and the memory path).  Times are medians of
// interleaved rounds; memory is the peak the export adds to this process
// against convert's peak resident memory.  convert's time and memory are
// taken by a small Python wrapper, so that only its own start-up is counted
// beside the work.  Targets: time <= 1x convert cold and warm, memory
// <= 1x convert's.  One row line per measure (bench/BenchRow.h); exit 0
// when every target is met, 1 when one is missed, 2 when it cannot set up.
//
// Usage: wine bench/zelf_fax_bench.exe.so [data folder]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "bench/BenchRow.h"
#include "docobject/GdiplusUsage.h"
#include "engines/image/RasterImage.h"
#include "engines/zelf/ZelfDocument.h"
#include "engines/zelf/ZelfFaxExport.h"
#include "engines/zelf/ZelfPageDrawing.h"

namespace {

constexpr int kPages = 100;
constexpr int kDpi = 96;

uint32_t g_seed = 4711;
uint32_t Next()
{
    g_seed = g_seed * 1103515245u + 12345u;
    return g_seed >> 8;
}

// An A4 page recorded as an enhanced metafile: a heading, lines of text and
// a few filled boxes, on a reference device of 150 dpi.
std::vector<uint8_t> MetafilePage(int number)
{
    HDC screen = GetDC(nullptr);
    RECT frame = {0, 0, 21000, 29700}; // hundredths of a millimetre
    HDC dc = CreateEnhMetaFileW(screen, nullptr, &frame, nullptr);
    ReleaseDC(nullptr, screen);
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, 1240, 1754, nullptr);
    SetViewportExtEx(dc, GetDeviceCaps(dc, HORZRES) * 210 / GetDeviceCaps(dc, HORZSIZE),
                     GetDeviceCaps(dc, VERTRES) * 297 / GetDeviceCaps(dc, VERTSIZE), nullptr);
    HFONT heading = CreateFontW(-48, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
    HFONT body = CreateFontW(-22, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
    HGDIOBJ old = SelectObject(dc, heading);
    SetBkMode(dc, TRANSPARENT);
    WCHAR title[64];
    wsprintfW(title, u"Page %d", number + 1);
    TextOutW(dc, 150, 150, title, lstrlenW(title));
    SelectObject(dc, body);
    const char16_t line[] = u"The quick brown fox jumps over the lazy dog, again and again.";
    for (int y = 260; y < 1500; y += 34)
        TextOutW(dc, 150, y, line, static_cast<int>(Next() % 40 + 20));
    for (int i = 0; i < 4; ++i) {
        HBRUSH brush = CreateSolidBrush(RGB(Next() % 256, Next() % 256, Next() % 256));
        RECT box = {150 + i * 240, 1540, 350 + i * 240, 1680};
        FillRect(dc, &box, brush);
        DeleteObject(brush);
    }
    SelectObject(dc, old);
    DeleteObject(heading);
    DeleteObject(body);
    HENHMETAFILE emf = CloseEnhMetaFile(dc);
    UINT size = GetEnhMetaFileBits(emf, 0, nullptr);
    std::vector<uint8_t> bytes(size);
    GetEnhMetaFileBits(emf, size, bytes.data());
    DeleteEnhMetaFile(emf);
    return bytes;
}

// An A4 scan at 150 dpi: a soft colour field with darker text-like bands.
std::vector<uint8_t> JpegPage(int number)
{
    RasterImage image;
    std::string error;
    image.Pixels().Create(1240, 1754, 24, error);
    for (int y = 0; y < 1754; ++y) {
        uint8_t* row = image.Pixels().Row(y);
        bool band = (y / 30) % 2 == 1 && y > 200 && y < 1600;
        for (int x = 0; x < 1240; ++x) {
            uint8_t shade = static_cast<uint8_t>(235 - (x + y + number * 7) % 20);
            bool ink = band && x > 120 && x < 1120 && ((x / 9 + y / 7) % 5) < 3;
            row[3 * x] = ink ? 40 : shade;
            row[3 * x + 1] = ink ? 40 : static_cast<uint8_t>(shade - 10);
            row[3 * x + 2] = ink ? 60 : static_cast<uint8_t>(shade - 25);
        }
    }
    image.SetDpiX(150);
    image.SetDpiY(150);
    image.SetJpegQuality(80);
    BYTE* buffer = nullptr;
    int size = 0;
    image.Encode(kImageJpeg, buffer, size);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    free(buffer);
    return bytes;
}

// The metafile page as the export draws it, as a PNG of the A4 sheet.
std::vector<uint8_t> RenderedSheet(const std::vector<uint8_t>& emf)
{
    ZelfPageRecord page(kZelfPageMetafile, emf);
    const int width = FaxSheetWidth(kDpi), height = FaxSheetHeight(kDpi);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all = {0, 0, width, height};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, 15, 15, nullptr);
    SetViewportExtEx(dc, 1, 1, nullptr);
    DrawZelfPage(dc, false, 11905, 16837, page, nullptr, RGB(255, 255, 255));
    SelectObject(dc, old);
    DeleteDC(dc);
    RasterImage image;
    image.CreateFromBitmap(bitmap);
    DeleteObject(bitmap);
    BYTE* buffer = nullptr;
    int size = 0;
    image.Encode(kImagePng, buffer, size);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    free(buffer);
    return bytes;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

long StatusKiB(const char* field)
{
    FILE* f = fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    size_t n = strlen(field);
    while (fgets(line, sizeof(line), f))
        if (!strncmp(line, field, n)) {
            value = atol(line + n + 1);
            break;
        }
    fclose(f);
    return value;
}

void ResetPeak()
{
    FILE* f = fopen("/proc/self/clear_refs", "w");
    if (f) {
        fputs("5", f);
        fclose(f);
    }
}

struct Measure {
    double seconds = -1;
    double peakMiB = -1;
    int pages = 0;
};

Measure Export(ZelfDocument& document, const std::string& hostPath, int memoryPageLimit)
{
    Measure m;
    WCHAR* dos = wine_get_dos_file_name(hostPath.c_str());
    std::u16string path = dos ? std::u16string(dos) : std::u16string();
    HeapFree(GetProcessHeap(), 0, dos);
    malloc_trim(0);
    long before = StatusKiB("VmRSS:");
    ResetPeak();
    ZelfFaxExportOptions options;
    options.memoryPageLimit = memoryPageLimit;
    ZelfFaxExportReport report;
    auto start = std::chrono::steady_clock::now();
    bool ok = ExportZelfFaxTif(document, path.c_str(), kDpi, options, &report);
    auto end = std::chrono::steady_clock::now();
    long peak = StatusKiB("VmHWM:");
    if (!ok)
        fprintf(stderr, "export failed\n");
    m.seconds = std::chrono::duration<double>(end - start).count();
    m.peakMiB = (peak - before) / 1024.0;
    m.pages = report.pagesWritten;
    return m;
}

Measure Convert(const std::string& folder, const std::vector<std::string>& inputs)
{
    Measure m;
    std::string list;
    for (const std::string& name : inputs)
        list += "'" + folder + "/" + name + "',";
    const std::string size = std::to_string(FaxSheetWidth(kDpi)) + "x" + std::to_string(FaxSheetHeight(kDpi));
    std::string command =
        "/usr/bin/python3 -c \"import resource,subprocess,sys,time\n"
        "t=time.perf_counter()\n"
        "r=subprocess.run(['convert'," + list +
        "'-resize','" + size + "','-background','white','-gravity','northwest','-extent','" + size +
        "','-density','96','-units','PixelsPerInch','-type','Palette','-depth','8','-compress','LZW','" + folder +
        "/convert.tif'])\n"
        "d=time.perf_counter()-t\n"
        "print(r.returncode, d, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\"";
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return m;
    int rc = -1;
    double seconds = 0;
    long kib = 0;
    if (fscanf(p, "%d %lf %ld", &rc, &seconds, &kib) == 3 && rc == 0) {
        m.seconds = seconds;
        m.peakMiB = kib / 1024.0;
        m.pages = static_cast<int>(inputs.size());
    }
    pclose(p);
    return m;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// A freshly loaded document of the given pages: nothing decoded yet.
void Load(ZelfDocument& document, const std::vector<std::pair<int, std::vector<uint8_t>>>& pages)
{
    document.CreateEmpty();
    for (const auto& page : pages)
        document.AppendRecord(std::make_unique<ZelfPageRecord>(page.first, std::vector<uint8_t>(page.second)));
}

} // namespace

int main(int argc, char** argv)
{
    std::string folder = argc > 1 ? argv[1] : "bench-data";
    mkdir(folder.c_str(), 0755);
    AcquireGdiplus();

    std::vector<std::pair<int, std::vector<uint8_t>>> pages;
    std::vector<std::string> images, decoded;
    for (int i = 0; i < kPages; ++i) {
        char name[64], ppm[64];
        if (i % 2 == 0) {
            std::vector<uint8_t> emf = MetafilePage(i);
            snprintf(name, sizeof(name), "page%03d.png", i);
            WriteFile(folder + "/" + name, RenderedSheet(emf));
            pages.emplace_back(kZelfPageMetafile, std::move(emf));
        } else {
            std::vector<uint8_t> jpeg = JpegPage(i);
            snprintf(name, sizeof(name), "page%03d.jpg", i);
            WriteFile(folder + "/" + name, jpeg);
            pages.emplace_back(kZelfPageJpeg, std::move(jpeg));
        }
        snprintf(ppm, sizeof(ppm), "page%03d.ppm", i);
        images.push_back(name);
        decoded.push_back(ppm);
    }
    // The warm reference's input: every page decoded once, untimed.
    std::string toPpm = "cd '" + folder + "'";
    for (int i = 0; i < kPages; ++i)
        toPpm += " && convert " + images[static_cast<size_t>(i)] + " " + decoded[static_cast<size_t>(i)];
    if (system(toPpm.c_str()) != 0) {
        fprintf(stderr, "zelf_fax_bench: ImageMagick's convert cannot make the decoded pages\n");
        return bench::kSetupFailed;
    }

    const int rounds = 3;
    std::vector<double> coldOurs, coldTheirs, warmOurs, warmMemoryPath, warmTheirs, peakOurs, peakTheirs;
    int pagesWritten = kPages;
    for (int r = 0; r < rounds; ++r) {
        ZelfDocument document;
        Load(document, pages);
        Measure cold = Export(document, folder + "/cold.tif", 0);
        Measure coldRef = Convert(folder, images);
        Measure warm = Export(document, folder + "/warm.tif", 0);
        Measure warmMemory = Export(document, folder + "/memory.tif", kPages + 1);
        Measure warmRef = Convert(folder, decoded);
        if (cold.pages != kPages || warm.pages != kPages || warmMemory.pages != kPages || coldRef.seconds < 0 ||
            warmRef.seconds < 0) {
            fprintf(stderr, "zelf_fax_bench: an export or a convert run failed\n");
            pagesWritten = -1;
            break;
        }
        coldOurs.push_back(cold.seconds * 1000);
        coldTheirs.push_back(coldRef.seconds * 1000);
        warmOurs.push_back(warm.seconds * 1000);
        warmMemoryPath.push_back(warmMemory.seconds * 1000);
        warmTheirs.push_back(warmRef.seconds * 1000);
        peakOurs.push_back(cold.peakMiB);
        peakTheirs.push_back(coldRef.peakMiB);
    }
    if (pagesWritten < 0)
        return bench::kSetupFailed;

    printf("ZELF fax export, %d pages (half metafile, half JPEG) at %d dpi, against ImageMagick convert, "
           "median of %d interleaved rounds\n",
           kPages, kDpi, rounds);
    printf("  %-34s %10s %10s %8s\n", "", "export ms", "convert ms", "pages/s");
    printf("  %-34s %10.1f %10.1f %8.1f\n", "cold (pages decoded by the run)", Median(coldOurs), Median(coldTheirs),
           kPages / (Median(coldOurs) / 1000));
    printf("  %-34s %10.1f %10.1f %8.1f\n", "warm, direct file", Median(warmOurs), Median(warmTheirs),
           kPages / (Median(warmOurs) / 1000));
    printf("  %-34s %10.1f %10.1f %8.1f\n", "warm, through memory", Median(warmMemoryPath), Median(warmTheirs),
           kPages / (Median(warmMemoryPath) / 1000));
    printf("  peak memory: the cold export adds %.1f MiB, convert (cold) holds %.1f MiB\n", Median(peakOurs),
           Median(peakTheirs));
    bool allMet = true;
    allMet &= bench::RatioRow("ZELF fax 100 pages cold vs convert from JPEG/PNG", Median(coldOurs), Median(coldTheirs),
                              "ms", 1.0);
    allMet &= bench::RatioRow("ZELF fax 100 pages warm direct vs convert from PPM", Median(warmOurs),
                              Median(warmTheirs), "ms", 1.0);
    allMet &= bench::RatioRow("ZELF fax 100 pages warm memory path vs convert from PPM", Median(warmMemoryPath),
                              Median(warmTheirs), "ms", 1.0);
    allMet &= bench::RatioRow("ZELF fax 100 pages cold peak memory vs convert", Median(peakOurs), Median(peakTheirs),
                              "MiB", 1.0);
    ReleaseGdiplus();
    return allMet ? bench::kAllMet : bench::kSomeMissed;
}
