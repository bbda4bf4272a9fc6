/*
 * Drives the palette's timer task by hand: a test writes preferences, puts picture boxes into a
 * document, loads the plug-in and then calls Tick with made-up tick counts, so that periods of
 * seconds pass without waiting. The peer server moves on when a test calls Step; one test runs it
 * as a second process instead. What the task did is read from the job status of a box, the host's
 * import counts, the alerts, the log and the requests the server recorded. The preferences must be
 * written before Load, and a box must be sent before an update can find anything for it.
 */
#include "tests/e2e/SessionFixture.h"

#include "jobs/CV_UndoDataAccessor.h"

#include <chrono>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace session {
namespace {

// Turns the time-out in seconds into ticks: 1 second is 60 ticks, 3 seconds are 180.
constexpr uint32_t kTicksPerSecond = 60;

class TaskSession : public SessionTest {
protected:
    // Preferences with automatic update and adding as given, a time-out of
    // one second, the palette showing.
    peer::Server& Start(bool update, bool add)
    {
        peer::Server& server = Server("pxs");
        CorvenPrefsData p = PrefsFor(server, Folder("out"));
        p.SetUpdateBoxesAutomatically(update);
        p.SetAutoAddImages(add);
        p.SetUpdateTimeOut(1);
        WritePrefs(p);
        return server;
    }
    // Leaves the box in processing; it becomes done only when a later update runs after the
    // server's steps.
    void Send(XTItemID box)
    {
        Add(box);
        // A failed ASSERT leaves this helper only, so the calling test goes on with its next line.
        ASSERT_EQ(host().ChooseMenuItem(kSend), 1);
        ASSERT_EQ(Status(box), kJobProcessing);
    }
    // A hidden palette counts as 0 rows, the same as an empty list; a test that must tell them
    // apart asks for Palette() itself.
    static size_t Rows() { return host().Palette() ? host().Palette()->Item(kPaletteList).rows.size() : 0; }
};

TEST_F(TaskSession, TheAutomaticUpdateRunsQuietlyOnThePaletteTimer)
{
    peer::Server& server = Start(true, false);
    XTItemID a = PictureBox("a.tif");
    XTItemID b = PictureBox("b.tif");
    ASSERT_EQ(Load(), 0);
    Send(a);
    Send(b);
    // The ticks below are offsets from this start, since the period depends on the difference
    // between two ticks.
    const uint32_t t0 = 5000;
    ASSERT_EQ(Tick(t0), 1);  // the first call tries at once: no receipts yet
    EXPECT_EQ(Status(a), kJobProcessing);
    // Both steps come before the next tick, so when the boxes are still in processing at 5060 the
    // period is the reason, not the server.
    server.Step();
    server.Step();
    Tick(t0 + kTicksPerSecond);  // not more than the time-out since the last try
    EXPECT_EQ(Status(a), kJobProcessing);
    // The comparison is strict: at 5060 exactly 60 ticks have passed since the try at 5000 and
    // nothing happens; at 5061 it is 61 and both boxes are updated in one run.
    Tick(t0 + kTicksPerSecond + 1);
    EXPECT_EQ(Status(a), kJobDone);
    EXPECT_EQ(Status(b), kJobDone);
    EXPECT_EQ(host().Imports(a), 1);
    EXPECT_EQ(host().Imports(b), 1);
    EXPECT_TRUE(ShownAlerts().empty());
    EXPECT_TRUE(server.Violations().empty());

    // A server gone meanwhile is logged, not shown.
    XTItemID c = PictureBox("c.tif");
    Send(c);
    std::filesystem::remove_all(server.DataPath() + "/service");
    // Tick 5180 is 119 after the last successful update at 5061, so an attempt is due and runs
    // into the missing folder.
    Tick(t0 + 3 * kTicksPerSecond);
    EXPECT_TRUE(ShownAlerts().empty());
    ASSERT_FALSE(Log().empty());
    EXPECT_EQ(Log().back(), "The image server cannot be reached.");
    EXPECT_EQ(Status(c), kJobProcessing);

    // Back again: the next attempt updates.
    std::filesystem::create_directories(server.DataPath() + "/service/pxs2");
    server.Step();
    server.Step();
    // Tick 5242 is 62 after the failed attempt at 5180, which is enough even if a failure starts a
    // new period.
    Tick(t0 + 4 * kTicksPerSecond + 2);
    EXPECT_EQ(Status(c), kJobDone);
    EXPECT_TRUE(ShownAlerts().empty());

    // The hidden palette has no timer: the task stops.
    XTItemID d = PictureBox("d.tif");
    Send(d);
    server.Step();
    server.Step();
    // The same menu item shows and hides the palette; as it was showing, this call hides it.
    ASSERT_EQ(host().ChooseMenuItem(kShowPalette), 1);
    EXPECT_EQ(host().Palette(), nullptr);
    // Tick 5600 is far past the period and the server has had its steps, so only the missing timer
    // keeps d in processing. Tick gives 0 here, where it gave 1 with the palette showing.
    EXPECT_EQ(Tick(t0 + 10 * kTicksPerSecond), 0);
    EXPECT_EQ(Status(d), kJobProcessing);
}

// With nothing in processing, or no document, the task asks no server and
// logs nothing, even with the server gone.
TEST_F(TaskSession, NothingInProcessingAsksNoServer)
{
    peer::Server& server = Start(true, false);
    XTItemID a = PictureBox("a.tif");
    ASSERT_EQ(Load(), 0);
    // Added but not sent: the box has a job that is ready, so there is no receipt to ask for.
    Add(a);
    std::filesystem::remove_all(server.DataPath() + "/service");
    uint32_t ticks = 100;
    // First the real document, then an id that stands for none. The ticks go on rising by 120
    // across both passes, so each call lies beyond the one-second period and the server is left
    // alone for want of work, not of time.
    for (XTDocID doc : {fDoc, XTDocID(-1)}) {
        host().SetCurrentDocument(doc);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Tick(ticks += 2 * kTicksPerSecond), 1);
    }
    EXPECT_TRUE(Log().empty());
    EXPECT_TRUE(ShownAlerts().empty());
    EXPECT_TRUE(Kinds(server).empty());
    EXPECT_EQ(Status(a), kJobReady);
}

