/*
 * Carries a classic file interface over POSIX calls. A path is made canonical and stored with its
 * device and node in a reference; calls that need the item look the stored path up again and act
 * on it. Type and creator go into an extended attribute, or into a hidden file in the folder where
 * attributes are refused. Classic colon paths are translated through a table of named volumes. One
 * process-wide state holds that table, the default and home folders and the switches, so these
 * must be set before the calls that depend on them.
 */
#include "platform/os/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/os/TextEncoding.h"

const char* const kFinderInfoSidecarName = ".finderinfo";

namespace {

constexpr const char* kFinderInfoAttr = "user.finderinfo";
constexpr int kMaxAliasHops = 32;

struct Volume {
    std::string name;  // system encoding
    std::string root;  // canonical POSIX folder
};

struct State {
    std::vector<Volume> volumes{{"Macintosh HD", "/"}};
    std::string defaultFolder;
    std::string homeRoot;
    bool homeSet = false;
    bool sidecarOnly = false;
    bool birthTimes = true;
};

State& TheState()
{
    static State s;
    return s;
}

// Anything not listed becomes ioErr. Pass errno straight after the failing call, before another
// call can change it.
OSErr ErrnoToOSErr(int e)
{
    switch (e) {
    case ENOENT:
        return fnfErr;
    case ENOTDIR:
        return dirNFErr;
    case EACCES:
    case EPERM:
        return permErr;
    case ENAMETOOLONG:
        return bdNamErr;
    case EEXIST:
        return dupFNErr;
    case ENOTEMPTY:
        return fBsyErr;
    case ELOOP:
        return errFSLinkLoop;
    case ENOMEM:
        return memFullErr;
    default:
        return ioErr;
    }
}

// Works by text alone: "/a/b" gives "/a", while "/a", "/" and a name without a slash give "/".
std::string ParentOf(const std::string& p)
{
    size_t slash = p.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return p.substr(0, slash);
}

std::string LeafOf(const std::string& p)
{
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Absolute, with no empty, "." or ".." components (by text alone).
std::string Normalize(const std::string& path)
{
    std::string abs = path;
    if (abs.empty() || abs[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            return std::string();
        abs = std::string(cwd) + "/" + abs;
    }
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= abs.size()) {
        size_t j = abs.find('/', i);
        if (j == std::string::npos)
            j = abs.size();
        std::string c = abs.substr(i, j - i);
        // ".." drops the part before it, so "/a//b/../c" becomes "/a/c"; at the root there is
        // nothing to drop. Links are not looked at.
        if (c == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!c.empty() && c != ".") {
            parts.push_back(c);
        }
        i = j + 1;
    }
    std::string r;
    for (auto& c : parts)
        r += "/" + c;
    return r.empty() ? "/" : r;
}

// Resolves links in the folders of the path, and in the last name too when followLeaf is set.
// Without it the last name is kept as given, so a link stands for itself and the item need not
// exist: with "/l" a link to "/x", "/l/f" gives "/x/f". On failure out is untouched.
OSErr Canonical(const char* path, bool followLeaf, std::string& out)
{
    if (!path || !*path)
        return paramErr;
    std::string p = path;
    // A trailing slash would make the leaf empty, so "/a/b/" is cut to "/a/b".
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    std::string leaf = LeafOf(p);
    char real[PATH_MAX];
    if (followLeaf || leaf == "." || leaf == ".." || p == "/") {
        if (!realpath(p.c_str(), real))
            return ErrnoToOSErr(errno);
        out = real;
        return noErr;
    }
    std::string parent = p.find('/') == std::string::npos ? "." : ParentOf(p);
    if (!realpath(parent.c_str(), real))
        return ErrnoToOSErr(errno);
    out = Join(real, leaf);
    return noErr;
}

// Expects a path that is already canonical. lstat records a link's own node, not its target's, and
// a path that does not fit with its terminator is refused rather than cut. *ref is written on
// success alone.
OSErr MakeRef(const std::string& canonical, FSRef* ref, bool* isFolder)
{
    struct stat st;
    if (lstat(canonical.c_str(), &st) != 0)
        return ErrnoToOSErr(errno);
    if (canonical.size() + 1 > kFileRefPathMax)
        return bdNamErr;
    FSRef r;
    memset(&r, 0, sizeof r);
    memcpy(r.path, canonical.c_str(), canonical.size() + 1);
    r.device = static_cast<uint64_t>(st.st_dev);
    r.node = static_cast<uint64_t>(st.st_ino);
    *ref = r;
    if (isFolder)
        *isFolder = S_ISDIR(st.st_mode);
    return noErr;
}

// The first step of the calls that need the item to exist: an unset reference gives paramErr, a
// vanished item the error of lstat. The lookup goes by the stored path; the recorded device and
// node are not compared.
OSErr LiveStat(const FSRef& ref, struct stat* st)
{
    if (FileRefIsUnset(ref))
        return paramErr;
    if (lstat(ref.path, st) != 0)
        return ErrnoToOSErr(errno);
    return noErr;
}

// POSIX name <-> catalog name: ':' and '/' trade places.
std::string SwapSeparators(std::string s)
{
    // One pass swaps both, so a second call gives the name back: "a/b" becomes "a:b", then "a/b"
    // again.
    for (char& c : s) {
        if (c == ':')
            c = '/';
        else if (c == '/')
            c = ':';
    }
    return s;
}

// --- Finder information ------------------------------------------------

void PutBE32(unsigned char* p, uint32_t v)
{
    // Most significant byte first, so the stored form does not depend on the machine: 0x01020304
    // is written as 01 02 03 04.
    p[0] = v >> 24;
    p[1] = v >> 16;
    p[2] = v >> 8;
    p[3] = v;
}

uint32_t GetBE32(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Where extended attributes are refused, a hidden file per folder holds one
// line per file: node, birth time (ns, 0 when the file system keeps none),
// type, creator and the file's name in hex. An entry belongs to the file of
// that node and birth time, or, without a birth time, of that node and name:
// a node that a deleted file left free and a new file took is not the same
// file.
struct FileIdentity {
    uint64_t node = 0;
    uint64_t born = 0;
    std::string name;
};

struct SidecarEntry {
    FileIdentity id;
    uint32_t type, creator;
};

// 1 << 22 is 4194304 bytes, or 4 MiB; ReadSidecar refuses a larger store.
constexpr size_t kSidecarMaxBytes = 1u << 22;

uint64_t BirthTime(const std::string& path)
{
    if (!TheState().birthTimes)
        return 0;
    struct statx sx;
    // The mask tells whether the file system really supplied a birth time.
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME))
        return 0;
    uint64_t ns = static_cast<uint64_t>(sx.stx_btime.tv_sec) * 1000000000u + sx.stx_btime.tv_nsec;
    // 0 stands for "no birth time", so a real time of 0 is stored as 1.
    return ns ? ns : 1;
}

FileIdentity IdentityOf(const std::string& path, uint64_t node)
{
    return FileIdentity{node, BirthTime(path), LeafOf(path)};
}

bool SameFile(const FileIdentity& entry, const FileIdentity& file)
{
    if (entry.node != file.node)
        return false;
    // When both sides have a birth time it decides alone, so a file renamed within its folder
    // still matches its entry. If either is 0, the name has to match.
    if (entry.born && file.born)
        return entry.born == file.born;
    return entry.name == file.name;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// One line of the store; false for anything that is not exactly an entry.
bool ParseSidecarLine(const std::string& line, SidecarEntry& e)
{
    unsigned long long node = 0, born = 0;
    unsigned type = 0, creator = 0;
    // %n stores how far the scan got and does not count towards the 4; used stays -1 when the scan
    // stops before reaching it.
    int used = -1;
    if (sscanf(line.c_str(), "%llu %llu %8x %8x %n", &node, &born, &type, &creator, &used) != 4 || used < 0)
        return false;
    std::string name;
    // Two digits make one byte: "61" gives 6 << 4 | 1 = 0x61. An odd digit at the end leaves lo at
    // -1, which rejects the line.
    for (size_t i = size_t(used); i < line.size(); i += 2) {
        int hi = HexDigit(line[i]), lo = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
        if (hi < 0 || lo < 0)
            return false;
        name += static_cast<char>(hi << 4 | lo);
    }
    if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return false;
    e = SidecarEntry{FileIdentity{node, born, name}, type, creator};
    return true;
}

// The entries of a folder's store. False when a store is there that cannot
// be read whole (too large, unreadable), so that it is never written over
// with a part of it; a missing store, or no file in its place, has none.
bool ReadSidecar(const std::string& folder, std::vector<SidecarEntry>& v)
{
    v.clear();
    FILE* f = OpenRegularFile(Join(folder, kFinderInfoSidecarName).c_str());
    // OpenRegularDescriptor sets EINVAL for anything that is not a regular file, so both codes
    // stand for an empty store.
    if (!f)
        return errno == ENOENT || errno == EINVAL;
    std::string text;
    char buf[4096];
    size_t n;
    while (text.size() <= kSidecarMaxBytes && (n = fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    const bool failed = ferror(f) != 0;
    fclose(f);
    if (failed || text.size() > kSidecarMaxBytes)
        return false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        SidecarEntry e;
        // Lines that do not parse, such as those of the older form keyed by
        // node alone, cannot be tied to a file and are dropped.
        if (ParseSidecarLine(text.substr(at, end - at), e))
            v.push_back(e);
        at = end + 1;
    }
    return true;
}

// Replaces the store as a whole: the lines go into a temporary file in the same folder, and rename
// puts that in the store's place, so a reader finds the old store or the new one. If writing fails
// the old store stays. With no entries the store is removed.
OSErr WriteSidecar(const std::string& folder, const std::vector<SidecarEntry>& v)
{
    std::string path = Join(folder, kFinderInfoSidecarName);
    if (v.empty()) {
        unlink(path.c_str());
        return noErr;
    }
    std::string tmp = path + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0)
        return ErrnoToOSErr(errno);
    FILE* f = fdopen(fd, "w");
    if (!f) {
        close(fd);
        unlink(tmp.c_str());
        return ioErr;
    }
    // mkstemp makes it private; the store is read as any new file would be.
    const mode_t mask = umask(0);
    // umask can be read only by setting it, so the old value is put back at once. With a mask of
    // 022 the store gets 0666 & ~022 = 0644.
    umask(mask);
    bool ok = SetNewFileMode(fd, 0666 & ~mask) == 0;
    for (auto& e : v) {
        ok = ok &&
            fprintf(f, "%llu %llu %08x %08x ", static_cast<unsigned long long>(e.id.node),
                    static_cast<unsigned long long>(e.id.born), e.type, e.creator) > 0;
        // Hex keeps spaces and line breaks in a name from being taken for the store's own
        // separators.
        for (unsigned char c : e.id.name)
            ok = ok && fprintf(f, "%02x", c) > 0;
        ok = ok && fputc('\n', f) != EOF;
    }
    // fclose stands first so that it runs even after a failure. It writes out what is still
    // buffered, so a full disk may show up just here.
    ok = (fclose(f) == 0) && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return ioErr;
    }
    return noErr;
}

// Sets (or with remove drops) the entry of one file. Entries whose file is
// gone go at the same time, so that none is left for a later file.
OSErr SidecarSet(const std::string& path, uint64_t node, OSType type, OSType creator, bool remove)
{
    std::string folder = ParentOf(path);
    FileIdentity file = IdentityOf(path, node);
    std::vector<SidecarEntry> entries;
    if (!ReadSidecar(folder, entries))
        return ioErr;
    // The folder's names by node, read once.
    std::multimap<uint64_t, std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* de = readdir(d))
            names.emplace(static_cast<uint64_t>(de->d_ino), de->d_name);
        closedir(d);
    }
    std::vector<SidecarEntry> kept;
    for (auto& e : entries) {
        // Entries of this node go whatever their name or birth time: each is the one being
        // replaced or removed, or is left from an earlier file with the same node.
        if (e.id.node == node)
            continue;
        // Hard links give one node several names, hence the multimap. An entry stays if one of the
        // names is still the file it was made for.
        auto [first, last] = names.equal_range(e.id.node);
        for (auto it = first; it != last; ++it) {
            std::string candidate = Join(folder, it->second);
            struct stat st;
            if (lstat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
                SameFile(e.id, IdentityOf(candidate, static_cast<uint64_t>(st.st_ino)))) {
                kept.push_back(e);
                break;
            }
        }
    }
    if (!remove)
        kept.push_back({file, type, creator});
    return WriteSidecar(folder, kept);
}

