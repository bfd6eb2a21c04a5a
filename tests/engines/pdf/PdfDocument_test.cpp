// PdfDocument over generated and real PDFs: opening with passwords, page
// metrics, the outline with its destinations, permissions, saving, the seal
// fields and the byte-level facts for the seal writer.
#include "support/ZeloTest.h"

#include "tests/engines/pdf/PdfTestFiles.h"
#include "tests/engines/pdf/PdfTestSupport.h"

using pdftest::DocSpec;
using pdftest::OpenBytes;
using pdftest::PageSpec;
using pdftest::PdfBuilder;

namespace {

DocSpec Pages(int count)
{
    // Each page holds a line of text naming its number, so the pages differ in content.
    DocSpec spec;
    for (int i = 0; i < count; ++i) {
        PageSpec page;
        page.content = pdftest::LatinText(12, 72, 700, "Page " + std::to_string(i + 1));
        spec.pages.push_back(page);
    }
    return spec;
}

std::vector<unsigned char> Build(const DocSpec& spec)
{
    PdfBuilder builder;
    std::vector<unsigned char> bytes = builder.Build(spec);
    // EXPECT rather than ASSERT lets the caller continue, and an empty result then fails at the
    // open that follows.
    EXPECT_FALSE(bytes.empty()) << builder.Error();
    return bytes;
}

TEST(PdfDocument, OpensFromAnyStreamPosition)
{
    std::vector<unsigned char> bytes = Build(Pages(3));
    PdfDocument doc;
    // Before any Open, the seal state reports that there is no document.
    EXPECT_EQ(doc.Seals().GetSealability(), kSealabilityNoDocument);
    MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()));
    // Starting 100 bytes in shows that Open reads the stream from its start, since FileBytes must
    // equal all of bytes.
    stream.Seek(100, 0);
    ASSERT_TRUE(doc.Open(&stream, u"a.pdf", nullptr)) << doc.GetLastError();
    EXPECT_EQ(doc.GetPageCount(), 3);
    // 72 is the number of PDF units per inch.
    EXPECT_EQ(doc.GetResolution(), 72);
    EXPECT_EQ(doc.Seals().GetSealability(), kSealable);
    EXPECT_EQ(doc.FileBytes(), bytes);

    // An empty stream and a null stream both fail with the load error.
    MemoryStream empty;
    EXPECT_FALSE(doc.Open(&empty, nullptr, nullptr));
    EXPECT_EQ(doc.GetLastError(), kPdfErrorLoad);
    EXPECT_FALSE(doc.Open(nullptr, nullptr, nullptr));
    EXPECT_EQ(doc.GetLastError(), kPdfErrorLoad);
}

