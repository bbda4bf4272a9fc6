#pragma once
// Reads and changes a box's job record from a test, through the plug-in's own
// accessor.

#include "jobs/CV_DataAccessor.h"
#include "jobs/CV_ProcData.h"

#include <gtest/gtest.h>

struct JobRecordProbe {
    static bool HasRecord(XTItemID id)
    {
        CV_ProcData r;
        return CV_DataAccessor(CV_PageItemRef(id)).ReadData(r) == 0;
    }
    static int16_t Status(XTItemID id)
    {
        CV_ProcData r;
        return CV_DataAccessor(CV_PageItemRef(id)).ReadData(r) == 0 ? r.GetStatus() : int16_t(-1);
    }
    static void SetStatus(XTItemID id, int16_t status)
    {
        CV_ProcData r;
        ASSERT_EQ(CV_DataAccessor(CV_PageItemRef(id)).ReadData(r), 0);
        r.SetStatus(status);
        ASSERT_EQ(CV_DataAccessor(CV_PageItemRef(id)).WriteData(r), 0);
    }
};
