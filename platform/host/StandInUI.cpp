// The stand-in host's user interface: menus, dialogs and their items, lists,
// element lists, text measuring, the callback registry and the loading of
// the plug-in.
#include "platform/host/HostUI.h"
#include "platform/host/StandInHost.h"
#include "platform/os/IconServices.h"
#include "platform/os/Resources.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <stdexcept>

// ItSetContent and LsRowContent copy the pieces, so the plug-in may change or dispose of its list
// afterwards without touching what an item or a row shows.
struct XTOpaqueElements {
    std::vector<cxhost::Element> pieces;
};

// Holds an index and not a pointer, because MenuNew grows the menu vector and may move its
// elements. Menus are not removed singly, so an index stays right until ForgetPlugin clears both
// vectors.
struct XTOpaqueMenu {
    size_t index = 0;  // into the menu list
};

namespace cxhost {
namespace {

constexpr int16_t kKitMajor = 5;
constexpr int16_t kKitMinor = 351;
constexpr uint32_t kKitVersion = 0x40E60000;
constexpr int32_t kFirstDialogCode = 0x7000;
constexpr XTDialogID kFirstDialog = 501;
// The order is top, left, bottom, right, so a new dialog starts 300 high and 250 wide.
constexpr Rect kDefaultPaletteBounds{100, 100, 400, 350};
constexpr uint32_t kDefaultHostVersion = 0x06000000;

// Several registrations may carry the same code; Find then answers with the earliest one.
struct Registration {
    int32_t code = 0;
    XTCallback callback = nullptr;
    int32_t id = 0;
};

// All state of this part of the host. ForgetPlugin drops what belongs to one loaded plug-in; the
// host version, refusal, withheld groups and application-state flag are settings that outlive it.
// The next... counters do not go back on either reset, so ids and codes from an earlier load are
// not handed out again at once.
struct UI {
    // The plug-in.
    void* library = nullptr;
    // -1 means no resource file is open; ForgetPlugin closes it only when positive.
    int16_t resFile = -1;
    uint32_t hostVersion = kDefaultHostVersion;
    bool refuse = false;
    std::vector<uint32_t> withheld;
    std::vector<uint32_t> registeredAs;
    std::vector<int32_t> declared;
    // Both callbacks are only stored while the entry point runs; LoadPlugin calls them after it
    // has returned 0.
    XTCallback setup = nullptr;
    XTCallback hooks = nullptr;
    int32_t activation = 0;
    int32_t setupResult = 0;
    bool setupRan = false;
    std::vector<Registration> callbacks;
    int32_t nextRegistration = 1;
    int32_t idleRegistration = 0;
    std::vector<int32_t> dialogCodes;
    int32_t nextDialogCode = kFirstDialogCode;
    // Menus.
    std::vector<MenuState> menus;
    // Owns the objects that XTMenu handles point to. Each sits in its own allocation, so a handle
    // stays valid while this vector grows.
    std::vector<std::unique_ptr<XTOpaqueMenu>> menuRefs;
    uint16_t nextCommand = 1000;
    // Dialogs.
    std::map<XTDialogID, std::unique_ptr<DialogState>> dialogs;
    // Ids rise with each dialog, so walking the map goes from the oldest dialog to the newest.
    XTDialogID nextDialog = kFirstDialog;
    // 0 stands for no current dialog; Open finds none under it because ids start at 501.
    XTDialogID current = 0;
    int16_t nextTimer = 1;
    std::deque<ModalScript> scripts;
    std::vector<ModalRun> modalRuns;
    bool appStateSets = false;
};

// A function-local static, so the state exists from the first call on, whichever source file makes
// it.
UI& U()
{
    static UI ui;
    return ui;
}

// Closed dialogs stay in the map so that tests can still look at them. This is the lookup that
// hides them from the plug-in's calls.
DialogState* Open(XTDialogID id)
{
    auto it = U().dialogs.find(id);
    return it != U().dialogs.end() && it->second->open ? it->second.get() : nullptr;
}

DialogState* Cur()
{
    return Open(U().current);
}

// The lookup creates a missing item, so even a plain query leaves an undeclared item behind. Item
// numbers start at 1. The pointer survives later insertions, as map nodes do not move.
DialogItem* CurItem(int16_t item)
{
    DialogState* d = Cur();
    if (!d || item < 1)
        return nullptr;
    return &d->items[item];
}

XTCallback Find(int32_t code)
{
    for (const auto& r : U().callbacks)
        if (r.code == code)
            return r.callback;
    return nullptr;
}

// Delivers a message with the dialog current, restoring the previous one.
int32_t Deliver(DialogState& d, int32_t message, int32_t item, intptr_t sub)
{
    XTCallback cb = Find(d.callbackCode);
    // Recorded before the callback check, so a message shows up in the list even when nobody
    // handles it.
    d.messages.push_back(message);
    if (!cb)
        return 0;
    // The result starts at 0 and is what the callback leaves in the block; a callback that ignores
    // a message therefore answers 0.
    XTDialogBlock block{message, item, sub, d.user, 0};
    XTDialogID saved = U().current;
    U().current = d.id;
    cb(&block);
    // The callback may have closed the dialog that was current before, so it is looked up again.
    // Putting the id back blindly would leave a closed dialog current.
    U().current = Open(saved) ? saved : 0;
    return block.result;
}

DialogState& NewDialog(int32_t code, bool modal, intptr_t user)
{
    auto d = std::make_unique<DialogState>();
    d->id = U().nextDialog++;
    d->callbackCode = code;
    d->modal = modal;
    d->user = user;
    d->bounds = kDefaultPaletteBounds;
    // Copied once at creation. Later changes to the window bounds do not move this rectangle, nor
    // the other way round.
    d->rect = XTLongRect{d->bounds.top, d->bounds.left, d->bounds.bottom, d->bounds.right};
    d->port = NewPort();
    // Taken before the move empties the pointer. The dialog itself does not change its address, so
    // the reference holds until ForgetPlugin clears the map.
    DialogState& ref = *d;
    U().dialogs[ref.id] = std::move(d);
    return ref;
}

// Creation, declaration, initialisation, shown.
void Bring(DialogState& d)
{
    // The create message carries the address of this local as its sub value, and the callback
    // writes the resource id there. The address is good only during that message.
    int16_t resID = 0;
    Deliver(d, kXTDlgCreate, 0, reinterpret_cast<intptr_t>(&resID));
    d.resourceID = resID;
    // Declaration has to come before initialisation: the list calls refuse an item whose kind is
    // not yet list or popup, so filling rows earlier would fail.
    Deliver(d, kXTDlgDeclare, 0, 0);
    Deliver(d, kXTDlgInitialise, 0, 0);
    Deliver(d, kXTDlgShown, 0, 0);
}

void Close(DialogState& d)
{
    // Makes a second close do nothing, which DlgRunModal relies on when the dialog was already
    // closed by its script.
    if (!d.open)
        return;
    // Sent while the dialog still counts as open, so the callback can read its items and bounds.
    // Once the flag is cleared, Cur would no longer find it.
    Deliver(d, kXTDlgClose, 0, 0);
    d.open = false;
    d.timer = 0;
    DisposePort(d.port);
    d.port = nullptr;
    // Deliver has just put back the previous current dialog, which may be this one, so it must be
    // cleared after the open flag.
    if (U().current == d.id)
        U().current = 0;
}

// Returns 0 and writes the value, or returns 1 and leaves the output alone for empty text,
// trailing characters or a number out of range. "1.5" becomes 98304, while "12 pt" is refused. The
// upper limit of 32767 gives 2147418112, which still fits a signed 32-bit number.
int32_t ParseFixed(const std::string& text, XTFixed* out)
{
    if (text.empty())
        return 1;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // Written so that NaN is out of range too.
    if (!end || *end != '\0' || !(v >= -32768.0 && v <= 32767.0))
        return 1;
    *out = XTFixed(v * 65536.0);
    return 0;
}

// Whole values print without a decimal point: 131072 gives "2" and 98304 gives "1.5". Other values
// keep six significant digits, so 1234.5625 becomes "1234.56" and does not read back as the same
// number.
std::string FormatFixed(XTFixed f)
{
    double v = double(f) / 65536.0;
    char buf[32];
    if (f % kXTFixedOne == 0)
        std::snprintf(buf, sizeof buf, "%d", int(f / kXTFixedOne));
    else
        std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// ---- Menus ----
MenuState* MenuOf(XTMenu m)
{
    // The pointer goes into the menu vector and must not be kept across a MenuNew, which may move
    // the elements.
    return m && m->index < U().menus.size() ? &U().menus[m->index] : nullptr;
}

// Text and enabling go by command number, while the key settings below go by position; the two
// must not be mixed.
MenuItemState* ItemOfCommand(XTMenu m, uint16_t command)
{
    MenuState* menu = MenuOf(m);
    if (!menu)
        return nullptr;
    for (auto& it : menu->items)
        if (it.command == command)
            return &it;
    return nullptr;
}

// Positions count from 1, so position 1 is items[0]. The test against 1 comes before the cast,
// which would turn a negative position into a huge index.
MenuItemState* ItemAt(XTMenu m, int16_t position)
{
    MenuState* menu = MenuOf(m);
    if (!menu || position < 1 || size_t(position) > menu->items.size())
        return nullptr;
    return &menu->items[size_t(position) - 1];
}

// The menu starts out not installed, and PluginMenu passes over it until MenuInstall has run.
XTMenu MenuNew(XTString title)
{
    U().menus.push_back(MenuState{HostStringBytes(title), false, {}});
    auto ref = std::make_unique<XTOpaqueMenu>();
    ref->index = U().menus.size() - 1;
    U().menuRefs.push_back(std::move(ref));
    return U().menuRefs.back().get();
}
int32_t MenuInstall(XTMenu m, XTString, int16_t, int32_t* out)
{
    MenuState* menu = MenuOf(m);
    if (!menu)
        return 1;
    menu->installed = true;
    // The number handed back counts from 1: the first menu, index 0, gives 1.
    if (out)
        *out = int32_t(m->index + 1);
    return 0;
}
int32_t MenuNewCommand(uint16_t* command)
{
    if (!command)
        return 1;
    *command = U().nextCommand++;
    return 0;
}
int32_t MenuAppend(XTMenu m, uint16_t command, XTString text)
{
    MenuState* menu = MenuOf(m);
    // Command 0 is not accepted as an item's number; MenuNewCommand starts counting at 1000.
    if (!menu || command == 0)
        return 1;
    MenuItemState item;
    item.command = command;
    item.text = HostStringBytes(text);
    menu->items.push_back(item);
    return 0;
}
void MenuSetText(XTMenu m, uint16_t command, XTString text)
{
    // An unknown menu or command is ignored without a sign to the caller, here and in the setters
    // below.
    if (MenuItemState* it = ItemOfCommand(m, command))
        it->text = HostStringBytes(text);
}
void MenuEnable(XTMenu m, uint16_t command)
{
    if (MenuItemState* it = ItemOfCommand(m, command))
        it->enabled = true;
}
void MenuDisable(XTMenu m, uint16_t command)
{
    if (MenuItemState* it = ItemOfCommand(m, command))
        it->enabled = false;
}
int16_t MenuCount(XTMenu m)
{
    MenuState* menu = MenuOf(m);
    return menu ? int16_t(menu->items.size()) : 0;
}
void MenuSetCmd(XTMenu m, int16_t item, uint16_t ch)
{
    if (MenuItemState* it = ItemAt(m, item))
        it->cmdChar = ch;
}
void MenuSetModifiers(XTMenu m, int16_t item, uint8_t mods)
{
    if (MenuItemState* it = ItemAt(m, item))
        it->modifiers = mods;
}
void MenuSetGlyph(XTMenu m, int16_t item, int16_t glyph)
{
    if (MenuItemState* it = ItemAt(m, item))
        it->glyph = glyph;
}

// ---- Dialogs ----
int32_t DlgOpenPalette(int32_t code, Handle location, XTDialogID* id)
{
    // Checked before the dialog is made, so a code without a callback leaves no dialog behind.
    if (!Find(code))
        return 1;
    // The location handle travels as the dialog's user value, which Deliver puts into each message
    // block.
    DialogState& d = NewDialog(code, false, reinterpret_cast<intptr_t>(location));
    // Written before Bring, so the callback can already use the id while it handles the create
    // message.
    if (id)
        *id = d.id;
    Bring(d);
    return 0;
}
int32_t DlgRunModal(int32_t code, void* user)
{
    if (!Find(code))
        return 1;
    DialogState& d = NewDialog(code, true, reinterpret_cast<intptr_t>(user));
    // Remembered before the new dialog becomes current, so that the caller's dialog can be put
    // back at the end.
    XTDialogID saved = U().current;
    U().current = d.id;
    Bring(d);
    bool ok = false;
    if (!U().scripts.empty()) {
        // Taken off the queue before it runs: a script may open another modal dialog, which must
        // get the next script and not this one again.
        ModalScript script = std::move(U().scripts.front());
        U().scripts.pop_front();
        ok = script ? script(d.id) : false;
    }
    // The script or the callback may have closed the dialog itself; it then gets no OK or cancel
    // message. The reference is still good, since closing keeps the dialog in the map.
    if (d.open)
        Deliver(d, ok ? kXTDlgOK : kXTDlgCancel, 0, 0);
    Close(d);
    // Added after the dialog has ended, so a modal dialog run from inside another one's script
    // comes before it in the list.
    U().modalRuns.push_back(ModalRun{code, user, d.id, ok});
    U().current = Open(saved) ? saved : 0;
    return 0;
}
// On failure neither the current dialog nor the previous id is touched. The id written to previous
// is meant for DlgRestore.
int32_t DlgMakeCurrent(XTDialogID id, XTDialogID* previous)
{
    if (!Open(id))
        return 1;
    if (previous)
        *previous = U().current;
    U().current = id;
    return 0;
}
void DlgRestore(XTDialogID previous)
{
    // A dialog closed in the meantime, or id 0, leaves no dialog current.
    U().current = Open(previous) ? previous : 0;
}
XTDialogID DlgCurrent()
{
    return Cur() ? U().current : 0;
}
int32_t DlgCloseCurrent(int32_t, int32_t, int32_t)
{
    DialogState* d = Cur();
    if (!d)
        return 1;
    Close(*d);
    return 0;
}
int32_t DlgDeliver(XTDialogID id, int32_t message, int32_t item, intptr_t sub, int32_t, int32_t)
{
    // Id 0 addresses the current dialog. A result of 0 may mean that no open dialog was found or
    // that the callback left the result at 0.
    DialogState* d = id == 0 ? Cur() : Open(id);
    return d ? Deliver(*d, message, item, sub) : 0;
}
int32_t DlgWindowBounds(Rect* r)
{
    DialogState* d = Cur();
    if (!d || !r)
        return 1;
    *r = d->bounds;
    return 0;
}
int32_t DlgSetWindowBounds(const Rect* r)
{
    DialogState* d = Cur();
    if (!d || !r)
        return 1;
    d->bounds = *r;
    return 0;
}
// The window's size moved to the origin: bounds of 100, 100, 400, 350 give 0, 0, 300, 250.
int32_t DlgContentRect(Rect* r)
{
    DialogState* d = Cur();
    if (!d || !r)
        return 1;
    *r = Rect{0, 0, int16_t(d->bounds.bottom - d->bounds.top), int16_t(d->bounds.right - d->bounds.left)};
    return 0;
}
// Only notes the rectangle for later inspection; no drawing or message follows.
void DlgInvalidate(const Rect* r)
{
    if (DialogState* d = Cur(); d && r)
        d->invalidated.push_back(*r);
}
int32_t DlgRect(XTLongRect* r)
{
    DialogState* d = Cur();
    if (!d || !r)
        return 1;
    *r = d->rect;
    return 0;
}
int32_t DlgSetRect(const XTLongRect* r)
{
    DialogState* d = Cur();
    if (!d || !r)
        return 1;
    d->rect = *r;
    return 0;
}
void DlgSetTitle(XTString title)
{
    if (DialogState* d = Cur())
        d->title = HostStringBytes(title);
}
GrafPtr DlgPort()
{
    DialogState* d = Cur();
    return d ? d->port : nullptr;
}
// A second start replaces the first, whose id then matches no dialog any more. No time is counted
// here: the messages come from FirePaletteTimer, and the period is just kept.
int32_t DlgStartTimer(int32_t period, int16_t* timer)
{
    DialogState* d = Cur();
    if (!d || period <= 0)
        return 1;
    d->timer = U().nextTimer++;
    d->timerPeriod = period;
    if (timer)
        *timer = d->timer;
    return 0;
}
void DlgStopTimer(int16_t timer)
{
    // Looks through all dialogs, so a timer can be stopped while another dialog is current. Id 0
    // is passed over because it marks dialogs without a timer.
    for (auto& [id, d] : U().dialogs)
        if (timer != 0 && d->timer == timer)
            d->timer = 0;
}
// Can only raise the flag. When the setting is off the caller's value stays, so the caller has to
// initialise it.
void DlgAppState(bool* flag)
{
    if (flag && U().appStateSets)
        *flag = true;
}

// ---- Items ----
int32_t Declare(int16_t item, DialogItem::Kind kind, std::vector<int64_t> values)
{
    DialogItem* it = CurItem(item);
    if (!it)
        return 1;
    // Declaring again replaces kind and values but keeps the item's text, rows, state and
    // rectangle.
    it->kind = kind;
    it->declared = std::move(values);
    return 0;
}
int32_t ItStatic(int16_t item, int16_t style)
{
    return Declare(item, DialogItem::kStaticText, {style});
}
// The values are held as 64-bit numbers, so unsigned flags with the top bit set do not turn
// negative.
int32_t ItList(int16_t item, uint32_t flags, int32_t a, int32_t b)
{
    return Declare(item, DialogItem::kList, {int64_t(flags), a, b});
}
int32_t ItPopup(int16_t item, int32_t a, int32_t b, int32_t c)
{
    return Declare(item, DialogItem::kPopup, {a, b, c});
}
int32_t ItButton(int16_t item, int32_t v)
{
    return Declare(item, DialogItem::kButton, {v});
}
int32_t ItPictButton(int16_t item, int32_t a, int32_t b, int32_t c)
{
    return Declare(item, DialogItem::kPictureButton, {a, b, c});
}
int32_t ItEdit(int16_t item, int32_t a, int32_t b, int32_t c, XTFixed mn, XTFixed mx, int32_t d)
{
    if (Declare(item, DialogItem::kEdit, {a, b, c, mn, mx, d}) != 0)
        return 1;
    // Cannot be null here, as Declare has just succeeded with the same item number and the same
    // current dialog.
    DialogItem* it = CurItem(item);
    it->minimum = mn;
    it->maximum = mx;
    return 0;
}
int32_t ItFrame(int16_t item, int16_t title, int32_t v)
{
    return Declare(item, DialogItem::kFrame, {title, v});
}
int32_t ItRect(int16_t item, Rect* r)
{
    DialogItem* it = CurItem(item);
    if (!it || !r)
        return 1;
    *r = it->rect;
    return 0;
}
int32_t ItSetRect(int16_t item, const Rect* r)
{
    DialogItem* it = CurItem(item);
    if (!it || !r)
        return 1;
    it->rect = *r;
    return 0;
}
int32_t ItMove(int16_t item, int16_t left, int16_t top, uint8_t redraw)
{
    DialogItem* it = CurItem(item);
    if (!it)
        return 1;
    // The size is taken before the rectangle is overwritten. With 10, 20, 30, 80 the item is 20
    // high and 60 wide, so moving it to left 5, top 40 gives 40, 5, 60, 65. The parameters come
    // left first, the rectangle top first.
    int16_t h = int16_t(it->rect.bottom - it->rect.top), w = int16_t(it->rect.right - it->rect.left);
    it->rect = Rect{top, left, int16_t(top + h), int16_t(left + w)};
    if (redraw)
        ++it->redraws;
    return 0;
}
int32_t ItSetState(int16_t item, int16_t state)
{
    DialogItem* it = CurItem(item);
    // A state other than these three is refused and the old one kept.
    if (!it || (state != kXTItemHidden && state != kXTItemDisabled && state != kXTItemEnabled))
        return 1;
    it->state = state;
    return 0;
}
int32_t ItSetText(int16_t item, XTString text)
{
    DialogItem* it = CurItem(item);
    if (!it)
        return 1;
    it->text = HostStringBytes(text);
    return 0;
}
int32_t ItGetText(int16_t item, XTString* text)
{
    DialogItem* it = CurItem(item);
    if (!it || !text)
        return 1;
    *text = MakeHostString(it->text);
    // A string that could not be made counts as a failure, so a 0 result promises a non-null
    // string.
    return *text ? 0 : 1;
}
int32_t ItSetTitle(int16_t item, XTString title)
{
    DialogItem* it = CurItem(item);
    if (!it)
        return 1;
    it->title = HostStringBytes(title);
    return 0;
}
int32_t ItGetValue(int16_t item, int16_t* v)
{
    DialogItem* it = CurItem(item);
    if (!it || !v)
        return 1;
    *v = it->value;
    return 0;
}
int32_t ItSetValue(int16_t item, int16_t v)
{
    DialogItem* it = CurItem(item);
    if (!it)
        return 1;
    it->value = v;
    return 0;
}
int32_t ItSetNumber(int16_t item, XTFixed n)
{
    DialogItem* it = CurItem(item);
    if (!it)
        return 1;
    // A number has no store of its own: it becomes the field's text, and ItGetNumber parses
    // whatever text is there, typed or set.
    it->text = FormatFixed(n);
    return 0;
}
// Returns 0 even when the text is no valid number; only the invalid byte tells. The output then
// keeps its old value, so with limits of 0 to 100 points the text "150" sets invalid to 1 and
// writes no number.
int32_t ItGetNumber(int16_t item, XTFixed* n, uint8_t* invalid)
{
    DialogItem* it = CurItem(item);
    if (!it || !n)
        return 1;
    XTFixed v = 0;
    bool bad = ParseFixed(it->text, &v) != 0;
    // Limits apply only when the maximum is above the minimum, so an item left with 0 and 0
    // accepts whatever ParseFixed does.
    if (!bad && it->maximum > it->minimum && (v < it->minimum || v > it->maximum))
        bad = true;
    if (!bad)
        *n = v;
    if (invalid)
        *invalid = bad ? 1 : 0;
    return 0;
}
int32_t ItRedraw(int16_t item, int32_t)
{
    DialogItem* it = CurItem(item);
    if (!it)
        return 1;
    ++it->redraws;
    return 0;
}
int32_t ItSetContent(int16_t item, XTElements content, int32_t value)
{
    DialogItem* it = CurItem(item);
    if (!it || !content)
        return 1;
    it->content = content->pieces;
    it->contentValue = value;
    return 0;
}

// ---- Lists ----
DialogItem* ListItem(int16_t item)
{
    DialogItem* it = CurItem(item);
    // Lists and popups share the row functions; an undeclared item or one of another kind counts
    // as missing.
    return it && (it->kind == DialogItem::kList || it->kind == DialogItem::kPopup) ? it : nullptr;
}
// Rows count from 0, unlike items and menu positions. The pointer is good only until rows are
// inserted or deleted.
ListRow* RowOf(int16_t item, int32_t row)
{
    DialogItem* it = ListItem(item);
    if (!it || row < 0 || size_t(row) >= it->rows.size())
        return nullptr;
    return &it->rows[size_t(row)];
}
int32_t LsSetup(int16_t item, int32_t a, int32_t b, int32_t c)
{
    DialogItem* it = ListItem(item);
    if (!it)
        return 1;
    it->setup = {a, b, c};
    return 0;
}
int32_t LsDrawing(int16_t item, uint8_t on)
{
    DialogItem* it = ListItem(item);
    if (!it)
        return 1;
    // Only remembered for inspection; the row functions work the same with drawing off.
    it->drawing = on != 0;
    return 0;
}
int32_t LsSelectNone(int16_t item)
{
    DialogItem* it = ListItem(item);
    if (!it)
        return 1;
    for (auto& r : it->rows)
        r.selected = false;
    return 0;
}
// -1 tells an item that is no list apart from an empty list, which gives 0.
int32_t LsCount(int16_t item)
{
    DialogItem* it = ListItem(item);
    return it ? int32_t(it->rows.size()) : -1;
}
int32_t LsDelete(int16_t item, int32_t row)
{
    DialogItem* it = ListItem(item);
    // This also covers a missing list, for which RowOf answers null, so the item pointer can be
    // used below.
    if (!RowOf(item, row))
        return 1;
    // Counts the rows behind the deleted one, before it goes: deleting row 3 of 10 adds 6.
    // Emptying ten rows from the front adds 45 in all, from the back 0.
    it->rowsShifted += int64_t(it->rows.size()) - row - 1;
    it->rows.erase(it->rows.begin() + row);
    return 0;
}
// Inserts empty rows and returns the index of the first, or -1 on failure. With 5 rows, position 2
// and count 3, three rows move and the result is 2. A negative position or one past the end, such
// as 9, appends, and the result is 5.
int32_t LsAppend(int16_t item, int32_t position, int32_t count)
{
    DialogItem* it = ListItem(item);
    if (!it || count < 1)
        return -1;
    size_t at = it->rows.size();
    if (position >= 0 && size_t(position) < at)
        at = size_t(position);
    it->rowsShifted += int64_t(it->rows.size() - at);
    it->rows.insert(it->rows.begin() + long(at), size_t(count), ListRow{});
    return int32_t(at);
}
int32_t LsDivider(int16_t item)
{
    DialogItem* it = ListItem(item);
    if (!it)
        return 1;
    // A divider takes up a row index like other rows, so it counts in LsCount and shifts the
    // numbers of the rows after it.
    ListRow r;
    r.divider = true;
    it->rows.push_back(r);
    return 0;
}
int32_t LsRowText(int16_t item, int32_t row, XTString text)
{
    ListRow* r = RowOf(item, row);
    if (!r)
        return 1;
    r->text = HostStringBytes(text);
    return 0;
}
int32_t LsRowContent(int16_t item, int32_t row, XTElements content)
{
    ListRow* r = RowOf(item, row);
    if (!r || !content)
        return 1;
    r->content = content->pieces;
    return 0;
}
int32_t LsSelect(int16_t item, int32_t row, uint8_t select, uint8_t add)
{
    DialogItem* it = ListItem(item);
    ListRow* r = RowOf(item, row);
    if (!r)
        return 1;
    // The others are cleared before the row's own flag is set, so the row ends as asked. With both
    // select and add at 0 the whole list ends up unselected.
    if (!add)
        for (auto& other : it->rows)
            other.selected = false;
    r->selected = select != 0;
    return 0;
}
int32_t LsNextSelected(int16_t item, int32_t after)
{
    DialogItem* it = ListItem(item);
    if (!it)
        return kXTNoRow;
    // The search starts behind the given row; -1 starts it at row 0, and the clamp does the same
    // for lower numbers. A loop can thus feed each result back in until it gets kXTNoRow.
    for (size_t r = size_t(std::max(after + 1, 0)); r < it->rows.size(); ++r)
        if (it->rows[r].selected)
            return int32_t(r);
    return kXTNoRow;
}
int32_t LsFirstSelected(int16_t item)
{
    return LsNextSelected(item, -1);
}
int32_t LsRefresh(int16_t item)
{
    DialogItem* it = ListItem(item);
    if (!it)
        return 1;
    ++it->refreshes;
    return 0;
}

// ---- Elements ----
XTElements ElMake()
{
    return new XTOpaqueElements;
}
void ElDispose(XTElements e)
{
    // Deleting null does nothing, so a null list is accepted here.
    delete e;
}
int32_t ElIcon(XTElements e, void* icon, int16_t w, int16_t h, uint32_t tag, int32_t index)
{
    if (!e || !icon)
        return 1;
    Element el;
    el.kind = Element::kIcon;
    // Only the pointer is kept, also in the copies that items and rows take, so the icon has to
    // outlive them if it is to be used from there.
    el.icon = icon;
    el.width = w;
    el.height = h;
    el.tag = tag;
    el.index = index;
    e->pieces.push_back(el);
    return 0;
}
int32_t ElGap(XTElements e, int16_t w, int32_t value, uint32_t tag, int32_t index)
{
    if (!e)
        return 1;
    Element el;
    el.kind = Element::kGap;
    el.width = w;
    el.value = value;
    el.tag = tag;
    el.index = index;
    e->pieces.push_back(el);
    return 0;
}
int32_t ElText(XTElements e, XTString text, int32_t flags, uint32_t tag, int32_t index)
{
    if (!e || !text)
        return 1;
    Element el;
    el.kind = Element::kText;
    el.text = HostStringBytes(text);
    el.value = flags;
    el.tag = tag;
    el.index = index;
    e->pieces.push_back(el);
    return 0;
}
int32_t ElResource(XTElements e, int16_t resID, uint32_t tag, int32_t index)
{
    if (!e)
        return 1;
    Element el;
    el.kind = Element::kResourceID;
    el.resourceID = resID;
    el.tag = tag;
    el.index = index;
    e->pieces.push_back(el);
    return 0;
}

// Every byte takes two thirds of the font size, at least one pixel.
int16_t CharWidth()
{
    // Integer arithmetic: size 12 gives 8, size 10 gives 6, size 1 would give 0. The minimum of 1
    // also keeps TxShorten from dividing by zero.
    return int16_t(std::max(1, CurrentTextSettings().size * 2 / 3));
}

// Cuts the string in place to the bytes that fit and reports the width they take. At font size 12
// a byte is 8 wide, so width 50 holds 6 bytes: "Headline" becomes "Headli" and used is 48. No
// ellipsis is added, and a width of 0 or less leaves an empty string.
int32_t TxShorten(XTString text, int16_t width, int16_t* used)
{
    if (!text)
        return 1;
    std::string bytes = HostStringBytes(text);
    int16_t cw = CharWidth();
    size_t fits = width > 0 ? size_t(width / cw) : 0;
    if (bytes.size() > fits) {
        bytes.resize(fits);
        SetHostStringBytes(text, bytes);
    }
    if (used)
        *used = int16_t(bytes.size() * size_t(cw));
    return 0;
}

// ---- The plug-in's records ----
bool RegisterXTension(uint32_t id, int32_t, int32_t, uint32_t, int32_t)
{
    if (U().refuse)
        return false;
    U().registeredAs.push_back(id);
    return true;
}
// Only stored, so the set-up work does not run inside the entry point. A null callback is stored
// too but reported as 1, and LoadPlugin then skips it.
int32_t RegisterSetup(XTCallback cb, int32_t, int32_t, int32_t)
{
    U().setup = cb;
    return cb ? 0 : 1;
}
int32_t RegisterHooks(XTCallback cb, int32_t, int32_t, int32_t)
{
    U().hooks = cb;
    return cb ? 0 : 1;
}
void DeclareValue(int32_t v)
{
    U().declared.push_back(v);
}

// Groups that are not withheld share one placeholder address: the pointer shows that a group
// exists but leads to no functions. A withheld group gives null and -1, a missing output pointer
// gives 1.
int32_t AcquireGroup(uint32_t id, const void** group)
{
    static const int kAnyGroup = 0;
    if (!group)
        return 1;
    if (std::find(U().withheld.begin(), U().withheld.end(), id) != U().withheld.end()) {
        *group = nullptr;
        return -1;
    }
    *group = &kAnyGroup;
    return 0;
}
int32_t RegisterCallback(int32_t code, XTCallback cb, int32_t, int32_t, int32_t* registration)
{
    if (!cb)
        return 1;
    // No check for a code already taken: a second registration gets its own id and is listed, but
    // Find keeps answering with the first.
    Registration r{code, cb, U().nextRegistration++};
    U().callbacks.push_back(r);
    if (registration)
        *registration = r.id;
    if (code == kXTCbIdle)
        U().idleRegistration = r.id;
    return 0;
}
int32_t NewCallbackCode(int32_t kind, int32_t* code)
{
    // Kind 1 is the only one that gets a code; other kinds fail without using one up.
    if (kind != 1 || !code)
        return 1;
    *code = U().nextDialogCode++;
    U().dialogCodes.push_back(*code);
    return 0;
}

// Drops the plug-in's traces without calling it: no close or deactivate messages go out, so
// UnloadPlugin sends those first. The callback pointers are cleared before dlclose, since they
// lead into the library that may be unmapped there.
void ForgetPlugin()
{
    UI& u = U();
    // The ports are released before the map goes, because the dialogs' destructors do not do it.
    // Closed dialogs have had theirs set to null by Close.
    for (auto& [id, d] : u.dialogs)
        DisposePort(d->port);
    u.dialogs.clear();
    u.current = 0;
    u.callbacks.clear();
    u.setup = u.hooks = nullptr;
    u.registeredAs.clear();
    u.declared.clear();
    u.dialogCodes.clear();
    u.menus.clear();
    u.menuRefs.clear();
    u.scripts.clear();
    u.modalRuns.clear();
    u.activation = u.setupResult = 0;
    u.setupRan = false;
    u.idleRegistration = 0;
    if (u.resFile > 0)
        CloseResFile(u.resFile);
    u.resFile = -1;
    if (u.library)
        dlclose(u.library);
    u.library = nullptr;
}

}  // namespace

// The tables are filled by position, so the order must follow the structs in HostServices.h. Two
// swapped entries of the same signature, such as MenuEnable and MenuDisable, would compile and
// then act as each other.
const XTMenuFns kMenuFns{MenuNew,     MenuInstall, MenuNewCommand, MenuAppend,       MenuSetText, MenuEnable,
                         MenuDisable, MenuCount,   MenuSetCmd,     MenuSetModifiers, MenuSetGlyph};
const XTDialogFns kDialogFns{DlgOpenPalette,  DlgRunModal,  DlgMakeCurrent,  DlgRestore,         DlgCurrent,
                             DlgCloseCurrent, DlgDeliver,   DlgWindowBounds, DlgSetWindowBounds, DlgContentRect,
                             DlgInvalidate,   DlgRect,      DlgSetRect,      DlgSetTitle,        DlgPort,
                             DlgStartTimer,   DlgStopTimer, DlgAppState};
const XTDialogItemFns kDialogItemFns{ItStatic,   ItList,      ItPopup,     ItButton,   ItPictButton,
                                     ItEdit,     ItFrame,     ItRect,      ItSetRect,  ItMove,
                                     ItSetState, ItSetText,   ItGetText,   ItSetTitle, ItGetValue,
                                     ItSetValue, ItSetNumber, ItGetNumber, ItRedraw,   ItSetContent};
// First-selected stands before next-selected here, the reverse of their definitions above.
const XTListFns kListFns{LsSetup,   LsDrawing,    LsSelectNone, LsCount,         LsDelete,       LsAppend, LsDivider,
                         LsRowText, LsRowContent, LsSelect,     LsFirstSelected, LsNextSelected, LsRefresh};
const XTElementFns kElementFns{ElMake, ElDispose, ElIcon, ElGap, ElText, ElResource};
const XTTextFns kTextFns{TxShorten};

std::vector<int32_t> DialogItem::SelectedRows() const
{
    std::vector<int32_t> out;
    for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r].selected)
            out.push_back(int32_t(r));
    return out;
}