TEST_F(TaskSession, TheTimeOutTypedInThePreferencesSetsThePeriod)
{
    peer::Server& server = Start(false, false);
    XTItemID a = PictureBox("a.tif");
    ASSERT_EQ(Load(), 0);
    // The callback fills in the dialog, and its true closes it with OK. The new period must reach
    // the task of the loaded plug-in, without a new Load.
    Preferences([&](cxhost::DialogState& d) {
        Check(d, kPrefsAutoUpdate, true);
        host().TypeText(d.id, kPrefsTimeOut, "3");
        return true;
    });
    Send(a);
    Tick(1000);
    server.Step();
    server.Step();
    // The try at 1000 starts the period. At 1180 exactly 180 ticks have passed, which is not yet
    // more than three seconds; the one second written by Start would have let the update through
    // here. At 1181 it is due.
    Tick(1000 + 3 * kTicksPerSecond);
    EXPECT_EQ(Status(a), kJobProcessing);
    Tick(1000 + 3 * kTicksPerSecond + 1);
    EXPECT_EQ(Status(a), kJobDone);
    // The preferences are read back after the unload, so what is checked is the file the plug-in
    // leaves behind.
    host().UnloadPlugin();
    CorvenPrefsData saved;
    ASSERT_TRUE(ReadPrefs(saved));
    EXPECT_EQ(saved.GetUpdateTimeOut(), 3);
    EXPECT_TRUE(saved.GetUpdateBoxesAutomatically());
}

