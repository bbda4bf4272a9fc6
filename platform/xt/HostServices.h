#pragma once
// The services a page-layout host hands to the XTension: tables of functions
// grouped by role. The host fills one XTHostServices at set-up; the XTension
// keeps the pointer and reaches the host through nothing else.
//
// Every group is a plain struct of function pointers. A group the host does
// not offer is a null pointer. New groups are appended at the end of
// XTHostServices and new functions at the end of their group, so that older
// tables stay valid.
//
// Groups: memory, documents, items, box records, slugs, pictures, files,
// picture import, host strings, errors (the document roads), then the user
// interface and the views:
//   menus       a menu with a title and its installation, command numbers,
//               items appended by command number, item texts, enabling, and
//               the key equivalent shown on an item (count, command
//               character, modifiers, key glyph);
//   dialogs     open a palette or run a modal dialog by callback code, the
//               current dialog (make one current, restore the previous one,
//               close it), messages delivered to a dialog, the window's
//               bounds and content rectangle, the dialog's rectangle and
//               title, its port, invalidation, dialog timers, the
//               application-state query;
//   dialogItems items of the current dialog: declaration by kind,
//               rectangles, states (1 hidden, 2 disabled, 4 enabled), texts
//               and titles, check-box values, numbers of edit fields, redraw,
//               content of a picture button;
//   lists       list and popup items of the current dialog: drawing, rows,
//               dividers, row texts and contents, selection, refresh;
//   elements    element lists, the content of a list row or picture button
//               (icons, gaps, texts, resource ids);
//   text        shortening a text to a width in the current port's settings;
//   views       the document of a box, a document's view, bringing a box
//               into view.
// After the table: the records of activation, set-up and hooks, the callback
// codes and records, and the dialog callback block and its messages.

#include "platform/os/Events.h"
#include "platform/os/Handles.h"
#include "platform/os/QuickDraw.h"

#include <cstdint>

// 16.16 signed fixed point.
using XTFixed = int32_t;

constexpr XTFixed kXTFixedOne = 0x10000;

// Opaque objects owned by the host.
struct XTOpaqueDocument;
struct XTOpaqueSlugs;
struct XTOpaquePicture;
struct XTOpaqueFile;
struct XTOpaqueString;

using XTDocHandle = XTOpaqueDocument*;    // a document as the spread and box calls take it
using XTSlugCollection = XTOpaqueSlugs*;  // the slugs of an item, a page or a document
using XTPicture = XTOpaquePicture*;       // the picture placed in a box
using XTFileRef = XTOpaqueFile*;          // the host's reference to a file
using XTString = XTOpaqueString*;         // the host's string object

using XTDocID = int16_t;   // -1 none
using XTItemID = int32_t;  // 0 no item, unless a call says it means the current box

// Fixed-point rectangle in the host's order.
struct XTFixedRect {
    XTFixed top;
    XTFixed left;
    XTFixed bottom;
    XTFixed right;
};

// Page of an item: two page numbers and a kind.
struct XTPageInfo {
    int16_t first;
    int16_t second;
    int16_t kind;
};

constexpr int16_t kXTPageKindSection = 2001;

// The record handed to the clipping update. The first 44 bytes have the
// layout of a box's runaround block.
constexpr uint32_t kXTRunaroundSize = 48;
constexpr uint32_t kXTBoxRunaroundSize = 44;
struct XTRunaround {
    uint8_t bytes[kXTRunaroundSize];
};

// Shape kinds of a box whose bounds are the record's own bounds, and those
// whose bounds come from the shape data.
enum : uint8_t {
    kXTShapeRect = 5,
    kXTShapeRoundRect = 6,
    kXTShapeConcave = 7,
    kXTShapeBevel = 8,
    kXTShapeOval = 9,
    kXTShapePolygon = 10,
    kXTShapeBezier = 11,
    kXTShapeLine = 12,
};

