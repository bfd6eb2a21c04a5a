/*
 * Outline entries are linked by first-child and next-sibling pointers. Destroying an item frees
 * every entry reachable through those links. Titles are kept as UTF-8 bytes and converted to
 * UTF-16 on each call.
 */
#include "engines/pdf/PdfOutline.h"

#include <vector>

PdfOutlineItem::PdfOutlineItem(PdfDocument* owner, std::string titleUtf8, int count)
    : owner_(owner), title_(std::move(titleUtf8)), count_(count)
{
}

PdfOutlineItem::~PdfOutlineItem()
{
    // Free children and siblings without recursion, so that deep or long
    // outlines cannot exhaust the stack.
    std::vector<PdfOutlineItem*> pending;
    if (child_)
        pending.push_back(child_);
    if (next_)
        pending.push_back(next_);
    child_ = next_ = nullptr;
    while (!pending.empty()) {
        PdfOutlineItem* item = pending.back();
        pending.pop_back();
        if (item->child_)
            pending.push_back(item->child_);
        if (item->next_)
            pending.push_back(item->next_);
        // The links are cleared before the delete, so that item's own destructor finds nothing to
        // push and nothing is freed twice.
        item->child_ = item->next_ = nullptr;
        delete item;
    }
}

std::u16string PdfOutlineItem::Title() const
{
    if (title_.empty())
        return std::u16string();
    // The first call only measures the needed UTF-16 length; if the conversion fails it returns 0,
    // which yields an empty title.
    int n = MultiByteToWideChar(CP_UTF8, 0, title_.data(), static_cast<int>(title_.size()), nullptr, 0);
    if (n <= 0)
        return std::u16string();
    std::u16string out(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, title_.data(), static_cast<int>(title_.size()), &out[0], n);
    return out;
}
