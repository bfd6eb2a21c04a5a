// A node of an engine's outline tree.  The engine owns the whole tree;
// callers only walk it.
#pragma once

#include <windows.h>

#include <string>

class OutlineItem {
public:
    virtual const WCHAR* GetTitle() = 0;
    virtual int GetPageIndex() = 0;
    virtual BOOL HasTargetPoint() = 0;
    virtual POINT GetTargetPoint() = 0;
    virtual OutlineItem* GetNextSibling() = 0;
    virtual OutlineItem* GetFirstChild() = 0;
    virtual ~OutlineItem();
};

// The plain outline node every engine uses: it owns its next sibling and its
// first child, so deleting the first top-level item frees the whole tree.
class SimpleOutlineItem : public OutlineItem {
public:
    SimpleOutlineItem(std::u16string title, int page);
    ~SimpleOutlineItem() override;

    const WCHAR* GetTitle() override;
    int GetPageIndex() override;
    BOOL HasTargetPoint() override;
    POINT GetTargetPoint() override;
    OutlineItem* GetNextSibling() override;
    OutlineItem* GetFirstChild() override;

    void SetTargetPoint(POINT point);
    // Takes ownership.
    void SetNextSibling(SimpleOutlineItem* next);
    void SetFirstChild(SimpleOutlineItem* child);

private:
    std::u16string title_;
    int page_;
    bool hasTarget_ = false;
    POINT target_ = {0, 0};
    SimpleOutlineItem* next_ = nullptr;
    SimpleOutlineItem* child_ = nullptr;
};

// One item per page, titled "第N页", as a flat sibling list; null for 0 pages.
SimpleOutlineItem* BuildPageListOutline(int pageCount);
