// The TIF engine on two long documents, each against libtiff doing the same
// work in the same process:
//   - a 200-page 24-bit A4 scan at 300 dpi (JPEG): the first page on the
//     screen (load from the file and draw page 0 at screen size) against
//     decoding that page alone; the directories read at load against
//     libtiff reading every directory (and, for reference, the tiffinfo
//     program); the peak memory while every page is drawn once;
//   - a 200-page 1-bit A4 fax at 200 dpi (Group 4): every page drawn once
//     against decoding every page in a tight loop.  "Drawn" is the whole
//     screen path: the load, then per page the decode (kept in the page
//     cache), the shrink of 1654 x 2339 pixels to the 794 x 1123 screen
//     target (each screen pixel the mean of the page pixels under it) and
//     the copy into a 32-bit DIB section; the reference only decodes (libtiff
//     reading the memory-mapped file into one reused buffer), so the ratio
//     counts the shrink and the copy as overhead.  The first page on the
//     screen likewise includes the shrink of the scan page and its copy.
// Paging on through the fax, the engine decodes the next page on a thread
// of its own while it draws one, so its wall time is compared: the
// processor time both of its threads took is printed beside it.
// Cold is the first run of each side in the process, warm the median of
// the next runs (the file is in the system's cache for both sides); the
// two sides run alternately, so a burst of load falls on both alike.
//
// The documents are written by the generator below (the image layer's own
// encoder) into <data folder>, by default bench-data in the working folder
// (run it from the build folder), and kept there for the next run.
//
// Usage: wine bench/tif_load_bench.exe.so [data folder]
// Exit: 0 when every target is met, 1 when one is missed, 2 on a set-up
// failure.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "engines/image/NativeHeadersBegin.h"
#include <tiffio.h>
#include "engines/image/NativeHeadersEnd.h"

#include "bench/BenchRow.h"
#include "engines/image/RasterImage.h"
#include "engines/image/TifAppendEncoder.h"
#include "engines/tif/TifEngine.h"
#include "model/ByteStream.h"

namespace {

constexpr int kPages = 200;
constexpr int kScreenWidth = 794, kScreenHeight = 1123; // an A4 page at 96 dpi
constexpr int kWarmRuns = 5;

uint32_t g_seed = 12345;
uint32_t Next()
{
    g_seed = g_seed * 1103515245u + 12345u;
    return g_seed >> 8;
}

// --- the generator ---------------------------------------------------------

// Lines of "words": black blocks of text height with gaps, as on a letter.
void FillFaxPage(RasterImage& page, int number)
{
    PixelImage& p = page.Pixels();
    for (int y = 0; y < p.Height(); ++y)
        memset(p.Row(y), 0, p.Stride()); // palette entry 0 is white
    for (int line = 150 + (number % 3) * 5; line + 30 < p.Height() - 150; line += 44) {
        int x = 150;
        while (x < p.Width() - 200) {
            int word = 20 + static_cast<int>(Next() % 140);
            for (int y = line; y < line + 26; ++y)
                for (int i = x; i < x + word && i < p.Width() - 150; ++i)
                    if ((i % 7) < 3 || y == line || y == line + 25)
                        p.SetIndex(i, y, 1);
            x += word + 12 + static_cast<int>(Next() % 20);
        }
    }
}

// A paper-coloured scan: gradients with a fine grain, dark text blocks.
void FillScanPage(RasterImage& page, int number)
{
    PixelImage& p = page.Pixels();
    for (int y = 0; y < p.Height(); ++y) {
        uint8_t* row = p.Row(y);
        for (int x = 0; x < p.Width(); ++x) {
            int grain = ((x * 7 + y * 13 + number) % 5) - 2;
            row[3 * x] = static_cast<uint8_t>(std::min(255, std::max(0, 230 - y / 40 + grain)));
            row[3 * x + 1] = static_cast<uint8_t>(std::min(255, std::max(0, 235 - x / 30 + grain)));
            row[3 * x + 2] = static_cast<uint8_t>(std::min(255, std::max(0, 240 - number % 60 + grain)));
        }
    }
    for (int line = 300; line < p.Height() - 300; line += 90)
        for (int x = 300; x < p.Width() - 340; x += 60 + static_cast<int>(Next() % 200))
            for (int y = line; y < line + 40; ++y)
                memset(p.Row(y) + 3 * x, 30, 3 * 40);
}

bool Exists(const std::string& path)
{
    struct stat s;
    return stat(path.c_str(), &s) == 0 && s.st_size > 0;
}

bool WriteDocument(const std::string& path, int pages, int width, int height, int bits, int dpi,
                   void (*fill)(RasterImage&, int))
{
    if (Exists(path))
        return true;
    std::string partial = path + ".part";
    FILE* f = fopen(partial.c_str(), "w+b");
    if (!f)
        return false;
    bool ok = true;
    {
        FileStream stream(f);
        TifAppendEncoder encoder(&stream);
        RasterImage page;
        std::string error;
        ok = page.Pixels().Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), bits, error);
        if (bits == 1)
            page.Pixels().Palette() = {{255, 255, 255, 0}, {0, 0, 0, 0}};
        page.SetDpiX(dpi);
        page.SetDpiY(dpi);
        for (int i = 0; i < pages && ok; ++i) {
            fill(page, i);
            ok = encoder.Append(&page);
            if (!ok)
                fprintf(stderr, "page %d: %s\n", i, encoder.GetLastError());
        }
        ok = encoder.Close() && ok;
    }
    fclose(f);
    if (!ok || rename(partial.c_str(), path.c_str()) != 0) {
        remove(partial.c_str());
        return false;
    }
    return true;
}