// Offset of the four fixed values (top, left, bottom, right) in the shape
// data of a polygon or Bezier box.
constexpr uint32_t kXTShapeBoundsOffset = 4;

// A copy of a box's record, made and disposed of by the host.
struct XTBoxRecord {
    XTFixed pictAngle;
    XTFixed pictSkew;
    XTFixed pictOffsetH;
    XTFixed pictOffsetV;
    XTFixed pictScaleH;
    XTFixed pictScaleV;
    XTFixed boxAngle;
    XTFixed boxSkew;
    uint8_t flipH;
    uint8_t flipV;
    uint8_t shapeKind;
    uint8_t reserved;
    XTFixedRect bounds;
    Handle shape;  // shape data; owned by the host, not by the copy
    uint8_t runaround[kXTBoxRunaroundSize];
};

// Content kinds (low byte of the content-kind answer).
enum : uint8_t {
    kXTContentNone = 0,
    kXTContentText = 2,
    kXTContentPicture = 4,
};

// Value for marking a document changed.
constexpr int16_t kXTDocChanged = 3;

// Memory the host fills. Blocks of bytes travel as the system's handles
// (platform/os/Handles.h); whoever receives one disposes of it.
struct XTMemoryFns {
    void (*zeroFill)(void* address, uint32_t count);
};

struct XTDocumentFns {
    void (*currentDoc)(XTDocID* id);  // unchanged (callers preset -1) when none
    void (*setCurrentDoc)(XTDocID id);
    XTDocHandle (*docHandle)(XTDocID id);  // null for an unknown id
    void (*spreadCount)(XTDocHandle doc, int16_t* count);
    int32_t (*markChanged)(XTDocHandle doc, int16_t value);
};

struct XTItemFns {
    int32_t (*currentBox)(XTItemID* id);  // 0 when a box is current
    void (*setCurrentBox)(XTItemID id);
    XTItemID (*firstBox)(XTDocHandle doc, int16_t spread, int16_t n);  // spread from 1; 0 if none
    XTItemID (*nextBox)(XTItemID id, int16_t n);                       // 0 after the last
    uint8_t (*isPictureBox)(XTItemID id);
    uint8_t (*isGroup)(XTItemID id);
    uint8_t (*isThirdKind)(XTItemID id);
    uint32_t (*contentKind)(XTItemID id, int32_t zero);
    // Members of a group (0 = the current box): a handle of int32_t ids that
    // the caller disposes of, or null; the count is 0 then.
    Handle (*groupMembers)(XTItemID id, int16_t* count);
    void (*pageInfo)(XTItemID id, int32_t zero, XTPageInfo* info);
};

struct XTBoxRecordFns {
    XTBoxRecord* (*copy)(int32_t zero, XTItemID id, int32_t zero2);  // null on failure
    // id 0 writes back to the item the copy was made from.
    void (*write)(XTBoxRecord* rec, XTItemID id, int32_t zero, int32_t zero2);
    void (*disposeCopy)(XTBoxRecord* rec, int16_t n);
    void (*refresh)(XTItemID id);
};

// Which of an item's slug collections.
enum : int16_t {
    kXTItemSlugsMain = 1,
    kXTItemSlugsSecond = 2,
    kXTItemSlugsThird = 3,
};

struct XTSlugFns {
    // id 0 = the current box; null when the item is unknown.
    XTSlugCollection (*itemSlugs)(XTItemID id, int16_t which);
    XTSlugCollection (*documentSlugs)();                               // the current document's
    XTSlugCollection (*pageSlugs)(int16_t page);                       // page of the current document, from 1
    Handle (*get)(XTSlugCollection c, uint32_t slugId);                // an independent copy, or null
    int32_t (*set)(XTSlugCollection c, uint32_t slugId, Handle data);  // host code; the host copies
    int32_t (*convertResult)(int32_t hostResult);                      // host code to 0 or a negative code
};

