#include "actions/CV_ActionUndoRedoItems.h"
#include "actions/ActionSupport.h"
#include "actions/CV_ActionHooks.h"
#include "actions/CV_KeptReceipts.h"

#include "foundation/UFileSpec.h"
#include "jobs/CV_DataAccessor.h"
#include "jobs/CV_ImageItem.h"
#include "jobs/CV_UndoDataAccessor.h"
#include "jobs/LogMessages.h"

namespace {

const char kWho[] = "CV_ActionUndoRedoItems";

// Where a swap that could not be stored is reported from: the picture not
// put back, and the undo record left swapped when its put-back was refused
// too (the box then keeps the picture swapped in, so that the undo record
// still names the other).
constexpr int kNotStored = 310;
constexpr int kNotPutBack = 311;
constexpr int kUndoRecordLeft = 312;

constexpr int kPathBuffer = 511;

bool Processed(int16_t status)
{
    return status == kJobDone || status == kJobProcessedWarning;
}

// The status of a picture that came back from the server: done, or held
// in processing by a "stop".
bool NamesProcessed(int16_t status)
{
    return Processed(status) || status == kJobProcessing;
}

// Whether the receipt of the job's order was applied: it is kept aside once
// it was.
bool StopApplied(const CV_ProcData& job)
{
    std::string text;
    CV_KeptReceipts::Order order;
    return CV_KeptReceipts::Find(TextOf(job.GetTrackingNumber()), text, order) &&
        order.input == TextOf(job.GetHiResFullPath()) && order.output == TextOf(job.GetOutputFullPath());
}

}  // namespace

void CV_ActionUndoRedoItems::Do()
{
    CV_RunMarker marker(fParams.GetCurDoc());
    UImageClippingOptions clip;
    clip.SetUpdateClip(fParams.GetUpdateClipWhenImporting());
    clip.SetForceUseClippingPath(fParams.GetForceClipWhenImporting());
    CV_UndoDataAccessor undoData;
    CV_DataAccessor jobData;
    for (int i = 0; i < fParams.GetNumItems(); ++i) {
        CV_PageItemRef* item = fParams.GetItemPtr(i);
        if (!item)
            continue;
        undoData.SetItemRef(*item);
        jobData.SetItemRef(*item);
        CV_UndoData undo;
        if (undoData.ReadData(undo) != 0 || undo.GetStatus() == kJobNone)
            continue;
        CV_ProcData job;
        if (jobData.ReadData(job) != 0)
            continue;
        // A picture sent again waits for its receipt; swapping now would
        // lose it and place the processed picture twice transformed. A
        // picture kept in processing by a "stop" receipt holds its own
        // original in the undo record and may be swapped.
        if (job.GetStatus() == kJobProcessing && undo.GetStatus() != kJobReady)
            continue;

        CV_ImageItem image(*item);
        char current[kPathBuffer + 1] = {};
        image.GetFilePath(current, sizeof current);
        char other[kPathBuffer + 1] = {};
        if (undo.GetImageFSpec().GetFullPath(other, kPathBuffer, kPathStylePosix) != 0 || !other[0])
            continue;
        UFileSpec now;
        if (!current[0] || now.SetFullPath(SystemPathToUTF8(current).c_str()) != 0)
            continue;
        std::string nowPath;
        if (now.GetFullPath(nowPath, kPathStylePosix) != 0)
            continue;
        UImageTransformation nowT{};
        RectDouble nowCrop{};
        RectBool nowAnchors{};
        CV_PageItem::UBoxTransformation nowBox{};
        bool placed = image.GetImagePlacement(&nowT, nowCrop, nowAnchors, &nowBox) == 0;
        // In processing with a ready undo record, either a "stop" receipt
        // re-imported the box, or an update whose job record was refused put
        // the original back: that box has nothing to swap, as swapping would
        // end a job whose receipt is still to come. The put-back left the
        // picture its undo record names at the old placement, the re-import
        // gives the new one: that tells them apart also where the output
        // replaces its source and the box names the same path. Where the
        // placements cannot tell, the kept receipt does.
        if (job.GetStatus() == kJobProcessing && nowPath == other) {
            const bool atOld = placed && SamePlacement(nowT, undo.GetOldTransformation());
            const bool atNew = placed && SamePlacement(nowT, undo.GetNewTransformation());
            if (atOld != atNew ? atOld : !StopApplied(job))
                continue;
        }

        // Redo, the processed picture with the placement the update gave,
        // when the box holds the unprocessed one: the job is ready again, or
        // the undo record names a processed or stopped picture (the picture
        // was ordered again, and that order ended in error). Otherwise undo
        // puts back the old placement. Two equal statuses are what a swap
        // whose job record was refused left: the undo record, written first,
        // still says which picture it names, and the other gets its own
        // status.
        const int16_t jobStatus = job.GetStatus(), undoStatus = undo.GetStatus();
        const bool halfSwapped = jobStatus == undoStatus;
        const bool redo =
            halfSwapped ? NamesProcessed(undoStatus) : jobStatus == kJobReady || NamesProcessed(undoStatus);
        UImageTransformation t = redo ? undo.GetNewTransformation() : undo.GetOldTransformation();
        if (image.ImportImage(other, &t, clip) != 0)
            continue;

        const CV_UndoData before = undo;
        undo.SetImageFSpec(now);
        int16_t jobAfter = undoStatus, undoAfter = jobStatus;
        if (halfSwapped) {
            undoAfter = redo ? kJobReady : kJobDone;
        } else if (jobStatus == kJobError && (undoStatus == kJobProcessing || undoStatus == kJobReady)) {
            // A stopped picture's output and its original after a later
            // order failed: the job keeps the failure, as it waits for
            // nothing, and the undo record says which picture it names.
            jobAfter = kJobError;
            undoAfter = undoStatus == kJobProcessing ? kJobReady : kJobProcessing;
        }
        job.SetStatus(jobAfter);
        undo.SetStatus(undoAfter);
        int putBack = 0;
        int stored = StoreBoth(undoData, undo, before, jobData, job, putBack);
        if (stored != 0 && putBack != 0) {
            SNIPLOG("[%d, %s, %d]", putBack, kWho, kUndoRecordLeft);
            LogRecordNotStored(stored, kWho, kNotStored);
            continue;
        }
        if (stored != 0) {
            // Neither record changed: the box gets its picture back.
            int restored = image.ImportImage(nowPath.c_str(), placed ? &nowT : nullptr, clip);
            if (restored != 0)
                SNIPLOG("[%d, %s, %s, %d]", restored, nowPath.c_str(), kWho, kNotPutBack);
            LogRecordNotStored(stored, kWho, kNotStored);
            continue;
        }
        marker.Written();
        marker.Mark();
    }
}
