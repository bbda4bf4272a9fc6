/*
 * Tests the file layer on real files in a temporary tree: references, catalog and Finder
 * information, moves, deletes, listings, aliases, and the translation between POSIX and classic
 * colon paths. Many tests build items with tree, turn a path into an FSRef with Ref and compare
 * what Posix gives back. The volume table, default folder, home root and Finder-information
 * switches outlast a test, so the fixtures put them back in TearDown. PlacingRefused and SyncSpy
 * imitate volumes that refuse a call or fail to sync.
 */
#include "platform/os/Files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/platform/TempTree.h"
#include "tests/prefs/RefusedWrites.h"
#include "tests/server/SyncSpy.h"
#include "tests/server/TempDir.h"

namespace {

// Gives the classic path on the startup volume: /tmp/x becomes Macintosh HD:tmp:x. It fits only
// paths without a colon in a name, which would have to become a slash.
std::string StartupClassic(std::string posix)
{
    for (char& c : posix)
        c = c == '/' ? ':' : c;
    return "Macintosh HD" + posix;
}

// Whether a process is asleep (in a blocking call) within ten seconds.
bool SleepsSoon(pid_t pid)
{
    for (int i = 0; i < 10000; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The process name stands in parentheses and may hold a ')' itself, so the state letter is
        // taken two places after the last one: in "12 (a) b) S 1" that is the S.
        size_t end = line.rfind(')');
        if (end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S')
            return true;
        usleep(1000);
    }
    return false;
}

class Files : public ::testing::Test {
protected:
    void TearDown() override
    {
        VolumeResetTable();
        SetDefaultFolder(nullptr);
        SetUserHomeRoot(nullptr);
        FinderInfoUseSidecarOnly(false);
    }
    // A function that returns a value cannot use ASSERT, so a failed call still returns r; the
    // zeroing makes it an unset reference rather than random bytes. With followLeaf false, a link
    // at the end of the path is kept as the link itself.
    FSRef Ref(const std::string& path, bool followLeaf = true)
    {
        FSRef r;
        memset(&r, 0, sizeof r);
        EXPECT_EQ(FileRefMakeFromPosixPath(path.c_str(), &r, nullptr, followLeaf), noErr) << path;
        return r;
    }
    // An error becomes <err>, which equals no path, so the caller's comparison fails.
    std::string Posix(const FSRef& r)
    {
        char buf[kFileRefPathMax];
        return FileRefGetPosixPath(r, buf, sizeof buf) == noErr ? std::string(buf) : std::string("<err>");
    }
    TempTree tree;
};

TEST_F(Files, PosixPathToRefAndBack)
{
    tree.File("a/b.tif");
    tree.Link("a", "link");
    bool isFolder = true;
    FSRef r;
    // There is no folder x, so x/.. cannot be crossed: the path is followed on disk, not shortened
    // as text.
    ASSERT_EQ(FileRefMakeFromPosixPath(tree.Path("a/./x/../b.tif").c_str(), &r, &isFolder), fnfErr);
    ASSERT_EQ(FileRefMakeFromPosixPath(tree.Path("a//b.tif").c_str(), &r, &isFolder), noErr);
    EXPECT_FALSE(isFolder);
    EXPECT_EQ(Posix(r), tree.Path("a/b.tif"));
    EXPECT_EQ(Posix(Ref(tree.Path("a/"))), tree.Path("a"));
    // A link at the end is resolved unless followLeaf is false; one in the middle is resolved as
    // well.
    EXPECT_EQ(Posix(Ref(tree.Path("link"))), tree.Path("a"));
    EXPECT_EQ(Posix(Ref(tree.Path("link"), false)), tree.Path("link"));
    EXPECT_EQ(Posix(Ref(tree.Path("link/b.tif"))), tree.Path("a/b.tif"));

    // A missing item leaves the reference as it was.
    FSRef kept = Ref(tree.Path("a"));
    FSRef before = kept;
    EXPECT_EQ(FileRefMakeFromPosixPath(tree.Path("a/none").c_str(), &kept), fnfErr);
    EXPECT_EQ(memcmp(&kept, &before, sizeof kept), 0);

    // Too small a buffer writes nothing.
    char small[8] = "same";
    EXPECT_NE(FileRefGetPosixPath(r, small, sizeof small), noErr);
    EXPECT_STREQ(small, "same");
    // A reference to an item that went away is no longer usable.
    std::filesystem::remove(tree.Path("a/b.tif"));
    // The buffer is still too small, but the missing item is what gets reported.
    EXPECT_EQ(FileRefGetPosixPath(r, small, sizeof small), fnfErr);
}

TEST_F(Files, UnsetReferenceAndIdentity)
{
    FSRef unset{};
    EXPECT_TRUE(FileRefIsUnset(unset));
    char buf[64];
    EXPECT_NE(FileRefGetPosixPath(unset, buf, sizeof buf), noErr);
    EXPECT_NE(FileRefGetCatalogInfo(unset, nullptr), noErr);

    tree.File("f");
    tree.File("g");
    tree.Link("f", "alias");
    // A hard link is a second name for one file and compares equal below: identity goes by the
    // item, not its path. A symbolic link that is not followed is an item of its own.
    ASSERT_EQ(link(tree.Path("f").c_str(), tree.Path("hard").c_str()), 0);
    FSRef f = Ref(tree.Path("f"));
    EXPECT_FALSE(FileRefIsUnset(f));
    EXPECT_EQ(FileRefCompare(unset, unset), noErr);
    EXPECT_NE(FileRefCompare(unset, f), noErr);
    EXPECT_EQ(FileRefCompare(f, Ref(tree.Path("alias"))), noErr);
    EXPECT_EQ(FileRefCompare(f, Ref(tree.Path("hard"))), noErr);
    EXPECT_NE(FileRefCompare(f, Ref(tree.Path("g"))), noErr);
    EXPECT_NE(FileRefCompare(f, Ref(tree.Path("alias"), false)), noErr);
}

TEST_F(Files, CatalogInfo)
{
    // The classic name checked below has one byte for the accented letter and a slash for the
    // colon, which separates folders in classic paths.
    std::string file = tree.File("dir/caf\xC3\xA9 a:b.tif", std::string(5000, 'x'));
    tree.File("dir/second");
    // Access and modification time in seconds since 1970. The catalog counts from 1904, hence the
    // constant added below.
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    CatalogInfo info{};
    unsigned char name[64];
    FSRef parent;
    ASSERT_EQ(FileRefGetCatalogInfo(Ref(file), &info, name, &parent), noErr);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_FALSE(info.isFolder);
    EXPECT_EQ(info.contentModDate, 1000000000u + kSecondsFrom1904To1970);
    EXPECT_EQ(info.dataLogicalSize, 5000u);
    // st_blocks counts units of 512 bytes, whatever the volume's block size.
    EXPECT_EQ(info.dataPhysicalSize, uint64_t(st.st_blocks) * 512u);
    EXPECT_EQ(info.nodeID, uint32_t(st.st_ino));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "caf\x8E a/b.tif");
    EXPECT_EQ(Posix(parent), tree.Path("dir"));

    ASSERT_EQ(FileRefGetCatalogInfo(parent, &info), noErr);
    EXPECT_TRUE(info.isFolder);
    EXPECT_EQ(info.valence, 2u);

    std::string longName(80, 'n');
    ASSERT_EQ(FileRefGetCatalogInfo(Ref(tree.File(longName)), nullptr, name), noErr);
    // The 64-byte buffer takes a length byte and 63 characters, so the 80 are cut.
    EXPECT_EQ(name[0], 63);

    // Once mounted, the root goes by the volume's name and has no parent, although its folder has
    // one on disk.
    ASSERT_EQ(VolumeMount("Images", tree.Root().c_str()), noErr);
    ASSERT_EQ(FileRefGetCatalogInfo(Ref(tree.Root()), nullptr, name, &parent), noErr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Images");
    EXPECT_TRUE(FileRefIsUnset(parent));
}

// Where the Finder information lives: an extended attribute, the folder's
// store keyed by node and birth time, or the store keyed by node and name.
enum class Store { kAttribute, kSidecar, kSidecarByName };

// The parameter sets two switches: kAttribute leaves both at their normal value, kSidecar forces
// the store, and kSidecarByName also takes birth times away, which leaves the name as the key.
class FinderInfo : public Files, public ::testing::WithParamInterface<Store> {
protected:
    void SetUp() override
    {
        FinderInfoUseSidecarOnly(GetParam() != Store::kAttribute);
        FinderInfoUseBirthTimes(GetParam() != Store::kSidecarByName);
    }
    void TearDown() override
    {
        FinderInfoUseBirthTimes(true);
        // The base class turns the sidecar switch off again; without this call it would stay on
        // for later tests.
        Files::TearDown();
    }
    OSType TypeOf(const std::string& path)
    {
        CatalogInfo info{};
        EXPECT_EQ(FileRefGetCatalogInfo(Ref(path), &info), noErr) << path;
        return info.fileType;
    }
    static constexpr OSType kPref = 0x70726566, kRed3 = 0x52454433;
};

std::string StoreName(const ::testing::TestParamInfo<Store>& p)
{
    // Indexed by the enum's value, so the order must follow Store.
    static const char* const kNames[] = {"Attribute", "Sidecar", "SidecarByName"};
    return kNames[int(p.param)];
}

TEST_P(FinderInfo, PersistsAcrossRenameAndProcesses)
{
    std::string file = tree.File("prefs/file");
    tree.File("prefs/other");

    // The type is set in a child process, so the parent can learn it only from disk, not from
    // anything kept in memory.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FSRef r;
        bool ok = FileRefMakeFromPosixPath(file.c_str(), &r) == noErr && FileRefSetFinderInfo(r, kPref, kRed3) == noErr;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    CatalogInfo info{};
    ASSERT_EQ(FileRefGetCatalogInfo(Ref(file), &info), noErr);
    EXPECT_EQ(info.fileType, kPref);
    EXPECT_EQ(info.fileCreator, kRed3);

    // Keyed by name, a renamed file cannot be told from a new one.
    ASSERT_EQ(rename(file.c_str(), tree.Path("prefs/renamed").c_str()), 0);
    EXPECT_EQ(TypeOf(tree.Path("prefs/renamed")), GetParam() == Store::kSidecarByName ? 0u : kPref);
    EXPECT_EQ(TypeOf(tree.Path("prefs/other")), 0u);

    // The store never shows up as an entry, and goes with the last file.
    FSRef folder = Ref(tree.Path("prefs"));
    ASSERT_EQ(FileRefGetCatalogInfo(folder, &info), noErr);
    EXPECT_EQ(info.valence, 2u);
    EXPECT_EQ(FileRefDelete(Ref(tree.Path("prefs/renamed"))), noErr);
    EXPECT_EQ(FileRefDelete(Ref(tree.Path("prefs/other"))), noErr);
    // A folder that still held the store would be refused with fBsyErr.
    EXPECT_EQ(FileRefDelete(folder), noErr);
}

TEST_P(FinderInfo, NeverPassesToAnotherFile)
{
    // A file deleted by another program, and a new one that takes its node.
    std::string file = tree.File("prefs/set.cvp");
    ASSERT_EQ(FileRefSetFinderInfo(Ref(file), kPref, kRed3), noErr);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    const ino_t node = st.st_ino;
    ASSERT_EQ(unlink(file.c_str()), 0);
    std::string other = tree.Path("prefs/foreign");
    bool reused = false;
    // A freed node is often handed out again, but that cannot be forced, so up to 100 files are
    // made and removed until one gets the old number.
    for (int i = 0; i < 100 && !reused; ++i) {
        tree.File("prefs/foreign");
        reused = stat(other.c_str(), &st) == 0 && st.st_ino == node;
        if (!reused)
            unlink(other.c_str());
    }
    if (!reused)
        tree.File("prefs/foreign");
    if (!reused && GetParam() != Store::kAttribute) {
        // Another process took the node first: the store's entry is made to
        // name the new file's node, as if it had got it.
        ASSERT_EQ(stat(other.c_str(), &st), 0);
        std::string store = tree.Path("prefs/.finderinfo");
        std::string text = ReadAll(store);
        // An entry starts with the node number and a space. Only the number is exchanged, so the
        // rest still describes the deleted file.
        const std::string old = std::to_string(node) + " ";
        ASSERT_EQ(text.compare(0, old.size(), old), 0) << text;
        tree.File("prefs/.finderinfo", std::to_string(st.st_ino) + " " + text.substr(old.size()));
    }
    // The same node is not enough: the birth time or the name differs, and an attribute went away
    // with the deleted file.
    EXPECT_EQ(TypeOf(other), 0u);

    // Setting another file's type drops the entries of files that are gone.
    std::string kept = tree.File("prefs/kept");
    ASSERT_EQ(FileRefSetFinderInfo(Ref(kept), kRed3, kPref), noErr);
    // This frees the foreign file's node for a new set.cvp. With the store keyed by name, the
    // stale entry could then match in node and name, so it must be gone by now.
    ASSERT_EQ(unlink(other.c_str()), 0);
    tree.File("prefs/set.cvp");
    EXPECT_EQ(TypeOf(tree.Path("prefs/set.cvp")), 0u);
    EXPECT_EQ(TypeOf(kept), kRed3);
}

TEST_P(FinderInfo, MovedToAnotherFolder)
{
    // Only the attribute travels with the file; the store stays behind.
    std::string file = tree.File("a/f");
    tree.Dir("b");
    ASSERT_EQ(FileRefSetFinderInfo(Ref(file), kPref, kRed3), noErr);
    ASSERT_EQ(rename(file.c_str(), tree.Path("b/f").c_str()), 0);
    EXPECT_EQ(TypeOf(tree.Path("b/f")), GetParam() == Store::kAttribute ? kPref : 0u);
}

TEST_P(FinderInfo, StoreThatIsNoFileIsNotRead)
{
    std::string file = tree.File("p/f");
    // Opening a pipe for reading waits for a writer, and /dev/zero never ends: either would hang a
    // reader that took the store for a plain file.
    ASSERT_EQ(mkfifo(tree.Path("p/.finderinfo").c_str(), 0600), 0);
    EXPECT_EQ(TypeOf(file), 0u);
    ASSERT_EQ(unlink(tree.Path("p/.finderinfo").c_str()), 0);
    tree.Link("/dev/zero", "p/.finderinfo");
    EXPECT_EQ(TypeOf(file), 0u);
}

TEST_F(Files, FinderInfoStoreTooLargeToReadIsNotWrittenOver)
{
    // A store that cannot be read whole is never replaced by the part of it
    // that was read: the set fails and the store stays as it was.
    FinderInfoUseSidecarOnly(true);
    std::string kept = tree.File("p/kept"), file = tree.File("p/f");
    ASSERT_EQ(FileRefSetFinderInfo(Ref(kept), 0x70726566, 0x52454433), noErr);
    const std::string store = tree.Path("p/.finderinfo");
    // Five MiB of line breaks go behind the real entries, so only the size has changed.
    const std::string text = ReadAll(store) + std::string(5u << 20, '\n');
    tree.File("p/.finderinfo", text);
    EXPECT_EQ(FileRefSetFinderInfo(Ref(file), 0x70726566, 0x52454433), ioErr);
    EXPECT_EQ(FileRefDelete(Ref(file)), noErr);
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes.
    EXPECT_TRUE(ReadAll(store) == text);
}

INSTANTIATE_TEST_SUITE_P(Stores, FinderInfo,
                         ::testing::Values(Store::kAttribute, Store::kSidecar, Store::kSidecarByName), StoreName);

// Hidden files are listed too, so a temporary copy left behind shows up.
std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// Whatever the volume has of the calls, the file ends whole at the new name
// with its permissions and is gone from the old one; where its bytes were
// copied, the copy is synced. A name taken is never replaced.
TEST_F(Files, MoveNoReplaceOnEachVolume)
{
    // The first two ways keep the file's node and a copy gets a new one; the checks below tell
    // only that apart.
    enum Way { kLinked, kRenamed, kCopied };
    // link and rename hold the errno with which the volume refuses the call, 0 where it goes
    // through. A refused link leads to a rename with a flag against replacing, and when that is
    // refused too, to a copy.
    const struct {
        const char* what;
        int link, rename;
        Way way;
    } volumes[] = {
        {"links", 0, 0, kLinked},
        {"links refused", EPERM, 0, kRenamed},
        {"links not supported", EOPNOTSUPP, 0, kRenamed},
        {"no link call", ENOSYS, 0, kRenamed},
        {"links across devices only", EXDEV, 0, kRenamed},
        {"no links, the rename's flag refused", EPERM, EINVAL, kCopied},
        {"no links, the rename's flag not supported", EPERM, EOPNOTSUPP, kCopied},
        {"no links, no rename with flags", EPERM, ENOSYS, kCopied},
        {"no links, the rename across devices only", EPERM, EXDEV, kCopied},
    };
    const std::string bytes(20000, 'm'), theirs = "theirs";
    const std::string folder = tree.Path("move"), to = tree.Path("move/to"), taken = tree.Path("move/taken");
    for (const auto& v : volumes) {
        SCOPED_TRACE(v.what);
        std::filesystem::remove_all(folder);
        const std::string from = tree.File("move/from", bytes);
        // Unlike the 0644 that a new file gets under the usual umask of 022, so a copy has to
        // carry the mode over.
        ASSERT_EQ(chmod(from.c_str(), 0640), 0);
        struct stat before, st;
        ASSERT_EQ(stat(from.c_str(), &before), 0);
        PlacingRefused volume(v.link, v.rename);
        SyncSpy::Reset();
        EXPECT_EQ(FileMoveNoReplace(from.c_str(), to.c_str()), noErr);
        EXPECT_TRUE(ReadAll(to) == bytes);
        ASSERT_EQ(stat(to.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        // The node stays the same exactly when nothing was copied. The source exists while its
        // copy is written, so the copy cannot get that node by chance.
        EXPECT_EQ(st.st_ino == before.st_ino, v.way != kCopied);
        EXPECT_TRUE(v.way != kCopied || SyncSpy::Synced(to));
        EXPECT_EQ(Names(folder), std::set<std::string>{"to"});

        const std::string again = tree.File("move/again", bytes);
        tree.File("move/taken", theirs);
        EXPECT_EQ(FileMoveNoReplace(again.c_str(), taken.c_str()), dupFNErr);
        EXPECT_EQ(ReadAll(taken), theirs);
        EXPECT_TRUE(ReadAll(again) == bytes);
        // to is left from the first move; any further name would be a remnant of the refused one.
        EXPECT_EQ(Names(folder), (std::set<std::string>{"again", "taken", "to"}));
    }
    SyncSpy::Reset();
}

// Where the bytes are copied, no part of the copy shows at the new name
// before it is whole and synced, not even while its sync fails; the file
// stays where it was and nothing of the copy is left.
TEST_F(Files, MoveNoReplaceShowsNoCopyBeforeItIsSynced)
{
    const std::string bytes(20000, 'm');
    const std::string from = tree.File("move/from", bytes), to = tree.Path("move/to");
    PlacingRefused volume(EPERM, EINVAL);
    SyncSpy::Reset();
    // Not empty, so the test also fails if the callback never runs. A missing file reads as empty.
    std::string seen = "nothing read";
    SyncSpy::FailNextFile([&] { seen = ReadAll(to); });
    EXPECT_EQ(FileMoveNoReplace(from.c_str(), to.c_str()), ioErr);
    SyncSpy::Reset();
    EXPECT_TRUE(seen.empty()) << seen.size() << " bytes";
    EXPECT_TRUE(ReadAll(from) == bytes);
    EXPECT_EQ(Names(tree.Path("move")), std::set<std::string>{"from"});
}

TEST_F(Files, OnlyRegularFilesAreOpened)
{
    std::string file = tree.File("plain");
    int fd = OpenRegularDescriptor(file.c_str());
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        close(fd);
    FILE* f = OpenRegularFile(file.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fcntl(fileno(f), F_GETFL) & O_NONBLOCK, 0);
    fclose(f);

    // A writer waiting on a pipe is let go by any reader's open, even one
    // that closes at once: neither call may open it.
    std::string fifo = tree.Path("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        close(ready[0]);
        // Opening a pipe for writing blocks until a reader opens it, so the child exits early only
        // if one of the calls under test does that.
        int w = write(ready[1], "r", 1) == 1 ? open(fifo.c_str(), O_WRONLY) : -1;
        _exit(w >= 0 ? 0 : 1);
    }
    // With the parent's write end closed, the read below returns 0 if the child dies, instead of
    // waiting for ever.
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    // The byte was sent just before the child's open. Without this wait the calls could run before
    // the writer is waiting, and a wrong open would go unnoticed.
    EXPECT_TRUE(SleepsSoon(writer));
    tree.Link("/dev/null", "device");
    // A pipe, a link to a device and the tree's own folder.
    for (const std::string& path : {fifo, tree.Path("device"), tree.Path("")}) {
        errno = 0;
        EXPECT_EQ(OpenRegularDescriptor(path.c_str()), -1) << path;
        EXPECT_EQ(errno, EINVAL) << path;
        EXPECT_EQ(OpenRegularFile(path.c_str()), nullptr) << path;
        EXPECT_EQ(errno, EINVAL) << path;
    }
    // Gives a writer that was let go time to exit, so that waitpid can see it.
    usleep(50 * 1000);
    int status = 0;
    pid_t done = waitpid(writer, &status, WNOHANG);
    EXPECT_EQ(done, 0) << "the pipe was opened";
    // Now the writer is let go on purpose. O_NONBLOCK keeps this open from hanging if the writer
    // is already gone.
    int r = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (done == 0) {
        EXPECT_EQ(waitpid(writer, &status, 0), writer);
    }
    if (r >= 0)
        close(r);
    EXPECT_EQ(OpenRegularDescriptor(tree.Path("missing").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(Files, Delete)
{
    tree.File("full/f");
    tree.Dir("empty");
    // Taken before the deletes, so that the second delete meets a reference whose item is gone.
    FSRef f = Ref(tree.Path("full/f"));
    EXPECT_EQ(FileRefDelete(Ref(tree.Path("full"))), fBsyErr);
    EXPECT_EQ(FileRefDelete(f), noErr);
    EXPECT_FALSE(std::filesystem::exists(tree.Path("full/f")));
    EXPECT_EQ(FileRefDelete(f), fnfErr);
    EXPECT_EQ(FileRefDelete(Ref(tree.Path("empty"))), noErr);
    EXPECT_FALSE(std::filesystem::exists(tree.Path("empty")));
}

TEST_F(Files, EnumerationIsASortedSnapshot)
{
    tree.File("d/b");
    tree.File("d/a");
    tree.Dir("d/c");
    // A link to the folder c, yet listed as no folder: entries are described without following
    // links.
    tree.Link("c", "d/z");
    FolderIterator it;
    ASSERT_EQ(it.Open(Ref(tree.Path("d"))), noErr);
    tree.File("d/added");
    struct Want {
        const char* name;
        bool folder;
    } want[] = {{"a", false}, {"b", false}, {"c", true}, {"z", false}};
    ASSERT_EQ(it.Count(), 4u);
    for (uint32_t i = 1; i <= 4; ++i) {
        FSRef r;
        // Starts as the opposite of what is expected, so the call has to set it.
        bool isFolder = !want[i - 1].folder;
        HFSUniStr255 name;
        ASSERT_EQ(it.GetEntry(i, &r, &isFolder, &name), noErr);
        EXPECT_EQ(Posix(r), tree.Path(std::string("d/") + want[i - 1].name));
        EXPECT_EQ(isFolder, want[i - 1].folder);
        EXPECT_EQ(name.length, 1);
        EXPECT_EQ(name.unicode[0], char16_t(want[i - 1].name[0]));
    }
    // Entries count from 1, so 0 and 5 both lie outside the four.
    EXPECT_EQ(it.GetEntry(0, nullptr, nullptr, nullptr), errFSNoMoreItems);
    EXPECT_EQ(it.GetEntry(5, nullptr, nullptr, nullptr), errFSNoMoreItems);
    std::filesystem::remove(tree.Path("d/a"));
    // The removed entry keeps its place in the snapshot, so the others do not move up.
    EXPECT_EQ(it.GetEntry(1, nullptr, nullptr, nullptr), fnfErr);
    EXPECT_EQ(it.Open(Ref(tree.Path("d/b"))), dirNFErr);
}

TEST_F(Files, LookupAndAliasResolution)
{
    tree.File("dir/file");
    tree.File("dir/a:b");
    tree.Link("file", "dir/one");
    // A link to a link: two leads to dir/one, and that to dir/file.
    tree.Link(tree.Path("dir/one"), "two");
    tree.Link("dir", "folderAlias");
    tree.Link("loop2", "loop1");
    tree.Link("loop1", "loop2");
    tree.Link("missing", "dangling");

    FSRef root = Ref(tree.Root());
    auto lookup = [&](const FSRef& parent, std::u16string name, FSRef* out) {
        HFSUniStr255 u{};
        u.length = static_cast<uint16_t>(name.size());
        std::copy(name.begin(), name.end(), u.unicode);
        return FileRefLookupChild(parent, u, out);
    };
    FSRef dir, r;
    ASSERT_EQ(lookup(root, u"dir", &dir), noErr);
    ASSERT_EQ(lookup(dir, u"a/b", &r), noErr);
    EXPECT_EQ(Posix(r), tree.Path("dir/a:b"));
    EXPECT_EQ(lookup(dir, u"none", &r), fnfErr);
    // Two dots would lead out of the parent, so they are refused as a name.
    EXPECT_EQ(lookup(root, u"..", &r), bdNamErr);

    struct Case {
        const char* link;
        OSErr err;
        const char* target;
        bool folder;
        bool aliased;
    } cases[] = {
        {"dir/file", noErr, "dir/file", false, false}, {"two", noErr, "dir/file", false, true},
        {"folderAlias", noErr, "dir", true, true},     {"loop1", errFSLinkLoop, nullptr, false, false},
        {"dangling", fnfErr, nullptr, false, false},
    };
    for (auto& c : cases) {
        // The link itself is needed here: if it were followed, dangling and loop1 would give no
        // reference to resolve.
        FSRef item = Ref(tree.Path(c.link), false);
        bool isFolder = !c.folder, aliased = !c.aliased;
        ASSERT_EQ(FileRefResolveAlias(&item, &isFolder, &aliased), c.err) << c.link;
        if (c.err != noErr)
            continue;
        EXPECT_EQ(Posix(item), tree.Path(c.target)) << c.link;
        EXPECT_EQ(isFolder, c.folder) << c.link;
        EXPECT_EQ(aliased, c.aliased) << c.link;
    }
}

TEST_F(Files, ClassicAndPosixPathsAreInverses)
{
    tree.Dir("vol");
    std::string v = tree.Path("vol");
    ASSERT_EQ(VolumeMount("Images", v.c_str()), noErr);
    // Each row goes both ways. A folder's classic path ends in a colon, which drops out on the way
    // back. Items need not exist: vol/a is made only further down. volume2 begins with the letters
    // of the mount point vol but does not lie inside it, so it belongs to the startup volume.
    struct Case {
        std::string posix;
        bool folder;
        std::string classic;
    } cases[] = {
        {v, true, "Images:"},
        {v + "/a", true, "Images:a:"},
        {v + "/a/b.tif", false, "Images:a:b.tif"},
        {v + "/x:y/b/c", false, "Images:x/y:b:c"},
        {v + "/caf\xC3\xA9", false, "Images:caf\x8E"},
        {"/", true, "Macintosh HD:"},
        {"/usr/lib", true, "Macintosh HD:usr:lib:"},
        {tree.Path("volume2"), false, StartupClassic(tree.Path("volume2"))},
    };
    for (auto& c : cases) {
        std::string classic, posix;
        ASSERT_EQ(PosixPathToClassicPath(c.posix.c_str(), c.folder, classic), noErr) << c.posix;
        EXPECT_EQ(classic, c.classic);
        ASSERT_EQ(ClassicPathToPosixPath(c.classic.c_str(), posix), noErr) << c.classic;
        EXPECT_EQ(posix, c.posix);
    }

    FSRef folder = Ref(tree.Dir("vol/a"));
    std::string classic;
    ASSERT_EQ(FileRefGetClassicPath(folder, classic), noErr);
    EXPECT_EQ(classic, "Images:a:");

    std::string posix = "kept";
    // The last name has a character that the classic one-byte encoding lacks.
    EXPECT_EQ(PosixPathToClassicPath("/x/\xE6\x97\xA5", false, classic), bdNamErr);
    EXPECT_EQ(ClassicPathToPosixPath("Nowhere:a", posix), nsvErr);
    // A double colon goes up one folder, and there is none above the volume.
    EXPECT_EQ(ClassicPathToPosixPath("Images::a", posix), dirNFErr);
    EXPECT_EQ(ClassicPathToPosixPath("Images:..:a", posix), bdNamErr);
    EXPECT_EQ(posix, "kept");
    EXPECT_EQ(VolumeUnmount("Images"), noErr);
    EXPECT_EQ(ClassicPathToPosixPath("Images:a", posix), nsvErr);
}

TEST_F(Files, DecomposedNamesHaveAClassicPath)
{
    // Names written decomposed (a letter and a combining accent), as macOS
    // and many copy tools write them.
    tree.Dir("vol");
    std::string v = tree.Path("vol");
    ASSERT_EQ(VolumeMount("Images", v.c_str()), noErr);
    std::string folder = tree.Dir("vol/Re\xCC\x81sume\xCC\x81");
    std::string file = tree.File("vol/Re\xCC\x81sume\xCC\x81/Cafe\xCC\x81.tif");
    std::string classic, posix;
    ASSERT_EQ(PosixPathToClassicPath(file.c_str(), false, classic), noErr);
    EXPECT_EQ(classic, "Images:R\x8Esum\x8E:Caf\x8E.tif");
    // Back to the names on disk, whichever form they were written in.
    ASSERT_EQ(ClassicPathToPosixPath(classic.c_str(), posix), noErr);
    EXPECT_EQ(posix, file);
    ASSERT_EQ(FileRefGetClassicPath(Ref(file), classic), noErr);
    EXPECT_EQ(classic, "Images:R\x8Esum\x8E:Caf\x8E.tif");
    // The composed spelling of the name is the same file.
    ASSERT_EQ(PosixPathToClassicPath((v + "/R\xC3\xA9sum\xC3\xA9/Caf\xC3\xA9.tif").c_str(), false, classic), noErr);
    EXPECT_EQ(classic, "Images:R\x8Esum\x8E:Caf\x8E.tif");
    // A missing item keeps the composed name.
    ASSERT_EQ(ClassicPathToPosixPath("Images:R\x8Esum\x8E:new\x8E", posix), noErr);
    // The existing folder keeps the decomposed name it has on disk; only the missing name is
    // composed.
    EXPECT_EQ(posix, folder + "/new\xC3\xA9");

    unsigned char name[64] = {};
    CatalogInfo info{};
    ASSERT_EQ(FileRefGetCatalogInfo(Ref(file), &info, name), noErr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Caf\x8E.tif");
    HFSUniStr255 composed{};
    const std::u16string units = u"Caf\u00E9.tif";
    composed.length = uint16_t(units.size());
    std::copy(units.begin(), units.end(), composed.unicode);
    FSRef child{};
    // Asked for in composed form, the child is found under its decomposed name.
    ASSERT_EQ(FileRefLookupChild(Ref(folder), composed, &child), noErr);
    EXPECT_EQ(Posix(child), file);

    // With both forms on disk each name is its own file: the composed one has
    // the classic path, the decomposed one none that would name it.
    std::string twin = tree.File("vol/Re\xCC\x81sume\xCC\x81/Caf\xC3\xA9.tif");
    ASSERT_EQ(PosixPathToClassicPath(twin.c_str(), false, classic), noErr);
    ASSERT_EQ(ClassicPathToPosixPath(classic.c_str(), posix), noErr);
    EXPECT_EQ(posix, twin);
    EXPECT_EQ(PosixPathToClassicPath(file.c_str(), false, classic), bdNamErr);
    // The same lookup now takes the exact match instead of the decomposed file it found before.
    ASSERT_EQ(FileRefLookupChild(Ref(folder), composed, &child), noErr);
    EXPECT_EQ(Posix(child), twin);
}

TEST_F(Files, RelativeClassicPathsStartAtTheDefaultFolder)
{
    tree.Dir("top/default");
    SetDefaultFolder(tree.Path("top/default").c_str());
    FSRef def;
    ASSERT_EQ(GetDefaultFolder(&def), noErr);
    EXPECT_EQ(Posix(def), tree.Path("top/default"));
    // A path without a colon, or with one in front, is relative, and each further colon in a row
    // goes up one folder. So :a::b: enters a, leaves it again and ends at b, and the last colon
    // drops out. No folder a exists in the default folder, and none is needed.
    struct Case {
        const char* classic;
        std::string posix;
    } cases[] = {
        {"name", tree.Path("top/default/name")},
        {":a:b", tree.Path("top/default/a/b")},
        {"::a", tree.Path("top/a")},
        {":a::b:", tree.Path("top/default/b")},
    };
    for (auto& c : cases) {
        std::string posix;
        ASSERT_EQ(ClassicPathToPosixPath(c.classic, posix), noErr) << c.classic;
        EXPECT_EQ(posix, c.posix) << c.classic;
    }
}

TEST_F(Files, UserFoldersUnderTheHomeRoot)
{
    SetUserHomeRoot(tree.Root().c_str());
    FSRef prefs;
    EXPECT_EQ(FindUserFolder(kPreferencesFolderType, false, &prefs), fnfErr);
    ASSERT_EQ(FindUserFolder(kPreferencesFolderType, true, &prefs), noErr);
    EXPECT_EQ(Posix(prefs), tree.Path("Library/Preferences"));
    FSRef library;
    // Found without the create flag, since making Preferences made its parent as well.
    ASSERT_EQ(FindUserFolder(kLibraryFolderType, false, &library), noErr);
    EXPECT_EQ(Posix(library), tree.Path("Library"));
    // An unknown folder type is refused even with the create flag set.
    EXPECT_NE(FindUserFolder(0x3F3F3F3F, true, &library), noErr);
}

}  // namespace
