// Writes the seed corpus of every fuzz target: small valid inputs made with
// our own encoders and writers (images, seal packages, seal information
// texts) or assembled here byte by byte (ZELF records, key records, a PDF
// seal update, a signed message), plus a few near-misses of each.
//   make_seeds OUTPUT_DIR    writes OUTPUT_DIR/<target>/<name>
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engines/image/BmpCodec.h"
#include "engines/image/GifCodec.h"
#include "engines/image/JpegCodec.h"
#include "engines/image/PngCodec.h"
#include "engines/image/TifCodec.h"
#include "engines/zelf/ZelfRecords.h"
#include "model/ByteStream.h"
#include "seals/Digests.h"
#include "seals/HexText.h"
#include "seals/KeyRecords.h"
#include "seals/PackageFormat.h"
#include "seals/SealInfoText.h"
#include "seals/SealRecord.h"

namespace {

using Bytes = std::vector<uint8_t>;
// The output directory from the command line; each target directory is made under it.
std::string g_root;
// Counts each failed write or encoding; main turns a nonzero count into exit status 1.
int g_failures = 0;

// Both directories are made on every call. mkdir failing because they already exist is ignored,
// and any other failure surfaces when fopen fails.
void Save(const char* target, const std::string& name, const Bytes& bytes)
{
    std::string dir = g_root + "/" + target;
    mkdir(g_root.c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    // fwrite is skipped for empty bytes, so an empty seed is still created as a zero-length file;
    // a short write counts as a failure.
    if (!f || (bytes.size() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        ++g_failures;
    }
    if (f)
        fclose(f);
}

// Reports and counts but does not stop: later seeds are still written, possibly from empty
// buffers.
void Require(bool ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "seed generator: %s failed\n", what);
        ++g_failures;
    }
}

// Joins the parts in order; every byte layout in this file is built with it.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Little-endian fields; only the low bits of v are kept, so Le16(0x12345) writes 0x45 0x23.
Bytes Le16(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
// The string's bytes as they are, with no terminator.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Prefix(uint8_t first, const Bytes& rest) { return Cat({Bytes{first}, rest}); }

// A small test picture at the given depth: stripes and a gradient.
PixelImage Picture(int width, int height, int bpp, bool alpha = false)
{
    PixelImage image;
    std::string error;
    Require(image.Create(width, height, bpp, error), "PixelImage::Create");
    // Paletted depths get the index (x / 2 + y) modulo the palette size, so at 1 bit each row
    // changes value every two columns.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (bpp <= 8) {
                image.SetIndex(x, y, (x / 2 + y) % (1 << bpp));
            } else {
                // Any depth above 8 is written as three bytes per pixel.
                uint8_t* p = image.Row(y) + x * 3;
                // Values wrap in uint8_t: at x = 16 the first byte is back to 0.
                p[0] = uint8_t(x * 16);
                p[1] = uint8_t(y * 16);
                p[2] = uint8_t((x + y) * 8);
            }
        }
    // Alpha rises by 32 per column and wraps at x = 8, where 256 becomes 0.
    if (alpha && image.CreateAlpha())
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.AlphaRow(y)[x] = uint8_t(x * 32);
    return image;
}

// Runs any encoder with the (image, output, error) signature; a failure is counted, and whatever
// the encoder left in the buffer is still returned.
Bytes Encoded(bool (*encode)(const PixelImage&, Bytes&, std::string&), const PixelImage& image, const char* what)
{
    Bytes out;
    std::string error;
    Require(encode(image, out, error), what);
    return out;
}

// --- images ---------------------------------------------------------------

