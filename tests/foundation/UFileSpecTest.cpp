/*
 * Checks how a file reference is set, compared, turned into paths and above all stored in a
 * stream. StreamForm builds the stored bytes by hand, while Written and FromStream send a
 * reference through the buffer streams, so the tests compare the class's own output with bytes
 * made independently of it. Much of the file is about paths whose item is missing: a read keeps
 * such a path for writing back, although the reference names nothing. Each test works in a
 * temporary tree of its own.
 */
#include "foundation/UFileSpec.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "foundation/UStream.h"
#include "foundation/UString.h"
#include "tests/platform/TempTree.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The stored form is a four-byte length, lowest byte first, then the path with its NUL, which the
// length counts. The path /a becomes 3, 0, 0, 0, '/', 'a', 0.
Bytes StreamForm(const std::string& path)
{
    int32_t n = static_cast<int32_t>(path.size() + 1);
    // The vector starts out zeroed, so the closing NUL is in place without being copied.
    Bytes b(4 + path.size() + 1);
    for (int i = 0; i < 4; ++i)
        b[size_t(i)] = static_cast<unsigned char>(n >> (8 * i));
    std::copy(path.begin(), path.end(), b.begin() + 4);
    return b;
}

// The bytes are copied out because the buffer belongs to the stream, which ends with this
// function.
Bytes Written(UFileSpec& spec)
{
    UBufferStreamWrite w;
    EXPECT_EQ(spec.ReadWrite(&w), 0);
    const unsigned char* p = w.GetBuffer();
    return Bytes(p, p + w.GetPos());
}

// Expects the read to give 0 even for a missing item: that is no read error, it only leaves the
// reference without an item.
UFileSpec FromStream(const Bytes& bytes)
{
    UFileSpec spec;
    UBufferStreamRead r(bytes.data(), static_cast<long>(bytes.size()));
    EXPECT_EQ(spec.ReadWrite(&r), 0);
    return spec;
}

class FileSpec : public ::testing::Test {
protected:
    // Runs after a failed ASSERT as well, so a mounted volume or a changed home folder does not
    // reach the next test.
    void TearDown() override
    {
        VolumeResetTable();
        SetUserHomeRoot(nullptr);
    }
    // For items that exist; SetFullPath fails for a missing one.
    UFileSpec Spec(const std::string& path)
    {
        UFileSpec s;
        EXPECT_EQ(s.SetFullPath(path.c_str()), noErr) << path;
        return s;
    }
    // A failing GetFullPath leaves the string as it was, so the marker comes through and tells a
    // failure from an empty path.
    std::string Posix(const UFileSpec& s)
    {
        std::string p = "<none>";
        s.GetFullPath(p, kPathStylePosix);
        return p;
    }
    TempTree tree;
};

TEST_F(FileSpec, StreamFormRoundTrips)
{
    std::string shortPath = tree.File("a.tif");
    // Paths longer than 254 bytes are stored whole.
    std::string longPath = tree.File(std::string(150, 'd') + "/" + std::string(150, 'f'));
    for (const std::string& path : {shortPath, longPath}) {
        UFileSpec spec = Spec(path);
        Bytes bytes = Written(spec);
        EXPECT_EQ(bytes, StreamForm(path));
        UBufferStreamRead r(bytes.data(), static_cast<long>(bytes.size()));
        UFileSpec back;
        EXPECT_EQ(back.ReadWrite(&r), 0);
        EXPECT_TRUE(back == spec);
        // The read must end exactly behind the block, or the next field of a longer stream would
        // be read from the wrong place.
        EXPECT_EQ(r.GetPos(), static_cast<long>(bytes.size()));
    }

    UServerAddress address;
    UFileSpec spec = Spec(shortPath);
    address.SetFileSpec(&spec);
    // A null pointer changes nothing: the address still writes shortPath below.
    address.SetFileSpec(nullptr);
    UBufferStreamWrite w;
    EXPECT_EQ(address.ReadWrite(&w), 0);
    EXPECT_EQ(Bytes(w.GetBuffer(), w.GetBuffer() + w.GetPos()), StreamForm(shortPath));
    EXPECT_EQ(address.Resolve(), 0);
    char buf[512];
    ASSERT_EQ(address.GetDescriptor(buf, sizeof buf, kPathStylePosix), noErr);
    EXPECT_EQ(buf, shortPath);
}

