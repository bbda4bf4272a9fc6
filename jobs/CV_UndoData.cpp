/*
 * Builds, copies and streams the undo record: version and status, then the picture file, then the
 * old and the new placement. XferHead is shared by ReadWrite and ReadStatus, so both agree on
 * where the status lies.
 */
#include "jobs/CV_UndoData.h"
#include "jobs/RecordStrings.h"

#include "foundation/UStream.h"

// A new record holds two identity placements, with scale 1.0 and no offset.
CV_UndoData::CV_UndoData()
    : fStatus(0), fOldTransformation(UImageTransformation::SIdentityTransform),
      fNewTransformation(UImageTransformation::SIdentityTransform)
{
}

CV_UndoData::CV_UndoData(const CV_UndoData& other) : CV_UndoData()
{
    *this = other;
}

CV_UndoData& CV_UndoData::operator=(const CV_UndoData& o)
{
    if (this == &o)
        return *this;
    fStatus = o.fStatus;
    fImageFSpec = o.fImageFSpec;
    fOldTransformation = o.fOldTransformation;
    fNewTransformation = o.fNewTransformation;
    return *this;
}

namespace {

// The version and the status that begin the record: 0, or -7.
int XferHead(UStream* s, int16_t& status)
{
    try {
        int16_t version = CV_UndoData::kVersion;
        if (XferRecordShort(s, version) || XferRecordShort(s, status))
            return -7;
    } catch (...) {
        return -7;
    }
    return 0;
}

}  // namespace

// Reads into a local first, so the caller's status stays as it was when the result is -7.
int CV_UndoData::ReadStatus(UStream* s, int16_t& status)
{
    int16_t read = 0;
    if (!s || XferHead(s, read) != 0)
        return -7;
    status = read;
    return 0;
}

int CV_UndoData::ReadWrite(UStream* s)
{
    // Without a readable head the parts are not tried, as their position in the stream would be
    // unknown.
    if (!s || XferHead(s, fStatus) != 0)
        return -7;
    // The parts catch their own failures; the record goes on with the next.
    fImageFSpec.ReadWrite(s);
    fOldTransformation.ReadWrite(s);
    fNewTransformation.ReadWrite(s);
    return 0;
}
