#pragma once
// Swaps a box between the processed picture an update placed and the
// picture it replaced.

#include "actions/CV_Action.h"

class CV_ActionUndoRedoItems final : public CV_Action {
public:
    void Do() override;
    bool Undoable() override { return true; }
    void SetParameters(CV_ActionParameters* params) override { CV_CopyParameters(params, fParams); }

private:
    CV_ActionUndoRedoItemsParams fParams;
};
