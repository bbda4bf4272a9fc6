#pragma once
// Helpers the command handlers share.

#include "jobs/CV_PageItem.h"
#include "jobs/XTHost.h"
#include "shell/XTShell.h"

// Notes the picture of the box a picture import starts on: the periodic
// task adds the box only when the import changed it.
void NoteImportStart(CV_PageItemRef box);

// The palette's picture list.
constexpr int16_t kPaletteListItem = 5;

inline CV_DocumentRef CurrentDocument()
{
    XTDocID doc = -1;
    XTHost().documents->currentDoc(&doc);
    return CV_DocumentRef(doc);
}

// The boxes of a document that the collector keeps; none without a document.
inline void CollectBoxes(CV_DocumentRef doc, BoxCallback collector, CV_PageItemRefList& list)
{
    if (!CV_DocumentRef::IsValidID(doc.GetNativeID()))
        return;
    CV_Document document(doc);
    document.IterateBoxes(collector, &list);
}

// Runs one action over a list on a document: 0, or -1 when it threw.
template <class Action, class Params>
int RunAction(CV_PageItemRefList& list, CV_DocumentRef doc, Params& params)
{
    try {
        params.SetList(list);
        params.SetCurDoc(doc);
        Action action;
        action.SetParameters(&params);
        action.Do();
        return 0;
    } catch (...) {
        return -1;
    }
}

// Runs f with the palette as the host's current dialog and restores the
// previous one; false, and f not run, when the palette is not open. An
// exception of f is dropped.
template <class F>
bool WithPaletteCurrent(F&& f)
{
    const XTDialogFns* dlg = XTHost().dialogs;
    XTDialogID previous = 0;
    if (dlg->makeCurrent(gPaletteDialogID, &previous) != 0)
        return false;
    try {
        f();
    } catch (...) {
    }
    dlg->restoreCurrent(previous);
    return true;
}
