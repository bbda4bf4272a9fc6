/*
 * The image options dialog is run here against a test host, without a user. Each test builds a job
 * record, queues a script for the next modal dialog and then starts the dialog on a copy of the
 * record. The script reads items by number, drives them with host events and ends with OK or
 * cancel. What counts afterwards is the controller: its status is 1 when a change was accepted and
 * 0 otherwise, and its model holds the resulting record. A server and preferences, where a test
 * needs them, are set up before the dialog opens.
 */
#include "tests/ui/PaletteFixture.h"

#include "foundation/EPixelType.h"
#include "prefs/CorvenPrefsFile.h"
#include "tests/peer/PeerConfig.h"
#include "tests/peer/PeerServer.h"

using cxhost::DialogItem;
using cxhost::DialogState;

namespace {

class ImageOptions : public PaletteFixture {
protected:
    // A server with the profiles News (gray 5, RGB 6, CMYK 2) and Glossy,
    // made the XTension's server.
    void InstallServer()
    {
        fServer = std::make_unique<peer::Server>(Dir("srv"));
        fServer->Install();
        File("srv/Data/profiles/News", peer::Profile({}, {259, {5, 6, 2}, {}}));
        UFileSpec program;
        // ASSERT_* needs a function returning void, and a failure leaves just this helper: the
        // calling test carries on without its server.
        ASSERT_EQ(program.SetFullPath(fServer->ProgramPath().c_str()), 0);
        UServerAddress address;
        address.SetFileSpec(&program);
        ASSERT_EQ(CV_Xpress::Instance()->SetPXSAddress(address), 0);
    }
    // A preference set in the preferences folder.
    void PreferenceSet(const std::string& name)
    {
        // A default set is enough, because the tests look at the file's name in the popup and not
        // at its contents.
        CorvenPrefsData set;
        char folder[512];
        ASSERT_EQ(CorvenPrefsData::GetPrefsFolder().GetFullPath(folder, sizeof folder, 2), 0);
        ASSERT_EQ(
            CorvenWritePrefsFile(set, (std::string(folder) + "/" + name).c_str(), kPrefSetFileType, kCorvenCreator), 0);
    }
    // Runs the dialog on a copy of record; script acts in it and answers OK
    // (true) or cancel. The controller afterwards.
    CV_DialogDataController<CV_ProcData>& Run(const CV_ProcData& record, std::function<bool(DialogState&)> script,
                                              const char* message = "the message", const char* title = "RGB")
    {
        // This replaces the controller of the previous run, so a reference returned by an earlier
        // Run is dead from here on. Tests check one result before they start the next dialog.
        fController = std::make_unique<CV_DialogDataController<CV_ProcData>>();
        fController->SetModel(record);
        // The dialog data takes writable character pointers, so the texts are copied into locals
        // that live until the dialog has returned. A null argument is passed on as null, not as an
        // empty text; the two mean different things to the dialog.
        std::string m = message ? message : "", t = title ? title : "";
        CV_ImageOptionsDialogData data{fController.get(), message ? m.data() : nullptr, title ? t.data() : nullptr};
        // The script has to be queued first: the dialog is modal, and the call below comes back
        // after it has closed. Capturing by reference is fine for the same reason.
        host().QueueModalScript([&](XTDialogID id) { return script(*host().Dialog(id)); });
        // The result is true after cancel as well as after OK, so it can't tell the two apart; the
        // controller's status does that.
        EXPECT_TRUE(CV_RunImageOptionsDialog(xtImageOptionsWAPCBcode, &data));
        return *fController;
    }
    static CV_ProcData Record(int32_t model, int16_t option, const char* output = "out.tif")
    {
        CV_ProcData r;
        r.SetStatus(kJobReady);
        r.SetImageColorSpace(model);
        r.SetProcessingOption(option);
        r.SetOutputFullPath(UString(output));
        return r;
    }
    // Dividers are kept as rows of their own, so the positions here are the same row numbers that
    // Selected returns and Choose takes.
    static std::vector<std::string> RowTexts(const DialogItem& item)
    {
        std::vector<std::string> out;
        for (const auto& r : item.rows)
            out.push_back(r.divider ? "---" : r.text);
        return out;
    }
    // Gives the first selected row, or -1 when nothing is selected.
    static int32_t Selected(const DialogItem& item)
    {
        auto rows = item.SelectedRows();
        return rows.empty() ? -1 : rows[0];
    }
    void Choose(DialogState& d, int16_t item, int32_t row)
    {
        // The selection is set before the event is sent, since the dialog looks at the popup's
        // rows when the event arrives. 21 is the event for a changed selection, and 1 means that
        // the dialog handled it.
        host().SelectRows(d.id, item, {row});
        EXPECT_EQ(host().ItemHit(d.id, item, 21), 1);
    }

    std::unique_ptr<peer::Server> fServer;
    std::unique_ptr<CV_DialogDataController<CV_ProcData>> fController;
};

}  // namespace

