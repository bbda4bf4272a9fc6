#include "server/PXS_EndPoint.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/UException.h"
#include "foundation/UFileSpec.h"
#include "foundation/UPath.h"
#include "platform/os/Files.h"
#include "platform/os/Machine.h"

time_t PXS_EndPointFile::SLasttime = 0;
std::map<std::string, PXS_EndPointFile::CacheEntry> PXS_EndPointFile::SReceiptCache;
PXS_Clock PXS_EndPointFile::SClock;

PXS_EndPoint& PXS_EndPoint::operator=(const PXS_EndPoint&)
{
    throw "Call of pure virtual method!";
}

int PXS_EndPoint::SendCommitted(char* idOut, const char* data, long len,
                                const std::function<int(const char* id)>& commit)
{
    int r = SendWithID(idOut, data, len);
    return r == 0 && commit ? commit(idOut) : r;
}

namespace {

// Copies src into a buffer of size bytes; false when it would not fit.
bool Put(char* dst, size_t size, const char* src)
{
    size_t n = std::strlen(src);
    if (n >= size)
        return false;
    std::memcpy(dst, src, n + 1);
    return true;
}

bool Append(char* dst, size_t size, const char* src)
{
    size_t have = std::strlen(dst);
    size_t n = std::strlen(src);
    if (have + n >= size)
        return false;
    std::memcpy(dst + have, src, n + 1);
    return true;
}

bool Exists(const char* path)
{
    return ::access(path, F_OK) == 0;
}

void CopyOut(char* out, int max, const char* src)
{
    if (!out || max < 0)
        return;
    size_t n = strnlen(src, static_cast<size_t>(max));
    std::memcpy(out, src, n);
    out[n] = 0;
}

// A name part of a receipt identifier: the digits and dots of a unique name.
bool IsIdPart(const char* p, size_t n)
{
    if (n == 0 || (n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.'))
        return false;
    for (size_t i = 0; i < n; ++i)
        if (!((p[i] >= '0' && p[i] <= '9') || p[i] == '.'))
            return false;
    return true;
}

// Whether the classic path of a POSIX path can lead anywhere the path itself
// does not. Aliases are followed by stat as well; only a relative path, a
// "." or ".." component, a doubled slash or a name the text conversion may
// change lets the classic walk take another route.
bool ClassicPathMayDiffer(const char* path)
{
    if (path[0] != '/')
        return true;
    for (const char* p = path; *p; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80)
            return true;
        if (*p != '/')
            continue;
        const char* c = p + 1;
        if (*c == '/' || (c[0] == '.' && (c[1] == '/' || c[1] == 0 || (c[1] == '.' && (c[2] == '/' || c[2] == 0)))))
            return true;
    }
    return false;
}

}  // namespace

PXS_EndPointFile::PXS_EndPointFile() : fState(kPXS_NotConnected)
{
    fServicePath[0] = fClientsPath[0] = fTmpPath[0] = 0;
    fClientName[0] = fServerAddress[0] = fNameSuffix[0] = 0;
    fReceiptPath[0] = 0;
}

PXS_EndPointFile::PXS_EndPointFile(const PXS_EndPointFile& other) : PXS_EndPointFile()
{
    *this = other;
}

PXS_EndPointFile& PXS_EndPointFile::operator=(const PXS_EndPointFile& other)
{
    if (this != &other) {
        std::memcpy(fServicePath, other.fServicePath, sizeof fServicePath);
        std::memcpy(fClientsPath, other.fClientsPath, sizeof fClientsPath);
        std::memcpy(fTmpPath, other.fTmpPath, sizeof fTmpPath);
        std::memcpy(fClientName, other.fClientName, sizeof fClientName);
        std::memcpy(fServerAddress, other.fServerAddress, sizeof fServerAddress);
        std::memcpy(fNameSuffix, other.fNameSuffix, sizeof fNameSuffix);
        fState = other.fState;
    }
    return *this;
}

PXS_EndPoint& PXS_EndPointFile::operator=(const PXS_EndPoint& other)
{
    if (const auto* file = dynamic_cast<const PXS_EndPointFile*>(&other))
        *this = *file;
    return *this;
}

PXS_EndPoint* PXS_EndPointFile::Clone() const
{
    return new PXS_EndPointFile(*this);
}

void PXS_EndPointFile::SetClock(PXS_Clock clock)
{
    SClock = std::move(clock);
}

namespace {

// Local time repeats an hour when the clocks go back: a time part made
// within the last day and a bit is not made again.
constexpr time_t kNameRepeatWindow = 26 * 3600;

// The time parts made within the window: the time each was made at, and
// the same in the order made (which is the order of time), so that the
// oldest go from the front.
struct RecentNameTimes {
    std::unordered_map<std::string, time_t> byStamp;
    std::deque<std::pair<time_t, std::string>> byTime;

