/*
 * Checks the control flow of IMG_FileIOProcess with a subclass whose overrides do nothing but note
 * their names. RunSteps takes one object through Start, Run and Stop in a given mode and returns
 * the calls each step made, so a mode is described by one string. The remaining tests cover what
 * the process keeps from its caller: the file name, the input's rectangle and header, and the line
 * it inverts in place.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/UException.h"
#include "pictures/IMG_Base.h"
#include "pictures/IMG_Process.h"

namespace {

class Recorder : public IMG_FileIOProcess {
public:
    std::string calls;
    void WriteHeader() override { calls += "WH "; }
    void ReadHeader() override { calls += "RH "; }
    void ReadLine(unsigned long, unsigned char*) override { calls += "RL "; }
    void WriteLine(unsigned long, unsigned char*) override { calls += "WL "; }
    void StartReading() override { calls += "StartR "; }
    void StartWriting() override { calls += "StartW "; }
    void StopReading() override { calls += "StopR "; }
    void StopWriting() override { calls += "StopW "; }
    const int32_t* InputRect() const { return fInRect; }
    IMG_Base* Input() const { return fInput; }
};

// Holds its header by value, so a test can tell the process's own header from this one by address.
class TestImage : public IMG_Base {
public:
    IMG_Header header;
    IMG_Header* GetHeader() override { return &header; }
};

std::string RunSteps(int mode)
{
    Recorder r;
    r.SetMode(mode);
    std::string steps;
    for (auto step : {&IMG_FileIOProcess::Start, &IMG_FileIOProcess::Run, &IMG_FileIOProcess::Stop}) {
        // Cleared before each step, so each bracket shows that step's calls alone; an exception
        // adds its mark after the calls already made.
        r.calls.clear();
        try {
            (r.*step)();
        } catch (const IMG_Exception&) {
            r.calls += "throws ";
        }
        steps += "[" + r.calls + "]";
    }
    return steps;
}

TEST(IMG_FileIOProcess, ModesDispatchOneCallPerStep)
{
    EXPECT_EQ(RunSteps(3), "[StartR ][RH ][StopR ]");
    EXPECT_EQ(RunSteps(0), "[][][]");
    EXPECT_EQ(RunSteps(7), "[][][]");
    // Reading without an image allocator reads the header only.
    EXPECT_EQ(RunSteps(1), "[StartR ][RH ][StopR ]");
    // A header without rows has no lines to write.
    EXPECT_EQ(RunSteps(2), "[StartW ][WH ][StopW ]");
}

TEST(IMG_FileIOProcess, FileNameIsACopyAndNullKeepsIt)
{
    Recorder r;
    EXPECT_EQ(r.GetFileName(), nullptr);
    char name[] = "/a/b.tif";
    r.SetFileName(name);
    std::strcpy(name, "/x/y.tif");
    EXPECT_STREQ(r.GetFileName(), "/a/b.tif");
    r.SetFileName(nullptr);
    EXPECT_STREQ(r.GetFileName(), "/a/b.tif");
    // Passes the process its own stored name: a setter that freed the old copy before reading the
    // new one would read freed memory.
    r.SetFileName(r.GetFileName());
    EXPECT_STREQ(r.GetFileName(), "/a/b.tif");
    ASSERT_NE(r.GetHeader(), nullptr);
    EXPECT_EQ(r.GetHeader()->resolution, 72.0f);
}

TEST(IMG_FileIOProcess, InputSetsTheRectangleAndTheHeader)
{
    TestImage image;
    image.width = 640;
    image.height = 480;
    image.header.InitFromPixelType(0x0802);
    image.header.width = 640;
    image.header.resolution = 300;
    Recorder r;
    r.SetInput(&image);
    EXPECT_EQ(r.Input(), &image);
    EXPECT_EQ(r.InputRect()[0], 0);
    // The rectangle's far edges are inclusive: 640 columns end at 639 and 480 rows at 479.
    EXPECT_EQ(r.InputRect()[2], 639);
    EXPECT_EQ(r.InputRect()[3], 479);
    ASSERT_NE(r.GetHeader(), &image.header);
    EXPECT_EQ(r.GetHeader()->pixelType, 0x0802);
    EXPECT_EQ(r.GetHeader()->channels, 4);
    EXPECT_EQ(r.GetHeader()->width, 640);
    EXPECT_FLOAT_EQ(r.GetHeader()->resolution, 300);
}

TEST(IMG_FileIOProcess, InvertLineBySampleSize)
{
    Recorder r;
    r.GetHeader()->InitFromPixelType(0x2101);
    r.GetHeader()->width = 10;
    unsigned char line[40] = {};
    r.InvertLine(line);
    // 10 pixels * 3 bytes = 30, so byte 29 is the last one inverted.
    EXPECT_EQ(line[29], 0xFF);
    EXPECT_EQ(line[30], 0x00);
    // The type still says 24 bits a pixel, so the header now contradicts itself.
    r.GetHeader()->bits = 12;
    EXPECT_THROW(r.InvertLine(line), IMG_Exception);
}

}  // namespace
