/*
 * Answers questions about page items and documents by asking the host each time; no results are
 * kept between calls. Items report their kind, group members and page, while a document walks its
 * spreads and hands each box in their chains to a callback. The spread and first-box helpers work
 * on the host's current document, so the document methods that use them make their own document
 * current first, and it stays current afterwards.
 */
#include "jobs/CV_PageItem.h"
#include "jobs/XTHost.h"

#include <cstring>

// The caller owns the returned handle and must dispose of it. The count is held to what the handle
// can contain: a claim of 5 members in a 12-byte handle gives 3.
Handle boxesingroup(long id, short* count)
{
    int16_t n = 0;
    Handle h = XTHost().items->groupMembers(int32_t(id), &n);
    // Trust no more members than the handle holds.
    if (!h)
        n = 0;
    else if (n < 0 || size_t(n) > size_t(GetHandleSize(h)) / sizeof(int32_t))
        n = int16_t(size_t(GetHandleSize(h)) / sizeof(int32_t));
    if (count)
        *count = n;
    return h;
}

// Without a current document this gives 0, the same value that ends the box chain.
long firstbox(short spread, short n)
{
    XTDocID doc = -1;
    XTHost().documents->currentDoc(&doc);
    XTDocHandle h = XTHost().documents->docHandle(doc);
    if (!h)
        return 0;
    return XTHost().items->firstBox(h, spread, n);
}

short numsprds()
{
    XTDocID doc = -1;
    XTHost().documents->currentDoc(&doc);
    XTDocHandle h = XTHost().documents->docHandle(doc);
    int16_t count = 0;
    if (h)
        XTHost().documents->spreadCount(h, &count);
    return count;
}

int CV_PageItem::GetType()
{
    int32_t id = fRef.GetNativeID();
    const XTItemFns& items = *XTHost().items;
    // Only the low byte of the host's answer is tested. The order matters too: the first kind that
    // matches wins.
    if (items.isPictureBox(id) & 0xFF)
        return kItemPicture;
    if (items.isThirdKind(id) & 0xFF)
        return kItemThirdKind;
    if (items.isGroup(id) & 0xFF)
        return kItemGroup;
    return kItemOther;
}

int CV_PageItem::GetNumChild()
{
    if (!(XTHost().items->isGroup(fRef.GetNativeID()) & 0xFF))
        return 0;
    short count = 0;
    DisposeHandle(boxesingroup(fRef.GetNativeID(), &count));
    return count;
}

CV_PageItemRef CV_PageItem::GetChildID(int i)
{
    if (!(XTHost().items->isGroup(fRef.GetNativeID()) & 0xFF))
        return kInvalidPageItemRef;
    short count = 0;
    Handle h = boxesingroup(fRef.GetNativeID(), &count);
    CV_PageItemRef result = kInvalidPageItemRef;
    // The member list is fetched anew on each call, so an index taken from an earlier count is
    // checked again here.
    if (h && i >= 0 && i < count) {
        int32_t id = 0;
        std::memcpy(&id, *h + size_t(i) * sizeof(int32_t), sizeof id);
        result = CV_PageItemRef(id);
    }
    DisposeHandle(h);
    return result;
}

// A single item is handed to the callback once; looking inside a group is left to the callback.
int CV_PageItem::IterateBoxes(BoxCallback callback, void* user)
{
    if (callback)
        callback(fRef, user);
    return 0;
}

int CV_PageItem::GetPageNumber()
{
    XTPageInfo info{0, 0, 0};
    XTHost().items->pageInfo(fRef.GetNativeID(), 0, &info);
    // Section pages are returned as negative numbers, so a section value of 3 gives -3.
    return info.kind == kXTPageKindSection ? -int(info.first) : int(info.second);
}

int CV_Document::GetNumSpreads()
{
    XTHost().documents->setCurrentDoc(fRef.GetNativeID());
    return numsprds();
}

int CV_Document::IterateBoxes(BoxCallback callback, void* user)
{
    // An invalid document is refused before the host's current document is changed.
    if (!CV_DocumentRef::IsValidID(fRef.GetNativeID()))
        return -1;
    XTHost().documents->setCurrentDoc(fRef.GetNativeID());
    // An int counter: the host's 16-bit count reaches the largest short,
    // which a short counter would pass only by wrapping.
    for (int s = 1; s <= GetNumSpreads(); ++s) {
        // The chain ends with 0, which is not an item and is not handed on.
        for (long b = firstbox(short(s), 1); b != 0; b = XTHost().items->nextBox(int32_t(b), 1)) {
            // The next box is looked up only after the callback returns, and the spread count is
            // asked again for each spread.
            if (callback)
                callback(CV_PageItemRef(int32_t(b)), user);
        }
    }
    return 0;
}

short CV_Document::GetCurrentDocumentID()
{
    XTDocID doc = -1;
    XTHost().documents->currentDoc(&doc);
    return doc;
}

// The caller owns the new object and must delete it; a negative id means no document and gives
// null.
CV_Document* CV_Document::GetCurrentDocument()
{
    short id = GetCurrentDocumentID();
    if (id < 0)
        return nullptr;
    return new CV_Document(CV_DocumentRef(id));
}
