#pragma once
// Sends one processing order to the image server for every ready picture.

#include "actions/CV_Action.h"

#include <string>

class CV_ProcData;
class CorvenPrefsData;
struct UImageTransformation;
struct RectDouble;

class CV_ActionSendOrders final : public CV_Action {
public:
    void Do() override;
    bool Undoable() override { return false; }
    void SetParameters(CV_ActionParameters* params) override { CV_CopyParameters(params, fParams); }

private:
    void Run(CV_RunMarker& marker);

    CV_ActionSendOrdersParams fParams;
};

// Longest request text the end point takes, its NUL included.
constexpr size_t kRequestTextMax = 1024;
// Longest path of a request line.
constexpr size_t kRequestPathMax = 512;

// The request text of one order. Returns 0, or a negative code with text
// empty when the order cannot be written whole: -11 when a text of the
// record holds a control character (it would end its line), -27 when a path
// or the text is too long, or the output resolution is no positive number.
int CV_BuildRequestText(const CV_ProcData& record, const std::string& outputPath, CorvenPrefsData& prefs,
                        const UImageTransformation& placement, const RectDouble& crop, std::string& text);
