#include "tests/ui/PaletteFixture.h"

#include "foundation/UStream.h"
#include "platform/os/TextEncoding.h"
#include "prefs/CorvenPrefFileList.h"
#include "prefs/CorvenPrefsFile.h"
#include "tests/peer/PeerConfig.h"
#include "tests/peer/PeerServer.h"
#include "tests/prefs/RefusedWrites.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

using cxhost::DialogItem;
using cxhost::DialogState;

namespace {

// Adds test servers and the dialog's controller to the palette's host and home folder. Both
// members are freed with the fixture object, which GoogleTest destroys after TearDown, so a
// controller returned by Run can be read to the end of the test.
class PreferencesDialog : public PaletteFixture {
protected:
    // A server with the profiles News (gray 5, RGB 6, CMYK 2) and Glossy.
    std::string InstallServer(const std::string& folder, std::vector<std::string> profiles = {"News", "Glossy"})
    {
        auto server = std::make_unique<peer::Server>(Dir(folder));
        peer::InstallOptions o;
        o.profiles = profiles;
        server->Install(o);
        // The News file is written whatever the profiles argument holds. With {"Matte"} the dialog
        // still lists Matte alone, so the file by itself adds no row.
        File(folder + "/Data/profiles/News", peer::Profile({260, {1, 4, 5}, 1}, {259, {5, 6, 2}, {}}));
        // The path is fetched before the move, which leaves server null.
        std::string program = server->ProgramPath();
        fServers.push_back(std::move(server));
        return program;
    }
    static UServerAddress Address(const std::string& program)
    {
        UFileSpec spec;
        EXPECT_EQ(spec.SetFullPath(program.c_str()), 0);
        UServerAddress a;
        a.SetFileSpec(&spec);
        return a;
    }
    // Set-up forgets the preferences folder, so a record must be constructed before GetPrefsFolder
    // can be asked. Tests call this before they write sets of their own into the folder.
    std::string PrefsFolder()
    {
        CorvenPrefsData locates;  // the first record finds the folder
        char folder[512];
        EXPECT_EQ(CorvenPrefsData::GetPrefsFolder().GetFullPath(folder, sizeof folder, 2), 0);
        return folder;
    }
    // Runs the dialog on a copy of prefs; the controller afterwards.
    CV_DialogDataController<CorvenPrefsData>& Run(const CorvenPrefsData& prefs,
                                                  std::function<bool(DialogState&)> script)
    {
        // Every run gets a fresh controller, which ends the life of the one before it. A reference
        // returned by an earlier Run dangles after the next call, so read it first.
        fController = std::make_unique<CV_DialogDataController<CorvenPrefsData>>();
        fController->SetModel(prefs);
        // The script is queued before runModal because the dialog is over when that call returns.
        // The lambda holds script by reference, which is sound as long as it runs inside this
        // call.
        host().QueueModalScript([&](XTDialogID id) { return script(*host().Dialog(id)); });
        EXPECT_EQ(XTHost().dialogs->runModal(xtPreferencesWAPCBcode, fController.get()), 0);
        return *fController;
    }
    // Dividers come out as "---" rather than being skipped, so a position in the result equals the
    // row number that SelectRows and SelectedRows use.
    static std::vector<std::string> RowTexts(const DialogItem& item)
    {
        std::vector<std::string> out;
        for (const auto& r : item.rows)
            out.push_back(r.divider ? "---" : r.text);
        return out;
    }
    // How many bytes of a path fit a width in the current text settings.
    static size_t Fit(int width) { return size_t(width / std::max(1, CurrentTextSettings().size * 2 / 3)); }
    // Expects 1 from the host, the result of a click the dialog has handled. Item 26 gives 0,
    // which is why its check calls ItemHit directly.
    void Hit(DialogState& d, int16_t item) { EXPECT_EQ(host().ItemHit(d.id, item, 1), 1) << item; }

    std::vector<std::unique_ptr<peer::Server>> fServers;
    std::unique_ptr<CV_DialogDataController<CorvenPrefsData>> fController;
};

}  // namespace