// Resets the settings made through the driver, and empties the script queue. A loaded plug-in with
// its dialogs, menus and callbacks stays as it is.
void ResetUISettings()
{
    UI& u = U();
    u.hostVersion = kDefaultHostVersion;
    u.refuse = false;
    u.withheld.clear();
    u.scripts.clear();
    u.appStateSets = false;
}

// ---- Driver ----
namespace {

// The identifier in the bundle's property list of the resources folder, or
// empty.
std::string BundleIdentifier(const std::string& folder)
{
    // A missing file simply reads as empty text, in which the key is not found, so the result is
    // empty.
    std::ifstream in(folder + "/Info.plist");
    std::stringstream text;
    text << in.rdbuf();
    const std::string plist = text.str();
    const std::string key = "<key>CFBundleIdentifier</key>", open = "<string>", close = "</string>";
    size_t at = plist.find(key);
    if (at == std::string::npos)
        return {};
    size_t begin = plist.find_first_not_of(" \t\r\n", at + key.size());
    // Only white space may stand between the key and its string; a value of another type gives an
    // empty result. This is a plain text search, not an XML parse.
    if (begin == std::string::npos || plist.compare(begin, open.size(), open) != 0)
        return {};
    begin += open.size();
    size_t end = plist.find(close, begin);
    return end == std::string::npos ? std::string() : plist.substr(begin, end - begin);
}

// The plug-in's bundle becomes known to the process by its identifier, with
// the folder of its resource file as its resources, as a loaded bundle is.
void RegisterPluginBundle(const std::string& resourcePath)
{
    size_t slash = resourcePath.rfind('/');
    // "a/b/x.rsrc" gives "a/b"; a bare file name means the working directory.
    std::string folder = slash == std::string::npos ? std::string(".") : resourcePath.substr(0, slash);
    std::string identifier = BundleIdentifier(folder);
    if (!identifier.empty())
        RegisterBundle(identifier.c_str(), folder.c_str());
}

}  // namespace

