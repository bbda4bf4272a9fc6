// Activation, set-up, the host's life-cycle callbacks and deactivation.
#include "shell/ShellHooks.h"
#include "shell/ShellSupport.h"
#include "shell/XTShell.h"

#include "foundation/ULocalizable.h"
#include "jobs/CV_PageItem.h"
#include "jobs/LogMessages.h"
#include "jobs/XTHost.h"
#include "platform/os/Files.h"
#include "platform/os/IconServices.h"
#include "platform/os/Resources.h"
#include "prefs/CV_Xpress.h"

#include <cstring>

// Taken from the host's record when ShellActivate runs; it is 0 when the host passes no version.
uint32_t gFullVersion = 0;
bool gPaletteShowing = false;
bool gLogVisible = false;
bool gImportFileDialogShowing = false;
bool gPaletteNeedUpdate = false;
// While this is non-zero, gPaletteUserRect holds the place that deactivate_callback saves, instead
// of the one in the location record.
int16_t gPaletteZoomedOut = 0;
Rect gPaletteUserRect = {0, 0, 0, 0};
// The record the host gets when it opens the palette. ShellActivate makes it; deactivate_callback
// and SetupFailed release it and set it back to null, which ReadLoc and WriteLoc test for.
Handle gPaletteLocHndl = nullptr;
XTDialogID gPaletteDialogID = 0;
// These three codes are filled in by addxthooks_callback and read by setup_callback when it
// registers the dialogs, so the hooks callback has to run first; otherwise the dialogs would be
// registered under code 0.
int32_t xtfloatexamplewapcbcode = 0;
int32_t xtPreferencesWAPCBcode = 0;
int32_t xtImageOptionsWAPCBcode = 0;
int16_t gMyXtResFnum = 0;
int32_t gIDCallBackIdle = 0;
// Counted in ticks, not seconds: the initial 60 is one second.
int32_t gUpdateTimeOut = 60;
bool gUpdateAutomatically = false;
bool gAutoAddImages = false;
bool gImportedNewImage = false;
CV_PageItemRef gCurrentPageItem = kInvalidPageItemRef;
int16_t bopenpalettecalled = 0;
// Points at the host's own record. Register calls through it, so setup_callback sets it before the
// first registration.
XTSetupRecord* xtsetupptr = nullptr;

namespace {

constexpr uint32_t kXTensionID = 0x41584534;  // 'AXE4'
constexpr int32_t kRegisterValue = 5;
constexpr uint32_t kRegisterVersion = 0x40E60014;
constexpr int32_t kCallbackKind = 7;
constexpr int32_t kCallbackFlags = 200;
constexpr int16_t kKitMajor = 5;
constexpr int16_t kKitMinor = 351;
constexpr uint32_t kKitVersion = 0x40E60000;
constexpr int32_t kDialogCodeKind = 1;
constexpr int kTicksPerSecond = 60;

// Byte offsets in the palette location record.
constexpr size_t kLocTop = 2;
// Each field is a 16-bit integer, so the last one ends at byte 10. ReadLoc and WriteLoc check only
// for kPaletteLocSize, which therefore has to cover every offset used here.
constexpr size_t kLocLeft = 4;
constexpr size_t kLocWidth = 6;
constexpr size_t kLocHeight = 8;

XTSetupRecord gSetupCopy{};

// Packs the first character into the highest byte: 'L', 'T', 'A', 1 gives 0x4C544101. The casts
// through uint8_t keep a negative char from spreading its sign bits over the other bytes.
constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
        uint32_t(uint8_t(d));
}

// The further groups, in the order they are acquired.
const uint32_t kFurtherGroups[] = {
    FourCC('L', 'T', 'A', 1), FourCC('L', 'T', 'B', 1), FourCC('L', 'T', 'C', 1), FourCC('L', 'T', 'D', 1),
    FourCC('L', 'G', 'A', 2), FourCC('L', 'G', 'B', 2), FourCC('L', 'G', 'C', 2), FourCC('L', 'G', 'D', 2),
    FourCC('L', 'G', 'E', 2), FourCC('L', 'G', 'F', 2), FourCC('L', 'G', 'G', 2), FourCC('L', 'G', 'H', 2),
    FourCC('L', 'G', 'I', 2), FourCC('L', 'G', 'J', 2), FourCC('L', 'G', 'K', 2), FourCC('L', 'G', 'L', 2),
    FourCC('Q', 'S', 'A', 1), FourCC('Q', 'S', 'C', 1), FourCC('Q', 'S', 'B', 1), FourCC('L', 'O', 'A', 1),
};
// Slot i receives the group named by kFurtherGroups[i]; the size is taken from that table so that
// the two cannot drift apart.
const void* gFurtherGroupPtrs[std::size(kFurtherGroups)] = {};

