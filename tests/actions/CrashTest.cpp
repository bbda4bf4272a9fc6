// A job command stopped at its most fragile points as a crash would stop it,
// then a fresh start over the document as last saved and the same server
// folders: no finished picture is lost, nothing is ordered twice, nothing is
// left in the server's tmp folder.

#include "ActionsFixture.h"
#include "SavedDocument.h"

#include "actions/ActionSupport.h"
#include "actions/CV_ActionAddItems.h"
#include "actions/CV_ActionSendOrders.h"
#include "actions/CV_ActionUpdateItems.h"
#include "actions/CV_KeptReceipts.h"
#include "server/PXS_EndPoint.h"
#include "tests/prefs/RefusedWrites.h"
#include "tests/server/SyncSpy.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

struct Crashed {};

SavedDocument* gSaved = nullptr;
CV_Seam gAt = CV_Seam::kBeforeMark;
int gPassesBeforeCrash = -1;  // -1: not armed

void AtSeam(CV_Seam where)
{
    if (where != gAt || gPassesBeforeCrash < 0)
        return;
    if (gPassesBeforeCrash-- > 0)
        return;
    gSaved->Stop();
    throw Crashed{};
}

// A tracking number of an order sent now, plus seconds.
std::string IdNow(int plus = 0)
{
    time_t t = ::time(nullptr) + plus;
    struct tm local {};
    localtime_r(&t, &local);
    char name[16] = {};
    std::strftime(name, sizeof name, "%d%H%M%S", &local);
    return std::string("01020304.5/") + name + ".5";
}

// The file name of a kept tracking number.
std::string KeptName(const std::string& id)
{
    return id.substr(0, id.find('/')) + "_" + id.substr(id.find('/') + 1);
}

// A process id that no process has now.
long DeadPid()
{
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return long(child);
}

}  // namespace

class Crash : public ActionsTest {
protected:
    void SetUp() override
    {
        ActionsTest::SetUp();
        StartServer();
        CV_SetSeamFunction(AtSeam);
    }
    void TearDown() override
    {
        CV_SetSeamFunction(nullptr);
        gSaved = nullptr;
        gPassesBeforeCrash = -1;
        fSaved.reset();
        ActionsTest::TearDown();
    }

    // Added pictures, the document saved at every mark from now on.
    std::vector<XTItemID> Pictures(int n)
    {
        std::vector<XTItemID> boxes;
        CV_PageItemRefList list;
        for (int i = 0; i < n; ++i) {
            std::string name = std::to_string(fPictureCount++);
            name.insert(0, 1, 'p');
            name += ".tif";
            boxes.push_back(Box(Tiff(name), 200, 100, 10, 10));
            list.AddAfterLastItem(CV_PageItemRef(boxes.back()));
        }
        CV_ActionAddItemsParams add;
        Run<CV_ActionAddItems>(add, list);
        fSaved.reset();
        fSaved = std::make_unique<SavedDocument>(fDoc, boxes);
        gSaved = fSaved.get();
        return boxes;
    }
    static CV_PageItemRefList ListOf(const std::vector<XTItemID>& boxes)
    {
        CV_PageItemRefList list;
        for (XTItemID id : boxes)
            list.AddAfterLastItem(CV_PageItemRef(id));
        return list;
    }
    // Arms the seam: the run dies there after passing it that many times.
    static void CrashAt(CV_Seam where, int passes = 0)
    {
        gAt = where;
        gPassesBeforeCrash = passes;
    }
    template <class A, class P>
    void RunToCrash(P& params, const std::vector<XTItemID>& boxes)
    {
        try {
            Run<A>(params, ListOf(boxes));
        } catch (const Crashed&) {
        }
        gPassesBeforeCrash = -1;
    }
    void Send(const std::vector<XTItemID>& boxes)
    {
        CV_ActionSendOrdersParams p;
        RunToCrash<CV_ActionSendOrders>(p, boxes);
    }
    // As the update command does, over the pictures in processing.
    void Update(const std::vector<XTItemID>& boxes)
    {
        std::vector<XTItemID> processing;
        for (XTItemID id : boxes)
            if (Record(id).GetStatus() == kJobProcessing)
                processing.push_back(id);
        CV_ActionUpdateItemsParams p;
        RunToCrash<CV_ActionUpdateItems>(p, processing);
    }

