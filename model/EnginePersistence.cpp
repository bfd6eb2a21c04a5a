// Loading and saving an engine's document through COM streams and named
// files.  Large documents pass through a temporary file instead of memory.
#include "model/DocumentEngine.h"

#include <memory>

#include "model/ByteStream.h"
#include "model/DocumentTypeTable.h"
#include "platform/FileDialogs.h"
#include "platform/FileSystem.h"

namespace {

constexpr ULONG kChunk = 0x20000;              // 128 KiB per copy step
constexpr int kTempSavePages = 200;            // documents this long are saved through a file
constexpr ULONGLONG kTempLoadBytes = 0x3200000; // streams this long are loaded through a file

// A temporary file under "ZeloOleDocTmp", created for this object alone and
// deleted when it goes.
class TempFile {
public:
    TempFile() = default;
    ~TempFile() { Drop(); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    // Creates the file, opens it "w+b" and returns its owning stream, or null.
    ByteStream* Open()
    {
        Drop();
        path_ = MakeTempPath(kTempFolderName, TRUE, u"~tmp", u".tmp");
        if (path_.empty())
            return nullptr;
        auto stream = std::make_unique<FileStream>();
        if (!stream->Open(path_.c_str(), "w+b"))
            return nullptr;
        stream_ = std::move(stream);
        return stream_.get();
    }
    void Drop()
    {
        stream_.reset();
        if (!path_.empty())
            RemoveFile(path_.c_str());
        path_.clear();
    }

private:
    std::u16string path_;
    std::unique_ptr<FileStream> stream_;
};

} // namespace

std::u16string MakeTempPath(const WCHAR* folder, BOOL wantFile, const WCHAR* prefix, const WCHAR* suffix)
{
    WCHAR temp[MAX_PATH + 1] = {};
    DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH)
        return std::u16string();
    std::u16string path(temp);
    if (path.empty() || path.back() != u'\\')
        path += u'\\';
    if (folder)
        path += folder;
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return std::u16string();
    if (!wantFile)
        return path;
    path += u'\\';
    std::u16string head = path + (prefix ? prefix : u"");
    std::u16string tail = suffix ? suffix : u"";
    // The name is taken by creating the file: a name another save created
    // between our look and our open would otherwise be shared.
    for (int counter = 0; counter < 2147483647; ++counter) {
        char digits[16];
        snprintf(digits, sizeof(digits), "%d", counter);
        std::u16string name = head;
        for (const char* p = digits; *p; ++p)
            name.push_back(static_cast<char16_t>(*p));
        name += tail;
        HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY,
                                  nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return name;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return std::u16string();
    }
    return std::u16string();
}

HRESULT CopyByteStreamToIStream(ByteStream* from, IStream* stm)
{
    if (!from || !stm)
        return E_INVALIDARG;
    const int length = from->Length();
    if (length < 0 || !from->Seek(0, SEEK_SET))
        return STG_E_READFAULT;
    // A stream that cannot seek is written from where it stands.
    LARGE_INTEGER zero = {};
    stm->Seek(zero, STREAM_SEEK_SET, nullptr);
    HRESULT hr = S_OK;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kChunk]);
    if (!buffer)
        return E_OUTOFMEMORY;
    int copied = 0;
    while (copied < length) {
        const int want = length - copied < static_cast<int>(kChunk) ? length - copied : static_cast<int>(kChunk);
        const int got = from->Read(buffer.get(), 1, want);
        // The document's bytes end before their length: what reached the
        // target is not the document.
        if (got <= 0 || got > want)
            return STG_E_READFAULT;
        ULONG written = 0;
        hr = stm->Write(buffer.get(), static_cast<ULONG>(got), &written);
        if (FAILED(hr))
            return hr;
        if (written != static_cast<ULONG>(got))
            return E_FAIL;
        copied += got;
    }
    // A longer old stream would keep a tail of the previous document.
    ULARGE_INTEGER size;
    size.QuadPart = static_cast<ULONGLONG>(copied);
    stm->SetSize(size);
    return S_OK;
}

