#include "platform/os/Files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
};

State& TheState() {
    static State s;
    return s;
}

OSErr ErrnoToOSErr(int e) {
    switch (e) {
    case ENOENT: return fnfErr;
    case ENOTDIR: return dirNFErr;
    case EACCES:
    case EPERM: return permErr;
    case ENAMETOOLONG: return bdNamErr;
    case EEXIST: return dupFNErr;
    case ENOTEMPTY: return fBsyErr;
    case ELOOP: return errFSLinkLoop;
    case ENOMEM: return memFullErr;
    default: return ioErr;
    }
}

std::string ParentOf(const std::string& p) {
    size_t slash = p.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return p.substr(0, slash);
}

std::string LeafOf(const std::string& p) {
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Absolute, with no empty, "." or ".." components (by text alone).
std::string Normalize(const std::string& path) {
    std::string abs = path;
    if (abs.empty() || abs[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return std::string();
        abs = std::string(cwd) + "/" + abs;
    }
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= abs.size()) {
        size_t j = abs.find('/', i);
        if (j == std::string::npos) j = abs.size();
        std::string c = abs.substr(i, j - i);
        if (c == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!c.empty() && c != ".") {
            parts.push_back(c);
        }
        i = j + 1;
    }
    std::string r;
    for (auto& c : parts) r += "/" + c;
    return r.empty() ? "/" : r;
}

OSErr Canonical(const char* path, bool followLeaf, std::string& out) {
    if (!path || !*path) return paramErr;
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    std::string leaf = LeafOf(p);
    char real[PATH_MAX];
    if (followLeaf || leaf == "." || leaf == ".." || p == "/") {
        if (!realpath(p.c_str(), real)) return ErrnoToOSErr(errno);
        out = real;
        return noErr;
    }
    std::string parent = p.find('/') == std::string::npos ? "." : ParentOf(p);
    if (!realpath(parent.c_str(), real)) return ErrnoToOSErr(errno);
    out = Join(real, leaf);
    return noErr;
}

OSErr MakeRef(const std::string& canonical, FSRef* ref, bool* isFolder) {
    struct stat st;
    if (lstat(canonical.c_str(), &st) != 0) return ErrnoToOSErr(errno);
    if (canonical.size() + 1 > kFileRefPathMax) return bdNamErr;
    FSRef r;
    memset(&r, 0, sizeof r);
    memcpy(r.path, canonical.c_str(), canonical.size() + 1);
    r.device = static_cast<uint64_t>(st.st_dev);
    r.node = static_cast<uint64_t>(st.st_ino);
    *ref = r;
    if (isFolder) *isFolder = S_ISDIR(st.st_mode);
    return noErr;
}

OSErr LiveStat(const FSRef& ref, struct stat* st) {
    if (FileRefIsUnset(ref)) return paramErr;
    if (lstat(ref.path, st) != 0) return ErrnoToOSErr(errno);
    return noErr;
}

// POSIX name <-> catalog name: ':' and '/' trade places.
std::string SwapSeparators(std::string s) {
    for (char& c : s) {
        if (c == ':') c = '/';
        else if (c == '/') c = ':';
    }
    return s;
}

// --- Finder information ------------------------------------------------

void PutBE32(unsigned char* p, uint32_t v) {
    p[0] = v >> 24; p[1] = v >> 16; p[2] = v >> 8; p[3] = v;
}

uint32_t GetBE32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

struct SidecarEntry {
    unsigned long long node;
    uint32_t type, creator;
};

std::vector<SidecarEntry> ReadSidecar(const std::string& folder) {
    std::vector<SidecarEntry> v;
    FILE* f = fopen(Join(folder, kFinderInfoSidecarName).c_str(), "r");
    if (!f) return v;
    SidecarEntry e;
    while (fscanf(f, "%llu %x %x", &e.node, &e.type, &e.creator) == 3) v.push_back(e);
    fclose(f);
    return v;
}

OSErr WriteSidecar(const std::string& folder, const std::vector<SidecarEntry>& v) {
    std::string path = Join(folder, kFinderInfoSidecarName);
    if (v.empty()) {
        unlink(path.c_str());
        return noErr;
    }
    std::string tmp = path + ".tmp";
    FILE* f = fopen(tmp.c_str(), "w");
    if (!f) return ErrnoToOSErr(errno);
    bool ok = true;
    for (auto& e : v) ok = ok && fprintf(f, "%llu %08x %08x\n", e.node, e.type, e.creator) > 0;
    ok = (fclose(f) == 0) && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return ioErr;
    }
    return noErr;
}

