/*
 * The job list and the message log of the palette are checked at the level of rows, cells and item
 * rectangles. Tests put picture boxes with job records into a document of the test host, open the
 * palette, then change records or globals and rebuild. Rows are tied to pictures by item ID
 * through a row table, and that is how a selection finds its pictures again after rows have moved.
 * Tests that call the list building or selection functions directly hold a PaletteCurrent while
 * they do so.
 */
#include "tests/ui/PaletteFixture.h"

#include "ui/LogView.h"

using cxhost::DialogState;
using cxhost::Element;

namespace {

class JobList : public PaletteFixture {
protected:
    // An icon family naming its status, in the bundle's resources.
    void Icon(const std::string& name)
    {
        std::string payload = name;
        // An icon family is a run of blocks, each with a four-byte type and a big-endian length
        // that counts its own eight-byte header. For "CV_Done", 7 bytes, the inner length is 15
        // and the outer one 23. The name is the payload, so a test can read back which file an
        // icon came from.
        std::string body = "TEXT" + BE32(uint32_t(8 + payload.size())) + payload;
        File("bundle/" + name + ".icns", "icns" + BE32(uint32_t(8 + body.size())) + body);
        RegisterBundle(kCVBundleIdentifier, Path("bundle").c_str());
    }
    // Most significant byte first, whatever the machine's order; each conversion to char keeps the
    // low eight bits. 23 becomes 00 00 00 17 in hex.
    static std::string BE32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
    static std::string IconName(const Element& e)
    {
        std::vector<uint8_t> f = IconRefFamily(static_cast<IconRef>(e.icon));
        // The name starts after two headers of eight bytes. A family with nothing behind them
        // gives an empty name instead of an iterator past the end.
        return f.size() > 16 ? std::string(f.begin() + 16, f.end()) : "";
    }
    // The texts of a row, in order.
    std::vector<std::string> Texts(int32_t row)
    {
        // Icons and gaps are left out, so the last text is the processing text whether or not the
        // row starts with an icon.
        std::vector<std::string> out;
        for (const Element& e : Item(5).rows[size_t(row)].content)
            if (e.kind == Element::kText)
                out.push_back(e.text);
        return out;
    }
};

}  // namespace

TEST_F(JobList, OnlyPicturesInTheJobAreListed)
{
    const int16_t statuses[] = {
        kJobReady,       kJobRemoved, kJobReadyWarning,           kJobProcessing,      0, kJobDone,
        kJobNotReadable, kJobError,   kJobColorSpaceNotSupported, kJobProcessedWarning};
    std::vector<XTItemID> listed;
    for (int16_t s : statuses) {
        XTItemID id = Picture(s);
        // The expected list relies on the order of the status constants: what lies outside this
        // range, such as 0 and kJobRemoved, gets no row.
        if (s >= kJobReady && s <= kJobProcessedWarning)
            listed.push_back(id);
    }
    // The group has no record of its own; its member must still be found and listed. It comes last
    // because it was added last.
    XTItemID group = host().AddItem(fDoc, 1, cxhost::kGroupItem);
    XTItemID member = host().AddMember(group, cxhost::kPictureBox);
    CV_ProcData record;
    record.SetStatus(kJobReady);
    WriteRecord(member, record);
    listed.push_back(member);
    // Three statuses get an icon file. The others test the row without one, and the files must
    // exist before the palette opens and fills its rows.
    for (const char* name : {"CV_Ready", "CV_Done", "CV_ProcWarning"})
        Icon(name);

    OpenPalette();
    EXPECT_EQ(Rows(), listed);
    EXPECT_EQ(gRowCount, int32_t(listed.size()));
    // The numbers count listed rows, not entries of the status array: kJobDone is row 3 because
    // the removed picture and the one with status 0 take no row.
    const std::pair<int, const char*> icons[] = {{0, "CV_Ready"}, {1, nullptr}, {3, "CV_Done"}, {5, "CV_ProcWarning"}};
    for (const auto& [row, name] : icons) {
        const auto& content = Item(5).rows[size_t(row)].content;
        ASSERT_FALSE(content.empty());
        if (name) {
            EXPECT_EQ(content[0].kind, Element::kIcon) << row;
            EXPECT_EQ(content[0].width, 16);
            EXPECT_EQ(content[0].height, 16);
            EXPECT_EQ(IconName(content[0]), name);
            EXPECT_EQ(content[1].kind, Element::kGap);
        } else {
            // Without an icon the row starts with the gap straight away; no empty icon cell is put
            // in.
            EXPECT_EQ(content[0].kind, Element::kGap) << row;
        }
    }
    // Rows close up when a picture leaves the job.
    WriteRecord(listed[1], [] {
        CV_ProcData r;
        r.SetStatus(kJobRemoved);
        return r;
    }());
    PaletteCurrent current;
    BuildList(nullptr);
    EXPECT_EQ(Rows().size(), listed.size() - 1);
    // The third listed picture has moved up to row 1, so the row table must have been rewritten
    // along with the rows.
    EXPECT_EQ(Rows()[1], listed[2]);
}

