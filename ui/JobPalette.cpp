/*
 * Runs the floating palette by answering the host's dialog messages. floatexamplewap receives each
 * message and hands the larger ones to Declare, Initialise, ItemHit, Resized and Closing. The
 * create message has to come first, because it stores the location block that Initialise reads the
 * saved place from and Closing writes it back to. Constrain and grow messages only set flags,
 * which the next resized message turns into the zoom state and then clears. Hits on the list and
 * the buttons change jobs or the log, and then rebuild the picture list or redraw the log.
 */
#include "ui/JobPalette.h"

#include "actions/CV_ActionAddItems.h"
#include "actions/CV_ActionEditItems.h"
#include "foundation/ULocalizable.h"
#include "jobs/CV_DataAccessor.h"
#include "jobs/CV_PageItem.h"
#include "jobs/CV_ProcData.h"
#include "jobs/LogMessages.h"
#include "jobs/XTHost.h"
#include "platform/os/Resources.h"
#include "shell/XTShell.h"
#include "ui/DialogText.h"
#include "ui/JobList.h"
#include "ui/LogView.h"
#include "ui/PaletteItems.h"

#include <cstring>

namespace {

// The location block the host passes in with the create message; it is read and written in place,
// and never freed here.
Handle pltinfo = nullptr;
int16_t theTimerIdptr = 0;
// Set by the constrain message and cleared by Resized. Constrained without grow is taken as a
// zoom.
int16_t constrained = 0;
int16_t grow = 0;
// Set when the palette opens zoomed out; the next Resized then goes back to gPaletteUserRect and
// skips the layout.
int16_t needsmallrect = 0;

constexpr int16_t kPaletteResource = 20000;
constexpr int16_t kMinHeight = 90;
constexpr int16_t kMinWidth = 120;
constexpr int32_t kTimerPeriod = 500;
// Byte offsets of 16-bit fields in the location block; its first two bytes are left alone.
constexpr size_t kLocTop = 2, kLocLeft = 4, kLocWidth = 6, kLocHeight = 8;

// A field of the location block; `missing` when there is no such block.
int16_t LocValue(size_t offset, int16_t missing = 0)
{
    int16_t v = missing;
    // A field counts only if the block reaches past its last byte: the height at offset 8 needs at
    // least 10 bytes. A shorter block yields the fallback value.
    if (pltinfo && GetHandleSize(pltinfo) >= int32_t(offset + 2))
        std::memcpy(&v, *pltinfo + offset, sizeof v);
    return v;
}

void SetLocValue(size_t offset, int16_t v)
{
    if (pltinfo && GetHandleSize(pltinfo) >= int32_t(offset + 2))
        std::memcpy(*pltinfo + offset, &v, sizeof v);
}

// Lays out and refills the picture list for the window's present content area; used after actions
// that may have changed the jobs.
void BuildForContent()
{
    Rect content{};
    XTHost().dialogs->contentRect(&content);
    BuildList(&content);
}

void Declare()
{
    const XTDialogItemFns* items = XTHost().dialogItems;
    // Both loops in this function rely on consecutive item numbers: heads 1 to 4 here, picture
    // buttons 8 to 10 below.
    for (int16_t item = kPalHeadIcon; item <= kPalHeadProcess; ++item)
        items->declareStaticText(item, 1);
    items->declareList(kPalPictureList, 0xC000000B, 0, 0);
    items->declareList(kPalLogList, 0xC000000A, 0, 0);
    items->declareButton(kPalShowLog, 2);
    for (int16_t item = kPalClearLog; item <= kPalRemove; ++item)
        items->declarePictureButton(item, 0, 138, 0);
    XTHost().dialogs->startTimer(kTimerPeriod, &theTimerIdptr);
}

void Initialise()
{
    const XTHostServices& host = XTHost();
    int16_t top = LocValue(kLocTop, kNoSavedPlace), left = LocValue(kLocLeft, kNoSavedPlace);
    // The place is ignored only when both coordinates hold the marker, which is also what LocValue
    // returns without a block. One matching coordinate alone is still a valid place.
    if (!(top == kNoSavedPlace && left == kNoSavedPlace)) {
        // The block stores a size, not the far corner: top 50 with height 300 gives bottom 350.
        // Closing stores it the same way.
        Rect bounds{top, left, int16_t(top + LocValue(kLocHeight)), int16_t(left + LocValue(kLocWidth))};
        host.dialogs->setWindowBounds(&bounds);
        if (gPaletteZoomedOut)
            needsmallrect = 1;
    }
    host.lists->setup(kPalPictureList, -2, 3, 0);
    BuildForContent();
    host.dialogItems->setValue(kPalShowLog, gLogVisible ? 1 : 0);
    const int16_t icons[3] = {134, 135, 136};
    // Icon i belongs to item 8 + i: 134 to clear-log, 135 to send, 136 to remove. If no element
    // list can be made, that button just goes without its picture.
    for (int16_t i = 0; i < 3; ++i) {
        XTElements content = host.elements->make();
        if (!content)
            continue;
        host.elements->addResourceID(content, icons[i], kCVElementTag, 0);
        host.dialogItems->setContent(int16_t(kPalClearLog + i), content, 0x42);
        host.elements->dispose(content);
    }
    PaletteLocalize();
    RedrawLog(nullptr);
}

// Re-adds processed pictures of the selection (after asking), then opens
// the image-options dialog on the whole selection. -1 when re-adding threw.
int DoubleClick()
{
    // Taken before any action runs, so both actions work on the same document.
    CV_DocumentRef doc(CV_Document::GetCurrentDocumentID());
    CV_PageItemRefList selection, processed;
    GetSelection(selection);
    bool anyError = false;
    for (int i = 0; i < selection.GetNumberOfItems(); ++i) {
        CV_PageItemRef item = *selection.GetItem(i);
        CV_ProcData record;
        // A picture without a readable record cannot be re-added, but it stays in the selection
        // for the options dialog.
        if (CV_DataAccessor(item).ReadData(record) != 0)
            continue;
        int16_t status = record.GetStatus();
        if (status == kJobDone || status == kJobProcessedWarning || status == kJobError) {
            processed.AddAfterLastItem(item);
            anyError = anyError || status == kJobError;
        }
    }
    // The question uses text 690 as soon as one picture ended in an error, otherwise 670. Only
    // answer 1 re-adds; any other goes straight on to the options dialog.
    if (processed.GetNumberOfItems() > 0 &&
        UAlert::Message(UAlert::kNote, kCVStrings, anyError ? 690 : 670, 10, 20, -1, 1, -1) == 1) {
        try {
            CV_ActionAddItemsParams params;
            params.SetList(processed);
            params.SetRemove(false);
            params.SetForceAdd(true);
            params.SetAddRemoved(true);
            params.SetCurDoc(doc);
            CV_ActionAddItems action;
            action.SetParameters(&params);
            action.Do();
        } catch (...) {
            // ItemHit passes this on to the host, and the options dialog is not opened.
            return -1;
        }
    }
    // Sets the resource file again, since the alert and the add action have run since the callback
    // set it.
    UseResFile(gMyXtResFnum);
    if (selection.GetNumberOfItems() > 0) {
        try {
            CV_ActionEditItemsParams params;
            params.SetList(selection);
            params.SetDlgWAPCBCode(xtImageOptionsWAPCBcode);
            params.SetCurDoc(doc);
            CV_ActionEditItems action;
            action.SetParameters(&params);
            action.Do();
        } catch (...) {
        }
        // The list is rebuilt even when the edit action threw; that failure is swallowed and 0 is
        // returned.
        BuildForContent();
    }
    return 0;
}

// Returns nonzero only for a failed double-click. The button and check box cases leave
// block.result as the host set it.
int ItemHit(XTDialogBlock& block)
{
    const XTHostServices& host = XTHost();
    const bool pressed = block.sub == kXTHitPressed;
    switch (block.item) {
    case kPalPictureList: {
        int r = 0;
        if (block.sub == kXTHitSelectionChanged) {
            block.result = 1;
        } else if (block.sub == kXTHitDoubleClick) {
            r = DoubleClick();
            if (r == 0)
                block.result = 1;
        } else {
            block.result = 0;
        }
        // Leaves before the buttons are updated and with block.result untouched.
        if (r != 0)
            return r;
        PaletteUpdateButtonStatus();
        return 0;
    }
    case kPalLogList:
        block.result = 0;
        return 0;
    case kPalShowLog: {
        int16_t value = 0;
        host.dialogItems->getValue(kPalShowLog, &value);
        // Must be set before PaletteUpdateButtonStatus, which enables clear-log from this flag.
        gLogVisible = value == 1;
        Rect content{};
        host.dialogs->contentRect(&content);
        BuildList(&content);
        if (gLogVisible)
            host.dialogs->invalidate(&content);
        PaletteUpdateButtonStatus();
        return 0;
    }
    case kPalClearLog:
        if (pressed) {
            ClearLog();
            RedrawLog(nullptr);
        }
        return 0;
    case kPalSend:
        if (pressed) {
            HandleSendOrders(false);
            BuildForContent();
        }
        return 0;
    case kPalRemove:
        if (pressed) {
            HandleAddRemoveSelection(true);
            BuildForContent();
        }
        return 0;
    default:
        block.result = 0;
        return 0;
    }
}

// The return value becomes the message's result: 0 when the window was sent back to its small
// rectangle, 1 after a normal layout.
int Resized()
{
    const XTHostServices& host = XTHost();
    // Applies once after opening zoomed out. The zoom flag stays set, and the layout is left to a
    // later resized message.
    if (gPaletteZoomedOut && needsmallrect) {
        needsmallrect = 0;
        host.dialogs->setWindowBounds(&gPaletteUserRect);
        return 0;
    }
    // Constrain then resized gives 1, a zoom; constrain, grow, resized gives 0, a drag by the
    // user; resized alone also gives 0.
    gPaletteZoomedOut = (constrained && !grow) ? 1 : 0;
    grow = 0;
    constrained = 0;
    Rect content{};
    host.dialogs->contentRect(&content);
    BuildList(&content);
    host.dialogs->invalidate(&content);
    return 1;
}

void Closing()
{
    const XTHostServices& host = XTHost();
    FreeJobListTable();
    // The row count has to drop together with the table just freed, so that no row is looked up in
    // it.
    gRowCount = 0;
    gPaletteShowing = false;
    // The flag is passed by address, so the test below uses whatever value appState leaves in it.
    host.dialogs->appState(&gPaletteShowing);
    Rect r{};
    // In this case the rectangle from before the zoom is saved, not the zoomed one.
    if (gPaletteZoomedOut && gPaletteShowing)
        r = gPaletteUserRect;
    else
        host.dialogs->windowBounds(&r);
    SetLocValue(kLocTop, r.top);
    SetLocValue(kLocLeft, r.left);
    SetLocValue(kLocWidth, int16_t(r.right - r.left));
    SetLocValue(kLocHeight, int16_t(r.bottom - r.top));
    host.dialogs->stopTimer(theTimerIdptr);
}

}  // namespace

