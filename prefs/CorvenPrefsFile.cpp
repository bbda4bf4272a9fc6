#include "prefs/CorvenPrefsFile.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/UFileSpec.h"
#include "foundation/UStream.h"
#include "platform/os/Files.h"
#include "platform/os/Machine.h"
#include "prefs/CorvenPrefsData.h"

namespace {

std::string FolderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

constexpr char kTemporaryPrefix[] = ".cvsave-";
constexpr size_t kRandomPart = 6;
constexpr size_t kNameMax = 255;
// No save takes this long: a temporary file this old is left over.
constexpr time_t kTemporaryMaxAge = 60 * 60;

// This machine as it stands in a temporary name: its host name and identity,
// without loss; only a host name too long for a file name is left out.
std::string MachinePart()
{
    std::string token = MachineToken(ThisMachine());
    const size_t room = kNameMax - (sizeof kTemporaryPrefix - 1) - 2 * 11 - kRandomPart;
    if (token.size() > room)
        token = MachineToken({std::string(), ThisMachine().id});
    return token;
}

// A temporary name in the same folder, so that the rename stays on one
// volume; it names the machine and the process that writes it.
std::string TemporaryTemplate(const std::string& path)
{
    return FolderOf(path) + "/" + kTemporaryPrefix + MachinePart() + "-" + std::to_string(getpid()) + "-XXXXXX";
}

// The machine and process a temporary name gives; false for other names.
bool ParseTemporaryName(std::string_view name, std::string_view& host, long& pid)
{
    const size_t prefix = sizeof kTemporaryPrefix - 1;
    if (name.size() < prefix + 4 + kRandomPart || name.substr(0, prefix) != kTemporaryPrefix)
        return false;
    const size_t random = name.size() - kRandomPart;
    if (name[random - 1] != '-')
        return false;
    for (size_t i = random; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    const size_t dash = name.rfind('-', random - 2);
    if (dash == std::string_view::npos || dash <= prefix || dash + 1 >= random - 1)
        return false;
    pid = 0;
    for (size_t i = dash + 1; i < random - 1; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])) || pid > 99999999)
            return false;
        pid = pid * 10 + (name[i] - '0');
    }
    host = name.substr(prefix, dash - prefix);
    return pid > 0;
}

// Left over: written on this machine by a process that is gone (or by this
// one, which writes one file at a time), or older than any save by the
// clock of the folder's volume, when that clock could be read.
bool IsStale(std::string_view machine, long pid, const struct stat& st, const time_t* now)
{
    if (now && *now - st.st_mtime > kTemporaryMaxAge)
        return true;
    if (machine != MachinePart())
        return false;
    if (pid == long(getpid()))
        return true;
    return kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// The time on the clock of a folder's volume, from a temporary file made
// there (one a kill leaves behind is this process's, and goes at the next
// sweep). False when none can be made: the local clock need not be the
// volume's, and a shared one's files would look older than they are.
bool FolderNow(const std::string& folder, time_t& now)
{
    std::string probe = TemporaryTemplate(folder + "/x");
    const int fd = mkstemp(probe.data());
    if (fd < 0)
        return false;
    struct stat st;
    const bool read = fstat(fd, &st) == 0;
    if (read)
        now = st.st_mtime;
    close(fd);
    unlink(probe.c_str());
    return read;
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

// Writes a file through a temporary one that place puts at its name (and
// says whether it did): fill writes the content and says whether it went
// well. Type and creator 0 set no Finder information. 0, or -7 with the old
// file left as it was.
template <class Fill, class Place>
int WriteThroughTemporary(const std::string& path, Fill fill, uint32_t type, uint32_t creator, Place place)
{
    CorvenRemoveStalePrefsTemporaries(FolderOf(path).c_str());
    std::string temporary = TemporaryTemplate(path);
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return -7;
    FILE* file = SetNewFileMode(fd, ModeFor(path)) == 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        close(fd);
        unlink(temporary.c_str());
        return -7;
    }

    bool written;
    {
        UFileStreamWrite stream(file);
        try {
            written = fill(stream);
        } catch (...) {
            written = false;
        }
        if (stream.Flush() != 0)
            written = false;
    }
    if (fclose(file) != 0)
        written = false;
    // The Finder information goes with the file through the rename, so the
    // new file never shows without it.
    UFileSpec spec;
    if (written && (type || creator) &&
        (spec.SetFullPath(temporary.c_str(), 0) != 0 || spec.SetFileTypeAndCreator(type, creator) != 0))
        written = false;
    if (!written || !place(temporary)) {
        unlink(temporary.c_str());
        return -7;
    }
    SyncFolderOf(path);
    return 0;
}

template <class Fill>
int WriteReplacing(const std::string& path, Fill fill, uint32_t type, uint32_t creator)
{
    return WriteThroughTemporary(path, fill, type, creator, [&](const std::string& temporary) {
        return rename(temporary.c_str(), path.c_str()) == 0;
    });
}

// No more copies are kept aside than this.
constexpr int kMostCopiesAside = 999;

// The name of the n-th copy kept aside: the suffix alone for the first.
std::string AsideName(const std::string& path, const char* suffix, int n)
{
    std::string name = path + suffix;
    if (n > 1) {
        name += '-';
        name += std::to_string(n);
    }
    return name;
}

// The regular file at path holds exactly what source holds. Source is read
// from its start and left there.
bool SameBytes(FILE* source, const std::string& path)
{
    FILE* other = OpenRegularFile(path.c_str());
    if (!other)
        return false;
    struct stat a, b;
    bool same = fstat(fileno(source), &a) == 0 && fstat(fileno(other), &b) == 0 && a.st_size == b.st_size;
    rewind(source);
    unsigned char mine[8192], theirs[8192];
    while (same) {
        const size_t got = fread(mine, 1, sizeof mine, source);
        same = fread(theirs, 1, sizeof theirs, other) == got && std::memcmp(mine, theirs, got) == 0;
        if (got < sizeof mine) {
            same = same && !ferror(source) && !ferror(other);
            break;
        }
    }
    fclose(other);
    rewind(source);
    return same;
}

}  // namespace

