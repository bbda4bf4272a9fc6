/*
 * Tests the folder walk, which hands the path of each file to a callback, and two functions that
 * take a path out of PostScript text. For the walk, the fixture builds a small tree with aliases
 * and Walk returns what the Record callback collected. The text functions run through tables of
 * input, buffer length and expected result.
 */
#include "foundation/UFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/platform/TempTree.h"

namespace {

struct Visits {
    std::vector<std::string> paths;
    size_t stopAt = 0;  // stop after this many calls; 0 never
};

// Reaches its Visits through the walk's untyped user data. True ends the walk, after the path has
// been stored: with stopAt 3, three paths are kept.
bool Record(char* path, void* userData)
{
    auto* v = static_cast<Visits*>(userData);
    v->paths.emplace_back(path);
    return v->stopAt != 0 && v->paths.size() >= v->stopAt;
}

class FolderWalk : public ::testing::Test {
protected:
    // The folder elsewhere lies outside top, so e.cvp would turn up only if folderAlias were
    // followed, and loop leads back to top itself. z-fileAlias points to a file and is visited
    // like one.
    void SetUp() override
    {
        tree.File("top/a.cvp");
        tree.File("top/b.cvp");
        tree.File("top/sub/c.cvp");
        tree.File("top/sub/deeper/d.cvp");
        tree.File("elsewhere/e.cvp");
        tree.Link(tree.Path("elsewhere"), "top/sub/folderAlias");
        tree.Link(tree.Path("top"), "top/sub/deeper/loop");
        tree.Link("a.cvp", "top/z-fileAlias");
    }
    std::vector<std::string> Walk(short depth, int expect, size_t stopAt = 0)
    {
        Visits v;
        v.stopAt = stopAt;
        EXPECT_EQ(IMG_IterateFolder(tree.Path("top").c_str(), depth, Record, &v), expect);
        // The + 1 also cuts off the slash behind the starting folder.
        for (auto& p : v.paths)
            p = p.substr(tree.Path("top").size() + 1);
        return v.paths;
    }
    TempTree tree;
};

TEST_F(FolderWalk, Depths)
{
    using V = std::vector<std::string>;
    // Depth is the number of folder levels below the start: 0 stays in top, 1 takes in sub, and -1
    // has no limit. Files and folders come in one order by name, so what is in sub stands between
    // b.cvp and z-fileAlias.
    EXPECT_EQ(Walk(0, 0), (V{"a.cvp", "b.cvp", "z-fileAlias"}));
    EXPECT_EQ(Walk(1, 0), (V{"a.cvp", "b.cvp", "sub/c.cvp", "z-fileAlias"}));
    // Aliases of folders are not walked, so a loop through one ends.
    EXPECT_EQ(Walk(-1, 0), (V{"a.cvp", "b.cvp", "sub/c.cvp", "sub/deeper/d.cvp", "z-fileAlias"}));
}

TEST_F(FolderWalk, StopsWhenTheCallbackAsks)
{
    EXPECT_EQ(Walk(-1, 1, 1), std::vector<std::string>{"a.cvp"});
    EXPECT_EQ(Walk(-1, 1, 3), (std::vector<std::string>{"a.cvp", "b.cvp", "sub/c.cvp"}));
}

TEST_F(FolderWalk, CannotStart)
{
    Visits v;
    EXPECT_EQ(IMG_IterateFolder(nullptr, 0, Record, &v), 1);
    EXPECT_EQ(IMG_IterateFolder(tree.Path("top").c_str(), 0, nullptr, &v), 1);
    EXPECT_EQ(IMG_IterateFolder(tree.Path("top/a.cvp").c_str(), 0, Record, &v), 1);
    EXPECT_EQ(IMG_IterateFolder(tree.Path("none").c_str(), 0, Record, &v), 1);
    EXPECT_TRUE(v.paths.empty());
    tree.Dir("empty");
    // An empty folder is walked to its end, so the result is 0 although the callback never ran.
    EXPECT_EQ(IMG_IterateFolder(tree.Path("empty").c_str(), -1, Record, &v), 0);
}

TEST_F(FolderWalk, PathTooLongEndsTheWalk)
{
    // This part alone has 247 characters, and the tree's own path comes in front of it.
    std::string deep = "top/" + std::string(120, 'd') + "/" + std::string(120, 'e') + "/f";
    tree.File(deep);
    Visits v;
    EXPECT_EQ(IMG_IterateFolder(tree.Path("top").c_str(), -1, Record, &v), 1);
}

TEST(PostscriptLiteral, Table)
{
    // len counts the NUL, so 4 leaves room for "abc". An octal escape takes at most three digits:
    // in \0612 they are 061, the character 1, and the 2 is plain text. Without parentheses at both
    // ends the result is empty.
    struct Case {
        const char* literal;
        int len;
        const char* out;
    } cases[] = {
        {"(HD:Pictures:a.tif)", 64, "HD:Pictures:a.tif"},
        {"(HD:a\\(1\\).tif)", 64, "HD:a(1).tif"},
        {"(HD:photo (1).tif)", 64, "HD:photo (1).tif"},  // balanced pairs are text
        {"(HD:a(b.tif)", 64, "HD:ab.tif"},               // unpaired ones are dropped
        {"(a)b)", 64, "ab"},
        {"(\\q)", 64, "q"},
        {"(a\\nb\\rc\\td\\be\\ff\\\\g)", 64, "a\nb\rc\td\be\ff\\g"},
        {"(caf\\216.tif)", 64, "caf\x8E.tif"},  // octal
        {"(\\0612)", 64, "12"},
        {"(long\\\nname)", 64, "longname"},  // a continued line
        {"(abcdef)", 4, "abc"},
        {"(abc\\)", 64, "abc"},
        {"HD:a.tif", 64, ""},
        {"(HD:a.tif", 64, ""},
        {"HD:a.tif)", 64, ""},
        {"(HD:a.tif) ", 64, ""},
        {"()", 64, ""},
        {"(", 64, ""},
    };
    for (auto& c : cases) {
        char out[64];
        // The filling makes a missing NUL visible, since the comparison would run on into the X
        // characters.
        memset(out, 'X', sizeof out);
        int n = ExtractStringFromPostscriptLiteral(c.literal, out, c.len);
        EXPECT_STREQ(out, c.out) << c.literal;
        EXPECT_EQ(n, int(strlen(c.out))) << c.literal;
    }
    char one = 'X';
    // A length of 1 has room for the NUL alone, which must still be written.
    EXPECT_EQ(ExtractStringFromPostscriptLiteral("(abc)", &one, 1), 0);
    EXPECT_EQ(one, 0);
    EXPECT_EQ(ExtractStringFromPostscriptLiteral("(abc)", &one, 0), 0);
}

TEST(FullPathFromString, Table)
{
    // The code names the style of the path found: 0 classic with colons, 1 Windows, 2 POSIX, and
    // -1 with an empty result when the text is none of these or holds a control character. A short
    // buffer cuts the path without an error: length 6 gives "HD:ab".
    struct Case {
        const char* value;
        int len;
        int code;
        const char* out;
    } cases[] = {
        {"(HD:Pictures:a\\(1\\).tif)", 513, 0, "HD:Pictures:a(1).tif"},
        {"HD:Pictures:a.tif", 513, 0, "HD:Pictures:a.tif"},
        {"/Volumes/HD/a.tif", 513, 2, "/Volumes/HD/a.tif"},
        {"(C:\\\\dir\\\\a.tif)", 513, 1, "C:\\dir\\a.tif"},
        {"\\\\server\\share\\a.tif", 513, 1, "\\\\server\\share\\a.tif"},
        {"HD:abcdef", 6, 0, "HD:ab"},
        {"a.tif", 513, -1, ""},
        {"(a.tif)", 513, -1, ""},
        {"(/x/a.tif\\nPATHOUT: /etc/x)", 513, -1, ""},  // line breaks cannot reach a request
        {"(HD:a\\015b)", 513, -1, ""},
        {"(HD:a\\000b.tif)", 513, -1, ""},  // an escaped NUL would cut the path
        {"HD:a\tb", 513, -1, ""},
        {"", 513, -1, ""},
    };
    for (auto& c : cases) {
        char out[513];
        memset(out, 'X', sizeof out);
        EXPECT_EQ(ExtractFullPathFromString(c.value, out, c.len), c.code) << c.value;
        EXPECT_STREQ(out, c.out) << c.value;
    }
    char out[8] = "X";
    // A null value must clear the buffer too, so the old X may not survive.
    EXPECT_EQ(ExtractFullPathFromString(nullptr, out, sizeof out), -1);
    EXPECT_STREQ(out, "");
}

}  // namespace
