#include <gtest/gtest.h>

#include <sys/stat.h>
#include <tiffio.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/foundation/CommaLocale.h"
#include "tests/peer/OrderText.h"
#include "tests/peer/PeerServer.h"
#include "tests/server/TempDir.h"

namespace fs = std::filesystem;
using peer::OrderText;
using peer::Server;

namespace {

std::string Header(const std::string& client = "18090534.123")
{
    // The body of a request follows directly on these six lines. The fourth names the client and
    // so decides the folder of the receipt, which is why Receipt below has the same default.
    return "RXQP\n0\n256\n" + client + "\nFri Dec 18 09:05:34 2026\nCorvenda Xpress\n";
}

struct PeerFixture {
    TempDir dir;
    // Members are initialised in the order of their declaration, so dir has to stay ahead of
    // server and images, which take their paths from it.
    Server server{dir / "srv"};
    std::string images = dir / "images";
    PeerFixture()
    {
        server.Install();
        fs::create_directories(images + "/out");
        std::ofstream(images + "/in.tif") << "picture";
        server.MapVolume("Images", images);
    }
    std::string Tmp() const { return server.DataPath() + "/tmp/"; }
    void Drop(const std::string& name, const std::string& bytes, bool locked = false)
    {
        // The lock comes first, so the request is never in tmp without it. Both streams are
        // temporaries that close at the end of their statement, which brings the bytes to disk
        // before the next Step.
        if (locked)
            std::ofstream(Tmp() + name + ".lock");
        std::ofstream(Tmp() + name, std::ios::binary) << bytes;
    }
    std::string Receipt(const std::string& name, const std::string& client = "18090534.123") const
    {
        // The outcome without a receipt is compared with an empty string, so a missing file has to
        // read as empty.
        return ReadAll(server.DataPath() + "/clients/" + client + "/" + name);
    }
    std::string Order(const std::map<std::string, std::string>& change = {}) const
    {
        return Header() + OrderText("Images:in.tif", "Images:out:a", change);
    }
};

}  // namespace

TEST(PeerServer, ChecksOrdersStrictly)
{
    struct Case {
        const char* name;
        std::string body;
        std::string violation;  // a part of the first violation, empty for none
    };
    const std::string good = OrderText("Images:in.tif", "Images:out:a");
    std::string noFinal = good.substr(0, good.size() - 1);
    std::string crlf = good;
    // The carriage return ends up on the line before PATHOUT, so the complaint is about PATHIN.
    crlf.replace(crlf.find("\nPATHOUT"), 1, "\r\n");
    // Several rows sit just past a limit. The line feed inside the output path makes 24 lines of
    // 23, and two paths of 512 characters are 1024 before any keyword is counted, against the 1023
    // allowed.
    const Case cases[] = {
        {"good", good, ""},
        {"injected line", OrderText("Images:in.tif", "Images:out:a\nDEL_SRC_IMAGE: 1"), "lines, not 23"},
        {"real without six digits", OrderText("a:b", "a:c", {{"TOP", "1.5"}}), "bad TOP"},
        {"resolutions differ", OrderText("a:b", "a:c", {{"RESY", "99"}}), "RESX differs"},
        {"angle out of range", OrderText("a:b", "a:c", {{"ANGLE", "135.000000"}}), "ANGLE outside"},
        {"negative scale", OrderText("a:b", "a:c", {{"SCALEX", "-0.500000"}}), "negative scale"},
        {"flag 2", OrderText("a:b", "a:c", {{"FLIPGD", "2"}}), "bad FLIPGD"},
        {"prefix of six", OrderText("a:b", "a:c", {{"PREFIX", "Warmer"}}), "bad PREFIX"},
        {"profile of 32", OrderText("a:b", "a:c", {{"PROFILE", std::string(32, 'p')}}), "bad PROFILE"},
        {"no final line feed", noFinal, "line feed"},
        {"carriage return", crlf, "bad PATHIN"},
        {"too long", OrderText(std::string(512, 'i'), std::string(512, 'o')), "longer than 1023"},
        {"units", OrderText("a:b", "a:c", {{"HUNITS", "cm"}}), "bad HUNITS"},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> fields;
        auto v = Server::CheckProcess(c.body, fields);
        if (c.violation.empty()) {
            EXPECT_TRUE(v.empty()) << c.name << ": " << (v.empty() ? "" : v[0]);
        } else {
            ASSERT_FALSE(v.empty()) << c.name;
            // The expected part may stand in any violation of the list; the first one only serves
            // the failure text.
            bool found = false;
            for (const auto& s : v)
                found = found || s.find(c.violation) != std::string::npos;
            EXPECT_TRUE(found) << c.name << ": " << v[0];
        }
    }
    std::map<std::string, std::string> fields;
    std::string swapped = OrderText("a:b", "a:c");
    // RESQ is as long as RESX, so line count and total length stay right and only the keyword is
    // wrong.
    swapped.replace(swapped.find("RESX"), 4, "RESQ");
    EXPECT_FALSE(Server::CheckProcess(swapped, fields).empty());
}