TEST_F(TaskSession, TheAutomaticUpdateWithTheServerAsASecondProcess)
{
    peer::Server& server = Start(true, false);
    XTItemID a = PictureBox("a.tif");
    XTItemID b = PictureBox("b.tif");
    ASSERT_EQ(Load(), 0);
    Add(a);
    Add(b);
    std::string volume = "Images=" + fImages;
    pid_t serving = fork();
    ASSERT_GE(serving, 0);
    // The child must leave through execl or _exit. If it returned, it would run the remaining
    // tests a second time, and a plain exit would flush output buffers copied from the parent.
    if (serving == 0) {
        if (!freopen("/dev/null", "w", stdout))
            _exit(126);
        execl(CX_PEER_PROGRAM, CX_PEER_PROGRAM, "serve", server.Folder().c_str(), "--volume", volume.c_str(),
              "--interval", "5", "--exit-after", "2", "--timeout", "30", static_cast<char*>(nullptr));
        // Reached only when execl fails; 127 tells this from the 126 of a failed redirection.
        _exit(127);
    }
    ASSERT_EQ(host().ChooseMenuItem(kSend), 1);
    uint32_t ticks = 100;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Real time limits the loop to 20 seconds, while the ticks jump by 61 a round. Each Tick is
    // therefore due for an attempt, and the short sleep gives the other process time to work.
    while ((Status(a) != kJobDone || Status(b) != kJobDone) && std::chrono::steady_clock::now() < end) {
        ticks += kTicksPerSecond + 1;
        Tick(ticks);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(Status(a), kJobDone);
    EXPECT_EQ(Status(b), kJobDone);
    EXPECT_EQ(host().Imports(a), 1);
    EXPECT_EQ(host().Imports(b), 1);
    EXPECT_TRUE(ShownAlerts().empty());
    int status = 0;
    // With WNOHANG a result of 0 means that the child still runs. It gets one more second to end
    // by itself, then SIGTERM; the last waitpid blocks, so that no child outlives the test.
    if (waitpid(serving, &status, WNOHANG) == 0) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (waitpid(serving, &status, WNOHANG) == 0) {
            kill(serving, SIGTERM);
            waitpid(serving, &status, 0);
        }
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(TaskSession, AnImportedPictureIsAddedWhenTheImportEnds)
{
    peer::Server& server = Start(false, false);
    // An empty box, unlike those from PictureBox, so there is no picture before the import.
    XTItemID box = host().AddItem(fDoc, 1, cxhost::kPictureBox);
    ASSERT_EQ(Load(), 0);
    // The user turns automatic adding on in the preferences.
    Preferences([&](cxhost::DialogState& d) {
        Check(d, kPrefsAutoAdd, true);
        return true;
    });
    host().SetCurrentBox(box);
    Tick(10);
    EXPECT_EQ(host().ChooseCommand(109), 0);  // the host's picture import
    std::string path = fImages + "/new.tif";
    ASSERT_TRUE(peer::WriteTiff(path, 30, 30, 72));
    host().PlacePicture(box, path, XTFixedRect{0, 0, cxhost::Fix(30), cxhost::Fix(30)});
    // The picture is in the box already, but two ticks must not add it: the task waits for the
    // message that the import has ended.
    Tick(20);
    Tick(30);
    EXPECT_FALSE(HasRecord(box));
    EXPECT_EQ(Rows(), 0u);
    host().SendDialogMessage(host().Palette()->id, kXTDlgImportDone);
    Tick(40);
    EXPECT_EQ(Status(box), kJobReady);
    EXPECT_EQ(Rows(), 1u);
    // The added row is also the selected one.
    EXPECT_EQ(host().Palette()->Item(kPaletteList).SelectedRows(), std::vector<int32_t>{0});
    // Added once: the next ticks leave it as it is.
    Tick(50);
    EXPECT_EQ(Rows(), 1u);
    ASSERT_EQ(host().ChooseMenuItem(kSend), 1);
    EXPECT_EQ(Kinds(server), (Strings{"CONNECT", "PROCESS"}));
    EXPECT_TRUE(ShownAlerts().empty());
}

// With automatic adding on, an import cancelled on a processed picture
// leaves its job, tracking number and undo record as they were; a picture
// really imported is added anew.
TEST_F(TaskSession, ACancelledImportLeavesAProcessedPictureAsItIs)
{
    peer::Server& server = Start(false, true);
    XTItemID box = PictureBox("a.tif");
    ASSERT_EQ(Load(), 0);
    Send(box);
    server.Step();
    server.Step();
    ASSERT_EQ(host().ChooseMenuItem(kUpdate), 1);
    ASSERT_EQ(Status(box), kJobDone);
    const auto record = host().Slug(box, kJobRecordSlug);
    const auto undo = host().Slug(box, kUndoRecordSlug);
    // Both must exist here, because two absent records would compare equal further down and prove
    // nothing.
    ASSERT_TRUE(record && undo);

    host().SetCurrentBox(box);
    EXPECT_EQ(host().ChooseCommand(109), 0);  // the host's picture import, cancelled
    // The end message comes after a cancelled import too, with no picture placed before it, so the
    // message alone must not count as a new picture.
    host().SendDialogMessage(host().Palette()->id, kXTDlgImportDone);
    Tick(10);
    Tick(20);
    EXPECT_EQ(Status(box), kJobDone);
    EXPECT_EQ(host().Slug(box, kJobRecordSlug), record);
    EXPECT_EQ(host().Slug(box, kUndoRecordSlug), undo);
    // The list still holds only the first sending: the cancelled import caused no new request.
    EXPECT_EQ(Kinds(server), (Strings{"CONNECT", "PROCESS"}));

    EXPECT_EQ(host().ChooseCommand(109), 0);
    const std::string path = fImages + "/new.tif";
    ASSERT_TRUE(peer::WriteTiff(path, 30, 30, 72));
    // The same command and message as before, but with a picture placed between them; now one tick
    // turns the finished job into a ready one.
    host().PlacePicture(box, path, XTFixedRect{0, 0, cxhost::Fix(30), cxhost::Fix(30)});
    host().SendDialogMessage(host().Palette()->id, kXTDlgImportDone);
    Tick(30);
    EXPECT_EQ(Status(box), kJobReady);
    EXPECT_TRUE(ShownAlerts().empty());
}

// No palette receives the end of an import made while it is hidden: the
// palette shown afterwards runs its task all the same.
TEST_F(TaskSession, AnImportWhileThePaletteIsHiddenDoesNotStopTheTask)
{
    peer::Server& server = Server("pxs");
    CorvenPrefsData p = PrefsFor(server, Folder("out"), false);
    p.SetUpdateBoxesAutomatically(true);
    p.SetUpdateTimeOut(1);
    WritePrefs(p);
    XTItemID imported = PictureBox("a.tif");
    XTItemID sent = PictureBox("b.tif");
    ASSERT_EQ(Load(), 0);
    host().SetCurrentBox(imported);
    // The import begins with the palette hidden, and its end message is never sent in this test.
    EXPECT_EQ(host().ChooseCommand(109), 0);
    ASSERT_EQ(host().ChooseMenuItem(kShowPalette), 1);
    Send(sent);
    server.Step();
    server.Step();
    // The first tick after showing the palette must update at once; a task still waiting for the
    // import to end would leave the box in processing.
    Tick(100);
    EXPECT_EQ(Status(sent), kJobDone);
}

TEST_F(TaskSession, WithThePaletteHiddenOnlyShowingItAndThePreferencesWork)
{
    peer::Server& server = Server("pxs");
    WritePrefs(PrefsFor(server, Folder("out"), false));
    XTItemID box = PictureBox("a.tif");
    ASSERT_EQ(Load(), 0);
    host().SetCurrentBox(box);
    host().UpdateMenus();
    const auto& items = host().PluginMenu()->items;
    // Menu items are numbered from 1 and the vector from 0, hence the - 1 here and the + 1 in the
    // message.
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].enabled, i == kShowPalette - 1) << i + 1;
    // A disabled item gives -1, where an enabled one gives 1.
    EXPECT_EQ(host().ChooseMenuItem(kPreferences), -1);

    struct Key {
        uint8_t key;
        uint16_t modifiers;
    } jobKeys[] = {
        {kF2, cmdKey},              // add the selection
        {kF2, cmdKey | optionKey},  // add the document's pictures
        {kF1, cmdKey},              // send
        {kF1, cmdKey | shiftKey},   // update
        {kF3, cmdKey},              // edit
    };
    for (const Key& k : jobKeys) {
        // An answer stands ready in case a key does raise an alert, and is cleared after each key
        // so that it cannot serve a later one.
        QueueAlertAnswer(kAlertDefaultButton);
        host().PressKey(k.key, k.modifiers);
        ClearAlertAnswers();
    }
    EXPECT_FALSE(HasRecord(box));
    EXPECT_TRUE(Kinds(server).empty());
    EXPECT_TRUE(ShownAlerts().empty());
    EXPECT_TRUE(host().ModalRuns().empty());

    // The preferences key opens the dialog; OK keeps the palette hidden.
    Preferences([&](cxhost::DialogState& d) {
        host().TypeText(d.id, kPrefsResolution, "300");
        return true;
    });
    EXPECT_EQ(host().Palette(), nullptr);

    // The palette's key shows it, and then the job keys work.
    EXPECT_TRUE(host().PressKey(kF4, cmdKey));
    ASSERT_NE(host().Palette(), nullptr);
    Add(box);
    EXPECT_EQ(Rows(), 1u);
    host().UnloadPlugin();
    CorvenPrefsData saved;
    ASSERT_TRUE(ReadPrefs(saved));
    EXPECT_EQ(saved.GetOutputResolution(), 300);
    // The file began with the palette hidden; showing it by key is what gets saved.
    EXPECT_TRUE(saved.GetPaletteVisible());
}

}  // namespace
}  // namespace session
