#pragma once
// The image-options dialog: processing option, job profile and preference
// set of a group of ready pictures, edited on the caller's controller.

#include "actions/CV_ActionHooks.h"

#include <cstdint>

// The host's dialog callback; its record is the dialog block. Returns 0.
int32_t WAPImageOptions(void* record);
// Runs the dialog modally under the callback code with the data block.
void RunImageOptionsDialog(int32_t callbackCode, CV_ImageOptionsDialogData* data);
// Moves an item of the current dialog by dh, dv: the host's result.
int MOVEITEM(int item, int dh, int dv);