// The numbers of an order read the same under a locale with a decimal comma.
TEST(PeerServer, OrderNumbersUnderADecimalCommaLocale)
{
    // A reader that follows the locale stops at the point: "-0.500000" would become minus zero,
    // which is not below zero, and the negative scale would pass.
    CommaLocale comma;
    SKIP_WITHOUT_COMMA_LOCALE(comma);
    const std::pair<const char*, const char*> bad[] = {
        {"ANGLE", "90.500000"}, {"ANGLE", "-90.250000"}, {"SCALEX", "-0.500000"}, {"SCALEY", "-0.000001"}};
    for (const auto& [key, value] : bad) {
        std::map<std::string, std::string> fields;
        EXPECT_FALSE(Server::CheckProcess(OrderText("a:b", "a:c", {{key, value}}), fields).empty())
            << key << " " << value;
    }
    std::map<std::string, std::string> fields;
    EXPECT_TRUE(Server::CheckProcess(OrderText("a:b", "a:c", {{"ANGLE", "89.999999"}}), fields).empty());

    PeerFixture f;
    // At 100 dots per inch, 2.5 by 0.75 gives 250 by 75 pixels. Cut at the point, the same numbers
    // would give 200 by 0.
    f.Drop("18090536.123", f.Order({{"WIDTH", "2.500000"}, {"HEIGHT", "0.750000"}}));
    f.server.Step();
    TIFFSetErrorHandler(nullptr);
    TIFF* t = TIFFOpen((f.images + "/out/a").c_str(), "r");
    ASSERT_NE(t, nullptr);
    uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFClose(t);
    EXPECT_EQ(w, 250u);
    EXPECT_EQ(h, 75u);
}

TEST(PeerServer, ChecksHeaders)
{
    struct Case {
        const char* name;
        std::string raw;
        bool ok;
    };
    // The padded day has two spaces, as ctime writes days below ten; that row also shows that a
    // shorter client suffix and an empty body pass. Without the line feed after the time, time and
    // product run into one line.
    const Case cases[] = {
        {"good", Header() + "CONNECT", true},
        {"day padded", "RXQP\n0\n256\n18090534.1\nWed Jun  9 04:26:40 1993\nCorvenda Xpress\n", true},
        {"carriage return", "RXQP\r\n0\n256\n18090534.123\nFri Dec 18 09:05:34 2026\nCorvenda Xpress\n", false},
        {"no second line feed in time", "RXQP\n0\n256\n18090534.123\nFri Dec 18 09:05:34 2026Corvenda Xpress\n", false},
        {"bad client", Header("me") + "CONNECT", false},
        {"short", "RXQP\n0\n", false},
        {"product", "RXQP\n0\n256\n18090534.123\nFri Dec 18 09:05:34 2026\nOther\n", false},
    };
    for (const auto& c : cases) {
        std::string client, body;
        EXPECT_EQ(Server::CheckHeader(c.raw, client, body).empty(), c.ok) << c.name;
    }
}