OSErr SidecarSet(const std::string& path, uint64_t node, OSType type, OSType creator, bool remove) {
    std::string folder = ParentOf(path);
    auto v = ReadSidecar(folder);
    auto it = std::find_if(v.begin(), v.end(), [&](const SidecarEntry& e) { return e.node == node; });
    if (it != v.end()) v.erase(it);
    if (!remove) v.push_back({static_cast<unsigned long long>(node), type, creator});
    return WriteSidecar(folder, v);
}

void GetFinderInfo(const std::string& path, uint64_t node, OSType* type, OSType* creator) {
    *type = *creator = 0;
    unsigned char b[8];
    if (!TheState().sidecarOnly && getxattr(path.c_str(), kFinderInfoAttr, b, sizeof b) == 8) {
        *type = GetBE32(b);
        *creator = GetBE32(b + 4);
        return;
    }
    for (auto& e : ReadSidecar(ParentOf(path))) {
        if (e.node == node) {
            *type = e.type;
            *creator = e.creator;
        }
    }
}

uint32_t CountEntries(const std::string& folder) {
    DIR* d = opendir(folder.c_str());
    if (!d) return 0;
    uint32_t n = 0;
    while (dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..") && strcmp(e->d_name, kFinderInfoSidecarName)) ++n;
    }
    closedir(d);
    return n;
}

const Volume* VolumeOfRoot(const std::string& path) {
    for (auto& v : TheState().volumes) {
        if (v.root == path) return &v;
    }
    return nullptr;
}

std::string Utf8Name(const HFSUniStr255& name, OSErr* err) {
    std::string s;
    *err = UTF16ToUTF8(std::u16string_view(name.unicode, name.length), s) == noErr ? noErr : bdNamErr;
    return SwapSeparators(s);
}

}  // namespace

bool FileRefIsUnset(const FSRef& ref) {
    const auto* p = reinterpret_cast<const unsigned char*>(&ref);
    return std::all_of(p, p + sizeof ref, [](unsigned char c) { return c == 0; });
}

OSErr FileRefMakeFromPosixPath(const char* path, FSRef* ref, bool* isFolder, bool followLeaf) {
    if (!ref) return paramErr;
    std::string canonical;
    OSErr err = Canonical(path, followLeaf, canonical);
    return err != noErr ? err : MakeRef(canonical, ref, isFolder);
}

OSErr FileRefGetPosixPath(const FSRef& ref, char* buf, size_t max) {
    struct stat st;
    OSErr err = LiveStat(ref, &st);
    return err != noErr ? err : FileRefGetMadePath(ref, buf, max);
}

OSErr FileRefGetMadePath(const FSRef& ref, char* buf, size_t max) {
    if (FileRefIsUnset(ref)) return paramErr;
    size_t n = strnlen(ref.path, sizeof ref.path);
    if (n == 0 || n == sizeof ref.path) return paramErr;
    if (!buf || n + 1 > max) return errFSPathTooLong;
    memcpy(buf, ref.path, n + 1);
    return noErr;
}

OSErr FileRefGetClassicPath(const FSRef& ref, std::string& classic) {
    struct stat st;
    OSErr err = LiveStat(ref, &st);
    return err != noErr ? err : PosixPathToClassicPath(ref.path, S_ISDIR(st.st_mode), classic);
}

