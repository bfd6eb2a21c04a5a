// AppendFile: image files become pages holding their bytes, TIF frames
// become GIF pages, metafiles become vector pages, ZELF files merge their
// pages and blocks under this document's own password, and every refusal
// carries its last error.
#include "support/ZeloTest.h"

#include "engines/zelf/ZelfFixtures.h"
#include "engines/zelf/ZelfPageCaches.h"

using namespace zelftest;

namespace {

class ZelfImport : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(document.CreateEmpty()); }

    // Writes the bytes into the scratch folder and returns the path the document opens. EXPECT
    // rather than ASSERT lets a failed write still return a path, so the append that follows fails
    // and reports its own error.
    std::u16string Put(const std::string& name, const Bytes& bytes)
    {
        EXPECT_TRUE(zelotest::WriteHostFile(dir.HostFile(name), bytes)) << name;
        return dir.Path(name);
    }

    // Resets the last error to 0 before each append, so a refusal that sets no error reads 0 and
    // is not confused with an error left by an earlier case.
    bool Append(const std::u16string& path, const char* password = "")
    {
        document.SetLastError(0);
        return document.AppendFile(path.c_str(), password);
    }

    zelotest::ScratchDir dir{"zelf_import"};
    ZelfDocument document;
};

TEST_F(ZelfImport, ImageFilesBecomePagesHoldingTheirBytes)
{
    const RasterImage picture = QuadrantColour(40, 30, 96);
    RasterImage palette = QuadrantPage(40, 30, 96);
    struct Case {
        const char* file;
        Bytes bytes;
        int32_t kind;
    } cases[] = {
        {"photo.jpg", Encoded(picture, kImageJpeg), kZelfPageJpeg},
        {"picture.png", Encoded(picture, kImagePng), kZelfPagePng},
        {"picture.gif", Encoded(palette, kImageGif), kZelfPageGif},
        {"picture.bmp", Encoded(picture, kImageBmp), kZelfPageBmp},
        {"page.emf", QuarterEmf(), kZelfPageMetafile},
        // The format is found from the bytes, not the name.
        {"named-wrongly.png", Encoded(picture, kImageJpeg), kZelfPageJpeg},
    };
    // Each case adds exactly one page at the end, so the running count is also the index of the
    // newest page plus one.
    int pages = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_FALSE(c.bytes.empty());
        ASSERT_TRUE(Append(Put(c.file, c.bytes))) << document.LastError();
        ASSERT_EQ(document.PageCount(), ++pages);
        const ZelfPageRecord* page = document.GetPage(pages - 1);
        EXPECT_EQ(page->Kind(), c.kind);
        EXPECT_EQ(page->Data(), c.bytes);
        // For every kind the record's size exceeds its data by 12 bytes; a 1000-byte PNG gives a
        // size of 1012.
        EXPECT_EQ(page->Size(), 12 + c.bytes.size());
        EXPECT_EQ(document.LastError(), 0);
    }
    // What was imported is what is written.
    ZelfDocument back;
    // A round trip through writing and reading must keep the page count, and the first page's
    // bytes come back unchanged.
    ASSERT_TRUE(ReadBytes(back, WriteBytes(document)));
    ASSERT_EQ(back.PageCount(), pages);
    EXPECT_EQ(back.GetPage(0)->Data(), cases[0].bytes);
}

