#include "actions/CV_KeptReceipts.h"

#include "platform/os/Files.h"
#include "platform/os/Machine.h"
#include "server/PXS_EndPoint.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr size_t kTextMax = 8192;
const char kTemporary[] = ".tmp";
// A kept receipt: this mark, its order's three texts and the receipt text,
// each ended by a NUL but the last.
const char kReceiptMark[] = "CXK1";

// CLIENT/NAME, both made of digits and dots, as the file name CLIENT_NAME.
bool FileName(const std::string& id, std::string& name)
{
    if (id.size() > 256 || !PXS_EndPointFile::IsReceiptID(id.data(), id.size()))
        return false;
    size_t slash = id.find('/');
    name = id.substr(0, slash) + "_" + id.substr(slash + 1);
    return true;
}

// Makes the names of a folder last; false when they may not.
bool SyncFolder(const std::string& folder)
{
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    bool ok = dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0)
        ::close(dir);
    return ok;
}

bool EndsWith(const std::string& s, const char* end)
{
    std::string e(end);
    return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

}  // namespace

namespace CV_KeptReceipts {

std::string Folder()
{
    return FolderOf("Receipts");
}

namespace {

// Looked for at every update of every picture without a receipt: the folder
// found is remembered, and made again by a write that finds it gone.
std::map<std::string, std::string>& KnownFolders()
{
    static std::map<std::string, std::string> known;
    return known;
}

std::string FolderKey(const char* kind)
{
    return UserHomeRoot() + '\n' + kind;
}

}  // namespace

std::string FolderOf(const char* kind)
{
    auto& known = KnownFolders();
    const std::string key = FolderKey(kind);
    auto it = known.find(key);
    if (it != known.end())
        return it->second;
    FSRef library{};
    if (FindUserFolder(kLibraryFolderType, true, &library) != noErr)
        return std::string();
    char path[1024] = {};
    if (FileRefGetPosixPath(library, path, sizeof path) != noErr || !path[0])
        return std::string();
    std::string folder = path;
    if (folder.back() != '/')
        folder += '/';
    folder += "Corven XPress";
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return std::string();
    folder += "/";
    folder += kind;
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return std::string();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::string();
    known[key] = folder;
    return folder;
}

bool Keep(const std::string& id, const std::string& text, const Order& order)
{
    std::string bytes = kReceiptMark;
    for (const std::string* part : {&order.input, &order.output, &order.picture, &text}) {
        if (part->find('\0') != std::string::npos)
            return false;
        bytes += '\0';
        bytes += *part;
    }
    return KeepIn("Receipts", id, bytes);
}

bool KeepIn(const char* kind, const std::string& id, const std::string& text)
{
    std::string name;
    if (!FileName(id, name) || text.size() > kTextMax)
        return false;
    std::string folder, path, temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        // A remembered folder removed since is made again.
        if (attempt > 0) {
            if (errno != ENOENT)
                return false;
            KnownFolders().erase(FolderKey(kind));
        }
        folder = FolderOf(kind);
        if (folder.empty())
            return false;
        path = folder + "/" + name;
        temporary = path + kTemporary;
        // A pipe or a link left at the temporary name is not written through.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK, 0644);
    }
    if (fd < 0)
        return false;
    struct stat st {};
    FILE* f = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::fdopen(fd, "wb") : nullptr;
    if (!f) {
        ::close(fd);
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fflush(f) == 0 && ok;
    ok = ::fsync(::fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    // Its time is its order's sending, which its age counts from.
    const time_t sent = SentAt(id, std::time(nullptr));
    const struct timespec times[2] = {{sent, 0}, {sent, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    // The new name must last too: the server's copy goes once this is true.
    return SyncFolder(folder);
}

bool Find(const std::string& id, std::string& text, Order& order)
{
    std::string bytes;
    if (!FindIn("Receipts", id, bytes))
        return false;
    // One kept without its order is not known to answer this one.
    std::string parts[5];
    size_t at = 0;
    for (int i = 0; i < 5; ++i) {
        size_t end = i < 4 ? bytes.find('\0', at) : bytes.size();
        if (end == std::string::npos)
            return false;
        parts[i] = bytes.substr(at, end - at);
        at = end + 1;
    }
    if (parts[0] != kReceiptMark)
        return false;
    order = {parts[1], parts[2], parts[3]};
    text = parts[4];
    return true;
}

time_t SentAt(const std::string& id, time_t at)
{
    size_t slash = id.find('/');
    const char* name = slash == std::string::npos ? "" : id.c_str() + slash + 1;
    int f[4];
    for (int i = 0; i < 4; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[2 * i])) ||
            !std::isdigit(static_cast<unsigned char>(name[2 * i + 1])))
            return at;
        f[i] = (name[2 * i] - '0') * 10 + (name[2 * i + 1] - '0');
    }
    const time_t latest = at + kLookAheadSeconds;
    struct tm now {};
    if (!localtime_r(&latest, &now))
        return at;
    // This month's day of that number, or the month before's, and so on.
    for (int back = 0; back < 3; ++back) {
        struct tm t {};
        t.tm_year = now.tm_year;
        t.tm_mon = now.tm_mon - back;
        t.tm_mday = f[0];
        t.tm_hour = f[1];
        t.tm_min = f[2];
        t.tm_sec = f[3];
        t.tm_isdst = -1;
        time_t sent = std::mktime(&t);
        if (sent != time_t(-1) && t.tm_mday == f[0] && t.tm_hour == f[1] && sent <= latest)
            return sent;
    }
    return at;
}

bool FindIn(const char* kind, const std::string& id, std::string& text)
{
    std::string name;
    if (!FileName(id, name))
        return false;
    std::string folder = FolderOf(kind);
    if (folder.empty())
        return false;
    std::string path = folder + "/" + name;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat st {};
    // One past its time may answer another order of the same number.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > off_t(kTextMax) ||
        std::time(nullptr) - st.st_mtime > kKeepSeconds) {
        ::close(fd);
        return false;
    }
    std::string read(size_t(st.st_size), '\0');
    ssize_t n = read.empty() ? 0 : ::read(fd, read.data(), read.size());
    ::close(fd);
    if (n != ssize_t(read.size()))
        return false;
    text = read;
    return true;
}

