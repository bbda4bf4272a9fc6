// The XTension's menu, its enabling, its key equivalents and the hot keys.
#include "shell/ShellHooks.h"
#include "shell/XTShell.h"

#include "foundation/ULocalizable.h"
#include "jobs/CV_PageItem.h"
#include "jobs/XTHost.h"

#include <cstring>

// Builds the menu, keeps its items enabled or greyed to suit the palette, document and selection,
// and runs commands from function keys. addmenuitems_callback has to come first: it obtains the
// command numbers and fills XpressCommands, which stays all zero until then and which the command
// dispatcher searches. Key presses take another path, from CallBackIdle through HandleHotKey
// straight to HandleCommand, without a host command number. One table, gHotKeyTab, serves both the
// shortcuts drawn in the menu and the keys matched, so the two cannot drift apart.
XTMenu gTolvarisMenu = nullptr;
XTMenu viewMenu = nullptr;
XTMenu utilMenu = nullptr;
XTMenu prefsMenu = nullptr;
uint16_t cmd_ViewPalette = 0, cmd_AddSelection = 0, cmd_EditSelection = 0, cmd_RemoveSelection = 0, cmd_AddDocument = 0,
         cmd_AddDocumentNew = 0, cmd_RedrawPalette = 0, cmd_SendOrders = 0, cmd_SendSelectedOrders = 0,
         cmd_UpdateDocument = 0, cmd_UndoItem = 0, cmd_GotoItem = 0, cmd_Preferences = 0, cmd_separator = 0;
uint16_t XpressCommands[kNumCommands] = {};
int16_t gViewPaletteItem = 0;

namespace {

constexpr int16_t kStrings = 20000;
constexpr int16_t kTextPaletteShown = 30;
constexpr int16_t kTextPaletteHidden = 40;
// The test against this is strictly greater, so key glyphs are set from 0x05000000 upwards.
constexpr uint32_t kFirstGlyphVersion = 0x04FFFFFF;
// Leaves out the other modifier bits of an event, such as caps lock, which would otherwise keep a
// hot key from matching.
constexpr uint16_t kModifierMask = cmdKey | shiftKey | optionKey | controlKey;
constexpr uint8_t kContentPictureKind = 4;
constexpr uint8_t kContentTextKind = 2;
// The host string's length is passed as a uint8_t, so 255 bytes is the most it can state.
constexpr int kMaxHostText = 255;

struct HotKey {
    int index;
    uint16_t key;
    uint16_t modifiers;
};

// Virtual key codes of the function keys.
enum : uint16_t { kF1 = 0x7A, kF2 = 0x78, kF3 = 0x63, kF4 = 0x76, kF5 = 0x60, kF6 = 0x61 };

// Modifiers are the event bits added up: 0xB00 is command 0x100, shift 0x200 and option 0x800. One
// key may serve several rows, as F2 does, but each pair of key and modifiers must stay unique
// because HandleHotKey takes the first match.
const HotKey gHotKeyTab[] = {
    {kCmdAddSelection, kF2, 0x100},       {kCmdEditSelection, kF3, 0x100},   {kCmdViewPalette, kF4, 0x100},
    {kCmdPreferences, kF5, 0x100},        {kCmdRemoveSelection, kF2, 0x300}, {kCmdAddDocument, kF2, 0x900},
    {kCmdAddDocumentNew, kF2, 0xB00},     {kCmdRedrawPalette, kF4, 0x300},   {kCmdSendOrders, kF1, 0x100},
    {kCmdSendSelectedOrders, kF1, 0x900}, {kCmdUpdateDocument, kF1, 0x300},  {kCmdUndoItem, kF6, 0x100},
    {kCmdGotoItem, kF3, 0x900},
};

// Holds the address of the command number, not its value, because the numbers do not exist until
// the menu is built. The address also serves to recognise the palette item.
struct MenuEntry {
    uint16_t* command;
    int index;
    int16_t text;
};

// The items in menu order.
const MenuEntry kMenuTable[] = {
    {&cmd_ViewPalette, kCmdViewPalette, kTextPaletteHidden},
    {&cmd_AddSelection, kCmdAddSelection, 50},
    {&cmd_EditSelection, kCmdEditSelection, 80},
    {&cmd_RemoveSelection, kCmdRemoveSelection, 120},
    {&cmd_AddDocument, kCmdAddDocument, 100},
    {&cmd_AddDocumentNew, kCmdAddDocumentNew, 110},
    {&cmd_RedrawPalette, kCmdRedrawPalette, 130},
    {&cmd_SendOrders, kCmdSendOrders, 90},
    {&cmd_SendSelectedOrders, kCmdSendSelectedOrders, 60},
    {&cmd_UpdateDocument, kCmdUpdateDocument, 140},
    {&cmd_UndoItem, kCmdUndoItem, 150},
    {&cmd_GotoItem, kCmdGotoItem, 160},
    {&cmd_Preferences, kCmdPreferences, 70},
};

// The key codes do not run in sequence, so the position in the table supplies the offset: 0x63
// stands third and gives kMenuF1Glyph + 2. A key outside the table gives 0.
int16_t KeyGlyph(uint16_t key)
{
    static const uint16_t kKeys[] = {0x7A, 0x78, 0x63, 0x76, 0x60, 0x61, 0x62, 0x64,
                                     0x65, 0x6D, 0x67, 0x6F, 0x69, 0x6B, 0x71};
    for (size_t i = 0; i < std::size(kKeys); ++i)
        if (kKeys[i] == key)
            return int16_t(kMenuF1Glyph + int16_t(i));
    return 0;
}

// The wording follows gPaletteShowing, so it has to be set again after the palette opens or
// closes; updatemenuitem_callback does so at each call.
void SetViewPaletteText()
{
    XTString text = CreateLocalizedQXString(kStrings, gPaletteShowing ? kTextPaletteShown : kTextPaletteHidden);
    XTHost().menus->setItemText(viewMenu, cmd_ViewPalette, text);
    XTHost().strings->dispose(text);
}

void Enable(uint16_t command, bool on)
{
    if (on)
        XTHost().menus->enableItem(gTolvarisMenu, command);
    else
        XTHost().menus->disableItem(gTolvarisMenu, command);
}

}  // namespace

