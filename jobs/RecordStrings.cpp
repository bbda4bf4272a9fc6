#include "jobs/RecordStrings.h"

#include "foundation/UStream.h"
#include "foundation/UString.h"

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
