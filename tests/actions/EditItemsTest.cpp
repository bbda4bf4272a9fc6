/*
 * Runs the edit action over boxes that already hold job records, with a scripted function in place
 * of the image options dialog. The action hands the model of a colour group to ScriptedDialog,
 * which notes what it was shown in gCalls and then lets gAnswer change the model and accept it
 * with status 1. The tests read the outcome back from the records, the log and the document's
 * change marks. gCalls and gAnswer are shared by the tests, so SetUp empties them and installs the
 * function anew. The last two tests call the resampling check and the list matching directly,
 * without a dialog.
 */
#include "ActionsFixture.h"

#include "actions/CV_ActionAddItems.h"
#include "actions/CV_ActionEditItems.h"
#include "jobs/LogMessages.h"
#include "platform/os/Resources.h"

#include <cmath>
#include <functional>

namespace {

struct DialogCall {
    int32_t code;
    std::string title;
    std::string message;
    std::string outputName;
    int32_t colorSpace;
};

std::vector<DialogCall> gCalls;
// Null plays a user who changes and accepts nothing. An answer that changes the model must also
// set status 1, or the change is dropped.
std::function<void(CV_DialogDataController<CV_ProcData>&)> gAnswer;

// The values are copied before gAnswer runs, so gCalls holds the model as the action offered it,
// not as the answer left it. A null output path is noted as an empty string, since a std::string
// cannot be built from a null pointer.
void ScriptedDialog(int32_t code, CV_ImageOptionsDialogData* data)
{
    CV_ProcData& m = data->controller->GetModel();
    gCalls.push_back({code, data->title, data->message,
                      m.GetOutputFullPath().GetBuffer() ? m.GetOutputFullPath().GetBuffer() : "",
                      m.GetImageColorSpace()});
    if (gAnswer)
        gAnswer(*data->controller);
}

}  // namespace

class EditItems : public ActionsTest {
protected:
    void SetUp() override
    {
        ActionsTest::SetUp();
        gCalls.clear();
        gAnswer = nullptr;
        CV_SetImageOptionsDialogFunction(ScriptedDialog);
        // Titles and messages of the dialogs come from these strings. The number replaces %d and
        // the doubled sign prints as one, so 870 with a limit of 75 reads "At most 75 % please".
        std::vector<uint8_t> list = EncodeStringList({{600, "Gray"},
                                                      {610, "RGB"},
                                                      {620, "Lab"},
                                                      {630, "CMYK"},
                                                      {870, "At most %d %% please"},
                                                      {880, "At least %d %%"},
                                                      {890, "Fine"},
                                                      {900, "No resolution"}});
        std::vector<uint8_t> file = EncodeResourceContainer({{kStringListResType, 20000, list}});
        fStrings = OpenResFileFromBytes(file.data(), file.size());
        ASSERT_GT(fStrings, 0);
    }
    void TearDown() override
    {
        CloseResFile(fStrings);
        gAnswer = nullptr;
        ActionsTest::TearDown();
    }
    XTItemID Added(const std::string& picture, double scale = 1.0)
    {
        XTItemID box = Box(picture);
        // The scale is set on the host's own box before the add action runs, so the record is made
        // from a box that is already scaled.
        host().Box(box).pictScaleH = host().Box(box).pictScaleV = cxhost::Fix(scale);
        CV_ActionAddItemsParams p;
        Run<CV_ActionAddItems>(p, List({box}));
        return box;
    }
    void Edit(const CV_PageItemRefList& items)
    {
        // The number only has to come back in DialogCall::code, which shows that the action passes
        // its callback code on to the dialog.
        CV_ActionEditItemsParams p;
        p.SetDlgWAPCBCode(4711);
        Run<CV_ActionEditItems>(p, items);
    }

    ResFileRefNum fStrings = 0;
};

// Groups by colour model, gray first; a group of several shares the edit.
TEST_F(EditItems, OneDialogPerColourModel)
{
    XTItemID rgb[3] = {Added(Tiff("r1.tif")), Added(Tiff("r2.tif")), Added(Tiff("r3.tif"))};
    XTItemID gray = Added(Tiff("g.tif", 1, 1, 100, 50, 100));
    // One member gets a prefix of its own, to show that an accepted edit overrides values in which
    // the group's members differ.
    CV_ProcData other = Record(rgb[2]);
    other.SetPrefix(UString("Cool"));
    Store(rgb[2], other);

    gAnswer = [](CV_DialogDataController<CV_ProcData>& c) {
        if (c.GetModel().GetImageColorSpace() != 1)
            return;
        c.GetModel().SetProcessingOption(13);
        c.GetModel().SetPrefix(UString("Warm"));
        c.SetStatus(1);
    };
    // Gray stands second in the list, yet its dialog has to come first.
    Edit(List({rgb[0], gray, rgb[1], rgb[2]}));

    ASSERT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(gCalls[0].code, 4711);
    EXPECT_EQ(gCalls[0].title, "Gray");
    EXPECT_EQ(gCalls[0].message, "At most 75 % please");
    EXPECT_EQ(gCalls[0].outputName, "g");
    EXPECT_EQ(gCalls[1].title, "RGB");
    EXPECT_EQ(gCalls[1].message, "");
    // Three members with different output names have no common name to show, so the field is
    // empty; gray, alone in its group, showed "g".
    EXPECT_EQ(gCalls[1].outputName, "");
    const char* names[3] = {"r1", "r2", "r3"};
    for (int i = 0; i < 3; ++i) {
        CV_ProcData r = Record(rgb[i]);
        EXPECT_EQ(r.GetProcessingOption(), 13);
        EXPECT_STREQ(r.GetPrefix(), "Warm");
        // The edit spreads settings, not paths. Were the whole model copied, the three records
        // would share one output name and one source picture.
        EXPECT_STREQ(r.GetOutputFullPath(), names[i]);
        EXPECT_STREQ(r.GetHiResFullPath(), (std::string("Images:") + names[i] + ".tif").c_str());
    }
    EXPECT_EQ(Record(gray).GetProcessingOption(), 1);
    // The four add runs mark the document once each and the edit once more, though it stored three
    // records: 5 marks.
    EXPECT_EQ(host().ChangedMarks(fDoc), 3 + 1 + 1);
}

