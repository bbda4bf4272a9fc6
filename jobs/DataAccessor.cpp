/*
 * Turns an id and a collection kind into the host's slug collection, and gets or sets one slug in
 * it. Both getslug and setslug go through GetSlugCollection, where null means there is no
 * collection to use.
 */
#include "jobs/DataAccessor.h"
#include "jobs/XTHost.h"

XTSlugCollection GetSlugCollection(long id, short kind)
{
    const XTSlugFns& slugs = *XTHost().slugs;
    switch (kind) {
    case kSlugsItem:
        return slugs.itemSlugs(int32_t(id), kXTItemSlugsMain);
    case kSlugsItemSecond:
    case kSlugsItemSecondAlt:
        return slugs.itemSlugs(int32_t(id), kXTItemSlugsSecond);
    case kSlugsItemThird:
        return slugs.itemSlugs(int32_t(id), kXTItemSlugsThird);
    case kSlugsDocument:
        // The id plays no part for this kind.
        return slugs.documentSlugs();
    case kSlugsPage:
        return id < 1 ? nullptr : slugs.pageSlugs(int16_t(id));
    default:
        return nullptr;
    }
}

Handle getslug(long id, short kind, uint32_t slugId)
{
    XTSlugCollection c = GetSlugCollection(id, kind);
    return c ? XTHost().slugs->get(c, slugId) : nullptr;
}

int32_t setslug(long id, short kind, uint32_t slugId, Handle data)
{
    XTSlugCollection c = GetSlugCollection(id, kind);
    const XTSlugFns& slugs = *XTHost().slugs;
    // A missing collection enters the conversion as -1, so callers get a converted result on
    // either path.
    return slugs.convertResult(c ? slugs.set(c, slugId, data) : -1);
}