ShellUIHooks gHooks{};

// The XTension's bundle and the resource map in its resources.
constexpr const char* kXTBundleIdentifier = "com.tolvaris.corvenxpress";
constexpr const char* kResourceMapName = "CorvenXPress";
constexpr const char* kResourceMapType = "rsrc";
// The bundle's map when we opened it; closed when the XTension goes.
int16_t gBundleResFile = -1;

// Opens the resource map of our own bundle, leaving the current resource
// file as it was; -1 when the bundle or its map is not there.
int16_t OpenBundleResourceMap()
{
    FSRef file{};
    char path[1024] = {};
    if (FindBundleResource(kXTBundleIdentifier, kResourceMapName, kResourceMapType, &file) != noErr ||
        FileRefGetPosixPath(file, path, sizeof path) != noErr)
        return -1;
    // The saved file is made current again whether or not the opening worked. The reference is
    // passed on unchecked, so callers test it for being above 0.
    ResFileRefNum saved = CurResFile();
    ResFileRefNum ref = OpenResFile(path);
    UseResFile(saved);
    return ref;
}

// Can be called again at no cost, since the reference goes back to -1. Activation, a failed set-up
// and deactivation all rely on that.
void CloseBundleResourceMap()
{
    if (gBundleResFile > 0)
        CloseResFile(gBundleResFile);
    gBundleResFile = -1;
}

// Gives 0 when there is no record or it is too short. The handle is dereferenced afresh at each
// access, because the block of a handle may move.
int16_t ReadLoc(size_t offset)
{
    int16_t v = 0;
    if (gPaletteLocHndl && GetHandleSize(gPaletteLocHndl) >= kPaletteLocSize)
        std::memcpy(&v, *gPaletteLocHndl + offset, sizeof v);
    return v;
}

// Without a record of full size the value is dropped silently.
void WriteLoc(size_t offset, int16_t v)
{
    if (gPaletteLocHndl && GetHandleSize(gPaletteLocHndl) >= kPaletteLocSize)
        std::memcpy(*gPaletteLocHndl + offset, &v, sizeof v);
}

bool InterfaceComplete(const XTHostServices* s)
{
    return XTHostServicesComplete(s) && s->menus && s->dialogs && s->dialogItems && s->lists && s->elements &&
        s->text && s->views;
}

// Needs xtsetupptr set and its registerCallback present; setup_callback checks both before it
// comes here.
int32_t Register(int32_t code, XTCallback callback, int32_t* registration = nullptr)
{
    return xtsetupptr->registerCallback(code, callback, kCallbackKind, kCallbackFlags, registration);
}

// A callback the user interface did not provide: handles nothing.
int32_t NoDialog(void* record)
{
    // Clears the result in the block as well as returning 0, and accepts a null record.
    if (auto* block = static_cast<XTDialogBlock*>(record))
        block->result = 0;
    return 0;
}

}  // namespace

// Has to be called before setup_callback, which picks the dialog callbacks from this copy once. A
// later call changes what ShellHooks returns, but not what the host has registered.
void ShellSetUIHooks(const ShellUIHooks& hooks)
{
    gHooks = hooks;
}
const ShellUIHooks& ShellHooks()
{
    return gHooks;
}

PaletteLocation GetPaletteLocation()
{
    return PaletteLocation{ReadLoc(kLocTop), ReadLoc(kLocLeft), ReadLoc(kLocWidth), ReadLoc(kLocHeight)};
}

void SetPaletteLocation(const PaletteLocation& loc)
{
    WriteLoc(kLocTop, loc.top);
    WriteLoc(kLocLeft, loc.left);
    WriteLoc(kLocWidth, loc.width);
    WriteLoc(kLocHeight, loc.height);
}