// A library that cannot be opened or lacks the entry point throws; a non-zero result of the
// plug-in is returned, with the library left loaded so that its results can be examined.
int32_t StandInHost::LoadPlugin(const std::string& libraryPath, const std::string& resourcePath)
{
    UnloadPlugin();
    UI& u = U();
    // Symbols are resolved at once, so a missing one fails here and not in the middle of a
    // callback, and the plug-in's own symbols stay out of later lookups by other libraries.
    u.library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!u.library)
        throw std::runtime_error(std::string("cannot load the plug-in: ") + dlerror());
    auto activate = reinterpret_cast<XTActivateFn>(dlsym(u.library, XT_ACTIVATE_SYMBOL));
    // The library stays recorded, so the next UnloadPlugin or LoadPlugin closes it.
    if (!activate)
        throw std::runtime_error("the plug-in has no entry point");
    if (!resourcePath.empty()) {
        // Opening a resource file makes it the current one, so the previous file is put back and
        // the host's own lookups are not redirected.
        ResFileRefNum saved = CurResFile();
        u.resFile = OpenResFile(resourcePath.c_str());
        UseResFile(saved);
        RegisterPluginBundle(resourcePath);
    }
    XTActivateRecord rec{&u.hostVersion, &u.resFile, RegisterXTension, RegisterSetup, RegisterHooks, DeclareValue};
    u.activation = activate(&rec);
    if (u.activation != 0)
        return u.activation;
    // The hooks run before set-up, so the dialog codes they hand out exist when set-up registers
    // callbacks under them.
    if (u.hooks) {
        XTHooksRecord hooks{NewCallbackCode};
        u.hooks(&hooks);
    }
    if (u.setup) {
        XTSetupRecord setup{kKitMajor, kKitMinor, kKitVersion, Services(), AcquireGroup, RegisterCallback};
        u.setupRan = true;
        u.setupResult = u.setup(&setup);
        if (u.setupResult != 0)
            return u.setupResult;
    }
    Call(kXTCbAddMenuItems, nullptr);
    int32_t r = Call(kXTCbOpenPalettes, nullptr);
    // Call gives -1 for a missing callback as well as for one that returned -1. Only the missing
    // one counts as success; a negative result of a real callback is passed on.
    return r < 0 && !HasCallback(kXTCbOpenPalettes) ? 0 : r;
}

