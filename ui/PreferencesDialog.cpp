/*
 * Runs the preferences dialog directly on the record held by a data controller. preferenceswap
 * takes the controller at the create message, declares the items, and fills them from the record
 * at initialise. Servers, profiles and folders go into the record as soon as they are picked,
 * while numbers, check boxes and the extension are read back by SaveFields on OK or before a set
 * is saved. The controller's status tells the outcome: 1 after OK, a pick or a saved set, 0 after
 * cancel. Server data is read through a short-lived ServerAccess made for each use.
 */
#include "ui/PreferencesDialog.h"

#include "foundation/EPixelType.h"
#include "foundation/ULocalizable.h"
#include "foundation/UPath.h"
#include "jobs/LogMessages.h"
#include "jobs/ProcessCodes.h"
#include "jobs/XTHost.h"
#include "platform/os/TextEncoding.h"
#include "prefs/CV_DialogDataController.h"
#include "prefs/CorvenPrefsData.h"
#include "prefs/CorvenPrefsFile.h"
#include "server/PXS_ClientProtocol.h"
#include "server/PXS_EndPoint.h"
#include "shell/XTShell.h"
#include "ui/DialogText.h"
#include "ui/FileDialogs.h"
#include "ui/LogView.h"
#include "ui/PaletteItems.h"
#include "ui/ProcessString.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Item numbers of the dialog resource. EnableOPI loops from kChooseLowRes to kOPINote, so those
// five must stay consecutive.
enum : int16_t {
    kOK = 1,
    kCancel = 2,
    kSaveSet = 3,
    kLoadSet = 4,
    kServerFrame = 5,
    kOutputFrame = 7,
    kAutoFrame = 8,
    kOPIFrame = 9,
    kServerTitle = 11,
    kChooseServer = 12,
    kServerPath = 13,
    kProfileLabel = 14,
    kProfilePopup = 15,
    kSummary = 16,
    kResolutionLabel = 17,
    kResolution = 18,
    kOutputTitle = 19,
    kChooseDest = 20,
    kDestPath = 21,
    kReplace = 22,
    kOverwrite = 23,
    kDeleteSource = 24,
    kAutoTitle = 25,
    kAutoAdd = 26,
    kAutoUpdate = 27,
    kResampling = 28,
    kTimeOutLabel = 29,
    kTimeOut = 30,
    kResampMinLabel = 31,
    kResampMin = 32,
    kResampMaxLabel = 33,
    kResampMax = 34,
    kAcceptOPI = 35,
    kChooseLowRes = 36,
    kLowResPath = 37,
    kExtensionLabel = 38,
    kExtension = 39,
    kOPINote = 40,
    kSetsInOptions = 42,
};

constexpr int16_t kPreferencesResource = 20100;
constexpr int16_t kWideWidth = 360;
constexpr int16_t kNarrowWidth = 285;
// Longest path in bytes; buffers add one more for the terminator.
constexpr int kPathMax = 511;
constexpr int16_t kTextSetNotSaved = 1410;
constexpr int kSetNotSaved = 550;

// Both pointers are set at create and cleared at close. theLocalPrefs points to the controller's
// own model, so changes made through it are not a private copy.
CV_DialogDataController<CorvenPrefsData>* theDataController = nullptr;
CorvenPrefsData* theLocalPrefs = nullptr;

// Indexed by image class: gray, RGB, CMYK. ChooseProfile uses the same index for process codes and
// for the last-used settings.
const EPixelType kClassPixelType[3] = {kPixGray8, kPixRGB8, kPixCMYK8};

