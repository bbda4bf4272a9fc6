// The sweep of the server's tmp folder: the locks that client processes
// which ended without finishing their send left there, judged by their words
// and ages, the requests under them held back, and held requests handed on
// again.

#include "server/PXS_EndPoint.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/os/Machine.h"
#include "server/PXS_TmpFiles.h"

using namespace PXS_TmpFiles;

namespace {

// The same file, not written to since.
bool Unchanged(const struct stat& a, const struct stat& b)
{
    return SameFile(a, b) && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
        a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Reads the whole of the file judged (st) at path, never through a link:
// false, with errno, when what is there now is another file or cannot be
// read whole.
bool ReadJudged(const std::string& path, const struct stat& judged, std::string& out)
{
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !Unchanged(st, judged)) {
        ::close(fd);
        errno = ESTALE;
        return false;
    }
    out.resize(static_cast<size_t>(st.st_size));
    size_t have = 0;
    while (have < out.size()) {
        ssize_t n = ::read(fd, out.data() + have, out.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += static_cast<size_t>(n);
    }
    ::close(fd);
    if (have != out.size()) {
        errno = EIO;
        return false;
    }
    return true;
}

// Removes the file judged (st) at path, and nothing that took its name
// since. True when it is gone.
bool RemoveJudged(const std::string& path, const struct stat& judged)
{
    struct stat now {};
    if (::lstat(path.c_str(), &now) != 0)
        return errno == ENOENT;
    if (!Unchanged(now, judged))
        return false;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

void SyncFolder(const char* folder)
{
    int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The client a request names in its header (its fourth line), when it is
// one of ours; empty otherwise. The server answers that client.
std::string HeaderClient(const std::string& request)
{
    static const char kHead[] = "RXQP\n0\n256\n";
    if (request.compare(0, sizeof kHead - 1, kHead) != 0)
        return std::string();
    size_t at = sizeof kHead - 1;
    size_t end = request.find('\n', at);
    if (end == std::string::npos || !IsIdPart(request.data() + at, end - at))
        return std::string();
    return request.substr(at, end - at);
}

// A lock's words: process, machine, client, user. A lock of an earlier
// version names no user.
struct LockWords {
    long pid = 0;
    std::string machine, client, user;
    int count = 0;
};

LockWords ParseLock(const std::string& content)
{
    LockWords w;
    std::string words[4];
    size_t at = 0;
    while (w.count < 4) {
        at = content.find_first_not_of(" \t\r\n", at);
        if (at == std::string::npos)
            break;
        size_t end = content.find_first_of(" \t\r\n", at);
        words[w.count++] = content.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end;
    }
    if (w.count == 0)
        return w;
    const std::string& p = words[0];
    if (p.empty() || p.size() > 10 || p.find_first_not_of("0123456789") != std::string::npos) {
        w.count = 0;
        return w;
    }
    w.pid = std::stol(p);
    w.machine = words[1];
    w.client = words[2];
    w.user = words[3];
    return w;
}

// Whether this process's user wrote the lock: the user it names, or for a
// lock that names none, the owner of its file.
bool ThisUsers(const LockWords& words, const struct stat& lock)
{
    if (words.count < 4)
        return lock.st_uid == ::geteuid();
    const std::string& u = words.user;
    return u.size() <= 10 && u.find_first_not_of("0123456789") == std::string::npos &&
        std::stoul(u) == static_cast<unsigned long>(::geteuid());
}

// The clock probe of a tmp folder: a lock over no request, which no unique
// name takes (there is no day 0), named after this machine and process, so
// that one a kill left behind, even empty, goes at this machine's next sweep.
std::string ProbePrefix()
{
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : MachineToken(ThisMachine()))
        h = (h ^ c) * 1099511628211ull;
    return "00000000." + std::to_string(h) + ".";
}

std::string ProbeName(int attempt, long pid = ::getpid())
{
    std::string name = ProbePrefix();
    name += std::to_string(pid);
    if (attempt > 0) {
        name += '.';
        name += std::to_string(attempt);
    }
    name += ".lock";
    return name;
}

// The process of one of this machine's probes; 0 for other names.
long ProbeProcess(const std::string& name)
{
    const std::string prefix = ProbePrefix();
    if (name.compare(0, prefix.size(), prefix) != 0)
        return 0;
    long pid = 0;
    for (size_t i = prefix.size(); i < name.size() && name[i] != '.' && pid <= INT32_MAX; ++i)
        pid = std::isdigit(static_cast<unsigned char>(name[i])) ? pid * 10 + (name[i] - '0') : 0;
    return pid <= INT32_MAX ? pid : 0;
}

}  // namespace

std::string PXS_EndPointFile::ClockProbeName(long pid)
{
    return ProbeName(0, pid);
}

bool PXS_EndPointFile::TmpClock(time_t& now)
{
    const std::string owner = LockOwner(fClientName);
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (FolderClock(fTmpPath, ProbeName(attempt), owner, now))
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

int PXS_EndPointFile::RemoveAbandonedRequests(const HoldBack& holdBack)
{
    if (!fTmpPath[0])
        return 0;
    // Ages are the server volume's: its clock need not be this machine's.
    time_t now = 0;
    const bool haveNow = TmpClock(now);
    DIR* dir = ::opendir(fTmpPath);
    if (!dir)
        return 0;
    std::vector<std::string> locks;
    while (struct dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0 &&
            IsIdPart(name.c_str(), name.size() - 5))
            locks.push_back(name);
    }
    ::closedir(dir);
    auto older = [&](const struct stat& st, time_t age) { return haveNow && now - st.st_mtime > age; };
    int removed = 0;
    for (const std::string& name : locks) {
        std::string lock = std::string(fTmpPath) + "/" + name;
        std::string request = lock.substr(0, lock.size() - 5);
        struct stat ls {};
        if (::lstat(lock.c_str(), &ls) != 0 || !S_ISREG(ls.st_mode) || ls.st_size > 1024)
            continue;
        std::string content;
        if (!ReadJudged(lock, ls, content))
            continue;
        LockWords words = ParseLock(content);
        if (const long probe = ProbeProcess(name)) {
            words.pid = probe;
            words.machine = MachineToken(ThisMachine());
            words.count = std::max(words.count, 2);
        }
        struct stat rs {};
        const bool haveRequest = ::lstat(request.c_str(), &rs) == 0;
        // Only the user who wrote a lock of this machine may ask whether its
        // process is gone: another user's is left to that user.
        const bool mine = words.count >= 2 && words.pid > 0 && words.pid <= INT32_MAX && IsThisMachine(words.machine) &&
            ThisUsers(words, ls);
        bool abandoned;
        if (mine) {
            // A live client holds its lock for a moment only: one older than
            // kAbandonedAge was left by a send cut short, or names a process
            // number used again since.
            abandoned = (words.pid != static_cast<long>(::getpid()) && ::kill(static_cast<pid_t>(words.pid), 0) != 0 &&
                         errno == ESRCH) ||
                older(ls, kAbandonedAge);
        } else if (haveRequest && (rs.st_size > 0 || !S_ISREG(rs.st_mode))) {
            // Another machine's or user's request, committed to its
            // document maybe: only that writer decides about it. A lock of
            // the earliest form (process, host name, client) cannot be told
            // from another machine's, and its request stays as well.
            continue;
        } else {
            // Its writer died before it wrote a byte: a live one fills its
            // lock at once.
            abandoned = older(ls, ls.st_size == 0 && !haveRequest ? kUnwrittenLockAge : kAbandonedAge);
        }
        if (!abandoned)
            continue;
        // The request goes to the client's keeping, out of the server's
        // sight: only a document that holds its tracking number may claim it.
        // One that cannot be read whole stays, for a later look.
        std::string bytes;
        if (haveRequest && S_ISREG(rs.st_mode) && rs.st_size <= kHeldRequestMax && !ReadJudged(request, rs, bytes))
            continue;
        // Held under the client the server would answer, whoever wrote the
        // lock.
        std::string client = HeaderClient(bytes);
        if (client.empty() && words.count >= 3 && IsIdPart(words.client.c_str(), words.client.size()))
            client = words.client;
        std::string id = client + "/" + name.substr(0, name.size() - 5);
        if (!bytes.empty() && !client.empty() && holdBack && !holdBack(id, bytes))
            continue;
        // Only the files judged go, the request first and for good, so that
        // the lock never goes while the request can come back.
        if (haveRequest ? !RemoveJudged(request, rs) : ::access(request.c_str(), F_OK) == 0 || errno != ENOENT)
            continue;
        SyncFolder(fTmpPath);
        if (RemoveJudged(lock, ls))
            ++removed;
    }
    return removed;
}

int PXS_EndPointFile::Redeliver(const char* id, const std::string& request, const std::function<bool()>& handOver)
{
    if (!id || !IsReceiptID(id, std::strlen(id)) || !fTmpPath[0])
        return -3;
    const char* slash = std::strchr(id, '/');
    std::string path = std::string(fTmpPath) + "/" + (slash + 1);
    std::string lock = path + ".lock";
    // The lock names the order's own client: a redelivery cut short is held
    // back again under the same number.
    if (WriteLock(lock, LockOwner(std::string(id, slash))) != 0)
        return -5;
    int w = WriteNewFile(path, request, true);
    // A request already there under that name is not this one's to remove.
    if (w == 1 || w == -4) {
        std::remove(lock.c_str());
        return -4;
    }
    // Still locked: what handOver refuses the server never sees.
    if (w != 0 || (handOver && !handOver()) || std::remove(lock.c_str()) != 0) {
        Withdraw(path, lock);
        return -4;
    }
    return 0;
}
