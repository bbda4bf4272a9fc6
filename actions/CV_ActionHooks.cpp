/*
 * Keeps the function pointers through which the actions reach the user interface and the tests;
 * callers go through the wrappers here, which test for null first.
 */
#include "actions/CV_ActionHooks.h"

#include "jobs/XTHost.h"

namespace {

CV_RedrawLogFunction gRedrawLog = nullptr;
CV_ImageOptionsDialogFunction gImageOptionsDialog = nullptr;
CV_SeamFunction gSeam = nullptr;

}  // namespace

void CV_SetRedrawLogFunction(CV_RedrawLogFunction function)
{
    gRedrawLog = function;
}

void CV_SetImageOptionsDialogFunction(CV_ImageOptionsDialogFunction function)
{
    gImageOptionsDialog = function;
}

void CV_RedrawLog()
{
    if (gRedrawLog)
        gRedrawLog(nullptr);
}

bool CV_RunImageOptionsDialog(int32_t callbackCode, CV_ImageOptionsDialogData* data)
{
    // A function that is set counts as run, since it returns nothing; the outcome stands in the
    // controller's status.
    if (gImageOptionsDialog) {
        gImageOptionsDialog(callbackCode, data);
        return true;
    }
    // The tests run from the services to the entry itself, so no null pointer is followed.
    if (!XTHasHostServices() || !XTHost().dialogs || !XTHost().dialogs->runModal)
        return false;
    return XTHost().dialogs->runModal(callbackCode, data) == 0;
}

void CV_SetSeamFunction(CV_SeamFunction function)
{
    gSeam = function;
}

void CV_AtSeam(CV_Seam where)
{
    if (gSeam)
        gSeam(where);
}