    // The host starts again over the saved document: the process's receipt
    // cache and XTension state are gone, the plug-in connects anew.
    void Restart()
    {
        fSaved->Reopen();
        PXS_EndPointFile::ClearReceiptCache();
        delete CV_Xpress::SInstance;
        CV_Xpress::SInstance = nullptr;
        CV_Xpress::Instance();
        prefs().SetimTraitDestRep(SpecOf(OutFolder()));
        ASSERT_NO_FATAL_FAILURE(ConnectServer());
        Answer();
    }
    // The server takes what it sees; the orders taken so far by input.
    std::map<std::string, int> Answer()
    {
        for (const peer::Request& r : fServer->Step())
            if (r.kind == "PROCESS")
                ++fOrders[r.fields.at("PATHIN")];
        return fOrders;
    }
    void ExpectAllDone(const std::vector<XTItemID>& boxes)
    {
        for (XTItemID id : boxes) {
            EXPECT_EQ(Record(id).GetStatus(), kJobDone) << id;
            EXPECT_EQ(host().Picture(id)->posixPath.rfind(OutFolder(), 0), 0u) << id;
            CV_UndoData u = Undo(id);
            EXPECT_EQ(u.GetStatus(), kJobReady) << id;
            std::string original;
            u.GetImageFSpec().GetFullPath(original, 2);
            EXPECT_EQ(original.rfind(PicturePath(""), 0), 0u) << original;
        }
        for (const auto& [input, n] : fOrders)
            EXPECT_EQ(n, 1) << input;
        EXPECT_EQ(fOrders.size(), boxes.size());
        EXPECT_TRUE(fs::is_empty(fServer->DataPath() + "/tmp"));
    }

    std::unique_ptr<SavedDocument> fSaved;
    std::map<std::string, int> fOrders;
    int fPictureCount = 0;
};

// The order of the second picture is at the server, the document saved: the
// restarted job orders only the third.
TEST_F(Crash, SendStoppedAfterTheRequestIsVisible)
{
    std::vector<XTItemID> boxes = Pictures(3);
    CrashAt(CV_Seam::kRequestVisible, 1);
    Send(boxes);
    ASSERT_TRUE(fSaved->Stopped());
    Restart();
    EXPECT_EQ(Record(boxes[0]).GetStatus(), kJobProcessing);
    EXPECT_EQ(Record(boxes[1]).GetStatus(), kJobProcessing);
    EXPECT_EQ(Record(boxes[2]).GetStatus(), kJobReady);
    Send(boxes);
    Answer();
    Update(boxes);
    ExpectAllDone(boxes);
}

// Stopped between the record and the mark, or once the document was saved
// but before the server could see the order: the restarted plug-in takes the
// locked request out of the tmp folder, and orders the picture once either
// way.
TEST_F(Crash, SendStoppedBeforeTheRequestIsVisible)
{
    for (CV_Seam seam : {CV_Seam::kBeforeMark, CV_Seam::kRequestCommitted}) {
        fOrders.clear();
        std::vector<XTItemID> boxes = Pictures(2);
        CrashAt(seam, 1);
        Send(boxes);
        ASSERT_TRUE(fSaved->Stopped());
        // The process that wrote the lock is gone.
        const long dead = DeadPid();
        int locks = 0;
        for (const auto& e : fs::directory_iterator(fServer->DataPath() + "/tmp"))
            if (e.path().extension() == ".lock") {
                std::ifstream in(e.path());
                long pid = 0;
                std::string rest;
                in >> pid;
                std::getline(in, rest);
                in.close();
                std::ofstream(e.path()) << dead << rest << "\n";
                ++locks;
            }
        EXPECT_EQ(locks, 1);
        EXPECT_EQ(Answer().size(), 1u);
        Restart();
        EXPECT_EQ(Record(boxes[1]).GetStatus(), seam == CV_Seam::kBeforeMark ? kJobReady : kJobProcessing);
        Send(boxes);
        EXPECT_FALSE(
            fs::exists(fServer->DataPath() + "/tmp/" + TextOf(Record(boxes[1]).GetTrackingNumber()) + ".lock"));
        Answer();
        Update(boxes);
        Answer();
        Update(boxes);
        ExpectAllDone(boxes);
    }
}

