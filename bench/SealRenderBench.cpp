// What 20 seals on a page cost when the page is drawn: RenderPage of a page
// with 20 seals against RenderPage of the same page without them, at the
// same size into a bitmap compatible with the screen (as the viewer's
// drawing thread draws), measured interleaved in one
// run (medians).  Two pages: a text page and a scanned page (a full-page
// image under the text).  Each is measured
//   cold: the first RenderPage of a document just opened (opening, which
//         verifies the seals, is not timed), and
//   warm: RenderPage again at the same size, as when scrolling back.
// Targets: text cold <= 2.5 x, text warm <= 1.3 x, scanned cold and warm
// <= 1.3 x.  One row line per measure (bench/BenchRow.h); exit 0 when every
// target is met, 1 when one is missed, 2 when it cannot set up.
//
//   wine build/bin/seal_render_bench.exe.so [work folder]
// (default work folder: build/bench-seal-render, where the four measured
// pages stay as text.pdf, text-sealed.pdf, scanned.pdf and
// scanned-sealed.pdf).  A throw-away certificate
// "Seal Bench Signer" is put into the prefix's personal store with
// testing/make_test_cert.sh when it is not there.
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
#include "seals/PdfSealWriter.h"
#include "seals/SealImage.h"
#include "seals/SealRecord.h"
#include "seals/Signing.h"

