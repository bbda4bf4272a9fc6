// The server's configuration files: the first byte picks the reader
// (curparam, ccoopt, fileopt, job profile, convpath), the rest is the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/UException.h"
#include "server/PXS_CurparamData.h"
#include "server/PXS_JobProfileOptions.h"
#include "server/PXS_ResolvePath.h"

namespace {

const std::string& FilePath()
{
    // Made on the first call and reused by later inputs; mkstemp fills in the name, and the
    // descriptor is closed because the file is reopened by name.
    static std::string path = [] {
        char pattern[] = "/tmp/pxsconfig-XXXXXX";
        int fd = mkstemp(pattern);
        if (fd >= 0)
            close(fd);
        return std::string(pattern);
    }();
    // Built after path, so destroyed before it at exit, while the name is still valid.
    static struct Cleanup {
        ~Cleanup() { unlink(path.c_str()); }
    } cleanup;
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // Mode "wb" empties the file first, so a short input keeps no tail of a longer one.
    if (FILE* f = std::fopen(FilePath().c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    PXS_FileStream stream;
    stream.Open(FilePath().c_str(), "rb");
    char out[257];
    try {
        // A byte of 7 gives 7 % 5 = 2, the file options; only 4 reaches the default.
        switch (data[0] % 5) {
        case 0: {
            PXS_CurparamData d;
            d.Read(&stream);
            // The counts come from the record just read, so each index asked for is one it claims
            // to hold.
            for (int i = 0; i < d.GetNumJobProfiles(); ++i)
                d.GetJobProfileName(i, out);
            for (int i = 0; i < d.GetNumModulesRGB(); ++i)
                d.GetModuleRGBPrefix(i, out);
            for (int i = 0; i < d.GetNumModulesGray(); ++i)
                d.GetModuleGrayPrefix(i, out);
            PXS_CurparamData copy;
            // Both records die at the end of this block, so a buffer owned by both would be freed
            // twice.
            copy = d;
            break;
        }
        case 1: {
            PXS_ColorCorrectionOptions c;
            c.Read(&stream);
            c.GetCorrectionModule(0, out);
            c.GetCorrectionModule(1, out);
            for (int k = 0; k < 3; ++k)
                c.GetOutputColorSpace(k);
            break;
        }
        case 2: {
            PXS_FileOptions f;
            f.Read(&stream);
            break;
        }
        case 3: {
            PXS_JobProfileOptions p;
            p.Read(&stream);
            break;
        }
        default:
            PXS_PathInitConvPath(&stream);
            // The list outlives this call: entries left in it would still be there for the next
            // input.
            SConvPathList.clear();
            break;
        }
    } catch (const IMG_Exception&) {
        // refused counts
    }
    return 0;
}