// Stopped once the receipt was read, or once the records were written but
// before the document was marked: the receipt is still at the server.
TEST_F(Crash, UpdateStoppedAfterTheReceiptIsReadOrBeforeTheMark)
{
    for (CV_Seam seam : {CV_Seam::kReceiptRead, CV_Seam::kBeforeMark}) {
        fOrders.clear();
        std::vector<XTItemID> boxes = Pictures(3);
        Send(boxes);
        Answer();
        CrashAt(seam, 1);
        Update(boxes);
        ASSERT_TRUE(fSaved->Stopped());
        Restart();
        EXPECT_EQ(Record(boxes[0]).GetStatus(), kJobDone);
        EXPECT_EQ(Record(boxes[1]).GetStatus(), kJobProcessing);
        Update(boxes);
        ExpectAllDone(boxes);
    }
}

// The whole update ran and confirmed its receipts, but the document was
// never saved: the kept receipts bring the pictures up to date again.
TEST_F(Crash, UpdateThenQuitWithoutSaving)
{
    std::vector<XTItemID> boxes = Pictures(2);
    Send(boxes);
    Answer();
    fSaved->Stop();
    Update(boxes);
    ASSERT_EQ(Record(boxes[0]).GetStatus(), kJobDone);
    for (XTItemID id : boxes)
        EXPECT_FALSE(fs::exists(fServer->DataPath() + "/clients/" + TextOf(Record(id).GetTrackingNumber())));
    Restart();
    ASSERT_EQ(Record(boxes[0]).GetStatus(), kJobProcessing);
    Update(boxes);
    ExpectAllDone(boxes);
}

// Kept receipts go after their age; a tracking number names a kept receipt
// of the folder or nothing.
TEST_F(Crash, KeptReceipts)
{
    const CV_KeptReceipts::Order order{"in", "out", "/picture"};
    const std::string id = IdNow();
    ASSERT_TRUE(CV_KeptReceipts::Keep(id, "text\n", order));
    std::string text;
    CV_KeptReceipts::Order found;
    ASSERT_TRUE(CV_KeptReceipts::Find(id, text, found));
    EXPECT_EQ(text, "text\n");
    EXPECT_EQ(found, order);
    for (const char* bad : {"../x", "01020304.5", "a/b", "01020304.5/..", "/01020305.5", "1/2/3"}) {
        EXPECT_FALSE(CV_KeptReceipts::Keep(bad, "x", order)) << bad;
        EXPECT_FALSE(CV_KeptReceipts::Find(bad, text, found)) << bad;
    }
    const std::string folder = CV_KeptReceipts::Folder();
    ASSERT_EQ(folder.rfind(Root() + "/home/Library/", 0), 0u) << folder;
    std::ofstream(folder + "/01020304.5_01020306.5.tmp") << "half";
    time_t now = time(nullptr);
    EXPECT_EQ(CV_KeptReceipts::Prune(now), 0);
    struct utimbuf old {
        now - 61, now - 61
    };
    ::utime((folder + "/01020304.5_01020306.5.tmp").c_str(), &old);
    EXPECT_EQ(CV_KeptReceipts::Prune(now), 1);
    EXPECT_EQ(CV_KeptReceipts::Prune(now + CV_KeptReceipts::kKeepSeconds - 10), 0);
    EXPECT_EQ(CV_KeptReceipts::Prune(now + CV_KeptReceipts::kKeepSeconds + 10), 1);
    EXPECT_FALSE(CV_KeptReceipts::Find(id, text, found));

    // Its age counts from its order's sending, which its name gives, not
    // from its keeping.
    for (int hours : {-1, 1}) {
        const std::string sent = IdNow(-int(CV_KeptReceipts::kKeepSeconds) + hours * 3600);
        ASSERT_TRUE(CV_KeptReceipts::Keep(sent, "sent\n", order));
        EXPECT_EQ(CV_KeptReceipts::Find(sent, text, found), hours > 0) << hours;
    }

    // The folders removed behind the plug-in's back: nothing is found, and
    // the next receipt kept makes them again.
    fs::remove_all(fs::path(folder).parent_path());
    EXPECT_FALSE(CV_KeptReceipts::Find(id, text, found));
    const std::string again = IdNow(1);
    ASSERT_TRUE(CV_KeptReceipts::Keep(again, "again\n", order));
    ASSERT_TRUE(CV_KeptReceipts::Find(again, text, found));
    EXPECT_EQ(text, "again\n");
    EXPECT_TRUE(CV_KeptReceipts::KeepIn("Requests", IdNow(2), "RXQP\n"));
}