void StandInHost::UnloadPlugin()
{
    UI& u = U();
    if (!u.library)
        return;
    bool saved = u.appStateSets;
    u.appStateSets = true;  // the host is quitting: palettes count as showing
    // Close only marks dialogs and does not erase them, so the loop's iterator stays valid.
    for (auto& [id, d] : u.dialogs)
        Close(*d);
    u.appStateSets = saved;
    // Deactivation comes after the dialogs have closed but before ForgetPlugin, which removes the
    // callback and unmaps its code.
    Call(kXTCbDeactivate, nullptr);
    ForgetPlugin();
}

bool StandInHost::PluginLoaded() const
{
    return U().library != nullptr;
}

bool StandInHost::LibraryMapped(const std::string& libraryPath)
{
    // RTLD_NOLOAD gives a handle only if the library is already there and loads nothing. A handle
    // still adds a reference, hence the dlclose; without it the test itself would keep the library
    // mapped.
    void* h = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h)
        return false;
    dlclose(h);
    return true;
}

int32_t StandInHost::ActivationResult() const
{
    return U().activation;
}
int32_t StandInHost::SetupResult() const
{
    return U().setupResult;
}
bool StandInHost::SetupRan() const
{
    return U().setupRan;
}
int16_t StandInHost::PluginResourceFile() const
{
    return U().resFile;
}
void StandInHost::SetHostVersion(uint32_t version)
{
    U().hostVersion = version;
}
void StandInHost::SetRefuseRegistration(bool refuse)
{
    U().refuse = refuse;
}
void StandInHost::WithholdGroup(uint32_t groupID)
{
    // Adds to the groups withheld so far; unloading keeps them, and ResetUISettings clears them.
    U().withheld.push_back(groupID);
}
const std::vector<uint32_t>& StandInHost::RegisteredXTensions() const
{
    return U().registeredAs;
}
const std::vector<int32_t>& StandInHost::DeclaredValues() const
{
    return U().declared;
}

