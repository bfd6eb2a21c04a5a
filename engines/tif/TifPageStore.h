// The pages of one loaded TIF document: where each page's directory lies
// and what it tells (read once at load), the bytes of the file kept for
// later decodes, and a bounded cache of decoded pages.
//
// Threads: a store is shared by the window thread (metrics, save) and the
// drawing thread (DrawPage) through a shared_ptr; a reload makes a new
// store and the old one goes with its last holder.  The frame list never
// changes after construction.  lock_ guards the cache (entries, LRU order,
// byte count), the damaged and reduced marks and the counters.
// decodeLock_ serialises decodes, which share the source (its one read
// position, and the source itself, which a decode may replace by a copy in
// memory); it is taken before lock_, never while holding it.  A decoded
// page is handed out as shared_ptr<const RasterImage>: eviction only drops
// the cache's reference, so a page being drawn is never freed under the
// drawer, and no page is ever changed after it was decoded.
//
// Bilevel pages (a fax's) are not kept in the cache: one decodes in less
// time than it takes to find fresh memory for it, so only the last one
// decoded is kept (transient_, under lock_), and the memory of each goes
// back, when its last holder drops it, to a few blocks (BlockPool, its own
// lock, taken last) that the next decodes fill again.
//
// The read-ahead thread (ReadAhead) is the store's own, started by the
// first request: it decodes through Page like any caller, so the locks
// above order it with the others.  It reaches the store only through a
// weak reference taken for each request and never keeps it between
// requests; the store's destructor tells it to end, and it also ends after
// a few idle seconds.  Its request, its stop mark and whether it runs are
// in ReadAheadState under that state's own lock (never held while taking
// the store's locks); the thread and the store each hold that state.  The
// thread holds a reference on the module whose code it runs, released as
// it exits.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

#include "engines/image/TifCodec.h"

class ByteStream;
class RasterImage;

// The bytes of a TIF file for decodes after its load: the named file,
// opened again for each decode (so that a save may replace it meanwhile;
// a small one is read into memory once a second page is decoded, see
// TifPageStore), or a copy of the stream (in memory, or for large streams
// in a temporary file of our own that is deleted with it).  One reader at
// a time.
class TifSource {
public:
    enum class Status { Ready, Changed, Missing };
    virtual ~TifSource();
    // A stream over the whole file, positioned at 0, until Close (an Open
    // before that goes on with the same stream).  A named file that is no
    // longer the one loaded (another file under its name, or other length
    // or times) answers Changed and no stream; Accept then takes the file as
    // it is now for the next Open.
    virtual ByteStream* Open(Status& status) = 0;
    virtual void Close() {}
    virtual void Accept() {}
    // True for a named file read where it lies (not a copy).
    virtual bool IsNamedFile() const { return false; }

    // The TIF at the stream's position; `path` names the file the stream
    // reads, when known.  Null, with `error`, when nothing could be kept.
    static std::unique_ptr<TifSource> Keep(ByteStream* stream, const WCHAR* path, std::string& error);
};

class TifPageStore : public std::enable_shared_from_this<TifPageStore> {
public:
    static constexpr uint64_t kDefaultCacheBytes = 128ull * 1024 * 1024;

    TifPageStore(std::unique_ptr<TifSource> source, std::vector<TifFrameInfo> frames, uint64_t cacheBytes,
                 uint64_t pageLimit);
    ~TifPageStore();
    TifPageStore(const TifPageStore&) = delete;
    TifPageStore& operator=(const TifPageStore&) = delete;

    int Count() const { return static_cast<int>(frames_.size()); }
    // Null for a bad index.
    const TifFrameInfo* Frame(int page) const;
    // Unreadable at load or found damaged by a decode.
    bool IsDamaged(int page) const;
    // Why the first damaged page failed ("" when none).
    std::string FirstError() const;

    // The decoded page, from the cache or decoded now (and cached); null
    // for a bad index or a damaged page.  A failing decode marks the page
    // damaged.
    std::shared_ptr<const RasterImage> Page(int page);

    // Decodes the page on the read-ahead thread, for a drawing to come,
    // unless the cache holds it, it is damaged or out of range, or the cache
    // has no room for it beside one other page of its size.  A request not
    // yet started is replaced by the next, and dropped when any page is
    // decoded before it is started.  Only a store owned through a
    // shared_ptr reads ahead.
    void ReadAhead(int page);

    // From now on these pages are shown reduced to 8 bits with the
    // standard palette, as a save wrote them; their cached images go.
    void MarkReduced(const std::vector<int>& pages);
    bool IsReduced(int page) const;

    // Reduces a colour page as the save does; false when it stays as it is.
    static bool NeedsReduction(const RasterImage& image);

    uint64_t CacheBytes() const;
    void SetCacheBytes(uint64_t bytes);
    uint64_t BytesHeld() const;
    int PagesHeld() const;
    uint64_t Decodes() const;

private:
    struct ReadAheadState;
    class BlockPool;
    // Page, or for the read-ahead thread (`aheadAsOf`: the decode count when
    // the page was asked for) nothing when a decode came first.
    std::shared_ptr<const RasterImage> Fetch(int page, const uint64_t* aheadAsOf);
    // Whether the decoded page is kept in the cache (see above).
    bool Kept(size_t page) const { return frames_[page].bitsPerPixel != 1; }
    static DWORD WINAPI ReadAheadMain(void* parameter);

    struct Entry {
        int page;
        std::shared_ptr<const RasterImage> image;
        uint64_t bytes;
    };
    void EvictLocked(int keep);

    // Opens the source for a decode, taking a named file that was replaced
    // by one with the same pages (as a save over it writes) in its place.
    ByteStream* OpenSourceLocked(std::string& error);

    // Named files of at most this many bytes are read into memory at the
    // second decode (see OpenSourceLocked).
    static constexpr int kCopiedFileBytes = 16 * 1024 * 1024;
    std::unique_ptr<TifSource> source_; // under decodeLock_ once the store is made
    int namedFileOpens_ = 0;            // under decodeLock_
    const std::vector<TifFrameInfo> frames_;
    std::vector<uint64_t> offsets_; // where each directory lies now; under decodeLock_
    const uint64_t pageLimit_;

    std::mutex decodeLock_; // one decode at a time (see above)
    mutable std::mutex lock_;
    std::list<Entry> cache_;             // most recently used first
    std::vector<std::list<Entry>::iterator> where_; // per page; cache_.end() when not held
    std::vector<std::string> damaged_;   // per page: why it is damaged ("" when it is not)
    std::vector<bool> reduced_;
    uint64_t cacheBytes_;
    uint64_t held_ = 0;
    uint64_t decodes_ = 0;
    uint64_t generation_ = 0; // moves on with every MarkReduced

    int transientPage_ = -1; // the bilevel page decoded last, and its image; under lock_
    std::shared_ptr<const RasterImage> transient_;
    std::shared_ptr<BlockPool> blocks_; // shared with the images it lent memory to

    std::shared_ptr<ReadAheadState> readAhead_; // made with the store, shared with its thread
};