TEST_F(FileSpec, BadStreamFormsLeaveTheTargetUnchanged)
{
    std::string path = tree.File("kept.tif");
    UFileSpec unset;
    // An unset reference is written as a bare length of 0. Reading that length back gives -7, as
    // the first case below shows.
    EXPECT_EQ(Written(unset), (Bytes{0, 0, 0, 0}));

    // The bytes 01 E8 03 00 are 0x0003E801, which is 256001.
    Bytes tooBig = {0x01, 0xE8, 0x03, 0x00, '/', 't', 'm', 'p', 0};  // 256001
    // Read as a signed number, four bytes of FF are -1.
    Bytes negative = {0xFF, 0xFF, 0xFF, 0xFF, '/', 0};
    Bytes truncatedBlock = StreamForm(path);
    // The length now promises three bytes more than follow it.
    truncatedBlock.resize(truncatedBlock.size() - 3);
    Bytes shortLength = {0x05, 0x00};
    // A refused length stops the read right behind its four bytes, even if path bytes follow. A
    // block or length that is cut short uses up what there is, so the position ends at the end of
    // the data.
    struct Case {
        const char* what;
        Bytes bytes;
        long posAfter;
    } cases[] = {
        {"unset", {0, 0, 0, 0}, 4},       {"too big", tooBig, 4},
        {"negative", negative, 4},        {"truncated block", truncatedBlock, static_cast<long>(truncatedBlock.size())},
        {"short length", shortLength, 2},
    };
    for (auto& c : cases) {
        UFileSpec target = Spec(path);
        UBufferStreamRead r(c.bytes.data(), static_cast<long>(c.bytes.size()));
        EXPECT_EQ(target.ReadWrite(&r), -7) << c.what;
        EXPECT_EQ(Posix(target), path) << c.what;
        EXPECT_EQ(r.GetPos(), c.posAfter) << c.what;
    }

    // A stream that throws.
    UFileSpec target = Spec(path);
    // This stream has no file open, so reading from it throws; ReadWrite must turn the exception
    // into -7 and not let it out.
    UFileStreamRead noFile;
    EXPECT_EQ(target.ReadWrite(&noFile), -7);
    EXPECT_EQ(Posix(target), path);
}

TEST_F(FileSpec, StoredPathsReadUpToTheirFirstNul)
{
    std::string dir = tree.Dir("d");
    Bytes noNul = StreamForm(dir);
    noNul.pop_back();
    // The length is lowered to match the dropped NUL. Setting its lowest byte is enough as long as
    // the path stays well below 256 bytes.
    noNul[0] = static_cast<unsigned char>(dir.size());
    Bytes early = StreamForm(dir + "/gone");
    // This overwrites the slash before "gone". The length still covers the whole path, but the
    // reference must name only the folder in front of the NUL.
    early[4 + dir.size()] = 0;
    Bytes missing = StreamForm(tree.Path("missing"));
    struct Case {
        const char* what;
        Bytes bytes;
        std::string path;
    } cases[] = {
        {"no NUL", noNul, dir},
        {"early NUL", early, dir},
        {"missing item", missing, "<none>"},  // reads, but names nothing
    };
    for (auto& c : cases) {
        UFileSpec target = Spec(tree.File("x"));
        UBufferStreamRead r(c.bytes.data(), static_cast<long>(c.bytes.size()));
        EXPECT_EQ(target.ReadWrite(&r), 0) << c.what;
        EXPECT_EQ(Posix(target), c.path) << c.what;
    }
}

