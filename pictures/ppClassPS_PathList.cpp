/*
 * Keeps named entries, each pointing to a chain of subpaths, along with the indexes of the current
 * and clipping path and an undo history. Geometric operations build a six-number matrix and hand
 * it to xForm, which applies it to every subpath and, if asked, records it as a level. The levels
 * sit in a second list whose spareIndex marks the last change in force, -1 meaning none. AddLevel
 * discards the levels beyond that mark, and GoToLevel undoes or redoes one level at a time.
 * Replayed transformations call xForm with recording off, otherwise moving through the history
 * would extend it.
 */
#include "pictures/ppClassPS_PathList.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "foundation/UException.h"

namespace {

constexpr double kPi = 3.141592654;

// Each node is cut off from its successor before it is deleted, so this loop alone walks the
// chain; next has to be read first. Null is accepted.
void DestroyChain(ppClassPS_Path* p)
{
    while (p) {
        ppClassPS_Path* n = p->next;
        p->recurse = 0;
        p->next = nullptr;
        delete p;
        p = n;
    }
}

}  // namespace

// ---- levels

IMG_PathListTransformation::IMG_PathListTransformation(double (&m)[6])
{
    for (int i = 0; i < 6; ++i)
        matrix[i] = m[i];
}

void IMG_PathListTransformation::Redo(ppClassPS_PathList* list)
{
    list->xForm(matrix, false);
}

// Applies the inverse of x' = m0*x + m1*y + m4, y' = m2*x + m3*y + m5. For {2, 0, 0, 2, 10, 0} the
// determinant is 4 and the inverse {0.5, 0, 0, 0.5, -5, 0}.
void IMG_PathListTransformation::Undo(ppClassPS_PathList* list)
{
    const double* m = matrix;
    double d = m[0] * m[3] - m[1] * m[2];
    // A matrix that flattens the plane, such as a resize by zero, has no inverse; the throw comes
    // before any path is touched.
    if (d > -1e-10 && d < 1e-10)
        throw IMG_Exception(kErrOutOfRange);
    double inv[6] = {
        m[3] / d, -m[1] / d, -m[2] / d, m[0] / d, (m[1] * m[5] - m[3] * m[4]) / d, (m[2] * m[4] - m[0] * m[5]) / d};
    list->xForm(inv, false);
}

IMG_PathListLocalChange::~IMG_PathListLocalChange()
{
    // Only the saved subpath and its curves: what follows it is not ours.
    if (ownsSaved && savedPath) {
        savedPath->recurse = 0;
        delete savedPath;
    }
}

// Swaps the curves of the saved and the live subpath, so a second call restores the first state
// and Redo can be the same operation. Nothing happens once the target has left the list.
void IMG_PathListLocalChange::Undo(ppClassPS_PathList* list)
{
    if (!savedPath || !targetPath || !list->Holds(targetPath))
        return;
    ppClassPS_Curve* c = targetPath->first;
    targetPath->first = savedPath->first;
    savedPath->first = c;
    targetPath->getlastCrv();
    savedPath->getlastCrv();
}

void IMG_PathListLocalChange::Redo(ppClassPS_PathList* list)
{
    Undo(list);
}

// ---- entries

ppClassPS_PathList::~ppClassPS_PathList()
{
    DeleteAllPathes();
    // The list frees its elements but not what they point to, so each modification is deleted by
    // hand first.
    while (levels.GetCount() > 0) {
        auto* e = levels.GetFirst();
        delete e->value;
        levels.DeleteItem(e);
    }
}

// The pointer leads into the list's own element: writes through it stick, and it dies with the
// entry. An index out of range gives null.
PathInfo* ppClassPS_PathList::Entry(short i)
{
    auto* e = paths.GetElement(i);
    return e ? &e->value : nullptr;
}

