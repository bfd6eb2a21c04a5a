// Text of the platform layer: strings owned by the layer's private heap and
// the small text operations every caller needs (duplicate, code-page
// conversion, bounded append, case-insensitive comparison, formatting).
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// The private heap: growable, created on the first allocation, alive until
// the process ends.  Blocks are zero-filled.  Null on failure.
void* PlatformAlloc(size_t bytes);
void PlatformFree(void* block);

// A NUL-terminated UTF-16 text in the private heap, or null.  Move-only; frees
// its text through the layer.
class PlatformString {
public:
    PlatformString() = default;
    explicit PlatformString(WCHAR* owned) : text_(owned) {}
    PlatformString(PlatformString&& other) noexcept : text_(other.text_) { other.text_ = nullptr; }
    PlatformString& operator=(PlatformString&& other) noexcept;
    PlatformString(const PlatformString&) = delete;
    PlatformString& operator=(const PlatformString&) = delete;
    ~PlatformString() { PlatformFree(text_); }

    // A zero-filled text of `chars` characters plus the terminator.
    static PlatformString Allocate(size_t chars);

    const WCHAR* get() const { return text_; }
    WCHAR* data() { return text_; }
    explicit operator bool() const { return text_ != nullptr; }
    size_t length() const;
    // The text as a standard string ("" for null).
    std::u16string str() const { return text_ ? std::u16string(text_) : std::u16string(); }
    WCHAR* release()
    {
        WCHAR* t = text_;
        text_ = nullptr;
        return t;
    }

private:
    WCHAR* text_ = nullptr;
};

PlatformString DuplicateText(const WCHAR* text);
PlatformString DuplicateText(const WCHAR* text, size_t length);

// Converts between UTF-16 and a code page; the code page must pass
// IsValidCodePage.  length -1 means NUL-terminated.  Null / false on failure.
PlatformString TextFromCodePage(const char* text, int length, UINT codePage);
bool TextToCodePage(const WCHAR* text, int length, UINT codePage, std::string& out);

// Appends src to the NUL-terminated text in dest, never writing past
// destBytes bytes and always leaving dest NUL-terminated.  Returns the new
// length in characters.
size_t BoundedAppend(WCHAR* dest, size_t destBytes, const WCHAR* src);

// Case-insensitive comparison in the thread locale (string sort): <0, 0, >0.
int CompareTextIgnoreCase(const WCHAR* a, const WCHAR* b);

// printf-style formatting (wsprintf rules) of at most 1023 characters (%d, %u, %x, %s with
// UTF-16 arguments, %c, widths and precisions).  Null on failure.
PlatformString WINAPIV FormatText(const WCHAR* format, ...);
