/*
 * Checks how path strings are sorted by platform style, how classic colon paths become POSIX
 * paths, and how the wrapped C file calls use that conversion. The style test works on plain
 * strings, while the path tests run against a temporary tree mounted as the volume "Images", with
 * a default folder two levels below its root. The mount table and the default folder are shared
 * state, so the fixture sets both before a test and resets them after it.
 */
#include "foundation/UPath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tests/platform/TempTree.h"

namespace {

// The rows show the codes: 0 for a classic path, 1 for a Windows one, 2 for a POSIX one, -1 for no
// match. The first function wants a full path, the second also accepts a partial one: "dir\name"
// gives -1 and then 1. A name without a separator gives -1 in both.
TEST(PathStyle, Table)
{
    struct Case {
        const char* path;
        int full;
        int any;
    } cases[] = {
        {nullptr, -1, -1},
        {"", -1, -1},
        {"C:\\dir\\file.tif", 1, 1},
        {"c:\\dir", 0, 0},       // lower-case drive letter: a classic path
        {"X:Pics:a.tif", 1, 1},  // a one-letter volume name reads as a drive
        {"\\\\server\\share\\a.tif", 1, 1},
        {"\\\\server", -1, 1},
        {"/Users/a/b.tif", 2, 2},
        {"/name", -1, 2},
        {"Images:a:b.tif", 0, 0},
        {"Images:", 0, 0},
        {":a:b", 0, 0},
        {":", -1, 0},
        {"name.tif", -1, -1},
        {"dir\\name", -1, 1},
        {"dir/name", -1, 2},
    };
    for (auto& c : cases) {
        EXPECT_EQ(GetFullPathPltfCode(c.path), c.full) << (c.path ? c.path : "(null)");
        EXPECT_EQ(GetPathPltfCode(c.path), c.any) << (c.path ? c.path : "(null)");
    }
}

TEST(TextToUnicodeName, ConvertsTheSystemEncoding)
{
    HFSUniStr255 name;
    // The byte 0x8E is an accented e in Mac Roman and U+00E9 in Unicode. The length is passed in
    // and counts characters, so four bytes give four units here.
    __msl_text2unicode(4, "caf\x8E", &name);
    ASSERT_EQ(name.length, 4);
    EXPECT_EQ(name.unicode[3], 0x00E9);
    __msl_text2unicode(0, "", &name);
    EXPECT_EQ(name.length, 0);
}

class ClassicPaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.File("vol/Pictures/a.tif");
        tree.File("vol/real/inside.tif");
        // Link targets are relative to the folder that holds the link. The next link points to
        // this one, so resolving it takes two steps.
        tree.Link("real", "vol/alias");
        tree.Link("alias", "vol/aliasOfAlias");
        tree.Link("Pictures/a.tif", "vol/fileAlias");
        tree.Dir("vol/default/sub");
        // A colon separates classic names, so a slash in a classic name is stored as a colon on
        // disk: "x/y" stands for this "x:y".
        tree.File("vol/x:y/f");
        ASSERT_EQ(VolumeMount("Images", tree.Path("vol").c_str()), noErr);
        SetDefaultFolder(tree.Path("vol/default/sub").c_str());
    }
    // This runs before the tree member is destroyed, so the volume is out of the table by the time
    // its folder goes away.
    void TearDown() override
    {
        VolumeResetTable();
        SetDefaultFolder(nullptr);
    }
    TempTree tree;
};

