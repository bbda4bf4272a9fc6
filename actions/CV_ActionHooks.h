#pragma once
// What the actions need from the palette and the dialogs, which sit above
// them: the user interface sets these at start-up. Unset, the log is not
// redrawn, and the image-options dialog is run through the host's modal
// dialog service under its callback code (cancelled when the host has none).

#include "jobs/CV_ProcData.h"
#include "prefs/CV_DialogDataController.h"

#include <cstdint>

// The user data of the image-options dialog.
struct CV_ImageOptionsDialogData {
    CV_DialogDataController<CV_ProcData>* controller;
    char* message;  // C string, at most 255 characters
    char* title;    // C string, at most 64 characters
};

// Refills the palette's log list; the argument is ignored (null).
using CV_RedrawLogFunction = void (*)(void* unused);
// Runs the image-options dialog modally under the host callback code; it
// returns when the dialog is closed, the controller's status telling the
// outcome.
using CV_ImageOptionsDialogFunction = void (*)(int32_t callbackCode, CV_ImageOptionsDialogData* data);

void CV_SetRedrawLogFunction(CV_RedrawLogFunction function);
void CV_SetImageOptionsDialogFunction(CV_ImageOptionsDialogFunction function);

// Calls the redraw function when there is one.
void CV_RedrawLog();
// Runs the dialog; false when it could not be run.
bool CV_RunImageOptionsDialog(int32_t callbackCode, CV_ImageOptionsDialogData* data);

// Points of the job commands where tests stop a run as a crash would: the
// function set (none by default) is called there and may throw.
enum class CV_Seam { kRequestVisible, kRequestCommitted, kReceiptRead, kBeforeMark };
using CV_SeamFunction = void (*)(CV_Seam where);
void CV_SetSeamFunction(CV_SeamFunction function);
void CV_AtSeam(CV_Seam where);