Bytes Tga(bool rle, int type, int bpp)
{
    // A 6 × 4 TGA. Type 1 is colour-mapped, 2 true-colour and 3 grey; RLE adds 8 to the type, and
    // the colour-map-type byte is set for types 1 and 9.
    const int w = 6, h = 4;
    Bytes header = {0, uint8_t(type == 1 || type == 9 ? 1 : 0), uint8_t(rle ? type + 8 : type)};
    // A mapped image gets a map of 4 entries of 24 bits starting at index 0; other types get the
    // five zero bytes of an empty map specification.
    Bytes map = type == 1 ? Cat({Le16(0), Le16(4), Bytes{24}}) : Bytes(5, 0);
    // Origin 0, 0, then width, height, bits per pixel and the descriptor 0x20, which puts the
    // first row at the top.
    Bytes out = Cat({header, map, Le16(0), Le16(0), Le16(w), Le16(h), Bytes{uint8_t(bpp), 0x20}});
    // The four palette entries follow the header, three bytes each.
    if (type == 1)
        for (int i = 0; i < 4; ++i)
            out.insert(out.end(), {uint8_t(i * 60), uint8_t(255 - i * 60), uint8_t(i * 30)});
    const int bytes = bpp / 8;
    for (int y = 0; y < h; ++y) {
        // Each 6-pixel row is two packets of 3 pixels. The count byte holds pixels minus one, and
        // 0x80 marks a run whose one pixel value repeats.
        if (rle) {
            out.push_back(0x80 | 2); // three equal pixels
            for (int b = 0; b < bytes; ++b)
                out.push_back(uint8_t(y * 40 + b));
            out.push_back(2); // three literal pixels
            // Values are masked to 0..3 for the mapped image, so each index stays inside the
            // 4-entry palette.
            for (int i = 0; i < 3 * bytes; ++i)
                out.push_back(uint8_t(i * 20 + y) & (type == 1 ? 3 : 0xFF));
        } else {
            for (int i = 0; i < w * bytes; ++i)
                out.push_back(uint8_t(i * 10 + y) & (type == 1 ? 3 : 0xFF));
        }
    }
    return out;
}

