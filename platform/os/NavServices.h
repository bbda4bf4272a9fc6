#pragma once
// The system's file dialogs: open, save, choose-file and choose-folder.
// Nothing is drawn. Each run takes the next scripted answer (cancel when the
// queue is empty) and records what the dialog was asked to show. An open
// dialog with an object filter also lists the entries of its start folder
// through the filter, so that a test sees what the user would be offered.

#include "platform/os/Files.h"
#include "platform/os/Handles.h"
#include "platform/os/OSTypes.h"

#include <cstdint>
#include <string>
#include <vector>

using DescType = uint32_t;

constexpr DescType typeFSRef = 0x66737266;  // 'fsrf'
constexpr DescType typeFSS = 0x66737320;    // 'fss '
constexpr DescType typeWildCard = 0x2A2A2A2A;

constexpr OSErr errAEDescNotFound = -1701;
constexpr OSErr errAECoercionFail = -1700;
constexpr OSStatus kNavWrongDialogStateErr = -5694;
constexpr OSStatus kNavInvalidSystemConfigErr = -5696;

// An Apple Event descriptor: a type and a copy of its bytes.
struct AEDesc {
    DescType descriptorType = 0;
    Handle dataHandle = nullptr;
};
using AEDescList = AEDesc;

// A list descriptor holds its items one after another, each a type and a
// 32-bit size before its bytes.
OSErr AECreateDesc(DescType type, const void* data, int32_t size, AEDesc* out);
OSErr AEDisposeDesc(AEDesc* desc);
OSErr AECountItems(const AEDescList* list, int32_t* count);
// Item `index` (from 1) of the list, of type `desiredType` (or any type with
// typeWildCard), copied into `data` of `maxSize` bytes.
OSErr AEGetNthPtr(const AEDescList* list, int32_t index, DescType desiredType, uint32_t* keyword, DescType* typeCode,
                  void* data, int32_t maxSize, int32_t* actualSize);

enum : uint32_t {
    kNavDontAddTranslateItems = 0x04,
    kNavAllowStationery = 0x20,
    kNavDefaultNavDlogOptions = 0xE4,
};

enum : int32_t { kWindowModalityNone = 0, kWindowModalitySystemModal = 1, kWindowModalityAppModal = 2 };

struct NavDialogCreationOptions {
    uint16_t version = 0;
    uint32_t optionFlags = 0;
    std::string clientName;    // UTF-8
    std::string saveFileName;  // UTF-8
    int32_t modality = 0;
    void* parentWindow = nullptr;
};

enum : int32_t {
    kNavUserActionNone = 0,
    kNavUserActionCancel = 1,
    kNavUserActionOpen = 2,
    kNavUserActionSaveAs = 3,
    kNavUserActionChoose = 4,
};

enum : int16_t { kNavFilteringBrowserList = 0, kNavFilteringFavorites = 1 };
enum : int32_t { kNavCtlSetLocation = 8 };

// What the object filter learns of an item besides its descriptor.
struct NavFileOrFolderInfo {
    uint16_t version = 0;
    bool isFolder = false;
    OSType fileType = 0;
    OSType fileCreator = 0;
};

struct NavCBRec;
using NavEventProcPtr = void (*)(long selector, NavCBRec* params, void* userData);
using NavObjectFilterProcPtr = bool (*)(AEDesc* item, void* info, void* userData, int16_t filterMode);
using NavEventUPP = NavEventProcPtr;
using NavObjectFilterUPP = NavObjectFilterProcPtr;
NavEventUPP NewNavEventUPP(NavEventProcPtr proc);
void DisposeNavEventUPP(NavEventUPP upp);

struct NavReplyRecord {
    bool validRecord = false;
    bool replacing = false;
    AEDescList selection;      // typeFSRef items
    std::string saveFileName;  // UTF-8
};

struct NavDialogStandIn;
using NavDialogRef = NavDialogStandIn*;

OSStatus NavGetDefaultDialogCreationOptions(NavDialogCreationOptions* options);
OSStatus NavCreateGetFileDialog(const NavDialogCreationOptions* options, const void* typeList, NavEventUPP event,
                                const void* preview, NavObjectFilterUPP filter, void* userData, NavDialogRef* out);
OSStatus NavCreatePutFileDialog(const NavDialogCreationOptions* options, OSType fileType, OSType fileCreator,
                                NavEventUPP event, void* userData, NavDialogRef* out);
OSStatus NavCreateChooseFileDialog(const NavDialogCreationOptions* options, const void* typeList, NavEventUPP event,
                                   const void* preview, NavObjectFilterUPP filter, void* userData, NavDialogRef* out);
OSStatus NavCreateChooseFolderDialog(const NavDialogCreationOptions* options, NavEventUPP event,
                                     NavObjectFilterUPP filter, void* userData, NavDialogRef* out);
// Uniform type identifiers the choose-file dialog lets the user pick.
OSStatus NavDialogSetFilterTypeIdentifiers(NavDialogRef dialog, const std::vector<std::string>& types);
// kNavCtlSetLocation takes an AEDesc* holding an FSRef of a folder.
OSStatus NavCustomControl(NavDialogRef dialog, int32_t selector, void* parms);
OSStatus NavDialogSetSaveFileName(NavDialogRef dialog, const std::string& utf8Name);
OSStatus NavDialogRun(NavDialogRef dialog);
int32_t NavDialogGetUserAction(NavDialogRef dialog);
OSStatus NavDialogGetReply(NavDialogRef dialog, NavReplyRecord* reply);
OSStatus NavDisposeReply(NavReplyRecord* reply);
void NavDialogDispose(NavDialogRef dialog);

constexpr const char* kUTTypeApplicationFile = "com.apple.application-file";

// --- Script and record ---------------------------------------------------

enum class NavKind { GetFile, PutFile, ChooseFile, ChooseFolder };

struct NavAnswer {
    int32_t action = kNavUserActionCancel;  // the action the user takes
    std::string posixPath;                  // what is chosen: a file, or the folder to save in
    std::string saveName;                   // UTF-8, for the save dialog
    bool failCreate = false;                // the dialog cannot be created
};
void QueueNavAnswer(const NavAnswer& answer);
void ClearNavAnswers();
size_t PendingNavAnswers();

struct AskedNavDialog {
    NavKind kind = NavKind::GetFile;
    std::string clientName;
    int32_t modality = 0;
    uint32_t optionFlags = 0;
    OSType fileType = 0;
    OSType fileCreator = 0;
    std::string proposedName;  // UTF-8
    std::string location;      // POSIX path of the start folder, if set
    std::vector<std::string> typeIdentifiers;
    std::vector<std::string> listed;  // names the filter let through, sorted
    int32_t userAction = kNavUserActionNone;
    bool disposed = false;
};
const std::vector<AskedNavDialog>& AskedNavDialogs();
void ClearAskedNavDialogs();
// Dialogs, replies and descriptors not yet disposed of.
int LiveNavObjects();
