/*
 * Implements the layer's text helpers on one private heap. PrivateHeap creates the heap lazily,
 * and PlatformAlloc and PlatformFree go through it. PlatformString owns a NUL-terminated block
 * from that heap; DuplicateText, TextFromCodePage and FormatText all return values built with
 * Allocate. The remaining helpers work on caller buffers and standard strings.
 */
#include "platform/PlatformText.h"

#include <cstring>

namespace {

HANDLE g_heap = nullptr;

HANDLE PrivateHeap()
{
    if (!g_heap) {
        HANDLE heap = HeapCreate(0, 1024, 0);
        // Two threads may each create a heap. The compare-exchange keeps whichever was stored
        // first, and the other thread destroys its own.
        if (heap && InterlockedCompareExchangePointer(&g_heap, heap, nullptr) != nullptr)
            HeapDestroy(heap);
    }
    return g_heap;
}

} // namespace

void* PlatformAlloc(size_t bytes)
{
    HANDLE heap = PrivateHeap();
    if (!heap)
        return nullptr;
    // A zero-byte request still gets a one-byte block, so a non-null pointer means success.
    return HeapAlloc(heap, HEAP_ZERO_MEMORY, bytes ? bytes : 1);
}

void PlatformFree(void* block)
{
    // A null heap means no allocation ever succeeded, so no block can belong to it.
    if (block && g_heap)
        HeapFree(g_heap, 0, block);
}

PlatformString& PlatformString::operator=(PlatformString&& other) noexcept
{
    if (this != &other) {
        PlatformFree(text_);
        text_ = other.text_;
        other.text_ = nullptr;
    }
    return *this;
}

PlatformString PlatformString::Allocate(size_t chars)
{
    // Rejects counts whose byte size, (chars + 1) * 2, would overflow size_t.
    if (chars >= (SIZE_MAX / sizeof(WCHAR)) - 1)
        return PlatformString();
    // The extra character is the terminator, already zero because the heap zero-fills blocks.
    return PlatformString(static_cast<WCHAR*>(PlatformAlloc((chars + 1) * sizeof(WCHAR))));
}

size_t PlatformString::length() const
{
    size_t n = 0;
    if (text_)
        while (text_[n])
            ++n;
    return n;
}

PlatformString DuplicateText(const WCHAR* text, size_t length)
{
    if (!text)
        return PlatformString();
    PlatformString copy = PlatformString::Allocate(length);
    if (copy)
        memcpy(copy.data(), text, length * sizeof(WCHAR));
    return copy;
}

PlatformString DuplicateText(const WCHAR* text)
{
    if (!text)
        return PlatformString();
    size_t n = 0;
    while (text[n])
        ++n;
    return DuplicateText(text, n);
}

PlatformString TextFromCodePage(const char* text, int length, UINT codePage)
{
    if (!text || !IsValidCodePage(codePage))
        return PlatformString();
    if (length < 0)
        length = static_cast<int>(strlen(text));
    // An empty input gives an allocated empty text rather than null, so callers can tell it apart
    // from a failure.
    if (length == 0)
        return PlatformString::Allocate(0);
    int chars = MultiByteToWideChar(codePage, 0, text, length, nullptr, 0);
    if (chars <= 0)
        return PlatformString();
    PlatformString out = PlatformString::Allocate(static_cast<size_t>(chars));
    if (!out || MultiByteToWideChar(codePage, 0, text, length, out.data(), chars) != chars)
        return PlatformString();
    return out;
}

bool TextToCodePage(const WCHAR* text, int length, UINT codePage, std::string& out)
{
    out.clear();
    if (!text || !IsValidCodePage(codePage))
        return false;
    if (length < 0)
        length = lstrlenW(text);
    if (length == 0)
        return true;
    int bytes = WideCharToMultiByte(codePage, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return false;
    out.resize(static_cast<size_t>(bytes));
    if (WideCharToMultiByte(codePage, 0, text, length, &out[0], bytes, nullptr, nullptr) != bytes) {
        out.clear();
        return false;
    }
    return true;
}

size_t BoundedAppend(WCHAR* dest, size_t destBytes, const WCHAR* src)
{
    size_t capacity = destBytes / sizeof(WCHAR);
    if (!dest || capacity == 0)
        return 0;
    size_t n = 0;
    while (n < capacity && dest[n])
        ++n;
    if (n == capacity) {
        // Not terminated within its size: cut it at the last slot.
        dest[capacity - 1] = 0;
        return capacity - 1;
    }
    if (src)
        while (*src && n + 1 < capacity)
            dest[n++] = *src++;
    dest[n] = 0;
    return n;
}

int CompareTextIgnoreCase(const WCHAR* a, const WCHAR* b)
{
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    int r = CompareStringW(GetThreadLocale(), NORM_IGNORECASE | SORT_STRINGSORT, a, -1, b, -1);
    // CompareStringW returns 0 on failure, and lstrcmpiW then decides. Otherwise its results 1, 2
    // and 3 map to -1, 0 and 1.
    if (r == 0)
        return lstrcmpiW(a, b);
    return r - CSTR_EQUAL;
}

PlatformString WINAPIV FormatText(const WCHAR* format, ...)
{
    if (!format)
        return PlatformString();
    WCHAR buffer[1025] = {};
    __ms_va_list args;
    __ms_va_start(args, format);
    int n = wvsprintfW(buffer, format, args);
    __ms_va_end(args);
    if (n < 0)
        return PlatformString();
    // The copy takes the character count wvsprintfW returned instead of searching for the
    // terminator.
    return DuplicateText(buffer, static_cast<size_t>(n));
}
