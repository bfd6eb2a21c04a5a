// The TIF document object of the built DLL: a sample made by ImageMagick
// loads through IPersistFile and saves back through IPersistStreamInit.
#include "support/ZeloTest.h"

#include <ocidl.h>

#include "engines/tif/TifEngineFixtures.h"
#include "support/ComPtr.h"

using namespace tiftest;

namespace {

// The class asked of DllGetClassObject; the factory it yields makes both document objects below.
const CLSID kTifDocument = {0x5C3A7150, 0x2B6D, 0x4e19, {0xA7, 0xC3, 0x48, 0xF1, 0xD2, 0x6B, 0x0E, 0x95}};
using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

Rgb Checker(int x, int y, int width, int height)
{
    // Black where both coordinates fall in the same half, white elsewhere: for 64 x 48, (8, 8) is
    // in neither right nor lower half, so black; (56, 8) is right but upper, so white, as the
    // second page's checks expect.
    return (x >= width / 2) == (y >= height / 2) ? kBlack : kWhite;
}

TEST(TifDocument, LoadsAFileAndSavesToAStream)
{
    zelotest::ScratchDir dir("tif_document");
    ASSERT_TRUE(WritePpm(dir.HostFile("quad.ppm"), 64, 48, Quadrant));
    ASSERT_TRUE(WritePpm(dir.HostFile("checker.ppm"), 64, 48, Checker));
    // Builds a two-page file in this order: a 24-bit LZW page at 150 ppi from the quadrants, then
    // a 1-bit Group 4 page from the checker; tiffcp joins them, and the checks below rely on that
    // order.
    ASSERT_TRUE(imgtest::Run("cd " + dir.HostPath() + " && " + Convert() +
                             " quad.ppm -type TrueColor -compress lzw -density 150 -units PixelsPerInch q.tif && " +
                             Convert() + " checker.ppm -type Bilevel -depth 1 -compress Group4 c.tif && " +
                             "tiffcp q.tif c.tif sample.tif"));

    HMODULE dll = zelotest::ProductDll();
    ASSERT_NE(dll, nullptr);
    // GetProcAddress returns a generic procedure pointer, so it passes through void* to reach the
    // typed signature.
    auto getClassObject =
        reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
    ASSERT_NE(getClassObject, nullptr);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(kTifDocument, IID_IClassFactory, factory.Out()), S_OK);

    ComPtr<IPersistFile> file;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPersistFile, file.Out()), S_OK);
    std::u16string path = dir.Path("sample.tif");
    ASSERT_EQ(file->Load(path.c_str(), STGM_READ), S_OK);
    LPOLESTR current = nullptr;
    // The path given to Load must come back unchanged; the returned string is the caller's to
    // free.
    ASSERT_EQ(file->GetCurFile(&current), S_OK);
    EXPECT_EQ(std::u16string(current), path);
    CoTaskMemFree(current);

    ComPtr<IPersistStreamInit> persist;
    ASSERT_EQ(file->QueryInterface(IID_IPersistStreamInit, persist.Out()), S_OK);
    // A document just loaded has nothing unsaved.
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    ComPtr<IStream> stream;
    // With no HGLOBAL passed the stream allocates its own block, and TRUE frees it when the stream
    // is released.
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.Addr()), S_OK);
    ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);

    HGLOBAL memory = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(stream.Get(), &memory), S_OK);
    STATSTG stat = {};
    // The global block can be larger than what was written, so the byte count comes from Stat.
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    const unsigned char* data = static_cast<const unsigned char*>(GlobalLock(memory));
    std::vector<unsigned char> saved(data, data + stat.cbSize.QuadPart);
    GlobalUnlock(memory);
    ASSERT_TRUE(zelotest::WriteHostFile(dir.HostFile("saved.tif"), saved));

    // Two pages: the colour page as 8-bit palette, the fax page still Group 4.
    std::vector<std::string> dirs = DumpDirectories(dir.HostFile("saved.tif"));
    ASSERT_EQ(dirs.size(), 2u);
    EXPECT_EQ(Tag(dirs[0], "BitsPerSample"), "8");
    EXPECT_EQ(Tag(dirs[0], "Photometric"), "3");
    EXPECT_EQ(Tag(dirs[0], "XResolution"), "150");
    EXPECT_EQ(Tag(dirs[1], "BitsPerSample"), "1");
    EXPECT_EQ(Tag(dirs[1], "Compression"), "4");

    RasterImage first, second;
    // kImageUnknown lets the decoder find the format; with no frame selected it reads the first
    // page.
    ASSERT_TRUE(first.Decode(saved.data(), static_cast<int>(saved.size()), kImageUnknown)) << first.GetLastError();
    EXPECT_EQ(PixelOf(first, 8, 8), kRed);     // pure colours are in the standard palette
    EXPECT_EQ(PixelOf(first, 56, 40), kWhite);
    // The frame must be chosen before Decode, which then reads the fax page.
    second.SelectFrame(1);
    ASSERT_TRUE(second.Decode(saved.data(), static_cast<int>(saved.size()), kImageTif)) << second.GetLastError();
    EXPECT_EQ(PixelOf(second, 8, 8), kBlack);
    EXPECT_EQ(PixelOf(second, 56, 8), kWhite);

    // The saved stream loads into a new document object.
    ComPtr<IPersistStreamInit> other;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPersistStreamInit, other.Out()), S_OK);
    LARGE_INTEGER zero = {};
    // Save leaves the stream's position at its end, so it is rewound before the new object reads
    // it.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(other->Load(stream.Get()), S_OK);
}

} // namespace
