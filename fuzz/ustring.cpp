// Reads arbitrary bytes as a sequence of stored strings, writes each one back
// and checks that the written form reads back to the same text.
#include "foundation/UStream.h"
#include "foundation/UString.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    UBufferStreamRead in(data, static_cast<long>(size));
    UString s("seed");
    for (int i = 0; i < 64 && in.GetStatus() == 0; ++i) {
        long before = in.GetPos();
        if (s.ReadWrite(&in) != 0)
            std::abort();
        if (s.GetBuffer() && (s.GetStrlen() >= s.GetCapacity() || std::strlen(s.GetBuffer()) != s.GetStrlen()))
            std::abort();
        UBufferStreamWrite out;
        if (s.ReadWrite(&out) != 0)
            std::abort();
        UBufferStreamRead back(out.GetBuffer(), out.GetLength());
        UString copy;
        if (copy.ReadWrite(&back) != 0 || !(copy == s))
            std::abort();
        if (in.GetPos() == before)
            break;
    }
    return 0;
}
