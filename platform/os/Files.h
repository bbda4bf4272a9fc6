#pragma once
// File-system references and the catalog, folder, alias and volume services
// built on them.
//
// A reference names an existing item by its absolute POSIX path and keeps the
// item's device and node, which give it its identity. It stays usable while
// something exists at that path. All zero bytes means "unset".
//
// Classic paths are in the system encoding (Mac Roman): a volume name, then
// the names of the folders and the item, separated by ':'. A ':' inside a
// POSIX name is a '/' in its classic name and back. A folder's classic path
// ends in ':'. Volumes map a classic volume name to a POSIX folder; the
// start-up volume is "/".

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include <sys/types.h>

#include "platform/os/OSTypes.h"

enum : OSErr {
    fBsyErr = -47,             // a folder that is not empty
    dupFNErr = -48,            // the item exists already
    permErr = -54,             // no permission
    errFSNoMoreItems = -1417,  // enumeration past its last entry
    errFSLinkLoop = -1430,     // an alias chain that does not end
    errFSPathTooLong = -2110,  // the path does not fit the buffer
};

constexpr size_t kFileRefPathMax = 1024;  // bytes of a referenced path, NUL included

struct FSRef {
    char path[kFileRefPathMax];
    uint64_t device;
    uint64_t node;
};
static_assert(std::is_trivially_copyable_v<FSRef>);

// A name in the catalog's Unicode form; ':' is the separator it cannot hold.
struct HFSUniStr255 {
    uint16_t length;
    char16_t unicode[255];
};

bool FileRefIsUnset(const FSRef& ref);

// A reference from a POSIX path (relative paths start at the working folder).
// With followLeaf a symbolic link in last place names its target. On failure
// the reference is left as it was.
OSErr FileRefMakeFromPosixPath(const char* path, FSRef* ref, bool* isFolder = nullptr, bool followLeaf = true);
// The item's POSIX path into buf (size max, NUL included).
OSErr FileRefGetPosixPath(const FSRef& ref, char* buf, size_t max);
// The POSIX path the reference was made with, whether or not the item is
// still there.
OSErr FileRefGetMadePath(const FSRef& ref, char* buf, size_t max);
// The item's classic path in the system encoding.
OSErr FileRefGetClassicPath(const FSRef& ref, std::string& classic);
// noErr when both name the same item (two unset references count as the same).
OSErr FileRefCompare(const FSRef& a, const FSRef& b);
// Deletes a file, an alias, or an empty folder.
OSErr FileRefDelete(const FSRef& ref);

// A POSIX path opened for reading only when it names a regular file: a
// pipe, a device or a folder in its place is never opened (a descriptor of
// -1 or a null file, errno EINVAL), so that no driver runs and no writer
// waiting on a pipe is let go. The descriptor keeps O_NONBLOCK, which changes
// nothing for a regular file; the file does not.
int OpenRegularDescriptor(const char* posixPath);
FILE* OpenRegularFile(const char* posixPath);

// Moves the file at `from` to `to` in the same folder, never replacing what
// stands at `to`: a hard link where the volume has them, else a rename that
// refuses to replace, else a copy of the bytes (and permissions): `to` is
// made only where no other is, and the copy, written and synced beside it,
// then takes its place, so that no part of a copy ever shows at `to`; a copy
// cut short is removed again. noErr with `from` gone; dupFNErr when `to` is
// taken; another error with `from` kept and nothing new at `to`.
OSErr FileMoveNoReplace(const char* from, const char* to);

// The calls FileMoveNoReplace makes, for tests to answer in a volume's
// place: the hook is asked before each with the name the call places, and
// gives 0 to let the call run or the errno it fails with. Null (the default)
// lets every call run.
enum class FilePlacingCall { kLink, kRenameNoReplace, kCreateExclusive };
using FilePlacingHook = int (*)(FilePlacingCall call, const char* to);
void SetFilePlacingHook(FilePlacingHook hook);

// Gives a file that the caller has just made, and so owns, the permissions
// `mode` where its volume keeps them. A volume that keeps none has none to
// keep: FAT through FUSE answers ENOSYS, the kernel's FAT driver EPERM for a
// mode its masks do not give (on a file of ours EPERM cannot mean another
// owner); 0 then as well, else the errno.
int SetNewFileMode(int fd, mode_t mode);