TEST(PdfDocument, PageMetricsAndRotation)
{
    DocSpec spec;
    // Each case is a page with that media box and /Rotate. Width and height are those of the
    // unrotated box, truncated: 622.9-10 = 612.9 gives 612 and 812.5-20 = 792.5 gives 792.
    // Rotation is brought into 0..359, so -90 becomes 270 and 450 becomes 90.
    struct Case {
        float box[4];
        int rotate;
        int width;
        int height;
        int rotation;
    } cases[] = {
        {{0, 0, 612, 792}, 0, 612, 792, 0},
        {{10, 20, 622.9f, 812.5f}, 90, 612, 792, 90},
        {{0, 0, 792, 612}, 180, 792, 612, 180},
        {{0, 0, 595, 842}, 270, 595, 842, 270},
        {{0, 0, 100, 200}, -90, 100, 200, 270},
        {{0, 0, 100, 200}, 450, 100, 200, 90},
    };
    for (const Case& c : cases) {
        PageSpec page;
        std::copy(c.box, c.box + 4, page.box);
        page.rotate = c.rotate;
        spec.pages.push_back(page);
    }
    std::vector<unsigned char> bytes = Build(spec);
    PdfDocument doc;
    ASSERT_TRUE(OpenBytes(doc, bytes));
    ASSERT_EQ(doc.GetPageCount(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(doc.GetPageWidth(i), cases[i].width) << i;
        EXPECT_EQ(doc.GetPageHeight(i), cases[i].height) << i;
        EXPECT_EQ(doc.GetPageRotation(i), cases[i].rotation) << i;
        EXPECT_TRUE(doc.IsValidPage(i));
        EXPECT_TRUE(doc.IsVectorPage(i));
    }
    // Index -1, and 6 one past the last page, give width and height 0 and rotation -1. A document
    // never opened gives rotation 0 and no pages.
    for (int bad : {-1, 6}) {
        EXPECT_EQ(doc.GetPageWidth(bad), 0);
        EXPECT_EQ(doc.GetPageHeight(bad), 0);
        EXPECT_EQ(doc.GetPageRotation(bad), -1);
        EXPECT_FALSE(doc.IsValidPage(bad));
    }
    PdfDocument closed;
    EXPECT_EQ(closed.GetPageRotation(0), 0);
    EXPECT_EQ(closed.GetPageCount(), 0);
}

TEST(PdfDocument, MapPointAndMapRectThroughThePageRotation)
{
    DocSpec spec = Pages(1);
    spec.pages[0].rotate = 90;
    std::vector<unsigned char> bytes = Build(spec);
    PdfDocument doc;
    ASSERT_TRUE(OpenBytes(doc, bytes));
    // The page's top-left corner goes to the top-right of the 792 x 612 box.
    POINT p;
    doc.MapPoint(&p, 0, 0, 792, 792, 612, 0, FALSE);
    EXPECT_EQ(p.x, 792);
    EXPECT_EQ(p.y, 0);
    // With TRUE the mapping runs the other way, and the corner comes back as 0,792.
    doc.MapPoint(&p, 0, 792, 0, 792, 612, 0, TRUE);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 792);
    // A rectangle comes back normalised.
    RECT r;
    // At 90 degrees the x and y ranges trade places here: 100,200,150,260 comes back as
    // 200,100,260,150, with left below right and top below bottom. The call with TRUE restores the
    // input.
    doc.MapRect(&r, 0, RECT{100, 200, 150, 260}, 792, 612, 0, FALSE);
    EXPECT_EQ(r.left, 200);
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(r.right, 260);
    EXPECT_EQ(r.bottom, 150);
    RECT back;
    doc.MapRect(&back, 0, r, 792, 612, 0, TRUE);
    EXPECT_EQ(back.left, 100);
    EXPECT_EQ(back.top, 200);
    EXPECT_EQ(back.right, 150);
    EXPECT_EQ(back.bottom, 260);
}

TEST(PdfDocument, UserAndOwnerPasswords)
{
    DocSpec spec = Pages(2);
    spec.userPassword = "user-pw";
    spec.ownerPassword = "owner-pw";
    spec.permissions = ~(4 | 16); // neither printing nor copying
    std::vector<unsigned char> bytes = Build(spec);
    struct Case {
        const char* password;
        bool opens;
    } cases[] = {{nullptr, false}, {"", false}, {"wrong", false}, {"user-pw", true}, {"owner-pw", true}};
    // Missing, empty and wrong passwords fail with the password error and leave no pages. Either
    // real password opens the file. Even the owner password still reports the stored restrictions,
    // and the file counts as encrypted for sealing.
    for (const Case& c : cases) {
        PdfDocument doc;
        EXPECT_EQ(OpenBytes(doc, bytes, c.password) != FALSE, c.opens) << (c.password ? c.password : "(null)");
        if (c.opens) {
            EXPECT_EQ(doc.GetPageCount(), 2);
            EXPECT_FALSE(doc.CanCopy());
            EXPECT_FALSE(doc.CanPrint());
            EXPECT_EQ(doc.Seals().GetSealability(), kSealabilityEncrypted);
        } else {
            EXPECT_EQ(doc.GetLastError(), kPdfErrorPassword);
            EXPECT_EQ(doc.GetPageCount(), 0);
        }
    }
}

