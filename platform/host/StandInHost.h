#pragma once
// An in-memory page-layout host: documents with spreads, items, groups,
// slugs, box records and pictures, behind the function tables of
// platform/xt/HostServices.h. Tests and the runner build documents through
// the driver calls below and look at what the XTension left behind.

#include "platform/xt/HostServices.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cxhost {

// Item kinds; a bit set, so that an item may answer several kind tests.
enum ItemKind : uint32_t {
    kPictureBox = 1,
    kGroupItem = 2,
    kThirdKind = 4,
    kTextBox = 8,
};

// Where the host took the picture's bounds from: the picture file at a POSIX
// path gives its size in points, or nothing when it cannot be read.
using Measurer = std::function<std::optional<XTFixedRect>(const std::string& posixPath)>;

// What the last clipping update of a box received.
struct ClipCall {
    XTRunaround record{};
    uint8_t flag = 0;
    int16_t value = 0;
    int16_t last = 0;
};

struct PictureState {
    std::string posixPath;  // the file the host remembers, even after it moved
    XTFixed auxScaleX = kXTFixedOne;
    XTFixed auxScaleY = kXTFixedOne;
    XTFixedRect bounds{};
};

// One piece of an element list.
struct Element {
    enum Kind { kIcon, kGap, kText, kResourceID } kind = kText;
    std::string text;
    void* icon = nullptr;
    int16_t width = 0;
    int16_t height = 0;
    int16_t resourceID = 0;
    int32_t value = 0;  // a gap's value or a text's flags
    uint32_t tag = 0;
    int32_t index = 0;
};

struct ListRow {
    std::string text;
    bool divider = false;
    bool selected = false;
    std::vector<Element> content;
};

// An item of a dialog as the host holds it. Items come into being at their
// first use; a declaration gives the kind and the declared values.
struct DialogItem {
    enum Kind { kUndeclared, kStaticText, kList, kPopup, kButton, kPictureButton, kEdit, kFrame } kind = kUndeclared;
    std::vector<int64_t> declared;  // the declaration's values in order
    Rect rect{};
    int16_t state = kXTItemEnabled;
    std::string text;   // static text or edit text
    std::string title;  // button title
    int16_t value = 0;  // check box
    XTFixed minimum = 0;
    XTFixed maximum = 0;
    int redraws = 0;
    std::vector<Element> content;  // picture button
    int32_t contentValue = 0;
    // Lists and popups.
    std::vector<int32_t> setup;
    std::vector<ListRow> rows;
    // Rows that deletions and insertions moved to another position, as a
    // list held in one block moves them.
    int64_t rowsShifted = 0;
    bool drawing = true;
    int refreshes = 0;
    std::vector<int32_t> SelectedRows() const;
};

struct DialogState {
    XTDialogID id = 0;
    int32_t callbackCode = 0;
    bool modal = false;
    bool open = true;
    int16_t resourceID = 0;  // written by the callback at creation
    intptr_t user = 0;
    std::map<int16_t, DialogItem> items;
    Rect bounds{};      // window, global coordinates
    XTLongRect rect{};  // the dialog's rectangle
    std::string title;
    std::vector<Rect> invalidated;
    int16_t timer = 0;  // running timer, 0 none
    int32_t timerPeriod = 0;
    GrafPtr port = nullptr;
    std::vector<int32_t> messages;  // every message delivered, in order
    DialogItem& Item(int16_t item) { return items[item]; }
};

struct MenuItemState {
    uint16_t command = 0;
    std::string text;
    bool enabled = true;
    uint16_t cmdChar = 0;
    uint8_t modifiers = 0;
    int16_t glyph = 0;
};

struct MenuState {
    std::string title;
    bool installed = false;
    std::vector<MenuItemState> items;
};

struct ModalRun {
    int32_t callbackCode = 0;
    void* userData = nullptr;
    XTDialogID dialog = 0;
    bool accepted = false;
};