std::vector<int32_t> StandInHost::CallbackCodes() const
{
    std::vector<int32_t> out;
    for (const auto& r : U().callbacks)
        out.push_back(r.code);
    return out;
}
bool StandInHost::HasCallback(int32_t code) const
{
    return Find(code) != nullptr;
}
int32_t StandInHost::Call(int32_t code, void* record)
{
    XTCallback cb = Find(code);
    return cb ? cb(record) : -1;
}
int32_t StandInHost::IdleRegistration() const
{
    return U().idleRegistration;
}
std::vector<int32_t> StandInHost::DialogCallbackCodes() const
{
    return U().dialogCodes;
}

const std::vector<MenuState>& StandInHost::Menus() const
{
    return U().menus;
}
const MenuState* StandInHost::PluginMenu() const
{
    // The last installed entry in order of creation, not of installation. The pointer goes into
    // the menu vector, so a later MenuNew may invalidate it.
    const MenuState* found = nullptr;
    for (const auto& m : U().menus)
        if (m.installed)
            found = &m;
    return found;
}
void StandInHost::UpdateMenus()
{
    XTMenuUpdateRecord rec{0};
    Call(kXTCbUpdateMenuItem, &rec);
}
int StandInHost::ChooseMenuItem(int16_t position)
{
    // Updating first lets the plug-in enable or disable its items, so the test below sees the
    // state a user would meet.
    UpdateMenus();
    const MenuState* m = PluginMenu();
    if (!m || position < 1 || size_t(position) > m->items.size() || !m->items[size_t(position) - 1].enabled)
        return -1;
    return ChooseCommand(m->items[size_t(position) - 1].command);
}
int StandInHost::ChooseCommand(uint16_t command)
{
    // Handled starts at 0 and stays so when there is no command callback.
    XTCommandRecord rec{command, 0};
    Call(kXTCbCommand, &rec);
    return rec.handled;
}
bool StandInHost::PressKey(uint8_t keyCode, uint16_t modifiers, uint16_t what)
{
    // The key code goes into bits 8 to 15 of the message, as in the classic Event Manager: code
    // 0x24 gives 0x2400. The character byte stays 0, so the plug-in has to go by the key code.
    EventRecord ev{what, uint32_t(keyCode) << 8, TickCount(), Point{0, 0}, modifiers};
    XTIdleRecord rec{&ev};
    Call(kXTCbIdle, &rec);
    return ev.what == nullEvent;
}
void StandInHost::RunIdle()
{
    EventRecord ev{nullEvent, 0, TickCount(), Point{0, 0}, 0};
    XTIdleRecord rec{&ev};
    Call(kXTCbIdle, &rec);
}
void StandInHost::DeleteItem(XTItemID id)
{
    XTItemRecord rec{id};
    Call(kXTCbDeleteItem, &rec);
}
void StandInHost::CopyItem(XTItemID id)
{
    XTItemRecord rec{id};
    Call(kXTCbBoxCopy, &rec);
}
int32_t StandInHost::SetLanguage(int16_t language)
{
    XTLanguageRecord rec{language};
    return Call(kXTCbSetLanguage, &rec);
}

