#include "actions/CV_KeptReceipts.h"

#include "platform/os/Files.h"
#include "server/PXS_EndPoint.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr size_t kTextMax = 4096;
const char kTemporary[] = ".tmp";

// CLIENT/NAME, both made of digits and dots, as the file name CLIENT_NAME.
bool FileName(const std::string& id, std::string& name)
{
    if (id.size() > 256 || !PXS_EndPointFile::IsReceiptID(id.data(), id.size()))
        return false;
    size_t slash = id.find('/');
    name = id.substr(0, slash) + "_" + id.substr(slash + 1);
    return true;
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

bool Keep(const std::string& id, const std::string& text)
{
    return KeepIn("Receipts", id, text);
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
    // The new name must last too: the server's copy goes once this is true.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ok = dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0)
        ::close(dir);
    return ok;
}

bool Find(const std::string& id, std::string& text)
{
    return FindIn("Receipts", id, text);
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
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > off_t(kTextMax)) {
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
    return !folder.empty() && std::remove((folder + "/" + name).c_str()) == 0;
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
    int removed = 0;
    for (const std::string& name : names) {
        std::string path = folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // A temporary file older than a minute belongs to a write that ended.
        bool stale = EndsWith(name, kTemporary) ? now - st.st_mtime > 60 : now - st.st_mtime > kKeepSeconds;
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

bool Redeliver(PXS_EndPoint* endPoint, const std::string& id)
{
    auto* file = dynamic_cast<PXS_EndPointFile*>(endPoint);
    std::string request;
    if (!file || !FindIn("Requests", id, request))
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
