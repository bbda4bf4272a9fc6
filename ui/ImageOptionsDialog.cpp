/*
 * Edits the processing options of a job record in a modal dialog. The host drives it through
 * WAPImageOptions, one message at a time: create stores the caller's controller and copies the
 * texts, declare describes the items, initialise fills them from the record, and close drops the
 * controller. Popup choices go into the record as soon as they are made, while the two edits are
 * read on OK. Every such change sets the controller's status to 1, and Cancel sets it to 0. Popup
 * rows are translated to options, profiles and sets by fixed offsets, so the order in which rows
 * are appended matters.
 */
#include "ui/ImageOptionsDialog.h"

#include "foundation/EPixelType.h"
#include "foundation/ULocalizable.h"
#include "jobs/ProcessCodes.h"
#include "jobs/XTHost.h"
#include "prefs/CV_Xpress.h"
#include "prefs/CorvenPrefFileList.h"
#include "server/PXS_ClientProtocol.h"
#include "shell/XTShell.h"
#include "ui/DialogText.h"
#include "ui/PaletteItems.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

enum : int16_t {
    kOK = 1,
    kCancel = 2,
    kSetLabel = 3,
    kSetPopup = 4,
    kNameLabel = 5,
    kNameEdit = 6,
    kProfileLabel = 7,
    kProfilePopup = 8,
    kProcessLabel = 9,
    kProcessPopup = 10,
    kModuleFrame = 11,
    kModuleTitle = 12,
    kMessage = 13,
    kPrefixLabel = 14,
    kPrefixEdit = 15,
    kModuleList = 16,
};

constexpr int16_t kImageOptionsResource = 20200;

// Borrowed from the caller's data block on create and reset on close. The handlers below use it
// without a null test, because they run only when a record was obtained through it.
CV_DialogDataController<CV_ProcData>* theDataController = nullptr;
// Pascal strings, with the length in byte 0, filled on create and shown by Initialise.
unsigned char theStatus[256] = {0};
unsigned char theTitle[256] = {0};
// The preference sets shown in popup 4 from row 2 on.
std::vector<std::string> gSetNames;

// First processing option of a colour model (the option of row 0).
int Base(int32_t model)
{
    // Row and option convert both ways with this: row = option - Base(model), option = row +
    // Base(model). RGB and Lab share one range of options; for an unlisted model the row equals
    // the option.
    switch (model) {
    case kModelGray:
        return kFirstGrayCode;
    case kModelRGB:
    case kModelLab:
        return kFirstRGBCode;
    case kModelCMYK:
        return kFirstCMYKCode;
    default:
        return 0;
    }
}

void SetPString(unsigned char (&out)[256], const char* text)
{
    // The length has to fit in one byte, so a text of 300 characters is cut to 255. No NUL is
    // written; readers must use byte 0.
    size_t n = std::min<size_t>(std::strlen(text), 255);
    out[0] = static_cast<unsigned char>(n);
    std::memcpy(out + 1, text, n);
}

// Shows the prefix edit, its label and the module list for options with colour correction and
// hides them for the others. It has to run whenever the option changes.
void ShowCorrection(int option)
{
    int16_t state = ProcessCodeNewHasColorCorrection(option) ? kXTItemEnabled : kXTItemHidden;
    const XTDialogItemFns* items = XTHost().dialogItems;
    items->setState(kPrefixEdit, state);
    items->setState(kPrefixLabel, state);
    items->setState(kModuleList, state);
}

void Localize()
{
    SetItemLocalized(kOK, 10, true);
    SetItemLocalized(kCancel, 20, true);
    SetItemLocalized(kSetLabel, 700, false);
    SetItemLocalized(kNameLabel, 540, false);
    SetItemLocalized(kProfileLabel, 580, false);
    SetItemLocalized(kProcessLabel, 560, false);
    SetItemLocalized(kPrefixLabel, 570, false);
    SetItemLocalized(kModuleTitle, 660, false);
}

void Declare()
{
    const XTDialogItemFns* items = XTHost().dialogItems;
    items->declareStaticText(kSetLabel, 4);
    items->declarePopup(kSetPopup, -1, 65, 0);
    items->declareStaticText(kNameLabel, 4);
    items->declareEdit(kNameEdit, 0, 0, 1000, 0, 0, 0);
    items->declareStaticText(kProfileLabel, 4);
    items->declarePopup(kProfilePopup, -1, 65, 0);
    items->declareStaticText(kProcessLabel, 4);
    items->declarePopup(kProcessPopup, -1, 65, 0);
    items->declareStaticText(kPrefixLabel, 4);
    items->declareEdit(kPrefixEdit, 0, 0, 1000, 0, 0, 0);
    items->declareFrame(kModuleFrame, kModuleTitle, 0);
    items->declareStaticText(kMessage, 1);
    items->declareList(kModuleList, uint32_t(-1), 0, 0);
}

