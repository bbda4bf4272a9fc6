/*
 * Takes whole documents of pictures from adding to finished import and checks which pictures
 * become jobs, in what order they are listed and sent, and how each ends. A test installs the
 * server and fills boxes first, then loads the plug-in with Start, adds the document, sends, lets
 * the server answer and updates. Results are read back from several sides: the record kept for a
 * box, the palette's rows and log, the host's import count and the requests the server took. The
 * cases vary the document and its files: groups, spreads, colour models, missing files, accented
 * names and shared output names.
 */
#include "tests/e2e/JobFlowFixture.h"

#include "tests/pictures/PictureFixtures.h"

#include "foundation/EPixelType.h"

#include <tiffio.h>

namespace {

using DocumentFlow = JobFlowTest;

TEST_F(DocumentFlow, GroupedBoxesAndSeveralSpreadsGoThroughTheWholeJob)
{
    InstallServer();
    XTItemID single = PictureBox("single.tif");
    XTItemID group = host().AddItem(fDoc, 1, cxhost::kGroupItem);
    ASSERT_TRUE(peer::WriteTiff(fImages + "/left.tif", 60, 40, 72));
    ASSERT_TRUE(peer::WriteTiff(fImages + "/right.tif", 60, 40, 72));
    XTItemID left = Fill(host().AddMember(group, cxhost::kPictureBox), fImages + "/left.tif");
    host().AddMember(group, cxhost::kTextBox);
    XTItemID right = Fill(host().AddMember(group, cxhost::kPictureBox), fImages + "/right.tif");
    // AddSpread gives back the number of the spread it made, so the document has three from here
    // on. The second stays empty, which leaves a gap between the group and the last picture.
    ASSERT_EQ(host().AddSpread(fDoc), 2);
    ASSERT_EQ(host().AddSpread(fDoc), 3);
    ASSERT_TRUE(peer::WriteTiff(fImages + "/later.tif", 60, 40, 72));
    XTItemID later = BoxWith(fImages + "/later.tif", 3);
    // The page number differs from the spread number on purpose: the row of this picture must
    // start with 5, not with 3.
    host().SetPageInfo(later, XTPageInfo{5, 5, 0});
    Start();

    // The group as the current box adds its pictures and selects them.
    host().SetCurrentBox(group);
    // Only the two pictures inside the group may get records. Its text box adds no row, and the
    // ungrouped box stays out until the whole document is added.
    ASSERT_TRUE(host().PressKey(kF2, cmdKey));
    EXPECT_EQ(Record(left).GetStatus(), kJobReady);
    EXPECT_EQ(Record(right).GetStatus(), kJobReady);
    EXPECT_FALSE(HasRecord(single));
    host().FirePaletteTimer();
    EXPECT_EQ(host().Palette()->Item(kJobList).SelectedRows(), (std::vector<int32_t>{0, 1}));

    AddDocument();
    // Rows follow the document, not the time of adding: left and right were rows 0 and 1 until
    // now, and single, added after them, goes in front. The two pictures already in the job are
    // not listed twice.
    EXPECT_EQ(ListedNames(), (Strings{"single", "left", "right", "later"}));
    Strings rows = Rows(kJobList);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3].substr(0, 4), "5 | ");

    // Going to the picture on the last spread brings it into view; the
    // palette then selects it.
    host().SelectRows(PaletteID(), kJobList, {3});
    ASSERT_EQ(host().ChooseMenuItem(12), 1);
    EXPECT_EQ(host().ShownBoxes(), std::vector<XTItemID>{later});
    EXPECT_EQ(host().CurrentBox(), later);
    host().SelectRows(PaletteID(), kJobList, {});
    // With the row selection cleared, the current box moves to another picture and back, and the
    // timer runs after each move. Row 3 can then only be selected because the palette follows the
    // current box, not because of the earlier SelectRows.
    host().SetCurrentBox(single);
    host().FirePaletteTimer();
    host().SetCurrentBox(later);
    host().FirePaletteTimer();
    EXPECT_EQ(host().Palette()->Item(kJobList).SelectedRows(), std::vector<int32_t>{3});

    SendAnswerUpdate();
    EXPECT_EQ(OrderedInputs(), (Strings{"single.tif", "left.tif", "right.tif", "later.tif"}));
    for (XTItemID id : {single, left, right, later}) {
        EXPECT_EQ(Record(id).GetStatus(), kJobDone) << id;
        EXPECT_EQ(host().Imports(id), 1) << id;
    }
    EXPECT_TRUE(fServer->Violations().empty());
}

