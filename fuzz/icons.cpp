// Icon family bytes as a bundle's icon file holds them.
#include "platform/os/IconServices.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    IconRef icon = nullptr;
    if (GetIconRefFromIconFamilyPtr(data, int32_t(size), &icon) == noErr)
        ReleaseIconRef(icon);
    return 0;
}