// The caller owns the string and must dispose of it. The buffer is one byte longer than the limit
// and starts zeroed, so strlen finds an end even at full length.
XTString CreateLocalizedQXString(int16_t listID, int16_t textID)
{
    UStringLocalized text;
    text.AssignLocalized(listID, textID);
    char bytes[kMaxHostText + 1] = {};
    text.GetCString(bytes, kMaxHostText);
    return XTHost().strings->make(reinterpret_cast<const uint8_t*>(bytes), 0, uint8_t(std::strlen(bytes)));
}

// Translates event modifiers into menu modifiers. A menu shortcut implies the command key, so its
// absence is what gets flagged: 0x300 yields only the shift modifier, 0xB00 shift and option.
void SetShortcut(XTMenu menu, int16_t item, int index, uint16_t)
{
    for (const HotKey& row : gHotKeyTab) {
        if (row.index != index)
            continue;
        uint8_t modifiers = 0;
        if (row.modifiers & controlKey)
            modifiers += kXTMenuControlModifier;
        if (!(row.modifiers & cmdKey))
            modifiers += kXTMenuNoCommandModifier;
        if (row.modifiers & shiftKey)
            modifiers += kXTMenuShiftModifier;
        if (row.modifiers & optionKey)
            modifiers += kXTMenuOptionModifier;
        int16_t glyph = KeyGlyph(row.key);
        // On a lower version the shortcut is not drawn, yet the key still works, since
        // HandleHotKey reads the table directly.
        if (gFullVersion > kFirstGlyphVersion) {
            XTHost().menus->setItemCmd(menu, item, 1);
            XTHost().menus->setItemModifiers(menu, item, modifiers);
            XTHost().menus->setItemKeyGlyph(menu, item, glyph);
        }
    }
}

