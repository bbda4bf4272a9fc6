#pragma once
// The preferences record as a file: the preferences file and the saved
// preference sets.

#include <cstdint>
#include <string>
#include <string_view>

class CorvenPrefsData;

// Finder type and creator of the preferences file and of a preference set.
constexpr uint32_t kPrefsFileType = 0x70726566;    // 'pref'
constexpr uint32_t kPrefSetFileType = 0x43565850;  // 'CVXP'
constexpr uint32_t kCorvenCreator = 0x52454433;    // 'RED3'

// Writes the record to a temporary file beside `posixPath`, checks every
// write, the flush and the close, then renames it over the old file and sets
// its Finder type and creator. 0, or -7 with the old file left as it was.
// Temporary files that earlier writers left in that folder go first.
int CorvenWritePrefsFile(CorvenPrefsData& prefs, const char* posixPath, uint32_t type, uint32_t creator);

// Reads the record from `posixPath`: ReadWrite's result, or -7 when it is not
// a regular file that can be opened. The record is changed only when the
// result is 0; `whole` (when given) tells whether the file held the record
// whole, or was cut short or damaged (the fields read whole are then taken).
int CorvenReadPrefsFile(CorvenPrefsData& prefs, const char* posixPath, bool* whole = nullptr);

// Copies the regular file at `posixPath` beside it, through a temporary file,
// under the first free name of the path with `suffix` appended, then with
// "-2", "-3"... after the suffix; no earlier copy is replaced, and one that
// holds the same bytes stands for the copy. 0 with the copy's path in
// `keptAs` (when given), or -7.
int CorvenKeepPrefsFileAside(const char* posixPath, const char* suffix, std::string* keptAs = nullptr);

// Removes the temporary files that writers which are gone left in a folder.
void CorvenRemoveStalePrefsTemporaries(const char* posixFolder);

// A file name the writer gives its temporary files.
bool CorvenIsPrefsTemporaryName(std::string_view name);
