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

// Who shows the message boxes of the layers that cannot see the seal
// dialogs (the signing layer's certificate messages, the package reader's):
// a function with the arguments and the answer of the system message box.
// Without one, the system message box shows them.
//
// Rule: the presenter is set by the product's start-up (process attach,
// before any document object exists) and then only read, by whichever
// thread shows a message; a presenter shows the box on the thread that
// calls it, or hands it to the thread its owner window belongs to, and must
// not block on a thread that may be waiting for the caller.
using MessagePresenter = int (*)(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type);
void SetMessagePresenter(MessagePresenter presenter);
MessagePresenter CurrentMessagePresenter();

// A message box owned by `owner`, or by the foreground window when there is
// none, shown by the installed presenter.
int PlatformMessageBox(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type);
// The same with the text and caption taken from the resource library's strings.
int CommonMessageBox(HWND owner, UINT textNumber, UINT captionNumber, UINT type);
