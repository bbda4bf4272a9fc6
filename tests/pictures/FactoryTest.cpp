/*
 * Tests the picture factory, Proxy_FileIOProcess::Instanciate, which looks into a file and returns
 * the reader that fits, or null. The tests write small synthetic pictures into a temporary folder,
 * open them through an owning wrapper and check the type, header and path that the reader reports.
 * The widest test turns each reader into one line of text and compares it with a table, once with
 * OPI refused and once with it allowed. Two tables there run in parallel, so an entry added to one
 * needs its partner at the same position in the other. The remaining tests cover leaked
 * descriptors, FIFOs and devices, and paths that start with a volume name.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>

#include "PictureFixtures.h"
#include "platform/os/Files.h"
#include "pictures/Proxy_EPS.h"
#include "pictures/Proxy_FileIOProcess.h"
#include "pictures/Proxy_JPEG.h"
#include "pictures/Proxy_PCD.h"
#include "pictures/Proxy_TIFF.h"

namespace {

using Reader = std::unique_ptr<Proxy_FileIOProcess>;

// Takes ownership of the raw pointer, so a reader is deleted when the returned value goes out of
// scope. A refused file gives an empty Reader. An empty string arrives as "" and not as null,
// which is why the null path is tested without this helper.
Reader Instanciate(const std::string& path, bool allowOPI)
{
    return Reader(Proxy_FileIOProcess::Instanciate(path.c_str(), "r", allowOPI));
}

// Builds the least that passes for this format here: 2048 zero bytes, the seven signature bytes at
// offset 2048, then 100 bytes of padding, 2155 in all. The header values the tests expect can't
// come from the content, since the rest is zero.
Bytes PhotoCD()
{
    Bytes b(2048, 0);
    Append(b, ToBytes("PCD_IPI"));
    Append(b, Bytes(100, 0));
    return b;
}

// Reads with Proxy_PCD directly, bypassing the factory, so the exact error code can be checked and
// not just a null result.
TEST(PCDReader, Signature)
{
    TempDir dir;
    auto out = ReadWith<Proxy_PCD>(dir.Write("a.pcd", PhotoCD()));
    // Asserted, not merely expected, because the lines below dereference the reader and its
    // header.
    ASSERT_EQ(out.code, 0);
    IMG_Header* h = out.reader->GetHiResHeader();
    EXPECT_EQ(h->width, 3072);
    EXPECT_EQ(h->height, 2048);
    EXPECT_FLOAT_EQ(h->resolution, 768);
    EXPECT_EQ(h->pixelType, 0x2101);
    EXPECT_EQ(h->channels, 3);
    EXPECT_EQ(out.reader->GetProxyType(), 0x800);

    // Long enough to reach offset 2048 but with only two zero bytes there, so no signature can
    // match.
    EXPECT_EQ(ReadWith<Proxy_PCD>(dir.Write("short.pcd", Bytes(2050, 0))).code, -11);
    // The right signature at the wrong place: 3007 bytes that start with it must still be refused,
    // which shows that the offset matters and not just the presence of the text.
    Bytes atStart = ToBytes("PCD_IPI");
    Append(atStart, Bytes(3000, 0));
    EXPECT_EQ(ReadWith<Proxy_PCD>(dir.Write("start.pcd", atStart)).code, -11);
    Bytes cut = PhotoCD();
    // Leaves 2054 bytes, so the file ends after "PCD_IP", one byte short of the signature. A
    // partial match must not count.
    cut.resize(2054);
    EXPECT_EQ(ReadWith<Proxy_PCD>(dir.Write("cut.pcd", cut)).code, -11);
}

// Supplies one small file per kind. GoogleTest builds a new fixture object for each test, so every
// test gets its own TempDir and its own copies, and may add files without disturbing the others.
class Factory : public testing::Test {
protected:
    TempDir dir;
    std::string tiff, jpeg, pcd, opi, hyphen, vector, junk;
    void SetUp() override
    {
        TIFFFixture s;
        tiff = MakeTIFF(dir, "picture.eps", s);  // named like an EPS
        // A JPEG with a TIFF extension. Together with the TIFF named like an EPS above, it makes
        // any choice by extension fail.
        jpeg = MakeJPEG(dir, "picture.tif", JPEGFixture{});
        pcd = dir.Write("image.pcd", PhotoCD());
        const std::string head = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n";
        opi = dir.Write("opi.eps", head + "%ALDImageFileName: Disk:hi:pic.tif\n%ALDImageType: 3 8\n%%EOF\n");
        hyphen = dir.Write("hyphen.eps", head + "%%HYPHENInclude: /srv/hi/pic.tif\n%%EOF\n");
        // The value "Disk:user" looks like a path with a volume name but belongs to a %%For line.
        // The file must stay a plain EPS, 0x200, even when OPI is allowed.
        vector = dir.Write("vector.eps", head + "%%For: Disk:user\n%%EOF\n");
        junk = dir.Write("junk.bin", "just some bytes that are no picture at all");
    }
};

// Goes through each kind of content with the OPI switch where it matters: the same opi.eps gives
// 0x211 when OPI is allowed and 0x200 when it is not.
TEST_F(Factory, PicksTheReaderByContent)
{
    struct Case {
        std::string path;
        bool allowOPI;
        // Zero stands for "no reader", so the loop expects null and never asks for a type.
        int proxyType;
    } cases[] = {
        {tiff, false, 0x100},
        {jpeg, true, 0x400},
        {pcd, false, 0x800},
        {opi, true, 0x211},
        {opi, false, 0x200},
        {hyphen, true, 0x211},
        {hyphen, false, 0x200},
        {vector, false, 0x200},
        {vector, true, 0x200},
        {junk, true, 0},
        {dir.Path("missing.tif"), true, 0},
        {"", true, 0},
    };
    for (const Case& c : cases) {
        // The reader lives for one round of the loop, so each case starts with a fresh one.
        Reader r = Instanciate(c.path, c.allowOPI);
        if (c.proxyType == 0) {
            EXPECT_EQ(r, nullptr) << c.path;
            continue;
        }
        ASSERT_NE(r, nullptr) << c.path;
        EXPECT_EQ(r->GetProxyType(), c.proxyType) << c.path << " " << c.allowOPI;
        EXPECT_NE(r->GetHiResHeader(), nullptr);
    }
    Reader r = Instanciate(opi, true);
    // Starts as an empty string, so that the comparison below reads defined text even if the call
    // writes nothing.
    char path[512] = "";
    r->GetHiResPath(path, sizeof path);
    EXPECT_STREQ(path, "Disk:hi:pic.tif");
    EXPECT_EQ(r->GetHiResHeader()->pixelType, 0x2101);
    // Calls the factory itself, because the helper takes a std::string, which can't be built from
    // a null pointer.
    EXPECT_EQ(Proxy_FileIOProcess::Instanciate(nullptr, "r", true), nullptr);
}

// Which reader wins, and with which findings, in one line.
std::string Describe(Proxy_FileIOProcess* r)
{
    if (!r)
        return "none";
    // The first cast that succeeds gives the name. A derived class also matches a cast to its
    // base, so the more specific class has to be asked first; keep that in mind when adding a
    // reader or reordering the chain.
    const char* kind = dynamic_cast<Proxy_TIFF*>(r) ? "TIFF"
        : dynamic_cast<Proxy_JPEG*>(r)              ? "JPEG"
        : dynamic_cast<Proxy_PCD*>(r)               ? "PCD"
        : dynamic_cast<Proxy_EPS_OPI_Other*>(r)     ? "OtherOPI"
        : dynamic_cast<Proxy_EPS_OPI*>(r)           ? "OPI"
        : dynamic_cast<Proxy_EPS_Std*>(r)           ? "Std"
                                                    : "?";
    // Used without a null check: every reader the factory returns is expected to have a header,
    // even one whose size is 0x0.
    const IMG_Header* h = r->GetHiResHeader();
    char path[600] = "";
    r->GetHiResPath(path, sizeof path);
    char text[1024];
    // The fields are kind, proxy type in hex, size, bits/channels, resolution, pixel type in hex,
    // colour code, process option and path. "TIFF 100 4x2 8/3 72 2101 3 opt -1 []" is thus a 4 by
    // 2 picture with 8 bits, 3 channels, resolution 72, no option and no path. Only the first 40
    // characters of a path are shown, so longer ones that differ later would look alike.
    std::snprintf(text, sizeof text, "%s %03x %dx%d %d/%d %g %04x %d opt %d [%.40s]", kind, r->GetProxyType(), h->width,
                  h->height, h->bits, h->channels, double(h->resolution), unsigned(h->pixelType), h->colorCode,
                  r->GetEmbeddedProcessOption(), path);
    std::string out = text;
    // EPS readers add creator|title|encoding, as in "maker|t|3". A file with neither comment ends
    // in "||0".
    if (auto* eps = dynamic_cast<Proxy_EPS*>(r))
        out +=
            std::string(" ") + eps->GetCreator() + "|" + eps->GetTitle() + "|" + std::to_string(eps->GetDataEncoding());
    return out;
}

// Bytes at an offset, the file grown when needed.
Bytes Patched(Bytes b, size_t at, const std::string& text)
{
    // The gap is filled with zeros. Four bytes patched at 2048 with the seven-byte signature
    // become 2055 bytes. The vector is taken by value, so the caller's bytes stay as they were and
    // can be reused for another entry.
    if (b.size() < at + text.size())
        b.resize(at + text.size(), 0);
    std::copy(text.begin(), text.end(), b.begin() + static_cast<long>(at));
    return b;
}

// Brings a TIFF written to disk back into memory, so that it can be patched and listed beside the
// files built in memory. A file that can't be opened gives an empty result, not an error.
Bytes FileBytes(const std::string& path)
{
    Bytes b;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        unsigned char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            b.insert(b.end(), buf, buf + n);
        std::fclose(f);
    }
    return b;
}

// The factory's result for files of every kind, refused ones and files that
// several readers could take among them: which reader wins and what it
// finds must not depend on how the factory gets there.
TEST_F(Factory, ResultsPerFile)
{
    // Every accepted EPS built on this text should report "maker|t". It has no bounding box and no
    // %%EOF, so each entry adds its own and can vary them.
    const std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: maker\n%%Title: t\n";
    const std::string box = "%%BoundingBox: 0 0 240 192\n";
    // 1000 by 800 pixels with 8 bits and 3 channels, reported as 24/3. Against the box of 240 by
    // 192 points the resolution is 1000 / 240 * 72 = 300. In "eps hires" the box of 120 by 96
    // wins, although the plain one follows it, and gives 1000 / 120 * 72 = 600.
    const std::string photoshop = "%ImageData: 1000 800 8 3 1 1000 2 \"beginimage\"\n";
    TIFFFixture gray;
    gray.samples = 1;
    gray.photometric = 1;
    gray.xResolution = 100;
    // Unit 3 is centimetres in TIFF, so 100 becomes 100 * 2.54 = 254 per inch.
    gray.unit = 3;
    TIFFFixture cmyk;
    cmyk.samples = 4;
    cmyk.photometric = 5;
    TIFFFixture lab;
    lab.photometric = 8;
    TIFFFixture palette;
    palette.samples = 1;
    palette.photometric = 3;
    TIFFFixture sixteen;
    sixteen.bits = 16;
    sixteen.bigEndian = true;
    TIFFFixture bilevel;
    bilevel.samples = bilevel.bits = bilevel.photometric = 1;
    // Big enough that offset 2048 can fall within the picture data. The reader refuses bilevel
    // TIFFs, so with the signature patched in, the same file goes to the PCD reader instead.
    bilevel.width = bilevel.height = 200;
    TIFFFixture link;
    link.width = 500;
    link.xResolution = 72;
    // The larger linked size is the one reported, with the resolution scaled to match: 72 * 2000 /
    // 500 = 288 for a picture that is 500 wide itself.
    link.link = VelqLink({{1000, 800}, {2000, 1600}}, "Server:hi:picture.tif");
    TIFFFixture imageID;
    // The brackets around the name and the backslashes before the inner ones are to be removed:
    // the expected path is Disk:hi:(x).tif.
    imageID.imageID = ToBytes("(Disk:hi:\\(x\\).tif)");
    TIFFFixture option;
    option.option = VelqOption(3, "3 sharpen");
    // Competes with the option set above. The expected result is 3, so the description counts only
    // when there is no option, as in the entry that yields 5.
    option.description = "7 ignored";
    TIFFFixture badLink;
    badLink.link = ToBytes("VELX");
    TIFFFixture described;
    described.description = "5 from the description";
    TIFFFixture rgb;
    // An RGB TIFF that the reader accepts. Even with the PCD signature at 2048 it must stay a
    // TIFF, the counterpart of the bilevel case.
    rgb.width = rgb.height = 400;
    JPEGFixture photo;
    photo.width = 640;
    photo.height = 480;
    photo.density = 300;
    JPEGFixture grayJPEG;
    grayJPEG.colorSpace = 1;
    grayJPEG.densityUnit = 2;
    // Density unit 2 is dots per centimetre in JFIF, so 118 * 2.54 = 299.72.
    grayJPEG.density = 118;
    JPEGFixture cmykJPEG;
    cmykJPEG.colorSpace = 4;
    cmykJPEG.jfif = false;
    JPEGFixture comment;
    // A comment segment of 4000 bytes leaves room for the PCD signature at offset 2048 without
    // harming the picture, so the JPEG reader should still win.
    comment.markers = {{0xFE, Bytes(4000, ' ')}};
    Bytes cutJPEG = MakeJPEGBytes(comment);
    // Ends the file well before the comment could be complete. On its own it is refused by every
    // reader; patched at 2048 it grows to 2055 bytes and becomes a PCD.
    cutJPEG.resize(1000);
    Bytes pcd = PhotoCD();

    // Order matters, since the loop pairs these with kExpected by position. The explicit lengths
    // on the TIFF magic strings keep their zero bytes, which would otherwise end the text.
    const std::pair<std::string, Bytes> files[] = {
        {"tiff", FileBytes(MakeTIFF(dir, "t1.tif", TIFFFixture{}))},
        {"tiff gray cm", FileBytes(MakeTIFF(dir, "t2.tif", gray))},
        {"tiff cmyk", FileBytes(MakeTIFF(dir, "t3.tif", cmyk))},
        {"tiff lab", FileBytes(MakeTIFF(dir, "t4.tif", lab))},
        {"tiff palette", FileBytes(MakeTIFF(dir, "t5.tif", palette))},
        {"tiff 16 bits", FileBytes(MakeTIFF(dir, "t6.tif", sixteen))},
        {"tiff bilevel", FileBytes(MakeTIFF(dir, "t7.tif", bilevel))},
        {"tiff link", FileBytes(MakeTIFF(dir, "t8.tif", link))},
        {"tiff image id", FileBytes(MakeTIFF(dir, "t9.tif", imageID))},
        {"tiff option", FileBytes(MakeTIFF(dir, "t10.tif", option))},
        {"tiff bad link", FileBytes(MakeTIFF(dir, "t11.tif", badLink))},
        {"tiff description", FileBytes(MakeTIFF(dir, "t12.tif", described))},
        {"tiff bilevel pcd", Patched(FileBytes(MakeTIFF(dir, "t13.tif", bilevel)), 2048, "PCD_IPI")},
        {"tiff rgb pcd", Patched(FileBytes(MakeTIFF(dir, "t14.tif", rgb)), 2048, "PCD_IPI")},
        {"tiff magic only", ToBytes(std::string("II*\0\0\0\0\0", 8))},
        {"tiff magic pcd", Patched(ToBytes(std::string("MM\0*", 4)), 2048, "PCD_IPI")},
        {"jpeg", MakeJPEGBytes(photo)},
        {"jpeg gray", MakeJPEGBytes(grayJPEG)},
        {"jpeg cmyk", MakeJPEGBytes(cmykJPEG)},
        {"jpeg pcd", Patched(MakeJPEGBytes(comment), 2048, "PCD_IPI")},
        {"jpeg cut", cutJPEG},
        {"jpeg cut pcd", Patched(cutJPEG, 2048, "PCD_IPI")},
        {"jpeg soi only", Bytes{0xFF, 0xD8, 0xFF}},
        {"pcd", pcd},
        {"pcd short", Bytes(2050, 0)},
        {"pcd ps", Patched(pcd, 0, "%!PS\n%%HYPHENInclude: /a/b.tif\n")},
        {"pcd cut", Patched(Bytes(2048, 0), 2048, "PCD_IP")},
        {"eps vector", ToBytes(ps + box + "%%EOF\n")},
        {"eps photoshop", ToBytes(ps + box + photoshop + "%%EOF\n")},
        {"eps hires", ToBytes(ps + "%%HiResBoundingBox: 0 0 120 96\n" + box + photoshop + "%%EOF\n")},
        {"eps bitmap", ToBytes(ps + box + "%ImageData: 1000 800 1 1 1 1000 1 \"b\"\n%%EOF\n")},
        {"eps bitmap path", ToBytes(ps + box + "%ImageData: 1000 800 1 1 1 1000 1 \"b\"\n%KPath: /srv/a.tif\n%%EOF\n")},
        {"eps dcs1", ToBytes(ps + box + "%%CyanPlate: (c.eps)\n%%EOF\n")},
        {"eps dcs2", ToBytes(ps + "%%PlateFile: (Cyan) EPS #12345 678\n" + photoshop + "%%EOF\n")},
        {"eps atend", ToBytes(ps + "%%BoundingBox: (atend)\n%%EOF\n")},
        {"eps atend path", ToBytes(ps + "%%BoundingBox: (atend)\n%Path: Disk:hi:p.tif\n%%EOF\n")},
        {"opi 1.3", ToBytes(ps + box + "%ALDImageFileName: Disk:hi:pic.tif\n%ALDImageType: 3 8\n%%EOF\n")},
        {"opi 1.3 res", ToBytes(ps + box + "%ALDImageID: (Disk:c:\\(d\\).tif)\n%ALDImageResolution: 0 300\n%%EOF\n")},
        {"opi 1.3 16 bits", ToBytes(ps + box + "%ALDImageFileName: Disk:hi:pic.tif\n%ALDImageType: 3 16\n%%EOF\n")},
        {"opi 2.0",
         ToBytes(ps +
                 "%%BeginOPI: 2.0\n%%MainImage: /hi/res.tif\n%%ImageInks: full_color 3\n%%EndOPI\n"
                 "%%BeginBinary: -3\nmore\n%%EOF\n")},
        {"opi 2.0 data",
         ToBytes(ps + box + "%%BeginOPI: 2.0\n" + photoshop + "%%ImageFileName: /hi/f.tif\n%%EndOPI\n%%EOF\n")},
        {"opi no path", ToBytes(ps + box + "%%BeginOPI: 2.0\n%%MainImage: res.tif\n%%EndOPI\n%%EOF\n")},
        {"opi bad data", ToBytes(ps + box + "%ALDImageFileName: Disk:hi:pic.tif\n%ImageData: 1 2 3\n%%EOF\n")},
        {"hyphen", ToBytes(ps + box + "%%HYPHENInclude: /srv/hi/pic.tif\n%%EOF\n")},
        {"arch", ToBytes(ps + box + "%ArchReplaceImage: (Disk:hi.tif)\n%%For: a:b\n%%EOF\n")},
        {"candidate only", ToBytes(ps + box + "%%For: nobody\n%KPath: /real/path.tif\n%%EOF\n")},
        {"hyphen and opi",
         ToBytes(ps + box + "%%HYPHENInclude: /srv/h.tif\n%%BeginOPI: 2.0\n%%MainImage: /hi/m.tif\n%%EOF\n")},
        {"skip fails late", ToBytes(ps + box + photoshop + "%%HYPHENInclude: /srv/h.tif\n%%BeginData: 10\nab\ncd\n")},
        {"opi ends before a bad block",
         ToBytes(ps +
                 "%ALDImageFileName: Disk:hi:pic.tif\n%ALDImageType: 4 8\n"
                 "%%BeginData: 10\nab\ncd\n")},
        {"binary eps", BinaryEPS(ps + box + "%ALDImageFileName: Disk:hi:pic.tif\n%%EOF\n", 0, true)},
        {"binary eps bad", Patched(BinaryEPS(ps, 0, true), 4, std::string("\xff\xff\xff\x7f", 4))},
        {"eps blocks",
         ToBytes(ps +
                 "%%BeginBinary: 20\n%%Creator: trapped\n  \n%BeginPhotoshop: 2\n% 3842\n"
                 "%EndPhotoshop\n%%BeginData: 1 Hex Lines\n%%Title: x\n%%EndData\n" +
                 box + "%%EOF\n")},
        {"eps ascii85", ToBytes(ps + box + "%%BeginData: 20 ASCII Bytes\n%%Creator: in\nGa%%~>\n%%EndData\n%%EOF\n")},
        {"ps only", ToBytes("%!PS")},
        {"three bytes", ToBytes("%!P")},
        {"empty", Bytes{}},
        {"gif", ToBytes("GIF89a\x01\x00\x01\x00")},
    };
    // In the rows for TIFF, JPEG and PCD both results are equal, because the switch affects EPS
    // files only. A linked TIFF reports its path either way.
    struct Expected {
        const char* name;
        const char* plain;  // without OPI
        const char* opi;
    };
    // Allowing OPI can also rescue a file: "opi 2.0" is refused without it but accepted with it.
    // Where both kinds of reference occur, as in "hyphen and opi", the OPI path wins. A broken
    // data block refuses the whole file in "skip fails late", yet not in "opi ends before a bad
    // block", where the OPI comments before it suffice.
    static const Expected kExpected[] = {
        {"tiff", "TIFF 100 4x2 8/3 72 2101 3 opt -1 []", "TIFF 100 4x2 8/3 72 2101 3 opt -1 []"},
        {"tiff gray cm", "TIFF 100 4x2 8/1 254 280a 3 opt -1 []", "TIFF 100 4x2 8/1 254 280a 3 opt -1 []"},
        {"tiff cmyk", "TIFF 100 4x2 8/4 72 0802 3 opt -1 []", "TIFF 100 4x2 8/4 72 0802 3 opt -1 []"},
        {"tiff lab", "TIFF 100 4x2 8/3 72 2108 3 opt -1 []", "TIFF 100 4x2 8/3 72 2108 3 opt -1 []"},
        {"tiff palette", "TIFF 100 4x2 8/1 72 0010 3 opt -1 []", "TIFF 100 4x2 8/1 72 0010 3 opt -1 []"},
        {"tiff 16 bits", "TIFF 100 4x2 16/3 72 2901 3 opt -1 []", "TIFF 100 4x2 16/3 72 2901 3 opt -1 []"},
        {"tiff bilevel", "none", "none"},
        {"tiff link", "TIFF 101 2000x1600 8/3 288 2101 3 opt -1 [Server:hi:picture.tif]",
         "TIFF 101 2000x1600 8/3 288 2101 3 opt -1 [Server:hi:picture.tif]"},
        {"tiff image id", "TIFF 111 0x0 8/3 72 2101 3 opt -1 [Disk:hi:(x).tif]",
         "TIFF 111 0x0 8/3 72 2101 3 opt -1 [Disk:hi:(x).tif]"},
        {"tiff option", "TIFF 100 4x2 8/3 72 2101 3 opt 3 []", "TIFF 100 4x2 8/3 72 2101 3 opt 3 []"},
        {"tiff bad link", "none", "none"},
        {"tiff description", "TIFF 100 4x2 8/3 72 2101 3 opt 5 []", "TIFF 100 4x2 8/3 72 2101 3 opt 5 []"},
        {"tiff bilevel pcd", "PCD 800 3072x2048 0/3 768 2101 3 opt -1 []",
         "PCD 800 3072x2048 0/3 768 2101 3 opt -1 []"},
        {"tiff rgb pcd", "TIFF 100 400x400 8/3 72 2101 3 opt -1 []", "TIFF 100 400x400 8/3 72 2101 3 opt -1 []"},
        {"tiff magic only", "none", "none"},
        {"tiff magic pcd", "PCD 800 3072x2048 0/3 768 2101 3 opt -1 []", "PCD 800 3072x2048 0/3 768 2101 3 opt -1 []"},
        {"jpeg", "JPEG 400 640x480 0/3 300 2101 3 opt -1 []", "JPEG 400 640x480 0/3 300 2101 3 opt -1 []"},
        {"jpeg gray", "JPEG 400 16x8 0/1 299.72 280a 3 opt -1 []", "JPEG 400 16x8 0/1 299.72 280a 3 opt -1 []"},
        {"jpeg cmyk", "JPEG 400 16x8 0/4 72 0802 3 opt -1 []", "JPEG 400 16x8 0/4 72 0802 3 opt -1 []"},
        {"jpeg pcd", "JPEG 400 16x8 0/3 72 2101 3 opt -1 []", "JPEG 400 16x8 0/3 72 2101 3 opt -1 []"},
        {"jpeg cut", "none", "none"},
        {"jpeg cut pcd", "PCD 800 3072x2048 0/3 768 2101 3 opt -1 []", "PCD 800 3072x2048 0/3 768 2101 3 opt -1 []"},
        {"jpeg soi only", "none", "none"},
        {"pcd", "PCD 800 3072x2048 0/3 768 2101 3 opt -1 []", "PCD 800 3072x2048 0/3 768 2101 3 opt -1 []"},
        {"pcd short", "none", "none"},
        {"pcd ps", "PCD 800 3072x2048 0/3 768 2101 3 opt -1 []", "PCD 800 3072x2048 0/3 768 2101 3 opt -1 []"},
        {"pcd cut", "none", "none"},
        {"eps vector", "Std 200 0x0 0/0 0 0000 3 opt -1 [] maker|t|0", "Std 200 0x0 0/0 0 0000 3 opt -1 [] maker|t|0"},
        {"eps photoshop", "Std 200 1000x800 24/3 300 2101 3 opt -1 [] maker|t|3",
         "Std 200 1000x800 24/3 300 2101 3 opt -1 [] maker|t|3"},
        {"eps hires", "Std 200 1000x800 24/3 600 2101 3 opt -1 [] maker|t|3",
         "Std 200 1000x800 24/3 600 2101 3 opt -1 [] maker|t|3"},
        {"eps bitmap", "none", "none"},
        {"eps bitmap path", "none", "OtherOPI 211 0x0 0/0 72 0000 3 opt -1 [/srv/a.tif] maker|t|0"},
        {"eps dcs1", "Std 200 0x0 32/4 0 0802 4 opt -1 [] maker|t|0", "Std 200 0x0 32/4 0 0802 4 opt -1 [] maker|t|0"},
        {"eps dcs2", "Std 200 0x0 32/4 0 0802 4 opt -1 [] maker|t|0", "Std 200 0x0 32/4 0 0802 4 opt -1 [] maker|t|0"},
        {"eps atend", "none", "none"},
        {"eps atend path", "none", "OtherOPI 211 0x0 0/0 72 0000 3 opt -1 [Disk:hi:p.tif] maker|t|0"},
        {"opi 1.3", "Std 200 0x0 0/0 0 0000 3 opt -1 [] maker|t|0",
         "OPI 211 0x0 24/3 0 2101 3 opt -1 [Disk:hi:pic.tif] maker|t|0"},
        {"opi 1.3 res", "Std 200 0x0 0/0 0 0000 3 opt -1 [] maker|t|0",
         "OPI 211 0x0 0/0 300 0000 3 opt -1 [Disk:c:(d).tif] maker|t|0"},
        {"opi 1.3 16 bits", "Std 200 0x0 0/0 0 0000 3 opt -1 [] maker|t|0",
         "Std 200 0x0 0/0 0 0000 3 opt -1 [] maker|t|0"},
        {"opi 2.0", "none", "OPI 211 0x0 0/0 0 000b 3 opt -1 [/hi/res.tif] maker|t|0"},
        {"opi 2.0 data", "Std 200 1000x800 24/3 300 2101 3 opt -1 [] maker|t|3",
         "OPI 211 1000x800 24/3 0 2101 3 opt -1 [/hi/f.tif] maker|t|3"},
        {"opi no path", "Std 200 0x0 0/0 0 0000 3 opt -1 [] maker|t|0", "Std 200 0x0 0/0 0 0000 3 opt -1 [] maker|t|0"},
        {"opi bad data", "none", "OtherOPI 211 0x0 0/0 72 0000 3 opt -1 [Disk:hi:pic.tif] maker|t|0"},
        {"hyphen", "Std 200 0x0 0/0 0 0000 3 opt -1 [] maker|t|0",
         "OtherOPI 211 0x0 0/0 72 0000 3 opt -1 [/srv/hi/pic.tif] maker|t|0"},
        {"arch", "Std 200 0x0 0/0 0 0000 3 opt -1 [] maker|t|0",
         "OtherOPI 211 0x0 0/0 72 0000 3 opt -1 [Disk:hi.tif] maker|t|0"},
        {"candidate only", "Std 200 0x0 0/0 0 0000 3 opt -1 [] maker|t|0",
         "Std 200 0x0 0/0 0 0000 3 opt -1 [] maker|t|0"},
        {"hyphen and opi", "Std 200 0x0 0/0 0 0000 3 opt -1 [] maker|t|0",
         "OPI 211 0x0 0/0 0 0000 3 opt -1 [/hi/m.tif] maker|t|0"},
        {"skip fails late", "none", "none"},
        {"opi ends before a bad block", "none", "OPI 211 0x0 32/4 0 0802 4 opt -1 [Disk:hi:pic.tif] maker|t|0"},
        {"binary eps", "Std 200 0x0 0/0 0 0000 3 opt -1 [] maker|t|0",
         "OPI 211 0x0 0/0 0 0000 3 opt -1 [Disk:hi:pic.tif] maker|t|0"},
        {"binary eps bad", "none", "none"},
        {"eps blocks", "Std 200 0x0 0/0 0 0000 3 opt -1 [] maker|t|0", "Std 200 0x0 0/0 0 0000 3 opt -1 [] maker|t|0"},
        {"eps ascii85", "Std 200 0x0 0/0 0 0000 3 opt -1 [] maker|t|0", "Std 200 0x0 0/0 0 0000 3 opt -1 [] maker|t|0"},
        {"ps only", "Std 200 0x0 0/0 0 0000 3 opt -1 [] ||0", "Std 200 0x0 0/0 0 0000 3 opt -1 [] ||0"},
        {"three bytes", "none", "none"},
        {"empty", "none", "none"},
        {"gif", "none", "none"},
    };
    // With this variable set, the test prints its results as rows ready for kExpected and compares
    // nothing, so such a run passes whatever the factory returns. Read the new rows before pasting
    // them in.
    const bool print = std::getenv("CX_PRINT_FACTORY_RESULTS") != nullptr;
    size_t i = 0;
    for (const auto& [name, bytes] : files) {
        // Every entry is written under the same neutral name, so only the content can decide.
        std::string path = dir.Write("pin.bin", bytes);
        std::string got[2];
        // The flag doubles as the index: got[0] is the result without OPI, got[1] the one with it.
        // The temporary Reader lives until the full expression ends, so Describe works on a live
        // object.
        for (bool allowOPI : {false, true})
            got[allowOPI] = Describe(Instanciate(path, allowOPI).get());
        if (print) {
            std::printf("        {\"%s\", \"%s\",\n         \"%s\"},\n", name.c_str(), got[0].c_str(), got[1].c_str());
            continue;
        }
        // Stops before reading past the table when files has more entries than kExpected.
        ASSERT_LT(i, std::size(kExpected));
        // Catches entries that have slipped against each other, which would otherwise show up as
        // puzzling differences in the results.
        EXPECT_EQ(name, kExpected[i].name);
        EXPECT_EQ(got[0], kExpected[i].plain) << name;
        EXPECT_EQ(got[1], kExpected[i].opi) << name;
        ++i;
    }
    if (!print) {
        // The opposite case: rows of kExpected left over without a file.
        EXPECT_EQ(i, std::size(kExpected));
    }
}

TEST_F(Factory, LeavesNoFileOpen)
{
    // Damaged files of every kind fail in each reader at a different step.
    Bytes cutJPEG = MakeJPEGBytes(JPEGFixture{});
    // Keeps the first third, so the data breaks off early.
    cutJPEG.resize(cutJPEG.size() / 3);
    TIFFFixture link;
    link.link = ToBytes("VELQ");
    TIFFFixture goodLink;
    goodLink.link = VelqLink({{100, 80}}, "Disk:hi.tif");
    TIFFFixture imageID;
    imageID.imageID = ToBytes("Disk:hi.tif");
    TIFFFixture iccLab;
    iccLab.photometric = 9;
    TIFFFixture bilevel;
    bilevel.samples = 1;
    bilevel.bits = 1;
    bilevel.photometric = 1;
    TIFFFixture badOption;
    badOption.option = ToBytes("VELX\0\0\3\0");
    // Only the node is made and nobody opens the other end, so the factory has to turn it down
    // without opening it.
    ASSERT_EQ(mkfifo(dir.Path("proxy.fifo").c_str(), 0600), 0);
    const std::string paths[] = {
        tiff,
        jpeg,
        pcd,
        opi,
        hyphen,
        vector,
        junk,
        dir.Path("missing"),
        dir.Write("cut.jpg", cutJPEG),
        MakeTIFF(dir, "link.tif", link),
        MakeTIFF(dir, "good-link.tif", goodLink),
        MakeTIFF(dir, "id.tif", imageID),
        MakeTIFF(dir, "icclab.tif", iccLab),
        MakeTIFF(dir, "bilevel.tif", bilevel),
        MakeTIFF(dir, "option.tif", badOption),
        dir.Write("app13.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xED, 0x00, 0x00}),
        dir.Write("bad.eps", "%!PS\n%%BeginBinary: -3\n"),
        dir.Write("three", "%!P"),
        dir.Write("opi20.eps", "%!PS\n%%BeginOPI: 2.0\n%%MainImage: /hi/r.tif\n%%EndOPI\n"),
        dir.Write("short.pcd", Bytes(2050, 0)),
        dir.Path("proxy.fifo"),
        dir.Path(""),
    };
    // Counted after all files have been written, so only the calls in the loop can change the
    // number.
    int before = OpenDescriptorCount();
    // Each Reader is a temporary that is destroyed at once, so both paths are covered: refusal
    // inside the factory and the destructor of a working reader. Repeating the rounds makes a leak
    // grow.
    for (int round = 0; round < 3; ++round)
        for (const std::string& p : paths)
            for (bool allowOPI : {false, true})
                Instanciate(p, allowOPI);
    EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(Factory, NeverOpensFIFOsOrDevices)
{
    std::string fifo = dir.Path("proxy.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO nobody writes to would block an open or a read for ever.
    EXPECT_EQ(Instanciate(fifo, true), nullptr);
    // This device never reaches an end of file, whereas /dev/null ends at once. Both have to be
    // refused for not being regular files, before their content matters.
    EXPECT_EQ(Instanciate("/dev/zero", true), nullptr);
    EXPECT_EQ(Instanciate("/dev/null", true), nullptr);
    EXPECT_EQ(Instanciate(dir.Path(""), true), nullptr);  // a folder
}

// Paths of the form "Volume:file" must reach the same files as ordinary ones. Content still
// decides after the conversion: "Pictures:picture.eps" is the TIFF, 0x100. A volume that isn't
// mounted gives null, and a FIFO is refused by this route as well.
TEST_F(Factory, ClassicPathsAreConverted)
{
    ASSERT_EQ(VolumeMount("Pictures", dir.Path("").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.Path("proxy.fifo").c_str(), 0600), 0);
    struct Case {
        const char* path;
        int proxyType;
    } cases[] = {
        {"Pictures:picture.eps", 0x100}, {"Pictures:image.pcd", 0x800}, {"Pictures:opi.eps", 0x211},
        {"Pictures:missing.tif", 0},     {"Nowhere:picture.eps", 0},    {"Pictures:proxy.fifo", 0},
    };
    for (const Case& c : cases) {
        Reader r = Instanciate(c.path, true);
        // Null is mapped to 0, so one comparison covers both found and refused files.
        EXPECT_EQ(r ? r->GetProxyType() : 0, c.proxyType) << c.path;
    }
    // Pairs with the mount above, so that the name doesn't stay behind for tests that run later in
    // the same process.
    VolumeUnmount("Pictures");
}

}  // namespace
