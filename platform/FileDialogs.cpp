/*
 * Wraps GetOpenFileNameW and GetSaveFileNameW around a MAX_PATH file buffer on the stack.
 * ShowFileDialog fills a minimal structure and returns a std::u16string; RunFileDialog copies
 * every field of a FileDialogRequest across, writes the final flags back into it and returns the
 * path as a PlatformString.
 */
#include "platform/FileDialogs.h"

#include <vector>

std::u16string ShowFileDialog(bool save, HWND parent, DWORD flags, const WCHAR* initialName,
                              const WCHAR* title, const WCHAR* filter, const WCHAR* defaultExtension)
{
    WCHAR file[MAX_PATH] = {};
    // lstrcpynW cuts a longer initial name to 259 characters plus the NUL.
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

namespace {

PlatformString RunFileDialog(bool save, FileDialogRequest& request)
{
    std::vector<WCHAR> filter;
    const WCHAR* filterList = request.filter;
    // The copy gets two NULs appended, so a list given without its terminator still ends properly;
    // with filterLength 0 the caller's pointer is used as it is.
    if (request.filter && request.filterLength > 0) {
        filter.assign(request.filter, request.filter + request.filterLength);
        filter.push_back(0);
        filter.push_back(0);
        filterList = filter.data();
    }
    WCHAR file[MAX_PATH] = {};
    if (request.initialName)
        lstrcpynW(file, request.initialName, MAX_PATH);

    OPENFILENAMEW ofn = {};
    // The size without the places bar.
    ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
    ofn.hwndOwner = request.owner;
    ofn.hInstance = request.templateInstance;
    ofn.lpstrFilter = filterList;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrTitle = request.title;
    ofn.lpstrDefExt = request.defaultExtension;
    ofn.Flags = request.flags;
    ofn.lpfnHook = request.hook;
    ofn.lpTemplateName = request.templateName;
    ofn.lCustData = request.customData;
    BOOL ok = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    // Written back before the result is checked, so the caller sees the flags even after a cancel.
    request.flags = ofn.Flags;
    if (!ok)
        return PlatformString();
    // Forces a terminator into the last slot before the text is duplicated.
    file[MAX_PATH - 1] = 0;
    return DuplicateText(file);
}

} // namespace

PlatformString OpenFileDialog(FileDialogRequest& request) { return RunFileDialog(false, request); }
PlatformString SaveFileDialog(FileDialogRequest& request) { return RunFileDialog(true, request); }
