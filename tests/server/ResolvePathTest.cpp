/*
 * Checks how paths in three styles (0 classic with colons, 1 Windows, 2 POSIX) are turned into
 * POSIX paths of existing files, and how the prefix table behind this is loaded. The resolving and
 * conversion tests build a Volume, which mounts a temporary folder as "Images", and pass paths in
 * fixed char buffers that the calls rewrite in place. The mount table and SConvPathList are shared
 * by the whole process, so tests set them up first and clear them afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/os/Files.h"
#include "server/PXS_ResolvePath.h"
#include "tests/server/TempDir.h"

namespace fs = std::filesystem;

namespace {

// A volume "Images" over a temporary folder, and a server folder two levels
// below the temporary root.
struct Volume {
    // Must stay the first member: images and server are built from it, and it is destroyed last,
    // after the destructor body has reset the volume table.
    TempDir dir;
    std::string images = dir / "images";
    std::string server = dir / "a/b/PXS";
    Volume()
    {
        fs::create_directories(images + "/sub");
        fs::create_directories(dir / "a/b/rel");
        dir.Write("images/a.tif", "x");
        dir.Write("images/sub/\xC3\xA9t\xC3\xA9.tif", "x");
        dir.Write("x.tif", "x");
        dir.Write("a/b/rel/\xC3\xA9.tif", "x");
        VolumeResetTable();
        // A fatal ASSERT cannot be used in a constructor, so a failed mount is recorded and the
        // test runs on.
        EXPECT_EQ(VolumeMount("Images", images.c_str()), noErr);
    }
    ~Volume()
    {
        VolumeResetTable();
        SConvPathList.clear();
    }
};

}  // namespace

TEST(PXS_ResolvePath, Table)
{
    Volume v;
    // Pairs are matched from either side: "\\nosLASH\share\a.tif" hits the second half of the
    // "Images:" pair and becomes a path on Images. Separators at the joint may be absent, as in
    // "Old Volume:" to "Images".
    SConvPathList = {
        {"\\\\SRV\\Share\\", "Images:"}, {"Images:", "\\\\NoSlash\\Share"}, {"/srv/share", "Images:"},
        {"C:\\Data\\", "Images:sub:"},   {"Old Volume:", "Images"},         {"/long", std::string(510, 'L') + ":"},
    };
    struct Case {
        const char* name;
        std::string path;
        int style;
        bool server;
        int result;
        std::string out;  // expected path; the input when the call fails
    };
    const std::string eteUtf8 = "\xC3\xA9t\xC3\xA9.tif";
    const std::string eteRoman = "\x8Et\x8E.tif";
    // Relative paths start from the parent of the server path, not from the path itself: with
    // a/b/PXS, "..\..\x.tif" climbs from a/b to the temporary root and finds x.tif there. Byte 8E
    // is é in Mac Roman, while the files on disk carry the UTF-8 bytes C3 A9.
    const Case cases[] = {
        {"style 3", "/x", 3, true, -1, "/x"},
        {"style -1", "/x", -1, true, -1, "/x"},
        {"existing posix", v.images + "/a.tif", 2, true, 0, v.images + "/a.tif"},
        {"existing classic", "Images:a.tif", 0, true, 0, v.images + "/a.tif"},
        {"classic in Mac Roman", "Images:sub:" + eteRoman, 0, true, 0, v.images + "/sub/" + eteUtf8},
        {"relative windows two up", "..\\..\\x.tif", 1, true, 0, v.dir / "x.tif"},
        {"relative posix", "rel/\xC3\xA9.tif", 2, true, 0, v.dir / "a/b/rel/\xC3\xA9.tif"},
        {"relative classic", ":rel:\x8E.tif", 0, true, 0, v.dir / "a/b/rel/\xC3\xA9.tif"},
        {"relative missing", "..\\none.tif", 1, true, -1, "..\\none.tif"},
        {"network prefix any case", "\\\\srv\\SHARE\\sub\\" + eteRoman, 1, true, 0, v.images + "/sub/" + eteUtf8},
        {"network prefix without final separator", "\\\\nosLASH\\share\\a.tif", 1, true, 0, v.images + "/a.tif"},
        {"posix through the table", "/srv/share/sub/" + eteRoman, 2, true, 0, v.images + "/sub/" + eteUtf8},
        {"drive letter", "C:\\Data\\" + eteRoman, 1, true, 0, v.images + "/sub/" + eteUtf8},
        {"classic through the table", "Old Volume:a.tif", 0, true, 0, v.images + "/a.tif"},
        {"no entry applies", "\\\\Other\\a.tif", 1, true, -1, "\\\\Other\\a.tif"},
        {"candidate too long", "/long/abc", 2, true, -1, "/long/abc"},
        {"missing under a prefix", "\\\\SRV\\Share\\none.tif", 1, true, -1, "\\\\SRV\\Share\\none.tif"},
        {"classic without server", ":none", 0, false, -1, ""},
    };
    for (const auto& c : cases) {
        char path[513] = {};
        // Copies at most 512 bytes into a zeroed buffer of 513, so the text always ends in a null.
        std::strncpy(path, c.path.c_str(), 512);
        int r = PXS_ResolvePath(path, c.style, c.server ? v.server.c_str() : nullptr);
        EXPECT_EQ(r, c.result) << c.name;
        // For this case only the return value is checked; its empty out is not an expected path.
        if (c.name != std::string("classic without server")) {
            EXPECT_EQ(std::string(path), c.out) << c.name;
        }
    }
}

TEST(PXS_ResolvePath, ResultsFitTheBuffer)
{
    Volume v;
    std::string deep = v.images;
    // Each turn adds 61 characters, so the finished path has at least 600 and cannot fit a buffer
    // of 513 bytes.
    while (deep.size() < 600)
        deep += "/" + std::string(60, 'd');
    fs::create_directories(deep);
    std::string classic;
    ASSERT_EQ(PosixPathToClassicPath(deep.c_str(), true, classic), noErr);
    char path[513] = {};
    std::strncpy(path, classic.substr(0, 512).c_str(), 512);
    // Keeps the input as cut to 512 characters, to show that a failed call leaves the buffer as it
    // was.
    std::string before = path;
    EXPECT_EQ(PXS_ResolvePath(path, 0, v.server.c_str()), -1);
    EXPECT_EQ(std::string(path), before);
}

TEST(PXS_ResolvePath, ConversionsStayWithinSize)
{
    Volume v;
    char path[16] = "Images:\x8E";
    EXPECT_EQ(MacRoman2Utf8Path(path, sizeof path), 0);
    EXPECT_STREQ(path, "Images:\xC3\xA9");
    // The Mac Roman text fills all 9 bytes, 8 characters and the null. In UTF-8 the é takes two
    // bytes, so 10 would be needed: the conversion must fail and leave the text alone.
    char small[9] = "Images:\x8E";
    EXPECT_NE(MacRoman2Utf8Path(small, sizeof small), 0);
    EXPECT_STREQ(small, "Images:\x8E");

    char p[513] = {};
    std::snprintf(p, sizeof p, "%s/sub/\xC3\xA9t\xC3\xA9.tif", v.images.c_str());
    // The mounted folder's path becomes the volume name and é becomes 8E; converting back must
    // give the same POSIX path again.
    ASSERT_EQ(Posix2HfsPah(p, sizeof p, false), 0);
    EXPECT_STREQ(p, "Images:sub:\x8Et\x8E.tif");
    ASSERT_EQ(Hfs2PosixPah(p, sizeof p, false), 0);
    EXPECT_EQ(std::string(p), v.images + "/sub/\xC3\xA9t\xC3\xA9.tif");
    char tiny[8];
    std::strcpy(tiny, "/a/b");
    // The size passed, 3, is smaller than the text already in the buffer, so the call must refuse
    // without writing.
    EXPECT_NE(Posix2HfsPah(tiny, 3, false), 0);
    EXPECT_STREQ(tiny, "/a/b");
}

TEST(PXS_IsRelPath, ByStyle)
{
    struct Case {
        const char* path;
        int style;
        bool relative;
    };
    // In style 1 only a drive or a double backslash makes a path absolute, so "\x\y" is relative.
    // In style 0 a leading colon is needed, so a bare "name" is not relative. The empty path is
    // relative in style 2 but not in style 0, and an unknown style gives false.
    const Case cases[] = {
        {"ab", 1, true},    {"C:\\x", 1, false}, {"\\\\srv\\x", 1, false}, {"\\x\\y", 1, true},
        {"..\\x", 1, true}, {"/x", 2, false},    {"x/y", 2, true},         {"", 2, true},
        {":a:b", 0, true},  {"a:b", 0, false},   {"", 0, false},           {"name", 0, false},
        {"x", 5, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PXS_IsRelPath(c.path, c.style), c.relative) << c.path << " " << c.style;
}

TEST(PXS_PathInitConvPath, LoadsQuotedPairs)
{
    TempDir dir;
    // A backslash before a closing quote is plain text, not an escape. The blank line and the ##
    // line are skipped, text outside the quotes is ignored, and a pair of empty strings still
    // counts. The line with a single quoted string ends the reading, so the pair after it is not
    // loaded and the count is 3.
    std::string p = dir.Write("convpath.txt",
                              "\"\\\\SRV\\Share\\\" \"Images:\"\n"
                              "\n"
                              "## a comment\n"
                              "before \"/srv\" middle \"Vol:\" after\n"
                              "\"\" \"\"\n"
                              "\"only one\"\n"
                              "\"never\" \"read\"\n");
    // An entry left from before must be gone after loading: the new pairs replace the list and are
    // not appended.
    SConvPathList = {{"old", "old"}};
    PXS_FileStream s;
    s.Open(p.c_str(), "rb");
    EXPECT_EQ(PXS_PathInitConvPath(&s), 3);
    ASSERT_EQ(SConvPathList.size(), 3u);
    EXPECT_EQ(SConvPathList[0].first, "\\\\SRV\\Share\\");
    EXPECT_EQ(SConvPathList[0].second, "Images:");
    EXPECT_EQ(SConvPathList[1].first, "/srv");
    EXPECT_EQ(SConvPathList[1].second, "Vol:");
    EXPECT_EQ(SConvPathList[2].first, "");
    SConvPathList.clear();
}

TEST(PXS_PathInitConvPath, EndsAtALineOfNulBytes)
{
    TempDir dir;
    // The line of 5000 null bytes is not skipped like a blank one: reading stops there, so "/b" is
    // not loaded and the count stays 1.
    std::string p = dir.Write("convpath.txt", "\"/a\" \"A:\"\n" + std::string(5000, '\0') + "\n\"/b\" \"B:\"\n");
    PXS_FileStream s;
    s.Open(p.c_str(), "rb");
    EXPECT_EQ(PXS_PathInitConvPath(&s), 1);
    ASSERT_EQ(SConvPathList.size(), 1u);
    EXPECT_EQ(SConvPathList[0].first, "/a");
    SConvPathList.clear();
}