Bytes Pcx(int planes, int bpp)
{
    const int w = 8, h = 4;
    // Each plane line holds ceil(w × bpp / 8) bytes, rounded up to even: 8 bytes at 8 bits, and 1
    // rounded to 2 at 1 bit.
    const int lineBytes = (w * bpp + 7) / 8 + ((w * bpp + 7) / 8) % 2;
    Bytes header(128, 0);
    // PCX header fields: maker 10, version 5, RLE encoding 1, bits per pixel, the inclusive maxima
    // x = 7 and y = 3, and 72 dpi each way.
    header[0] = 10;
    header[1] = 5;
    header[2] = 1;
    header[3] = uint8_t(bpp);
    header[8] = w - 1;
    header[10] = h - 1;
    header[12] = 72;
    header[14] = 72;
    // A 48-byte, 16-colour palette at offset 16, then planes, bytes per line and palette type 1.
    for (int i = 0; i < 48; ++i)
        header[16 + i] = uint8_t(i * 5);
    header[65] = uint8_t(planes);
    header[66] = uint8_t(lineBytes);
    header[68] = 1;
    Bytes out = header;
    for (int y = 0; y < h; ++y)
        for (int p = 0; p < planes; ++p) {
            // Each plane line starts with a run of two equal bytes, then lineBytes − 2 literals,
            // so it decodes to exactly lineBytes; at 1 bit the run alone fills the 2-byte line.
            out.push_back(0xC0 | 2);
            out.push_back(uint8_t(y * 30 + p));
            for (int i = 2; i < lineBytes; ++i) {
                uint8_t v = uint8_t(i * 17 + y);
                // A literal with both top bits set would read as a count, so it is written as a
                // run of one (0xC1) followed by the value.
                if (v >= 0xC0) {
                    out.push_back(0xC1);
                }
                out.push_back(v);
            }
        }
    // Only single-plane 8-bit files get the 256-entry palette, marked by the byte 12 after the
    // image data.
    if (bpp == 8 && planes == 1) {
        out.push_back(12);
        for (int i = 0; i < 256; ++i)
            out.insert(out.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
    }
    return out;
}

Bytes Wbmp()
{
    Bytes out = {0, 0, 0x81, 0x02, 5}; // width 130 in the multi-byte form, height 5
    // 130 pixels need (130 + 7) / 8 = 17 bytes a row; the rows alternate between 0x55 and 0xAA.
    for (int y = 0; y < 5; ++y)
        for (int i = 0; i < 17; ++i)
            out.push_back(uint8_t(0x55 << (y & 1)));
    return out;
}

// An icon directory of one BMP image (its DIB, the AND mask after) and one
// PNG image.
Bytes Icon(const PixelImage& small, const Bytes& png)
{
    // The BMP encoder's output without its 14-byte file header is the DIB an icon entry holds.
    Bytes bmp = Encoded(EncodeBmp, small, "EncodeBmp (icon)");
    Bytes dib(bmp.begin() + 14, bmp.end());
    // The DIB's height counts the XOR and the AND halves.
    uint32_t h = uint32_t(small.Height()) * 2;
    // Only the low two bytes of the 32-bit height at offset 8 of the DIB are rewritten.
    dib[8] = uint8_t(h);
    dib[9] = uint8_t(h >> 8);
    // The AND mask has 1 bit per pixel with rows padded to 32 bits: 9 pixels give (9 + 31) / 32 ×
    // 4 = 4 bytes. It is left all zero.
    const size_t maskRow = ((small.Width() + 31) / 32) * 4;
    dib.insert(dib.end(), maskRow * small.Height(), 0);
    // Icon directory: reserved 0, type 1, two entries.
    Bytes out = Cat({Le16(0), Le16(1), Le16(2)});
    // The first image starts after the 6-byte header and two 16-byte entries, at offset 38; the
    // PNG follows the DIB.
    const uint32_t first = 6 + 2 * 16;
    // Each entry holds width, height, colour count 0, a reserved byte, 1 plane, the bit count, the
    // byte size and the offset. The PNG entry gives 0 for its sizes and 32 bits.
    out = Cat({out, Bytes{uint8_t(small.Width()), uint8_t(small.Height()), 0, 0}, Le16(1),
               Le16(uint16_t(small.BitsPerPixel())), Le32(uint32_t(dib.size())), Le32(first)});
    out = Cat({out, Bytes{0, 0, 0, 0}, Le16(1), Le16(32), Le32(uint32_t(png.size())),
               Le32(first + uint32_t(dib.size()))});
    return Cat({out, dib, png});
}

Bytes Tif(const std::vector<PixelImage>& pages)
{
    MemoryStream stream;
    std::string error;
    {
        // The writer lives in its own scope, so it is gone before the stream's bytes are copied.
        TifWriter writer;
        Require(writer.Open(&stream, error), "TifWriter::Open");
        int n = 1;
        for (const PixelImage& page : pages)
            Require(writer.WritePage(page, n++, pages.size() > 1, 75, error), "TifWriter::WritePage");
        Require(writer.Close(), "TifWriter::Close");
    }
    return Bytes(stream.Data(), stream.Data() + stream.Length());
}

void Images()
{
    // Sizes differ per depth; at 1 bit, 13 pixels make rows that end partway through a byte.
    const PixelImage p1 = Picture(13, 5, 1), p4 = Picture(9, 6, 4), p8 = Picture(10, 7, 8), p24 = Picture(7, 5, 24);
    const PixelImage p24a = Picture(8, 4, 24, true), p8a = Picture(6, 6, 8, true);

    // image_own: the first byte picks the decoder (0 BMP, 1 ICO, 2 TGA, 3 PCX, 4 WBMP).
    Save("image_own", "bmp1", Prefix(0, Encoded(EncodeBmp, p1, "EncodeBmp 1")));
    Save("image_own", "bmp4", Prefix(0, Encoded(EncodeBmp, p4, "EncodeBmp 4")));
    Save("image_own", "bmp8", Prefix(0, Encoded(EncodeBmp, p8, "EncodeBmp 8")));
    Save("image_own", "bmp24", Prefix(0, Encoded(EncodeBmp, p24, "EncodeBmp 24")));
    // The PNG with alpha is made once and serves both as the icon's second image and as the
    // png24_alpha seed.
    Bytes png = Encoded(EncodePng, p24a, "EncodePng (icon)");
    Save("image_own", "ico", Prefix(1, Icon(p4, png)));
    Save("image_own", "tga_raw24", Prefix(2, Tga(false, 2, 24)));
    Save("image_own", "tga_rle32", Prefix(2, Tga(true, 2, 32)));
    Save("image_own", "tga_rle_mapped", Prefix(2, Tga(true, 1, 8)));
    Save("image_own", "tga_grey", Prefix(2, Tga(false, 3, 8)));
    Save("image_own", "pcx8", Prefix(3, Pcx(1, 8)));
    Save("image_own", "pcx24", Prefix(3, Pcx(3, 8)));
    Save("image_own", "pcx1", Prefix(3, Pcx(1, 1)));
    Save("image_own", "pcx4planes", Prefix(3, Pcx(4, 1)));
    Save("image_own", "wbmp", Prefix(4, Wbmp()));

    Save("image_gif", "gif1", Encoded(EncodeGif, p1, "EncodeGif 1"));
    Save("image_gif", "gif8", Encoded(EncodeGif, p8, "EncodeGif 8"));
    Save("image_gif", "gif8_alpha", Encoded(EncodeGif, p8a, "EncodeGif 8 alpha"));

    Save("image_png", "png1", Encoded(EncodePng, p1, "EncodePng 1"));
    Save("image_png", "png8", Encoded(EncodePng, p8, "EncodePng 8"));
    Save("image_png", "png24", Encoded(EncodePng, p24, "EncodePng 24"));
    Save("image_png", "png24_alpha", png);

    // Two qualities for each of the 8- and 24-bit pictures, named jpeg<bits>_q<quality>, such as
    // jpeg24_q90.
    for (int quality : {20, 90}) {
        for (const PixelImage* image : {&p8, &p24}) {
            Bytes out;
            std::string error;
            Require(EncodeJpeg(*image, quality, out, error), "EncodeJpeg");
            Save("image_jpeg", "jpeg" + std::to_string(image->BitsPerPixel()) + "_q" + std::to_string(quality), out);
        }
    }

    // The last file mixes three depths in one multi-page TIFF.
    Save("image_tif", "tif1_g4", Tif({p1}));
    Save("image_tif", "tif4_lzw", Tif({p4}));
    Save("image_tif", "tif8_lzw", Tif({p8}));
    Save("image_tif", "tif24_jpeg", Tif({p24}));
    Save("image_tif", "tif_pages", Tif({p1, p8, p24}));
}

// --- ZELF -----------------------------------------------------------------

Bytes Record(uint32_t type, const Bytes& payload) { return Cat({Le32(type), Le32(uint32_t(payload.size() + 8)), payload}); }

// The file starts with ZELF in UTF-16LE, each letter followed by a zero byte, then the 32-bit
// value 1.
Bytes ZelfHeader()
{
    Bytes out;
    for (char c : std::string("ZELF"))
        out.insert(out.end(), {uint8_t(c), 0});
    return Cat({out, Le32(1)});
}

void Zelf()
{
    const Bytes png = Encoded(EncodePng, Picture(8, 8, 8), "EncodePng (zelf)");
    const Bytes bmp = Encoded(EncodeBmp, Picture(8, 8, 24), "EncodeBmp (zelf)");
    // Forty zero bytes: to the password record, a first byte of 0 means no password.
    const Bytes noPassword = Record(kZelfPassword, Bytes(40, 0));
    // The digest text of the same seven-byte password the packages use, made by the same
    // VariantSha1::TextOf call as ZelfPasswordDigest.
    const std::string digest = VariantSha1::TextOf("secret1", 7);
    // Six integers 1 to 6 and a 4-byte tail, the layout ZelfIntBlock parses.
    const Bytes ints = Cat({Le32(1), Le32(2), Le32(3), Le32(4), Le32(5), Le32(6), Text("tail")});
    // A byte length of 8, four UTF-16LE units, then the tail.
    const Bytes text = Cat({Le32(8), Bytes{'Z', 0, 'E', 0, 'L', 0, 'F', 0}, Text("tail")});
    // Two pages, of PNG and BMP kind, between Head and End.
    Save("zelf_reader", "two_pages",
         Cat({ZelfHeader(), Record(kZelfHead, Text("head")), noPassword, Record(kZelfPage, Cat({Le32(kZelfPagePng), png})),
              Record(kZelfPage, Cat({Le32(kZelfPageBmp), bmp})), Record(kZelfEnd, {})}));
    // Every block type, plus a page of kind 99, which is none of the listed kinds and so goes to
    // format detection.
    Save("zelf_reader", "blocks",
         Cat({ZelfHeader(), Record(kZelfHead, {}), noPassword, Record(kZelfIntBlockA, ints),
              Record(kZelfTextBlockA, text), Record(kZelfTextBlockB, text), Record(kZelfIntBlockB, ints),
              Record(kZelfPage, Cat({Le32(99), png})), Record(kZelfEnd, Text("end"))}));
    Save("zelf_reader", "password",
         Cat({ZelfHeader(), Record(kZelfHead, {}), Record(kZelfPassword, Text(digest)),
              Record(kZelfPage, Cat({Le32(kZelfPagePng), png})), Record(kZelfEnd, {})}));
    // Only Head and End: no password record and no page.
    Save("zelf_reader", "empty", Cat({ZelfHeader(), Record(kZelfHead, {}), Record(kZelfEnd, {})}));
}

// --- seal packages and key records ------------------------------------------

bool ToUtf16(const char* text, size_t length, uint32_t, std::u16string& out)
{
    // Each byte becomes one code unit of the same value; the code-page argument is ignored.
    out.clear();
    for (size_t i = 0; i < length; ++i)
        out.push_back(char16_t(uint8_t(text[i])));
    return true;
}

bool FromUtf16(const char16_t* text, size_t length, uint32_t, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < length; ++i) {
        // Any unit above 0xFF fails, so only text ToUtf16 could have made converts back.
        if (text[i] > 0xFF)
            return false;
        out.push_back(char(text[i]));
    }
    return true;
}

