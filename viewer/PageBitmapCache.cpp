/*
 * Implements the cache as a list searched by page index, oldest entry at the front. Each stored
 * bitmap is owned by the cache until removal, eviction, Clear or rejection deletes it.
 */
#include "viewer/PageBitmapCache.h"

long long PageBitmapCache::CostOf(HBITMAP bitmap)
{
    BITMAP info = {};
    if (!bitmap || !GetObjectW(bitmap, sizeof(info), &info))
        return 0;
    // For example, a 32-bit page of 800 by 600 pixels costs 32 x 800 x 600 = 15,360,000.
    return static_cast<long long>(info.bmBitsPixel) * info.bmWidth * info.bmHeight;
}

HBITMAP PageBitmapCache::Find(int page, SIZE* size, int* rotation) const
{
    for (const Entry& e : entries_) {
        if (e.page == page) {
            if (size)
                *size = e.size;
            if (rotation)
                *rotation = e.rotation;
            return e.bitmap;
        }
    }
    return nullptr;
}

bool PageBitmapCache::Store(int page, HBITMAP bitmap, int rotation)
{
    if (!bitmap)
        return false;
    // Drops the page's older entry first, so its cost does not push other pages out.
    Remove(page);
    long long cost = CostOf(bitmap);
    // Once Store returns false here, the caller's handle is already deleted.
    if (cost > capacity_) {
        DeleteObject(bitmap);
        return false;
    }
    // Evicts from the front, oldest first, until the new cost fits.
    while (!entries_.empty() && used_ + cost > capacity_) {
        used_ -= entries_.front().cost;
        DeleteObject(entries_.front().bitmap);
        entries_.pop_front();
    }
    BITMAP info = {};
    GetObjectW(bitmap, sizeof(info), &info);
    entries_.push_back(Entry{page, bitmap, rotation, {info.bmWidth, info.bmHeight}, cost});
    used_ += cost;
    return true;
}

void PageBitmapCache::Remove(int page)
{
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->page == page) {
            used_ -= it->cost;
            DeleteObject(it->bitmap);
            entries_.erase(it);
            return;
        }
    }
}

void PageBitmapCache::Clear()
{
    for (Entry& e : entries_)
        DeleteObject(e.bitmap);
    entries_.clear();
    used_ = 0;
}
