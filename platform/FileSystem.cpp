#include "platform/FileSystem.h"

#include <cstring>

FILE* OpenFileByPath(const WCHAR* path, const char* mode)
{
    if (!path || !*path || !mode)
        return nullptr;
    // A folder opens as a stream under the host C runtime; it is no file.
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return nullptr;
    // The C runtime under us takes host paths; let the loader translate the
    // Windows path (drive letters, backslashes) first.
    char* hostPath = wine_get_unix_file_name(path);
    if (!hostPath)
        return nullptr;
    FILE* file = fopen(hostPath, mode);
    HeapFree(GetProcessHeap(), 0, hostPath);
    return file;
}

bool PathExists(const WCHAR* path)
{
    return path && *path && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

bool RemoveFile(const WCHAR* path)
{
    if (!path || !*path)
        return false;
    return DeleteFileW(path) || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES;
}

std::u16string FolderOfPath(const WCHAR* path)
{
    if (!path)
        return std::u16string();
    std::u16string p(path);
    size_t slash = p.find_last_of(u"\\/");
    if (slash == std::u16string::npos)
        return std::u16string();
    return p.substr(0, slash + 1);
}

std::u16string FileNameOfPath(const WCHAR* path)
{
    if (!path)
        return std::u16string();
    std::u16string p(path);
    size_t slash = p.find_last_of(u'\\');
    return slash == std::u16string::npos ? p : p.substr(slash + 1);
}

bool SamePathIgnoringCase(const WCHAR* a, const WCHAR* b)
{
    if (!a || !b)
        return false;
    return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}
