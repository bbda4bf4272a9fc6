// The background work run by the palette's timer: following the current
// document and box, the automatic update and the automatic adding.
#include "shell/ShellHooks.h"
#include "shell/ShellSupport.h"
#include "shell/XTShell.h"

#include "jobs/BoxCollectors.h"
#include "jobs/CV_PageItem.h"
#include "jobs/XTHost.h"

namespace {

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
} // namespace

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
            if (HandleAddRemoveItem(false, gCurrentPageItem) == 0) {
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