TEST_F(JobList, TheRowTableGrowsWithTheList)
{
    std::vector<XTItemID> ids;
    for (int i = 0; i < 25; ++i)
        ids.push_back(Picture(kJobReady, int16_t(i + 1)));
    OpenPalette();
    EXPECT_EQ(Rows(), ids);
    // This is the room in the table, not the number of rows: 25 pictures leave it at 30.
    EXPECT_EQ(gTabBoxSize, 30);
    PaletteCurrent current;
    // The first and the last row are picked so that an entry added after the table has grown is
    // looked up too.
    Select({0, 24});
    CV_PageItemRefList selection;
    EXPECT_EQ(GetSelection(selection), 2);
    ASSERT_EQ(selection.GetNumberOfItems(), 2);
    EXPECT_EQ(selection.GetItem(1)->GetNativeID(), ids[24]);
}

TEST_F(JobList, EveryRecordedItemIdCanBeSelected)
{
    Picture(kJobReady);
    OpenPalette();
    PaletteCurrent current;
    // The entry of row 0 is overwritten by hand. An ID of 0 must be taken as a picture and not as
    // an empty entry, both when the selection is read and when it is set.
    gTabBox[0] = 0;  // a host may number an item 0
    Select({0});
    CV_PageItemRefList selection;
    EXPECT_EQ(GetSelection(selection), 1);
    ASSERT_EQ(selection.GetNumberOfItems(), 1);
    EXPECT_EQ(selection.GetItem(0)->GetNativeID(), 0);
    Select({});
    // Setting goes the other way through the same table: ID 0 is looked up and leads back to row
    // 0.
    SetSelection(selection);
    EXPECT_EQ(Item(5).SelectedRows(), std::vector<int32_t>{0});
}

TEST_F(JobList, RowCells)
{
    XTItemID id = Picture(kJobReady, 12, 1, 10, "picture.tif");
    OpenPalette();
    const auto& content = Item(5).rows[0].content;
    // The six cells are a gap, the page, its filler, the name, its filler and the processing text.
    // An icon would come in front and move them all by one.
    ASSERT_EQ(content.size(), 6u);  // no icon in the bundle
    const Element& gap = content[0];
    EXPECT_EQ(gap.kind, Element::kGap);
    EXPECT_EQ(gap.width, 4);
    EXPECT_EQ(gap.value, 9);
    // Page and name are shortened in font 3, size 9 (6 pixels a byte here),
    // each followed by the gap that fills its column.
    EXPECT_EQ(content[1].text, "12");
    EXPECT_EQ(content[1].value, 128);
    // The page column is 30 wide and "12" takes 2 * 6 = 12, which leaves 18. The name column is
    // 150 wide and "picture.tif" takes 11 * 6 = 66, which leaves 84.
    EXPECT_EQ(content[2].width, 30 - 12);
    EXPECT_EQ(content[3].text, "picture.tif");
    EXPECT_EQ(content[4].width, 150 - 66);
    for (const Element& e : content)
        EXPECT_EQ(e.tag, 0x30000000u);
    (void)id;
}

TEST_F(JobList, ProcessingTexts)
{
    struct Case {
        int32_t model;
        int16_t option;
        std::string prefix, profile;
        std::string expected;
    };
    const std::string gray = Localized(420), rgb = Localized(430), lab = Localized(440), cmyk = Localized(450);
    // The parts are colour model, process, prefix and profile, joined by hyphens. The prefix
    // appears for options 10 and 1 but not for 20 and 11, and is cut to nine characters. An empty
    // prefix or profile brings no hyphen. An unknown model still keeps the places of model and
    // process, hence "--P".
    const Case cases[] = {
        {2, 20, "", "News", cmyk + "-" + Localized(220) + "-News"},
        {2, 20, "PFX", "", cmyk + "-" + Localized(220)},
        {1, 10, "PFX", "News", rgb + "-" + Localized(210) + "-PFX-News"},
        {8, 11, "PFX", "", lab + "-" + Localized(211)},
        {10, 1, "ABCDEFGHIJKL", "", gray + "-" + Localized(201) + "-ABCDEFGHI"},
        {11, 10, "", "P", "--P"},
    };
    for (const Case& c : cases) {
        XTItemID id = Picture(kJobReady, 1, c.model, c.option);
        // The record is read back and changed, so that the fields set by Picture stay as they are.
        CV_ProcData record = ReadRecord(id);
        record.SetPrefix(UString(c.prefix.c_str()));
        record.SetProfileName(UString(c.profile.c_str()));
        WriteRecord(id, record);
    }
    OpenPalette();
    ASSERT_EQ(Item(5).rows.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Texts(int32_t(i)).back(), cases[i].expected) << i;
}