// A text cut to 253 characters, shortened to width pixels, as an item's text.
void ShowShortened(int16_t item, const char* text, int16_t width)
{
    const XTHostServices& host = XTHost();
    // One length byte plus up to 253 characters. A 300-character path loses its last 47 here,
    // before the shortening to pixels.
    unsigned char p[254];
    size_t n = std::min<size_t>(std::strlen(text), 253);
    p[0] = static_cast<unsigned char>(n);
    std::memcpy(p + 1, text, n);
    XTString s = host.strings->make(p + 1, 0, p[0]);
    // Without a host string the item keeps its old text.
    if (!s)
        return;
    int16_t used = 0;
    host.text->shorten(s, width, &used);
    host.dialogItems->setText(item, s);
    host.strings->dispose(s);
}

void ShowPath(int16_t item, const UFileSpec& spec, int16_t width)
{
    char path[kPathMax + 1];
    // A path that cannot be made, is too long or is empty shows as question marks, so the item
    // never keeps a stale path.
    if (spec.GetFullPath(path, kPathMax, 2) != 0 || !path[0])
        std::strcpy(path, "????");
    ShowShortened(item, path, width);
}

void ShowServer(UServerAddress& address, int16_t width)
{
    ShowPath(kServerPath, *address.GetFileSpec(), width);
}

void SetCheck(int16_t item, bool on)
{
    XTHost().dialogItems->setValue(item, on ? 1 : 0);
}

bool Checked(int16_t item)
{
    // Starts at 0, so a value the host does not deliver reads as unchecked.
    int16_t v = 0;
    XTHost().dialogItems->getValue(item, &v);
    return v == 1;
}

void SetEnabled(int16_t item, bool on)
{
    XTHost().dialogItems->setState(item, on ? kXTItemEnabled : kXTItemDisabled);
}

void SetNumber(int16_t item, double v)
{
    // The host's numbers are 16.16 fixed point: 36.5 becomes 36.5 * 65536 = 2392064. GetNumber
    // divides by the same factor.
    XTHost().dialogItems->setNumber(item, XTFixed(std::lround(v * 65536.0)));
}

// The edit's number, false when the host flags the entry invalid.
bool GetNumber(int16_t item, double& v)
{
    XTFixed n = 0;
    // Starts as invalid, so an entry passes only when the host clears the flag. On failure v is
    // untouched and the caller keeps the stored value.
    uint8_t invalid = 1;
    if (XTHost().dialogItems->getNumber(item, &n, &invalid) != 0 || invalid)
        return false;
    v = double(n) / 65536.0;
    return true;
}

// A server folder tested and read through an end point of the dialog's own,
// never connected.
struct ServerAccess {
    PXS_EndPointFile endPoint;
    std::unique_ptr<PXS_CurparamData> parameters;

    // Must succeed before Options or Name is used: it resolves the address, checks access through
    // the end point, and loads the parameters that Name dereferences.
    bool Open(UServerAddress& address)
    {
        if (address.Resolve() != 0 || endPoint.IsAccessible(&address) != 0)
            return false;
        parameters = PXS_ClientProtocol::GetPXS_CurparamData(&endPoint);
        return parameters != nullptr;
    }
    std::unique_ptr<PXS_JobProfileOptions> Options(const char* name)
    {
        // An empty name is turned into null, the same request the popup's first row makes for the
        // server's defaults.
        return PXS_ClientProtocol::GetPXS_JobProfileOptions(&endPoint, name && name[0] ? name : nullptr);
    }
    std::string Name(int i) const
    {
        char name[32] = "";
        parameters->GetJobProfileName(i, name);
        return name;
    }
};

void ShowSummary(PXS_JobProfileOptions* options)
{
    UString summary;
    BuildProcessString(options, summary);
    // Room for 253 characters and the terminator; GetCString is given the smaller number.
    char text[254] = "";
    summary.GetCString(text, 253);
    SetItemText(kSummary, text);
}

