/*
 * Keeps the settings in memory, starting from the defaults given at the fields. ReadWrite moves
 * them through a stream in one fixed order, reading or writing as the stream decides; the
 * accessors touch only memory, so a change lasts only once the record is written again. The
 * preferences folder is static: the first construction looks it up and later ones share the
 * result.
 */
#pragma once
// The preferences record: one routine stores and loads it field by field.
// The same encoding is the preferences file and every saved preference set.

#include <cstdint>
#include <vector>

#include "foundation/UFileSpec.h"
#include "foundation/UString.h"

class UStream;

// The automatic-update periods the preferences dialog accepts, in seconds.
constexpr int16_t kMinUpdateTimeOut = 1;
constexpr int16_t kMaxUpdateTimeOut = 30;

// A stored period brought into that range.
inline int16_t ClampedUpdateTimeOut(long seconds)
{
    // Compared as long before the narrowing, so a large value cannot wrap into the range: 0 gives
    // 1, 12 stays 12, 45 gives 30.
    return static_cast<int16_t>(seconds < kMinUpdateTimeOut       ? kMinUpdateTimeOut
                                    : seconds > kMaxUpdateTimeOut ? kMaxUpdateTimeOut
                                                                  : seconds);
}

// A new field needs its place in operator= as well as in ReadWrite, since CorvenReadPrefsFile
// loads into a second record and assigns it back. Stored fields carry no tags, so one inserted
// without a version check would shift everything after it in older records.
class CorvenPrefsData {
public:
    // A failed lookup also counts as done: the folder is then a default UFileSpec until
    // ForgetPrefsFolder is called.
    CorvenPrefsData();
    CorvenPrefsData(const CorvenPrefsData& other);
    ~CorvenPrefsData();
    CorvenPrefsData& operator=(const CorvenPrefsData& other);

    // 0, or -7 when the stream throws or the data is no record of ours (a
    // version of 0 or below, or too short for the first fields). A record
    // cut short or damaged further on keeps every field read whole, in order;
    // the rest keep their values and the stream is left at its end.
    int ReadWrite(UStream* stream);

    // Appends without looking for duplicates. A read takes at most 1024 names.
    void AddProfileName(UString& name);
    const std::vector<UString>& GetProfileNames() const { return ProfileNames; }

    static UFileSpec& GetPrefsFolder();
    // Makes the next construction locate the preferences folder again.
    static void ForgetPrefsFolder();

    double GetOutputResolution() const { return OutputResolution; }
    void SetOutputResolution(double v) { OutputResolution = v; }
    double GetResampMin() const { return ResampMin; }
    void SetResampMin(double v) { ResampMin = v; }
    double GetResampMax() const { return ResampMax; }
    void SetResampMax(double v) { ResampMax = v; }

    UServerAddress& GetServerAddress() { return ServerAddress; }
    void SetServerAddress(const UServerAddress& a) { ServerAddress = a; }
    UFileSpec& GetimTraitDestRep() { return imTraitDestRep; }
    void SetimTraitDestRep(const UFileSpec& f) { imTraitDestRep = f; }

    bool GetReplaceSrcImg() const { return ReplaceSrcImg; }
    void SetReplaceSrcImg(bool v) { ReplaceSrcImg = v; }
    bool GetDeleteSrcImg() const { return DeleteSrcImg; }
    void SetDeleteSrcImg(bool v) { DeleteSrcImg = v; }
    bool GetoverWriteOut() const { return overWriteOut; }
    void SetoverWriteOut(bool v) { overWriteOut = v; }

    UString& GetDefaultProfileName() { return DefaultProfileName; }
    void SetDefaultProfileName(const UString& s) { DefaultProfileName = s; }

    bool GetUpdateBoxesAutomatically() const { return UpdateBoxesAutomatically; }
    void SetUpdateBoxesAutomatically(bool v) { UpdateBoxesAutomatically = v; }
    long GetUpdateTimeOut() const { return UpdateTimeOut; }
    // Kept as given, and a read does not clamp either; ClampedUpdateTimeOut is a separate step for
    // the caller.
    void SetUpdateTimeOut(short v) { UpdateTimeOut = v; }
    bool GetAcceptOPI() const { return AcceptOPI; }
    void SetAcceptOPI(bool v) { AcceptOPI = v; }
    UString& GetLowResXtension() { return LowResXtension; }
    UFileSpec& GetOPI_LowResFolder() { return OPI_LowResFolder; }
    void SetOPI_LowResFolder(const UFileSpec& f) { OPI_LowResFolder = f; }