TEST(PeerServer, IntakeHonoursLocksAndNames)
{
    PeerFixture f;
    f.Drop("18090535.123", Header() + "CONNECT");
    // The lock alone keeps this order out of the first step. The two files after it are passed
    // over for their names, the second because it has seven digits before the point, not eight.
    f.Drop("18090536.123", f.Order(), true);
    f.Drop("notes.txt", "x");
    f.Drop("1809053.123", "x");
    auto taken = f.server.Step();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].kind, "CONNECT");
    EXPECT_TRUE(fs::is_directory(f.server.DataPath() + "/clients/18090534.123"));
    EXPECT_TRUE(f.server.Known("18090534.123"));
    EXPECT_TRUE(fs::exists(f.Tmp() + "18090536.123"));
    EXPECT_TRUE(fs::exists(f.Tmp() + "notes.txt"));
    fs::remove(f.Tmp() + "18090536.123.lock");
    taken = f.server.Step();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].word, "finish");
    EXPECT_FALSE(fs::exists(f.Tmp() + "18090536.123"));
    // The six lines are the mark, the path style, the request's name, the word, the message and
    // the output path as the order gave it.
    EXPECT_EQ(f.Receipt("18090536.123"), "RXQP\n0\n18090536.123\nfinish\nOK\nImages:out:a\n");
    EXPECT_FALSE(fs::exists(f.server.DataPath() + "/clients/18090534.123/18090536.123.lock"));
    EXPECT_TRUE(f.server.Violations().empty());

    // The output is a TIFF of the box at the order's resolution.
    TIFFSetErrorHandler(nullptr);
    TIFF* t = TIFFOpen((f.images + "/out/a").c_str(), "r");
    ASSERT_NE(t, nullptr);
    uint32_t w = 0, h = 0;
    float xres = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres);
    TIFFClose(t);
    EXPECT_EQ(w, 200u);
    EXPECT_EQ(h, 150u);
    EXPECT_EQ(xres, 100.0f);

    // "HELLO" has a good header but no known body, so it is taken, gets the word "error" and adds
    // the one violation counted below.
    f.Drop("18090537.123", Header() + "DECONNECT");
    f.Drop("18090538.123", Header() + "HELLO");
    taken = f.server.Step();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_FALSE(f.server.Known("18090534.123"));
    EXPECT_EQ(taken[1].word, "error");
    EXPECT_EQ(f.server.Violations().size(), 1u);
}