void PaletteLocalize()
{
    // The last argument is false for the static heads and true for the check box, which takes its
    // text as a title.
    SetItemLocalized(kPalHeadIcon, 470, false);
    SetItemLocalized(kPalHeadPage, 480, false);
    SetItemLocalized(kPalHeadName, 490, false);
    SetItemLocalized(kPalHeadProcess, 500, false);
    SetItemLocalized(kPalShowLog, 510, true);
}

void PaletteUpdateButtonStatus()
{
    const XTHostServices& host = XTHost();
    // One selected row is enough to enable both buttons.
    int16_t selected = host.lists->firstSelected(kPalPictureList) != kXTNoRow ? kXTItemEnabled : kXTItemDisabled;
    host.dialogItems->setState(kPalSend, selected);
    host.dialogItems->setState(kPalRemove, selected);
    host.dialogItems->setState(kPalClearLog, gLogVisible ? kXTItemEnabled : kXTItemDisabled);
}

int32_t floatexamplewap(void* record)
{
    auto* block = static_cast<XTDialogBlock*>(record);
    if (!block)
        return 0;
    StCurResFile resources(gMyXtResFnum);
    const XTHostServices& host = XTHost();
    switch (block->message) {
    case kXTDlgCreate:
        // For this message sub holds the address that receives the dialog's resource number, and
        // user holds the location block.
        if (auto* id = reinterpret_cast<int16_t*>(block->sub))
            *id = kPaletteResource;
        pltinfo = reinterpret_cast<Handle>(block->user);
        block->result = 1;
        return 0;
    case kXTDlgShown:
        gPaletteShowing = true;
        block->result = 1;
        return 0;
    case kXTDlgDeclare:
        Declare();
        block->result = 1;
        return 0;
    case kXTDlgInitialise:
        Initialise();
        block->result = 1;
        return 0;
    case kXTDlgItemHit:
        return ItemHit(*block);
    case kXTDlgConstrain:
        // The host's pair is height first, then width.
        if (auto* size = reinterpret_cast<int16_t*>(block->sub)) {
            size[0] = kMinHeight;
            size[1] = kMinWidth;
        }
        // Cleared here so that only a grow message arriving after this one marks the resize as a
        // drag.
        grow = 0;
        // Remembers the bounds before the size changes; Resized and Closing fall back on them for
        // a zoomed palette.
        host.dialogs->windowBounds(&gPaletteUserRect);
        constrained = 1;
        block->result = 1;
        return 0;
    case kXTDlgGrow:
        grow = 1;
        block->result = 0;
        return 0;
    case kXTDlgResized:
        block->result = Resized();
        return 0;
    case kXTDlgTimer:
        // The periodic work pauses while the import dialog is up; kXTDlgImportDone clears the flag
        // and lets it resume.
        if (!gImportFileDialogShowing)
            HandlePeriodicalTask();
        return 0;
    case kXTDlgImportDone:
        gImportFileDialogShowing = false;
        PaletteUpdateButtonStatus();
        block->result = 0;
        return 0;
    case kXTDlgClose:
        Closing();
        return 0;
    default:
        block->result = 0;
        return 0;
    }
}
