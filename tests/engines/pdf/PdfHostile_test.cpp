// Damaged and hostile files: they open repaired or fail with last error 2,
// never crash, and repeated use does not grow memory.
#include "support/ZeloTest.h"

#include <atomic>

#include "tests/engines/pdf/PdfTestFiles.h"
#include "tests/engines/pdf/PdfTestSupport.h"

namespace {

// Copies each char as one byte, so escapes such as \x01 and \xff reach the parser unchanged; no
// terminating zero is added.
std::vector<unsigned char> TextBytes(const std::string& s)
{
    return std::vector<unsigned char>(s.begin(), s.end());
}

// Builds a well-formed PDF of `pages` pages, each filling a blue rectangle and writing "page N"
// with N counted from 0, so FindNext("page") has matches and the damaged cases start from a file
// that opens.
std::vector<unsigned char> SamplePdf(int pages)
{
    pdftest::DocSpec spec;
    for (int i = 0; i < pages; ++i) {
        pdftest::PageSpec page;
        page.content = "0 0 1 rg 100 100 200 200 re f\n" + pdftest::LatinText(20, 72, 700, "page " + std::to_string(i));
        spec.pages.push_back(page);
    }
    pdftest::PdfBuilder builder;
    return builder.Build(spec);
}

// Everything a viewer would do with an opened document.
void Exercise(PdfDocument& doc)
{
    pdftest::Dib dib(120, 160);
    // Only the first five pages are driven, so a file that reports a huge page count still
    // finishes quickly; text is asked for over the full 0,0 to 612,792 area.
    for (int page = 0; page < doc.GetPageCount() && page < 5; ++page) {
        doc.RenderPage(dib.Dc(), FALSE, 120, 160, page, nullptr, 0, nullptr, 0);
        doc.FindNext(u"page", page, FALSE);
        std::u16string text;
        doc.GetTextInArea(page, page, 0, 0, 612, 792, 1, text);
    }
    // Outline and seal list are read once per document, after the page loop, so the deep-outline
    // case reaches GetOutline.
    doc.GetOutline();
    doc.Seals().GetSealList();
}

// Returns resident memory in KiB from the VmRSS line of /proc/self/status, or -1 when the file
// cannot be opened or no line matches; the memory test rejects -1 through ASSERT_GT.
long long ResidentKiB()
{
    FILE* f = fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long long kib = -1;
    // sscanf returns 1 only on a line starting "VmRSS:" followed by a number; lines are read up to
    // 255 characters at a time.
    while (fgets(line, sizeof(line), f))
        if (sscanf(line, "VmRSS: %lld kB", &kib) == 1)
            break;
    fclose(f);
    return kib;
}

TEST(PdfHostile, DamagedFilesOpenRepairedOrFailCleanly)
{
    std::vector<unsigned char> sample = SamplePdf(4);
    ASSERT_FALSE(sample.empty());
    // 100000 unclosed '[' open that many nested arrays, none of them ended.
    std::string nested(100000, '[');
    // One q plus 20000 repetitions gives 20001 saved graphics states, none restored, each also
    // shifting the origin by one unit.
    std::string deepContent = "q ";
    for (int i = 0; i < 20000; ++i)
        deepContent += "q 1 0 0 1 1 1 cm ";

    // What the library makes of each: -1 fails to open, else the page count
    // after its repair.
    struct Case {
        std::string name;
        std::vector<unsigned char> bytes;
        int pages;
    };
    std::vector<Case> cases;
    cases.push_back({"garbage after the header", TextBytes("%PDF-1.4\n\x01\x02garbage garbage\xff\xfe"), -1});
    cases.push_back({"header only", TextBytes("%PDF-1.7"), -1});
    cases.push_back({"not a PDF at all", TextBytes(std::string(5000, 'A')), -1});
    // Keeps the first 60 percent: for a 10000-byte sample, bytes 0 to 5999.
    std::vector<unsigned char> truncated(sample.begin(), sample.begin() + static_cast<long>(sample.size() * 6 / 10));
    cases.push_back({"truncated at 60 percent: a page is missing", truncated, -1});
    // Drops only the final 30 bytes; repair is expected to recover all 4 pages.
    std::vector<unsigned char> noXref(sample.begin(), sample.begin() + static_cast<long>(sample.size() - 30));
    cases.push_back({"cross-reference cut off", noXref, 4});
    std::vector<unsigned char> flipped = sample;
    // XORs offsets 40, 137, 234 and on every 97 bytes with 0x5A, leaving the first 40 bytes
    // untouched.
    for (size_t i = 40; i < flipped.size(); i += 97)
        flipped[i] ^= 0x5A;
    cases.push_back({"bytes flipped throughout", flipped, -1});
    {
        pdftest::RawPdf raw;
        raw.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        raw.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        raw.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
        raw.Object(4, "<< /Filter /NoSuchHandler /V 7 /R 9 /O (x) /U (y) /P -4 >>");
        raw.FinishWithTable("/Root 1 0 R /Encrypt 4 0 R /ID [<01> <01>]");
        cases.push_back({"encrypted with an unknown handler", raw.Bytes(), -1});
    }
    {
        pdftest::RawPdf raw;
        raw.Object(1, "<< /Type /Catalog /Pages 2 0 R /Deep 4 0 R >>");
        raw.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        raw.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>");
        // Object 4 is the unclosed bracket run, reachable from the catalog through /Deep.
        raw.Object(4, nested);
        // /Length is the exact size of deepContent, so the stream body is the whole run of saves;
        // the page is expected to open and render.
        raw.Object(5, "<< /Length " + std::to_string(deepContent.size()) + " >>\nstream\n" + deepContent +
                          "\nendstream");
        raw.FinishWithTable("/Root 1 0 R");
        cases.push_back({"deeply nested arrays and graphics states", raw.Bytes(), 1});
    }
    {
        // A page tree 3000 levels deep, and one whose node is its own kid.
        pdftest::RawPdf raw;
        const int depth = 3000;
        raw.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        // Object 2+i is a Pages node whose only kid is 3+i: objects 2 to 3001 form the chain and
        // object 3002 is the single leaf page.
        for (int i = 0; i < depth; ++i)
            raw.Object(2 + i, "<< /Type /Pages /Kids [" + std::to_string(3 + i) + " 0 R] /Count 1 >>");
        raw.Object(2 + depth, "<< /Type /Page /MediaBox [0 0 612 792] >>");
        raw.FinishWithTable("/Root 1 0 R");
        cases.push_back({"deep page tree", raw.Bytes(), 1});
        pdftest::RawPdf loop;
        loop.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        // Node 2 lists itself as its own first kid, so a walk that does not track visited nodes
        // never ends; the expected result is failure to open.
        loop.Object(2, "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>");
        loop.Object(3, "<< /Type /Page /MediaBox [0 0 612 792] >>");
        loop.FinishWithTable("/Root 1 0 R");
        cases.push_back({"page tree loop", loop.Bytes(), -1});
    }
    {
        // An outline 20000 levels deep, and a huge MediaBox.
        pdftest::RawPdf raw;
        const int depth = 20000;
        raw.Object(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>");
        raw.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        // Extents up to 3e38, near the float maximum, and a rotation off the 90-degree grid push
        // page size and transform arithmetic to extremes.
        raw.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [-1e30 0 1e30 3e38] /Rotate -2147483600 >>");
        raw.Object(4, "<< /First 5 0 R >>");
        // Outline item 5+i has one child 6+i, a 20000-deep chain ending at item 20005; every
        // destination uses coordinates of magnitude 1e30.
        for (int i = 0; i < depth; ++i)
            raw.Object(5 + i, "<< /Title (x) /First " + std::to_string(6 + i) + " 0 R /Dest [3 0 R /XYZ 1e30 -1e30 0] >>");
        raw.Object(5 + depth, "<< /Title (leaf) >>");
        raw.FinishWithTable("/Root 1 0 R");
        cases.push_back({"deep outline and absurd numbers", raw.Bytes(), 1});
    }

    for (const Case& c : cases) {
        // A new document per case, so nothing carries over from the previous file.
        PdfDocument doc;
        BOOL opened = pdftest::OpenBytes(doc, c.bytes);
        // pages of -1 means the open must fail; any other value means it must succeed.
        EXPECT_EQ(opened != FALSE, c.pages >= 0) << c.name;
        if (opened) {
            EXPECT_EQ(doc.GetPageCount(), c.pages) << c.name;
            Exercise(doc);
        } else {
            // A failed open must leave the document closed, with no pages and the load error as
            // its last error.
            EXPECT_EQ(doc.GetLastError(), kPdfErrorLoad) << c.name;
            EXPECT_FALSE(doc.IsOpen()) << c.name;
            EXPECT_EQ(doc.GetPageCount(), 0) << c.name;
        }
    }
}

TEST(PdfHostile, RepeatedUseKeepsMemoryBounded)
{
    std::vector<unsigned char> sample = SamplePdf(3);
    ASSERT_FALSE(sample.empty());
    // Each cycle opens the good sample, exercises it, then reopens the same object on the first
    // half of the bytes, result ignored, and exercises whatever state that leaves; doc is
    // destroyed at the end of every cycle.
    auto cycle = [&]() {
        PdfDocument doc;
        ASSERT_TRUE(pdftest::OpenBytes(doc, sample));
        Exercise(doc);
        std::vector<unsigned char> broken(sample.begin(), sample.begin() + static_cast<long>(sample.size() / 2));
        pdftest::OpenBytes(doc, broken);
        Exercise(doc);
    };
    // 20 warm-up cycles run before the first reading, so one-time allocations made on first use
    // are not counted as growth.
    for (int i = 0; i < 20; ++i)
        cycle();
    long long before = ResidentKiB();
    ASSERT_GT(before, 0);
    for (int i = 0; i < 200; ++i)
        cycle();
    long long after = ResidentKiB();
    // 200 further cycles may add less than 8 * 1024 KiB, that is 8 MiB, of resident memory.
    EXPECT_LT(after - before, 8 * 1024) << "resident memory grew from " << before << " KiB to " << after << " KiB";
}

// Shared with the drawing thread; rendered is incremented there and read by the test thread after
// the join.
struct DrawerState {
    PdfDocument* doc;
    std::atomic<int> rendered{0};
};

DWORD WINAPI DrawPages(void* parameter)
{
    auto* state = static_cast<DrawerState*>(parameter);
    pdftest::Dib dib(306, 396);
    // Pages cycle 0 to 5 and rotations 0, 90, 180, 270: i = 7 draws page 1 at 270.
    for (int i = 0; i < 60; ++i)
        if (state->doc->RenderPage(dib.Dc(), FALSE, 306, 396, i % 6, nullptr, 0, nullptr, 90 * (i % 4)))
            ++state->rendered;
    return 0;
}

// The drawing thread renders while the window thread asks for text and
// metrics: the document's lock keeps the library calls apart.
TEST(PdfHostile, RenderingOnAnotherThreadWhileSearching)
{
    std::vector<unsigned char> sample = SamplePdf(6);
    PdfDocument doc;
    ASSERT_TRUE(pdftest::OpenBytes(doc, sample));
    DrawerState state;
    state.doc = &doc;
    HANDLE drawer = CreateThread(nullptr, 0, DrawPages, &state, 0, nullptr);
    ASSERT_NE(drawer, nullptr);
    int found = 0;
    // 60 passes over 6 pages, 360 searches interleaved with the drawer; every one of the drawer's
    // 60 renders is still expected to succeed.
    for (int i = 0; i < 60; ++i) {
        for (int page = 0; page < 6; ++page) {
            if (doc.FindNext(u"page", page, FALSE))
                ++found;
            doc.GetPageWidth(page);
            doc.CanCopy();
        }
    }
    // The drawer holds raw pointers to doc and state, so it must finish before either leaves
    // scope.
    WaitForSingleObject(drawer, INFINITE);
    CloseHandle(drawer);
    EXPECT_EQ(state.rendered.load(), 60);
    EXPECT_GT(found, 0);
}

} // namespace

namespace {

// stop ends the drawer's loop; attempts counts renders tried, successful or not, and also picks
// the page as attempts % 3.
struct ReopenState {
    PdfDocument* doc;
    std::atomic<bool> stop{false};
    std::atomic<int> attempts{0};
};

DWORD WINAPI RenderUntilStopped(void* parameter)
{
    auto* state = static_cast<ReopenState*>(parameter);
    pdftest::Dib dib(153, 198);
    // stop is checked before every render, so the thread exits within one render after the test
    // sets it.
    while (!state->stop) {
        state->doc->RenderPage(dib.Dc(), FALSE, 153, 198, state->attempts % 3, nullptr, 0, nullptr, 0);
        ++state->attempts;
    }
    return 0;
}

// The window thread reopens the document (as after a seal operation) while
// the drawing thread keeps rendering: a render either draws or fails, and
// nothing crashes.
TEST(PdfHostile, ReopeningWhileAnotherThreadRenders)
{
    std::vector<unsigned char> sample = SamplePdf(3);
    PdfDocument doc;
    ASSERT_TRUE(pdftest::OpenBytes(doc, sample));
    ReopenState state;
    state.doc = &doc;
    HANDLE drawer = CreateThread(nullptr, 0, RenderUntilStopped, &state, 0, nullptr);
    ASSERT_NE(drawer, nullptr);
    int reopened = 0;
    // tries caps the loop at 20000 reopens, so a drawer that never reaches 100 attempts cannot
    // hang the test; EXPECT_GE then reports it.
    int tries = 0;
    // Reopen until the drawer has rendered a good number of times.
    for (; state.attempts < 100 && tries < 20000; ++tries)
        if (doc.Reopen(sample, tries % 2 == 0))
            ++reopened;
    // Stop and join the drawer before doc goes out of scope.
    state.stop = true;
    WaitForSingleObject(drawer, INFINITE);
    CloseHandle(drawer);
    // Every reopen must succeed, with either value of the flag, while renders race with it.
    EXPECT_EQ(reopened, tries);
    EXPECT_GE(state.attempts.load(), 100);
    EXPECT_EQ(doc.GetPageCount(), 3);
}

} // namespace
