#pragma once
// The named paths of one picture: each path is a chain of subpaths with a
// name of up to 100 characters. The list keeps a current and a clipping
// path, and applies transformations to all paths at once, each of which can
// become an undo level.

#include <cstdint>

#include "pictures/PS_Path.h"
#include "pictures/UTemplateListNew.h"

struct PathInfo {
    ppClassPS_Path* path;
    char name[101];
    bool owned;
    unsigned char mode;
};

// An appended entry keeps at most 100 characters of its name.
inline void ListValueAppended(PathInfo& info)
{
    info.name[sizeof info.name - 1] = 0;
}

class ppClassPS_PathList;

class IMG_PathListModification {
public:
    IMG_PathListModification() = default;
    IMG_PathListModification(const IMG_PathListModification&) = delete;
    IMG_PathListModification& operator=(const IMG_PathListModification&) = delete;
    virtual ~IMG_PathListModification() = default;
    virtual void Undo(ppClassPS_PathList* list) = 0;
    virtual void Redo(ppClassPS_PathList* list) = 0;
};

class IMG_PathListTransformation : public IMG_PathListModification {
public:
    explicit IMG_PathListTransformation(double (&m)[6]);
    void Undo(ppClassPS_PathList* list) override;
    void Redo(ppClassPS_PathList* list) override;

    double matrix[6];
};

// Swaps the curves of a subpath of the list with a saved version.
class IMG_PathListLocalChange : public IMG_PathListModification {
public:
    IMG_PathListLocalChange(ppClassPS_Path* saved, ppClassPS_Path* target, bool owns)
        : savedPath(saved), targetPath(target), ownsSaved(owns)
    {
    }
    ~IMG_PathListLocalChange() override;
    void Undo(ppClassPS_PathList* list) override;
    void Redo(ppClassPS_PathList* list) override;

    ppClassPS_Path* savedPath;
    ppClassPS_Path* targetPath;
    bool ownsSaved;
};

// A level that changes nothing.
class IMG_PathListCreation : public IMG_PathListModification {
public:
    void Undo(ppClassPS_PathList*) override {}
    void Redo(ppClassPS_PathList*) override {}
};

class ppClassPS_PathList {
public:
    ppClassPS_PathList() = default;
    ppClassPS_PathList(const ppClassPS_PathList&) = delete;
    ppClassPS_PathList& operator=(const ppClassPS_PathList&) = delete;
    ~ppClassPS_PathList();

    // Entries. The list owns what CreatePath makes.
    ppClassPS_Path* CreatePath(const char* name, ppClassPS_Curve* c, bool makeCurrent);
    ppClassPS_Path* CreatePath(const char* name, ppClassPS_Path* p, bool makeCurrent);
    void AddPath(ppClassPS_Path* p, const char* name, bool makeCurrent, bool owned);
    void SetPath(short i, ppClassPS_Path* p);
    ppClassPS_Path* GetPath(short i);
    void RemovePath(short i);
    void DeletePath(short i);
    void DeleteAllPathes();
    // Entries whose path has at least one curve.
    uint16_t GetSize();
    // Every entry, empty paths included.
    short GetCount() const { return static_cast<short>(paths.GetCount()); }
    static void DisableRecurse(ppClassPS_Path* p);

    void SetCurrentPath(short i);
    void SetClippingPath(short i);
    void SetCurrentPathByName(const char* n);
    void SetClippingPathByName(const char* n);

    void GetPathName(short i, char* buf, long max);
    void SetPathName(short i, const char* n);
    void GetNewPathName(const char* base, char* out, long max);
    void SetMode(short i, unsigned char m);
    unsigned char GetMode(short i);

    // Transformations of every subpath of every entry; each returns the
    // new level.
    int32_t xForm(double (&m)[6], bool addLevel);
    int32_t Resize(PS_Point_s& s);
    int32_t Translate(PS_Point_s& t);
    int32_t RotateFree(PS_Point_s& c, double degrees);
    int32_t Rotate180(imRect_s& r);
    int32_t Rotate90(imRect_s& r, bool clockwise);
    int32_t FlipHorizontal(imRect_s& r);
    int32_t FlipVertical(imRect_s& r);

    // Levels: k means levels 0..k are applied.
    int32_t AddLevel(IMG_PathListModification* mod);
    void GoToLevel(int32_t target);
    int32_t GetCurrentLevel() const { return levels.spareIndex; }
    int32_t GetLevelCount() const { return static_cast<int32_t>(levels.GetCount()); }

    // Whether p is one of the subpaths of the entries.
    bool Holds(ppClassPS_Path* p);

    short currentPath = -1;
    short clippingPath = -1;
    float flatness = -1.0f;

private:
    PathInfo* Entry(short i);
    void Append(ppClassPS_Path* p, const char* name, size_t maxName, bool owned, bool makeCurrent);
    void AdjustForRemoval(short i);
    int32_t AddTransformation(double (&m)[6]);

    UTemplateListNew<PathInfo> paths;
    UTemplateListNew<IMG_PathListModification*> levels;
};
