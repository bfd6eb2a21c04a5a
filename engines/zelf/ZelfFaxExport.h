// Exporting a ZELF document as a fax-style multi-page TIF: every page is
// drawn onto a white A4 sheet at the export resolution (margins of 1800
// twips left and right, 1440 top and bottom), reduced to 8 bits with the
// standard palette unless it is grey-scale, and appended as the next TIF
// page.  Documents of fewer than 100 pages are collected in memory and
// written in one go; larger ones go straight into the file.
#pragma once

#include <windows.h>

class ZelfDocument;

struct ZelfFaxExportOptions {
    // Documents with fewer pages than this go through memory.
    int memoryPageLimit = 100;
};

struct ZelfFaxExportReport {
    bool throughMemory = false; // which of the two paths ran
    int pagesWritten = 0;       // pages that reached the TIF (all of them, or the export failed)
};

// The size in pixels of the A4 sheet at a resolution.
int FaxSheetWidth(int dpi);
int FaxSheetHeight(int dpi);

// The resolution must lie strictly between 72 and 300 dots per inch, the
// path must be given and the document must have a page list (otherwise the
// document's last error becomes 160).  The TIF is written to a new file
// beside the target, which replaces the target once every page is in it.
// False on any file error and on a page that cannot be drawn; the target is
// then untouched and no file of the export is left.
bool ExportZelfFaxTif(ZelfDocument& document, const WCHAR* path, int dpi,
                      const ZelfFaxExportOptions& options = ZelfFaxExportOptions(),
                      ZelfFaxExportReport* report = nullptr);
