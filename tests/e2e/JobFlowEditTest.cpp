/*
 * Drives the image-options dialog from the palette and the menu, and checks that what the user
 * chooses there reaches the record, the job list and the order sent to the server. A modal dialog
 * runs to its end inside the call that opens it, so each test queues its script, and the answer to
 * an alert, before the click or menu choice. A script returning true accepts the dialog and one
 * returning false cancels it. Options are compared before and after, often beside a second picture
 * that must stay unchanged.
 */
#include "tests/e2e/JobFlowFixture.h"

#include "tests/pictures/PictureFixtures.h"

namespace {

class EditFlow : public JobFlowTest {
protected:
    static constexpr int16_t kProcessPopup = 10;

    // The next image-options dialog picks a process row, then answers.
    void ScriptProcessChoice(int32_t row, bool ok)
    {
        // The lambda runs later, when the dialog opens, so row and ok are captured by value: the
        // parameters are gone by then. The row is set before the hit is sent, so that the handler
        // finds the new choice.
        host().QueueModalScript([this, row, ok](XTDialogID id) {
            host().SelectRows(id, kProcessPopup, {row});
            EXPECT_EQ(host().ItemHit(id, kProcessPopup, 21), 1);
            return ok;
        });
    }
    void DoubleClick(int32_t row)
    {
        host().SelectRows(PaletteID(), kJobList, {row});
        EXPECT_EQ(host().ItemHit(PaletteID(), kJobList, 22), 1);
    }
    // The option the server was asked for, by input file name.
    std::string SentOption(const std::string& input)
    {
        // The first match wins, so for a picture sent twice this gives the option of its earlier
        // order. Orders() has to be indexed for the later one.
        for (const auto& r : Orders())
            if (InputName(r) == input)
                return r.fields.at("PROCESSOPT");
        // ADD_FAILURE does not stop the test. The empty string makes the caller's comparison fail
        // too, as no option number is empty.
        ADD_FAILURE() << "no order for " << input;
        return std::string();
    }
};

TEST_F(EditFlow, ADoubleClickedRowIsEditedAndSentWithItsNewOption)
{
    InstallServer();
    XTItemID a = PictureBox("a.tif");
    XTItemID b = PictureBox("b.tif");
    Start();
    AddDocument();
    const int16_t before = Record(a).GetProcessingOption();
    // Both pictures must start with the same option, so that b can show below that editing one row
    // leaves the other alone.
    ASSERT_EQ(Record(b).GetProcessingOption(), before);
    const Strings rowsBefore = Rows(kJobList);

    // Cancelled: nothing changes.
    ScriptProcessChoice(3, false);
    DoubleClick(0);
    ASSERT_EQ(host().ModalRuns().size(), 1u);
    EXPECT_EQ(host().ModalRuns()[0].callbackCode, host().DialogCallbackCodes()[2]);
    EXPECT_EQ(Record(a).GetProcessingOption(), before);
    EXPECT_EQ(Record(a).GetStatus(), kJobReady);
    EXPECT_EQ(Rows(kJobList), rowsBefore);

    // Accepted: the new option is stored, shown, and is what goes out.
    ScriptProcessChoice(3, true);
    DoubleClick(0);
    ASSERT_EQ(host().ModalRuns().size(), 2u);
    const int16_t after = Record(a).GetProcessingOption();
    EXPECT_NE(after, before);
    EXPECT_EQ(Record(b).GetProcessingOption(), before);
    EXPECT_EQ(Record(a).GetStatus(), kJobReady);
    EXPECT_NE(Rows(kJobList)[0], rowsBefore[0]);
    EXPECT_EQ(Rows(kJobList)[1], rowsBefore[1]);

    ASSERT_EQ(host().ChooseMenuItem(kSend), 1);
    // The record holds the new process code while the order carries the old one as decimal text.
    // The expected value goes through the same converter, so this checks that the conversion is
    // applied, not its table.
    EXPECT_EQ(SentOption("a.tif"), std::to_string(ProcessCodeConvertNewToOld(after)));
    EXPECT_EQ(SentOption("b.tif"), std::to_string(ProcessCodeConvertNewToOld(before)));
    EXPECT_TRUE(fServer->Violations().empty());
}

TEST_F(EditFlow, AProcessedPictureIsReAddedOnlyWhenTheUserAgrees)
{
    InstallServer();
    XTItemID a = PictureBox("a.tif");
    Start();
    AddDocument();
    SendAnswerUpdate();
    ASSERT_EQ(Record(a).GetStatus(), kJobDone);

    // Declined: the picture stays done.
    ClearShownAlerts();
    QueueAlertAnswer(kAlertCancelButton);
    DoubleClick(0);
    ASSERT_EQ(ShownAlerts().size(), 1u);
    EXPECT_EQ(ShownAlerts()[0].type, AlertType::Note);
    EXPECT_EQ(Record(a).GetStatus(), kJobDone);

    // Agreed: ready again, edited, and sent once more.
    ScriptProcessChoice(3, true);
    QueueAlertAnswer(kAlertDefaultButton);
    // Counted after the declined click, so the extra run belongs to the agreed one. There the
    // alert is answered first, and the dialog takes the script queued above.
    size_t runs = host().ModalRuns().size();
    DoubleClick(0);
    EXPECT_EQ(host().ModalRuns().size(), runs + 1);
    EXPECT_EQ(Record(a).GetStatus(), kJobReady);
    ASSERT_EQ(host().ChooseMenuItem(kSend), 1);
    ASSERT_EQ(Orders().size(), 2u);
    EXPECT_EQ(Orders()[1].fields.at("PROCESSOPT"),
              std::to_string(ProcessCodeConvertNewToOld(Record(a).GetProcessingOption())));
    // Orders() has let the server step, but no update was chosen since the second send, so the
    // record still says processing.
    EXPECT_EQ(Record(a).GetStatus(), kJobProcessing);
}

TEST_F(EditFlow, APictureTakesItsPreferenceSetAndNameToTheServer)
{
    InstallServer();
    std::filesystem::create_directories(fImages + "/alt");
    fPrefs.SetDisplayPrefsInImageOptions(true);
    WritePrefs(fPrefs);
    // The set starts as a copy of the current preferences and differs in its destination folder.
    // Picture b, which keeps the ordinary preferences, must therefore still go to out.
    CorvenPrefsData set = fPrefs;
    UFileSpec alt;
    ASSERT_EQ(alt.SetFullPath((fImages + "/alt").c_str()), 0);
    set.SetimTraitDestRep(alt);
    std::string folder = std::filesystem::path(fPrefsFile).parent_path().string();
    ASSERT_EQ(CorvenWritePrefsFile(set, (folder + "/Alt.cvp").c_str(), kPrefSetFileType, kCorvenCreator), 0);
    XTItemID a = PictureBox("a.tif");
    PictureBox("b.tif");
    Start();
    AddDocument();

    host().QueueModalScript([this](XTDialogID id) {
        host().SelectRows(id, 4, {2});  // the first saved set
        EXPECT_EQ(host().ItemHit(id, 4, 21), 1);
        host().TypeText(id, 6, "renamed");
        return true;
    });
    DoubleClick(0);
    EXPECT_EQ(ListedNames(), (Strings{"renamed", "b"}));
    ASSERT_EQ(host().ChooseMenuItem(kSend), 1);
    std::vector<peer::Request> orders = Orders();
    ASSERT_EQ(orders.size(), 2u);
    // Only the start of the path is compared, without what follows the name: "Images:alt:renamed"
    // has 18 characters and "Images:out:b" has 12.
    EXPECT_EQ(orders[0].fields.at("PATHOUT").substr(0, 18), "Images:alt:renamed");
    EXPECT_EQ(orders[1].fields.at("PATHOUT").substr(0, 12), "Images:out:b");
    // Orders() has already stepped the server once, so this is the second step, as many as
    // SendAnswerUpdate makes before it updates.
    fServer->Step();
    ASSERT_EQ(host().ChooseMenuItem(kUpdate), 1);
    EXPECT_EQ(std::filesystem::path(PicturePath(a)).parent_path(), fImages + "/alt");
}

TEST_F(EditFlow, AMixedSelectionIsEditedOneColourModelAtATime)
{
    InstallServer();
    XTItemID a = PictureBox("a.tif");  // gray
    TempDir dir;
    TIFFFixture rgb;
    rgb.width = 60;
    rgb.height = 40;
    rgb.xResolution = 72.0f;
    std::vector<XTItemID> colour;
    for (const char* name : {"c1.tif", "c2.tif"}) {
        std::filesystem::copy_file(MakeTIFF(dir, name, rgb), fImages + "/" + name);
        colour.push_back(BoxWith(fImages + "/" + name));
    }
    RegisterPrivateTIFFTags(false);
    Start();
    AddDocument();
    const int16_t grayBefore = Record(a).GetProcessingOption();
    const int16_t colourBefore = Record(colour[0]).GetProcessingOption();

    Strings titles, names;
    auto script = [&](bool ok) {
        // ok is captured by value because it belongs to the finished call of script by the time
        // the dialog opens. titles and names live until the end of the test and are filled through
        // references.
        host().QueueModalScript([&, ok](XTDialogID id) {
            titles.push_back(host().Dialog(id)->title);
            names.push_back(host().Dialog(id)->Item(6).text);
            host().SelectRows(id, kProcessPopup, {3});
            host().ItemHit(id, kProcessPopup, 21);
            return ok;
        });
    };
    // The first dialog, for the gray picture, is cancelled and the second, for the two colour
    // pictures, accepted. Cancelling one group must not keep the next from being edited.
    script(false);
    script(true);
    host().SelectRows(PaletteID(), kJobList, {0, 1, 2});
    ASSERT_EQ(host().ChooseMenuItem(kEdit), 1);
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_NE(titles[0], titles[1]);
    EXPECT_EQ(names[0], "a");  // one picture: its name
    EXPECT_EQ(names[1], "");   // a group: no name
    EXPECT_EQ(Record(a).GetProcessingOption(), grayBefore);
    const int16_t colourAfter = Record(colour[0]).GetProcessingOption();
    EXPECT_NE(colourAfter, colourBefore);
    EXPECT_EQ(Record(colour[1]).GetProcessingOption(), colourAfter);
    // The names are kept.
    EXPECT_EQ(ListedNames(), (Strings{"a", "c1", "c2"}));
}

TEST_F(EditFlow, TheDialogTellsWhetherThePlacedScaleSuitsTheOrder)
{
    // 72 dpi pictures, 200 dpi ordered, resampling allowed from 10 to 150 %.
    struct Case {
        // A picture of 72 dpi placed at scale s has 72 / s dpi on the page, so ordering 200 dpi
        // resamples it by 200 * s / 72. Scale 1.0 gives 278 %, above the limit of 150. Scale 0.54
        // gives 150 % and still suits. Scale 0.02 gives 5.6 %, below the limit of 10.
        double scale;
        const char* message;
    } cases[] = {
        {1.0, "Place the picture at 54 percent or less."},
        {0.54, "The picture's scale and resolution suit the order."},
        {0.02, "Place the picture at 3 percent or more."},
    };
    InstallServer();
    std::vector<XTItemID> boxes;
    for (const Case& c : cases) {
        // The size before push_back numbers the files p0, p1 and p2, so that box, case and row
        // share one index in the loop below.
        XTItemID id = PictureBox("p" + std::to_string(boxes.size()) + ".tif");
        host().Box(id).pictScaleH = host().Box(id).pictScaleV = cxhost::Fix(c.scale);
        boxes.push_back(id);
    }
    Start();
    AddDocument();
    for (size_t i = 0; i < boxes.size(); ++i) {
        std::string shown;
        // The message is copied while the dialog is open, as the text is read from the dialog
        // itself. Answering false leaves the record as it was.
        host().QueueModalScript([&](XTDialogID id) {
            shown = host().Dialog(id)->Item(13).text;
            return false;
        });
        DoubleClick(int32_t(i));
        EXPECT_NE(shown.find(cases[i].message), std::string::npos) << shown;
    }
}

TEST_F(EditFlow, AChosenServerProfileIsOrdered)
{
    InstallServer();
    XTItemID a = PictureBox("a.tif");
    Start();
    AddDocument();
    host().QueueModalScript([this](XTDialogID id) {
        // Rows count from 0, so this is the fourth entry. Checking its text first makes a changed
        // profile list show up here and not just as a wrong name in the order.
        EXPECT_EQ(host().Dialog(id)->Item(8).rows.at(3).text, "Glossy");
        host().SelectRows(id, 8, {3});
        EXPECT_EQ(host().ItemHit(id, 8, 21), 1);
        return true;
    });
    DoubleClick(0);
    EXPECT_EQ(Text(Record(a).GetProfileName()), "Glossy");
    EXPECT_NE(Rows(kJobList)[0].find("Glossy"), std::string::npos);
    SendAnswerUpdate();
    ASSERT_EQ(Orders().size(), 1u);
    EXPECT_EQ(Orders()[0].fields.at("PROFILE"), "Glossy");
    EXPECT_EQ(Record(a).GetStatus(), kJobDone);
}

}  // namespace
