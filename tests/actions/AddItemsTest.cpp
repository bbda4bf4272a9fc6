/*
 * Checks what adding picture boxes to the job leaves behind: job records, undo records, log lines
 * and changed marks on the document. Apart from the test of name splitting, each test places
 * pictures in boxes, runs CV_ActionAddItems through Add and looks at what is stored afterwards.
 * The expected values come from the picture file, from a record stored earlier and from the
 * last-used values in the preferences. Those last-used values are kept by colour class, 1 for RGB
 * and 2 for CMYK.
 */
#include "ActionsFixture.h"

#include "actions/ActionSupport.h"
#include "actions/CV_ActionAddItems.h"
#include "jobs/LogMessages.h"
#include "pictures/Proxy_FileIOProcess.h"

#include <tiffio.h>

#include <cstdio>

TEST(PictureName, PrefixAndOutputName)
{
    struct Row {
        const char* file;
        const char* prefix;
        const char* output;
    };
    // The prefix is what stands before the first #, cut to five characters: LONGPREFIX gives
    // LONGP. The output name is the rest, less a tail that starts at the first dot or dash among
    // its last four characters. So a.b-c loses .b-c and photo-r2 loses -r2, while .jpeg and -k4567
    // are too long and stay. With nothing after the #, the output name is empty.
    const Row rows[] = {
        {"IMG#s17b.tif", "IMG", "s17b"},  {"LONGPREFIX#pic.jpeg", "LONGP", "pic.jpeg"},
        {"photo-r2", "", "photo"},        {"a.b-c", "", "a"},
        {"scan-k4567", "", "scan-k4567"}, {"abc#", "abc", ""},
        {"a#b#c.eps", "a", "b#c"},        {"plain", "", "plain"},
    };
    for (const Row& r : rows) {
        std::string prefix, output;
        CV_SplitPictureName(r.file, prefix, output);
        EXPECT_EQ(prefix, r.prefix) << r.file;
        EXPECT_EQ(output, r.output) << r.file;
    }
}

class AddItems : public ActionsTest {
protected:
    // Each call fills in new parameters, so no option carries over from one run to the next. With
    // remove set, the box does not lose its record: it gets one with the status kJobRemoved.
    void Add(std::initializer_list<XTItemID> ids, bool remove = false, bool force = false, bool addRemoved = false)
    {
        CV_ActionAddItemsParams p;
        p.SetRemove(remove);
        p.SetForceAdd(force);
        p.SetAddRemoved(addRemoved);
        Run<CV_ActionAddItems>(p, List(ids));
    }
};

TEST_F(AddItems, RecordFromThePictureAndTheLastUsedValues)
{
    UString profile("News"), prefix("Warm");
    // Only the CMYK class gets a profile and only the RGB class a prefix, so a value taken from
    // the wrong class shows up in the records below.
    prefs().SetlastProfile(profile, 2);
    prefs().SetlastPrefix(prefix, 1);
    XTItemID cmyk = Box(Tiff("IMG#s17b.tif", 4, 5, 120, 60, 300));
    XTItemID rgb = Box(Jpeg("photo-r2.jpg"));
    XTItemID gray = Box(Tiff("gray.tif", 1, 1));
    Add({cmyk, rgb, gray});

    CV_ProcData c = Record(cmyk);
    EXPECT_EQ(c.GetStatus(), kJobReady);
    EXPECT_STREQ(c.GetOutputFullPath(), "s17b");
    // The file name's own prefix is used here; photo-r2.jpg below has no #, so it gets the
    // last-used Warm.
    EXPECT_STREQ(c.GetPrefix(), "IMG");
    EXPECT_STREQ(c.GetProfileName(), "News");
    EXPECT_EQ(c.GetImageColorSpace(), 2);
    EXPECT_EQ(c.GetProcessingOption(), 20);
    EXPECT_EQ(c.GetProxyType(), kProxyTIFF);
    EXPECT_DOUBLE_EQ(c.GetResolution(), 300);
    EXPECT_STREQ(c.GetHiResFullPath(), "Images:IMG#s17b.tif");
    // Adding writes an undo record too. Its status stays 0 until there is a replaced picture to go
    // back to.
    EXPECT_EQ(Undo(cmyk).GetStatus(), 0);

    CV_ProcData r = Record(rgb);
    // Only .jpg lies in the last four characters, so -r2 stays, unlike in the bare name photo-r2
    // above.
    EXPECT_STREQ(r.GetOutputFullPath(), "photo-r2");
    EXPECT_STREQ(r.GetPrefix(), "Warm");
    EXPECT_EQ(r.GetProxyType(), kProxyJPEG);
    EXPECT_EQ(r.GetImageColorSpace(), 1);
    EXPECT_EQ(r.GetProcessingOption(), 10);

    CV_ProcData g = Record(gray);
    // The colour space of a record is not the index of its class: gray is stored as 10.
    EXPECT_EQ(g.GetImageColorSpace(), 10);
    EXPECT_EQ(g.GetProcessingOption(), 1);
    EXPECT_TRUE(Log().empty());
}

