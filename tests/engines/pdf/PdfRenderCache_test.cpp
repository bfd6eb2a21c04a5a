// Drawing a page again reuses what drawing it before made (the page's
// display list, the drawn page at one size and rotation), and writes a
// drawn page straight into a 32-bit DIB section.  Every drawing must equal,
// 32-bit word for word, the same drawing by a document just opened from the
// same bytes: after other sizes, rotations and pages, after a reload with
// other bytes, and after a seal was added, declassified or deleted.  The
// direct write into a DIB section must equal the blit that a context with a
// clipping region gets, top-down and bottom-up.
#include "support/ZeloTest.h"

#include <cstring>

#include "seals/CertificateSealSigner.h"
#include "tests/engines/pdf/PdfTestFiles.h"
#include "tests/engines/pdf/PdfTestSupport.h"
#include "tests/engines/pdf/SealTestSupport.h"

using namespace sealtest;

namespace {

// A 32-bit DIB section filled with a colour no page draws, its pixels
// readable as words in top-down order whatever the section's row order.
class Section {
public:
    Section(int width, int height, bool bottomUp = false) : width_(width), height_(height), bottomUp_(bottomUp)
    {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = bottomUp ? height : -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
        HBRUSH brush = CreateSolidBrush(RGB(10, 200, 30));
        RECT all = {0, 0, width, height};
        FillRect(dc_, &all, brush);
        DeleteObject(brush);
        GdiFlush();
    }
    ~Section()
    {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC Dc() const { return dc_; }
    std::vector<uint32_t> Words() const
    {
        GdiFlush();
        std::vector<uint32_t> out(static_cast<size_t>(width_) * height_);
        for (int y = 0; y < height_; ++y)
            memcpy(&out[static_cast<size_t>(y) * width_],
                   bits_ + static_cast<size_t>(bottomUp_ ? height_ - 1 - y : y) * width_ * 4,
                   static_cast<size_t>(width_) * 4);
        return out;
    }

private:
    int width_;
    int height_;
    bool bottomUp_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    unsigned char* bits_ = nullptr;
};

struct Drawing {
    std::string name;
    int page;
    int width;
    int height;
    int rotation;
};

std::vector<uint32_t> Draw(PdfDocument& doc, const Drawing& d)
{
    Section section(d.width, d.height);
    EXPECT_TRUE(doc.RenderPage(section.Dc(), FALSE, d.width, d.height, d.page, nullptr, 0, nullptr, d.rotation))
        << d.name << ": error " << doc.GetLastError();
    return section.Words();
}

std::vector<uint32_t> DrawFresh(const std::vector<unsigned char>& bytes, const Drawing& d)
{
    PdfDocument doc;
    EXPECT_TRUE(pdftest::OpenBytes(doc, bytes)) << d.name;
    return Draw(doc, d);
}

// The number of pixels in which two drawings differ.
long long Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    if (a.size() != b.size())
        return -1;
    long long n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        n += a[i] != b[i];
    return n;
}

// Two pages that tell every rotation apart and differ from each other;
// `version` changes the colours and words, not the page sizes.
std::vector<unsigned char> TwoPages(int version)
{
    pdftest::DocSpec spec;
    for (int i = 0; i < 2; ++i) {
        pdftest::PageSpec page;
        page.content = (version == 0 ? "1 0 0 rg" : "0 0 1 rg") + std::string(" 40 600 200 150 re f\n") +
                       (i == 0 ? "0 0.6 0 rg 400 40 150 90 re f\n" : "0.6 0 0.6 rg 60 60 90 300 re f\n") +
                       "0 0 0 RG 6 w 80 120 m 520 700 l S\n0.1 0.1 0.1 rg\n" +
                       pdftest::LatinText(36, 60, 400, "v" + std::to_string(version) + " p" + std::to_string(i));
        spec.pages.push_back(page);
    }
    pdftest::PdfBuilder builder;
    std::vector<unsigned char> bytes = builder.Build(spec);
    EXPECT_FALSE(bytes.empty()) << builder.Error();
    return bytes;
}

const std::vector<Drawing>& Sequence()
{
    static const std::vector<Drawing> drawings = {
        {"page 1", 0, 306, 396, 0},
        {"page 1 again", 0, 306, 396, 0},
        {"page 1 turned 90 in the same box", 0, 306, 396, 90},
        {"page 1 zoomed", 0, 459, 594, 0},
        {"page 2 in page 1's box", 1, 306, 396, 0},
        {"page 1 turned 180", 0, 306, 396, 180},
        {"page 1 zoomed out", 0, 153, 198, 0},
        {"page 1 as first drawn", 0, 306, 396, 0},
    };
    return drawings;
}

TEST(PdfRenderCache, EveryDrawingEqualsAFreshDocumentsAcrossSizesRotationsPagesAndReload)
{
    std::vector<unsigned char> first = TwoPages(0), second = TwoPages(1);
    PdfDocument doc;
    ASSERT_TRUE(pdftest::OpenBytes(doc, first));
    for (const Drawing& d : Sequence())
        EXPECT_EQ(Differing(Draw(doc, d), DrawFresh(first, d)), 0) << d.name;
    ASSERT_NE(Differing(DrawFresh(first, Sequence()[0]), DrawFresh(second, Sequence()[0])), 0)
        << "the two versions must look different for the reload to be checked";

    ASSERT_TRUE(doc.Reopen(second, false));
    for (const Drawing& d : Sequence())
        EXPECT_EQ(Differing(Draw(doc, d), DrawFresh(second, d)), 0) << "after reload: " << d.name;
}

TEST(PdfRenderCache, DirectWriteEqualsTheBlitTopDownBottomUpAndPartlyOutside)
{
    std::vector<unsigned char> bytes = TwoPages(0);
    struct Case {
        const char* name;
        int boxWidth;  // the box the page is drawn in
        int boxHeight;
        RECT margins;
    } cases[] = {
        {"the whole section", 306, 396, {0, 0, 0, 0}},
        {"with margins", 306, 396, {7, 11, 5, 3}},
        {"larger than the section", 420, 540, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        for (bool bottomUp : {false, true}) {
            std::string name = std::string(c.name) + (bottomUp ? ", bottom-up" : ", top-down");
            std::vector<uint32_t> drawn[2];
            for (int clipped = 0; clipped < 2; ++clipped) {
                // A fresh document each time: the drawn page is not kept
                // from the other way of copying it.
                PdfDocument doc;
                ASSERT_TRUE(pdftest::OpenBytes(doc, bytes)) << name;
                Section section(306, 396, bottomUp);
                if (clipped) {
                    // A clipping region that clips nothing makes the copy a blit.
                    HRGN region = CreateRectRgn(0, 0, 306, 396);
                    SelectClipRgn(section.Dc(), region);
                    DeleteObject(region);
                }
                ASSERT_TRUE(doc.RenderPage(section.Dc(), FALSE, c.boxWidth, c.boxHeight, 0, &c.margins, 0, nullptr,
                                           0))
                    << name;
                drawn[clipped] = section.Words();
            }
            EXPECT_EQ(Differing(drawn[0], drawn[1]), 0) << name;
            // The page was drawn at all: red from the top-left box is there.
            long long red = 0;
            for (uint32_t w : drawn[0])
                red += (w & 0xffffff) == 0xff0000;
            EXPECT_GT(red, 1000) << name;
        }
    }
}

class PdfRenderCacheSeals : public SealSuite {};

TEST_F(PdfRenderCacheSeals, AddingDeletingAndDeclassifyingASealShowAtOnce)
{
    PdfDocument doc;
    ASSERT_TRUE(pdftest::OpenBytes(doc, TwoPages(0)));
    const Drawing d = {"page 1", 0, 612, 792, 0};
    std::vector<uint32_t> before = Draw(doc, d);
    Draw(doc, {"page 1 turned", 0, 612, 792, 90});

    SealRecord seal;
    FillSeal(seal, 0, 300, 500);
    CertificateSealSigner signer(nullptr);
    std::string why;
    ASSERT_EQ(doc.Seals().AddSealWith(&seal, signer, &why), 0) << why;
    std::vector<uint32_t> sealed = Draw(doc, d);
    EXPECT_GT(Differing(sealed, before), 100) << "the seal must show";
    EXPECT_EQ(Differing(sealed, DrawFresh(doc.FileBytes(), d)), 0) << "added";

    std::vector<SealRecord*> seals = Seals(doc);
    ASSERT_EQ(seals.size(), 1u);
    seals[0]->SetPassword("seal-pass-1");
    ASSERT_EQ(doc.Seals().DeleteSeal(seals[0]), 0);
    std::vector<uint32_t> deleted = Draw(doc, d);
    EXPECT_EQ(Differing(deleted, before), 0) << "deleted: the page as before the seal";
    EXPECT_EQ(Differing(deleted, DrawFresh(doc.FileBytes(), d)), 0) << "deleted";

    FillSeal(seal, 0, 300, 500);
    ASSERT_EQ(doc.Seals().AddSealWith(&seal, signer, &why), 0) << why;
    sealed = Draw(doc, d);
    seals = Seals(doc);
    ASSERT_EQ(seals.size(), 1u);
    seals[0]->SetPassword("seal-pass-1");
    ASSERT_EQ(doc.Seals().DeclassifySeal(seals[0]), 0);
    std::vector<uint32_t> declassified = Draw(doc, d);
    EXPECT_GT(Differing(declassified, sealed), 100) << "the declassified seal must look different";
    EXPECT_EQ(Differing(declassified, DrawFresh(doc.FileBytes(), d)), 0) << "declassified";
}

} // namespace
