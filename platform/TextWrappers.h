// Text-taking platform calls that return or build strings: window and item
// texts, the module's string table, menu item texts, list-view, list-box and
// tree-view inserts and message boxes.  The layer runs on the NT family only
// and calls the UTF-16 entry points directly; calls that need no conversion
// or allocation are made by the callers themselves.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "platform/PlatformText.h"

PlatformString GetWindowTextString(HWND window);
PlatformString GetDialogItemTextString(HWND dialog, int id);

// String `id` of a module's string table (at most 1024 characters); null
// when it is missing.
PlatformString LoadModuleString(HINSTANCE module, UINT id);
// The same with every "|" turned into NUL (file filters), and its length in
// characters; null when missing.
PlatformString LoadModuleFilterString(HINSTANCE module, UINT id, int* length);

// The text of a menu item by position, at most maxLength characters; null
// when the item does not exist.
PlatformString GetMenuItemTextByPosition(HMENU menu, UINT position, int maxLength);
// Inserts a text item or pop-up (MF_POPUP in flags, idOrPopup the menu) by
// position.
BOOL InsertMenuTextByPosition(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, const WCHAR* text);

int ListViewInsertColumn(HWND list, int index, const WCHAR* text, int width);
int ListViewInsertItem(HWND list, int index, const WCHAR* text, LPARAM data, int image = -1);
BOOL ListViewSetItemText(HWND list, int item, int subItem, const WCHAR* text);
HTREEITEM TreeViewInsertItem(HWND tree, HTREEITEM parent, HTREEITEM after, const WCHAR* text, LPARAM data);

// A message box owned by `owner`, or by the foreground window when there is none.
int PlatformMessageBox(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type);
// The same with the text and caption taken from the resource library's strings.
int CommonMessageBox(HWND owner, UINT textNumber, UINT captionNumber, UINT type);
