// The common open and save dialogs.
#pragma once

#include <windows.h>

#include <string>

// Shows the open (save == false) or save dialog.  filter is the double-NUL
// list form; initialName, title and defaultExtension may be null.  Returns
// the chosen path, or an empty string when the user cancelled.
std::u16string ShowFileDialog(bool save, HWND parent, DWORD flags, const WCHAR* initialName,
                              const WCHAR* title, const WCHAR* filter, const WCHAR* defaultExtension);
