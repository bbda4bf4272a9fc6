// A job record read from slug bytes, turned into an order. An order is
// either refused with no text, or is the 23 lines of the protocol, whole,
// each with its own key, within the end point's 1024 bytes.
#include "actions/CV_ActionSendOrders.h"

#include "foundation/UStream.h"
#include "jobs/CV_ImageItem.h"
#include "jobs/CV_ProcData.h"
#include "prefs/CorvenPrefsData.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const kKeys[] = {
    "PROCESS",  "PATHIN: ", "PATHOUT: ", "HUNITS: ",    "VUNITS: ",  "TOP: ",    "LEFT: ",         "WIDTH: ",
    "HEIGHT: ", "SCALEX: ", "SCALEY: ",  "RESX: ",      "RESY: ",    "ANGLE: ",  "PREFIX: ",       "PROCESSOPT: ",
    "FLIPGD: ", "FLIPHB: ", "SKEWH: ",   "OVERWRITE: ", "PROFILE: ", "DOCROP: ", "DEL_SRC_IMAGE: "};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CV_ProcData record;
    UBufferStreamRead in(data, long(size));
    record.ReadWrite(&in);

    CorvenPrefsData prefs;
    prefs.SetOutputResolution(record.GetResolution());
    UImageTransformation t{};
    t.angle = double(record.GetImageColorSpace() % 100000) / 100.0;
    t.scaleX = t.scaleY = 1.0;
    t.flipH = record.GetProxyType() & 1;
    RectDouble crop{0, 0, 144, 72};
    std::string output = "Work:out:";
    if (const char* name = record.GetOutputFullPath().GetBuffer())
        output += name;

    std::string text;
    int result = CV_BuildRequestText(record, output, prefs, t, crop, text);
    if (result != 0) {
        if (!text.empty())
            std::abort();
        return 0;
    }
    if (text.size() + 1 > kRequestTextMax || text.empty() || text.back() != '\n')
        std::abort();
    size_t pos = 0;
    for (const char* key : kKeys) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos || text.compare(pos, std::strlen(key), key) != 0)
            std::abort();
        if (text.find('\r', pos) < end)
            std::abort();
        pos = end + 1;
    }
    if (pos != text.size())
        std::abort();
    return 0;
}