void FillPreferenceSets(CV_ProcData& record)
{
    const XTHostServices& host = XTHost();
    // All items move down by 30 and the dialog's bottom edge follows by the same amount, so the
    // margin below the lowest item is kept. This happens only when the set popup is shown.
    for (int16_t item = 0; item <= kModuleList; ++item)
        MOVEITEM(item, 0, 30);
    XTLongRect r{};
    if (host.dialogs->dialogRect(&r) == 0) {
        r.bottom += 30;
        host.dialogs->setDialogRect(&r);
    }
    // Row 0 stands for no set and row 1 is the divider, so gSetNames[i] belongs to row i + 2.
    // ItemHit relies on this.
    AppendLocalizedRow(kSetPopup, 710);
    host.lists->appendDivider(kSetPopup);

    // The vector outlives the dialog, so names from an earlier run must go first.
    gSetNames.clear();
    int32_t noted = 0;
    char folder[512];
    CorvenPrefFileList sets;
    if (CorvenPrefsData::GetPrefsFolder().GetFullPath(folder, sizeof folder, 2) == 0 && folder[0])
        CorvenListPrefFiles(folder, sets);
    // The walk starts at the successor of the head, so the head element itself is not listed. If
    // the folder's path could not be read, the list is empty and the popup keeps its first two
    // rows.
    for (CorvenPrefFileListElement* e = sets.head ? sets.head->next : nullptr; e; e = e->next) {
        if (!e->name[0])
            continue;
        std::string name(e->name, strnlen(e->name, 253));
        int32_t row = AppendTextRow(kSetPopup, name.c_str());
        gSetNames.push_back(name);
        // Zero also means "not found yet", which works because sets start at row 2. The first
        // match wins; without one, row 0 is selected.
        if (row >= 0 && !noted && record.GetPreferencesName() == e->name)
            noted = row;
    }
    host.lists->selectRow(kSetPopup, noted, 1, 0);
}

void Initialise(CV_ProcData& record)
{
    const XTHostServices& host = XTHost();
    Localize();
    CorvenPrefsData prefs = CV_Xpress::Instance()->GetPrefs();
    CorvenPXSData pxs = CV_Xpress::Instance()->GetPXSData();
    PXS_Parameters* P = pxs.GetPXSCurparameters();

    if (XTString title = host.strings->make(theTitle + 1, 0, theTitle[0])) {
        host.dialogs->setTitle(title);
        host.strings->dispose(title);
    }
    if (XTString status = host.strings->make(theStatus + 1, 0, theStatus[0])) {
        host.dialogItems->setText(kMessage, status);
        host.strings->dispose(status);
    }

    if (!prefs.GetDisplayPrefsInImageOptions()) {
        host.dialogItems->setState(kSetLabel, kXTItemHidden);
        host.dialogItems->setState(kSetPopup, kXTItemHidden);
    } else {
        FillPreferenceSets(record);
    }

    char text[254];
    // Without an output path there is no name to edit, so the label and the edit are hidden. When
    // the source image is to be replaced, the edit shows a fixed text and is disabled. Accept
    // tests the same two conditions.
    if (record.GetOutputFullPath().GetStrlen() == 0) {
        host.dialogItems->setState(kNameLabel, kXTItemHidden);
        host.dialogItems->setState(kNameEdit, kXTItemHidden);
    } else if (prefs.GetReplaceSrcImg()) {
        SetItemLocalized(kNameEdit, 720, false);
        host.dialogItems->setState(kNameEdit, kXTItemDisabled);
    } else {
        // A path that cannot be fetched into the buffer is shown as empty. TakeEdit makes the same
        // substitution, so an untouched edit does not overwrite it.
        SetItemText(kNameEdit, record.GetOutputFullPath().GetCString(text, 253) ? text : "");
    }
    SetItemText(kPrefixEdit, record.GetPrefix().GetCString(text, 253) ? text : "");
    ShowCorrection(record.GetProcessingOption());

    const int32_t model = record.GetImageColorSpace();
    // First text and number of texts for the model's options. Row i must name option Base(model) +
    // i, so the texts have to follow the order of the option codes; RGB and Lab use texts 210 to
    // 217 for rows 0 to 7. Another model leaves the popup empty.
    int16_t first = 0, count = 0;
    switch (model) {
    case kModelGray:
        first = 201, count = 4;
        break;
    case kModelRGB:
    case kModelLab:
        first = 210, count = 8;
        break;
    case kModelCMYK:
        first = 220, count = 5;
        break;
    default:
        break;
    }
    for (int16_t i = 0; i < count; ++i)
        AppendLocalizedRow(kProcessPopup, int16_t(first + i));
    if (model == kModelGray || model == kModelRGB || model == kModelLab) {
        if (P) {
            const bool gray = model == kModelGray;
            int32_t n = gray ? P->GetNumModulesGray() : P->GetNumModulesRGB();
            for (int32_t i = 0; i < n; ++i) {
                char prefix[32] = "";
                if (gray)
                    P->GetModuleGrayPrefix(i, prefix);
                else
                    P->GetModuleRGBPrefix(i, prefix);
                // Modules without a prefix get no row.
                if (prefix[0])
                    AppendTextRow(kModuleList, prefix);
            }
        } else {
            host.dialogItems->setState(kModuleList, kXTItemHidden);
        }
    }
    host.lists->selectRow(kProcessPopup, record.GetProcessingOption() - Base(model), 1, 0);

    // Laid out like the set popup: row 0 is no profile, row 1 the divider, and profile i is at row
    // i + 2.
    AppendLocalizedRow(kProfilePopup, 590);
    host.lists->appendDivider(kProfilePopup);
    int32_t selected = 0;
    for (int32_t i = 0; P && i < P->GetNumJobProfiles(); ++i) {
        char name[32] = "";
        P->GetJobProfileName(i, name);
        int32_t row = AppendTextRow(kProfilePopup, name);
        if (!selected && row >= 0 && record.GetProfileName() == name)
            selected = row;
    }
    host.lists->selectRow(kProfilePopup, selected, 1, 0);
}