// fchmod as a volume answers it, for tests: the hook gives 0 to let the call
// run or the errno it fails with. Null (the default) lets every call run.
using FileModeHook = int (*)(int fd, mode_t mode);
void SetFileModeHook(FileModeHook hook);

// Catalog information of one item.
struct CatalogInfo {
    bool isFolder;
    bool isAlias;  // a symbolic link
    uint32_t nodeID;
    uint32_t parentID;
    uint64_t contentModDate;  // seconds since 1 January 1904
    uint64_t dataLogicalSize;
    uint64_t dataPhysicalSize;  // allocated bytes
    uint32_t valence;           // entries of a folder
    OSType fileType;
    OSType fileCreator;
};

constexpr uint64_t kSecondsFrom1904To1970 = 2082844800u;

// Any of info, name (a length-prefixed Str63 in the system encoding) and
// parent may be null. A volume root has an unset parent.
OSErr FileRefGetCatalogInfo(const FSRef& ref, CatalogInfo* info, unsigned char* name = nullptr,
                            FSRef* parent = nullptr);
// The item's name in Unicode form.
OSErr FileRefGetUnicodeName(const FSRef& ref, HFSUniStr255* name);
// Sets the Finder type and creator; they stay with the item through renames
// (in the store beside the files, only where the file system keeps birth
// times) and are seen by every process.
OSErr FileRefSetFinderInfo(const FSRef& ref, OSType type, OSType creator);

// The item of a folder by its Unicode name.
OSErr FileRefLookupChild(const FSRef& parent, const HFSUniStr255& name, FSRef* child);
// Resolves an alias (chains followed) in place; an item that is no alias is
// left as it is. isFolder and wasAliased may be null.
OSErr FileRefResolveAlias(FSRef* ref, bool* isFolder, bool* wasAliased);

// A snapshot of a folder's entries, sorted by name, taken by index from 1.
class FolderIterator {
public:
    OSErr Open(const FSRef& folder);
    uint32_t Count() const { return static_cast<uint32_t>(fNames.size()); }
    // errFSNoMoreItems past the last entry. Any output may be null.
    OSErr GetEntry(uint32_t index, FSRef* ref, bool* isFolder, HFSUniStr255* name) const;

private:
    std::string fFolder;
    std::vector<std::string> fNames;
};

// Volumes. Names are in the system encoding.
const char* StartupVolumeName();
// Maps a volume name to an existing folder, replacing a volume of that name.
OSErr VolumeMount(const char* name, const char* posixRoot);
OSErr VolumeUnmount(const char* name);
// Leaves only the start-up volume.
void VolumeResetTable();
// The root folder of a mounted volume; nsvErr when there is none of that name.
OSErr VolumeFindRoot(const char* name, FSRef* root);

// Classic path <-> POSIX path, by text alone: the items need not exist.
// A relative classic path (leading ':' or no ':') starts at the default
// folder, and "::" goes up one folder. A POSIX path is made absolute first.
OSErr ClassicPathToPosixPath(const char* classic, std::string& posix);
OSErr PosixPathToClassicPath(const char* posix, bool isFolder, std::string& classic);
// The name under which a POSIX folder holds the UTF-8 `name`: the name itself
// when it is there, else an entry that is the same text in another Unicode
// form (an accent composed or decomposed), else `name`.
std::string NameInFolder(const std::string& folder, const std::string& name);

// The default folder of relative classic paths: the working folder until set.
OSErr GetDefaultFolder(FSRef* folder);
void SetDefaultFolder(const char* posixPath);  // null: back to the working folder

// User folders under the home root ($HOME until set).
enum : OSType {
    kPreferencesFolderType = 0x70726566,  // 'pref'
    kLibraryFolderType = 0x646C6962,      // 'dlib'
};
void SetUserHomeRoot(const char* posixPath);  // null: back to $HOME
std::string UserHomeRoot();
OSErr FindUserFolder(OSType kind, bool create, FSRef* folder);

// Where Finder information lives when the file system refuses extended
// attributes: a hidden file per folder, keyed by node and birth time (where
// the file system keeps one, so that a rename keeps it) or else node and
// name. Tests can force it, and can do without birth times.
extern const char* const kFinderInfoSidecarName;
void FinderInfoUseSidecarOnly(bool on);
void FinderInfoUseBirthTimes(bool on);
