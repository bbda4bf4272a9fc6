/*
 * Moves single record fields through a stream and turns data that ends inside a field into -1.
 * Numbers are checked after the transfer by how far the position moved, texts before it by
 * comparing the stored length with the bytes left.
 */
#include "jobs/RecordStrings.h"

#include "foundation/UStream.h"
#include "foundation/UString.h"

namespace {

// The stream moves the bytes it has; a field it moved only part of is put
// back as it was.
template <class T>
int XferNumber(UStream* s, T& v, int (UStream::*xfer)(T&))
{
    if (!s)
        return -1;
    T old = v;
    long pos = s->GetPos();
    // With one byte left, a short moves the position and fails; with none left the position stays
    // and the result is 0, so a record may end between two fields.
    if ((s->*xfer)(v) != 0 && s->IsReading() && s->GetPos() != pos) {
        v = old;
        return -1;
    }
    return 0;
}

}  // namespace

int XferRecordShort(UStream* s, int16_t& v)
{
    return XferNumber(s, v, &UStream::XferShort);
}
int XferRecordLong(UStream* s, int32_t& v)
{
    return XferNumber(s, v, &UStream::XferLong);
}
int XferRecordDouble(UStream* s, double& v)
{
    return XferNumber(s, v, &UStream::XferDouble);
}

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
                    return -1;  // the data ends inside the length
                if (left >= 4) {
                    in->XferUnsignedLong(n);
                    // The length was only peeked at; UString::ReadWrite must find it again at the
                    // old position.
                    in->SetPos(static_cast<unsigned long>(pos), 0);
                    // With 10 bytes left, 4 hold the length, so a text of 8 fails against the
                    // remaining 6.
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