namespace {

const char kSubject[] = "Seal Bench Signer";
const char kPassword[] = "bench-pass";
const int kWidth = 1224, kHeight = 1584; // 144 dpi for a letter page

double NowMs()
{
    static LARGE_INTEGER frequency = {};
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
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

// A one-page PDF: 56 lines of text, over a 150-dpi grey scan with faint
// noise and darker bands when `scanned`.
std::vector<uint8_t> MakePage(bool scanned)
{
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets(7, 0);
    auto object = [&](size_t number, const std::string& body) {
        offsets[number] = out.size();
        out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    object(2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string content;
    if (scanned) {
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
        object(6, "<< /Type /XObject /Subtype /Image /Width 1275 /Height 1650 /ColorSpace /DeviceRGB "
                  "/BitsPerComponent 8 /Length " +
                      std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream");
        content = "q 612 0 0 792 0 0 cm /Scan Do Q\n";
    }
    for (int line = 0; line < 56; ++line)
        content += "BT /F1 10 Tf 40 " + std::to_string(760 - 13 * line) + " Td (Line " + std::to_string(line) +
                   ": the quick brown fox jumps over the lazy dog, again and again.) Tj ET\n";
    std::string images = scanned ? " /XObject << /Scan 6 0 R >>" : "";
    object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << /F1 "
              "3 0 R >>" + images + " >> >>");
    object(5, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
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

// The page with 20 seals in a 5 x 4 grid, as the seal writer adds them.
bool AddSeals(std::vector<uint8_t>& pdf, const std::vector<uint8_t>& png, SealSigner& signer)
{
    PdfDocument document;
    MemoryStream stream(pdf.data(), static_cast<int>(pdf.size()));
    if (!document.Open(&stream, nullptr, nullptr))
        return false;
    for (int i = 0; i < 20; ++i) {
        SealRecord seal;
        if (!DecodeSealImage(png.data(), png.size(), seal.image))
            return false;
        seal.source = kSealSourceLocalFile;
        seal.sealName = u"Bench seal";
        seal.signTime = CurrentSealTime();
        seal.page = 0;
        seal.left = 20 + (i % 5) * 118;
        seal.top = 780 - (i / 5) * 190;
        seal.SetPassword(kPassword);
        std::string why;
        if (document.Seals().AddSealWith(&seal, signer, &why) != 0) {
            fprintf(stderr, "seal_render_bench: seal %d failed: %s\n", i, why.c_str());
            return false;
        }
    }
    pdf = document.FileBytes();
    return true;
}

// A bitmap compatible with the screen, of the rendering size, in a memory
// DC: what the viewer's drawing thread hands to the engine.
class Target {
public:
    Target()
    {
        HDC screen = GetDC(nullptr);
        dc_ = CreateCompatibleDC(screen);
        bitmap_ = CreateCompatibleBitmap(screen, kWidth, kHeight);
        ReleaseDC(nullptr, screen);
        old_ = SelectObject(dc_, bitmap_);
    }
    ~Target()
    {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }

private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

double Render(PdfDocument& document, Target& target)
{
    double start = NowMs();
    if (!document.RenderPage(target.dc(), FALSE, kWidth, kHeight, 0, nullptr, 0, nullptr, 0))
        fprintf(stderr, "seal_render_bench: RenderPage failed (%d)\n", document.GetLastError());
    GdiFlush();
    return NowMs() - start;
}

// The first RenderPage of a document opened from `bytes` (the opening is not timed).
double ColdMs(const std::vector<uint8_t>& bytes, Target& target)
{
    PdfDocument document;
    MemoryStream stream(const_cast<uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    if (!document.Open(&stream, nullptr, nullptr))
        return -1;
    return Render(document, target);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

struct Row {
    std::string measure;
    double ours;
    double reference;
    double target;
};

} // namespace

int main(int argc, char** argv)
{
    // The `wine` that the certificate script starts must go through its
    // preloader.
    unsetenv("WINELOADERNOEXEC");
    std::string build = getenv("ZELO_BUILD_DIR") ? getenv("ZELO_BUILD_DIR") : ZELO_BUILD_DIR_DEFAULT;
    std::string work = argc > 1 ? argv[1] : build + "/bench-seal-render";
    system(("mkdir -p '" + work + "'").c_str());
    InitPlatform(GetModuleHandleW(nullptr), 936, 1, 2052);

    PCCERT_CONTEXT certificate = FindCertificate();
    if (!certificate) {
        setenv("ZELO_BUILD_DIR", build.c_str(), 1);
        system(("sh '" ZELO_SOURCE_DIR_DEFAULT "/testing/make_test_cert.sh' '" + work + "/cert' bench '" +
                std::string(kSubject) + "' import >/dev/null 2>&1")
                   .c_str());
        certificate = FindCertificate();
    }
    if (!certificate) {
        fprintf(stderr, "seal_render_bench: no certificate \"%s\" in the personal store\n", kSubject);
        return bench::kSetupFailed;
    }
    BenchSigner signer(certificate);
    std::string pngPath = work + "/seal.png";
    system(("convert -size 160x160 xc:white -fill none -stroke '#c00000' -strokewidth 12 -draw 'circle 80,80 80,8' "
            "-density 96 -units PixelsPerInch '" +
            pngPath + "'")
               .c_str());
    std::vector<uint8_t> png;
    if (!ReadFile(pngPath, png) || png.empty()) {
        fprintf(stderr, "seal_render_bench: no seal image (ImageMagick's convert)\n");
        return bench::kSetupFailed;
    }

    const int rounds = 9;
    std::vector<Row> rows;
    for (bool scanned : {false, true}) {
        const char* name = scanned ? "scanned page" : "text page";
        std::vector<uint8_t> plain = MakePage(scanned);
        std::vector<uint8_t> stamped = plain;
        if (!AddSeals(stamped, png, signer))
            return bench::kSetupFailed;
        // The measured pages stay in the work folder, for a look at them.
        for (const std::vector<uint8_t>* pdf : {&plain, &stamped}) {
            std::string path = work + "/" + (scanned ? "scanned" : "text") + (pdf == &plain ? ".pdf" : "-sealed.pdf");
            if (FILE* f = fopen(path.c_str(), "wb")) {
                fwrite(pdf->data(), 1, pdf->size(), f);
                fclose(f);
            }
        }
        Target target;
        // Cold: a fresh document each round, the two sides interleaved.
        std::vector<double> coldPlain, coldStamped;
        ColdMs(plain, target);
        ColdMs(stamped, target);
        for (int r = 0; r < rounds; ++r) {
            coldPlain.push_back(ColdMs(plain, target));
            coldStamped.push_back(ColdMs(stamped, target));
        }
        // Warm: one document each, drawn again at the same size.
        std::vector<double> warmPlain, warmStamped;
        PdfDocument plainDoc, stampedDoc;
        MemoryStream plainStream(plain.data(), static_cast<int>(plain.size()));
        MemoryStream stampedStream(stamped.data(), static_cast<int>(stamped.size()));
        if (!plainDoc.Open(&plainStream, nullptr, nullptr) || !stampedDoc.Open(&stampedStream, nullptr, nullptr))
            return bench::kSetupFailed;
        Render(plainDoc, target);
        Render(stampedDoc, target);
        for (int r = 0; r < rounds; ++r) {
            warmPlain.push_back(Render(plainDoc, target));
            warmStamped.push_back(Render(stampedDoc, target));
        }
        rows.push_back({std::string(name) + " with 20 seals, first render", Median(coldStamped), Median(coldPlain),
                        scanned ? 1.3 : 2.5});
        rows.push_back({std::string(name) + " with 20 seals, re-render", Median(warmStamped), Median(warmPlain), 1.3});
    }

    printf("RenderPage at %d x %d, with 20 seals against the same page without (median of %d, interleaved)\n",
           kWidth, kHeight, rounds);
    printf("%-44s %10s %10s %7s %9s %7s %s\n", "measure", "ours ms", "ref ms", "ratio", "over ms", "target", "met");
    bool allMet = true;
    for (const Row& row : rows) {
        double ratio = row.reference > 0 ? row.ours / row.reference : 0;
        bool met = row.ours >= 0 && row.reference > 0 && ratio <= row.target;
        allMet = allMet && met;
        printf("%-44s %10.2f %10.2f %7.2f %9.2f %6.1fx %s\n", row.measure.c_str(), row.ours, row.reference, ratio,
               row.ours - row.reference, row.target, met ? "yes" : "no");
    }
    for (const Row& row : rows)
        bench::RatioRow(row.measure + " vs no seals", row.ours, row.reference, "ms", row.target);
    CertFreeCertificateContext(certificate);
    ReleasePlatform();
    return allMet ? bench::kAllMet : bench::kSomeMissed;
}
