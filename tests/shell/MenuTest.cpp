/*
 * Checks the plug-in's menu, from its texts and key glyphs to which items are enabled, and the hot
 * keys that reach the same commands. Item and Command count positions from 1, while the menu's own
 * item list counts from 0. Enabled marks and the first item's text are brought up to date by
 * UpdateMenus, so the tests call it before reading them. Whether the palette shows is decided by
 * the preferences written before Load.
 */
#include "ShellFixture.h"

#include <set>

namespace {

TEST_F(ShellTest, TheMenuHoldsThirteenCommandsInItsOrder)
{
    ASSERT_EQ(Load(), 0);
    const cxhost::MenuState* menu = host().PluginMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title, "tolvaris");
    const char* texts[] = {"Show Job Palette",
                           "Add Selected Pictures to Job",
                           "Edit Processing Options…",
                           "Remove Selected Pictures from Job",
                           "Add Document Pictures to Job…",
                           "Add New Document Pictures to Job",
                           "Redraw Palette",
                           "Send Orders",
                           "Send Orders for Selected Pictures",
                           "Update from Server",
                           "Swap with Previous Picture",
                           "Go to Picture",
                           "Preferences…"};
    ASSERT_EQ(menu->items.size(), std::size(texts));
    std::set<uint16_t> commands;
    for (size_t i = 0; i < std::size(texts); ++i) {
        // Texts are in the system encoding: compare the ASCII part.
        std::string expected = texts[i];
        // Where a text has no ellipsis, find returns npos and substr keeps the whole text.
        // "Preferences…" is cut to "Preferences", and only that much of the item's text is
        // compared.
        expected = expected.substr(0, expected.find("…"));
        EXPECT_EQ(menu->items[i].text.substr(0, expected.size()), expected) << i + 1;
        commands.insert(menu->items[i].command);
    }
    // The set has thirteen entries only if no two items share a command number. Zero is ruled out
    // as well, since command 0 is left to the host.
    EXPECT_EQ(commands.size(), std::size(texts));
    EXPECT_EQ(commands.count(0), 0u);
}

TEST_F(ShellTest, KeyGlyphsFromHostVersionFive)
{
    // In the modifiers, 1 stands for shift and 2 for option, with the command key implied.
    // Position 6 has 3, which matches the F2 key pressed with command, shift and option.
    struct Row {
        int position;
        int16_t glyph;
        uint8_t modifiers;
    } rows[] = {
        {1, kMenuF4Glyph, 0},  {2, kMenuF2Glyph, 0},  {3, kMenuF3Glyph, 0},  {4, kMenuF2Glyph, 1},
        {5, kMenuF2Glyph, 2},  {6, kMenuF2Glyph, 3},  {7, kMenuF4Glyph, 1},  {8, kMenuF1Glyph, 0},
        {9, kMenuF1Glyph, 2},  {10, kMenuF1Glyph, 1}, {11, kMenuF6Glyph, 0}, {12, kMenuF3Glyph, 2},
        {13, kMenuF5Glyph, 0},
    };
    // The last version number below five and the first one of five, to catch a limit that is off
    // by one.
    for (uint32_t version : {0x04FFFFFFu, 0x05000000u}) {
        host().SetHostVersion(version);
        ASSERT_EQ(Load(), 0);
        bool shown = version >= 0x05000000u;
        for (const Row& r : rows) {
            const cxhost::MenuItemState& item = Item(r.position);
            // Before version five all three fields must stay zero, so that no part of a key is set
            // on the item.
            EXPECT_EQ(item.glyph, shown ? r.glyph : 0) << std::hex << version << " " << r.position;
            EXPECT_EQ(item.modifiers, shown ? r.modifiers : 0) << std::hex << version << " " << r.position;
            EXPECT_EQ(item.cmdChar, shown ? 1 : 0) << std::hex << version << " " << r.position;
        }
        host().UnloadPlugin();
    }
}

class MenuEnabling : public JobShellTest {};

