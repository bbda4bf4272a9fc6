/*
 * Checks how IMG_Header ties a pixel type to its bits, channels and colour code, mostly by running
 * tables of cases. SetPixelType goes from bits, channels and model to a type, InitFromPixelType
 * goes from a type to the other fields, and ChangeColorSpace moves an existing type to another
 * model. Headers are filled with telltale values first, so that a field left alone can be told
 * from one that was set.
 */
#include <gtest/gtest.h>

#include "foundation/UException.h"
#include "pictures/IMG_Header.h"

namespace {

struct PixelCase {
    int bits, channels, model;
    EPixelType expected;  // kPixNone: refused
};

TEST(IMG_Header, SetPixelTypeFollowsTheTableAndRefusesTheRest)
{
    // Extra channels fold into the nearest entry: 8-bit model 1 gives 0x0881 for six channels as
    // for four. Model 10 with several channels need not have 8 bits: 1 bit and 3 channels give the
    // same 0x208A as 8 and 2.
    const PixelCase cases[] = {
        {8, 3, 1, 0x2101},    {16, 3, 1, 0x2901},   {5, 3, 1, 0x0501},   {8, 4, 1, 0x0881},   {16, 4, 1, 0x2981},
        {8, 6, 1, 0x0881},    {12, 3, 1, kPixNone}, {8, 2, 1, kPixNone}, {8, 4, 2, 0x0802},   {16, 4, 2, 0x2A02},
        {8, 5, 2, 0x0882},    {16, 5, 2, 0x2A82},   {16, 7, 2, 0x0882},  {8, 3, 2, kPixNone}, {5, 4, 2, kPixNone},
        {8, 3, 8, 0x2108},    {16, 3, 8, 0x2908},   {8, 4, 8, kPixNone}, {8, 1, 10, 0x280A},  {16, 1, 10, 0x000A},
        {32, 1, 10, 0x270A},  {8, 2, 10, 0x208A},   {16, 2, 10, 0x008A}, {1, 3, 10, 0x208A},  {8, 0, 10, kPixNone},
        {1, 1, 10, kPixNone}, {4, 1, 10, kPixNone}, {1, 1, 16, 0x0010},  {8, 3, 3, kPixNone}, {8, 3, -1, kPixNone},
    };
    for (const PixelCase& c : cases) {
        IMG_Header h;
        h.InitFromPixelType(0x2A82);
        h.width = 7;
        const IMG_Header before = h;
        SCOPED_TRACE(testing::Message() << c.bits << "/" << c.channels << "/" << c.model);
        if (c.expected == kPixNone) {
            try {
                h.SetPixelType(c.bits, c.channels, c.model);
                ADD_FAILURE() << "accepted";
            } catch (const IMG_Exception& e) {
                EXPECT_EQ(e.GetCode(), -1);
                EXPECT_FALSE(e.IsReportable());
            }
            EXPECT_EQ(h.pixelType, before.pixelType);
        } else {
            h.SetPixelType(c.bits, c.channels, c.model);
            EXPECT_EQ(h.pixelType, c.expected);
        }
        // These hold after success too: SetPixelType changes the type alone, and the other fields
        // still describe 0x2A82 until InitFromPixelType is called.
        EXPECT_EQ(h.bits, before.bits);
        EXPECT_EQ(h.channels, before.channels);
        EXPECT_EQ(h.colorCode, before.colorCode);
        EXPECT_EQ(h.width, 7);
    }
}

TEST(IMG_Header, InitFromPixelTypeSetsColourCodeBitsAndChannels)
{
    // A colorCode of 99 is the value set before the call, so those types leave it alone, while
    // bits and channels are still reset to 0 for a type without a layout. The bits need not be
    // channels times sample size: 0x2A82 has 64, not 5 * 16 = 80.
    struct Case {
        EPixelType type;
        int16_t bits, channels;
        int32_t colorCode, perSample;
    } cases[] = {
        {0x2101, 24, 3, 3, 8},   {0x2A82, 64, 5, 4, 16}, {0x0882, 32, 5, 4, 8},  {0x0881, 32, 4, 5, 8},
        {0x208A, 0, 0, 1, 0},    {0x008A, 32, 2, 1, 16}, {0x2908, 48, 3, 6, 16}, {0x270A, 32, 1, 1, 32},
        {0x0A05, 32, 3, 99, 10}, {0x000B, 0, 0, 99, 0},  {0, 0, 0, 99, 0},
    };
    for (const Case& c : cases) {
        IMG_Header h;
        h.colorCode = 99;
        h.bits = h.channels = 9;
        h.InitFromPixelType(c.type);
        SCOPED_TRACE(c.type);
        EXPECT_EQ(h.pixelType, c.type);
        EXPECT_EQ(h.bits, c.bits);
        EXPECT_EQ(h.channels, c.channels);
        EXPECT_EQ(h.colorCode, c.colorCode);
        EXPECT_EQ(h.GetBitCountPerSample(), c.perSample);
    }
}

TEST(IMG_Header, ChangeColorSpace)
{
    IMG_Header h;
    // Starts with 16-bit samples, and the depth survives both changes: one 16-bit channel first,
    // then 16-bit model 1.
    h.InitFromPixelType(0x2A02);
    h.ChangeColorSpace(10);
    EXPECT_EQ(h.pixelType, 0x000A);
    EXPECT_EQ(h.bits, 16);
    EXPECT_EQ(h.channels, 1);
    h.ChangeColorSpace(1);
    EXPECT_EQ(h.pixelType, 0x2901);

    h.InitFromPixelType(0x2108);
    h.ChangeColorSpace(8);
    EXPECT_EQ(h.pixelType, 0x2108);
    // A refused change throws and leaves the type as it was.
    EXPECT_THROW(h.ChangeColorSpace(2), IMG_Exception);
    EXPECT_EQ(h.pixelType, 0x2108);
}

TEST(IMG_Header, Defaults)
{
    IMG_Header h;
    EXPECT_EQ(h.width, 0);
    EXPECT_EQ(h.height, 0);
    EXPECT_EQ(h.resolution, 72.0f);
    EXPECT_EQ(h.pixelType, 0);
    EXPECT_EQ(h.colorCode, 3);
}

}  // namespace
