/*
 * Stands in for the system's file dialogs without showing anything: creating a dialog records what
 * was asked, and running it takes the next queued answer. A caller queues answers, creates a
 * dialog, may set its location, runs it once and then fetches the reply, whose selection is read
 * through the list calls. Records, answers and the live count are process-wide and used without a
 * lock. Records outlast their dialogs, so they can be read after NavDialogDispose. The live count
 * covers dialogs and descriptors with data, and returns to zero when all of them are disposed.
 */
#include "platform/os/NavServices.h"

#include <algorithm>
#include <cstring>
#include <deque>

struct NavDialogStandIn {
    NavKind kind = NavKind::GetFile;
    NavObjectFilterUPP filter = nullptr;
    void* userData = nullptr;
    size_t record = 0;
    bool hasLocation = false;
    FSRef location{};
    int32_t action = kNavUserActionNone;
    FSRef chosen{};
    std::string saveName;
    bool ran = false;
};

namespace {

std::deque<NavAnswer> gAnswers;
std::vector<AskedNavDialog> gAsked;
int gLive = 0;

// Item headers are written byte by byte, low byte first, so GetU32 reads them back the same on any
// machine and at any alignment.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

uint32_t GetU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Item `index` (from 1) of a list descriptor: its type, bytes and size.
bool FindItem(const AEDescList* list, int32_t index, DescType* type, const uint8_t** bytes, int32_t* size)
{
    if (!list || !list->dataHandle)
        return false;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(*list->dataHandle);
    int32_t left = GetHandleSize(list->dataHandle);
    for (int32_t i = 1; left >= 8; ++i) {
        uint32_t t = GetU32(p);
        uint32_t n = GetU32(p + 4);
        // `left` is at least 8 here, so the subtraction cannot go negative, and comparing unsigned
        // rejects a size above the int32_t range as well. With 20 bytes left, an item may hold up
        // to 12.
        if (n > uint32_t(left - 8))
            return false;
        if (i == index) {
            *type = t;
            *bytes = p + 8;
            *size = int32_t(n);
            return true;
        }
        p += 8 + n;
        left -= int32_t(8 + n);
    }
    return false;
}

OSStatus Create(NavKind kind, const NavDialogCreationOptions* options, NavObjectFilterUPP filter, void* userData,
                NavDialogRef* out)
{
    if (!out)
        return paramErr;
    *out = nullptr;
    // An answer marked failCreate is used up here and leaves no record; any other stays at the
    // front for NavDialogRun.
    if (!gAnswers.empty() && gAnswers.front().failCreate) {
        gAnswers.pop_front();
        return kNavInvalidSystemConfigErr;
    }
    AskedNavDialog asked;
    asked.kind = kind;
    if (options) {
        asked.clientName = options->clientName;
        asked.modality = options->modality;
        asked.optionFlags = options->optionFlags;
        asked.proposedName = options->saveFileName;
    }
    gAsked.push_back(asked);
    auto* d = new NavDialogStandIn;
    d->kind = kind;
    d->filter = filter;
    d->userData = userData;
    // An index, because a later push_back may move the records and leave a pointer dangling.
    d->record = gAsked.size() - 1;
    ++gLive;
    *out = d;
    return noErr;
}

// The record of a dialog; a spare one once the records were cleared.
AskedNavDialog& Asked(const NavDialogStandIn* d)
{
    static AskedNavDialog spare;
    return d->record < gAsked.size() ? gAsked[d->record] : spare;
}

std::string BaseName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The start folder's entries as the filter lets them through.
void ListThroughFilter(NavDialogStandIn* d)
{
    FolderIterator it;
    if (it.Open(d->location) != noErr)
        return;
    std::vector<std::string>& listed = Asked(d).listed;
    for (uint32_t i = 1; i <= it.Count(); ++i) {
        FSRef ref{};
        bool isFolder = false;
        if (it.GetEntry(i, &ref, &isFolder, nullptr) != noErr)
            continue;
        CatalogInfo cat{};
        NavFileOrFolderInfo info;
        info.isFolder = isFolder;
        // Without catalog information the entry still goes to the filter, with the type and
        // creator that NavFileOrFolderInfo starts with.
        if (FileRefGetCatalogInfo(ref, &cat) == noErr) {
            info.fileType = cat.fileType;
            info.fileCreator = cat.fileCreator;
        }
        AEDesc desc;
        AECreateDesc(typeFSRef, &ref, sizeof ref, &desc);
        bool shown = d->filter(&desc, &info, d->userData, kNavFilteringBrowserList);
        AEDisposeDesc(&desc);
        if (shown)
            listed.push_back(BaseName(ref.path));
    }
    std::sort(listed.begin(), listed.end());
}

}  // namespace