TEST_F(PreferencesDialog, ShowsTheRecord)
{
    CorvenPrefsData prefs;
    prefs.SetServerAddress(Address(InstallServer("srv")));
    prefs.SetDefaultProfileName(UString("News"));
    prefs.SetOutputResolution(300);
    prefs.SetReplaceSrcImg(true);
    prefs.SetoverWriteOut(false);
    prefs.SetDeleteSrcImg(true);
    prefs.SetUpdateTimeOut(12);
    prefs.SetAcceptOPI(false);
    prefs.GetLowResXtension() = "lr";
    auto& c = Run(prefs, [&](DialogState& d) {
        EXPECT_EQ(d.resourceID, 20100);
        EXPECT_EQ(d.Item(3).title, Localized(1270));
        EXPECT_EQ(d.Item(11).text, Localized(1010));
        // Numeric bounds are held multiplied by 65536, so these two stand for 36 and 1000.
        EXPECT_EQ(d.Item(18).minimum, 36 * 65536);
        EXPECT_EQ(d.Item(18).maximum, 1000 * 65536);
        EXPECT_EQ(d.Item(9).declared, (std::vector<int64_t>{35, 0}));
        // Fit divides the width by two thirds of the text size in whole numbers: at size 9 a
        // character counts as 6, so a width of 360 keeps 60 bytes of the path.
        EXPECT_EQ(d.Item(13).text, Path("srv/PXS").substr(0, Fit(360)));
        EXPECT_EQ(d.Item(18).text, "300");
        EXPECT_EQ(d.Item(30).text, "12");
        EXPECT_EQ(RowTexts(d.Item(15)), (std::vector<std::string>{Localized(590), "---", "News", "Glossy"}));
        // Row 0 is the localized entry and row 1 the divider, so News, the first profile, is row
        // 2.
        EXPECT_EQ(d.Item(15).SelectedRows(), std::vector<int32_t>{2});
        // The summary comes from the News file, whose gray code 5 reads as text 203. Only the
        // start of the gray line is compared.
        EXPECT_EQ(d.Item(16).text.find("-" + Localized(420) + ": " + Localized(203) + ", "), 0u) << d.Item(16).text;
        // The record names no destination folder, and the item shows this placeholder instead of a
        // path.
        EXPECT_EQ(d.Item(21).text, "????");
        EXPECT_EQ(d.Item(22).value, 1);
        // Replacing is on in the record, so both dependent boxes are disabled. Item 24 still shows
        // the stored 1; opening the dialog does not alter it.
        EXPECT_EQ(d.Item(23).state, kXTItemDisabled);
        EXPECT_EQ(d.Item(24).value, 1);
        EXPECT_EQ(d.Item(24).state, kXTItemDisabled);
        EXPECT_EQ(d.Item(39).text, "lr");
        for (int16_t item = 36; item <= 40; ++item)
            EXPECT_EQ(d.Item(item).state, kXTItemDisabled) << item;
        // Checking OPI enables its group; replacing off frees the two boxes.
        host().SetCheckBox(d.id, 35, 1);
        // SetCheckBox changes only the value. The hit is what makes the dialog react and update
        // the items that depend on the box.
        Hit(d, 35);
        EXPECT_EQ(d.Item(37).state, kXTItemEnabled);
        host().SetCheckBox(d.id, 22, 0);
        Hit(d, 22);
        EXPECT_EQ(d.Item(23).state, kXTItemEnabled);
        EXPECT_EQ(d.Item(24).value, 1);
        host().SetCheckBox(d.id, 22, 1);
        Hit(d, 22);
        // Turning replacement on by a click also sets the dependent boxes: 23 becomes checked and
        // 24 cleared. That differs from opening with replacement already on, where 24 kept its 1.
        EXPECT_EQ(d.Item(23).value, 1);
        EXPECT_EQ(d.Item(24).value, 0);
        EXPECT_EQ(d.Item(24).state, kXTItemDisabled);
        EXPECT_EQ(host().ItemHit(d.id, 26, 1), 0);  // stored at OK only
        return false;
    });
    EXPECT_EQ(c.GetStatus(), 0);
    // The server's two names were added to the record when the dialog opened, so they are there
    // even though it was cancelled.
    EXPECT_EQ(c.GetModel().GetProfileNames().size(), 2u);
}

