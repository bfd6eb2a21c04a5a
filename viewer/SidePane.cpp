// The side pane's tree: the document's bookmarks (the engine's outline, or
// its page list when the document has none) or the list of its seals, and
// the scroll to an entry's target when the entry is clicked.
//
// Items carry their source object as item data: an OutlineItem for
// bookmarks, a SealRecord for seals.  The engine owns both; they stay valid
// until the engine rebuilds its outline or its seal list, and the engine
// asks for a refill (RefreshSealPane) whenever the seal list is rebuilt.
#include "viewer/PageViewer.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model/DocumentEngine.h"
#include "model/OutlineItem.h"
#include "resources/viewer_ids.h"
#include "seals/SealRecord.h"

namespace {

// Tree item texts are cut to what the control's text buffers hold.
constexpr size_t kMaxItemText = 254;

HTREEITEM InsertItem(HWND tree, HTREEITEM parent, HTREEITEM after, const std::u16string& text, LPARAM data)
{
    std::u16string shown = text.substr(0, kMaxItemText);
    TVINSERTSTRUCTW insert = {};
    insert.hParent = parent;
    insert.hInsertAfter = after;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM;
    insert.item.pszText = const_cast<WCHAR*>(shown.c_str());
    insert.item.lParam = data;
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

// "页码:%04d;序号:%03d;名称:%s" with the 1-based page and order number.
std::u16string SealLabel(const SealRecord& seal)
{
    char page[16];
    char order[16];
    std::snprintf(page, sizeof(page), "%04d", seal.page + 1);
    std::snprintf(order, sizeof(order), "%03d", seal.orderIndex + 1);
    std::u16string label = u"页码:";
    label.append(page, page + std::strlen(page));
    label += u";序号:";
    label.append(order, order + std::strlen(order));
    label += u";名称:";
    if (seal.sealName)
        label += *seal.sealName;
    return label;
}

// The text and item data of a tree item.
bool ReadItem(HWND tree, HTREEITEM handle, std::u16string& text, LPARAM& data)
{
    WCHAR buffer[kMaxItemText + 2] = {};
    TVITEMW item = {};
    item.mask = TVIF_TEXT | TVIF_PARAM;
    item.hItem = handle;
    item.pszText = buffer;
    item.cchTextMax = static_cast<int>(kMaxItemText + 1);
    if (!SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
        return false;
    text = buffer;
    data = item.lParam;
    return true;
}

HTREEITEM NextItem(HWND tree, UINT relation, HTREEITEM from)
{
    return reinterpret_cast<HTREEITEM>(
        SendMessageW(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(from)));
}

// Whether the items from `first` on, with their children, show exactly the
// siblings from `item` on: the same objects, titles and nesting.  An object
// of a rebuilt outline may sit at the address of one that is gone, so the
// objects alone cannot tell a tree that still shows the document.
bool ShowsOutline(HWND tree, HTREEITEM first, OutlineItem* item)
{
    HTREEITEM shown = first;
    for (; item; item = item->GetNextSibling(), shown = NextItem(tree, TVGN_NEXT, shown)) {
        std::u16string text;
        LPARAM data = 0;
        if (!shown || !ReadItem(tree, shown, text, data) || data != reinterpret_cast<LPARAM>(item))
            return false;
        const WCHAR* title = item->GetTitle();
        if (text != std::u16string(title ? title : u"").substr(0, kMaxItemText))
            return false;
        if (!ShowsOutline(tree, NextItem(tree, TVGN_CHILD, shown), item->GetFirstChild()))
            return false;
    }
    return shown == nullptr;
}

// The same for the seal list, which has one level.
bool ShowsSealList(HWND tree, SealListNode* node)
{
    HTREEITEM shown = NextItem(tree, TVGN_ROOT, nullptr);
    for (; node; node = node->next) {
        if (!node->seal)
            continue;
        std::u16string text;
        LPARAM data = 0;
        if (!shown || !ReadItem(tree, shown, text, data) || data != reinterpret_cast<LPARAM>(node->seal) ||
            text != SealLabel(*node->seal).substr(0, kMaxItemText))
            return false;
        shown = NextItem(tree, TVGN_NEXT, shown);
    }
    return shown == nullptr;
}

} // namespace

void PageViewer::FillPane()
{
    if (!treeWindow_)
        return;
    SendMessageW(treeWindow_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    if (!engine_)
        return;
    if (paneContent_ == ID_VIEW_SEALS) {
        HTREEITEM after = TVI_FIRST;
        SealCapability* seals = EngineSeals();
        for (SealListNode* node = seals ? seals->GetSealList() : nullptr; node && treeWindow_; node = node->next) {
            if (!node->seal)
                continue;
            HTREEITEM inserted = InsertItem(treeWindow_, TVI_ROOT, after, SealLabel(*node->seal),
                                            reinterpret_cast<LPARAM>(node->seal));
            if (inserted)
                after = inserted;
        }
        return;
    }
    if (paneContent_ != ID_VIEW_BOOKMARKS)
        return;
    // Each level in order under its parent, children after their item.
    struct Level {
        OutlineItem* item;
        HTREEITEM parent;
    };
    std::vector<Level> pending = {{engine_->GetOutline(), TVI_ROOT}};
    while (!pending.empty() && treeWindow_) {
        Level level = pending.back();
        pending.pop_back();
        HTREEITEM after = TVI_LAST;
        for (OutlineItem* item = level.item; item; item = item->GetNextSibling()) {
            const WCHAR* title = item->GetTitle();
            HTREEITEM inserted = InsertItem(treeWindow_, level.parent, after, title ? title : u"",
                                            reinterpret_cast<LPARAM>(item));
            if (!inserted)
                break;
            after = inserted;
            if (item->GetFirstChild())
                pending.push_back({item->GetFirstChild(), inserted});
        }
    }
}

void PageViewer::NavigateToItem()
{
    if (!treeWindow_ || !engine_ || !pageWindow_)
        return;
    // The item under the pointer as the click left it.
    DWORD position = GetMessagePos();
    TVHITTESTINFO hit = {};
    hit.pt = POINT{static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
    ScreenToClient(treeWindow_, &hit.pt);
    SendMessageW(treeWindow_, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    if (!hit.hItem || !(hit.flags & TVHT_ONITEM))
        return;
    TVITEMW item = {};
    item.mask = TVIF_PARAM;
    item.hItem = hit.hItem;
    if (!SendMessageW(treeWindow_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) || !item.lParam)
        return;

    // The engine may have rebuilt its outline or seal list without asking
    // for a refill (a document loaded by the host while shown): unless the
    // tree still shows exactly what the engine holds, the clicked item is
    // not followed, and the tree is filled afresh once the control is done
    // with the click.
    bool current = paneContent_ == ID_VIEW_SEALS
                       ? ShowsSealList(treeWindow_, EngineSeals() ? EngineSeals()->GetSealList() : nullptr)
                       : ShowsOutline(treeWindow_, NextItem(treeWindow_, TVGN_ROOT, nullptr), engine_->GetOutline());
    if (!current) {
        if (paneWindow_)
            PostMessageW(paneWindow_, kRefillPaneMessage, 0, 0);
        return;
    }

    int page = 0;
    POINT point = {0, 0};
    bool convert = false;
    if (paneContent_ == ID_VIEW_SEALS) {
        auto* seal = reinterpret_cast<SealRecord*>(item.lParam);
        page = seal->page;
        point = POINT{seal->left, seal->bottom}; // the upper-left corner of a stored seal
        convert = true;
    } else {
        auto* bookmark = reinterpret_cast<OutlineItem*>(item.lParam);
        page = bookmark->GetPageIndex();
        point = bookmark->GetTargetPoint();
        convert = bookmark->HasTargetPoint() != FALSE;
    }
    if (page < 0 || page >= engine_->GetPageCount())
        return;
    if (convert)
        point = engine_->MapPoint(page, point.x, point.y, PageWidth(), PageHeight(), ViewRotation(), FALSE);
    else
        point = POINT{0, 0};

    POINT target = geometry_.PageToDocument(page, point);
    SIZE client = ClientSize();
    int hp = ScrollPosition(SB_HORZ);
    int vp = ScrollPosition(SB_VERT);
    bool moved = false;
    if (target.x != hp && geometry_.totalWidth > geometry_.ToTwips(client.cx)) {
        SetScrollPosition(SB_HORZ, target.x, true);
        moved = true;
    }
    if (target.y != vp && geometry_.totalHeight > geometry_.ToTwips(client.cy)) {
        SetScrollPosition(SB_VERT, target.y, true);
        moved = true;
    }
    if (!moved)
        return;
    InvalidateRect(pageWindow_, nullptr, FALSE);
    UpdateWindow(pageWindow_);
    UpdateStatusPages();
}
