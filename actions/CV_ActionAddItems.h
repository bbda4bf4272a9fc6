#pragma once
// Puts pictures into the job, or marks them removed.

#include "actions/CV_Action.h"

#include <string>

class CV_ProcData;

class CV_ActionAddItems final : public CV_Action {
public:
    void Do() override;
    bool Undoable() override { return true; }
    void SetParameters(CV_ActionParameters* params) override { CV_CopyParameters(params, fParams); }

    // Fills record for item: 0 when it is to be stored, -1 when the item is
    // not to be added.
    int InitializeDataItem(CV_PageItemRef item, bool remove, CV_ProcData& record);

private:
    CV_ActionAddItemsParams fParams;
};

// The output name and file prefix of a picture file name: the prefix is what
// stands before the first '#' (at most 5 characters), and a short extension
// ('.' and under 4 more characters, else '-' and at most 3) is cut.
void CV_SplitPictureName(const char* fileName, std::string& prefix, std::string& outputName);