TEST_F(EditItems, NothingAppliedWithoutAnAcceptedChange)
{
    XTItemID box = Added(Tiff("a.tif"));
    XTItemID warned = Added(Tiff("w.tif"));
    CV_ProcData w = Record(warned);
    w.SetStatus(kJobReadyWarning);
    Store(warned, w);
    int marks = host().ChangedMarks(fDoc);

    // The model is changed but the status stays 0, so option 13 must not reach the record.
    gAnswer = [](CV_DialogDataController<CV_ProcData>& c) { c.GetModel().SetProcessingOption(13); };
    Edit(List({box, warned}));
    ASSERT_EQ(gCalls.size(), 1u);
    // A group of several would show an empty name. The "a" tells that the record with the warning
    // status was left out and the box was edited alone.
    EXPECT_EQ(gCalls[0].outputName, "a");
    EXPECT_EQ(Record(box).GetProcessingOption(), 10);

    CV_SetImageOptionsDialogFunction(nullptr);
    Edit(List({box}));
    EXPECT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(host().ChangedMarks(fDoc), marks);
}

// Records the host refuses to store are logged and leave their boxes as they
// were; the document is marked only for a record stored.
TEST_F(EditItems, RecordsTheHostRefusesToStore)
{
    XTItemID rgb[3] = {Added(Tiff("r1.tif")), Added(Tiff("r2.tif")), Added(Tiff("r3.tif"))};
    gAnswer = [](CV_DialogDataController<CV_ProcData>& c) {
        c.GetModel().SetProcessingOption(13);
        c.SetStatus(1);
    };
    ClearLog();
    const int marks = host().ChangedMarks(fDoc);
    // The 1 lets one write through before the host starts to refuse: the first record is stored,
    // the next two meet error 5, logged as -5.
    host().SetSlugFailure(5, kJobRecordSlug, 1);
    Edit(List({rgb[0], rgb[1], rgb[2]}));
    host().SetSlugFailure(0);
    EXPECT_EQ(Record(rgb[0]).GetProcessingOption(), 13);
    EXPECT_EQ(Record(rgb[1]).GetProcessingOption(), 10);
    EXPECT_EQ(Record(rgb[2]).GetProcessingOption(), 10);
    const std::string refused = "[-5, CV_ActionEditItems, 150]";
    EXPECT_EQ(Log(), (std::vector<std::string>{refused, refused}));
    EXPECT_EQ(host().ChangedMarks(fDoc), marks + 1);

    // Without that count the first write is refused already, so no record is stored and the
    // document gets no further mark.
    host().SetSlugFailure(5, kJobRecordSlug);
    Edit(List({rgb[1]}));
    host().SetSlugFailure(0);
    EXPECT_EQ(Record(rgb[1]).GetProcessingOption(), 10);
    EXPECT_EQ(Log().size(), 3u);
    EXPECT_EQ(host().ChangedMarks(fDoc), marks + 1);
}

namespace {

int32_t HostModal(int32_t code, void* user)
{
    ScriptedDialog(code, static_cast<CV_ImageOptionsDialogData*>(user));
    return 0;
}

}  // namespace

// Without a dialog function the host's modal dialog service runs the
// dialog under the action's callback code, with the data block as user data.
TEST_F(EditItems, RunsThroughTheHostsModalDialogs)
{
    XTItemID box = Added(Tiff("a.tif"));
    CV_SetImageOptionsDialogFunction(nullptr);
    // Copies of the host's tables are changed, so its other services keep working and the
    // originals stay as they were.
    XTHostServices services = *host().Services();
    XTDialogFns dialogs{};
    if (services.dialogs)
        dialogs = *services.dialogs;
    dialogs.runModal = HostModal;
    services.dialogs = &dialogs;
    XTSetHostServices(&services);
    gAnswer = [](CV_DialogDataController<CV_ProcData>& c) {
        c.GetModel().SetProcessingOption(12);
        c.SetStatus(1);
    };
    Edit(List({box}));
    // The host holds pointers to the two local tables, so its own services go back in before they
    // leave scope, and before an ASSERT that could end the test early.
    XTSetHostServices(host().Services());
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].code, 4711);
    EXPECT_EQ(Record(box).GetProcessingOption(), 12);
}