// Stores the chosen profile's name, then selects the process which that profile prescribes for the
// image's colour model.
void ProfileChosen(CV_ProcData& record)
{
    const XTHostServices& host = XTHost();
    int32_t r = host.lists->firstSelected(kProfilePopup);
    CorvenPXSData pxs = CV_Xpress::Instance()->GetPXSData();
    PXS_Parameters* P = pxs.GetPXSCurparameters();
    if (r == 0) {
        record.SetProfileName(UString(""));
        theDataController->SetStatus(1);
    } else if (r >= 2 && P && r - 2 < P->GetNumJobProfiles()) {
        char name[32] = "";
        P->GetJobProfileName(r - 2, name);
        record.SetProfileName(UString(name));
        theDataController->SetStatus(1);
    }
    // Options are indexed one higher than names, with index 0 used when no profile is chosen. Row
    // 3, for example, takes name 1 and options 2.
    PXS_JobProfileOptions* options = P ? P->GetJobProfileOptions(r >= 1 ? r - 1 : 0) : nullptr;
    // Without options the process popup keeps its choice; the profile name has already been
    // stored.
    if (!options)
        return;
    const PXS_ColorCorrectionOptions* cco = options->GetColorCorrectionOptions();
    const int32_t model = record.GetImageColorSpace();
    // Profiles hold process codes in the old numbering, one for each colour class, while the
    // record and the popup use the new one.
    int option = 0;
    if (model == kModelGray)
        option = ProcessCodeConvertOldToNew(cco->GetProcessCode(kColorClassGray), kPixGray8);
    else if (model == kModelRGB || model == kModelLab)
        option = ProcessCodeConvertOldToNew(cco->GetProcessCode(kColorClassRGB), kPixRGB8);
    else if (model == kModelCMYK)
        option = ProcessCodeConvertOldToNew(cco->GetProcessCode(kColorClassCMYK), kPixCMYK8);
    host.lists->selectRow(kProcessPopup, option - Base(model), 1, 0);
    // Delivers the new selection as if the user had made it, so that ItemHit stores the option and
    // shows or hides the correction items.
    host.dialogs->deliver(0, kXTDlgItemHit, kProcessPopup, kXTHitSelectionChanged, 0, 0);
}