// Registers with the host, loads the preferences into the globals and the palette record, opens
// the resources, then hands the host the two callbacks that complete the start. An exception
// becomes kXTActivateFailed, so that none reaches the host.
int32_t ShellActivate(XTActivateRecord* rec)
{
    try {
        if (!rec)
            return kXTActivateFailed;
        gFullVersion = rec->hostVersion ? *rec->hostVersion : 0;
        if (!rec->registerXTension || !rec->registerXTension(kXTensionID, 0, kRegisterValue, kRegisterVersion, 0))
            return kXTActivateFailed;

        // Releases the record of an earlier activation, so that activating again does not leak it.
        DisposeHandle(gPaletteLocHndl);
        gPaletteLocHndl = NewHandle(kPaletteLocSize);
        PaletteLocation loc{kNoSavedPlace, kNoSavedPlace, 0, 0};

        CV_Xpress* state = CV_Xpress::Instance();
        const int read = state->ReadWritePrefs(false);
        if (state->PrefsFileDamaged()) {
            if (state->PrefsFileSetAside())
                SNIPLOG("The preferences file could not be read whole: a copy is kept as %s.",
                        state->PrefsFileCopyName().c_str());
            else
                SNIPLOG("The preferences file could not be read whole and cannot be copied aside: it is left as "
                        "it is.");
        }
        // With any other result the globals keep the values they had and the palette has no saved
        // place.
        if (read == 0) {
            CorvenPrefsData prefs = state->GetPrefs();
            // The preference is in seconds: a clamped value of 30 becomes 1800 ticks.
            gUpdateTimeOut = int32_t(ClampedUpdateTimeOut(prefs.GetUpdateTimeOut())) * kTicksPerSecond;
            gUpdateAutomatically = prefs.GetUpdateBoxesAutomatically();
            gAutoAddImages = prefs.GetAutoAddImages();
            state->SetPXSAddress(prefs.GetServerAddress());
            loc.top = int16_t(prefs.GetPaletteTop());
            loc.left = int16_t(prefs.GetPaletteLeft());
            // The preferences hold edges, the record holds sizes: left 100 and right 340 give a
            // width of 240. deactivate_callback does the reverse.
            loc.width = int16_t(prefs.GetPaletteRight() - prefs.GetPaletteLeft());
            loc.height = int16_t(prefs.GetPaletteBottom() - prefs.GetPaletteTop());
            gPaletteShowing = prefs.GetPaletteVisible();
            gLogVisible = prefs.GetLogVisible();
        }
        // A Point takes the vertical coordinate first. Only the top left corner is tested against
        // the desktop region; when it lies outside, as after a display was removed, the place is
        // forgotten but the size is kept.
        if (!PtInRgn(Point{loc.top, loc.left}, GetGrayRgn())) {
            loc.top = kNoSavedPlace;
            loc.left = kNoSavedPlace;
        }
        SetPaletteLocation(loc);

        // Without our bundle, the resource file the host opened for us.
        CloseBundleResourceMap();
        gBundleResFile = OpenBundleResourceMap();
        if (gBundleResFile > 0)
            gMyXtResFnum = gBundleResFile;
        else
            gMyXtResFnum = rec->resourceFile ? *rec->resourceFile : int16_t(-1);
        ULocalizable::SResourceFileID = gMyXtResFnum;
        // Stays 0 until setlanguage_callback brings the host's language.
        ULocalizable::SLangageCode = 0;

        if (rec->declare)
            rec->declare(kCallbackFlags);
        if (rec->registerSetup)
            rec->registerSetup(setup_callback, kCallbackKind, kCallbackFlags, 0);
        if (rec->registerHooks)
            rec->registerHooks(addxthooks_callback, kCallbackKind, kCallbackFlags, 0);
        state->ReadOptionsResources(gMyXtResFnum);
        return 0;
    } catch (...) {
        CloseBundleResourceMap();
        return kXTActivateFailed;
    }
}

namespace {
// A set-up that failed: the XTension does nothing further, so what the
// activation made is released.
int32_t SetupFailed()
{
    // Callbacks here test XTHasHostServices before they call the host, so the services are
    // withdrawn first.
    XTSetHostServices(nullptr);
    delete CV_Xpress::SInstance;
    // Set to null so that a later release, such as the one in deactivate_callback, deletes a null
    // pointer, which does nothing.
    CV_Xpress::SInstance = nullptr;
    DisposeHandle(gPaletteLocHndl);
    gPaletteLocHndl = nullptr;
    CloseBundleResourceMap();
    return kXTActivateFailed;
}
}  // namespace