TEST_F(EditItems, GroupTitlesByColourModel)
{
    XTItemID lab = Added(Tiff("lab.tif", 3, 8));
    XTItemID cmyk = Added(Tiff("cmyk.tif", 4, 5));
    // The list has CMYK first and the dialogs have Lab first: the order follows the colour model,
    // not the selection.
    Edit(List({cmyk, lab}));
    ASSERT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(gCalls[0].title, "Lab");
    EXPECT_EQ(gCalls[1].title, "CMYK");
}

// The scale is read from the box, the resolution from the record, the output resolution and limits
// from the preferences. Scale 1.5 at 300 for an output of 300 means 150 %, over the maximum of
// 120: result -1, limit 120. Scale 0.05 means 5 %, under the minimum of 10: result -2, limit 10. A
// negative scale counts by its size, and a limit beyond 32 bits is held at INT32_MAX.
TEST_F(EditItems, ResamplingCheck)
{
    struct Row {
        double scale, resolution, output, min, max;
        bool control;
        int result;
        long limit;
    };
    // The last rows hold resolutions an EPS comment can give: infinite, not a
    // number, below and near the end of the float range.
    const double nan = std::nan(""), inf = INFINITY;
    const Row rows[] = {
        {1.5, 300, 300, 10, 120, true, -1, 120},  {0.05, 300, 300, 10, 120, true, -2, 10},
        {1.0, 300, 300, 10, 120, true, 0, -7},    {-1.5, 300, 300, 10, 120, true, -1, 120},
        {-0.05, 300, 300, 10, 120, true, -2, 10}, {1.5, 300, 300, 10, 120, false, 0, -7},
        {1.0, 0, 300, 10, 120, true, -3, -7},     {1.0, 300, 0, 10, 120, true, -3, -7},
        {1.0, 300, nan, 10, 120, true, -3, -7},   {1.0, 300, -200, 10, 120, true, -3, -7},
        {1.0, inf, 300, 10, 120, true, -3, -7},   {1.0, nan, 300, 10, 120, true, -3, -7},
        {1.0, 1e-40, 300, 10, 120, true, -1, 0},  {1.0, 3e38, 300, 10, 120, true, -2, INT32_MAX},
    };
    XTItemID box = Added(Tiff("a.tif"));
    for (const Row& r : rows) {
        host().Box(box).pictScaleH = host().Box(box).pictScaleV = cxhost::Fix(r.scale);
        CV_ProcData record = Record(box);
        record.SetResolution(r.resolution);
        Store(box, record);
        CorvenPrefsData p;
        p.SetOutputResolution(r.output);
        p.SetResampMin(r.min);
        p.SetResampMax(r.max);
        p.SetResamplingControl(r.control);
        // No row yields -7 as a limit, so finding it afterwards proves that results 0 and -3 leave
        // the variable untouched.
        long limit = -7;
        EXPECT_EQ(CV_CheckImageDimensions(box, &p, limit), r.result) << r.scale << " " << r.output;
        EXPECT_EQ(limit, r.limit) << r.scale << " " << r.output;
    }
    // A box without a job record has no resolution to check and gives -3 as well.
    XTItemID bare = Box(Tiff("b.tif"));
    CorvenPrefsData p;
    long limit = 0;
    EXPECT_EQ(CV_CheckImageDimensions(bare, &p, limit), -3);
}

TEST_F(EditItems, ListMatching)
{
    XTItemID a = Added(Tiff("a.tif"));
    XTItemID g = Added(Tiff("g.tif", 1, 1));
    XTItemID none = Box(Tiff("n.tif"));
    CV_ProcData model;
    // The status is matched by its bits: a model with ready and processing set accepts a record
    // that is only ready.
    model.SetStatus(kJobReady | kJobProcessing);
    model.SetImageColorSpace(1);
    model.SetProcessingOption(1);
    CV_PageItemRefList items = List({a, g, none});
    struct Row {
        long mask;
        int count;
    };
    for (Row r : {Row{0, 2}, Row{kMatchStatus, 2}, Row{kMatchColorSpace, 1}, Row{kMatchProcessingOption, 1},
                  Row{kMatchStatus | kMatchColorSpace | kMatchProcessingOption, 0}}) {
        // Matches are appended to what the list already holds, and the result is its full length,
        // hence count + 1. The box without a record does not match even under mask 0. With the
        // three conditions together, a fails on the processing option and g on the colour space,
        // which leaves none.
        CV_PageItemRefList out = List({99});
        EXPECT_EQ(CV_GetImagesInList(&items, model, r.mask, out), r.count + 1) << r.mask;
    }
}