// Leaves two fixed rows: the localized default entry as row 0 and a divider as row 1. Profile i of
// the server therefore sits at row i + 2, which ChooseServer and ChooseProfile rely on.
void ResetProfilePopup()
{
    const XTListFns* lists = XTHost().lists;
    lists->setDrawing(kProfilePopup, 0);
    lists->selectNone(kProfilePopup);
    // Deletes from the end, so the indexes of the remaining rows do not shift.
    for (int32_t n = lists->countRows(kProfilePopup); n > 0; --n)
        lists->deleteRow(kProfilePopup, n - 1);
    lists->setDrawing(kProfilePopup, 1);
    AppendLocalizedRow(kProfilePopup, 590);
    lists->appendDivider(kProfilePopup);
}

void Localize()
{
    // Pairs of item and string number. These are buttons and check boxes, set as titles; the
    // second table holds static texts.
    const std::pair<int16_t, int16_t> titles[] = {
        {kOK, 10},           {kCancel, 20},       {kSaveSet, 1270},   {kLoadSet, 1280},      {kChooseServer, 1000},
        {kChooseDest, 1370}, {kReplace, 1080},    {kOverwrite, 1090}, {kDeleteSource, 1110}, {kAutoAdd, 1230},
        {kAutoUpdate, 1200}, {kResampling, 1340}, {kAcceptOPI, 1130}, {kChooseLowRes, 1140}, {kSetsInOptions, 1390},
    };
    const std::pair<int16_t, int16_t> texts[] = {
        {kServerTitle, 1010},    {kProfileLabel, 1020}, {kResolutionLabel, 1030}, {kOutputTitle, 1060},
        {kAutoTitle, 1330},      {kTimeOutLabel, 1210}, {kResampMinLabel, 1050},  {kResampMaxLabel, 1040},
        {kExtensionLabel, 1160}, {kOPINote, 1260},
    };
    for (const auto& [item, text] : titles)
        SetItemLocalized(item, text, true);
    for (const auto& [item, text] : texts)
        SetItemLocalized(item, text, false);
}

void Declare()
{
    const XTDialogItemFns* items = XTHost().dialogItems;
    // Turns whole limits into the host's fixed-point numbers.
    auto fixed = [](int v) { return XTFixed(v * kXTFixedOne); };
    items->declareFrame(kServerFrame, kServerTitle, 0);
    items->declareStaticText(kServerPath, 1);
    items->declareEdit(kResolution, 0, 1, 100, fixed(36), fixed(1000), 26);
    items->declarePopup(kProfilePopup, -1, 65, 0);
    items->declareStaticText(kSummary, 1);
    items->declareStaticText(kResolutionLabel, 4);
    items->declareFrame(kOutputFrame, kOutputTitle, 0);
    items->declareStaticText(kDestPath, 1);
    for (int16_t item : {kReplace, kOverwrite, kDeleteSource})
        items->declareButton(item, 0);
    items->declareFrame(kAutoFrame, kAutoTitle, 0);
    items->declareStaticText(kTimeOutLabel, 4);
    items->declareEdit(kTimeOut, 0, 1, 100, fixed(kMinUpdateTimeOut), fixed(kMaxUpdateTimeOut), 26);
    items->declareStaticText(kResampMinLabel, 4);
    // The minimum may be 1 to 10 and the maximum 101 to 300. The ranges do not meet, so two valid
    // entries cannot be in the wrong order.
    items->declareEdit(kResampMin, 0, 1, 100, fixed(1), fixed(10), 26);
    items->declareStaticText(kResampMaxLabel, 4);
    items->declareEdit(kResampMax, 0, 1, 100, fixed(101), fixed(300), 26);
    for (int16_t item : {kAutoAdd, kAutoUpdate, kResampling, kAcceptOPI})
        items->declareButton(item, 0);
    // This frame has the accept check box itself as its title, while the other frames have a
    // static text.
    items->declareFrame(kOPIFrame, kAcceptOPI, 0);
    items->declareStaticText(kLowResPath, 1);
    items->declareStaticText(kExtensionLabel, 4);
    // Holds text, not a number, so there are no limits; it is read with GetItemText.
    items->declareEdit(kExtension, 0, 0, 1000, 0, 0, 0);
    items->declareStaticText(kOPINote, 1);
    items->declareButton(kSetsInOptions, 0);
}

