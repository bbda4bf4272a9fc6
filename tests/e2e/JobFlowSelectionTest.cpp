#include "tests/e2e/JobFlowFixture.h"

namespace {

using SelectionFlow = JobFlowTest;

TEST_F(SelectionFlow, SendRemoveAndAddAgainFromThePalette)
{
    InstallServer();
    XTItemID a = PictureBox("a.tif");
    XTItemID b = PictureBox("b.tif");
    XTItemID c = PictureBox("c.tif");
    Start();
    AddDocument();
    ASSERT_EQ(ListedNames(), (Strings{"a", "b", "c"}));

    // Only the selected rows go out.
    host().SelectRows(PaletteID(), kJobList, {0, 2});
    host().ItemHit(PaletteID(), kSendButton, 1);
    EXPECT_EQ(OrderedInputs(), (Strings{"a.tif", "c.tif"}));
    EXPECT_EQ(Record(a).GetStatus(), kJobProcessing);
    EXPECT_EQ(Record(b).GetStatus(), kJobReady);
    EXPECT_EQ(Record(c).GetStatus(), kJobProcessing);
    EXPECT_EQ(ListedNames(), (Strings{"a", "b", "c"}));

    // Sending the same selection again sends nothing new.
    host().SelectRows(PaletteID(), kJobList, {0, 2});
    host().ItemHit(PaletteID(), kSendButton, 1);
    EXPECT_EQ(OrderedInputs().size(), 2u);

    // Removed: the records stay, marked removed, and leave the list.
    host().SelectRows(PaletteID(), kJobList, {0, 1});
    host().ItemHit(PaletteID(), kRemoveButton, 1);
    EXPECT_EQ(Record(a).GetStatus(), kJobRemoved);
    EXPECT_EQ(Record(b).GetStatus(), kJobRemoved);
    EXPECT_EQ(Record(c).GetStatus(), kJobProcessing);
    EXPECT_EQ(ListedNames(), Strings{"c"});
    ASSERT_EQ(host().ChooseMenuItem(kSend), 1);
    EXPECT_EQ(OrderedInputs().size(), 2u);

    // Adding only new pictures leaves them out; adding all brings them back,
    // and puts the one in processing back to ready as well.
    ASSERT_EQ(host().ChooseMenuItem(6), 1);
    EXPECT_EQ(Record(a).GetStatus(), kJobRemoved);
    EXPECT_EQ(ListedNames(), Strings{"c"});
    AddDocument();
    EXPECT_EQ(Record(a).GetStatus(), kJobReady);
    EXPECT_EQ(Record(b).GetStatus(), kJobReady);
    EXPECT_EQ(Record(c).GetStatus(), kJobReady);
    EXPECT_EQ(ListedNames(), (Strings{"a", "b", "c"}));
    ASSERT_EQ(host().ChooseMenuItem(kSend), 1);
    EXPECT_EQ(OrderedInputs(), (Strings{"a.tif", "c.tif", "a.tif", "b.tif", "c.tif"}));
    EXPECT_TRUE(fServer->Violations().empty());
}

TEST_F(SelectionFlow, ARemovedBoxIsAddedAgainAsTheCurrentBox)
{
    InstallServer();
    XTItemID a = PictureBox("a.tif");
    Start();
    AddDocument();
    host().SelectRows(PaletteID(), kJobList, {0});
    ASSERT_EQ(host().ChooseMenuItem(kRemove), 1);
    ASSERT_EQ(Record(a).GetStatus(), kJobRemoved);
    EXPECT_TRUE(Rows(kJobList).empty());

    host().SetCurrentBox(a);
    ASSERT_EQ(host().ChooseMenuItem(kAddSelected), 1);
    EXPECT_EQ(Record(a).GetStatus(), kJobReady);
    EXPECT_EQ(ListedNames(), Strings{"a"});
}

}  // namespace
