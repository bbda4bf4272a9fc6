#include "actions/CV_ActionUndoRedoItems.h"
#include "actions/ActionSupport.h"

#include "foundation/UFileSpec.h"
#include "jobs/CV_DataAccessor.h"
#include "jobs/CV_ImageItem.h"
#include "jobs/CV_UndoDataAccessor.h"

namespace {

constexpr int kPathBuffer = 511;

} // namespace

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
        // A picture sent again waits for its receipt; swapping now would
        // lose it and place the processed picture twice transformed.
        if (jobData.ReadData(job) != 0 || job.GetStatus() == kJobProcessing)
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

        // The undo record holding a processed state means redo: the
        // placement the update gave; otherwise undo puts back the old one.
        // The job's own status is no guide: it changes while the picture
        // is ordered again.
        const int16_t kept = undo.GetStatus();
        UImageTransformation t = kept == kJobDone || kept == kJobProcessedWarning ? undo.GetNewTransformation()
                                                                                   : undo.GetOldTransformation();
        if (image.ImportImage(other, &t, clip) != 0)
            continue;

        undo.SetImageFSpec(now);
        int16_t status = job.GetStatus();
        job.SetStatus(undo.GetStatus());
        undo.SetStatus(status);
        undoData.WriteData(undo);
        jobData.WriteData(job);
        marker.Written();
    }
}