void EnableOPI(bool on)
{
    for (int16_t item = kChooseLowRes; item <= kOPINote; ++item)
        SetEnabled(item, on);
}

// Shows the whole record. It runs at initialise and again after a set is loaded, so it has to
// replace whatever the items already show, including the popup's rows.
void InitializeFields(CorvenPrefsData* prefs)
{
    if (!prefs)
        return;
    ShowServer(prefs->GetServerAddress(), kWideWidth);
    SetNumber(kResolution, prefs->GetOutputResolution());
    ResetProfilePopup();

    ServerAccess server;
    // If the server cannot be opened, the popup keeps only its two fixed rows and the summary is
    // not updated; the fields below are still filled.
    if (server.Open(prefs->GetServerAddress())) {
        // Row 0, the default entry, stays selected when the stored profile name is empty or not
        // among the server's profiles.
        int32_t selected = 0;
        for (int i = 0; i < server.parameters->GetNumJobProfiles(); ++i) {
            std::string name = server.Name(i);
            int32_t row = AppendTextRow(kProfilePopup, name.c_str());
            UString copy(name.c_str());
            prefs->AddProfileName(copy);
            // A negative row means the text was not appended, so it cannot be selected.
            if (row >= 0 && prefs->GetDefaultProfileName() == name.c_str())
                selected = row;
        }
        XTHost().lists->selectRow(kProfilePopup, selected, 1, 0);
        if (auto options = server.Options(prefs->GetDefaultProfileName().GetBuffer()))
            ShowSummary(options.get());
    }

    ShowPath(kDestPath, prefs->GetimTraitDestRep(), kWideWidth);
    SetCheck(kReplace, prefs->GetReplaceSrcImg());
    SetCheck(kOverwrite, prefs->GetoverWriteOut());
    SetCheck(kDeleteSource, prefs->GetDeleteSrcImg());
    // Replacing the source settles both other choices, so they can be changed only while it is
    // off; ItemHit keeps the same rule.
    SetEnabled(kOverwrite, !prefs->GetReplaceSrcImg());
    SetEnabled(kDeleteSource, !prefs->GetReplaceSrcImg());
    SetCheck(kAutoAdd, prefs->GetAutoAddImages());
    SetCheck(kAutoUpdate, prefs->GetUpdateBoxesAutomatically());
    SetCheck(kResampling, prefs->GetResamplingControl());
    // A stored time-out is clamped before it is shown, so the edit starts with the clamped value
    // and not the raw one.
    SetNumber(kTimeOut, double(ClampedUpdateTimeOut(prefs->GetUpdateTimeOut())));
    SetNumber(kResampMin, prefs->GetResampMin());
    SetNumber(kResampMax, prefs->GetResampMax());
    ShowPath(kLowResPath, prefs->GetOPI_LowResFolder(), kNarrowWidth);
    SetCheck(kAcceptOPI, prefs->GetAcceptOPI());
    // The buffer may be null for an unset extension, which is shown as an empty text.
    const char* extension = prefs->GetLowResXtension().GetBuffer();
    SetItemText(kExtension, extension ? extension : "");
    EnableOPI(prefs->GetAcceptOPI());
    SetCheck(kSetsInOptions, prefs->GetDisplayPrefsInImageOptions());
}

