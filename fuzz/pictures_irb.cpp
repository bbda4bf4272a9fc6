// An image resource block from outside: every reader, then every update and
// a second read of what the updates wrote.
#include <cstdint>
#include <vector>

#include "foundation/UException.h"
#include "pictures/IMG_IRB.h"
#include "pictures/ppClassPS_PathList.h"

namespace {

void ReadAll(IMG_IRB& irb, ppClassPS_PathList& list)
{
    irb.ExtractPathList(&list);
    std::vector<char> iptc(irb.ExtractIPTC(nullptr, 0));
    irb.ExtractIPTC(iptc.data(), iptc.size());
    float dpi = 0;
    irb.GetIRBResolution(&dpi);
    irb.GetIRBResolution();
    IRB_ScreenOpt_s screens{};
    irb.ExtractScreening(&screens);
    char out[64];
    irb.GetField(1005, out, sizeof out, false);
    irb.FindField(2999);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IMG_IRB irb;
    try {
        irb.SetIRBData(reinterpret_cast<char*>(const_cast<uint8_t*>(data)), size);
        photoshopIRB_t raw{static_cast<uint32_t>(size), 0, const_cast<uint8_t*>(data)};
        irb.CheckFields(&raw);
        ppClassPS_PathList list;
        ReadAll(irb, list);
        std::vector<char> before(irb.LockData(), irb.LockData() + irb.GetDataSize());
        bool written = true;
        try {
            irb.UpdatePathList(&list);
        } catch (const IMG_Exception&) {
            // Paths the format cannot hold: the block stays as it was.
            written = false;
            if (std::vector<char>(irb.LockData(), irb.LockData() + irb.GetDataSize()) != before)
                __builtin_trap();
        }
        // What the update wrote can be walked to its end, and its paths
        // read back.
        photoshopIRB_t raw2{static_cast<uint32_t>(irb.GetDataSize()), 0,
                            reinterpret_cast<unsigned char*>(irb.LockData())};
        if (written && irb.data && !irb.CheckFields(&raw2))
            __builtin_trap();
        ppClassPS_PathList paths;
        irb.ExtractPathList(&paths);
        uint16_t expected = list.GetSize() < 999 ? list.GetSize() : 999;
        if (written && paths.GetSize() != expected)
            __builtin_trap();
        irb.SetIRBResolution(300.5f);
        IRB_ScreenOpt_s screens{};
        irb.UpdateScreening(&screens, size & 1 ? 1 : 4, 1);
        char iptc[3] = {1, 2, 3};
        irb.UpdateIPTC(iptc, sizeof iptc);
        ppClassPS_PathList again;
        ReadAll(irb, again);
        irb.RemoveField(1028);
        char screen[18] = {};
        irb.GetField(1012, screen, sizeof screen, true);
        irb.SetField(1005, screen, 5);
        // A field just set can be found, whatever the block held.
        if (irb.FindField(1005) == 0)
            __builtin_trap();
    } catch (const IMG_Exception&) {
    }
    return 0;
}
