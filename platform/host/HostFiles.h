#pragma once
// How the stand-in host names files: classic full paths and files found by
// volume, parent folder id and name, through the OS stand-ins.

#include <cstdint>
#include <string>

namespace cxhost {

// The classic full path of a POSIX path, in the system encoding.
bool ClassicPathOf(const std::string& posixPath, std::string& classic);

// The POSIX path of a name (system encoding) in a folder given by volume
// and folder id. The file need not exist; the folder must.
bool PosixPathInFolder(int16_t volume, int32_t parentDir, const std::string& name, std::string& posix);

}  // namespace cxhost