// Copies the plain fields into the record. Server, profile and folders are absent because their
// pick handlers have already stored them. The result is 0 in every case, also without a record.
int SaveFields(CorvenPrefsData* prefs)
{
    if (!prefs)
        return 0;
    double v = 0;
    // An invalid entry is skipped without a message, and the record keeps its previous number; the
    // same holds for the three edits below.
    if (GetNumber(kResolution, v))
        prefs->SetOutputResolution(v);
    if (GetNumber(kTimeOut, v))
        prefs->SetUpdateTimeOut(static_cast<short>(std::trunc(v)));
    if (GetNumber(kResampMin, v))
        prefs->SetResampMin(v);
    if (GetNumber(kResampMax, v))
        prefs->SetResampMax(v);
    prefs->SetReplaceSrcImg(Checked(kReplace));
    prefs->SetoverWriteOut(Checked(kOverwrite));
    prefs->SetDeleteSrcImg(Checked(kDeleteSource));
    prefs->SetAutoAddImages(Checked(kAutoAdd));
    prefs->SetUpdateBoxesAutomatically(Checked(kAutoUpdate));
    prefs->SetResamplingControl(Checked(kResampling));
    prefs->SetAcceptOPI(Checked(kAcceptOPI));
    prefs->SetDisplayPrefsInImageOptions(Checked(kSetsInOptions));
    // The extension the user typed is kept as well; an untouched one stays
    // as the record holds it.
    std::string extension;
    // A null buffer compares as an empty text, so an edit left empty does not count as a change.
    const char* held = prefs->GetLowResXtension().GetBuffer();
    if (GetItemText(kExtension, extension) && extension != (held ? held : ""))
        prefs->GetLowResXtension() = extension.c_str();
    return 0;
}

void ChooseServer(CorvenPrefsData& prefs)
{
    UFileSpec file;
    if (!SelectPXS(file))
        return;
    // The pick is tried on a local address first; the record gets it only after the server has
    // opened.
    UServerAddress address;
    address.SetFileSpec(&file);
    ServerAccess server;
    // A server whose folders or parameters cannot be read changes nothing.
    if (!server.Open(address))
        return;
    const XTListFns* lists = XTHost().lists;
    // Stops at row 2 to keep the default entry and the divider: with five rows it deletes 4, 3 and
    // 2.
    for (int32_t row = lists->countRows(kProfilePopup) - 1; row >= 2; --row)
        lists->deleteRow(kProfilePopup, row);
    for (int i = 0; i < server.parameters->GetNumJobProfiles(); ++i)
        AppendTextRow(kProfilePopup, server.Name(i).c_str());
    lists->selectRow(kProfilePopup, 0, 1, 0);
    auto defaults = server.Options(nullptr);
    // A profile name of the old server may not exist on the new one, so the choice goes back to
    // the default, matching row 0 selected above.
    prefs.SetDefaultProfileName(UString(""));
    theDataController->SetStatus(1);
    // The new server is accepted even if its defaults cannot be read; then the old summary stays.
    if (defaults)
        ShowSummary(defaults.get());
    prefs.SetServerAddress(address);
    ShowServer(address, kNarrowWidth);
}

// Stores the picked profile and resets the last-used settings of all three image classes to it.
// The server is opened anew on each pick, and nothing changes if that fails.
void ChooseProfile(CorvenPrefsData& prefs)
{
    int32_t row = XTHost().lists->firstSelected(kProfilePopup);
    ServerAccess server;
    if (!server.Open(prefs.GetServerAddress()))
        return;
    std::unique_ptr<PXS_JobProfileOptions> options;
    if (row == 0) {
        options = server.Options(nullptr);
        // Unlike a named profile below, the default is stored before its options are checked. If
        // they cannot be read, the name is still cleared, but the summary and last-used settings
        // stay.
        prefs.SetDefaultProfileName(UString(""));
        theDataController->SetStatus(1);
        if (!options)
            return;
    } else if (row >= 2 && row - 2 < server.parameters->GetNumJobProfiles()) {
        // Undoes the two fixed rows: row 4 is profile 2. The name is stored only once its options
        // could be read.
        std::string name = server.Name(row - 2);
        options = server.Options(name.c_str());
        if (!options)
            return;
        prefs.SetDefaultProfileName(UString(name.c_str()));
        theDataController->SetStatus(1);
    } else {
        // The divider, no selection, or a row past the server's present number of profiles:
        // nothing changes.
        return;
    }
    ShowSummary(options.get());
    const PXS_ColorCorrectionOptions* cco = options->GetColorCorrectionOptions();
    // For each class the stored name becomes the last profile, the profile's process code is
    // converted for that class's pixel type, and the last prefix is emptied.
    for (int i = 0; i < 3; ++i) {
        UString profile(prefs.GetDefaultProfileName());
        UString empty("");
        prefs.SetlastProfile(profile, i);
        prefs.SetlastProcessOptions(
            static_cast<short>(ProcessCodeConvertOldToNew(cco->GetProcessCode(i), kClassPixelType[i])), i);
        prefs.SetlastPrefix(empty, i);
    }
}

