#include <gtest/gtest.h>

#include <sched.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "PrefsBytes.h"
#include "PrefsFolderFixture.h"
#include "RefusedWrites.h"
#include "platform/os/Machine.h"
#include "prefs/CV_Xpress.h"
#include "prefs/CorvenPrefsFile.h"
#include "tests/server/SyncSpy.h"

namespace {

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void MakeDistinct(CorvenPrefsData& p, const char* name)
{
    p.SetOutputResolution(600.0);
    p.SetUpdateTimeOut(12);
    p.SetPaletteTop(44);
    p.SetDisplayPrefsInImageOptions(true);
    UString text(name);
    p.SetlastPrefix(text, 1);
    p.AddProfileName(text);
    p.AddProfileName(text);
}

class PrefsFile : public PrefsFolderFixture {
protected:
    std::string FilePath() const { return fPrefsFolder + "/" + CorvenPrefsData::kPrefsFileName; }
    void ExpectNoTemporaryLeft() const
    {
        for (const std::string& name : Entries(fPrefsFolder))
            EXPECT_TRUE(name[0] != '.' || name == kFinderInfoSidecarName) << name;
    }
};

class PrefsFileWithoutFolder : public PrefsFolderFixture {
protected:
    bool WithPreferencesFolder() const override { return false; }
};

TEST_F(PrefsFileWithoutFolder, ReadingAndWritingNeedThePreferencesFolder)
{
    CV_Xpress state;
    EXPECT_EQ(state.ReadWritePrefs(false), -1);
    EXPECT_EQ(state.ReadWritePrefs(true), -1);
    FSRef folder{};
    EXPECT_NE(FindUserFolder(kPreferencesFolderType, false, &folder), noErr);
}

TEST_F(PrefsFile, AMissingFileLeavesTheRecordAsBuilt)
{
    CV_Xpress state;
    CorvenPrefsData fresh;
    EXPECT_EQ(state.ReadWritePrefs(false), -7);
    EXPECT_EQ(WrittenBytes(state.GetPrefs()), WrittenBytes(fresh));
}

// Whatever stands in the file's place is no preferences file and is not read.
TEST_F(PrefsFile, OnlyARegularFileIsRead)
{
    struct Case {
        const char* what;
        std::function<int(const std::string&)> make;
    };
    const Case cases[] = {
        {"a pipe", [](const std::string& p) { return mkfifo(p.c_str(), 0600); }},
        {"a folder", [](const std::string& p) { return mkdir(p.c_str(), 0700); }},
        {"a device", [](const std::string& p) { return symlink("/dev/zero", p.c_str()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(FilePath());
        ASSERT_EQ(c.make(FilePath()), 0);
        CV_Xpress state;
        MakeDistinct(state.GetPrefs(), "held");
        const std::vector<uint8_t> held = WrittenBytes(state.GetPrefs());
        EXPECT_EQ(state.ReadWritePrefs(false), -7);
        EXPECT_EQ(WrittenBytes(state.GetPrefs()), held);
    }
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file cut short keeps the fields read whole; one that is no record at
// all is refused. Either is copied aside before anything is written over it.
TEST_F(PrefsFile, ADamagedFileKeepsWhatWasReadWholeAndIsCopiedAside)
{
    CV_Xpress writer;
    MakeDistinct(writer.GetPrefs(), "written");
    ASSERT_EQ(writer.ReadWritePrefs(true), 0);
    const std::vector<uint8_t> whole = FileBytes(FilePath());
    ASSERT_GT(whole.size(), 40u);
    std::vector<uint8_t> versionZero = whole;
    versionZero[0] = versionZero[1] = 0;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool refused;
    } cases[] = {
        {"cut in half", std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2), false},
        {"one byte short", std::vector<uint8_t>(whole.begin(), whole.end() - 1), false},
        {"garbage", std::vector<uint8_t>(whole.size(), 0xA5), true},
        {"version 0", versionZero, true},
        {"shorter than the first fields", std::vector<uint8_t>(whole.begin(), whole.begin() + 20), true},
        {"empty", {}, true},
    };
    const std::string aside = FilePath() + CV_Xpress::kDamagedSuffix;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(aside);
        WriteBytes(FilePath(), c.bytes);
        CV_Xpress state;
        const std::vector<uint8_t> fresh = WrittenBytes(state.GetPrefs());
        EXPECT_EQ(state.ReadWritePrefs(false), c.refused ? -7 : 0);
        EXPECT_TRUE(state.PrefsFileDamaged());
        EXPECT_TRUE(state.PrefsFileSetAside());
        EXPECT_EQ(state.KeepsRefusedPrefsFile(), c.refused);
        EXPECT_EQ(FileBytes(aside), c.bytes);
        if (c.refused)
            EXPECT_EQ(WrittenBytes(state.GetPrefs()), fresh);
        else
            EXPECT_EQ(state.GetPrefs().GetOutputResolution(), 600.0);

        // The next save replaces the file; the copy stays.
        ASSERT_EQ(state.ReadWritePrefs(true), 0);
        EXPECT_FALSE(state.KeepsRefusedPrefsFile());
        EXPECT_EQ(FileBytes(FilePath()), WrittenBytes(state.GetPrefs()));
        EXPECT_EQ(FileBytes(aside), c.bytes);
    }

    // A file read whole is not copied.
    std::filesystem::remove(aside);
    WriteBytes(FilePath(), whole);
    CV_Xpress state;
    ASSERT_EQ(state.ReadWritePrefs(false), 0);
    EXPECT_FALSE(state.PrefsFileDamaged());
    EXPECT_FALSE(std::filesystem::exists(aside));
    ExpectNoTemporaryLeft();
}

// Every damaged file found is kept: a later one goes beside the earlier
// copies under the next free number, and the same bytes found again make no
// new copy.
TEST_F(PrefsFile, EachDamagedFileIsKeptBesideTheEarlierCopies)
{
    CV_Xpress writer;
    MakeDistinct(writer.GetPrefs(), "written");
    ASSERT_EQ(writer.ReadWritePrefs(true), 0);
    const std::vector<uint8_t> whole = FileBytes(FilePath());
    const std::vector<uint8_t> garbage(whole.size(), 0xA5);
    const std::vector<uint8_t> half(whole.begin(), whole.begin() + whole.size() / 2);
    const std::string first = std::string(CorvenPrefsData::kPrefsFileName) + CV_Xpress::kDamagedSuffix;
    // What stands at a copy's name stays there.
    std::filesystem::create_directories(fPrefsFolder + "/" + first + "-3/inside");
    struct Step {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string keptAs;
    } steps[] = {
        {"the first", garbage, first},
        {"the same again", garbage, first},
        {"another", half, first + "-2"},
        {"an empty one", {}, first + "-4"},
    };
    std::map<std::string, std::vector<uint8_t>> copies;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        WriteBytes(FilePath(), s.bytes);
        CV_Xpress state;
        state.ReadWritePrefs(false);
        EXPECT_TRUE(state.PrefsFileSetAside());
        EXPECT_EQ(state.PrefsFileCopyName(), s.keptAs);
        copies[s.keptAs] = s.bytes;
        ASSERT_EQ(state.ReadWritePrefs(true), 0);
        for (const auto& [name, bytes] : copies)
            EXPECT_EQ(FileBytes(fPrefsFolder + "/" + name), bytes) << name;
    }
    EXPECT_TRUE(std::filesystem::is_directory(fPrefsFolder + "/" + first + "-3/inside"));
    EXPECT_FALSE(std::filesystem::exists(fPrefsFolder + "/" + first + "-5"));
    ExpectNoTemporaryLeft();
}

// A damaged file that cannot be copied aside is not written over, and no
// part of a copy is left under its name.
TEST_F(PrefsFile, ADamagedFileThatCannotBeCopiedAsideStays)
{
    const struct {
        const char* what;
        int link, rename;
        bool fullAtCopy;
    } cases[] = {
        {"the disk is full", 0, 0, false},
        {"the disk fills up as the bytes are copied, the volume without links", EPERM, EINVAL, true},
    };
    const std::vector<uint8_t> garbage(4096, 0xA5);
    const std::string aside = FilePath() + CV_Xpress::kDamagedSuffix;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(aside);
        WriteBytes(FilePath(), garbage);
        CV_Xpress state;
        {
            PlacingRefused volume(c.link, c.rename);
            // Room for a preferences record, not for the copy.
            std::optional<FileSizeLimit> full;
            if (c.fullAtCopy)
                volume.FullAtCopy(1024);
            else
                ASSERT_TRUE(full.emplace(1024).Set());
            EXPECT_EQ(state.ReadWritePrefs(false), -7);
            EXPECT_TRUE(state.PrefsFileDamaged());
            EXPECT_FALSE(state.PrefsFileSetAside());
            EXPECT_EQ(state.ReadWritePrefs(true), -7);
        }
        EXPECT_EQ(FileBytes(FilePath()), garbage);
        EXPECT_FALSE(std::filesystem::exists(aside));
        ExpectNoTemporaryLeft();
        // Once the copy can be made, the save goes on.
        {
            PlacingRefused volume(c.link, c.rename);
            EXPECT_EQ(state.ReadWritePrefs(true), 0);
        }
        EXPECT_EQ(FileBytes(aside), garbage);
        EXPECT_EQ(state.PrefsFileCopyName(), std::string(CorvenPrefsData::kPrefsFileName) + CV_Xpress::kDamagedSuffix);
        ExpectNoTemporaryLeft();
    }
}

