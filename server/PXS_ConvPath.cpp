/*
 * Keeps the global table of path conversion pairs, filled from a stream of quoted lines, and tells
 * relative from absolute paths in three path styles. Each load replaces the whole table.
 */
#include <cstring>
#include <new>

#include "server/PXS_ResolvePath.h"

std::vector<PXS_ConvPathEntry> SConvPathList;

int PXS_PathInitConvPath(PXS_Stream* stream)
{
    SConvPathList.clear();
    if (!stream)
        return 0;
    char line[kPXS_LineMax + 1];
    while (stream->isOK() && stream->ReadLine(line, kPXS_LineMax) == 0) {
        if (!line[0])
            continue;
        // In the line "a" "b" the quotes lie at 0, 2, 4 and 6, which gives the pair a and b. A
        // non-empty line with fewer quotes ends the load; the pairs before it stay.
        const char* q[4];
        const char* p = line;
        int found = 0;
        for (; found < 4; ++found) {
            q[found] = std::strchr(p, '"');
            if (!q[found])
                break;
            p = q[found] + 1;
        }
        if (found < 4)
            break;
        try {
            SConvPathList.push_back({std::string(q[0] + 1, q[1]), std::string(q[2] + 1, q[3])});
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    return static_cast<int>(SConvPathList.size());
}

bool PXS_IsRelPath(const char* path, int style)
{
    if (!path)
        return false;
    switch (style) {
    case 1: {
        // Keeps path[2] below inside the string. "C:x" and "\x" count as relative, "C:\x" does
        // not.
        size_t n = std::strlen(path);
        if (n < 3)
            return true;
        if (path[1] == ':' && path[2] == '\\')
            return false;
        if (path[0] == '\\' && path[1] == '\\')
            return false;
        return true;
    }
    case 2:
        return path[0] != '/';
    case 0:
        return path[0] == ':';
    default:
        return false;
    }
}
