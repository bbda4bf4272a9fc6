// Slug bytes decoded as a job record and as an undo record. A decoded record
// must encode to bytes that decode to the same encoding again.
#include "jobs/CV_ProcData.h"
#include "jobs/CV_UndoData.h"

#include "foundation/UStream.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

template <class T>
std::vector<uint8_t> Encode(T& record)
{
    UBufferStreamWrite out;
    if (record.ReadWrite(&out) != 0)
        std::abort();
    return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetLength());
}

template <class T>
void Check(const uint8_t* data, size_t size)
{
    T record;
    UBufferStreamRead in(data, long(size));
    record.ReadWrite(&in);
    std::vector<uint8_t> once = Encode(record);
    T again;
    UBufferStreamRead in2(once.data(), long(once.size()));
    if (again.ReadWrite(&in2) != 0 || Encode(again) != once)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Check<CV_ProcData>(data, size);
    Check<CV_UndoData>(data, size);
    return 0;
}
