#include "ShellFixture.h"

#include "prefs/CV_DialogDataController.h"

#include <functional>

namespace {

using Rows = std::vector<int32_t>;

constexpr int16_t kPrefsAutoAddItem = 26;

class PeriodicTask : public PaletteShellTest {
protected:
    // Loads with the palette open and its timer running.
    void LoadWithPalette()
    {
        ASSERT_EQ(Load(), 0);
        cxhost::DialogState* p = host().Palette();
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->timer, 0);
        EXPECT_EQ(p->timerPeriod, 500);
    }
    cxhost::DialogItem& List() { return host().Palette()->Item(5); }
    int Redraws() { return List().redraws; }
    // One timer message at a given tick count.
    void Tick(uint32_t ticks)
    {
        HoldTickCount(ticks);
        ASSERT_EQ(host().FirePaletteTimer(), 1);
    }
    void Send(XTItemID box)
    {
        host().SetCurrentBox(box);
        ASSERT_TRUE(host().PressKey(kF2, cmdKey));
        ASSERT_EQ(host().ChooseCommand(Command(8)), 1);
        ASSERT_EQ(Status(box), kJobProcessing);
    }
    // In the preferences dialog: automatic adding on, in the model and in
    // its check box, whichever the dialog takes.
    static void SetAutoAdd(XTDialogID id, bool on)
    {
        auto* c = reinterpret_cast<CV_DialogDataController<CorvenPrefsData>*>(host().Dialog(id)->user);
        c->GetModel().SetAutoAddImages(on);
        c->SetStatus(1);
        host().SetCheckBox(id, kPrefsAutoAddItem, on ? 1 : 0);
    }
    void AutoPrefs(bool update, bool add, int16_t timeOut = 5)
    {
        CorvenPrefsData p = fPrefs;
        p.SetUpdateBoxesAutomatically(update);
        p.SetAutoAddImages(add);
        p.SetUpdateTimeOut(timeOut);
        WritePrefs(p);
    }
    // Unloads, then a new server, output folder and document.
    void StartOver()
    {
        host().UnloadPlugin();
        fServer.reset();
        std::filesystem::remove_all(fHome + "/server");
        std::filesystem::remove_all(fImages + "/out");
        std::filesystem::create_directories(fImages + "/out");
        host().Reset();
        fDoc = host().NewDocument();
        host().AddSpread(fDoc);
        host().SetCurrentDocument(fDoc);
    }
    // What the host's picture import leaves in a box: a new picture file.
    void Reimport(XTItemID box, const std::string& name)
    {
        std::string path = fImages + "/" + name;
        ASSERT_TRUE(peer::WriteTiff(path, 30, 30, 72));
        host().PlacePicture(box, path, XTFixedRect{0, 0, cxhost::Fix(30), cxhost::Fix(30)});
    }
};

TEST_F(PeriodicTask, TheAutomaticUpdateKeepsItsPeriodAcrossTheWrap)
{
    for (uint32_t start : {1000u, 0xFFFFFF00u}) {
        InstallServer();
        AutoPrefs(true, false);
        XTItemID box = PictureBox("a.tif");
        LoadWithPalette();
        Send(box);
        Tick(start);  // the first call tries at once: no receipt yet
        EXPECT_EQ(Status(box), kJobProcessing);
        fServer->Step();
        fServer->Step();
        Tick(start + 300);  // not more than 300 ticks since the last try
        EXPECT_EQ(Status(box), kJobProcessing);
        Tick(start + 301);
        EXPECT_EQ(Status(box), kJobDone) << std::hex << start;
        EXPECT_TRUE(ShownAlerts().empty());
        StartOver();
    }
}

TEST_F(PeriodicTask, AQuietUpdateLogsAnUnreachableServerWithoutAlert)
{
    InstallServer();
    AutoPrefs(true, false);
    XTItemID box = PictureBox("a.tif");
    LoadWithPalette();
    Send(box);
    std::filesystem::remove_all(fServer->DataPath() + "/service");
    Tick(1000);
    EXPECT_TRUE(ShownAlerts().empty());
    const auto& log = host().Palette()->Item(6).rows;
    ASSERT_FALSE(log.empty());
    ASSERT_FALSE(log.back().content.empty());
    EXPECT_EQ(log.back().content.back().text, "The image server cannot be reached.");
    EXPECT_EQ(Status(box), kJobProcessing);
}

