#include "tests/e2e/JobFlowFixture.h"

namespace {

using RecoveryFlow = JobFlowTest;

// The host refuses to store the records of an update, a swap and a send:
// each picture stays as it was and the log says so; the next try goes
// through. A picture the server stopped swaps both ways.
TEST_F(RecoveryFlow, RefusedRecordsAndAStoppedPicture)
{
    InstallServer();
    XTItemID done = PictureBox("done.tif");
    XTItemID stop = PictureBox("stop.tif");
    peer::Outcome stopped;
    stopped.word = "stop";
    stopped.message = "stopped by the operator";
    fServer->ScriptFor("stop.tif", stopped);
    host().Box(stop).pictScaleH = host().Box(stop).pictScaleV = cxhost::Fix(0.5);
    Start();
    AddDocument();
    ASSERT_EQ(host().ChooseMenuItem(kSend), 1);
    fServer->Step();
    fServer->Step();

    host().SetSlugFailure(5, kJobRecordSlug);
    ASSERT_EQ(host().ChooseMenuItem(kUpdate), 1);
    host().SetSlugFailure(0);
    EXPECT_TRUE(LogHas("[-5, CV_ActionUpdateItems, 470]"));
    for (XTItemID id : {done, stop}) {
        EXPECT_EQ(Record(id).GetStatus(), kJobProcessing) << id;
        EXPECT_EQ(UndoOf(id).GetStatus(), kJobNone) << id;
    }
    EXPECT_EQ(PicturePath(done), fImages + "/done.tif");
    EXPECT_EQ(PicturePath(stop), fImages + "/stop.tif");
    EXPECT_EQ(host().Box(stop).pictScaleH, cxhost::Fix(0.5));

    ASSERT_EQ(host().ChooseMenuItem(kUpdate), 1);
    EXPECT_EQ(Record(done).GetStatus(), kJobDone);
    EXPECT_EQ(Record(stop).GetStatus(), kJobProcessing);
    const std::string processed = PicturePath(stop);
    ASSERT_NE(processed, fImages + "/stop.tif");
    EXPECT_EQ(host().Box(stop).pictScaleH, kXTFixedOne);

    // Undo, then redo, of the stopped picture, each with its own placement.
    const Strings names = ListedNames();
    const int32_t stopRow = int32_t(std::find(names.begin(), names.end(), "stop") - names.begin());
    const int32_t doneRow = int32_t(std::find(names.begin(), names.end(), "done") - names.begin());
    ASSERT_LT(size_t(stopRow), names.size());
    ASSERT_LT(size_t(doneRow), names.size());
    host().SelectRows(PaletteID(), kJobList, {stopRow});
    ASSERT_EQ(host().ChooseMenuItem(kSwap), 1);
    EXPECT_EQ(PicturePath(stop), fImages + "/stop.tif");
    EXPECT_EQ(Record(stop).GetStatus(), kJobReady);
    EXPECT_EQ(host().Box(stop).pictScaleH, cxhost::Fix(0.5));
    host().SelectRows(PaletteID(), kJobList, {stopRow});
    ASSERT_EQ(host().ChooseMenuItem(kSwap), 1);
    EXPECT_EQ(PicturePath(stop), processed);
    EXPECT_EQ(Record(stop).GetStatus(), kJobProcessing);
    EXPECT_EQ(host().Box(stop).pictScaleH, kXTFixedOne);

    // A swap the host refuses to store leaves the processed picture.
    const std::string donePicture = PicturePath(done);
    host().SetSlugFailure(5, kUndoRecordSlug);
    host().SelectRows(PaletteID(), kJobList, {doneRow});
    ASSERT_EQ(host().ChooseMenuItem(kSwap), 1);
    host().SetSlugFailure(0);
    EXPECT_EQ(PicturePath(done), donePicture);
    EXPECT_EQ(Record(done).GetStatus(), kJobDone);
    EXPECT_TRUE(LogHas("[-5, CV_ActionUndoRedoItems, 310]"));

    // Undone, then ordered again while the host refuses its record: the
    // order is withdrawn before the server sees it.
    host().SelectRows(PaletteID(), kJobList, {doneRow});
    ASSERT_EQ(host().ChooseMenuItem(kSwap), 1);
    ASSERT_EQ(Record(done).GetStatus(), kJobReady);
    size_t orders = Orders().size();
    host().SetSlugFailure(5, kJobRecordSlug);
    ASSERT_EQ(host().ChooseMenuItem(kSend), 1);
    host().SetSlugFailure(0);
    EXPECT_EQ(Orders().size(), orders);
    EXPECT_EQ(Record(done).GetStatus(), kJobReady);
    EXPECT_TRUE(LogHas("[-5, CV_ActionSendOrders, 260]"));
    ASSERT_EQ(host().ChooseMenuItem(kSend), 1);
    EXPECT_EQ(Orders().size(), orders + 1);
    EXPECT_TRUE(fServer->Violations().empty());
}

// The user quits without saving after an update: the next start over the
// document as it was saved brings every picture up to date again from the
// receipts kept aside, with the way back to its original.
TEST_F(RecoveryFlow, QuitWithoutSavingAfterAnUpdate)
{
    InstallServer();
    XTItemID a = PictureBox("a.tif");
    XTItemID b = PictureBox("b.tif");
    Start();
    AddDocument();
    ASSERT_EQ(host().ChooseMenuItem(kSend), 1);
    fServer->Step();
    fServer->Step();
    SavedDocument saved(fDoc, {a, b});
    saved.Stop();
    ASSERT_EQ(host().ChooseMenuItem(kUpdate), 1);
    ASSERT_EQ(Record(a).GetStatus(), kJobDone);
    const std::string processed = PicturePath(a);
    host().UnloadPlugin();

    saved.Reopen();
    ASSERT_EQ(Record(a).GetStatus(), kJobProcessing);
    ASSERT_EQ(PicturePath(a), fImages + "/a.tif");
    Start();
    ASSERT_EQ(host().ChooseMenuItem(kUpdate), 1);
    for (XTItemID id : {a, b}) {
        EXPECT_EQ(Record(id).GetStatus(), kJobDone) << id;
        EXPECT_EQ(UndoOf(id).GetStatus(), kJobReady) << id;
    }
    EXPECT_EQ(PicturePath(a), processed);
    host().SelectRows(PaletteID(), kJobList, {0, 1});
    ASSERT_EQ(host().ChooseMenuItem(kSwap), 1);
    EXPECT_EQ(PicturePath(a), fImages + "/a.tif");
    EXPECT_EQ(PicturePath(b), fImages + "/b.tif");
    EXPECT_EQ(OrderedInputs(), (Strings{"a.tif", "b.tif"}));
}

// The road where the processed picture has a name of its own, and where it
// replaces its source, which the box then names before and after.
TEST_F(RecoveryFlow, TheRoadWhereTheOutputHasANameOfItsOwn)
{
    InstallServer();
    XTItemID box = PictureBox("a.tif");
    TurnAndFlip(box);
    RoadThroughAQuitWithoutSaving(box, fImages + "/a.tif");
    EXPECT_EQ(PicturePath(box), fImages + "/out/a");
}

TEST_F(RecoveryFlow, TheRoadWhereTheOutputReplacesTheSource)
{
    InstallServer();
    fPrefs.SetReplaceSrcImg(true);
    WritePrefs(fPrefs);
    XTItemID box = PictureBox("a.tif");
    TurnAndFlip(box);
    RoadThroughAQuitWithoutSaving(box, fImages + "/a.tif");
    EXPECT_EQ(PicturePath(box), fImages + "/a.tif");
}

}  // namespace