bool CorvenIsPrefsTemporaryName(std::string_view name)
{
    std::string_view host;
    long pid = 0;
    return ParseTemporaryName(name, host, pid);
}

void CorvenRemoveStalePrefsTemporaries(const char* posixFolder)
{
    if (!posixFolder || !*posixFolder)
        return;
    DIR* dir = opendir(posixFolder);
    if (!dir)
        return;
    const std::string folder(posixFolder);
    time_t now = 0;
    const bool haveNow = FolderNow(folder, now);
    while (const struct dirent* entry = readdir(dir)) {
        std::string_view host;
        long pid = 0;
        if (!ParseTemporaryName(entry->d_name, host, pid))
            continue;
        const std::string path = folder + (folder.back() == '/' ? "" : "/") + entry->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && IsStale(host, pid, st, haveNow ? &now : nullptr))
            unlink(path.c_str());
    }
    closedir(dir);
}

int CorvenWritePrefsFile(CorvenPrefsData& prefs, const char* posixPath, uint32_t type, uint32_t creator)
{
    if (!posixPath || !*posixPath)
        return -7;
    return WriteReplacing(
        posixPath, [&](UFileStreamWrite& stream) { return prefs.ReadWrite(&stream) == 0; }, type, creator);
}

int CorvenKeepPrefsFileAside(const char* posixPath, const char* suffix, std::string* keptAs)
{
    if (!posixPath || !*posixPath || !suffix)
        return -7;
    FILE* source = OpenRegularFile(posixPath);
    if (!source)
        return -7;
    const std::string path(posixPath);
    // The first free name; a copy that holds these very bytes keeps them already.
    int n = 1;
    struct stat st;
    for (; n <= kMostCopiesAside && lstat(AsideName(path, suffix, n).c_str(), &st) == 0; ++n) {
        if (S_ISREG(st.st_mode) && SameBytes(source, AsideName(path, suffix, n))) {
            fclose(source);
            if (keptAs)
                *keptAs = AsideName(path, suffix, n);
            return 0;
        }
    }
    if (n > kMostCopiesAside) {
        fclose(source);
        return -7;
    }
    auto copy = [&](UFileStreamWrite& stream) {
        unsigned char block[8192];
        size_t got;
        while ((got = fread(block, 1, sizeof block, source)) > 0) {
            int32_t bytes = static_cast<int32_t>(got);
            if (stream.Write(block, bytes) != 0)
                return false;
        }
        return ferror(source) == 0;
    };
    // The copy never replaces a file, also where the volume has no links:
    // a name taken meanwhile passes it on to the next one.
    auto place = [&](const std::string& temporary) {
        for (; n <= kMostCopiesAside; ++n) {
            const OSErr placed = FileMoveNoReplace(temporary.c_str(), AsideName(path, suffix, n).c_str());
            if (placed != dupFNErr)
                return placed == noErr;
        }
        return false;
    };
    const int result = WriteThroughTemporary(AsideName(path, suffix, n), copy, 0, 0, place);
    fclose(source);
    if (result == 0 && keptAs)
        *keptAs = AsideName(path, suffix, n);
    return result;
}

int CorvenReadPrefsFile(CorvenPrefsData& prefs, const char* posixPath, bool* whole)
{
    if (whole)
        *whole = false;
    if (!posixPath)
        return -7;
    FILE* file = OpenRegularFile(posixPath);
    if (!file)
        return -7;
    // Read into a copy: a file that is no record leaves nothing behind.
    CorvenPrefsData read;
    read = prefs;
    int result;
    bool ended;
    {
        UFileStreamRead stream(file);
        result = read.ReadWrite(&stream);
        ended = stream.GetStatus() != 0;
    }
    fclose(file);
    if (result == 0) {
        prefs = read;
        if (whole)
            *whole = !ended;
    }
    return result;
}
