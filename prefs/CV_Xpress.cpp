/*
 * Keeps the state behind one shared object: preferences loaded from and saved to a file, and an
 * owned end point with its server parameters. A read that finds a file it can't take in whole sets
 * flags that a later write consults before replacing that file. Changing the server address tests
 * a temporary end point first, and only then touches the stored connection.
 */
#include "prefs/CV_Xpress.h"

#include <memory>
#include <string>

#include <sys/stat.h>

#include "foundation/UFileSpec.h"
#include "prefs/CorvenPrefsFile.h"
#include "server/PXS_ClientProtocol.h"
#include "server/PXS_EndPoint.h"

namespace {

constexpr int kFolderPathMax = 511;
constexpr int kPosixStyle = 2;

// Copies an end point through its virtual assignment into a new one.
PXS_EndPoint* CopyEndPoint(const PXS_EndPoint* source)
{
    // Null stays null through a copy, so a state's members may be null and SetPXSAddress checks
    // for that.
    if (!source)
        return nullptr;
    PXS_EndPoint* copy = new PXS_EndPointFile();
    *copy = *source;
    return copy;
}

PXS_Parameters* CopyParameters(const PXS_Parameters* source)
{
    if (!source)
        return nullptr;
    auto* copy = new PXS_Parameters(0);
    *copy = *source;
    return copy;
}

}  // namespace

CorvenPXSData::CorvenPXSData() : fEndPoint(new PXS_EndPointFile()), fParameters(new PXS_Parameters(0)) {}

CorvenPXSData::CorvenPXSData(const CorvenPXSData& other)
    : fEndPoint(CopyEndPoint(other.fEndPoint)), fParameters(CopyParameters(other.fParameters))
{
}

CorvenPXSData::~CorvenPXSData()
{
    delete fEndPoint;
    delete fParameters;
}

CorvenPXSData& CorvenPXSData::operator=(const CorvenPXSData& other)
{
    if (this == &other)
        return *this;
    delete fEndPoint;
    // Cleared before the copy is made: if the allocation throws, the destructor finds null and
    // doesn't delete the old end point twice.
    fEndPoint = nullptr;
    fEndPoint = CopyEndPoint(other.fEndPoint);
    delete fParameters;
    fParameters = nullptr;
    fParameters = CopyParameters(other.fParameters);
    return *this;
}

CV_Xpress* CV_Xpress::SInstance = nullptr;

CV_Xpress* CV_Xpress::Instance()
{
    if (!SInstance)
        SInstance = new CV_Xpress();
    return SInstance;
}

const char CV_Xpress::kDamagedSuffix[] = ".damaged";

int CV_Xpress::ReadWritePrefs(bool write)
{
    char folder[kFolderPathMax] = {};
    if (CorvenPrefsData::GetPrefsFolder().GetFullPath(folder, kFolderPathMax, kPosixStyle) != 0 || !folder[0])
        return -1;
    std::string path(folder);
    if (path.back() != '/')
        path += '/';
    path += CorvenPrefsData::kPrefsFileName;

    struct stat st;
    if (write) {
        if (fPrefsDamaged && !fPrefsSetAside) {
            // Second try, for when the copy attempted during the read failed. Once a copy exists,
            // writes skip this step.
            fPrefsSetAside = KeepAside(path);
            // What cannot be kept aside is not written over.
            if (!fPrefsSetAside && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                return -7;
        }
        const int result = CorvenWritePrefsFile(fPrefs, path.c_str(), kPrefsFileType, kCorvenCreator);
        // The file now holds the current preferences, so later writes need no copy of it.
        if (result == 0)
            fPrefsDamaged = fPrefsRefused = false;
        return result;
    }

    CorvenRemoveStalePrefsTemporaries(folder);
    fPrefsDamaged = fPrefsSetAside = fPrefsRefused = false;
    fPrefsCopyName.clear();
    bool whole = false;
    const int result = CorvenReadPrefsFile(fPrefs, path.c_str(), &whole);
    // A missing file fails lstat and isn't damage. A result of 0 with whole still false marks the
    // file damaged but not refused.
    if (!whole && lstat(path.c_str(), &st) == 0) {
        fPrefsDamaged = true;
        fPrefsRefused = result != 0;
        fPrefsSetAside = KeepAside(path);
    }
    return result;
}

bool CV_Xpress::KeepAside(const std::string& path)
{
    std::string kept;
    if (CorvenKeepPrefsFileAside(path.c_str(), kDamagedSuffix, &kept) != 0)
        return false;
    // For "/a/b.damaged" this keeps "b.damaged"; without a slash, npos + 1 wraps to 0 and the
    // whole string is kept.
    fPrefsCopyName = kept.substr(kept.rfind('/') + 1);
    return true;
}

int CV_Xpress::SetPXSAddress(UServerAddress& address)
{
    PXS_EndPointFile candidate;
    address.Resolve();
    if (candidate.IsAccessible(&address) != 0)
        return -1;

    // Must run before the end point is overwritten below, since it disconnects the stored one. Its
    // -1 for an unconnected end point is ignored.
    if (fPrefs.GetServerAddress() != address)
        CloseConnexion();

    // A state assigned from one without members gets them back here.
    if (!fPXSData.fEndPoint)
        fPXSData.fEndPoint = new PXS_EndPointFile();
    PXS_EndPoint* endPoint = fPXSData.fEndPoint;
    *endPoint = candidate;

    // When no parameters come back, the previous ones stay and the call still returns 0.
    if (std::unique_ptr<PXS_Parameters> loaded = PXS_ClientProtocol::GetPXS_Parameters(endPoint)) {
        if (fPXSData.fParameters)
            *fPXSData.fParameters = *loaded;
        else
            fPXSData.fParameters = loaded.release();
    }
    PXS_ClientProtocol::InitConvPath(endPoint);
    return 0;
}

int CV_Xpress::CloseConnexion()
{
    PXS_EndPoint* endPoint = fPXSData.GetPXSEndPoint();
    if (!endPoint)
        return -1;
    const int state = endPoint->GetStatus(false);
    if (state != 1 && state != 2)
        return -1;
    endPoint->Disconnect();
    return 0;
}