TEST_F(PreferencesDialog, OKStoresTheItems)
{
    CorvenPrefsData prefs;
    prefs.SetResampMin(5);
    prefs.SetResampMax(200);
    auto& c = Run(prefs, [&](DialogState& d) {
        host().TypeText(d.id, 18, "600");
        // A fraction is dropped, not rounded: 12.7 is stored as 12.
        host().TypeText(d.id, 30, "12.7");
        // A refused entry leaves the record's own value in place. The 11 typed here and the abc
        // below end as the 5 and 200 set above, while the valid items are still stored.
        host().TypeText(d.id, 32, "11");   // out of its bounds
        host().TypeText(d.id, 34, "abc");  // no number
        host().TypeText(d.id, 39, "low");
        // The boxes are set without a hit, so this also shows that OK reads their values from the
        // items and needs no earlier click.
        for (int16_t item : {23, 26, 27, 28, 35, 42})
            host().SetCheckBox(d.id, item, 1);
        return true;
    });
    EXPECT_EQ(c.GetStatus(), 1);
    const CorvenPrefsData& m = c.GetModel();
    EXPECT_EQ(m.GetOutputResolution(), 600);
    EXPECT_EQ(m.GetUpdateTimeOut(), 12);
    EXPECT_EQ(m.GetResampMin(), 5);
    EXPECT_EQ(m.GetResampMax(), 200);
    EXPECT_TRUE(m.GetoverWriteOut());
    EXPECT_TRUE(m.GetAutoAddImages());
    EXPECT_TRUE(m.GetUpdateBoxesAutomatically());
    EXPECT_TRUE(m.GetResamplingControl());
    EXPECT_TRUE(m.GetAcceptOPI());
    EXPECT_TRUE(m.GetDisplayPrefsInImageOptions());
    // Item 22 was left alone, so its field stays off and shows that the boxes are not mixed up.
    EXPECT_FALSE(m.GetReplaceSrcImg());
    EXPECT_STREQ(c.GetModel().GetLowResXtension().GetBuffer(), "low");
}

TEST_F(PreferencesDialog, ChoosingTheServer)
{
    std::string first = InstallServer("one");
    std::string second = InstallServer("two", {"Matte"});
    std::string broken = Dir("broken") + "/PXS";
    // This is a lone file with the program's name, without the folders a real installation has
    // beside it. Choosing it must be refused.
    File("broken/PXS");
    CorvenPrefsData prefs;
    prefs.SetServerAddress(Address(first));
    prefs.SetDefaultProfileName(UString("Glossy"));
    auto& c = Run(prefs, [&](DialogState& d) {
        // Cancelled, or a server without its folders: nothing changes.
        QueueNavAnswer(Answer(kNavUserActionCancel, second));
        // The click opens the file dialog straight away, so the user's answer has to be queued
        // before it.
        Hit(d, 12);
        QueueNavAnswer(Answer(kNavUserActionChoose, broken));
        Hit(d, 12);
        EXPECT_EQ(fController->GetStatus(), 0);
        // Still the first server's list: the localized entry, the divider, News and Glossy.
        EXPECT_EQ(RowTexts(d.Item(15)).size(), 4u);

        QueueNavAnswer(Answer(kNavUserActionChoose, second));
        Hit(d, 12);
        EXPECT_EQ(fController->GetStatus(), 1);
        EXPECT_EQ(RowTexts(d.Item(15)), (std::vector<std::string>{Localized(590), "---", "Matte"}));
        // The second server has no Glossy. The selection falls back to row 0 and the default
        // profile name ends up empty, as checked after the run.
        EXPECT_EQ(d.Item(15).SelectedRows(), std::vector<int32_t>{0});
        // After a choice the path is cut to a width of 285, not to the 360 used when the dialog
        // opens. The low-resolution folder is cut to 285 after a choice too.
        EXPECT_EQ(d.Item(13).text, second.substr(0, Fit(285)));
        return false;
    });
    // The script returned false, yet the new server is in the record: the choice is written when
    // it is made, not at OK.
    EXPECT_EQ(PathOf(*c.GetModel().GetServerAddress().GetFileSpec()), second);
    EXPECT_STREQ(c.GetModel().GetDefaultProfileName().GetBuffer(), "");
    EXPECT_EQ(c.GetModel().GetlastProcessOptions(0), 1);  // not reset by a server choice
}

