/*
 * Holds the settings, paths and status of a job behind plain accessors, with the status values and
 * two tests on them. The non-const text getters return references to the record's own strings, so
 * a caller can change the record without a setter. Copying runs through the assignment operator,
 * and ReadWrite moves the fields in their declared order after kVersion. A new field therefore
 * needs a place in the constructor, the assignment and ReadWrite alike.
 */
#pragma once
// The job record of one picture box, stored in the box as slug 'AXE2'.

#include "foundation/UString.h"

#include <cstdint>

class UStream;

// Job status of a record, one value at a time.
enum CV_JobStatus : int16_t {
    // Also the status of a newly constructed record.
    kJobNone = 0,
    kJobReady = 1,
    kJobReadyWarning = 2,
    kJobProcessing = 4,
    kJobDone = 8,
    kJobError = 16,
    kJobProcessedWarning = 32,
    kJobRemoved = 64,
    kJobNotReadable = 128,
    kJobColorSpaceNotSupported = 256,
};

class CV_ProcData {
public:
    // Written at the head of a record, before the status.
    static constexpr int16_t kVersion = 263;

    CV_ProcData();
    CV_ProcData(const CV_ProcData& other);
    ~CV_ProcData();
    // Strings without a buffer in other leave this record's text.
    CV_ProcData& operator=(const CV_ProcData& other);

    int16_t GetStatus() const { return fStatus; }
    void SetStatus(int16_t v) { fStatus = v; }
    int16_t GetProcessingOption() const { return fProcessingOption; }
    void SetProcessingOption(int16_t v) { fProcessingOption = v; }
    UString& GetProfileName() { return fProfileName; }
    const UString& GetProfileName() const { return fProfileName; }
    void SetProfileName(const UString& v) { fProfileName = v; }
    UString& GetPXSFullPath() { return fPXSFullPath; }
    const UString& GetPXSFullPath() const { return fPXSFullPath; }
    void SetPXSFullPath(const UString& v) { fPXSFullPath = v; }
    UString& GetOutputFullPath() { return fOutputFullPath; }
    const UString& GetOutputFullPath() const { return fOutputFullPath; }
    void SetOutputFullPath(const UString& v) { fOutputFullPath = v; }
    UString& GetPrefix() { return fPrefix; }
    const UString& GetPrefix() const { return fPrefix; }
    void SetPrefix(const UString& v) { fPrefix = v; }
    UString& GetTrackingNumber() { return fTrackingNumber; }
    const UString& GetTrackingNumber() const { return fTrackingNumber; }
    void SetTrackingNumber(const UString& v) { fTrackingNumber = v; }
    int32_t GetImageColorSpace() const { return fImageColorSpace; }
    void SetImageColorSpace(int32_t v) { fImageColorSpace = v; }
    void SetWidth(int32_t v) { fWidth = v; }
    void SetHeight(int32_t v) { fHeight = v; }
    int32_t GetProxyType() const { return fProxyType; }
    void SetProxyType(int32_t v) { fProxyType = v; }
    UString& GetHiResFullPath() { return fHiResFullPath; }
    const UString& GetHiResFullPath() const { return fHiResFullPath; }
    void SetHiResFullPath(const UString& v) { fHiResFullPath = v; }
    double GetResolution() const { return fResolution; }
    void SetResolution(double v) { fResolution = v; }
    UString& GetPreferencesName() { return fPreferencesName; }
    const UString& GetPreferencesName() const { return fPreferencesName; }
    void SetPreferencesName(const UString& v) { fPreferencesName = v; }

    // True for 1 and 2 only, the two states from before processing.
    bool GetStatusEditable() const { return fStatus == kJobReady || fStatus == kJobReadyWarning; }
    // A range test on the numeric values, so the order of the enum matters: 1 to 32 pass, while 0
    // and the values from 64 up do not. A new status placed between 1 and 32 would count as
    // handled.
    bool GetStatusIsHandled() const { return fStatus >= kJobReady && fStatus <= kJobProcessedWarning; }

    // 0, or -1 when the stream failed or a stored text runs past the data.
    int ReadWrite(UStream* s);

private:
    int16_t fStatus;
    int16_t fProcessingOption;
    UString fProfileName;
    // Has no accessor, but is copied and streamed so that a record read and written again keeps
    // its stored value.
    int16_t fReservedShort;
    UString fPXSFullPath;
    UString fOutputFullPath;
    UString fPrefix;
    UString fTrackingNumber;
    int32_t fImageColorSpace;
    int32_t fWidth;
    int32_t fHeight;
    int32_t fProxyType;
    UString fHiResFullPath;
    double fResolution;
    // Carried along like fReservedShort; dropping it would shift the preferences name in the
    // stored layout.
    UString fReservedText;
    UString fPreferencesName;
};
