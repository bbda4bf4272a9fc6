#pragma once
// The server's parameter set and the readers of its configuration files.

#include <memory>

#include "server/PXS_CurparamData.h"
#include "server/PXS_EndPoint.h"
#include "server/PXS_JobProfileOptions.h"

class PXS_Parameters {
public:
    // n default profile records; none when n is 0.
    explicit PXS_Parameters(int n = 0);
    PXS_Parameters(const PXS_Parameters& other);
    PXS_Parameters& operator=(const PXS_Parameters& other);
    virtual ~PXS_Parameters() = default;

    int32_t GetNumJobProfiles() const { return fCurparam.GetNumJobProfiles(); }
    void GetJobProfileName(int i, char* out) const { fCurparam.GetJobProfileName(i, out); }
    int32_t GetNumModulesRGB() const { return fCurparam.GetNumModulesRGB(); }
    void GetModuleRGBPrefix(int i, char* out) const { fCurparam.GetModuleRGBPrefix(i, out); }
    int32_t GetNumModulesGray() const { return fCurparam.GetNumModulesGray(); }
    void GetModuleGrayPrefix(int i, char* out) const { fCurparam.GetModuleGrayPrefix(i, out); }

    // Element 0 is the default profile, element i + 1 profile i; null for an
    // index outside the array or when there is none.
    PXS_JobProfileOptions* GetJobProfileOptions(int i);
    int GetNumProfileOptions() const { return fCount; }

    void SetCurparam(const PXS_CurparamData& data) { fCurparam = data; }

private:
    PXS_CurparamData fCurparam;
    std::unique_ptr<PXS_JobProfileOptions[]> fProfiles;
    int fCount = 0;
};

class PXS_ClientProtocol {
public:
    // Each throws IMG_Exception(-2) for a null end point.
    static std::unique_ptr<PXS_CurparamData> GetPXS_CurparamData(PXS_EndPoint* endPoint);
    // name null: the default profile from "ccoopt.txt" and "fileopt.txt".
    static std::unique_ptr<PXS_JobProfileOptions> GetPXS_JobProfileOptions(PXS_EndPoint* endPoint, const char* name);
    static std::unique_ptr<PXS_Parameters> GetPXS_Parameters(PXS_EndPoint* endPoint);
    static void InitConvPath(PXS_EndPoint* endPoint);
    static int ResolvePath(PXS_EndPoint* endPoint, char* path, int style);
};