// A stored path whose item is not there reads as an unset reference for every
// call that needs the item, and is written back byte for byte.
TEST_F(FileSpec, AStoredPathOfAMissingItemIsWrittenBackAsItWasRead)
{
    struct Case {
        const char* what;
        std::string path;
    } cases[] = {
        {"file of a folder moved away", tree.Path("away/PXS Server")},
        {"folder with accents", tree.Path("Images/caf\xC3\xA9 out")},
        {"long path", tree.Path(std::string(300, 'd') + "/" + std::string(300, 'f'))},
    };
    for (auto& c : cases) {
        Bytes stored = StreamForm(c.path);
        // The reference starts with a real item, so the failures below show that the read has
        // replaced it.
        UFileSpec spec = Spec(tree.File("x"));
        UBufferStreamRead r(stored.data(), static_cast<long>(stored.size()));
        ASSERT_EQ(spec.ReadWrite(&r), 0) << c.what;

        std::string s;
        EXPECT_NE(spec.GetFullPath(s, kPathStylePosix), noErr) << c.what;
        EXPECT_EQ(spec.GetFullPath(s, kPathStyleClassic), -50) << c.what;
        UFileInfo info{};
        EXPECT_NE(spec.GetInfo(info), noErr) << c.what;
        EXPECT_NE(spec.Access(F_OK), 0) << c.what;
        UString name;
        EXPECT_EQ(spec.GetFileName(name), -1) << c.what;
        EXPECT_STREQ(PrintUFileSpec(spec), "") << c.what;
        EXPECT_TRUE(FileRefIsUnset(spec.GetFileSpec())) << c.what;

        EXPECT_EQ(Written(spec), stored) << c.what;
        UFileSpec copy;
        // A copy must carry the kept path along and not just the unset reference; the same goes
        // for the copied address below.
        copy = spec;
        EXPECT_EQ(Written(copy), stored) << c.what;
        unsigned char* block = nullptr;
        // Write gives the path with its NUL but without the four-byte length in front, and the
        // caller frees the block.
        ASSERT_EQ(spec.Write(&block), static_cast<int>(c.path.size() + 1)) << c.what;
        EXPECT_STREQ(reinterpret_cast<char*>(block), c.path.c_str());
        free(block);

        UServerAddress address;
        UBufferStreamRead again(stored.data(), static_cast<long>(stored.size()));
        ASSERT_EQ(address.ReadWrite(&again), 0) << c.what;
        char buf[512];
        EXPECT_NE(address.GetDescriptor(buf, sizeof buf, kPathStylePosix), noErr) << c.what;
        UServerAddress copied = address;
        UBufferStreamWrite w;
        EXPECT_EQ(copied.ReadWrite(&w), 0);
        EXPECT_EQ(Bytes(w.GetBuffer(), w.GetBuffer() + w.GetPos()), stored) << c.what;
    }

    // A path no reference could hold is not kept.
    std::string tooLongPath(kFileRefPathMax + 1, 'p');
    // The leading slash makes the path absolute, so its length, one byte over the limit, is all
    // that is wrong with it. The read still gives 0, but what is written back is an unset
    // reference.
    tooLongPath[0] = '/';
    UFileSpec tooLong = FromStream(StreamForm(tooLongPath));
    EXPECT_EQ(Written(tooLong), (Bytes{0, 0, 0, 0}));
}

// A kept path equals only the same kept path; any new reference replaces it;
// once the item is back, a new read resolves it.
TEST_F(FileSpec, AKeptPathGivesWayToANewReference)
{
    // Makes the tree the home folder, so that the preferences folder is its Library/Preferences,
    // where a.cvp lies.
    SetUserHomeRoot(tree.Root().c_str());
    const std::string gone = tree.Path("away/PXS Server");
    const std::string live = tree.File("Library/Preferences/a.cvp");
    const UFileSpec kept = FromStream(StreamForm(gone));
    const UFileSpec other = FromStream(StreamForm(tree.Path("elsewhere")));

    EXPECT_TRUE(kept == FromStream(StreamForm(gone)));
    EXPECT_FALSE(kept != FromStream(StreamForm(gone)));
    EXPECT_TRUE(kept != other);
    // A kept path differs from an unset reference although neither names an item. Both orders are
    // compared here, as they are for a live reference below.
    EXPECT_TRUE(kept != UFileSpec());
    EXPECT_TRUE(UFileSpec() != kept);
    EXPECT_TRUE(kept != Spec(live));
    EXPECT_TRUE(Spec(live) != kept);
    UServerAddress a, b;
    a.SetFileSpec(&kept);
    b = a;
    EXPECT_FALSE(a != b);
    b.SetFileSpec(&other);
    EXPECT_TRUE(a != b);

    const Bytes keptForm = StreamForm(gone), liveForm = StreamForm(live), none = {0, 0, 0, 0};
    FSRef ref{};
    ASSERT_EQ(FileRefMakeFromPosixPath(live.c_str(), &ref), noErr);
    // Each set works on a fresh copy of kept, and written is what the copy must store afterwards.
    // Setters that succeed, assignments and a null read replace the kept path; the two that look
    // for a missing item fail and leave it in place.
    struct Case {
        const char* what;
        std::function<void(UFileSpec&)> set;
        Bytes written;
    } cases[] = {
        {"SetFullPath", [&](UFileSpec& s) { EXPECT_EQ(s.SetFullPath(live.c_str()), noErr); }, liveForm},
        {"SetPath", [&](UFileSpec& s) { EXPECT_EQ(s.SetPath(kPreferencesFolderType, "a.cvp", 2), 0); }, liveForm},
        {"raw reference", [&](UFileSpec& s) { s = ref; }, liveForm},
        {"another reference", [&](UFileSpec& s) { s = Spec(live); }, liveForm},
        {"another kept path", [&](UFileSpec& s) { s = other; }, StreamForm(tree.Path("elsewhere"))},
        {"read of a null path", [&](UFileSpec& s) { s.Read(nullptr, 4); }, none},
        {"missing item", [&](UFileSpec& s) { EXPECT_NE(s.SetFullPath(tree.Path("none").c_str()), noErr); }, keptForm},
        {"missing in a user folder", [&](UFileSpec& s) { EXPECT_NE(s.SetPath(kPreferencesFolderType, "no", 2), 0); },
         keptForm},
    };
    for (auto& c : cases) {
        UFileSpec spec = kept;
        c.set(spec);
        EXPECT_EQ(Written(spec), c.written) << c.what;
    }

    tree.File("away/PXS Server");
    EXPECT_EQ(Posix(kept), "<none>");  // resolved only by a read
    // The same bytes find the item on a second read, and the stored form is the same whether the
    // item is there or not.
    UFileSpec back = FromStream(keptForm);
    EXPECT_EQ(Posix(back), gone);
    EXPECT_EQ(Written(back), keptForm);
}

