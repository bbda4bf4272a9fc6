#pragma once
// The input as a file: readers that take a path get an in-memory file.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

inline std::string FuzzInputPath(const uint8_t* data, size_t size)
{
    static const int fd = memfd_create("picture", MFD_CLOEXEC);
    if (ftruncate(fd, 0) != 0)
        return "";
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            return "";
        done += static_cast<size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}
