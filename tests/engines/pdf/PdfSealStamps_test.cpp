// Seals drawn as stamps: the page's seal widgets are blended over the page
// from their image resampled once per size instead of by the library's
// group for each.  What a drawing must show:
// - within 3 levels of the library's own drawing of the sealed page, at
//   every zoom and rotation, with two seals sharing an image and a third
//   of the same size with another image (the resampled pixels are kept by
//   content: a cache that took size or position for content shows the
//   wrong ring);
// - outside the seals, exactly the same page drawn without seals;
// - after zoom, rotation and a reload with another seal image at the same
//   place, what a document just opened from the same bytes shows;
// - the red cross over a seal whose page was changed under it, also in a
//   document that drew the page before the change;
// - for a widget that stretches its image far beyond its clip (a forged
//   file asking for an image of millions of pixels), exactly what the
//   library draws, without resampling the image whole.
#include "support/ZeloTest.h"

#include <cstdlib>
#include <cstring>

#include "seals/CertificateSealSigner.h"
#include "tests/engines/pdf/PdfTestFiles.h"
#include "tests/engines/pdf/PdfTestSupport.h"
#include "tests/engines/pdf/SealTestSupport.h"

using namespace sealtest;

namespace {

using Bytes = std::vector<unsigned char>;

struct View {
    const char* name;
    int width;
    int height;
    int rotation;
};

// The views of a letter page: 72 dpi, 96 dpi (the seal image's own
// resolution: one image pixel to one screen pixel), 144 dpi, a zoom that
// puts the seals at fractions of a pixel, and the three turns.
const View kViews[] = {
    {"72 dpi", 612, 792, 0},          {"96 dpi", 816, 1056, 0},        {"144 dpi", 1224, 1584, 0},
    {"odd zoom", 701, 907, 0},         {"turned 90", 1056, 816, 90},    {"turned 180", 816, 1056, 180},
    {"turned 270 at odd zoom", 907, 701, 270},
};

// 32-bit words of a drawing, top-down, blue-green-red-alpha.
std::vector<uint32_t> Draw(PdfDocument& doc, const View& v, int page = 0)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = v.width;
    info.bmiHeader.biHeight = -v.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    EXPECT_TRUE(doc.RenderPage(dc, FALSE, v.width, v.height, page, nullptr, 0, nullptr, v.rotation))
        << v.name << ": error " << doc.GetLastError();
    GdiFlush();
    std::vector<uint32_t> words(static_cast<size_t>(v.width) * v.height);
    memcpy(words.data(), bits, words.size() * 4);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    for (uint32_t& w : words)
        w |= 0xff000000u; // the section's fourth byte is not part of the picture
    return words;
}

std::vector<uint32_t> DrawFresh(const Bytes& bytes, const View& v)
{
    PdfDocument doc;
    EXPECT_TRUE(pdftest::OpenBytes(doc, bytes)) << v.name;
    return Draw(doc, v);
}

// The library's own drawing of the page, as the document drew every page
// before seals became stamps: the page and its widgets run into one display
// list, replayed through the document's page transform into a white pixmap.
std::vector<uint32_t> LibraryDraw(const Bytes& bytes, PdfDocument& layout, const View& v)
{
    std::vector<uint32_t> words(static_cast<size_t>(v.width) * v.height, 0xffffffffu);
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    pdf_page* page = nullptr;
    fz_display_list* list = nullptr;
    fz_device* dev = nullptr;
    fz_pixmap* pixmap = nullptr;
    fz_var(stream);
    fz_var(doc);
    fz_var(page);
    fz_var(list);
    fz_var(dev);
    fz_var(pixmap);
    fz_try(ctx)
    {
        stream = fz_open_memory(ctx, bytes.data(), bytes.size());
        doc = pdf_open_document_with_stream(ctx, stream);
        page = pdf_load_page(ctx, doc, 0);
        fz_matrix pageCtm;
        pdf_page_transform(ctx, page, nullptr, &pageCtm);
        list = fz_new_display_list(ctx, fz_infinite_rect);
        dev = fz_new_list_device(ctx, list);
        pdf_run_page_with_usage(ctx, page, dev, fz_invert_matrix(pageCtm), "View", nullptr);
        fz_close_device(ctx, dev);
        fz_drop_device(ctx, dev);
        dev = nullptr;
        fz_matrix transform = layout.PageTransform(0, v.width, v.height, v.rotation, false);
        pixmap = fz_new_pixmap_with_bbox(ctx, fz_device_bgr(ctx), fz_make_irect(0, 0, v.width, v.height), nullptr, 1);
        fz_clear_pixmap_with_value(ctx, pixmap, 255);
        dev = fz_new_draw_device(ctx, fz_identity, pixmap);
        fz_run_display_list(ctx, list, dev, transform, fz_infinite_rect, nullptr);
        fz_close_device(ctx, dev);
        memcpy(words.data(), fz_pixmap_samples(ctx, pixmap), words.size() * 4);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
        fz_drop_pixmap(ctx, pixmap);
        fz_drop_display_list(ctx, list);
        fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
        pdf_drop_document(ctx, doc);
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx)
    {
        ADD_FAILURE() << v.name << ": the library could not draw the page";
    }
    fz_drop_context(ctx);
    return words;
}