TEST_F(PreferencesDialog, ChoosingAProfileResetsTheLastUsedValues)
{
    CorvenPrefsData prefs;
    prefs.SetServerAddress(Address(InstallServer("srv")));
    UString old("old");
    // Old values are put in all three slots, so that a slot the reset missed would show up below.
    for (int i = 0; i < 3; ++i) {
        prefs.SetlastPrefix(old, i);
        prefs.SetlastProfile(old, i);
    }
    auto& c = Run(prefs, [&](DialogState& d) {
        std::string before = d.Item(16).text;
        // The divider can be selected but is no profile. Hitting it must leave both the status and
        // the summary as they were.
        host().SelectRows(d.id, 15, {1});  // the divider
        Hit(d, 15);
        EXPECT_EQ(fController->GetStatus(), 0);
        EXPECT_EQ(d.Item(16).text, before);
        host().SelectRows(d.id, 15, {2});
        Hit(d, 15);
        EXPECT_NE(d.Item(16).text, before);
        return true;
    });
    CorvenPrefsData& m = c.GetModel();
    EXPECT_STREQ(m.GetDefaultProfileName().GetBuffer(), "News");
    // The slots run gray, RGB, CMYK. The codes 5, 6 and 2 in the News file become the options 3,
    // 12 and 21, so the record numbers its options differently from the profile file.
    const int16_t expected[3] = {3, 12, 21};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m.GetlastProcessOptions(i), expected[i]) << i;
        EXPECT_STREQ(m.GetlastProfile(i).GetBuffer(), "News");
        // The prefix is emptied, while the profile slots take the chosen name.
        EXPECT_STREQ(m.GetlastPrefix(i).GetBuffer(), "");
    }
}

TEST_F(PreferencesDialog, ChoosingFolders)
{
    std::string dest = Dir("dest"), lowres = Dir("lowres");
    CorvenPrefsData prefs;
    prefs.SetimTraitDestRep(Spec(dest));
    auto& c = Run(prefs, [&](DialogState& d) {
        QueueNavAnswer(Answer(kNavUserActionCancel, lowres));
        Hit(d, 20);
        // The destination was in the record when the dialog opened, so it is cut to 360, and the
        // cancelled choice has not replaced it.
        EXPECT_EQ(d.Item(21).text, dest.substr(0, Fit(360)));
        EXPECT_EQ(fController->GetStatus(), 0);
        QueueNavAnswer(Answer(kNavUserActionChoose, lowres));
        Hit(d, 36);
        EXPECT_EQ(d.Item(37).text, lowres.substr(0, Fit(285)));
        return false;
    });
    EXPECT_EQ(c.GetStatus(), 0);
    EXPECT_EQ(PathOf(c.GetModel().GetimTraitDestRep()), dest);
    // The dialog was cancelled with status 0, but the chosen folder is in the record because a
    // folder choice is written at once.
    EXPECT_EQ(PathOf(c.GetModel().GetOPI_LowResFolder()), lowres);
}

