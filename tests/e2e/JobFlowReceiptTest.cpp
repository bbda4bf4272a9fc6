/*
 * Checks how the server's receipts become record statuses, placed pictures and log lines.
 * ScriptFor sets a picture's outcome by file name before its order goes out; a picture without a
 * script ends as done. The server advances by steps, so a test can run an update between an order,
 * its receipt and its output. Import counts tell a picture placed once from one placed again, and
 * palette rows are counted from 0 in the order the pictures were added.
 */
#include "tests/e2e/JobFlowFixture.h"

namespace {

using ReceiptFlow = JobFlowTest;

TEST_F(ReceiptFlow, EachAnswerGivesItsStatusPictureAndLogLine)
{
    // The status alone does not tell whether the output is placed: a stopped picture takes its
    // output but stays in processing, while an error leaves the source in the box. Only a plain
    // finish keeps its message out of the log.
    struct Case {
        const char* name;
        const char* word;
        const char* message;
        int16_t status;
        bool reimported;
        bool logged;
    } cases[] = {
        {"finish.tif", "finish", "all fine", kJobDone, true, false},
        {"warning.tif", "warning", "colours clipped", kJobProcessedWarning, true, true},
        {"error.tif", "error", "disk full", kJobError, false, true},
        {"stop.tif", "stop", "stopped by the operator", kJobProcessing, true, true},
    };
    InstallServer();
    std::vector<XTItemID> boxes;
    for (const Case& c : cases) {
        boxes.push_back(PictureBox(c.name));
        peer::Outcome o;
        o.word = c.word;
        o.message = c.message;
        // Scripted before the order is sent, so that the server already knows the outcome when it
        // takes the picture.
        fServer->ScriptFor(c.name, o);
    }
    // The first picture is shown at half size, turned and flipped.
    XTBoxRecord& placed = host().Box(boxes[0]);
    placed.pictScaleH = placed.pictScaleV = cxhost::Fix(0.5);
    placed.pictAngle = cxhost::Fix(30);
    placed.flipH = 1;
    Start();
    AddDocument();
    SendAnswerUpdate();

    Strings requested = OrderedInputs();
    EXPECT_EQ(requested, (Strings{"finish.tif", "warning.tif", "error.tif", "stop.tif"}));
    // Order fields are text, so the scale is parsed and compared as a number, however its digits
    // are written.
    EXPECT_EQ(std::stod(Orders()[0].fields.at("SCALEX")), 0.5);
    EXPECT_EQ(Orders()[0].fields.at("FLIPGD"), "1");
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(Record(boxes[i]).GetStatus(), c.status) << c.name;
        EXPECT_EQ(host().Imports(boxes[i]), c.reimported ? 1 : 0) << c.name;
        // Comparing the two truth values covers both directions: a box that took an output must
        // name another file, and the error box must still name its source.
        EXPECT_EQ(PicturePath(boxes[i]) == fImages + "/" + c.name, !c.reimported) << c.name;
        EXPECT_EQ(LogHas(c.message), c.logged) << c.name;
    }
    // The server did the scaling, turning and flipping.
    const XTBoxRecord& done = host().Box(boxes[0]);
    EXPECT_EQ(done.pictScaleH, kXTFixedOne);
    EXPECT_EQ(done.pictScaleV, kXTFixedOne);
    EXPECT_EQ(done.pictAngle, 0);
    EXPECT_EQ(done.flipH, 0);
    // Every picture stays listed, the stopped one too.
    EXPECT_EQ(Rows(kJobList).size(), 4u);

    // Swap the finished picture back and forth from the palette's selection.
    const std::string processed = PicturePath(boxes[0]);
    host().SelectRows(PaletteID(), kJobList, {0});
    ASSERT_EQ(host().ChooseMenuItem(kSwap), 1);
    EXPECT_EQ(PicturePath(boxes[0]), fImages + "/finish.tif");
    EXPECT_EQ(Record(boxes[0]).GetStatus(), kJobReady);
    // The original comes back with its own placement, half size and turned by 30 degrees, and the
    // second swap restores the neutral one. Each side of the swap therefore needs its placement
    // stored with it.
    EXPECT_EQ(host().Box(boxes[0]).pictScaleH, cxhost::Fix(0.5));
    EXPECT_EQ(host().Box(boxes[0]).pictAngle, cxhost::Fix(30));
    EXPECT_EQ(host().Box(boxes[0]).flipH, 1);

