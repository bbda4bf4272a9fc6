/*
 * Drives the palette and the commands that act on its selected rows, mostly through menu items as
 * a user would. The palette opens at Load if the saved preferences say so, and its item 5 lists
 * the job's pictures in rows counted from 0. A picture goes from ready to processing when sent,
 * and to done once the server has worked and an update is asked for. Tests that send orders
 * install the server before Load.
 */
#include "ShellFixture.h"

namespace {

using WithPalette = PaletteShellTest;

TEST_F(WithPalette, TheFirstItemShowsAndHidesThePalette)
{
    WritePrefs(PalettePrefs(true));
    ASSERT_EQ(Load(), 0);
    ASSERT_NE(host().Palette(), nullptr);
    EXPECT_EQ(host().ChooseMenuItem(1), 1);
    EXPECT_EQ(host().Palette(), nullptr);
    host().UpdateMenus();
    EXPECT_EQ(Item(1).text, "Show Job Palette");
    // The preferences item is disabled along with the palette, although its command and key go on
    // working.
    EXPECT_FALSE(Item(13).enabled);

    EXPECT_EQ(host().ChooseMenuItem(1), 1);
    ASSERT_NE(host().Palette(), nullptr);
    host().UpdateMenus();
    EXPECT_EQ(Item(1).text, "Hide Job Palette");
    EXPECT_TRUE(Item(13).enabled);

    // Closed by the user, it is saved hidden.
    host().CloseDialog(host().Palette()->id);
    host().UnloadPlugin();
    CorvenPrefsData saved;
    ASSERT_TRUE(ReadPrefs(saved));
    EXPECT_FALSE(saved.GetPaletteVisible());
}

TEST_F(WithPalette, ACollapsedPaletteIsSavedWithItsExpandedPlace)
{
    WritePrefs(PalettePrefs(true));
    ASSERT_EQ(Load(), 0);
    cxhost::DialogState* palette = host().Palette();
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(palette->bounds.top, 40);
    ASSERT_EQ(palette->bounds.left, 50);
    // The host collapses it: constrain, new bounds, resized, no grow.
    int16_t minimum[2] = {0, 0};
    host().SendDialogMessage(palette->id, kXTDlgConstrain, 0, reinterpret_cast<intptr_t>(minimum));
    // Collapsed, the palette is 20 high, from 40 to 60, and still 200 wide. The place saved must
    // be the one it had before, not this one.
    palette->bounds = Rect{40, 50, 60, 250};
    host().SendDialogMessage(palette->id, kXTDlgResized);
    host().UnloadPlugin();
    ExpectSavedPalettePlace();
}

TEST_F(WithPalette, SelectionCommandsActOnThePalettesSelection)
{
    InstallServer();
    XTItemID a = PictureBox("a.tif");
    XTItemID b = PictureBox("b.tif");
    ASSERT_EQ(Load(), 0);
    QueueAlertAnswer(kAlertDefaultButton);
    ASSERT_EQ(host().ChooseMenuItem(5), 1);
    cxhost::DialogState* palette = host().Palette();
    ASSERT_EQ(palette->Item(5).rows.size(), 2u);

    // Nothing selected: the selection items are off.
    host().UpdateMenus();
    for (int position : {3, 4, 9, 11, 12})
        EXPECT_FALSE(Item(position).enabled) << position;

    // Row 1 is b, the second picture added, as the go-to command below confirms.
    host().SelectRows(palette->id, 5, {1});
    host().UpdateMenus();
    for (int position : {3, 4, 9, 11, 12})
        EXPECT_TRUE(Item(position).enabled) << position;

    EXPECT_EQ(host().ChooseMenuItem(12), 1);  // go to b
    EXPECT_EQ(host().ShownBoxes(), std::vector<XTItemID>{b});
    EXPECT_EQ(host().CurrentBox(), b);

    EXPECT_EQ(host().ChooseMenuItem(3), 1);  // edit b: the image-options dialog, cancelled
    ASSERT_EQ(host().ModalRuns().size(), 1u);
    EXPECT_EQ(host().ModalRuns()[0].callbackCode, host().DialogCallbackCodes()[2]);
    EXPECT_EQ(Status(b), kJobReady);

    // The selection has outlasted the go-to and edit commands, so b alone is sent and a stays
    // ready.
    EXPECT_EQ(host().ChooseMenuItem(9), 1);  // send the selection
    EXPECT_EQ(Status(a), kJobReady);
    EXPECT_EQ(Status(b), kJobProcessing);

    host().SelectRows(palette->id, 5, {0});
    EXPECT_EQ(host().ChooseMenuItem(4), 1);  // remove a
    EXPECT_EQ(Status(a), kJobRemoved);
    // Removing takes the row out of the list, but the box keeps its record, now with the removed
    // status.
    EXPECT_EQ(palette->Item(5).rows.size(), 1u);
}

TEST_F(WithPalette, APaletteKeptShowingButClosedIsNotReopenedByTheFirstItem)
{
    WritePrefs(PalettePrefs(true));
    ASSERT_EQ(Load(), 0);
    // Closed while the host's state query keeps it counted as showing.
    host().SetAppStateFlag(true);
    host().CloseDialog(host().Palette()->id);
    host().SetAppStateFlag(false);
    // The plug-in still counts the palette as showing, so this choice does not open it, and the
    // item goes on offering to hide it.
    EXPECT_EQ(host().ChooseMenuItem(1), 1);
    EXPECT_EQ(host().Palette(), nullptr);
    host().UpdateMenus();
    EXPECT_EQ(Item(1).text, "Hide Job Palette");
}

TEST_F(WithPalette, SwapPutsThePreviousPictureBack)
{
    InstallServer();
    XTItemID a = PictureBox("a.tif");
    // Noted before any processing, as the update later puts another file in the box.
    std::string original = host().Picture(a)->posixPath;
    ASSERT_EQ(Load(), 0);
    host().SetCurrentBox(a);
    ASSERT_EQ(host().ChooseMenuItem(2), 1);
    ASSERT_EQ(host().ChooseMenuItem(8), 1);
    // The server works only when stepped, so this has to come after the order is sent and before
    // the update that fetches the result.
    fServer->Step();
    ASSERT_EQ(host().ChooseMenuItem(10), 1);
    ASSERT_EQ(Status(a), kJobDone);
    std::string processed = host().Picture(a)->posixPath;
    ASSERT_NE(processed, original);

    host().SelectRows(host().Palette()->id, 5, {0});
    EXPECT_EQ(host().ChooseMenuItem(11), 1);
    EXPECT_EQ(host().Picture(a)->posixPath, original);
    // A second swap brings the processed picture back, so the command switches between the two and
    // loses neither.
    EXPECT_EQ(host().ChooseMenuItem(11), 1);
    EXPECT_EQ(host().Picture(a)->posixPath, processed);
}

}  // namespace

namespace {

TEST_F(WithPalette, SendingTheSelectionOfAClosedPaletteOnlyConnects)
{
    InstallServer();
    XTItemID a = PictureBox("a.tif");
    ASSERT_EQ(Load(), 0);
    host().SetCurrentBox(a);
    ASSERT_EQ(host().ChooseMenuItem(2), 1);
    // The row is selected while the palette is still open, so the command below is refused for
    // want of a dialog and not for want of a selection.
    host().SelectRows(host().Palette()->id, 5, {0});
    // Closed while the host's state query keeps it counted as showing.
    host().SetAppStateFlag(true);
    host().CloseDialog(host().Palette()->id);
    host().SetAppStateFlag(false);
    EXPECT_EQ(host().ChooseCommand(Command(9)), 1);
    // The connection is made first, but with no open list to take a selection from, no order
    // follows it and the picture stays ready.
    EXPECT_EQ(RequestKinds(), std::vector<std::string>{"CONNECT"});
    EXPECT_EQ(Status(a), kJobReady);
}

}  // namespace