// field refers to the record itself, so a chosen folder is stored at once; a cancelled choice
// leaves record, status and text as they were.
void ChooseFolder(UFileSpec& field, int16_t pathItem)
{
    UFileSpec folder;
    if (!SelectFolder(folder))
        return;
    field = folder;
    theDataController->SetStatus(1);
    ShowPath(pathItem, field, kNarrowWidth);
}

// The POSIX path of name (in the system encoding) in folder, false when it
// cannot be made, is longer than 511 bytes or the name would lead out of the
// folder.
bool SetPath(const UFileSpec& folder, const UString& name, std::string& path)
{
    std::string posixName;
    if (!name.GetBuffer() || std::strchr(name.GetBuffer(), '/') || MacRomanToUTF8(name.GetBuffer(), posixName) != noErr)
        return false;
    char dir[kPathMax + 1];
    if (folder.GetFullPath(dir, kPathMax, 2) != 0 || !dir[0])
        return false;
    path = dir;
    // A folder such as / already ends in a slash and must not get a second one.
    if (path.back() != '/')
        path += '/';
    path += posixName;
    // path has already been overwritten when this is false, so callers must go by the result and
    // not by the text.
    return path.size() <= size_t(kPathMax);
}

void SaveSet()
{
    UStringLocalized proposed(kCVStrings, 1290);
    UString name(proposed);
    name.ChangeExtension("cvp");
    UFileSpec folder;
    // The dialog fills in folder and may change the proposed name; cancelling leaves the record
    // untouched.
    if (!SaveCVPreferencesFile(folder, &name, &CorvenPrefsData::GetPrefsFolder()))
        return;
    std::string path;
    // Starts as a failure, so a path that cannot be made is reported in the same way as a failed
    // write.
    int saved = -1;
    if (SetPath(folder, name, path)) {
        // Brings current entries into the record so that the set holds what the dialog shows. They
        // stay there even if the write fails.
        SaveFields(theLocalPrefs);
        // Written beside the old set and renamed over it: a failed write keeps it.
        saved = CorvenWritePrefsFile(*theLocalPrefs, path.c_str(), kPrefSetFileType, kCorvenCreator);
    }
    if (saved == 0) {
        theDataController->SetStatus(1);
        return;
    }
    SNIPLOG("[%d, %s, %d]", saved, "preferenceswap", kSetNotSaved);
    // The log has a new line, so the palette's list is refilled before the alert appears.
    RedrawLog(nullptr);
    UAlert::Message(UAlert::kStop, kCVStrings, kTextSetNotSaved, -1, -1, -1, 1, -1);
}

// Reads a preference set; false for anything but a regular file read to its
// end without running short, which leaves the dialog's record as it was.
bool ReadWholeSet(CorvenPrefsData& prefs, const char* path)
{
    bool whole = false;
    // Both conditions are needed: a read can report no error and still not have covered the whole
    // file.
    return CorvenReadPrefsFile(prefs, path, &whole) == 0 && whole;
}

