// Seal costs, each against a reference doing the same work in the same run:
//   1. `zelo-seal add` of one seal to a 10 MB and a 100 MB PDF, whole process
//      with Wine's start-up (the Wine server kept running, as in any batch
//      after its first command), against `sha1sum` of the same file plus a
//      copy of it (`cp`), both whole processes: medians of interleaved
//      rounds.  Targets: time <= 2 x (sha1sum + cp) for the 100 MB file (the
//      10 MB one is shown without a target: Wine's start-up, which the
//      reference does not pay, is most of it); peak memory of the process
//      <= 1.2 x the file + 50 MiB for both.
//   2. verifying every seal of a PDF with 20 seals in this process (reading
//      the file, opening it, which verifies them all) and, apart, each seal
//      digested on its own, both against sha1sum + cp of that file; shown
//      without a target.
// (The cost of seals when a page is drawn is bench/SealRenderBench.cpp.)
// Every document is opened afresh for each measure: no library context,
// document or digest is kept from one run to the next.
//
//   wine build/bin/seal_bench.exe.so [work folder]
// (default work folder: build/bench-seals; it needs about 400 MB.)  A
// throw-away certificate "Seal Bench Signer" is put into the prefix's
// personal store with testing/make_test_cert.sh when it is not there.
// Prints its table, one row line per measure (bench/BenchRow.h); exits 0
// when every target is met, 1 when one is missed, 2 when it cannot set up.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "bench/BenchRow.h"
#include "engines/pdf/PdfDocument.h"
#include "model/ByteStream.h"
#include "platform/Platform.h"
#include "seals/PackageFormat.h"
#include "seals/PdfSealReader.h"
#include "seals/PdfSealWriter.h"
#include "seals/SealImage.h"
#include "seals/SealPackage.h"
#include "seals/SealRecord.h"
#include "seals/Signing.h"

