// Server paths from receipts and OPI comments: the first byte is the style,
// the rest the path, resolved over a small volume and conversion table.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/FuzzFolder.h"
#include "platform/os/Files.h"
#include "server/PXS_ResolvePath.h"

namespace {

// The volume mount and the conversion table live in process-wide state, so they are set up once,
// on the first call, and each later input resolves over the same ones.
const std::string& Folder()
{
    static FuzzFolder folder("pxspath", {"vol/sub/", "srv/", "vol/sub/a.tif"});
    static bool mounted = [] {
        VolumeMount("Images", (folder.Path() + "/vol").c_str());
        SConvPathList = {
            {"\\\\SRV\\Share\\", "Images:"}, {"/srv/x", "Images:sub"}, {"C:\\", "Images:sub:"}, {"Old:", "Images:"}};
        return true;
    }();
    (void)mounted;
    return folder.Path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::string server = Folder() + "/srv/PXS";
    // The two low bits choose style 0 to 3 and the next bit withholds the server path, so a first
    // byte of 6 means style 2 with a null server path.
    int style = data[0] % 4;
    char path[513] = {};
    // Taking at most 512 bytes keeps path[512] zero, so the text is terminated even for the
    // longest input.
    size_t n = size - 1 < 512 ? size - 1 : 512;
    std::memcpy(path, data + 1, n);
    char before[513];
    std::memcpy(before, path, sizeof before);
    PXS_IsRelPath(path, style);
    int r = PXS_ResolvePath(path, style, (data[0] & 4) ? nullptr : server.c_str());
    if (r == 0 && strnlen(path, sizeof path) > 511)
        __builtin_trap();
    // A failed resolve must leave the whole buffer as it was; only style 0 without a server path
    // is exempt.
    if (r != 0 && !(style == 0 && (data[0] & 4)) && std::memcmp(before, path, sizeof path) != 0)
        __builtin_trap();
    return 0;
}
