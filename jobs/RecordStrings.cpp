#include "jobs/RecordStrings.h"

#include "foundation/UStream.h"
#include "foundation/UString.h"

namespace {

// True when reading and fewer than size bytes, but more than none, are left.
bool EndsInside(UStream* s, long size)
{
    auto* in = s->IsReading() ? dynamic_cast<UStreamRead*>(s) : nullptr;
    if (!in)
        return false;
    long left = in->GetLength() - in->GetPos();
    return left > 0 && left < size;
}

template <class T>
int XferNumber(UStream* s, T& v, int (UStream::*xfer)(T&))
{
    if (!s || EndsInside(s, sizeof v))
        return -1;
    (s->*xfer)(v);
    return 0;
}

} // namespace

int XferRecordShort(UStream* s, int16_t& v) { return XferNumber(s, v, &UStream::XferShort); }
int XferRecordLong(UStream* s, int32_t& v) { return XferNumber(s, v, &UStream::XferLong); }
int XferRecordDouble(UStream* s, double& v) { return XferNumber(s, v, &UStream::XferDouble); }

int XferRecordString(UStream* s, UString& str)
{
    if (!s)
        return -1;
    if (s->IsReading()) {
        auto* in = dynamic_cast<UStreamRead*>(s);
        if (in) {
            try {
                long pos = in->GetPos();
                long left = in->GetLength() - pos;
                uint32_t n = 0;
                if (left > 0 && left < 4)
                    return -1; // the data ends inside the length
                if (left >= 4) {
                    in->XferUnsignedLong(n);
                    in->SetPos(static_cast<unsigned long>(pos), 0);
                    if (n != 0 && n <= 0x1FFFFFFu && static_cast<long>(n) > left - 4)
                        return -1;
                }
            } catch (...) {
                return -1;
            }
        }
    }
    return str.ReadWrite(s);
}