int32_t addmenuitems_callback(void*)
{
    try {
        const XTMenuFns* menus = XTHost().menus;
        // A Pascal string: the first byte is the length, 8, and has to change with the title. A
        // title starting with a digit or a letter from a to f would be read as part of the hex
        // escape.
        static const uint8_t kTitle[] = "\x08tolvaris";
        XTString title = XTHost().strings->make(kTitle + 1, 0, kTitle[0]);
        gTolvarisMenu = menus->newMenu(title);
        int32_t out = 0;
        menus->install(gTolvarisMenu, title, -1, &out);
        XTHost().strings->dispose(title);
        // The names share one menu, so changing the palette item through viewMenu reaches the same
        // item.
        viewMenu = utilMenu = prefsMenu = gTolvarisMenu;

        for (const MenuEntry& entry : kMenuTable) {
            // Must precede appendItem, which reads the number through the same pointer.
            menus->newCommand(entry.command);
            int16_t textID = entry.text;
            if (entry.command == &cmd_ViewPalette)
                textID = gPaletteShowing ? kTextPaletteShown : kTextPaletteHidden;
            XTString text = CreateLocalizedQXString(kStrings, textID);
            menus->appendItem(gTolvarisMenu, *entry.command, text);
            XTHost().strings->dispose(text);
            int16_t position = menus->countItems(gTolvarisMenu);
            SetShortcut(gTolvarisMenu, position, entry.index, *entry.command);
            if (entry.command == &cmd_ViewPalette)
                gViewPaletteItem = position;
        }

        // Ordered by kCmd index, not by menu position, because the dispatcher uses the slot found
        // as the index. It is built after the loop, once the numbers are in place.
        const uint16_t byIndex[kNumCommands] = {
            cmd_Preferences,     cmd_ViewPalette,        cmd_separator,      cmd_AddSelection,  cmd_EditSelection,
            cmd_RemoveSelection, cmd_AddDocument,        cmd_AddDocumentNew, cmd_RedrawPalette, cmd_SendOrders,
            cmd_UpdateDocument,  cmd_SendSelectedOrders, cmd_UndoItem,       cmd_GotoItem,
        };
        std::memcpy(XpressCommands, byIndex, sizeof XpressCommands);
    } catch (...) {
    }
    return 0;
}

int32_t updatemenuitem_callback(void* record)
{
    try {
        XTDocID doc = -1;
        XTHost().documents->currentDoc(&doc);
        XTItemID box = 0;
        XTHost().items->currentBox(&box);
        if (auto* rec = static_cast<XTMenuUpdateRecord*>(record))
            rec->done = 1;
        if (!gTolvarisMenu)
            return 0;

        SetViewPaletteText();
        Enable(cmd_ViewPalette, true);
        // A hidden palette leaves only its own item enabled, so that it can be shown again.
        if (!gPaletteShowing) {
            for (const MenuEntry& entry : kMenuTable)
                if (entry.command != &cmd_ViewPalette)
                    Enable(*entry.command, false);
            return 0;
        }
        Enable(cmd_Preferences, true);
        uint8_t kind = uint8_t(XTHost().items->contentKind(box, 0) & 0xFF);
        // Adding needs an open document and a current box whose content kind is picture or text.
        Enable(cmd_AddSelection, doc >= 0 && box >= 0 && (kind == kContentPictureKind || kind == kContentTextKind));

        CV_PageItemRefList selection;
        int selected = 0;
        bool open = GetPaletteSelection(selection, &selected);
        // An open palette with no selected row counts as nothing selected, which greys the five
        // commands below.
        bool any = open && selected > 0;
        for (uint16_t command :
             {cmd_EditSelection, cmd_RemoveSelection, cmd_SendSelectedOrders, cmd_UndoItem, cmd_GotoItem})
            Enable(command, any);
        for (uint16_t command : {cmd_AddDocument, cmd_AddDocumentNew, cmd_SendOrders, cmd_UpdateDocument})
            Enable(command, doc >= 0);
        Enable(cmd_RedrawPalette, true);
    } catch (...) {
    }
    return 0;
}

// The key code sits in the second byte of the message: 0x7810 gives 0x78, which is F2. True means
// that a row matched, even if HandleCommand then refused the command because the palette is
// hidden.
bool HandleHotKey(EventRecord* event)
{
    uint16_t key = uint16_t((event->message & keyCodeMask) >> 8);
    uint16_t modifiers = event->modifiers & kModifierMask;
    for (const HotKey& row : gHotKeyTab) {
        // The modifiers must be equal, not merely included: command-shift-F2 must not trigger the
        // row for command-F2.
        if (row.key == key && (row.modifiers & kModifierMask) == modifiers) {
            HandleCommand(row.index, nullptr);
            return true;
        }
    }
    return false;
}

// A matched key is turned into a null event so that it is not also handled as typing. Since
// autoKey counts too, holding the key down repeats the command.
int HandleIdleEvent(EventRecord* event)
{
    if (event && (event->what == keyDown || event->what == autoKey) && HandleHotKey(event))
        event->what = nullEvent;
    return 0;
}

int32_t CallBackIdle(void* record)
{
    try {
        auto* rec = static_cast<XTIdleRecord*>(record);
        if (rec)
            HandleIdleEvent(rec->event);
    } catch (...) {
    }
    return 0;
}
