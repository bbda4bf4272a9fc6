/*
 * Sends orders for boxes with job records and compares what a test server takes from its folder
 * with what the records, the log and the disk show afterwards. A box first gets its record from
 * the add action; Send then builds the order text from record, preferences and the box's
 * placement, and writes it where the server's next Step finds it. The RequestText tests call the
 * text builder alone, without host or server. The tests of failures share one rule: an order that
 * did not go out leaves its record ready, so that a later send can repeat it.
 */
#include "ActionsFixture.h"

#include "actions/CV_ActionAddItems.h"
#include "actions/CV_ActionSendOrders.h"
#include "jobs/CV_ImageItem.h"
#include "platform/os/Files.h"
#include "prefs/CorvenPrefsFile.h"

#include "actions/ActionSupport.h"
#include "tests/foundation/CommaLocale.h"
#include "tests/server/SyncSpy.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

class SendOrders : public ActionsTest {
protected:
    XTItemID Added(const std::string& picture)
    {
        XTItemID box = Box(picture);
        CV_ActionAddItemsParams p;
        Run<CV_ActionAddItems>(p, List({box}));
        return box;
    }
    void Send(const CV_PageItemRefList& items)
    {
        CV_ActionSendOrdersParams p;
        Run<CV_ActionSendOrders>(p, items);
    }
    // The orders the server took in its next step, by PATHIN.
    std::map<std::string, peer::Request> Orders()
    {
        std::map<std::string, peer::Request> orders;
        for (const peer::Request& r : fServer->Step())
            if (r.kind == "PROCESS")
                orders[r.fields.at("PATHIN")] = r;
        return orders;
    }
};

TEST_F(SendOrders, OneFullOrder)
{
    StartServer();
    UString profile("News");
    prefs().SetlastProfile(profile, 1);
    prefs().SetOutputResolution(300);
    prefs().SetoverWriteOut(true);
    // The name is split at the #: IMG becomes the prefix, s17b the output name.
    XTItemID box = Added(Tiff("IMG#s17b.tif"));
    Send(List({box}));

    CV_ProcData r = Record(box);
    EXPECT_EQ(r.GetStatus(), kJobProcessing);
    // One mark from the add run and one from the send.
    EXPECT_EQ(host().ChangedMarks(fDoc), 2);
    std::vector<peer::Request> taken = fServer->Step();
    ASSERT_EQ(taken.size(), 1u);
    const peer::Request& order = taken[0];
    // The message after << is evaluated only when the expectation fails, so element 0 is not
    // touched while the vector is empty.
    EXPECT_TRUE(order.violations.empty()) << order.violations[0];
    EXPECT_EQ(TextOf(r.GetTrackingNumber()), order.client + "/" + order.name);
    // Lengths are points divided by 72: the crop starts 20 points above and 10 points left of the
    // origin (-0.277778 and -0.138889) and measures 200 by 100 points (2.777778 by 1.388889). The
    // whole body is compared, so the order of the lines counts too.
    EXPECT_EQ(order.body,
              "PROCESS\n"
              "PATHIN: Images:IMG#s17b.tif\n"
              "PATHOUT: Work:out:s17b\n"
              "HUNITS: inch\n"
              "VUNITS: inch\n"
              "TOP: -0.277778\n"
              "LEFT: -0.138889\n"
              "WIDTH: 2.777778\n"
              "HEIGHT: 1.388889\n"
              "SCALEX: 1.000000\n"
              "SCALEY: 1.000000\n"
              "RESX: 300\n"
              "RESY: 300\n"
              "ANGLE: 0.000000\n"
              "PREFIX: IMG\n"
              "PROCESSOPT: 2\n"
              "FLIPGD: 0\n"
              "FLIPHB: 0\n"
              "SKEWH: 0.000000\n"
              "OVERWRITE: 1\n"
              "PROFILE: News\n"
              "DOCROP: 1\n"
              "DEL_SRC_IMAGE: 0\n");
    EXPECT_TRUE(fs::exists(OutFolder() + "/s17b"));
}

