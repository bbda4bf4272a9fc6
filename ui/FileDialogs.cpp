/*
 * Lets the user pick a file or folder in a system dialog and gives the pick back as a file
 * reference. The four selectors differ in the dialog they create and how they set it up; each
 * passes these steps as lambdas to Run, which makes the options and the event callback and leaves
 * the reply to RunAndTake. A selector assigns its outputs after Run has succeeded, so a cancelled
 * or failed dialog leaves them as they were. The open dialog also asks gObjectFilterProc which
 * browser items to list.
 */
#include "ui/FileDialogs.h"

#include "platform/os/TextEncoding.h"
#include "prefs/CorvenPrefsFile.h"

#include <cstring>

namespace {

constexpr uint32_t kOneItemNoPreviews = kNavDontAddTranslateItems | kNavAllowStationery;

NavDialogCreationOptions Options(bool oneItem)
{
    NavDialogCreationOptions options;
    NavGetDefaultDialogCreationOptions(&options);
    options.clientName = "Corvenda";
    options.modality = kWindowModalityAppModal;
    options.parentWindow = nullptr;
    // This replaces the default flags instead of adding to them. SelectFolder passes false and so
    // keeps the defaults.
    if (oneItem)
        options.optionFlags = kOneItemNoPreviews;
    return options;
}

// The start location is optional: without one, or when its descriptor cannot be made, the dialog
// opens where it would by itself.
void SetLocation(NavDialogRef dialog, UFileSpec* start)
{
    if (!start)
        return;
    FSRef ref = start->GetFileSpec();
    AEDesc desc;
    if (AECreateDesc(typeFSRef, &ref, sizeof ref, &desc) != noErr)
        return;
    NavCustomControl(dialog, kNavCtlSetLocation, &desc);
    AEDisposeDesc(&desc);
}

// Runs a created dialog and takes the first selected item of its reply.
// The dialog and the reply are disposed of in every case.
bool RunAndTake(NavDialogRef dialog, int32_t expected, FSRef& chosen, std::string* saveName)
{
    bool ok = false;
    // A cancelled dialog can also end its run without an error, so the user's action must match
    // the expected one too.
    if (NavDialogRun(dialog) == noErr && NavDialogGetUserAction(dialog) == expected) {
        NavReplyRecord reply;
        if (NavDialogGetReply(dialog, &reply) == noErr) {
            int32_t count = 0;
            FSRef ref{};
            DescType type = 0;
            int32_t size = 0;
            // Apple event lists count from 1. The size check refuses an item that does not fill
            // the whole reference.
            if (AECountItems(&reply.selection, &count) == noErr && count > 0 &&
                AEGetNthPtr(&reply.selection, 1, typeFSRef, nullptr, &type, &ref, sizeof ref, &size) == noErr &&
                size == int32_t(sizeof ref)) {
                chosen = ref;
                if (saveName)
                    *saveName = reply.saveFileName;
                ok = true;
            }
            NavDisposeReply(&reply);
        }
    }
    NavDialogDispose(dialog);
    return ok;
}

// Creates a dialog with the common options, sets it up, runs it and takes
// its choice; the event callback is released at the end.
template <class Create, class Setup>
bool Run(bool oneItem, Create create, Setup setup, int32_t expected, FSRef& chosen, std::string* saveName)
{
    NavDialogCreationOptions options = Options(oneItem);
    // The dialog uses this callback, so the callback must outlive it: RunAndTake disposes of the
    // dialog before the release below. When create fails, setup and the run are skipped and the
    // callback is still released.
    NavEventUPP event = NewNavEventUPP(gEventProc);
    NavDialogRef dialog = nullptr;
    bool ok = false;
    if (create(options, event, &dialog) == noErr) {
        setup(dialog);
        ok = RunAndTake(dialog, expected, chosen, saveName);
    }
    DisposeNavEventUPP(event);
    return ok;
}

}  // namespace

namespace {

// The name of a browser item. The stand-in file system has no FSSpec, so an
// FSS item cannot be made a reference and has no name here.
bool ItemName(const AEDesc& item, HFSUniStr255& name)
{
    FSRef ref{};
    // The size must match exactly, because the copy below reads a full FSRef from the handle.
    if (item.descriptorType != typeFSRef || GetHandleSize(item.dataHandle) != int32_t(sizeof ref))
        return false;
    std::memcpy(&ref, *item.dataHandle, sizeof ref);
    return FileRefGetUnicodeName(ref, &name) == noErr;
}

}  // namespace