TEST_F(PreferencesDialog, SavingAndLoadingSets)
{
    std::string folder = PrefsFolder();
    CorvenPrefsData prefs;
    prefs.SetOutputResolution(150);
    auto& c = Run(prefs, [&](DialogState& d) {
        // The record holds 150 and only the item holds 400. The saved file has 400 in it, so
        // saving collects the items first, without waiting for OK.
        host().TypeText(d.id, 18, "400");
        QueueNavAnswer(Answer(kNavUserActionSaveAs, folder, "Set.cvp"));
        Hit(d, 3);
        EXPECT_EQ(AskedNavDialogs().back().proposedName, Localized(1290) + ".cvp");
        EXPECT_EQ(AskedNavDialogs().back().location, folder);
        // Saving a set marks the controller with status 1 while the dialog is still open.
        EXPECT_EQ(fController->GetStatus(), 1);

        // A set read back replaces every field and shows them.
        CorvenPrefsData other;
        other.SetOutputResolution(72);
        other.SetAcceptOPI(true);
        EXPECT_EQ(CorvenWritePrefsFile(other, (folder + "/Other.cvp").c_str(), kPrefSetFileType, kCorvenCreator), 0);
        // Saving has left the status at 1. It is cleared here so that the 0 expected after loading
        // shows that loading does not set it.
        fController->SetStatus(0);
        QueueNavAnswer(Answer(kNavUserActionOpen, folder + "/Other.cvp"));
        Hit(d, 4);
        EXPECT_EQ(d.Item(18).text, "72");
        EXPECT_EQ(d.Item(35).value, 1);
        EXPECT_EQ(fController->GetStatus(), 0);
        // Not a set, or a set cut short: nothing changes.
        std::string whole;
        {
            std::ifstream in(folder + "/Other.cvp", std::ios::binary);
            whole.assign(std::istreambuf_iterator<char>(in), {});
        }
        // The second case lacks just the last byte, so nearly every field could be read before the
        // error shows. The items must still hold 72 and the checked box, which rules out a
        // half-loaded record.
        for (const std::string& bytes : {std::string("junk"), whole.substr(0, whole.size() - 1)}) {
            File("home/not.cvp", bytes);
            QueueNavAnswer(Answer(kNavUserActionOpen, Path("home/not.cvp")));
            Hit(d, 4);
            EXPECT_EQ(d.Item(18).text, "72");
            EXPECT_EQ(d.Item(35).value, 1);
        }
        return false;
    });
    // The cancel also ends with status 0, although a set was saved and another one loaded
    // meanwhile.
    EXPECT_EQ(c.GetStatus(), 0);
    CorvenPrefsData saved;
    ASSERT_EQ(CorvenReadPrefsFile(saved, (folder + "/Set.cvp").c_str()), 0);
    EXPECT_EQ(saved.GetOutputResolution(), 400);
    OSType type = 0, creator = 0;
    FSRef ref{};
    CatalogInfo info{};
    // Type and creator are kept with the file as catalog information and not in its contents, so
    // they are read back through a file reference.
    ASSERT_EQ(FileRefMakeFromPosixPath((folder + "/Set.cvp").c_str(), &ref), noErr);
    ASSERT_EQ(FileRefGetCatalogInfo(ref, &info), noErr);
    type = info.fileType;
    creator = info.fileCreator;
    EXPECT_EQ(type, kPrefSetFileType);
    EXPECT_EQ(creator, kCorvenCreator);
    // The two refused sets are dropped silently, with neither an alert nor a log line. A save that
    // fails is reported with both.
    EXPECT_TRUE(ShownAlerts().empty());
    EXPECT_EQ(GetNumLogLines(), 0);
}

