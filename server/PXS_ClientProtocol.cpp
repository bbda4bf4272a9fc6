/*
 * Builds the server's parameter set from the files of its Data folder, read through an end point.
 * GetPXS_Parameters starts with curparam.txt, because the profile list in it gives both the size
 * of the array and the names of the files to read next. The two single-record readers answer a
 * missing file with null, while a null end point is thrown to the caller. Path conversion and
 * resolving are passed on to free functions, with data taken from the same end point.
 */
#include "server/PXS_ClientProtocol.h"

#include <cstring>
#include <new>
#include <string>

#include "foundation/UException.h"
#include "server/PXS_ResolvePath.h"

PXS_Parameters::PXS_Parameters(int n)
{
    if (n > 0) {
        fProfiles = std::make_unique<PXS_JobProfileOptions[]>(static_cast<size_t>(n));
        fCount = n;
    }
}

PXS_Parameters::PXS_Parameters(const PXS_Parameters& other)
{
    *this = other;
}

PXS_Parameters& PXS_Parameters::operator=(const PXS_Parameters& other)
{
    if (this == &other)
        return *this;
    fCurparam = other.fCurparam;
    if (!other.fProfiles) {
        fProfiles.reset();
        fCount = 0;
        return *this;
    }
    // The new array is filled before the old one is released, so a throwing allocation or element
    // copy leaves fProfiles and fCount still matching each other.
    auto profiles = std::make_unique<PXS_JobProfileOptions[]>(static_cast<size_t>(other.fCount));
    for (int i = 0; i < other.fCount; ++i)
        profiles[i] = other.fProfiles[i];
    fProfiles = std::move(profiles);
    fCount = other.fCount;
    return *this;
}

PXS_JobProfileOptions* PXS_Parameters::GetJobProfileOptions(int i)
{
    if (!fProfiles || i < 0 || i >= fCount)
        return nullptr;
    return &fProfiles[i];
}

namespace {

void Require(PXS_EndPoint* endPoint)
{
    if (!endPoint)
        throw IMG_Exception(kErrNoMemory);
}

// Reads one configuration record from a file of the Data folder; false when
// the file is missing or the reader fails.
bool ReadData(PXS_EndPoint* endPoint, const char* name, PXS_ConfigurationData& data)
{
    try {
        std::unique_ptr<PXS_Stream> stream = endPoint->GetDataFileStream(name);
        if (!stream)
            return false;
        // Does not leave the function: the catch below turns it into false, like anything thrown
        // while opening or reading.
        if (data.Read(stream.get()) != 0)
            throw IMG_Exception(kErrBadFormat);
        return true;
    } catch (...) {
        return false;
    }
}

// A profile name is one file name inside the profiles folder.
bool IsProfileName(const char* name)
{
    // "Fine" passes; "", ".." and "a/b" do not, so "profiles/" plus the name stays in that folder.
    // name must not be null.
    return name[0] && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

}  // namespace

std::unique_ptr<PXS_CurparamData> PXS_ClientProtocol::GetPXS_CurparamData(PXS_EndPoint* endPoint)
{
    // Stands before the try, since the catch-all there would turn the exception into a null
    // result.
    Require(endPoint);
    try {
        std::unique_ptr<PXS_Stream> stream = endPoint->GetDataFileStream("curparam.txt");
        if (!stream)
            return nullptr;
        auto data = std::make_unique<PXS_CurparamData>();
        data->Read(stream.get());
        return data;
    } catch (...) {
        return nullptr;
    }
}

std::unique_ptr<PXS_JobProfileOptions> PXS_ClientProtocol::GetPXS_JobProfileOptions(PXS_EndPoint* endPoint,
                                                                                    const char* name)
{
    Require(endPoint);
    try {
        auto options = std::make_unique<PXS_JobProfileOptions>();
        // A named profile is one file holding the whole record. The default's two parts come from
        // separate files, and if either cannot be read the record is dropped.
        if (name) {
            if (!IsProfileName(name))
                return nullptr;
            std::string path = std::string("profiles/") + name;
            if (!ReadData(endPoint, path.c_str(), *options))
                return nullptr;
        } else if (!ReadData(endPoint, "ccoopt.txt", *options->GetColorCorrectionOptions()) ||
                   !ReadData(endPoint, "fileopt.txt", *options->GetFileOptions())) {
            return nullptr;
        }
        return options;
    } catch (...) {
        return nullptr;
    }
}

std::unique_ptr<PXS_Parameters> PXS_ClientProtocol::GetPXS_Parameters(PXS_EndPoint* endPoint)
{
    Require(endPoint);
    std::unique_ptr<PXS_CurparamData> curparam = GetPXS_CurparamData(endPoint);
    if (!curparam)
        return nullptr;
    std::unique_ptr<PXS_Parameters> set;
    try {
        // 3 profiles give 4 elements: 0 for the default, 1 to 3 for the named ones.
        set = std::make_unique<PXS_Parameters>(curparam->GetNumJobProfiles() + 1);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    set->SetCurparam(*curparam);
    if (auto def = GetPXS_JobProfileOptions(endPoint, nullptr))
        *set->GetJobProfileOptions(0) = *def;
    for (int i = 0; i < curparam->GetNumJobProfiles(); ++i) {
        // Cleared each round because GetJobProfileName leaves the buffer alone for a bad index. A
        // blank name is refused by IsProfileName, and its element then keeps its
        // default-constructed values, as it does when the profile's file is missing.
        char name[32] = "";
        curparam->GetJobProfileName(i, name);
        if (auto profile = GetPXS_JobProfileOptions(endPoint, name))
            *set->GetJobProfileOptions(i + 1) = *profile;
    }
    return set;
}

void PXS_ClientProtocol::InitConvPath(PXS_EndPoint* endPoint)
{
    Require(endPoint);
    std::unique_ptr<PXS_Stream> stream = endPoint->GetDataFileStream("convpath.txt");
    if (stream)
        PXS_PathInitConvPath(stream.get());
}

int PXS_ClientProtocol::ResolvePath(PXS_EndPoint* endPoint, char* path, int style)
{
    Require(endPoint);
    // One byte more than the 512 asked for, to hold the NUL; an address left empty is passed on as
    // null.
    char address[513] = "";
    endPoint->GetServerAddress(address, 512);
    return PXS_ResolvePath(path, style, address[0] ? address : nullptr);
}
