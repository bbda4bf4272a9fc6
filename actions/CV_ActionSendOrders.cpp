#include "actions/CV_ActionSendOrders.h"
#include "actions/ActionSupport.h"
#include "actions/CV_ActionHooks.h"
#include "actions/CV_KeptReceipts.h"

#include "foundation/UPath.h"
#include "jobs/CV_DataAccessor.h"
#include "jobs/CV_ImageItem.h"
#include "jobs/CV_UndoDataAccessor.h"
#include "jobs/LogMessages.h"
#include "jobs/ProcessCodes.h"
#include "pictures/Proxy_FileIOProcess.h"
#include "prefs/CV_Xpress.h"
#include "platform/os/Files.h"
#include "prefs/CorvenPrefsFile.h"
#include "server/PXS_EndPoint.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

const char kWho[] = "CV_ActionSendOrders";

// Where a failing order is reported from.
constexpr int kSendFailed = 255;
constexpr int kNoDestination = 203;
constexpr int kNoPlacement = 221;
constexpr int kOrderRefused = 240;
constexpr int kNotStored = 260;
constexpr int kNotPutBack = 261;
constexpr int kHalfSwapped = 262;

constexpr size_t kPrefixMax = 5;
constexpr size_t kProfileMax = 31;
constexpr size_t kSetNameMax = 256;
constexpr int kIdBuffer = 512;

void LogOrder(int code, int where)
{
    SNIPLOG("[%d, %s, %d]", code, kWho, where);
    CV_RedrawLog();
}

std::string Cut(const std::string& s, size_t max)
{
    return s.size() > max ? s.substr(0, max) : s;
}

// A number as the server reads it: six digits after a '.', whatever the
// process's locale; a zero is never signed.
std::string Number(double v)
{
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v + 0.0, std::chars_format::fixed, 6);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0.000000");
}

// The item's preference set, read into prefs; false leaves prefs alone.
bool ReadPreferenceSet(const std::string& name, CorvenPrefsData& prefs)
{
    // A name is a file of the preferences folder itself.
    if (name.empty() || name.find(':') != std::string::npos || name.find('/') != std::string::npos)
        return false;
    std::string path;
    if (CorvenPrefsData::GetPrefsFolder().GetFullPath(path, kPathStyleClassic) != 0 || path.empty())
        return false;
    if (path.back() != ':')
        path += ':';
    path += name;
    // Only a saved preference set: another file could steer where the
    // output goes and whether the source is deleted.
    char posix[1024] = {};
    FSRef ref{};
    CatalogInfo info{};
    if (MacToUnixPath(path.c_str(), posix, sizeof posix) != noErr || FileRefMakeFromPosixPath(posix, &ref) != noErr ||
        FileRefGetCatalogInfo(ref, &info) != noErr || info.isFolder || info.fileType != kPrefSetFileType ||
        info.fileCreator != kCorvenCreator)
        return false;
    // Read as a regular file only: a pipe can carry a type and creator
    // where they live beside the file.
    CorvenPrefsData set;
    bool whole = false;
    if (CorvenReadPrefsFile(set, posix, &whole) != 0 || !whole)
        return false;
    prefs = set;
    return true;
}

}  // namespace

int CV_BuildRequestText(const CV_ProcData& record, const std::string& outputPath, CorvenPrefsData& prefs,
                        const UImageTransformation& placement, const RectDouble& crop, std::string& text)
{
    text.clear();
    std::string input = TextOf(record.GetHiResFullPath());
    std::string prefix = Cut(TextOf(record.GetPrefix()), kPrefixMax);
    std::string profile = Cut(TextOf(record.GetProfileName()), kProfileMax);
    const std::string* fields[] = {&input, &outputPath, &prefix, &profile};
    for (const std::string* s : fields)
        if (HasControlCharacter(s->c_str()))
            return -11;
    if (input.size() > kRequestPathMax || outputPath.size() > kRequestPathMax)
        return -27;
    double resolution = prefs.GetOutputResolution();
    if (!(resolution > 0) || !(resolution < double(std::numeric_limits<int32_t>::max())))
        return -27;

    double angle = placement.angle;
    bool flipH = placement.flipH, flipV = placement.flipV;
    while (angle < -180)
        angle += 360;
    while (angle > 180)
        angle -= 360;
    if (angle < -90 || angle > 90) {
        angle += angle < -90 ? 180 : -180;
        flipH = !flipH;
        flipV = !flipV;
    }
    const std::string res = std::to_string(int32_t(resolution));

    std::string t = "PROCESS\n";
    t += "PATHIN: " + input + "\n";
    t += "PATHOUT: " + outputPath + "\n";
    t += "HUNITS: inch\n";
    t += "VUNITS: inch\n";
    t += "TOP: " + Number(crop.top / 72.0) + "\n";
    t += "LEFT: " + Number(crop.left / 72.0) + "\n";
    t += "WIDTH: " + Number((crop.right - crop.left) / 72.0) + "\n";
    t += "HEIGHT: " + Number((crop.bottom - crop.top) / 72.0) + "\n";
    t += "SCALEX: " + Number(std::fabs(placement.scaleX)) + "\n";
    t += "SCALEY: " + Number(std::fabs(placement.scaleY)) + "\n";
    t += "RESX: " + res + "\n";
    t += "RESY: " + res + "\n";
    t += "ANGLE: " + Number(angle) + "\n";
    t += "PREFIX: " + prefix + "\n";
    t += "PROCESSOPT: " + std::to_string(ProcessCodeConvertNewToOld(record.GetProcessingOption())) + "\n";
    t += std::string("FLIPGD: ") + (flipH ? "1" : "0") + "\n";
    t += std::string("FLIPHB: ") + (flipV ? "1" : "0") + "\n";
    t += "SKEWH: " + Number(placement.skew) + "\n";
    t += std::string("OVERWRITE: ") + (prefs.GetoverWriteOut() ? "1" : "0") + "\n";
    t += "PROFILE: " + profile + "\n";
    t += "DOCROP: 1\n";
    t += std::string("DEL_SRC_IMAGE: ") + (prefs.GetDeleteSrcImg() ? "1" : "0") + "\n";
    if (t.size() + 1 > kRequestTextMax)
        return -27;
    text = t;
    return 0;
}