// The last name may be missing, as for a file about to be created, but a missing folder before it
// gives fnfErr and a file used as a folder gives dirNFErr. One leading colon means the default
// folder and each further one goes up a level: ":::Pictures:a.tif" climbs from default/sub to the
// volume root and then goes down into Pictures.
TEST_F(ClassicPaths, MacToUnixPath)
{
    std::string v = tree.Path("vol");
    std::string longName(256, 'n');
    std::string tooLong(300, 'm');
    struct Case {
        std::string classic;
        OSErr err;
        std::string posix;
    } cases[] = {
        {"Images:Pictures:a.tif", noErr, v + "/Pictures/a.tif"},
        {"Images:alias:inside.tif", noErr, v + "/real/inside.tif"},
        {"Images:aliasOfAlias:inside.tif", noErr, v + "/real/inside.tif"},
        {"Images:fileAlias", noErr, v + "/Pictures/a.tif"},
        {"Images:alias:", noErr, v + "/real"},
        {"Images:Pictures:", noErr, v + "/Pictures"},
        {"Images:", noErr, v},
        {"Images:x/y:f", noErr, v + "/x:y/f"},
        {"Images:Pictures:new.tif", noErr, v + "/Pictures/new.tif"},
        {"Images:Pictures:n/m.tif", noErr, v + "/Pictures/n:m.tif"},
        {"Images:alias:new.tif", noErr, v + "/real/new.tif"},
        {"Images:Missing:f.tif", fnfErr, ""},
        {"Images:Pictures:a.tif:f", dirNFErr, ""},
        {"Images:Pictures:" + longName, fnfErr, ""},
        {"Images:Pictures:" + tooLong, fnfErr, ""},
        {"Nowhere:a.tif", nsvErr, ""},
        {":", noErr, v + "/default/sub"},
        {"::", noErr, v + "/default"},
        {":::Pictures:a.tif", noErr, v + "/Pictures/a.tif"},
        {"name.tif", noErr, v + "/default/sub/name.tif"},
        {"", paramErr, ""},
    };
    for (auto& c : cases) {
        char out[1024];
        // The marker shows that a failed conversion leaves the caller's buffer as it was.
        strcpy(out, "untouched");
        EXPECT_EQ(MacToUnixPath(c.classic.c_str(), out, 1023), c.err) << c.classic;
        EXPECT_EQ(out, c.err == noErr ? c.posix : std::string("untouched")) << c.classic;
    }
}

TEST_F(ClassicPaths, NameThatDoesNotFitIsAnError)
{
    std::string name(200, 'n');
    std::string classic = "Images:Pictures:" + name;
    std::string want = tree.Path("vol/Pictures/") + name;
    char out[1024];
    // The size includes the terminating zero: want.size() + 1 is just enough, and one byte less is
    // an error and not a shortened path.
    EXPECT_EQ(MacToUnixPath(classic.c_str(), out, want.size() + 1), noErr);
    EXPECT_EQ(out, want);
    strcpy(out, "untouched");
    EXPECT_EQ(MacToUnixPath(classic.c_str(), out, want.size()), bdNamErr);
    EXPECT_STREQ(out, "untouched");

    // 128 accented characters take 256 bytes in UTF-8.
    std::string accented(128, '\x8E');
    // The classic name has only 128 characters, so the limit must be applied to the converted
    // bytes.
    EXPECT_EQ(MacToUnixPath(("Images:Pictures:" + accented).c_str(), out, 1023), bdNamErr);
}

// The startup volume maps to "/", which already ends in a slash. Adding another before the name
// would give "//no such item here".
TEST_F(ClassicPaths, MissingNameInTheStartupRootHasOneSlash)
{
    char out[64];
    ASSERT_EQ(MacToUnixPath("Macintosh HD:no such item here", out, sizeof out), noErr);
    EXPECT_STREQ(out, "/no such item here");
}

TEST_F(ClassicPaths, Wrappers)
{
    struct stat st;
    ASSERT_EQ(WRAP_stat("Images:alias:inside.tif", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(WRAP_access("Images:Pictures:a.tif", R_OK), 0);
    FILE* f = WRAP_fopen("Images:Pictures:a.tif", "rb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    // The file does not exist yet, so this depends on the conversion accepting a missing last
    // name.
    f = WRAP_fopen("Images:Pictures:written.tif", "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_TRUE(std::filesystem::exists(tree.Path("vol/Pictures/written.tif")));
    // A POSIX full path is taken as it is.
    EXPECT_EQ(WRAP_access(tree.Path("vol/Pictures/a.tif").c_str(), F_OK), 0);

    // Paths that cannot be converted never reach the C library.
    struct Case {
        const char* path;
        int err;
    } cases[] = {
        {"Unmounted:a.tif", ENOENT},
        {"Images:Missing:a.tif", ENOENT},
        {nullptr, ENOENT},
        {"", ENOENT},
    };
    for (auto& c : cases) {
        // Library calls do not clear errno on success, so a value from an earlier call could pass
        // for the expected one.
        errno = 0;
        // Write mode makes a leak visible: "Unmounted:a.tif" handed unchanged to fopen would be a
        // valid file name and create a file in the working directory.
        EXPECT_EQ(WRAP_fopen(c.path, "wb"), nullptr);
        EXPECT_EQ(errno, c.err);
        EXPECT_EQ(WRAP_access(c.path, F_OK), -1);
        EXPECT_EQ(WRAP_stat(c.path, &st), -1);
    }
    EXPECT_FALSE(std::filesystem::exists(tree.Path("vol/Missing")));
    std::string tooLong = "Images:Pictures:" + std::string(300, 'x');
    EXPECT_EQ(WRAP_fopen(tooLong.c_str(), "wb"), nullptr);
}

}  // namespace