// Local time in a zone of the test's, for its lifetime.
class LocalTime {
public:
    explicit LocalTime(const char* zone)
    {
        const char* tz = getenv("TZ");
        fHad = tz != nullptr;
        fOld = tz ? tz : "";
        setenv("TZ", zone, 1);
        tzset();
    }
    ~LocalTime()
    {
        if (fHad)
            setenv("TZ", fOld.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    LocalTime(const LocalTime&) = delete;
    LocalTime& operator=(const LocalTime&) = delete;

private:
    bool fHad;
    std::string fOld;
};

// A kept file's age counts from its order's sending, the last time up to a
// day ahead (clocks differ) that its name's day and time give.
TEST(KeptReceipts, SentAtTheTimeTheNameGives)
{
    const LocalTime zone("UTC");
    const time_t at = 1797595200;  // 2026-12-18 12:00:00
    const std::pair<const char*, time_t> cases[] = {
        {"1.1/18110000.5", at - 3600},                     // an hour before
        {"1.1/19110000.5", at + 23 * 3600},                // a clock ahead
        {"1.1/20120000.5", at + 2 * 86400 - 30 * 86400},   // November's
        {"1.1/31120000.5", at + 13 * 86400 - 61 * 86400},  // October's: November has no 31st
        {"1.1/1x110000.5", at},
        {"1.1/18", at},
    };
    for (const auto& [id, sent] : cases)
        EXPECT_EQ(CV_KeptReceipts::SentAt(id, at), sent) << id;
}

// Kept at any time within its keeping, a file is stamped with its own
// order's sending, not with the next time its name gives: not from February
// into March, nor where summer time starts in between.
TEST(KeptReceipts, KeptWithinItsTimeAFileIsStampedWithItsOwnSending)
{
    const LocalTime zone("EST5EDT,M3.2.0,M11.1.0");
    const time_t from = 1801440000;  // 2027-01-31 12:00:00 UTC
    const time_t keep = CV_KeptReceipts::kKeepSeconds, ahead = CV_KeptReceipts::kLookAheadSeconds;
    int wrong = 0;
    for (time_t sent = from; sent < from + 40 * 86400 && wrong < 5; sent += 5 * 3600 + 7) {
        struct tm local {};
        ASSERT_TRUE(localtime_r(&sent, &local));
        char name[16];
        std::strftime(name, sizeof name, "%d%H%M%S", &local);
        const std::string id = std::string("1.1/") + name + ".5";
        for (time_t after : {-ahead + 1, time_t(0), keep / 2, keep - 3600, keep}) {
            const time_t got = CV_KeptReceipts::SentAt(id, sent + after);
            if (got != sent) {
                ++wrong;
                ADD_FAILURE() << id << " kept " << after << " s after its sending: " << got - sent;
            }
        }
    }
}

// A held-back request handed to the server again whose kept copy cannot be
// dropped (a Library folder gone read-only) is withdrawn: left there, it
// would order the picture again at the next update.
TEST_F(Crash, ARedeliveredRequestWhoseKeptCopyStaysIsWithdrawn)
{
    const std::string id = IdNow();
    const std::string name = id.substr(id.find('/') + 1);
    const std::string request = "RXQP\n0\n256\n01020304.5\nnow\nCorvenda Xpress\nPROCESS\nPATHIN: held\n";
    ASSERT_TRUE(CV_KeptReceipts::KeepIn("Requests", id, request));
    const std::string tmp = fServer->DataPath() + "/tmp";
    PXS_EndPoint* endPoint = CV_Xpress::Instance()->GetPXSData().GetPXSEndPoint();
    {
        // The kept copy cannot be dropped where its folder takes no change.
        LockedFolder locked(CV_KeptReceipts::FolderOf("Requests"));
        if (!locked.Refuses())
            GTEST_SKIP() << "nothing here makes a folder refuse this user's writes";
        EXPECT_FALSE(CV_KeptReceipts::Redeliver(endPoint, id, "held"));
    }
    EXPECT_TRUE(fs::is_empty(tmp));
    std::string held;
    EXPECT_TRUE(CV_KeptReceipts::FindIn("Requests", id, held));
    EXPECT_EQ(held, request);
    // A request for another input is not this order's.
    EXPECT_FALSE(CV_KeptReceipts::Redeliver(endPoint, id, "other"));
    EXPECT_TRUE(fs::is_empty(tmp));
    // Where it can be dropped, it is handed over once, the drop synced first.
    SyncSpy::Reset();
    ASSERT_TRUE(CV_KeptReceipts::Redeliver(endPoint, id, "held"));
    EXPECT_TRUE(SyncSpy::Synced(CV_KeptReceipts::FolderOf("Requests")));
    EXPECT_FALSE(CV_KeptReceipts::FindIn("Requests", id, held));
    std::ifstream in(tmp + "/" + name);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), request);
}