TEST(PdfDocument, PermissionBits)
{
    struct Case {
        int permissions;
        bool copy;
        bool print;
    } cases[] = {{-1, true, true}, {~4, true, false}, {~16, false, true}};
    // -1 sets every bit, ~4 clears only the print bit, and ~16 clears only the copy bit.
    for (const Case& c : cases) {
        DocSpec spec = Pages(1);
        spec.ownerPassword = "owner-pw";
        spec.permissions = c.permissions;
        PdfDocument doc;
        ASSERT_TRUE(OpenBytes(doc, Build(spec), "")) << "an empty user password opens";
        EXPECT_EQ(doc.CanCopy() != FALSE, c.copy) << c.permissions;
        EXPECT_EQ(doc.CanPrint() != FALSE, c.print) << c.permissions;
        // Preparing seals for printing follows the print permission.
        EXPECT_EQ(doc.Seals().PrepareSealsForPrint() != FALSE, c.print) << "printing needs its permission";
    }
    PdfDocument plain;
    ASSERT_TRUE(OpenBytes(plain, Build(Pages(1))));
    EXPECT_TRUE(plain.CanCopy());
    EXPECT_TRUE(plain.CanPrint());
}

// An outline of four entries, one with two children, using every kind of
// destination: explicit arrays, a named destination and a GoTo action.
DocSpec OutlinedDocument()
{
    DocSpec spec = Pages(3);
    // {On} names the n-th extra object and {Pn} the n-th page. The entries link through /Parent,
    // /Prev and /Next, and O3 is closed with two children.
    spec.objects = {
        "<< /Type /Outlines /First {O1} /Last {O4} /Count 4 >>",                              // O0
        "<< /Title (XYZ) /Parent {O0} /Next {O2} /Dest [{P1} /XYZ null 700 0] >>",             // O1
        "<< /Title (FitH) /Parent {O0} /Prev {O1} /Next {O3} /Dest [{P2} /FitH 500] >>",       // O2
        "<< /Title <FEFF4E2D658700410042> /Parent {O0} /Prev {O2} /Next {O4} /First {O5} /Last {O6} /Count -2 "
        "/Dest [{P0} /Fit] >>",                                                                // O3
        "<< /Title (Action) /Parent {O0} /Prev {O3} /A << /S /GoTo /D [{P2} /FitR 10 20 30 40] >> >>", // O4
        "<< /Title (Named) /Parent {O3} /Next {O6} /Dest (chapter) >>",                        // O5
        "<< /Title (Remote) /Parent {O3} /Prev {O5} /A << /S /URI /URI (http://example.invalid) >> >>", // O6
        "<< /Names [(chapter) << /D [{P1} /XYZ 72 300 null] >>] >>",                           // O7
    };
    // The catalog points to the outline root and lets the named destination "chapter" resolve
    // through O7.
    spec.catalog = "/Outlines {O0} /Names << /Dests {O7} >>";
    return spec;
}

TEST(PdfDocument, OutlineDestinations)
{
    PdfDocument doc;
    ASSERT_TRUE(OpenBytes(doc, Build(OutlinedDocument())));
    PdfOutlineItem* item = doc.GetOutline();
    // Each destination kind yields its own point. XYZ gives left (null becomes 0) and top, FitH
    // only top, and Fit nothing. FitR gives left and top, 10 and 40 from 10 20 30 40. A closed
    // entry keeps its negative count.
    struct Expect {
        const char16_t* title;
        int page;
        POINT point;
        int count;
    } top[] = {
        {u"XYZ", 1, {0, 700}, 0},
        {u"FitH", 2, {0, 500}, 0},
        {u"中文AB", 0, {0, 0}, -2},
        {u"Action", 2, {10, 40}, 0},
    };
    PdfOutlineItem* third = nullptr;
    for (const Expect& e : top) {
        ASSERT_NE(item, nullptr) << zelotest::Narrow(e.title);
        EXPECT_EQ(item->Title(), e.title);
        EXPECT_EQ(item->Page(), e.page) << zelotest::Narrow(e.title);
        EXPECT_EQ(item->Point().x, e.point.x) << zelotest::Narrow(e.title);
        EXPECT_EQ(item->Point().y, e.point.y) << zelotest::Narrow(e.title);
        EXPECT_EQ(item->Count(), e.count) << zelotest::Narrow(e.title);
        EXPECT_EQ(item->Flag(), 0);
        if (e.count == -2)
            third = item;
        else
            EXPECT_EQ(item->Child(), nullptr);
        item = item->Next();
    }
    EXPECT_EQ(item, nullptr);
    ASSERT_NE(third, nullptr);
    // The named destination resolves to page 1 at 72,300. The URI action has no page, so it gives
    // -1.
    PdfOutlineItem* named = third->Child();
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->Title(), u"Named");
    EXPECT_EQ(named->Page(), 1);
    EXPECT_EQ(named->Point().x, 72);
    EXPECT_EQ(named->Point().y, 300);
    PdfOutlineItem* remote = named->Next();
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->Title(), u"Remote");
    EXPECT_EQ(remote->Page(), -1) << "not a go-to link";
    EXPECT_EQ(remote->Next(), nullptr);
}

