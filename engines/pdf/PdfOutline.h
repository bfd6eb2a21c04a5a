// The outline of a PDF as read from its catalog, with each entry's go-to
// destination resolved to a page index and a point in user space.
#pragma once

#include <windows.h>

#include <string>

class PdfDocument;

class PdfOutlineItem {
public:
    PdfOutlineItem(PdfDocument* owner, std::string titleUtf8, int count);
    // Frees the first child and the following siblings too.
    virtual ~PdfOutlineItem();

    // A new UTF-16 string converted from the entry's UTF-8 title.
    virtual std::u16string Title() const;
    virtual int Page() const { return page_; }
    virtual int Flag() const { return 0; }
    virtual int Count() const { return count_; }
    virtual PdfOutlineItem* Next() const { return next_; }
    virtual PdfOutlineItem* Child() const { return child_; }
    virtual POINT Point() const { return point_; }

    const std::string& TitleBytes() const { return title_; }
    PdfDocument* Owner() const { return owner_; }

    void SetTarget(int page, POINT point)
    {
        page_ = page;
        point_ = point;
    }
    void SetNext(PdfOutlineItem* next) { next_ = next; }
    void SetChild(PdfOutlineItem* child) { child_ = child; }

private:
    PdfOutlineItem(const PdfOutlineItem&) = delete;
    PdfOutlineItem& operator=(const PdfOutlineItem&) = delete;

    PdfDocument* owner_;
    std::string title_;
    int count_;
    int page_ = -1;
    POINT point_ = {0, 0};
    PdfOutlineItem* next_ = nullptr;
    PdfOutlineItem* child_ = nullptr;
};
