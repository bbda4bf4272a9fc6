/*
 * Replaces a list's entries with a copy of another's, in order, and answers index lookups with
 * null outside the range.
 */
#include "jobs/CV_PageItemRef.h"

CV_PageItemRefList& CV_PageItemRefList::operator=(const CV_PageItemRefList& other)
{
    // RemoveAll would empty the source as well if a list were assigned to itself.
    if (this == &other)
        return *this;
    RemoveAll();
    for (const CV_PageItemRef& r : other.fItems)
        AddAfterLastItem(r);
    return *this;
}

CV_PageItemRef* CV_PageItemRefList::GetItem(int i)
{
    return i < 0 || i >= GetNumberOfItems() ? nullptr : &fItems[size_t(i)];
}

const CV_PageItemRef* CV_PageItemRefList::GetItem(int i) const
{
    return i < 0 || i >= GetNumberOfItems() ? nullptr : &fItems[size_t(i)];
}