long long Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    if (a.size() != b.size())
        return -1;
    long long n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        n += a[i] != b[i];
    return n;
}

int LargestChannelDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    if (a.size() != b.size())
        return 256;
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
            most = std::max(most, std::abs(static_cast<int>((a[i] >> shift) & 0xff) -
                                           static_cast<int>((b[i] >> shift) & 0xff)));
    return most;
}

// A text page: lines across the whole page, so that the seals lie on text.
Bytes TextPage(const char* word)
{
    pdftest::DocSpec spec;
    pdftest::PageSpec page;
    page.content = "0.1 0.1 0.1 rg\n";
    for (int line = 0; line < 50; ++line)
        page.content += pdftest::LatinText(11, 30, static_cast<float>(760 - 14 * line),
                                           std::string(word) + " line " + std::to_string(line) +
                                               ": the seal lies over these words and their letters");
    spec.pages.push_back(page);
    pdftest::PdfBuilder builder;
    Bytes bytes = builder.Build(spec);
    EXPECT_FALSE(bytes.empty()) << builder.Error();
    return bytes;
}

// The default seal image with its ring in green: the same size, other pixels.
SealImage GreenRing()
{
    SealImage image = MakeSealImage();
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3)
        if (image.rgb[i] == 220 && image.rgb[i + 1] == 20)
            image.rgb[i] = 20, image.rgb[i + 1] = 160;
    return image;
}

struct Placement {
    int x;
    int y;
    bool green;
};

// The seal's rectangle in user space as the seal writer places it: the
// image's top-left corner at the point.
RECT SealRect(const Placement& p)
{
    const SealImage image = MakeSealImage();
    return RECT{p.x, p.y - image.HeightInPoints(), p.x + image.WidthInPoints(), p.y};
}

class PdfSealStamps : public SealSuite {
protected:
    // `plain` with seals added at the placements, in order.
    static Bytes Sealed(const Bytes& plain, const std::vector<Placement>& placements)
    {
        PdfDocument doc;
        EXPECT_TRUE(pdftest::OpenBytes(doc, plain));
        CertificateSealSigner signer(nullptr);
        for (const Placement& p : placements) {
            SealRecord seal;
            FillSeal(seal, 0, p.x, p.y);
            if (p.green)
                seal.image = GreenRing();
            std::string why;
            EXPECT_EQ(doc.Seals().AddSealWith(&seal, signer, &why), 0) << why;
        }
        return doc.FileBytes();
    }
};