void ppClassPS_PathList::Append(ppClassPS_Path* p, const char* name, size_t maxName, bool owned, bool makeCurrent)
{
    PathInfo info{};
    info.path = p;
    std::strncpy(info.name, name, maxName);
    // strncpy writes no terminator when the name fills maxName, so one is set here; the name array
    // must hold maxName + 1 characters.
    info.name[maxName] = 0;
    info.owned = owned;
    info.mode = 0;
    paths.AddAfterLastItem(info);
    if (makeCurrent)
        currentPath = static_cast<short>(paths.GetCount() - 1);
}

ppClassPS_Path* ppClassPS_PathList::CreatePath(const char* name, ppClassPS_Curve* c, bool makeCurrent)
{
    if (!name || !c)
        return nullptr;
    auto* p = new ppClassPS_Path(c);
    p->recurse = 0;
    Append(p, name, 99, true, makeCurrent);
    return p;
}

ppClassPS_Path* ppClassPS_PathList::CreatePath(const char* name, ppClassPS_Path* src, bool makeCurrent)
{
    if (!name)
        return nullptr;
    // Without a source the new path has no curves; the cast picks the constructor that takes a
    // curve.
    auto* p = src ? new ppClassPS_Path(src, 1) : new ppClassPS_Path(static_cast<ppClassPS_Curve*>(nullptr));
    DisableRecurse(p);
    Append(p, name, 100, true, makeCurrent);
    return p;
}

void ppClassPS_PathList::AddPath(ppClassPS_Path* p, const char* name, bool makeCurrent, bool owned)
{
    if (!p || !name)
        return;
    DisableRecurse(p);
    Append(p, name, 99, owned, makeCurrent);
}

// The path that was there is not destroyed, and the entry's owned flag stays as it was.
void ppClassPS_PathList::SetPath(short i, ppClassPS_Path* p)
{
    if (PathInfo* e = Entry(i)) {
        DisableRecurse(p);
        e->path = p;
    }
}

ppClassPS_Path* ppClassPS_PathList::GetPath(short i)
{
    PathInfo* e = Entry(i);
    return e ? e->path : nullptr;
}

// Keeps both indexes on the same entries after a removal. With current 3 and clipping 1, removing
// entry 1 gives current 2 and clipping -1.
void ppClassPS_PathList::AdjustForRemoval(short i)
{
    for (short* index : {&currentPath, &clippingPath}) {
        if (*index == i)
            *index = -1;
        else if (*index > i)
            --*index;
    }
}

// Drops the entry but leaves its path alive for whoever holds it; DeletePath destroys the chain
// too, without looking at the owned flag.
void ppClassPS_PathList::RemovePath(short i)
{
    if (!Entry(i))
        return;
    AdjustForRemoval(i);
    paths.DeleteItemAtIndex(i);
}

void ppClassPS_PathList::DeletePath(short i)
{
    PathInfo* e = Entry(i);
    if (!e)
        return;
    AdjustForRemoval(i);
    DestroyChain(e->path);
    paths.DeleteItemAtIndex(i);
}

void ppClassPS_PathList::DeleteAllPathes()
{
    // Entry 0 is taken each time because the rest move down. Paths that are not owned are only
    // dropped from the list.
    for (uint32_t n = paths.GetCount(); n > 0; --n) {
        PathInfo* e = Entry(0);
        if (e && e->owned)
            DeletePath(0);
        else
            RemovePath(0);
    }
}

// Counts entries with a curve in at least one subpath, so it can be less than the number of
// entries.
uint16_t ppClassPS_PathList::GetSize()
{
    uint16_t n = 0;
    for (auto* e = paths.GetFirst(); e; e = paths.ReadNext(e)) {
        for (ppClassPS_Path* p = e->value.path; p; p = p->next)
            if (p->first) {
                ++n;
                break;
            }
    }
    return n;
}

void ppClassPS_PathList::DisableRecurse(ppClassPS_Path* p)
{
    for (; p; p = p->next)
        p->recurse = 0;
}

// Compares addresses only and never reads through target.
bool ppClassPS_PathList::Holds(ppClassPS_Path* target)
{
    for (auto* e = paths.GetFirst(); e; e = paths.ReadNext(e))
        for (ppClassPS_Path* p = e->value.path; p; p = p->next)
            if (p == target)
                return true;
    return false;
}

