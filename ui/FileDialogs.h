#pragma once
// The system file dialogs of the preferences dialog. Each returns true only
// when the user confirmed a choice; otherwise its outputs are unchanged.

#include "foundation/UFileSpec.h"
#include "foundation/UString.h"
#include "platform/os/NavServices.h"

// Open dialog for one preference-set file, starting in `start` when given.
bool SelectCVPreferencesFile(UFileSpec& file, UFileSpec* start);
// Save dialog proposing *name; gives the folder chosen and the name entered.
bool SaveCVPreferencesFile(UFileSpec& folder, UString* name, UFileSpec* start);
// Choose-file dialog for the server's program file.
bool SelectPXS(UFileSpec& file);
// Choose-folder dialog.
bool SelectFolder(UFileSpec& folder);

// Shows folders and preference-set files (Finder type CVXP, or a name
// ending in ".cvp") in the open dialog's browser list.
bool gObjectFilterProc(AEDesc* item, void* info, void* userData, int16_t filterMode);
void gEventProc(long selector, NavCBRec* params, void* userData);
