// Whole-page bitmaps kept between paints, one per page index, oldest first,
// bounded by a cost capacity (bits per pixel x width x height summed over
// the entries).  Used on the window thread only.
#pragma once

#include <windows.h>

#include <list>

class PageBitmapCache {
public:
    static constexpr long long kDefaultCapacity = 0x19000000;

    explicit PageBitmapCache(long long capacity = kDefaultCapacity) : capacity_(capacity) {}
    ~PageBitmapCache() { Clear(); }
    PageBitmapCache(const PageBitmapCache&) = delete;
    PageBitmapCache& operator=(const PageBitmapCache&) = delete;

    // The page's bitmap (still owned by the cache) with the size and view
    // rotation it was rendered at, or null.  A hit keeps the entry's place.
    HBITMAP Find(int page, SIZE* size, int* rotation) const;
    // Takes the bitmap as the page's newest entry, replacing an older one and
    // evicting the oldest entries while the capacity would be exceeded.  A
    // bitmap that alone costs more than the capacity is deleted and not kept.
    bool Store(int page, HBITMAP bitmap, int rotation);
    void Remove(int page);
    void Clear();

    long long Used() const { return used_; }
    long long Capacity() const { return capacity_; }
    size_t Count() const { return entries_.size(); }
    static long long CostOf(HBITMAP bitmap);

private:
    struct Entry {
        int page;
        HBITMAP bitmap;
        int rotation;
        SIZE size;
        long long cost;
    };
    std::list<Entry> entries_; // oldest first
    long long capacity_;
    long long used_ = 0;
};
