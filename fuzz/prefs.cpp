// Reads arbitrary bytes as a preferences file, then writes the record back:
// what is written reads into a fresh record as the same bytes again.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/UStream.h"
#include "prefs/CorvenPrefsData.h"

namespace {

std::vector<unsigned char> Written(CorvenPrefsData& prefs)
{
    UBufferStreamWrite out;
    if (prefs.ReadWrite(&out) != 0)
        __builtin_trap();
    return std::vector<unsigned char>(out.GetBuffer(), out.GetBuffer() + out.GetLength());
}

}  // namespace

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

    const std::vector<unsigned char> first = Written(prefs);
    CorvenPrefsData again;
    UBufferStreamRead back(first.data(), static_cast<long>(first.size()));
    if (again.ReadWrite(&back) != 0 || back.GetPos() != back.GetLength())
        __builtin_trap();
    const std::vector<unsigned char> second = Written(again);
    if (first != second)
        __builtin_trap();
    return 0;
}
