/*
 * Checks what survives the trip from box to server order to processed picture: the offset in the
 * box, the way back to the original, the separation of documents, and file names. In each test the
 * server and pictures come first, then Start, then AddDocument, which gives the front document's
 * pictures their records. SendAnswerUpdate, or separate send, step and update calls where the
 * moment matters, then brings the answers into the boxes.
 */
#include "tests/e2e/JobFlowFixture.h"

#include <cmath>

namespace {

using PlacementFlow = JobFlowTest;

// A fixed-point length within half a point of a value.
::testing::AssertionResult Near(XTFixed actual, double points)
{
    // XTFixed counts in 1/65536 of a point, so 655360 reads as 10. A difference of exactly half a
    // point still passes.
    if (std::abs(double(actual) / 65536.0 - points) <= 0.5)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual / 65536.0 << " instead of " << points;
}

TEST_F(PlacementFlow, TheProcessedPictureKeepsTheSideItWasAnchoredTo)
{
    // The server makes a picture of the box's size, turned and cut as the
    // box shows it.
    constexpr double kMillimetre = 72.0 / 25.4;
    struct Case {
        const char* name;
        double offsetH, offsetV;  // of the 60 x 40 picture in a 100 x 80 box
        // Each axis is judged alone. At offset 50 the 60 wide picture would end at 110, past the
        // box's 100, so it is cut and kMillimetre, about 2.83 points, is expected; 10 + 40 = 50
        // fits in 80 and stays at 10. A negative offset is cut at the box's edge and becomes 0.
        double expectedH, expectedV;
    } cases[] = {
        {"inside.tif", 10, 10, 10, 10},
        {"overhanging.tif", -10, -5, 0, 0},
        {"pushed.tif", 50, 50, kMillimetre, kMillimetre},
        {"wide.tif", 50, 10, kMillimetre, 10},
    };
    InstallServer();
    std::vector<XTItemID> boxes;
    for (const Case& c : cases) {
        XTItemID id = PictureBox(c.name);
        // The rectangle runs top, left, bottom, right, so the height of 80 comes before the width
        // of 100.
        host().Box(id).bounds = XTFixedRect{0, 0, cxhost::Fix(80), cxhost::Fix(100)};
        host().Box(id).pictOffsetH = cxhost::Fix(c.offsetH);
        host().Box(id).pictOffsetV = cxhost::Fix(c.offsetV);
        boxes.push_back(id);
    }
    Start();
    AddDocument();
    SendAnswerUpdate();
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Case& c = cases[i];
        ASSERT_EQ(Record(boxes[i]).GetStatus(), kJobDone) << c.name;
        EXPECT_TRUE(Near(host().Box(boxes[i]).pictOffsetH, c.expectedH)) << c.name;
        EXPECT_TRUE(Near(host().Box(boxes[i]).pictOffsetV, c.expectedV)) << c.name;
    }
    // Swapped back, the first picture is where the user had put it.
    host().SelectRows(PaletteID(), kJobList, {0});
    ASSERT_EQ(host().ChooseMenuItem(kSwap), 1);
    EXPECT_TRUE(Near(host().Box(boxes[0]).pictOffsetH, 10));
    EXPECT_TRUE(Near(host().Box(boxes[0]).pictOffsetV, 10));
}

TEST_F(PlacementFlow, ASwapWhoseOtherFileIsGoneChangesNothing)
{
    InstallServer();
    XTItemID a = PictureBox("a.tif");
    Start();
    AddDocument();
    SendAnswerUpdate();
    ASSERT_EQ(Record(a).GetStatus(), kJobDone);
    // Noted before the original is deleted: the swap must leave the box on this file rather than
    // on one that no longer exists.
    const std::string processed = PicturePath(a);
    std::filesystem::remove(fImages + "/a.tif");
    host().SelectRows(PaletteID(), kJobList, {0});
    // Drops the alerts raised so far, so that the last check sees only those of the swap.
    ClearShownAlerts();
    ASSERT_EQ(host().ChooseMenuItem(kSwap), 1);
    EXPECT_EQ(PicturePath(a), processed);
    EXPECT_EQ(Record(a).GetStatus(), kJobDone);
    EXPECT_TRUE(ShownAlerts().empty());
}

