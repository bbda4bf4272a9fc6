/*
 * Builds small JPEG files in a temporary directory, reads each with Proxy_JPEG and checks the
 * resulting header, the error code and the captured metadata. The captures for EXIF, ICC and
 * resource data are reached through free functions, not through the reader, so they outlive it and
 * the next read replaces them. Later tests feed the reader cut files, a lowered capture limit and
 * refused allocations. Those limits and hooks are shared state as well, and each test puts them
 * back before its assertions can leave the function.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PictureFixtures.h"
#include "pictures/Proxy_JPEG.h"
#include "platform/os/Handles.h"

namespace {

JPEGFixture Density(int unit, uint16_t density)
{
    JPEGFixture s;
    s.densityUnit = unit;
    s.density = density;
    return s;
}

TEST(JPEGReader, SizeModelAndResolution)
{
    // A density counts only with a JFIF header, a known unit and a plausible value; otherwise the
    // resolution is 72. Unit 2 is per centimetre: 118 * 2.54 = 299.72 per inch. A density of 10
    // per inch is turned down as too low.
    JPEGFixture photo = Density(1, 300);
    photo.width = 640;
    photo.height = 480;
    JPEGFixture gray;
    gray.colorSpace = 1;
    JPEGFixture cmyk;
    cmyk.colorSpace = 4;
    JPEGFixture ycck = cmyk;
    ycck.ycck = true;
    JPEGFixture noJFIF = Density(1, 300);
    noJFIF.jfif = false;
    struct Case {
        const char* name;
        JPEGFixture fixture;
        EPixelType type;
        float resolution;
    } cases[] = {
        {"photo", photo, 0x2101, 300},
        {"unit 0", Density(0, 300), 0x2101, 72},
        {"per cm", Density(2, 118), 0x2101, 299.72f},
        {"low density", Density(1, 10), 0x2101, 72},
        {"no JFIF", noJFIF, 0x2101, 72},
        {"gray", gray, 0x280A, 72},
        {"cmyk", cmyk, 0x0802, 72},
        {"ycck", ycck, 0x0802, 72},
    };
    TempDir dir;
    for (const Case& c : cases) {
        auto out = ReadWith<Proxy_JPEG>(MakeJPEG(dir, "j.jpg", c.fixture));
        ASSERT_EQ(out.code, 0) << c.name;
        IMG_Header* h = out.reader->GetHiResHeader();
        EXPECT_EQ(h->width, static_cast<int32_t>(c.fixture.width)) << c.name;
        EXPECT_EQ(h->height, static_cast<int32_t>(c.fixture.height)) << c.name;
        EXPECT_EQ(h->pixelType, c.type) << c.name;
        EXPECT_NEAR(h->resolution, c.resolution, 0.01) << c.name;
        EXPECT_EQ(out.reader->GetProxyType(), 0x400) << c.name;
        EXPECT_EQ(out.reader->GetEmbeddedProcessOption(), -1);
        // The buffer is filled beforehand to show that GetHiResPath writes nothing into it for a
        // JPEG.
        char path[8] = "keep";
        out.reader->GetHiResPath(path, sizeof path);
        EXPECT_STREQ(path, "keep");
    }
}

TEST(JPEGReader, DamagedOrForeignFilesFailQuietly)
{
    Bytes good = MakeJPEGBytes(JPEGFixture{});
    // Finds the first start-of-scan marker. Cutting the file there leaves headers without image
    // data.
    size_t sos = 0;
    for (size_t i = 0; i + 1 < good.size(); ++i)
        if (good[i] == 0xFF && good[i + 1] == 0xDA) {
            sos = i;
            break;
        }
    ASSERT_GT(sos, 0u);
    Bytes twelveBit = good;
    for (size_t i = 0; i + 4 < good.size(); ++i)
        if (good[i] == 0xFF && (good[i + 1] == 0xC0 || good[i + 1] == 0xC1)) {
            // In a frame header the marker and the length take two bytes each, so the sample
            // precision is at offset 4.
            twelveBit[i + 4] = 12;
            break;
        }
    // A segment's length includes its own two bytes, so 1 and 0 are impossible.
    Bytes badLength = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01};
    Bytes badApp13 = {0xFF, 0xD8, 0xFF, 0xED, 0x00, 0x00};
    TempDir dir;
    for (const Bytes& b : {Bytes(good.begin(), good.begin() + static_cast<long>(sos)), twelveBit, badLength, badApp13,
                           ToBytes("GIF89a....."), Bytes{0xFF, 0xD8}, Bytes{}}) {
        std::string path = dir.Write("bad.jpg", b);
        testing::internal::CaptureStderr();
        long code = ReadWith<Proxy_JPEG>(path).code;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(code, -11) << testing::PrintToString(Bytes(b.begin(), b.begin() + std::min<long>(8, long(b.size()))));
    }
}

// Steps of 7 wrap at 256, and two seeds differ at every index, so chunks joined in the wrong order
// or at the wrong offset do not compare equal.
Bytes Filled(size_t n, unsigned char seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>(seed + i * 7);
    return b;
}

TEST(JPEGReader, CapturesAppSegments)
{
    const int APP1 = 0xE1, APP2 = 0xE2, APP13 = 0xED;
    // The explicit length keeps the two zero bytes, which a plain C string would end at.
    Bytes exif = ToBytes(std::string("Exif\0\0", 6));
    Append(exif, Filled(60000, 1));  // larger than the source's buffer
    Bytes xmp = ToBytes("http://ns.adobe.com/xap/1.0/");
    Bytes icc1 = Filled(3000, 2), icc2 = Filled(5000, 3);
    Bytes irb = ToBytes(std::string("Photoshop 3.0\0", 14));
    Append(irb, ToBytes("8BIM\x04\x04"));
    Append(irb, Filled(20, 4));
    Bytes irb2 = ToBytes(std::string("Photoshop 3.0\0", 14));
    Append(irb2, ToBytes("8BIM-more"));

    JPEGFixture s;
    // Segments of the three kinds are interleaved, yet each kind must be joined in file order.
    // APP1 data keeps its identifiers and an empty segment adds nothing; ICC chunk headers and the
    // 14-byte Photoshop identifier are stripped from each piece.
    s.markers = {{APP1, exif}, {APP2, ICCChunk(1, 2, icc1)}, {APP1, {}},
                 {APP1, xmp},  {APP2, ICCChunk(2, 2, icc2)}, {APP13, irb},
                 {APP13, irb2}};
    TempDir dir;
    ASSERT_EQ(ReadWith<Proxy_JPEG>(MakeJPEG(dir, "m.jpg", s)).code, 0);
    Bytes allApp1 = exif;
    Append(allApp1, xmp);
    ASSERT_EQ(GetExifInfoSize(), allApp1.size());
    EXPECT_EQ(std::memcmp(GetExifInfoPtr(), allApp1.data(), allApp1.size()), 0);
    Bytes icc = icc1;
    Append(icc, icc2);
    ASSERT_EQ(GetSizeICC(), static_cast<int32_t>(icc.size()));
    EXPECT_EQ(std::memcmp(GetPtrICC(), icc.data(), icc.size()), 0);
    Bytes resources(irb.begin() + 14, irb.end());
    Append(resources, ToBytes("8BIM-more"));
    ASSERT_EQ(GetSizeIRB(), static_cast<int32_t>(resources.size()));
    EXPECT_EQ(std::memcmp(GetPtrIRB(), resources.data(), resources.size()), 0);

    // A size set is only ever cut: never past the bytes captured.
    const int32_t sizes[] = {GetSizeICC(), static_cast<int32_t>(GetExifInfoSize()), GetSizeIRB()};
    // One more than captured, and negative sizes, are ignored and leave the old size; a smaller
    // size is accepted.
    SetSizeICC(sizes[0] + 1);
    SetExifInfoSize(uint32_t(sizes[1]) + 1);
    SetSizeIRB(sizes[2] + 1);
    SetSizeICC(-1);
    SetSizeIRB(-1);
    EXPECT_EQ(GetSizeICC(), sizes[0]);
    EXPECT_EQ(GetExifInfoSize(), uint32_t(sizes[1]));
    EXPECT_EQ(GetSizeIRB(), sizes[2]);
    SetSizeICC(10);
    SetExifInfoSize(10);
    SetSizeIRB(10);
    EXPECT_EQ(GetSizeICC(), 10);
    EXPECT_EQ(GetExifInfoSize(), 10u);
    EXPECT_EQ(GetSizeIRB(), 10);

    // Chunk 2 first: the profile is dropped and chunk 1 after it skipped. A
    // new read starts with empty captures.
    s.markers = {{APP2, ICCChunk(2, 2, icc2)}, {APP2, ICCChunk(1, 2, icc1)}, {APP13, ToBytes("8B")}};
    testing::internal::CaptureStderr();
    ASSERT_EQ(ReadWith<Proxy_JPEG>(MakeJPEG(dir, "m2.jpg", s)).code, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(GetSizeICC(), 0);
    EXPECT_EQ(GetExifInfoSize(), 0u);
    ASSERT_EQ(GetSizeIRB(), 2);

    // A chunk without the identifier, and one too short for its header.
    for (const Bytes& bad : {ToBytes(std::string("ICC_PROFILX\0\1\1abc", 17)), ToBytes("ICC")}) {
        // The valid chunk after the bad one is complete in itself, but the first failure ends
        // profile capture for the file, so the size stays 0.
        s.markers = {{APP2, bad}, {APP2, ICCChunk(1, 1, icc1)}};
        ASSERT_EQ(ReadWith<Proxy_JPEG>(MakeJPEG(dir, "m3.jpg", s)).code, 0);
        EXPECT_EQ(GetSizeICC(), 0);
    }
}

// Number of read system calls this process has made, from Linux's per-process counters. It is -1
// when the file or the entry is absent; two such results differ by 0, which passes the caller's
// limit.
long long ReadCallsSoFar()
{
    FILE* f = std::fopen("/proc/self/io", "r");
    long long n = -1;
    char key[64];
    long long value;
    // At most 63 characters, which leaves room in key for the terminator.
    while (f && std::fscanf(f, "%63s %lld", key, &value) == 2)
        if (std::strcmp(key, "syscr:") == 0)
            n = value;
    if (f)
        std::fclose(f);
    return n;
}

// A file cut inside a segment: the stdio source would hand out a fake end
// marker per call until the segment's claimed length is filled.
TEST(JPEGReader, CutInsideASegmentEndsAtTheFirstEmptyRead)
{
    TempDir dir;
    for (int code : {0xE1, 0xE2, 0xE3, 0xED, 0xFE}) {
        // An APP2 segment needs a proper chunk header, or it would be turned down before its data
        // is read.
        Bytes data = code == 0xE2 ? ICCChunk(1, 1, Filled(60000, 5)) : Filled(60000, 5);
        JPEGFixture s;
        s.markers = {{code, data}};
        Bytes b = MakeJPEGBytes(s);
        b.resize(b.size() < 30000 ? b.size() / 2 : 30000);  // well inside the segment
        std::string path = dir.Write("cut.jpg", b);
        long long before = ReadCallsSoFar();
        EXPECT_EQ(ReadWith<Proxy_JPEG>(path).code, -11) << code;
        long long calls = ReadCallsSoFar() - before;
        // About 30000 bytes of the segment are missing. Filled in two-byte end markers, one per
        // read, they would take some 15000 calls.
        EXPECT_LT(calls, 40) << code;
    }
}

// An APP13 segment: the Photoshop identifier, a head, then n filled bytes.
Bytes ResourceSegment(const char* head, size_t n, int seed)
{
    // The reader strips these 14 bytes, so a segment adds only its head and n to the capture: 4 +
    // 40000 = 40004 with "8BIM".
    Bytes b = ToBytes(std::string("Photoshop 3.0\0", 14));
    Append(b, ToBytes(head));
    Append(b, Filled(n, seed));
    return b;
}

// A capture stops at its limit; the header is still read. Lowered here: the
// limit is 2 GiB.
TEST(JPEGReader, ResourceCaptureIsCapped)
{
    Bytes irb = ResourceSegment("8BIM", 40000, 6);
    Bytes more = ResourceSegment("", 40000, 7);
    JPEGFixture s;
    s.markers = {{0xED, irb}, {0xED, more}, {0xED, more}, {0xED, ToBytes("small")}};
    TempDir dir;
    std::string path = MakeJPEG(dir, "irb.jpg", s);
    SetCaptureLimit(100000);
    auto capped = ReadWith<Proxy_JPEG>(path);
    int32_t cappedSize = GetSizeIRB();
    // Put back before the first assertion, as a failed ASSERT returns from the test and would
    // leave the low limit to later ones.
    SetCaptureLimit(0x7FFFFFFF);
    ASSERT_EQ(capped.code, 0);
    EXPECT_EQ(capped.reader->GetHiResHeader()->width, 16);
    // Whole segments only, and nothing after the first one left out.
    EXPECT_EQ(cappedSize, 40004 + 40000);
    ASSERT_EQ(ReadWith<Proxy_JPEG>(path).code, 0);
    EXPECT_EQ(GetSizeIRB(), 40004 + 40000 + 40000 + 5);
}

// Memory refused for a segment's bytes or for the capture's growth stops the
// capture there, as its limit does: a later segment never follows a gap.
size_t gRefused;
bool RefuseOneSize(size_t bytes)
{
    return bytes == gRefused;
}

TEST(JPEGReader, ResourceCaptureStopsWhenMemoryRunsShort)
{
    Bytes irb = ResourceSegment("8BIM", 40000, 6);
    Bytes more = ResourceSegment("", 40000, 7);
    JPEGFixture s;
    s.markers = {{0xED, irb}, {0xED, more}, {0xED, ToBytes("small")}};
    TempDir dir;
    std::string path = MakeJPEG(dir, "irb.jpg", s);
    // The second segment's own bytes, then the capture grown past 64 KiB.
    for (size_t refused : {more.size(), size_t{131072}}) {
        // The second segment is 14 + 40000 = 40014 bytes with its identifier, a size the first
        // one, 40018, does not share. In the other case 65536 bytes hold the first 40004 but not
        // 80004, so the buffer has to grow to 131072.
        gRefused = refused;
        SetMemoryFailureHook(RefuseOneSize);
        auto read = ReadWith<Proxy_JPEG>(path);
        int32_t size = GetSizeIRB();
        // Removed before the assertions, so that a failure here does not leave later tests with
        // refused memory.
        SetMemoryFailureHook(nullptr);
        ASSERT_EQ(read.code, 0) << refused;
        EXPECT_EQ(read.reader->GetHiResHeader()->width, 16) << refused;
        EXPECT_EQ(size, 40004) << refused;
    }
}

}  // namespace