// A picture whose name was written decomposed (a letter and a combining
// accent) joins the job under its classic name.
TEST_F(AddItems, PictureNamedInDecomposedUnicode)
{
    // CC 81 and CC 80 are the UTF-8 bytes of the combining acute and grave accents. A hex escape
    // runs on as long as hex digits follow; here # and m end it.
    XTItemID box = Box(Tiff("Cafe\xCC\x81#cre\xCC\x80me.tif"));
    Add({box});
    CV_ProcData r = Record(box);
    EXPECT_EQ(r.GetStatus(), kJobReady);
    // In Mac Roman 8E is e acute and 8F is e grave, so each letter and its accent have become a
    // single byte.
    EXPECT_STREQ(r.GetHiResFullPath(), "Images:Caf\x8E#cr\x8Fme.tif");
    EXPECT_STREQ(r.GetPrefix(), "Caf\x8E");
    EXPECT_STREQ(r.GetOutputFullPath(), "cr\x8Fme");
    EXPECT_TRUE(Log().empty());
}

// Which stored records an add replaces, by the run's options.
TEST_F(AddItems, StoredRecordsAndOptions)
{
    struct Row {
        int16_t stored;  // -1: no record
        bool remove, force, addRemoved;
        int16_t result;  // status afterwards; -1: still no record
        bool trackingKept;
    };
    // A plain add leaves records in processing or removed as they are. Force replaces one in
    // processing and drops its tracking number, since the picture will be ordered anew. addRemoved
    // brings a removed one back with its number. Remove works with or without a stored record and
    // keeps no number.
    const Row rows[] = {
        {-1, false, false, false, kJobReady, false},
        {kJobReady, false, false, false, kJobReady, true},
        {kJobProcessing, false, false, false, kJobProcessing, true},
        {kJobProcessing, false, true, false, kJobReady, false},
        {kJobRemoved, false, false, false, kJobRemoved, true},
        {kJobRemoved, false, false, true, kJobReady, true},
        {kJobNone, false, false, false, kJobReady, true},
        {kJobDone, true, false, false, kJobRemoved, false},
        {-1, true, false, false, kJobRemoved, false},
    };
    std::string picture = Tiff("p.tif");
    for (const Row& row : rows) {
        // Each row has a box of its own, so the record of one row cannot reach the next, though
        // all show the same picture.
        XTItemID box = Box(picture);
        if (row.stored >= 0) {
            CV_ProcData stored;
            stored.SetStatus(row.stored);
            stored.SetTrackingNumber(UString("cl/1"));
            stored.SetProcessingOption(99);
            Store(box, stored);
        }
        Add({box}, row.remove, row.force, row.addRemoved);
        SCOPED_TRACE(testing::Message() << "stored " << row.stored << " remove " << row.remove << " force " << row.force
                                        << " addRemoved " << row.addRemoved);
        ASSERT_TRUE(HasRecord(box));
        CV_ProcData r = Record(box);
        EXPECT_EQ(r.GetStatus(), row.result);
        EXPECT_EQ(r.GetTrackingNumber() == "cl/1", row.trackingKept);
        // A removed record still names its output, p from p.tif, but has no path to a
        // high-resolution picture.
        if (row.remove) {
            EXPECT_STREQ(r.GetOutputFullPath(), "p");
            EXPECT_EQ(r.GetHiResFullPath().GetStrlen(), 0u);
        }
    }
}

TEST_F(AddItems, RemovingAPictureWhoseFileWentMissing)
{
    std::string picture = Tiff("gone.tif");
    XTItemID box = Box(picture);
    Add({box});
    std::remove(picture.c_str());
    // With its file gone, a picture added again keeps the record it had. Removing it does not need
    // the file either.
    Add({box});
    EXPECT_EQ(Record(box).GetStatus(), kJobReady);
    Add({box}, true);
    EXPECT_EQ(Record(box).GetStatus(), kJobRemoved);
}

