/*
 * Tells path styles apart by their separators and resolves classic colon-separated paths into
 * POSIX ones. The WRAP_ functions pass through ConvertForWrapper, which hands anything not
 * recognised as a full POSIX path to MacToUnixPath. That calls __msl_path2splitfsr to walk the
 * folders and split off the last name, then looks the name up. The last name is kept apart because
 * it may not exist yet, as when a file is about to be created.
 */
#include "foundation/UPath.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/os/TextEncoding.h"

namespace {

constexpr size_t kMaxComponent = 255;
constexpr size_t kMaxFallbackName = 254;
constexpr unsigned long kWrapBufferSize = 1024;

OSErr GoUp(FSRef* folder)
{
    FSRef parent;
    OSErr err = FileRefGetCatalogInfo(*folder, nullptr, nullptr, &parent);
    if (err != noErr)
        return err;
    if (FileRefIsUnset(parent))
        return dirNFErr;  // above a volume root
    *folder = parent;
    return noErr;
}

// Looks a folder up in `parent` by name and follows it when it is an alias.
OSErr EnterFolder(FSRef* parent, const HFSUniStr255& name)
{
    // Work is done on a copy, so parent still names the old folder after a failure.
    FSRef child;
    OSErr err = FileRefLookupChild(*parent, name, &child);
    if (err != noErr)
        return err;
    bool isFolder = false;
    err = FileRefResolveAlias(&child, &isFolder, nullptr);
    if (err != noErr)
        return err;
    if (!isFolder)
        return dirNFErr;
    *parent = child;
    return noErr;
}

bool ConvertForWrapper(const char* classicPath, char* buffer)
{
    memset(buffer, 0, kWrapBufferSize);
    if (!classicPath) {
        errno = ENOENT;
        return false;
    }
    // A POSIX path is copied unchanged, up to 1022 characters; splitting it at colons would
    // misread it.
    if (GetFullPathPltfCode(classicPath) == kPathStylePosix) {
        size_t n = strlen(classicPath);
        if (n + 1 > kWrapBufferSize - 1) {
            errno = ENAMETOOLONG;
            return false;
        }
        memcpy(buffer, classicPath, n);
        return true;
    }
    OSErr err = MacToUnixPath(classicPath, buffer, kWrapBufferSize - 1);
    if (err != noErr) {
        memset(buffer, 0, kWrapBufferSize);
        // A path too long or a name that cannot be converted gives ENAMETOOLONG, any other failure
        // ENOENT, so callers can read errno as after the plain C call.
        errno = (err == bdNamErr || err == errFSPathTooLong) ? ENAMETOOLONG : ENOENT;
        return false;
    }
    return true;
}

}  // namespace

int GetFullPathPltfCode(const char* path)
{
    if (!path)
        return kPathStyleNone;
    if (path[0] == '\\' && path[1] == '\\' && strchr(path + 2, '\\'))
        return kPathStyleWindows;
    // Tested before the colon rule, which would take "C:\a" as classic. A classic volume named by
    // one capital letter is therefore seen as Windows.
    if (path[0] >= 'A' && path[0] <= 'Z' && path[1] == ':')
        return kPathStyleWindows;
    // A second slash is required: "/tmp/a" is POSIX, "/tmp" alone is not.
    if (path[0] == '/' && strchr(path + 1, '/'))
        return kPathStylePosix;
    // A colon in first place does not count, since it marks a relative path: "Disk:a" is full,
    // ":a" is not.
    if (path[0] && strchr(path + 1, ':'))
        return kPathStyleClassic;
    return kPathStyleNone;
}

int GetPathPltfCode(const char* path)
{
    int code = GetFullPathPltfCode(path);
    if (code != kPathStyleNone || !path)
        return code;
    if (strchr(path, '\\'))
        return kPathStyleWindows;
    if (strchr(path, '/'))
        return kPathStylePosix;
    // Just a lone leading colon, as in ":a", is left for this test; a colon further on was already
    // taken as a full path.
    if (strchr(path, ':'))
        return kPathStyleClassic;
    return kPathStyleNone;
}

void __msl_text2unicode(short length, const char* text, HFSUniStr255* out)
{
    size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    if (n > kMaxComponent)
        n = kMaxComponent;
    size_t units = 0;
    if (TextToUnicode(text, n, out->unicode, kMaxComponent, &units) != noErr) {
        // When conversion fails each byte becomes one unit; the unsigned cast keeps 0xE9 from
        // turning into 0xFFE9.
        for (size_t i = 0; i < n; ++i)
            out->unicode[i] = static_cast<unsigned char>(text[i]);
        units = n;
    }
    out->length = static_cast<uint16_t>(units);
}

