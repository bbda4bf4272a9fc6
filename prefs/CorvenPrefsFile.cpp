#include "prefs/CorvenPrefsFile.h"

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/UFileSpec.h"
#include "foundation/UStream.h"
#include "prefs/CorvenPrefsData.h"

namespace {

std::string FolderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A temporary name in the same folder, so that the rename stays on one volume.
std::string TemporaryTemplate(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return FolderOf(path) + "/." + name + ".XXXXXX";
}

void SyncFolderOf(const std::string& path)
{
    const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// The new file takes the old one's permissions, or those of any new file.
mode_t ModeFor(const std::string& path)
{
    struct stat old;
    if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        return old.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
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
    FILE* file = fchmod(fd, ModeFor(path)) == 0 ? fdopen(fd, "wb") : nullptr;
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
    if (written && (spec.SetFullPath(temporary.c_str(), 0) != 0 || spec.SetFileTypeAndCreator(type, creator) != 0))
        written = false;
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
    // Only a regular file is a preferences file: a pipe or a device in its
    // place would block the reader or feed it without end.
    const int fd = open(posixPath, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return -7;
    struct stat st;
    FILE* file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "rb") : nullptr;
    if (!file) {
        close(fd);
        return -7;
    }
    // Read into a copy: a file cut short or garbled must not leave half a
    // record behind.
    CorvenPrefsData read;
    read = prefs;
    int result;
    {
        UFileStreamRead stream(file);
        result = read.ReadWrite(&stream);
        if (result == 0 && stream.GetStatus() != 0)
            result = -7;  // the file ended inside the record
    }
    fclose(file);
    if (result == 0)
        prefs = read;
    return result;
}