TEST_F(DocumentFlow, UnreadableAndUnsupportedPicturesStayOutOfTheJob)
{
    InstallServer();
    XTItemID good = PictureBox("good.tif");
    XTItemID gone = PictureBox("gone.tif");
    // A palette picture: a colour model without processes.
    TempDir dir;
    TIFFFixture indexed;
    indexed.samples = 1;
    indexed.photometric = PHOTOMETRIC_PALETTE;
    std::filesystem::copy_file(MakeTIFF(dir, "indexed.tif", indexed), fImages + "/indexed.tif");
    // Switched off after the file is made and before the plug-in loads, so that the plug-in knows
    // as little of the private tags as the host does.
    RegisterPrivateTIFFTags(false);
    XTItemID odd = BoxWith(fImages + "/indexed.tif");
    Start();
    AddDocument();
    EXPECT_EQ(Record(good).GetStatus(), kJobReady);
    // gone.tif is still on disk at this point, so it is added like the good picture. Only the
    // palette picture is turned away, and the log names its file.
    EXPECT_EQ(Record(gone).GetStatus(), kJobReady);
    EXPECT_FALSE(HasRecord(odd));
    EXPECT_TRUE(LogHas("indexed.tif"));
    EXPECT_EQ(ListedNames(), (Strings{"good", "gone"}));

    // The file goes away after adding: the order fails at the server, the
    // others are not held up.
    std::filesystem::remove(fImages + "/gone.tif");
    SendAnswerUpdate();
    EXPECT_EQ(Record(good).GetStatus(), kJobDone);
    EXPECT_EQ(Record(gone).GetStatus(), kJobError);
    EXPECT_EQ(host().Imports(gone), 0);
    EXPECT_TRUE(LogHas("input not found"));
    EXPECT_FALSE(HasRecord(odd));

    // Added again while it is missing: its record is left alone.
    host().SetCurrentBox(gone);
    ASSERT_EQ(host().ChooseMenuItem(kAddSelected), 1);
    EXPECT_EQ(Record(gone).GetStatus(), kJobError);
    EXPECT_EQ(host().Imports(gone), 0);
}

TEST_F(DocumentFlow, JPEGPicturesOfEachColourClassAreProcessed)
{
    struct Case {
        const char* name;
        int colorSpace;  // J_COLOR_SPACE of the picture
        int32_t model;
    } cases[] = {
        {"rgb.jpg", 2, kModelRGB},
        {"gray.jpg", 1, kModelGray},
        {"cmyk.jpg", 4, kModelCMYK},
    };
    InstallServer();
    std::vector<XTItemID> boxes;
    for (const Case& c : cases) {
        JPEGFixture f;
        f.width = 60;
        f.height = 40;
        f.colorSpace = c.colorSpace;
        // JFIF covers gray and YCbCr data only, so the CMYK picture (4) is made without it. It
        // must still be read as 72 dpi below, like the other two.
        f.jfif = c.colorSpace != 4;
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before BoxWith measures it. Going through a std::string keeps zero bytes, which
        // a C string would cut off at.
        std::ofstream(fImages + "/" + c.name, std::ios::binary) << [&] {
            Bytes b = MakeJPEGBytes(f);
            return std::string(b.begin(), b.end());
        }();
        boxes.push_back(BoxWith(fImages + "/" + c.name));
    }
    Start();
    AddDocument();
    for (size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(Record(boxes[i]).GetImageColorSpace(), cases[i].model) << cases[i].name;
        EXPECT_EQ(Record(boxes[i]).GetResolution(), 72.0) << cases[i].name;
    }
    SendAnswerUpdate();
    for (size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(Record(boxes[i]).GetStatus(), kJobDone) << cases[i].name;
        EXPECT_EQ(host().Imports(boxes[i]), 1) << cases[i].name;
    }
    EXPECT_TRUE(fServer->Violations().empty());
}