// ---- current and clipping path

void ppClassPS_PathList::SetCurrentPath(short i)
{
    // Any index out of range means no current path.
    currentPath = (i >= 0 && i < GetCount()) ? i : -1;
}

void ppClassPS_PathList::SetClippingPath(short i)
{
    clippingPath = (i >= 0 && i < GetCount()) ? i : -1;
}

// If several entries share the name, the last one wins; without a match the current path stays.
void ppClassPS_PathList::SetCurrentPathByName(const char* n)
{
    if (!n)
        return;
    short i = 0;
    for (auto* e = paths.GetFirst(); e; e = paths.ReadNext(e), ++i)
        if (std::strcmp(e->value.name, n) == 0)
            currentPath = i;
}

void ppClassPS_PathList::SetClippingPathByName(const char* n)
{
    // Null clears the clipping path, while a name that is not found leaves it unchanged.
    if (!n) {
        clippingPath = -1;
        return;
    }
    short i = 0;
    for (auto* e = paths.GetFirst(); e; e = paths.ReadNext(e), ++i)
        if (std::strcmp(e->value.name, n) == 0)
            clippingPath = i;
}

// ---- names and modes

void ppClassPS_PathList::GetPathName(short i, char* buf, long max)
{
    if (!buf || max < 1)
        return;
    std::memset(buf, 0, static_cast<size_t>(max));
    if (PathInfo* e = Entry(i))
        std::strncpy(buf, e->name, static_cast<size_t>(max - 1));
}

void ppClassPS_PathList::SetPathName(short i, const char* n)
{
    PathInfo* e = Entry(i);
    if (!e || !n)
        return;
    std::memset(e->name, 0, sizeof e->name);
    std::strncpy(e->name, n, 99);
}

void ppClassPS_PathList::GetNewPathName(const char* base, char* out, long max)
{
    if (!base || !out || max < 1)
        return;
    std::memset(out, 0, static_cast<size_t>(max));
    // At most 100 characters, and always room in out for the terminator.
    size_t limit = static_cast<size_t>(max - 1 < 100 ? max - 1 : 100);
    uint32_t entries = paths.GetCount();
    auto taken = [&](const char* candidate) {
        uint32_t k = 0;
        for (auto* e = paths.GetFirst(); e && k < entries; e = paths.ReadNext(e), ++k)
            if (std::strcmp(e->value.name, candidate) == 0)
                return true;
        return false;
    };
    char candidate[128];
    std::snprintf(candidate, sizeof candidate, "%.*s", static_cast<int>(limit), base);
    // Tries "Path", then "Path 2", "Path 3" and so on. The base is shortened to fit the suffix:
    // with max 6 the limit is 5, so a taken "Layer" becomes "Lay 2". After the last number the
    // candidate is returned even if taken.
    for (int k = 2; taken(candidate) && k < 65000; ++k) {
        char suffix[16];
        int n = std::snprintf(suffix, sizeof suffix, " %d", k);
        size_t keep = limit > static_cast<size_t>(n) ? limit - static_cast<size_t>(n) : 0;
        std::snprintf(candidate, sizeof candidate, "%.*s%s", static_cast<int>(keep), base, suffix);
        candidate[limit] = 0;
    }
    // The terminator need not be copied, as out was zeroed above.
    std::memcpy(out, candidate, std::strlen(candidate));
}

void ppClassPS_PathList::SetMode(short i, unsigned char m)
{
    if (PathInfo* e = Entry(i))
        e->mode = m;
}

unsigned char ppClassPS_PathList::GetMode(short i)
{
    PathInfo* e = Entry(i);
    return e ? e->mode : 0;
}

// ---- transformations

int32_t ppClassPS_PathList::xForm(double (&m)[6], bool addLevel)
{
    for (auto* e = paths.GetFirst(); e; e = paths.ReadNext(e))
        for (ppClassPS_Path* p = e->value.path; p; p = p->next)
            p->xForm(m);
    // Undo and Redo pass false and get the current level back; AddTransformation records the
    // matrix without applying it.
    return addLevel ? AddTransformation(m) : GetCurrentLevel();
}

