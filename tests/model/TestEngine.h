// An engine for the persistence tests: it reports a chosen page count,
// saves a chosen byte string (or fails half-way) and records what it was
// given.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "model/ByteStream.h"
#include "model/DocumentEngine.h"

// A DocumentEngine driven entirely through public fields: a test sets pages, content and the
// failure and acceptance flags before calling the code under test, then reads the counters and the
// recorded stream kinds, path, temp listing and loaded bytes afterwards.
class TestEngine : public DocumentEngine {
public:
    // The stream class an engine call received, as decided by KindOf; None also covers a null
    // stream and any other ByteStream class.
    enum class StreamKind { None, File, Memory };

    int pages = 1;
    std::vector<unsigned char> content;  // what SaveToStream writes
    bool failSaveHalfWay = false;        // write half of content, then fail
    bool acceptLoad = true;
    std::vector<unsigned char> loaded;   // what LoadFromStream read
    StreamKind lastSaveStream = StreamKind::None;
    StreamKind lastLoadStream = StreamKind::None;
    std::u16string lastSavePath;
    std::vector<std::u16string> tempFilesDuringSave;
    int saves = 0;
    int loads = 0;
    // Runs after saves is incremented but before the stream kind, path and temp folder are
    // recorded, so anything it changes shows up in those snapshots.
    std::function<void()> beforeSave;   // called at the start of every SaveToStream

    // Tells the stream classes apart with dynamic_cast, which yields null for a null pointer, so a
    // null stream maps to None.
    static StreamKind KindOf(ByteStream* s)
    {
        if (dynamic_cast<FileStream*>(s))
            return StreamKind::File;
        if (dynamic_cast<MemoryStream*>(s))
            return StreamKind::Memory;
        return StreamKind::None;
    }

    // Lists the entries of the temp folder, dropping "." and ".."; if the folder is missing or
    // cannot be searched, the list is empty rather than an error, and the order is whatever the
    // find calls return.
    static std::vector<std::u16string> TempFolderFiles()
    {
        std::vector<std::u16string> names;
        std::u16string folder = MakeTempPath(kTempFolderName, FALSE, nullptr, nullptr);
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((folder + u"\\*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            return names;
        do {
            std::u16string name(data.cFileName);
            if (name != u"." && name != u"..")
                names.push_back(name);
        } while (FindNextFileW(find, &data));
        FindClose(find);
        return names;
    }

    // Only content is emptied; the counters and recorded values carry over to the next document.
    void ResetDocument() override { content.clear(); }
    int GetPageCount() override { return pages; }
    OutlineItem* GetOutline() override { return PageListOutline(2); }
    HRESULT SaveToStream(ByteStream* stream, const WCHAR* path) override
    {
        // A null stream returns before the counter moves, so saves counts only calls that had a
        // stream.
        if (!stream)
            return E_INVALIDARG;
        ++saves;
        if (beforeSave)
            beforeSave();
        lastSaveStream = KindOf(stream);
        lastSavePath = path ? path : u"";
        // Taken while the save is in progress, so a test can see which temporary files existed
        // while the engine was writing.
        tempFilesDuringSave = TempFolderFiles();
        // When failing half-way the write is size / 2 rounded down: 5 bytes of content writes 2
        // bytes, and the call then returns E_FAIL even though those 2 were written.
        size_t n = failSaveHalfWay ? content.size() / 2 : content.size();
        // When n is 0 (empty content, or 1 byte with failSaveHalfWay), Write is skipped; a short
        // write returns E_FAIL at once.
        if (n && stream->Write(content.data(), 1, static_cast<int>(n)) != static_cast<int>(n))
            return E_FAIL;
        return failSaveHalfWay ? E_FAIL : S_OK;
    }
    HRESULT LoadFromStream(ByteStream* stream, const WCHAR*) override
    {
        if (!stream)
            return E_INVALIDARG;
        ++loads;
        lastLoadStream = KindOf(stream);
        // The bytes are stored in loaded before acceptLoad is checked, so a refused load still
        // records what the stream held.
        if (!ReadRemainingBytes(stream, loaded))
            return E_FAIL;
        return acceptLoad ? S_OK : E_FAIL;
    }
    BOOL IsVectorPage(int) override { return FALSE; }
    int GetPageWidth(int) override { return 0; }
    int GetPageHeight(int) override { return 0; }
    int GetPageDpi(int) override { return 0; }
    void DrawPage(HDC, BOOL, int, int, int, const RECT*, COLORREF, const RECT*, int) override {}
    HMENU GetMenu() override { return nullptr; }
    void IsMyType(ILockBytes*, VARIANT_BOOL* result) override
    {
        if (result)
            *result = VARIANT_FALSE;
    }
    void OnCommand(int, int, void*) override {}
    HRESULT ShowProperties() override { return S_OK; }
    // Allocates a new BSTR on each call; under the COM convention the caller frees it.
    BSTR GetApplicationName() override { return SysAllocString(u"TestApp"); }
    int GetCreatorCode() override { return MakeCreatorCode('T', 'E', 'S', 'T'); }
    int GetDocumentKind() override { return 0; }
    int GetPageRotation(int) override { return 0; }
    BOOL IsLoaded() override { return TRUE; }

    // Exposed for the password-prompt tests.
    using DocumentEngine::LoadAttempt;
    using DocumentEngine::LoadWithPasswordPrompts;
};