TEST(PeerServer, OutcomesAsScripted)
{
    PeerFixture f;
    std::ofstream(f.images + "/out/exists");
    struct Case {
        const char* name;
        std::map<std::string, std::string> change;
        peer::Outcome outcome;
        std::string receipt;  // expected receipt, "" for none
        bool output;
    };
    peer::Outcome plain;
    peer::Outcome never;
    never.never = true;
    peer::Outcome crlf;
    crlf.lineEnd = "\r\n";
    crlf.word = "warning";
    crlf.message = "Low ink";
    peer::Outcome posix;
    posix.style = 2;
    peer::Outcome raw;
    raw.rawReceipt = "only\nfour\nlines\nhere\n";
    // N stands for the request's name and OUT for the output folder; the loop fills in both.
    // Refused orders leave no output, while an unknown profile is only a warning and the picture
    // is still written. A raw receipt replaces the text alone, so its row expects an output too.
    const Case cases[] = {
        {"finish", {}, plain, "RXQP\n0\nN\nfinish\nOK\nImages:out:a\n", true},
        {"crlf warning", {}, crlf, "RXQP\r\n0\r\nN\r\nwarning\r\nLow ink\r\nImages:out:a\r\n", true},
        {"posix path", {}, posix, "RXQP\n2\nN\nfinish\nOK\nOUT/a\n", true},
        {"never", {}, never, "", false},
        {"raw", {}, raw, "only\nfour\nlines\nhere\n", true},
        {"no process", {{"PROCESSOPT", "-1"}}, plain, "RXQP\n0\nN\nerror\nno process\nImages:out:a\n", false},
        {"missing input",
         {{"PATHIN", "Images:none.tif"}},
         plain,
         "RXQP\n0\nN\nerror\ninput not found\nImages:out:a\n",
         false},
        {"unknown volume",
         {{"PATHIN", "Nowhere:in.tif"}},
         plain,
         "RXQP\n0\nN\nerror\ninput not found\nImages:out:a\n",
         false},
        {"output exists",
         {{"PATHOUT", "Images:out:exists"}, {"OVERWRITE", "0"}},
         plain,
         "RXQP\n0\nN\nerror\noutput exists\nImages:out:exists\n",
         false},
        {"unknown profile",
         {{"PROFILE", "Nope"}},
         plain,
         "RXQP\n0\nN\nwarning\nunknown profile or prefix\nImages:out:a\n",
         true},
        {"empty profile and prefix",
         {{"PROFILE", ""}, {"PREFIX", ""}},
         plain,
         "RXQP\n0\nN\nfinish\nOK\nImages:out:a\n",
         true},
    };
    int n = 40;
    for (const auto& c : cases) {
        std::error_code ec;
        // The rows share one output path, so the file of the row before has to go, or the last
        // check would see that one.
        fs::remove(f.images + "/out/a", ec);
        // The counter supplies the last two of the eight digits a request name needs, so it has to
        // stay between 10 and 99.
        std::string name = "180905" + std::to_string(n++) + ".123";
        f.server.ScriptNext(c.outcome);
        f.Drop(name, f.Order(c.change));
        f.server.Step();
        std::string expected = c.receipt;
        // N is matched only as a whole line, before either kind of line end. The name put in its
        // place is no such line, so each pass uses up one placeholder and the loop ends.
        for (size_t p;
             (p = expected.find("\nN\r")) != std::string::npos || (p = expected.find("\nN\n")) != std::string::npos;)
            expected.replace(p + 1, 1, name);
        for (size_t p; (p = expected.find("OUT")) != std::string::npos;)
            expected.replace(p, 3, f.images + "/out");
        EXPECT_EQ(f.Receipt(name), expected) << c.name;
        EXPECT_EQ(fs::exists(f.images + "/out/a"), c.output) << c.name;
    }
}

TEST(PeerServer, TimingKnobs)
{
    PeerFixture f;
    peer::Outcome later;
    // The step that takes the order is not counted: with 2, the receipt is missing after the first
    // and second step and appears in the third.
    later.afterSteps = 2;
    f.server.ScriptNext(later);
    f.Drop("18090540.123", f.Order());
    f.server.Step();
    std::string path = f.server.DataPath() + "/clients/18090534.123/18090540.123";
    EXPECT_FALSE(fs::exists(path));
    f.server.Step();
    EXPECT_FALSE(fs::exists(path));
    f.server.Step();
    EXPECT_TRUE(fs::exists(path));

    peer::Outcome first;
    // The first step leaves the dated receipt and its lock, the second writes the output.
    first.receiptBeforeOutput = true;
    first.mtime = 1700000000;
    first.holdLock = true;
    f.server.ScriptNext(first);
    f.Drop("18090541.123", f.Order({{"PATHOUT", "Images:out:b"}}));
    f.server.Step();
    path = f.server.DataPath() + "/clients/18090534.123/18090541.123";
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1700000000);
    EXPECT_TRUE(fs::exists(path + ".lock"));
    EXPECT_FALSE(fs::exists(f.images + "/out/b"));
    f.server.Step();
    EXPECT_TRUE(fs::exists(f.images + "/out/b"));

    // OPI low-resolution file beside the output, one second older.
    peer::Outcome opi;
    opi.mtime = 1700000000;
    // Output "c" gives "c.lr" in this folder, with the receipt's time plus the offset.
    opi.opiFolder = f.images;
    opi.opiExtension = ".lr";
    opi.opiOffset = -1;
    f.server.ScriptNext(opi);
    f.Drop("18090542.123", f.Order({{"PATHOUT", "Images:out:c"}}));
    f.server.Step();
    ASSERT_EQ(::stat((f.images + "/c.lr").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1700000000 - 1);

    // DEL_SRC_IMAGE removes the input after success.
    f.Drop("18090543.123", f.Order({{"PATHOUT", "Images:out:d"}, {"DEL_SRC_IMAGE", "1"}}));
    // This order has to stay last, because the input the others read is gone after it.
    f.server.Step();
    EXPECT_TRUE(fs::exists(f.images + "/out/d"));
    EXPECT_FALSE(fs::exists(f.images + "/in.tif"));
}

