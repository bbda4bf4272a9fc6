#include "server/PXS_EndPoint.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#include "foundation/UException.h"
#include "foundation/UFileSpec.h"
#include "foundation/UPath.h"
#include "platform/os/Files.h"
#include "platform/os/Machine.h"
#include "server/PXS_TmpFiles.h"

time_t PXS_EndPointFile::SLasttime = 0;
std::map<std::string, PXS_EndPointFile::CacheEntry> PXS_EndPointFile::SReceiptCache;
PXS_Clock PXS_EndPointFile::SClock;

using namespace PXS_TmpFiles;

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

namespace PXS_TmpFiles {

bool IsIdPart(const char* p, size_t n)
{
    if (n == 0 || (n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.'))
        return false;
    for (size_t i = 0; i < n; ++i)
        if (!((p[i] >= '0' && p[i] <= '9') || p[i] == '.'))
            return false;
    return true;
}

}  // namespace PXS_TmpFiles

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

// Client names made before a server that knows each of them is given up.
constexpr int kClientNameTries = 16;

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
    // Another process's names repeat these but for their suffix: a client
    // the server has a folder for is someone else's, and its receipts would
    // be taken for this one's.
    for (int attempt = 0; attempt < kClientNameTries; ++attempt) {
        MakeUnikName(fClientName, sizeof fClientName);
        if (!Exists((std::string(fClientsPath) + fClientName).c_str()))
            return 0;
    }
    fClientName[0] = 0;
    return -1;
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

namespace PXS_TmpFiles {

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

}  // namespace PXS_TmpFiles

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

namespace PXS_TmpFiles {

std::string LockOwner(const std::string& client)
{
    return std::to_string(static_cast<long>(::getpid())) + " " + MachineToken(ThisMachine()) + " " + client + " " +
        std::to_string(static_cast<unsigned long>(::geteuid())) + "\n";
}

int WriteLock(const std::string& lock, const std::string& owner)
{
    int r = WriteNewFile(lock, owner, false);
    if (r == 2)
        std::remove(lock.c_str());
    return r;
}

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

}  // namespace PXS_TmpFiles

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

bool PXS_EndPointFile::IsReceiptID(const char* id, size_t n)
{
    const char* slash = static_cast<const char*>(std::memchr(id, '/', n));
    return slash && IsIdPart(id, static_cast<size_t>(slash - id)) &&
        IsIdPart(slash + 1, n - static_cast<size_t>(slash - id) - 1);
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
