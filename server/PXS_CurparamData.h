#pragma once
// The lists of "curparam.txt": job profiles, RGB and gray correction modules.

#include <cstdint>
#include <vector>

#include "server/PXS_Stream.h"

class PXS_CurparamData : public PXS_ConfigurationData {
public:
    struct Name {
        char text[32];
    };

    // Largest count a list may have; larger counts are refused like
    // negative ones.
    static constexpr int kMaxCount = 4096;

    PXS_CurparamData() = default;
    PXS_CurparamData(const PXS_CurparamData& other);
    PXS_CurparamData& operator=(const PXS_CurparamData& other);
    ~PXS_CurparamData() override = default;

    int Read(PXS_Stream* stream) override;
    int Write(PXS_Stream*) override { return 0; }
    int16_t GetInternalVersionNumber() override { return 256; }
    int16_t GetDataVersionNumber() override { return 256; }

    int32_t GetNumJobProfiles() const { return static_cast<int32_t>(fProfiles.size()); }
    int32_t GetNumModulesRGB() const { return static_cast<int32_t>(fModulesRGB.size()); }
    int32_t GetNumModulesGray() const { return static_cast<int32_t>(fModulesGray.size()); }

    // out holds 32 bytes; a bad index leaves it untouched.
    void GetJobProfileName(int i, char* out) const;
    // out holds 32 bytes; a bad index gives "".
    void GetModuleRGBPrefix(int i, char* out) const;
    void GetModuleGrayPrefix(int i, char* out) const;

    // Throw IMG_Exception(-2) for a negative or too large count.
    void AllocateProfiles(int n);
    void AllocateModuleRGB(int n);
    void AllocateModuleGray(int n);
    void FreeJobProfiles() { fProfiles.clear(); }

private:
    static void Allocate(std::vector<Name>& list, int n);
    static void Prefix(const std::vector<Name>& list, int i, char* out);
    int ReadModules(PXS_Stream* stream, int style, std::vector<Name>& list, bool rgb);

    std::vector<Name> fProfiles;
    std::vector<Name> fModulesRGB;
    std::vector<Name> fModulesGray;
};

// The name part of a path written in a path style (0 ':', 1 '\', 2 '/'):
// what follows its last separator, cut to 31 characters; "" without one.
void PXS_NameFromPath(const char* path, int style, char (&name)[32]);