struct XTPictureFns {
    int32_t (*pictureOfBox)(XTItemID id, XTPicture* pict);    // non-zero when none
    int32_t (*pictureFile)(XTPicture pict, XTFileRef* file);  // non-zero on failure; caller disposes
    void (*scaleX)(XTPicture pict, XTFixed* out);
    void (*scaleY)(XTPicture pict, XTFixed* out);
    void (*auxScaleX)(XTPicture pict, XTFixed* out);
    void (*auxScaleY)(XTPicture pict, XTFixed* out);
    void (*bounds)(XTPicture pict, XTFixedRect* out);  // points
};

struct XTFileFns {
    int32_t (*filePath)(XTFileRef file, XTString* path);  // classic full path; 0 on success
    int32_t (*fileExists)(XTFileRef file, uint8_t* exists);
    int32_t (*fileFromFolder)(int16_t volume, int32_t parentDir, XTString name, int32_t zero, int32_t zero2,
                              int32_t zero3, XTFileRef* file);
    void (*disposeFile)(XTFileRef file);
};

struct XTImportFns {
    void (*importPicture)(XTItemID id, XTFileRef file, int32_t zero, int32_t zero2, int32_t* error);
    int16_t (*updateClipping)(XTItemID id, XTRunaround* rec, uint8_t flag, int16_t value, int16_t one);
};

struct XTStringFns {
    // From length-prefixed text: address of the bytes, 0, and the length.
    XTString (*make)(const uint8_t* text, int32_t zero, uint8_t length);
    void (*dispose)(XTString s);
    // The text as a C string in the system encoding, within size bytes with
    // its NUL; non-zero when it does not fit.
    int32_t (*toSystem)(XTString s, char* buffer, int32_t size);
    XTString (*fromCString)(const char* text);  // system encoding
};

struct XTErrorFns {
    void (*set)(int32_t code, int32_t zero);
    int32_t (*get)();
    void (*signal)();
};

// ---- Menus ----

struct XTOpaqueMenu;
using XTMenu = XTOpaqueMenu*;

// Modifiers shown with an item's key equivalent, added together; the command
// key is shown unless kXTMenuNoCommandModifier is given.
enum : uint8_t {
    kXTMenuShiftModifier = 1,
    kXTMenuOptionModifier = 2,
    kXTMenuControlModifier = 4,
    kXTMenuNoCommandModifier = 8,
};

// Key glyphs of the function keys F1 to F15; 0 is no glyph.
enum : int16_t {
    kMenuF1Glyph = 0x6F,
    kMenuF2Glyph,
    kMenuF3Glyph,
    kMenuF4Glyph,
    kMenuF5Glyph,
    kMenuF6Glyph,
    kMenuF7Glyph,
    kMenuF8Glyph,
    kMenuF9Glyph,
    kMenuF10Glyph,
    kMenuF11Glyph,
    kMenuF12Glyph,
    kMenuF13Glyph,
    kMenuF14Glyph,
    kMenuF15Glyph,
};

struct XTMenuFns {
    XTMenu (*newMenu)(XTString title);  // null on failure; the host copies the title
    int32_t (*install)(XTMenu menu, XTString title, int16_t before, int32_t* out);  // before -1: at the end
    int32_t (*newCommand)(uint16_t* command);                                       // a new command number, never 0
    int32_t (*appendItem)(XTMenu menu, uint16_t command, XTString text);
    void (*setItemText)(XTMenu menu, uint16_t command, XTString text);
    void (*enableItem)(XTMenu menu, uint16_t command);
    void (*disableItem)(XTMenu menu, uint16_t command);
    // Items by position, from 1.
    int16_t (*countItems)(XTMenu menu);
    void (*setItemCmd)(XTMenu menu, int16_t item, uint16_t character);
    void (*setItemModifiers)(XTMenu menu, int16_t item, uint8_t modifiers);
    void (*setItemKeyGlyph)(XTMenu menu, int16_t item, int16_t glyph);
};