void UpperAnsi(std::string& text)
{
    // ASCII letters only; bytes above 0x7F stay as they are.
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
}

void Packages()
{
    // The package writer converts and upper-cases text through these three functions.
    const PackageTextRules rules = {ToUtf16, FromUtf16, UpperAnsi};
    const Bytes image = Encoded(EncodePng, Picture(12, 12, 24, true), "EncodePng (package)");
    std::vector<Bytes> packages;
    // Versions 0, 1 and 2 of the same contents; each package is saved under three leading bytes
    // and kept for the directories below.
    for (uint32_t version : {0u, 1u, 2u}) {
        PackageContents contents;
        contents.version = version;
        contents.sealName = u"Test seal";
        contents.ownerName = u"Test owner";
        contents.serial = "SN-0001";
        contents.password = "secret1";
        contents.codePage = 936;
        contents.image = image;
        Bytes package;
        std::string error;
        Require(WritePackage(contents, rules, package, error), "WritePackage");
        packages.push_back(package);
        Save("seal_package", "v" + std::to_string(version) + "_open", Prefix(0, package));
        Save("seal_package", "v" + std::to_string(version) + "_password", Prefix(1, package));
        Save("seal_package", "v" + std::to_string(version) + "_password_fixed_crc", Prefix(0x81, package));
    }

    // Directories: wide with two entries (the second in two units), narrow
    // with one; the units follow as 16-bit lengths and bytes.
    SealDirectory wide = EmptySealDirectory();
    const std::u16string names[] = {u"First", u"Second"};
    // Copies only the name's units, with no terminator.
    for (int i = 0; i < 2; ++i)
        std::copy(names[i].begin(), names[i].end(), wide.entries[i].name);
    wide.entries[1].units[0] = 23;
    wide.entries[1].units[1] = 24;
    // The directory struct's bytes as laid out in memory.
    Bytes raw(reinterpret_cast<const uint8_t*>(&wide), reinterpret_cast<const uint8_t*>(&wide) + sizeof(wide));
    const Bytes& p = packages[2];
    const size_t half = p.size() / 2;
    // The units: version 0 whole, then version 2 split in two halves, each after a 16-bit length;
    // an odd size puts the extra byte in the second half.
    Bytes units = Cat({Le16(uint32_t(packages[0].size())), packages[0], Le16(uint32_t(half)),
                       Bytes(p.begin(), p.begin() + half), Le16(uint32_t(p.size() - half)),
                       Bytes(p.begin() + half, p.end())});
    Save("seal_package", "directory_wide", Prefix(2, Cat({raw, units})));
    // A narrow directory: the magic in the first 8 bytes, the name Narrow right after, the rest
    // zero.
    Bytes narrow(kSealDirectoryNarrowSize, 0);
    memcpy(narrow.data(), kSealDirectoryMagic, 8);
    memcpy(narrow.data() + 8, "Narrow", 6);
    Save("seal_package", "directory_narrow", Prefix(2, Cat({narrow, units})));

    // Key information records: one for a vendor key, one for a token.
    for (bool token : {false, true}) {
        KeyInformationRecord record = {};
        strcpy(record.userName, "Test user");
        // The check text is the digest of the user name, then the token number for a token, then
        // the fixed suffix; it is stored in checkText.
        std::string text = std::string(record.userName) + (token ? "0123ABCD" : "") + "PLOVERHAVENS";
        std::string check = VariantSha1::TextOf(text.data(), text.size());
        memcpy(record.checkText, check.data(), check.size());
        // The record struct's raw bytes, saved after the leading byte 3.
        Bytes bytes(reinterpret_cast<const uint8_t*>(&record), reinterpret_cast<const uint8_t*>(&record) + sizeof(record));
        Save("seal_package", token ? "key_token" : "key_vendor", Prefix(3, bytes));
    }
}

