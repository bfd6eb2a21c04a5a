#include "engines/zelf/ZelfFaxExport.h"

#include <memory>
#include <string>

#include "engines/image/RasterImage.h"
#include "engines/image/TifAppendEncoder.h"
#include "engines/zelf/ZelfDocument.h"
#include "engines/zelf/ZelfPageDrawing.h"
#include "model/ByteStream.h"
#include "platform/Arithmetic.h"
#include "platform/FileSystem.h"

namespace {

// The A4 sheet in twips and the margins the pages are placed in.
constexpr int kSheetTwipsWidth = 11905;
constexpr int kSheetTwipsHeight = 16837;
const RECT kSheetMargins = {1800, 1440, 1800, 1440};
constexpr DWORD kCopyBlock = 0x20000;

// The white sheet every page is drawn on: a 32-bit bitmap in a memory
// context whose logical unit is the twip.
class Sheet {
public:
    Sheet(int dpi) : dpi_(dpi), width_(FaxSheetWidth(dpi)), height_(FaxSheetHeight(dpi))
    {
        HDC screen = GetDC(nullptr);
        dc_ = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width_;
        info.bmiHeader.biHeight = height_;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        if (dc_)
            bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    }
    ~Sheet()
    {
        if (bitmap_)
            DeleteObject(bitmap_);
        if (dc_)
            DeleteDC(dc_);
    }
    Sheet(const Sheet&) = delete;
    Sheet& operator=(const Sheet&) = delete;

    bool Ok() const { return bitmap_ != nullptr; }

    // Draws a page on a fresh white sheet and takes the result as an image.
    bool Render(const ZelfDocument& document, int index, RasterImage& out)
    {
        HGDIOBJ old = SelectObject(dc_, bitmap_);
        RECT all = {0, 0, width_, height_};
        FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        const int g = Gcd(kZelfTwipsPerInch, dpi_);
        SetMapMode(dc_, MM_ANISOTROPIC);
        SetWindowExtEx(dc_, kZelfTwipsPerInch / g, kZelfTwipsPerInch / g, nullptr);
        SetViewportExtEx(dc_, dpi_ / g, dpi_ / g, nullptr);
        bool drawn = false;
        document.WithPage(index, [&](const ZelfPageRecord& page) {
            drawn = DrawZelfPage(dc_, false, kSheetTwipsWidth, kSheetTwipsHeight, page, &kSheetMargins,
                                 RGB(255, 255, 255));
        });
        SetMapMode(dc_, MM_TEXT);
        GdiFlush();
        SelectObject(dc_, old);
        return drawn && out.CreateFromBitmap(bitmap_);
    }

private:
    int dpi_, width_, height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
};

struct HandleCloser {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~HandleCloser() { Close(); }
    bool Close()
    {
        bool ok = true;
        if (handle != INVALID_HANDLE_VALUE)
            ok = CloseHandle(handle) != FALSE;
        handle = INVALID_HANDLE_VALUE;
        return ok;
    }
};

struct FileCloser {
    FILE* file = nullptr;
    ~FileCloser() { Close(); }
    bool Close()
    {
        bool ok = true;
        if (file)
            ok = fclose(file) == 0;
        file = nullptr;
        return ok;
    }
};

// The file the export writes: created exclusively beside the target (so
// that the rename below stays on one volume) and deleted unless it
// replaced the target.
class TempBeside {
public:
    explicit TempBeside(const WCHAR* target)
    {
        std::u16string folder = FolderOfPath(target);
        if (folder.empty())
            folder = u".\\";
        WCHAR name[MAX_PATH] = {};
        // With 0 the system makes the name unique by creating the file.
        if (GetTempFileNameW(folder.c_str(), u"~zf", 0, name))
            path_ = name;
    }
    ~TempBeside()
    {
        if (!path_.empty())
            DeleteFileW(path_.c_str());
    }
    TempBeside(const TempBeside&) = delete;
    TempBeside& operator=(const TempBeside&) = delete;

