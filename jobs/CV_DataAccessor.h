#pragma once
// The job record of an item, in slug 'AXE2'.

#include "jobs/CV_ProcData.h"
#include "jobs/DataAccessor.h"

constexpr uint32_t kJobRecordSlug = 0x41584532;  // 'AXE2'

class CV_DataAccessor final : public DataAccessor<CV_ProcData> {
public:
    CV_DataAccessor() = default;
    explicit CV_DataAccessor(CV_PageItemRef ref) : DataAccessor(ref) {}
    int ReadData(CV_ProcData& record) override;
    int WriteData(const CV_ProcData& record) override;
};
