/*
 * Builds small test documents at run time. MakeTifFile writes a multi-page, uncompressed 8-bit
 * grey TIFF through libtiff, one directory per page. MakePdfBytes builds a minimal PDF as text and
 * records each object's byte offset as it appends it, so the cross-reference table and startxref
 * match the bytes returned.
 */
#include "support/Fixtures.h"

#include <cstdio>

#include <tiffio.h>

namespace zelotest {

bool MakeTifFile(const std::string& hostPath, int pages, int width, int height)
{
    TIFF* tif = TIFFOpen(hostPath.c_str(), "w");
    if (!tif)
        return false;
    std::vector<unsigned char> row(static_cast<size_t>(width));
    // All tags are set again on each pass because every TIFFWriteDirectory starts a new, empty
    // directory for the next page.
    for (int p = 0; p < pages; ++p) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, p, pages);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 96.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 96.0f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                row[static_cast<size_t>(x)] = static_cast<unsigned char>((x + y + p * 40) & 0xFF);
            // On a failed scanline the file is closed and false returned, and the partly written
            // file stays on disk.
            if (TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0) {
                TIFFClose(tif);
                return false;
            }
        }
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return true;
}

std::vector<unsigned char> MakePdfBytes(int pages, int width, int height)
{
    // The second line is a comment of bytes above 127, which marks the file as binary to PDF
    // readers.
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    // Object numbers come from the count of offsets after each push, so calling order fixes them:
    // the catalog is 1, the page tree is 2, and pages are 3 onward.
    auto object = [&](const std::string& body) {
        offsets.push_back(out.size());
        out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    // With pages=2 this yields "3 0 R 4 0 R ".
    for (int i = 0; i < pages; ++i)
        kids += std::to_string(3 + i) + " 0 R ";
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    for (int i = 0; i < pages; ++i)
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
               std::to_string(height) + "] >>");
    size_t xref = out.size();
    // The table has one entry per object plus the free entry 0. Each entry is 20 bytes: a
    // ten-digit offset, a five-digit generation number, a flag and a newline.
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        snprintf(line, sizeof(line), "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return std::vector<unsigned char>(out.begin(), out.end());
}

} // namespace zelotest