TEST_F(PdfSealStamps, MatchTheLibraryAndLeaveThePageAsWithoutSeals)
{
    const Bytes plain = TextPage("Plain");
    // Two seals with one image, a third with another image of the same size.
    const std::vector<Placement> placements = {{100, 700, false}, {330, 520, false}, {120, 380, true}};
    const Bytes sealed = Sealed(plain, placements);
    PdfDocument doc, bare;
    ASSERT_TRUE(pdftest::OpenBytes(doc, sealed));
    ASSERT_TRUE(pdftest::OpenBytes(bare, plain));
    ASSERT_EQ(Seals(doc).size(), 3u);

    for (const View& v : kViews) {
        std::vector<uint32_t> ours = Draw(doc, v);
        std::vector<uint32_t> library = LibraryDraw(sealed, doc, v);
        std::vector<uint32_t> without = Draw(bare, v);
        EXPECT_LE(LargestChannelDifference(ours, library), 3) << v.name;
        // Outside the seals' rectangles (and a pixel around them), the page
        // as drawn without seals, word for word.
        std::vector<bool> underSeal(ours.size(), false);
        for (const Placement& p : placements) {
            RECT r;
            doc.MapRect(&r, 0, SealRect(p), v.width, v.height, v.rotation, FALSE);
            long long changed = 0;
            for (int y = std::max<int>(r.top - 1, 0); y < std::min<int>(r.bottom + 1, v.height); ++y)
                for (int x = std::max<int>(r.left - 1, 0); x < std::min<int>(r.right + 1, v.width); ++x) {
                    size_t i = static_cast<size_t>(y) * v.width + x;
                    underSeal[i] = true;
                    changed += ours[i] != without[i];
                }
            EXPECT_GT(changed, 200) << v.name << ": the seal at " << p.x << "," << p.y << " shows";
        }
        long long outside = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            outside += !underSeal[i] && ours[i] != without[i];
        EXPECT_EQ(outside, 0) << v.name;
    }
}

TEST_F(PdfSealStamps, FollowZoomRotationAndReloadWithAnotherImageAtTheSamePlace)
{
    const Bytes plain = TextPage("Follow");
    const Bytes red = Sealed(plain, {{200, 600, false}, {260, 560, false}});
    const Bytes green = Sealed(plain, {{200, 600, true}, {260, 560, true}});
    PdfDocument doc;
    ASSERT_TRUE(pdftest::OpenBytes(doc, red));
    for (const View& v : kViews)
        EXPECT_EQ(Differing(Draw(doc, v), DrawFresh(red, v)), 0) << v.name;
    const View& first = kViews[1];
    ASSERT_GT(Differing(DrawFresh(red, first), DrawFresh(green, first)), 500)
        << "the two images must look different for the reload to be checked";
    ASSERT_TRUE(doc.Reopen(green, true));
    for (const View& v : kViews)
        EXPECT_EQ(Differing(Draw(doc, v), DrawFresh(green, v)), 0) << "after the reload: " << v.name;
}

TEST_F(PdfSealStamps, TheCrossShowsOverASealWhosePageChangedUnderIt)
{
    const Placement place = {200, 600, false};
    const Bytes sealed = Sealed(TextPage("Tamper"), {place});
    // One letter of the page's text, inside the bytes the seal signed.
    std::string text(sealed.begin(), sealed.end());
    size_t at = text.find("Tamper line 7");
    ASSERT_NE(at, std::string::npos);
    Bytes changed = sealed;
    changed[at] = 'D';

    const View& v = kViews[2];
    PdfDocument doc;
    ASSERT_TRUE(pdftest::OpenBytes(doc, sealed));
    ASSERT_EQ(Seals(doc).size(), 1u);
    RECT r;
    doc.MapRect(&r, 0, SealRect(place), v.width, v.height, v.rotation, FALSE);
    const size_t centre = static_cast<size_t>((r.top + r.bottom) / 2) * v.width + (r.left + r.right) / 2;
    auto isRed = [](uint32_t w) { return (w & 0xffffff) == 0xff0000; };

    std::vector<uint32_t> intact = Draw(doc, v);
    EXPECT_FALSE(isRed(intact[centre])) << "no cross over an intact seal";
    ASSERT_TRUE(doc.Reopen(changed, true));
    std::vector<uint32_t> tampered = Draw(doc, v);
    EXPECT_TRUE(isRed(tampered[centre])) << std::hex << tampered[centre];
    EXPECT_EQ(Differing(tampered, DrawFresh(changed, v)), 0);
    EXPECT_TRUE(isRed(DrawFresh(changed, v)[centre]));
}