TEST_F(MenuEnabling, FollowsThePaletteTheDocumentAndTheCurrentBox)
{
    // Positions: 1 palette, 2 add selection, 3 edit, 4 remove, 5 add document,
    // 6 add new, 7 redraw, 8 send, 9 send selected, 10 update, 11 swap,
    // 12 go to, 13 preferences.
    enum Setting { kNoDocument, kPictureBox, kTextBox, kNoBox };
    // In these cases no palette row is selected, so positions 3, 4, 9, 11 and 12 are off
    // throughout. A hidden palette leaves only position 1, and a missing document leaves 1, 7 and
    // 13. Without a current box only position 2 is lost, and a text box enables it just as a
    // picture box does.
    struct Case {
        bool palette;
        Setting setting;
        const char* enabled;  // one character per position
    } cases[] = {
        {false, kPictureBox, "1000000000000"}, {true, kNoDocument, "1000001000001"},
        {true, kPictureBox, "1100111101001"},  {true, kTextBox, "1100111101001"},
        {true, kNoBox, "1000111101001"},
    };
    XTItemID picture = PictureBox("a.tif");
    XTItemID text = host().AddItem(fDoc, 1, cxhost::kTextBox);
    for (const Case& c : cases) {
        WritePrefs(PalettePrefs(c.palette));
        ASSERT_EQ(Load(), 0);
        // A document of -1 and a box of 0 stand for none.
        host().SetCurrentDocument(c.setting == kNoDocument ? -1 : fDoc);
        host().SetCurrentBox(c.setting == kPictureBox ? picture : c.setting == kTextBox ? text : 0);
        host().UpdateMenus();
        // The marks are joined into one string so that a failure shows all thirteen positions at
        // once.
        std::string got;
        for (int p = 1; p <= 13; ++p)
            got += Item(p).enabled ? '1' : '0';
        EXPECT_EQ(got, c.enabled) << c.palette << " " << c.setting;
        EXPECT_EQ(Item(1).text, c.palette ? "Hide Job Palette" : "Show Job Palette");
        host().UnloadPlugin();
    }
}

TEST_F(ShellTest, DeactivationDisablesTheShowPaletteItem)
{
    ASSERT_EQ(Load(), 0);
    host().UpdateMenus();
    EXPECT_TRUE(Item(1).enabled);
    host().Call(kXTCbDeactivate, nullptr);
    EXPECT_FALSE(Item(1).enabled);
    // Deactivation alone writes the preferences, without waiting for the plug-in to be unloaded.
    EXPECT_TRUE(PrefsFileExists());
}

class HotKeys : public JobShellTest {};

TEST_F(HotKeys, DispatchByKeyAndModifiers)
{
    WritePrefs(PalettePrefs(true));
    PictureBox("a.tif");
    // Caps lock is ignored and a repeating key counts as a press, but a key release does not. An
    // extra control key, a missing command key or a combination without a command leaves the key
    // to the host. Command-shift-F1 is taken without an alert.
    struct Case {
        uint8_t key;
        uint16_t modifiers;
        uint16_t what;
        bool taken;
        const char* alert;  // the start of the alert shown, or null
    } cases[] = {
        {kF2, cmdKey | optionKey, keyDown, true, "Add which pictures"},
        {kF2, cmdKey | optionKey | alphaLock, autoKey, true, "Add which pictures"},
        {kF2, cmdKey | optionKey, keyUp, false, nullptr},
        {kF2, cmdKey | optionKey | controlKey, keyDown, false, nullptr},
        {kF2, optionKey, keyDown, false, nullptr},
        {kF1, cmdKey | alphaLock, keyDown, true, "The image server cannot be reached"},
        {kF1, cmdKey | shiftKey, keyDown, true, nullptr},
        {kF6, cmdKey | shiftKey, keyDown, false, nullptr},
    };
    ASSERT_EQ(Load(), 0);
    for (const Case& c : cases) {
        ClearShownAlerts();
        // This button cancels the question about which pictures to add, so the job stays empty and
        // the later rows start from the same state.
        QueueAlertAnswer(kAlertOtherButton);
        EXPECT_EQ(host().PressKey(c.key, c.modifiers, c.what), c.taken) << int(c.key) << " " << c.modifiers;
        if (c.alert) {
            ASSERT_EQ(ShownAlerts().size(), 1u) << int(c.key) << " " << c.modifiers;
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ(ShownAlerts()[0].message.rfind(c.alert, 0), 0u) << ShownAlerts()[0].message;
        } else {
            EXPECT_TRUE(ShownAlerts().empty()) << int(c.key) << " " << c.modifiers;
        }
        ClearAlertAnswers();
    }
}

TEST_F(HotKeys, AddNewDocumentPicturesByItsKey)
{
    WritePrefs(PalettePrefs(true));
    XTItemID a = PictureBox("a.tif");
    XTItemID b = PictureBox("b.tif");
    ASSERT_EQ(Load(), 0);
    // Modifiers 3 on F2 belong to position 6. Neither picture has been added before, so both count
    // as new.
    EXPECT_TRUE(host().PressKey(kF2, cmdKey | shiftKey | optionKey));
    EXPECT_EQ(Status(a), kJobReady);
    EXPECT_EQ(Status(b), kJobReady);
}

TEST_F(HotKeys, PreferencesKeyWorksWhileThePaletteIsHidden)
{
    ASSERT_EQ(Load(), 0);
    EXPECT_TRUE(host().PressKey(kF5, cmdKey));
    ASSERT_EQ(host().ModalRuns().size(), 1u);
    // The second dialog code belongs to the preferences dialog.
    EXPECT_EQ(host().ModalRuns()[0].callbackCode, host().DialogCallbackCodes()[1]);
    // Job keys are taken but do nothing while the palette is hidden.
    EXPECT_TRUE(host().PressKey(kF2, cmdKey | optionKey));
    EXPECT_TRUE(ShownAlerts().empty());
}

}  // namespace