OSErr FileRefCompare(const FSRef& a, const FSRef& b) {
    bool ua = FileRefIsUnset(a), ub = FileRefIsUnset(b);
    if (ua || ub) return ua && ub ? noErr : paramErr;
    return a.device == b.device && a.node == b.node ? noErr : fnfErr;
}

OSErr FileRefDelete(const FSRef& ref) {
    struct stat st;
    OSErr err = LiveStat(ref, &st);
    if (err != noErr) return err;
    if (S_ISDIR(st.st_mode)) {
        std::string side = Join(ref.path, kFinderInfoSidecarName);
        if (CountEntries(ref.path) == 0) unlink(side.c_str());
        if (rmdir(ref.path) != 0) return ErrnoToOSErr(errno);
        return noErr;
    }
    if (unlink(ref.path) != 0) return ErrnoToOSErr(errno);
    SidecarSet(ref.path, static_cast<uint64_t>(st.st_ino), 0, 0, true);
    return noErr;
}

OSErr FileRefGetCatalogInfo(const FSRef& ref, CatalogInfo* info, unsigned char* name, FSRef* parent) {
    struct stat st;
    OSErr err = LiveStat(ref, &st);
    if (err != noErr) return err;
    std::string path = ref.path;
    const Volume* vol = VolumeOfRoot(path);
    if (info) {
        CatalogInfo ci{};
        ci.isFolder = S_ISDIR(st.st_mode);
        ci.isAlias = S_ISLNK(st.st_mode);
        ci.nodeID = static_cast<uint32_t>(st.st_ino);
        struct stat pst;
        if (!vol && lstat(ParentOf(path).c_str(), &pst) == 0) ci.parentID = static_cast<uint32_t>(pst.st_ino);
        ci.contentModDate = static_cast<uint64_t>(st.st_mtime) + kSecondsFrom1904To1970;
        ci.dataLogicalSize = static_cast<uint64_t>(st.st_size);
        ci.dataPhysicalSize = static_cast<uint64_t>(st.st_blocks) * 512u;
        if (ci.isFolder) ci.valence = CountEntries(path);
        else if (!ci.isAlias) GetFinderInfo(path, ref.node, &ci.fileType, &ci.fileCreator);
        *info = ci;
    }
    if (name) {
        // The Str63 form: unmappable characters become '?'.
        std::string text;
        if (vol) {
            text = vol->name;
        } else {
            std::u16string units;
            if (UTF8ToUTF16(SwapSeparators(LeafOf(path)), units) != noErr) units.assign(1, u'?');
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
        if (!vol) MakeRef(ParentOf(path), &p, nullptr);
        *parent = p;
    }
    return noErr;
}

OSErr FileRefGetUnicodeName(const FSRef& ref, HFSUniStr255* name) {
    struct stat st;
    OSErr err = LiveStat(ref, &st);
    if (err != noErr) return err;
    std::u16string units;
    if (UTF8ToUTF16(SwapSeparators(LeafOf(ref.path)), units) != noErr || units.size() > 255) return bdNamErr;
    name->length = static_cast<uint16_t>(units.size());
    std::copy(units.begin(), units.end(), name->unicode);
    return noErr;
}

OSErr FileRefSetFinderInfo(const FSRef& ref, OSType type, OSType creator) {
    struct stat st;
    OSErr err = LiveStat(ref, &st);
    if (err != noErr) return err;
    if (S_ISLNK(st.st_mode)) return paramErr;
    unsigned char b[8];
    PutBE32(b, type);
    PutBE32(b + 4, creator);
    if (!TheState().sidecarOnly && setxattr(ref.path, kFinderInfoAttr, b, sizeof b, 0) == 0) return noErr;
    if (!TheState().sidecarOnly && errno != ENOTSUP && errno != EPERM) return ErrnoToOSErr(errno);
    return SidecarSet(ref.path, static_cast<uint64_t>(st.st_ino), type, creator, false);
}

OSErr FileRefLookupChild(const FSRef& parent, const HFSUniStr255& name, FSRef* child) {
    struct stat st;
    OSErr err = LiveStat(parent, &st);
    if (err != noErr) return err;
    if (!S_ISDIR(st.st_mode)) return dirNFErr;
    std::string leaf = Utf8Name(name, &err);
    if (err != noErr) return err;
    if (leaf.empty() || leaf == "." || leaf == ".." || leaf.find('/') != std::string::npos) return bdNamErr;
    return MakeRef(Join(parent.path, leaf), child, nullptr);
}

OSErr FileRefResolveAlias(FSRef* ref, bool* isFolder, bool* wasAliased) {
    if (!ref) return paramErr;
    struct stat st;
    OSErr err = LiveStat(*ref, &st);
    if (err != noErr) return err;
    std::string path = ref->path;
    bool aliased = false;
    for (int hop = 0; S_ISLNK(st.st_mode); ++hop) {
        if (hop == kMaxAliasHops) return errFSLinkLoop;
        char target[PATH_MAX];
        ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n < 0) return ErrnoToOSErr(errno);
        target[n] = 0;
        std::string next = target[0] == '/' ? std::string(target) : Join(ParentOf(path), target);
        OSErr e = Canonical(next.c_str(), false, path);
        if (e != noErr) return e;
        if (lstat(path.c_str(), &st) != 0) return ErrnoToOSErr(errno);
        aliased = true;
    }
    if (aliased) {
        err = MakeRef(path, ref, nullptr);
        if (err != noErr) return err;
    }
    if (isFolder) *isFolder = S_ISDIR(st.st_mode);
    if (wasAliased) *wasAliased = aliased;
    return noErr;
}