TEST_F(PeriodicTask, AnImportedPictureIsAddedOnceItIsThere)
{
    InstallServer();
    AutoPrefs(false, true);
    XTItemID box = host().AddItem(fDoc, 1, cxhost::kPictureBox);
    LoadWithPalette();
    host().SetCurrentBox(box);
    EXPECT_EQ(host().ChooseCommand(109), 0);
    // The import runs: the task waits for the host's message.
    std::string path = fImages + "/new.tif";
    ASSERT_TRUE(peer::WriteTiff(path, 30, 30, 72));
    Tick(10);
    EXPECT_FALSE(HasRecord(box));
    host().SendDialogMessage(host().Palette()->id, kXTDlgImportDone);
    Tick(20);  // no picture yet: tried again later
    EXPECT_FALSE(HasRecord(box));
    host().PlacePicture(box, path, XTFixedRect{0, 0, cxhost::Fix(30), cxhost::Fix(30)});
    Tick(30);
    EXPECT_EQ(Status(box), kJobReady);
    EXPECT_EQ(List().SelectedRows(), Rows{0});
}

TEST_F(PeriodicTask, AnImportWaitsUntilAutomaticAddingIsTurnedOn)
{
    InstallServer();
    AutoPrefs(false, false);
    XTItemID imported = PictureBox("a.tif");
    XTItemID other = PictureBox("b.tif");
    LoadWithPalette();
    host().SetCurrentBox(imported);
    host().ChooseCommand(109);
    Reimport(imported, "a2.tif");
    host().SendDialogMessage(host().Palette()->id, kXTDlgImportDone);
    Tick(10);
    EXPECT_FALSE(HasRecord(imported));

    host().SetCurrentBox(other);
    host().QueueModalScript([&](XTDialogID id) {
        SetAutoAdd(id, true);
        return true;
    });
    ASSERT_EQ(host().ChooseCommand(Command(13)), 1);
    Tick(20);
    EXPECT_EQ(Status(imported), kJobReady);
    EXPECT_FALSE(HasRecord(other));
}

TEST_F(PeriodicTask, TheSelectionFollowsTheCurrentBoxAndGroup)
{
    InstallServer();
    AutoPrefs(false, false);
    XTItemID a = PictureBox("a.tif");
    XTItemID group = host().AddItem(fDoc, 1, cxhost::kGroupItem);
    std::string path = fImages + "/m.tif";
    ASSERT_TRUE(peer::WriteTiff(path, 20, 20, 72));
    XTItemID m1 = host().AddMember(group, cxhost::kPictureBox);
    host().PlacePicture(m1, path, XTFixedRect{0, 0, cxhost::Fix(20), cxhost::Fix(20)});
    LoadWithPalette();
    QueueAlertAnswer(kAlertDefaultButton);
    ASSERT_EQ(host().ChooseCommand(Command(5)), 1);  // every picture: rows a, m1
    ASSERT_EQ(List().rows.size(), 2u);

    host().SetCurrentBox(a);
    Tick(10);
    EXPECT_EQ(List().SelectedRows(), Rows{0});
    host().SetCurrentBox(group);
    Tick(20);
    EXPECT_EQ(List().SelectedRows(), Rows{1});

    // The group's size is noted at the next call; then, with the same group
    // current, a row the user picks stays selected.
    Tick(30);
    host().SelectRows(host().Palette()->id, 5, {0});
    Tick(35);
    EXPECT_EQ(List().SelectedRows(), Rows{0});
    // A member more in the current group moves the selection again.
    host().AddMember(group, cxhost::kTextBox);
    Tick(40);
    EXPECT_EQ(List().SelectedRows(), Rows{1});

    // Another document only rebuilds the list.
    XTDocID other = host().NewDocument();
    host().AddSpread(other);
    host().SelectRows(host().Palette()->id, 5, {});
    host().SetCurrentDocument(other);
    int redraws = Redraws();
    Tick(50);
    EXPECT_GT(Redraws(), redraws);
    EXPECT_TRUE(List().rows.empty());
}

