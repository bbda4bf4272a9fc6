// Reads arbitrary bytes as a stored file reference, then stores it again.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/UFileSpec.h"
#include "foundation/UStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    UBufferStreamRead in(data, static_cast<long>(size));
    UFileSpec spec;
    int result = spec.ReadWrite(&in);
    if (result != 0 && result != -7)
        __builtin_trap();
    if (in.GetPos() < 0 || in.GetPos() > static_cast<long>(size))
        __builtin_trap();
    UBufferStreamWrite out;
    if (spec.ReadWrite(&out) != 0)
        __builtin_trap();
    // What was stored once is stored again the same way.
    UBufferStreamRead back(out.GetBuffer(), out.GetPos());
    UFileSpec reread;
    reread.ReadWrite(&back);
    UBufferStreamWrite twice;
    if (reread.ReadWrite(&twice) != 0 || twice.GetPos() != out.GetPos() ||
        memcmp(twice.GetBuffer(), out.GetBuffer(), static_cast<size_t>(out.GetPos())) != 0)
        __builtin_trap();
    UServerAddress address;
    UBufferStreamRead again(data, static_cast<long>(size));
    address.ReadWrite(&again);
    return 0;
}