void ItemHit(XTDialogBlock& block, CV_ProcData* record)
{
    const XTHostServices& host = XTHost();
    switch (block.item) {
    case kSetPopup:
    case kProfilePopup:
    case kProcessPopup:
        // Other hits on the popups, and hits without a record, are reported as not handled.
        if (block.sub != kXTHitSelectionChanged || !record) {
            block.result = 0;
            return;
        }
        break;
    case kNameEdit:
    case kPrefixEdit:
    case kModuleList:
        // Edits and the module list keep the preset result of 1; nothing is stored on a hit, as
        // Accept reads the edits on OK.
        return;
    default:
        block.result = 0;
        return;
    }
    if (block.item == kSetPopup) {
        int32_t row = host.lists->firstSelected(kSetPopup);
        // Row 0, the divider and no selection at all give an empty set name.
        bool named = row >= 2 && size_t(row - 2) < gSetNames.size();
        record->SetPreferencesName(UString(named ? gSetNames[size_t(row - 2)].c_str() : ""));
        theDataController->SetStatus(1);
    } else if (block.item == kProfilePopup) {
        ProfileChosen(*record);
    } else {
        int32_t row = host.lists->firstSelected(kProcessPopup);
        if (row == kXTNoRow)
            return;  // an empty popup names no process
        record->SetProcessingOption(int16_t(row + Base(record->GetImageColorSpace())));
        theDataController->SetStatus(1);
        ShowCorrection(record->GetProcessingOption());
    }
}

// What the user typed into an edit replaces the record's text when it
// differs from what the dialog showed.
void TakeEdit(int16_t item, UString& field)
{
    std::string typed;
    // An edit that cannot be read leaves the record's text unchanged.
    if (!GetItemText(item, typed))
        return;
    char shown[254];
    if (!field.GetCString(shown, 253))
        shown[0] = 0;
    if (typed != shown) {
        field = typed.c_str();
        theDataController->SetStatus(1);
    }
}

void Accept(CV_ProcData& record)
{
    TakeEdit(kPrefixEdit, record.GetPrefix());
    CorvenPrefsData& prefs = CV_Xpress::Instance()->GetPrefs();
    // A hidden or disabled edit must not be read: when the source is replaced it holds the fixed
    // text, which would otherwise become the output path.
    if (record.GetOutputFullPath().GetStrlen() != 0 && !prefs.GetReplaceSrcImg())
        TakeEdit(kNameEdit, record.GetOutputFullPath());
}

}  // namespace

// Turns the relative shift into the absolute position the host expects. If the item's rectangle
// cannot be read, the error is returned and nothing moves.
int MOVEITEM(int item, int dh, int dv)
{
    const XTDialogItemFns* items = XTHost().dialogItems;
    Rect r{};
    if (int32_t err = items->itemRect(int16_t(item), &r))
        return err;
    return items->moveItem(int16_t(item), int16_t(r.left + dh), int16_t(r.top + dv), 1);
}

int32_t WAPImageOptions(void* blockPtr)
{
    auto* block = static_cast<XTDialogBlock*>(blockPtr);
    if (!block)
        return 0;
    StCurResFile resources(gMyXtResFnum);
    // Messages count as handled unless the default case or ItemHit sets this back to 0.
    block->result = 1;
    // The controller lives only while its dialog runs.
    CV_ProcData* record =
        theDataController && block->message != kXTDlgCreate ? theDataController->GetModelPtr() : nullptr;
    switch (block->message) {
    case kXTDlgCreate: {
        // On create, sub carries the address where the host wants the dialog's resource ID, and
        // user carries the caller's data block.
        if (auto* id = reinterpret_cast<int16_t*>(block->sub))
            *id = kImageOptionsResource;
        if (auto* data = reinterpret_cast<CV_ImageOptionsDialogData*>(block->user)) {
            theDataController = data->controller;
            if (data->message)
                SetPString(theStatus, data->message);
            if (data->title)
                SetPString(theTitle, data->title);
        }
        break;
    }
    case kXTDlgDeclare:
        Declare();
        break;
    case kXTDlgInitialise:
        if (record)
            Initialise(*record);
        break;
    case kXTDlgItemHit:
        ItemHit(*block, record);
        break;
    case kXTDlgOK:
        if (record)
            Accept(*record);
        break;
    case kXTDlgCancel:
        // Popup choices may already have set the status to 1, so it is reset here.
        if (theDataController)
            theDataController->SetStatus(0);
        break;
    case kXTDlgClose:
        // Later messages then find no record, until the next create sets a controller.
        theDataController = nullptr;
        break;
    default:
        block->result = 0;
        break;
    }
    return 0;
}

// The data pointer comes back to WAPImageOptions in the create message.
void RunImageOptionsDialog(int32_t callbackCode, CV_ImageOptionsDialogData* data)
{
    XTHost().dialogs->runModal(callbackCode, data);
}
