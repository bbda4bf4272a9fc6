#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "foundation/UFileSpec.h"
#include "platform/os/Machine.h"
#include "server/PXS_EndPoint.h"
#include "tests/server/OpenSpy.h"
#include "tests/server/SyncSpy.h"
#include "tests/server/TempDir.h"

namespace fs = std::filesystem;

namespace {

// A server folder: D/PXS with D/Data/service/pxs2 and D/Data/tmp.
struct Tree {
    TempDir dir;
    std::string A = dir / "PXS";
    std::string data = dir / "Data";
    explicit Tree(bool service = true, bool pxs2 = true, bool tmp = true)
    {
        dir.Write("PXS", "");
        if (service)
            fs::create_directories(data + "/service");
        if (pxs2)
            fs::create_directories(data + "/service/pxs2");
        if (tmp)
            fs::create_directories(data + "/tmp");
    }
    std::vector<std::string> TmpFiles() const
    {
        std::vector<std::string> names;
        if (fs::exists(data + "/tmp"))
            for (const auto& e : fs::directory_iterator(data + "/tmp"))
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A settable clock for the names; the time is 2026-03-05 06:07:08 UTC.
struct FixedClock {
    static inline time_t now = 1772690828;
    FixedClock()
    {
        setenv("TZ", "UTC", 1);
        tzset();
        PXS_EndPointFile::SetClock({[] { return now; }, [] { return 12345; }});
        PXS_EndPointFile::SetLastTime(0);
        PXS_EndPointFile::ClearReceiptCache();
    }
    ~FixedClock()
    {
        PXS_EndPointFile::SetClock({});
        PXS_EndPointFile::ClearReceiptCache();
    }
};

const std::regex kName("[0-9]{8}\\.[0-9]{1,3}");

}  // namespace

TEST(PXS_EndPointFile, ConnectAccessAndStatusOverLayouts)
{
    FixedClock clock;
    struct Case {
        const char* name;
        bool service, pxs2, tmp;
        bool slash;
        int access, connect;
    };
    const Case cases[] = {
        {"complete", true, true, true, true, 0, 0},
        {"service without pxs2", true, false, true, true, 0, -1},
        {"no tmp", true, true, false, true, -1, -1},
        {"no service", false, false, true, true, -1, -1},
        {"no slash in address", true, true, true, false, -1, -1},
    };
    for (const auto& c : cases) {
        Tree t(c.service, c.pxs2, c.tmp);
        std::string a = c.slash ? t.A : "PXS";
        PXS_EndPointFile probe;
        EXPECT_EQ(probe.IsAccessible(a.c_str()), c.access) << c.name;
        EXPECT_EQ(probe.GetStatus(false), 0) << c.name;
        EXPECT_TRUE(t.TmpFiles().empty()) << c.name;
        PXS_EndPointFile ep;
        EXPECT_EQ(ep.Connect(a.c_str()), c.connect) << c.name;
        EXPECT_EQ(ep.GetStatus(false), c.connect == 0 ? 1 : 0) << c.name;
        EXPECT_EQ(t.TmpFiles().size(), c.connect == 0 ? 1u : 0u) << c.name;
    }
}

TEST(PXS_EndPointFile, StateFollowsTheServerFolders)
{
    FixedClock clock;
    Tree t;
    PXS_EndPointFile ep;
    ASSERT_EQ(ep.Connect(t.A.c_str()), 0);
    std::vector<std::string> files = t.TmpFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(ReadAll(t.data + "/tmp/" + files[0]).substr(ReadAll(t.data + "/tmp/" + files[0]).size() - 8),
              "\nCONNECT");
    EXPECT_EQ(ep.GetStatus(false), 1);
    EXPECT_EQ(ep.GetStatus(true), 1);
    fs::create_directories(t.data + "/clients");
    EXPECT_EQ(ep.GetStatus(false), 2);
    fs::remove(t.data + "/service/pxs2");
    EXPECT_EQ(ep.GetStatus(false), 2);
    EXPECT_EQ(ep.GetStatus(true), 0);

    PXS_EndPointFile other;
    ASSERT_EQ(other.IsAccessible(t.A.c_str()), 0);
    EXPECT_EQ(other.Disconnect(), 0);
    EXPECT_EQ(other.GetStatus(false), 0);
    EXPECT_EQ(t.TmpFiles().size(), 2u);
}

TEST(PXS_EndPointFile, RequestFileBytes)
{
    FixedClock clock;
    Tree t;
    PXS_EndPointFile ep;
    ASSERT_EQ(ep.IsAccessible(t.A.c_str()), 0);
    for (const char* body : {"PROCESS\nPATHIN: a:b\n", "", "no final line feed"}) {
        char id[512] = "";
        ASSERT_EQ(ep.SendWithID(id, body, 1024), 0);
        std::string s(id);
        size_t slash = s.find('/');
        ASSERT_NE(slash, std::string::npos);
        std::string client = s.substr(0, slash), r = s.substr(slash + 1);
        EXPECT_TRUE(std::regex_match(client, kName)) << client;
        EXPECT_TRUE(std::regex_match(r, kName)) << r;
        EXPECT_EQ(client.substr(8), r.substr(8));
        std::string expected = "RXQP\n0\n256\n" + client + "\nThu Mar  5 06:07:08 2026\nCorvenda Xpress\n" + body;
        EXPECT_EQ(ReadAll(t.data + "/tmp/" + r), expected);
        EXPECT_FALSE(fs::exists(t.data + "/tmp/" + r + ".lock"));
        char rid[512] = "";
        ep.GetReceiptID(rid, 511);
        EXPECT_EQ(std::string(rid), s);
    }
    // Names made within one second are one second apart.
    std::vector<std::string> files = t.TmpFiles();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].substr(0, 8), "05060709");
    EXPECT_EQ(files[1].substr(0, 8), "05060710");
    EXPECT_EQ(files[2].substr(0, 8), "05060711");
    EXPECT_EQ(files[0].substr(8), ".123");
}

TEST(PXS_EndPointFile, SendFailures)
{
    FixedClock clock;
    Tree t;
    PXS_EndPointFile ep;
    ASSERT_EQ(ep.IsAccessible(t.A.c_str()), 0);

    // A request name already taken (by another writer) is never overwritten.
    PXS_EndPointFile::SetLastTime(FixedClock::now);
    std::string taken = t.data + "/tmp/05060709.123";
    t.dir.Write("Data/tmp/05060709.123", "someone else's");
    char id[512] = "";
    ASSERT_EQ(ep.SendWithID(id, "X", 1024), 0);
    EXPECT_EQ(ReadAll(taken), "someone else's");
    EXPECT_NE(std::string(id).find("05060710.123"), std::string::npos);

    // A write that fails is not a sent request.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    // Room for the lock (process, machine and client name), not the request.
    small.rlim_cur = 40 + MachineToken(ThisMachine()).size();
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    std::string before = id;
    int r = ep.SendWithID(id, std::string(400, 'a').c_str(), 1024);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(r, -4);
    EXPECT_EQ(std::string(id), before);
    EXPECT_EQ(t.TmpFiles().size(), 2u);

    fs::remove_all(t.data + "/tmp");
    EXPECT_EQ(ep.Send("X", 1), -5);
    PXS_EndPointFile fresh;
    EXPECT_EQ(fresh.Disconnect(), -5);
    EXPECT_FALSE(fs::exists(t.data + "/tmp"));
}

