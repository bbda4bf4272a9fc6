#pragma once
// The XTension shell: its life cycle with the host, its menu and hot keys,
// the command dispatcher and handlers, and the periodic task. Everything
// runs on the host's thread, inside host callbacks.

#include "jobs/CV_PageItemRef.h"
#include "platform/xt/HostServices.h"

#include <cstdint>

// ---- Shared state of the shell and the palette ----
extern uint32_t gFullVersion;
extern bool gPaletteShowing;
extern bool gLogVisible;
extern bool gImportFileDialogShowing;
extern bool gPaletteNeedUpdate;
extern int16_t gPaletteZoomedOut;
extern Rect gPaletteUserRect;
extern Handle gPaletteLocHndl;
extern XTDialogID gPaletteDialogID;
extern int32_t xtfloatexamplewapcbcode;
extern int32_t xtPreferencesWAPCBcode;
extern int32_t xtImageOptionsWAPCBcode;
extern int16_t gMyXtResFnum;
extern int32_t gIDCallBackIdle;
extern int32_t gUpdateTimeOut;
extern bool gUpdateAutomatically;
extern bool gAutoAddImages;
extern bool gImportedNewImage;
extern CV_PageItemRef gCurrentPageItem;
extern int16_t bopenpalettecalled;
extern XTSetupRecord* xtsetupptr;

// The palette location record held by gPaletteLocHndl.
constexpr int32_t kPaletteLocSize = 12;
constexpr int16_t kNoSavedPlace = 32767;
struct PaletteLocation {
    int16_t top;
    int16_t left;
    int16_t width;
    int16_t height;
};
PaletteLocation GetPaletteLocation();
void SetPaletteLocation(const PaletteLocation& loc);

// Results to the host.
constexpr int32_t kXTActivateFailed = 0x51000401;

// ---- Entry point and callbacks ----
int32_t ShellActivate(XTActivateRecord* record);
int32_t setup_callback(void* record);
int32_t addxthooks_callback(void* record);
int32_t deactivate_callback(void* record);
int32_t setlanguage_callback(void* record);
int32_t openpalettes_callback(void* record);
int32_t CallBackDelItem(void* record);
int32_t CallBackBoxCopy(void* record);
int32_t CallBackOpenDocument(void* record);
int32_t addmenuitems_callback(void* record);
int32_t updatemenuitem_callback(void* record);
int32_t CallBackCommand(void* record);
int32_t CallBackIdle(void* record);

// ---- Menu and hot keys ----
extern XTMenu gTolvarisMenu;
extern XTMenu viewMenu;
extern XTMenu utilMenu;
extern XTMenu prefsMenu;
extern uint16_t cmd_ViewPalette, cmd_AddSelection, cmd_EditSelection, cmd_RemoveSelection, cmd_AddDocument,
    cmd_AddDocumentNew, cmd_RedrawPalette, cmd_SendOrders, cmd_SendSelectedOrders, cmd_UpdateDocument, cmd_UndoItem,
    cmd_GotoItem, cmd_Preferences, cmd_separator;
constexpr int kNumCommands = 14;
extern uint16_t XpressCommands[kNumCommands];
extern int16_t gViewPaletteItem;

void SetShortcut(XTMenu menu, int16_t item, int index, uint16_t hostCommand);
int HandleIdleEvent(EventRecord* event);
bool HandleHotKey(EventRecord* event);
// A host string of the localized text; the caller disposes of it. Null when
// the host makes none.
XTString CreateLocalizedQXString(int16_t listID, int16_t textID);

// ---- Commands ----
enum : int {
    kCmdPreferences = 0,
    kCmdViewPalette = 1,
    kCmdSeparator = 2,
    kCmdAddSelection = 3,
    kCmdEditSelection = 4,
    kCmdRemoveSelection = 5,
    kCmdAddDocument = 6,
    kCmdAddDocumentNew = 7,
    kCmdRedrawPalette = 8,
    kCmdSendOrders = 9,
    kCmdUpdateDocument = 10,
    kCmdSendSelectedOrders = 11,
    kCmdUndoItem = 12,
    kCmdGotoItem = 13,
};

int MapXpressCommandToInternal(unsigned short hostCommand);
int HandleCommand(int index, void* parameter);
int HandleRedrawPalette(bool unused);
int HandleAddDocument(bool all);
int HandleAddRemoveSelection(bool remove);
int HandleAddRemoveItem(bool remove, CV_PageItemRef& item);
int HandleEditSelection();
int HandleUndoItems();
int HandleGotoItem();
int HandleEditPreferences();
uint8_t gotobox(long item);
int HandleSendOrders(bool all);
int HandleUpdateDocument(bool notify);
void HandlePeriodicalTask();

// The palette's selection: the palette made current, its selection read,
// the previous current dialog restored. False (list untouched) when the
// palette is not open.
bool GetPaletteSelection(CV_PageItemRefList& list, int* count = nullptr);