TEST_F(DocumentFlow, APictureWithADecomposedNameIsProcessed)
{
    // A file system that keeps names as written: folder and file with the
    // accent as a letter and a combining mark.
    InstallServer();
    // CC 81 is the UTF-8 form of the combining acute accent U+0301, here after a plain e. A hex
    // escape runs on through every hex digit, so it ends here only because r is not one.
    const std::string folder = fImages + "/Se\xCC\x81rie";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(peer::WriteTiff(folder + "/Cafe\xCC\x81.tif", 60, 40, 72));
    XTItemID box = BoxWith(folder + "/Cafe\xCC\x81.tif");
    Start();
    AddDocument();
    ASSERT_EQ(Record(box).GetStatus(), kJobReady);
    SendAnswerUpdate();
    auto orders = Orders();
    ASSERT_EQ(orders.size(), 1u);
    // The order carries the classic path in Mac Roman, where the letter and its mark become the
    // single byte 8E: "Se", CC 81, "rie" on disk turns into S, 8E, "rie" for the server.
    EXPECT_EQ(orders[0].fields.at("PATHIN"), "Images:S\x8Erie:Caf\x8E.tif");
    EXPECT_EQ(orders[0].word, "finish");
    EXPECT_EQ(Record(box).GetStatus(), kJobDone);
    EXPECT_EQ(host().Imports(box), 1);
    // rfind with position 0 can match only at the start, so this checks that the picture now comes
    // from the out folder and leaves its file name open.
    EXPECT_EQ(PicturePath(box).rfind(fImages + "/out/", 0), 0u) << PicturePath(box);
    EXPECT_TRUE(fServer->Violations().empty());
}

TEST_F(DocumentFlow, OnePictureInTwoBoxesSharesItsOutputName)
{
    InstallServer();
    XTItemID first = PictureBox("logo.tif");
    XTItemID second = BoxWith(fImages + "/logo.tif", 1);
    Start();
    AddDocument();
    SendAnswerUpdate();
    // Orders go out per box, not per file, so the server is asked for the same output twice. The
    // order of arrival decides which box ends done and which in error.
    ASSERT_EQ(OrderedInputs(), (Strings{"logo.tif", "logo.tif"}));
    EXPECT_EQ(Record(first).GetStatus(), kJobDone);
    // The server keeps the first output: the second order is refused.
    EXPECT_EQ(Record(second).GetStatus(), kJobError);
    EXPECT_TRUE(LogHas("output exists"));
}

TEST_F(DocumentFlow, ALabPictureIsEditedOnItsOwnAndProcessed)
{
    InstallServer();
    XTItemID gray = PictureBox("gray.tif");
    TempDir dir;
    TIFFFixture lab;
    lab.width = 60;
    lab.height = 40;
    lab.xResolution = 72.0f;
    lab.photometric = PHOTOMETRIC_CIELAB;
    std::filesystem::copy_file(MakeTIFF(dir, "lab.tif", lab), fImages + "/lab.tif");
    RegisterPrivateTIFFTags(false);
    XTItemID box = BoxWith(fImages + "/lab.tif");
    Start();
    AddDocument();
    ASSERT_EQ(Record(box).GetImageColorSpace(), kModelLab);
    Strings titles;
    // Two scripts are queued because the one Edit command opens a dialog for each colour model,
    // gray and Lab. Both answer false, which cancels, so the pictures are sent with the options
    // they were added with.
    for (int i = 0; i < 2; ++i)
        host().QueueModalScript([&](XTDialogID id) {
            titles.push_back(host().Dialog(id)->title);
            return false;
        });
    host().SelectRows(PaletteID(), kJobList, {0, 1});
    ASSERT_EQ(host().ChooseMenuItem(kEdit), 1);
    EXPECT_EQ(titles.size(), 2u);
    SendAnswerUpdate();
    EXPECT_EQ(Record(box).GetStatus(), kJobDone);
    EXPECT_EQ(Record(gray).GetStatus(), kJobDone);
}

}  // namespace
