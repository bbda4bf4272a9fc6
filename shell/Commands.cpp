// The command dispatcher and the job command handlers.
#include "shell/ShellHooks.h"
#include "shell/ShellSupport.h"
#include "shell/XTShell.h"

#include "actions/CV_ActionAddItems.h"
#include "actions/CV_ActionEditItems.h"
#include "actions/CV_ActionUndoRedoItems.h"
#include "foundation/ULocalizable.h"
#include "jobs/BoxCollectors.h"
#include "jobs/CV_ImageItem.h"
#include "jobs/CV_PageItem.h"
#include "jobs/LogMessages.h"
#include "jobs/XTHost.h"
#include "prefs/CV_DialogDataController.h"
#include "prefs/CV_Xpress.h"

#include <memory>

namespace {

// Turns a host command number into a small internal index and runs the handler for it.
// CallBackCommand does the lookup and HandleCommand picks the handler; hot keys join at
// HandleCommand. The handlers that run an action collect boxes from the document, the current box
// or the palette's selection, and pass the list to RunAction unless it is empty. A picture import
// only leaves notes in globals here, which the periodic task acts on later.
constexpr int16_t kStrings = 20000;
constexpr int16_t kTextPrefsNotSaved = 1400;
constexpr int kPrefsNotSaved = 540;
constexpr uint16_t kFirstRebuildCommand = 204;
constexpr uint16_t kLastRebuildCommand = 208;
constexpr uint8_t kContentPictureKind = 4;

// closeCurrent works on the host's current dialog, so closing makes the palette current first.
// Opening passes gPaletteDialogID for the host to fill; WithPaletteCurrent needs that ID to find
// the palette again.
void OpenOrClosePalette()
{
    if (gPaletteShowing)
        WithPaletteCurrent([] { XTHost().dialogs->closeCurrent(0, 0, 0); });
    else
        XTHost().dialogs->openPalette(xtfloatexamplewapcbcode, gPaletteLocHndl, &gPaletteDialogID);
}

}  // namespace

// The result tells whether the palette is open, not whether rows are selected: an open palette
// without a selection gives true and a count of 0. A closed one gives false, a count of 0 and an
// untouched list.
bool GetPaletteSelection(CV_PageItemRefList& list, int* count)
{
    int n = 0;
    bool open = WithPaletteCurrent([&] {
        if (ShellHooks().getSelection)
            n = ShellHooks().getSelection(list);
    });
    if (count)
        *count = n;
    return open;
}

// Exceptions stop here so that none reaches the host. The return value is 0 on every path; the
// outcome travels in the record's handled field.
int32_t CallBackCommand(void* record)
{
    try {
        auto* rec = static_cast<XTCommandRecord*>(record);
        if (!rec)
            return 0;
        if (rec->command == kXTCmdImportPicture) {
            XTItemID box = 0;
            XTHost().items->currentBox(&box);
            gCurrentPageItem = CV_PageItemRef(box);
            // The picture must be noted now, while the box still holds the old one:
            // HandlePeriodicalTask compares it with the later picture to recognise an import that
            // changed nothing.
            NoteImportStart(gCurrentPageItem);
            gImportedNewImage = true;
            gPaletteNeedUpdate = true;
            // Only an open palette hears of the import's end.
            gImportFileDialogShowing = gPaletteShowing;
            rec->handled = 0;
            return 0;
        }
        // Commands 204 to 208 mark the palette as stale and still go on to the lookup below.
        if (rec->command >= kFirstRebuildCommand && rec->command <= kLastRebuildCommand)
            gPaletteNeedUpdate = true;
        // An unknown number maps to -1, which HandleCommand answers with 0, so the record then
        // says not handled.
        rec->handled = uint8_t(HandleCommand(MapXpressCommandToInternal(rec->command), nullptr));
    } catch (...) {
    }
    return 0;
}

// The position in XpressCommands is itself the internal index, so the array's order has to match
// the kCmd constants.
int MapXpressCommandToInternal(unsigned short hostCommand)
{
    for (int i = 0; i < kNumCommands; ++i)
        if (XpressCommands[i] == hostCommand)
            return i;
    return -1;
}