void gEventProc(long, NavCBRec*, void*) {}

bool gObjectFilterProc(AEDesc* item, void* info, void*, int16_t filterMode)
{
    // Filtering applies to the browser list; for other modes everything passes.
    if (filterMode != kNavFilteringBrowserList)
        return true;
    if (!item || (item->descriptorType != typeFSRef && item->descriptorType != typeFSS))
        return false;
    const auto* fileInfo = static_cast<const NavFileOrFolderInfo*>(info);
    // Folders pass before any name or type test, so the user can still navigate through them.
    if (fileInfo && fileInfo->isFolder)
        return true;
    HFSUniStr255 name{};
    const bool named = ItemName(*item, name);
    // A save in progress, or one a crash cut short, is no set.
    std::string utf8;
    // This comes before the type test, so a temporary file stays hidden even if it has the Finder
    // type of a set.
    if (named && UTF16ToUTF8(std::u16string_view(name.unicode, name.length), utf8) == noErr &&
        CorvenIsPrefsTemporaryName(utf8))
        return false;
    if (fileInfo && fileInfo->fileType == kPrefSetFileType)
        return true;
    // An item without a readable name can pass by its Finder type above, but not by its extension.
    if (!named)
        return false;
    static const char16_t kExt[] = u".cvp";
    const uint16_t n = 4;
    // Compares the last four UTF-16 units, case included: for "a.cvp" (length 5) it starts at unit
    // 1 and matches, while "a.CVP" needs the Finder type to be shown.
    return name.length >= n && std::memcmp(name.unicode + name.length - n, kExt, n * sizeof(char16_t)) == 0;
}

bool SelectCVPreferencesFile(UFileSpec& file, UFileSpec* start)
{
    FSRef chosen{};
    auto create = [](const NavDialogCreationOptions& o, NavEventUPP e, NavDialogRef* d) {
        return NavCreateGetFileDialog(&o, nullptr, e, nullptr, gObjectFilterProc, nullptr, d);
    };
    if (!Run(
            true, create, [start](NavDialogRef d) { SetLocation(d, start); }, kNavUserActionOpen, chosen, nullptr))
        return false;
    file = chosen;
    return true;
}

bool SaveCVPreferencesFile(UFileSpec& folder, UString* name, UFileSpec* start)
{
    std::string proposed;
    if (name && name->GetBuffer())
        MacRomanToUTF8(name->GetBuffer(), proposed);
    auto create = [](const NavDialogCreationOptions& o, NavEventUPP e, NavDialogRef* d) {
        return NavCreatePutFileDialog(&o, kPrefSetFileType, kCorvenCreator, e, nullptr, d);
    };
    // The name is converted before the dialog exists and proposed here, before the dialog runs.
    auto setup = [&](NavDialogRef d) {
        NavDialogSetSaveFileName(d, proposed);
        SetLocation(d, start);
    };
    FSRef chosen{};
    std::string entered, system;
    if (!Run(true, create, setup, kNavUserActionSaveAs, chosen, &entered))
        return false;
    // The name must fit 255 bytes with its NUL in the system encoding.
    if (!name || UTF8ToMacRoman(entered, system) != noErr || system.size() > 254 ||
        system.find('\0') != std::string::npos)
        return false;
    // Both outputs are set after the name has passed its checks, so the folder never changes
    // without the name.
    folder = chosen;
    *name = system.c_str();
    return true;
}

bool SelectPXS(UFileSpec& file)
{
    FSRef chosen{};
    auto create = [](const NavDialogCreationOptions& o, NavEventUPP e, NavDialogRef* d) {
        return NavCreateChooseFileDialog(&o, nullptr, e, nullptr, nullptr, nullptr, d);
    };
    auto setup = [](NavDialogRef d) {
        NavDialogSetFilterTypeIdentifiers(d, {kUTTypeApplicationFile, "com.microsoft.windows-executable"});
    };
    if (!Run(true, create, setup, kNavUserActionChoose, chosen, nullptr))
        return false;
    file = chosen;
    return true;
}

bool SelectFolder(UFileSpec& folder)
{
    FSRef chosen{};
    auto create = [](const NavDialogCreationOptions& o, NavEventUPP e, NavDialogRef* d) {
        return NavCreateChooseFolderDialog(&o, e, nullptr, nullptr, d);
    };
    // Nothing needs setting up for folders, hence the empty lambda.
    if (!Run(
            false, create, [](NavDialogRef) {}, kNavUserActionChoose, chosen, nullptr))
        return false;
    folder = chosen;
    return true;
}