// --- measuring ---------------------------------------------------------------

double Now()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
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
    malloc_trim(0);
    FILE* f = fopen("/proc/self/clear_refs", "w");
    if (f) {
        fputs("5", f);
        fclose(f);
    }
}

// The processor time of the whole process so far, user and kernel.
double ProcessorMs()
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return -1;
    auto ms = [](const FILETIME& t) {
        return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
}

struct Timing {
    double cold = -1, warm = -1; // ms; negative when the work failed
};

// Runs the reference's work and ours alternately: each once cold (the first
// run of that work in the process), then kWarmRuns rounds of both, so that
// a burst of load on the machine falls on both sides alike.  Warm is each
// side's median.
std::pair<Timing, Timing> TimeSideBySide(const std::function<bool()>& reference, const std::function<bool()>& ours)
{
    auto once = [](const std::function<bool()>& work) {
        const double start = Now();
        return work() ? Now() - start : -1.0;
    };
    Timing theirs, mine;
    theirs.cold = once(reference);
    mine.cold = once(ours);
    std::vector<double> a, b;
    for (int i = 0; i < kWarmRuns; ++i) {
        a.push_back(once(reference));
        b.push_back(once(ours));
    }
    auto median = [](std::vector<double> v) {
        if (std::any_of(v.begin(), v.end(), [](double x) { return x < 0; }))
            return -1.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    theirs.warm = median(a);
    mine.warm = median(b);
    if (theirs.cold < 0)
        theirs.warm = -1;
    if (mine.cold < 0)
        mine.warm = -1;
    return {theirs, mine};
}

// A screen-sized 32-bit DIB section in a memory context.
class Screen {
public:
    Screen()
    {
        dc_ = CreateCompatibleDC(nullptr);
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = kScreenWidth;
        info.bmiHeader.biHeight = -kScreenHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
        bits_ = static_cast<DWORD*>(bits);
    }
    ~Screen()
    {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC Dc() const { return dc_; }
    // True when the page left something else than the paper colour.
    bool Painted() const
    {
        GdiFlush();
        DWORD paper = bits_[0] & 0xFFFFFF;
        for (int i = 0; i < kScreenWidth * kScreenHeight; i += 97)
            if ((bits_[i] & 0xFFFFFF) != paper)
                return true;
        return false;
    }

private:
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
    DWORD* bits_ = nullptr;
};

std::u16string WindowsPath(const std::string& unixPath)
{
    char full[4096];
    if (!realpath(unixPath.c_str(), full))
        return std::u16string();
    std::u16string out = u"Z:";
    for (const char* p = full; *p; ++p)
        out.push_back(*p == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(*p)));
    return out;
}

// Our side: load the file as a host does and draw `pages` pages at screen size.
bool EngineDraws(const std::u16string& path, int pages)
{
    TifEngine engine;
    if (engine.LoadFromFile(path.c_str(), 0) != S_OK) {
        fprintf(stderr, "load failed: %s\n", engine.GetLastError());
        return false;
    }
    Screen screen;
    int count = std::min(pages, engine.GetPageCount());
    for (int i = 0; i < count; ++i)
        engine.DrawPage(screen.Dc(), FALSE, kScreenWidth, kScreenHeight, i, nullptr, RGB(255, 255, 255), nullptr,
                        0);
    return count == pages && screen.Painted();
}

int Silent(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

TIFF* OpenQuietly(const std::string& path)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetWarningHandlerExtR(options, Silent, nullptr);
    TIFF* tif = TIFFOpenExt(path.c_str(), "r", options);
    TIFFOpenOptionsFree(options);
    return tif;
}

// The reference: libtiff decoding the first `pages` pages strip by strip.
bool LibtiffDecodes(const std::string& path, int pages)
{
    TIFF* tif = OpenQuietly(path);
    if (!tif)
        return false;
    std::vector<uint8_t> buffer;
    bool ok = true;
    for (int i = 0; i < pages && ok; ++i) {
        if (i > 0 && !TIFFReadDirectory(tif)) {
            ok = false;
            break;
        }
        tmsize_t strip = TIFFStripSize(tif);
        uint32_t height = 0, rows = 0;
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
        // The whole page is kept, as a viewer keeps the page it shows.
        buffer.resize(static_cast<size_t>(strip) * TIFFNumberOfStrips(tif));
        for (uint32_t s = 0; s < TIFFNumberOfStrips(tif) && ok; ++s)
            ok = TIFFReadEncodedStrip(tif, s, buffer.data() + static_cast<size_t>(strip) * s, -1) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

// The reference for the directories: libtiff reading every directory with
// the tags the engine reads.
bool LibtiffReadsDirectories(const std::string& path, int& count)
{
    TIFF* tif = OpenQuietly(path);
    if (!tif)
        return false;
    count = 0;
    do {
        uint32_t width = 0, height = 0;
        float x = 0, y = 0;
        uint64_t* offsets = nullptr;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x);
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y);
        TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets);
        ++count;
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return true;
}

bool EngineReadsDirectories(const std::string& path, int& count)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::vector<TifFrameInfo> frames;
    std::string error;
    bool ok;
    {
        FileStream stream(f);
        ok = ReadTifFrames(&stream, frames, error);
    }
    fclose(f);
    count = static_cast<int>(frames.size());
    for (const TifFrameInfo& frame : frames)
        ok = ok && frame.readable;
    return ok;
}

