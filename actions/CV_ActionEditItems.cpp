/*
 * Groups the ready pictures by colour space and opens the options dialog at most once for each
 * group, in the order of the group table. Run offers the group's first record as the model; after
 * a confirmed dialog it writes the edited record itself for a single picture, or copies just the
 * shared options into each record of a larger group. A single picture also gets a message that
 * compares its resampling with the limits in the preferences. Do catches what Run throws and still
 * has the document marked when a record was stored.
 */
#include "actions/CV_ActionEditItems.h"
#include "actions/ActionSupport.h"
#include "actions/CV_ActionHooks.h"

#include "jobs/CV_DataAccessor.h"
#include "foundation/EPixelType.h"
#include "jobs/CV_ImageItem.h"
#include "prefs/CV_DialogDataController.h"
#include "prefs/CV_Xpress.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Where a record the host refused is reported from.
constexpr int kEditNotStored = 150;

constexpr int16_t kTextAboveMax = 870;
constexpr int16_t kTextBelowMin = 880;
constexpr int16_t kTextWithinLimits = 890;
constexpr int16_t kTextNoResolution = 900;

// Both maxima leave out the terminating zero, so the arrays are declared one longer.
constexpr size_t kMessageMax = 255;
constexpr size_t kTitleMax = 64;

struct ColorGroup {
    int32_t colorSpace;
    int16_t title;
};

constexpr ColorGroup kGroups[] = {
    {kModelGray, 600},
    {kModelLab, 620},
    {kModelRGB, 610},
    {kModelCMYK, 630},
};

