// The common open and save dialogs.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include <string>

#include "platform/PlatformText.h"

// Shows the open (save == false) or save dialog.  filter is the double-NUL
// list form; initialName, title and defaultExtension may be null.  Returns
// the chosen path, or an empty string when the user cancelled.
std::u16string ShowFileDialog(bool save, HWND parent, DWORD flags, const WCHAR* initialName,
                              const WCHAR* title, const WCHAR* filter, const WCHAR* defaultExtension);

// The full form of the two dialogs.  The filter is NUL-separated; with a
// positive filterLength (characters) it is copied and given its final double
// NUL, so a list without one is safe.  The file buffer holds 260 characters
// and starts with initialName; the filter index is 1.  flags go in and come
// back as the dialog left them.  A hook, an extra template (from
// templateInstance, a module or data-file handle) and custom data are passed
// through for dialogs that add controls.
struct FileDialogRequest {
    HWND owner = nullptr;
    const WCHAR* filter = nullptr;
    int filterLength = 0;
    const WCHAR* initialName = nullptr;
    const WCHAR* title = nullptr;
    const WCHAR* defaultExtension = nullptr;
    DWORD flags = 0;
    LPOFNHOOKPROC hook = nullptr;
    HINSTANCE templateInstance = nullptr;
    const WCHAR* templateName = nullptr;
    LPARAM customData = 0;
};

// The chosen path, or null when the user cancelled or the call failed.
PlatformString OpenFileDialog(FileDialogRequest& request);
PlatformString SaveFileDialog(FileDialogRequest& request);
