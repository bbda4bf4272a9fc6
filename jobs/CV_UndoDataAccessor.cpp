#include "jobs/CV_UndoDataAccessor.h"

int CV_UndoDataAccessor::ReadData(CV_UndoData& record)
{
    return Read(record, kUndoRecordSlug);
}
int CV_UndoDataAccessor::WriteData(const CV_UndoData& record)
{
    return Write(record, kUndoRecordSlug, -7);
}
