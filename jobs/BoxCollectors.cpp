/*
 * Gathers picture boxes into a caller's list by walking an item and, for groups, its children to
 * any depth. One walk takes every picture box; the other reads each box's job record and lets a
 * status test decide. Boxes are appended in the order the walk meets them, and the list is not
 * cleared first.
 */
#include "jobs/BoxCollectors.h"

#include "jobs/CV_DataAccessor.h"
#include "jobs/CV_PageItem.h"

namespace {

using StatusTest = bool (*)(int16_t status);

void CollectByStatus(CV_PageItemRef item, CV_PageItemRefList* list, StatusTest wanted)
{
    CV_PageItem pi(item);
    int type = pi.GetType();
    if (type == kItemPicture) {
        CV_DataAccessor accessor;
        accessor.SetItemRef(item);
        CV_ProcData record;
        // A box whose record cannot be read is left out, and its status is not tested.
        if (accessor.ReadData(record) == 0 && wanted(record.GetStatus()))
            list->AddAfterLastItem(item);
    } else if (type == kItemGroup) {
        for (int i = 0; i < pi.GetNumChild(); ++i)
            CollectByStatus(pi.GetChildID(i), list, wanted);
    }
}

bool IsReady(int16_t s)
{
    return s == kJobReady || s == kJobReadyWarning;
}
bool IsProcessing(int16_t s)
{
    return s == kJobProcessing;
}

}  // namespace

void ListBoxImages(CV_PageItemRef item, void* user)
{
    auto* list = static_cast<CV_PageItemRefList*>(user);
    CV_PageItem pi(item);
    if (pi.GetType() == kItemPicture) {
        list->AddAfterLastItem(item);
        return;
    }
    // No group test is needed here, since GetNumChild gives 0 for an item that is not a group.
    for (int i = 0; i < pi.GetNumChild(); ++i)
        ListBoxImages(pi.GetChildID(i), list);
}

void ListBoxImagesReadyToSend(CV_PageItemRef item, void* user)
{
    CollectByStatus(item, static_cast<CV_PageItemRefList*>(user), IsReady);
}

void ListBoxImagesReadyToUpdate(CV_PageItemRef item, void* user)
{
    CollectByStatus(item, static_cast<CV_PageItemRefList*>(user), IsProcessing);
}
