#include "jobs/CV_UndoData.h"
#include "jobs/RecordStrings.h"

#include "foundation/UStream.h"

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

int CV_UndoData::ReadWrite(UStream* s)
{
    if (!s)
        return -7;
    try {
        int16_t version = kVersion;
        if (XferRecordShort(s, version) || XferRecordShort(s, fStatus))
            return -7;
    } catch (...) {
        return -7;
    }
    // The parts catch their own failures; the record goes on with the next.
    fImageFSpec.ReadWrite(s);
    fOldTransformation.ReadWrite(s);
    fNewTransformation.ReadWrite(s);
    return 0;
}