// --- seal texts, the PDF seal update and the signed message ----------------

std::string InfoHex()
{
    SealRecord seal;
    seal.sealName = u"Test seal";
    seal.signer = u"Signer";
    seal.owner = u"Owner";
    seal.ekeySerial = u"EK-1";
    seal.sealSerial = u"SN-0001";
    seal.signTime = u"2024-01-02 03:04:05";
    seal.source = kSealSourceEkey;
    seal.printMode = kSealPrintGray;
    // The seal information text built from these fields, as hexadecimal digits of its UTF-16LE
    // bytes.
    return Utf16LeHex(BuildSealInfoText(seal));
}

void SealTexts()
{
    const std::string hex = InfoHex();
    // The same text twice: as hex digits after the byte 0, and decoded to UTF-16LE bytes after the
    // byte 1.
    Save("seal_info_text", "info_hex", Prefix(0, Text(hex)));
    Bytes utf16;
    Require(HexDecode(hex.data(), hex.size(), utf16), "HexDecode");
    Save("seal_info_text", "info_utf16", Prefix(1, utf16));
    // The decoded text followed by a caret and a further run of bytes.
    Save("seal_info_text", "declassified", Prefix(1, Cat({utf16, Text("^"), Bytes{0x31, 0x81, 0xc6, 0x5b, 0xb6, 0x72,
                                                                               0x01, 0x60, 0x3d, 0, 0x30, 0}})));

    // A seal update as the writer lays it out: the widget with its flags,
    // the form that draws image 0, then the signature dictionary.
    const std::string passwordDigest(40, 'A');
    std::string before = "%PDF-1.4\n1 0 obj\n<</Type /Catalog>>\nendobj\n"
                         "5 0 obj\n<</Type /Annot /Subtype /Widget /FT /Sig /F 4 /P 2 0 R /Rect [ 0 0 10 10 ]/V 6 0 R>>"
                         " endobj\n7 0 obj\n<</Length 40>>stream\nq 1 0 0 1 0 0 cm /zeloSign0 Do Q\nendstream\n"
                         "endobj\n";
    // Eighty zero digits inside the Contents hex string.
    std::string digits(2 * 40, '0');
    std::string pkcs7 = "/SignP (" + passwordDigest + ") /ZELODEL 1234 /ZELOPRINTMODE 1 "
                        "/SubFilter /adbe.pkcs7.sha1/Filter /Adobe.PPKMS/Type /Sig/Contents <3026" + digits +
                        ">/ByteRange [0 100 300 40]                    /ZELOINFO (" + hex + ")>>\nendobj\r\n";
    std::string sha1 = "/SubFilter /zelo.pkcs7.sha1/Contents <" + std::string(40, 'b') +
                       ">/ByteRange [0 10 20 30]/ZELODEL 99>>\nendobj\n";
    // Two signature dictionaries after the same objects: one with the extra keys and the info
    // text, one with only a digest, contents and byte range.
    for (auto [name, dict] : {std::pair<const char*, std::string>{"pkcs7", pkcs7}, {"digest_only", sha1}}) {
        std::string object = "6 0 obj\n<< " + dict;
        Bytes file = Text(before + object);
        // A 16-bit offset of object 6, where the dictionary starts, leads the file.
        uint16_t offset = uint16_t(before.size());
        Save("pdf_seal_reader", name, Cat({Le16(offset), file}));
        // Grey for the dictionary, the password check answering done.
        Save("seal_surgery", name, Cat({Bytes{0x04}, Le16(offset), file}));
    }

    // A SignedData content info with SHA-1 identifiers that carry a NULL,
    // one signer, no certificates.
    auto tlv = [](uint8_t tag, const Bytes& content) {
        // A short-form length below 0x80, else 0x82 and two length bytes: the 128-byte signature
        // becomes 04 82 00 80 followed by its bytes.
        Bytes out = {tag};
        if (content.size() < 0x80) {
            out.push_back(uint8_t(content.size()));
        } else {
            out.insert(out.end(), {0x82, uint8_t(content.size() >> 8), uint8_t(content.size())});
        }
        return Cat({out, content});
    };
    const Bytes sha1Oid = {0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A};
    const Bytes null = {0x05, 0x00};
    // The algorithm identifier keeps the explicit NULL parameter after the OID.
    const Bytes algorithm = tlv(0x30, Cat({sha1Oid, null}));
    const Bytes dataOid = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
    // The encapsulated content: 20 bytes of 0x5A in an OCTET STRING under an explicit [0].
    const Bytes content = tlv(0x30, Cat({dataOid, tlv(0xA0, tlv(0x04, Bytes(20, 0x5A)))}));
    const Bytes rsaOid = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
    const Bytes issuer = tlv(0x30, tlv(0x31, tlv(0x30, Cat({Bytes{0x06, 0x03, 0x55, 0x04, 0x03}, tlv(0x0C, Text("Test"))}))));
    // Signer info: version 1, the issuer with serial number 7, the digest algorithm, the RSA
    // algorithm and a 128-byte signature of 0x33.
    const Bytes signer = tlv(0x30, Cat({Bytes{0x02, 0x01, 0x01}, tlv(0x30, Cat({issuer, Bytes{0x02, 0x01, 0x07}})),
                                        algorithm, tlv(0x30, Cat({rsaOid, null})), tlv(0x04, Bytes(128, 0x33))}));
    // SignedData: version 1, a set of one digest algorithm, the content and a set of one signer;
    // there is no certificates field.
    const Bytes signedData = tlv(0x30, Cat({Bytes{0x02, 0x01, 0x01}, tlv(0x31, algorithm), content, tlv(0x31, signer)}));
    const Bytes signedOid = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
    const Bytes message = tlv(0x30, Cat({signedOid, tlv(0xA0, signedData)}));
    Save("signed_data_der", "signed_sha1_null", message);
    // The same shell with empty algorithm and signer sets.
    Save("signed_data_der", "content_only", tlv(0x30, Cat({signedOid, tlv(0xA0, tlv(0x30, Cat({Bytes{0x02, 0x01, 0x01},
                                                                                            tlv(0x31, {}), content,
                                                                                            tlv(0x31, {})})))})));
}

