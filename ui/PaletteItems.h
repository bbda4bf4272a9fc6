#pragma once
// Items of the palette and the string list of every text of the dialogs.

#include <cstdint>

constexpr int16_t kCVStrings = 20000;

enum : int16_t {
    kPalHeadIcon = 1,
    kPalHeadPage = 2,
    kPalHeadName = 3,
    kPalHeadProcess = 4,
    kPalPictureList = 5,
    kPalLogList = 6,
    kPalShowLog = 7,
    kPalClearLog = 8,
    kPalSend = 9,
    kPalRemove = 10,
};

// Element tag and index of every piece of a row or a picture button; the
// flags of a text and the value of a gap.
constexpr uint32_t kCVElementTag = 0x30000000;
constexpr int32_t kCVTextFlags = 128;
constexpr int32_t kCVGapValue = 9;
