/*
 * Holds the item list and document an action works on, and marks documents as changed through the
 * host. The run marker makes its document current before calling verydirty, because verydirty acts
 * on whichever document is current.
 */
#include "actions/CV_Action.h"
#include "actions/CV_ActionHooks.h"

#include "jobs/XTHost.h"

CV_ActionParameters& CV_ActionParameters::operator=(const CV_ActionParameters& other)
{
    if (this != &other) {
        list = other.list;
        curDoc = other.curDoc;
    }
    return *this;
}

void CV_ActionParameters::SetList(CV_PageItemRefList& items)
{
    list = items;
}

void CV_ActionParameters::AddItem(CV_PageItemRef item)
{
    list.AddAfterLastItem(item);
}

int CV_ActionParameters::GetNumItems()
{
    return list.GetNumberOfItems();
}

CV_PageItemRef* CV_ActionParameters::GetItemPtr(int i)
{
    if (i < 0 || i >= list.GetNumberOfItems())
        return nullptr;
    return list.GetItem(i);
}

void verydirty()
{
    const XTDocumentFns& docs = *XTHost().documents;
    XTDocID id = -1;
    docs.currentDoc(&id);
    XTDocHandle doc = docs.docHandle(id);
    if (doc)
        docs.markChanged(doc, kXTDocChanged);
}

void CV_RunMarker::Mark()
{
    if (!fPending)
        return;
    // Cleared before the validity test, so one write leads to one attempt at most, and the
    // destructor does nothing after an explicit Mark with no write since.
    fPending = false;
    if (!CV_DocumentRef::IsValidID(fDoc.GetNativeID()))
        return;
    XTHost().documents->setCurrentDoc(fDoc.GetNativeID());
    verydirty();
}