// A page with a blue band and two signed widgets whose appearance draws a
// 2 x 2 image through a 2 x 2 soft mask with Darken, clipped to the
// widget: the first fills its widget with the image, the second stretches
// it over 6000 points (tens of millions of pixels on the screen, of which
// the clip shows 200 points).
//
// With `blendingPage`, the page itself asks for a transparency group that
// blends in CMYK and its content multiplies two overlapping fills: the
// page must keep its group (blending in CMYK is not blending in RGB), the
// stamps notwithstanding.
Bytes StretchedWidgets(bool blendingPage = false)
{
    std::string out = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    auto object = [&](const std::string& body) {
        offsets.push_back(out.size());
        out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    auto stream = [](const std::string& dict, const std::string& data) {
        return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    auto form = [&](int scale) {
        const int at = scale == 100 ? 0 : -scale / 2 + 50;
        const std::string content = "q /G gs " + std::to_string(scale) + " 0 0 " + std::to_string(scale) + " " +
                                    std::to_string(at) + " " + std::to_string(at) + " cm /I Do Q";
        return stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /ExtGState << /G 9 0 R >> "
                      "/XObject << /I 10 0 R >> >>",
                      content);
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");                                                       // 1
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");                                               // 2
    if (blendingPage) {
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R 6 0 R] "
               "/Group << /S /Transparency /CS /DeviceCMYK >> /Resources << /ExtGState << /M 13 0 R >> >> >>"); // 3
        object(stream("", "0 0 0.8 rg 40 60 520 600 re f /M gs 0.9 0.6 0.1 rg 20 100 560 200 re f "
                          "0.2 0.7 0.9 rg 100 20 200 700 re f"));                                      // 4
    } else {
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R 6 0 R] >>"); // 3
        object(stream("", "0 0 0.8 rg 40 60 520 600 re f"));                                           // 4
    }
    object("<< /Type /Annot /Subtype /Widget /FT /Sig /T (a) /F 4 /V 12 0 R /Rect [80 450 280 650] "
           "/AP << /N 7 0 R >> >>");                                                                   // 5
    object("<< /Type /Annot /Subtype /Widget /FT /Sig /T (b) /F 4 /V 12 0 R /Rect [300 150 500 350] "
           "/AP << /N 8 0 R >> >>");                                                                   // 6
    object(form(100));                                                                                 // 7
    object(form(6000));                                                                                // 8
    object("<< /Type /ExtGState /BM /Darken >>");                                                      // 9
    object(stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                  "/SMask 11 0 R /Filter /ASCIIHexDecode",
                  "E01020 FFFFFF 20C040 F0E000>"));                                                    // 10
    object(stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                  "/Filter /ASCIIHexDecode",
                  "FF 80 40 C0>"));                                                                    // 11
    object("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 0 0 0] "
           "/Contents <00> >>");                                                                       // 12
    if (blendingPage)
        object("<< /Type /ExtGState /BM /Multiply >>");                                                // 13
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        snprintf(line, sizeof(line), "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return Bytes(out.begin(), out.end());
}

TEST_F(PdfSealStamps, AnImageStretchedFarBeyondItsClipDrawsAsTheLibraryDrawsIt)
{
    const Bytes bytes = StretchedWidgets();
    PdfDocument doc;
    ASSERT_TRUE(pdftest::OpenBytes(doc, bytes));
    for (const View& v : {kViews[0], kViews[1], kViews[4]}) {
        std::vector<uint32_t> ours = Draw(doc, v);
        std::vector<uint32_t> library = LibraryDraw(bytes, doc, v);
        EXPECT_LE(LargestChannelDifference(ours, library), 3) << v.name;
        // Both widgets were drawn (the band alone is blue 0xcc), and the one
        // stretched over 6000 points is the library's own drawing.
        for (const RECT& widget : {RECT{80, 450, 280, 650}, RECT{300, 150, 500, 350}}) {
            RECT r;
            doc.MapRect(&r, 0, widget, v.width, v.height, v.rotation, FALSE);
            long long differing = 0, darkened = 0;
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) {
                    const size_t i = static_cast<size_t>(y) * v.width + x;
                    differing += ours[i] != library[i];
                    darkened += (ours[i] & 0xff) < 0xc0;
                }
            EXPECT_GT(darkened, 100) << v.name << ": the widget at " << widget.left << " was drawn";
            if (widget.left == 300) {
                EXPECT_EQ(differing, 0) << v.name;
            }
        }
    }
}

TEST_F(PdfSealStamps, APageThatBlendsInItsOwnGroupKeepsItBesideStamps)
{
    const Bytes bytes = StretchedWidgets(true);
    PdfDocument doc;
    ASSERT_TRUE(pdftest::OpenBytes(doc, bytes));
    for (const View& v : {kViews[1], kViews[2], kViews[4]})
        EXPECT_LE(LargestChannelDifference(Draw(doc, v), LibraryDraw(bytes, doc, v)), 3) << v.name;
}

} // namespace
