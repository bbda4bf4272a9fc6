/*
 * Moves file references between three forms: the FSRef that names an item, path text, and a
 * counted block in a stream. ReadWrite frames what Write produces and hands what it receives to
 * Read. Read resolves the path into fRef or, when that fails, stores the text in fKeptPath, which
 * Write and operator== reach through KeptPath. The file operations work on fRef alone, and SetPath
 * builds an absolute path that ends in SetFullPath.
 */
#include "foundation/UFileSpec.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/UPath.h"
#include "foundation/UStream.h"
#include "foundation/UString.h"

UFileSpec UFileSpec::SDefaultFolder;

namespace {

constexpr int kPathBufferSize = 512;
constexpr int kAccessBufferSize = 511;
constexpr int kSetPathMax = 511;
constexpr int32_t kMaxStoredBlock = 256000;
constexpr int kStreamError = -7;

char gPrintBuffer[kPathBufferSize];

}  // namespace

UFileSpec::UFileSpec()
{
    memset(&fRef, 0, sizeof fRef);
}

UFileSpec& UFileSpec::operator=(const FSRef& ref)
{
    fRef = ref;
    // Assigning an unset FSRef would otherwise bring an old kept path back through KeptPath.
    fKeptPath.clear();
    return *this;
}

const char* UFileSpec::KeptPath() const
{
    // The reference is tested too because GetFileSpecPtr lets a caller fill fRef directly; text
    // left in fKeptPath then no longer counts.
    return FileRefIsUnset(fRef) && !fKeptPath.empty() ? fKeptPath.c_str() : nullptr;
}

OSErr UFileSpec::GetFullPath(char* buf, int max, int style) const
{
    if (style == kPathStylePosix) {
        if (!buf || max <= 0)
            return paramErr;
        return FileRefGetPosixPath(fRef, buf, static_cast<size_t>(max));
    }
    if (style == kPathStyleClassic) {
        std::string classic;
        // The added 1 is the NUL: 511 characters fit a 512-byte buffer, 512 do not.
        if (!buf || max <= 0 || FileRefGetClassicPath(fRef, classic) != noErr ||
            classic.size() + 1 > static_cast<size_t>(max))
            return paramErr;
        memcpy(buf, classic.c_str(), classic.size() + 1);
        return noErr;
    }
    return noErr;
}

OSErr UFileSpec::GetFullPath(UString& path, int style) const
{
    std::string s;
    OSErr err = GetFullPath(s, style);
    // An unsupported style also gives noErr, with s still empty, so the style is checked again to
    // keep from clearing the caller's string.
    if (err == noErr && (style == kPathStylePosix || style == kPathStyleClassic))
        path = s.c_str();
    return err;
}

OSErr UFileSpec::GetFullPath(std::string& path, int style) const
{
    if (style != kPathStylePosix && style != kPathStyleClassic)
        return noErr;
    char buf[kPathBufferSize];
    OSErr err = GetFullPath(buf, sizeof buf, style);
    if (err == noErr)
        path = buf;
    return err;
}

OSErr UFileSpec::SetFullPath(const char* posixPath, int)
{
    OSErr err = FileRefMakeFromPosixPath(posixPath, &fRef);
    if (err == noErr)
        fKeptPath.clear();
    return err;
}

OSErr UFileSpec::SetFullPath(const UString& posixPath, int style)
{
    return SetFullPath(posixPath.GetBuffer(), style);
}

OSErr UFileSpec::GetFileName(UString& name) const
{
    unsigned char pname[64];
    if (FileRefGetCatalogInfo(fRef, nullptr, pname) != noErr)
        return -1;
    name.SetPString(pname);
    return noErr;
}

int UFileSpec::Read(const unsigned char* path, int len)
{
    memset(&fRef, 0, sizeof fRef);
    fKeptPath.clear();
    if (!path || len < 1)
        return 0;
    const char* text = reinterpret_cast<const char*>(path);
    // Stops at the first NUL or after len bytes, so the text need not be terminated. The stored
    // form counts its NUL: "/a/b" arrives with len 5 and gives 4 characters.
    std::string p(text, strnlen(text, static_cast<size_t>(len)));
    if (FileRefMakeFromPosixPath(p.c_str(), &fRef) != noErr && p.size() < kFileRefPathMax)
        fKeptPath = p;
    return 0;
}

int UFileSpec::Write(unsigned char** out) const
{
    if (!out)
        return 0;
    *out = nullptr;
    char path[kFileRefPathMax];
    const char* text = path;
    // An item gone since is written with the path it was found at.
    if (FileRefGetPosixPath(fRef, path, sizeof path) != noErr && FileRefGetMadePath(fRef, path, sizeof path) != noErr) {
        // With no path of any kind the result is 0 and *out stays null, which ReadWrite stores as
        // a count of 0 with no bytes after it.
        text = KeptPath();
        if (!text)
            return 0;
    }
    size_t size = strlen(text) + 1;
    auto* block = static_cast<unsigned char*>(malloc(size));
    if (!block)
        return 0;
    memcpy(block, text, size);
    *out = block;
    return static_cast<int>(size);
}