TEST(PdfDocument, OutlineLoopsEndAndNoOutlineIsNull)
{
    DocSpec spec = Pages(1);
    // Next points back to the first entry, and the child to its parent.
    spec.objects = {"<< /Type /Outlines /First {O1} >>",
                    "<< /Title (A) /Next {O2} /First {O1} /Dest [{P0} /Fit] >>",
                    "<< /Title (B) /Next {O1} >>"};
    spec.catalog = "/Outlines {O0}";
    PdfDocument doc;
    ASSERT_TRUE(OpenBytes(doc, Build(spec)));
    // Both loops are cut: A's child link, which points to A itself, reads as null, and so does B's
    // next link back to A.
    PdfOutlineItem* a = doc.GetOutline();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Child(), nullptr);
    ASSERT_NE(a->Next(), nullptr);
    EXPECT_EQ(a->Next()->Title(), u"B");
    EXPECT_EQ(a->Next()->Next(), nullptr);

    PdfDocument plain;
    ASSERT_TRUE(OpenBytes(plain, Build(Pages(3))));
    // A catalog without /Outlines gives a null outline.
    EXPECT_EQ(plain.GetOutline(), nullptr);
}

// The outline of real documents, against the library's own reading of it as
// mutool prints it (page numbers from 1, points from the top of the page).
TEST(PdfDocument, RealOutlinesMatchTheLibrary)
{
    // Two installed documentation PDFs are needed. mutool lists their outlines, and the lists are
    // compared with ours entry by entry.
    const char* files[] = {"/usr/share/doc/libtasn1-doc/libtasn1.pdf", "/usr/share/doc/glpk-doc/glpk.pdf"};
    zelotest::ScratchDir dir("pdf_outline");
    for (const char* file : files) {
        std::vector<unsigned char> bytes = zelotest::ReadHostFile(file);
        ASSERT_FALSE(bytes.empty()) << file << " is missing (scripts/packages.txt)";
        std::string listing = dir.HostFile("outline.txt");
        ASSERT_EQ(zelotest::RunHostCommand("mutool show '" + std::string(file) + "' outline > '" + listing + "'"), 0);
        std::vector<unsigned char> text = zelotest::ReadHostFile(listing);
        std::string lines(text.begin(), text.end());

        PdfDocument doc;
        ASSERT_TRUE(OpenBytes(doc, bytes)) << file;
        // Walk our tree depth first, in the order mutool lists it.
        std::vector<PdfOutlineItem*> order;
        // The child is pushed last, so it is popped before the next sibling. This yields the
        // preorder that mutool prints. Null links are pushed and then skipped.
        std::vector<PdfOutlineItem*> stack = {doc.GetOutline()};
        while (!stack.empty()) {
            PdfOutlineItem* item = stack.back();
            stack.pop_back();
            if (!item)
                continue;
            order.push_back(item);
            stack.push_back(item->Next());
            stack.push_back(item->Child());
        }
        size_t checked = 0;
        size_t at = 0;
        for (PdfOutlineItem* item : order) {
            size_t hash = lines.find("#page=", at);
            ASSERT_NE(hash, std::string::npos) << file;
            int page = 0;
            float x = 0;
            float y = 0;
            // Each listing entry reads #page=N&zoom=Z,x,y, and %*[^,] skips the zoom. Moving at
            // past each match takes the entries in order.
            ASSERT_EQ(sscanf(lines.c_str() + hash, "#page=%d&zoom=%*[^,],%f,%f", &page, &x, &y), 3) << file;
            at = hash + 1;
            EXPECT_EQ(item->Page(), page - 1) << file << " " << zelotest::Narrow(item->Title());
            // Our y is compared with the page height minus mutool's y, within one unit.
            int height = doc.GetPageHeight(item->Page());
            EXPECT_NEAR(item->Point().x, x, 1.0) << file << " " << zelotest::Narrow(item->Title());
            EXPECT_NEAR(item->Point().y, height - y, 1.0) << file << " " << zelotest::Narrow(item->Title());
            ++checked;
        }
        // More than 10 entries must match, and no listing entry may be left over, so the tree and
        // the listing have the same length.
        EXPECT_GT(checked, 10u) << file;
        EXPECT_EQ(lines.find("#page=", at), std::string::npos) << file << ": mutool lists more entries";
    }
}

