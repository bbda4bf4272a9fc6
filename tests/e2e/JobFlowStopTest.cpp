#include "tests/e2e/JobFlowFixture.h"

namespace {

// The road of a picture the server's operator stopped, with each preference
// that changes where the pictures are.
class StopFlow : public JobFlowTest {
protected:
    void SetUp() override
    {
        JobFlowTest::SetUp();
        InstallServer();
    }
    // The road of a.tif, placed by TurnAndFlip, under the preferences as
    // set: the stop's output and the original swap, each at its own
    // placement, and the job keeps the error of its second order.
    void Road(const std::string& processed, const std::string& original)
    {
        XTItemID box = PictureBox("a.tif");
        TurnAndFlip(box);
        RoadOfAStoppedPicture(box, {},
                              {{processed, false, kJobProcessing, kJobReady},
                               {original, true, kJobReady, kJobProcessing},
                               {original, true, kJobProcessing, kJobProcessing},
                               {original, true, kJobError, kJobProcessing},
                               {processed, false, kJobError, kJobReady},
                               {original, true, kJobError, kJobProcessing}});
    }
};

TEST_F(StopFlow, TheOutputHasANameOfItsOwn)
{
    Road(fImages + "/out/a", fImages + "/a.tif");
}

TEST_F(StopFlow, TheOutputReplacesTheSource)
{
    fPrefs.SetReplaceSrcImg(true);
    Road(fImages + "/a.tif", fImages + "/a.tif");
}

TEST_F(StopFlow, TheOutputIsOverwritten)
{
    fPrefs.SetoverWriteOut(true);
    Road(fImages + "/out/a", fImages + "/a.tif");
}

// The server deletes the source once it made the output: there is no
// original to go back to, and the box stays with the stop's output.
TEST_F(StopFlow, TheSourceIsDeleted)
{
    fPrefs.SetDeleteSrcImg(true);
    XTItemID box = PictureBox("a.tif");
    TurnAndFlip(box);
    const BoxState stopped{fImages + "/out/a", false, kJobProcessing, kJobNone};
    RoadOfAStoppedPicture(box, {}, std::vector<BoxState>(6, stopped));
    EXPECT_FALSE(std::filesystem::exists(fImages + "/a.tif"));
}

}  // namespace