// The palette toggle and the preferences run at any time; the other commands give 0 while the
// palette is hidden. Cases that break out of the second switch share the redraw at the end, while
// going to an item returns before it.
int HandleCommand(int index, void*)
{
    switch (index) {
    case kCmdViewPalette:
        OpenOrClosePalette();
        return 1;
    case kCmdPreferences:
        HandleEditPreferences();
        return 1;
    default:
        break;
    }
    if (!gPaletteShowing)
        return 0;
    switch (index) {
    case kCmdAddSelection:
        HandleAddRemoveSelection(false);
        break;
    case kCmdRemoveSelection:
        HandleAddRemoveSelection(true);
        break;
    // Answer 1 sets both the force and the add-removed flags, 2 clears both, and another answer
    // adds nothing.
    case kCmdAddDocument: {
        int answer = UAlert::Message(UAlert::kCaution, kStrings, 940, 170, 180, 20, 1, -1);
        if (answer == 1)
            HandleAddDocument(true);
        else if (answer == 2)
            HandleAddDocument(false);
        break;
    }
    case kCmdAddDocumentNew:
        HandleAddDocument(false);
        break;
    // The shared redraw after the switch is all this command needs.
    case kCmdRedrawPalette:
        break;
    case kCmdEditSelection:
        HandleEditSelection();
        break;
    case kCmdSendOrders:
        HandleSendOrders(true);
        break;
    case kCmdSendSelectedOrders:
        HandleSendOrders(false);
        break;
    case kCmdUpdateDocument:
        HandleUpdateDocument(true);
        break;
    case kCmdUndoItem:
        HandleUndoItems();
        break;
    case kCmdGotoItem:
        HandleGotoItem();
        return 1;
    default:
        return 0;
    }
    HandleRedrawPalette(false);
    return 1;
}

int HandleRedrawPalette(bool)
{
    // The list is rebuilt before the item is drawn, or the old rows would show again. With the
    // palette closed neither step runs, and the result is still 0.
    WithPaletteCurrent([] {
        if (ShellHooks().buildList)
            ShellHooks().buildList(nullptr);
        XTHost().dialogItems->redraw(kPaletteListItem, 1);
    });
    return 0;
}

int HandleAddDocument(bool all)
{
    CV_DocumentRef doc = CurrentDocument();
    CV_PageItemRefList list;
    CollectBoxes(doc, ListBoxImages, list);
    if (list.GetNumberOfItems() == 0)
        return 0;
    CV_ActionAddItemsParams params;
    params.SetRemove(false);
    params.SetForceAdd(all);
    params.SetAddRemoved(all);
    return RunAction<CV_ActionAddItems>(list, doc, params);
}

int HandleAddRemoveSelection(bool remove)
{
    CV_DocumentRef doc = CurrentDocument();
    CV_PageItemRefList list;
    // Removal works on the rows selected in the palette, adding on what is found from the host's
    // current box.
    if (remove) {
        if (!GetPaletteSelection(list))
            return 0;
    } else {
        XTItemID box = 0;
        XTHost().items->currentBox(&box);
        CV_PageItem item{CV_PageItemRef(box)};
        item.IterateBoxes(ListBoxImages, &list);
    }
    if (list.GetNumberOfItems() == 0)
        return 0;
    CV_ActionAddItemsParams params;
    params.SetRemove(remove);
    params.SetForceAdd(true);
    return RunAction<CV_ActionAddItems>(list, doc, params);
}

// Gives -1 for an item that is not a valid picture as well as for a failed action. After an import
// the periodic task keeps its flag on -1 and so tries again on its next run.
int HandleAddRemoveItem(bool remove, CV_PageItemRef& item)
{
    uint8_t kind = uint8_t(XTHost().items->contentKind(item.GetNativeID(), 0) & 0xFF);
    if (kind != kContentPictureKind)
        return -1;
    CV_ImageItem image(item);
    if (!image.IsValidImage())
        return -1;
    CV_PageItemRefList list;
    list.AddAfterLastItem(item);
    CV_ActionAddItemsParams params;
    params.SetRemove(remove);
    params.SetForceAdd(true);
    return RunAction<CV_ActionAddItems>(list, CurrentDocument(), params);
}

