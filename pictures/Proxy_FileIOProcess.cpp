/*
 * Holds what the picture readers share: default operations that throw kErrWrongParameter unless a
 * reader overrides them, storage for the high-resolution path and header, and the opening of the
 * file. OpenFile builds on OpenDescriptor, which copies the lent descriptor if there is one and
 * otherwise goes through OpenPictureDescriptor. A failure to open is thrown, not returned, so a
 * caller that gets a descriptor or stream owns it and must close it.
 */
#include "pictures/Proxy_FileIOProcess.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/UException.h"
#include "foundation/UPath.h"
#include "platform/os/Files.h"

Proxy_FileIOProcess::~Proxy_FileIOProcess()
{
    std::free(fHiResPath);
    delete fHiResHeader;
}

void Proxy_FileIOProcess::WriteHeader()
{
    throw IMG_Exception(kErrWrongParameter);
}
void Proxy_FileIOProcess::ReadHeader()
{
    throw IMG_Exception(kErrWrongParameter);
}
void Proxy_FileIOProcess::ReadLine(unsigned long, unsigned char*)
{
    throw IMG_Exception(kErrWrongParameter);
}
void Proxy_FileIOProcess::WriteLine(unsigned long, unsigned char*)
{
    throw IMG_Exception(kErrWrongParameter);
}
void Proxy_FileIOProcess::StartReading()
{
    throw IMG_Exception(kErrWrongParameter);
}
void Proxy_FileIOProcess::StartWriting()
{
    throw IMG_Exception(kErrWrongParameter);
}
void Proxy_FileIOProcess::StopReading()
{
    throw IMG_Exception(kErrWrongParameter);
}
void Proxy_FileIOProcess::StopWriting()
{
    throw IMG_Exception(kErrWrongParameter);
}

void Proxy_FileIOProcess::GetHiResPath(char* out, int size)
{
    if (!fHiResPath || !out || size <= 0)
        return;
    size_t n = std::strlen(fHiResPath);
    // One byte is kept for the terminator: with size 512, a path of 600 characters is cut to 511.
    if (n > static_cast<size_t>(size - 1))
        n = static_cast<size_t>(size - 1);
    std::memcpy(out, fHiResPath, n);
    out[n] = '\0';
}

IMG_Header* Proxy_FileIOProcess::HiResHeader()
{
    if (!fHiResHeader) {
        fHiResHeader = new (std::nothrow) IMG_Header;
        if (!fHiResHeader)
            throw IMG_Exception(kErrNoMemory);
    }
    return fHiResHeader;
}

bool HasControlCharacter(const char* text)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p < 0x20 || *p == 0x7F)
            return true;
    return false;
}

// Takes over path, a non-null malloc block, whatever the outcome: a refused path is freed before
// the throw, so the caller must not free it again.
void Proxy_FileIOProcess::AdoptHiResPath(char* path)
{
    if (HasControlCharacter(path)) {
        std::free(path);
        throw IMG_Exception(kErrBadFormat);
    }
    std::free(fHiResPath);
    fHiResPath = path;
}

int Proxy_FileIOProcess::OpenPictureDescriptor(const char* path)
{
    if (!path || !*path)
        throw IMG_Exception(kErrCannotOpen);
    char converted[1024];
    const char* posix = path;
    if (GetFullPathPltfCode(path) == 0) {
        std::memset(converted, 0, sizeof converted);
        if (MacToUnixPath(path, converted, sizeof converted) != 0)
            throw IMG_Exception(kErrCannotOpen);
        // An empty or a possibly cut result could name another file.
        size_t n = strnlen(converted, sizeof converted);
        if (n == 0 || n >= sizeof converted - 1)
            throw IMG_Exception(kErrCannotOpen);
        posix = converted;
    }
    int fd = OpenRegularDescriptor(posix);
    if (fd < 0)
        throw IMG_Exception(kErrCannotOpen);
    return fd;
}

int Proxy_FileIOProcess::OpenDescriptor()
{
    if (fSharedFD < 0)
        return OpenPictureDescriptor(fFileName);
    int fd = ::fcntl(fSharedFD, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        throw IMG_Exception(kErrCannotOpen);
    // The copy shares its file offset with the lent descriptor, so it is rewound from wherever an
    // earlier read left it, and two copies cannot be read independently.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        throw IMG_Exception(kErrCannotOpen);
    }
    return fd;
}

FILE* Proxy_FileIOProcess::OpenFile()
{
    int fd = OpenDescriptor();
    // A successful fdopen hands the descriptor to the stream, and fclose then closes it; only a
    // failure leaves it to be closed here.
    FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        throw IMG_Exception(kErrCannotOpen);
    }
    return f;
}
