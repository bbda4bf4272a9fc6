#pragma once
// Pixel layout codes. The low seven bits are the colour model, 0x80 marks an
// alpha channel, the second byte names depth and packing (no formula: the
// codes are listed whole).

#include <cstdint>

using EPixelType = int32_t;

// Colour models (low seven bits of a pixel type).
enum : int32_t {
    kModelRGB = 1,
    kModelCMYK = 2,
    kModelLab = 8,
    kModelGray = 10,
    kModelFullColor = 11,
    kModelPalette = 16,
};

constexpr int32_t kPixelAlphaBit = 0x80;

constexpr EPixelType kPixNone = 0;
constexpr EPixelType kPixRGB8 = 0x2101;
constexpr EPixelType kPixRGB16 = 0x2901;
constexpr EPixelType kPixRGB5 = 0x0501;
constexpr EPixelType kPixRGB10 = 0x0801;
constexpr EPixelType kPixRGBA8 = 0x0881;
constexpr EPixelType kPixRGBA8Alt = 0x1881;
constexpr EPixelType kPixRGBA16 = 0x2981;
constexpr EPixelType kPixCMYK8 = 0x0802;
constexpr EPixelType kPixCMYK16 = 0x2A02;
constexpr EPixelType kPixCMYKA8 = 0x0882;
constexpr EPixelType kPixCMYKA16 = 0x2A82;
constexpr EPixelType kPixLab8 = 0x2108;
constexpr EPixelType kPixLab16 = 0x2908;
constexpr EPixelType kPixGray8 = 0x280A;
constexpr EPixelType kPixGray16 = 0x000A;
constexpr EPixelType kPixGray32 = 0x270A;
constexpr EPixelType kPixGrayA16 = 0x008A;
constexpr EPixelType kPixGrayA8 = 0x208A;
constexpr EPixelType kPixFullColor = 0x000B;
constexpr EPixelType kPixPalette = 0x0010;

// The class pixel types of the dialogs: gray, RGB and CMYK.
constexpr EPixelType kClassGray = kPixGray8;
constexpr EPixelType kClassRGB = kPixRGB8;
constexpr EPixelType kClassCMYK = kPixCMYK8;

constexpr int32_t PixelModel(EPixelType t)
{
    return t & 0x7F;
}
constexpr bool PixelHasAlpha(EPixelType t)
{
    return (t & kPixelAlphaBit) != 0;
}