int UFileSpec::ReadWrite(UStream* stream)
{
    if (!stream)
        return kStreamError;
    // Declared outside the try so that the handler can free it when the stream throws; freeing
    // null does nothing.
    unsigned char* block = nullptr;
    try {
        if (stream->IsWriting()) {
            int32_t n = Write(&block);
            stream->XferLong(n);
            if (n > 0)
                stream->XferByte(block, n);
            free(block);
            return 0;
        }
        int32_t n = 0;
        if (stream->XferLong(n) != 0 || n < 1 || n > kMaxStoredBlock)
            return kStreamError;
        block = static_cast<unsigned char*>(calloc(static_cast<size_t>(n) + 1, 1));
        if (!block)
            return kStreamError;
        // The count goes in as a copy, to be compared with n afterwards. Read runs only once all n
        // bytes are there, so a failed transfer never touches the reference.
        int32_t got = n;
        if (stream->XferByte(block, got) != 0 || got != n) {
            free(block);
            return kStreamError;
        }
        Read(block, n);
        free(block);
        return 0;
    } catch (...) {
        free(block);
        return kStreamError;
    }
}

OSErr UFileSpec::GetInfo(UFileInfo& info) const
{
    CatalogInfo ci;
    OSErr err = FileRefGetCatalogInfo(fRef, &ci);
    if (err != noErr)
        return err;
    info.isDirectory = ci.isFolder;
    uint32_t low = static_cast<uint32_t>(ci.contentModDate);
    // Unsigned subtraction wraps for dates before 1970: one second earlier gives 0xFFFFFFFF, which
    // becomes -1.
    info.modificationTime = static_cast<int32_t>(low - static_cast<uint32_t>(kSecondsFrom1904To1970));
    info.size = ci.dataPhysicalSize;
    info.entries = ci.valence;
    return noErr;
}

int UFileSpec::Access(int mode) const
{
    char path[kAccessBufferSize];
    OSErr err = GetFullPath(path, sizeof path, kPathStylePosix);
    // The result is either an OSErr from making the path or the 0 or -1 of access, so errno
    // explains only the latter.
    return err != noErr ? err : access(path, mode);
}

int UFileSpec::Copy(const UFileSpec&, int)
{
    return -1;
}

OSErr UFileSpec::Unlink()
{
    return FileRefDelete(fRef);
}

bool UFileSpec::operator==(const UFileSpec& other) const
{
    const char* kept = KeptPath();
    const char* otherKept = other.KeptPath();
    // A kept path on either side settles the answer here, because the unset references behind two
    // different kept paths could not tell them apart.
    if (kept || otherKept)
        return kept && otherKept && strcmp(kept, otherKept) == 0;
    return FileRefCompare(fRef, other.fRef) == noErr;
}

OSErr UFileSpec::SetFileTypeAndCreator(uint32_t type, uint32_t creator)
{
    CatalogInfo ci;
    OSErr err = FileRefGetCatalogInfo(fRef, &ci);
    // For a folder err is noErr here, so the early return reports success.
    if (err != noErr || ci.isFolder)
        return err;
    return FileRefSetFinderInfo(fRef, type, creator);
}

int UFileSpec::SetPath(long folderType, const char* name, int style)
{
    if (!name || static_cast<uint32_t>(folderType) == kUnknownFolderType)
        return -1;
    // Detection goes by separators: "Prefs/a.txt" is taken as POSIX, but a bare "a.txt" has no
    // style and needs kPathStylePosix from the caller.
    if (style == kPathStyleNone)
        style = GetPathPltfCode(name);
    if (style != kPathStylePosix)
        return -1;
    bool home = static_cast<uint32_t>(folderType) == kHomeFolderType;
    FSRef folder;
    OSErr err = FindUserFolder(home ? kLibraryFolderType : static_cast<OSType>(folderType), true, &folder);
    if (err != noErr)
        return err;
    if (home) {
        FSRef parent;
        if ((err = FileRefGetCatalogInfo(folder, nullptr, nullptr, &parent)) != noErr)
            return err;
        if (FileRefIsUnset(parent))
            return fnfErr;
        folder = parent;
    }
    char path[kSetPathMax];
    if ((err = FileRefGetPosixPath(folder, path, sizeof path)) != noErr)
        return err;
    std::string joined = path;
    // The root path already ends in a slash; another would give "//name".
    if (joined != "/")
        joined += '/';
    joined += name;
    if (joined.size() + 1 > static_cast<size_t>(kSetPathMax))
        return -1;
    // The lookup needs an existing item, so a name not yet created gives an error here even though
    // its folder was found.
    return SetFullPath(joined.c_str());
}

const char* PrintUFileSpec(const UFileSpec& spec)
{
    // A failure empties the buffer, so callers get "" instead of the previous call's path.
    if (spec.GetFullPath(gPrintBuffer, sizeof gPrintBuffer, kPathStylePosix) != noErr)
        gPrintBuffer[0] = 0;
    return gPrintBuffer;
}

void UServerAddress::SetFileSpec(const UFileSpec* spec)
{
    if (spec)
        fSpec = *spec;
}