// The text as a format with one integer argument: "%%" gives '%', the
// first "%d", "%ld" or "%i" the value; anything else stays as it is.
std::string FormatLimit(const std::string& text, long value)
{
    // With the value 150, "max %ld%%" gives "max 150%". A second "%d" would stay as written.
    std::string out;
    bool used = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size()) {
            if (text[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            size_t n = text.compare(i, 3, "%ld") == 0 ? 3 : (text[i + 1] == 'd' || text[i + 1] == 'i') ? 2 : 0;
            if (n && !used) {
                out += std::to_string(value);
                used = true;
                // The loop's own increment steps over the specifier's last character.
                i += n - 1;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// A limit in percent, truncated toward zero and kept in range.
long LimitPercent(double v)
{
    // The comparison is negated so that a NaN, which fails it, ends here as the minimum; casting a
    // NaN to long would be undefined.
    if (!(v > double(std::numeric_limits<int32_t>::min())))
        return std::numeric_limits<int32_t>::min();
    if (!(v < double(std::numeric_limits<int32_t>::max())))
        return std::numeric_limits<int32_t>::max();
    return long(v);
}

// The target needs room for max + 1 bytes, because the zero follows the copied text.
void CopyCut(char* to, const std::string& text, size_t max)
{
    size_t n = std::min(text.size(), max);
    std::memcpy(to, text.data(), n);
    to[n] = 0;
}

}  // namespace

int CV_GetImagesInList(CV_PageItemRefList* list, CV_ProcData& model, long mask, CV_PageItemRefList& out)
{
    if (list) {
        CV_DataAccessor data;
        for (int i = 0; i < list->GetNumberOfItems(); ++i) {
            CV_PageItemRef* item = list->GetItem(i);
            if (!item)
                continue;
            data.SetItemRef(*item);
            CV_ProcData record;
            if (data.ReadData(record) != 0)
                continue;
            // Status matches on any common bit, while the option and the colour space must be
            // equal. A model without status bits therefore matches nothing under this test.
            if ((mask & kMatchStatus) && (record.GetStatus() & model.GetStatus()) == 0)
                continue;
            if ((mask & kMatchProcessingOption) && record.GetProcessingOption() != model.GetProcessingOption())
                continue;
            if ((mask & kMatchColorSpace) && record.GetImageColorSpace() != model.GetImageColorSpace())
                continue;
            out.AddAfterLastItem(*item);
        }
    }
    return out.GetNumberOfItems();
}

// When the placement cannot be read the result is 0, as for a picture within the limits. limit is
// written only along with -1 and -2, so the caller should give it a value first.
int CV_CheckImageDimensions(CV_PageItemRef item, CorvenPrefsData* prefs, long& limit)
{
    if (!prefs || !prefs->GetResamplingControl())
        return 0;
    UImageTransformation t{};
    RectDouble crop{};
    RectBool anchors{};
    CV_PageItem::UBoxTransformation box{};
    if (CV_ImageItem(item).GetImagePlacement(&t, crop, anchors, &box) != 0)
        return 0;
    // A flipped picture has a negative scale; its size is what counts.
    double s = std::max(std::fabs(t.scaleX), std::fabs(t.scaleY));

    CV_DataAccessor data(item);
    CV_ProcData record;
    if (data.ReadData(record) != 0)
        return -3;
    double resolution = record.GetResolution();
    double output = prefs->GetOutputResolution();
    // The picture's resolution divides in the factor and the output resolution in the limits, so
    // both must be finite and above zero.
    if (!std::isfinite(resolution) || resolution <= 0 || !std::isfinite(output) || output <= 0)
        return -3;

    // At scale 1, output 300 and picture resolution 150 the factor is 2. With a maximum of 150
    // percent that is above 1.5, and limit becomes 150 * 150 / 300 = 75: at a scale of 75 percent
    // the factor would be just 1.5.
    double factor = s * output / resolution;
    double max = prefs->GetResampMax();
    double min = prefs->GetResampMin();
    if (factor > max / 100.0) {
        limit = LimitPercent(max * resolution / output);
        return -1;
    }
    if (factor < min / 100.0) {
        limit = LimitPercent(min * resolution / output);
        return -2;
    }
    return 0;
}

void CV_ActionEditItems::Do()
{
    CV_RunMarker marker(fParams.GetCurDoc());
    fWritten = false;
    try {
        Run();
    } catch (...) {
    }
    // The flag is a member so that a store made before an exception is still known here after the
    // catch. It is reset above so that an earlier run does not count.
    if (fWritten)
        marker.Written();
}

void CV_ActionEditItems::Run()
{
    CV_DataAccessor data;
    for (const ColorGroup& g : kGroups) {
        CV_ProcData model;
        model.SetStatus(kJobReady);
        model.SetImageColorSpace(g.colorSpace);
        CV_PageItemRefList group;
        int size = CV_GetImagesInList(fParams.GetListPtr(), model, kMatchStatus | kMatchColorSpace, group);
        if (size == 0)
            continue;

        CV_PageItemRef first = *group.GetItem(0);
        data.SetItemRef(first);
        CV_ProcData firstRecord;
        // The first record stands for the whole group: if it cannot be read or edited, the group
        // gets no dialog.
        if (data.ReadData(firstRecord) != 0 || !firstRecord.GetStatusEditable())
            continue;

        char message[kMessageMax + 1] = {};
        if (size == 1) {
            CorvenPrefsData prefs = CV_Xpress::Instance()->GetPrefs();
            long limit = 0;
            switch (CV_CheckImageDimensions(first, &prefs, limit)) {
            case -1:
                CopyCut(message, FormatLimit(ActionText(kTextAboveMax), limit), kMessageMax);
                break;
            case -2:
                CopyCut(message, FormatLimit(ActionText(kTextBelowMin), limit), kMessageMax);
                break;
            case -3:
                CopyCut(message, ActionText(kTextNoResolution), kMessageMax);
                break;
            default:
                CopyCut(message, ActionText(kTextWithinLimits), kMessageMax);
                break;
            }
        } else {
            // The dialog of a larger group starts without an output name, and the name is not
            // copied back below, so each picture keeps its own.
            firstRecord.GetOutputFullPath() = "";
        }
        char title[kTitleMax + 1] = {};
        CopyCut(title, ActionText(g.title), kTitleMax);

        CV_DialogDataController<CV_ProcData> controller;
        controller.SetModel(firstRecord);
        // The block merely points at the controller, message and title, so these must live until
        // the dialog has closed.
        CV_ImageOptionsDialogData block{&controller, message, title};
        CV_RunImageOptionsDialog(fParams.GetDlgWAPCBCode(), &block);
        // Any status but 1 leaves the group's records as they were.
        if (controller.GetStatus() != 1)
            continue;

        // Writes to the item that data was last set to. For a single picture that is still the
        // first one; the loop below must set the item before each call. A refused record is logged
        // and does not stop the others.
        auto store = [&](const CV_ProcData& record) {
            int stored = data.WriteData(record);
            if (stored != 0)
                LogRecordNotStored(stored, "CV_ActionEditItems", kEditNotStored);
            else
                fWritten = true;
        };
        CV_ProcData& edited = controller.GetModel();
        if (size == 1) {
            store(edited);
        } else {
            for (int i = 0; i < group.GetNumberOfItems(); ++i) {
                data.SetItemRef(*group.GetItem(i));
                // Each record is read again so that just the five shared options change, and its
                // size, status and paths to the picture stay its own.
                CV_ProcData record;
                if (data.ReadData(record) != 0)
                    continue;
                record.SetProcessingOption(edited.GetProcessingOption());
                record.SetProfileName(edited.GetProfileName());
                record.SetPXSFullPath(edited.GetPXSFullPath());
                record.SetPrefix(edited.GetPrefix());
                record.SetPreferencesName(edited.GetPreferencesName());
                store(record);
            }
        }
    }
}
