#pragma once
// What the end point's send and the sweep of its tmp folder share: the
// names, the new files and the locks they make there. Internal to the end
// point.

#include <cstddef>
#include <string>

#include <sys/stat.h>

namespace PXS_TmpFiles {

// A name part of a receipt identifier: the digits and dots of a unique name.
bool IsIdPart(const char* p, size_t n);

// Makes a file that is not there yet and writes bytes to it: 0; 1 when the
// name is taken; 2 when the file made could not be written whole; -4 when
// none could be made. A synced file (a request, written under its lock) has
// its bytes on the disk before the lock goes and the server may take it.
int WriteNewFile(const std::string& path, const std::string& bytes, bool sync);

// What a client's lock file holds: its process, machine, client name and
// user. The server only looks whether it is there.
std::string LockOwner(const std::string& client);

// As WriteNewFile; a lock that could not be written whole is removed again.
int WriteLock(const std::string& lock, const std::string& owner);

// Takes back a request written under its lock: the lock goes only once the
// request has, or the server would take what was taken back. True when the
// lock went.
bool Withdraw(const std::string& request, const std::string& lock);

bool SameFile(const struct stat& a, const struct stat& b);

}  // namespace PXS_TmpFiles