HRESULT DocumentEngine::SaveToIStream(IStream* stm)
{
    if (!stm)
        return E_INVALIDARG;
    if (busy_)
        return E_FAIL;
    int pages = GetPageCount();
    if (pages == 0)
        return S_OK;

    busy_ = 1;
    HRESULT hr = S_OK;
    TempFile temp;
    std::unique_ptr<MemoryStream> memory;
    ByteStream* stream = nullptr;
    if (pages >= kTempSavePages) {
        stream = temp.Open();
        if (stream && FAILED(SaveToStream(stream, nullptr))) {
            temp.Drop();
            stream = nullptr;
        }
    }
    if (!stream) {
        memory.reset(new (std::nothrow) MemoryStream());
        if (!memory || FAILED(SaveToStream(memory.get(), nullptr)))
            hr = E_OUTOFMEMORY;
        else
            stream = memory.get();
    }
    if (stream)
        hr = CopyByteStreamToIStream(stream, stm);
    busy_ = 0;
    return hr;
}

HRESULT DocumentEngine::LoadFromIStream(IStream* stm)
{
    if (!stm)
        return E_INVALIDARG;
    STATSTG stat = {};
    HRESULT statResult = stm->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(statResult))
        return statResult;
    // Sizes that do not fit a 32-bit signed length cannot be buffered.
    if (stat.cbSize.QuadPart >= 0x80000000ULL)
        return E_OUTOFMEMORY;
    ULONG length = stat.cbSize.LowPart;
    if (length == 0)
        return S_OK;

    TempFile temp;
    std::unique_ptr<MemoryStream> memory;
    ByteStream* stream = nullptr;
    if (stat.cbSize.QuadPart < kTempLoadBytes) {
        memory.reset(new (std::nothrow) MemoryStream());
        stream = memory.get();
    } else {
        stream = temp.Open();
    }
    if (!stream)
        return E_OUTOFMEMORY;

    // A stream that cannot seek is read from where it stands.
    LARGE_INTEGER zero = {};
    stm->Seek(zero, STREAM_SEEK_SET, nullptr);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kChunk]);
    if (!buffer)
        return E_OUTOFMEMORY;
    ULONG total = 0;
    while (total < length) {
        const ULONG want = length - total < kChunk ? length - total : kChunk;
        ULONG got = 0;
        HRESULT hr = stm->Read(buffer.get(), want, &got);
        if (FAILED(hr))
            return hr;
        // An early end: the stream holds less than it said, and a document
        // cut short is not loaded.
        if (got == 0 || got > want)
            return STG_E_READFAULT;
        if (stream->Write(buffer.get(), 1, static_cast<int>(got)) != static_cast<int>(got))
            return E_FAIL;
        total += got;
    }

    stream->Seek(0, SEEK_SET);
    HRESULT hr = LoadFromStream(stream, nullptr);
    if (SUCCEEDED(hr))
        dirty_ = 0;
    return hr;
}

HRESULT DocumentEngine::LoadFromFile(const WCHAR* path, DWORD mode)
{
    if (!path || !PathExists(path))
        return STG_E_FILENOTFOUND;
    const char* fmode = (mode & 0xF) == STGM_READWRITE ? "r+b" : "rb";
    FILE* file = OpenFileByPath(path, fmode);
    if (!file)
        return STG_E_ACCESSDENIED;
    // Keep a copy: the caller may pass our own current-file string.
    std::u16string loaded(path);
    HRESULT hr;
    {
        FileStream stream(file);
        hr = LoadFromStream(&stream, loaded.c_str());
    }
    fclose(file);
    if (SUCCEEDED(hr)) {
        dirty_ = 0;
        SetCurrentFile(loaded.c_str());
    }
    return hr;
}

