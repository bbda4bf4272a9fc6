/*
 * Builds, copies and streams one job record. ReadWrite serves both directions: the stream decides
 * whether a field is read or written, so the order of the calls is the stored layout. Numbers and
 * texts pass through the checking Xfer helpers, and the first failure ends the transfer with -1.
 */
#include "jobs/CV_ProcData.h"
#include "jobs/RecordStrings.h"

#include "foundation/UStream.h"

#include <initializer_list>

CV_ProcData::CV_ProcData()
    : fStatus(0), fProcessingOption(0), fReservedShort(0), fImageColorSpace(0), fWidth(0), fHeight(0), fProxyType(0),
      fResolution(0.0)
{
}

// The default constructor runs first, so the numbers are set and a text that the assignment leaves
// alone is an empty new one.
CV_ProcData::CV_ProcData(const CV_ProcData& other) : CV_ProcData()
{
    *this = other;
}

CV_ProcData::~CV_ProcData() = default;

CV_ProcData& CV_ProcData::operator=(const CV_ProcData& o)
{
    if (this == &o)
        return *this;
    fStatus = o.fStatus;
    fProcessingOption = o.fProcessingOption;
    fProfileName = o.fProfileName;
    fReservedShort = o.fReservedShort;
    fPXSFullPath = o.fPXSFullPath;
    fOutputFullPath = o.fOutputFullPath;
    fPrefix = o.fPrefix;
    fTrackingNumber = o.fTrackingNumber;
    fImageColorSpace = o.fImageColorSpace;
    fWidth = o.fWidth;
    fHeight = o.fHeight;
    fProxyType = o.fProxyType;
    fHiResFullPath = o.fHiResFullPath;
    fResolution = o.fResolution;
    fReservedText = o.fReservedText;
    fPreferencesName = o.fPreferencesName;
    return *this;
}

// A failed read keeps the fields moved before the failure, so the record is only whole after a
// result of 0.
int CV_ProcData::ReadWrite(UStream* s)
{
    if (!s)
        return -1;
    try {
        int16_t version = kVersion;
        if (XferRecordShort(s, version) || XferRecordShort(s, fStatus) || XferRecordShort(s, fProcessingOption) ||
            XferRecordString(s, fProfileName) || XferRecordShort(s, fReservedShort))
            return -1;
        // The order within these lists is part of the layout; swapping two entries would exchange
        // their values in records already stored.
        for (UString* str : {&fPXSFullPath, &fOutputFullPath, &fPrefix, &fTrackingNumber})
            if (XferRecordString(s, *str))
                return -1;
        for (int32_t* v : {&fImageColorSpace, &fWidth, &fHeight, &fProxyType})
            if (XferRecordLong(s, *v))
                return -1;
        if (XferRecordString(s, fHiResFullPath) || XferRecordDouble(s, fResolution) ||
            XferRecordString(s, fReservedText) || XferRecordString(s, fPreferencesName))
            return -1;
        return 0;
    } catch (...) {
        return -1;
    }
}