int HandleEditSelection()
{
    CV_DocumentRef doc = CurrentDocument();
    CV_PageItemRefList list;
    // The result can be ignored: a closed palette leaves the list empty, which the next test
    // catches.
    GetPaletteSelection(list);
    if (list.GetNumberOfItems() == 0)
        return 0;
    CV_ActionEditItemsParams params;
    params.SetDlgWAPCBCode(xtImageOptionsWAPCBcode);
    return RunAction<CV_ActionEditItems>(list, doc, params);
}

int HandleUndoItems()
{
    CV_DocumentRef doc = CurrentDocument();
    CV_PageItemRefList list;
    GetPaletteSelection(list);
    if (list.GetNumberOfItems() == 0)
        return 0;
    CV_ActionUndoRedoItemsParams params;
    CorvenResourceOptions& options = CV_Xpress::Instance()->GetResourceOptions();
    params.SetForceClipWhenImporting(options.GetForceClippingOnImportImage());
    params.SetUpdateClipWhenImporting(options.GetUpdateClippingOnImportImage());
    return RunAction<CV_ActionUndoRedoItems>(list, doc, params);
}

// Gives 0 when no document is found for the box, otherwise what showBox reports through shown.
uint8_t gotobox(long item)
{
    const XTViewFns* views = XTHost().views;
    XTDocID doc = -1;
    if (views->documentOfBox(XTItemID(item), &doc) != 0)
        return 0;
    XTView view = views->viewOfDocument(doc);
    uint8_t shown = 0;
    views->showBox(view, XTItemID(item), 0, &shown);
    return shown;
}

int HandleGotoItem()
{
    CV_PageItemRefList list;
    GetPaletteSelection(list);
    if (list.GetNumberOfItems() == 0)
        return 0;
    // With several rows selected, the first one decides where to go.
    XTItemID first = list.GetItem(0)->GetNativeID();
    gotobox(first);
    XTHost().items->setCurrentBox(first);
    return 0;
}

int HandleEditPreferences()
{
    // Blocks a second preferences dialog while the modal one runs. It is cleared after the catch,
    // so an exception cannot lock the command for the session.
    static bool opened = false;
    if (opened)
        return 0;
    opened = true;
    try {
        CV_Xpress* state = CV_Xpress::Instance();
        auto controller = std::make_unique<CV_DialogDataController<CorvenPrefsData>>();
        controller->SetModel(state->GetPrefs());
        XTHost().dialogs->runModal(xtPreferencesWAPCBcode, controller.get());
        // Another status drops the edits, since the stored preferences are changed only inside
        // this branch.
        if (controller->GetStatus() == 1) {
            CorvenPrefsData& model = controller->GetModel();
            // Compared before SetPrefs stores the new address, after which the two could no longer
            // differ.
            const bool otherServer = state->GetPrefs().GetServerAddress() != model.GetServerAddress();
            if (state->SetPXSAddress(model.GetServerAddress()) != 0 && otherServer) {
                // The chosen server cannot be reached: no order may go on
                // to the one it replaces.
                state->CloseConnexion();
                state->SetPXSData(CorvenPXSData());
            }
            state->SetPrefs(model);
            const int saved = state->ReadWritePrefs(true);
            // TickCount advances about 60 times a second, so the factor turns seconds into ticks:
            // 30 becomes 1800.
            gUpdateTimeOut = int32_t(ClampedUpdateTimeOut(model.GetUpdateTimeOut())) * 60;
            gUpdateAutomatically = model.GetUpdateBoxesAutomatically();
            gAutoAddImages = model.GetAutoAddImages();
            // The choices hold for the session all the same.
            if (saved != 0) {
                SNIPLOG("[%d, %s, %d]", saved, "HandleEditPreferences", kPrefsNotSaved);
                if (ShellHooks().redrawLog)
                    ShellHooks().redrawLog(nullptr);
                UAlert::Message(UAlert::kStop, kStrings, kTextPrefsNotSaved, -1, -1, -1, 1, -1);
            }
        }
    } catch (...) {
    }
    opened = false;
    return 0;
}
