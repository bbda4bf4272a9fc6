#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>

#include <sys/resource.h>
#include <sys/stat.h>

#include "PrefsBytes.h"
#include "PrefsFolderFixture.h"
#include "prefs/CV_Xpress.h"
#include "prefs/CorvenPrefsFile.h"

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

// A file cut short or garbled is reported and leaves the record as it was.
TEST_F(PrefsFile, AnUnreadableFileLeavesTheRecordAsItWas)
{
    CV_Xpress writer;
    MakeDistinct(writer.GetPrefs(), "written");
    ASSERT_EQ(writer.ReadWritePrefs(true), 0);
    const std::vector<uint8_t> whole = FileBytes(FilePath());
    ASSERT_GT(whole.size(), 4u);
    const std::vector<uint8_t> cases[] = {
        std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2),
        std::vector<uint8_t>(whole.begin(), whole.end() - 1),
        std::vector<uint8_t>(whole.size(), 0xA5),
    };
    for (const std::vector<uint8_t>& bytes : cases) {
        {
            std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        CV_Xpress state;
        const std::vector<uint8_t> fresh = WrittenBytes(state.GetPrefs());
        EXPECT_NE(state.ReadWritePrefs(false), 0) << bytes.size();
        EXPECT_EQ(WrittenBytes(state.GetPrefs()), fresh) << bytes.size();
    }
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
        struct rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit small = saved;
        small.rlim_cur = 64;
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const int result = state.ReadWritePrefs(true);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(result, -7);
        EXPECT_EQ(FileBytes(FilePath()), old);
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
}

}  // namespace
