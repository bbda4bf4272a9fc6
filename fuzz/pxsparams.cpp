// The server's parameter chain on outside bytes: the input is curparam.txt,
// whose profile names become file names in the profiles folder, and also
// every other configuration file. The profiles folder holds a profile made
// of the input, an empty one, a pipe, a device, a folder and the way out.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "FuzzFolder.h"
#include "server/PXS_ClientProtocol.h"
#include "server/PXS_ResolvePath.h"

namespace {

const std::string& Server()
{
    static FuzzFolder folder("pxsparams",
                             {"srv/", "srv/PXS", "srv/Data/", "srv/Data/service/", "srv/Data/tmp/",
                              "srv/Data/profiles/", "srv/Data/profiles/Glossy", "srv/Data/profiles/Folder/"});
    static const std::string data = [] {
        std::string d = folder.Path() + "/srv/Data";
        mkfifo((d + "/profiles/Pipe").c_str(), 0600);
        symlink("/dev/zero", (d + "/profiles/Zero").c_str());
        symlink("../curparam.txt", (d + "/profiles/Up").c_str());
        return d;
    }();
    return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& d = Server();
    for (const char* name : {"/curparam.txt", "/ccoopt.txt", "/fileopt.txt", "/convpath.txt", "/profiles/News"})
        FuzzPutFile(d + name, data, size);
    PXS_EndPointFile ep;
    const std::string program = d.substr(0, d.size() - 5) + "/PXS";
    if (ep.IsAccessible(program.c_str()) != 0)
        __builtin_trap();
    if (std::unique_ptr<PXS_Parameters> set = PXS_ClientProtocol::GetPXS_Parameters(&ep)) {
        if (set->GetNumProfileOptions() != set->GetNumJobProfiles() + 1)
            __builtin_trap();
        for (int i = 0; i < set->GetNumProfileOptions(); ++i)
            if (!set->GetJobProfileOptions(i))
                __builtin_trap();
    }
    PXS_ClientProtocol::InitConvPath(&ep);
    SConvPathList.clear();
    return 0;
}