// The engine writes into a temporary file beside the target, which replaces
// the target only when the whole document was written: a failing save leaves
// the old file as it was.
HRESULT DocumentEngine::SaveToFile(const WCHAR* path, BOOL remember)
{
    if (!path)
        path = GetCurrentFile();
    if (!path || !*path)
        return E_INVALIDARG;
    if (busy_)
        return E_FAIL;

    std::u16string target(path);
    bool isCurrent = hasCurrentFile_ && (path == currentFile_.c_str() ||
                                         SamePathIgnoringCase(path, currentFile_.c_str()));
    bool clearDirty = isCurrent || remember;
    bool becomesCurrent = !isCurrent && remember;

    DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        return STG_E_ACCESSDENIED;

    std::u16string folder = FolderOfPath(target.c_str());
    if (folder.empty())
        folder = u".\\";
    WCHAR tempName[MAX_PATH] = {};
    if (!GetTempFileNameW(folder.c_str(), u"~zs", 0, tempName))
        return STG_E_ACCESSDENIED;

    busy_ = 1;
    HRESULT hr;
    FILE* file = OpenFileByPath(tempName, "w+b");
    if (!file) {
        hr = STG_E_ACCESSDENIED;
    } else {
        {
            FileStream stream(file);
            hr = SaveToStream(&stream, target.c_str());
        }
        if (fflush(file) != 0 && SUCCEEDED(hr))
            hr = STG_E_WRITEFAULT;
        if (fclose(file) != 0 && SUCCEEDED(hr))
            hr = STG_E_WRITEFAULT;
        if (SUCCEEDED(hr) && !MoveFileExW(tempName, target.c_str(), MOVEFILE_REPLACE_EXISTING))
            hr = STG_E_ACCESSDENIED;
    }
    RemoveFile(tempName);
    busy_ = 0;

    if (SUCCEEDED(hr)) {
        if (becomesCurrent)
            SetCurrentFile(target.c_str());
        if (clearDirty)
            dirty_ = 0;
    }
    return hr;
}

HRESULT DocumentEngine::GetCurFile(WCHAR** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (hasCurrentFile_) {
        size_t bytes = (currentFile_.size() + 1) * sizeof(WCHAR);
        auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
        if (!copy)
            return E_OUTOFMEMORY;
        ZeroMemory(copy, bytes);
        memcpy(copy, currentFile_.c_str(), currentFile_.size() * sizeof(WCHAR));
        *out = copy;
        return S_OK;
    }
    WCHAR* filter = nullptr;
    int byteLength = 0;
    if (!GetFilterForClass(classId_, &filter, &byteLength) || !filter)
        return E_FAIL;
    if (byteLength <= 0 || !filter[0]) {
        delete[] filter;
        return E_FAIL;
    }
    // The filter list ends with two NULs after byteLength bytes.
    size_t bytes = static_cast<size_t>(byteLength) + 2 * sizeof(WCHAR);
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
    if (!copy) {
        delete[] filter;
        return E_OUTOFMEMORY;
    }
    ZeroMemory(copy, bytes);
    memcpy(copy, filter, static_cast<size_t>(byteLength));
    delete[] filter;
    *out = copy;
    return S_FALSE;
}

HRESULT DocumentEngine::OpenWithDialog()
{
    WCHAR* filter = nullptr;
    int byteLength = 0;
    GetFilterForClass(classId_, &filter, &byteLength);
    std::u16string path = ShowFileDialog(false, GetOwnerWindow(), OFN_EXPLORER | OFN_FILEMUSTEXIST, nullptr,
                                         nullptr, filter, nullptr);
    delete[] filter;
    if (path.empty())
        return S_OK;
    HRESULT hr = LoadFromFile(path.c_str(), 0);
    if (SUCCEEDED(hr))
        RefreshView();
    return hr;
}

HRESULT DocumentEngine::SaveWithDialog()
{
    WCHAR* filter = nullptr;
    int byteLength = 0;
    GetFilterForClass(classId_, &filter, &byteLength);
    std::u16string initial = hasCurrentFile_ ? FileNameOfPath(currentFile_.c_str()) : std::u16string();
    std::u16string path =
        ShowFileDialog(true, GetOwnerWindow(), OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY,
                       initial.empty() ? nullptr : initial.c_str(), nullptr, filter, nullptr);
    delete[] filter;
    if (path.empty())
        return S_OK;
    return SaveToFile(path.c_str(), TRUE);
}