// ---- Dialogs and palettes ----

using XTDialogID = int32_t;  // 0 none

// Rectangle of four 32-bit values in the host's order.
struct XTLongRect {
    int32_t top;
    int32_t left;
    int32_t bottom;
    int32_t right;
};

struct XTDialogFns {
    // Opens the palette whose callback has this code, with the location
    // handle as user data; writes its id. 0, or a host code.
    int32_t (*openPalette)(int32_t callbackCode, Handle location, XTDialogID* dialog);
    // Runs a modal dialog by callback code with user data; returns when it
    // closed: 0, or a host code when it could not run.
    int32_t (*runModal)(int32_t callbackCode, void* userData);
    // Makes an open dialog current and writes the one current before;
    // non-zero (and nothing changes) when the dialog is not open.
    int32_t (*makeCurrent)(XTDialogID dialog, XTDialogID* previous);
    void (*restoreCurrent)(XTDialogID previous);
    XTDialogID (*current)();
    // Closes the current dialog (its callback receives the close message).
    int32_t (*closeCurrent)(int32_t zero, int32_t zero2, int32_t zero3);
    // Delivers a message to a dialog (0: the current one) as if the host sent
    // it; the result is the callback's result field.
    int32_t (*deliver)(XTDialogID dialog, int32_t message, int32_t item, intptr_t sub, int32_t zero, int32_t zero2);
    // The current dialog's window in global coordinates, its content in its
    // own coordinates, and invalidation of a part of it.
    int32_t (*windowBounds)(Rect* bounds);
    int32_t (*setWindowBounds)(const Rect* bounds);
    int32_t (*contentRect)(Rect* rect);
    void (*invalidate)(const Rect* rect);
    // The current dialog's rectangle and title.
    int32_t (*dialogRect)(XTLongRect* rect);
    int32_t (*setDialogRect)(const XTLongRect* rect);
    void (*setTitle)(XTString title);
    GrafPtr (*port)();
    // Timers of the current dialog: its callback receives the timer message
    // every period (host timer units) until the timer is stopped or the
    // dialog closes.
    int32_t (*startTimer)(int32_t period, int16_t* timer);
    void (*stopTimer)(int16_t timer);
    // The application-state query: may set the flag (it never clears it).
    void (*appState)(bool* flag);
};

// Item states.
enum : int16_t {
    kXTItemHidden = 1,
    kXTItemDisabled = 2,
    kXTItemEnabled = 4,
};

struct XTOpaqueElements;
using XTElements = XTOpaqueElements*;  // an element list, owned by whoever made it

// Items of the current dialog, by number from 1. Calls that return a code
// give 0 on success and non-zero for an unknown item or no current dialog.
struct XTDialogItemFns {
    int32_t (*declareStaticText)(int16_t item, int16_t style);
    int32_t (*declareList)(int16_t item, uint32_t flags, int32_t value, int32_t value2);
    int32_t (*declarePopup)(int16_t item, int32_t value, int32_t value2, int32_t value3);
    int32_t (*declareButton)(int16_t item, int32_t value);
    int32_t (*declarePictureButton)(int16_t item, int32_t value, int32_t value2, int32_t value3);
    // Bounds of a numeric edit as 16.16 fixed point.
    int32_t (*declareEdit)(int16_t item, int32_t value, int32_t value2, int32_t value3, XTFixed minimum,
                           XTFixed maximum, int32_t value4);
    int32_t (*declareFrame)(int16_t item, int16_t titleItem, int32_t value);
    int32_t (*itemRect)(int16_t item, Rect* rect);
    int32_t (*setItemRect)(int16_t item, const Rect* rect);
    int32_t (*moveItem)(int16_t item, int16_t left, int16_t top, uint8_t redraw);  // new top-left corner
    int32_t (*setState)(int16_t item, int16_t state);
    int32_t (*setText)(int16_t item, XTString text);    // a static text's or an edit's text
    int32_t (*getText)(int16_t item, XTString* text);   // the caller disposes of it
    int32_t (*setTitle)(int16_t item, XTString title);  // a button's or check box's title
    int32_t (*getValue)(int16_t item, int16_t* value);  // a check box's value
    int32_t (*setValue)(int16_t item, int16_t value);
    int32_t (*setNumber)(int16_t item, XTFixed number);
    // The edit's number; *invalid non-zero when its text is no number within
    // its bounds.
    int32_t (*getNumber)(int16_t item, XTFixed* number, uint8_t* invalid);
    int32_t (*redraw)(int16_t item, int32_t value);
    int32_t (*setContent)(int16_t item, XTElements content, int32_t value);  // a picture button's content
};