namespace {

// Splits an order text into keys and values at the first colon followed by a space. Paths keep
// their own colons that way: "PATHIN: Images:in.tif" gives the value "Images:in.tif". A line
// without that separator, such as PROCESS, is left out.
std::map<std::string, std::string> Lines(const std::string& text)
{
    std::map<std::string, std::string> m;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end - pos);
        size_t colon = line.find(": ");
        if (colon != std::string::npos)
            m[line.substr(0, colon)] = line.substr(colon + 2);
        pos = end + 1;
    }
    return m;
}

}  // namespace

// Angles are brought into the range from -90 to 90. Where that takes a half turn, both flips are
// inverted to make up for it: 135 becomes -45 with both flips set, and -90.5 with a vertical flip
// becomes 89.5 with only the horizontal one. 450 is a full turn plus 90 and needs no flip. A scale
// loses its sign, a resolution its fraction, and the prefix is cut to 5 characters, the profile
// name to 31.
TEST(RequestText, ValuesAsTheServerReadsThem)
{
    struct Row {
        double angle;
        bool flipH, flipV;
        double scaleX;
        double resolution;
        const char* prefix;
        const char* profile;
        std::map<std::string, std::string> expect;
    };
    const Row rows[] = {
        {135, false, false, 1, 200, "ab", "P", {{"ANGLE", "-45.000000"}, {"FLIPGD", "1"}, {"FLIPHB", "1"}}},
        {-180, false, false, 1, 200, "ab", "P", {{"ANGLE", "0.000000"}, {"FLIPGD", "1"}, {"FLIPHB", "1"}}},
        {90, true, false, 1, 200, "ab", "P", {{"ANGLE", "90.000000"}, {"FLIPGD", "1"}, {"FLIPHB", "0"}}},
        {-90.5, false, true, 1, 200, "ab", "P", {{"ANGLE", "89.500000"}, {"FLIPGD", "1"}, {"FLIPHB", "0"}}},
        {450, false, false, 1, 200, "ab", "P", {{"ANGLE", "90.000000"}, {"FLIPGD", "0"}}},
        {0, false, false, -0.5, 200, "ab", "P", {{"SCALEX", "0.500000"}, {"SCALEY", "1.000000"}}},
        {0, false, false, 1, 299.9, "ab", "P", {{"RESX", "299"}, {"RESY", "299"}}},
        {0, false, false, 1, 200, "SEVENAB", "", {{"PREFIX", "SEVEN"}, {"PROFILE", ""}}},
        {0,
         false,
         false,
         1,
         200,
         "ab",
         "0123456789012345678901234567890123",
         {{"PROFILE", "0123456789012345678901234567890"}}},
    };
    for (const Row& r : rows) {
        CV_ProcData record;
        record.SetHiResFullPath(UString("Images:in.tif"));
        record.SetPrefix(UString(r.prefix));
        record.SetProfileName(UString(r.profile));
        record.SetProcessingOption(10);
        CorvenPrefsData prefs;
        prefs.SetOutputResolution(r.resolution);
        UImageTransformation t{};
        t.angle = r.angle;
        t.flipH = r.flipH;
        t.flipV = r.flipV;
        t.scaleX = r.scaleX;
        t.scaleY = 1;
        RectDouble crop{0, 0, 144, 72};
        std::string text;
        ASSERT_EQ(CV_BuildRequestText(record, "Work:out:x", prefs, t, crop, text), 0);
        std::map<std::string, std::string> lines = Lines(text);
        for (const auto& [key, value] : r.expect)
            EXPECT_EQ(lines[key], value) << key << " at angle " << r.angle;
        EXPECT_EQ(lines["WIDTH"], "2.000000");
        EXPECT_EQ(lines["LEFT"], "0.000000");
    }
}

