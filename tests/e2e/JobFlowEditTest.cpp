#include "tests/e2e/JobFlowFixture.h"

namespace {

class EditFlow : public JobFlowTest {
protected:
    static constexpr int16_t kProcessPopup = 10;

    // The next image-options dialog picks a process row, then answers.
    void ScriptProcessChoice(int32_t row, bool ok)
    {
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
        for (const auto& r : Orders()) {
            const std::string& in = r.fields.at("PATHIN");
            if (in.substr(in.find_last_of(":/") + 1) == input)
                return r.fields.at("PROCESSOPT");
        }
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
    size_t runs = host().ModalRuns().size();
    DoubleClick(0);
    EXPECT_EQ(host().ModalRuns().size(), runs + 1);
    EXPECT_EQ(Record(a).GetStatus(), kJobReady);
    ASSERT_EQ(host().ChooseMenuItem(kSend), 1);
    ASSERT_EQ(Orders().size(), 2u);
    EXPECT_EQ(Orders()[1].fields.at("PROCESSOPT"),
              std::to_string(ProcessCodeConvertNewToOld(Record(a).GetProcessingOption())));
    EXPECT_EQ(Record(a).GetStatus(), kJobProcessing);
}

} // namespace
