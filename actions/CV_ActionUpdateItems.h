#pragma once
// Brings the pictures in processing up to date with the server's receipts,
// re-importing the processed pictures.

#include "actions/CV_Action.h"

class CV_ActionUpdateItems final : public CV_Action {
public:
    void Do() override;
    bool Undoable() override { return true; }
    void SetParameters(CV_ActionParameters* params) override { CV_CopyParameters(params, fParams); }

private:
    CV_ActionUpdateItemsParams fParams;
};

// One millimetre in points: how far a right or bottom anchored picture
// reaches past its box.
constexpr double kAnchorOverhang = 2.834645669291339;
