#pragma once
// Stream form of a record's text field, with the stored length checked
// against the data that is left when reading.

class UStream;
class UString;

// 0, or -1 when the stream threw or the stored length runs past the end.
int XferRecordString(UStream* s, UString& str);
