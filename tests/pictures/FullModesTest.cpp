/*
 * Runs whole reads and writes of IMG_FileIOProcess against a fake format that touches no file:
 * rows read are computed, and rows written are logged as text. A test sets up a header, an image
 * and at times a progress object, calls Read, Write or Run, then compares the log or the image's
 * bytes. Bytes are computed from row and position, so a wrong order, stride or stopping point
 * shows as a wrong number. Further tests call single helpers directly: channel extraction, line
 * inversion and the attached metadata.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/UException.h"
#include "pictures/IMG_Base.h"
#include "pictures/IMG_IRB.h"
#include "pictures/IMG_Process.h"

namespace {

// A file format whose rows are made up: byte i of row r is r * 16 + i.
class FakeFormat : public IMG_FileIOProcess {
public:
    std::string written;
    int throwAtRow = -1;
    void WriteHeader() override {}
    void ReadHeader() override {}
    void ReadLine(unsigned long row, unsigned char* data) override
    {
        if (static_cast<int>(row) == throwAtRow)
            throw IMG_Exception(kErrBadFormat);
        // Three bytes a pixel whatever the header's type says, so this suits 8-bit RGB. Width 4
        // gives 12 bytes, and row 4 ends in 4 * 16 + 11 = 75.
        for (unsigned long i = 0; i < RowBytes(); ++i)
            data[i] = static_cast<unsigned char>(row * 16 + i);
    }
    void WriteLine(unsigned long row, unsigned char* data) override
    {
        written += "L" + std::to_string(row) + ":" + std::to_string(data[0]) + " ";
    }
    // Logs the first four bytes whatever the line's length, so a channel line must hold at least
    // four.
    void WriteChannelLine(unsigned long channel, unsigned long row, unsigned char* data) override
    {
        written += "C" + std::to_string(channel) + "/" + std::to_string(row) + ":";
        for (int i = 0; i < 4; ++i)
            written += std::to_string(data[i]) + (i < 3 ? "," : " ");
    }
    void StartReading() override {}
    void StartWriting() override {}
    void StopReading() override {}
    void StopWriting() override {}

    unsigned long RowBytes() const { return static_cast<unsigned long>(fHeader->width) * 3; }
    const unsigned char* ICC() const { return fICCData; }
    const unsigned char* Exif() const { return fExifData; }
    uint32_t ExifSize() const { return fExifSize; }
    IMG_Base* Output() const { return fOutput; }
};

class Steps : public IMG_Progress {
public:
    std::string log;
    int cancelAt = -1;
    void Begin(long total) override { log += "begin " + std::to_string(total) + " "; }
    void Step(long row) override
    {
        log += std::to_string(row) + " ";
        last = row;
    }
    void End() override { log += "end"; }
    bool Cancelled() override { return last == cancelAt; }
    // Starts equal to cancelAt's default, so Cancelled answers true until the first Step. Begin
    // does not reset it: the value carries over from one run to the next.
    long last = -1;
};

// Owns the image it hands out: the process borrows the pointer, and a second NewImage frees the
// first image.
class Allocator : public IMG_ImageAllocator {
public:
    std::unique_ptr<IMG_MemoryImage> image;
    IMG_Base* NewImage(IMG_Header* header) override
    {
        image = std::make_unique<IMG_MemoryImage>(header->width, header->height, 8, 3, header);
        return image.get();
    }
};

// An RGB picture of 4 x 5.
void RGBHeader(FakeFormat& f)
{
    f.GetHeader()->InitFromPixelType(0x2101);
    f.GetHeader()->width = 4;
    f.GetHeader()->height = 5;
}

TEST(FullModes, ReadFillsTheImage)
{
    FakeFormat f;
    RGBHeader(f);
    Allocator alloc;
    Steps progress;
    f.SetImageAllocator(&alloc);
    f.SetProgress(&progress);
    f.SetMode(IMG_FileIOProcess::kModeRead);
    f.Run();
    ASSERT_EQ(f.Output(), alloc.image.get());
    EXPECT_EQ(alloc.image->Row(4)[11], 4 * 16 + 11);
    EXPECT_EQ(progress.log, "begin 5 0 1 2 3 4 end");
}

TEST(FullModes, ReadStopsWhenCancelledOrFailing)
{
    FakeFormat f;
    RGBHeader(f);
    Allocator alloc;
    Steps progress;
    progress.cancelAt = 3;
    alloc.NewImage(f.GetHeader());
    f.SetOutput(alloc.image.get());
    f.SetProgress(&progress);
    try {
        f.Read();
        FAIL();
    } catch (const IMG_Exception& e) {
        EXPECT_EQ(e.GetCode(), kErrStopped);
    }
    EXPECT_EQ(progress.log, "begin 5 0 1 2 3 end");
    EXPECT_EQ(alloc.image->Row(3)[0], 3 * 16);
    EXPECT_EQ(alloc.image->Row(4)[0], 0);

    // The same object reads again. Row 2 throws before its Step, so only rows 0 and 1 are logged,
    // yet End is still reported on the way out.
    f.throwAtRow = 2;
    progress.cancelAt = -1;
    progress.log.clear();
    try {
        f.Read();
        FAIL();
    } catch (const IMG_Exception& e) {
        EXPECT_EQ(e.GetCode(), kErrBadFormat);
    }
    EXPECT_EQ(progress.log, "begin 5 0 1 end");

    // No image, or one narrower than the picture: no line to read into.
    FakeFormat wide;
    RGBHeader(wide);
    IMG_MemoryImage narrow(2, 5, 8, 3, nullptr);
    // The casts give the list one element type. The narrow image has 2 * 3 = 6 bytes a row where
    // the picture needs 4 * 3 = 12.
    for (IMG_Base* out : {static_cast<IMG_Base*>(nullptr), static_cast<IMG_Base*>(&narrow)}) {
        wide.SetOutput(out);
        try {
            wide.Read();
            FAIL();
        } catch (const IMG_Exception& e) {
            EXPECT_EQ(e.GetCode(), kErrNoMemory);
        }
    }
}

// The caller owns the returned image. Row 1 runs from 100 to 111, so no value wraps in a byte and
// the two rows share none.
IMG_MemoryImage* Picture(IMG_Header* header)
{
    auto* image = new IMG_MemoryImage(4, 2, 8, 3, header);
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 12; ++i)
            image->Row(r)[i] = static_cast<unsigned char>(r * 100 + i);
    return image;
}

TEST(FullModes, WriteByLinesAndByChannels)
{
    IMG_Header header;
    header.InitFromPixelType(0x2101);
    header.width = 4;
    header.height = 2;
    std::unique_ptr<IMG_MemoryImage> image(Picture(&header));

    FakeFormat lines;
    lines.SetInput(image.get());
    lines.Write();
    EXPECT_EQ(lines.written, "L0:0 L1:100 ");

    FakeFormat planes;
    planes.SetInput(image.get());
    // Plane mode 1 sends all rows of one channel before the next. Channel 1 of row 1 takes every
    // third byte from 101: 101, 104, 107, 110. Progress announces 3 channels * 2 rows = 6 steps,
    // but the row starts again at 0 for each channel.
    planes.SetPlaneMode(1);
    Steps progress;
    planes.SetProgress(&progress);
    planes.Write();
    EXPECT_EQ(planes.written,
              "C0/0:0,3,6,9 C0/1:100,103,106,109 C1/0:1,4,7,10 C1/1:101,104,107,110 "
              "C2/0:2,5,8,11 C2/1:102,105,108,111 ");
    EXPECT_EQ(progress.log, "begin 6 0 1 0 1 0 1 end");

    // The last reported row is still 1 from the run before, so a check ahead of the first Step
    // would stop with nothing written. Both rows of channel 0 come out, so the check follows the
    // step.
    progress.cancelAt = 1;
    progress.log.clear();
    planes.written.clear();
    EXPECT_THROW(planes.Write(), IMG_Exception);
    EXPECT_EQ(planes.written, "C0/0:0,3,6,9 C0/1:100,103,106,109 ");

    FakeFormat other;
    other.SetInput(image.get());
    other.SetPlaneMode(2);
    other.Write();
    EXPECT_EQ(other.written, "");
    other.GetHeader()->pixelType = 0x0010;
    other.SetPlaneMode(1);
    EXPECT_THROW(other.Write(), IMG_Exception);
}

TEST(FullModes, ChannelBuffer)
{
    // Two pixels of two 16-bit channels: 2 * 2 * 2 = 8 bytes. Channel 1 is bytes 2 and 3 of the
    // first pixel, 6 and 7 of the second.
    IMG_Line line(0, 1, 16, 2);
    for (int i = 0; i < 8; ++i)
        line.data[i] = static_cast<unsigned char>(i);
    unsigned char out[4] = {9, 9, 9, 9};
    line.GetChannelBuffer(1, out, 4);
    EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{2, 3, 6, 7}));
    // A channel needs four bytes here. A buffer of three is left as it was rather than partly
    // filled, and so is one asked for channel 2, as channels count from 0.
    unsigned char small[3] = {9, 9, 9};
    line.GetChannelBuffer(0, small, 3);
    EXPECT_EQ(small[0], 9);
    line.GetChannelBuffer(2, out, 4);
    EXPECT_EQ(out[0], 2);
}

TEST(FullModes, InvertLine)
{
    // The header's bits count a whole pixel: 24 bits * 10 pixels = 30 bytes. In plane mode 1 the
    // line holds one channel: 64 / 4 = 16 bits, * 10 = 20 bytes. Plane mode 2 inverts nothing.
    struct Case {
        int16_t bits, channels;
        int32_t plane;
        size_t inverted;  // bytes
    } cases[] = {{24, 3, 0, 30}, {8, 1, 0, 10}, {48, 3, 0, 60}, {64, 4, 1, 20}, {32, 4, 2, 0}};
    for (const Case& c : cases) {
        FakeFormat f;
        f.GetHeader()->width = 10;
        f.GetHeader()->bits = c.bits;
        f.GetHeader()->channels = c.channels;
        f.SetPlaneMode(c.plane);
        std::vector<unsigned char> line(100, 0x0F);
        f.InvertLine(line.data());
        for (size_t i = 0; i < line.size(); ++i)
            EXPECT_EQ(line[i], i < c.inverted ? 0xF0 : 0x0F) << c.bits << " " << i;
    }
    FakeFormat twelve;
    twelve.GetHeader()->width = 10;
    twelve.GetHeader()->bits = 12;
    // A null line returns before the bit count is judged, which throws below.
    twelve.InvertLine(nullptr);
    unsigned char line[16] = {};
    try {
        twelve.InvertLine(line);
        FAIL();
    } catch (const IMG_Exception& e) {
        EXPECT_EQ(e.GetCode(), kErrBadFormat);
    }
}

// Each pixel type's line as the imaging layer makes it, inverted whole and
// no further: samples narrower than their bytes within their own bits.
TEST(FullModes, InvertLineFollowsTheLinesLayout)
{
    struct Case {
        EPixelType type;
        int32_t plane;
        int8_t lineBits;
        uint8_t lineChannels;
        uint16_t mask;  // of one sample
    } cases[] = {
        {0x2101, 0, 8, 3, 0xFF},   {0x0501, 0, 5, 3, 0x1F},    {0x008A, 0, 16, 2, 0xFFFF}, {0x0801, 0, 10, 3, 0x3FF},
        {0x0A05, 0, 10, 3, 0x3FF}, {0x0A08, 0, 10, 3, 0x3FF},  {0x270A, 0, 32, 1, 0xFFFF}, {0x0882, 0, 8, 5, 0xFF},
        {0x0801, 1, 10, 1, 0x3FF}, {0x2901, 1, 16, 1, 0xFFFF},
    };
    for (const Case& c : cases) {
        FakeFormat f;
        f.GetHeader()->InitFromPixelType(c.type);
        f.GetHeader()->width = 4;
        f.SetPlaneMode(c.plane);
        IMG_Line line(0, 3, c.lineBits, c.lineChannels);
        unsigned long n = IMG_Line::ByteCount(4, c.lineBits, c.lineChannels);
        for (unsigned long i = 0; i < n; ++i)
            line.data[i] = static_cast<unsigned char>(i + 1);
        f.InvertLine(line.data);
        // Bytes per sample, rounded up: 5 bits take 1, 10 take 2, 32 take 4. Four-byte samples can
        // be compared byte by byte because all their bits are inverted.
        size_t bytes = static_cast<size_t>((c.lineBits + 7) / 8);
        for (size_t i = 0; i < n; i += (bytes == 2 ? 2 : 1)) {
            if (bytes == 2) {
                uint16_t was, now;
                // Rebuilds the sample as it was, since line.data has been overwritten. Both go
                // through memcpy to get the machine's byte order: on a little-endian one the first
                // 10-bit sample is 0x0201, which becomes 0x0201 ^ 0x3FF = 0x01FE.
                unsigned char before[2] = {static_cast<unsigned char>(i + 1), static_cast<unsigned char>(i + 2)};
                std::memcpy(&was, before, 2);
                std::memcpy(&now, line.data + i, 2);
                EXPECT_EQ(now, static_cast<uint16_t>(was ^ c.mask)) << std::hex << c.type << " " << i;
            } else {
                EXPECT_EQ(line.data[i], static_cast<unsigned char>((i + 1) ^ (c.mask & 0xFF))) << std::hex << c.type;
            }
        }
    }
    // Types without a layout, and headers that disagree with their type.
    for (EPixelType type : {0x0010, 0x208A, 0x2101}) {
        FakeFormat f;
        f.GetHeader()->InitFromPixelType(type);
        f.GetHeader()->width = 4;
        // Type 0x2101 has three channels, so four contradict it.
        if (type == 0x2101)
            f.GetHeader()->channels = 4;
        unsigned char line[64] = {};
        try {
            f.InvertLine(line);
            FAIL() << type;
        } catch (const IMG_Exception& e) {
            EXPECT_EQ(e.GetCode(), kErrBadFormat);
        }
        EXPECT_EQ(line[0], 0);
    }
}

// Samples of 10 bits take two bytes in a line: each channel line holds them.
TEST(FullModes, ChannelsOfWideSamples)
{
    IMG_Header header;
    header.InitFromPixelType(0x0801);
    header.width = 4;
    header.height = 1;
    IMG_MemoryImage image(4, 1, 10, 3, &header);
    // 4 pixels * 3 channels * 2 bytes = 24. A pixel takes 6 bytes, so channel 0 has bytes 1, 2,
    // then 7, 8; the log shows two of its four samples.
    for (int i = 0; i < 24; ++i)
        image.Row(0)[i] = static_cast<unsigned char>(i + 1);
    FakeFormat planes;
    planes.SetInput(&image);
    planes.SetPlaneMode(1);
    planes.Write();
    EXPECT_EQ(planes.written, "C0/0:1,2,7,8 C1/0:3,4,9,10 C2/0:5,6,11,12 ");

    // An image whose lines lack one of the picture's four channels.
    IMG_Header four;
    four.InitFromPixelType(0x0802);
    four.width = 4;
    four.height = 1;
    IMG_MemoryImage three(4, 1, 16, 3, &four);
    FakeFormat missing;
    missing.SetInput(&three);
    missing.SetPlaneMode(1);
    try {
        missing.Write();
        FAIL();
    } catch (const IMG_Exception& e) {
        EXPECT_EQ(e.GetCode(), kErrBadFormat);
    }
    EXPECT_EQ(missing.written, "");
}

// A line that holds less than one of the picture's rows is no line.
TEST(FullModes, LinesSmallerThanTheRowsAreRefused)
{
    FakeFormat f;
    f.GetHeader()->InitFromPixelType(0x2901);
    f.GetHeader()->width = 4;
    f.GetHeader()->height = 2;
    // Same width and channels but half the depth: its rows have 4 * 3 = 12 bytes where 16-bit RGB
    // needs 4 * 3 * 2 = 24.
    IMG_MemoryImage eightBit(4, 2, 8, 3, nullptr);
    f.SetOutput(&eightBit);
    try {
        f.Read();
        FAIL();
    } catch (const IMG_Exception& e) {
        EXPECT_EQ(e.GetCode(), kErrNoMemory);
    }
    f.SetInput(&eightBit);
    f.GetHeader()->InitFromPixelType(0x2901);
    f.GetHeader()->width = 4;
    f.GetHeader()->height = 2;
    EXPECT_THROW(f.Write(), IMG_Exception);
    EXPECT_EQ(f.written, "");
}

TEST(FullModes, Attachments)
{
    FakeFormat f;
    // -1 means that there is no resource block; an empty one has size 0, as the end of this test
    // shows.
    EXPECT_EQ(f.GetIRBInfoSize(), -1);
    EXPECT_EQ(f.LockIRBInfo(), nullptr);
    f.UnlockIRBInfo();
    f.UpdateIRBResolution(false);
    EXPECT_EQ(f.GetIRB(), nullptr);

    std::vector<unsigned char> profile(100, 7);
    // With false the process keeps the caller's pointer, so the profile must outlive its use; with
    // true it makes its own copy.
    f.SetICCInfo(100, profile.data(), false);
    EXPECT_EQ(f.ICC(), profile.data());
    f.SetICCInfo(100, profile.data(), true);
    EXPECT_NE(f.ICC(), profile.data());
    EXPECT_EQ(f.ICC()[99], 7);
    f.SetICCInfo(0, nullptr, false);

    unsigned char exif[3] = {1, 2, 3};
    // EXIF data takes no copy flag: it is copied, and a size of 0 clears it even when the pointer
    // is not null.
    f.SetEXIFInfo(3, exif);
    EXPECT_NE(f.Exif(), exif);
    EXPECT_EQ(f.Exif()[2], 3);
    f.SetEXIFInfo(0, exif);
    EXPECT_EQ(f.Exif(), nullptr);
    EXPECT_EQ(f.ExifSize(), 0u);

    f.GetHeader()->resolution = 240.0f;
    f.UpdateIRBResolution(true);
    ASSERT_NE(f.GetIRB(), nullptr);
    EXPECT_EQ(f.GetIRB()->GetIRBResolution(), 240);
    EXPECT_EQ(f.GetIRBInfoSize(), 28);

    IMG_IRB source;
    char iptc[4] = {1, 2, 3, 4};
    source.UpdateIPTC(iptc, 4);
    std::vector<unsigned char> block(reinterpret_cast<unsigned char*>(source.LockData()),
                                     reinterpret_cast<unsigned char*>(source.LockData()) + source.GetDataSize());
    f.SetIRBInfo(static_cast<long>(block.size()), block.data(), true);
    EXPECT_EQ(f.GetIRBInfoSize(), static_cast<long>(block.size()));
    EXPECT_NE(reinterpret_cast<unsigned char*>(f.LockIRBInfo()), block.data());
    EXPECT_EQ(f.GetIRB()->ExtractIPTC(nullptr, 0), 4u);
    // Running in write mode brings the block's resolution in line with the header, though this
    // block was built from IPTC data alone.
    f.GetHeader()->resolution = 72.0f;
    f.SetMode(IMG_FileIOProcess::kModeWrite);
    f.Run();
    EXPECT_EQ(f.GetIRB()->GetIRBResolution(), 72);
    f.SetIRBInfo(-5, nullptr, false);
    EXPECT_EQ(f.GetIRBInfoSize(), 0);
}

}  // namespace
