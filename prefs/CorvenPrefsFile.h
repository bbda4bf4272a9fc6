#pragma once
// The preferences record as a file: the preferences file and the saved
// preference sets.

#include <cstdint>

class CorvenPrefsData;

// Finder type and creator of the preferences file and of a preference set.
constexpr uint32_t kPrefsFileType = 0x70726566;  // 'pref'
constexpr uint32_t kPrefSetFileType = 0x43565850; // 'CVXP'
constexpr uint32_t kCorvenCreator = 0x52454433;   // 'RED3'

// Writes the record to a temporary file beside `posixPath`, checks every
// write, the flush and the close, then renames it over the old file and sets
// its Finder type and creator. 0, or -7 with the old file left as it was.
int CorvenWritePrefsFile(CorvenPrefsData& prefs, const char* posixPath, uint32_t type, uint32_t creator);

// Reads the record from `posixPath`: ReadWrite's result, or -7 when it is not
// a regular file that can be opened. The record is changed only when the
// whole file was read.
int CorvenReadPrefsFile(CorvenPrefsData& prefs, const char* posixPath);
