/*
 * Drives the shared message log through clearing, overflow, over-long lines and null text. The log
 * outlives a test, so both tests clear it at the start and at the end.
 */
#include "jobs/LogMessages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(Log, KeepsTheLatestTwoHundredLines)
{
    ClearLog();
    ClearLog();
    EXPECT_EQ(GetNumLogLines(), 0);
    for (int i = 1; i <= 205; ++i)
        ASSERT_NE(SNIPLOG("line %d", i), nullptr);
    ASSERT_EQ(GetNumLogLines(), 200);
    EXPECT_STREQ(GetLogLine(0), "line 6");
    EXPECT_STREQ(GetLogLine(199), "line 205");
    std::set<std::string> distinct;
    for (int i = 0; i < 200; ++i)
        distinct.insert(GetLogLine(i));
    EXPECT_EQ(distinct.size(), 200u);
    EXPECT_EQ(GetLogLine(200), nullptr);
    EXPECT_EQ(GetLogLine(-1), nullptr);

    ClearLog();
    EXPECT_EQ(GetNumLogLines(), 0);
    AddLogMessage("again");
    EXPECT_EQ(GetNumLogLines(), 1);
    ClearLog();
}

TEST(Log, CutsFormattedLinesAndRefusesNull)
{
    ClearLog();
    std::string big(3000, 'x');
    const char* line = SNIPLOG("%s", big.c_str());
    ASSERT_NE(line, nullptr);
    // A formatted line keeps at most 2047 characters, here out of 3000.
    EXPECT_EQ(std::string(line), std::string(2047, 'x'));

    EXPECT_EQ(AddLogMessage(nullptr), nullptr);
    EXPECT_EQ(GetNumLogLines(), 1);

    // A copy is kept, not the caller's text.
    char text[] = "mine";
    const char* copy = AddLogMessage(text);
    text[0] = 'M';
    EXPECT_STREQ(copy, "mine");
    ClearLog();
}