// The request is complete and still locked when it is committed; a commit
// that fails withdraws it.
TEST(PXS_EndPointFile, SendCommitted)
{
    FixedClock clock;
    Tree t;
    PXS_EndPointFile ep;
    ASSERT_EQ(ep.IsAccessible(t.A.c_str()), 0);
    char id[512] = "";
    std::string seen;
    int r = ep.SendCommitted(id, "PROCESS\n", 1024, [&](const char* committed) {
        std::string name = std::string(committed).substr(std::string(committed).find('/') + 1);
        seen = name;
        EXPECT_TRUE(ReadAll(t.data + "/tmp/" + name).find("PROCESS\n") != std::string::npos);
        EXPECT_EQ(ReadAll(t.data + "/tmp/" + name + ".lock").rfind(std::to_string(getpid()) + " ", 0), 0u);
        return 0;
    });
    ASSERT_EQ(r, 0);
    EXPECT_EQ(t.TmpFiles(), std::vector<std::string>{seen});
    EXPECT_NE(std::string(id).find(seen), std::string::npos);
    EXPECT_EQ(ep.SendCommitted(id, "PROCESS\n", 1024, [](const char*) { return 7; }), 7);
    EXPECT_EQ(t.TmpFiles(), std::vector<std::string>{seen});
}

// A request is on the disk before it is committed or handed over, new or
// held back; one whose sync fails is no request and leaves nothing behind.
TEST(PXS_EndPointFile, RequestsAreSyncedBeforeTheyCount)
{
    FixedClock clock;
    Tree t;
    PXS_EndPointFile ep;
    ASSERT_EQ(ep.IsAccessible(t.A.c_str()), 0);
    SyncSpy::Reset();
    char id[512] = "";
    bool synced = false;
    ASSERT_EQ(ep.SendCommitted(id, "PROCESS\n", 1024,
                               [&](const char* committed) {
                                   std::string name = std::strchr(committed, '/') + 1;
                                   synced = SyncSpy::Synced(t.data + "/tmp/" + name);
                                   return 0;
                               }),
              0);
    EXPECT_TRUE(synced);
    ASSERT_EQ(ep.Redeliver("01000000.1/01000001.1", "RXQP held"), 0);
    EXPECT_TRUE(SyncSpy::Synced(t.data + "/tmp/01000001.1"));

    const std::vector<std::string> before = t.TmpFiles();
    SyncSpy::FailFiles(true);
    const std::string sent = id;
    int committed = 0;
    EXPECT_EQ(ep.SendCommitted(id, "PROCESS\n", 1024, [&](const char*) { return ++committed, 0; }), -4);
    EXPECT_EQ(ep.SendWithID(id, "PROCESS\n", 1024), -4);
    EXPECT_EQ(ep.Redeliver("01000000.1/01000002.1", "RXQP held"), -4);
    SyncSpy::Reset();
    EXPECT_EQ(committed, 0);
    EXPECT_EQ(std::string(id), sent);
    EXPECT_EQ(t.TmpFiles(), before);
}