OSErr FolderIterator::Open(const FSRef& folder) {
    struct stat st;
    OSErr err = LiveStat(folder, &st);
    if (err != noErr) return err;
    if (!S_ISDIR(st.st_mode)) return dirNFErr;
    DIR* d = opendir(folder.path);
    if (!d) return ErrnoToOSErr(errno);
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

OSErr FolderIterator::GetEntry(uint32_t index, FSRef* ref, bool* isFolder, HFSUniStr255* name) const {
    if (index == 0 || index > fNames.size()) return errFSNoMoreItems;
    FSRef r;
    bool folder = false;
    OSErr err = MakeRef(Join(fFolder, fNames[index - 1]), &r, &folder);
    if (err != noErr) return err;
    if (name && (err = FileRefGetUnicodeName(r, name)) != noErr) return err;
    if (ref) *ref = r;
    if (isFolder) *isFolder = folder;
    return noErr;
}

const char* StartupVolumeName() { return "Macintosh HD"; }

OSErr VolumeMount(const char* name, const char* posixRoot) {
    if (!name || !*name || strchr(name, ':')) return bdNamErr;
    std::string root;
    OSErr err = Canonical(posixRoot, true, root);
    if (err != noErr) return err;
    struct stat st;
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dirNFErr;
    State& s = TheState();
    auto& v = s.volumes;
    v.erase(std::remove_if(v.begin(), v.end(), [&](const Volume& x) { return x.name == name || x.root == root; }),
            v.end());
    v.push_back({name, root});
    return noErr;
}

OSErr VolumeUnmount(const char* name) {
    State& s = TheState();
    auto& v = s.volumes;
    auto it = std::find_if(v.begin(), v.end(), [&](const Volume& x) { return name && x.name == name; });
    if (it == v.end()) return nsvErr;
    v.erase(it);
    return noErr;
}

void VolumeResetTable() {
    State& s = TheState();
    s.volumes.assign(1, Volume{StartupVolumeName(), "/"});
}

OSErr VolumeFindRoot(const char* name, FSRef* root) {
    if (!name) return nsvErr;
    for (auto& v : TheState().volumes) {
        if (v.name == name) return MakeRef(v.root, root, nullptr);
    }
    return nsvErr;
}

OSErr ClassicPathToPosixPath(const char* classic, std::string& posix) {
    if (!classic || !*classic) return paramErr;
    std::string c = classic;
    std::string base;
    size_t pos;
    size_t colon = c.find(':');
    if (colon == 0 || colon == std::string::npos) {
        FSRef def;
        OSErr err = GetDefaultFolder(&def);
        if (err != noErr) return err;
        base = def.path;
        pos = colon == 0 ? 1 : 0;
    } else {
        std::string vol = c.substr(0, colon);
        auto& vols = TheState().volumes;
        auto it = std::find_if(vols.begin(), vols.end(), [&](const Volume& v) { return v.name == vol; });
        if (it == vols.end()) return nsvErr;
        base = it->root;
        pos = colon + 1;
    }
    std::string path = base;
    while (pos < c.size()) {
        size_t next = c.find(':', pos);
        if (next == std::string::npos) next = c.size();
        std::string name = c.substr(pos, next - pos);
        if (name.empty()) {
            if (path == base && colon != 0 && colon != std::string::npos) return dirNFErr;
            path = ParentOf(path);
        } else {
            std::string utf8;
            if (name == "." || name == ".." || MacRomanToUTF8(SwapSeparators(name), utf8) != noErr)
                return bdNamErr;
            path = Join(path, utf8);
        }
        pos = next + 1;
    }
    posix = path;
    return noErr;
}

OSErr PosixPathToClassicPath(const char* posix, bool isFolder, std::string& classic) {
    if (!posix || !*posix) return paramErr;
    std::string p = Normalize(posix);
    if (p.empty()) return ioErr;
    const Volume* best = nullptr;
    for (auto& v : TheState().volumes) {
        bool inside = v.root == "/" || p == v.root || p.compare(0, v.root.size() + 1, v.root + "/") == 0;
        if (inside && (!best || v.root.size() > best->root.size())) best = &v;
    }
    if (!best) return nsvErr;
    std::string rest = best->root == "/" ? p.substr(1) : p.substr(std::min(p.size(), best->root.size() + 1));
    std::string text;
    if (MacRomanToUTF8(best->name, text) != noErr) return bdNamErr;
    text += ':';
    if (!rest.empty()) {
        text += SwapSeparators(rest);
        if (isFolder) text += ':';
    }
    return UTF8ToMacRoman(text, classic) == noErr ? noErr : bdNamErr;
}

OSErr GetDefaultFolder(FSRef* folder) {
    std::string path = TheState().defaultFolder;
    if (path.empty()) {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return ErrnoToOSErr(errno);
        path = cwd;
    }
    return FileRefMakeFromPosixPath(path.c_str(), folder);
}

void SetDefaultFolder(const char* posixPath) {
    TheState().defaultFolder = posixPath ? Normalize(posixPath) : std::string();
}

void SetUserHomeRoot(const char* posixPath) {
    State& s = TheState();
    s.homeSet = posixPath != nullptr;
    s.homeRoot = posixPath ? Normalize(posixPath) : std::string();
}

std::string UserHomeRoot() {
    State& s = TheState();
    if (s.homeSet) return s.homeRoot;
    const char* home = getenv("HOME");
    return home && *home ? Normalize(home) : std::string("/");
}

OSErr FindUserFolder(OSType kind, bool create, FSRef* folder) {
    std::vector<std::string> chain;
    if (kind == kLibraryFolderType) chain = {"Library"};
    else if (kind == kPreferencesFolderType) chain = {"Library", "Preferences"};
    else return fnfErr;
    std::string path = UserHomeRoot();
    for (auto& c : chain) {
        path = Join(path, c);
        if (create && mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return ErrnoToOSErr(errno);
    }
    bool isFolder = false;
    FSRef r;
    OSErr err = FileRefMakeFromPosixPath(path.c_str(), &r, &isFolder);
    if (err != noErr) return err;
    if (!isFolder) return dirNFErr;
    *folder = r;
    return noErr;
}

void FinderInfoUseSidecarOnly(bool on) { TheState().sidecarOnly = on; }