constexpr int32_t kXTListAppendAtEnd = -3;
constexpr int32_t kXTNoRow = -1;

// List and popup items of the current dialog; rows from 0.
struct XTListFns {
    int32_t (*setup)(int16_t item, int32_t value, int32_t value2, int32_t value3);
    int32_t (*setDrawing)(int16_t item, uint8_t on);
    int32_t (*selectNone)(int16_t item);
    int32_t (*countRows)(int16_t item);  // -1 for no list
    int32_t (*deleteRow)(int16_t item, int32_t row);
    int32_t (*appendRows)(int16_t item, int32_t position, int32_t count);  // the first new row, or -1
    int32_t (*appendDivider)(int16_t item);
    int32_t (*setRowText)(int16_t item, int32_t row, XTString text);
    int32_t (*setRowContent)(int16_t item, int32_t row, XTElements content);  // the host copies it
    int32_t (*selectRow)(int16_t item, int32_t row, uint8_t select, uint8_t addToSelection);
    int32_t (*firstSelected)(int16_t item);                   // kXTNoRow when none
    int32_t (*nextSelected)(int16_t item, int32_t afterRow);  // kXTNoRow after the last
    int32_t (*refresh)(int16_t item);
};

// Element lists: the pieces of a row or a picture button, in order.
struct XTElementFns {
    XTElements (*make)();
    void (*dispose)(XTElements list);
    int32_t (*addIcon)(XTElements list, void* icon, int16_t width, int16_t height, uint32_t tag, int32_t index);
    int32_t (*addGap)(XTElements list, int16_t width, int32_t value, uint32_t tag, int32_t index);
    int32_t (*addText)(XTElements list, XTString text, int32_t flags, uint32_t tag, int32_t index);
    int32_t (*addResourceID)(XTElements list, int16_t resourceID, uint32_t tag, int32_t index);
};

struct XTTextFns {
    // Cuts the text to fit width pixels in the current port's text settings
    // and writes the width it then takes.
    int32_t (*shorten)(XTString text, int16_t width, int16_t* used);
};

struct XTOpaqueView;
using XTView = XTOpaqueView*;

struct XTViewFns {
    int32_t (*documentOfBox)(XTItemID id, XTDocID* doc);  // 0 on success
    XTView (*viewOfDocument)(XTDocID doc);                // null when none
    // Scrolls the view to the box; *shown 1 when it did.
    int32_t (*showBox)(XTView view, XTItemID id, int32_t zero, uint8_t* shown);
};

struct XTHostServices {
    const XTMemoryFns* memory;
    const XTDocumentFns* documents;
    const XTItemFns* items;
    const XTBoxRecordFns* boxes;
    const XTSlugFns* slugs;
    const XTPictureFns* pictures;
    const XTFileFns* files;
    const XTImportFns* import;
    const XTStringFns* strings;
    const XTErrorFns* errors;
    const XTMenuFns* menus;
    const XTDialogFns* dialogs;
    const XTDialogItemFns* dialogItems;
    const XTListFns* lists;
    const XTElementFns* elements;
    const XTTextFns* text;
    const XTViewFns* views;
};

// ---- Activation, set-up and hooks ----