namespace {

// A process id that no process has now.
pid_t DeadPid()
{
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// Whether the temporary folder keeps file times finer than a second.
bool KeepsSubSecondTimes()
{
    TempDir dir;
    const std::string file = dir.Write("probe", "");
    struct timespec times[2] = {{1, 500000000}, {1, 500000000}};
    struct stat st {};
    return utimensat(AT_FDCWD, file.c_str(), times, 0) == 0 && ::lstat(file.c_str(), &st) == 0 &&
        st.st_mtim.tv_nsec == 500000000;
}

// Two machines on one server folder: this one, and one of the same host
// name but another identity. This machine's clock runs two hours ahead of
// the server volume's, whose clock the file times follow.
struct TwoMachines {
    MachineIdentity here, there;
    TwoMachines()
    {
        char host[256] = "";
        gethostname(host, sizeof host - 1);
        here = {host, "0123456789abcdef0123456789abcdef"};
        there = {host, "fedcba9876543210fedcba9876543210"};
        SetThisMachine(&here);
        PXS_EndPointFile::SetClock({[] { return ::time(nullptr) + 7200; }, [] { return 12345; }});
        PXS_EndPointFile::SetLastTime(0);
    }
    ~TwoMachines()
    {
        SetThisMachine(nullptr);
        PXS_EndPointFile::SetClock({});
    }
    // A lock's content as a client of a machine writes it, run by user.
    static std::string Lock(long pid, const MachineIdentity& m, const char* client, uid_t user = geteuid())
    {
        return EarlierLock(pid, m, client) + " " + std::to_string(user) + "\n";
    }
    // The same as an earlier version wrote it, without the user.
    static std::string EarlierLock(long pid, const MachineIdentity& m, const char* client)
    {
        return std::to_string(pid) + " " + MachineToken(m) + " " + client;
    }
    // Sets a file's times to age seconds before the server's now.
    static void Age(const std::string& path, time_t age)
    {
        const time_t t = ::time(nullptr) - age;
        struct timespec times[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
};

}  // namespace

// Each machine decides only about its own locks: what a dead client process
// of this machine left goes, its request handed to the keeper first under
// the client its header names; another machine's requests stay whatever
// their age, and its locks over nothing go after theirs. Ages are the server
// volume's.
TEST(PXS_EndPointFile, AbandonedRequests)
{
    TwoMachines m;
    Tree t;
    const long dead = DeadPid(), live = getppid();
    const std::string oldForm = std::to_string(dead) + " " + m.here.host + " 01000000.1\n";
    struct Case {
        const char* name;
        std::string lock, request;
        time_t age;
        bool stays;
    };
    const std::string hour = std::to_string(PXS_EndPointFile::kAbandonedAge + 1);
    const Case cases[] = {
        {"01000001.1", m.Lock(dead, m.here, "01000000.1"), "RXQP 01000001.1", 0, false},
        {"01000002.1", m.Lock(dead, m.here, "01000000.2"), "RXQP 01000002.1", 0, true},  // the keeper refuses it
        {"01000003.1", m.Lock(live, m.here, "01000000.1"), "RXQP 01000003.1", 60, true},
        {"01000008.1", m.Lock(live, m.here, "01000000.3"), "RXQP 01000008.1", PXS_EndPointFile::kAbandonedAge + 1,
         false},
        // A redelivery's lock names the client of the process that wrote it.
        {"01000009.1", m.Lock(dead, m.here, "01000000.9"), "RXQP\n0\n256\n01000000.4\nnow\n", 0, false},
        {"01000004.1", m.Lock(dead, m.there, "01000000.1"), "RXQP 01000004.1", PXS_EndPointFile::kAbandonedAge + 1,
         true},
        {"01000010.1", m.Lock(dead, m.there, "01000000.1"), "", PXS_EndPointFile::kAbandonedAge + 1, false},
        {"01000011.1", m.Lock(dead, m.there, "01000000.1"), "", 60, true},
        // A lock of the earliest form is another machine's for the sweep.
        {"01000012.1", oldForm, "RXQP 01000012.1", PXS_EndPointFile::kAbandonedAge + 1, true},
        {"01000013.1", oldForm, "", PXS_EndPointFile::kAbandonedAge + 1, false},
        {"01000014.1", oldForm, "", 60, true},
        {"01000005.1", "", "RXQP 01000005.1", PXS_EndPointFile::kAbandonedAge + 1, true},
        {"01000006.1", "", "", PXS_EndPointFile::kUnwrittenLockAge + 1, false},  // no request
        {"01000007.1", "", "", 2, true},                                         // no request yet
    };
    for (const Case& c : cases) {
        if (!c.request.empty())
            t.dir.Write(std::string("Data/tmp/") + c.name, c.request);
        m.Age(t.dir.Write(std::string("Data/tmp/") + c.name + ".lock", c.lock), c.age);
    }
    // An empty request under a lock of the earliest form goes with its age.
    m.Age(t.dir.Write("Data/tmp/01000015.1", ""), PXS_EndPointFile::kAbandonedAge + 1);
    m.Age(t.dir.Write("Data/tmp/01000015.1.lock", oldForm), PXS_EndPointFile::kAbandonedAge + 1);
    // Clock probes a kill left empty: this machine's goes, another's young
    // one stays.
    const std::string probe = PXS_EndPointFile::ClockProbeName(dead);
    SetThisMachine(&m.there);
    const std::string theirs = PXS_EndPointFile::ClockProbeName(dead);
    SetThisMachine(&m.here);
    t.dir.Write("Data/tmp/" + probe, "");
    t.dir.Write("Data/tmp/" + theirs, "");
    PXS_EndPointFile ep;
    ASSERT_EQ(ep.Connect(t.A.c_str()), 0);
    std::map<std::string, std::string> held;
    auto keeper = [&](const std::string& id, const std::string& bytes) {
        if (id == "01000000.2/01000002.1")
            return false;
        held[id] = bytes;
        return true;
    };
    EXPECT_EQ(ep.RemoveAbandonedRequests(keeper), 8);
    for (const Case& c : cases) {
        if (!c.request.empty()) {
            EXPECT_EQ(fs::exists(t.data + "/tmp/" + c.name), c.stays) << c.name;
        }
        EXPECT_EQ(fs::exists(t.data + "/tmp/" + c.name + ".lock"), c.stays) << c.name;
    }
    EXPECT_FALSE(fs::exists(t.data + "/tmp/01000015.1"));
    EXPECT_FALSE(fs::exists(t.data + "/tmp/01000015.1.lock"));
    EXPECT_EQ(held,
              (std::map<std::string, std::string>{{"01000000.1/01000001.1", "RXQP 01000001.1"},
                                                  {"01000000.3/01000008.1", "RXQP 01000008.1"},
                                                  {"01000000.4/01000009.1", "RXQP\n0\n256\n01000000.4\nnow\n"}}));
    // The clock probes left nothing behind.
    EXPECT_FALSE(fs::exists(t.data + "/tmp/" + probe));
    EXPECT_TRUE(fs::exists(t.data + "/tmp/" + theirs));
    fs::remove(t.data + "/tmp/" + theirs);
    for (const std::string& name : t.TmpFiles())
        EXPECT_NE(name.rfind("00000000.", 0), 0u) << name;

    // Handed on again under its own name, lock first; the lock names the
    // order's own client.
    std::string lock;
    ASSERT_EQ(ep.Redeliver("01000000.1/01000001.1", held.begin()->second,
                           [&] { return !(lock = ReadAll(t.data + "/tmp/01000001.1.lock")).empty(); }),
              0);
    EXPECT_EQ(lock, m.Lock(getpid(), m.here, "01000000.1"));
    EXPECT_EQ(ReadAll(t.data + "/tmp/01000001.1"), "RXQP 01000001.1");
    EXPECT_FALSE(fs::exists(t.data + "/tmp/01000001.1.lock"));
    EXPECT_EQ(ep.Redeliver("01000000.1/01000001.1", "again"), -4);
    EXPECT_EQ(ReadAll(t.data + "/tmp/01000001.1"), "RXQP 01000001.1");
    EXPECT_EQ(ep.Redeliver("../x", "again"), -3);
}

// Another user's locks on this machine are left to that user, as another
// machine's are: its requests stay, its locks over nothing go by their age
// alone. A lock of an earlier version, without the user, is the user's who
// owns its file.
TEST(PXS_EndPointFile, AnotherUsersLocksAreLeftToThatUser)
{
    TwoMachines m;
    Tree t;
    const long dead = DeadPid();
    const uid_t me = geteuid(), other = me == 65534 ? 65533 : 65534;
    const time_t hour = PXS_EndPointFile::kAbandonedAge + 1, young = 60;
    auto userWord = [&](const std::string& word) {
        return m.EarlierLock(dead, m.here, "01000000.1") + " " + word + "\n";
    };
    // This user's number plus 2^64 (18446744073 * 10^9 + 709551616).
    const uint64_t low = 709551616 + uint64_t{me};
    const std::string lowDigits = std::to_string(low % 1000000000);
    const std::string past64 =
        std::to_string(18446744073 + low / 1000000000) + std::string(9 - lowDigits.size(), '0') + lowDigits;
    struct Case {
        const char* name;
        std::string lock, request;
        time_t age;
        bool chown, stays;
    };
    const Case cases[] = {
        {"01000001.1", m.Lock(dead, m.here, "01000000.1", other), "RXQP 01000001.1", 0, false, true},
        {"01000002.1", m.Lock(dead, m.here, "01000000.1", other), "RXQP 01000002.1", hour, false, true},
        {"01000003.1", m.Lock(dead, m.here, "01000000.1", other), "", young, false, true},
        {"01000004.1", m.Lock(dead, m.here, "01000000.1", other), "", hour, false, false},
        {"01000005.1", "", "", PXS_EndPointFile::kUnwrittenLockAge + 1, true, false},
        {"01000006.1", m.Lock(dead, m.here, "01000000.1", me), "RXQP 01000006.1", 0, true, false},
        {"01000007.1", m.EarlierLock(dead, m.here, "01000000.1"), "RXQP 01000007.1", 0, false, false},
        {"01000008.1", m.EarlierLock(dead, m.here, "01000000.1"), "RXQP 01000008.1", 0, true, true},
        // A user that cannot be read is nobody's.
        {"01000009.1", userWord("someone"), "RXQP 01000009.1", 0, false, true},
        // Nor is a number that only wraps or casts to this user's: past 32
        // bits, negative, past 64 bits, or with more after it.
        {"01000010.1", userWord(std::to_string(uint64_t{me} + (uint64_t{1} << 32))), "RXQP 01000010.1", 0, false, true},
        {"01000011.1", userWord("-" + std::to_string(uint64_t{0} - me)), "RXQP 01000011.1", 0, false, true},
        {"01000012.1", userWord(past64), "RXQP 01000012.1", 0, false, true},
        {"01000013.1", userWord(std::to_string(me) + "x"), "RXQP 01000013.1", 0, false, true},
        {"01000014.1", userWord("+" + std::to_string(me)), "RXQP 01000014.1", 0, false, true},
    };
    const bool root = me == 0;
    for (const Case& c : cases) {
        if (c.chown && !root)
            continue;
        std::vector<std::string> files = {t.dir.Write(std::string("Data/tmp/") + c.name + ".lock", c.lock)};
        if (!c.request.empty())
            files.push_back(t.dir.Write(std::string("Data/tmp/") + c.name, c.request));
        for (const std::string& f : files) {
            m.Age(f, c.age);
            if (c.chown) {
                ASSERT_EQ(lchown(f.c_str(), other, static_cast<gid_t>(-1)), 0) << f;
            }
        }
    }
    // Another user's clock probe that a kill left.
    const std::string probe =
        t.dir.Write("Data/tmp/" + PXS_EndPointFile::ClockProbeName(dead), m.Lock(dead, m.here, "01000000.1", other));
    PXS_EndPointFile ep;
    ASSERT_EQ(ep.Connect(t.A.c_str()), 0);
    std::vector<std::string> held;
    ep.RemoveAbandonedRequests([&](const std::string& id, const std::string&) {
        held.push_back(id);
        return true;
    });
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        if (c.chown && !root)
            continue;
        EXPECT_EQ(fs::exists(t.data + "/tmp/" + c.name + ".lock"), c.stays) << c.name;
        if (!c.request.empty()) {
            EXPECT_EQ(fs::exists(t.data + "/tmp/" + c.name), c.stays) << c.name;
            if (!c.stays)
                expected.push_back(std::string("01000000.1/") + c.name);
        }
    }
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, expected);
    EXPECT_TRUE(fs::exists(probe));
    if (!root)
        GTEST_SKIP() << "the locks whose file another user owns need root to be made";
}

// A send killed before its unlock, and the sweeps of two users after it: the
// other user's leaves it; its own user's holds it back.
TEST(PXS_EndPointFile, ADeadSendIsHeldBackOnlyByItsOwnUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a sweep as another user needs root";
    TwoMachines m;
    Tree t;
    fs::permissions(t.dir.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(t.data + "/tmp", fs::perms::all);
    PXS_EndPointFile ep;
    ASSERT_EQ(ep.Connect(t.A.c_str()), 0);
    for (const std::string& name : t.TmpFiles())
        fs::remove(t.data + "/tmp/" + name);
    pid_t child = fork();
    if (child == 0) {
        char id[512] = "";
        ep.SendCommitted(id, "PROCESS\n", 1024, [](const char*) { return _exit(0), 0; });
        _exit(1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::vector<std::string> left = t.TmpFiles();
    ASSERT_EQ(left.size(), 2u);

    child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        int held = 0;
        const int removed =
            ep.RemoveAbandonedRequests([&](const std::string&, const std::string&) { return ++held, true; });
        _exit(removed == 0 && held == 0 ? 0 : 1);
    }
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(t.TmpFiles(), left);

    int held = 0;
    EXPECT_EQ(ep.RemoveAbandonedRequests([&](const std::string&, const std::string&) { return ++held, true; }), 1);
    EXPECT_EQ(held, 1);
    EXPECT_TRUE(t.TmpFiles().empty());
}

// A redelivery killed once its held copy is dropped, before its unlock: the
// next sweep holds the request back under the number its document holds.
TEST(PXS_EndPointFile, ARedeliveryKilledBeforeItsUnlockKeepsItsNumber)
{
    TwoMachines m;
    Tree t;
    PXS_EndPointFile ep;
    ASSERT_EQ(ep.Connect(t.A.c_str()), 0);
    pid_t child = fork();
    if (child == 0) {
        ep.Redeliver("01000000.7/01000001.1", "RXQP held", [] { return _exit(0), true; });
        _exit(1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::map<std::string, std::string> held;
    EXPECT_EQ(ep.RemoveAbandonedRequests([&](const std::string& id, const std::string& bytes) {
        held[id] = bytes;
        return true;
    }),
              1);
    EXPECT_EQ(held, (std::map<std::string, std::string>{{"01000000.7/01000001.1", "RXQP held"}}));
    EXPECT_FALSE(fs::exists(t.data + "/tmp/01000001.1"));
    EXPECT_FALSE(fs::exists(t.data + "/tmp/01000001.1.lock"));
}

// The sweep removes only the files it judged: a request or a lock put in
// their place meanwhile stays.
TEST(PXS_EndPointFile, TheSweepRemovesOnlyWhatItJudged)
{
    TwoMachines m;
    Tree t;
    const long dead = DeadPid();
    const std::string tmp = t.data + "/tmp/";
    for (const char* replaced : {"01000001.1", "01000001.1.lock"}) {
        t.dir.Write("Data/tmp/01000001.1", "RXQP old");
        t.dir.Write("Data/tmp/01000001.1.lock", m.Lock(dead, m.here, "01000000.1"));
        PXS_EndPointFile ep;
        ASSERT_EQ(ep.Connect(t.A.c_str()), 0);
        int held = 0;
        EXPECT_EQ(ep.RemoveAbandonedRequests([&](const std::string&, const std::string&) {
            // Written aside and renamed over, as a writer does.
            t.dir.Write("Data/new", "RXQP new");
            fs::rename(t.data + "/new", tmp + replaced);
            return ++held, true;
        }),
                  0)
            << replaced;
        EXPECT_EQ(held, 1);
        EXPECT_TRUE(fs::exists(tmp + replaced)) << replaced;
        EXPECT_EQ(ReadAll(tmp + replaced), "RXQP new");
        fs::remove(tmp + std::string("01000001.1"));
        fs::remove(tmp + std::string("01000001.1.lock"));
    }
}

// The sweep reads a lock or a request only when it is still the file it
// judged, never through a link: one changed between its judging and its
// reading is neither held back nor removed.
TEST(PXS_EndPointFile, TheSweepReadsOnlyWhatItJudged)
{
    TwoMachines m;
    const long dead = DeadPid();
    // Each change keeps all the rest of what the sweep compares.
    using Change = void (*)(const std::string& path);
    struct Row {
        const char* what;
        Change change;
        bool subSecond;  // needs file times finer than a second
    };
    const Row changes[] = {
        {"a link to the file judged",
         [](const std::string& path) {
             fs::rename(path, path + ".aside");
             fs::create_symlink(path + ".aside", path);
         },
         false},
        {"another file of the same size and time",
         [](const std::string& path) {
             struct stat st {};
             ::lstat(path.c_str(), &st);
             const std::string bytes = ReadAll(path);
             std::ofstream(path + ".new", std::ios::binary) << bytes;
             struct timespec times[2] = {st.st_atim, st.st_mtim};
             utimensat(AT_FDCWD, (path + ".new").c_str(), times, 0);
             fs::rename(path + ".new", path);
         },
         false},
        {"the file judged, longer, its time put back",
         [](const std::string& path) {
             struct stat st {};
             ::lstat(path.c_str(), &st);
             std::ofstream(path, std::ios::binary | std::ios::app) << " ";
             struct timespec times[2] = {st.st_atim, st.st_mtim};
             utimensat(AT_FDCWD, path.c_str(), times, 0);
         },
         false},
        {"the file judged, written again later",
         [](const std::string& path) {
             struct stat st {};
             ::lstat(path.c_str(), &st);
             struct timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
             utimensat(AT_FDCWD, path.c_str(), times, 0);
         },
         false},
        {"the file judged, written again in place, the same size, in the same second",
         [](const std::string& path) {
             struct stat st {};
             ::lstat(path.c_str(), &st);
             const std::string bytes = ReadAll(path);
             std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
             struct timespec times[2] = {st.st_atim,
                                         {st.st_mtim.tv_sec, (st.st_mtim.tv_nsec + 500000000) % 1000000000}};
             utimensat(AT_FDCWD, path.c_str(), times, 0);
         },
         true},
    };
    const bool subSecond = KeepsSubSecondTimes();
    for (const char* changed : {"01000001.1", "01000001.1.lock"}) {
        for (const auto& [what, change, needsSubSecond] : changes) {
            if (needsSubSecond && !subSecond)
                continue;
            Tree t;
            PXS_EndPointFile ep;
            ASSERT_EQ(ep.Connect(t.A.c_str()), 0);
            const std::string request = t.dir.Write("Data/tmp/01000001.1", "RXQP old");
            const std::string lock = t.dir.Write("Data/tmp/01000001.1.lock", m.Lock(dead, m.here, "01000000.1"));
            const std::string path = t.data + "/tmp/" + changed;
            OpenSpy::Before(path, [&, change = change] { change(path); });
            int held = 0;
            EXPECT_EQ(ep.RemoveAbandonedRequests([&](const std::string&, const std::string&) { return ++held, true; }),
                      0)
                << changed << ", " << what;
            OpenSpy::Reset();
            EXPECT_EQ(held, 0) << changed << ", " << what;
            EXPECT_TRUE(fs::exists(fs::symlink_status(request))) << changed << ", " << what;
            EXPECT_TRUE(fs::exists(fs::symlink_status(lock))) << changed << ", " << what;
        }
    }
    if (!subSecond)
        GTEST_SKIP() << "the temporary folder keeps no file times finer than a second";
}

// The request goes for good before its lock does: the tmp folder is synced
// between the two, or after a crash the lock could be gone with the request
// still there, for the server to order a second time.
TEST(PXS_EndPointFile, TheSweepSyncsTheRequestsRemovalBeforeItsLocks)
{
    TwoMachines m;
    Tree t;
    PXS_EndPointFile ep;
    ASSERT_EQ(ep.Connect(t.A.c_str()), 0);
    const std::string request = t.dir.Write("Data/tmp/01000001.1", "RXQP old");
    const std::string lock = t.dir.Write("Data/tmp/01000001.1.lock", m.Lock(DeadPid(), m.here, "01000000.1"));
    SyncSpy::Reset();
    std::vector<std::pair<bool, bool>> atSync;
    SyncSpy::AtSync(t.data + "/tmp", [&] { atSync.push_back({fs::exists(request), fs::exists(lock)}); });
    EXPECT_EQ(ep.RemoveAbandonedRequests([](const std::string&, const std::string&) { return true; }), 1);
    SyncSpy::Reset();
    EXPECT_FALSE(fs::exists(lock));
    EXPECT_NE(std::find(atSync.begin(), atSync.end(), std::make_pair(false, true)), atSync.end());
}

// A request taken back goes before its lock: one that cannot go (here a
// folder in its place) stays locked, out of the server's sight.
TEST(PXS_EndPointFile, AWithdrawnRequestThatCannotGoKeepsItsLock)
{
    FixedClock clock;
    Tree t;
    PXS_EndPointFile ep;
    ASSERT_EQ(ep.Connect(t.A.c_str()), 0);
    const std::string tmp = t.data + "/tmp/";
    auto block = [](const std::string& path) {
        fs::remove(path);
        fs::create_directories(path + "/x");
    };
    char id[512] = "";
    std::string name;
    EXPECT_EQ(ep.SendCommitted(id, "PROCESS\n", 1024,
                               [&](const char* committed) {
                                   name = std::strchr(committed, '/') + 1;
                                   block(tmp + name);
                                   return 7;
                               }),
              7);
    EXPECT_TRUE(fs::exists(tmp + name + ".lock")) << name;
    EXPECT_EQ(ep.Redeliver("01000000.1/01000001.1", "RXQP held",
                           [&] {
                               block(tmp + "01000001.1");
                               return false;
                           }),
              -4);
    EXPECT_TRUE(fs::exists(tmp + "01000001.1.lock"));

    block(tmp + "01000002.1");
    const std::string lock = t.dir.Write("Data/tmp/01000002.1.lock", "123 another-machine 01000000.1\n");
    struct utimbuf times {
        FixedClock::now - PXS_EndPointFile::kAbandonedAge - 1, FixedClock::now - PXS_EndPointFile::kAbandonedAge - 1
    };
    ASSERT_EQ(utime(lock.c_str(), &times), 0);
    EXPECT_EQ(ep.RemoveAbandonedRequests([](const std::string&, const std::string&) { return true; }), 0);
    EXPECT_TRUE(fs::exists(lock));
}

// A request that cannot be read whole is never removed unread: it stays
// under its lock until it can be held back.
TEST(PXS_EndPointFile, AnUnreadableAbandonedRequestStays)
{
    FixedClock clock;
    Tree t;
    fs::permissions(t.dir.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(t.data + "/tmp", fs::perms::all);
    const std::string request = t.dir.Write("Data/tmp/01000001.1", "RXQP held");
    const std::string lock = t.dir.Write("Data/tmp/01000001.1.lock", "123 another-machine 01000000.1\n");
    struct utimbuf times {
        FixedClock::now - PXS_EndPointFile::kAbandonedAge - 1, FixedClock::now - PXS_EndPointFile::kAbandonedAge - 1
    };
    ASSERT_EQ(utime(lock.c_str(), &times), 0);
    ASSERT_EQ(chmod(request.c_str(), 0), 0);
    PXS_EndPointFile ep;
    ASSERT_EQ(ep.Connect(t.A.c_str()), 0);
    // Unreadable to its owner; root, who reads any file, looks as another
    // user.
    pid_t child = fork();
    if (child == 0) {
        if ((geteuid() == 0 && setuid(65534) != 0) || access(lock.c_str(), R_OK) != 0)
            _exit(2);
        const int fd = open(request.c_str(), O_RDONLY);
        if (fd >= 0)
            _exit(3);
        int held = 0;
        int removed = ep.RemoveAbandonedRequests([&](const std::string&, const std::string&) { return ++held, true; });
        _exit(removed == 0 && held == 0 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    chmod(request.c_str(), 0644);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "nothing here makes a file unreadable to this user";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(fs::exists(request));
    EXPECT_TRUE(fs::exists(lock));
}

TEST(PXS_EndPointFile, AssignmentAndClone)
{
    FixedClock clock;
    Tree t;
    PXS_EndPointFile a;
    ASSERT_EQ(a.Connect(t.A.c_str()), 0);
    std::unique_ptr<PXS_EndPoint> b(a.Clone());
    EXPECT_EQ(b->GetStatus(false), 1);
    char addr[513] = "";
    b->GetServerAddress(addr, 512);
    EXPECT_EQ(std::string(addr), t.A);
    char id[512] = "x";
    b->GetReceiptID(id, 511);
    EXPECT_STREQ(id, "");

    struct Other : PXS_EndPoint {
        PXS_EndPoint* Clone() const override { return nullptr; }
        int IsAccessible(const char*) override { return 0; }
        int Connect(const char*) override { return 0; }
        int IsAccessible(UServerAddress*) override { return 0; }
        int Connect(UServerAddress*) override { return 0; }
        int Disconnect() override { return 0; }
        int Send(const char*, long) override { return 0; }
        int SendWithID(char*, const char*, long) override { return 0; }
        int Receive(char*, long&) override { return 0; }
        int ReceiveDataWithID(const char*, char*, long&) override { return 0; }
        int32_t GetStatus(bool) override { return 9; }
        void GetReceiptID(char*, int) override {}
        std::unique_ptr<PXS_Stream> GetDataFileStream(const char*) override { return nullptr; }
        void GetServerAddress(char*, int) override {}
        int ConfirmReceipt(const char*) override { return 0; }
    } other;
    PXS_EndPoint& ref = a;
    ref = other;
    EXPECT_EQ(a.GetStatus(false), 1);
    PXS_EndPoint& base = other;
    EXPECT_THROW(base = a, const char*);
}

TEST(PXS_EndPointFile, DataFileStream)
{
    FixedClock clock;
    Tree t;
    t.dir.Write("Data/curparam.txt", "????\n");
    PXS_EndPointFile ep;
    EXPECT_EQ(ep.GetDataFileStream("curparam.txt"), nullptr);  // no address yet
    ASSERT_EQ(ep.IsAccessible(t.A.c_str()), 0);
    auto s = ep.GetDataFileStream("curparam.txt");
    ASSERT_NE(s, nullptr);
    char line[257];
    EXPECT_EQ(s->ReadLine(line, 256), 0);
    EXPECT_STREQ(line, "????");
    EXPECT_EQ(ep.GetDataFileStream("missing.txt"), nullptr);
}

TEST(PXS_EndPointFile, ServerAddressForms)
{
    FixedClock clock;
    Tree t;
    UServerAddress address;
    PXS_EndPointFile ep;
    EXPECT_EQ(ep.IsAccessible(&address), -1);
    EXPECT_EQ(ep.Connect(static_cast<UServerAddress*>(nullptr)), -1);
    ASSERT_EQ(address.GetFileSpec()->SetFullPath(t.A.c_str()), noErr);
    EXPECT_EQ(ep.IsAccessible(&address), 0);
    EXPECT_EQ(ep.GetStatus(false), 0);
    EXPECT_EQ(ep.Connect(&address), 0);
    EXPECT_EQ(ep.GetStatus(false), 1);
    char addr[513] = "";
    ep.GetServerAddress(addr, 512);
    EXPECT_EQ(std::string(addr), t.A);
}

TEST(PXS_EndPointFile, LongAddressFailsInsteadOfCutting)
{
    FixedClock clock;
    std::string a = "/" + std::string(500, 'd') + "/PXS";
    PXS_EndPointFile ep;
    EXPECT_EQ(ep.IsAccessible(a.c_str()), -1);
    EXPECT_EQ(ep.Connect((std::string(600, 'x') + "/a").c_str()), -1);
}

namespace {

// A connected end point and a receipt file for it.
struct ReceiptFixture {
    FixedClock clock;
    Tree t;
    PXS_EndPointFile ep;
    std::string id = "05060708.123/05060709.123";
    std::string file;
    ReceiptFixture()
    {
        EXPECT_EQ(ep.IsAccessible(t.A.c_str()), 0);
        file = t.data + "/clients/" + id;
    }
    void Put(const std::string& bytes, time_t mtime = 1000000000)
    {
        t.dir.Write("Data/clients/" + id, bytes);
        struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
        utimensat(AT_FDCWD, file.c_str(), times, 0);
    }
    int Get(std::string& text, long size = 1024)
    {
        std::vector<char> buf(static_cast<size_t>(size) + 1, 'z');
        long len = size;
        int r = ep.ReceiveDataWithID(id.c_str(), buf.data(), len);
        text = buf.data();
        if (r == 0) {
            EXPECT_EQ(len, size - static_cast<long>(text.size() + 1));
        }
        return r;
    }
    std::string Times() const
    {
        struct stat st {};
        ::stat(file.c_str(), &st);
        return std::to_string(st.st_mtime) + "\n" + std::to_string(st.st_ctime) + "\n";
    }
};

}  // namespace

TEST(PXS_EndPointFile, ReceiveOverLineEnds)
{
    const std::string lines = "RXQP\n2\nR\nfinish\nOK\n/out/a.tif\n";
    const std::pair<const char*, std::string> cases[] = {
        {"lf", lines},
        {"crlf", "RXQP\r\n2\r\nR\r\nfinish\r\nOK\r\n/out/a.tif\r\n"},
        {"cr", "RXQP\r2\rR\rfinish\rOK\r/out/a.tif\r"},
        {"no final end", "RXQP\n2\nR\nfinish\nOK\n/out/a.tif"},
        {"empty lines", "\nRXQP\n\n2\nR\n\r\nfinish\nOK\n\n/out/a.tif\n\n"},
    };
    for (const auto& [name, bytes] : cases) {
        ReceiptFixture f;
        f.Put(bytes);
        std::string times = f.Times();
        std::string text;
        ASSERT_EQ(f.Get(text), 0) << name;
        EXPECT_EQ(text, lines + times) << name;
        // The file outlives its reading: it goes only when confirmed.
        EXPECT_TRUE(fs::exists(f.file)) << name;
        std::string again;
        EXPECT_EQ(f.Get(again), 0) << name;
        EXPECT_EQ(again, text) << name;
        EXPECT_EQ(f.ep.ConfirmReceipt(f.id.c_str()), 0);
        EXPECT_FALSE(fs::exists(f.file)) << name;
        EXPECT_EQ(f.Get(again), ENOENT) << name;
        EXPECT_EQ(f.ep.ConfirmReceipt(f.id.c_str()), -3);
    }
}

TEST(PXS_EndPointFile, ReceiveStates)
{
    ReceiptFixture f;
    std::string text;
    EXPECT_EQ(f.Get(text), ENOENT);
    EXPECT_EQ(text, "");
    f.Put("a\nb\n");
    f.t.dir.Write("Data/clients/" + f.id + ".lock", "");
    EXPECT_EQ(f.Get(text), -5);
    EXPECT_TRUE(fs::exists(f.file));
    fs::remove(f.file + ".lock");
    // A cached text wins over a newer file of the same name.
    ASSERT_EQ(f.Get(text), 0);
    f.Put("other\n");
    std::string again;
    EXPECT_EQ(f.Get(again), 0);
    EXPECT_EQ(again, text);
    EXPECT_TRUE(fs::exists(f.file));
    // Confirmed while the server writes a new receipt under that name: the
    // text read goes, the file stays for the next read.
    f.t.dir.Write("Data/clients/" + f.id + ".lock", "");
    EXPECT_EQ(f.ep.ConfirmReceipt(f.id.c_str()), 0);
    EXPECT_TRUE(fs::exists(f.file));
    EXPECT_EQ(f.Get(again), -5);
    fs::remove(f.file + ".lock");
    ASSERT_EQ(f.Get(again), 0);
    EXPECT_EQ(again.rfind("other\n", 0), 0u);

    // A folder where the receipt should be is not a receipt.
    ReceiptFixture g;
    fs::create_directories(g.file);
    EXPECT_EQ(g.Get(text), -3);
    EXPECT_TRUE(fs::exists(g.file));
}

// A confirmation removes the receipt file read and no other: one the server
// wrote anew since, renamed into place or rewritten where it is, stays for
// the next read.
TEST(PXS_EndPointFile, AConfirmationRemovesOnlyTheReceiptRead)
{
    for (bool renamed : {true, false}) {
        ReceiptFixture f;
        f.Put("first\n", 1000000000);
        std::string text;
        ASSERT_EQ(f.Get(text), 0);
        if (renamed) {
            f.t.dir.Write("Data/clients/new", "second\n");
            fs::rename(f.t.data + "/clients/new", f.file);
        } else {
            f.Put("second\n", 1000000100);
        }
        EXPECT_EQ(f.ep.ConfirmReceipt(f.id.c_str()), 0);
        ASSERT_TRUE(fs::exists(f.file)) << renamed;
        ASSERT_EQ(f.Get(text), 0);
        EXPECT_EQ(text.rfind("second\n", 0), 0u) << renamed;
        EXPECT_EQ(f.ep.ConfirmReceipt(f.id.c_str()), 0);
        EXPECT_FALSE(fs::exists(f.file)) << renamed;
    }
}

// Another process makes the same names as this one but for their suffix,
// which may come out the same: a client name the server has a folder for
// goes to no second client, or each would take the other's receipts.
TEST(PXS_EndPointFile, AClientNameTheServerKnowsIsNotTakenAgain)
{
    FixedClock clock;
    struct Case {
        int known;  // client folders at the server, from the other's name on
        int connect;
        const char* client;  // the name this client gets
    } cases[] = {
        {0, 0, "05060708.123"},
        {1, 0, "05060709.123"},
        {3, 0, "05060711.123"},
        {16, -1, ""},
    };
    auto clientOf = [](PXS_EndPointFile& ep) {
        char id[512] = "";
        ep.GetReceiptID(id, 511);
        return std::string(id).substr(0, std::string(id).find('/'));
    };
    for (const Case& c : cases) {
        Tree t;
        PXS_EndPointFile::SetLastTime(0);
        PXS_EndPointFile other;
        ASSERT_EQ(other.Connect(t.A.c_str()), 0);
        ASSERT_EQ(clientOf(other), "05060708.123");
        for (int i = 0; i < c.known; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "050607%02d.123", 8 + i);
            fs::create_directories(t.data + "/clients/" + name);
        }
        PXS_EndPointFile::SetLastTime(0);  // this process starts
        PXS_EndPointFile ep;
        EXPECT_EQ(ep.Connect(t.A.c_str()), c.connect) << c.known;
        EXPECT_EQ(t.TmpFiles().size(), c.connect == 0 ? 2u : 1u) << c.known;
        if (c.connect == 0) {
            EXPECT_EQ(clientOf(ep), c.client) << c.known;
        }
    }
}

// Local time repeats an hour when the clocks go back: no name of the day
// before comes again.
TEST(PXS_EndPointFile, NamesDoNotRepeatWhenTheClocksGoBack)
{
    FixedClock clock;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    // 2026-10-25 00:30:00 UTC is 02:30:00 summer time; an hour later it is
    // 02:30:00 again.
    static time_t now = 1792888200;
    PXS_EndPointFile::SetClock({[] { return now; }, [] { return 12345; }});
    PXS_EndPointFile ep;
    char first[64] = "", second[64] = "";
    ep.MakeUnikName(first, sizeof first);
    now += 3600;
    ep.MakeUnikName(second, sizeof second);
    EXPECT_STREQ(first, "25023000.123");
    EXPECT_STRNE(first, second);
    setenv("TZ", "UTC", 1);
    tzset();
}

// A time part comes again a month later; the hour the clocks go back after
// that still repeats none of the thousands of names made in it and before.
TEST(PXS_EndPointFile, NamesMadeAgainAMonthLaterDoNotRepeat)
{
    FixedClock clock;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    // 2026-09-25 and 2026-10-25 at 02:00:00 summer time; the second's next
    // hour is 02:00 to 03:00 once more.
    static time_t now = 1792886400 - 30 * 86400;
    PXS_EndPointFile::SetClock({[] { return now; }, [] { return 12345; }});
    PXS_EndPointFile ep;
    char name[64] = "";
    ep.MakeUnikName(name, sizeof name);
    EXPECT_STREQ(name, "25020000.123");
    now += 30 * 86400;
    std::set<std::string> made;
    for (int i = 0; i < 5000; ++i) {
        ep.MakeUnikName(name, sizeof name);
        EXPECT_TRUE(made.insert(name).second) << name;
        if (i == 0) {
            EXPECT_STREQ(name, "25020000.123");
        }
    }
    // The repeated hour was passed over whole.
    EXPECT_STREQ(name, "25032319.123");
    setenv("TZ", "UTC", 1);
    tzset();
}

TEST(PXS_EndPointFile, ReceiveBounds)
{
    {
        // A cached text of 10 characters and its NUL does not fit in 10.
        ReceiptFixture f;
        f.Put("x\n");
        std::string text;
        ASSERT_EQ(f.Get(text), 0);
        ASSERT_GT(text.size(), 0u);
        long exact = static_cast<long>(text.size() + 1);
        EXPECT_EQ(f.Get(text, exact - 1), -3);
        EXPECT_EQ(f.Get(text, exact), 0);
        EXPECT_EQ(f.Get(text, exact), 0);
    }
    {
        // A receipt that exactly fills the buffer is read, then served again.
        ReceiptFixture f;
        f.Put("x\n");
        std::string times = f.Times();
        ReceiptFixture g;
        std::string first(500, 'p'), second(1023 - 506 - times.size(), 'q');
        g.Put("h\n" + first + "\nR\n" + second + "\n");
        std::string text;
        ASSERT_EQ(g.Get(text), 0);
        EXPECT_EQ(text.size(), 1023u);
        EXPECT_EQ(g.Get(text), 0);
        EXPECT_EQ(text.size(), 1023u);
    }
    struct Case {
        const char* name;
        std::string bytes;
        int result;
    };
    const int unreadable = PXS_EndPointFile::kReceiptUnreadable;
    const std::string head = "h\n2\nR\nfinish\n";
    const Case cases[] = {
        {"too long for the buffer",
         "h\n" + std::string(400, '2') + "\nR\n" + std::string(400, 'f') + "\nOK\n/" + std::string(400, 'p') + "\n",
         unreadable},
        {"no room for the times", "h\n" + std::string(500, '2') + "\nR\n" + std::string(510, 'b') + "\n", unreadable},
        {"output path over 512", head + "OK\n/" + std::string(512, 'p') + "\n", unreadable},
        {"NUL inside", std::string("a\0b\n", 4), unreadable},
        {"line of 300", head + "OK\n/" + std::string(299, 'p') + "\n", 0},
        {"line of 512", std::string(512, 'a') + "\n", 0},
        {"empty file", "", 0},
    };
    for (const auto& c : cases) {
        ReceiptFixture f;
        f.Put(c.bytes);
        std::string text;
        EXPECT_EQ(f.Get(text), c.result) << c.name;
        EXPECT_TRUE(fs::exists(f.file)) << c.name;
        if (c.result != 0) {
            EXPECT_EQ(text, "") << c.name;
        }
    }
    // The lines nothing takes whole are cut to 255 characters, the rest of
    // them skipped, and the receipt read on.
    ReceiptFixture f;
    f.Put(std::string(600, 'h') + "\n2\n" + std::string(700, 'r') + "\nwarning\n" + std::string(600, 'm') +
          "\r\n/out/a.tif\n");
    std::string text;
    ASSERT_EQ(f.Get(text), 0);
    EXPECT_EQ(text,
              std::string(255, 'h') + "\n2\n" + std::string(255, 'r') + "\nwarning\n" + std::string(255, 'm') +
                  "\n/out/a.tif\n" + f.Times());
}

TEST(PXS_EndPointFile, ReceiptIdentifiersStayInsideClients)
{
    ReceiptFixture f;
    f.t.dir.Write("victim", "keep");
    f.t.dir.Write("Data/clients/victim", "keep");
    const char* ids[] = {"../x",          "/abs",          "a/b/c",        "05060708.123/..", "../../victim",
                         "05060708.123/", "/05060709.123", "05060708.123", "..%2fvictim/1",   "x/../../victim"};
    for (const char* id : ids) {
        char out[1024] = "z";
        long len = 1024;
        EXPECT_EQ(f.ep.ReceiveDataWithID(id, out, len), -3) << id;
        EXPECT_EQ(f.ep.ConfirmReceipt(id), -3) << id;
        EXPECT_STREQ(out, "");
    }
    std::string longId = std::string(300, '1') + "/" + std::string(300, '2');
    char out[1024];
    long len = 1024;
    EXPECT_EQ(f.ep.ReceiveDataWithID(longId.c_str(), out, len), -3);
    EXPECT_EQ(ReadAll(f.t.dir / "victim"), "keep");
    EXPECT_EQ(ReadAll(f.t.data + "/clients/victim"), "keep");
}

TEST(PXS_EndPointFile, CacheIsSharedByEndPoints)
{
    ReceiptFixture f;
    f.Put("a\nb\n");
    std::string text;
    ASSERT_EQ(f.Get(text), 0);
    PXS_EndPointFile other;
    other = f.ep;
    char out[1024];
    long len = 1024;
    EXPECT_EQ(other.ReceiveDataWithID(f.id.c_str(), out, len), 0);
    EXPECT_EQ(std::string(out), text);
    EXPECT_NE(PXS_EndPointFile::searchInCache(f.file.c_str()), nullptr);
    EXPECT_EQ(PXS_EndPointFile::searchInCache(nullptr), nullptr);
    EXPECT_EQ(f.ep.ConfirmReceipt(f.id.c_str()), 0);
    EXPECT_EQ(other.ConfirmReceipt(f.id.c_str()), -3);
}

TEST(PXS_EndPointFile, NoReceiptOutsideTheClientsFolder)
{
    FixedClock clock;
    TempDir work;
    const std::string id = "01020304.1/01020305.1";
    work.Write(id, "RXQP\n2\nR\nfinish\nOK\n/out/a.tif\n");
    Tree t;
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(work.Path().c_str()), 0);
    char out[1024] = "z";
    long len = sizeof out;
    // No server folder set yet.
    PXS_EndPointFile none;
    int unset = none.ReceiveDataWithID(id.c_str(), out, len);
    // After a send the receipt path is the identifier alone.
    PXS_EndPointFile sent;
    int connected = sent.IsAccessible(t.A.c_str());
    int send = sent.Send("PROCESS\n", 8);
    char sentId[512] = "";
    sent.GetReceiptID(sentId, 511);
    work.Write(sentId, "RXQP\n2\nR\nfinish\nOK\n/out/b.tif\n");
    long len2 = sizeof out;
    int afterSend = sent.Receive(out, len2);
    ASSERT_EQ(chdir(saved), 0);

    EXPECT_EQ(unset, ENOENT);
    EXPECT_EQ(len, long(sizeof out));
    EXPECT_EQ(none.ConfirmReceipt(id.c_str()), -3);
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(send, 0);
    EXPECT_EQ(afterSend, ENOENT);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(ReadAll(work / id), "RXQP\n2\nR\nfinish\nOK\n/out/a.tif\n");
    EXPECT_TRUE(fs::exists(work / sentId));
}

TEST(PXS_EndPointFile, ReceiptFoundThroughTheClassicPathWhereItDiffers)
{
    // D/link/.. is D/real for stat but D for the classic path: the folders
    // that connecting checks exist on both sides, the receipt only in D. The
    // classic path finds it, the file cannot be opened by its own path.
    FixedClock clock;
    TempDir d;
    for (const char* f :
         {"real/srv/Data/service/pxs2", "real/srv/Data/tmp", "real/sub", "srv/Data/service/pxs2", "srv/Data/tmp"})
        fs::create_directories(d / f);
    d.Write("real/srv/PXS", "");
    d.Write("srv/PXS", "");
    fs::create_directory_symlink(d / "real/sub", d / "link");
    PXS_EndPointFile ep;
    ASSERT_EQ(ep.IsAccessible((d / "link/../srv/PXS").c_str()), 0);
    const std::string id = "05060708.123/05060709.123";
    d.Write("srv/Data/clients/" + id, "RXQP\n2\nR\nfinish\nOK\n/out/a.tif\n");
    char out[1024];
    long len = sizeof out;
    EXPECT_EQ(ep.ReceiveDataWithID(id.c_str(), out, len), -3);
    EXPECT_TRUE(fs::exists(d / ("srv/Data/clients/" + id)));
    fs::remove(d / ("srv/Data/clients/" + id));
    EXPECT_EQ(ep.ReceiveDataWithID(id.c_str(), out, len), ENOENT);
}