// The attribute wins over the store and must be exactly 8 bytes, type before creator. If several
// store entries match, the last one counts; a file found in neither place gives 0 for both values.
void GetFinderInfo(const std::string& path, uint64_t node, OSType* type, OSType* creator)
{
    *type = *creator = 0;
    unsigned char b[8];
    if (!TheState().sidecarOnly && getxattr(path.c_str(), kFinderInfoAttr, b, sizeof b) == 8) {
        *type = GetBE32(b);
        *creator = GetBE32(b + 4);
        return;
    }
    FileIdentity file = IdentityOf(path, node);
    std::vector<SidecarEntry> entries;
    ReadSidecar(ParentOf(path), entries);
    for (auto& e : entries) {
        if (SameFile(e.id, file)) {
            *type = e.type;
            *creator = e.creator;
        }
    }
}

// ASCII text has a single Unicode form, so callers can skip the search for other forms.
bool IsAscii(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Brings text to its composed form, so that two spellings of an accented name compare equal. False
// when one of the conversions fails.
bool ComposedUTF8(std::string_view utf8, std::string& out)
{
    std::u16string units;
    return UTF8ToUTF16(utf8, units) == noErr && ComposeUnicode(units, units) && UTF16ToUTF8(units, out) == noErr;
}

// The store is left out, so that a folder holding nothing else counts as empty in FileRefDelete.
uint32_t CountEntries(const std::string& folder)
{
    DIR* d = opendir(folder.c_str());
    if (!d)
        return 0;
    uint32_t n = 0;
    while (dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..") && strcmp(e->d_name, kFinderInfoSidecarName))
            ++n;
    }
    closedir(d);
    return n;
}

// The path must be canonical, as the stored roots are. The result points into the volume table and
// holds until the table changes.
const Volume* VolumeOfRoot(const std::string& path)
{
    for (auto& v : TheState().volumes) {
        if (v.root == path)
            return &v;
    }
    return nullptr;
}

// The swap turns the catalog form into the name on disk. After bdNamErr the returned text must not
// be used.
std::string Utf8Name(const HFSUniStr255& name, OSErr* err)
{
    std::string s;
    *err = UTF16ToUTF8(std::u16string_view(name.unicode, name.length), s) == noErr ? noErr : bdNamErr;
    return SwapSeparators(s);
}

}  // namespace

