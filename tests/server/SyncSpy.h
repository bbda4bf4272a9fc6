#pragma once
// Stands in for the C library's fsync in a test program: it notes every file
// and folder synced, and can make the sync of files fail as a failing disk
// would.

#include <functional>
#include <string>

namespace SyncSpy {

// Forgets what was synced and lets syncs succeed again.
void Reset();
// Whether the file or folder at path was synced since Reset.
bool Synced(const std::string& path);
// Makes the sync of every regular file fail with EIO (folders still sync).
void FailFiles(bool fail);
// Makes the next sync of a regular file fail with EIO, after running step
// (its own syncs go through).
void FailNextFile(std::function<void()> step);
// Runs step at each sync of the file or folder at path, as it is now, until
// Reset.
void AtSync(const std::string& path, std::function<void()> step);

}  // namespace SyncSpy
