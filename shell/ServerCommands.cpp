// Sending orders and updating from receipts, each after a check of the
// server end point.
#include "shell/ShellHooks.h"
#include "shell/ShellSupport.h"
#include "shell/XTShell.h"

#include "actions/CV_ActionSendOrders.h"
#include "actions/CV_ActionUpdateItems.h"
#include "foundation/UFileSpec.h"
#include "foundation/ULocalizable.h"
#include "jobs/BoxCollectors.h"
#include "jobs/CV_PageItem.h"
#include "jobs/LogMessages.h"
#include "jobs/XTHost.h"
#include "prefs/CV_Xpress.h"
#include "server/PXS_EndPoint.h"

#include <memory>

namespace {

// Sends orders and applies receipts, each only after CheckServer has passed. Both handlers collect
// the boxes concerned and run one action over them, but they check the server at different
// moments: sending does so first, updating only once it has found boxes to update. A failed check
// is logged and makes either handler return -1.
constexpr int16_t kStrings = 20000;
constexpr int16_t kTextServerUnreachableLog = 920;
constexpr int16_t kTextServerUnreachable = 750;
constexpr int kMaxLogText = 255;

// Sending asks for a connection, updating only for access; the choice matters only while the end
// point is not connected.
enum class Check { kConnect, kAccess };

// Checks the end point on a copy of the server state; hands the copy back
// when a never-connected end point was connected or found accessible.
bool CheckServer(Check how, bool alert)
{
    bool passed = false;
    try {
        CV_Xpress* state = CV_Xpress::Instance();
        CorvenPrefsData prefs = state->GetPrefs();
        CorvenPXSData data = state->GetPXSData();
        UServerAddress address = prefs.GetServerAddress();
        address.Resolve();
        PXS_EndPoint* master = data.GetPXSEndPoint();
        if (master) {
            // The attempt runs on a clone, so a failed one leaves the stored end point as it was.
            std::unique_ptr<PXS_EndPoint> clone(master->Clone());
            int32_t status = clone->GetStatus(true);
            if (status == kPXS_NotConnected) {
                int r = how == Check::kConnect ? clone->Connect(&address) : clone->IsAccessible(&address);
                if (r == 0) {
                    *master = *clone;
                    // The end point inside data has just taken over the clone's state; storing
                    // data earlier would lose the new connection.
                    state->SetPXSData(data);
                    passed = true;
                }
            } else {
                // Another status passes without a new attempt. A missing end point or an exception
                // fails the check.
                passed = true;
            }
        }
    } catch (...) {
        passed = false;
    }
    if (passed)
        return true;

    UStringLocalized line;
    line.AssignLocalized(kStrings, kTextServerUnreachableLog);
    char text[kMaxLogText + 1] = {};
    line.GetCString(text, kMaxLogText);
    AddLogMessage(text);
    if (ShellHooks().redrawLog)
        ShellHooks().redrawLog(nullptr);
    // The timer's update passes false, so an unreachable server adds a log line without
    // interrupting the user.
    if (alert)
        UAlert::Message(UAlert::kStop, kStrings, kTextServerUnreachable, -1, -1, -1, 1, -1);
    return false;
}

}  // namespace

int HandleSendOrders(bool all)
{
    if (!CheckServer(Check::kConnect, true))
        return -1;
    CV_DocumentRef doc = CurrentDocument();
    CV_PageItemRefList list;
    if (all) {
        CollectBoxes(doc, ListBoxImagesReadyToSend, list);
    } else if (!GetPaletteSelection(list)) {
        return 0;
    }
    if (list.GetNumberOfItems() == 0)
        return 0;
    CV_ActionSendOrdersParams params;
    return RunAction<CV_ActionSendOrders>(list, doc, params);
}

// Collecting first spares the server check when nothing is waiting. The -1 for an empty list also
// tells the periodic task that the palette needs no redraw.
int HandleUpdateDocument(bool notify)
{
    CV_DocumentRef doc = CurrentDocument();
    CV_PageItemRefList list;
    CollectBoxes(doc, ListBoxImagesReadyToUpdate, list);
    if (list.GetNumberOfItems() < 1)
        return -1;
    if (!CheckServer(Check::kAccess, notify))
        return -1;
    CV_ActionUpdateItemsParams params;
    params.SetNotifyErrors(notify);
    CorvenResourceOptions& options = CV_Xpress::Instance()->GetResourceOptions();
    params.SetForceClipWhenImporting(options.GetForceClippingOnImportImage());
    params.SetUpdateClipWhenImporting(options.GetUpdateClippingOnImportImage());
    return RunAction<CV_ActionUpdateItems>(list, doc, params);
}