// The order's numbers carry a '.' whatever the process's numeric locale.
TEST(RequestText, NumbersUnderADecimalCommaLocale)
{
    CommaLocale comma;
    // The test is skipped on a machine that has no such locale.
    SKIP_WITHOUT_COMMA_LOCALE(comma);
    CV_ProcData record;
    record.SetHiResFullPath(UString("Images:in.tif"));
    CorvenPrefsData prefs;
    prefs.SetOutputResolution(300);
    UImageTransformation t{};
    t.angle = -12.5;
    t.skew = 3.25;
    t.scaleX = -0.5;
    t.scaleY = 1.5;
    // The corners are left, top, right, bottom in points. Left -36 and right 144 span 180 points,
    // 2.5 inches; top 18 and bottom 72 span 54 points, 0.75 inches.
    RectDouble crop{-36, 18, 144, 72};
    std::string text;
    ASSERT_EQ(CV_BuildRequestText(record, "Work:out:x", prefs, t, crop, text), 0);
    EXPECT_EQ(text.find(','), std::string::npos) << text;
    std::map<std::string, std::string> lines = Lines(text);
    EXPECT_EQ(lines["TOP"], "0.250000");
    EXPECT_EQ(lines["LEFT"], "-0.500000");
    EXPECT_EQ(lines["WIDTH"], "2.500000");
    EXPECT_EQ(lines["HEIGHT"], "0.750000");
    EXPECT_EQ(lines["SCALEX"], "0.500000");
    EXPECT_EQ(lines["SCALEY"], "1.500000");
    EXPECT_EQ(lines["ANGLE"], "-12.500000");
    EXPECT_EQ(lines["SKEWH"], "3.250000");
}

// An order is never written cut, nor with a text that would end its line.
TEST(RequestText, OrdersThatCannotBeWrittenWhole)
{
    struct Row {
        const char* what;
        std::string input, output, prefix;
        double resolution;
        int result;
    };
    // With "Images:" the path has 513 characters, one more than a path may have. Cut to 512 it
    // passes by itself, but two such paths push the text over 1023.
    const std::string longPath = "Images:" + std::string(506, 'a');
    const Row rows[] = {
        {"line feed in the input", "Images:a\nDEL_SRC_IMAGE: 1", "Work:out:a", "ab", 200, -11},
        {"return in the output", "Images:a", "Work:out:a\r", "ab", 200, -11},
        {"line feed in the prefix", "Images:a", "Work:out:a", "a\nb", 200, -11},
        {"input of 513", longPath, "Work:out:a", "ab", 200, -27},
        {"output of 513", "Images:a", longPath, "ab", 200, -27},
        {"text over 1023", longPath.substr(0, 512), longPath.substr(0, 512), "ab", 200, -27},
        {"no resolution", "Images:a", "Work:out:a", "ab", 0, -27},
        {"negative resolution", "Images:a", "Work:out:a", "ab", -300, -27},
        {"resolution not a number", "Images:a", "Work:out:a", "ab", std::nan(""), -27},
        {"resolution too large", "Images:a", "Work:out:a", "ab", 1e12, -27},
    };
    for (const Row& r : rows) {
        CV_ProcData record;
        record.SetHiResFullPath(UString(r.input));
        record.SetPrefix(UString(r.prefix));
        CorvenPrefsData prefs;
        prefs.SetOutputResolution(r.resolution);
        UImageTransformation t{};
        // The transformation starts out zeroed; a scale of 1 makes sure that only the row's own
        // value can cause the refusal.
        t.scaleX = t.scaleY = 1;
        RectDouble crop{0, 0, 72, 72};
        // Old content must be gone after a refusal, so that a caller cannot send the text of an
        // earlier order by mistake.
        std::string text = "old";
        EXPECT_EQ(CV_BuildRequestText(record, r.output, prefs, t, crop, text), r.result) << r.what;
        EXPECT_TRUE(text.empty()) << r.what;
    }
}

