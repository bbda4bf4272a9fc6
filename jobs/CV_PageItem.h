#pragma once
// Host page items, picture boxes and documents, and the walk over a
// document's boxes.

#include "jobs/CV_PageItemRef.h"
#include "platform/xt/HostServices.h"

using BoxCallback = void (*)(CV_PageItemRef item, void* user);

// Kinds returned by GetType.
enum : int {
    kItemOther = 0,
    kItemPicture = 1,
    kItemThirdKind = 2,
    kItemGroup = 3,
};

class CV_PageItem {
public:
    // A box's own geometry, as the placement reads it.
    struct UBoxTransformation {
        double angle;
        double skew;
        double scaleX;
        double scaleY;
        bool unused1;
        bool unused2;
        double left;
        double top;
        double right;
        double bottom;
    };

    CV_PageItem() = default;
    explicit CV_PageItem(CV_PageItemRef ref) : fRef(ref) {}

    void SetItemRef(CV_PageItemRef ref) { fRef = ref; }
    CV_PageItemRef GetPageItemRef() const { return fRef; }

    virtual int GetNumChild();
    virtual CV_PageItemRef GetChildID(int i);
    virtual int GetType();

    int IterateBoxes(BoxCallback callback, void* user);
    int GetPageNumber();

protected:
    CV_PageItemRef fRef;
};

class CV_Document {
public:
    explicit CV_Document(CV_DocumentRef ref) : fRef(ref) {}

    CV_DocumentRef GetDocumentRef() const { return fRef; }
    int GetNumSpreads();
    int IterateBoxes(BoxCallback callback, void* user);

    static short GetCurrentDocumentID();
    // A new document object owned by the caller, or null without a document.
    static CV_Document* GetCurrentDocument();

private:
    CV_DocumentRef fRef;
};

// Member ids of a group (id 0: the current box); the caller disposes of the
// handle. count is 0 when there is none.
Handle boxesingroup(long id, short* count);
// First box of a spread (from 1) of the current document; 0 if none.
long firstbox(short spread, short n);
// Spread count of the current document.
short numsprds();