TEST_F(JobList, LongOutputNamesAreCutThenShortened)
{
    Picture(kJobReady, 1, 1, 10, std::string(300, 'n'));
    OpenPalette();
    const auto& content = Item(5).rows[0].content;
    // 25 characters of 6 pixels fill the 150 of the name column exactly, so the filler after them
    // is 0 wide and the next column stays in line.
    EXPECT_EQ(content[3].text, std::string(25, 'n'));
    EXPECT_EQ(content[4].width, 0);
}

TEST_F(JobList, LayoutFollowsTheLogAndTheHostVersion)
{
    struct Case {
        bool log;
        uint32_t version;
        int logTop;  // relative to the picture list's bottom; 0: hidden
    };
    // The second and third versions are neighbours on either side of 0x05000000. Below it the log
    // starts one pixel above the bottom of the list, from it on two pixels below: 159 and 162
    // here.
    const Case cases[] = {{false, 0x06000000, 0}, {true, 0x04FFFFFF, -1}, {true, 0x05000000, 2}};
    OpenPalette();
    PaletteCurrent current;
    // The order is top, left, bottom, right, and nothing starts at 0, so a position that forgets
    // the offset shows up.
    Rect r{10, 20, 310, 260};
    for (const Case& c : cases) {
        gLogVisible = c.log;
        gFullVersion = c.version;
        BuildList(&r);
        EXPECT_EQ(Item(1).rect.left, 19);
        EXPECT_EQ(Item(4).rect.right, 249);
        EXPECT_EQ(Item(5).rect.top, 28);
        // With the log the list ends 150 above the bottom edge, 310 - 150 = 160. Without it the
        // list reaches down to 310 - 21 = 289, where the log ends otherwise.
        EXPECT_EQ(Item(5).rect.bottom, c.log ? 160 : 289);
        EXPECT_EQ(Item(6).state, c.log ? kXTItemEnabled : kXTItemHidden);
        if (c.log) {
            EXPECT_EQ(Item(6).rect.top, 160 + c.logTop);
            EXPECT_EQ(Item(6).rect.bottom, 289);
        }
        EXPECT_EQ(Item(7).rect.top, 290);
        EXPECT_EQ(Item(7).rect.right, 180);
        EXPECT_EQ(Item(8).rect.left, 164);
        EXPECT_EQ(Item(10).rect.right, 236);
    }
    // A null rectangle reuses the last one.
    gLogVisible = false;
    BuildList(nullptr);
    EXPECT_EQ(Item(5).rect.bottom, 289);
}

TEST_F(JobList, SelectionSurvivesARebuildByItem)
{
    XTItemID a = Picture(kJobReady), b = Picture(kJobReady), c = Picture(kJobReady);
    DialogState& d = OpenPalette();
    PaletteCurrent current;
    Select({1, 2});
    CV_PageItemRefList selection;
    EXPECT_EQ(GetSelection(selection), 2);
    ASSERT_EQ(selection.GetNumberOfItems(), 2);
    EXPECT_EQ(selection.GetItem(0)->GetNativeID(), b);
    EXPECT_EQ(selection.GetItem(1)->GetNativeID(), c);

    // b leaves the job: c stays selected, in its new row.
    CV_ProcData removed = ReadRecord(b);
    removed.SetStatus(kJobRemoved);
    WriteRecord(b, removed);
    BuildList(nullptr);
    EXPECT_EQ(Rows(), (std::vector<XTItemID>{a, c}));
    EXPECT_EQ(d.Item(5).SelectedRows(), std::vector<int32_t>{1});
    // Drawing has to be on again after the rebuild, or the new rows would not appear.
    EXPECT_TRUE(d.Item(5).drawing);
    EXPECT_GT(d.Item(5).refreshes, 0);

    CV_PageItemRefList wanted;
    wanted.AddAfterLastItem(CV_PageItemRef(a));
    // b no longer has a row. It is passed over, and a is still selected.
    wanted.AddAfterLastItem(CV_PageItemRef(b));
    SetSelection(wanted);
    EXPECT_EQ(d.Item(5).SelectedRows(), std::vector<int32_t>{0});

    CV_PageItemRefList none;
    host().SelectRows(d.id, 5, {});
    EXPECT_EQ(GetSelection(none), 0);
    EXPECT_EQ(none.GetNumberOfItems(), 0);
}

