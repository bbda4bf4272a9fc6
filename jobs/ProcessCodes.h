#pragma once
// Processing options: the records' process codes, the server's codes and
// the colour classes that split them by colour model.

#include "foundation/EPixelType.h"

// Colour classes: index of the preferences' last-used values.
enum : int {
    kColorClassGray = 0,
    kColorClassRGB = 1,
    kColorClassCMYK = 2,
};

// First process code of each colour class.
constexpr int kFirstGrayCode = 1;
constexpr int kFirstRGBCode = 10;
constexpr int kFirstCMYKCode = 20;

// String list entry of process code n's name: 200 + n.
constexpr int kProcessNameBase = 200;

struct ProcessCodePair {
    int newCode;
    int serverCode;
};

constexpr int kNumProcessCodes = 17;
extern const ProcessCodePair ProcessCodeNewToOld[kNumProcessCodes];

int GetColorSpace(EPixelType t);
int ProcessCodeConvertNewToOld(int newCode);
int ProcessCodeConvertOldToNew(int serverCode, EPixelType t);
bool ProcessCodeNewHasColorCorrection(int newCode);