TEST_F(PlacementFlow, EachDocumentIsSentAndUpdatedOnItsOwn)
{
    InstallServer();
    XTItemID first = PictureBox("first.tif");
    XTDocID other = host().NewDocument();
    host().AddSpread(other);
    ASSERT_TRUE(peer::WriteTiff(fImages + "/second.tif", 60, 40, 72));
    XTItemID second = host().AddItem(other, 1, cxhost::kPictureBox);
    Fill(second, fImages + "/second.tif");
    Start();
    AddDocument();
    ASSERT_EQ(host().ChooseMenuItem(kSend), 1);
    fServer->Step();

    // The palette follows the front document.
    host().SetCurrentDocument(other);
    host().FirePaletteTimer();
    EXPECT_TRUE(ListedNames().empty());
    // The answer for first.tif is already waiting, as the later update takes it without another
    // server step. With the other document in front it must stay untouched.
    ASSERT_EQ(host().ChooseMenuItem(kUpdate), 1);
    EXPECT_EQ(Record(first).GetStatus(), kJobProcessing);
    EXPECT_FALSE(HasRecord(second));
    AddDocument();
    EXPECT_EQ(ListedNames(), Strings{"second"});

    host().SetCurrentDocument(fDoc);
    host().FirePaletteTimer();
    EXPECT_EQ(ListedNames(), Strings{"first"});
    ASSERT_EQ(host().ChooseMenuItem(kUpdate), 1);
    EXPECT_EQ(Record(first).GetStatus(), kJobDone);
    EXPECT_EQ(Record(second).GetStatus(), kJobReady);
    EXPECT_GT(host().ChangedMarks(fDoc), 0);
}

// The part before # becomes the record's prefix and leaves the listed name, yet the order names
// the whole file. An unknown prefix does not stop the job: it ends with a warning and a log line.
TEST_F(PlacementFlow, NamesOutsideASCIIAndPrefixesTravelToTheServerAndBack)
{
    InstallServer();
    XTItemID accented = PictureBox("café crème.tif");
    XTItemID known = PictureBox("Warm#sunset.tif");
    XTItemID unknown = PictureBox("Odd#dusk.tif");
    Start();
    AddDocument();
    // The host shows and the server reads the names in the system encoding.
    EXPECT_EQ(ListedNames(), (Strings{"caf\x8E cr\x8Fme", "sunset", "dusk"}));
    EXPECT_EQ(Text(Record(known).GetPrefix()), "Warm");
    SendAnswerUpdate();
    EXPECT_EQ(OrderedInputs(), (Strings{"caf\x8E cr\x8Fme.tif", "Warm#sunset.tif", "Odd#dusk.tif"}));
    EXPECT_EQ(Record(accented).GetStatus(), kJobDone);
    // In UTF-8 é and è take two bytes each, so these 10 characters fill 12 bytes. Whatever follows
    // them in the output's name is not compared.
    EXPECT_EQ(std::filesystem::path(PicturePath(accented)).filename().string().substr(0, 12), "café crème");
    EXPECT_TRUE(std::filesystem::exists(PicturePath(accented)));
    EXPECT_EQ(Record(known).GetStatus(), kJobDone);
    EXPECT_EQ(Record(unknown).GetStatus(), kJobProcessedWarning);
    EXPECT_TRUE(LogHas("unknown profile or prefix"));
    EXPECT_TRUE(fServer->Violations().empty());
}

TEST_F(PlacementFlow, APosixNameHoldingAColonIsProcessed)
{
    InstallServer();
    XTItemID box = PictureBox("half:size.tif");
    Start();
    AddDocument();
    SendAnswerUpdate();
    ASSERT_EQ(Orders().size(), 1u);
    // A colon separates the parts of a Mac path, so the one inside the POSIX name travels as a
    // slash and turns back into a colon in the output's path.
    EXPECT_EQ(Orders()[0].fields.at("PATHIN"), "Images:half/size.tif");
    EXPECT_EQ(Record(box).GetStatus(), kJobDone);
    EXPECT_EQ(PicturePath(box), fImages + "/out/half:size");
}

}  // namespace