    host().SelectRows(PaletteID(), kJobList, {0});
    ASSERT_EQ(host().ChooseMenuItem(kSwap), 1);
    EXPECT_EQ(PicturePath(boxes[0]), processed);
    EXPECT_EQ(Record(boxes[0]).GetStatus(), kJobDone);
    EXPECT_EQ(host().Box(boxes[0]).pictScaleH, kXTFixedOne);
    EXPECT_EQ(host().Box(boxes[0]).pictAngle, 0);

    // The error picture has nothing to swap.
    host().SelectRows(PaletteID(), kJobList, {2});
    ASSERT_EQ(host().ChooseMenuItem(kSwap), 1);
    EXPECT_EQ(PicturePath(boxes[2]), fImages + "/error.tif");
    EXPECT_EQ(Record(boxes[2]).GetStatus(), kJobError);
    EXPECT_TRUE(ShownAlerts().size() <= 1u);  // only the add question
    EXPECT_TRUE(fServer->Violations().empty());
}

TEST_F(ReceiptFlow, AStoppedPictureWaitsAndAnUnansweredOneIsTriedAgain)
{
    InstallServer();
    XTItemID late = PictureBox("late.tif");
    XTItemID stop = PictureBox("stop.tif");
    peer::Outcome later;
    // Three steps are more than SendAnswerUpdate lets pass, so late.tif is still unanswered at the
    // first update. The two further steps below bring its answer.
    later.afterSteps = 3;
    fServer->ScriptFor("late.tif", later);
    peer::Outcome stopped;
    stopped.word = "stop";
    stopped.message = "stopped by the operator";
    fServer->ScriptFor("stop.tif", stopped);
    Start();
    AddDocument();
    SendAnswerUpdate();
    EXPECT_EQ(Record(late).GetStatus(), kJobProcessing);
    EXPECT_EQ(host().Imports(late), 0);
    EXPECT_EQ(Record(stop).GetStatus(), kJobProcessing);

    fServer->Step();
    fServer->Step();
    ASSERT_EQ(host().ChooseMenuItem(kUpdate), 1);
    EXPECT_EQ(Record(late).GetStatus(), kJobDone);
    EXPECT_EQ(host().Imports(late), 1);
    // The stop receipt was taken: the picture is not imported again.
    EXPECT_EQ(host().Imports(stop), 1);
    EXPECT_EQ(Record(stop).GetStatus(), kJobProcessing);
}

TEST_F(ReceiptFlow, ReceiptsInEveryFormTheServerWritesArePlaced)
{
    struct Case {
        const char* name;
        peer::Outcome outcome;
        bool placedFirst;  // at the first update already
    };
    // Each outcome departs from the default in one respect, so a failing name points at the form
    // that was not understood: the line end, the path style, a receipt ahead of its output, or an
    // output with an extension.
    peer::Outcome cr, crlf, posix, windows, early, suffixed;
    cr.lineEnd = "\r";
    crlf.lineEnd = "\r\n";
    posix.style = 2;
    windows.style = 1;
    early.receiptBeforeOutput = true;
    suffixed.extension = ".tif";
    const Case cases[] = {
        {"cr.tif", cr, true},           {"crlf.tif", crlf, true},    {"posix.tif", posix, true},
        {"windows.tif", windows, true}, {"early.tif", early, false}, {"suffixed.tif", suffixed, true},
    };
    peer::InstallOptions options;
    // With the escapes resolved this is one line of two quoted paths, \\PXS\Images and Images:,
    // pairing a Windows share with the Mac volume.
    options.convpath = "\"\\\\PXS\\Images\" \"Images:\"\n";
    InstallServer(options);
    std::vector<XTItemID> boxes;
    for (const Case& c : cases) {
        boxes.push_back(PictureBox(c.name));
        fServer->ScriptFor(c.name, c.outcome);
    }
    Start();
    AddDocument();
    ASSERT_EQ(host().ChooseMenuItem(kSend), 1);
    // One step only: the receipt of early.tif is then out but its output is not, and the update
    // must leave the record in processing without an import. A second step here would hide that
    // case.
    fServer->Step();
    ASSERT_EQ(host().ChooseMenuItem(kUpdate), 1);
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(Record(boxes[i]).GetStatus(), c.placedFirst ? kJobDone : kJobProcessing) << c.name;
        EXPECT_EQ(host().Imports(boxes[i]), c.placedFirst ? 1 : 0) << c.name;
    }
    // The output follows its receipt: the next update places it.
    fServer->Step();
    ASSERT_EQ(host().ChooseMenuItem(kUpdate), 1);
    for (size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(Record(boxes[i]).GetStatus(), kJobDone) << cases[i].name;
        // Still one import for the pictures placed by the first update, so the second one does not
        // place them again.
        EXPECT_EQ(host().Imports(boxes[i]), 1) << cases[i].name;
        EXPECT_TRUE(std::filesystem::exists(PicturePath(boxes[i]))) << cases[i].name;
    }
    EXPECT_TRUE(fServer->Violations().empty());
}

