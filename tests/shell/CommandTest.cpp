/*
 * Sends command numbers straight to the plug-in and checks the answer, 1 for taken and 0 for left
 * to the host, together with its effects on job records, alerts, list redraws and stored
 * preferences. Command turns a menu position into its command number. ChooseCommand does not go
 * through the menu item, so a command can be tried in states where its item is disabled. Alert
 * answers and dialog scripts are queued before the command that uses them.
 */
#include "ShellFixture.h"

#include "prefs/CV_DialogDataController.h"

namespace {

class Commands : public JobShellTest {
protected:
    // Item 5 of the palette is its picture list. Without a palette the result is -1, which cannot
    // be confused with a list that was never redrawn.
    int RedrawsOfTheList()
    {
        cxhost::DialogState* p = host().Palette();
        return p ? p->Item(5).redraws : -1;
    }
};

TEST_F(Commands, OnlyPreferencesAndThePaletteWhileItIsHidden)
{
    XTItemID box = PictureBox("a.tif");
    host().SetCurrentBox(box);
    ASSERT_EQ(Load(), 0);
    for (int position = 2; position <= 12; ++position) {
        // No alert is expected. The queued answer is there in case one appears, and is cleared
        // afterwards so that it cannot serve the next position.
        QueueAlertAnswer(kAlertDefaultButton);
        EXPECT_EQ(host().ChooseCommand(Command(position)), 0) << position;
        ClearAlertAnswers();
    }
    EXPECT_FALSE(HasRecord(box));
    EXPECT_TRUE(ShownAlerts().empty());
    EXPECT_EQ(host().ChooseCommand(Command(13)), 1);
    EXPECT_EQ(host().ModalRuns().size(), 1u);
    EXPECT_EQ(host().ChooseCommand(Command(1)), 1);
    EXPECT_NE(host().Palette(), nullptr);
}

TEST_F(Commands, HostCommandsAreLeftToTheHost)
{
    ASSERT_EQ(Load(), 0);
    for (uint16_t command : {uint16_t(109), uint16_t(203), uint16_t(204), uint16_t(208), uint16_t(0)})
        EXPECT_EQ(host().ChooseCommand(command), 0) << command;
}

TEST_F(Commands, TheAddDocumentAlertChoosesWhatIsAdded)
{
    WritePrefs(PalettePrefs(true));
    XTItemID a = PictureBox("a.tif");
    XTItemID b = PictureBox("b.tif");
    ASSERT_EQ(Load(), 0);
    // b is in the job already, removed.
    host().SetCurrentBox(b);
    ASSERT_EQ(host().ChooseCommand(Command(2)), 1);
    SetStatus(b, kJobRemoved);

    // The steps build on one another. Cancelling leaves a without a record, shown as -1; adding
    // new pictures makes a ready but leaves b removed; adding all makes b ready again. The button
    // names mislead: the alert's Cancel is the "other" button, while the "cancel" button adds new
    // pictures only.
    struct Step {
        int16_t answer;
        int16_t statusA, statusB;
    } steps[] = {
        {kAlertOtherButton, -1, kJobRemoved},
        {kAlertCancelButton, kJobReady, kJobRemoved},
        {kAlertDefaultButton, kJobReady, kJobReady},
    };
    for (const Step& s : steps) {
        int redraws = RedrawsOfTheList();
        ClearShownAlerts();
        QueueAlertAnswer(s.answer);
        EXPECT_EQ(host().ChooseCommand(Command(5)), 1);
        ASSERT_EQ(ShownAlerts().size(), 1u);
        const ShownAlert& alert = ShownAlerts()[0];
        EXPECT_EQ(alert.type, AlertType::Caution);
        EXPECT_EQ(alert.defaultText, "All Pictures");
        EXPECT_EQ(alert.cancelText, "New Pictures Only");
        EXPECT_EQ(alert.otherText, "Cancel");
        EXPECT_EQ(Status(a), s.statusA) << s.answer;
        EXPECT_EQ(Status(b), s.statusB) << s.answer;
        // The list is redrawn exactly once for each answer, cancelling included.
        EXPECT_EQ(RedrawsOfTheList(), redraws + 1) << s.answer;
    }
}

TEST_F(Commands, AddSelectionTakesThePicturesOfTheCurrentGroup)
{
    WritePrefs(PalettePrefs(true));
    XTItemID lone = PictureBox("lone.tif");
    XTItemID group = host().AddItem(fDoc, 1, cxhost::kGroupItem);
    std::string path = fImages + "/m.tif";
    ASSERT_TRUE(peer::WriteTiff(path, 20, 20, 72));
    XTItemID member = host().AddMember(group, cxhost::kPictureBox);
    host().PlacePicture(member, path, XTFixedRect{0, 0, cxhost::Fix(20), cxhost::Fix(20)});
    XTItemID text = host().AddMember(group, cxhost::kTextBox);
    ASSERT_EQ(Load(), 0);
    host().SetCurrentBox(group);
    // A group has no content: the item is disabled, its key works.
    EXPECT_EQ(host().ChooseMenuItem(2), -1);
    EXPECT_TRUE(host().PressKey(kF2, cmdKey));
    // The command looks inside the group and takes its picture box, but neither the text box
    // beside it nor the picture outside the group.
    EXPECT_EQ(Status(member), kJobReady);
    EXPECT_FALSE(HasRecord(text));
    EXPECT_FALSE(HasRecord(lone));
}

TEST_F(Commands, GoToWithNothingSelectedDoesNothing)
{
    WritePrefs(PalettePrefs(true));
    ASSERT_EQ(Load(), 0);
    int redraws = RedrawsOfTheList();
    // The command still counts as taken, so the host does not try to handle it.
    EXPECT_EQ(host().ChooseCommand(Command(12)), 1);
    EXPECT_EQ(RedrawsOfTheList(), redraws);
    EXPECT_TRUE(host().ShownBoxes().empty());
}

using PrefsController = CV_DialogDataController<CorvenPrefsData>;
// Items of the preferences dialog.
constexpr int16_t kTimeOutItem = 30;
constexpr int16_t kAutoAddItem = 26;

TEST_F(Commands, PreferencesAreStoredOnlyWhenTheDialogAccepts)
{
    ASSERT_EQ(Load(), 0);
    // A null script leaves the dialog without accepting it, so nothing may reach the disk.
    host().QueueModalScript(nullptr);
    EXPECT_EQ(host().ChooseCommand(Command(13)), 1);
    EXPECT_FALSE(PrefsFileExists());

    // Accepted with a change (in the model and in the items, whichever the
    // dialog takes); a second preferences command inside the dialog opens
    // nothing.
    host().QueueModalScript([&](XTDialogID id) {
        // The dialog's user value holds the controller's address, so the type in this cast must
        // match the one the plug-in stored there.
        auto* controller = reinterpret_cast<PrefsController*>(host().Dialog(id)->user);
        controller->GetModel().SetUpdateTimeOut(7);
        controller->GetModel().SetAutoAddImages(true);
        controller->SetStatus(1);
        host().TypeText(id, kTimeOutItem, "7");
        host().SetCheckBox(id, kAutoAddItem, 1);
        EXPECT_EQ(host().ChooseCommand(Command(13)), 1);
        return true;
    });
    EXPECT_EQ(host().ChooseCommand(Command(13)), 1);
    // One run for each of the two outer commands; had the command inside the dialog opened
    // another, there would be three.
    EXPECT_EQ(host().ModalRuns().size(), 2u);
    CorvenPrefsData saved;
    // The plug-in is still loaded here, so the file was written on acceptance and not by
    // unloading.
    ASSERT_TRUE(ReadPrefs(saved));
    EXPECT_EQ(saved.GetUpdateTimeOut(), 7);
    EXPECT_TRUE(saved.GetAutoAddImages());
}

}  // namespace
