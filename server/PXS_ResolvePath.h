#pragma once
// Conversion of the server's paths (classic, Windows or POSIX, relative or
// absolute) into existing local POSIX paths, through "convpath.txt".

#include <string>
#include <vector>

#include "server/PXS_Stream.h"

struct PXS_ConvPathEntry {
    std::string first;
    std::string second;
};

// The conversion table of the process, in file order.
extern std::vector<PXS_ConvPathEntry> SConvPathList;

// Replaces the table with the entries of an open stream: two double-quoted
// texts per line; a line lacking a quote ends the load. Returns the number
// of entries.
int PXS_PathInitConvPath(PXS_Stream* stream);

bool PXS_IsRelPath(const char* path, int style);

// path is a 513-byte buffer changed in place; serverAddress is the POSIX
// path of the server's program file, or null. 0 when path now names an
// existing item, else -1.
int PXS_ResolvePath(char* path, int style, const char* serverAddress);

// In place, within size bytes: POSIX (UTF-8) to classic (Mac Roman) and
// back; 0, or non-zero with path unchanged.
int Posix2HfsPah(char* path, unsigned long size, bool isFolder);
int Hfs2PosixPah(char* path, unsigned long size, bool isFolder);
// In place, within size bytes; 0, or non-zero with path unchanged.
int MacRoman2Utf8Path(char* path, unsigned long size);
