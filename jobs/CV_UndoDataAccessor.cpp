#include "jobs/CV_UndoDataAccessor.h"
#include "jobs/RecordStrings.h"

int CV_UndoDataAccessor::ReadData(CV_UndoData& record)
{
    return Read(record, kUndoRecordSlug);
}
int CV_UndoDataAccessor::WriteData(const CV_UndoData& record)
{
    return Write(record, kUndoRecordSlug, -7);
}

int CV_UndoDataAccessor::ReadStatus(int16_t& status)
{
    return ReadSlug(fItem, kUndoRecordSlug, [&status](UStream& in) {
        int16_t version = 0, read = 0;
        try {
            if (XferRecordShort(&in, version) != 0 || XferRecordShort(&in, read) != 0)
                return -7;
        } catch (...) {
            return -7;
        }
        status = read;
        return 0;
    });
}
