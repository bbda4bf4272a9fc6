/*
 * Converts between a picture's pixel type code and its depth, channel count and colour code.
 * PixelTypeFor goes from depth, channels and model to a code, while the kLayouts table goes back
 * from a code to its figures. SetPixelType stores the code alone; InitFromPixelType also fills in
 * bits, channels and colorCode, and ChangeColorSpace ends in it after choosing a new code. A
 * request that has no code goes to Refuse, which throws before a field of the header is written.
 */
#include "pictures/IMG_Header.h"

#include "foundation/UException.h"

namespace {

struct PixelLayout {
    EPixelType type;
    int16_t channels;
    int16_t bitsPerPixel;
    int16_t bitsPerSample;
};

constexpr PixelLayout kLayouts[] = {
    {kPixRGB8, 3, 24, 8},     {kPixRGB16, 3, 48, 16},   {kPixRGB5, 3, 16, 5},     {kPixRGB10, 3, 32, 10},
    {kPixRGBA8, 4, 32, 8},    {kPixRGBA8Alt, 4, 32, 8}, {kPixRGBA16, 4, 64, 16},  {kPixCMYK8, 4, 32, 8},
    {kPixCMYK16, 4, 64, 16},  {kPixCMYKA8, 5, 32, 8},   {kPixCMYKA16, 5, 64, 16}, {kPixLab8, 3, 24, 8},
    {kPixLab16, 3, 48, 16},   {kPixGray8, 1, 8, 8},     {kPixGray16, 1, 16, 16},  {kPixGray32, 1, 32, 32},
    {kPixGrayA16, 2, 32, 16}, {0x0A03, 3, 32, 10},      {0x0A04, 3, 32, 10},      {0x0A05, 3, 32, 10},
    {0x0A06, 3, 32, 10},      {0x0A07, 3, 32, 10},      {0x0A08, 3, 32, 10},
};

const PixelLayout* FindLayout(EPixelType type)
{
    // A code missing from the table is not an error here: null comes back, and the callers turn it
    // into zeros.
    for (const PixelLayout& l : kLayouts)
        if (l.type == type)
            return &l;
    return nullptr;
}

[[noreturn]] void Refuse()
{
    throw IMG_Exception(kErrWrongParameter, false, 0);
}

EPixelType PixelTypeFor(int bits, int channels, int model)
{
    switch (model) {
    case kModelRGB:
        // More than four channels gives the eight-bit RGBA code whatever bits says; depth is
        // matched exactly for three and four channels.
        if (channels > 4)
            return kPixRGBA8;
        if (channels == 3) {
            if (bits == 8)
                return kPixRGB8;
            if (bits == 16)
                return kPixRGB16;
            if (bits == 5)
                return kPixRGB5;
        } else if (channels == 4) {
            if (bits == 8)
                return kPixRGBA8;
            if (bits == 16)
                return kPixRGBA16;
        }
        break;
    case kModelCMYK:
        if (channels > 5)
            return kPixCMYKA8;
        if (channels == 4) {
            if (bits == 8)
                return kPixCMYK8;
            if (bits == 16)
                return kPixCMYK16;
        } else if (channels == 5) {
            if (bits == 8)
                return kPixCMYKA8;
            if (bits == 16)
                return kPixCMYKA16;
        }
        break;
    case kModelLab:
        if (channels == 3) {
            if (bits == 8)
                return kPixLab8;
            if (bits == 16)
                return kPixLab16;
        }
        break;
    case kModelGray:
        if (channels > 2)
            return kPixGrayA8;
        if (channels == 1) {
            if (bits == 8)
                return kPixGray8;
            if (bits == 16)
                return kPixGray16;
            if (bits == 32)
                return kPixGray32;
        } else if (channels == 2) {
            if (bits == 8)
                return kPixGrayA8;
            if (bits == 16)
                return kPixGrayA16;
        }
        break;
    case kModelPalette:
        return kPixPalette;
    default:
        break;
    }
    // Reached when no case returned a code, for example RGB with 3 channels and 12 bits.
    Refuse();
}

}  // namespace

void IMG_Header::SetPixelType(int bitsPerSample, int channelCount, int model)
{
    pixelType = PixelTypeFor(bitsPerSample, channelCount, model);
}

void IMG_Header::InitFromPixelType(EPixelType type)
{
    pixelType = type;
    // The low byte of the code selects colorCode, and a byte without a case leaves the earlier
    // value standing. For 0x0A03 the low byte is 0x03, so colorCode stays as it was while the
    // table supplies 32 bits and 3 channels.
    switch (type & 0xFF) {
    case 0x01:
        colorCode = 3;
        break;
    case 0x02:
        colorCode = 4;
        break;
    case 0x08:
        colorCode = 6;
        break;
    case 0x0A:
        colorCode = 1;
        break;
    case 0x81:
        colorCode = 5;
        break;
    case 0x82:
        colorCode = 4;
        break;
    case 0x8A:
        colorCode = 1;
        break;
    default:
        break;
    }
    const PixelLayout* l = FindLayout(type);
    bits = l ? l->bitsPerPixel : 0;
    channels = l ? l->channels : 0;
}

int16_t IMG_Header::GetBitCountPerSample() const
{
    // Looked up from pixelType rather than from bits and channels, so it also works after
    // SetPixelType, which leaves those two alone.
    const PixelLayout* l = FindLayout(pixelType);
    return l ? l->bitsPerSample : 0;
}

void IMG_Header::ChangeColorSpace(int model)
{
    if (PixelModel(pixelType) == model)
        return;
    EPixelType to = kPixNone;
    switch (model) {
    case kModelCMYK:
        // Depth is carried over, except that five-bit RGB goes to an eight-bit code. Types with
        // alpha, Lab and the ten-bit codes are not listed as sources and end in Refuse.
        if (pixelType == kPixRGB8 || pixelType == kPixRGB5 || pixelType == kPixGray8)
            to = kPixCMYK8;
        else if (pixelType == kPixRGB16 || pixelType == kPixGray16)
            to = kPixCMYK16;
        break;
    case kModelGray:
        if (pixelType == kPixRGB8 || pixelType == kPixRGB5 || pixelType == kPixCMYK8)
            to = kPixGray8;
        else if (pixelType == kPixRGB16 || pixelType == kPixCMYK16)
            to = kPixGray16;
        break;
    case kModelRGB:
        if (pixelType == kPixCMYK8 || pixelType == kPixGray8)
            to = kPixRGB8;
        else if (pixelType == kPixCMYK16 || pixelType == kPixGray16)
            to = kPixRGB16;
        break;
    default:
        break;
    }
    if (to == kPixNone)
        Refuse();
    InitFromPixelType(to);
}