// Closed dialogs are found too; the pointer is good until ForgetPlugin clears the map.
DialogState* StandInHost::Dialog(XTDialogID id)
{
    auto it = U().dialogs.find(id);
    return it == U().dialogs.end() ? nullptr : it->second.get();
}
DialogState* StandInHost::Palette()
{
    // With several palettes open, the one opened first is returned, since the map is ordered by
    // rising id.
    for (auto& [id, d] : U().dialogs)
        if (d->open && !d->modal)
            return d.get();
    return nullptr;
}
XTDialogID StandInHost::CurrentDialog() const
{
    return DlgCurrent();
}
int32_t StandInHost::SendDialogMessage(XTDialogID id, int32_t message, int32_t item, intptr_t sub)
{
    DialogState* d = Open(id);
    return d ? Deliver(*d, message, item, sub) : 0;
}
int32_t StandInHost::ItemHit(XTDialogID id, int16_t item, int32_t subCode)
{
    return SendDialogMessage(id, kXTDlgItemHit, item, subCode);
}
void StandInHost::TypeText(XTDialogID id, int16_t item, const std::string& text)
{
    // Sets the text without sending a message. A test that wants the plug-in to react has to
    // follow up with ItemHit, as after SetCheckBox and SelectRows.
    if (DialogState* d = Open(id))
        d->Item(item).text = text;
}
void StandInHost::SetCheckBox(XTDialogID id, int16_t item, int16_t value)
{
    if (DialogState* d = Open(id))
        d->Item(item).value = value;
}
void StandInHost::SelectRows(XTDialogID id, int16_t item, const std::vector<int32_t>& rows)
{
    DialogState* d = Open(id);
    if (!d)
        return;
    auto& list = d->Item(item).rows;
    for (auto& row : list)
        row.selected = false;
    // Replaces the whole selection; row numbers outside the list are skipped.
    for (int32_t r : rows)
        if (r >= 0 && size_t(r) < list.size())
            list[size_t(r)].selected = true;
}
int StandInHost::FirePaletteTimer()
{
    // The ids are collected first, because a timer message may open or close dialogs or stop
    // timers. A dialog closed by an earlier message gets none, yet still counts in the result. The
    // timers keep running afterwards.
    std::vector<XTDialogID> ids;
    for (auto& [id, d] : U().dialogs)
        if (d->open && d->timer != 0)
            ids.push_back(id);
    for (XTDialogID id : ids)
        SendDialogMessage(id, kXTDlgTimer);
    return int(ids.size());
}
void StandInHost::CloseDialog(XTDialogID id)
{
    if (DialogState* d = Open(id))
        Close(*d);
}
void StandInHost::QueueModalScript(ModalScript script)
{
    U().scripts.push_back(std::move(script));
}
const std::vector<ModalRun>& StandInHost::ModalRuns() const
{
    return U().modalRuns;
}
void StandInHost::SetAppStateFlag(bool set)
{
    U().appStateSets = set;
}

int32_t StandInHost::AddCallback(int32_t code, XTCallback callback)
{
    // Replaces the local code with the new one, so that it is both registered and returned.
    if (code == 0 && NewCallbackCode(1, &code) != 0)
        return 0;
    // RegisterCallback ignores the two numbers. A null callback gives 0, which is no valid code
    // here.
    return cxhost::RegisterCallback(code, callback, 7, 200, nullptr) == 0 ? code : 0;
}
void StandInHost::ResetUI()
{
    // Goes straight to forgetting: open dialogs get no close message and no deactivation callback
    // runs. A loaded library is closed as well, while the host version, refusal and withheld
    // groups remain.
    ForgetPlugin();
    U().appStateSets = false;
}

}  // namespace cxhost