    const WCHAR* Path() const { return path_.empty() ? nullptr : path_.c_str(); }
    // Puts the finished file in the target's place.
    bool ReplaceTarget(const WCHAR* target)
    {
        if (path_.empty() || !MoveFileExW(path_.c_str(), target, MOVEFILE_REPLACE_EXISTING))
            return false;
        path_.clear();
        return true;
    }

private:
    std::u16string path_;
};

bool CopyToFile(MemoryStream& memory, HANDLE file)
{
    const int length = memory.Length();
    if (length <= 0)
        return true;
    if (!memory.Seek(0, 0))
        return false;
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[kCopyBlock]);
    if (!block)
        return false;
    int copied = 0;
    while (copied < length) {
        int want = length - copied < static_cast<int>(kCopyBlock) ? length - copied : static_cast<int>(kCopyBlock);
        int got = memory.Read(block.get(), 1, want);
        if (got <= 0)
            return false;
        DWORD written = 0;
        if (!WriteFile(file, block.get(), static_cast<DWORD>(got), &written, nullptr) ||
            written != static_cast<DWORD>(got))
            return false;
        copied += got;
    }
    return true;
}

} // namespace

int FaxSheetWidth(int dpi)
{
    return static_cast<int>(static_cast<long long>(dpi) * 2100 / 254);
}

int FaxSheetHeight(int dpi)
{
    return static_cast<int>(static_cast<long long>(dpi) * 2970 / 254);
}

bool ExportZelfFaxTif(ZelfDocument& document, const WCHAR* path, int dpi, const ZelfFaxExportOptions& options,
                      ZelfFaxExportReport* report)
{
    if (report)
        *report = ZelfFaxExportReport();
    if (dpi <= 72 || dpi >= 300 || !path || !*path || !document.List(kZelfPage)) {
        document.SetLastError(ZelfDocument::kErrorBadArguments);
        return false;
    }
    const int pages = document.PageCount();
    const bool throughMemory = pages < options.memoryPageLimit;
    if (report)
        report->throughMemory = throughMemory;

    // The target is replaced only by a complete file: until then every
    // page goes to a file of our own beside it, and any failure leaves the
    // target as it was.
    TempBeside temp(path);
    if (!temp.Path())
        return false;
    HandleCloser target;
    FileCloser direct;
    std::unique_ptr<ByteStream> stream;
    if (throughMemory) {
        target.handle = CreateFileW(temp.Path(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
        if (target.handle == INVALID_HANDLE_VALUE)
            return false;
        stream.reset(new (std::nothrow) MemoryStream());
    } else {
        direct.file = OpenFileByPath(temp.Path(), "w+b");
        if (!direct.file)
            return false;
        stream.reset(new (std::nothrow) FileStream(direct.file));
    }
    if (!stream)
        return false;

    Sheet sheet(dpi);
    if (!sheet.Ok())
        return false;
    int written = 0;
    {
        TifAppendEncoder encoder(stream.get());
        for (int i = 0; i < pages; ++i) {
            // Every page reaches the file, or the export fails: a page left
            // out would leave a fax that looks complete and is not.
            RasterImage image;
            if (!sheet.Render(document, i, image))
                return false;
            image.SetDpiX(dpi);
            image.SetDpiY(dpi);
            if (!image.IsGreyScale() && !image.ReduceDepth(8, false, nullptr, 0))
                return false;
            if (!encoder.Append(&image))
                return false;
            ++written;
        }
        // The TIF is finished before its bytes are copied anywhere.
        if (!encoder.Close())
            return false;
    }
    if (report)
        report->pagesWritten = written;
    if (throughMemory) {
        if (!CopyToFile(*static_cast<MemoryStream*>(stream.get()), target.handle) || !target.Close())
            return false;
    } else {
        stream.reset();
        if (fflush(direct.file) != 0 || !direct.Close())
            return false;
    }
    return temp.ReplaceTarget(path);
}