TEST_F(SendOrders, OnlyReadyRecordsAreSent)
{
    StartServer();
    std::string picture = Tiff("p.tif");
    std::vector<XTItemID> boxes;
    // Only ready and ready with a warning may go out, which makes two orders from eight boxes. The
    // others are passed over without a log line, since being in another state is no error.
    for (int16_t status : {kJobNone, kJobReady, kJobReadyWarning, kJobProcessing, kJobDone, kJobError,
                           kJobProcessedWarning, kJobRemoved}) {
        XTItemID box = Added(picture);
        CV_ProcData r = Record(box);
        r.SetStatus(status);
        Store(box, r);
        boxes.push_back(box);
    }
    CV_PageItemRefList items;
    for (XTItemID b : boxes)
        items.AddAfterLastItem(b);
    Send(items);
    std::vector<peer::Request> taken = fServer->Step();
    EXPECT_EQ(taken.size(), 2u);
    EXPECT_EQ(Record(boxes[1]).GetStatus(), kJobProcessing);
    EXPECT_EQ(Record(boxes[2]).GetStatus(), kJobProcessing);
    EXPECT_EQ(Record(boxes[0]).GetStatus(), kJobNone);
    EXPECT_TRUE(Log().empty());
}

// A picture that cannot be ordered is logged and passed over; the others go.
TEST_F(SendOrders, FailingOrdersStayReady)
{
    StartServer();
    XTItemID noDestination = Added(Tiff("a.tif"));
    XTItemID fine = Added(Tiff("b.tif"));
    XTItemID broken = Added(Tiff("c.tif"));
    CV_ProcData bad = Record(broken);
    // The line feed in the output name makes the text builder refuse the order with -11.
    bad.SetOutputFullPath(UString("c\nDEL_SRC_IMAGE: 1"));
    Store(broken, bad);

    CorvenPrefsData saved = prefs();
    prefs().SetimTraitDestRep(UFileSpec());
    Send(List({noDestination}));
    prefs() = saved;
    // The broken record comes first in the list, so the order for b.tif shows that the run goes on
    // after a failure.
    Send(List({broken, fine}));

    EXPECT_EQ(Record(noDestination).GetStatus(), kJobReady);
    EXPECT_EQ(Record(broken).GetStatus(), kJobReady);
    EXPECT_EQ(Record(fine).GetStatus(), kJobProcessing);
    std::vector<std::string> log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "[-50, CV_ActionSendOrders, 203]");
    EXPECT_EQ(log[1], "[-11, CV_ActionSendOrders, 240]");
    std::vector<peer::Request> taken = fServer->Step();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].fields.at("PATHIN"), "Images:b.tif");

    // With the server's tmp folder gone the request cannot be created, which gives -5, a different
    // failure from the missing destination (-50) before.
    fs::remove_all(fServer->DataPath() + "/tmp");
    Send(List({noDestination}));
    EXPECT_EQ(Record(noDestination).GetStatus(), kJobReady);
    EXPECT_EQ(Log().back(), "[-5, CV_ActionSendOrders, 255]");
    EXPECT_EQ(sRedraws, 3);
}

// A record the host refuses to store withdraws its order before the server
// sees it: nothing in its tmp folder, the record ready, a log line.
TEST_F(SendOrders, RecordTheHostRefusesWithdrawsTheOrder)
{
    StartServer();
    XTItemID box = Added(Tiff("a.tif"));
    // The order is already prepared when its record is stored; the refusal has to take it back, or
    // the server would work on a picture whose record still says ready.
    host().SetSlugFailure(5, kJobRecordSlug);
    Send(List({box}));
    host().SetSlugFailure(0);
    EXPECT_TRUE(fs::is_empty(fServer->DataPath() + "/tmp"));
    EXPECT_TRUE(Orders().empty());
    EXPECT_EQ(Record(box).GetStatus(), kJobReady);
    EXPECT_TRUE(TextOf(Record(box).GetTrackingNumber()).empty());
    EXPECT_EQ(Log(), std::vector<std::string>{"[-5, CV_ActionSendOrders, 260]"});
    Send(List({box}));
    EXPECT_EQ(Orders().size(), 1u);
    EXPECT_EQ(Record(box).GetStatus(), kJobProcessing);
}

