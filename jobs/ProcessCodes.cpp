/*
 * Translates between the records' process codes and the server's codes through one table. Server
 * codes repeat across the colour classes, so the way back also needs the pixel type.
 */
#include "jobs/ProcessCodes.h"

// Both searches take the first match, so the ascending order of the new codes matters.
const ProcessCodePair ProcessCodeNewToOld[kNumProcessCodes] = {
    {1, 1},  {2, 4},  {3, 5},  {4, 0},  {10, 2}, {11, 4}, {12, 6}, {13, 3}, {14, 1},
    {15, 5}, {16, 7}, {17, 0}, {20, 1}, {21, 2}, {22, 5}, {23, 6}, {24, 0},
};

int GetColorSpace(EPixelType t)
{
    return PixelModel(t);
}

int ProcessCodeConvertNewToOld(int newCode)
{
    for (const ProcessCodePair& p : ProcessCodeNewToOld)
        if (p.newCode == newCode)
            return p.serverCode;
    return -1;
}

int ProcessCodeConvertOldToNew(int serverCode, EPixelType t)
{
    int first = 0;
    switch (GetColorSpace(t)) {
    case kModelGray:
        first = kFirstGrayCode;
        break;
    case kModelRGB:
    case kModelLab:
        first = kFirstRGBCode;
        break;
    case kModelCMYK:
        first = kFirstCMYKCode;
        break;
    default:
        break;
    }
    // Server code 4 with an RGB type starts at 10, passes over {2, 4} and gives 11; without a
    // known model the search starts at 0 and gives 2.
    for (const ProcessCodePair& p : ProcessCodeNewToOld)
        if (p.newCode >= first && p.serverCode == serverCode)
            return p.newCode;
    return -1;
}

// True for the codes 1, 3, 10, 12, 13 and 16; those from 20 up answer false.
bool ProcessCodeNewHasColorCorrection(int newCode)
{
    int s = ProcessCodeConvertNewToOld(newCode);
    if (s < 0)
        return false;
    if (newCode <= 9)
        return s == 1 || s == 5;
    if (newCode >= 10 && newCode <= 19)
        return s == 2 || s == 3 || s == 6 || s == 7;
    return false;
}