TEST_F(JobList, ALargeListKeepsItsOrderAndSelectionAcrossARebuild)
{
    constexpr int kBoxes = 3000;
    std::vector<XTItemID> ids;
    // Every seventh box is out of the job from the start, which leaves 2571 of 3000 listed and
    // makes row numbers differ from box numbers.
    for (int i = 0; i < kBoxes; ++i)
        ids.push_back(Picture(i % 7 == 3 ? kJobRemoved : kJobReady, int16_t(1 + i / 100)));
    std::vector<XTItemID> listed;
    for (int i = 0; i < kBoxes; ++i)
        if (i % 7 != 3)
            listed.push_back(ids[size_t(i)]);
    DialogState& d = OpenPalette();
    ASSERT_EQ(Rows(), listed);
    PaletteCurrent current;
    // Every third row and the last one selected, in no particular order.
    std::vector<int32_t> picked{int32_t(listed.size()) - 1};
    // The loop starts one above the last row, which is already in the list. That row, 2570, is no
    // multiple of 3, so it had to be added by itself.
    for (int32_t r = int32_t(listed.size()) - 2; r >= 0; --r)
        if (r % 3 == 0)
            picked.push_back(r);
    Select(picked);

    // Every fifth listed picture leaves the job; the others keep their order
    // and, where they were selected, their selection.
    std::vector<XTItemID> kept;
    std::vector<int32_t> selected;
    for (size_t r = 0; r < listed.size(); ++r) {
        if (r % 5 == 1) {
            CV_ProcData removed = ReadRecord(listed[r]);
            removed.SetStatus(kJobRemoved);
            WriteRecord(listed[r], removed);
            continue;
        }
        // The new row of a picture is the number kept before it, so this is noted before the
        // picture is added. The last row survives because 2570 % 5 is 0.
        if (r % 3 == 0 || r + 1 == listed.size())
            selected.push_back(int32_t(kept.size()));
        kept.push_back(listed[r]);
    }
    const int64_t shifted = d.Item(5).rowsShifted;
    BuildList(nullptr);
    EXPECT_EQ(Rows(), kept);
    // Compared in ascending order, although the rows were picked from the bottom up.
    EXPECT_EQ(d.Item(5).SelectedRows(), selected);
    // The old rows go without moving the ones left.
    EXPECT_EQ(d.Item(5).rowsShifted, shifted);
    // The table has to hold the rows that are left; it need not shrink.
    EXPECT_GE(gTabBoxSize, int32_t(kept.size()));
    CV_PageItemRefList back;
    EXPECT_EQ(GetSelection(back), int(selected.size()));
    ASSERT_EQ(back.GetNumberOfItems(), int(selected.size()));
    EXPECT_EQ(back.GetItem(0)->GetNativeID(), kept[0]);
    EXPECT_EQ(back.GetItem(back.GetNumberOfItems() - 1)->GetNativeID(), kept.back());
}

TEST_F(JobList, LogRowsFollowTheMessageLog)
{
    for (int i = 0; i < 205; ++i)
        AddLogMessage(("line " + std::to_string(i)).c_str());
    DialogState& d = OpenPalette();
    ASSERT_EQ(d.Item(6).rows.size(), 200u);
    EXPECT_EQ(gNumRowLog, 200);
    EXPECT_EQ(d.Item(6).rows[0].content[0].text, "line 5");
    EXPECT_EQ(d.Item(6).rows[0].content[0].value, 128);
    EXPECT_EQ(d.Item(6).rows[199].content[0].text, "line 204");
    EXPECT_TRUE(d.Item(6).drawing);

    // A new line refills the log without moving the old rows one by one.
    const int64_t shifted = d.Item(6).rowsShifted;
    AddLogMessage("line 205");
    RedrawLog(nullptr);
    ASSERT_EQ(d.Item(6).rows.size(), 200u);
    EXPECT_EQ(d.Item(6).rows[0].content[0].text, "line 6");
    EXPECT_EQ(d.Item(6).rows[199].content[0].text, "line 205");
    EXPECT_EQ(d.Item(6).rowsShifted, shifted);

    ClearLog();
    RedrawLog(nullptr);
    // Clearing the log empties the rows at the redraw, and the row count follows them to 0.
    EXPECT_TRUE(d.Item(6).rows.empty());
    EXPECT_EQ(gNumRowLog, 0);

    // Closed: nothing changes.
    AddLogMessage("later");
    host().CloseDialog(d.id);
    RedrawLog(nullptr);
    // The log now has a line, but without an open palette the redraw must leave both the count and
    // the rows alone.
    EXPECT_EQ(gNumRowLog, 0);
    EXPECT_TRUE(d.Item(6).rows.empty());
}