    // Index: 0 gray, 1 RGB and Lab, 2 CMYK.
    short GetlastProcessOptions(int i) const;
    void SetlastProcessOptions(short value, int i);
    // An index outside 0 to 2 yields entry 0, so writing through the result would change that
    // entry; the setter ignores such an index.
    UString& GetlastPrefix(int i);
    void SetlastPrefix(UString& s, int i);
    UString& GetlastProfile(int i);
    void SetlastProfile(UString& s, int i);

    bool GetAutoAddImages() const { return AutoAddImages; }
    void SetAutoAddImages(bool v) { AutoAddImages = v; }
    bool GetResamplingControl() const { return ResamplingControl; }
    void SetResamplingControl(bool v) { ResamplingControl = v; }
    bool GetDisplayPrefsInImageOptions() const { return DisplayPrefsInImageOptions; }
    void SetDisplayPrefsInImageOptions(bool v) { DisplayPrefsInImageOptions = v; }

    long GetPaletteTop() const { return PaletteTop; }
    void SetPaletteTop(long v) { PaletteTop = static_cast<int32_t>(v); }
    long GetPaletteLeft() const { return PaletteLeft; }
    void SetPaletteLeft(long v) { PaletteLeft = static_cast<int32_t>(v); }
    long GetPaletteBottom() const { return PaletteBottom; }
    void SetPaletteBottom(long v) { PaletteBottom = static_cast<int32_t>(v); }
    long GetPaletteRight() const { return PaletteRight; }
    void SetPaletteRight(long v) { PaletteRight = static_cast<int32_t>(v); }
    bool GetPaletteVisible() const { return PaletteVisible; }
    void SetPaletteVisible(bool v) { PaletteVisible = v; }
    bool GetLogVisible() const { return LogVisible; }
    void SetLogVisible(bool v) { LogVisible = v; }

    static const char kPrefsFileName[];

private:
    static UFileSpec m_PrefsFolder;
    static bool SPrefsFolderInitialized;

    // The stored record holds no count for these entries, so another value here would misread
    // existing files.
    static constexpr int kNumClasses = 3;

    // This field and the next three must be read whole, or ReadWrite returns -7.
    bool ReservedFlag1 = true;
    double OutputResolution = 200.0;
    double ResampMin = 10.0;
    double ResampMax = 150.0;
    UServerAddress ServerAddress;
    UFileSpec imTraitDestRep;
    bool ReplaceSrcImg = false;
    bool DeleteSrcImg = false;
    UString DefaultProfileName;
    bool overWriteOut = false;
    // The reserved fields have no accessors, yet are read, copied and written so that their values
    // survive a load and save.
    bool ReservedFlag2 = true;
    bool UpdateBoxesAutomatically = true;
    int16_t UpdateTimeOut = 5;
    bool AcceptOPI = false;
    UString LowResXtension;
    UFileSpec OPI_LowResFolder;
    int16_t lastProcessOptions[kNumClasses] = {1, 10, 20};
    UString lastPrefix[kNumClasses];
    UString lastProfile[kNumClasses];
    bool ReservedFlag3 = true;
    bool AutoAddImages = false;
    bool ReservedFlag4 = false;
    UString ReservedString;
    bool ResamplingControl = true;
    bool DisplayPrefsInImageOptions = false;
    // Stored after version 263 only: reading a 263 record leaves the palette fields and LogVisible
    // as they were.
    int32_t PaletteTop = 32767;
    int32_t PaletteLeft = 32767;
    int32_t PaletteBottom = 32767;
    int32_t PaletteRight = 32767;
    bool PaletteVisible = false;
    bool LogVisible = false;
    bool ReservedBlockFlag = false;
    UString ReservedBlockString1;
    UString ReservedBlockString2;
    UString ReservedBlockString3;
    int16_t ReservedBlockShort = 0;
    // Once the count is read, the list is replaced by the names read whole: a count of 5 with data
    // for two leaves two.
    std::vector<UString> ProfileNames;
};