void LoadSet()
{
    UFileSpec file;
    if (!SelectCVPreferencesFile(file, &CorvenPrefsData::GetPrefsFolder()))
        return;
    char path[kPathMax + 1];
    if (file.GetFullPath(path, kPathMax, 2) != 0 || !path[0])
        return;
    // Read into a separate record and copied over only when complete, so a bad file cannot leave
    // the dialog with half a set.
    CorvenPrefsData loaded;
    if (!ReadWholeSet(loaded, path))
        return;
    *theLocalPrefs = loaded;
    InitializeFields(theLocalPrefs);
}

void ItemHit(XTDialogBlock& block)
{
    // Without a controller and its record there is nothing to act on, so the hit is declined.
    if (!theLocalPrefs || !theDataController) {
        block.result = 0;
        return;
    }
    CorvenPrefsData& prefs = *theLocalPrefs;
    switch (block.item) {
    case kSaveSet:
        SaveSet();
        break;
    case kLoadSet:
        LoadSet();
        break;
    case kChooseServer:
        ChooseServer(prefs);
        break;
    case kProfilePopup:
        ChooseProfile(prefs);
        break;
    case kChooseDest:
        ChooseFolder(prefs.GetimTraitDestRep(), kDestPath);
        break;
    case kChooseLowRes:
        ChooseFolder(prefs.GetOPI_LowResFolder(), kLowResPath);
        break;
    case kReplace:
        if (Checked(kReplace)) {
            // Forces the two dependent boxes to fixed values before disabling them. Switching
            // replace off only enables them again; their earlier values do not come back.
            SetCheck(kOverwrite, true);
            SetCheck(kDeleteSource, false);
            SetEnabled(kOverwrite, false);
            SetEnabled(kDeleteSource, false);
        } else {
            SetEnabled(kOverwrite, true);
            SetEnabled(kDeleteSource, true);
        }
        break;
    case kAcceptOPI:
        EnableOPI(Checked(kAcceptOPI));
        break;
    default:
        // Hits on other items need no action now: check boxes and edits are read later by
        // SaveFields. The handled items keep the result 1 set by preferenceswap.
        block.result = 0;
        break;
    }
}

}  // namespace

// The host's callback for this dialog. It returns 0 for every message; the actual answer goes into
// block->result, which starts at 1 and is cleared for messages or hits not handled here.
int32_t preferenceswap(void* record)
{
    auto* block = static_cast<XTDialogBlock*>(record);
    if (!block)
        return 0;
    StCurResFile resources(gMyXtResFnum);
    block->result = 1;
    switch (block->message) {
    case kXTDlgCreate:
        // At create, sub holds the address for the dialog's resource number and user holds the
        // controller. Without a controller both pointers stay null, and the later steps test for
        // that.
        if (auto* id = reinterpret_cast<int16_t*>(block->sub))
            *id = kPreferencesResource;
        theDataController = reinterpret_cast<CV_DialogDataController<CorvenPrefsData>*>(block->user);
        theLocalPrefs = theDataController ? theDataController->GetModelPtr() : nullptr;
        break;
    case kXTDlgDeclare:
        Declare();
        break;
    case kXTDlgInitialise:
        Localize();
        InitializeFields(theLocalPrefs);
        break;
    case kXTDlgShown:
        break;
    case kXTDlgClose:
        // The controller lives only while its dialog runs.
        theDataController = nullptr;
        theLocalPrefs = nullptr;
        break;
    case kXTDlgItemHit:
        ItemHit(*block);
        break;
    case kXTDlgCancel:
        // Overrides a status of 1 that an earlier pick or saved set may have left.
        if (theDataController)
            theDataController->SetStatus(0);
        break;
    case kXTDlgOK:
        // The entries must be in the record before the status reports it as accepted.
        SaveFields(theLocalPrefs);
        if (theDataController)
            theDataController->SetStatus(1);
        break;
    default:
        block->result = 0;
        break;
    }
    return 0;
}