int32_t ppClassPS_PathList::AddTransformation(double (&m)[6])
{
    return AddLevel(new IMG_PathListTransformation(m));
}

int32_t ppClassPS_PathList::Resize(PS_Point_s& s)
{
    double m[6] = {s.x, 0, 0, s.y, 0, 0};
    return xForm(m, true);
}

int32_t ppClassPS_PathList::Translate(PS_Point_s& t)
{
    double m[6] = {1, 0, 0, 1, t.x, t.y};
    return xForm(m, true);
}

// Moves the centre to the origin, then turns and moves back in one matrix. This records two
// levels, so undoing a rotation means going back two.
int32_t ppClassPS_PathList::RotateFree(PS_Point_s& c, double degrees)
{
    double toOrigin[6] = {1, 0, 0, 1, -c.x, -c.y};
    xForm(toOrigin, true);
    double a = degrees * kPi / 180;
    double turn[6] = {std::cos(a), std::sin(a), -std::sin(a), std::cos(a), c.x, c.y};
    return xForm(turn, true);
}

int32_t ppClassPS_PathList::Rotate180(imRect_s& r)
{
    double m[6] = {-1, 0, 0, -1, double(r.width), double(r.height)};
    return xForm(m, true);
}

// Whole-number coefficients avoid the rounding of sine and cosine. In a 100 by 50 rectangle, (10,
// 20) goes to (30, 10) clockwise and to (20, 90) the other way.
int32_t ppClassPS_PathList::Rotate90(imRect_s& r, bool clockwise)
{
    double cw[6] = {0, -1, 1, 0, double(r.height), 0};
    double ccw[6] = {0, 1, -1, 0, 0, double(r.width)};
    return xForm(clockwise ? cw : ccw, true);
}

// Mirrors y and keeps x: with height 50, (10, 20) becomes (10, 30). FlipVertical mirrors x
// instead.
int32_t ppClassPS_PathList::FlipHorizontal(imRect_s& r)
{
    double m[6] = {1, 0, 0, -1, 0, double(r.height)};
    return xForm(m, true);
}

int32_t ppClassPS_PathList::FlipVertical(imRect_s& r)
{
    double m[6] = {-1, 0, 0, 1, double(r.width), 0};
    return xForm(m, true);
}

// ---- levels

int32_t ppClassPS_PathList::AddLevel(IMG_PathListModification* mod)
{
    int32_t level = levels.spareIndex;
    // The redo tail goes in one pass from the back.
    if (static_cast<int32_t>(levels.GetCount()) > level + 1) {
        // The values go first, while the elements that lead to them still exist.
        for (auto* e = levels.GetElement(level + 1); e; e = e->next)
            delete e->value;
        levels.DeleteItemsFrom(level + 1);
    }
    levels.AddAfterLastItem(mod);
    int32_t top = static_cast<int32_t>(levels.GetCount()) - 1;
    levels.spareIndex = level + 1 < top ? level + 1 : top;
    return levels.spareIndex;
}

void ppClassPS_PathList::GoToLevel(int32_t target)
{
    int32_t cur = levels.spareIndex;
    int32_t top = static_cast<int32_t>(levels.GetCount()) - 1;
    if (target == cur)
        return;
    if (target > cur) {
        // Redo starts above the mark, since the marked level is already in force; a target past
        // the top stops at the last level.
        for (int32_t i = cur + 1; i <= target; ++i) {
            auto* e = levels.GetElement(i);
            if (!e)
                break;
            e->value->Redo(this);
            levels.spareIndex = i < top ? i : top;
        }
        return;
    }
    auto* e = levels.GetElement(cur);
    // Going from 3 to 1 undoes levels 3 and 2 and leaves 1 in force; target -1 undoes everything.
    // The mark moves only after an Undo returns, so one that throws leaves its level marked as
    // applied.
    while (e && cur != target) {
        e->value->Undo(this);
        --cur;
        e = levels.GetElement(cur);
        levels.spareIndex = cur < top ? cur : top;
    }
}
