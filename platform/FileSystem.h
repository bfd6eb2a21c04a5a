// File-system helpers that take Windows paths (UTF-16).
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

// Opens a file by its Windows path with an fopen mode; null on failure.
FILE* OpenFileByPath(const WCHAR* path, const char* mode);

// True when the path names an existing file or folder.
bool PathExists(const WCHAR* path);

// Deletes a file; true when it is gone afterwards.
bool RemoveFile(const WCHAR* path);

// The folder part of a path, ending in a backslash ("" when there is none).
std::u16string FolderOfPath(const WCHAR* path);

// The name after the last backslash.
std::u16string FileNameOfPath(const WCHAR* path);

// Case-insensitive comparison of two paths (ordinal, upper-cased).
bool SamePathIgnoringCase(const WCHAR* a, const WCHAR* b);