// Runs inside a modal dialog after it was shown: sends what the user does
// and answers true for OK, false for cancel.
using ModalScript = std::function<bool(XTDialogID dialog)>;

class StandInHost {
public:
    // The one host of the process.
    static StandInHost& Get();

    // The tables to hand to the XTension.
    const XTHostServices* Services() const;

    // Drops every document, item, handle count and failure setting, and puts
    // the default measurer and plug-in settings back.
    void Reset();

    // Documents and spreads.
    XTDocID NewDocument();
    int16_t AddSpread(XTDocID doc);        // its number, from 1; at most 32,767
    void SetCurrentDocument(XTDocID doc);  // -1: no document
    XTDocID CurrentDocument() const;
    int ChangedMarks(XTDocID doc) const;  // times it was marked changed
    int16_t LastChangedValue(XTDocID doc) const;
    // Called at every mark, after it was counted (a host that saves then).
    void SetChangedObserver(std::function<void(XTDocID)> observer);

    // Items. AddItem puts one at the end of a spread's chain; AddMember puts
    // one at the end of a group's members (members are in no chain).
    XTItemID AddItem(XTDocID doc, int16_t spread, uint32_t kinds);
    XTItemID AddMember(XTItemID group, uint32_t kinds);
    void SetCurrentBox(XTItemID id);  // 0: none
    XTItemID CurrentBox() const;
    void SetPageInfo(XTItemID id, XTPageInfo info);
    void SetContentKind(XTItemID id, uint8_t kind);

    // Box record of an item, as the host holds it.
    XTBoxRecord& Box(XTItemID id);
    void SetShapeData(XTItemID id, const std::vector<uint8_t>& bytes);
    int BoxWrites(XTItemID id) const;
    int Refreshes(XTItemID id) const;
    void SetBoxCopyFails(bool fails);

    // Pictures. PlacePicture puts a picture into a box as if it had been
    // imported earlier, keeping the box record as it is.
    void PlacePicture(XTItemID id, const std::string& posixPath, XTFixedRect bounds);
    void RemovePicture(XTItemID id);
    PictureState* Picture(XTItemID id);
    int Imports(XTItemID id) const;
    void SetMeasurer(Measurer m);
    static std::optional<XTFixedRect> MeasureFile(const std::string& posixPath);

    // The runaround block an import leaves in a box.
    static const uint8_t* ImportedRunaround();
    std::optional<ClipCall> LastClip(XTItemID id) const;

    // Slugs of an item's main collection.
    std::optional<std::vector<uint8_t>> Slug(XTItemID id, uint32_t slugId) const;
    void PutSlug(XTItemID id, uint32_t slugId, const std::vector<uint8_t>& bytes);
    void RemoveSlug(XTItemID id, uint32_t slugId);
    // The next sets answer this host code (0 again: they succeed): those of
    // one slug id only unless it is 0, after the given number of them went
    // through.
    void SetSlugFailure(int32_t hostCode, uint32_t slugId = 0, int after = 0);

    // Host objects handed out and not yet disposed of.
    int LiveFiles() const;
    int LiveStrings() const;
    int LiveBoxCopies() const;

    int32_t LastError() const;

    // ---- The plug-in ----
    // Loads the plug-in (a shared library) and runs it in as the host does:
    // opens its resource file, calls its entry point, then its hooks and
    // set-up callbacks, builds its menu and opens its palettes. The first
    // non-zero result, or 0. Closes whatever was loaded before.
    int32_t LoadPlugin(const std::string& libraryPath, const std::string& resourcePath);
    // Closes the open dialogs as the host does at quitting, deactivates the
    // plug-in and unloads it.
    void UnloadPlugin();
    bool PluginLoaded() const;
    // True when the library is still mapped in the process after unloading.
    static bool LibraryMapped(const std::string& libraryPath);
    int32_t ActivationResult() const;
    int32_t SetupResult() const;  // 0 also when set-up never ran
    bool SetupRan() const;
    int16_t PluginResourceFile() const;