    void Clear()
    {
        byStamp.clear();
        byTime.clear();
    }
    void Add(const std::string& stamp, time_t t)
    {
        byStamp[stamp] = t;
        byTime.emplace_back(t, stamp);
        // A stamp made again since keeps its newer time.
        while (!byTime.empty() && t - byTime.front().first > kNameRepeatWindow) {
            auto it = byStamp.find(byTime.front().second);
            if (it != byStamp.end() && it->second == byTime.front().first)
                byStamp.erase(it);
            byTime.pop_front();
        }
    }
};

RecentNameTimes& RecentNames()
{
    static RecentNameTimes recent;
    return recent;
}

void FormatNameTime(time_t t, char (&stamp)[16])
{
    struct tm local {};
    stamp[0] = 0;
    if (localtime_r(&t, &local))
        std::strftime(stamp, sizeof stamp, "%d%H%M%S", &local);
}

}  // namespace

void PXS_EndPointFile::SetLastTime(time_t t)
{
    SLasttime = t;
    RecentNames().Clear();
}

void PXS_EndPointFile::MakeUnikName(char* out, short size)
{
    if (!out || size <= 0)
        return;
    time_t t = SClock.now ? SClock.now() : std::time(nullptr);
    if (t <= SLasttime)
        t = SLasttime + 1;
    auto& recent = RecentNames();
    char stamp[16];
    for (;;) {
        FormatNameTime(t, stamp);
        auto it = recent.byStamp.find(stamp);
        if (it == recent.byStamp.end() || t - it->second > kNameRepeatWindow)
            break;
        ++t;
    }
    SLasttime = t;
    recent.Add(stamp, t);
    out[0] = 0;
    Append(out, static_cast<size_t>(size), stamp);
    if (!fNameSuffix[0]) {
        int r;
        if (SClock.random) {
            r = SClock.random();
        } else {
            std::srand(static_cast<unsigned>(std::clock()));
            r = std::rand();
        }
        char text[32] = {};
        std::snprintf(text, sizeof text, ".%d", r);
        std::memcpy(fNameSuffix, text, 4);
        fNameSuffix[4] = 0;
    }
    Append(out, static_cast<size_t>(size), fNameSuffix);
}

int PXS_EndPointFile::SetPaths(const char* serverPath, bool connect)
{
    if (!serverPath || !Put(fServerAddress, sizeof fServerAddress - 1, serverPath)) {
        return -1;
    }
    std::strcpy(fServicePath, fServerAddress);
    char* slash = std::strrchr(fServicePath, '/');
    if (!slash)
        return -1;
    *slash = 0;
    if (!Append(fServicePath, sizeof fServicePath, "/Data"))
        return -1;
    std::strcpy(fTmpPath, fServicePath);
    std::strcpy(fClientsPath, fServicePath);
    // A derived path that would not fit fails rather than being cut.
    if (!Append(fServicePath, sizeof fServicePath, "/service"))
        return -1;
    if (!connect && !Exists(fServicePath))
        return -1;
    if (!Append(fServicePath, sizeof fServicePath, "/pxs2"))
        return -1;
    if (connect && !Exists(fServicePath))
        return -1;
    if (!Append(fTmpPath, sizeof fTmpPath, "/tmp") || !Exists(fTmpPath))
        return -1;
    if (!Append(fClientsPath, sizeof fClientsPath, "/clients/"))
        return -1;
    MakeUnikName(fClientName, sizeof fClientName);
    return 0;
}

int PXS_EndPointFile::IsAccessible(const char* serverPath)
{
    return SetPaths(serverPath, false);
}

int PXS_EndPointFile::Connect(const char* serverPath)
{
    int r = SetPaths(serverPath, true);
    if (r != 0)
        return r;
    r = Send("CONNECT", 7);
    if (r != 0)
        return r;
    fState = kPXS_ConnectWritten;
    return 0;
}

namespace {

// The POSIX path of a server address; false when it has none.
bool AddressPath(UServerAddress* address, char (&path)[513])
{
    path[0] = 0;
    return address && address->GetDescriptor(path, 512, 2) == noErr;
}

}  // namespace

int PXS_EndPointFile::IsAccessible(UServerAddress* address)
{
    char path[513];
    return AddressPath(address, path) ? IsAccessible(path) : -1;
}

int PXS_EndPointFile::Connect(UServerAddress* address)
{
    char path[513];
    return AddressPath(address, path) ? Connect(path) : -1;
}

int PXS_EndPointFile::Disconnect()
{
    fState = kPXS_NotConnected;
    return Send("DECONNECT", 9);
}

int32_t PXS_EndPointFile::GetStatus(bool check)
{
    if (check && !Exists(fServicePath)) {
        fState = kPXS_NotConnected;
        return fState;
    }
    if (fState == kPXS_ConnectWritten && Exists(fClientsPath))
        fState = kPXS_Connected;
    return fState;
}

void PXS_EndPointFile::GetReceiptID(char* out, int max)
{
    CopyOut(out, max, fReceiptPath);
}

void PXS_EndPointFile::GetServerAddress(char* out, int max)
{
    CopyOut(out, max, fServerAddress);
}

std::unique_ptr<PXS_Stream> PXS_EndPointFile::GetDataFileStream(const char* name)
{
    // Without a server address there is no Data folder to open.
    if (!name || !fServerAddress[0])
        return nullptr;
    std::string path(fServerAddress);
    size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        path.resize(slash);
    path += "/Data/";
    path += name;
    auto stream = std::make_unique<PXS_FileStream>();
    try {
        stream->Open(path.c_str(), "rb");
    } catch (...) {
        return nullptr;
    }
    return stream;
}

// Request files.

namespace {

// Makes a file that is not there yet and writes bytes to it: 0; 1 when the
// name is taken; 2 when the file made could not be written whole; -4 when
// none could be made. A synced file (a request, written under its lock) has
// its bytes on the disk before the lock goes and the server may take it.
int WriteNewFile(const std::string& path, const std::string& bytes, bool sync)
{
    FILE* f = std::fopen(path.c_str(), "wbx");
    if (!f)
        return errno == EEXIST ? 1 : -4;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fflush(f) == 0 && ok;
    if (sync)
        ok = ::fsync(::fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    return ok ? 0 : 2;
}

}  // namespace

int PXS_EndPointFile::WriteRequest(const char* path, const char* data)
{
    time_t now = SClock.now ? SClock.now() : std::time(nullptr);
    struct tm local {};
    char stamp[64] = "";
    if (!localtime_r(&now, &local) || !asctime_r(&local, stamp))
        stamp[0] = 0;
    std::string bytes = std::string("RXQP\n0\n256\n") + fClientName + "\n" + stamp + "Corvenda Xpress\n" + data;
    return WriteNewFile(path, bytes, true);
}

namespace {

// What a client's lock file holds: its process, machine and client name.
// The server only looks whether it is there.
std::string LockOwner(const std::string& client)
{
    return std::to_string(static_cast<long>(::getpid())) + " " + MachineToken(ThisMachine()) + " " + client + "\n";
}

// As WriteNewFile; a lock that could not be written whole is removed again.
int WriteLock(const std::string& lock, const std::string& owner)
{
    int r = WriteNewFile(lock, owner, false);
    if (r == 2)
        std::remove(lock.c_str());
    return r;
}

// Takes back a request written under its lock: the lock goes only once the
// request has, or the server would take what was taken back. True when the
// lock went.
bool Withdraw(const std::string& request, const std::string& lock)
{
    if (std::remove(request.c_str()) != 0 && errno != ENOENT)
        return false;
    return std::remove(lock.c_str()) == 0;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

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

// A lock's words: process, machine, client.
struct LockWords {
    long pid = 0;
    std::string machine, client;
    int count = 0;
};

LockWords ParseLock(const std::string& content)
{
    LockWords w;
    std::string words[3];
    size_t at = 0;
    while (w.count < 3) {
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
    return w;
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

int PXS_EndPointFile::SendRequest(const char* data, const std::function<int(const char* id)>& commit)
{
    if (!data)
        data = "";
    // No folder yet: nothing may land at the file-system root.
    if (!fTmpPath[0])
        return -5;
    const std::string owner = LockOwner(fClientName);
    // Names are made anew while another writer holds the same one.
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[257];
        MakeUnikName(name, 256);
        std::string request = std::string(fTmpPath) + "/" + name;
        std::string lock = request + ".lock";
        int l = WriteLock(lock, owner);
        if (l == 1)
            continue;
        if (l != 0)
            return -5;
        int r = WriteRequest(request.c_str(), data);
        if (r == 1) {
            std::remove(lock.c_str());
            continue;
        }
        if (r == 2) {
            Withdraw(request, lock);
            return -4;
        }
        if (r != 0) {
            std::remove(lock.c_str());
            return r;
        }
        std::string id = std::string(fClientName) + "/" + name;
        if (id.size() >= sizeof fReceiptPath) {
            Withdraw(request, lock);
            return -4;
        }
        if (commit) {
            r = commit(id.c_str());
            if (r != 0) {
                Withdraw(request, lock);
                return r;
            }
        }
        // A lock left behind would hold the request back for good.
        if (std::remove(lock.c_str()) != 0) {
            Withdraw(request, lock);
            return -4;
        }
        std::memcpy(fReceiptPath, id.c_str(), id.size() + 1);
        return 0;
    }
    return -4;
}

int PXS_EndPointFile::Send(const char* data, long)
{
    return SendRequest(data, {});
}

int PXS_EndPointFile::SendWithID(char* idOut, const char* data, long len)
{
    return SendCommitted(idOut, data, len, {});
}

int PXS_EndPointFile::SendCommitted(char* idOut, const char* data, long,
                                    const std::function<int(const char* id)>& commit)
{
    int r = SendRequest(data, commit);
    if (r == 0)
        CopyOut(idOut, 511, fReceiptPath);
    return r;
}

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
            words.count = 2;
        }
        struct stat rs {};
        const bool haveRequest = ::lstat(request.c_str(), &rs) == 0;
        const bool mine = words.count >= 2 && words.pid > 0 && words.pid <= INT32_MAX && IsThisMachine(words.machine);
        bool abandoned;
        if (mine) {
            // A live client holds its lock for a moment only: one older than
            // kAbandonedAge was left by a send cut short, or names a process
            // number used again since.
            abandoned = (words.pid != static_cast<long>(::getpid()) && ::kill(static_cast<pid_t>(words.pid), 0) != 0 &&
                         errno == ESRCH) ||
                older(ls, kAbandonedAge);
        } else if (haveRequest && (rs.st_size > 0 || !S_ISREG(rs.st_mode))) {
            // Another machine's request, committed to its document maybe:
            // only that machine decides about it.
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
        if (client.empty() && words.count == 3 && IsIdPart(words.client.c_str(), words.client.size()))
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

bool PXS_EndPointFile::IsReceiptID(const char* id, size_t n)
{
    const char* slash = static_cast<const char*>(std::memchr(id, '/', n));
    return slash && IsIdPart(id, static_cast<size_t>(slash - id)) &&
        IsIdPart(slash + 1, n - static_cast<size_t>(slash - id) - 1);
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

// Receipt files and the receipt cache.

PXS_EndPointFile::CacheEntry* PXS_EndPointFile::searchInCache(const char* path)
{
    if (!path)
        return nullptr;
    auto it = SReceiptCache.find(path);
    return it == SReceiptCache.end() ? nullptr : &it->second;
}

PXS_EndPointFile::CacheEntry* PXS_EndPointFile::addCacheElement(const char* path, const char* text)
{
    return addCacheElement(path, text, nullptr);
}

PXS_EndPointFile::CacheEntry* PXS_EndPointFile::addCacheElement(const char* path, const char* text,
                                                                const struct stat* file)
{
    if (!path || !text)
        return nullptr;
    try {
        CacheEntry entry{path, text, std::strlen(text) + 1, {}};
        if (file)
            entry.file = *file;
        auto [it, added] = SReceiptCache.insert_or_assign(entry.path, std::move(entry));
        (void)added;
        return &it->second;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace {

// Reads one line as ReadLine does; returns the number of bytes stored.
int ReadReceiptLine(FILE* file, char* buf, int max)
{
    int n = 0;
    while (n < max) {
        int c = std::getc(file);
        if (c == EOF || c == '\n')
            break;
        if (c == '\r') {
            PXS_Lines::AfterCR(file);
            break;
        }
        buf[n++] = static_cast<char>(c);
    }
    buf[n] = 0;
    return n;
}

// The lines of a receipt, counted over its non-empty lines, that nothing
// takes whole: the header, the third line and the message. A longer one is
// cut rather than making the receipt unreadable.
bool IsCutLine(int index)
{
    return index == 0 || index == 2 || index == 4;
}

}  // namespace

int PXS_EndPointFile::ReadLine(FILE* file, char* buf, int max)
{
    if (file && buf && max >= 0)
        ReadReceiptLine(file, buf, max);
    else if (buf)
        buf[0] = 0;
    return 0;
}

bool PXS_EndPointFile::SetReceiptPath(const char* id)
{
    // A receipt identifier is CLIENT/NAME made of unique names; anything else
    // could name a file outside the clients folder.
    if (!id || !IsReceiptID(id, std::strlen(id)))
        return false;
    if (std::strlen(fClientsPath) + std::strlen(id) + sizeof(".lock") > sizeof fReceiptPath)
        return false;
    std::strcpy(fReceiptPath, fClientsPath);
    std::strcat(fReceiptPath, id);
    return true;
}

int PXS_EndPointFile::ReceiveDataWithID(const char* id, char* out, long& len)
{
    if (!SetReceiptPath(id)) {
        if (out && len > 0)
            out[0] = 0;
        return -3;
    }
    return Receive(out, len);
}

int PXS_EndPointFile::Receive(char* out, long& len)
{
    if (!out || len < 1)
        return -3;
    out[0] = 0;
    // Without a clients folder (no server folder set yet) there is no
    // receipt: nothing is read or deleted relative to the working folder.
    size_t clients = std::strlen(fClientsPath);
    if (clients == 0 || std::strncmp(fReceiptPath, fClientsPath, clients) != 0)
        return ENOENT;
    if (CacheEntry* entry = searchInCache(fReceiptPath)) {
        if (static_cast<long>(entry->size) > len)
            return -3;
        std::memcpy(out, entry->text.c_str(), entry->size);
        len -= static_cast<long>(entry->size);
        return 0;
    }
    // A receipt not there yet costs one stat; its lock matters only once
    // there is a receipt to read.
    struct stat st {};
    if (::stat(fReceiptPath, &st) != 0) {
        int err = errno > 0 ? errno : ENOENT;
        // Once more through the classic path, which follows aliases, where
        // it can find what stat did not.
        std::string classic;
        if (!ClassicPathMayDiffer(fReceiptPath) || PosixPathToClassicPath(fReceiptPath, false, classic) != noErr ||
            classic.size() > 256 || WRAP_stat(classic.c_str(), &st) != 0)
            return err;
    }
    std::string lock = std::string(fReceiptPath) + ".lock";
    if (Exists(lock.c_str()))
        return -5;
    if (!S_ISREG(st.st_mode))
        return -3;
    // The name may have been given to a pipe since the stat.
    FILE* f = OpenRegularFile(fReceiptPath);
    if (!f)
        return -3;
    // The times and identity of the file opened, which is the one read.
    if (::fstat(::fileno(f), &st) != 0) {
        std::fclose(f);
        return -3;
    }
    // The whole text must fit: a receipt is never handed out cut, but for
    // the lines of IsCutLine, cut to the message's length.
    std::string text;
    long room = len - 1;
    bool fits = true;
    int index = 0;
    char line[kReceiptLineMax + 2];
    for (;;) {
        int c = std::getc(f);
        if (c == EOF)
            break;
        std::ungetc(c, f);
        int n = ReadReceiptLine(f, line, kReceiptLineMax + 1);
        if (n == 0)
            continue;
        if (IsCutLine(index) && n > kReceiptMessageMax) {
            if (n > kReceiptLineMax)
                PXS_Lines::SkipRest(f);
            n = kReceiptMessageMax;
        }
        ++index;
        // A line too long for the output path field, or a NUL that would cut
        // the text, makes the receipt unreadable rather than shifted.
        if (n > kReceiptLineMax || std::memchr(line, 0, static_cast<size_t>(n)) || n + 1 > room) {
            fits = false;
            break;
        }
        text.append(line, static_cast<size_t>(n));
        text += '\n';
        room -= n + 1;
    }
    bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (readError)
        return -3;
    if (!fits)
        return kReceiptUnreadable;
    char times[32];
    int tn = std::snprintf(times, sizeof times, "%d\n%d\n", static_cast<int32_t>(st.st_mtime),
                           static_cast<int32_t>(st.st_ctime));
    if (tn > room)
        return kReceiptUnreadable;
    text += times;
    std::memcpy(out, text.c_str(), text.size() + 1);
    len -= static_cast<long>(text.size() + 1);
    // The file stays until the receipt is confirmed: a process that ends
    // before it acted on the receipt finds it again.
    addCacheElement(fReceiptPath, text.c_str(), &st);
    return 0;
}

namespace {

// Whether the file at path is still the receipt file read: same file, same
// size and times. One the server wrote anew since is not.
bool IsFileRead(const char* path, const struct stat& read)
{
    struct stat now {};
    return read.st_ino != 0 && ::stat(path, &now) == 0 && SameFile(now, read) && now.st_size == read.st_size &&
        now.st_mtim.tv_sec == read.st_mtim.tv_sec && now.st_mtim.tv_nsec == read.st_mtim.tv_nsec &&
        now.st_ctim.tv_sec == read.st_ctim.tv_sec && now.st_ctim.tv_nsec == read.st_ctim.tv_nsec;
}

}  // namespace

int PXS_EndPointFile::ConfirmReceipt(const char* id)
{
    char saved[sizeof fReceiptPath];
    std::memcpy(saved, fReceiptPath, sizeof saved);
    bool ok = SetReceiptPath(id);
    int r = -3;
    if (ok) {
        // The file read goes with its cache entry, unless the server is
        // writing a new one under that name or wrote one since: that one
        // stays for the next read.
        auto it = SReceiptCache.find(fReceiptPath);
        if (it != SReceiptCache.end()) {
            const struct stat read = it->second.file;
            SReceiptCache.erase(it);
            std::string lock = std::string(fReceiptPath) + ".lock";
            if (!Exists(lock.c_str()) && IsFileRead(fReceiptPath, read))
                std::remove(fReceiptPath);
            r = 0;
        }
    }
    std::memcpy(fReceiptPath, saved, sizeof saved);
    return r;
}