// Checks the host's record, acquires the further groups, publishes the services and registers the
// callbacks. Any failure on the way, exceptions included, ends in SetupFailed.
int32_t setup_callback(void* record)
{
    try {
        auto* rec = static_cast<XTSetupRecord*>(record);
        xtsetupptr = rec;
        // The major number must match exactly, while the minor number and the version are
        // minimums: 5 with 351 or 400 passes, 5 with 350 or any other major fails. The null test
        // comes first because the rest reads the record.
        if (!rec || rec->kitMajor != kKitMajor || rec->kitMinor < kKitMinor || rec->kitVersion < kKitVersion ||
            !InterfaceComplete(rec->services) || !rec->acquireGroup || !rec->registerCallback)
            return SetupFailed();
        gSetupCopy = *rec;
        // Every group is required: the first one refused ends the set-up.
        for (size_t i = 0; i < std::size(kFurtherGroups); ++i) {
            if (rec->acquireGroup(kFurtherGroups[i], &gFurtherGroupPtrs[i]) != 0)
                return SetupFailed();
        }
        // Done before the registrations, so that a callback the host runs at once already finds
        // the services.
        XTSetHostServices(rec->services);

        Register(kXTCbAddMenuItems, addmenuitems_callback);
        Register(kXTCbUpdateMenuItem, updatemenuitem_callback);
        Register(kXTCbCommand, CallBackCommand);
        Register(kXTCbSetLanguage, setlanguage_callback);
        Register(kXTCbOpenPalettes, openpalettes_callback);
        Register(kXTCbDeactivate, deactivate_callback);
        Register(kXTCbDeleteItem, CallBackDelItem);
        Register(kXTCbBoxCopy, CallBackBoxCopy);
        Register(kXTCbOpenDocument, CallBackOpenDocument);
        // The only registration whose identifier is kept.
        Register(kXTCbIdle, CallBackIdle, &gIDCallBackIdle);
        // A dialog code is never registered with a null callback: NoDialog stands in for a hook
        // that was not set.
        Register(xtfloatexamplewapcbcode, gHooks.palette ? gHooks.palette : NoDialog);
        Register(xtPreferencesWAPCBcode, gHooks.preferences ? gHooks.preferences : NoDialog);
        Register(xtImageOptionsWAPCBcode, gHooks.imageOptions ? gHooks.imageOptions : NoDialog);
        return 0;
    } catch (...) {
        return SetupFailed();
    }
}

// The host writes a new code straight into each of the three globals, for setup_callback to
// register.
int32_t addxthooks_callback(void* record)
{
    auto* rec = static_cast<XTHooksRecord*>(record);
    if (!rec || !rec->newCallbackCode)
        return kXTActivateFailed;
    rec->newCallbackCode(kDialogCodeKind, &xtfloatexamplewapcbcode);
    rec->newCallbackCode(kDialogCodeKind, &xtPreferencesWAPCBcode);
    return rec->newCallbackCode(kDialogCodeKind, &xtImageOptionsWAPCBcode);
}

// Saves first and releases afterwards: the place is read from the palette record and the
// preferences go through the CV_Xpress instance, both of which are gone at the end. A failed save
// is swallowed so that the releases still run.
int32_t deactivate_callback(void*)
{
    try {
        CV_Xpress* state = CV_Xpress::Instance();
        CorvenPrefsData prefs = state->GetPrefs();
        // A zoomed palette saves the user's own rectangle, not the zoomed one, so the next start
        // brings back the size the user chose.
        if (gPaletteZoomedOut) {
            gPaletteZoomedOut = 0;
            prefs.SetPaletteLeft(gPaletteUserRect.left);
            prefs.SetPaletteTop(gPaletteUserRect.top);
            prefs.SetPaletteRight(gPaletteUserRect.right);
            prefs.SetPaletteBottom(gPaletteUserRect.bottom);
        } else {
            PaletteLocation loc = GetPaletteLocation();
            prefs.SetPaletteLeft(loc.left);
            prefs.SetPaletteTop(loc.top);
            // The edge is left plus width, so the size survives even when the place is
            // kNoSavedPlace: subtracting the same left edge at the next start gives the width
            // back.
            prefs.SetPaletteRight(long(loc.left) + loc.width);
            prefs.SetPaletteBottom(long(loc.top) + loc.height);
        }
        prefs.SetPaletteVisible(gPaletteShowing);
        prefs.SetLogVisible(gLogVisible);
        // prefs is a local copy; nothing set above counts until it is handed back here, before the
        // write.
        state->SetPrefs(prefs);
        // A file that was no record of ours stays until the user saves.
        if (!state->KeepsRefusedPrefsFile())
            state->ReadWritePrefs(true);
    } catch (...) {
        // The preferences are not saved; the previous file stays.
    }
    if (XTHasHostServices() && viewMenu && cmd_ViewPalette)
        XTHost().menus->disableItem(viewMenu, cmd_ViewPalette);
    delete CV_Xpress::SInstance;
    CV_Xpress::SInstance = nullptr;
    // The XTension is unloaded after this: the place is in the preferences.
    DisposeHandle(gPaletteLocHndl);
    gPaletteLocHndl = nullptr;
    CloseBundleResourceMap();
    return 0;
}