TEST(PeerServer, WindowsAndMacRomanPaths)
{
    PeerFixture f;
    peer::InstallOptions o;
    // The entry pairs the network folder \\PXS\Images with the classic volume "Images:". The
    // volume mapped by the fixture stays in force after the second Install.
    o.convpath = "\"\\\\PXS\\Images\" \"Images:\"\n";
    f.server.Install(o);
    // This name spells e acute as one code point, the next as an e with a combining accent. Both
    // have to be found from the single Mac Roman byte 8E in the orders.
    std::ofstream(f.images + "/\xC3\xA9t\xC3\xA9.tif") << "picture";
    std::ofstream(f.images + "/Cafe\xCC\x81.tif") << "picture";
    struct Case {
        const char* name;
        std::string in, out;
        int style;
        std::string line5;    // the receipt's output path line
        std::string written;  // the output, POSIX
    };
    // The Windows input differs from the entry in upper and lower case and is still matched. Style
    // 1 goes the other way: "Images:out:w2" is reported as \\PXS\Images\out\w2, while the file
    // lands in the same folder as before.
    const Case cases[] = {
        {"windows input", "\\\\pxs\\IMAGES\\in.tif", "Images:out:w1", 0, "Images:out:w1", "out/w1"},
        {"windows output line", "Images:in.tif", "Images:out:w2", 1, "\\\\PXS\\Images\\out\\w2", "out/w2"},
        {"mac roman names", "Images:\x8Et\x8E.tif", "Images:out:\x8E", 0, "Images:out:\x8E", "out/\xC3\xA9"},
        {"decomposed on disk", "Images:Caf\x8E.tif", "Images:out:c", 0, "Images:out:c", "out/c"},
    };
    int n = 50;
    for (const auto& c : cases) {
        std::string name = "180905" + std::to_string(n++) + ".123";
        peer::Outcome outcome;
        outcome.style = c.style;
        f.server.ScriptNext(outcome);
        f.Drop(name, Header() + OrderText(c.in, c.out));
        f.server.Step();
        EXPECT_EQ(f.Receipt(name), "RXQP\n" + std::to_string(c.style) + "\n" + name + "\nfinish\nOK\n" + c.line5 + "\n")
            << c.name;
        EXPECT_TRUE(fs::exists(f.images + "/" + c.written)) << c.name;
    }
}

TEST(PeerServer, ReceiptLinesStayWhole)
{
    // Violations quote what was sent; the receipt still has six lines and
    // a message the client reads whole.
    PeerFixture f;
    std::string crlf = OrderText("Images:in.tif", "Images:out:a");
    crlf.replace(crlf.find("\nPATHOUT"), 1, "\r\n");
    // One body leads to a violation that quotes a carriage return, the other to one that quotes
    // 300 characters. Copied unchanged, they would break the receipt's line or pass the 255
    // characters checked below.
    const std::string bodies[] = {crlf,
                                  OrderText("Images:in.tif", "Images:out:a", {{"PROFILE", std::string(300, 'p')}})};
    int n = 60;
    for (const auto& body : bodies) {
        std::string name = "180905" + std::to_string(n++) + ".123";
        f.Drop(name, Header() + body);
        f.server.Step();
        std::string receipt = f.Receipt(name);
        EXPECT_EQ(receipt.find('\r'), std::string::npos) << name;
        std::vector<std::string> lines;
        std::istringstream in(receipt);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        ASSERT_EQ(lines.size(), 6u) << receipt;
        EXPECT_EQ(lines[3], "error");
        EXPECT_LE(lines[4].size(), 255u);
        EXPECT_EQ(lines[5], "Images:out:a");
    }

    // A request from a client that cannot be named is recorded, not answered.
    f.Drop("18090569.123", Header("../../x") + OrderText("Images:in.tif", "Images:out:a"));
    // The client's name becomes a folder under clients, so "../../x" would lead to x in the server
    // folder itself. The request is taken and its violations are kept, but nothing is created
    // there.
    ASSERT_EQ(f.server.Step().size(), 1u);
    EXPECT_FALSE(f.server.Requests().back().violations.empty());
    EXPECT_FALSE(fs::exists(f.server.DataPath() + "/clients/../../x"));
    EXPECT_FALSE(fs::exists(f.server.DataPath() + "/clients/../../x/18090569.123"));
}

