// A real printer in the private prefix: the PostScript driver with its own
// port, mapped to a host file, made the default printer.  What it prints
// is turned into page pictures with Ghostscript.
#pragma once

#include "support/ZeloTest.h"

#include <winspool.h>

#include <cctype>
#include <string>
#include <vector>

namespace printtest {

// The port name doubles as the registry value that maps the port to a host file.
constexpr const char16_t* kPrinterName = u"Zelo Test PostScript";
constexpr const char16_t* kPortName = u"ZELOTESTPS:";

inline bool WriteWindowsFile(const std::u16string& path, const void* data, DWORD size)
{
    // CREATE_ALWAYS truncates an existing file; a short write counts as failure, and the handle is
    // closed either way.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool ok = WriteFile(file, data, size, &written, nullptr) && written == size;
    CloseHandle(file);
    return ok;
}

// Installs (or re-points) the test printer; its output goes to `hostFile`.
inline bool InstallPrinter(const std::string& hostFile)
{
    HKEY key = nullptr;
    // Under this key the value named after the port holds the host file's path, which maps the
    // port to that file.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Wine\\Printing\\Spooler", 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // The path is widened one byte per unit, so it must be ASCII; the stored size counts the
    // terminator, (n + 1) * 2 bytes.
    std::u16string target(hostFile.begin(), hostFile.end());
    RegSetValueExW(key, kPortName, 0, REG_SZ, reinterpret_cast<const BYTE*>(target.c_str()),
                   static_cast<DWORD>((target.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);

    WCHAR dir[MAX_PATH] = {};
    DWORD needed = 0;
    if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(dir), sizeof(dir), &needed))
        return false;
    // The driver's data file is resource 1 of type PPDFILE in winspool.drv, written into the
    // driver directory as generic.ppd.
    std::u16string ppd = std::u16string(dir) + u"\\generic.ppd";
    HMODULE spool = LoadLibraryExW(u"winspool.drv", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    HRSRC resource = spool ? FindResourceW(spool, MAKEINTRESOURCEW(1), u"PPDFILE") : nullptr;
    HGLOBAL loaded = resource ? LoadResource(spool, resource) : nullptr;
    bool wrote = loaded && WriteWindowsFile(ppd, LockResource(loaded), SizeofResource(spool, resource));
    if (spool)
        FreeLibrary(spool);
    if (!wrote)
        return false;

    DRIVER_INFO_3W driver = {};
    driver.cVersion = 3;
    driver.pName = const_cast<WCHAR*>(u"Wine PostScript Driver");
    driver.pDriverPath = const_cast<WCHAR*>(u"wineps.drv");
    driver.pDataFile = const_cast<WCHAR*>(ppd.c_str());
    driver.pConfigFile = const_cast<WCHAR*>(u"wineps.drv");
    // Adding with APD_COPY_NEW_FILES is tried first, the plain add only if that fails; both
    // failing ends the install.
    if (!AddPrinterDriverExW(nullptr, 3, reinterpret_cast<BYTE*>(&driver), APD_COPY_NEW_FILES) &&
        !AddPrinterDriverExW(nullptr, 3, reinterpret_cast<BYTE*>(&driver), 0))
        return false;

    PRINTER_INFO_2W info = {};
    info.pPrinterName = const_cast<WCHAR*>(kPrinterName);
    info.pPortName = const_cast<WCHAR*>(kPortName);
    info.pDriverName = driver.pName;
    info.pPrintProcessor = const_cast<WCHAR*>(u"WinPrint");
    info.pDatatype = const_cast<WCHAR*>(u"RAW");
    // An existing printer counts as success, so a second install only re-points the port's
    // registry value.
    HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
    if (printer)
        ClosePrinter(printer);
    else if (GetLastError() != ERROR_PRINTER_ALREADY_EXISTS)
        return false;
    return SetDefaultPrinterW(kPrinterName) != FALSE;
}

inline bool RemovePrinter()
{
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW access = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(const_cast<WCHAR*>(kPrinterName), &printer, &access))
        return false;
    BOOL ok = DeletePrinter(printer);
    ClosePrinter(printer);
    return ok != FALSE;
}

// One printed page as Ghostscript renders it.
struct PrintedPage {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    COLORREF At(int x, int y) const
    {
        // Outside the page reads as white paper, so scans may run past an edge.
        if (x < 0 || y < 0 || x >= width || y >= height)
            return RGB(255, 255, 255);
        // Rows of width RGB triples, top row first: at width 595, pixel (10, 2) starts at byte (2
        // * 595 + 10) * 3 = 3600.
        const unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return RGB(p[0], p[1], p[2]);
    }
};

inline bool ReadPpm(const std::string& file, PrintedPage& page)
{
    std::vector<unsigned char> bytes = zelotest::ReadHostFile(file);
    // "P6", width, height, maximum value, each after white space or a
    // comment line, then one white space character and the pixels.
    size_t at = 2;
    int fields[3] = {};
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6')
        return false;
    for (int& field : fields) {
        // White space and '#' comment lines before each number are skipped; a field with no digits
        // stays 0 and fails the checks below.
        while (at < bytes.size() && (isspace(bytes[at]) || bytes[at] == '#'))
            if (bytes[at] == '#')
                while (at < bytes.size() && bytes[at] != '\n')
                    ++at;
            else
                ++at;
        while (at < bytes.size() && isdigit(bytes[at]))
            field = field * 10 + (bytes[at++] - '0');
    }
    // Skips the single white-space character after the maximum value.
    ++at;
    page.width = fields[0];
    page.height = fields[1];
    const size_t size = static_cast<size_t>(page.width) * page.height * 3;
    // Only one byte per channel (maximum 255) and a fully present pixel block are accepted.
    if (fields[2] != 255 || page.width <= 0 || page.height <= 0 || bytes.size() < at + size)
        return false;
    page.rgb.assign(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + size));
    return true;
}

// The pages of a PostScript file at `dpi`.
inline std::vector<PrintedPage> RenderPostScript(const std::string& psFile, const std::string& dir, int dpi)
{
    std::vector<PrintedPage> pages;
    // Old page files go first, so pages left by an earlier run cannot be read as this run's.
    zelotest::RunHostCommand("rm -f '" + dir + "'/gs-page-*.ppm");
    // Paths are single-quoted for the shell, so they must not contain a quote; pages are numbered
    // from 1.
    int status = zelotest::RunHostCommand("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=ppmraw -r" + std::to_string(dpi) +
                                          " -sOutputFile='" + dir + "/gs-page-%d.ppm' '" + psFile +
                                          "' >'" + dir + "/gs.log' 2>&1");
    if (status != 0)
        return pages;
    // Pages are read from 1 until the first file that is missing or malformed.
    for (int i = 1;; ++i) {
        PrintedPage page;
        if (!ReadPpm(dir + "/gs-page-" + std::to_string(i) + ".ppm", page))
            break;
        pages.push_back(std::move(page));
    }
    return pages;
}

} // namespace printtest
