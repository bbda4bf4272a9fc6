#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "platform/os/Machine.h"
#include "tests/platform/TempTree.h"

// Machines whose names differ only in punctuation, or in where the name ends
// and the identity begins, get tokens of their own; a token is one word of
// a file name.
TEST(Machine, TokensTellMachinesApart)
{
    const MachineIdentity machines[] = {
        {"studio-a", "0123"}, {"studio_a", "0123"}, {"studio.a", "0123"}, {"studio a", "0123"}, {"studio-a", "0124"},
        {"studio-a", ""},     {"", "0123"},         {"a+b", ""},          {"a", "b"},           {"a%2Bb", ""},
    };
    std::set<std::string> tokens;
    for (const MachineIdentity& m : machines) {
        const std::string token = MachineToken(m);
        EXPECT_TRUE(tokens.insert(token).second) << token;
        EXPECT_EQ(token.find_first_of("/ -\n\t"), std::string::npos) << token;
    }
    const MachineIdentity standIn{"studio-a", "0123"};
    SetThisMachine(&standIn);
    EXPECT_TRUE(IsThisMachine(MachineToken(standIn)));
    EXPECT_FALSE(IsThisMachine(MachineToken({"studio_a", "0123"})));
    SetThisMachine(nullptr);
    EXPECT_FALSE(IsThisMachine(MachineToken(standIn)));
}

// The clock of a folder's volume is read from a file made there, which does
// not stay; a folder where nothing can be made gives none.
TEST(Machine, FolderClock)
{
    TempTree tree;
    time_t now = 0;
    const time_t before = time(nullptr);
    ASSERT_TRUE(FolderClock(tree.Root(), "probe", "content", now));
    EXPECT_GE(now, before - 1);
    EXPECT_LE(now, time(nullptr) + 1);
    EXPECT_TRUE(std::filesystem::is_empty(tree.Root()));
    EXPECT_FALSE(FolderClock(tree.Root() + "/missing", "probe", "", now));
}
