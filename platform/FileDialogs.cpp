#include "platform/FileDialogs.h"

#include <commdlg.h>

std::u16string ShowFileDialog(bool save, HWND parent, DWORD flags, const WCHAR* initialName,
                              const WCHAR* title, const WCHAR* filter, const WCHAR* defaultExtension)
{
    WCHAR file[MAX_PATH] = {};
    if (initialName)
        lstrcpynW(file, initialName, MAX_PATH);
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = parent;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrTitle = title;
    ofn.lpstrDefExt = defaultExtension;
    ofn.Flags = flags;
    BOOL ok = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    if (!ok)
        return std::u16string();
    return std::u16string(file);
}