void CV_ActionSendOrders::Do()
{
    CV_RunMarker marker(fParams.GetCurDoc());
    try {
        Run(marker);
    } catch (...) {
    }
}

void CV_ActionSendOrders::Run(CV_RunMarker& marker)
{
    CorvenPrefsData base = CV_Xpress::Instance()->GetPrefs();
    CorvenPXSData server = CV_Xpress::Instance()->GetPXSData();
    PXS_EndPoint* endPoint = server.GetPXSEndPoint();
    if (!endPoint)
        return;
    CV_KeptReceipts::HoldBackAbandonedRequests(endPoint);
    CV_DataAccessor data;
    for (int i = 0; i < fParams.GetNumItems(); ++i) {
        CV_PageItemRef* item = fParams.GetItemPtr(i);
        if (!item)
            continue;
        data.SetItemRef(*item);
        CV_ProcData record;
        if (data.ReadData(record) != 0 || !record.GetStatusEditable())
            continue;
        // A ready job beside a ready undo record is what a redo whose job
        // record was refused left: the box holds the processed picture as
        // the update placed it, not the user's. The next swap sets the
        // records right; until then there is nothing to order.
        int16_t undoStatus = kJobNone;
        if (CV_UndoDataAccessor(*item).ReadStatus(undoStatus) == 0 && undoStatus == record.GetStatus()) {
            LogOrder(-1, kHalfSwapped);
            continue;
        }

        CorvenPrefsData prefs = base;
        std::string setName = Cut(TextOf(record.GetPreferencesName()), kSetNameMax);
        if (base.GetDisplayPrefsInImageOptions() && !setName.empty())
            ReadPreferenceSet(setName, prefs);

        std::string output;
        if (prefs.GetReplaceSrcImg()) {
            output = TextOf(record.GetHiResFullPath());
        } else {
            OSErr err = prefs.GetimTraitDestRep().GetFullPath(output, kPathStyleClassic);
            if (err != 0 || output.empty()) {
                LogOrder(err != 0 ? err : -1, kNoDestination);
                continue;
            }
            if (output.back() != ':')
                output += ':';
            output += TextOf(record.GetOutputFullPath());
        }

        UImageTransformation placement{};
        RectDouble crop{};
        RectBool anchors{};
        CV_PageItem::UBoxTransformation box{};
        if (CV_ImageItem(*item).GetImagePlacement(&placement, crop, anchors, &box) != 0) {
            LogOrder(-1, kNoPlacement);
            continue;
        }

        std::string text;
        int built = CV_BuildRequestText(record, output, prefs, placement, crop, text);
        if (built != 0) {
            LogOrder(built, kOrderRefused);
            continue;
        }

        // The record says processing, and the document is marked, before
        // the server may see the order: a restarted job never orders again
        // what the server took. A send that dies in between leaves the
        // request locked; it is held back, and handed on only for a
        // document that was saved with its tracking number.
        const CV_ProcData ready = record;
        int stored = 0;
        bool committed = false;
        auto commit = [&](const char* id) {
            record.SetTrackingNumber(UString(id));
            record.SetStatus(kJobProcessing);
            stored = data.WriteData(record);
            if (stored != 0)
                return stored;
            committed = true;
            marker.Written();
            CV_AtSeam(CV_Seam::kBeforeMark);
            marker.Mark();
            CV_AtSeam(CV_Seam::kRequestCommitted);
            return 0;
        };
        char id[kIdBuffer] = {};
        int sent = endPoint->SendCommitted(id, text.c_str(), long(kRequestTextMax), commit);
        if (sent != 0 && stored != 0) {
            LogOrder(stored, kNotStored);
        } else if (sent != 0) {
            LogOrder(sent, kSendFailed);
            // The order was withdrawn: the record is ready again.
            if (committed) {
                int back = data.WriteData(ready);
                if (back != 0)
                    LogOrder(back, kNotPutBack);
                marker.Written();
                marker.Mark();
            }
        } else {
            CV_AtSeam(CV_Seam::kRequestVisible);
        }
    }
}
