// Merging ZELF files and importing image files as pages (ZelfDocument::
// AppendFile).  This is the part of the format code that needs the image
// layer and the platform, so it lives apart from the byte reader and writer.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "engines/image/RasterImage.h"
#include "engines/zelf/ZelfDocument.h"
#include "model/ByteStream.h"
#include "platform/FileSystem.h"

namespace {

// Reads the whole stream from its start.
bool ReadWholeStream(ByteStream& stream, std::vector<uint8_t>& out)
{
    // A negative length counts as failure; the seek to 0 is needed because a decoder may already
    // have moved the stream.
    const int length = stream.Length();
    if (length < 0 || !stream.Seek(0, 0))
        return false;
    // An allocation failure becomes false, so the caller reports it instead of unwinding.
    try {
        out.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // An empty stream succeeds with an empty vector and no Read call; otherwise every byte must
    // arrive in the single Read.
    return length == 0 || stream.Read(out.data(), 1, length) == length;
}

bool IsEnhancedMetafile(const std::vector<uint8_t>& d)
{
    // Checks the record type at the start and the signature at offset 40; the 88 bytes also cover
    // the size field at offset 48, which LoadMetafile checks later.
    return d.size() >= 88 && ReadLe32(d.data()) == EMR_HEADER && ReadLe32(d.data() + 40) == ENHMETA_SIGNATURE;
}

// A Windows metafile (with or without the placeable header) as the bytes of
// the enhanced metafile the platform makes of it; a page of kind 1 must hold
// an enhanced metafile to be shown.
bool WindowsMetafileToEnhanced(const std::vector<uint8_t>& d, std::vector<uint8_t>& out)
{
    constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
    constexpr size_t kPlaceableHeaderSize = 22;
    HENHMETAFILE emf = nullptr;
    // The placeable form must start with its key and be longer than its 22-byte header plus the
    // 18-byte Windows metafile header.
    if (d.size() > kPlaceableHeaderSize + 18 && ReadLe32(d.data()) == kPlaceableKey) {
        auto word = [&](size_t at) { return static_cast<int16_t>(d[at] | (d[at + 1] << 8)); };
        // Width and height come from the bounding-box words, and inch comes from the
        // units-per-inch word read unsigned, so it is never negative; a zero in any of them
        // rejects the file.
        int width = abs(word(10) - word(6)), height = abs(word(12) - word(8));
        int inch = static_cast<uint16_t>(word(14));
        if (inch <= 0 || width == 0 || height == 0)
            return false;
        // The extents are in hundredths of a millimetre: a box 2880 units wide at 1440 units per
        // inch gives 2880 * 2540 / 1440 = 5080, two inches; the 64-bit product keeps large boxes
        // from overflowing.
        METAFILEPICT picture = {MM_ANISOTROPIC, static_cast<LONG>(static_cast<int64_t>(width) * 2540 / inch),
                                static_cast<LONG>(static_cast<int64_t>(height) * 2540 / inch), nullptr};
        // Only the bytes after the placeable header go to the platform.
        emf = SetWinMetaFileBits(static_cast<UINT>(d.size() - kPlaceableHeaderSize), d.data() + kPlaceableHeaderSize,
                                 nullptr, &picture);
    } else {
        // A plain metafile is converted without a picture size.
        emf = SetWinMetaFileBits(static_cast<UINT>(d.size()), d.data(), nullptr, nullptr);
    }
    if (!emf)
        return false;
    bool ok = false;
    // The first call asks only for the size, and the second must fill exactly that many bytes; the
    // handle is deleted on every path once it exists.
    UINT size = GetEnhMetaFileBits(emf, 0, nullptr);
    if (size > 0) {
        try {
            out.resize(size);
            ok = GetEnhMetaFileBits(emf, size, out.data()) == size;
        } catch (const std::bad_alloc&) {
        }
    }
    DeleteEnhMetaFile(emf);
    return ok;
}

bool HasZelfExtension(const std::u16string& extension)
{
    // The dot is part of the compared text, so the extension must be exactly five characters; only
    // ASCII capitals are folded, so ".ZELF" and ".Zelf" both match.
    static const char kZelf[] = ".zelf";
    if (extension.size() != 5)
        return false;
    for (size_t i = 0; i < 5; ++i) {
        char16_t c = extension[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != static_cast<char16_t>(kZelf[i]))
            return false;
    }
    return true;
}

// Closes a possibly null file when it leaves scope.
struct FileCloser {
    FILE* file;
    ~FileCloser()
    {
        if (file)
            fclose(file);
    }
};

} // namespace

bool ZelfDocument::AppendFile(const char16_t* path, const char* password)
{
    std::u16string name = path ? std::u16string(path) : std::u16string();
    // The extension is the file name's own: a full stop in a folder name is
    // not one.
    const size_t slash = name.find_last_of(u"\\/");
    const size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
    size_t dot = name.find_last_of(u'.');
    // For "C:\in.box\scan" the last dot lies in the folder, before nameStart, so the file is
    // rejected; a name that starts with its dot, such as ".zelf", is rejected too.
    if (dot == std::u16string::npos || dot <= nameStart) {
        lastError_ = kErrorBadArguments;
        return false;
    }
    const bool zelf = HasZelfExtension(name.substr(dot));

    // Declared before the FileStream, so the stream is destroyed before the file is closed.
    FileCloser file = {OpenFileByPath(name.c_str(), "rb")};
    if (!file.file)
        return false;
    FileStream stream(file.file);

    if (zelf) {
        // The other file is read into a document of its own, so a failed read leaves this
        // document's records untouched and only copies its error.
        std::unique_ptr<ZelfDocument> merged(new (std::nothrow) ZelfDocument());
        if (!merged) {
            lastError_ = kErrorOutOfMemory;
            return false;
        }
        if (!merged->Read(&stream, password)) {
            lastError_ = merged->LastError();
            return false;
        }
        // Records are staged in a local list first, and AppendAll runs only once staging
        // succeeded.
        std::vector<std::unique_ptr<ZelfRecord>> staged;
        if (!StageContentOf(*merged, staged) || !AppendAll(staged)) {
            lastError_ = kErrorOutOfMemory;
            return false;
        }
        return true;
    }

    RasterImage image;
    // The unknown type lets the image layer detect the format; a file that does not decode is
    // rejected as bad arguments.
    if (!image.Decode(&stream, kImageUnknown)) {
        lastError_ = kErrorBadArguments;
        return false;
    }
    int32_t kind = 0;
    switch (image.GetType()) {
    case kImageBmp: kind = kZelfPageBmp; break;
    case kImageGif: kind = kZelfPageGif; break;
    case kImageJpeg: kind = kZelfPageJpeg; break;
    case kImagePng: kind = kZelfPagePng; break;
    case kImageMetafile: kind = kZelfPageMetafile; break;
    // A TIF keeps kind 0 and takes the frame path below.
    case kImageTif: break;
    default:
        lastError_ = kErrorBadArguments;
        return false;
    }

    if (kind != 0) {
        // A non-TIF page stores the file's own bytes, so the decoded pixels only served to learn
        // the type and are released before the file is read again.
        image.Pixels().Clear();
        std::vector<uint8_t> bytes;
        if (!ReadWholeStream(stream, bytes))
            return false;
        // A Windows metafile is made enhanced here, because kind-1 pages are drawn only from
        // enhanced data.
        if (kind == kZelfPageMetafile && !IsEnhancedMetafile(bytes)) {
            std::vector<uint8_t> enhanced;
            if (!WindowsMetafileToEnhanced(bytes, enhanced)) {
                lastError_ = kErrorBadArguments;
                return false;
            }
            bytes.swap(enhanced);
        }
        std::vector<std::unique_ptr<ZelfRecord>> staged;
        if (!StageImportedPage(kind, std::move(bytes), staged) || !AppendAll(staged)) {
            lastError_ = kErrorOutOfMemory;
            return false;
        }
        return true;
    }

    // A TIF: every frame becomes a GIF page.  The pages join the document
    // together once every frame was converted; a frame that fails adds none.
    std::vector<std::unique_ptr<ZelfRecord>> staged;
    const int frames = image.GetFrameCount();
    if (frames <= 0) {
        lastError_ = kErrorBadArguments;
        return false;
    }
    // Frame 0 is the one decoded above; each later frame is selected and decoded again from the
    // stream's start.
    for (int f = 0; f < frames; ++f) {
        if (f > 0) {
            image.SelectFrame(f);
            stream.Seek(0, 0);
            if (!image.Decode(&stream, kImageTif)) {
                lastError_ = kErrorBadArguments;
                return false;
            }
        }
        BYTE* gif = nullptr;
        int size = 0;
        bool encoded = false;
        {
            // The copy is encoded and dropped at the end of this block, before the GIF bytes are
            // copied.
            RasterImage frame(image);
            encoded = frame.Encode(kImageGif, gif, size);
        }
        if (!encoded) {
            lastError_ = kErrorOutOfMemory;
            return false;
        }
        bool appended = false;
        try {
            appended = StageImportedPage(kZelfPageGif, std::vector<uint8_t>(gif, gif + size), staged);
        } catch (const std::bad_alloc&) {
        }
        // The GIF buffer is freed in both outcomes: after its bytes were copied, or after the copy
        // threw.
        free(gif);
        if (!appended) {
            lastError_ = kErrorOutOfMemory;
            return false;
        }
    }
    // Nothing reaches the document until the last frame is staged.
    if (!AppendAll(staged)) {
        lastError_ = kErrorOutOfMemory;
        return false;
    }
    return true;
}
