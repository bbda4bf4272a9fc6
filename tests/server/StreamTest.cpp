/*
 * Checks a file stream against real files: how it cuts bytes into lines, drops ## comments, treats
 * NUL bytes and refuses what is not a regular file. The table test puts a case's bytes in a
 * temporary file and has ReadLines collect lines until ReadLine returns non-zero. The other tests
 * call Open, ReadLine, isOK and Close in turn to pin down the state a failure leaves. ReadInt is
 * given its text directly and needs no open file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "foundation/UException.h"
#include "server/PXS_Stream.h"
#include "tests/server/TempDir.h"

namespace {

struct LineCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;  // then -1
};

std::vector<std::string> ReadLines(const std::string& path, unsigned long max)
{
    PXS_FileStream s;
    s.Open(path.c_str(), "rb");
    std::vector<std::string> got;
    // The extra byte is for the terminator: with max 256, a full line takes buf[0] to buf[255] and
    // its NUL goes in buf[256].
    std::vector<char> buf(max + 1);
    // The bound keeps a ReadLine that never reports the end from hanging the test; no case expects
    // more than three lines.
    for (int guard = 0; guard < 100; ++guard) {
        if (s.ReadLine(buf.data(), max) != 0) {
            EXPECT_EQ(buf[0], 0);
            break;
        }
        got.emplace_back(buf.data());
    }
    return got;
}

}  // namespace

TEST(PXS_FileStream, ReadLineTable)
{
    const std::string l300(300, 'x');
    // Literals with NUL bytes come with a length, since a string made from the bare literal would
    // stop at the first NUL.
    const std::vector<LineCase> cases = {
        {"lf", "a\nb\n", {"a", "b"}},
        {"crlf", "a\r\nb\r\n", {"a", "b"}},
        {"cr", "a\rb\r", {"a", "b"}},
        {"no final end", "a\nb", {"a", "b"}},
        {"empty lines", "\n\na\n", {"", "", "a"}},
        {"number then comment", "12 ##remark\n34\n", {"12 ", "34"}},
        {"comment-only line", "##remark\n7\n", {"7"}},
        {"comment with crlf and cr", "##a\r\n##b\r5\n", {"5"}},
        {"comment at end", "1\n##tail", {"1"}},
        {"single hash inside", "a#b\n", {"a#b"}},
        {"single hash at end", "a#\nb\n", {"a#", "b"}},
        {"hash before cr", "a#\rb", {"a#", "b"}},
        {"indented comment", "  ##x\n", {"  "}},
        {"300 characters", l300 + "\n", {std::string(256, 'x'), std::string(44, 'x')}},
        {"exactly 256", std::string(256, 'y') + "\nz\n", {std::string(256, 'y'), "z"}},
        {"empty file", "", {}},
        // A line holding a NUL byte ends the input, also past the line limit.
        {"nul line", std::string("a\n\0\0\nb\n", 7), {"a"}},
        {"nul inside", std::string("a\nx\0y\nb\n", 8), {"a"}},
        {"300 nuls", "a\n" + std::string(300, '\0') + "\nb\n", {"a"}},
        {"nul in a comment", std::string("a ##\0\nb\n", 8), {"a ", "b"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string p = dir.Write("f.txt", c.bytes);
        EXPECT_EQ(ReadLines(p, 256), c.lines) << c.name;
    }
}

TEST(PXS_FileStream, OpenFailureThrowsAndCloseIsSafe)
{
    PXS_FileStream s;
    EXPECT_THROW(s.Open("/nonexistent/dir/x", "rb"), IMG_Exception);
    EXPECT_FALSE(s.isOK());
    EXPECT_EQ(s.Close(), 0);
    char buf[8];
    EXPECT_EQ(s.ReadLine(buf, 7), -1);
}

TEST(PXS_FileStream, ReadsOnlyRegularFiles)
{
    TempDir dir;
    std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a fifo to read normally waits for a writer, and /dev/zero never ends, so Open itself
    // has to refuse them.
    for (const std::string& p : {fifo, std::string("/dev/zero"), dir.Path()}) {
        PXS_FileStream s;
        EXPECT_THROW(s.Open(p.c_str(), "rb"), IMG_Exception) << p;
        EXPECT_FALSE(s.isOK());
    }
    PXS_FileStream s;
    std::string p = dir.Write("f.txt", std::string("1\n\0\n2\n", 6));
    s.Open(p.c_str(), "rb");
    char buf[8];
    EXPECT_EQ(s.ReadLine(buf, 7), 0);
    EXPECT_TRUE(s.isOK());
    // The second line is a lone NUL, which ends the input: the stream stops being OK and the line
    // "2" is never delivered.
    EXPECT_EQ(s.ReadLine(buf, 7), -1);
    EXPECT_FALSE(s.isOK());
    EXPECT_EQ(s.ReadLine(buf, 7), -1);
    // Opened again, the file reads from its start.
    s.Open(p.c_str(), "rb");
    EXPECT_EQ(s.ReadLine(buf, 7), 0);
    EXPECT_STREQ(buf, "1");
}

TEST(PXS_Stream, ReadIntFromText)
{
    PXS_FileStream s;
    int v = 5;
    EXPECT_EQ(s.ReadInt("42 rest", v), 0);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(s.ReadInt(" -7", v), 0);
    EXPECT_EQ(v, -7);
    // Set again so that the last check shows the three failed conversions, the out-of-range number
    // among them, left the variable alone.
    v = 5;
    EXPECT_EQ(s.ReadInt("x1", v), -1);
    EXPECT_EQ(s.ReadInt("", v), -1);
    EXPECT_EQ(s.ReadInt("99999999999", v), -1);
    EXPECT_EQ(v, 5);
}