// Pictures that cannot join the job get no record and one log line each.
TEST_F(AddItems, PicturesThatCannotBeAdded)
{
    XTItemID palette = Box(Tiff("pal.tif", 1, PHOTOMETRIC_PALETTE));
    std::string junk = fPictures.Write("junk.tif", std::string("not a picture at all"));
    XTItemID unreadable = Box(junk);
    std::string later = Tiff("later.tif");
    // The box is made while the file exists and the file is deleted afterwards, so the box holds a
    // picture that can no longer be found.
    XTItemID missing = Box(later);
    std::remove(later.c_str());
    XTItemID empty = host().AddItem(fDoc, 1, cxhost::kPictureBox);
    Add({palette, unreadable, missing, empty});

    for (XTItemID id : {palette, unreadable, missing, empty})
        EXPECT_FALSE(HasRecord(id)) << id;
    EXPECT_EQ(host().ChangedMarks(fDoc), 0);
    std::vector<std::string> log = Log();
    // Two lines for four boxes: the missing file and the empty box are passed over without one.
    ASSERT_EQ(log.size(), 2u);
    // The lookup finds no text for these messages and gives their numbers instead, so 830 and 820
    // are what tells the two reasons apart.
    EXPECT_EQ(log[0], "String not found [20000,830]:Images:pal.tif");
    EXPECT_EQ(log[1], "String not found [20000,820]:Images:junk.tif");
    EXPECT_EQ(sRedraws, 2);
}

// An OPI proxy names its high-resolution picture; one of an unknown colour
// model takes the high-resolution file's pixel type and resolution.
TEST_F(AddItems, OPIProxyNamingItsHighResolutionPicture)
{
    std::string hiRes = Tiff("hires.tif", 4, 5, 400, 200, 300);
    TIFFFixture f;
    f.samples = 3;
    f.photometric = 2;
    f.xResolution = 72;
    f.unit = 2;
    // The ImageID tag names the high-resolution picture. It stays set for the second proxy, where
    // only the colour model and the sample count change.
    f.imageID = ToBytes("Images:hires.tif");
    XTItemID rgbProxy = Box(MakeTIFF(fPictures, "proxy.tif", f));
    f.photometric = PHOTOMETRIC_PALETTE;
    f.samples = 1;
    XTItemID palProxy = Box(MakeTIFF(fPictures, "palproxy.tif", f));

    auto eps = [&](const std::string& name, const std::string& hiResPath) {
        return Box(fPictures.Write(name,
                                   "%!PS-Adobe-3.0 EPSF-3.0\n%%BeginOPI: 2.0\n%%MainImage: " + hiResPath +
                                       "\n%%ImageInks: full_color 3\n%%EndOPI\n%%EOF\n"));
    };
    XTItemID epsProxy = eps("proxy.eps", hiRes);
    XTItemID lostProxy = eps("lost.eps", PicturePath("nowhere.tif"));
    UString profile("Glossy");
    prefs().SetlastProfile(profile, 2);

    prefs().SetAcceptOPI(true);
    Add({rgbProxy, palProxy, epsProxy, lostProxy});
    CV_ProcData r = Record(rgbProxy);
    EXPECT_EQ(r.GetProxyType(), kProxyTIFFOPI);
    EXPECT_STREQ(r.GetHiResFullPath(), "Images:hires.tif");
    EXPECT_EQ(r.GetImageColorSpace(), 1);
    // The proxy's own RGB and 72 dpi stand, although the picture it names is CMYK at 300 dpi.
    EXPECT_DOUBLE_EQ(r.GetResolution(), 72);

    CV_ProcData p = Record(palProxy);
    // A palette picture is turned away when it stands alone; here the CMYK file it names supplies
    // the colour space, the resolution and so the option 20.
    EXPECT_EQ(p.GetImageColorSpace(), 2);
    EXPECT_DOUBLE_EQ(p.GetResolution(), 300);
    EXPECT_EQ(p.GetProcessingOption(), 20);

    CV_ProcData e = Record(epsProxy);
    EXPECT_EQ(e.GetProxyType(), kProxyEPSOPI);
    // The path is stored as the EPS comment gives it, here a POSIX path, while the TIFF proxies
    // gave a volume path.
    EXPECT_STREQ(e.GetHiResFullPath(), hiRes.c_str());
    EXPECT_EQ(e.GetImageColorSpace(), 2);
    EXPECT_DOUBLE_EQ(e.GetResolution(), 300);

    // An OPI proxy whose picture cannot be found keeps its own colour model.
    CV_ProcData l = Record(lostProxy);
    EXPECT_EQ(l.GetImageColorSpace(), kModelFullColor);
    // Glossy was set for class 2 only, so a full-colour picture takes its last-used profile from
    // the CMYK class.
    EXPECT_STREQ(l.GetProfileName(), "Glossy");
    EXPECT_EQ(l.GetStatus(), kJobReady);
    EXPECT_TRUE(Log().empty());
}

