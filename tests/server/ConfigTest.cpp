/*
 * Checks the readers of the server's text configuration: file options, colour correction options,
 * the job profile that holds both, and the curparam data with its module and profile lists. The
 * peer builders produce the bytes for a chosen version, ReadFrom passes them through a real file
 * and stream, and the getters show what the record kept. Other inputs are cut short or written by
 * hand, to pin down where a reader stops, what it returns then and which values stay.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/UException.h"
#include "server/PXS_CurparamData.h"
#include "server/PXS_JobProfileOptions.h"
#include "tests/peer/PeerConfig.h"
#include "tests/server/TempDir.h"

namespace {

// Returns what Read returns, and lets an exception from it through. The file is gone when this
// returns, so the getters called later work from the record alone. The stream is declared after
// the folder and is therefore destroyed before it.
template <class T>
int ReadFrom(const std::string& bytes, T& record)
{
    TempDir dir;
    std::string p = dir.Write("c.txt", bytes);
    PXS_FileStream s;
    s.Open(p.c_str(), "rb");
    return record.Read(&s);
}

// "untouched" comes back when the getter writes nothing for this kind, which is different from an
// empty module name.
std::string Cco(const PXS_ColorCorrectionOptions& c, int kind)
{
    char out[257] = "untouched";
    c.GetCorrectionModule(kind, out);
    return out;
}

}  // namespace

// Six versions, six formats and two values of xrifN make 72 files. The formats are f, 0, f, so a
// getter that took its neighbour's value shows up whenever f is not 0. The line after the profile
// must not disturb the result.
TEST(PXS_JobProfileOptions, ProfileFileReadsBackForEveryVersionAndFormat)
{
    for (int v = 256; v <= 261; ++v) {
        for (int f : {0, 1, 3, 4, 5, 8}) {
            for (int xrifN : {1, 2}) {
                peer::FileoptSpec file{v, {f, 0, f}, xrifN};
                peer::CcooptSpec cco{v, {1, 4, 6}, {"RGB#1", "Gray#2", "t3", "t4"}};
                PXS_JobProfileOptions p;
                std::string bytes = peer::Profile(file, cco) + "trailing\n";
                ASSERT_EQ(ReadFrom(bytes, p), 0) << v << " " << f;
                const auto* fo = p.GetFileOptions();
                const auto* co = p.GetColorCorrectionOptions();
                EXPECT_EQ(fo->GetOutputFormat(10), f) << v << " " << f;
                EXPECT_EQ(fo->GetOutputFormat(1), 0);
                EXPECT_EQ(fo->GetOutputFormat(2), f);
                EXPECT_EQ(co->GetProcessCode(0), 1) << v << " " << f;
                EXPECT_EQ(co->GetProcessCode(1), 4);
                EXPECT_EQ(co->GetProcessCode(2), 6);
                // The modules are not stored in the order of the kinds: kind 1 takes the first
                // name and kind 0 the second.
                EXPECT_EQ(Cco(*co, 1), "RGB#1");
                EXPECT_EQ(Cco(*co, 0), "Gray#2") << v << " " << f;
            }
        }
    }
}

// The result and the values are checked apart, because a failed read keeps what it had already
// taken. In "cut inside ccoopt" the result is -1, yet process code 0 is already 2.
TEST(PXS_JobProfileOptions, ShortOrWrongSections)
{
    struct Case {
        const char* name;
        std::string bytes;
        int result;
        int process0;
        std::string rgb;
    };
    peer::CcooptSpec cco{260, {2, 3, 5}, {"R", "G", "x", "y"}};
    std::string full = peer::Profile({}, cco);
    std::string twoNumbers = peer::Ccoopt(cco);
    // One code is missing from the line of three. The expected result is still 0 and the first
    // code is kept, but the module names after it are not read.
    twoNumbers.replace(twoNumbers.find("2 3 5"), 5, "2 3");
    const Case cases[] = {
        {"full", full, 0, 2, "R"},
        {"header with a space", "???? \n" + full, 0, 0, ""},
        {"header with cr only", "????\r\r", -1, 0, ""},
        {"empty file", "", -1, 0, ""},
        {"fileopt only", peer::Fileopt({}), -1, 0, ""},
        {"cut inside ccoopt", full.substr(0, full.rfind("R\n")), -1, 2, ""},
        {"two process codes", peer::Fileopt({}) + twoNumbers, 0, 2, ""},
        {"only comments", "##a\n##b\n", -1, 0, ""},
    };
    for (const auto& c : cases) {
        PXS_JobProfileOptions p;
        EXPECT_EQ(ReadFrom(c.bytes, p), c.result) << c.name;
        EXPECT_EQ(p.GetColorCorrectionOptions()->GetProcessCode(0), c.process0) << c.name;
        EXPECT_EQ(Cco(*p.GetColorCorrectionOptions(), 1), c.rgb) << c.name;
    }
}

TEST(PXS_ColorCorrectionOptions, VersionsBranchOnExtraLines)
{
    for (int v : {256, 257, 258, 259, 260}) {
        peer::CcooptSpec spec{v, {0, 1, 2}, {"a", "b", "c", "d"}};
        PXS_ColorCorrectionOptions c;
        // A second section right after shows whether the first ended where it should.
        std::string bytes = peer::Ccoopt(spec) + "????\n";
        ASSERT_EQ(ReadFrom(bytes, c), 0) << v;
        EXPECT_EQ(c.GetDataVersionNumber(), v);
        PXS_ColorCorrectionOptions next;
        TempDir dir;
        // `c` reads again from the start of this file and `next` goes on where it stopped. Code 1
        // is 1 in the first section and 7 in the second, so a 7 shows that exactly one section was
        // consumed for this version.
        std::string p = dir.Write("c.txt", peer::Ccoopt(spec) + peer::Ccoopt({v, {7, 7, 7}, {}}));
        PXS_FileStream s;
        s.Open(p.c_str(), "rb");
        ASSERT_EQ(c.Read(&s), 0);
        ASSERT_EQ(next.Read(&s), 0) << v;
        EXPECT_EQ(next.GetProcessCode(1), 7) << v;
    }
}

// The same code means different things by kind: code 2 gives space 0 for kind 0 but space 1 for
// kinds 1 and 2. Codes not in a kind's list, such as -1 for kind 2, give 0.
TEST(PXS_ColorCorrectionOptions, OutputColorSpaceTable)
{
    struct Row {
        int kind;
        int code;
        int space;
    };
    const Row rows[] = {
        {0, 0, 10}, {0, 1, 10}, {0, 4, 2},  {0, 5, 2}, {0, 2, 0}, {0, 3, 0},  {1, 0, 1},
        {1, 2, 1},  {1, 1, 10}, {1, 3, 10}, {1, 4, 2}, {1, 7, 2}, {1, 8, 0},  {2, 0, 2},
        {2, 5, 2},  {2, 6, 2},  {2, 1, 10}, {2, 2, 1}, {2, 3, 0}, {2, -1, 0},
    };
    for (const auto& r : rows) {
        peer::CcooptSpec spec;
        // The other two kinds get a code that no row uses, so the row's code stands in its own
        // place only.
        spec.process = {-9, -9, -9};
        spec.process[static_cast<size_t>(r.kind)] = r.code;
        PXS_ColorCorrectionOptions c;
        ASSERT_EQ(ReadFrom(peer::Ccoopt(spec), c), 0);
        EXPECT_EQ(c.GetOutputColorSpace(r.kind), r.space) << r.kind << " " << r.code;
    }
    // Kinds run from 0 to 2, and 3 gives 0 from both number getters. Kind 2 has a process code but
    // no module, so its buffer is left as it was.
    PXS_ColorCorrectionOptions c;
    EXPECT_EQ(c.GetOutputColorSpace(3), 0);
    EXPECT_EQ(c.GetProcessCode(3), 0);
    EXPECT_EQ(Cco(c, 2), "untouched");
}

TEST(PXS_FileOptions, OutputFormatByColourSpace)
{
    PXS_FileOptions f;
    ASSERT_EQ(ReadFrom(peer::Fileopt({258, {5, 4, 1}, 1}), f), 0);
    // The three formats 5, 4, 1 belong to spaces 10, 1 and 2 in that order. The other spaces give
    // -1 and not 0, since 0 is itself a format that can be stored.
    const std::pair<int, int> rows[] = {{10, 5}, {1, 4}, {2, 1}, {8, -1}, {0, -1}, {3, -1}};
    for (auto [space, format] : rows)
        EXPECT_EQ(f.GetOutputFormat(space), format) << space;
    PXS_FileOptions copy;
    copy = f;
    EXPECT_EQ(copy.GetOutputFormat(1), 4);
}

TEST(PXS_FileOptions, FailureInFormatLinesEndsOnlyThatFormat)
{
    // An EPS block cut inside its 16 optional lines: the read goes on with
    // the next lines as that block's last two, then the next formats.
    std::string bytes = "????\n1\n258\nx\n1\n0\n0\nx\n";
    bytes += "a\na\na\n";
    for (int i = 0; i < 6 + 2 + 9 + 16 + 2 + 1; ++i)
        bytes += "e\n";
    bytes += "a\na\na\nt\nt\nt\n";
    bytes += "a\na\na\nt\nt\nt\n";
    PXS_FileOptions f;
    EXPECT_EQ(ReadFrom(bytes, f), 0);
    EXPECT_EQ(f.GetOutputFormat(10), 1);
    PXS_FileOptions cut;
    // Here the file ends inside the first block, with no lines left to go on with, so the read
    // fails. The format was read before its block and is kept.
    EXPECT_EQ(ReadFrom("????\n1\n258\nx\n1\n0\n0\nx\na\na\na\ne\n", cut), -1);
    EXPECT_EQ(cut.GetOutputFormat(10), 1);
}

namespace {

struct CurparamResult {
    int result;
    std::vector<std::string> profiles, rgb, gray;
};

// The lists are copied out whatever Read returned, so a test can look at what a failed read left.
// The module buffers start as "x", so a getter that writes nothing shows up as "x" and not as an
// empty prefix.
CurparamResult ReadCurparam(const std::string& bytes)
{
    PXS_CurparamData d;
    CurparamResult r{ReadFrom(bytes, d), {}, {}, {}};
    for (int i = 0; i < d.GetNumJobProfiles(); ++i) {
        char out[32] = "";
        d.GetJobProfileName(i, out);
        r.profiles.emplace_back(out);
    }
    for (int i = 0; i < d.GetNumModulesRGB(); ++i) {
        char out[32] = "x";
        d.GetModuleRGBPrefix(i, out);
        r.rgb.emplace_back(out);
    }
    for (int i = 0; i < d.GetNumModulesGray(); ++i) {
        char out[32] = "x";
        d.GetModuleGrayPrefix(i, out);
        r.gray.emplace_back(out);
    }
    return r;
}

}  // namespace

// A prefix is the part of a module name before the #: "Warm#x12" gives "Warm", while "Plain" has
// none and stays whole. Twelve files cover each style with each version.
TEST(PXS_CurparamData, ReadsListsForEachVersionAndStyle)
{
    for (int style : {0, 1, 2}) {
        for (int v : {256, 257, 258, 259}) {
            peer::CurparamSpec s;
            s.style = style;
            s.version = v;
            s.rgbModules = {"Warm#x12", "Plain"};
            s.grayModules = {"G1#a"};
            s.profiles = {"News", "Glossy", "Matt"};
            CurparamResult r = ReadCurparam(peer::Curparam(s));
            EXPECT_EQ(r.result, 0) << style << " " << v;
            EXPECT_EQ(r.rgb, (std::vector<std::string>{"Warm", "Plain"})) << style << " " << v;
            EXPECT_EQ(r.gray, (std::vector<std::string>{"G1"}));
            // The profile list exists from version 258 on; for 256 and 257 the read still
            // succeeds, with no profiles.
            EXPECT_EQ(r.profiles, v >= 258 ? s.profiles : std::vector<std::string>{}) << style << " " << v;
        }
    }
}

TEST(PXS_CurparamData, EntriesAndBadInput)
{
    peer::CurparamSpec s;
    s.profiles = {"A", "B"};
    // Entries of three versions stand in one file. The profiles come after them, so they are right
    // only if each entry was read to its proper end.
    s.entryVersions = {257, 258, 259};
    EXPECT_EQ(ReadCurparam(peer::Curparam(s)).profiles, s.profiles);
    s.entryX = 0;
    EXPECT_EQ(ReadCurparam(peer::Curparam(s)).profiles, s.profiles);

    // An entry not starting with "????" ends the entries, and a failing
    // entry ends them too; the profiles follow either way from version 258.
    const std::string lists = "????\n2\n258\nx\n0\n0\n0\n0\n0\n0\n";
    const std::string profiles = "unused\n2\n/p/A\n/p/B\n";
    EXPECT_EQ(ReadCurparam(lists + "1\n!!!!\n" + profiles).profiles, (std::vector<std::string>{"A", "B"}));
    // This entry has the right header and fails at "bad". The failure stays inside the entries:
    // the result is 0 and both profiles are found.
    CurparamResult failing = ReadCurparam(lists + "1\n????\nx\nbad\n" + profiles);
    EXPECT_EQ(failing.result, 0);
    EXPECT_EQ(failing.profiles, (std::vector<std::string>{"A", "B"}));
    // The same failing entry in version 256, where no profile list follows, makes the whole read
    // fail.
    std::string v256 = "????\n2\n256\nx\n0\n0\n0\n1\n????\nx\nbad\n";
    EXPECT_EQ(ReadCurparam(v256).result, -1);

    s.version = 256;
    s.entryVersions = {258};
    std::string cut = peer::Curparam(s);
    // With version 256 the entries are the last thing in the file, so the bytes dropped here come
    // off the entry.
    cut.resize(cut.size() - 20);
    EXPECT_EQ(ReadCurparam(cut).result, -1);

    // Counts that no allocation may follow.
    for (const char* count : {"-1", "2147483647", "5000"}) {
        std::string huge = "????\n2\n258\nx\n" + std::string(count) + "\n";
        // These counts throw, where a short file returns -1. 5000 is refused just like the
        // negative and the huge one, so the limit lies below it.
        EXPECT_THROW(ReadCurparam(huge), IMG_Exception) << count;
    }
    EXPECT_EQ(ReadCurparam("????x\n2\n").result, 0);
    EXPECT_EQ(ReadCurparam("????x\n2\n").rgb.size(), 0u);
}

TEST(PXS_CurparamData, BadIndexAndAssignment)
{
    peer::CurparamSpec s;
    s.grayModules = {"G1", "G2", "G3"};
    s.profiles = {"P"};
    TempDir dir;
    std::string p = dir.Write("c.txt", peer::Curparam(s));
    PXS_FileStream st;
    st.Open(p.c_str(), "rb");
    PXS_CurparamData d;
    ASSERT_EQ(d.Read(&st), 0);
    char out[32] = "keep";
    // With one profile, 1 is the first index past the end. A bad profile index leaves the buffer
    // alone, but a bad module index, as with 5 below, writes an empty string.
    d.GetJobProfileName(1, out);
    EXPECT_STREQ(out, "keep");
    d.GetJobProfileName(-1, out);
    EXPECT_STREQ(out, "keep");
    d.GetModuleGrayPrefix(5, out);
    EXPECT_STREQ(out, "");
    PXS_CurparamData copy;
    // The target holds four RGB modules before the assignment and the source none; the 0 checked
    // below shows that the old list is dropped.
    copy.AllocateModuleRGB(4);
    copy = d;
    // Assigning the record to itself must change nothing. An operator that freed its lists before
    // copying would lose the three gray modules here.
    PXS_CurparamData& same = copy;
    copy = same;
    EXPECT_EQ(copy.GetNumModulesRGB(), 0);
    EXPECT_EQ(copy.GetNumModulesGray(), 3);
    copy.GetModuleGrayPrefix(2, out);
    EXPECT_STREQ(out, "G3");
    // The source has a profile list, which needs version 258 or later, yet the copy reports 256;
    // its number does not tell which version was read.
    EXPECT_EQ(copy.GetDataVersionNumber(), 256);
    copy.FreeJobProfiles();
    EXPECT_EQ(copy.GetNumJobProfiles(), 0);
}