TEST_F(ZelfImport, EveryTifFrameBecomesAGifPage)
{
    RasterImage grey = QuadrantPage(64, 48, 200);
    RasterImage bilevel = BilevelPage(40, 30, 300);
    RasterImage colour = ColourPage(52, 20, 96);
    // Three frames that differ in size and in kind (grey, bilevel and colour) are packed into one
    // TIF, and each must become its own page in frame order.
    Bytes tif = TifBytes({&grey, &bilevel, &colour});
    ASSERT_TRUE(Append(Put("three.tif", tif))) << document.LastError();
    ASSERT_EQ(document.PageCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The frame as the TIF holds it (the colour frame went through JPEG).
        RasterImage frame;
        // SelectFrame has to come before Decode so the decoder reads frame i rather than the first
        // frame.
        frame.SelectFrame(i);
        ASSERT_TRUE(frame.Decode(tif.data(), static_cast<int>(tif.size()), kImageTif));
        const ZelfPageRecord* page = document.GetPage(i);
        EXPECT_EQ(page->Kind(), kZelfPageGif);
        RasterImage gif;
        // Decoding with kImageUnknown makes the decoder find the format from the bytes, so the
        // GetType check proves the page really holds a GIF.
        ASSERT_TRUE(gif.Decode(page->Data().data(), static_cast<int>(page->Data().size()), kImageUnknown));
        EXPECT_EQ(gif.GetType(), kImageGif);
        ASSERT_EQ(gif.GetWidth(), frame.GetWidth());
        ASSERT_EQ(gif.GetHeight(), frame.GetHeight());
        // Every colour survives, the 24-bit frame's too.
        int differing = 0;
        for (int y = 0; y < gif.GetHeight(); ++y)
            for (int x = 0; x < gif.GetWidth(); ++x) {
                RGBQUAD a = gif.GetPixelColor(x, y, false), b = frame.GetPixelColor(x, y, false);
                // Only red, green and blue are compared; any other channel is ignored.
                differing += a.rgbRed != b.rgbRed || a.rgbGreen != b.rgbGreen || a.rgbBlue != b.rgbBlue;
            }
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(ZelfImport, AWindowsMetafileBecomesAnEnhancedMetafilePage)
{
    // A null file name records the 16-bit metafile in memory rather than on disk.
    HDC recorder = CreateMetaFileW(nullptr);
    ASSERT_NE(recorder, nullptr);
    SetMapMode(recorder, MM_ANISOTROPIC);
    SetWindowExtEx(recorder, 200, 100, nullptr);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT box = {0, 0, 100, 100};
    FillRect(recorder, &box, red);
    DeleteObject(red);
    HMETAFILE wmf = CloseMetaFile(recorder);
    // The first call with a null buffer only returns the size; the second copies that many bytes
    // into the buffer.
    UINT size = GetMetaFileBitsEx(wmf, 0, nullptr);
    Bytes bytes(size);
    GetMetaFileBitsEx(wmf, size, bytes.data());
    // The handle is freed once its bits are copied; from here on only the byte copy is used.
    DeleteMetaFile(wmf);

    ASSERT_TRUE(Append(Put("drawing.wmf", bytes))) << document.LastError();
    ASSERT_EQ(document.PageCount(), 1);
    const ZelfPageRecord* page = document.GetPage(0);
    EXPECT_EQ(page->Kind(), kZelfPageMetafile);
    // The length check keeps the read of the first record type in bounds; an enhanced metafile
    // begins with an EMR_HEADER record, so this shows the page was converted and not stored as the
    // original bytes.
    ASSERT_GE(page->Data().size(), 88u);
    EXPECT_EQ(ReadLe32(page->Data().data()), static_cast<uint32_t>(EMR_HEADER));
    // PageMetafile must produce a handle from the stored bytes, showing that the converted data
    // can be played.
    EXPECT_NE(PageMetafile(*page), nullptr) << "the page plays";
}

TEST_F(ZelfImport, RefusalsAndTheirLastErrors)
{
    // An external converter writes the icon, TGA and PCX files, which are formats AppendFile
    // refuses.
    const std::string convert = imgtest::Convert();
    ASSERT_TRUE(imgtest::Run(convert + " -size 16x16 xc:red '" + dir.HostFile("icon.ico") + "'"));
    ASSERT_TRUE(imgtest::Run(convert + " -size 16x16 xc:red '" + dir.HostFile("picture.tga") + "'"));
    ASSERT_TRUE(imgtest::Run(convert + " -size 16x16 xc:red '" + dir.HostFile("picture.pcx") + "'"));
    // The bytes follow i*31+7 taken modulo 256 (7, 38, 69, …), a repeatable pattern under a .png
    // name, so the refusal must come from the content and not the extension.
    Bytes noise(500);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<uint8_t>(i * 31 + 7);
    Put("noise.png", noise);
    Put("noext", Encoded(QuadrantColour(8, 8, 96), kImagePng));
    Put(".png", Encoded(QuadrantColour(8, 8, 96), kImagePng));
    ASSERT_EQ(zelotest::RunHostCommand("mkdir -p '" + dir.HostFile("folder.png") + "'"), 0);
    Put("folder.png/noext", Encoded(QuadrantColour(8, 8, 96), kImagePng));
    Put("folder.png/.png", Encoded(QuadrantColour(8, 8, 96), kImagePng));
    // Because Append clears the error to 0 first, this value means AppendFile set no error of its
    // own for a file that does not exist.
    const int kUnchanged = 0;
    struct Case {
        const char* name;
        std::u16string path;
        int error;
    } cases[] = {
        {"a path without any full stop", dir.Path("noext"), 160},
        {"a name that is only an extension", u".png", 160},
        {"a name without a full stop in a folder with one", dir.Path("folder.png/noext"), 160},
        {"a name that is only an extension in a folder with a full stop", dir.Path("folder.png/.png"), 160},
        {"an icon", dir.Path("icon.ico"), 160},
        {"a TGA image", dir.Path("picture.tga"), 160},
        {"a PCX image", dir.Path("picture.pcx"), 160},
        {"bytes of no image format", dir.Path("noise.png"), 160},
        {"a file that does not exist", dir.Path("missing.png"), kUnchanged},
        {"no path at all", u"", 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Append(c.path));
        EXPECT_EQ(document.LastError(), c.error);
        // No refusal may leave a page behind.
        EXPECT_EQ(document.PageCount(), 0);
    }
    // A null path is passed straight to AppendFile because the helper needs a string.
    EXPECT_FALSE(document.AppendFile(nullptr, ""));
    EXPECT_EQ(document.LastError(), 160);

    // A full stop in a folder name does not stand for the file's extension.
    ASSERT_EQ(zelotest::RunHostCommand("mkdir -p '" + dir.HostFile("v1.2") + "'"), 0);
    EXPECT_TRUE(Append(Put("v1.2/page.png", Encoded(QuadrantColour(8, 8, 96), kImagePng)))) << document.LastError();
    EXPECT_EQ(document.PageCount(), 1);
}

// A TIF whose last frame does not decode adds no page at all: the frames
// before it are not left behind in the document.
TEST_F(ZelfImport, ADamagedTifFrameAddsNoPage)
{
    ASSERT_TRUE(Append(Put("first.jpg", Encoded(QuadrantColour(20, 10, 96), kImageJpeg))));
    // A snapshot of the serialised document, taken so it can later be compared byte for byte.
    const Bytes before = WriteBytes(document);
    RasterImage a = QuadrantPage(32, 32, 96), b = QuadrantPage(40, 20, 96), c = QuadrantPage(24, 24, 96);
    Bytes bytes = TifBytes({&a, &b, &c});
    // Frame 2, the last one, is damaged, so frames 0 and 1 decode first and would have to be
    // dropped again.
    ASSERT_TRUE(DamageStrip(bytes, dir.HostFile("scratch.tif"), 2));
    EXPECT_FALSE(Append(Put("damaged.tif", bytes)));
    EXPECT_EQ(document.LastError(), 160);
    EXPECT_EQ(document.PageCount(), 1);
    // Equal bytes show that no page from a partly decoded frame remains and that nothing else in
    // the document changed.
    EXPECT_EQ(WriteBytes(document), before) << "the document is exactly as it was";
}

TEST_F(ZelfImport, MergingKeepsThisDocumentsPasswordAndTakesPagesAndBlocks)
{
    const std::string mine = ZelfPasswordDigest("mine");
    // This document is protected by "mine" and holds one page of kind 2 and one IntBlockA block.
    ASSERT_TRUE(ReadBytes(document, Cat({Header(), Head({1}), PasswordRecord(mine), PageRecord(2, {10}),
                                         Record(kZelfIntBlockA, Bytes(24, 1)), End({1})}),
                          "mine"));
    // The file to merge is protected by "theirs", has its own Head and End values {2}, holds pages
    // of kinds 4 and 5, and lists its blocks in mixed order.
    const Bytes merged = Cat({Header(), Head({2}), PasswordRecord(ZelfPasswordDigest("theirs")), PageRecord(4, {20}),
                              Record(kZelfTextBlockB, Cat({Le32(2), {'x', 0}})), PageRecord(5, {21}),
                              Record(kZelfIntBlockA, Bytes(24, 2)), Record(kZelfIntBlockB, Bytes(24, 3)),
                              Record(kZelfTextBlockA, Le32(0)), End({2})});
    std::u16string path = Put("other.ZeLf", merged);

    // The password argument unlocks the merged file, not this document, so "mine" fails with the
    // merged file's wrong-password error and nothing is added.
    EXPECT_FALSE(Append(path, "mine"));
    EXPECT_EQ(document.LastError(), 86) << "the merged file's own error";
    EXPECT_EQ(document.PageCount(), 1);

    ASSERT_TRUE(Append(path, "theirs")) << document.LastError();
    // Head, End and the password record keep this document's values. The new pages follow the
    // existing one in their source order. Blocks are grouped by type, with the existing block
    // first, and the types appear in the order IntBlockA, TextBlockA, TextBlockB, IntBlockB
    // whatever order they had in the input.
    const Bytes expected = Cat({Header(), Head({1}), PasswordRecord(mine), PageRecord(2, {10}), PageRecord(4, {20}),
                                PageRecord(5, {21}), Record(kZelfIntBlockA, Bytes(24, 1)),
                                Record(kZelfIntBlockA, Bytes(24, 2)), Record(kZelfTextBlockA, Le32(0)),
                                Record(kZelfTextBlockB, Cat({Le32(2), {'x', 0}})), Record(kZelfIntBlockB, Bytes(24, 3)),
                                End({1})});
    EXPECT_EQ(WriteBytes(document), expected);
    // The third page's Position reads 2, matching its index in the merged document.
    EXPECT_EQ(document.GetPage(2)->Position(), 2);

    // A merged file that cannot be read hands its error on.
    Bytes truncated(merged.begin(), merged.begin() + 30);
    EXPECT_FALSE(Append(Put("cut.zelf", truncated), "theirs"));
    EXPECT_EQ(document.LastError(), 160);
    // A wrong magic is refused even though the rest of the file is well formed and it has no
    // password.
    Bytes badMagic = Cat({Header("ZELX"), Head(), End()});
    EXPECT_FALSE(Append(Put("magic.zelf", badMagic)));
    EXPECT_EQ(document.LastError(), 160);
    // Neither failed merge changes the three pages already present.
    EXPECT_EQ(document.PageCount(), 3);
}

} // namespace