// A reference whose item went away since is still written with its path.
TEST_F(FileSpec, AnItemGoneSinceIsWrittenWithItsPath)
{
    const std::string file = tree.File("srv/PXS Server");
    UFileSpec spec = Spec(file);
    // Here the reference was resolved first and lost its item later, unlike a path that was
    // already missing when it was read.
    std::filesystem::rename(tree.Path("srv"), tree.Path("srv-away"));
    EXPECT_EQ(Posix(spec), "<none>");
    EXPECT_EQ(Written(spec), StreamForm(file));
    // Neither side finds the item, so both are kept paths, and they are equal because the paths
    // are.
    EXPECT_TRUE(FromStream(StreamForm(file)) == FromStream(Written(spec)));
}

TEST_F(FileSpec, FullPathsInEachStyle)
{
    std::string file = tree.File("vol/Pictures/caf\xC3\xA9.tif");
    // Classic paths begin with a volume name, so the folder vol is mounted as Images; without it
    // the expected paths could not start there.
    ASSERT_EQ(VolumeMount("Images", tree.Path("vol").c_str()), noErr);
    UFileSpec spec = Spec(file);
    UFileSpec folder = Spec(tree.Path("vol/Pictures"));

    std::string s;
    EXPECT_EQ(spec.GetFullPath(s, kPathStyleClassic), noErr);
    // The accented e is C3 A9 in the UTF-8 file name and the single byte 8E in Mac Roman, which
    // the classic style uses.
    EXPECT_EQ(s, "Images:Pictures:caf\x8E.tif");
    EXPECT_EQ(folder.GetFullPath(s, kPathStyleClassic), noErr);
    // A folder's classic path ends in a colon, a file's does not.
    EXPECT_EQ(s, "Images:Pictures:");
    UString u("old");
    EXPECT_EQ(spec.GetFullPath(u, kPathStylePosix), noErr);
    EXPECT_STREQ(u.GetBuffer(), file.c_str());

    // Eight bytes are too few for either path, and a failed call must leave the buffer alone. The
    // Windows style reports noErr but writes nothing either, so the old text is still there after
    // all three calls.
    char small[8] = "same";
    EXPECT_EQ(spec.GetFullPath(small, sizeof small, kPathStyleClassic), -50);
    EXPECT_NE(spec.GetFullPath(small, sizeof small, kPathStylePosix), noErr);
    EXPECT_EQ(spec.GetFullPath(small, sizeof small, kPathStyleWindows), noErr);
    EXPECT_STREQ(small, "same");
    u = "old";
    EXPECT_EQ(spec.GetFullPath(u, kPathStyleWindows), noErr);
    EXPECT_STREQ(u.GetBuffer(), "old");

    UFileSpec unset;
    EXPECT_NE(unset.GetFullPath(s, kPathStylePosix), noErr);
    EXPECT_EQ(unset.GetFullPath(s, kPathStyleClassic), -50);
    EXPECT_STREQ(PrintUFileSpec(spec), file.c_str());
    EXPECT_STREQ(PrintUFileSpec(unset), "");
    EXPECT_TRUE(UFileSpec::SDefaultFolder == unset);
}

TEST_F(FileSpec, SetFullPathOfAMissingItemKeepsTheReference)
{
    std::string file = tree.File("a");
    UFileSpec spec = Spec(file);
    EXPECT_NE(spec.SetFullPath(tree.Path("none").c_str()), noErr);
    EXPECT_EQ(Posix(spec), file);
    // A null block clears the reference whatever length is given, while the failed SetFullPath
    // above kept it.
    spec.Read(nullptr, 5);
    EXPECT_TRUE(spec == UFileSpec());
}

