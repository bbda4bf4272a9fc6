#pragma once
// The XTension's one state object: the master preferences, the server
// connection state and the re-import clipping options.

#include <string>

#include "prefs/CorvenPrefsData.h"

class PXS_EndPoint;
class PXS_Parameters;
class UServerAddress;

// The server connection state: the hot-folder end point and the server's
// current parameters, both owned.
class CorvenPXSData {
public:
    CorvenPXSData();
    CorvenPXSData(const CorvenPXSData& other);
    ~CorvenPXSData();
    CorvenPXSData& operator=(const CorvenPXSData& other);

    PXS_EndPoint* GetPXSEndPoint() { return fEndPoint; }
    PXS_Parameters* GetPXSCurparameters() { return fParameters; }

private:
    friend class CV_Xpress;
    PXS_EndPoint* fEndPoint;
    PXS_Parameters* fParameters;
};

// The clipping options of every re-import.
class CorvenResourceOptions {
public:
    bool GetForceClippingOnImportImage() const { return true; }
    bool GetUpdateClippingOnImportImage() const { return true; }
    int Read(int /*resFile*/) { return 0; }
};

class CV_Xpress {
public:
    static CV_Xpress* Instance();
    static CV_Xpress* SInstance;

    CV_Xpress() = default;
    CV_Xpress(const CV_Xpress&) = delete;
    CV_Xpress& operator=(const CV_Xpress&) = delete;
    ~CV_Xpress() = default;

    CorvenPrefsData& GetPrefs() { return fPrefs; }
    void SetPrefs(const CorvenPrefsData& prefs) { fPrefs = prefs; }
    CorvenPXSData& GetPXSData() { return fPXSData; }
    void SetPXSData(const CorvenPXSData& data) { fPXSData = data; }
    CorvenResourceOptions& GetResourceOptions() { return fResourceOptions; }

    // Reads (false) or writes (true) the preferences file: 0, -1 when the
    // preferences folder has no path, -7 when the file cannot be read or written.
    // A file that is there but cannot be read whole is copied aside (the
    // name with kDamagedSuffix, numbered after the first copy) before
    // anything is written over it; without that copy, a write leaves it in
    // place and gives -7.
    int ReadWritePrefs(bool write);
    // The last read found a preferences file it could not read whole.
    bool PrefsFileDamaged() const { return fPrefsDamaged; }
    bool PrefsFileSetAside() const { return fPrefsSetAside; }
    // The file name of that copy, once it is made.
    const std::string& PrefsFileCopyName() const { return fPrefsCopyName; }
    // The last read refused the file (no record of ours): only a save the
    // user asks for writes over it.
    bool KeepsRefusedPrefsFile() const { return fPrefsRefused; }
    static const char kDamagedSuffix[];
    int ReadOptionsResources(int resFile) { return fResourceOptions.Read(resFile); }

    // Points the server link at a server: 0, or -1 when it cannot be reached.
    int SetPXSAddress(UServerAddress& address);
    // Disconnects a connected end point: 0, or -1 when it was not connected.
    int CloseConnexion();

private:
    // Copies the damaged file at path aside: true once the copy is there.
    bool KeepAside(const std::string& path);

    CorvenPrefsData fPrefs;
    CorvenPXSData fPXSData;
    CorvenResourceOptions fResourceOptions;
    bool fPrefsDamaged = false;
    bool fPrefsSetAside = false;
    bool fPrefsRefused = false;
    std::string fPrefsCopyName;
};
