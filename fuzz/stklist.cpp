// Arbitrary bytes as a string list resource, looked up by text id and through
// the localized string; the same bytes also as a whole resource file image.
#include "foundation/ULocalizable.h"
#include "platform/os/Resources.h"

#include <cstdlib>
#include <vector>

static void Check(bool ok)
{
    if (!ok)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ResFileRefNum saved = CurResFile();
    std::vector<ResourceEntry> entries{{kStringListResType, 20000, std::vector<uint8_t>(data, data + size)}};
    std::vector<uint8_t> image = EncodeResourceContainer(entries);
    ResFileRefNum ref = OpenResFileFromBytes(image.data(), image.size());
    Check(ref > 0);

    // Look up the ids that the bytes themselves name, and a few fixed ones.
    std::vector<int16_t> ids{0, 10, -1};
    for (size_t i = 2; i + 1 < size && ids.size() < 32; i += 3)
        ids.push_back(static_cast<int16_t>(data[i] << 8 | data[i + 1]));
    for (int16_t id : ids) {
        unsigned char out[256];
        int r = GetStringLoc(out, 20000, id);
        Check((r == 0) == (out[0] != 0));
    }
    UStringLocalized text(20000, ids.back());
    Check(text.GetBuffer() != nullptr);
    CloseResFile(ref);

    ref = OpenResFileFromBytes(data, size);
    if (ref > 0) {
        unsigned char out[256];
        GetStringLoc(out, 20000, 10);
        CloseResFile(ref);
    }
    Check(CurResFile() == saved);
    return 0;
}
