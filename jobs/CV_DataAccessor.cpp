/*
 * Binds the base class's reading and writing to the job record's slug.
 */
#include "jobs/CV_DataAccessor.h"

int CV_DataAccessor::ReadData(CV_ProcData& record)
{
    return Read(record, kJobRecordSlug);
}
int CV_DataAccessor::WriteData(const CV_ProcData& record)
{
    return Write(record, kJobRecordSlug, -7);
}
