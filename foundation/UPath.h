#pragma once
// Path styles, classic-to-POSIX conversion and C file calls that take classic
// paths.

#include <sys/stat.h>

#include <cstdio>

#include "platform/os/Files.h"

// Path style codes.
enum : int {
    kPathStyleNone = -1,
    kPathStyleClassic = 0,
    kPathStyleWindows = 1,
    kPathStylePosix = 2,
};

// The style of a full path.
int GetFullPathPltfCode(const char* path);
// The style of any path, full or relative.
int GetPathPltfCode(const char* path);

// `length` bytes of system-encoded text as a Unicode name (at most 255 units);
// when they cannot be converted, each byte becomes one unit.
void __msl_text2unicode(short length, const char* text, HFSUniStr255* out);
// Splits a classic path into its parent folder and last component. An empty
// last component means the path names the parent folder itself.
OSErr __msl_path2splitfsr(const char* classicPath, FSRef* parent, HFSUniStr255* name);

// The POSIX path of a classic path into out (size bytes, NUL included),
// aliases followed. A missing last component gives its would-be path.
OSErr MacToUnixPath(const char* classicPath, char* out, unsigned long size);

// fopen, access and stat on a classic path (a POSIX full path is taken as it
// is). A path that cannot be converted fails without reaching the C library.
FILE* WRAP_fopen(const char* classicPath, const char* mode);
int WRAP_access(const char* classicPath, int mode);
int WRAP_stat(const char* classicPath, struct stat* st);
