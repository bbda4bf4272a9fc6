/*
 * Parses curparam.txt into three lists of names, cut from the paths in the file, and hands them
 * out by index. Read takes the parts strictly in file order: path style and version come first,
 * because the style decides how each later path is split and the version decides which parts
 * follow. Each list is sized from its count before its names are filled in, so a list whose
 * reading stops early has blank names at its end.
 */
#include "server/PXS_CurparamData.h"

#include <cstring>
#include <new>

#include "foundation/UException.h"

void PXS_NameFromPath(const char* path, int style, char (&name)[32])
{
    // Clearing all 32 bytes first gives "" on the early returns, and the final NUL that strncpy
    // leaves out for a longer name. "a/b/Fine" in style 2 gives "Fine".
    std::memset(name, 0, sizeof name);
    char sep;
    switch (style) {
    case 0:
        sep = ':';
        break;
    case 1:
        sep = '\\';
        break;
    case 2:
        sep = '/';
        break;
    default:
        return;
    }
    const char* last = std::strrchr(path, sep);
    if (!last)
        return;
    std::strncpy(name, last + 1, sizeof name - 1);
}

PXS_CurparamData::PXS_CurparamData(const PXS_CurparamData& other) : PXS_ConfigurationData()
{
    *this = other;
}

PXS_CurparamData& PXS_CurparamData::operator=(const PXS_CurparamData& other)
{
    if (this != &other) {
        fProfiles = other.fProfiles;
        fModulesRGB = other.fModulesRGB;
        fModulesGray = other.fModulesGray;
    }
    return *this;
}

void PXS_CurparamData::Allocate(std::vector<Name>& list, int n)
{
    // Checked before any memory is asked for, as Read passes counts straight from the file: 4096
    // is accepted, 4097 and -1 throw.
    if (n < 0 || n > kMaxCount)
        throw IMG_Exception(kErrNoMemory);
    try {
        list.assign(static_cast<size_t>(n), Name{});
    } catch (const std::bad_alloc&) {
        list.clear();
        throw IMG_Exception(kErrNoMemory);
    }
}

void PXS_CurparamData::AllocateProfiles(int n)
{
    Allocate(fProfiles, n);
}
void PXS_CurparamData::AllocateModuleRGB(int n)
{
    Allocate(fModulesRGB, n);
}
void PXS_CurparamData::AllocateModuleGray(int n)
{
    Allocate(fModulesGray, n);
}

void PXS_CurparamData::GetJobProfileName(int i, char* out) const
{
    if (!out || i < 0 || i >= GetNumJobProfiles())
        return;
    std::memcpy(out, fProfiles[static_cast<size_t>(i)].text, sizeof(Name::text));
    out[sizeof(Name::text) - 1] = 0;
}

void PXS_CurparamData::Prefix(const std::vector<Name>& list, int i, char* out)
{
    if (!out)
        return;
    out[0] = 0;
    if (i < 0 || static_cast<size_t>(i) >= list.size())
        return;
    const char* name = list[static_cast<size_t>(i)].text;
    // Keeps what stands before the first '#': "Fine#2" gives n = 4 and "Fine", while a name
    // without '#' is kept whole. n is at most 31, so the NUL still fits in out.
    size_t n = strnlen(name, sizeof(Name::text) - 1);
    const char* hash = static_cast<const char*>(std::memchr(name, '#', n));
    if (hash)
        n = static_cast<size_t>(hash - name);
    std::memcpy(out, name, n);
    out[n] = 0;
}

void PXS_CurparamData::GetModuleRGBPrefix(int i, char* out) const
{
    Prefix(fModulesRGB, i, out);
}
void PXS_CurparamData::GetModuleGrayPrefix(int i, char* out) const
{
    Prefix(fModulesGray, i, out);
}

// list must be the vector that rgb selects, since the allocation goes by the flag but the names
// are written into list.
int PXS_CurparamData::ReadModules(PXS_Stream* stream, int style, std::vector<Name>& list, bool rgb)
{
    int n = 0;
    int r = PXS_Lines::Number(stream, n);
    if (r != 0)
        return r;
    if (rgb)
        AllocateModuleRGB(n);
    else
        AllocateModuleGray(n);
    char line[kPXS_LineMax + 1];
    for (int i = 0; i < n; ++i) {
        if ((r = PXS_Lines::Skip(stream, 1)) != 0 || (r = PXS_Lines::Line(stream, line)) != 0)
            return r;
        PXS_NameFromPath(line, style, list[static_cast<size_t>(i)].text);
    }
    return 0;
}

int PXS_CurparamData::Read(PXS_Stream* stream)
{
    int r = 0;
    if (!PXS_Lines::ReadHeader(stream, r))
        return r;
    int style = 0, version = 0, n = 0;
    if ((r = PXS_Lines::Number(stream, style)) != 0 || (r = PXS_Lines::Number(stream, version)) != 0 ||
        (r = PXS_Lines::Skip(stream, 1)) != 0)
        return r;
    if ((r = ReadModules(stream, style, fModulesRGB, true)) != 0 ||
        (r = ReadModules(stream, style, fModulesGray, false)) != 0)
        return r;
    // Version 256 has one counted block here, 257 has four. Their contents are not kept, but must
    // be passed over to reach the entries.
    int blocks = version > 256 ? 4 : 1;
    for (int b = 0; b < blocks; ++b) {
        if ((r = PXS_Lines::Number(stream, n)) != 0 || (r = PXS_Lines::Skip(stream, n)) != 0)
            return r;
    }
    int entries = 0;
    if ((r = PXS_Lines::Number(stream, entries)) != 0)
        return r;
    for (int e = 0; e < entries; ++e) {
        int h = 0;
        if (!PXS_Lines::ReadHeader(stream, h)) {
            r = h;
            break;
        }
        // The entry's own version sets its length: 257 skips 3 and 10 and ends, 258 has the number
        // x after them, and 259 skips 4 instead of 3 and has x too. A nonzero x is followed by one
        // more skip.
        int ev = 0;
        if ((r = PXS_Lines::Skip(stream, 1)) != 0 || (r = PXS_Lines::Number(stream, ev)) != 0 ||
            (r = PXS_Lines::Skip(stream, ev > 258 ? 4 : 3)) != 0 || (r = PXS_Lines::Skip(stream, 10)) != 0)
            break;
        if (ev > 257) {
            int x = 0;
            if ((r = PXS_Lines::Number(stream, x)) != 0 || (x != 0 && (r = PXS_Lines::Skip(stream, 1)) != 0))
                break;
        }
    }
    // Below version 258 no profile list is read, and fProfiles keeps what it held.
    if (version < 258)
        return r;
    char line[kPXS_LineMax + 1];
    int profiles = 0;
    if ((r = PXS_Lines::Skip(stream, 1)) != 0 || (r = PXS_Lines::Number(stream, profiles)) != 0)
        return r;
    AllocateProfiles(profiles);
    for (int i = 0; i < profiles; ++i) {
        if ((r = PXS_Lines::Line(stream, line)) != 0)
            return r;
        PXS_NameFromPath(line, style, fProfiles[static_cast<size_t>(i)].text);
    }
    return 0;
}