// A pipe or a link at the temporary name of a kept receipt fails the keeping
// at once: nothing waits for a reader, nothing is written through the link.
TEST_F(Crash, KeepingWritesNoPipeOrLink)
{
    const std::string folder = CV_KeptReceipts::Folder();
    const std::string temporary = folder + "/01020304.5_01020305.5.tmp";
    const std::string target = Root() + "/elsewhere";
    std::ofstream(target) << "mine";
    for (bool pipe : {true, false}) {
        fs::remove(temporary);
        if (pipe)
            ASSERT_EQ(::mkfifo(temporary.c_str(), 0644), 0);
        else
            fs::create_symlink(target, temporary);
        pid_t child = ::fork();
        if (child == 0) {
            ::alarm(5);
            ::_exit(CV_KeptReceipts::Keep("01020304.5/01020305.5", "text\n", {}) ? 1 : 0);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << pipe << " " << status;
        std::ifstream in(target);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine") << pipe;
    }
}

// A kept receipt is on the disk, its name too, before Keep says so; one that
// cannot be synced is not kept and leaves no temporary file.
TEST_F(Crash, KeptReceiptsAreSynced)
{
    SyncSpy::Reset();
    const std::string id = IdNow(), other = IdNow(1);
    ASSERT_TRUE(CV_KeptReceipts::Keep(id, "text\n", {}));
    const std::string folder = CV_KeptReceipts::Folder();
    EXPECT_TRUE(SyncSpy::Synced(folder + "/" + KeptName(id)));
    EXPECT_TRUE(SyncSpy::Synced(folder));
    SyncSpy::FailFiles(true);
    EXPECT_FALSE(CV_KeptReceipts::Keep(other, "text\n", {}));
    EXPECT_FALSE(CV_KeptReceipts::KeepIn("Requests", other, "RXQP\n"));
    SyncSpy::Reset();
    const std::pair<const char*, std::vector<std::string>> left[] = {{"Receipts", {KeptName(id)}}, {"Requests", {}}};
    for (const auto& [kind, expected] : left) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(CV_KeptReceipts::FolderOf(kind)))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, expected) << kind;
    }
}