TEST_F(ImageOptions, ShowsTheRecordAndTheServer)
{
    InstallServer();
    CV_ProcData record = Record(kModelRGB, 12);
    record.SetProfileName(UString("Glossy"));
    record.SetPrefix(UString("PFX"));
    Run(record, [&](DialogState& d) {
        EXPECT_EQ(d.resourceID, 20200);
        EXPECT_EQ(d.title, "RGB");
        EXPECT_EQ(d.Item(13).text, "the message");
        EXPECT_EQ(d.Item(1).title, Localized(10));
        EXPECT_EQ(d.Item(12).text, Localized(660));
        EXPECT_EQ(d.Item(6).declared, (std::vector<int64_t>{0, 0, 1000, 0, 0, 0}));
        EXPECT_EQ(d.Item(11).declared, (std::vector<int64_t>{12, 0}));
        EXPECT_EQ(d.Item(3).state, kXTItemHidden);  // no preference sets offered
        EXPECT_EQ(d.Item(4).state, kXTItemHidden);
        EXPECT_EQ(d.Item(6).text, "out.tif");
        EXPECT_EQ(d.Item(6).state, kXTItemEnabled);
        EXPECT_EQ(d.Item(15).text, "PFX");
        EXPECT_EQ(d.Item(15).state, kXTItemEnabled);
        std::vector<std::string> processes;
        // Texts 210 to 217 belong to the RGB options 10 to 17, in row order. Option 12 is
        // therefore 12 - 10 = row 2.
        for (int16_t id = 210; id <= 217; ++id)
            processes.push_back(Localized(id));
        EXPECT_EQ(RowTexts(d.Item(10)), processes);
        EXPECT_EQ(Selected(d.Item(10)), 2);
        EXPECT_EQ(RowTexts(d.Item(16)), (std::vector<std::string>{"Warm", "Cool"}));
        EXPECT_EQ(RowTexts(d.Item(8)), (std::vector<std::string>{Localized(590), "---", "News", "Glossy"}));
        // The divider counts: server defaults 0, divider 1, News 2, Glossy 3.
        EXPECT_EQ(Selected(d.Item(8)), 3);
        return true;
    });
    EXPECT_EQ(fController->GetStatus(), 0);  // OK without a change
}

TEST_F(ImageOptions, ProcessChoices)
{
    // CMYK: option 22 is row 2; row 4 stores 24. No correction modules.
    auto& c = Run(Record(kModelCMYK, 22), [&](DialogState& d) {
        EXPECT_EQ(Selected(d.Item(10)), 2);
        // The five rows stand for options 20 to 24.
        EXPECT_EQ(d.Item(10).rows.size(), 5u);
        EXPECT_TRUE(d.Item(16).rows.empty());
        EXPECT_EQ(d.Item(14).state, kXTItemHidden);
        Choose(d, 10, 4);
        EXPECT_EQ(host().ItemHit(d.id, 10, 1), 0);  // only a selection change counts
        return true;
    });
    EXPECT_EQ(c.GetStatus(), 1);
    EXPECT_EQ(c.GetModel().GetProcessingOption(), 24);

    // Gray without server parameters: no module list; a process with
    // correction shows the prefix and the modules, one without hides them.
    auto& g = Run(Record(kModelGray, 4), [&](DialogState& d) {
        EXPECT_EQ(d.Item(10).rows.size(), 4u);
        EXPECT_EQ(d.Item(16).state, kXTItemHidden);
        EXPECT_EQ(d.Item(15).state, kXTItemHidden);
        // Gray options start at 1, so row 0 stores option 1 and row 3 stores option 4, the one
        // this record opened with.
        Choose(d, 10, 0);
        EXPECT_EQ(d.Item(15).state, kXTItemEnabled);
        EXPECT_EQ(d.Item(16).state, kXTItemEnabled);
        Choose(d, 10, 3);
        EXPECT_EQ(d.Item(14).state, kXTItemHidden);
        EXPECT_EQ(RowTexts(d.Item(8)), (std::vector<std::string>{Localized(590), "---"}));
        Choose(d, 8, 2);  // no such profile: nothing changes
        return false;
    });
    EXPECT_EQ(g.GetStatus(), 0);  // cancel discards the choices
    EXPECT_EQ(g.GetModel().GetProcessingOption(), 4);

    // Another colour model: no process rows.
    Run(Record(11, 0), [&](DialogState& d) {
        EXPECT_TRUE(d.Item(10).rows.empty());
        return true;
    });
}

TEST_F(ImageOptions, ProfileChoiceTakesItsProcess)
{
    InstallServer();
    auto& c = Run(Record(kModelGray, 1), [&](DialogState& d) {
        EXPECT_EQ(RowTexts(d.Item(16)), std::vector<std::string>{"Soft"});
        Choose(d, 8, 2);  // News: gray server code 5
        // Choosing a profile also moves the process popup. The server's code 5 is not the stored
        // value: it leads to row 2, which is gray option 3.
        EXPECT_EQ(Selected(d.Item(10)), 2);
        return true;
    });
    EXPECT_EQ(c.GetStatus(), 1);
    EXPECT_EQ(c.GetModel().GetProcessingOption(), 3);
    EXPECT_STREQ(c.GetModel().GetProfileName().GetBuffer(), "News");

    CV_ProcData named = Record(kModelRGB, 10);
    named.SetProfileName(UString("News"));
    auto& d0 = Run(named, [&](DialogState& d) {
        // Row 0 stands for no profile, so the stored name becomes empty. The process follows the
        // server's default, and code 0 for RGB ends up as option 17, the last of the eight rows.
        Choose(d, 8, 0);  // the server's defaults: RGB code 0
        return true;
    });
    EXPECT_STREQ(d0.GetModel().GetProfileName().GetBuffer(), "");
    EXPECT_EQ(d0.GetModel().GetProcessingOption(), 17);
}

