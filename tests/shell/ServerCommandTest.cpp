#include "ShellFixture.h"

#include "prefs/CV_DialogDataController.h"

namespace {

using Strings = std::vector<std::string>;

class ServerCommands : public JobShellTest {
protected:
    // Adds the picture of a box to the job through its hot key.
    void Add(XTItemID box)
    {
        host().SetCurrentBox(box);
        ASSERT_TRUE(host().PressKey(kF2, cmdKey));
        ASSERT_EQ(Status(box), kJobReady);
    }
    // Positions in the plug-in's menu, from 1. ChooseMenuItem takes them as they are;
    // ChooseCommand needs the number that Command looks up.
    static constexpr int kSend = 8, kSendSelected = 9, kUpdate = 10;
    static constexpr const char* kUnreachable =
        "The image server cannot be reached. Check the server in the preferences.";
};

TEST_F(ServerCommands, SendConnectsOnceAndSendsTheReadyPictures)
{
    InstallServer();
    XTItemID a = PictureBox("a.tif");
    XTItemID b = PictureBox("b.tif");
    ASSERT_EQ(Load(), 0);
    Add(a);
    EXPECT_EQ(host().ChooseMenuItem(kSend), 1);
    EXPECT_EQ(RequestKinds(), (Strings{"CONNECT", "PROCESS"}));
    EXPECT_EQ(Status(a), kJobProcessing);
    EXPECT_FALSE(HasRecord(b));

    Add(b);
    EXPECT_EQ(host().ChooseMenuItem(kSend), 1);
    // The list covers the whole test, so the second send added a single PROCESS and no second
    // CONNECT, although the job now holds both pictures.
    EXPECT_EQ(RequestKinds(), (Strings{"CONNECT", "PROCESS", "PROCESS"}));
    EXPECT_TRUE(ShownAlerts().empty());
}

TEST_F(ServerCommands, TheConnectRequestComesEvenWithNothingToSend)
{
    InstallServer();
    PictureBox("a.tif");
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(host().ChooseMenuItem(kSend), 1);
    EXPECT_EQ(RequestKinds(), Strings{"CONNECT"});
    // The selection: the palette lists nothing here, so nothing is sent.
    EXPECT_EQ(host().ChooseMenuItem(kSendSelected), -1);
    // The menu refuses the item with -1, but its command number can still arrive directly; it then
    // returns 1 and sends nothing.
    EXPECT_EQ(host().ChooseCommand(Command(kSendSelected)), 1);
    EXPECT_EQ(RequestKinds(), Strings{"CONNECT"});
}

TEST_F(ServerCommands, AnUnreachableServerIsReportedForCommandsTheUserChose)
{
    peer::InstallOptions noTmp;
    noTmp.tmp = false;
    InstallServer(noTmp);
    XTItemID a = PictureBox("a.tif");
    ASSERT_EQ(Load(), 0);
    Add(a);

    struct Case {
        int position;
        bool inProcessing;
        bool alert;
    } cases[] = {
        {kSend, false, true},
        {kSendSelected, false, true},
        {kUpdate, false, false},  // nothing in processing: the server is not looked at
        {kUpdate, true, true},
    };
    for (const Case& c : cases) {
        // Written afresh for each case, so an earlier command cannot decide a later one. The last
        // case leaves the job in processing, which the check after the loop relies on.
        SetStatus(a, c.inProcessing ? kJobProcessing : kJobReady);
        ClearShownAlerts();
        EXPECT_EQ(host().ChooseCommand(Command(c.position)), 1);
        EXPECT_EQ(AlertMessages(), c.alert ? Strings{kUnreachable} : Strings{}) << c.position;
        if (c.alert) {
            EXPECT_EQ(ShownAlerts()[0].type, AlertType::Stop);
        }
    }
    EXPECT_EQ(Status(a), kJobProcessing);
}

TEST_F(ServerCommands, AnUpdateOnlyTestsAccess)
{
    InstallServer();
    XTItemID a = PictureBox("a.tif");
    ASSERT_EQ(Load(), 0);
    Add(a);
    // Set straight in the record without a send, so the server has no request to answer and the
    // update must leave the status alone.
    SetStatus(a, kJobProcessing);
    EXPECT_EQ(host().ChooseMenuItem(kUpdate), 1);
    EXPECT_TRUE(RequestKinds().empty());
    EXPECT_TRUE(ShownAlerts().empty());
    EXPECT_EQ(Status(a), kJobProcessing);
    // The end point is still not connected: the next send connects.
    SetStatus(a, kJobReady);
    EXPECT_EQ(host().ChooseMenuItem(kSend), 1);
    EXPECT_EQ(RequestKinds(), (Strings{"CONNECT", "PROCESS"}));
}

TEST_F(ServerCommands, SendAnswerUpdate)
{
    InstallServer();
    XTItemID a = PictureBox("a.tif");
    ASSERT_EQ(Load(), 0);
    Add(a);
    EXPECT_EQ(host().ChooseMenuItem(kSend), 1);
    ASSERT_EQ(RequestKinds(), (Strings{"CONNECT", "PROCESS"}));
    // RequestKinds has already stepped the server once to take the request; the result is there
    // for the update only after this second step.
    fServer->Step();
    EXPECT_EQ(host().ChooseMenuItem(kUpdate), 1);
    EXPECT_EQ(Status(a), kJobDone);
    EXPECT_EQ(host().Imports(a), 1);
    EXPECT_TRUE(fServer->Violations().empty());
}

TEST_F(ServerCommands, ANewServerInThePreferencesDisconnectsTheOldOne)
{
    InstallServer();
    peer::Server second(fHome + "/second");
    second.Install();
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(host().ChooseMenuItem(kSend), 1);
    ASSERT_EQ(RequestKinds(), Strings{"CONNECT"});

    // Queued before item 13 is chosen, because the script acts while that command has its dialog
    // open.
    host().QueueModalScript([&](XTDialogID id) {
        auto* controller = reinterpret_cast<CV_DialogDataController<CorvenPrefsData>*>(host().Dialog(id)->user);
        UFileSpec program;
        EXPECT_EQ(program.SetFullPath(second.ProgramPath().c_str()), 0);
        UServerAddress address;
        address.SetFileSpec(&program);
        controller->GetModel().SetServerAddress(address);
        controller->SetStatus(1);
        return true;
    });
    EXPECT_EQ(host().ChooseMenuItem(13), 1);
    EXPECT_EQ(RequestKinds(), (Strings{"CONNECT", "DECONNECT"}));
    EXPECT_EQ(host().ChooseMenuItem(kSend), 1);
    // RequestKinds steps and reads only fServer, so the second server is stepped by hand.
    second.Step();
    ASSERT_EQ(second.Requests().size(), 1u);
    EXPECT_EQ(second.Requests()[0].kind, "CONNECT");
}

}  // namespace