TEST_F(FileSpec, InfoNameTypeAndOperations)
{
    std::string file = tree.File("dir/file.cvp", std::string(3000, 'x'));
    tree.File("dir/other");
    // A fixed time for access and modification lets the test compare with an exact number.
    struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    UFileSpec spec = Spec(file), folder = Spec(tree.Path("dir"));

    UFileInfo info{};
    ASSERT_EQ(spec.GetInfo(info), noErr);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_FALSE(info.isDirectory);
    EXPECT_EQ(info.modificationTime, 1600000000);
    // The size is the space taken on disk, not the file's length. st_blocks counts units of 512
    // bytes: if the 3000 bytes take 8 of them, the size is 4096.
    EXPECT_EQ(info.size, uint64_t(st.st_blocks) * 512u);
    ASSERT_EQ(folder.GetInfo(info), noErr);
    EXPECT_TRUE(info.isDirectory);
    EXPECT_EQ(info.entries, 2u);

    UString name;
    ASSERT_EQ(spec.GetFileName(name), noErr);
    EXPECT_STREQ(name.GetBuffer(), "file.cvp");
    EXPECT_EQ(UFileSpec().GetFileName(name), -1);

    // Type and creator are four ASCII characters packed into 32 bits, the first in the highest
    // byte: 43 56 58 50 is CVXP.
    const uint32_t kCVXP = 0x43565850, kRED3 = 0x52454433;
    CatalogInfo ci;
    EXPECT_EQ(spec.SetFileTypeAndCreator(kCVXP, kRED3), noErr);
    ASSERT_EQ(FileRefGetCatalogInfo(*spec.GetFileSpecPtr(), &ci), noErr);
    EXPECT_EQ(ci.fileType, kCVXP);
    EXPECT_EQ(ci.fileCreator, kRED3);
    // For a folder the call reports success, yet the type read back is still 0.
    EXPECT_EQ(folder.SetFileTypeAndCreator(kCVXP, kRED3), noErr);
    ASSERT_EQ(FileRefGetCatalogInfo(*folder.GetFileSpecPtr(), &ci), noErr);
    EXPECT_EQ(ci.fileType, 0u);

    EXPECT_EQ(spec.Access(R_OK), 0);
    EXPECT_NE(UFileSpec().Access(F_OK), 0);
    EXPECT_EQ(spec.Copy(folder, 0), -1);
    EXPECT_TRUE(spec != folder);
    // The detour through dir/.. leads to the same file: references compare by item, not by the
    // text of the path.
    EXPECT_TRUE(spec == Spec(tree.Path("dir/../dir/file.cvp")));
    UServerAddress a, b;
    a.SetFileSpec(&spec);
    b.SetFileSpec(&spec);
    EXPECT_FALSE(a != b);
    b.SetFileSpec(&folder);
    EXPECT_TRUE(a != b);

    EXPECT_EQ(spec.Unlink(), noErr);
    EXPECT_EQ(access(file.c_str(), F_OK), -1);
    EXPECT_NE(spec.Unlink(), noErr);
}

TEST_F(FileSpec, SetPathInUserFolders)
{
    SetUserHomeRoot(tree.Root().c_str());
    std::string prefs = tree.File("Library/Preferences/a.cvp");
    tree.File("notes.txt");
    // Two failures are told apart: -1 when the folder and style are not accepted together, fnfErr
    // when they are but the file is not there. kPathStyleNone works with the home folder and not
    // with the preferences folder.
    struct Case {
        uint32_t folder;
        const char* name;
        int style;
        int result;
        std::string path;
    } cases[] = {
        {kPreferencesFolderType, "a.cvp", kPathStylePosix, 0, prefs},
        {kHomeFolderType, "notes.txt", kPathStylePosix, 0, tree.Path("notes.txt")},
        {kHomeFolderType, "Library/Preferences/a.cvp", kPathStyleNone, 0, prefs},
        {kPreferencesFolderType, "a.cvp", kPathStyleNone, -1, ""},
        {kPreferencesFolderType, "a.cvp", kPathStyleClassic, -1, ""},
        {kUnknownFolderType, "a.cvp", kPathStylePosix, -1, ""},
        {kPreferencesFolderType, "none.cvp", kPathStylePosix, fnfErr, ""},
    };
    for (auto& c : cases) {
        UFileSpec spec;
        EXPECT_EQ(spec.SetPath(c.folder, c.name, c.style), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(Posix(spec), c.path) << c.name;
        }
    }
    UFileSpec spec;
    // A name of 520 characters gives -1, like a refused folder, and not the fnfErr of a missing
    // file.
    EXPECT_EQ(spec.SetPath(kPreferencesFolderType, std::string(520, 'n').c_str(), kPathStylePosix), -1);
}

}  // namespace