// A picture's embedded process option, in the codes of its colour class,
// unless the class has a last-used profile or the option has no such code.
TEST_F(AddItems, EmbeddedProcessOption)
{
    struct Row {
        uint16_t samples, photometric;
        const char* option;
        const char* profile;
        int16_t result;
    };
    // RGB turns option 3 into 13 and falls back to its default 10 when a profile is set or, as
    // with 9, no code exists. Option 5 becomes 22 in CMYK but 3 in gray, so the code is not simply
    // the class default plus the option.
    const Row rows[] = {
        {3, 2, "3", "", 13}, {3, 2, "3", "News", 10}, {3, 2, "9", "", 10}, {4, 5, "5", "", 22}, {1, 1, "5", "", 3},
    };
    int n = 0;
    for (const Row& r : rows) {
        TIFFFixture f;
        f.samples = r.samples;
        f.photometric = r.photometric;
        f.xResolution = 72;
        f.unit = 2;
        f.description = r.option;
        std::string name = "e";
        name += std::to_string(n++);
        name += ".tif";
        XTItemID box = Box(MakeTIFF(fPictures, name, f));
        UString profile(r.profile);
        // All three classes are set again in each row, so a profile from the row before cannot
        // decide this one.
        for (int cls = 0; cls < 3; ++cls)
            prefs().SetlastProfile(profile, cls);
        Add({box});
        CV_ProcData record = Record(box);
        EXPECT_EQ(record.GetProcessingOption(), r.result) << r.option << " " << r.samples << " " << r.profile;
        EXPECT_STREQ(record.GetProfileName(), r.profile);
    }
}

// Each record comes from its own picture and stored record alone, whatever
// stood before it in the list.
TEST_F(AddItems, RecordsDoNotDependOnTheOrderOfTheList)
{
    // Runs the same pair in either order. If the action carried one record over to the next box,
    // the fresh picture would show the stored one's tracking number when it comes second.
    auto run = [&](bool storedFirst) {
        XTItemID stored = Box(Tiff(storedFirst ? "s1.tif" : "s2.tif"));
        XTItemID fresh = Box(Tiff(storedFirst ? "f1.tif" : "f2.tif"));
        CV_ProcData old;
        old.SetTrackingNumber(UString("cl/1"));
        old.SetPreferencesName(UString("fast.cvp"));
        old.SetPXSFullPath(UString("Srv:x"));
        Store(stored, old);
        // A braced list cannot be an operand of the conditional operator, so both sides spell out
        // their type.
        Add(storedFirst ? std::initializer_list<XTItemID>{stored, fresh}
                        : std::initializer_list<XTItemID>{fresh, stored});
        CV_ProcData s = Record(stored), f = Record(fresh);
        EXPECT_STREQ(s.GetPreferencesName(), "fast.cvp");
        EXPECT_EQ(TextOf(s.GetTrackingNumber()), "cl/1");
        EXPECT_EQ(TextOf(f.GetTrackingNumber()), "") << storedFirst;
        EXPECT_EQ(TextOf(f.GetPreferencesName()), "") << storedFirst;
        EXPECT_EQ(TextOf(f.GetPXSFullPath()), "") << storedFirst;
        EXPECT_EQ(s.GetStatus(), kJobReady);
    };
    run(true);
    run(false);
}

// A job record the host refuses to store keeps the undo record of the box:
// the way back to its original picture is not lost, and the log says so. An
// undo record it refuses puts the job record back: neither record changes.
TEST_F(AddItems, RecordTheHostRefusesKeepsTheUndoRecord)
{
    for (uint32_t refused : {kJobRecordSlug, kUndoRecordSlug}) {
        SCOPED_TRACE(refused == kJobRecordSlug ? "job record" : "undo record");
        XTItemID box = Box(Tiff("a.tif"));
        Add({box});
        // The box is brought to the state after a finished job: the undo record names the original
        // picture and the job record is done. A forced add that succeeded would set the job record
        // to ready and the undo status to 0.
        CV_UndoData kept;
        kept.SetStatus(kJobReady);
        kept.SetImageFSpec(SpecOf(PicturePath("a.tif")));
        ASSERT_EQ(CV_UndoDataAccessor(box).WriteData(kept), 0);
        CV_ProcData done = Record(box);
        done.SetStatus(kJobDone);
        Store(box, done);
        int marks = host().ChangedMarks(fDoc);

        host().SetSlugFailure(5, refused);
        ClearLog();
        Add({box}, false, true);
        // Refusals are switched off before the records are read back and before the next round
        // stores its own.
        host().SetSlugFailure(0);
        EXPECT_EQ(Record(box).GetStatus(), kJobDone);
        EXPECT_EQ(Undo(box).GetStatus(), kJobReady);
        // The line is the same for both records, so the log alone does not say which of them was
        // refused.
        EXPECT_EQ(Log(), std::vector<std::string>{"[-5, CV_ActionAddItems, 130]"});
        // A failed add leaves the document unmarked, as nothing in it has changed.
        EXPECT_EQ(host().ChangedMarks(fDoc), marks);
    }
}
