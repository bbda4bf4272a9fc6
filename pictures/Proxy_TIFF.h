#pragma once
// TIFF headers through libtiff, with the two ways a TIFF stands for a
// high-resolution picture: the private link tag and the OPI ImageID tag.

#include <cstdint>

#include "pictures/Proxy_FileIOProcess.h"

typedef struct tiff TIFF;
struct TIFFSource;

// Private tags; their 32-bit fields are big-endian in any TIFF.
enum : uint32_t {
    kTagOPIImageID = 32781,
    kTagVelqOption = 37459,
    kTagVelqLink = 37462,
};

class Proxy_TIFF : public Proxy_FileIOProcess {
public:
    Proxy_TIFF() = default;
    ~Proxy_TIFF() override;

    void StartReading() override;
    void ReadHeader() override {}
    void StopReading() override;

private:
    void ReadResolution(IMG_Header* h);
    void ReadPixelType(IMG_Header* h);
    bool ReadImageID(IMG_Header* h, const unsigned char* data, uint32_t count);
    bool ReadLink(IMG_Header* h, const unsigned char* data, uint32_t count);
    void ReadOption();

    TIFF* fTIFF = nullptr;
    TIFFSource* fSource = nullptr;
};
