/*
 * Writes small TIFF files into a temporary folder, reads them back through Proxy_TIFF and checks
 * the result code, header, proxy type and high-resolution path. Fixture and WithResolution
 * describe a file, MakeTIFF puts it on disk, and ReadWith returns a code with a reader, whose
 * getters are asked only where the code was 0. A picture that names no other reports proxy type
 * 0x100, a usable link block gives 0x101 and a usable OPI ImageID 0x111. Malformed private blocks
 * fail the read with -11.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PictureFixtures.h"
#include "pictures/Proxy_TIFF.h"

namespace {

// When code is not 0 the row expects the read to fail, and type and resolution are then not
// compared.
struct PlainCase {
    const char* name;
    TIFFFixture fixture;
    long code;
    EPixelType type;
    float resolution;
};

// photometric is the TIFF tag's own value: 0 white is zero, 1 black is zero, 2 RGB, 3 palette, 5
// separated, 8 CIELab, 9 ICCLab.
TIFFFixture Fixture(uint16_t samples, uint16_t bits, uint16_t photometric)
{
    TIFFFixture s;
    s.samples = samples;
    s.bits = bits;
    s.photometric = photometric;
    return s;
}

TIFFFixture WithResolution(TIFFFixture s, float x, uint16_t unit)
{
    s.xResolution = x;
    s.unit = unit;
    return s;
}

TEST(TIFFReader, PlainTIFFs)
{
    TIFFFixture rgb = WithResolution(Fixture(3, 8, 2), 300, 2);
    rgb.width = 300;
    rgb.height = 200;
    TIFFFixture rgbMM = rgb;
    rgbMM.bigEndian = true;
    // Without a SamplesPerPixel tag the TIFF default of 1 applies, so this must read like the
    // plain gray row.
    TIFFFixture noSamples = Fixture(1, 8, 1);
    noSamples.writeSamples = false;
    // Resolution is expected per inch: 100 per centimetre times 2.54 is 254, and a file that gives
    // none counts as 72.
    const PlainCase cases[] = {
        {"rgb", rgb, 0, 0x2101, 300},
        {"rgb big-endian", rgbMM, 0, 0x2101, 300},
        {"centimetre", WithResolution(Fixture(3, 8, 2), 100, 3), 0, 0x2101, 254},
        {"no resolution", Fixture(3, 8, 2), 0, 0x2101, 72},
        {"rgb 16", Fixture(3, 16, 2), 0, 0x2901, 72},
        {"cmyk", Fixture(4, 8, 5), 0, 0x0802, 72},
        {"lab", Fixture(3, 8, 8), 0, 0x2108, 72},
        {"palette", Fixture(1, 8, 3), 0, 0x0010, 72},
        {"gray", Fixture(1, 8, 1), 0, 0x280A, 72},
        {"gray without samples tag", noSamples, 0, 0x280A, 72},
        {"white is zero 16", Fixture(1, 16, 0), 0, 0x000A, 72},
        {"bilevel", Fixture(1, 1, 1), -1, 0, 0},
        {"two-sample rgb", Fixture(2, 8, 2), -1, 0, 0},
        {"icc lab", Fixture(3, 8, 9), -11, 0, 0},
    };
    TempDir dir;
    for (const PlainCase& c : cases) {
        auto out = ReadWith<Proxy_TIFF>(MakeTIFF(dir, "p.tif", c.fixture));
        ASSERT_EQ(out.code, c.code) << c.name;
        if (c.code)
            continue;
        IMG_Header* h = out.reader->GetHiResHeader();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->pixelType, c.type) << c.name;
        EXPECT_FLOAT_EQ(h->resolution, c.resolution) << c.name;
        EXPECT_EQ(h->width, static_cast<int32_t>(c.fixture.width)) << c.name;
        EXPECT_EQ(h->height, static_cast<int32_t>(c.fixture.height)) << c.name;
        EXPECT_EQ(out.reader->GetProxyType(), 0x100) << c.name;
        // The marker shows that a picture without a high-resolution path leaves the buffer
        // untouched, rather than writing an empty string.
        char path[8] = "keep";
        out.reader->GetHiResPath(path, sizeof path);
        EXPECT_STREQ(path, "keep");
    }
}

TEST(TIFFReader, LinkTagNamesTheHighResolutionPicture)
{
    TempDir dir;
    for (bool bigEndian : {false, true}) {
        TIFFFixture s = WithResolution(Fixture(3, 8, 2), 72, 2);
        s.bigEndian = bigEndian;
        s.width = 500;
        // The largest usable size wins, wherever it stands: 2000 by 1600 beats the first entry,
        // and the one with a negative width is passed over.
        s.link = VelqLink({{1000, 800}, {2000, 1600}, {-5, 1200}}, "Server:hi:picture.tif");
        auto out = ReadWith<Proxy_TIFF>(MakeTIFF(dir, "l.tif", s));
        ASSERT_EQ(out.code, 0);
        IMG_Header* h = out.reader->GetHiResHeader();
        EXPECT_EQ(h->width, 2000);
        EXPECT_EQ(h->height, 1600);
        // The linked picture covers the same area with more pixels: 72 * 2000 / 500 = 288.
        EXPECT_FLOAT_EQ(h->resolution, 288);
        EXPECT_EQ(h->pixelType, 0x2101);
        EXPECT_EQ(out.reader->GetProxyType(), 0x101);
        char path[600] = "";
        out.reader->GetHiResPath(path, sizeof path);
        EXPECT_STREQ(path, "Server:hi:picture.tif");
        // Room for six characters and the terminator, so the path is cut after Server.
        char cut[7] = "";
        out.reader->GetHiResPath(cut, sizeof cut);
        EXPECT_STREQ(cut, "Server");
    }
}

TEST(TIFFReader, LinkWithoutAPathNamesNothing)
{
    TempDir dir;
    TIFFFixture s = Fixture(3, 8, 2);
    // The size is valid but the path is empty, so the whole block is passed over: the width stays
    // the fixture's own 4, not 1000.
    s.link = VelqLink({{1000, 800}}, "");
    auto out = ReadWith<Proxy_TIFF>(MakeTIFF(dir, "e.tif", s));
    ASSERT_EQ(out.code, 0);
    EXPECT_EQ(out.reader->GetProxyType(), 0x100);
    EXPECT_EQ(out.reader->GetHiResHeader()->width, 4);
    char keep[8] = "keep";
    out.reader->GetHiResPath(keep, sizeof keep);
    EXPECT_STREQ(keep, "keep");
}

// The host never registers the private tags: libtiff hands them over as
// fields of its own making.
TEST(TIFFReader, PrivateTagsUnknownToTheLibrary)
{
    TempDir dir;
    TIFFFixture link = WithResolution(Fixture(3, 8, 2), 72, 2);
    link.width = 500;
    link.link = VelqLink({{2000, 1600}}, "Server:hi:picture.tif");
    link.option = VelqOption(3, "3 sharpen");
    TIFFFixture opi = Fixture(3, 8, 2);
    opi.imageID = ToBytes("(Disk:hi:x.tif)");
    const std::string linkPath = MakeTIFF(dir, "l.tif", link), opiPath = MakeTIFF(dir, "o.tif", opi);
    RegisterPrivateTIFFTags(false);
    auto linked = ReadWith<Proxy_TIFF>(linkPath);
    auto proxy = ReadWith<Proxy_TIFF>(opiPath);
    // Switched back before the first ASSERT: one that fails returns at once and would leave the
    // registration off for the tests that follow.
    RegisterPrivateTIFFTags(true);

    ASSERT_EQ(linked.code, 0);
    EXPECT_EQ(linked.reader->GetProxyType(), 0x101);
    EXPECT_EQ(linked.reader->GetHiResHeader()->width, 2000);
    EXPECT_FLOAT_EQ(linked.reader->GetHiResHeader()->resolution, 288);
    EXPECT_EQ(linked.reader->GetEmbeddedProcessOption(), 3);
    char path[600] = "";
    linked.reader->GetHiResPath(path, sizeof path);
    EXPECT_STREQ(path, "Server:hi:picture.tif");

    ASSERT_EQ(proxy.code, 0);
    EXPECT_EQ(proxy.reader->GetProxyType(), 0x111);
    proxy.reader->GetHiResPath(path, sizeof path);
    EXPECT_STREQ(path, "Disk:hi:x.tif");
}

TEST(TIFFReader, MalformedLinkBlocksAreRefused)
{
    // The offsets below rest on this layout: a four-byte signature, a four-byte word, a big-endian
    // count of sizes, eight bytes for each size, then a big-endian path length and the path. With
    // one size the length sits at bytes 20 to 23 and the path starts at 24.
    Bytes good = VelqLink({{1000, 800}}, "Disk:hi.tif");
    Bytes badSignature = good;
    badSignature[3] = 'R';
    Bytes tooShort = ToBytes("VELQ\0\0\0\0");
    // A block of 16 bytes that claims 0x20000000 sizes: a length check done in 32 bits would find
    // no bytes needed for them and let it pass.
    Bytes wrapping = ToBytes("VELQ");
    AppendBE32(wrapping, 0);
    AppendBE32(wrapping, 0x20000000);  // 8n wraps to 0 in 32 bits
    AppendBE32(wrapping, 0);
    Bytes pathPastEnd = good;
    // Byte 23 is the low byte of the length: 200 is claimed where the path has 11 bytes.
    pathPastEnd[12 + 8 + 3] = 200;
    Bytes hugeLength = good;
    // This makes the length 0xFFFFFFFF. Added in 32 bits to the path's start at 24 it wraps to 23,
    // which looks as if it lay inside the block.
    hugeLength[12 + 8] = hugeLength[12 + 9] = hugeLength[12 + 10] = hugeLength[12 + 11] = 0xFF;
    Bytes control = VelqLink({{1000, 800}}, "Disk:hi.tif\nPATHOUT: Disk:x");
    // The explicit length keeps the zero byte and what follows it; without it the string would end
    // at Disk:hi.
    Bytes nul = VelqLink({{1000, 800}}, std::string("Disk:hi\0.tif", 12));
    TempDir dir;
    for (const Bytes& block : {badSignature, tooShort, wrapping, pathPastEnd, hugeLength, control, nul}) {
        TIFFFixture s = Fixture(3, 8, 2);
        s.link = block;
        EXPECT_EQ(ReadWith<Proxy_TIFF>(MakeTIFF(dir, "bad.tif", s)).code, -11) << testing::PrintToString(block);
    }
}

TEST(TIFFReader, OPIImageID)
{
    TempDir dir;
    TIFFFixture s = WithResolution(Fixture(4, 8, 5), 300, 2);
    s.width = 40;
    s.imageID = ToBytes("(Disk:hi:\\(x\\).tif)");
    auto out = ReadWith<Proxy_TIFF>(MakeTIFF(dir, "o.tif", s));
    ASSERT_EQ(out.code, 0);
    IMG_Header* h = out.reader->GetHiResHeader();
    // The ImageID names a picture but gives no size, so both are 0 although the file itself is 40
    // wide. Pixel type and resolution still come from the file.
    EXPECT_EQ(h->width, 0);
    EXPECT_EQ(h->height, 0);
    EXPECT_EQ(h->pixelType, 0x0802);
    EXPECT_FLOAT_EQ(h->resolution, 300);
    EXPECT_EQ(out.reader->GetProxyType(), 0x111);
    char path[600] = "";
    out.reader->GetHiResPath(path, sizeof path);
    EXPECT_STREQ(path, "Disk:hi:(x).tif");

    // A refused pixel layout after the path was found.
    TIFFFixture bilevel = Fixture(1, 1, 1);
    bilevel.imageID = s.imageID;
    EXPECT_EQ(ReadWith<Proxy_TIFF>(MakeTIFF(dir, "o1.tif", bilevel)).code, -1);

    // An ImageID that is no full path names nothing: a plain TIFF.
    s.imageID = ToBytes("x.tif");
    out = ReadWith<Proxy_TIFF>(MakeTIFF(dir, "o2.tif", s));
    ASSERT_EQ(out.code, 0);
    EXPECT_EQ(out.reader->GetProxyType(), 0x100);
    EXPECT_EQ(out.reader->GetHiResHeader()->width, 40);
    char keep[8] = "keep";
    out.reader->GetHiResPath(keep, sizeof keep);
    EXPECT_STREQ(keep, "keep");
}

// A path that the add action could only take cut names nothing.
TEST(TIFFReader, PathsTooLongToDeliverWholeNameNothing)
{
    // The fixed parts take nine characters, five for /srv/ and four for .tif, which makes the
    // whole exactly kHiResPathMax long.
    const std::string longest = "/srv/" + std::string(kHiResPathMax - 9, 'p') + ".tif";
    ASSERT_EQ(longest.size(), kHiResPathMax);
    const std::string tooLong = longest + "f";
    // Escapes shrink a literal: its decoded length counts.
    std::string escaped = "(/srv/";
    // Each p is written with a backslash that drops out in decoding, so the literal is far over
    // the limit as written but decodes to longest.
    for (size_t i = 0; i < kHiResPathMax - 9; ++i)
        escaped += "\\p";
    escaped += ".tif)";
    struct Case {
        const char* name;
        bool link;
        std::string path;
        int proxyType;
        std::string delivered;
    } cases[] = {
        {"id longest", false, longest, 0x111, longest},
        {"id too long", false, tooLong, 0x100, ""},
        {"id far too long", false, "/" + std::string(2000, 'x'), 0x100, ""},
        {"id literal", false, escaped, 0x111, longest},
        {"id literal too long", false, "(" + tooLong + ")", 0x100, ""},
        {"link longest", true, longest, 0x101, longest},
        {"link too long", true, tooLong, 0x100, ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        TIFFFixture s = Fixture(3, 8, 2);
        if (c.link)
            s.link = VelqLink({{100, 80}}, c.path);
        else
            s.imageID = ToBytes(c.path);
        auto out = ReadWith<Proxy_TIFF>(MakeTIFF(dir, "long.tif", s));
        ASSERT_EQ(out.code, 0) << c.name;
        EXPECT_EQ(out.reader->GetProxyType(), c.proxyType) << c.name;
        char path[600] = "";
        out.reader->GetHiResPath(path, sizeof path);
        EXPECT_EQ(std::string(path), c.delivered) << c.name;
        // A refused path takes the rest of its tag with it: the width stays the file's own 4
        // instead of the link's 100 or the 0 of an ImageID.
        if (c.proxyType == 0x100) {
            EXPECT_EQ(out.reader->GetHiResHeader()->width, 4) << c.name;
        }
    }
}

// The file is read in blocks: a directory or a value that straddles one
// block's end, or one far from the first block, reads as it stands. A long
// description (it gives the processing option) lies across the end of the
// block read after the first, or past it.
TEST(TIFFReader, DirectoryAcrossBlocks)
{
    TempDir dir;
    // The widths move the end of the pixel data in small steps. At three bytes a pixel, even
    // widths (one row) give 4068 to 4104 bytes and odd widths (three rows) 12195 to 12303, so the
    // data ends on either side of 4096 and of 12288.
    for (size_t description : {size_t{300}, size_t{16250}, size_t{16400}, size_t{20000}})
        for (bool bigEndian : {false, true})
            for (uint32_t width = 1355; width <= 1368; ++width) {
                TIFFFixture s = Fixture(3, 8, 2);
                s.bigEndian = bigEndian;
                s.width = width;
                s.height = 1 + (width % 2) * 2;
                s.description = std::string(description, 'd');
                (*s.description)[0] = '7';
                // Whole numbers from 100 to 106 are exact as floats, so the checks need no
                // tolerance. Neighbouring widths differ in value, which would show one left over
                // from the file before.
                s.xResolution = static_cast<float>(width % 7 + 100);
                std::string path = MakeTIFF(dir, "b.tif", s);
                std::unique_ptr<Proxy_FileIOProcess> r(Proxy_FileIOProcess::Instanciate(path.c_str(), "r", true));
                ASSERT_NE(r, nullptr) << width << " " << description;
                EXPECT_EQ(r->GetHiResHeader()->width, static_cast<int32_t>(width));
                EXPECT_EQ(r->GetHiResHeader()->height, static_cast<int32_t>(s.height));
                EXPECT_EQ(r->GetHiResHeader()->resolution, *s.xResolution) << width << " " << description;
                EXPECT_EQ(r->GetEmbeddedProcessOption(), 7) << width << " " << description;
                auto alone = ReadWith<Proxy_TIFF>(path);
                ASSERT_EQ(alone.code, 0);
                EXPECT_EQ(alone.reader->GetHiResHeader()->width, static_cast<int32_t>(width));
                EXPECT_EQ(alone.reader->GetHiResHeader()->resolution, *s.xResolution);
                EXPECT_EQ(alone.reader->GetEmbeddedProcessOption(), 7);
            }
}

// The option comes out as one digit or -1: code 12 gives 1, the text "7 levels" gives 7, the model
// "5D" gives 5. An option block goes before the description (4, not 7). So does a model, even one
// that starts with no digit: "Scanner" gives -1.
TEST(TIFFReader, EmbeddedProcessOption)
{
    struct Case {
        const char* name;
        std::optional<Bytes> option;
        std::optional<std::string> description, model;
        long code;
        // Compared only where code is 0. In the row "text past end" the length byte claims 9
        // characters and three follow; its literal is split because \x09 would otherwise take in
        // 3ab as further hex digits.
        int expected;
    } cases[] = {
        {"code matches text", VelqOption(3, "3 sharpen"), std::nullopt, std::nullopt, 0, 3},
        {"code before text", VelqOption(12, "ab"), std::nullopt, std::nullopt, 0, 1},
        {"negative code", VelqOption(-1, "x"), std::nullopt, std::nullopt, 0, -1},
        {"empty text", VelqOption(5, ""), std::nullopt, std::nullopt, 0, -1},
        {"option beats description", VelqOption(4, "x"), std::string("7"), std::nullopt, 0, 4},
        {"description", std::nullopt, std::string("7 levels"), std::nullopt, 0, 7},
        {"model overrides", std::nullopt, std::string("7 levels"), std::string("Scanner"), 0, -1},
        {"model digit", std::nullopt, std::nullopt, std::string("5D"), 0, 5},
        {"nothing", std::nullopt, std::nullopt, std::nullopt, 0, -1},
        {"bad signature", ToBytes("VELX\0\0\3\0"), std::nullopt, std::nullopt, -11, 0},
        {"text past end",
         ToBytes(std::string("VELQ\0\0\3\x09"
                             "3ab",
                             11)),
         std::nullopt, std::nullopt, -11, 0},
        {"too short", ToBytes("VELQ\0"), std::nullopt, std::nullopt, -11, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        TIFFFixture s = Fixture(3, 8, 2);
        s.option = c.option;
        s.description = c.description;
        s.model = c.model;
        auto out = ReadWith<Proxy_TIFF>(MakeTIFF(dir, "opt.tif", s));
        ASSERT_EQ(out.code, c.code) << c.name;
        if (c.code == 0) {
            EXPECT_EQ(out.reader->GetEmbeddedProcessOption(), c.expected) << c.name;
        }
    }
}

// A little-endian TIFF of one 8-bit gray strip, written by hand.
Bytes HandMadeTIFF(uint32_t width, uint32_t height)
{
    Bytes b = ToBytes(std::string("II*\0\x08\0\0\0", 8));
    const uint16_t kShort = 3, kLong = 4;
    // Tags have to ascend. The strip offset is the header's 8 bytes, 2 for the entry count, eight
    // entries of 12 and 4 for the next directory's offset: 110, where the single pixel byte lands.
    // A further entry changes this sum and the count pushed below.
    const struct {
        uint16_t tag, type;
        uint32_t value;
    } entries[] = {
        {256, kLong, width}, {257, kLong, height}, {258, kShort, 8}, {262, kShort, 1}, {273, kLong, 8 + 2 + 8 * 12 + 4},
        {277, kShort, 1},    {278, kLong, height}, {279, kLong, 1},
    };
    b.push_back(8);
    b.push_back(0);
    for (const auto& e : entries) {
        b.push_back(static_cast<unsigned char>(e.tag));
        b.push_back(static_cast<unsigned char>(e.tag >> 8));
        b.push_back(static_cast<unsigned char>(e.type));
        b.push_back(0);
        AppendLE32(b, 1);
        // The value sits in the entry itself. In little-endian order a short fills the first two
        // of the four bytes, so one call serves both types.
        AppendLE32(b, e.value);
    }
    AppendLE32(b, 0);
    b.push_back(0x80);
    return b;
}

TEST(TIFFReader, SizeBeyondTheHeadersRange)
{
    TempDir dir;
    // Shows that the hand-made bytes are readable, so the failure below comes from the width.
    EXPECT_EQ(ReadWith<Proxy_TIFF>(dir.Write("small.tif", HandMadeTIFF(1, 1))).code, 0);
    // One more than the header's int32_t can hold.
    EXPECT_EQ(ReadWith<Proxy_TIFF>(dir.Write("wide.tif", HandMadeTIFF(0x80000000u, 1))).code, -11);
}

TEST(TIFFReader, DamagedFilesFailQuietly)
{
    TempDir dir;
    Bytes header = ToBytes(std::string("II*\0\x08\0\0\0", 8));
    Bytes badIFD = header;
    badIFD.push_back(0xFF);
    badIFD.push_back(0xFF);
    Bytes big = ToBytes(std::string("MM\0*\0\0\0\x08", 8));
    // A directory of no entries, followed by two bytes where a four-byte offset belongs.
    Append(big, Bytes(4, 0));
    for (const Bytes& b : {header, badIFD, big, ToBytes("II"), ToBytes("not a tiff at all")}) {
        std::string path = dir.Write("d.tif", b);
        // libtiff's default handlers print to stderr, and a bad file must not cause that. The
        // temporary result dies within the next statement, so output from closing the reader is
        // captured too.
        testing::internal::CaptureStderr();
        long code = ReadWith<Proxy_TIFF>(path).code;
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_NE(code, 0);
        EXPECT_EQ(printed, "");
    }
}

}  // namespace
