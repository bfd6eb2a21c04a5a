// A ZELF document in memory: the 12-byte file header (the UTF-16LE magic
// "ZELF" and the version 1) and one ordered record list per record type.
// The page list defines the page order.  The reader, the writer and the new
// document are plain byte work with no Windows header; merging files and
// importing images (AppendFile) lives in ZelfImport.cpp on the image layer.
//
// Threads: the window thread changes the document (Read, CreateEmpty,
// AppendFile, Clear); the page-drawing thread reaches pages through
// WithPage, which holds the document's lock for reading while it runs, so
// no page is destroyed or moved under a drawing.  A change waits for the
// drawings in progress.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "engines/zelf/ZelfRecords.h"

class ByteStream;

// A growable array of owned records.  It starts with room for 16 and grows
// to four times its capacity when full; each record learns its position.
class ZelfRecordList {
public:
    static constexpr size_t kInitialCapacity = 16;
    static constexpr size_t kGrowthFactor = 4;

    ZelfRecordList();
    // Appends and sets the record's position; false (the record is
    // destroyed) when the list cannot grow.
    bool Append(std::unique_ptr<ZelfRecord> record);
    size_t Count() const { return records_.size(); }
    size_t Capacity() const { return records_.capacity(); }
    ZelfRecord* At(size_t index) const { return index < records_.size() ? records_[index].get() : nullptr; }
    // Hands every record over and leaves the list empty.
    std::vector<std::unique_ptr<ZelfRecord>> TakeAll();
    // Makes room for `extra` more records at once, so that the next `extra`
    // appends cannot fail; false (the list unchanged) without memory.
    bool ReserveMore(size_t extra);

private:
    std::vector<std::unique_ptr<ZelfRecord>> records_;
};

// A lock shared by readers and taken alone by writers, where a waiting
// writer holds new readers back: a drawing thread that draws page after page
// cannot keep the window thread out.  Not recursive.
class ZelfDocumentLock {
public:
    void lock();
    void unlock();
    void lock_shared();
    void unlock_shared();
    // True while a writer waits for the readers in progress.
    bool WriterWaiting();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int readers_ = 0;
    int waitingWriters_ = 0;
    bool writer_ = false;
};

class ZelfDocument {
public:
    // Last-error numbers (Win32 error numbers).
    static constexpr int kErrorOutOfMemory = 14;
    static constexpr int kErrorInvalidPassword = 86;
    static constexpr int kErrorBadArguments = 160;

    static constexpr size_t kHeaderSize = 12;

    ZelfDocument();
    ~ZelfDocument();
    ZelfDocument(const ZelfDocument&) = delete;
    ZelfDocument& operator=(const ZelfDocument&) = delete;

    // Clears the document and makes a new one: magic "ZELF", version 1, an
    // empty Head, a Password record of 40 zero bytes and an empty End.
    bool CreateEmpty();
    // Replaces the content from the stream, reading from offset 0.
    // `password` is the password's code-page bytes (null or "" when none is
    // known).  On failure the document is left empty: no record read before
    // the failing one (a wrong password, a damaged record) stays.
    bool Read(ByteStream* stream, const char* password);
    // Writes the whole document from the stream's current position, the
    // records grouped by type in the order 1-7, 256.
    bool Write(ByteStream* stream);
    int PageCount() const;
    // The page at that position, or null.  The pointer is valid until the
    // document changes; other threads use WithPage.
    ZelfPageRecord* GetPage(int index) const;
    // Merges a ZELF file (".zelf", any letter case) or imports an image file
    // as pages; `path` is a Windows path.  All or nothing: on failure the
    // document is exactly as it was.
    bool AppendFile(const char16_t* path, const char* password);
    int LastError() const { return lastError_; }
    void SetLastError(int error) { lastError_ = error; }

    // Calls f(const ZelfPageRecord&) for the page while holding the
    // document's read lock; false (f not called) for an index outside the
    // document.
    template <typename F>
    bool WithPage(int index, F f) const
    {
        std::shared_lock<ZelfDocumentLock> lock(mutex_);
        const ZelfPageRecord* page = PageLocked(index);
        if (!page)
            return false;
        f(*page);
        return true;
    }

    // --- the pieces, for the engine, the tool and the tests -----------------
    // Destroys every record, drops every list and zeroes the header.
    void Clear();
    const uint8_t* Magic() const { return magic_; }
    int32_t Version() const { return version_; }
    // The list of a record type, or null when it does not exist.
    const ZelfRecordList* List(uint32_t type) const;
    // Appends to the list of the record's type, creating it; false when the
    // type is unknown or the list cannot grow (the record is destroyed).
    bool AppendRecord(std::unique_ptr<ZelfRecord> record);
    // The first Password record, or null.
    const ZelfPasswordRecord* PasswordRecord() const;
    // True when the eight bytes are "ZELF" in UTF-16LE, in any letter case.
    static bool IsZelfMagic(const uint8_t* bytes);
    // True while a change waits for the drawings in progress.
    bool ChangeWaiting() const { return mutex_.WriterWaiting(); }

private:
    static int ListIndex(uint32_t type);
    const ZelfPageRecord* PageLocked(int index) const;
    bool AppendLocked(std::unique_ptr<ZelfRecord> record);
    void SetNewHeader();
    bool ReadRecords(ByteStream* stream, const char* password);
    // Adds one page made by import (size = 12 + data length) to `staged`.
    static bool StageImportedPage(int32_t kind, std::vector<uint8_t> data,
                                  std::vector<std::unique_ptr<ZelfRecord>>& staged);
    // Moves the page and block records of a merged document, type by type,
    // to `staged`.
    static bool StageContentOf(ZelfDocument& other, std::vector<std::unique_ptr<ZelfRecord>>& staged);
    // Appends every staged record to the end of its type's list, or none:
    // room is made in every list before the first record moves.
    bool AppendAll(std::vector<std::unique_ptr<ZelfRecord>>& staged);

    mutable ZelfDocumentLock mutex_; // guards the lists (not the header)
    uint8_t magic_[8] = {};
    int32_t version_ = 0;
    std::unique_ptr<ZelfRecordList> lists_[8];
    int lastError_ = 0;
};