    // Before loading: the host's version, whether it refuses the
    // registration, a further group it does not have (by identifier).
    void SetHostVersion(uint32_t version);
    void SetRefuseRegistration(bool refuse);
    void WithholdGroup(uint32_t groupID);
    // The ids the plug-in registered as, the values its declare call got.
    const std::vector<uint32_t>& RegisteredXTensions() const;
    const std::vector<int32_t>& DeclaredValues() const;

    // Callbacks by code, in registration order; Call returns -1 when no
    // callback has that code.
    std::vector<int32_t> CallbackCodes() const;
    bool HasCallback(int32_t code) const;
    int32_t Call(int32_t code, void* record);
    int32_t IdleRegistration() const;                  // the id handed out for the idle callback
    std::vector<int32_t> DialogCallbackCodes() const;  // codes handed out by the hooks record

    // ---- Menus and commands ----
    const std::vector<MenuState>& Menus() const;
    const MenuState* PluginMenu() const;  // the last menu installed, or null
    void UpdateMenus();                   // the menu-update callback
    // Chooses the item at a position of the plug-in's menu (from 1) after
    // updating the menus; -1 when it is disabled or missing, else the
    // record's handled byte.
    int ChooseMenuItem(int16_t position);
    // Any command number through the command callback; the handled byte.
    int ChooseCommand(uint16_t command);
    // A key-down event through the idle callback; true when the plug-in
    // turned it into a null event.
    bool PressKey(uint8_t keyCode, uint16_t modifiers, uint16_t what = keyDown);
    void RunIdle();
    void DeleteItem(XTItemID id);  // the deletion callback (the item stays)
    void CopyItem(XTItemID id);    // the copy callback
    int32_t SetLanguage(int16_t language);

    // ---- Dialogs ----
    DialogState* Dialog(XTDialogID id);  // also a closed one; null when unknown
    DialogState* Palette();              // the open non-modal dialog, or null
    XTDialogID CurrentDialog() const;
    // Delivers a message as the host does; the block's result.
    int32_t SendDialogMessage(XTDialogID id, int32_t message, int32_t item = 0, intptr_t sub = 0);
    int32_t ItemHit(XTDialogID id, int16_t item, int32_t subCode);
    // The user types into an edit field, clicks a check box, picks list rows.
    void TypeText(XTDialogID id, int16_t item, const std::string& text);
    void SetCheckBox(XTDialogID id, int16_t item, int16_t value);
    void SelectRows(XTDialogID id, int16_t item, const std::vector<int32_t>& rows);
    // The timer message to every open dialog with a running timer; how many.
    int FirePaletteTimer();
    // Closes a dialog as the user does.
    void CloseDialog(XTDialogID id);
    // Scripts for the next modal dialogs, first in first out; without a
    // script a modal dialog is cancelled.
    void QueueModalScript(ModalScript script);
    const std::vector<ModalRun>& ModalRuns() const;
    // What the application-state query answers (true: it sets the flag).
    void SetAppStateFlag(bool set);
    // The boxes brought into view, in order.
    const std::vector<XTItemID>& ShownBoxes() const;

    // ---- Without a plug-in ----
    // Registers a callback as a set-up callback does; code 0 first takes a
    // new dialog callback code as the hooks record gives one. The code.
    int32_t AddCallback(int32_t code, XTCallback callback);
    // Forgets the dialogs, callbacks, scripts and menus (documents stay).
    void ResetUI();

private:
    StandInHost();
};

// Four-character code with the first character in the high byte.
constexpr uint32_t FourCC(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
        uint32_t(uint8_t(s[3]));
}

// Fixed point from points, for building documents.
constexpr XTFixed Fix(double v)
{
    return XTFixed(v * 65536.0);
}

}  // namespace cxhost
