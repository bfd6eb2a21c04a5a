// Load time and peak memory of the TIF engine on two large documents, each
// against tiffcp decoding the same file in the same run:
//   - a 200-page 1-bit A4 fax at 200 dpi (Group 4),
//   - a 20-page 24-bit A4 scan at 300 dpi (JPEG).
// The documents are written once by the image layer's own encoder into
// <build>/bench-data.  tiffcp converts each file to uncompressed pages on
// /dev/shm (it cannot write to /dev/null, which does not seek), which makes
// it decode every strip; its time and peak memory are taken by a small
// Python wrapper so that its own start-up is the only overhead counted.
//
// Usage: wine bench/tif_load_bench.exe.so [data folder]
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <malloc.h>
#include <sys/stat.h>

#include "engines/image/RasterImage.h"
#include "engines/image/TifAppendEncoder.h"
#include "engines/tif/TifEngine.h"
#include "model/ByteStream.h"

namespace {

uint32_t g_seed = 12345;
uint32_t Next()
{
    g_seed = g_seed * 1103515245u + 12345u;
    return g_seed >> 8;
}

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
            // Letter-like strokes: vertical bars with a gap every few pixels.
            for (int y = line; y < line + 26; ++y)
                for (int i = x; i < x + word && i < p.Width() - 150; ++i)
                    if ((i % 7) < 3 || y == line || y == line + 25)
                        p.SetIndex(i, y, 1);
            x += word + 12 + static_cast<int>(Next() % 20);
        }
    }
}

void FillScanPage(RasterImage& page, int number)
{
    PixelImage& p = page.Pixels();
    for (int y = 0; y < p.Height(); ++y) {
        uint8_t* row = p.Row(y);
        for (int x = 0; x < p.Width(); ++x) {
            int noise = static_cast<int>(Next() % 9) - 4;
            row[3 * x] = static_cast<uint8_t>(std::min(255, std::max(0, 230 - y / 40 + noise)));
            row[3 * x + 1] = static_cast<uint8_t>(std::min(255, std::max(0, 235 - x / 30 + noise)));
            row[3 * x + 2] = static_cast<uint8_t>(std::min(255, std::max(0, 240 - number * 3 + noise)));
        }
    }
    // Dark text blocks.
    for (int line = 300; line < p.Height() - 300; line += 90)
        for (int x = 300; x < p.Width() - 300; x += 60 + static_cast<int>(Next() % 200))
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
    FILE* f = fopen(path.c_str(), "w+b");
    if (!f)
        return false;
    bool ok = true;
    {
        FileStream stream(f);
        TifAppendEncoder encoder(&stream);
        for (int i = 0; i < pages && ok; ++i) {
            RasterImage page;
            std::string error;
            ok = page.Pixels().Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), bits, error);
            if (bits == 1)
                page.Pixels().Palette() = {{255, 255, 255, 0}, {0, 0, 0, 0}};
            page.SetDpiX(dpi);
            page.SetDpiY(dpi);
            fill(page, i);
            ok = ok && encoder.Append(&page);
            if (!ok)
                fprintf(stderr, "page %d: %s\n", i, encoder.GetLastError());
        }
        ok = encoder.Close() && ok;
    }
    fclose(f);
    if (!ok)
        remove(path.c_str());
    return ok;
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
};

Measure LoadWithEngine(const std::string& path, int& pages)
{
    Measure m;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return m;
    malloc_trim(0); // hand freed heap back, so that the load's growth shows
    long before = StatusKiB("VmRSS:");
    ResetPeak();
    TifEngine* engine = new TifEngine();
    auto start = std::chrono::steady_clock::now();
    HRESULT hr;
    {
        FileStream stream(f);
        hr = engine->LoadFromStream(&stream, nullptr);
    }
    auto end = std::chrono::steady_clock::now();
    long peak = StatusKiB("VmHWM:");
    pages = engine->GetPageCount();
    if (hr != S_OK)
        fprintf(stderr, "load failed: %s\n", engine->GetLastError());
    delete engine;
    fclose(f);
    m.seconds = std::chrono::duration<double>(end - start).count();
    m.peakMiB = (peak - before) / 1024.0;
    return m;
}

Measure DecodeWithTiffcp(const std::string& path)
{
    Measure m;
    std::string out = "/dev/shm/zelo-bench-" + std::to_string(GetCurrentProcessId()) + ".tif";
    std::string command =
        "/usr/bin/python3 -c \"import resource,subprocess,sys,time\n"
        "t=time.perf_counter()\n"
        "r=subprocess.run(['tiffcp','-c','none','" + path + "','" + out + "'])\n"
        "d=time.perf_counter()-t\n"
        "print(r.returncode, d, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\"; rm -f " + out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return m;
    int rc = -1;
    double seconds = 0;
    long kib = 0;
    if (fscanf(p, "%d %lf %ld", &rc, &seconds, &kib) == 3 && rc == 0) {
        m.seconds = seconds;
        m.peakMiB = kib / 1024.0;
    }
    pclose(p);
    return m;
}

void Report(const char* name, const std::string& path)
{
    int pages = 0;
    Measure ours = LoadWithEngine(path, pages);
    Measure reference = DecodeWithTiffcp(path);
    struct stat s;
    stat(path.c_str(), &s);
    printf("%s (%d pages, %.1f MiB file)\n", name, pages, s.st_size / 1048576.0);
    printf("  load time   engine %.3f s   tiffcp %.3f s   ratio %.2f\n", ours.seconds, reference.seconds,
           reference.seconds > 0 ? ours.seconds / reference.seconds : 0.0);
    printf("  peak memory engine %.1f MiB (added while loading)   tiffcp %.1f MiB   ratio %.2f\n", ours.peakMiB,
           reference.peakMiB, reference.peakMiB > 0 ? ours.peakMiB / reference.peakMiB : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    std::string folder = argc > 1 ? argv[1] : "bench-data";
    mkdir(folder.c_str(), 0755);
    std::string fax = folder + "/fax-200p-a4-200dpi-1bit.tif";
    std::string scan = folder + "/scan-20p-a4-300dpi-24bit.tif";
    if (!WriteDocument(fax, 200, 1654, 2339, 1, 200, FillFaxPage) ||
        !WriteDocument(scan, 20, 2480, 3508, 24, 300, FillScanPage)) {
        fprintf(stderr, "could not write the documents\n");
        return 1;
    }
    Report("fax", fax);
    Report("scan", scan);
    return 0;
}
