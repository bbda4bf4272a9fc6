#pragma once
// The readers take a path: the input goes into an in-memory file.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "foundation/UException.h"
#include "pictures/Proxy_FileIOProcess.h"

inline std::string FuzzInputPath(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("picture", MFD_CLOEXEC);
    if (ftruncate(fd, 0) != 0) return "";
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) return "";
        done += static_cast<size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

// One header read as the factory runs it.
template <class R, class... Args>
void FuzzRead(const std::string& path, Args... args) {
    R reader(args...);
    reader.SetFileName(path.c_str());
    reader.SetMode(IMG_FileIOProcess::kModeHeaderOnly);
    try {
        reader.Start();
        reader.Run();
        reader.Stop();
        char hiRes[512];
        reader.GetHiResPath(hiRes, sizeof hiRes);
    } catch (const IMG_Exception&) {
        reader.Stop();
    }
}