OSErr __msl_path2splitfsr(const char* classicPath, FSRef* parent, HFSUniStr255* name)
{
    if (!classicPath || !*classicPath || !parent || !name)
        return paramErr;
    const char* p = classicPath;
    const char* firstColon = strchr(p, ':');
    FSRef folder;
    OSErr err;
    // A length still 0 at the end tells the caller that the path names parent itself, as "Disk:"
    // does.
    name->length = 0;
    if (!firstColon) {
        size_t n = strlen(p);
        if (n > kMaxComponent)
            return fnfErr;
        if ((err = GetDefaultFolder(&folder)) != noErr)
            return err;
        __msl_text2unicode(static_cast<short>(n), p, name);
        *parent = folder;
        return noErr;
    }
    if (firstColon == p) {
        if ((err = GetDefaultFolder(&folder)) != noErr)
            return err;
        ++p;
        // One leading colon means the default folder, and each further one goes up a level: "::a"
        // is a in the folder above.
        while (*p == ':') {
            if ((err = GoUp(&folder)) != noErr)
                return err;
            ++p;
        }
    } else {
        std::string volume(p, firstColon);
        if ((err = VolumeFindRoot(volume.c_str(), &folder)) != noErr)
            return err;
        p = firstColon + 1;
    }
    while (*p) {
        const char* end = strchr(p, ':');
        size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
        if (n > kMaxComponent)
            return fnfErr;
        // A trailing colon is ignored after a name, so "Disk:a:" and "Disk:a" split alike.
        if (!end || end[1] == 0) {
            if (n == 0) {
                // "folder::" at the end: the folder above.
                if ((err = GoUp(&folder)) != noErr)
                    return err;
            } else {
                __msl_text2unicode(static_cast<short>(n), p, name);
            }
            break;
        }
        // An empty component goes up: "Disk:a::b" enters a, returns to the root and leaves b as
        // the name.
        if (n == 0) {
            err = GoUp(&folder);
        } else {
            HFSUniStr255 component;
            __msl_text2unicode(static_cast<short>(n), p, &component);
            err = EnterFolder(&folder, component);
        }
        if (err != noErr)
            return err;
        p = end + 1;
    }
    *parent = folder;
    return noErr;
}

OSErr MacToUnixPath(const char* classicPath, char* out, unsigned long size)
{
    if (!out || size == 0)
        return paramErr;
    FSRef parent;
    HFSUniStr255 name;
    OSErr err = __msl_path2splitfsr(classicPath, &parent, &name);
    if (err != noErr)
        return err;
    // Stays the parent when name is empty.
    FSRef item = parent;
    if (name.length > 0) {
        err = FileRefLookupChild(parent, name, &item);
        if (err == noErr)
            err = FileRefResolveAlias(&item, nullptr, nullptr);
    }
    if (err == noErr)
        return FileRefGetPosixPath(item, out, size);
    // Other errors end here; only a missing item goes on to have its path built.
    if (err != fnfErr)
        return err;

    // The last component is missing: its would-be path in the parent.
    char folder[kFileRefPathMax];
    if ((err = FileRefGetPosixPath(parent, folder, sizeof folder)) != noErr)
        return err;
    char leaf[kMaxFallbackName + 1];
    size_t leafLen = 0;
    if (UnicodeToUTF8(name.unicode, name.length, leaf, sizeof leaf, &leafLen) != noErr)
        return bdNamErr;
    for (size_t i = 0; i < leafLen; ++i) {
        // A classic name may hold a slash, which POSIX paths show as a colon: "a/b" becomes "a:b".
        if (leaf[i] == '/')
            leaf[i] = ':';
    }
    std::string path = folder;
    if (path != "/")
        path += '/';
    path.append(leaf, leafLen);
    // size includes the NUL, so a path of exactly size characters is refused.
    if (path.size() + 1 > size)
        return bdNamErr;
    memcpy(out, path.c_str(), path.size() + 1);
    return noErr;
}

FILE* WRAP_fopen(const char* classicPath, const char* mode)
{
    char buffer[kWrapBufferSize];
    // After a failed conversion fopen is not called, and errno is already set.
    return ConvertForWrapper(classicPath, buffer) ? fopen(buffer, mode) : nullptr;
}

int WRAP_access(const char* classicPath, int mode)
{
    char buffer[kWrapBufferSize];
    return ConvertForWrapper(classicPath, buffer) ? access(buffer, mode) : -1;
}

int WRAP_stat(const char* classicPath, struct stat* st)
{
    char buffer[kWrapBufferSize];
    return ConvertForWrapper(classicPath, buffer) ? stat(buffer, st) : -1;
}