TEST_F(ReceiptFlow, ClearingTheLogEmptiesItsView)
{
    InstallServer();
    PictureBox("a.tif");
    peer::Outcome o;
    o.word = "warning";
    o.message = "colours clipped";
    fServer->ScriptFor("a.tif", o);
    Start();
    AddDocument();
    SendAnswerUpdate();
    // The empty list below proves something only if the line was there before.
    ASSERT_TRUE(LogHas("colours clipped"));
    host().ItemHit(PaletteID(), 8, 1);
    EXPECT_TRUE(Rows(kLogList).empty());
}

TEST_F(ReceiptFlow, AnswersThatCameWhileTheHostWasClosedAreTakenAtTheNextStart)
{
    InstallServer();
    XTItemID a = PictureBox("a.tif");
    Start();
    AddDocument();
    ASSERT_EQ(host().ChooseMenuItem(kSend), 1);
    // The server answers while the plug-in is unloaded, so the job has to outlast it. After the
    // next start the record is still in processing; it takes an update to place the answer.
    host().UnloadPlugin();
    fServer->Step();
    fServer->Step();

    Start();
    ASSERT_EQ(Record(a).GetStatus(), kJobProcessing);
    ASSERT_EQ(host().ChooseMenuItem(kUpdate), 1);
    EXPECT_EQ(Record(a).GetStatus(), kJobDone);
    EXPECT_EQ(host().Imports(a), 1);
}

TEST_F(ReceiptFlow, ASwapActsOnEverySelectedPicture)
{
    InstallServer();
    XTItemID done = PictureBox("done.tif");
    XTItemID warned = PictureBox("warned.tif");
    XTItemID other = PictureBox("other.tif");
    peer::Outcome o;
    o.word = "warning";
    fServer->ScriptFor("warned.tif", o);
    Start();
    AddDocument();
    SendAnswerUpdate();
    ASSERT_EQ(Record(warned).GetStatus(), kJobProcessedWarning);

    // Rows 0 and 1 are done.tif and warned.tif. The third picture stays unselected to show that
    // the swap does not reach beyond the selection.
    host().SelectRows(PaletteID(), kJobList, {0, 1});
    ASSERT_EQ(host().ChooseMenuItem(kSwap), 1);
    EXPECT_EQ(PicturePath(done), fImages + "/done.tif");
    EXPECT_EQ(PicturePath(warned), fImages + "/warned.tif");
    EXPECT_EQ(Record(done).GetStatus(), kJobReady);
    EXPECT_EQ(Record(warned).GetStatus(), kJobReady);
    EXPECT_EQ(Record(other).GetStatus(), kJobDone);
    EXPECT_NE(PicturePath(other), fImages + "/other.tif");

    host().SelectRows(PaletteID(), kJobList, {0, 1});
    ASSERT_EQ(host().ChooseMenuItem(kSwap), 1);
    // Each picture regains the status it had before the first swap, so done and warning must be
    // remembered per picture.
    EXPECT_EQ(Record(done).GetStatus(), kJobDone);
    EXPECT_EQ(Record(warned).GetStatus(), kJobProcessedWarning);
}

}  // namespace