int32_t openpalettes_callback(void*)
{
    int32_t result = 0;
    if (gPaletteShowing && XTHasHostServices())
        result = XTHost().dialogs->openPalette(xtfloatexamplewapcbcode, gPaletteLocHndl, &gPaletteDialogID);
    // Set even when the palette is hidden: it tells setlanguage_callback that the host has passed
    // this stage, not that a palette is open.
    bopenpalettecalled = 1;
    return result;
}

// Stores the language, then closes and reopens a palette that is showing, so that it is built
// anew. Before openpalettes_callback has run, only the language is stored.
int32_t setlanguage_callback(void* record)
{
    auto* rec = static_cast<XTLanguageRecord*>(record);
    if (rec)
        ULocalizable::SLangageCode = uint8_t(rec->language);
    if (bopenpalettecalled != 1 || !gPaletteShowing || !XTHasHostServices())
        return 0;
    // closeCurrent is given no dialog to close, so the palette has to be the current one during
    // the call.
    WithPaletteCurrent([] { XTHost().dialogs->closeCurrent(0, 0, 0); });
    return XTHost().dialogs->openPalette(xtfloatexamplewapcbcode, gPaletteLocHndl, &gPaletteDialogID);
}

namespace {
// Bounds the recursion, even if groups were to contain each other. The item asked about has depth
// 0; groups at depths 0 to 63 are opened, so a picture box at depth 64 is still found, but a group
// there counts as holding none.
constexpr int kMaxGroupDepth = 64;

// A picture box, or a group with one among its members at any depth.
bool HoldsPicture(XTItemID id, int depth)
{
    CV_PageItem item{CV_PageItemRef(id)};
    const int type = item.GetType();
    if (type == kItemPicture)
        return true;
    if (type != kItemGroup || depth >= kMaxGroupDepth)
        return false;
    short count = 0;
    Handle members = boxesingroup(id, &count);
    bool found = false;
    for (short i = 0; i < count && !found; ++i) {
        int32_t member = 0;
        // Members are 32-bit item identifiers packed one after another. The handle is dereferenced
        // on every pass, since the recursive call may allocate and move the block.
        std::memcpy(&member, *members + size_t(i) * sizeof member, sizeof member);
        // A zero identifier is skipped; the loop stops at the first picture box found.
        found = member != 0 && HoldsPicture(member, depth + 1);
    }
    // The list belongs to this function, and each level of the recursion releases its own.
    DisposeHandle(members);
    return found;
}

// Only ever raises the flag and returns 0 whatever happens, so an item that cannot be examined
// does not disturb the host's own operation.
int32_t NotePictureBox(void* record)
{
    try {
        auto* rec = static_cast<XTItemRecord*>(record);
        if (rec && XTHasHostServices() && HoldsPicture(rec->item, 0))
            gPaletteNeedUpdate = true;
    } catch (...) {
    }
    return 0;
}
}  // namespace

// The item's type is looked up during the call, so this relies on the item still existing when the
// host announces its deletion.
int32_t CallBackDelItem(void* record)
{
    return NotePictureBox(record);
}
int32_t CallBackBoxCopy(void* record)
{
    return NotePictureBox(record);
}
int32_t CallBackOpenDocument(void*)
{
    return 0;
}