TEST(PdfDocument, InfoTitleBytes)
{
    DocSpec spec = Pages(1);
    // The escaped parentheses in the literal string come back unescaped in the raw title bytes.
    spec.info = "<< /Title (Quarterly \\(draft\\)) >>";
    PdfDocument doc;
    ASSERT_TRUE(OpenBytes(doc, Build(spec)));
    EXPECT_TRUE(doc.HasTitle());
    EXPECT_EQ(doc.GetTitleBytes(), "Quarterly (draft)");
    PdfDocument plain;
    ASSERT_TRUE(OpenBytes(plain, Build(Pages(1))));
    EXPECT_FALSE(plain.HasTitle());
}

TEST(PdfDocument, SaveWritesTheFileBytes)
{
    std::vector<unsigned char> bytes = Build(Pages(2));
    PdfDocument doc;
    MemoryStream none;
    // Save with no open document fails with its own error. After Open, the stream receives exactly
    // the bytes that were opened.
    EXPECT_FALSE(doc.Save(&none));
    EXPECT_EQ(doc.GetLastError(), kPdfErrorSaveNoDocument);
    ASSERT_TRUE(OpenBytes(doc, bytes));
    MemoryStream out;
    ASSERT_TRUE(doc.Save(&out));
    ASSERT_EQ(out.Length(), static_cast<int>(bytes.size()));
    EXPECT_EQ(memcmp(out.Data(), bytes.data(), bytes.size()), 0);
}

TEST(PdfDocument, RenderPageRefusals)
{
    pdftest::Dib dib(50, 50);
    PdfDocument doc;
    // With no document the render fails with the no-document error. Then -1, and 2 one past the
    // last of two pages, fail with the page range error.
    EXPECT_FALSE(doc.RenderPage(dib.Dc(), FALSE, 50, 50, 0, nullptr, 0, nullptr, 0));
    EXPECT_EQ(doc.GetLastError(), kPdfErrorNoDocument);
    ASSERT_TRUE(OpenBytes(doc, Build(Pages(2))));
    for (int page : {-1, 2}) {
        EXPECT_FALSE(doc.RenderPage(dib.Dc(), FALSE, 50, 50, page, nullptr, 0, nullptr, 0)) << page;
        EXPECT_EQ(doc.GetLastError(), kPdfErrorPageRange) << page;
    }
    EXPECT_EQ(dib.At(25, 25), RGB(10, 200, 30)) << "a failed render leaves the target as it was";
}

