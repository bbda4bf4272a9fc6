/*
 * Binds the generic slug reading and writing to the undo record's id; a write answers -7 when no
 * handle can be made.
 */
#include "jobs/CV_UndoDataAccessor.h"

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
    return ReadSlug(fItem, kUndoRecordSlug, [&status](UStream& in) { return CV_UndoData::ReadStatus(&in, status); });
}
