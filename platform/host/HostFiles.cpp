#include "platform/host/HostFiles.h"

namespace cxhost {

bool ClassicPathOf(const std::string& posixPath, std::string& classic)
{
    if (posixPath.empty() || posixPath[0] != '/')
        return false;
    classic = "Startup";
    for (char c : posixPath)
        classic += c == '/' ? ':' : c == ':' ? '/' : c;
    return true;
}

bool PosixPathInFolder(int16_t, int32_t, const std::string&, std::string&)
{
    return false;
}

} // namespace cxhost