TEST_F(PeriodicTask, PictureBoxesDeletedOrCopiedAndHostCommandsRebuildTheList)
{
    InstallServer();
    AutoPrefs(false, false);
    XTItemID picture = PictureBox("a.tif");
    XTItemID text = host().AddItem(fDoc, 1, cxhost::kTextBox);
    // A group holding a picture one level down, and one of text only.
    XTItemID group = host().AddItem(fDoc, 1, cxhost::kGroupItem);
    host().AddMember(group, cxhost::kTextBox);
    XTItemID inner = host().AddMember(group, cxhost::kGroupItem);
    XTItemID member = host().AddMember(inner, cxhost::kPictureBox);
    std::string path = fImages + "/m.tif";
    ASSERT_TRUE(peer::WriteTiff(path, 20, 20, 72));
    host().PlacePicture(member, path, XTFixedRect{0, 0, cxhost::Fix(20), cxhost::Fix(20)});
    XTItemID texts = host().AddItem(fDoc, 1, cxhost::kGroupItem);
    host().AddMember(texts, cxhost::kTextBox);
    LoadWithPalette();
    Tick(10);  // the first call sees the document
    struct Case {
        std::function<void()> event;
        bool rebuilt;
    } cases[] = {
        {[&] { host().DeleteItem(text); }, false},   {[&] { host().CopyItem(text); }, false},
        {[&] { host().DeleteItem(picture); }, true}, {[&] { host().CopyItem(picture); }, true},
        {[&] { host().DeleteItem(group); }, true},   {[&] { host().CopyItem(group); }, true},
        {[&] { host().DeleteItem(texts); }, false},  {[&] { host().CopyItem(texts); }, false},
        {[&] { host().ChooseCommand(203); }, false}, {[&] { host().ChooseCommand(204); }, true},
        {[&] { host().ChooseCommand(208); }, true},  {[&] { host().ChooseCommand(209); }, false},
    };
    uint32_t t = 20;
    for (size_t i = 0; i < std::size(cases); ++i) {
        int before = Redraws();
        cases[i].event();
        Tick(t += 10);
        EXPECT_EQ(Redraws() > before, cases[i].rebuilt) << i;
    }
}

}  // namespace

namespace {

TEST_F(PeriodicTask, TheTaskWaitsForTheEndOfThePictureImport)
{
    InstallServer();
    AutoPrefs(false, true);
    XTItemID box = PictureBox("a.tif");
    LoadWithPalette();
    host().SetCurrentBox(box);
    ASSERT_EQ(host().ChooseCommand(109), 0);
    // The box has a picture already, yet nothing runs while the import does.
    Reimport(box, "b.tif");
    int redraws = Redraws();
    Tick(10);
    Tick(20);
    EXPECT_FALSE(HasRecord(box));
    EXPECT_EQ(Redraws(), redraws);
    host().SendDialogMessage(host().Palette()->id, kXTDlgImportDone);
    Tick(30);
    EXPECT_EQ(Status(box), kJobReady);
    EXPECT_GT(Redraws(), redraws);
}

}  // namespace

namespace {

// Only an import that changed the box's picture adds it again: a cancelled
// one leaves the job of a processed picture as it was.
TEST_F(PeriodicTask, AnImportAddsTheBoxOnlyWhenItsPictureChanged)
{
    const XTFixedRect size{0, 0, cxhost::Fix(30), cxhost::Fix(30)};
    struct Case {
        const char* what;
        std::function<void(XTItemID)> import;
        bool added;
    } cases[] = {
        {"cancelled", [](XTItemID) {}, false},
        {"the same file again", [&](XTItemID box) { host().PlacePicture(box, host().Picture(box)->posixPath, size); },
         false},
        {"another file", [this](XTItemID box) { Reimport(box, "other.tif"); }, true},
        {"the same file changed",
         [](XTItemID box) { ASSERT_TRUE(peer::WriteTiff(host().Picture(box)->posixPath, 50, 20, 72)); }, true},
    };
    uint32_t t = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallServer();
        AutoPrefs(false, true);
        XTItemID box = PictureBox(std::string(c.what) + ".tif");
        LoadWithPalette();
        host().SetCurrentBox(box);
        ASSERT_TRUE(host().PressKey(kF2, cmdKey));
        SetStatus(box, kJobDone);
        ASSERT_EQ(host().ChooseCommand(109), 0);
        c.import(box);
        host().SendDialogMessage(host().Palette()->id, kXTDlgImportDone);
        Tick(t += 10);
        Tick(t += 10);
        EXPECT_EQ(Status(box), c.added ? kJobReady : kJobDone);
        StartOver();
    }
}

// A time-out outside what the preferences dialog accepts runs the update at
// the nearest period it accepts.
TEST_F(PeriodicTask, AnOddTimeOutIsBroughtIntoTheDialogsRange)
{
    struct Case {
        int16_t stored;
        uint32_t period;  // ticks
    } cases[] = {{0, 60}, {-5, 60}, {-32768, 60}, {31, 1800}, {32767, 1800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        InstallServer();
        AutoPrefs(true, false, c.stored);
        XTItemID box = PictureBox("a.tif");
        LoadWithPalette();
        Send(box);
        const uint32_t start = 10000;  // more than any period since the start
        Tick(start);                   // the first call tries: no receipt yet
        fServer->Step();
        fServer->Step();
        Tick(start + 1);
        Tick(start + c.period);
        EXPECT_EQ(Status(box), kJobProcessing);
        Tick(start + c.period + 1);
        EXPECT_EQ(Status(box), kJobDone);
        StartOver();
    }
}

}  // namespace