OSErr AECreateDesc(DescType type, const void* data, int32_t size, AEDesc* out)
{
    if (!out || size < 0 || (size > 0 && !data))
        return paramErr;
    out->descriptorType = type;
    out->dataHandle = NewHandleFromBytes(data, size);
    if (!out->dataHandle)
        return memFullErr;
    // Counted only once the handle exists, so a failed call needs no AEDisposeDesc.
    ++gLive;
    return noErr;
}

OSErr AEDisposeDesc(AEDesc* desc)
{
    if (desc && desc->dataHandle) {
        DisposeHandle(desc->dataHandle);
        --gLive;
    }
    // Clearing the descriptor makes a second dispose do nothing, so the count drops once.
    if (desc)
        *desc = AEDesc{};
    return noErr;
}

OSErr AECountItems(const AEDescList* list, int32_t* count)
{
    if (!list || !count)
        return paramErr;
    int32_t n = 0;
    DescType t;
    const uint8_t* b;
    int32_t s;
    // Counts by asking for items 1, 2, 3 and so on until one is missing, walking from the start
    // each time. A list that breaks off inside an item counts only the whole items before it.
    while (FindItem(list, n + 1, &t, &b, &s))
        ++n;
    *count = n;
    return noErr;
}

OSErr AEGetNthPtr(const AEDescList* list, int32_t index, DescType desiredType, uint32_t* keyword, DescType* typeCode,
                  void* data, int32_t maxSize, int32_t* actualSize)
{
    DescType t = 0;
    const uint8_t* bytes = nullptr;
    int32_t size = 0;
    if (!FindItem(list, index, &t, &bytes, &size))
        return errAEDescNotFound;
    if (desiredType != typeWildCard && desiredType != t)
        return errAECoercionFail;
    if (keyword)
        *keyword = 0;
    if (typeCode)
        *typeCode = t;
    // The full size, even when less is copied: a 1040-byte item read with a maxSize of 100 gives
    // 100 bytes and an actualSize of 1040.
    if (actualSize)
        *actualSize = size;
    if (data && maxSize > 0)
        std::memcpy(data, bytes, size_t(std::min(size, maxSize)));
    return noErr;
}

NavEventUPP NewNavEventUPP(NavEventProcPtr proc)
{
    // The procedure pointer itself serves as the UPP, so DisposeNavEventUPP has nothing to free.
    return proc;
}
void DisposeNavEventUPP(NavEventUPP) {}

OSStatus NavGetDefaultDialogCreationOptions(NavDialogCreationOptions* options)
{
    if (!options)
        return paramErr;
    *options = NavDialogCreationOptions{};
    options->optionFlags = kNavDefaultNavDlogOptions;
    options->modality = kWindowModalityAppModal;
    return noErr;
}

OSStatus NavCreateGetFileDialog(const NavDialogCreationOptions* options, const void*, NavEventUPP, const void*,
                                NavObjectFilterUPP filter, void* userData, NavDialogRef* out)
{
    return Create(NavKind::GetFile, options, filter, userData, out);
}

OSStatus NavCreatePutFileDialog(const NavDialogCreationOptions* options, OSType fileType, OSType fileCreator,
                                NavEventUPP, void* userData, NavDialogRef* out)
{
    OSStatus err = Create(NavKind::PutFile, options, nullptr, userData, out);
    // Create has just appended this dialog's record, so back() is the right one; after a failure
    // there is none to fill.
    if (err == noErr) {
        gAsked.back().fileType = fileType;
        gAsked.back().fileCreator = fileCreator;
    }
    return err;
}

OSStatus NavCreateChooseFileDialog(const NavDialogCreationOptions* options, const void*, NavEventUPP, const void*,
                                   NavObjectFilterUPP filter, void* userData, NavDialogRef* out)
{
    return Create(NavKind::ChooseFile, options, filter, userData, out);
}

OSStatus NavCreateChooseFolderDialog(const NavDialogCreationOptions* options, NavEventUPP, NavObjectFilterUPP filter,
                                     void* userData, NavDialogRef* out)
{
    return Create(NavKind::ChooseFolder, options, filter, userData, out);
}

OSStatus NavDialogSetFilterTypeIdentifiers(NavDialogRef dialog, const std::vector<std::string>& types)
{
    if (!dialog)
        return paramErr;
    // Kept in the record only; ListThroughFilter does not consult these types.
    Asked(dialog).typeIdentifiers = types;
    return noErr;
}