// The mode a new file gets.
mode_t NewFileMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A volume without hard links (FAT, exFAT, many shares), or also without the
// rename that does not replace: the damaged file is copied aside all the
// same, with a new file's permissions, and the save goes on.
TEST_F(PrefsFile, ADamagedFileIsCopiedAsideWhereTheVolumeHasNoLinks)
{
    const struct {
        const char* what;
        int link, rename;
    } volumes[] = {
        {"links refused", EPERM, 0},
        {"links not supported", EOPNOTSUPP, 0},
        {"no link call", ENOSYS, 0},
        {"links across devices only", EXDEV, 0},
        {"no rename that keeps the target either", EPERM, EINVAL},
        {"neither call supported", EOPNOTSUPP, ENOSYS},
    };
    const std::vector<uint8_t> garbage(3000, 0xA5);
    const std::string aside = FilePath() + CV_Xpress::kDamagedSuffix;
    for (const auto& v : volumes) {
        SCOPED_TRACE(v.what);
        std::filesystem::remove(aside);
        WriteBytes(FilePath(), garbage);
        PlacingRefused volume(v.link, v.rename);
        CV_Xpress state;
        EXPECT_EQ(state.ReadWritePrefs(false), -7);
        EXPECT_TRUE(state.PrefsFileSetAside());
        EXPECT_EQ(FileBytes(aside), garbage);
        struct stat st;
        ASSERT_EQ(stat(aside.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, NewFileMode());
        ASSERT_EQ(state.ReadWritePrefs(true), 0);
        EXPECT_EQ(FileBytes(FilePath()), WrittenBytes(state.GetPrefs()));
        EXPECT_EQ(FileBytes(aside), garbage);
        EXPECT_GT(volume.Calls(), 0);
        ExpectNoTemporaryLeft();
    }
}

// Another session can place its copy under the name found free before this
// one places its own: that copy stays as it is, and this one takes the next
// free number, whatever the volume has for placing it.
TEST_F(PrefsFile, ACopyAsideNeverReplacesOnePlacedMeanwhile)
{
    const struct {
        const char* what;
        int link, rename;
    } volumes[] = {
        {"with links", 0, 0},
        {"without links", EPERM, 0},
        {"without links or the rename that keeps the target", EOPNOTSUPP, EINVAL},
    };
    const std::vector<uint8_t> garbage(3000, 0xA5);
    const std::string others(500, '\x5A');
    const std::string first = FilePath() + CV_Xpress::kDamagedSuffix, second = first + "-2";
    for (const auto& v : volumes) {
        SCOPED_TRACE(v.what);
        std::filesystem::remove(first);
        std::filesystem::remove(second);
        WriteBytes(FilePath(), garbage);
        PlacingRefused volume(v.link, v.rename);
        volume.TakeNextName(others);
        CV_Xpress state;
        EXPECT_EQ(state.ReadWritePrefs(false), -7);
        EXPECT_EQ(volume.Taken(), first);
        EXPECT_TRUE(state.PrefsFileSetAside());
        EXPECT_EQ(state.PrefsFileCopyName(), std::string(CorvenPrefsData::kPrefsFileName) + ".damaged-2");
        const std::vector<uint8_t> theirs = FileBytes(first);
        EXPECT_EQ(std::string(theirs.begin(), theirs.end()), others);
        EXPECT_EQ(FileBytes(second), garbage);
        ASSERT_EQ(state.ReadWritePrefs(true), 0);
        ExpectNoTemporaryLeft();
    }
}

// Where the bytes of a damaged file are copied aside, no copy stands under
// its name before it is whole and synced: a second session that reads the
// preferences just as the copy's sync fails finds none to take for kept,
// keeps the damaged file itself, and only then saves over it.
TEST_F(PrefsFile, ACopyAsideWhoseSyncFailsIsNeverTakenForKept)
{
    const std::vector<uint8_t> garbage(3000, 0xA5);
    WriteBytes(FilePath(), garbage);
    // The second session is a process of its own: it reports the copy it
    // took for kept, then saves.
    std::string secondKept = "none";
    int secondSaved = -1;
    auto secondSession = [&] {
        int report[2];
        if (pipe(report) != 0)
            return;
        const pid_t second = fork();
        if (second == 0) {
            close(report[0]);
            CV_Xpress state;
            state.ReadWritePrefs(false);
            const std::string kept = state.PrefsFileSetAside() ? state.PrefsFileCopyName() : "";
            const bool told = write(report[1], kept.data(), kept.size()) == ssize_t(kept.size());
            _exit(told && state.ReadWritePrefs(true) == 0 ? 0 : 1);
        }
        close(report[1]);
        char name[256];
        const ssize_t got = second > 0 ? read(report[0], name, sizeof name) : -1;
        close(report[0]);
        int status = -1;
        if (second > 0 && waitpid(second, &status, 0) == second && got >= 0) {
            secondKept.assign(name, size_t(got));
            secondSaved = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    };
    PlacingRefused volume(EPERM, EINVAL);
    SyncSpy::Reset();
    volume.AtCopy([&] { SyncSpy::FailNextFile(secondSession); });
    CV_Xpress first;
    EXPECT_EQ(first.ReadWritePrefs(false), -7);
    SyncSpy::Reset();
    EXPECT_FALSE(first.PrefsFileSetAside());
    EXPECT_EQ(secondSaved, 0);
    ASSERT_FALSE(secondKept.empty());
    ASSERT_NE(secondKept, "none");
    EXPECT_EQ(FileBytes(fPrefsFolder + "/" + secondKept), garbage) << secondKept;
    EXPECT_NE(FileBytes(FilePath()), garbage);
    ExpectNoTemporaryLeft();
}

// Where the preferences folder is on a volume that keeps no permissions, or
// not those asked for, there are none to keep: a damaged file is copied
// aside and the saves go on, the Finder information in the folder's store
// (such a volume has no extended attributes). Any other failure of the call
// still fails the save, and the damaged file stays.
TEST_F(PrefsFile, SavesGoOnWhereTheVolumeKeepsNoPermissions)
{
    const struct {
        const char* what;
        int answer, link, rename;
        bool saves;
    } volumes[] = {
        {"FAT through FUSE", ENOSYS, EPERM, EINVAL, true},
        {"the kernel's FAT driver, a mode its masks do not give", EPERM, EPERM, 0, true},
        {"a disk that fails", EIO, 0, 0, false},
    };
    const std::vector<uint8_t> garbage(3000, 0xA5);
    const std::string aside = FilePath() + CV_Xpress::kDamagedSuffix;
    FinderInfoUseSidecarOnly(true);
    for (const auto& v : volumes) {
        SCOPED_TRACE(v.what);
        std::filesystem::remove(aside);
        WriteBytes(FilePath(), garbage);
        PlacingRefused placing(v.link, v.rename);
        ModeRefused modes(v.answer);
        CV_Xpress state;
        EXPECT_EQ(state.ReadWritePrefs(false), -7);
        EXPECT_EQ(state.PrefsFileSetAside(), v.saves);
        EXPECT_EQ(state.ReadWritePrefs(true), v.saves ? 0 : -7);
        EXPECT_GT(modes.Calls(), 0);
        EXPECT_EQ(std::filesystem::exists(aside), v.saves);
        if (v.saves) {
            EXPECT_EQ(FileBytes(aside), garbage);
            EXPECT_EQ(FileBytes(FilePath()), WrittenBytes(state.GetPrefs()));
            OSType type, creator;
            FinderInfo(FilePath(), type, creator);
            EXPECT_EQ(type, kPrefsFileType);
            EXPECT_EQ(creator, kCorvenCreator);
        } else {
            EXPECT_EQ(FileBytes(FilePath()), garbage);
        }
        ExpectNoTemporaryLeft();
    }
    FinderInfoUseSidecarOnly(false);
}

TEST_F(PrefsFile, WhatIsWrittenReadsBackWithItsFinderInfo)
{
    CV_Xpress writer;
    MakeDistinct(writer.GetPrefs(), "first");
    ASSERT_EQ(writer.ReadWritePrefs(true), 0);
    EXPECT_EQ(FileBytes(FilePath()), WrittenBytes(writer.GetPrefs()));
    OSType type, creator;
    FinderInfo(FilePath(), type, creator);
    EXPECT_EQ(type, kPrefsFileType);
    EXPECT_EQ(creator, kCorvenCreator);

    // A second write replaces the file and keeps its Finder information and permissions.
    ASSERT_EQ(chmod(FilePath().c_str(), 0640), 0);
    MakeDistinct(writer.GetPrefs(), "second");
    ASSERT_EQ(writer.ReadWritePrefs(true), 0);
    FinderInfo(FilePath(), type, creator);
    EXPECT_EQ(type, kPrefsFileType);
    struct stat st;
    ASSERT_EQ(stat(FilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    CV_Xpress reader;
    ASSERT_EQ(reader.ReadWritePrefs(false), 0);
    EXPECT_EQ(WrittenBytes(reader.GetPrefs()), WrittenBytes(writer.GetPrefs()));
    ExpectNoTemporaryLeft();
}

// A write that cannot finish reports it and leaves the old file as it was.
TEST_F(PrefsFile, AFailedWriteKeepsTheOldFile)
{
    CV_Xpress state;
    MakeDistinct(state.GetPrefs(), "kept");
    ASSERT_EQ(state.ReadWritePrefs(true), 0);
    const std::vector<uint8_t> old = FileBytes(FilePath());
    MakeDistinct(state.GetPrefs(), "a longer text that does not fit under the limit");

    {
        SCOPED_TRACE("the disk fills up part-way");
        int result = 0;
        {
            FileSizeLimit full(64);
            ASSERT_TRUE(full.Set());
            result = state.ReadWritePrefs(true);
        }
        EXPECT_EQ(result, -7);
        EXPECT_EQ(FileBytes(FilePath()), old);
    }
    bool lockRefuses = false;
    {
        SCOPED_TRACE("the folder is locked");
        LockedFolder locked(fPrefsFolder);
        lockRefuses = locked.Refuses();
        if (lockRefuses) {
            EXPECT_EQ(state.ReadWritePrefs(true), -7);
            EXPECT_EQ(FileBytes(FilePath()), old);
        }
    }
    {
        SCOPED_TRACE("the new file cannot take the old one's place");
        const std::string set = fPrefsFolder + "/occupied.cvp";
        std::filesystem::create_directories(set + "/inside");
        EXPECT_EQ(CorvenWritePrefsFile(state.GetPrefs(), set.c_str(), kPrefSetFileType, kCorvenCreator), -7);
        EXPECT_TRUE(std::filesystem::is_directory(set + "/inside"));
    }
    {
        SCOPED_TRACE("the folder is gone");
        const std::string set = fPrefsFolder + "/missing/set.cvp";
        EXPECT_EQ(CorvenWritePrefsFile(state.GetPrefs(), set.c_str(), kPrefSetFileType, kCorvenCreator), -7);
    }
    ExpectNoTemporaryLeft();
    EXPECT_EQ(FileBytes(FilePath()), old);
    if (!lockRefuses)
        GTEST_SKIP() << "a locked folder is not tried: nothing here makes a folder refuse this user's writes";
}

// This machine as the writer puts it in its temporary names.
std::string HostName()
{
    return MachineToken(ThisMachine());
}

std::string Temporary(const std::string& host, long pid, const char* random = "a1B2c3")
{
    return ".cvsave-" + host + "-" + std::to_string(pid) + "-" + random;
}

// A process id that no process has now (-1 when none could be made).
pid_t GonePid()
{
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    return gone > 0 && waitpid(gone, nullptr, 0) == gone ? gone : -1;
}

// Temporary files of writers that are gone are removed at the next read and
// the next save; those of a live writer, and other files, stay. Where no
// file can be made to read the folder volume's clock, none goes by its age:
// the local clock can run ahead of a shared volume's, and another machine's
// live save would look old.
TEST_F(PrefsFile, LeftOverTemporaryFilesAreRemoved)
{
    const pid_t gone = GonePid();
    ASSERT_GT(gone, 0);
    const pid_t live = fork();
    ASSERT_GE(live, 0);
    if (live == 0) {
        pause();
        _exit(0);
    }
    const std::string host = HostName();
    struct Case {
        std::string name;
        bool removed;
        bool old = false;
    } cases[] = {
        {Temporary(host, gone), true},
        {Temporary(host, getpid()), true},
        {Temporary(host, live), false},
        {Temporary(host, live, "d4E5f6"), true, true},
        {Temporary("elsewhere.example", gone), false},
        {Temporary(MachineToken({ThisMachine().host, ThisMachine().id + "0"}), gone), false},
        {Temporary("elsewhere.example", gone, "g7H8i9"), true, true},
        {".cvsave-" + host + "-x-a1B2c3", false},
        {".cvsave-" + host + "-" + std::to_string(gone) + "-a1B2", false},
        {std::string(".") + CorvenPrefsData::kPrefsFileName + ".a1B2c3", false},
        {"notes.txt", false},
    };
    enum Sweep { kAtRead, kAtSave, kWithoutClock };
    for (Sweep sweep : {kAtRead, kAtSave, kWithoutClock}) {
        SCOPED_TRACE(sweep == kAtRead       ? "at the read"
                         : sweep == kAtSave ? "at the save"
                                            : "without the volume's clock");
        const std::string folder = sweep == kAtRead ? fPrefsFolder : fPrefsFolder + "/sets" + std::to_string(sweep);
        std::filesystem::create_directories(folder);
        for (const Case& c : cases) {
            const std::string path = folder + "/" + c.name;
            WriteBytes(path, {1, 2, 3});
            if (c.old) {
                const struct timespec times[2] = {{time(nullptr) - 2 * 3600, 0}, {time(nullptr) - 2 * 3600, 0}};
                ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
            }
        }
        CV_Xpress state;
        if (sweep == kAtSave) {
            ASSERT_EQ(
                CorvenWritePrefsFile(state.GetPrefs(), (folder + "/Set.cvp").c_str(), kPrefSetFileType, kCorvenCreator),
                0);
        } else if (sweep == kAtRead) {
            state.ReadWritePrefs(false);
        } else {
            // The folder can be read, and no probe made in it.
            OpenFileLimit noMore(1);
            ASSERT_TRUE(noMore.Set());
            CorvenRemoveStalePrefsTemporaries(folder.c_str());
        }
        for (const Case& c : cases) {
            const bool removed = c.removed && !(sweep == kWithoutClock && c.old);
            EXPECT_EQ(std::filesystem::exists(folder + "/" + c.name), !removed) << c.name;
        }
    }
    kill(live, SIGKILL);
    waitpid(live, nullptr, 0);
}

// Writes the text to a file of /proc/self (false when it cannot).
bool WriteProcSelf(const char* name, const std::string& text)
{
    const int fd = open((std::string("/proc/self/") + name).c_str(), O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0)
        close(fd);
    return ok;
}

// The calling process, single-threaded, under a host name of its own: a UTS
// namespace of its own, made in a user namespace of its own where only root
// may make one there. Its user and group stay what they were.
bool OwnHostName(const std::string& host)
{
    if (unshare(CLONE_NEWUTS) != 0) {
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWUTS) != 0)
            return false;
        // An older kernel has no setgroups file and needs no denial.
        if (!WriteProcSelf("setgroups", "deny") && errno != ENOENT)
            return false;
        if (!WriteProcSelf("uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
            !WriteProcSelf("gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
            return false;
    }
    return sethostname(host.c_str(), host.size()) == 0;
}

// Machines whose names differ only in punctuation, or that share a host
// name, are not one machine: only this machine's own temporaries meet the
// process test. The writer runs in a child of its own host name.
TEST_F(PrefsFile, OnlyThisMachinesTemporariesMeetTheProcessTest)
{
    const pid_t gone = GonePid();
    ASSERT_GT(gone, 0);
    const MachineIdentity here{"studio-a", "0123456789abcdef"};
    struct Case {
        std::string name;
        bool removed;
    } cases[] = {
        {Temporary(MachineToken(here), gone), true},
        {Temporary("studio_a", gone, "b1C2d3"), false},
        {Temporary(MachineToken({"studio_a", here.id}), gone, "c1D2e3"), false},
        {Temporary(MachineToken({here.host, "fedcba9876543210"}), gone, "d1E2f3"), false},
    };
    for (const Case& c : cases)
        WriteBytes(fPrefsFolder + "/" + c.name, {1, 2, 3});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!OwnHostName(here.host))
            _exit(77);
        SetThisMachine(&here);
        CorvenRemoveStalePrefsTemporaries(fPrefsFolder.c_str());
        _exit(0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no host name of its own for a child here: neither a UTS namespace nor a user namespace "
                        "to make one in";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (const Case& c : cases)
        EXPECT_EQ(std::filesystem::exists(fPrefsFolder + "/" + c.name), !c.removed) << c.name;
}

// A writer killed at any moment leaves the old file or the new one, whole;
// what it left beside it goes at the next start.
TEST_F(PrefsFile, AWriterKilledAtAnyMomentLeavesAWholeFile)
{
    CV_Xpress a, b;
    MakeDistinct(a.GetPrefs(), "first");
    MakeDistinct(b.GetPrefs(), "the second record, a little longer");
    ASSERT_EQ(a.ReadWritePrefs(true), 0);
    const std::vector<uint8_t> first = FileBytes(FilePath()), second = WrittenBytes(b.GetPrefs());
    std::srand(7);
    int leftOver = 0;
    for (int kill = 0; kill < 20; ++kill) {
        const pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            for (;;) {
                a.ReadWritePrefs(true);
                b.ReadWritePrefs(true);
            }
        }
        usleep(useconds_t(200 + std::rand() % 3000));
        ::kill(writer, SIGKILL);
        ASSERT_EQ(waitpid(writer, nullptr, 0), writer);
        const std::vector<uint8_t> now = FileBytes(FilePath());
        EXPECT_TRUE(now == first || now == second) << kill;
        for (const std::string& name : Entries(fPrefsFolder))
            leftOver += CorvenIsPrefsTemporaryName(name) ? 1 : 0;
        CV_Xpress next;
        EXPECT_EQ(next.ReadWritePrefs(false), 0);
        EXPECT_FALSE(next.PrefsFileDamaged());
        ExpectNoTemporaryLeft();
    }
    RecordProperty("LeftOverTemporaries", leftOver);
}

}  // namespace