namespace {

const char kSubject[] = "Seal Bench Signer";
const char kPassword[] = "bench-pass";

double Now()
{
    static LARGE_INTEGER frequency = {};
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    struct stat info;
    if (fstat(fileno(f), &info) == 0)
        bytes.resize(static_cast<size_t>(info.st_size));
    size_t got = bytes.empty() ? 0 : fread(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return got == bytes.size();
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

// A PDF of about `megabytes`: page 0 full of text (over a full-page
// scanned image when `scanned`), the other pages with content streams
// padded to size.
std::vector<uint8_t> MakePdf(size_t megabytes, bool scanned = false)
{
    const size_t pages = megabytes * 10;
    const size_t padding = 100 * 1024;
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets(5 + 2 * pages, 0);
    auto object = [&](size_t number, const std::string& body) {
        offsets[number] = out.size();
        out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (size_t i = 0; i < pages; ++i)
        kids += std::to_string(4 + 2 * i) + " 0 R ";
    object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const size_t scan = 4 + 2 * pages;
    if (scanned) {
        // 150 dpi grey paper with faint noise and darker bands: 1275 x 1650.
        const int w = 1275, h = 1650;
        std::string pixels(static_cast<size_t>(w) * h * 3, '\0');
        uint32_t seed = 12345;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                seed = seed * 1103515245u + 12345u;
                int v = 235 + static_cast<int>((seed >> 16) % 12) - ((y / 40) % 7 == 0 ? 60 : 0);
                for (int c = 0; c < 3; ++c)
                    pixels[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<char>(v - c * 3);
            }
        object(scan, "<< /Type /XObject /Subtype /Image /Width 1275 /Height 1650 /ColorSpace /DeviceRGB "
                     "/BitsPerComponent 8 /Length " +
                         std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream");
    }
    for (size_t i = 0; i < pages; ++i) {
        std::string content;
        if (i == 0) {
            if (scanned)
                content = "q 612 0 0 792 0 0 cm /Scan Do Q\n";
            for (int line = 0; line < 56; ++line)
                content += "BT /F1 10 Tf 40 " + std::to_string(760 - 13 * line) +
                           " Td (Line " + std::to_string(line) +
                           ": the quick brown fox jumps over the lazy dog, again and again.) Tj ET\n";
        } else {
            content = "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(i + 1) + ") Tj ET\n";
            while (content.size() < padding)
                content += "% padding of the page content stream to give the file its size...........\n";
        }
        std::string images = scanned && i == 0 ? " /XObject << /Scan " + std::to_string(scan) + " 0 R >>" : "";
        object(4 + 2 * i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                              std::to_string(5 + 2 * i) + " 0 R /Resources << /Font << /F1 3 0 R >>" + images +
                              " >> >>");
        object(5 + 2 * i, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(offsets.size()) + "\n0000000000 65535 f \n";
    for (size_t i = 1; i < offsets.size(); ++i) {
        char line[32];
        if (offsets[i])
            snprintf(line, sizeof(line), "%010zu 00000 n \n", offsets[i]);
        else
            snprintf(line, sizeof(line), "0000000000 65535 f \n");
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size()) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return std::vector<uint8_t>(out.begin(), out.end());
}

// One whole process of a host command: wall-clock milliseconds and its peak
// resident memory in MiB (from a small Python wrapper, so that only the
// command's own start-up is counted).  ms < 0 when it failed.
struct ProcessRun {
    double ms = -1;
    double peakMiB = -1;
};

std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

ProcessRun RunProcess(const std::string& command)
{
    ProcessRun run;
    std::string script = "import resource,subprocess,sys,time\n"
                         "t=time.perf_counter()\n"
                         "r=subprocess.run(sys.argv[1],shell=True,stdout=subprocess.DEVNULL,stderr=subprocess.DEVNULL)\n"
                         "d=time.perf_counter()-t\n"
                         "print(r.returncode,d*1000,resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n";
    FILE* p = popen(("/usr/bin/python3 -c " + Quote(script) + " " + Quote(command)).c_str(), "r");
    if (!p)
        return run;
    int rc = -1;
    double ms = 0;
    long kib = 0;
    if (fscanf(p, "%d %lf %ld", &rc, &ms, &kib) == 3 && rc == 0) {
        run.ms = ms;
        run.peakMiB = kib / 1024.0;
    }
    pclose(p);
    return run;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// The best of `runs` timings of a host command, in milliseconds.
double HostMs(const std::string& command, int runs)
{
    double best = -1;
    for (int r = 0; r < runs; ++r) {
        ProcessRun run = RunProcess(command);
        if (run.ms < 0)
            return -1;
        if (best < 0 || run.ms < best)
            best = run.ms;
    }
    return best;
}

class BenchSigner : public SealSigner {
public:
    explicit BenchSigner(PCCERT_CONTEXT certificate) : certificate_(certificate) {}
    bool Sign(const uint8_t (&digest)[20], std::vector<uint8_t>& der) override
    {
        return SignDigestWithCertificate(nullptr, certificate_, digest, der, false);
    }

private:
    PCCERT_CONTEXT certificate_;
};

PCCERT_CONTEXT FindCertificate()
{
    PCCERT_CONTEXT found = nullptr;
    for (PCCERT_CONTEXT c : SigningCertificates()) {
        CertificateNameRecord names;
        CertificateNames(c, names);
        std::u16string wanted(kSubject, kSubject + sizeof(kSubject) - 1);
        if (!found && names.subject == wanted)
            found = CertDuplicateCertificateContext(c);
        CertFreeCertificateContext(c);
    }
    return found;
}

} // namespace

int main(int argc, char** argv)
{
    // The `wine` this program starts must go through its preloader.
    unsetenv("WINELOADERNOEXEC");
    std::string build = getenv("ZELO_BUILD_DIR") ? getenv("ZELO_BUILD_DIR") : ZELO_BUILD_DIR_DEFAULT;
    std::string work = argc > 1 ? argv[1] : build + "/bench-seals";
    system(("mkdir -p '" + work + "'").c_str());
    InitPlatform(GetModuleHandleW(nullptr), 936, 1, 2052);

    // The certificate and the package.
    PCCERT_CONTEXT certificate = FindCertificate();
    if (!certificate) {
        setenv("ZELO_BUILD_DIR", build.c_str(), 1);
        system(("sh '" ZELO_SOURCE_DIR_DEFAULT "/testing/make_test_cert.sh' '" + work + "/cert' bench '" +
                std::string(kSubject) + "' import >/dev/null 2>&1")
                   .c_str());
        certificate = FindCertificate();
    }
    if (!certificate) {
        fprintf(stderr, "seal_bench: no certificate \"%s\" in the personal store\n", kSubject);
        return bench::kSetupFailed;
    }
    BenchSigner signer(certificate);
    std::string png = work + "/seal.png", package = work + "/seal.esp";
    system(("convert -size 160x160 xc:white -fill none -stroke '#c00000' -strokewidth 12 -draw 'circle 80,80 80,8' "
            "-density 96 -units PixelsPerInch '" +
            png + "'")
               .c_str());
    PackageContents contents;
    contents.sealName = u"Bench seal";
    contents.ownerName = u"Bench";
    contents.serial = "B-1";
    contents.password = kPassword;
    contents.codePage = 936;
    std::vector<uint8_t> packageBytes;
    std::string error;
    if (!ReadFile(png, contents.image) || contents.image.empty() ||
        !WritePackage(contents, SystemPackageTextRules(), packageBytes, error) || !WriteFile(package, packageBytes)) {
        fprintf(stderr, "seal_bench: cannot make the seal package %s\n", error.c_str());
        return bench::kSetupFailed;
    }

    // 1. One seal on 10 MB and 100 MB, whole process.
    const std::string tool = build + "/bin/zelo-seal.exe.so";
    system("wineserver -p60 >/dev/null 2>&1");
    const int rounds = 5;
    printf("zelo-seal add, one seal, whole process with Wine's start-up, against sha1sum + cp of the same file\n"
           "(median of %d interleaved rounds; peak memory is the process's resident high-water mark)\n",
           rounds);
    printf("  %-9s %12s %12s %12s %10s %12s %12s\n", "file", "sha1sum ms", "cp ms", "add ms", "ratio", "peak MiB",
           "file MiB");
    struct Measured {
        std::string name;
        double add, hash, copy, peak, fileMiB;
    };
    std::vector<Measured> measured;
    for (size_t megabytes : {10, 100}) {
        std::string in = work + "/in-" + std::to_string(megabytes) + ".pdf";
        std::string out = work + "/out-" + std::to_string(megabytes) + ".pdf";
        std::string copyTo = work + "/copy.pdf";
        if (!WriteFile(in, MakePdf(megabytes))) {
            fprintf(stderr, "seal_bench: cannot write %s\n", in.c_str());
            return bench::kSetupFailed;
        }
        struct stat info;
        stat(in.c_str(), &info);
        const std::string add = "wine " + Quote(tool) + " add " + Quote(in) + " " + Quote(out) + " --package " +
                                Quote(package) + " --password " + kPassword +
                                " --page 0 --x 300 --y 300 --certificate " + Quote(kSubject);
        const std::string hash = "sha1sum " + Quote(in);
        const std::string copy = "cp " + Quote(in) + " " + Quote(copyTo);
        // Once untimed each: the file in the page cache, the tool's
        // libraries loaded once.
        if (RunProcess(add).ms < 0) {
            fprintf(stderr, "seal_bench: %s failed\n", add.c_str());
            return bench::kSetupFailed;
        }
        RunProcess(hash);
        RunProcess(copy);
        std::vector<double> adds, hashes, copies, peaks;
        for (int r = 0; r < rounds; ++r) {
            remove(out.c_str());
            ProcessRun a = RunProcess(add);
            ProcessRun h = RunProcess(hash);
            remove(copyTo.c_str());
            ProcessRun c = RunProcess(copy);
            adds.push_back(a.ms);
            peaks.push_back(a.peakMiB);
            hashes.push_back(h.ms);
            copies.push_back(c.ms);
        }
        Measured m = {std::to_string(megabytes) + " MB", Median(adds), Median(hashes), Median(copies),
                      Median(peaks), static_cast<double>(info.st_size) / 1048576.0};
        printf("  %-9s %12.1f %12.1f %12.1f %9.2fx %12.1f %12.1f\n", m.name.c_str(), m.hash, m.copy, m.add,
               m.add / (m.hash + m.copy), m.peak, m.fileMiB);
        measured.push_back(m);
        remove(copyTo.c_str());
        remove(out.c_str());
        if (megabytes == 100)
            remove(in.c_str());
    }

    // 2. Twenty seals on the 10 MB file, all on page 0.
    std::string in = work + "/in-10.pdf", sealed = work + "/sealed-20.pdf";
    std::vector<uint8_t> bytes;
    ReadFile(in, bytes);
    PdfDocument document;
    {
        MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()));
        document.Open(&stream, nullptr, nullptr);
    }
    std::vector<uint8_t> image;
    SealPackageHeader info;
    OpenPackage(packageBytes.data(), packageBytes.size(), kPassword, 936, image, info);
    for (int i = 0; i < 20; ++i) {
        SealRecord seal;
        DecodeSealImage(image.data(), image.size(), seal.image);
        seal.source = kSealSourceLocalFile;
        seal.sealName = u"Bench seal";
        seal.signTime = CurrentSealTime();
        seal.page = 0;
        seal.left = 20 + (i % 5) * 118;
        seal.top = 780 - (i / 5) * 190;
        seal.SetPassword(kPassword);
        std::string why;
        if (document.Seals().AddSealWith(&seal, signer, &why) != 0) {
            fprintf(stderr, "seal_bench: seal %d failed: %s\n", i, why.c_str());
            return bench::kSetupFailed;
        }
    }
    WriteFile(sealed, document.FileBytes());
    double hash = HostMs("sha1sum " + Quote(sealed), 3);
    double copy = HostMs("cp " + Quote(sealed) + " " + Quote(work + "/copy.pdf"), 3);
    double open = -1;
    int valid = 0;
    for (int r = 0; r < 5; ++r) {
        double start = Now();
        std::vector<uint8_t> file;
        ReadFile(sealed, file);
        PdfDocument reader;
        MemoryStream stream(file.data(), static_cast<int>(file.size()));
        reader.Open(&stream, nullptr, nullptr);
        valid = 0;
        for (SealListNode* n = reader.Seals().GetSealList(); n; n = n->next)
            valid += reader.Seals().VerifySeal(n->seal) == 0;
        double t = (Now() - start) * 1000;
        if (open < 0 || t < open)
            open = t;
    }
    double naive = -1;
    {
        const std::vector<uint8_t>& file = document.FileBytes();
        double start = Now();
        for (SealListNode* n = document.Seals().GetSealList(); n; n = n->next)
            VerifySealBytes(file.data(), file.size(), n->seal->signatureObjectOffset, n->seal->signatureObjectLength,
                            nullptr);
        naive = (Now() - start) * 1000;
    }
    printf("verifying the 20 seals of a %.1f MB PDF in this process, against sha1sum + cp (%.1f ms + %.1f ms), "
           "no target:\n",
           static_cast<double>(document.FileBytes().size()) / 1e6, hash, copy);
    printf("  read, open and verify all: %.1f ms -> %.2fx (%d of 20 valid)\n", open, open / (hash + copy), valid);
    printf("  each seal digested on its own: %.1f ms -> %.2fx\n", naive, naive / (hash + copy));

    bool allMet = true;
    for (const Measured& m : measured) {
        // The small file shows mostly Wine's start-up (about 170 ms here,
        // the same for any file), which sha1sum and cp do not pay: it is
        // shown, the target is the large file's.
        if (m.name == "10 MB")
            bench::InfoRow("zelo-seal add " + m.name + " PDF vs sha1sum+cp", m.add, m.hash + m.copy, "ms",
                           "none (Wine's start-up)");
        else
            allMet &= bench::RatioRow("zelo-seal add " + m.name + " PDF vs sha1sum+cp", m.add, m.hash + m.copy, "ms",
                                      2.0);
        const double ceiling = 1.2 * m.fileMiB + 50;
        allMet &= bench::Row("zelo-seal add " + m.name + " PDF peak memory vs file", m.peak, m.fileMiB, "MiB",
                             "<= 1.2x file + 50 MiB", m.peak >= 0 && m.peak <= ceiling);
    }
    remove((work + "/copy.pdf").c_str());
    CertFreeCertificateContext(certificate);
    ReleasePlatform();
    return allMet ? bench::kAllMet : bench::kSomeMissed;
}
