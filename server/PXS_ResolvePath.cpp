/*
 * Turns a path written with ':' (style 0), '\' (style 1) or '/' (style 2) into the POSIX path of
 * an existing item, rewriting the caller's buffer. A relative path is joined to the folder of the
 * server address. An absolute one is tried as it stands for styles 0 and 2, then mapped through
 * the prefix pairs of SConvPathList. The work is done in separate strings, and CopyBack puts the
 * result in place.
 */
#include "server/PXS_ResolvePath.h"

#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "foundation/UPath.h"
#include "platform/os/Files.h"
#include "platform/os/TextEncoding.h"

namespace {

constexpr size_t kPathMax = 511;  // longest path a 513-byte buffer takes back

bool CopyBack(char* path, const std::string& text)
{
    // A text that is too long is refused rather than cut, since a cut path could name another
    // item.
    if (text.size() > kPathMax)
        return false;
    std::memcpy(path, text.c_str(), text.size() + 1);
    return true;
}

char Separator(int style)
{
    return style == 0 ? ':' : style == 1 ? '\\' : '/';
}

// The POSIX path of a classic path, aliases followed; false when there is
// none or it is too long.
bool ClassicToPosix(const char* classic, std::string& posix)
{
    char buf[kPathMax + 1];
    if (MacToUnixPath(classic, buf, sizeof buf) != noErr)
        return false;
    posix = buf;
    return true;
}

int ResolveRelative(char* path, int style, const char* serverAddress)
{
    if (!serverAddress) {
        if (style == 0) {
            std::string posix;
            if (!ClassicToPosix(path, posix) || !CopyBack(path, posix))
                return -1;
        }
        // With no server address, a path still relative is looked up from the working directory of
        // the process.
        return ::access(path, F_OK) == 0 ? 0 : -1;
    }
    std::string rel = path;
    if (style != 2) {
        for (char& c : rel)
            if (c == Separator(style))
                c = '/';
        std::string utf8;
        if (MacRomanToUTF8(rel, utf8) != noErr)
            return -1;
        rel = utf8;
    }
    std::string joined = serverAddress;
    size_t slash = joined.rfind('/');
    joined.resize(slash == std::string::npos ? 0 : slash);
    // A leading separator has already become '/', so none is added twice. With server address
    // "/srv/hot/addr", both ":img:a.tif" in style 0 and "img\a.tif" in style 1 give
    // "/srv/hot/img/a.tif".
    if (rel.empty() || rel[0] != '/')
        joined += '/';
    joined += rel;
    char buf[kFileRefPathMax];
    if (joined.size() >= sizeof buf)
        return -1;
    std::memcpy(buf, joined.c_str(), joined.size() + 1);
    // The existence test takes the classic form, so buf is converted there and back; path is
    // written once both steps succeed.
    if (Posix2HfsPah(buf, sizeof buf, true) != 0 || WRAP_access(buf, F_OK) != 0)
        return -1;
    if (Hfs2PosixPah(buf, sizeof buf, true) != 0 || !CopyBack(path, buf))
        return -1;
    return 0;
}

}  // namespace

int Posix2HfsPah(char* path, unsigned long size, bool isFolder)
{
    std::string classic;
    if (!path || PosixPathToClassicPath(path, isFolder, classic) != noErr || classic.size() + 1 > size)
        return -1;
    std::memcpy(path, classic.c_str(), classic.size() + 1);
    return 0;
}

int Hfs2PosixPah(char* path, unsigned long size, bool)
{
    std::string posix;
    if (!path || ClassicPathToPosixPath(path, posix) != noErr || posix.size() + 1 > size)
        return -1;
    std::memcpy(path, posix.c_str(), posix.size() + 1);
    return 0;
}

int MacRoman2Utf8Path(char* path, unsigned long size)
{
    std::string utf8;
    // The size is checked after conversion because one MacRoman byte can become several in UTF-8.
    if (!path || MacRomanToUTF8(path, utf8) != noErr || utf8.size() + 1 > size)
        return -1;
    std::memcpy(path, utf8.c_str(), utf8.size() + 1);
    return 0;
}

int PXS_ResolvePath(char* path, int style, const char* serverAddress)
{
    // strnlen looks at no more than 513 bytes, so a longer or unterminated path is refused without
    // reading on.
    if (!path || style < 0 || style > 2 || strnlen(path, 513) > 512)
        return -1;
    if (PXS_IsRelPath(path, style))
        return ResolveRelative(path, style, serverAddress);

    if (style == 2 && ::access(path, F_OK) == 0)
        return 0;
    if (style == 0 && WRAP_access(path, F_OK) == 0) {
        std::string posix;
        return ClassicToPosix(path, posix) && CopyBack(path, posix) ? 0 : -1;
    }
    const char sep = Separator(style);
    for (const auto& entry : SConvPathList) {
        const std::string* prefix;
        const std::string* local;
        // Either side of a pair may be the one in the path's style; the second is tried first, and
        // the other side becomes the local prefix.
        if (GetFullPathPltfCode(entry.second.c_str()) == style) {
            prefix = &entry.second;
            local = &entry.first;
        } else if (GetFullPathPltfCode(entry.first.c_str()) == style) {
            prefix = &entry.first;
            local = &entry.second;
        } else {
            continue;
        }
        if (strncasecmp(path, prefix->c_str(), prefix->size()) != 0)
            continue;
        if (local->size() > kPathMax)
            return -1;
        std::string rest = path + prefix->size();
        for (char& c : rest)
            if (c == sep)
                c = ':';
        std::string candidate = *local;
        // With the pair "Disk:Jobs" and "X:\jobs", the path "X:\jobs\a\b.tif" leaves ":a:b.tif",
        // and the result is "Disk:Jobs:a:b.tif".
        if (candidate.empty() || candidate.back() != ':')
            candidate += ':';
        // "::" would name the parent folder: one separator is enough.
        if (!rest.empty() && rest[0] == ':')
            rest.erase(0, 1);
        candidate += rest;
        if (candidate.size() > kPathMax)
            return -1;
        // The first candidate that exists decides, even if its conversion then fails; a missing
        // one lets the next pair try.
        if (WRAP_access(candidate.c_str(), F_OK) == 0) {
            std::string posix;
            return ClassicToPosix(candidate.c_str(), posix) && CopyBack(path, posix) ? 0 : -1;
        }
    }
    return -1;
}
