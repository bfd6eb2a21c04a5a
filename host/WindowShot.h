// Pictures of a window as it is on screen: the whole window with its
// caption, menu bar and client area, saved as a PNG file.
#pragma once

#include <windows.h>

#include <string>

// Writes the window's picture to `path` (a Windows path).  False when the
// window cannot be read or the file cannot be written.
bool SaveWindowPng(HWND window, const std::u16string& path, SIZE* size = nullptr);