bool TiffinfoReads(const std::string& path)
{
    std::string command = "tiffinfo '" + path + "' > /dev/null 2>&1";
    return system(command.c_str()) == 0;
}

// --- reporting ----------------------------------------------------------------

struct Row {
    std::string measure;
    double ours, reference; // ms or MiB
    const char* unit;
    double target;          // a ratio, or an absolute bound when `absolute`
    bool absolute;
};

std::vector<Row> g_rows;
bool g_failed = false;

void Add(const std::string& measure, double ours, double reference, const char* unit, double target, bool absolute)
{
    if (ours < 0 || reference <= 0)
        g_failed = true;
    g_rows.push_back({measure, ours, reference, unit, target, absolute});
}

} // namespace

int main(int argc, char** argv)
{
    std::string folder = argc > 1 ? argv[1] : "bench-data";
    mkdir(folder.c_str(), 0755);
    std::string fax = folder + "/fax-200p-a4-200dpi-1bit.tif";
    std::string scan = folder + "/scan-200p-a4-300dpi-24bit.tif";
    double start = Now();
    if (!WriteDocument(fax, kPages, 1654, 2339, 1, 200, FillFaxPage) ||
        !WriteDocument(scan, kPages, 2480, 3508, 24, 300, FillScanPage)) {
        fprintf(stderr, "could not write the documents into %s\n", folder.c_str());
        return 2;
    }
    printf("documents ready in %.1f s\n", (Now() - start) / 1000);
    if (system("tiffinfo -h > /dev/null 2>&1") == 127) {
        fprintf(stderr, "tiffinfo is missing (libtiff-tools)\n");
        return 2;
    }
    const std::u16string scanPath = WindowsPath(scan), faxPath = WindowsPath(fax);

    // Memory first, while the heap is fresh: every page of the scan drawn once.
    ResetPeak();
    long base = StatusKiB("VmRSS:");
    double drawAllStart = Now();
    bool drewAll = EngineDraws(scanPath, kPages);
    double drawAll = Now() - drawAllStart;
    double oursPeak = drewAll ? (StatusKiB("VmHWM:") - base) / 1024.0 : -1;
    ResetPeak();
    base = StatusKiB("VmRSS:");
    bool decodedAll = LibtiffDecodes(scan, kPages);
    double referencePeak = decodedAll ? (StatusKiB("VmHWM:") - base) / 1024.0 : -1;
    Add("scan 200 p: peak memory, every page drawn", oursPeak, referencePeak, "MiB", 300, true);

    auto first = TimeSideBySide([&] { return LibtiffDecodes(scan, 1); }, [&] { return EngineDraws(scanPath, 1); });
    Add("scan 200 p: first page on screen, cold", first.second.cold, first.first.cold, "ms", 1.5, false);
    Add("scan 200 p: first page on screen, warm", first.second.warm, first.first.warm, "ms", 1.5, false);

    int ourCount = 0, theirCount = 0;
    auto dirs = TimeSideBySide([&] { return LibtiffReadsDirectories(scan, theirCount); },
                               [&] { return EngineReadsDirectories(scan, ourCount); });
    auto tiffinfo = TimeSideBySide([&] { return TiffinfoReads(scan); }, [&] { return EngineReadsDirectories(scan, ourCount); });
    if (ourCount != kPages || theirCount != kPages)
        g_failed = true;
    Add("scan 200 p: directories read, warm", dirs.second.warm, dirs.first.warm, "ms", 1.5, false);
    Add("scan 200 p: directories read vs tiffinfo process, warm", tiffinfo.second.warm, tiffinfo.first.warm, "ms",
        1.0, false);

    auto fax200 = TimeSideBySide([&] { return LibtiffDecodes(fax, kPages); }, [&] { return EngineDraws(faxPath, kPages); });
    double cpuStart = ProcessorMs(), wallStart = Now();
    EngineDraws(faxPath, kPages);
    printf("fax 200 p drawn once more: %.1f ms, %.1f ms of processor time in all threads\n", Now() - wallStart,
           ProcessorMs() - cpuStart);
    Add("fax 200 p: every page drawn once, cold", fax200.second.cold, fax200.first.cold, "ms", 1.3, false);
    Add("fax 200 p: every page drawn once, warm", fax200.second.warm, fax200.first.warm, "ms", 1.3, false);

    bool allMet = true;
    for (const Row& r : g_rows)
        allMet &= r.absolute ? bench::CeilingRow("TIF " + r.measure, r.ours, r.reference, r.unit, r.target)
                             : bench::RatioRow("TIF " + r.measure, r.ours, r.reference, r.unit, r.target);
    printf("scan: every page drawn once in %.0f ms (%.1f ms a page)\n", drawAll, drawAll / kPages);
    if (g_failed) {
        fprintf(stderr, "a measurement failed\n");
        return bench::kSetupFailed;
    }
    return allMet ? bench::kAllMet : bench::kSomeMissed;
}