namespace {

// The seam function is a plain function that receives only the place it is called from, so the
// folder reaches it through this global.
std::string gTmpFolder;

// At the commit, a folder takes the place of the request's lock: the lock
// cannot go, and the order is withdrawn after its record was stored.
void LockThatCannotGo(CV_Seam where)
{
    if (where != CV_Seam::kRequestCommitted)
        return;
    for (const auto& e : fs::directory_iterator(gTmpFolder))
        if (e.path().extension() == ".lock") {
            fs::remove(e.path());
            // The entry inside keeps the folder from being removed like a file or an empty folder,
            // so the removal of the lock fails for certain.
            fs::create_directories(e.path() / "held");
        }
}

}  // namespace

// An order withdrawn once its record said processing puts the record back
// ready, without the tracking number of an order the server never sees.
TEST_F(SendOrders, AnOrderWithdrawnAfterItsRecordPutsItBack)
{
    StartServer();
    XTItemID box = Added(Tiff("a.tif"));
    gTmpFolder = fServer->DataPath() + "/tmp";
    // The destructor takes the hook out again even if the block is left early; left in place, it
    // would spoil the sends that follow.
    struct Seam {
        Seam() { CV_SetSeamFunction(LockThatCannotGo); }
        ~Seam() { CV_SetSeamFunction(nullptr); }
    };
    {
        Seam seam;
        Send(List({box}));
    }
    // At the seam the record already said processing and carried a tracking number, so both have
    // to be written back, not just left alone.
    EXPECT_EQ(Record(box).GetStatus(), kJobReady);
    EXPECT_TRUE(TextOf(Record(box).GetTrackingNumber()).empty());
    EXPECT_EQ(Log(), std::vector<std::string>{"[-4, CV_ActionSendOrders, 255]"});
    EXPECT_TRUE(Orders().empty());
    // The folder put in place of the lock is not empty, so it takes remove_all to clear it before
    // the order is sent again.
    for (const auto& e : fs::directory_iterator(gTmpFolder))
        fs::remove_all(e.path());
    Send(List({box}));
    EXPECT_EQ(Orders().size(), 1u);
    EXPECT_EQ(Record(box).GetStatus(), kJobProcessing);
}

