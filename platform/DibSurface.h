// A memory device context, compatible with a reference context, with a
// 32-bit top-down device-independent bitmap selected into it: the surface the
// image layer blends through and the ZELF pages are drawn on.  Everything is
// released on destruction.
#pragma once

#include <windows.h>

#include <cstdint>

class DibSurface {
public:
    // Nothing is made for a width or height of 0 or less (Ok() is false).
    DibSurface(HDC reference, int width, int height)
    {
        if (width <= 0 || height <= 0)
            return;
        dc_ = CreateCompatibleDC(reference);
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        if (dc_)
            bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
        if (bitmap_)
            old_ = SelectObject(dc_, bitmap_);
    }
    ~DibSurface()
    {
        if (old_)
            SelectObject(dc_, old_);
        if (bitmap_)
            DeleteObject(bitmap_);
        if (dc_)
            DeleteDC(dc_);
    }
    DibSurface(const DibSurface&) = delete;
    DibSurface& operator=(const DibSurface&) = delete;

    bool Ok() const { return bits_ != nullptr; }
    HDC Dc() const { return dc_; }
    // The pixels, row after row from the top, 0x00RRGGBB (or premultiplied
    // BGRA) each.
    DWORD* Pixels() const { return static_cast<DWORD*>(bits_); }
    BYTE* Bytes() const { return static_cast<BYTE*>(bits_); }

private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    void* bits_ = nullptr;
};
