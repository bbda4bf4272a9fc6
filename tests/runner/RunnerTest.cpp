// The runner program as a user starts it: its usage, its job folders and
// what it prints.

#include "tests/platform/TempTree.h"
#include "tests/server/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// posix_spawn takes the environment as an argument; handing it this one gives the runner the
// test's own variables.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// exit stays -1 when the program could not be started or was ended by a signal. A real exit status
// lies in 0 to 255, so the two cannot be confused.
struct Result {
    int exit = -1;
    std::string out, err;
};

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class RunnerTest : public ::testing::Test {
protected:
    TempTree tree;

    // Sends the runner's stdout and stderr to two files in the tree, waits for its end and reads
    // both back. With files the child cannot stall on a full pipe while the parent sits in
    // waitpid. They are truncated at each start, so a second Run in one test sees just its own
    // output.
    Result Run(const std::vector<std::string>& args)
    {
        std::string out = tree.Path("stdout"), err = tree.Path("stderr");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> all{CX_RUNNER_FILE};
        all.insert(all.end(), args.begin(), args.end());
        // These pointers lead into the strings of `all`, so `all` must be complete before they are
        // taken and must outlive the spawn.
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        Result r;
        pid_t pid = 0;
        int status = 0;
        // The order of the conditions matters: the wait needs a pid from a spawn that worked, and
        // status means something only once that child was waited for.
        if (posix_spawn(&pid, CX_RUNNER_FILE, &actions, nullptr, argv.data(), environ) == 0 &&
            waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            r.exit = WEXITSTATUS(status);
        posix_spawn_file_actions_destroy(&actions);
        r.out = ReadAll(out);
        r.err = ReadAll(err);
        return r;
    }
};

// Help ends with 0 and usage errors with 2, and the options text comes with both. Two cases put a
// usable folder name in front of the mistake; neither folder may exist afterwards, so the whole
// command line has to be checked before work starts.
TEST_F(RunnerTest, UsageErrorsStartNoJob)
{
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* said;
    } cases[] = {
        {{"--help"}, 0, "usage: corven_runner [--keep] [FOLDER]"},
        {{"--keep", "-h"}, 0, "usage: corven_runner [--keep] [FOLDER]"},
        {{"--help-me"}, 2, "unknown option --help-me"},
        {{tree.Path("a"), "--kept"}, 2, "unknown option --kept"},
        {{tree.Path("a"), tree.Path("b")}, 2, "one job folder at most"},
        {{""}, 2, "an empty folder name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        Result r = Run(c.args);
        EXPECT_EQ(r.exit, c.exit);
        // Help that was asked for belongs on stdout, the text after a mistake on stderr.
        const std::string& text = c.exit == 0 ? r.out : r.err;
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
        EXPECT_NE(text.find("--keep      keep the temporary job folder"), std::string::npos) << text;
        EXPECT_EQ(r.out.find("job folder /"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(tree.Path("a")));
        EXPECT_FALSE(fs::exists(tree.Path("b")));
    }
}

TEST_F(RunnerTest, TemporaryFolderIsRemovedAndSaysSo)
{
    Result r = Run({});
    ASSERT_EQ(r.exit, 0) << r.out << r.err;
    // The newline in the pattern ties the match to the start of a line; the line itself therefore
    // begins at at + 1.
    size_t at = r.out.find("\njob folder /tmp/corven-job-");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::string line = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
    std::string suffix = " removed (--keep keeps it)";
    // Without this check a shorter line would make the unsigned subtractions below wrap around.
    ASSERT_GT(line.size(), suffix.size());
    EXPECT_EQ(line.substr(line.size() - suffix.size()), suffix);
    // 11 is the length of "job folder ", so cutting that and the suffix leaves the bare path.
    EXPECT_FALSE(fs::exists(line.substr(11, line.size() - 11 - suffix.size())));
}

// A run shows each step's palette: column heads, a row per picture with its
// status by name, the log and the buttons; the alert with the button
// answered; the request names explained once. A second run in the same
// folder starts again from scratch.
TEST_F(RunnerTest, RunsTwiceInOneFolder)
{
    // A name outside ASCII, so the path must come through the argument and the printed lines byte
    // for byte.
    std::string job = tree.Path("jobé");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        Result r = Run({job});
        ASSERT_EQ(r.exit, 0) << r.out << r.err;
        const std::string& o = r.out;
        EXPECT_EQ(Count(o, "    Status                  Page  Output Name  Processing\n"), 4u) << o;
        EXPECT_NE(o.find("    (no pictures in the job)\n"), std::string::npos);
        for (const char* row : {"    ready                   1     harbour      RGB-RGB: color correction\n",
                                "    processing              1     lighthouse   Gray-Gray: tone correction\n",
                                "    done                    1     gulls        CMYK-CMYK: separation\n"})
            EXPECT_NE(o.find(row), std::string::npos) << row;
        EXPECT_EQ(Count(o, "    log: (empty)\n"), 4u);
        EXPECT_NE(o.find("    buttons: [x] Show Log enabled, [clear log] enabled, [send] enabled, [remove] enabled"),
                  std::string::npos);
        // Both lines are matched as one string, so the alert has to follow its menu line directly.
        // The three escaped bytes are the UTF-8 form of the ellipsis in the menu title.
        EXPECT_NE(o.find("> menu \"Add Document Pictures to Job\xE2\x80\xA6\": handled\n"
                         "  caution alert: Add which pictures of this document to the job?"),
                  std::string::npos);
        EXPECT_NE(o.find("    buttons \"All Pictures\", \"New Pictures Only\", \"Cancel\"; answered \"All Pictures\""),
                  std::string::npos);
        EXPECT_EQ(Count(o, "a request's name is the day"), 1u);
        // Only the second pass finds an earlier run to clear.
        EXPECT_EQ(Count(o, "the earlier run in " + job + " was removed\n"), run == 1 ? 0u : 1u);
        EXPECT_NE(o.find("every picture was processed and placed again"), std::string::npos);
        EXPECT_NE(o.find("\njob folder kept: " + job + "\n"), std::string::npos);
        EXPECT_TRUE(fs::is_regular_file(job + "/images/out/harbour"));
    }
}

// Nothing the runner did not make is removed: a foreign folder, and an
// earlier run's folder with a file added, are refused as they are.
TEST_F(RunnerTest, RefusesFolderWithOtherFiles)
{
    tree.File("mine/notes.txt", "keep me");
    Result r = Run({tree.Path("mine")});
    EXPECT_EQ(r.exit, 2);
    EXPECT_NE(r.err.find(tree.Path("mine") + " holds files the runner did not make (notes.txt); nothing was removed"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadAll(tree.Path("mine/notes.txt")), "keep me");
    EXPECT_FALSE(fs::exists(tree.Path("mine/images")));

    // This folder is the runner's own, and RunsTwiceInOneFolder shows that such a folder is
    // normally cleared. One added file is enough to stop that, and harbour.tif still being there
    // shows that the refusal comes before the first removal.
    ASSERT_EQ(Run({tree.Path("job")}).exit, 0);
    tree.File("job/images/out/mine.tif", "keep me too");
    r = Run({tree.Path("job")});
    EXPECT_EQ(r.exit, 2);
    EXPECT_NE(r.err.find("(images/out/mine.tif)"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(tree.Path("job/images/out/mine.tif")), "keep me too");
    EXPECT_TRUE(fs::exists(tree.Path("job/images/harbour.tif")));

    // Opening a pipe for reading waits for a writer, so a runner that simply opened its marker
    // would hang here. It has to report the pipe as a foreign file and leave it in place.
    tree.Dir("fifo");
    ASSERT_EQ(mkfifo(tree.Path("fifo/.corven-runner").c_str(), 0644), 0);
    r = Run({tree.Path("fifo")});
    EXPECT_EQ(r.exit, 2);
    EXPECT_NE(r.err.find("(.corven-runner)"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_fifo(tree.Path("fifo/.corven-runner")));

    tree.File("file", "");
    r = Run({tree.Path("file")});
    EXPECT_EQ(r.exit, 2);
    EXPECT_NE(r.err.find(" is not a folder"), std::string::npos) << r.err;
}

// A run stopped midway has not listed its files yet: its marker names the
// runner's folders whole, and the next run clears them all the same.
TEST_F(RunnerTest, StartsAgainAfterRunStoppedMidway)
{
    // The marker lists three folders and no single file, so the two files put below them count as
    // the runner's although nothing names them.
    tree.File("job/.corven-runner", "corven_runner job folder\nhome/\nimages/\nserver/\n");
    tree.File("job/images/harbour.tif", "half written");
    tree.File("job/server/Data/tmp/18000000.1", "PROCESS");
    Result r = Run({tree.Path("job")});
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("the earlier run in " + tree.Path("job") + " was removed"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(tree.Path("job/server/Data/tmp/18000000.1")));
    // The new run may well make this file again, so the check is on the content and not on whether
    // the file exists.
    EXPECT_NE(ReadAll(tree.Path("job/images/harbour.tif")), "half written");
}

}  // namespace
