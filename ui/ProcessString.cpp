/*
 * Turns a job profile into display text, one line per picture class. Each class's stored process
 * code is converted to the new numbering, which selects the process text and decides whether a
 * module name is fetched. The class's output color space then selects both the space text and the
 * file format.
 */
#include "ui/ProcessString.h"

#include "foundation/EPixelType.h"
#include "foundation/ULocalizable.h"
#include "jobs/ProcessCodes.h"
#include "server/PXS_JobProfileOptions.h"

#include <cstdio>

namespace {

constexpr int16_t kStrings = 20000;

struct ClassRow {
    int16_t label;
    EPixelType pixelType;
};

// Row order matters: the row index is also the class index passed to the color correction options.
const ClassRow kClasses[3] = {
    {420, kPixGray8},
    {430, kPixRGB8},
    {450, kPixCMYK8},
};

int16_t ColorSpaceText(int space)
{
    switch (space) {
    case 10:
        return 420;
    case 1:
    case 8:
        return 430;
    case 2:
        return 450;
    default:
        return 460;
    }
}

const char* FormatText(int32_t code)
{
    switch (code) {
    case 0:
        return "TIFF";
    case 1:
        return "EPS ";
    case 4:
        return "JPEG";
    case 5:
        return "TGA ";
    case 6:
        return "PCD ";
    case 8:
        return "XRIF";
    default:
        return "????";
    }
}

// The localized text, cut to max characters, into buf (max + 1 bytes).
const char* Text(int16_t id, char* buf, int max)
{
    // A failed lookup yields an empty string, so callers can format buf unconditionally.
    UStringLocalized text(kStrings, id);
    if (!text.GetCString(buf, max))
        buf[0] = 0;
    return buf;
}

}  // namespace

void BuildProcessString(PXS_JobProfileOptions* options, UString& text)
{
    // Cleared before the null check, so a null profile leaves an empty text rather than the
    // previous summary.
    text = "";
    if (!options)
        return;
    const PXS_ColorCorrectionOptions* cco = options->GetColorCorrectionOptions();
    const PXS_FileOptions* files = options->GetFileOptions();
    for (int i = 0; i < 3; ++i) {
        char label[11], process[257], space[11];
        Text(kClasses[i].label, label, 10);
        int code = ProcessCodeConvertOldToNew(cco->GetProcessCode(i), kClasses[i].pixelType);
        // Process texts start at id 200: code 3 reads string 203.
        Text(static_cast<int16_t>(200 + code), process, 256);
        // Module texts come from the server's files: held in 64 bytes.
        char module[257] = "";
        if (ProcessCodeNewHasColorCorrection(code))
            cco->GetCorrectionModule(i, module);
        module[63] = 0;
        int outSpace = cco->GetOutputColorSpace(i);
        Text(ColorSpaceText(outSpace), space, 10);
        const char* format = FormatText(files->GetOutputFormat(outSpace));
        // A line holds 255 characters; the rest is cut.
        char line[640];
        // An empty module drops its field, avoiding a doubled comma.
        if (module[0] == 0)
            std::snprintf(line, sizeof line, "-%-4s: %s, %s, %s", label, process, space, format);
        else
            std::snprintf(line, sizeof line, "-%-4s: %s, %s, %s, %s", label, process, module, space, format);
        // The longest line, about 350 characters, fits the buffer, so this cut sets the limit, not
        // snprintf.
        line[255] = 0;
        text.Append(line);
        text.Append("\r");
    }
}
