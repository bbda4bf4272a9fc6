#pragma once
// References to files and folders, with their full paths, a few file
// operations and their stream form (a 32-bit N, then N bytes: the POSIX path
// and its NUL; N is 0 for an unset reference).
//
// A path read for an item that is not there (a volume not mounted, a folder
// moved away) gives an unset reference that keeps the path: every call that
// needs the item fails on it as on any unset reference, but it is written
// back as it was read, and a later read resolves it once the item is back.

#include <cstdint>
#include <string>

#include "foundation/UPath.h"
#include "platform/os/Files.h"

class UStream;
class UString;

// Filled by UFileSpec::GetInfo.
struct UFileInfo {
    bool isDirectory;
    int32_t modificationTime;  // seconds since 1 January 1970
    uint64_t size;             // physical size of the data fork
    uint32_t entries;          // a folder's valence
};

// Folder types of SetPath besides those of the folder lookup.
enum : uint32_t {
    kHomeFolderType = 0x686F6D65,     // 'home': the parent of the Library folder
    kUnknownFolderType = 0x3F3F3F3F,  // '????'
};

class UFileSpec {
public:
    UFileSpec();
    UFileSpec(const UFileSpec& other) = default;
    UFileSpec& operator=(const UFileSpec& other) = default;
    UFileSpec& operator=(const FSRef& ref);

    FSRef GetFileSpec() const { return fRef; }
    FSRef* GetFileSpecPtr() { return &fRef; }
    const FSRef* GetFileSpecPtr() const { return &fRef; }

    // Style 2: the POSIX path (UTF-8); style 0: the classic path in the system
    // encoding (-50 when it cannot be made or does not fit); any other style
    // writes nothing and returns 0.
    OSErr GetFullPath(char* buf, int max, int style) const;
    // The same through a 512-byte buffer; the string is set only when a path
    // was made.
    OSErr GetFullPath(UString& path, int style) const;
    OSErr GetFullPath(std::string& path, int style) const;
    // From a POSIX path; non-zero, with the reference unchanged, when there is
    // no such item. Setting a reference drops a kept path.
    OSErr SetFullPath(const char* posixPath, int style = kIgnoredStyle);
    OSErr SetFullPath(const UString& posixPath, int style = kIgnoredStyle);
    // The classic name (at most 63 bytes); -1 when the catalog fails.
    OSErr GetFileName(UString& name) const;

    // From a POSIX path of at most len bytes; a null path or len below 1
    // unsets the reference, and so does a path that names nothing, which is
    // kept when a reference could hold it. Always 0.
    int Read(const unsigned char* path, int len);
    // The POSIX path and its NUL in a new block (malloc; the caller frees it):
    // the item's path, the path the reference was made with when the item has
    // gone since, or a kept path. Returns the block's size, or 0 and no block
    // when there is no path.
    int Write(unsigned char** out) const;
    // The stream form. Reading takes 1 <= N <= 256000 and leaves the reference
    // unchanged otherwise, or when the stream ends early; 0 or -7.
    int ReadWrite(UStream* stream);

    OSErr GetInfo(UFileInfo& info) const;
    // The C library's access on the POSIX path.
    int Access(int mode) const;
    int Copy(const UFileSpec& to, int flags);  // not supported: -1
    OSErr Unlink();

    // The file system's identity of the two items; a reference that keeps a
    // path equals only one that keeps the same path.
    bool operator==(const UFileSpec& other) const;
    bool operator!=(const UFileSpec& other) const { return !(*this == other); }

    // Sets a file's Finder type and creator; a folder is left as it is (0).
    OSErr SetFileTypeAndCreator(uint32_t type, uint32_t creator);
    // A relative POSIX name inside a user folder (created when missing), or
    // inside the home folder for kHomeFolderType. Style -1 is detected; a
    // name that is not POSIX style, or kUnknownFolderType, gives -1.
    int SetPath(long folderType, const char* name, int style);

    static UFileSpec SDefaultFolder;

private:
    static constexpr int kIgnoredStyle = 0;
    // The kept path, or null.
    const char* KeptPath() const;

    FSRef fRef;
    std::string fKeptPath;  // only while fRef is unset
};

// The POSIX path in one shared buffer, overwritten by the next call.
const char* PrintUFileSpec(const UFileSpec& spec);

// The server's address: a reference to the server's program file.
class UServerAddress {
public:
    UServerAddress() = default;
    UServerAddress(const UServerAddress& other) = default;
    UServerAddress& operator=(const UServerAddress& other) = default;

    OSErr GetDescriptor(char* buf, int max, int style) const { return fSpec.GetFullPath(buf, max, style); }
    void SetFileSpec(const UFileSpec* spec);  // null is ignored
    UFileSpec* GetFileSpec() { return &fSpec; }
    const UFileSpec* GetFileSpec() const { return &fSpec; }
    bool operator!=(const UServerAddress& other) const { return fSpec != other.fSpec; }

    int ReadWrite(UStream* stream) { return fSpec.ReadWrite(stream); }
    int Read(const unsigned char* path, int len) { return fSpec.Read(path, len); }
    int Write(unsigned char** out) const { return fSpec.Write(out); }
    int Resolve() { return 0; }

private:
    UFileSpec fSpec;
};
