/*
 * Fills one table with the palette's, log's and dialogs' functions and registers it with the
 * shell. The actions get the log redraw and the image options dialog separately, through setters
 * of their own.
 */
#include "ui/CV_InstallUI.h"

#include "actions/CV_ActionHooks.h"
#include "shell/ShellHooks.h"
#include "shell/XTShell.h"
#include "ui/ImageOptionsDialog.h"
#include "ui/JobList.h"
#include "ui/JobPalette.h"
#include "ui/LogView.h"
#include "ui/PreferencesDialog.h"

void CV_InstallUI()
{
    ShellUIHooks hooks{};
    hooks.buildList = BuildList;
    hooks.getSelection = GetSelection;
    hooks.setSelection = SetSelection;
    hooks.redrawLog = RedrawLog;
    hooks.palette = floatexamplewap;
    hooks.preferences = preferenceswap;
    hooks.imageOptions = WAPImageOptions;
    ShellSetUIHooks(hooks);
    CV_SetRedrawLogFunction(RedrawLog);
    CV_SetImageOptionsDialogFunction(RunImageOptionsDialog);
}