// A loaded set becomes the dialog's record as it is stored, strings stored
// without text included, and OK keeps it so.
TEST_F(PreferencesDialog, ALoadedSetBecomesTheRecordEveryFieldIncluded)
{
    std::string folder = PrefsFolder();
    CorvenPrefsData set;
    set.SetOutputResolution(72);
    const std::string path = folder + "/Plain.cvp";
    ASSERT_EQ(CorvenWritePrefsFile(set, path.c_str(), kPrefSetFileType, kCorvenCreator), 0);
    UBufferStreamWrite expected;
    // The written bytes serve as the measure for the whole record, so a field added to ReadWrite
    // is compared without a change to this test.
    ASSERT_EQ(set.ReadWrite(&expected), 0);

    CorvenPrefsData prefs;
    // Strings, slots and a profile name are filled where the set has none. If loading skipped an
    // empty string, the old text would remain and the bytes would differ.
    prefs.SetDefaultProfileName(UString("News"));
    prefs.GetLowResXtension() = "lr";
    for (int i = 0; i < 3; ++i) {
        UString prefix("P"), profile("Glossy");
        prefs.SetlastPrefix(prefix, i);
        prefs.SetlastProfile(profile, i);
    }
    UString name("News");
    prefs.AddProfileName(name);
    auto& c = Run(prefs, [&](DialogState& d) {
        QueueNavAnswer(Answer(kNavUserActionOpen, path));
        Hit(d, 4);
        EXPECT_EQ(d.Item(39).text, "");
        return true;
    });
    ASSERT_EQ(c.GetStatus(), 1);
    UBufferStreamWrite got;
    // OK has stored the items into the record by now, so equal bytes also show that passing
    // through the dialog changed nothing.
    ASSERT_EQ(c.GetModel().ReadWrite(&got), 0);
    EXPECT_EQ(std::vector<uint8_t>(got.GetBuffer(), got.GetBuffer() + got.GetLength()),
              std::vector<uint8_t>(expected.GetBuffer(), expected.GetBuffer() + expected.GetLength()));
}

// A time-out the dialog does not accept shows, and is stored at OK, as the
// nearest one it does.
TEST_F(PreferencesDialog, AnOddTimeOutShowsInTheDialogsRange)
{
    // Values below 1 show as 1 and values above 30 as 30, up to the largest 16-bit number. The 12
    // lies inside the range and must pass unchanged.
    const std::pair<int16_t, const char*> cases[] = {{0, "1"}, {-7, "1"}, {31, "30"}, {32767, "30"}, {12, "12"}};
    for (const auto& [stored, shown] : cases) {
        SCOPED_TRACE(stored);
        CorvenPrefsData prefs;
        prefs.SetUpdateTimeOut(stored);
        auto& c = Run(prefs, [&](DialogState& d) {
            EXPECT_EQ(d.Item(30).minimum, 1 * 65536);
            EXPECT_EQ(d.Item(30).maximum, 30 * 65536);
            EXPECT_EQ(d.Item(30).text, shown);
            return true;
        });
        // OK stores the number shown, so opening and confirming is enough to turn a stored -7 into
        // 1.
        EXPECT_EQ(c.GetModel().GetUpdateTimeOut(), std::atoi(shown));
    }
}

// A set named with accents is written under the name as typed, and is
// listed and loaded under it.
TEST_F(PreferencesDialog, ASetNamedWithAccentsKeepsItsName)
{
    std::string folder = PrefsFolder();
    // The name is UTF-8, with C3 A9 for each accented e. A hex escape runs on over further hex
    // digits, so these work only because g, t and the full stop are none; a letter from a to f
    // there would need a split literal.
    const std::string typed = "R\xC3\xA9glages \xC3\xA9t\xC3\xA9.cvp";
    CorvenPrefsData prefs;
    prefs.SetOutputResolution(333);
    Run(prefs, [&](DialogState& d) {
        QueueNavAnswer(Answer(kNavUserActionSaveAs, folder, typed));
        Hit(d, 3);
        return false;
    });
    ASSERT_TRUE(std::filesystem::exists(folder + "/" + typed));
    CorvenPrefFileList sets;
    CorvenListPrefFiles(folder.c_str(), sets);
    ASSERT_NE(sets.head, nullptr);
    // The list holds two entries and the saved set is the second. Names in it are MacRoman, hence
    // the conversion before comparing with the UTF-8 name.
    ASSERT_NE(sets.head->next, nullptr);
    std::string listed;
    ASSERT_EQ(MacRomanToUTF8(sets.head->next->name, listed), noErr);
    EXPECT_EQ(listed, typed);
    EXPECT_EQ(sets.head->next->next, nullptr);

    // A default record is used, so the 333 can only come from the file.
    Run(CorvenPrefsData(), [&](DialogState& d) {
        QueueNavAnswer(Answer(kNavUserActionOpen, folder + "/" + typed));
        Hit(d, 4);
        EXPECT_EQ(d.Item(18).text, "333");
        return false;
    });
}