// Signature widgets: only those whose /V is an indirect signature
// dictionary holding the seal keys are seal fields.  A seal whose
// information text does not read is still listed, with empty texts, and
// fails its verification.
TEST(PdfDocument, SealFieldsFromSignatureWidgets)
{
    DocSpec spec = Pages(2);
    // O0 and O2 carry the seal key and /Type /Sig. O1 has no seal key, and O3 is no signature
    // dictionary and sits behind a text field.
    spec.objects = {
        "<< /Type /Sig /ZELOINFO (seal-one) >>",  // O0
        "<< /Type /Sig /Contents <00> >>",       // O1: no seal keys
        "<< /Type /Sig /ZELOINFO (seal-two) >>",  // O2
        "<< /ZELOINFO (not-a-signature) >>",     // O3
    };
    // Of the five widgets on page 0, only the one holding O0 yields a field. The direct /V is not
    // indirect, and O1 and O3 do not qualify. The last widget, which has no /Rect, adds no field
    // either, so the field for O2 is the one on page 1.
    spec.pages[0].annots =
        "<< /Type /Annot /Subtype /Widget /FT /Sig /Rect [100.7 200.2 300.9 400.5] /V {O0} >> "
        "<< /Type /Annot /Subtype /Widget /FT /Sig /Rect [0 0 10 10] /V << /ZELOINFO (direct) >> >> "
        "<< /Type /Annot /Subtype /Widget /FT /Sig /Rect [0 0 10 10] /V {O1} >> "
        "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [0 0 10 10] /V {O3} >> "
        "<< /Type /Annot /Subtype /Widget /FT /Sig /V {O2} >>";
    spec.pages[1].annots = "<< /Type /Annot /Subtype /Widget /FT /Sig /Rect [1 2 3 4] /V {O2} >>";
    std::vector<unsigned char> bytes = Build(spec);
    PdfDocument doc;
    ASSERT_TRUE(OpenBytes(doc, bytes));
    const std::vector<PdfSealField>& fields = doc.Seals().GetSealFields();
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].page, 0);
    // The rectangle is truncated: 100.7 gives 100 and 400.5 gives 400.
    EXPECT_EQ(fields[0].rect.left, 100);
    EXPECT_EQ(fields[0].rect.top, 200);
    EXPECT_EQ(fields[0].rect.right, 300);
    EXPECT_EQ(fields[0].rect.bottom, 400);
    EXPECT_EQ(fields[0].zeloInfo, "seal-one");
    EXPECT_EQ(fields[1].page, 1);
    EXPECT_EQ(fields[1].zeloInfo, "seal-two");
    for (const PdfSealField& f : fields) {
        // offset and length cover the whole object, from its "N 0 obj" header through endobj, and
        // GetObjectSpan must report the same span.
        std::string text(bytes.begin() + f.offset, bytes.begin() + f.offset + f.length);
        EXPECT_EQ(text.compare(0, std::to_string(f.objectNumber).size() + 6, std::to_string(f.objectNumber) + " 0 obj"),
                  0)
            << text;
        EXPECT_EQ(text.substr(text.size() - 6), "endobj");
        EXPECT_NE(text.find("ZELOINFO"), std::string::npos);
        PdfObjectSpan span;
        ASSERT_TRUE(doc.GetObjectSpan(f.objectNumber, &span));
        EXPECT_EQ(span.offset, f.offset);
        EXPECT_EQ(span.length, f.length);
    }
    // "seal-one" is no information text: a seal with empty texts, which
    // fails (no byte range).
    SealListNode* list = doc.Seals().GetSealList();
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->seal->sealName.has_value());
    EXPECT_EQ(list->seal->verified, 0);
    // A seal without a byte range fails verification with 3. A null seal gives 4 and sets the
    // generic error.
    EXPECT_EQ(doc.Seals().VerifySeal(list->seal), 3);
    // The point 150,500 hits the first seal's rectangle only if y runs from the top: 792-500 =
    // 292, which lies within 200..400.
    EXPECT_EQ(doc.Seals().HitTestSeal(0, 612, 792, 0, 150, 500), list->seal);
    EXPECT_EQ(doc.Seals().VerifySeal(nullptr), 4);
    EXPECT_EQ(doc.GetLastError(), kPdfErrorOther);
}

