/*
 * Pins the translation between two numberings of processing codes. The new codes form three
 * groups, 1 to 4, 10 to 17 and 20 to 24, and several of them share one server code, so the way
 * back also needs the pixel type to choose a group.
 */
#include "jobs/ProcessCodes.h"

#include <gtest/gtest.h>

TEST(ProcessCodes, TableWithColourCorrection)
{
    struct Row {
        int newCode, server;
        bool cc;
    };
    const Row rows[] = {
        {1, 1, true},   {2, 4, false},  {3, 5, true},   {4, 0, false},  {10, 2, true},  {11, 4, false},
        {12, 6, true},  {13, 3, true},  {14, 1, false}, {15, 5, false}, {16, 7, true},  {17, 0, false},
        {20, 1, false}, {21, 2, false}, {22, 5, false}, {23, 6, false}, {24, 0, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ProcessCodeConvertNewToOld(r.newCode), r.server) << r.newCode;
        EXPECT_EQ(ProcessCodeNewHasColorCorrection(r.newCode), r.cc) << r.newCode;
    }
    // Numbers in the gaps between the groups and just outside them give -1 and no colour
    // correction.
    for (int missing : {0, 5, 9, 18, 19, 25, -1}) {
        EXPECT_EQ(ProcessCodeConvertNewToOld(missing), -1) << missing;
        EXPECT_FALSE(ProcessCodeNewHasColorCorrection(missing)) << missing;
    }
}

TEST(ProcessCodes, ServerCodesByColourClass)
{
    struct Row {
        int server;
        EPixelType type;
        int expected;
    };
    // Server code 1 becomes 14 for RGB and 20 for CMYK. Gray with code 2 finds no match in 1 to 4
    // and takes 10 from the middle group, while CMYK with code 7 gets no such substitute and gives
    // -1.
    const Row rows[] = {
        {0, kPixGray8, 4},     {0, kPixRGB8, 17},    {0, kPixCMYK8, 24}, {0, kPixLab16, 17},
        {2, kPixGray8, 10},    {7, kPixCMYK8, -1},   {1, kPixRGB8, 14},  {1, kPixCMYK8, 20},
        {4, kPixFullColor, 2}, {3, kPixPalette, 13}, {9, kPixGray8, -1}, {5, kPixRGBA8, 15},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ProcessCodeConvertOldToNew(r.server, r.type), r.expected) << r.server << " " << r.type;
}

TEST(ProcessCodes, ColourModelIsTheLowSevenBits)
{
    EXPECT_EQ(GetColorSpace(kPixGray8), 10);
    EXPECT_EQ(GetColorSpace(kPixRGBA16), 1);
    EXPECT_EQ(GetColorSpace(kPixCMYKA8), 2);
    EXPECT_EQ(GetColorSpace(kPixLab8), 8);
}
