#pragma once
// The undo record of an item, in slug 'AXED'.

#include "jobs/CV_UndoData.h"
#include "jobs/DataAccessor.h"

constexpr uint32_t kUndoRecordSlug = 0x41584544;  // 'AXED'

class CV_UndoDataAccessor final : public DataAccessor<CV_UndoData> {
public:
    CV_UndoDataAccessor() = default;
    explicit CV_UndoDataAccessor(CV_PageItemRef ref) : DataAccessor(ref) {}
    int ReadData(CV_UndoData& record) override;
    int WriteData(const CV_UndoData& record) override;
    // The record's status alone, without reading its picture's reference:
    // 0, or ReadData's failure.
    int ReadStatus(int16_t& status);
};
