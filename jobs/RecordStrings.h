#pragma once
// Stream form of a record's fields, with the data that is left checked when
// reading: a field the data ends inside is a failed read, not half a value.

#include <cstdint>

class UStream;
class UString;

// 0, or -1 when the stream threw or the stored length runs past the end.
int XferRecordString(UStream* s, UString& str);

// 0 once moved, or -1 when reading and the data ends inside the field.
int XferRecordShort(UStream* s, int16_t& v);
int XferRecordLong(UStream* s, int32_t& v);
int XferRecordDouble(UStream* s, double& v);
