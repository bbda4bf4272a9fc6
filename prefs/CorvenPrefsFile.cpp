#include "prefs/CorvenPrefsFile.h"

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "foundation/UFileSpec.h"
#include "foundation/UStream.h"
#include "prefs/CorvenPrefsData.h"

namespace {

// A temporary name in the same folder, so that the rename stays on one volume.
std::string TemporaryTemplate(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "/." + name + ".XXXXXX";
}

void SyncFolderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    std::string folder = ".";
    if (slash == 0)
        folder = "/";
    else if (slash != std::string::npos)
        folder = path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

int CorvenWritePrefsFile(CorvenPrefsData& prefs, const char* posixPath, uint32_t type, uint32_t creator)
{
    if (!posixPath || !*posixPath)
        return -7;
    const std::string path(posixPath);
    std::string temporary = TemporaryTemplate(path);

    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return -7;
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        close(fd);
        unlink(temporary.c_str());
        return -7;
    }

    bool written;
    {
        UFileStreamWrite stream(file);
        written = prefs.ReadWrite(&stream) == 0;
        if (stream.Flush() != 0)
            written = false;
    }
    if (fclose(file) != 0)
        written = false;
    // The Finder information goes with the file through the rename, so the
    // new file never shows without it.
    UFileSpec spec;
    if (written && spec.SetFullPath(temporary.c_str(), 0) == 0)
        spec.SetFileTypeAndCreator(type, creator);
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return -7;
    }
    SyncFolderOf(path);
    return 0;
}

int CorvenReadPrefsFile(CorvenPrefsData& prefs, const char* posixPath)
{
    if (!posixPath)
        return -7;
    FILE* file = fopen(posixPath, "rb");
    if (!file)
        return -7;
    int result;
    {
        UFileStreamRead stream(file);
        result = prefs.ReadWrite(&stream);
    }
    fclose(file);
    return result;
}
