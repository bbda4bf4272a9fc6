/*
 * Writes small EPS files into a temporary directory, reads them with the EPS readers and checks
 * the result code, the comment values, the header built from them and the path of the
 * high-resolution picture. ReadWith runs one reader over a file and hands back its code and the
 * reader itself. Most tests are tables of comment blocks, where a row that expects an error
 * usually ends at the code and the others go on to what the reader holds. The readers take at most
 * 255 characters of a line at a time, and several inputs are measured to end exactly there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PictureFixtures.h"
#include "tests/foundation/CommaLocale.h"
#include "pictures/Proxy_EPS.h"

namespace {

const std::string kHead = "%!PS-Adobe-3.0 EPSF-3.0\n";

// Exposes the reader's line input.
class LineReader : public Proxy_EPS_Std {
public:
    // Collects lines until ReadPSLine returns -1. lookahead stays outside the loop because each
    // call needs what the one before left in it. The length is taken from the return value, not
    // from a terminator in the buffer.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        char line[256];
        int lookahead = 0;
        for (int n; (n = ReadPSLine(fFile, line, 255, &lookahead)) != -1;)
            lines.emplace_back(line, size_t(n));
        return lines;
    }
};

std::vector<std::string> LinesOf(const std::string& path)
{
    LineReader r;
    // Lines reads from fFile, so the name has to be set and reading started before it is called.
    r.SetFileName(path.c_str());
    r.StartReading();
    return r.Lines();
}

TEST(EPSReader, FileStart)
{
    TempDir dir;
    EXPECT_EQ(ReadWith<Proxy_EPS_Std>(dir.Write("a.eps", kHead + "%%Creator: me\n%%EOF\n")).code, 0);
    // A file too short to judge has a code of its own: three bytes or none give -8, while the GIF,
    // which is long enough but starts wrongly, gives -11.
    EXPECT_EQ(ReadWith<Proxy_EPS_Std>(dir.Write("short.eps", "%!P")).code, -8);
    EXPECT_EQ(ReadWith<Proxy_EPS_Std>(dir.Write("empty.eps", "")).code, -8);
    EXPECT_EQ(ReadWith<Proxy_EPS_Std>(dir.Write("a.gif", "GIF89a\x01\x00\x01\x00")).code, -11);
    EXPECT_EQ(ReadWith<Proxy_EPS_Std>(dir.Path("missing.eps")).code, -4);
    Bytes bad = BinaryEPS(kHead, 0, true);
    // Bytes 4 to 7 of the binary header hold the start of the PostScript, lowest byte first. With
    // 7F in the highest byte the value becomes 2147483647, the largest positive one in 32 bits, so
    // both ends of the range are tried.
    bad[4] = bad[5] = bad[6] = bad[7] = 0xFF;  // start -1
    EXPECT_EQ(ReadWith<Proxy_EPS_Std>(dir.Write("neg.eps", bad)).code, -11);
    bad[7] = 0x7F;  // far past the end of the file
    EXPECT_EQ(ReadWith<Proxy_EPS_Std>(dir.Write("far.eps", bad)).code, -11);
}

TEST(EPSReader, BinaryHeaderBoundsThePostScript)
{
    TempDir dir;
    // The title starts at byte 5143 of the text: 24 for the head, 18 for the creator line, 5100
    // blanks and a line feed. A preview offset of 5000 therefore cuts it off, while offset 0 sets
    // no such bound.
    const std::string longText = kHead + "%%Creator: inside\n" + std::string(5100, ' ') + "\n%%Title: beyond\n%%EOF\n";
    const std::string shortText = kHead + "%%Title: inside\n%%Trailer\n";
    struct Case {
        std::string text;
        uint32_t tiffOffset;
        bool withLength;
        const char* creator;
        const char* title;
    } cases[] = {
        {longText, 5000, false, "inside", ""},
        {longText, 0, false, "inside", "beyond"},
        // A metafile preview after the text and no TIFF preview: the stated
        // length ends the text.
        {shortText, 0, true, "", "inside"},
    };
    for (const Case& c : cases) {
        Bytes file = BinaryEPS(c.text, c.tiffOffset, c.withLength);
        // These comments stand behind the PostScript, where a preview would be. The short text has
        // no %%EOF of its own, so only its stated length keeps this Creator out.
        Append(file, ToBytes("%%Creator: preview\n%%EOF\n"));
        auto out = ReadWith<Proxy_EPS_Std>(dir.Write("bin.eps", file));
        ASSERT_EQ(out.code, 0);
        EXPECT_STREQ(out.reader->GetCreator(), c.creator) << c.tiffOffset << c.withLength;
        EXPECT_STREQ(out.reader->GetTitle(), c.title) << c.tiffOffset << c.withLength;
    }
}

TEST(EPSReader, LinesAcrossLineEndsLengthsAndEOF)
{
    TempDir dir;
    // A run of line ends counts as one, so all four endings give the same list without empty
    // lines. The last line of the file, "last" here and "end" below, is not delivered.
    const std::vector<std::string> expected = {"%!PS-Adobe", "%%Creator: x", "%%Title: y"};
    for (const char* end : {"\n", "\r", "\r\n", "\n\n\r\n"}) {
        std::string text = "%!PS-Adobe" + std::string(end) + "%%Creator: x" + end + "%%Title: y" + end + "last" + end;
        EXPECT_EQ(LinesOf(dir.Write("l.eps", text)), expected) << testing::PrintToString(end);
    }
    std::string longLine = std::string(1, '%') + std::string(299, 'a');
    auto lines = LinesOf(dir.Write("long.eps", "%!PS\n" + longLine + "\nend\n"));
    // The 300 characters arrive in two pieces, 255 and 45, and the second piece has no leading
    // '%'.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], longLine.substr(0, 255));
    EXPECT_EQ(lines[2], longLine.substr(255));

    // %%EOF ends the reading only when it is the whole line. With a blank behind it, it is a line
    // like others and the title after it is read too.
    EXPECT_EQ(LinesOf(dir.Write("eof.eps", "%!PS\n%%EOF\n%%Title: z\nend\n")).size(), 1u);
    EXPECT_EQ(LinesOf(dir.Write("eof2.eps", "%!PS\n%%EOF \n%%Title: z\nend\n")).size(), 3u);
}

struct SkipCase {
    const char* name;
    std::string block;
    long code;
};

// Each block stands before "%%Creator: after"; any comment the scan takes
// from inside a block would show as another Creator or an error.
TEST(EPSReader, DataBlocksAreSteppedOver)
{
    // The trap takes 49 bytes; two line feeds before it and 49 filler bytes after it make the 100
    // the block states. Its comments begin lines, so a scan that lost count would take them.
    std::string trap = "\n%%Creator: trap\n%%EOF\n%ALDImageFileName: (/x/y)\n";
    std::string binary = "\n\n" + trap + std::string(100 - 2 - trap.size(), 'x');
    std::string lines;
    for (int i = 0; i < 10; ++i)
        lines += i == 4 ? "%%Creator: trap\n" : "0011223344\n";
    // Counts are chosen to the byte. In "binary crlf" the line end after the keyword is not
    // counted, and the 5 bytes are CR, LF, a, b, CR. The second block of "binary twice" is the 16
    // bytes of the trap line. 510 characters are two full reads of 255, and 7 + 248 also make 255,
    // so the text behind them starts a new piece. Five hex bytes need ten digits, and "hex
    // overrun" has eight.
    const SkipCase cases[] = {
        {"binary", "%%BeginBinary: 100\n" + binary + "\n", 0},
        {"binary crlf", "%%BeginBinary: 5\r\n\r\nab\r\r\n", 0},
        {"binary twice", "%%BeginBinary: 3\nabc\n%%BeginBinary: 16\n%%Creator: trap\n\n", 0},
        {"binary data", "%%BeginData: 100 Binary Bytes\n" + binary + "\n", 0},
        {"binary backwards", "%%BeginBinary: -40\nabc\n", -11},
        {"hex lines", "%%BeginData: 10 Hex Lines\n" + lines + "%%EndData\n", 0},
        {"to end keyword", "%%BeginData: 10\n" + lines + "%%EndData\n", 0},
        {"no end keyword", "%%BeginData: 10\n" + lines, -11},
        {"photoshop", "%BeginPhotoshop: 4\n% 3842494D\n%EndPhotoshop\n", 0},
        {"icc", "%%BeginICCProfile: (p) 4 Hex Bytes\n%3842\n%494D\n%%EndICCProfile\n", 0},
        {"hex overrun", "%%BeginData: 5 Hex Bytes\n3842494D\n%%EndData\n", -11},
        // Counted ASCII bytes are data, whatever they hold.
        {"ascii", "%%BeginData: 24 ASCII Bytes\n%%Creator: trap\nabc de\n%%EndData\n", 0},
        {"ascii ok", "%%BeginData: 13 ASCII Bytes\nabc de\n% fgh\n%%EndData\n", 0},
        {"lines past end", "%%BeginData: 50 ASCII Lines\n" + lines, -11},
        // A data line longer than the line buffer still counts once.
        {"long data line", "%%BeginData: 1 Hex Lines\n" + std::string(510, 'a') + "%%Creator: trap\n%%EndData\n", 0},
        // Only a line that begins with the end keyword ends the data.
        {"end keyword inside a line",
         "%%BeginData: 10\n" + std::string(255, 'a') + "%%EndData\n%%Creator: trap\n%%EndData\n", 0},
        // The rest of a long comment line is no comment of its own.
        {"long comment line", "%%For: " + std::string(248, 'x') + "%%Creator: trap\n", 0},
    };
    TempDir dir;
    for (const SkipCase& c : cases) {
        std::string path = dir.Write("skip.eps", kHead + c.block + "%%Creator: after\n%%EOF\n");
        auto out = ReadWith<Proxy_EPS_Std>(path);
        EXPECT_EQ(out.code, c.code) << c.name;
        if (c.code != 0)
            continue;
        EXPECT_STREQ(out.reader->GetCreator(), "after") << c.name;
        // Outside the blocks there is no OPI comment, so success here would mean that a path was
        // taken from inside one.
        EXPECT_EQ(ReadWith<Proxy_EPS_OPI>(path).code, -11) << c.name;
    }
}

// ASCII85 image data as ImageMagick writes it into a counted section: "%%"
// and lines that look like comments are data there.
TEST(EPSReader, ASCII85DataInACountedSection)
{
    // The markers stand inside lines as well as at the start of one, so looking at the lines
    // cannot tell data from comments; only the byte count of the section can.
    const std::string data =
        "GatU%%]5Ts8OIo'%%EOF\n% %Rq\"0=]<!<<*\"!<<*%%ALDImageFileName: /trap.tif\n%%Creator: trap\n"
        "s8W-!%%s8W-!rr~>\n";
    const std::string fullData = "DisplayImage\n" + data;
    const std::string text = kHead + "%%BoundingBox: 0 0 240 192\n%ImageData: 1000 800 8 3 1 1000 1 \"b\"\n" +
        "%%BeginData: " + std::to_string(fullData.size()) + " ASCII Bytes\n" + fullData +
        "%%EndData\n%%Creator: after\n%%EOF\n";
    TempDir dir;
    std::string path = dir.Write("a85.eps", text);
    // A variable called std does not hide the namespace: a name before "::" is looked up among
    // namespaces and types only, so std::string below still works.
    auto std = ReadWith<Proxy_EPS_Std>(path);
    ASSERT_EQ(std.code, 0);
    EXPECT_STREQ(std.reader->GetCreator(), "after");
    EXPECT_EQ(std.reader->GetHiResHeader()->width, 1000);
    // 1000 pixels across a box of 240 points give 1000 * 72 / 240 = 300.
    EXPECT_FLOAT_EQ(std.reader->GetHiResHeader()->resolution, 300);
    // The OPI readers find no path in the data.
    EXPECT_EQ(ReadWith<Proxy_EPS_OPI>(path).code, -11);
    EXPECT_EQ(ReadWith<Proxy_EPS_OPI_Other>(path, false).code, -11);

    // An OPI proxy whose comments follow such a section.
    std::string opi = dir.Write("a85opi.eps",
                                kHead + "%%BeginData: " + std::to_string(fullData.size()) + " ASCII Bytes\n" +
                                    fullData + "%%EndData\n%ALDImageFileName: Disk:hi.tif\n%%EOF\n");
    auto proxy = ReadWith<Proxy_EPS_OPI>(opi);
    ASSERT_EQ(proxy.code, 0);
    char hiRes[600] = "";
    proxy.reader->GetHiResPath(hiRes, sizeof hiRes);
    EXPECT_STREQ(hiRes, "Disk:hi.tif");

    // Hex data never holds a '%': a comment line there is still refused.
    std::string hex =
        dir.Write("hex.eps", kHead + "%%BeginData: 8 Hex Bytes\n0011\n%%Creator: trap\n22334455\n%%EndData\n%%EOF\n");
    EXPECT_EQ(ReadWith<Proxy_EPS_Std>(hex).code, -11);
}

// A path longer than the line buffer would arrive cut: it is never taken as
// the high-resolution path, so the proxy reads as a plain EPS.
TEST(EPSReader, PathsCutByTheLineAreRefused)
{
    // This path has 318 characters, more than one read takes even without its keyword. The shorter
    // one has 218 and still fits behind the longest keyword used with it here.
    const std::string longPath = "/srv/pictures/" + std::string(300, 'p') + ".tif";
    const std::string fits = "/srv/pictures/" + std::string(200, 'p') + ".tif";
    // A cut path is not replaced by the next one: in "2.0 main image" and "first full path" a
    // usable path follows, and the readers fail all the same. In "1.3 id" the other-OPI reader
    // does return the file name, but the factory still reports a plain EPS. "cut name not used"
    // succeeds because the main image fits and is preferred.
    struct Case {
        const char* name;
        std::string comments;
        long opi;
        std::string other;  // the other-OPI reader's path, empty when it fails
        int proxyType;      // the factory's
    } cases[] = {
        {"1.3 file name", "%ALDImageFileName: " + longPath + "\n", -11, "", 0x200},
        {"1.3 id", "%ALDImageFileName: Disk:a:b.tif\n%ALDImageID: " + longPath + "\n", -11, "Disk:a:b.tif", 0x200},
        {"1.3 literal id", "%ALDImageID: (" + longPath + ")\n", -11, "", 0x200},
        {"2.0 main image", "%%BeginOPI: 2.0\n%%MainImage: " + longPath + "\n%%ImageFileName: /hi/f.tif\n%%EndOPI\n",
         -11, "", 0x200},
        {"2.0 file name", "%%BeginOPI: 2.0\n%%ImageFileName: " + longPath + "\n%%EndOPI\n", -11, "", 0x200},
        {"cut name not used",
         "%%BeginOPI: 2.0\n%%MainImage: " + fits + "\n%%ImageFileName: " + longPath + "\n%%EndOPI\n", 0, fits, 0x211},
        {"hyphen", "%%HYPHENInclude: " + longPath + "\n", -11, "", 0x200},
        {"hyphen master", "%%HYPHENIncludeMaster: " + longPath + "\n%Path: /other.tif\n", -11, "", 0x200},
        {"arch", "%ArchReplaceImage: (" + longPath + ")\n", -11, "", 0x200},
        {"first full path", "%KPath: " + longPath + "\n%Other: /second/p.tif\n", -11, "", 0x200},
        {"fits", "%%HYPHENInclude: " + fits + "\n", -11, fits, 0x211},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string path = dir.Write("long.eps", kHead + "%%BoundingBox: 0 0 10 10\n" + c.comments + "%%EOF\n");
        auto opi = ReadWith<Proxy_EPS_OPI>(path);
        EXPECT_EQ(opi.code, c.opi) << c.name;
        auto other = ReadWith<Proxy_EPS_OPI_Other>(path, false);
        EXPECT_EQ(other.code, c.other.empty() ? -11 : 0) << c.name;
        char hiRes[600] = "";
        // The reader is asked even after a failure; it has to leave the buffer alone then, so the
        // empty string stands for "no path".
        other.reader->GetHiResPath(hiRes, sizeof hiRes);
        EXPECT_EQ(std::string(hiRes), c.other) << c.name;
        // The factory picks the reader by the file's content, and the pointer owns what it
        // returns. 0x200 is the type of a plain EPS, 0x211 that of a proxy with a path.
        std::unique_ptr<Proxy_FileIOProcess> r(Proxy_FileIOProcess::Instanciate(path.c_str(), "r", true));
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_EQ(r->GetProxyType(), c.proxyType) << c.name;
        char got[600] = "";
        r->GetHiResPath(got, sizeof got);
        EXPECT_LT(std::strlen(got), 256u) << c.name;
    }
}

TEST(EPSReader, FirstOccurrenceOfACommentCounts)
{
    TempDir dir;
    // A comment without a value is no error and reads as an empty string.
    auto out = ReadWith<Proxy_EPS_Std>(dir.Write("c.eps", kHead + "%%Creator: one\n%%Creator: two\n%%Title:\n%%EOF\n"));
    ASSERT_EQ(out.code, 0);
    EXPECT_STREQ(out.reader->GetCreator(), "one");
    EXPECT_STREQ(out.reader->GetTitle(), "");
}

struct StdCase {
    const char* name;
    std::string comments;
    long code;
    int32_t width, height;
    EPixelType type;
    float resolution;
};

TEST(EPSReader, StandardAndDCS)
{
    // The place of this line matters beside a plate comment, which ends the scan. In "dcs 2" the
    // plate comes first and the size stays 0; in "plate after data" the size was already read and
    // is kept, and only the type changes to 0x0802.
    const std::string photoshop = "%ImageData: 1000 800 8 3 1 1000 2 \"beginimage\"\n";
    // The resolution is 72 times the pixel width over the box width: 300 for 240 points and 600
    // for the 120 of a HiRes box, which wins in either order. The height plays no part, as "box
    // below float range" shows. A width of zero, infinity or NaN gives 0, while 1e-40 gives
    // 7.2e44, which is past the float range and so infinity.
    const StdCase cases[] = {
        {"photoshop", "%%BoundingBox: 0 0 240 192\n" + photoshop, 0, 1000, 800, 0x2101, 300},
        {"hires first", "%%HiResBoundingBox: 0 0 120 96\n%%BoundingBox: 0 0 240 192\n" + photoshop, 0, 1000, 800,
         0x2101, 600},
        {"hires later", "%%BoundingBox: 0 0 240 192\n%%HiResBoundingBox: 10 0 130 96\n" + photoshop, 0, 1000, 800,
         0x2101, 600},
        {"bitmap", "%%BoundingBox: 0 0 240 192\n%ImageData: 1000 800 1 1 1 1000 1 \"b\"\n", -11, 0, 0, 0, 0},
        {"data type 7", "%ImageData: 10 8 8 3 0 10 7 \"b\"\n", -11, 0, 0, 0, 0},
        {"short image data", "%ImageData: 10 8 8 3\n", -11, 0, 0, 0, 0},
        {"negative size", "%ImageData: -1000 800 8 3 1 1000 2 \"b\"\n", -11, 0, 0, 0, 0},
        {"dcs 1", "%%BoundingBox: 0 0 240 192\n%%CyanPlate: (c.eps)\n", 0, 0, 0, 0x0802, 0},
        {"dcs 2", "%%PlateFile: (Cyan) EPS #12345 678\n" + photoshop, 0, 0, 0, 0x0802, 0},
        {"plate after data", photoshop + "%%BlackPlate: (k.eps)\n", 0, 1000, 800, 0x0802, 0},
        {"vector", "%%BoundingBox: 0 0 612 792\n", 0, 0, 0, 0, 0},
        {"atend", "%%BoundingBox: (atend)\n", -11, 0, 0, 0, 0},
        {"empty box", "%%BoundingBox: 10 0 10 50\n" + photoshop, 0, 1000, 800, 0x2101, 0},
        // Box numbers read as "%f" reads them: below the float range to 0,
        // past it to infinity, hex floats, signs, infinities and NaNs.
        {"vector below float range", "%%BoundingBox: 0 0 1e-50 100\n", 0, 0, 0, 0, 0},
        {"box past float range", "%%BoundingBox: 0 0 1e40 192\n" + photoshop, 0, 1000, 800, 0x2101, 0},
        {"box below float range", "%%BoundingBox: 0 0 240 1e-50\n" + photoshop, 0, 1000, 800, 0x2101, 300},
        {"hex float box", "%%BoundingBox: 0x0p0 0 0x1.ep7 0XC0\n" + photoshop, 0, 1000, 800, 0x2101, 300},
        {"hires hex float", "%%HiResBoundingBox: 0 0 0x78 96\n" + photoshop, 0, 1000, 800, 0x2101, 600},
        {"signed box", "%%BoundingBox: +0 -0 +2.4e+2 +192\n" + photoshop, 0, 1000, 800, 0x2101, 300},
        {"subnormal width", "%%BoundingBox: 0 0 1e-40 192\n" + photoshop, 0, 1000, 800, 0x2101, INFINITY},
        {"infinite box", "%%BoundingBox: -inf 0 INFINITY 192\n" + photoshop, 0, 1000, 800, 0x2101, 0},
        {"nan box", "%%BoundingBox: 0 0 NaN 192\n" + photoshop, 0, 1000, 800, 0x2101, 0},
        {"two signs", "%%BoundingBox: 0 0 +-240 192\n" + photoshop, -11, 0, 0, 0, 0},
        {"bare hex prefix", "%%BoundingBox: 0 0 0x 192\n" + photoshop, -11, 0, 0, 0, 0},
    };
    TempDir dir;
    for (const StdCase& c : cases) {
        auto out = ReadWith<Proxy_EPS_Std>(dir.Write("std.eps", kHead + c.comments + "%%EOF\n"));
        ASSERT_EQ(out.code, c.code) << c.name;
        if (c.code)
            continue;
        IMG_Header* h = out.reader->GetHiResHeader();
        ASSERT_NE(h, nullptr) << c.name;
        EXPECT_EQ(h->width, c.width) << c.name;
        EXPECT_EQ(h->height, c.height) << c.name;
        EXPECT_EQ(h->pixelType, c.type) << c.name;
        EXPECT_FLOAT_EQ(h->resolution, c.resolution) << c.name;
        EXPECT_EQ(out.reader->GetProxyType(), 0x200) << c.name;
        // A plain EPS has no high-resolution path. The word in the buffer would show a write of
        // any kind, even of an empty string.
        char path[8] = "keep";
        out.reader->GetHiResPath(path, sizeof path);
        EXPECT_STREQ(path, "keep");
        EXPECT_EQ(out.reader->GetEmbeddedProcessOption(), -1);
    }
    // The first row states data type 2 in its %ImageData line, and the reader reports it as
    // encoding 3, so the two numberings are not the same.
    auto out = ReadWith<Proxy_EPS_Std>(dir.Write("ps.eps", kHead + cases[0].comments + "%%EOF\n"));
    EXPECT_EQ(out.reader->GetDataEncoding(), 3);
}

// Comment numbers are read with a '.' whatever the process's locale.
TEST(EPSReader, FractionalNumbersUnderADecimalCommaLocale)
{
    CommaLocale comma;
    SKIP_WITHOUT_COMMA_LOCALE(comma);
    TempDir dir;
    auto out = ReadWith<Proxy_EPS_Std>(dir.Write(
        "f.eps", kHead + "%%BoundingBox: 0 0 240.5 192.25\n%ImageData: 1000 800 8 3 1 1000 2 \"b\"\n%%EOF\n"));
    ASSERT_EQ(out.code, 0);
    ASSERT_NE(out.reader->GetHiResHeader(), nullptr);
    // Cut at the point, 240.5 would become 240 and the result 300 instead of about 299.376; the
    // tolerance of 0.001 tells the two apart.
    EXPECT_NEAR(out.reader->GetHiResHeader()->resolution, 1000 * 72 / 240.5, 1e-3);

    // Hex floats have a '.' too.
    auto hex = ReadWith<Proxy_EPS_Std>(
        dir.Write("h.eps", kHead + "%%BoundingBox: 0 0 0x1.ep7 192\n%ImageData: 1000 800 8 3 1 1000 2 \"b\"\n%%EOF\n"));
    ASSERT_EQ(hex.code, 0);
    // 0x1.ep7 is 1.875 * 128 = 240, the same box width as in the plain rows above.
    EXPECT_FLOAT_EQ(hex.reader->GetHiResHeader()->resolution, 300);
    auto opi = ReadWith<Proxy_EPS_OPI>(
        dir.Write("o.eps", kHead + "%ALDImageFileName: Disk:a.tif\n%ALDImageResolution: 0x1.2cp8 299.5\n%%EOF\n"));
    ASSERT_EQ(opi.code, 0);
    // 0x1.2cp8 is 1.171875 * 256 = 300.
    EXPECT_FLOAT_EQ(opi.reader->GetHiResHeader()->resolution, 300);
}

struct OPICase {
    const char* name;
    std::string comments;
    long code;
    const char* path;
    EPixelType type;
    float resolution;
    int32_t width;
};

TEST(EPSReader, OPIProxies)
{
    // A literal ID with a full path goes before the file name and loses its backslashes; the bare
    // "b.tif" gives way to the file name. The malformed lines at the end of two rows do no harm
    // because the scan has stopped before them. Of two resolutions, a 0 is passed over for the
    // other number. An %ImageData line outranks the inks. In the last row the escape becomes a
    // line feed inside the path, and the file is refused.
    const OPICase cases[] = {
        {"1.3 literal id wins", "%ALDImageFileName: Disk:a:b.tif\n%ALDImageID: (Disk:c:\\(d\\).tif)\n", 0,
         "Disk:c:(d).tif", 0, 0, 0},
        {"1.3 file name", "%ALDImageFileName: Disk:a:b.tif\n%ALDImageID: b.tif\n", 0, "Disk:a:b.tif", 0, 0, 0},
        {"1.3 cmyk ends the scan", "%ALDImageFileName: Disk:a:b.tif\n%ALDImageType: 4 8\n%ALDImageResolution: bad\n", 0,
         "Disk:a:b.tif", 0x0802, 0, 0},
        {"1.3 16 bits", "%ALDImageFileName: Disk:a:b.tif\n%ALDImageType: 4 16\n", -11, "", 0, 0, 0},
        {"1.3 resolution", "%ALDImageFileName: Disk:a:b.tif\n%ALDImageResolution: 0 300\n", 0, "Disk:a:b.tif", 0, 300,
         0},
        {"1.3 bad resolution", "%ALDImageFileName: Disk:a:b.tif\n%ALDImageResolution: 300\n", -11, "", 0, 0, 0},
        {"1.3 resolution below float range", "%ALDImageFileName: Disk:a:b.tif\n%ALDImageResolution: 1e-50 300\n", 0,
         "Disk:a:b.tif", 0, 300, 0},
        {"1.3 resolution past float range", "%ALDImageFileName: Disk:a:b.tif\n%ALDImageResolution: 1e40 300\n", 0,
         "Disk:a:b.tif", 0, INFINITY, 0},
        {"1.3 hex resolution", "%ALDImageFileName: Disk:a:b.tif\n%ALDImageResolution: 0x1.2cp8 0\n", 0, "Disk:a:b.tif",
         0, 300, 0},
        {"1.3 signed resolution", "%ALDImageFileName: Disk:a:b.tif\n%ALDImageResolution: +0 +300\n", 0, "Disk:a:b.tif",
         0, 300, 0},
        {"1.3 nan resolution", "%ALDImageFileName: Disk:a:b.tif\n%ALDImageResolution: nan 300\n", 0, "Disk:a:b.tif", 0,
         NAN, 0},
        {"1.3 two signs", "%ALDImageFileName: Disk:a:b.tif\n%ALDImageResolution: +-300 0\n", -11, "", 0, 0, 0},
        {"2.0 full colour",
         "%%BeginOPI: 2.0\n%%MainImage: /hi/res.tif\n%%ImageInks: full_color 3\n%%EndOPI\n"
         "%ALDImageType: bad\n",
         0, "/hi/res.tif", 0x000B, 0, 0},
        {"2.0 mode wins",
         "%%BeginOPI: 2.0\n%ImageData: 640 480 8 3 0 640 1 \"b\"\n%%ImageInks: monochrome\n%%ImageFileName: "
         "/hi/f.tif\n%%EndOPI\n",
         0, "/hi/f.tif", 0x2101, 0, 640},
        {"no OPI comment", "%%BoundingBox: 0 0 1 1\n%%ImageFileName: /hi/f.tif\n", -11, "", 0, 0, 0},
        {"no full path", "%%BeginOPI: 2.0\n%%MainImage: res.tif\n%%EndOPI\n", -11, "", 0, 0, 0},
        {"control character", "%ALDImageID: (Disk:a\\nPATHOUT: Disk:b)\n", -11, "", 0, 0, 0},
    };
    TempDir dir;
    for (const OPICase& c : cases) {
        auto out = ReadWith<Proxy_EPS_OPI>(dir.Write("opi.eps", kHead + c.comments + "%%EOF\n"));
        ASSERT_EQ(out.code, c.code) << c.name;
        if (c.code)
            continue;
        char path[600] = "";
        out.reader->GetHiResPath(path, sizeof path);
        EXPECT_STREQ(path, c.path) << c.name;
        IMG_Header* h = out.reader->GetHiResHeader();
        EXPECT_EQ(h->pixelType, c.type) << c.name;
        // A NaN is equal to nothing, itself included, so the usual comparison would fail even on
        // the right result.
        if (std::isnan(c.resolution))
            EXPECT_TRUE(std::isnan(h->resolution)) << c.name;
        else
            EXPECT_FLOAT_EQ(h->resolution, c.resolution) << c.name;
        EXPECT_EQ(h->width, c.width) << c.name;
        EXPECT_EQ(out.reader->GetProxyType(), 0x211) << c.name;
    }
}

TEST(EPSReader, OtherOPIConventions)
{
    TempDir dir;
    struct Case {
        const char* name;
        std::string comments;
        // When set, only the keywords of the known conventions count, so "%KPath" fails with it
        // and serves without it. When not set, the first comment whose value is a full path is
        // taken, and "nobody" and "plain words" are passed over.
        bool explicitOnly;
        long code;
        const char* path;
    } cases[] = {
        {"hyphen", "%%BoundingBox: 0 0 10 10\n%%HYPHENInclude: /srv/hi.tif\n", false, 0, "/srv/hi.tif"},
        {"arch", "%ArchReplaceImage: (Disk:hi.tif)\n%%For: a:b\n", true, 0, "Disk:hi.tif"},
        {"first full path", "%%For: nobody\n%Note: plain words\n%KPath: /real/path.tif\n%Other: /second/p.tif\n", false,
         0, "/real/path.tif"},
        {"explicit only", "%KPath: /real/path.tif\n", true, -11, ""},
        {"nothing", "%%BoundingBox: 0 0 10 10\n", false, -11, ""},
    };
    for (const Case& c : cases) {
        auto out = ReadWith<Proxy_EPS_OPI_Other>(dir.Write("o.eps", kHead + c.comments + "%%EOF\n"), c.explicitOnly);
        ASSERT_EQ(out.code, c.code) << c.name;
        if (c.code)
            continue;
        char path[600] = "";
        out.reader->GetHiResPath(path, sizeof path);
        EXPECT_STREQ(path, c.path) << c.name;
        IMG_Header* h = out.reader->GetHiResHeader();
        EXPECT_EQ(h->width, 0);
        EXPECT_EQ(h->pixelType, 0);
        // The rows that succeed state nothing about the picture itself, so size and type stay 0
        // and the resolution is 72.
        EXPECT_FLOAT_EQ(h->resolution, 72.0f);
        EXPECT_EQ(out.reader->GetProxyType(), 0x211);
    }
}

}  // namespace