// The name under which a folder holds `name`: the name itself when it is
// there, else the entry that is the same text in another Unicode form (an
// accent composed or decomposed), the first by byte order when several are.
// Classic names are composed; names on disk may be either.
std::string NameInFolder(const std::string& folder, const std::string& name)
{
    struct stat st;
    // An exact match wins at the cost of one lstat; the folder is read just for a non-ASCII name
    // that is not found.
    if (IsAscii(name) || lstat(Join(folder, name).c_str(), &st) == 0)
        return name;
    std::string wanted;
    if (!ComposedUTF8(name, wanted))
        return name;
    DIR* d = opendir(folder.c_str());
    if (!d)
        return name;
    std::string found;
    while (dirent* e = readdir(d)) {
        std::string_view entry(e->d_name);
        std::string composed;
        // Keeping the smaller match makes the choice independent of the order in which readdir
        // gives the names. The conversion comes late because it costs the most.
        if (!IsAscii(entry) && (found.empty() || entry < found) && ComposedUTF8(entry, composed) && composed == wanted)
            found = entry;
    }
    closedir(d);
    return found.empty() ? name : found;
}

// Follows links and refuses folders, pipes and devices with EINVAL. The caller closes the
// descriptor, which is still non-blocking; -1 comes with errno set, and ReadSidecar relies on its
// value.
int OpenRegularDescriptor(const char* posixPath)
{
    if (!posixPath || !*posixPath) {
        errno = ENOENT;
        return -1;
    }
    struct stat st;
    if (stat(posixPath, &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    // The name may be replaced between the two calls: non-blocking so that a
    // pipe put there returns at once, and the test made again on what was
    // opened.
    int fd = open(posixPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// The caller closes the stream with fclose, which closes the descriptor as well. On failure the
// descriptor is closed here.
FILE* OpenRegularFile(const char* posixPath)
{
    int fd = OpenRegularDescriptor(posixPath);
    if (fd < 0)
        return nullptr;
    int flags = fcntl(fd, F_GETFL);
    FILE* file = nullptr;
    // Non-blocking mode served the open alone; the stream reads in the ordinary way.
    if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
        file = fdopen(fd, "rb");
    if (!file) {
        // close may change errno, so the cause is saved across it.
        int err = errno;
        close(fd);
        errno = err;
    }
    return file;
}

namespace {

// The hooks are atomic and loaded once per use, so one cleared by another thread between the test
// and the call cannot lead to a call through null.
std::atomic<FilePlacingHook> gPlacingHook{nullptr};
std::atomic<FileModeHook> gModeHook{nullptr};

// 0 when the call may run, else the errno the hook fails it with.
int HookRefuses(FilePlacingCall call, const char* to)
{
    const FilePlacingHook hook = gPlacingHook.load();
    return hook ? hook(call, to) : 0;
}

// What a volume answers for a call it does not have.
bool LinkUnsupported(int e)
{
    // These codes send FileMoveNoReplace on to its next method; EXDEV, for one, means that the
    // names are on two volumes. EEXIST is not among them, so a target that is there ends the move.
    return e == EPERM || e == EOPNOTSUPP || e == ENOSYS || e == EXDEV;
}

bool NoReplaceUnsupported(int e)
{
    // EINVAL is how a file system that does not know RENAME_NOREPLACE refuses it.
    return e == EINVAL || e == EOPNOTSUPP || e == ENOSYS || e == EXDEV;
}

int Link(const char* from, const char* to)
{
    const int refused = HookRefuses(FilePlacingCall::kLink, to);
    if (refused)
        return refused;
    return link(from, to) == 0 ? 0 : errno;
}

int RenameNoReplace(const char* from, const char* to)
{
    const int refused = HookRefuses(FilePlacingCall::kRenameNoReplace, to);
    if (refused)
        return refused;
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

bool WriteAll(int fd, const char* bytes, size_t size)
{
    // write may take fewer bytes than offered, so the loop moves on by what was taken. A result of
    // 0 counts as failure, since the loop might otherwise not end.
    while (size > 0) {
        const ssize_t put = write(fd, bytes, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes += put;
        size -= size_t(put);
    }
    return true;
}

// Whether the name is still the file of the descriptor.
bool StillAt(int fd, const char* path)
{
    struct stat held, now;
    // Device and node together identify a file. lstat looks at the name itself, so a link put
    // there does not pass for the file it points to.
    return fstat(fd, &held) == 0 && lstat(path, &now) == 0 && held.st_dev == now.st_dev && held.st_ino == now.st_ino;
}

// Copies the regular file at `from` to `to`, a name made only where no other
// is. The name is held by an empty file while the bytes go into one beside
// it with the same permissions, synced, which then takes the empty one's
// place: `to` holds nothing or the whole copy. 0 or an errno, with nothing
// left at `to` or beside it.
int CopyToNewFile(const char* from, const char* to)
{
    const int in = open(from, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (in < 0)
        return errno;
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return EINVAL;
    }
    int e = HookRefuses(FilePlacingCall::kCreateExclusive, to);
    // O_EXCL fails with EEXIST when the name is taken, so this step claims it. held stays open to
    // the end, which keeps its node from being given to another file while StillAt compares it.
    const int held = e ? -1 : open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, st.st_mode & 07777);
    if (held < 0) {
        e = e ? e : errno;
        close(in);
        return e;
    }
    // The copy lies beside the target so that the final rename stays within one folder; a bare
    // target name means the current folder.
    std::string copy = Join(strchr(to, '/') ? ParentOf(to) : ".", ".copying-XXXXXX");
    const int out = mkostemp(copy.data(), O_CLOEXEC);
    e = out < 0 ? errno : SetNewFileMode(out, st.st_mode & 07777);
    char block[8192];
    while (!e) {
        const ssize_t got = read(in, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || (got > 0 && !WriteAll(out, block, size_t(got))))
            e = errno ? errno : EIO;
        if (got == 0)
            break;
    }
    // The bytes are synced before the rename, so that the name does not come to stand for data
    // still waiting to be written.
    if (!e && fsync(out) != 0)
        e = errno;
    if (out >= 0 && close(out) != 0 && !e)
        e = errno;
    close(in);
    // Only the empty file made here is replaced, never one another put there.
    if (!e && !StillAt(held, to))
        e = EEXIST;
    else if (!e && rename(copy.c_str(), to) != 0)
        e = errno;
    if (e && out >= 0)
        unlink(copy.c_str());
    // Something else may have taken the name by now, and that is left alone.
    if (e && StillAt(held, to))
        unlink(to);
    close(held);
    return e;
}

}  // namespace

// The hook is asked before a link, a no-replace rename or an exclusive create, and gets the target
// path. A result other than 0 is taken as the errno of that call, which is then not made; null
// removes the hook.
void SetFilePlacingHook(FilePlacingHook hook)
{
    gPlacingHook.store(hook);
}

// Returns 0 or an errno. ENOSYS and EPERM count as success, so that a volume which refuses
// permissions does not make the whole write fail. A hook returning 0 lets fchmod run.
int SetNewFileMode(int fd, mode_t mode)
{
    const FileModeHook hook = gModeHook.load();
    int e = hook ? hook(fd, mode) : 0;
    if (!e && fchmod(fd, mode) != 0)
        e = errno;
    return e == ENOSYS || e == EPERM ? 0 : e;
}

void SetFileModeHook(FileModeHook hook)
{
    gModeHook.store(hook);
}

// Tries three ways in turn, each refusing a target that exists: a hard link followed by removal of
// the old name, a rename without replacing, and a copy. Between two volumes link and rename both
// give EXDEV, so the copy is made. An existing target comes back as dupFNErr.
OSErr FileMoveNoReplace(const char* from, const char* to)
{
    if (!from || !*from || !to || !*to)
        return paramErr;
    int e = Link(from, to);
    if (e == 0) {
        unlink(from);
        return noErr;
    }
    if (!LinkUnsupported(e))
        return ErrnoToOSErr(e);
    e = RenameNoReplace(from, to);
    if (e != 0 && NoReplaceUnsupported(e)) {
        e = CopyToNewFile(from, to);
        if (e == 0)
            unlink(from);
    }
    return e == 0 ? OSErr(noErr) : ErrnoToOSErr(e);
}

// An unset reference is all zero bytes; one made by MakeRef has at least the '/' of its path.
bool FileRefIsUnset(const FSRef& ref)
{
    const auto* p = reinterpret_cast<const unsigned char*>(&ref);
    return std::all_of(p, p + sizeof ref, [](unsigned char c) { return c == 0; });
}

OSErr FileRefMakeFromPosixPath(const char* path, FSRef* ref, bool* isFolder, bool followLeaf)
{
    if (!ref)
        return paramErr;
    std::string canonical;
    OSErr err = Canonical(path, followLeaf, canonical);
    return err != noErr ? err : MakeRef(canonical, ref, isFolder);
}

OSErr FileRefGetPosixPath(const FSRef& ref, char* buf, size_t max)
{
    struct stat st;
    OSErr err = LiveStat(ref, &st);
    return err != noErr ? err : FileRefGetMadePath(ref, buf, max);
}

// Gives the stored path without asking whether the item still exists, which FileRefGetPosixPath
// checks first.
OSErr FileRefGetMadePath(const FSRef& ref, char* buf, size_t max)
{
    if (FileRefIsUnset(ref))
        return paramErr;
    size_t n = strnlen(ref.path, sizeof ref.path);
    if (n == 0 || n == sizeof ref.path)
        return paramErr;
    // The terminator needs room too: "/a" takes a buffer of 3 bytes.
    if (!buf || n + 1 > max)
        return errFSPathTooLong;
    memcpy(buf, ref.path, n + 1);
    return noErr;
}

OSErr FileRefGetClassicPath(const FSRef& ref, std::string& classic)
{
    struct stat st;
    OSErr err = LiveStat(ref, &st);
    return err != noErr ? err : PosixPathToClassicPath(ref.path, S_ISDIR(st.st_mode), classic);
}

// Compares the recorded device and node without touching the disk, so two hard links to one file
// are equal although their paths differ. Two unset references are equal, a single unset one gives
// paramErr, and different items give fnfErr.
OSErr FileRefCompare(const FSRef& a, const FSRef& b)
{
    bool ua = FileRefIsUnset(a), ub = FileRefIsUnset(b);
    if (ua || ub)
        return ua && ub ? noErr : paramErr;
    return a.device == b.device && a.node == b.node ? noErr : fnfErr;
}

OSErr FileRefDelete(const FSRef& ref)
{
    struct stat st;
    OSErr err = LiveStat(ref, &st);
    if (err != noErr)
        return err;
    if (S_ISDIR(st.st_mode)) {
        std::string side = Join(ref.path, kFinderInfoSidecarName);
        // The store alone would make rmdir fail, so it goes first when nothing else is there. A
        // folder with other entries keeps its store, and ENOTEMPTY from rmdir comes back as
        // fBsyErr.
        if (CountEntries(ref.path) == 0)
            unlink(side.c_str());
        if (rmdir(ref.path) != 0)
            return ErrnoToOSErr(errno);
        return noErr;
    }
    if (unlink(ref.path) != 0)
        return ErrnoToOSErr(errno);
    // The node was read before unlink, while the name still existed. The result is not passed on,
    // because the file is gone whether or not the store could be rewritten.
    SidecarSet(ref.path, static_cast<uint64_t>(st.st_ino), 0, 0, true);
    return noErr;
}

// info, name and parent may each be null when not wanted. name needs 64 bytes, a length and up to
// 63 characters. A link is described itself, not its target.
OSErr FileRefGetCatalogInfo(const FSRef& ref, CatalogInfo* info, unsigned char* name, FSRef* parent)
{
    struct stat st;
    OSErr err = LiveStat(ref, &st);
    if (err != noErr)
        return err;
    std::string path = ref.path;
    // A volume's root takes its name from the table and has no parent: parentID stays 0 and
    // *parent is unset.
    const Volume* vol = VolumeOfRoot(path);
    if (info) {
        CatalogInfo ci{};
        ci.isFolder = S_ISDIR(st.st_mode);
        ci.isAlias = S_ISLNK(st.st_mode);
        ci.nodeID = static_cast<uint32_t>(st.st_ino);
        struct stat pst;
        if (!vol && lstat(ParentOf(path).c_str(), &pst) == 0)
            ci.parentID = static_cast<uint32_t>(pst.st_ino);
        ci.contentModDate = static_cast<uint64_t>(st.st_mtime) + kSecondsFrom1904To1970;
        ci.dataLogicalSize = static_cast<uint64_t>(st.st_size);
        // st_blocks counts units of 512 bytes, so 8 blocks are 4096 bytes.
        ci.dataPhysicalSize = static_cast<uint64_t>(st.st_blocks) * 512u;
        if (ci.isFolder)
            ci.valence = CountEntries(path);
        else if (!ci.isAlias)
            GetFinderInfo(path, ref.node, &ci.fileType, &ci.fileCreator);
        *info = ci;
    }
    if (name) {
        // The Str63 form: unmappable characters become '?'.
        std::string text;
        if (vol) {
            text = vol->name;
        } else {
            std::u16string units;
            // Composing first lets a letter and its separate accent become one Mac Roman
            // character. A name that cannot be converted becomes a single '?'.
            if (UTF8ToUTF16(SwapSeparators(LeafOf(path)), units) != noErr || !ComposeUnicode(units, units))
                units.assign(1, u'?');
            for (char16_t u : units) {
                unsigned char c;
                text += UnicodeCharToMacRoman(u, &c) ? static_cast<char>(c) : '?';
            }
        }
        size_t n = std::min<size_t>(text.size(), 63);
        name[0] = static_cast<unsigned char>(n);
        memcpy(name + 1, text.data(), n);
    }
    if (parent) {
        FSRef p;
        memset(&p, 0, sizeof p);
        if (!vol)
            MakeRef(ParentOf(path), &p, nullptr);
        *parent = p;
    }
    return noErr;
}

// Gives the name as the disk holds it, without composing, and refuses more than 255 units rather
// than cutting. name must not be null.
OSErr FileRefGetUnicodeName(const FSRef& ref, HFSUniStr255* name)
{
    struct stat st;
    OSErr err = LiveStat(ref, &st);
    if (err != noErr)
        return err;
    std::u16string units;
    if (UTF8ToUTF16(SwapSeparators(LeafOf(ref.path)), units) != noErr || units.size() > 255)
        return bdNamErr;
    name->length = static_cast<uint16_t>(units.size());
    std::copy(units.begin(), units.end(), name->unicode);
    return noErr;
}

OSErr FileRefSetFinderInfo(const FSRef& ref, OSType type, OSType creator)
{
    struct stat st;
    OSErr err = LiveStat(ref, &st);
    if (err != noErr)
        return err;
    if (S_ISLNK(st.st_mode))
        return paramErr;
    unsigned char b[8];
    PutBE32(b, type);
    PutBE32(b + 4, creator);
    // An older store entry may remain once the attribute is set; GetFinderInfo reads the attribute
    // first, so the entry has no effect unless sidecarOnly is on.
    if (!TheState().sidecarOnly && setxattr(ref.path, kFinderInfoAttr, b, sizeof b, 0) == 0)
        return noErr;
    // ENOTSUP and EPERM lead on to the store; other errors go to the caller.
    if (!TheState().sidecarOnly && errno != ENOTSUP && errno != EPERM)
        return ErrnoToOSErr(errno);
    return SidecarSet(ref.path, static_cast<uint64_t>(st.st_ino), type, creator, false);
}

OSErr FileRefLookupChild(const FSRef& parent, const HFSUniStr255& name, FSRef* child)
{
    struct stat st;
    OSErr err = LiveStat(parent, &st);
    if (err != noErr)
        return err;
    if (!S_ISDIR(st.st_mode))
        return dirNFErr;
    std::string leaf = Utf8Name(name, &err);
    if (err != noErr)
        return err;
    // After the swap a '/' comes from a ':' in the catalog name, which would split the name in two
    // on disk. "." and ".." name no child.
    if (leaf.empty() || leaf == "." || leaf == ".." || leaf.find('/') != std::string::npos)
        return bdNamErr;
    return MakeRef(Join(parent.path, NameInFolder(parent.path, leaf)), child, nullptr);
}

// Follows links one at a time until something else is reached. *ref changes once the whole chain
// is resolved, so a broken link or a loop leaves it as it was.
OSErr FileRefResolveAlias(FSRef* ref, bool* isFolder, bool* wasAliased)
{
    if (!ref)
        return paramErr;
    struct stat st;
    OSErr err = LiveStat(*ref, &st);
    if (err != noErr)
        return err;
    std::string path = ref->path;
    bool aliased = false;
    for (int hop = 0; S_ISLNK(st.st_mode); ++hop) {
        // 32 links are followed; a 33rd gives the error.
        if (hop == kMaxAliasHops)
            return errFSLinkLoop;
        char target[PATH_MAX];
        // readlink adds no terminator, so one byte is held back for it.
        ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n < 0)
            return ErrnoToOSErr(errno);
        target[n] = 0;
        // A relative target counts from the link's folder, not the current one: "../x" in the link
        // "/a/b/l" leads to "/a/x".
        std::string next = target[0] == '/' ? std::string(target) : Join(ParentOf(path), target);
        // The last name stays unresolved, so that the next turn sees and counts it if it is a link
        // too.
        OSErr e = Canonical(next.c_str(), false, path);
        if (e != noErr)
            return e;
        if (lstat(path.c_str(), &st) != 0)
            return ErrnoToOSErr(errno);
        aliased = true;
    }
    if (aliased) {
        err = MakeRef(path, ref, nullptr);
        if (err != noErr)
            return err;
    }
    if (isFolder)
        *isFolder = S_ISDIR(st.st_mode);
    if (wasAliased)
        *wasAliased = aliased;
    return noErr;
}

// Takes a snapshot of the names in byte order, so the indexes for GetEntry stay put while the
// folder changes. The members are set last: a failed Open keeps the earlier listing.
OSErr FolderIterator::Open(const FSRef& folder)
{
    struct stat st;
    OSErr err = LiveStat(folder, &st);
    if (err != noErr)
        return err;
    if (!S_ISDIR(st.st_mode))
        return dirNFErr;
    DIR* d = opendir(folder.path);
    if (!d)
        return ErrnoToOSErr(errno);
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..") && strcmp(e->d_name, kFinderInfoSidecarName))
            names.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    fFolder = folder.path;
    fNames = std::move(names);
    return noErr;
}

// Indexes run from 1; 0 and those past the end give errFSNoMoreItems. An item removed since Open
// gives fnfErr instead, so a caller can tell it from the end of the list.
OSErr FolderIterator::GetEntry(uint32_t index, FSRef* ref, bool* isFolder, HFSUniStr255* name) const
{
    if (index == 0 || index > fNames.size())
        return errFSNoMoreItems;
    FSRef r;
    bool folder = false;
    OSErr err = MakeRef(Join(fFolder, fNames[index - 1]), &r, &folder);
    if (err != noErr)
        return err;
    if (name && (err = FileRefGetUnicodeName(r, name)) != noErr)
        return err;
    if (ref)
        *ref = r;
    if (isFolder)
        *isFolder = folder;
    return noErr;
}

const char* StartupVolumeName()
{
    return "Macintosh HD";
}

// The root must be an existing folder and is stored with its links resolved, like the paths in
// references. A volume with the same name or the same root is replaced. A ':' in the name would
// end it early in a classic path.
OSErr VolumeMount(const char* name, const char* posixRoot)
{
    if (!name || !*name || strchr(name, ':'))
        return bdNamErr;
    std::string root;
    OSErr err = Canonical(posixRoot, true, root);
    if (err != noErr)
        return err;
    struct stat st;
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return dirNFErr;
    State& s = TheState();
    auto& v = s.volumes;
    v.erase(std::remove_if(v.begin(), v.end(), [&](const Volume& x) { return x.name == name || x.root == root; }),
            v.end());
    v.push_back({name, root});
    return noErr;
}

// A null name matches nothing and gives nsvErr. The startup volume can be removed too;
// VolumeResetTable brings it back.
OSErr VolumeUnmount(const char* name)
{
    State& s = TheState();
    auto& v = s.volumes;
    auto it = std::find_if(v.begin(), v.end(), [&](const Volume& x) { return name && x.name == name; });
    if (it == v.end())
        return nsvErr;
    v.erase(it);
    return noErr;
}

void VolumeResetTable()
{
    State& s = TheState();
    s.volumes.assign(1, Volume{StartupVolumeName(), "/"});
}

// nsvErr means an unknown name; a known volume whose folder is gone gives the error of MakeRef.
OSErr VolumeFindRoot(const char* name, FSRef* root)
{
    if (!name)
        return nsvErr;
    for (auto& v : TheState().volumes) {
        if (v.name == name)
            return MakeRef(v.root, root, nullptr);
    }
    return nsvErr;
}

// Text before the first colon names a volume; a path that starts with a colon, or has none, counts
// from the default folder. With the startup volume at "/", "Macintosh HD:a:b" becomes "/a/b",
// while ":a" and "a" both mean a in the default folder. The item need not exist.
OSErr ClassicPathToPosixPath(const char* classic, std::string& posix)
{
    if (!classic || !*classic)
        return paramErr;
    std::string c = classic;
    std::string base;
    size_t pos;
    size_t colon = c.find(':');
    if (colon == 0 || colon == std::string::npos) {
        FSRef def;
        OSErr err = GetDefaultFolder(&def);
        if (err != noErr)
            return err;
        base = def.path;
        pos = colon == 0 ? 1 : 0;
    } else {
        std::string vol = c.substr(0, colon);
        auto& vols = TheState().volumes;
        auto it = std::find_if(vols.begin(), vols.end(), [&](const Volume& v) { return v.name == vol; });
        if (it == vols.end())
            return nsvErr;
        base = it->root;
        pos = colon + 1;
    }
    std::string path = base;
    while (pos < c.size()) {
        size_t next = c.find(':', pos);
        if (next == std::string::npos)
            next = c.size();
        std::string name = c.substr(pos, next - pos);
        // An empty part goes one folder up: "Macintosh HD:a::b" returns from "/a" to "/" and ends
        // at "/b". A closing colon makes no such part, as pos is then at the end.
        if (name.empty()) {
            // A path that names its volume cannot climb above that volume's root.
            if (path == base && colon != 0 && colon != std::string::npos)
                return dirNFErr;
            path = ParentOf(path);
        } else {
            std::string utf8;
            if (name == "." || name == ".." || MacRomanToUTF8(SwapSeparators(name), utf8) != noErr)
                return bdNamErr;
            path = Join(path, NameInFolder(path, utf8));
        }
        pos = next + 1;
    }
    posix = path;
    return noErr;
}

// Works on the normalized text, without resolving links. With a volume Data at "/mnt/d",
// "/mnt/d/x" becomes "Data:x", or "Data:x:" for a folder. A name with no Mac Roman form gives
// bdNamErr.
OSErr PosixPathToClassicPath(const char* posix, bool isFolder, std::string& classic)
{
    if (!posix || !*posix)
        return paramErr;
    std::string p = Normalize(posix);
    if (p.empty())
        return ioErr;
    const Volume* best = nullptr;
    for (auto& v : TheState().volumes) {
        // The added slash keeps "/mnt/data" from counting as inside "/mnt/d".
        bool inside = v.root == "/" || p == v.root || p.compare(0, v.root.size() + 1, v.root + "/") == 0;
        // The longest root wins, so a volume mounted inside another one claims its own items.
        if (inside && (!best || v.root.size() > best->root.size()))
            best = &v;
    }
    if (!best)
        return nsvErr;
    // min covers the root itself: "/mnt/d" has 6 characters, so starting at 7 would throw, while
    // starting at 6 leaves rest empty.
    std::string rest = best->root == "/" ? p.substr(1) : p.substr(std::min(p.size(), best->root.size() + 1));
    std::string text;
    if (MacRomanToUTF8(best->name, text) != noErr)
        return bdNamErr;
    text += ':';
    if (!rest.empty()) {
        text += SwapSeparators(rest);
        if (isFolder)
            text += ':';
    }
    std::string result;
    if (UTF8ToMacRoman(text, result) != noErr)
        return bdNamErr;
    // Where two items are the same name in two Unicode forms, the classic
    // path names one of them only: the other has no classic form.
    std::string back;
    struct stat st;
    // The result is translated back and compared with p. A different path is accepted if either of
    // the two is missing on disk, as there is then no second item to mix up.
    if (!IsAscii(rest) &&
        (ClassicPathToPosixPath(result.c_str(), back) != noErr ||
         (back != p && lstat(back.c_str(), &st) == 0 && lstat(p.c_str(), &st) == 0)))
        return bdNamErr;
    classic = std::move(result);
    return noErr;
}

// With no folder set, the current directory is read anew at each call. A folder that was set but
// does not exist gives its error here, not in SetDefaultFolder.
OSErr GetDefaultFolder(FSRef* folder)
{
    std::string path = TheState().defaultFolder;
    if (path.empty()) {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            return ErrnoToOSErr(errno);
        path = cwd;
    }
    return FileRefMakeFromPosixPath(path.c_str(), folder);
}

// Null goes back to the current directory. A relative path is made absolute now, so a later change
// of directory does not move it.
void SetDefaultFolder(const char* posixPath)
{
    TheState().defaultFolder = posixPath ? Normalize(posixPath) : std::string();
}

void SetUserHomeRoot(const char* posixPath)
{
    State& s = TheState();
    s.homeSet = posixPath != nullptr;
    s.homeRoot = posixPath ? Normalize(posixPath) : std::string();
}

// HOME counts while no home is set; if it is missing or empty the root is used.
std::string UserHomeRoot()
{
    State& s = TheState();
    if (s.homeSet)
        return s.homeRoot;
    const char* home = getenv("HOME");
    return home && *home ? Normalize(home) : std::string("/");
}

// Kinds other than the two below give fnfErr. With create, missing folders of the chain are made
// from the outside in, but not the home folder itself. *folder is written on success alone.
OSErr FindUserFolder(OSType kind, bool create, FSRef* folder)
{
    std::vector<std::string> chain;
    if (kind == kLibraryFolderType)
        chain = {"Library"};
    else if (kind == kPreferencesFolderType)
        chain = {"Library", "Preferences"};
    else
        return fnfErr;
    std::string path = UserHomeRoot();
    for (auto& c : chain) {
        path = Join(path, c);
        // An item already there is accepted here; the isFolder test below catches a last one that
        // is no folder.
        if (create && mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
            return ErrnoToOSErr(errno);
    }
    bool isFolder = false;
    FSRef r;
    OSErr err = FileRefMakeFromPosixPath(path.c_str(), &r, &isFolder);
    if (err != noErr)
        return err;
    if (!isFolder)
        return dirNFErr;
    *folder = r;
    return noErr;
}

// While on, attributes are neither read nor written, so values already kept in them are not seen.
void FinderInfoUseSidecarOnly(bool on)
{
    TheState().sidecarOnly = on;
}
// While off, BirthTime gives 0, so entries are matched by node and name.
void FinderInfoUseBirthTimes(bool on)
{
    TheState().birthTimes = on;
}
