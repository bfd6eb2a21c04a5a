/*
 * Wraps the UTF-16 window, string-table, menu, list-view and tree-view calls so that texts come
 * back as PlatformString values and null text arguments become empty strings. Message boxes go
 * through one process-wide presenter pointer, which is set at start-up and read by any thread;
 * when none is set, the system message box is used.
 */
#include "platform/TextWrappers.h"

#include <atomic>

#include "platform/Platform.h"

PlatformString GetWindowTextString(HWND window)
{
    if (!window)
        return PlatformString();
    // A window with no text gives length 0 and an allocated empty string rather than null; only a
    // null handle, a negative length or a failed allocation gives null.
    int length = GetWindowTextLengthW(window);
    if (length < 0)
        return PlatformString();
    PlatformString text = PlatformString::Allocate(static_cast<size_t>(length));
    if (text && length > 0)
        GetWindowTextW(window, text.data(), length + 1);
    return text;
}

PlatformString GetDialogItemTextString(HWND dialog, int id)
{
    HWND item = GetDlgItem(dialog, id);
    return item ? GetWindowTextString(item) : PlatformString();
}

PlatformString LoadModuleString(HINSTANCE module, UINT id)
{
    // 1025 characters hold the longest accepted string, 1024, plus its NUL. LoadStringW cuts
    // longer strings to fit, and a missing or empty string gives 0 and a null result.
    WCHAR buffer[1025] = {};
    int n = LoadStringW(module, id, buffer, 1025);
    if (n <= 0)
        return PlatformString();
    return DuplicateText(buffer, static_cast<size_t>(n));
}

PlatformString LoadModuleFilterString(HINSTANCE module, UINT id, int* length)
{
    PlatformString text = LoadModuleString(module, id);
    size_t n = text.length();
    // Separators are replaced in place, so the returned length still counts them: "A|*.a|" becomes
    // "A", NUL, "*.a", NUL with length 6.
    for (size_t i = 0; i < n; ++i)
        if (text.data()[i] == u'|')
            text.data()[i] = 0;
    if (length)
        *length = static_cast<int>(n);
    return text;
}

PlatformString GetMenuItemTextByPosition(HMENU menu, UINT position, int maxLength)
{
    if (!menu || maxLength < 0)
        return PlatformString();
    MENUITEMINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_STRING;
    // With dwTypeData null, this first call only reports the text length in cch, without its NUL.
    if (!GetMenuItemInfoW(menu, position, TRUE, &info))
        return PlatformString();
    // The length is clamped to the caller's limit: an item "Open" with maxLength 2 gives chars 2,
    // cch 3 and the text "Op".
    UINT chars = info.cch < static_cast<UINT>(maxLength) ? info.cch : static_cast<UINT>(maxLength);
    PlatformString text = PlatformString::Allocate(chars);
    if (!text)
        return text;
    // An empty text or a maxLength of 0 skips the second call and returns the allocated empty
    // string.
    if (chars > 0) {
        info.dwTypeData = text.data();
        info.cch = chars + 1;
        if (!GetMenuItemInfoW(menu, position, TRUE, &info))
            return PlatformString();
        text.data()[chars] = 0;
    }
    return text;
}

BOOL InsertMenuTextByPosition(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, const WCHAR* text)
{
    // MF_BYPOSITION and MF_STRING are always added, so callers pass only the other flags, such as
    // MF_POPUP.
    return InsertMenuW(menu, position, (flags | MF_BYPOSITION | MF_STRING) & ~MF_BYCOMMAND, idOrPopup, text);
}

int ListViewInsertColumn(HWND list, int index, const WCHAR* text, int width)
{
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    // The structure's text pointer is not const, but the control copies the text on insert; a null
    // text becomes an empty one.
    column.pszText = const_cast<WCHAR*>(text ? text : u"");
    column.cx = width;
    column.iSubItem = index;
    return static_cast<int>(SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index),
                                         reinterpret_cast<LPARAM>(&column)));
}

int ListViewInsertItem(HWND list, int index, const WCHAR* text, LPARAM data, int image)
{
    LVITEMW item = {};
    // A negative image leaves LVIF_IMAGE unset, so the item gets no image.
    item.mask = LVIF_TEXT | LVIF_PARAM | (image >= 0 ? LVIF_IMAGE : 0);
    item.iItem = index;
    item.pszText = const_cast<WCHAR*>(text ? text : u"");
    item.lParam = data;
    item.iImage = image;
    // LVM_INSERTITEMW answers with the new item's index, or -1 when the insert fails.
    return static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

BOOL ListViewSetItemText(HWND list, int item, int subItem, const WCHAR* text)
{
    LVITEMW lv = {};
    lv.iSubItem = subItem;
    lv.pszText = const_cast<WCHAR*>(text ? text : u"");
    // LVM_SETITEMTEXTW reads only iSubItem and pszText, so no mask is set.
    return SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lv)) != 0;
}

HTREEITEM TreeViewInsertItem(HWND tree, HTREEITEM parent, HTREEITEM after, const WCHAR* text, LPARAM data)
{
    TVINSERTSTRUCTW insert = {};
    insert.hParent = parent;
    insert.hInsertAfter = after;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM;
    insert.item.pszText = const_cast<WCHAR*>(text ? text : u"");
    insert.item.lParam = data;
    // The result is null when the control could not insert the item.
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

namespace {
// Written at start-up, read by any thread that shows a message.
std::atomic<MessagePresenter> g_presenter{nullptr};
} // namespace

void SetMessagePresenter(MessagePresenter presenter)
{
    g_presenter = presenter;
}

MessagePresenter CurrentMessagePresenter()
{
    return g_presenter;
}

int PlatformMessageBox(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type)
{
    // Without an owner, the box is tied to whatever window is in the foreground, which may itself
    // be null.
    if (!owner)
        owner = GetForegroundWindow();
    // The pointer is loaded once, so the presenter that is tested is the one that is called, even
    // if another thread changes it in between.
    if (MessagePresenter presenter = g_presenter)
        return presenter(owner, text ? text : u"", caption, type);
    return MessageBoxW(owner, text ? text : u"", caption, type);
}

int CommonMessageBox(HWND owner, UINT textNumber, UINT captionNumber, UINT type)
{
    // If a number yields a null string, a null text is shown as empty and a null caption is passed
    // on unchanged.
    PlatformString text = CommonString(textNumber);
    PlatformString caption = CommonString(captionNumber);
    return PlatformMessageBox(owner, text.get(), caption.get(), type);
}
