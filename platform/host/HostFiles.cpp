#include "platform/host/HostFiles.h"

#include "platform/os/Files.h"
#include "platform/os/FolderIDs.h"
#include "platform/os/TextEncoding.h"

namespace cxhost {

bool ClassicPathOf(const std::string& posixPath, std::string& classic)
{
    // By text alone: the host remembers a file that has moved away.
    return !posixPath.empty() && PosixPathToClassicPath(posixPath.c_str(), false, classic) == noErr;
}

bool PosixPathInFolder(int16_t volume, int32_t parentDir, const std::string& name, std::string& posix)
{
    if (name.empty())
        return false;
    std::string folder;
    if (FolderIDGetPosixPath(volume, parentDir, folder) != noErr)
        return false;
    std::string utf8;
    if (MacRomanToUTF8(name, utf8) != noErr)
        return false;
    for (char& c : utf8) {
        if (c == '/')
            c = ':';
        else if (c == ':')
            return false;  // no classic name holds one
    }
    // The name on disk may be in another Unicode form than the classic
    // name's composed one.
    utf8 = NameInFolder(folder, utf8);
    posix = folder == "/" ? "/" + utf8 : folder + "/" + utf8;
    return true;
}

}  // namespace cxhost