// On a full or failing disk no order counts as sent: the record stays ready,
// the server's tmp folder empty, and the next send orders it.
TEST_F(SendOrders, AFailingDiskSendsNothing)
{
    StartServer();
    struct Case {
        const char* what;
        bool full;
    };
    for (const Case c : {Case{"sync fails", false}, Case{"disk full", true}}) {
        XTItemID box = Added(Tiff(std::string(c.what) + ".tif"));
        struct rlimit saved {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Writing past the file size limit raises SIGXFSZ, which ends the process by default.
        // Ignored, the write fails with an error instead, as it would on a full disk.
        auto handler = signal(SIGXFSZ, SIG_IGN);
        if (c.full) {
            // Room for a lock, not for a request.
            struct rlimit small = saved;
            // Only the soft limit is lowered; a process may raise it again up to the hard limit
            // without special rights.
            small.rlim_cur = 200;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        } else {
            SyncSpy::FailFiles(true);
        }
        Send(List({box}));
        // Limit and signal handler apply to the whole process, so both are restored before the
        // checks and before the second send, which has to succeed.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, handler);
        SyncSpy::Reset();
        EXPECT_EQ(Record(box).GetStatus(), kJobReady) << c.what;
        EXPECT_TRUE(TextOf(Record(box).GetTrackingNumber()).empty()) << c.what;
        EXPECT_TRUE(fs::is_empty(fServer->DataPath() + "/tmp")) << c.what;
        EXPECT_EQ(Log().back(), "[-4, CV_ActionSendOrders, 255]") << c.what;
        Send(List({box}));
        EXPECT_EQ(Orders().size(), 1u) << c.what;
        EXPECT_EQ(Record(box).GetStatus(), kJobProcessing) << c.what;
    }
}

TEST_F(SendOrders, WithoutAServerTheOrderFails)
{
    // StartServer is not called here, so there is no folder to take the request; the result is the
    // same log line as for a missing tmp folder.
    XTItemID box = Added(Tiff("a.tif"));
    Send(List({box}));
    EXPECT_EQ(Record(box).GetStatus(), kJobReady);
    EXPECT_EQ(Log(), std::vector<std::string>{"[-5, CV_ActionSendOrders, 255]"});
}

// A picture's own preference set, read by name from the preferences folder.
TEST_F(SendOrders, PreferenceSetOfAPicture)
{
    StartServer();
    // The three values differ from the general preferences, so each order shows in PATHOUT,
    // DEL_SRC_IMAGE and RESX which set it was built from.
    CorvenPrefsData set;
    set.SetReplaceSrcImg(true);
    set.SetDeleteSrcImg(true);
    set.SetOutputResolution(150);
    std::string folder;
    ASSERT_EQ(CorvenPrefsData::GetPrefsFolder().GetFullPath(folder, 2), 0);
    ASSERT_EQ(CorvenWritePrefsFile(set, (folder + "/fast.cvp").c_str(), kPrefSetFileType, kCorvenCreator), 0);
    // The set outside the preferences folder is a real and readable one. The rows that point to it
    // with "::x:" and "../x/" are therefore turned down for the path in the name, not for a
    // missing file.
    fs::create_directories(Root() + "/home/x");
    ASSERT_EQ(CorvenWritePrefsFile(set, (Root() + "/home/x/out.cvp").c_str(), kPrefSetFileType, kCorvenCreator), 0);
    // Same content but another file type: a set is known by its type, not by being readable.
    ASSERT_EQ(CorvenWritePrefsFile(set, (folder + "/other.prefs").c_str(), 0x54455854, kCorvenCreator), 0);
    // A pipe with a set's type and creator must not block the send.
    std::string pipe = folder + "/pipe.cvp";
    // Opening a pipe for reading waits until someone writes to it, and nobody does here, so a send
    // that simply opened the file would hang.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    FSRef pipeRef{};
    ASSERT_EQ(FileRefMakeFromPosixPath(pipe.c_str(), &pipeRef), noErr);
    ASSERT_EQ(FileRefSetFinderInfo(pipeRef, kPrefSetFileType, kCorvenCreator), noErr);
    prefs().SetDisplayPrefsInImageOptions(true);

    struct Row {
        const char* picture;
        const char* set;
        bool used;
    };
    const Row rows[] = {{"a.tif", "fast.cvp", true},      {"b.tif", "", false},
                        {"c.tif", "none.cvp", false},     {"d.tif", "::x:out.cvp", false},
                        {"e.tif", "../x/out.cvp", false}, {"f.tif", "other.prefs", false},
                        {"g.tif", "pipe.cvp", false}};
    CV_PageItemRefList items;
    for (const Row& r : rows) {
        XTItemID box = Added(Tiff(r.picture));
        CV_ProcData record = Record(box);
        record.SetPreferencesName(UString(r.set));
        Store(box, record);
        items.AddAfterLastItem(box);
    }
    Send(items);
    std::map<std::string, peer::Request> orders = Orders();
    // A set that cannot be used does not stop the order: all seven go out, six of them with the
    // general preferences.
    ASSERT_EQ(orders.size(), 7u);
    for (const Row& r : rows) {
        const auto& fields = orders.at(std::string("Images:") + r.picture).fields;
        EXPECT_EQ(fields.at("PATHOUT") == fields.at("PATHIN"), r.used) << r.set;
        EXPECT_EQ(fields.at("DEL_SRC_IMAGE"), r.used ? "1" : "0") << r.set;
        EXPECT_EQ(fields.at("RESX"), r.used ? "150" : "200") << r.set;
    }
}

// The output goes into the destination folder, a volume's root included.
TEST_F(SendOrders, OutputPathInTheDestinationFolder)
{
    StartServer();
    XTItemID box = Added(Tiff("a.tif"));
    struct Row {
        std::string folder;
        const char* pathOut;
    };
    // The root's path is just the volume name, so the file name follows after a single colon:
    // "Work:a".
    const Row rows[] = {{OutFolder(), "Work:out:a"}, {Root(), "Work:a"}};
    for (const Row& r : rows) {
        prefs().SetimTraitDestRep(SpecOf(r.folder));
        CV_ProcData record = Record(box);
        // The first send left the record processing; unless it is ready again, the second row
        // would send nothing.
        record.SetStatus(kJobReady);
        Store(box, record);
        Send(List({box}));
        std::vector<peer::Request> taken = fServer->Step();
        ASSERT_EQ(taken.size(), 1u) << r.folder;
        EXPECT_EQ(taken[0].fields.at("PATHOUT"), r.pathOut);
        EXPECT_TRUE(taken[0].violations.empty());
    }
}

// Turned, flipped and skewed pictures are ordered as the server expects:
// every order passes its checks.
TEST_F(SendOrders, PlacementsTheServerAccepts)
{
    StartServer();
    struct Row {
        const char* picture;
        double angle, skew, scale;
        bool flipH, flipV;
        const char* expectAngle;
        const char* flipGD;
        const char* flipHB;
    };
    // At 200 degrees with a vertical flip, the half turn leaves 20 and inverts both flips, so only
    // the horizontal one is set. At -30 the angle is in range already and both flips pass
    // unchanged.
    const Row rows[] = {
        {"a.tif", 135, 0, 1, false, false, "-45.000000", "1", "1"},
        {"b.tif", -180, 0, 1, false, false, "0.000000", "1", "1"},
        {"c.tif", 90, 0, 0.5, true, false, "90.000000", "1", "0"},
        {"d.tif", 200, 10, 2, false, true, "20.000000", "1", "0"},
        {"e.tif", -30, -15, 0.25, true, true, "-30.000000", "1", "1"},
    };
    CV_PageItemRefList items;
    for (const Row& r : rows) {
        XTItemID box = Added(Tiff(r.picture));
        // The placement changes after the record was made, so the order can only be right if the
        // send reads it from the box at that moment.
        XTBoxRecord& b = host().Box(box);
        b.pictAngle = cxhost::Fix(r.angle);
        b.pictSkew = cxhost::Fix(r.skew);
        b.pictScaleH = b.pictScaleV = cxhost::Fix(r.scale);
        b.flipH = r.flipH;
        b.flipV = r.flipV;
        items.AddAfterLastItem(box);
    }
    Send(items);
    std::map<std::string, peer::Request> orders = Orders();
    ASSERT_EQ(orders.size(), std::size(rows));
    for (const Row& r : rows) {
        const peer::Request& order = orders.at(std::string("Images:") + r.picture);
        EXPECT_TRUE(order.violations.empty()) << r.picture << ": " << order.violations.front();
        EXPECT_EQ(order.fields.at("ANGLE"), r.expectAngle) << r.picture;
        EXPECT_EQ(order.fields.at("FLIPGD"), r.flipGD) << r.picture;
        EXPECT_EQ(order.fields.at("FLIPHB"), r.flipHB) << r.picture;
        // std::to_string prints six decimals, the same form as the order. The skews are whole
        // numbers and the scales powers of two, so the host's fixed-point fields hold them without
        // rounding.
        EXPECT_EQ(order.fields.at("SKEWH"), std::to_string(r.skew)) << r.picture;
        EXPECT_EQ(order.fields.at("SCALEX"), std::to_string(r.scale)) << r.picture;
    }
    EXPECT_TRUE(Log().empty());
}
