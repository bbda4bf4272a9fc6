#pragma once
// Job profile options: colour correction ("ccoopt.txt" section) and file
// options ("fileopt.txt" section); a profile file holds both, file options
// first.

#include <cstdint>

#include "server/PXS_Stream.h"

class PXS_GrayConversionOptions : public PXS_ConfigurationData {
public:
    int Read(PXS_Stream*) override { return 0; }
    int Write(PXS_Stream*) override { return 0; }
    int16_t GetInternalVersionNumber() override { return 258; }
};

class PXS_RGBGrayConversionOptions : public PXS_GrayConversionOptions {
public:
    int16_t GetInternalVersionNumber() override { return 260; }
};

// Input kinds and the colour spaces the processes produce.
enum : int {
    kPXS_KindGray = 0,
    kPXS_KindRGB = 1,
    kPXS_KindCMYK = 2,
    kPXS_SpaceRGB = 1,
    kPXS_SpaceCMYK = 2,
    kPXS_SpaceGray = 10,
};

// Output format codes.
enum : int32_t {
    kPXS_FormatTIFF = 0,
    kPXS_FormatEPS = 1,
    kPXS_FormatJPEG = 4,
    kPXS_FormatTGA = 5,
    kPXS_FormatXRIF = 8,
};

class PXS_ColorCorrectionOptions : public PXS_ConfigurationData {
public:
    PXS_ColorCorrectionOptions();
    PXS_ColorCorrectionOptions(const PXS_ColorCorrectionOptions& other);
    PXS_ColorCorrectionOptions& operator=(const PXS_ColorCorrectionOptions& other);

    int Read(PXS_Stream* stream) override;
    int Write(PXS_Stream*) override { return 0; }
    int16_t GetInternalVersionNumber() override { return 260; }

    int32_t GetProcessCode(int kind) const;
    // out holds 257 bytes; kind 1 gives the RGB module, 0 the gray module,
    // any other kind leaves out untouched.
    void GetCorrectionModule(int kind, char* out) const;
    int GetOutputColorSpace(int kind) const;

private:
    int32_t fProcess[3];
    char fText[4][257];
    PXS_RGBGrayConversionOptions fRGBGray;
    PXS_GrayConversionOptions fGray;
};

class PXS_FileOptions : public PXS_ConfigurationData {
public:
    PXS_FileOptions() = default;
    PXS_FileOptions(const PXS_FileOptions& other);
    PXS_FileOptions& operator=(const PXS_FileOptions& other);

    int Read(PXS_Stream* stream) override;
    int Write(PXS_Stream*) override { return 0; }
    int16_t GetInternalVersionNumber() override { return 260; }

    // 10 gray, 1 RGB, 2 CMYK; -1 for any other colour space.
    int32_t GetOutputFormat(int colorSpace) const;

private:
    int32_t fFormat[3] = {0, 0, 0};
};

class PXS_JobProfileOptions : public PXS_ConfigurationData {
public:
    PXS_JobProfileOptions() = default;
    PXS_JobProfileOptions(const PXS_JobProfileOptions& other);
    PXS_JobProfileOptions& operator=(const PXS_JobProfileOptions& other);

    int Read(PXS_Stream* stream) override;
    int Write(PXS_Stream*) override { return 0; }
    int16_t GetInternalVersionNumber() override { return 260; }

    PXS_ColorCorrectionOptions* GetColorCorrectionOptions() { return &fCCO; }
    PXS_FileOptions* GetFileOptions() { return &fFile; }
    const PXS_ColorCorrectionOptions* GetColorCorrectionOptions() const { return &fCCO; }
    const PXS_FileOptions* GetFileOptions() const { return &fFile; }

private:
    PXS_ColorCorrectionOptions fCCO;
    PXS_FileOptions fFile;
};