// What the seal writer needs, from a file with a cross-reference table and a
// file whose form lies in an object stream behind a cross-reference stream.
TEST(PdfDocument, LocateForSealInBothCrossReferenceKinds)
{
    {
        DocSpec spec = Pages(2);
        // An indirect form dictionary in a file with a classic cross-reference table.
        spec.objects = {"<< /Fields [] /SigFlags 3 >>"};
        spec.catalog = "/AcroForm {O0}";
        std::vector<unsigned char> bytes = Build(spec);
        PdfDocument doc;
        ASSERT_TRUE(OpenBytes(doc, bytes));
        PdfSealLocation where;
        ASSERT_TRUE(doc.LocateForSeal(1, &where)) << doc.GetLastError();
        EXPECT_EQ(where.formLocation, PdfFormLocation::Indirect);
        EXPECT_EQ(where.lastXrefKind, PdfXrefKind::Table);
        EXPECT_EQ(std::string(bytes.begin() + where.startXref, bytes.begin() + where.startXref + 4), "xref");
        EXPECT_GT(where.trailerSize, 5);
        for (const PdfObjectSpan* span : {&where.catalog, &where.form, &where.pageObject}) {
            std::string text(bytes.begin() + span->offset, bytes.begin() + span->offset + span->length);
            // Each span starts with its own object header.
            EXPECT_EQ(text.find(std::to_string(span->number) + " 0 obj"), 0u) << text;
        }
        std::string page(bytes.begin() + where.pageObject.offset,
                         bytes.begin() + where.pageObject.offset + where.pageObject.length);
        EXPECT_NE(page.find("/Page"), std::string::npos);
        // Page 2 is one past the last of two pages.
        EXPECT_FALSE(doc.LocateForSeal(2, &where));
        EXPECT_EQ(doc.GetLastError(), kPdfErrorPageRange);
    }
    {
        pdftest::RawPdf raw;
        // Objects written by hand: form 5 is compressed inside object stream 4, and
        // cross-reference stream 6 ends the file.
        raw.Object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>");
        raw.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        raw.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
        raw.ObjectStream(4, {{5, "<< /Fields [ ] /DA (/Helv 0 Tf 0 g) /DR << /Font << >> >> >>"}});
        size_t xref = raw.FinishWithStream(6, "/Root 1 0 R");
        std::vector<unsigned char> bytes = raw.Bytes();
        PdfDocument doc;
        ASSERT_TRUE(OpenBytes(doc, bytes));
        PdfSealLocation where;
        ASSERT_TRUE(doc.LocateForSeal(0, &where));
        EXPECT_EQ(where.formLocation, PdfFormLocation::InObjectStream);
        EXPECT_EQ(where.form.number, 5);
        // formText is the dictionary exactly as stored in the object stream.
        EXPECT_EQ(where.formText, "<< /Fields [ ] /DA (/Helv 0 Tf 0 g) /DR << /Font << >> >> >>");
        EXPECT_EQ(where.lastXrefKind, PdfXrefKind::Stream);
        EXPECT_EQ(where.startXref, xref);
        // The stream's length runs from its offset up to the tail. That is the file size minus the
        // offset, minus the newline-wrapped startxref keyword, the offset's digits and the %%EOF
        // line.
        EXPECT_EQ(where.xrefStreamLength, bytes.size() - xref - std::string("\nstartxref\n").size() -
                                              std::to_string(xref).size() - std::string("\n%%EOF\n").size());
        EXPECT_EQ(where.catalog.number, 1);
        EXPECT_EQ(where.pageObject.number, 3);
        // /Size 7 covers objects 0 through 6.
        EXPECT_EQ(where.trailerSize, 7);
    }
    {
        // Real file: cross-reference stream and objects in object streams.
        std::vector<unsigned char> bytes = zelotest::ReadHostFile("/usr/share/doc/glpk-doc/glpk.pdf");
        ASSERT_FALSE(bytes.empty());
        PdfDocument doc;
        ASSERT_TRUE(OpenBytes(doc, bytes));
        PdfSealLocation where;
        ASSERT_TRUE(doc.LocateForSeal(0, &where));
        EXPECT_EQ(where.lastXrefKind, PdfXrefKind::Stream);
        // These counts hold for that installed file.
        EXPECT_EQ(where.trailerSize, 1822);
        EXPECT_EQ(where.formLocation, PdfFormLocation::Absent);
        EXPECT_EQ(where.catalog.number, 1);
    }
}

TEST(PdfDocument, ReopenFromNewBytes)
{
    PdfDocument doc;
    DocSpec spec = Pages(1);
    spec.userPassword = "pw-123";
    ASSERT_TRUE(OpenBytes(doc, Build(spec), "pw-123"));
    std::vector<unsigned char> other = Build(spec);
    // Reopen keeps the password from the first open and uses it on the new bytes.
    ASSERT_TRUE(doc.Reopen(other, false)) << "the kept password opens the new bytes";
    EXPECT_EQ(doc.FileBytes(), other);
    EXPECT_EQ(doc.GetPageCount(), 1);
    // Empty bytes fail and leave the document closed.
    EXPECT_FALSE(doc.Reopen(std::vector<unsigned char>(), false));
    EXPECT_FALSE(doc.IsOpen());
}

} // namespace