// A save that cannot be made keeps the old set and tells the user, with an
// alert and a log line.
TEST_F(PreferencesDialog, AFailedSaveKeepsTheOldSet)
{
    std::string folder = PrefsFolder();
    CorvenPrefsData old;
    old.SetOutputResolution(111);
    // This set stands under the very name the failing save will use, so a save that damaged its
    // target would be caught when the file is read back.
    ASSERT_EQ(CorvenWritePrefsFile(old, (folder + "/Set.cvp").c_str(), kPrefSetFileType, kCorvenCreator), 0);
    auto& c = Run(CorvenPrefsData(), [&](DialogState& d) {
        QueueNavAnswer(Answer(kNavUserActionSaveAs, folder, "Set.cvp"));
        {
            // The limit lives in a block of its own around the one save. The old set written above
            // and the reading below are outside it.
            FileSizeLimit full(16);
            EXPECT_TRUE(full.Set());
            Hit(d, 3);
        }
        EXPECT_EQ(fController->GetStatus(), 0);
        return false;
    });
    EXPECT_EQ(c.GetStatus(), 0);
    CorvenPrefsData read;
    ASSERT_EQ(CorvenReadPrefsFile(read, (folder + "/Set.cvp").c_str()), 0);
    EXPECT_EQ(read.GetOutputResolution(), 111);
    ASSERT_EQ(ShownAlerts().size(), 1u);
    EXPECT_EQ(ShownAlerts()[0].type, AlertType::Stop);
    EXPECT_EQ(ShownAlerts()[0].message, Localized(1410));
    ASSERT_EQ(GetNumLogLines(), 1);
    // The first number tells the failures apart: -7 for the write refused here, -1 for the name
    // that leads out of the folder. The rest of the line and the alert are the same for both.
    EXPECT_STREQ(GetLogLine(0), "[-7, preferenceswap, 550]");
}

TEST_F(PreferencesDialog, ASetNameThatLeadsOutOfTheFolderSavesNothing)
{
    std::string folder = PrefsFolder();
    // The folder must exist, or the save could fail for that reason alone. From home/sub the name
    // would lead to home/Escaped.cvp, the path checked afterwards.
    Dir("home/sub");
    auto& c = Run(CorvenPrefsData(), [&](DialogState& d) {
        QueueNavAnswer(Answer(kNavUserActionSaveAs, Path("home/sub"), "../Escaped.cvp"));
        Hit(d, 3);
        EXPECT_EQ(fController->GetStatus(), 0);
        return false;
    });
    EXPECT_EQ(c.GetStatus(), 0);
    EXPECT_FALSE(std::filesystem::exists(Path("home/Escaped.cvp")));
    ASSERT_EQ(ShownAlerts().size(), 1u);
    EXPECT_EQ(ShownAlerts()[0].message, Localized(1410));
    ASSERT_EQ(GetNumLogLines(), 1);
    EXPECT_STREQ(GetLogLine(0), "[-1, preferenceswap, 550]");
}

TEST_F(PreferencesDialog, EveryInitialisationAppendsTheServersNames)
{
    CorvenPrefsData prefs;
    prefs.SetServerAddress(Address(InstallServer("srv")));
    // News is in the record already and the server offers News and Glossy. Names are appended
    // without a check for duplicates, so 1 + 2 gives 3, with News twice.
    UString name("News");
    prefs.AddProfileName(name);
    auto& c = Run(prefs, [](DialogState&) { return true; });
    EXPECT_EQ(c.GetModel().GetProfileNames().size(), 3u);
}