OSStatus NavCustomControl(NavDialogRef dialog, int32_t selector, void* parms)
{
    if (!dialog || selector != kNavCtlSetLocation || !parms)
        return paramErr;
    FSRef ref{};
    const AEDesc* desc = static_cast<const AEDesc*>(parms);
    // A null handle has size 0 and fails here too, so the copy below gets exactly one whole FSRef.
    if (desc->descriptorType != typeFSRef || GetHandleSize(desc->dataHandle) != int32_t(sizeof ref))
        return paramErr;
    std::memcpy(&ref, *desc->dataHandle, sizeof ref);
    dialog->location = ref;
    dialog->hasLocation = true;
    Asked(dialog).location = ref.path;
    return noErr;
}

OSStatus NavDialogSetSaveFileName(NavDialogRef dialog, const std::string& utf8Name)
{
    if (!dialog)
        return paramErr;
    Asked(dialog).proposedName = utf8Name;
    return noErr;
}

OSStatus NavDialogRun(NavDialogRef dialog)
{
    // A dialog runs once, even when that run fails, so it takes at most one answer from the queue.
    if (!dialog || dialog->ran)
        return kNavWrongDialogStateErr;
    dialog->ran = true;
    // The listing comes before the answer is taken, so the filter sees the folder's entries even
    // when the answer is to cancel.
    if (dialog->kind == NavKind::GetFile && dialog->filter && dialog->hasLocation)
        ListThroughFilter(dialog);
    NavAnswer answer;
    if (!gAnswers.empty()) {
        answer = gAnswers.front();
        gAnswers.pop_front();
    }
    dialog->action = answer.action;
    Asked(dialog).userAction = answer.action;
    if (answer.action == kNavUserActionCancel || answer.action == kNavUserActionNone)
        return noErr;
    if (FileRefMakeFromPosixPath(answer.posixPath.c_str(), &dialog->chosen) != noErr) {
        // Puts the action back so that NavDialogGetReply refuses a reply with no chosen item; the
        // record keeps the action that was answered.
        dialog->action = kNavUserActionNone;
        return fnfErr;
    }
    dialog->saveName = answer.saveName;
    return noErr;
}

int32_t NavDialogGetUserAction(NavDialogRef dialog)
{
    return dialog ? dialog->action : kNavUserActionNone;
}

OSStatus NavDialogGetReply(NavDialogRef dialog, NavReplyRecord* reply)
{
    if (!dialog || !reply)
        return paramErr;
    *reply = NavReplyRecord{};
    // The reply is emptied before this test, so a refused call leaves no selection to dispose. A
    // reply that still holds a selection must be disposed before it is passed in, as its handle is
    // overwritten.
    if (dialog->action == kNavUserActionNone || dialog->action == kNavUserActionCancel)
        return kNavWrongDialogStateErr;
    std::vector<uint8_t> bytes;
    // One list item: 4 bytes of type, 4 of size, then the bytes of the FSRef. This is the layout
    // FindItem walks, so AECountItems gives 1 for the selection.
    PutU32(bytes, typeFSRef);
    PutU32(bytes, sizeof(FSRef));
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&dialog->chosen);
    bytes.insert(bytes.end(), p, p + sizeof(FSRef));
    OSErr err = AECreateDesc(typeWildCard, bytes.data(), int32_t(bytes.size()), &reply->selection);
    if (err != noErr)
        return err;
    reply->validRecord = true;
    reply->saveFileName = dialog->saveName;
    return noErr;
}

OSStatus NavDisposeReply(NavReplyRecord* reply)
{
    if (!reply)
        return paramErr;
    AEDisposeDesc(&reply->selection);
    reply->validRecord = false;
    return noErr;
}

void NavDialogDispose(NavDialogRef dialog)
{
    if (!dialog)
        return;
    // Marked before the delete, because Asked reads the record index from the dialog.
    Asked(dialog).disposed = true;
    delete dialog;
    --gLive;
}

void QueueNavAnswer(const NavAnswer& answer)
{
    gAnswers.push_back(answer);
}
void ClearNavAnswers()
{
    gAnswers.clear();
}
size_t PendingNavAnswers()
{
    return gAnswers.size();
}
const std::vector<AskedNavDialog>& AskedNavDialogs()
{
    return gAsked;
}
void ClearAskedNavDialogs()
{
    gAsked.clear();
}
int LiveNavObjects()
{
    return gLive;
}
