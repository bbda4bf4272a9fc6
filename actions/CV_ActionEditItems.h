#pragma once
// Edits the processing options of ready pictures through the image-options
// dialog, one dialog per colour model.

#include "actions/CV_Action.h"

class CV_ProcData;
class CorvenPrefsData;

class CV_ActionEditItems final : public CV_Action {
public:
    void Do() override;
    bool Undoable() override { return true; }
    void SetParameters(CV_ActionParameters* params) override { CV_CopyParameters(params, fParams); }

private:
    void Run();

    CV_ActionEditItemsParams fParams;
    bool fWritten = false;
};

// Tests of CV_GetImagesInList, combined.
enum : long {
    kMatchStatus = 0x1,
    kMatchProcessingOption = 0x2,
    kMatchColorSpace = 0x100,
};

// Appends the items of list whose records read and match model by mask to
// out; returns the number of items in out.
int CV_GetImagesInList(CV_PageItemRefList* list, CV_ProcData& model, long mask, CV_PageItemRefList& out);

// The resampling an order of item would ask of the server, against the
// preferences' limits: 0 within them (or no control), -1 above the maximum,
// -2 below the minimum (limit: the scale in percent at the limit), -3 when
// the resolutions give no answer.
int CV_CheckImageDimensions(CV_PageItemRef item, CorvenPrefsData* prefs, long& limit);
