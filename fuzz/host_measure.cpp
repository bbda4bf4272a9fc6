// The stand-in host's picture measurer on outside bytes: a size it gives is
// a positive rectangle from the origin, below the host's 32,767 points.
#include <cstdint>

#include "FuzzInput.h"
#include "platform/host/StandInHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::optional<XTFixedRect> r = cxhost::StandInHost::MeasureFile(FuzzInputPath(data, size));
    if (r &&
        (r->top != 0 || r->left != 0 || r->bottom <= 0 || r->right <= 0 || r->bottom >= 32767 * 65536 ||
         r->right >= 32767 * 65536))
        __builtin_trap();
    return 0;
}