bool Drop(const char* kind, const std::string& id)
{
    std::string name;
    if (!FileName(id, name))
        return false;
    std::string folder = FolderOf(kind);
    if (folder.empty() || std::remove((folder + "/" + name).c_str()) != 0)
        return false;
    // A copy that comes back after a power loss would order the picture again.
    return SyncFolder(folder);
}

int Prune(time_t now)
{
    return PruneIn("Receipts", now) + PruneIn("Requests", now);
}

int PruneIn(const char* kind, time_t now)
{
    std::string folder = FolderOf(kind);
    if (folder.empty())
        return 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    std::vector<std::string> names;
    while (struct dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    ::closedir(dir);
    // Kept files carry times set here; a temporary's is its volume's clock.
    time_t volumeNow = 0;
    const bool haveVolumeNow =
        FolderClock(folder, std::to_string(long(::getpid())) + ".clock" + kTemporary, std::string(), volumeNow);
    int removed = 0;
    for (const std::string& name : names) {
        std::string path = folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // A temporary file older than a minute belongs to a write that ended.
        bool stale = EndsWith(name, kTemporary)
            ? haveVolumeNow && volumeNow + (now - std::time(nullptr)) - st.st_mtime > 60
            : now - st.st_mtime > kKeepSeconds;
        if (stale && std::remove(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}

void HoldBackAbandonedRequests(PXS_EndPoint* endPoint)
{
    auto* file = dynamic_cast<PXS_EndPointFile*>(endPoint);
    if (!file)
        return;
    file->RemoveAbandonedRequests(
        [](const std::string& id, const std::string& request) { return KeepIn("Requests", id, request); });
}

bool Redeliver(PXS_EndPoint* endPoint, const std::string& id, const std::string& input)
{
    auto* file = dynamic_cast<PXS_EndPointFile*>(endPoint);
    std::string request;
    if (!file || !FindIn("Requests", id, request) ||
        request.find("\nPROCESS\nPATHIN: " + input + "\n") == std::string::npos)
        return false;
    // The kept copy goes before the server may see the request: one left
    // behind would order the picture again.
    bool dropped = false;
    int r = file->Redeliver(id.c_str(), request, [&] { return dropped = Drop("Requests", id); });
    if (r != 0 && dropped)
        KeepIn("Requests", id, request);
    return r == 0;
}

}  // namespace CV_KeptReceipts
