#pragma once
// What a picture reader learns from a file's header.

#include <cstdint>

#include "foundation/EPixelType.h"

class IMG_Header {
public:
    IMG_Header() = default;

    // Pixel type from bits per sample, channels and colour model; throws -1
    // for a combination that has no code and then changes nothing.
    void SetPixelType(int bits, int channels, int model);
    // Pixel type, colour code, bits per pixel and channels from a code.
    void InitFromPixelType(EPixelType type);
    int16_t GetBitCountPerSample() const;
    void ChangeColorSpace(int model);

    int32_t width = 0;
    int32_t height = 0;
    int16_t bits = 0;
    int16_t channels = 0;
    float resolution = 72.0f;
    EPixelType pixelType = kPixNone;
    int32_t colorCode = 3;  // 1 gray, 3 RGB, 4 CMYK, 5 RGB with alpha, 6 Lab
};
