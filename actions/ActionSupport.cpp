/*
 * Turns host strings and paths into std::string, writes the log line for a refused record and
 * compares two picture placements within a tolerance.
 */
#include "actions/ActionSupport.h"

#include "actions/CV_ActionHooks.h"
#include "foundation/ULocalizable.h"
#include "jobs/LogMessages.h"
#include "foundation/UString.h"
#include "platform/os/TextEncoding.h"

#include <cmath>

std::string ActionText(int16_t id)
{
    UStringLocalized text(kActionTextList, id);
    return TextOf(text);
}

std::string TextOf(const UString& s)
{
    // A std::string must not be built from a null pointer, so a missing buffer becomes an empty
    // string.
    const char* p = s.GetBuffer();
    return p ? std::string(p) : std::string();
}

std::string SystemPathToUTF8(const char* path)
{
    std::string utf8;
    if (MacRomanToUTF8(path, utf8) != noErr)
        return path;
    return utf8;
}

void LogRecordNotStored(int code, const char* who, int where)
{
    SNIPLOG("[%d, %s, %d]", code, who, where);
    CV_RedrawLog();
}

bool SamePlacement(const UImageTransformation& a, const UImageTransformation& b)
{
    // A difference under 0.001 counts as equal: 1.0 matches 1.0004 but not 1.002, and a NaN
    // matches nothing.
    constexpr double kNear = 1e-3;
    auto near = [](double x, double y) { return std::fabs(x - y) < kNear; };
    return near(a.angle, b.angle) && near(a.skew, b.skew) && near(a.scaleX, b.scaleX) && near(a.scaleY, b.scaleY) &&
        near(a.offsetX, b.offsetX) && near(a.offsetY, b.offsetY) && a.flipH == b.flipH && a.flipV == b.flipV;
}