TEST(PeerServer, ANameIsSkippedOnlyWhileItsFileIsTheOneHandled)
{
    PeerFixture f;
    f.Drop("18090570.123", f.Order());
    ASSERT_EQ(f.server.Step().size(), 1u);
    // A restarted client, or a second workstation, sends under the same name.
    f.Drop("18090570.123", Header("18090599.456") + OrderText("Images:in.tif", "Images:out:b"));
    // The first file was removed when it was handled, so this is a new file under an old name, and
    // its receipt goes to its own client's folder.
    auto taken = f.server.Step();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].client, "18090599.456");
    EXPECT_EQ(taken[0].word, "finish");
    EXPECT_EQ(f.Receipt("18090570.123", "18090599.456"), "RXQP\n0\n18090570.123\nfinish\nOK\nImages:out:b\n");

    // What cannot be removed is taken once, until another file has its name.
    fs::create_directories(f.Tmp() + "18090571.123/inside");
    // A folder with something in it cannot be deleted like a file, so it stays in tmp under a
    // valid request name. What was handled is known by the file's identity and not by its name
    // alone: the next two steps skip it, yet the order dropped later under that name is taken.
    ASSERT_EQ(f.server.Step().size(), 1u);
    EXPECT_TRUE(f.server.Step().empty());
    EXPECT_TRUE(f.server.Step().empty());
    fs::remove_all(f.Tmp() + "18090571.123");
    f.Drop("18090571.123", f.Order({{"PATHOUT", "Images:out:c"}}));
    taken = f.server.Step();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].word, "finish");
    EXPECT_EQ(f.server.Violations().size(), 2u);  // the folder's empty header
}

TEST(PeerServer, WithoutHistoryOnlyRequestsStillToAnswerAreHeld)
{
    PeerFixture f;
    f.server.KeepHistory(false);
    peer::Outcome later;
    later.afterSteps = 1;
    // The outcome hangs on the input's file name without its folder, so only the order that reads
    // late.tif is delayed.
    f.server.ScriptFor("late.tif", later);
    std::ofstream(f.images + "/late.tif") << "picture";
    f.Drop("18090580.123", Header() + "CONNECT");
    f.Drop("18090581.123", f.Order());
    f.Drop("18090582.123", Header() + OrderText("Images:late.tif", "Images:out:late"));
    f.Drop("18090583.123", Header() + "HELLO");
    f.Drop("18090584.123", f.Order({{"PATHOUT", "Images:out:b"}}));
    auto taken = f.server.Step();
    ASSERT_EQ(taken.size(), 5u);
    // CONNECT is given no word at all, while the late order has none yet.
    const char* words[] = {"", "finish", "", "error", "finish"};
    for (size_t i = 0; i < taken.size(); ++i)
        EXPECT_EQ(taken[i].word, words[i]) << i;
    // The late order and what came after it wait for its answer.
    ASSERT_EQ(f.server.Requests().size(), 3u);
    // Requests are dropped from the front only: the first two are gone, while the last two are
    // answered but stand behind the late one. Pending answers find their request by its distance
    // from the front, so a gap in the middle would shift them.
    EXPECT_EQ(f.server.Requests().front().name, "18090582.123");
    // Step returns what it takes, not what it answers, so the step that delivers the late receipt
    // returns nothing.
    EXPECT_TRUE(f.server.Step().empty());
    EXPECT_TRUE(f.server.Requests().empty());
    EXPECT_EQ(f.Receipt("18090582.123"), "RXQP\n0\n18090582.123\nfinish\nOK\nImages:out:late\n");
    // Violations are kept apart from the requests and outlast them.
    EXPECT_EQ(f.server.Violations(), std::vector<std::string>{"18090583.123: unknown body"});
}
