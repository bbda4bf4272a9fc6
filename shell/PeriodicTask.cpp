// The background work run by the palette's timer: following the current
// document and box, the automatic update and the automatic adding.
#include "shell/ShellHooks.h"
#include "shell/ShellSupport.h"
#include "shell/XTShell.h"

#include "platform/os/Files.h"
#include "jobs/BoxCollectors.h"
#include "jobs/CV_ImageItem.h"
#include "jobs/CV_PageItem.h"
#include "jobs/XTHost.h"

#include <sys/stat.h>

#include <string>

namespace {

// What a box's picture is: its file and that file's identity and version.
struct PictureIdentity {
    bool present = false;
    std::string path;
    dev_t device = 0;
    ino_t node = 0;
    off_t size = 0;
    struct timespec modified {};

    bool operator==(const PictureIdentity& o) const
    {
        return present == o.present && path == o.path && device == o.device && node == o.node && size == o.size &&
            modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

PictureIdentity PictureOf(CV_PageItemRef box)
{
    PictureIdentity identity;
    char classic[kPicturePathBuffer] = {};
    if (box.GetNativeID() <= 0 || !GetPictureFullpath(box.GetNativeID(), classic, sizeof classic) || !classic[0])
        return identity;
    identity.present = true;
    identity.path = classic;
    std::string posix;
    struct stat st;
    if (ClassicPathToPosixPath(classic, posix) == noErr && stat(posix.c_str(), &st) == 0) {
        identity.device = st.st_dev;
        identity.node = st.st_ino;
        identity.size = st.st_size;
        identity.modified = st.st_mtim;
    }
    return identity;
}

// The picture of the box at the start of the pending import.
PictureIdentity gPictureBeforeImport;

// The palette's selection becomes the picture boxes of the current box.
void SelectCurrentBox()
{
    XTItemID box = 0;
    if (XTHost().items->currentBox(&box) != 0)
        return;
    CV_PageItemRefList list;
    CV_PageItem item{CV_PageItemRef(box)};
    item.IterateBoxes(ListBoxImages, &list);
    WithPaletteCurrent([&] {
        if (ShellHooks().setSelection)
            ShellHooks().setSelection(list);
        XTHost().dialogItems->redraw(kPaletteListItem, 1);
    });
}
}  // namespace

void NoteImportStart(CV_PageItemRef box)
{
    gPictureBeforeImport = PictureOf(box);
}

void HandlePeriodicalTask()
{
    static int16_t SCurDoc = -1;
    static int32_t SCurBox = 0;
    static uint16_t SLastNumber = 0;
    static uint32_t SLastCount = 0;

    try {
        bool changed = false;
        XTDocID doc = -1;
        XTHost().documents->currentDoc(&doc);
        if (doc != SCurDoc) {
            SCurDoc = doc;
            gPaletteNeedUpdate = true;
        }
        if (doc != -1) {
            XTItemID box = 0;
            XTHost().items->currentBox(&box);
            if (box != SCurBox) {
                SCurBox = box;
                changed = true;
            } else if (SCurBox != 0 && XTHost().items->isGroup(SCurBox)) {
                short n = 0;
                DisposeHandle(boxesingroup(SCurBox, &n));
                if (uint16_t(n) != SLastNumber) {
                    SLastNumber = uint16_t(n);
                    changed = true;
                }
            }
        }
        if (gUpdateAutomatically && uint32_t(TickCount() - SLastCount) > uint32_t(gUpdateTimeOut)) {
            if (HandleUpdateDocument(false) == 0)
                gPaletteNeedUpdate = true;
            SLastCount = TickCount();
        }
        if (gImportedNewImage && gAutoAddImages) {
            // An import that was cancelled, or brought the same picture
            // back, leaves the box's job as it is.
            const PictureIdentity now = PictureOf(gCurrentPageItem);
            if (gPictureBeforeImport.present && now == gPictureBeforeImport) {
                gImportedNewImage = false;
            } else if (HandleAddRemoveItem(false, gCurrentPageItem) == 0) {
                gPaletteNeedUpdate = true;
                changed = true;
                gImportedNewImage = false;
            }
        }
        if (gPaletteNeedUpdate) {
            HandleRedrawPalette(false);
            gPaletteNeedUpdate = false;
        }
        if (changed)
            SelectCurrentBox();
    } catch (...) {
    }
}
