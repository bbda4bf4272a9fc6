#pragma once
// JPEG headers through libjpeg. During a header read the APP1, APP2 and
// APP13 segments are captured into process-wide buffers (Exif data, ICC
// profile chunks, Photoshop image resources); header reads must not overlap.

#include <cstdint>
#include <cstdio>

#include "pictures/Proxy_FileIOProcess.h"

class Proxy_JPEG : public Proxy_FileIOProcess {
public:
    Proxy_JPEG() = default;
    ~Proxy_JPEG() override;

    void StartReading() override;
    void ReadHeader() override {}
    void StopReading() override;

private:
    int fFD = -1;  // the open file; the factory's stays its own
    bool fOwned = false;
};

// The captures of the last header read.
void FreeExifInfo();
void FreeIRBHeader();
void InitICCHeader();
unsigned char* GetPtrIRB();
int32_t GetSizeIRB();
void SetSizeIRB(int32_t size);
unsigned char* GetPtrICC();
int32_t GetSizeICC();
void SetSizeICC(int32_t size);
unsigned char* GetExifInfoPtr();
uint32_t GetExifInfoSize();
void SetExifInfoSize(uint32_t size);
// The most bytes a capture holds (2 GiB - 1); past it the APP1 capture ends
// the read and the APP13 capture stops. Tests lower it.
void SetCaptureLimit(uint32_t bytes);