// The seal surgery over the sealed files of the analysis corpus (written by
// the Wine tests): the first seal not printed, the second grey, the third
// as is but not valid, an extra dictionary at the file's middle.
void SealSurgery()
{
    // Reads from a directory already under the output root; when it does not exist, this step
    // writes nothing and counts no failure.
    const std::string from = g_root + "/pdf_seal_analysis";
    DIR* dir = opendir(from.c_str());
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        // Every name starting with a dot is skipped, both the directory entries and hidden files.
        if (entry->d_name[0] == '.')
            continue;
        FILE* f = fopen((from + "/" + entry->d_name).c_str(), "rb");
        if (!f)
            continue;
        Bytes file;
        uint8_t buffer[4096];
        // Reads the whole file in 4096-byte chunks.
        for (size_t n; (n = fread(buffer, 1, sizeof(buffer), f)) > 0;)
            file.insert(file.end(), buffer, buffer + n);
        fclose(f);
        // Each file becomes a seal_surgery seed under its own name, after the byte 0xD8 and its
        // midpoint as a 16-bit offset.
        Save("seal_surgery", entry->d_name, Cat({Bytes{0xD8}, Le16(uint16_t(file.size() / 2)), file}));
    }
    closedir(dir);
}

} // namespace

int main(int argc, char** argv)
{
    // Exactly one argument is taken; otherwise the usage goes to stderr and the exit status is 2.
    if (argc != 2) {
        fprintf(stderr, "usage: make_seeds OUTPUT_DIR\n");
        return 2;
    }
    g_root = argv[1];
    // SealSurgery runs last and reads pdf_seal_analysis, which none of the earlier steps writes.
    Images();
    Zelf();
    Packages();
    SealTexts();
    SealSurgery();
    // 1 when any save or encoding failed, even though every seed that could be made was written.
    return g_failures ? 1 : 0;
}