TEST_F(ImageOptions, AColourModelWithoutProcessesKeepsItsOption)
{
    InstallServer();
    auto& c = Run(Record(11, 5), [&](DialogState& d) {
        EXPECT_TRUE(d.Item(10).rows.empty());
        Choose(d, 8, 2);  // the profile's process is delivered to the empty popup
        return true;
    });
    // The profile name alone makes this a change. With no row to select, the process must not
    // overwrite the stored option 5.
    EXPECT_EQ(c.GetStatus(), 1);
    EXPECT_STREQ(c.GetModel().GetProfileName().GetBuffer(), "News");
    EXPECT_EQ(c.GetModel().GetProcessingOption(), 5);
}

TEST_F(ImageOptions, PreferenceSets)
{
    CorvenPrefsData prefs;
    // This preference brings up the popup of preference sets, which is hidden in the first test.
    // It is set before the dialog opens, together with the files to be listed.
    prefs.SetDisplayPrefsInImageOptions(true);
    CV_Xpress::Instance()->SetPrefs(prefs);
    PreferenceSet("Alpha.cvp");
    PreferenceSet("Beta.cvp");
    CV_ProcData record = Record(kModelRGB, 10);
    record.SetPreferencesName(UString("Beta.cvp"));
    auto& c = Run(record, [&](DialogState& d) {
        EXPECT_EQ(d.Item(4).state, kXTItemEnabled);
        EXPECT_EQ(d.Item(4).rect.top, 30);
        EXPECT_EQ(d.Item(16).rect.top, 30);
        EXPECT_EQ(d.rect.bottom - d.rect.top, 330);
        EXPECT_EQ(RowTexts(d.Item(4)), (std::vector<std::string>{Localized(710), "---", "Alpha.cvp", "Beta.cvp"}));
        // Row 0 is the entry for no set and row 1 the divider, so Beta.cvp is row 3 and Alpha.cvp,
        // chosen below, row 2.
        EXPECT_EQ(Selected(d.Item(4)), 3);
        Choose(d, 4, 2);
        return true;
    });
    EXPECT_EQ(c.GetStatus(), 1);
    EXPECT_STREQ(c.GetModel().GetPreferencesName().GetBuffer(), "Alpha.cvp");

    // A record may name a set whose file doesn't exist. The popup then falls back to row 0, and
    // choosing that row clears the stored name.
    record.SetPreferencesName(UString("Gone.cvp"));
    auto& none = Run(record, [&](DialogState& d) {
        EXPECT_EQ(Selected(d.Item(4)), 0);
        Choose(d, 4, 0);
        return true;
    });
    EXPECT_STREQ(none.GetModel().GetPreferencesName().GetBuffer(), "");
}

TEST_F(ImageOptions, OutputNameAndPrefixEdits)
{
    // A group (no output name) hides the name; a typed prefix is kept.
    auto& g = Run(Record(kModelRGB, 10, ""), [&](DialogState& d) {
        EXPECT_EQ(d.Item(5).state, kXTItemHidden);
        EXPECT_EQ(d.Item(6).state, kXTItemHidden);
        host().TypeText(d.id, 15, "NEW");
        return true;
    });
    EXPECT_EQ(g.GetStatus(), 1);
    EXPECT_STREQ(g.GetModel().GetPrefix().GetBuffer(), "NEW");

    // Replacing the source picture: the name is not editable.
    CorvenPrefsData prefs;
    prefs.SetReplaceSrcImg(true);
    CV_Xpress::Instance()->SetPrefs(prefs);
    auto& r = Run(Record(kModelRGB, 10), [&](DialogState& d) {
        // The text shown in place of the name is for display. It must not find its way into the
        // record on OK, which is why the status and the stored path are checked below.
        EXPECT_EQ(d.Item(6).text, Localized(720));
        EXPECT_EQ(d.Item(6).state, kXTItemDisabled);
        return true;
    });
    EXPECT_EQ(r.GetStatus(), 0);
    EXPECT_STREQ(r.GetModel().GetOutputFullPath().GetBuffer(), "out.tif");

    // Message and title stay from the last dialog that gave them.
    Run(
        Record(kModelRGB, 10),
        [&](DialogState& d) {
            // This run passes null for both, so the texts come from the defaults of Run in the
            // dialogs before it.
            EXPECT_EQ(d.title, "RGB");
            EXPECT_EQ(d.Item(13).text, "the message");
            return true;
        },
        nullptr, nullptr);
}