// Every callback takes the record of its event (or null) and returns 0 on
// success.
using XTCallback = int32_t (*)(void* record);

// Handed to XTActivateCallback.
struct XTActivateRecord {
    const uint32_t* hostVersion;
    const int16_t* resourceFile;  // the XTension's resource file, opened by the host
    // Registers the XTension by identifier; false when the host refuses.
    bool (*registerXTension)(uint32_t id, int32_t value, int32_t value2, uint32_t value3, int32_t value4);
    int32_t (*registerSetup)(XTCallback setup, int32_t value, int32_t value2, int32_t value3);
    int32_t (*registerHooks)(XTCallback hooks, int32_t value, int32_t value2, int32_t value3);
    void (*declare)(int32_t value);
};

// Handed to the set-up callback.
struct XTSetupRecord {
    int16_t kitMajor;
    int16_t kitMinor;
    uint32_t kitVersion;
    const XTHostServices* services;
    // A further group by four-character identifier: 0 and the group, or a host code.
    int32_t (*acquireGroup)(uint32_t groupID, const void** group);
    // Registers a callback under a code; writes a registration id when asked.
    int32_t (*registerCallback)(int32_t code, XTCallback callback, int32_t value, int32_t value2,
                                int32_t* registration);
};

// Handed to the hooks callback.
struct XTHooksRecord {
    // A new callback code of the given kind (1: a dialog callback).
    int32_t (*newCallbackCode)(int32_t kind, int32_t* code);
};

// The name the host looks the entry point up by, and its type.
#define XT_ACTIVATE_SYMBOL "XTActivateCallback"
using XTActivateFn = int32_t (*)(XTActivateRecord* record);

// Fixed callback codes.
enum : int32_t {
    kXTCbDeactivate = 4,
    kXTCbSetLanguage = 5,
    kXTCbAddMenuItems = 6,
    kXTCbUpdateMenuItem = 7,
    kXTCbIdle = 10,
    kXTCbOpenPalettes = 20,
    kXTCbBoxCopy = 44,
    kXTCbOpenDocument = 46,
    kXTCbDeleteItem = 52,
    kXTCbCommand = 618,
};

// Records of those callbacks.
struct XTLanguageRecord {
    int16_t language;
};
struct XTItemRecord {  // deletion and copy of a page item
    XTItemID item;
};
struct XTCommandRecord {
    uint16_t command;
    uint8_t handled;  // 1 when the XTension handled it
};
struct XTMenuUpdateRecord {
    int16_t done;
};
struct XTIdleRecord {
    EventRecord* event;
};

// Host command numbers of its own commands that an XTension may watch.
enum : uint16_t {
    kXTCmdImportPicture = 109,
};

// ---- Dialog callbacks ----

// The block a dialog callback receives. The sub field holds a sub-code or a
// pointer, the user field the user data given when the dialog was opened.
struct XTDialogBlock {
    int32_t message;
    int32_t item;
    intptr_t sub;
    intptr_t user;
    int32_t result;  // 1 handled, 0 not
};

enum : int32_t {
    kXTDlgInitialise = 0,
    kXTDlgItemHit = 2,
    kXTDlgConstrain = 13,
    kXTDlgGrow = 14,
    kXTDlgResized = 16,
    kXTDlgTimer = 22,
    kXTDlgCreate = int32_t(0x80000000u),  // sub: an int16_t* for the dialog's resource id
    kXTDlgShown = int32_t(0x80000001u),
    kXTDlgDeclare = int32_t(0x80000002u),
    kXTDlgOK = 0x10000000,
    kXTDlgCancel = 0x08000004,
    kXTDlgImportDone = 0x08000007,
    kXTDlgClose = 0x48000000,
};

// Sub-codes of an item hit.
enum : int32_t {
    kXTHitPressed = 1,
    kXTHitSelectionChanged = 21,
    kXTHitDoubleClick = 22,
};
