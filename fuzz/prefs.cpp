// Reads arbitrary bytes as a preferences file, then writes the record back:
// what is written reads into a fresh record as the same bytes again.

#include <cstdint>
#include <cstdio>

#include "PrefsFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CorvenPrefsData prefs;
    if (size > 0) {
        if (FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb")) {
            UFileStreamRead in(file);
            prefs.ReadWrite(&in);
            fclose(file);
        }
    }
    UBufferStreamRead memory(data, static_cast<long>(size));
    prefs.ReadWrite(&memory);

    FuzzCheckWrittenReadsBack(prefs);
    return 0;
}
