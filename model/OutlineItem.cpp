/*
 * Implements the outline tree: each SimpleOutlineItem owns its first child and its next sibling,
 * so deleting an item frees its subtree and every sibling after it. BuildPageListOutline makes a
 * flat list of page items.
 */
#include "model/OutlineItem.h"

#include <cstdio>

OutlineItem::~OutlineItem() = default;

SimpleOutlineItem::SimpleOutlineItem(std::u16string title, int page) : title_(std::move(title)), page_(page) {}

SimpleOutlineItem::~SimpleOutlineItem()
{
    // Children are freed recursively, so depth follows the nesting; siblings are freed in a loop.
    delete child_;
    // Free the sibling chain iteratively so long flat lists cannot exhaust
    // the stack.
    SimpleOutlineItem* next = next_;
    while (next) {
        SimpleOutlineItem* after = next->next_;
        // Unlinking next_ before the delete stops that node's destructor from walking the rest of
        // the chain again, so each node is deleted once and recursion stays one level deep.
        next->next_ = nullptr;
        delete next;
        next = after;
    }
}

const WCHAR* SimpleOutlineItem::GetTitle() { return title_.c_str(); }
int SimpleOutlineItem::GetPageIndex() { return page_; }
BOOL SimpleOutlineItem::HasTargetPoint() { return hasTarget_ ? TRUE : FALSE; }
POINT SimpleOutlineItem::GetTargetPoint() { return target_; }
OutlineItem* SimpleOutlineItem::GetNextSibling() { return next_; }
OutlineItem* SimpleOutlineItem::GetFirstChild() { return child_; }

void SimpleOutlineItem::SetTargetPoint(POINT point)
{
    target_ = point;
    hasTarget_ = true;
}

void SimpleOutlineItem::SetNextSibling(SimpleOutlineItem* next)
{
    // Setting a sibling or child deletes the previous one together with everything it owns.
    delete next_;
    next_ = next;
}

void SimpleOutlineItem::SetFirstChild(SimpleOutlineItem* child)
{
    delete child_;
    child_ = child;
}

SimpleOutlineItem* BuildPageListOutline(int pageCount)
{
    SimpleOutlineItem* first = nullptr;
    SimpleOutlineItem* last = nullptr;
    for (int i = 0; i < pageCount; ++i) {
        char number[16];
        // For pageCount 3 the titles are 第1页, 第2页 and 第3页 with page indexes 0, 1 and 2; the ASCII
        // digits are widened one by one.
        snprintf(number, sizeof(number), "%d", i + 1);
        std::u16string title = u"第";
        for (const char* p = number; *p; ++p)
            title.push_back(static_cast<char16_t>(*p));
        title += u"页";
        auto* item = new SimpleOutlineItem(title, i);
        // Appending to the last item keeps the list linear; its previous next_ is null, so nothing
        // is deleted.
        if (last)
            last->SetNextSibling(item);
        else
            first = item;
        last = item;
    }
    return first;
}
